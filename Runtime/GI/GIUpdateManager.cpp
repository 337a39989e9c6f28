/*
 * Supplies the GI update with worker threads for the kit's work items, keys that change when the
 * environment or a light changes, and scene lights converted to the kit's own light structure.
 * Execute gives each worker one item and blocks until all have finished; without started workers
 * it runs the items on the calling thread. The keys chain their inputs through two running 64-bit
 * values, so the order of the hash calls is part of the result. Lights lacking a game object or
 * transform fall back to default values.
 */
#include "Runtime/GI/GIUpdateManager.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GI/GISceneInputs.h"
#include "Runtime/GI/GITextures.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Shaders/Assets/Material.h"

HLRTThreadGroup::HLRTThreadGroup(int32_t workerCount) : m_WorkerCount(workerCount < 1 ? 1 : workerCount) {}

HLRTThreadGroup::~HLRTThreadGroup()
{
    Stop();
}

void HLRTThreadGroup::Release()
{
    VexelDelete(this, kMemGI);
}

void HLRTThreadGroup::Start()
{
    // Stopping first makes a restart possible: old workers are joined before the arrays that own
    // their threads and contexts are overwritten.
    Stop();
    m_Threads.assign((size_t)m_WorkerCount, nullptr);
    m_Contexts.assign((size_t)m_WorkerCount, nullptr);
    // Sized once here and not resized by Execute, so the item pointers handed to the workers stay
    // valid.
    m_Items.assign((size_t)m_WorkerCount, GIKit::WorkItem());
    PrintToConsole("Setting up %d worker threads for Enlighten.\n", m_WorkerCount);
    for (int32_t i = 0; i < m_WorkerCount; ++i)
    {
        m_Threads[(size_t)i] = VexelNew<Thread>(kMemGI);
        m_Contexts[(size_t)i] = VexelNew<WorkerContext>(kMemGI);
        WorkerContext& context = *m_Contexts[(size_t)i];
        context.thread = m_Threads[(size_t)i];
        context.item = nullptr;
        context.start.Reset();
        context.thread->SetName("EnlightenWorker");
        // Each worker announces itself before Start returns: nothing a worker prints can race with the
        // main thread changing the console hooks later.
        if (context.thread->Start(&HLRTThreadGroup::WorkerLoop, &context))
            context.done.WaitForSignal();
    }
}

// Ends the workers and frees them. The entries are set to null but the arrays keep their size, so
// a second call does nothing and Execute sees a null first context and runs the items inline.
void HLRTThreadGroup::Stop()
{
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        if (m_Threads[i] == nullptr)
            continue;
        // The quit request must come before the signal: the woken worker checks it at once, and
        // would otherwise go back to waiting and never be joined.
        m_Threads[i]->RequestQuit();
        m_Contexts[i]->start.Signal();
        m_Threads[i]->Join();
    }
    // Freed only after the joins, since a worker uses its thread and context until its loop
    // returns.
    for (size_t i = 0; i < m_Threads.size(); ++i)
    {
        if (m_Threads[i] != nullptr)
            VexelDelete(m_Threads[i], kMemGI);
        if (m_Contexts[i] != nullptr)
            VexelDelete(m_Contexts[i], kMemGI);
        m_Threads[i] = nullptr;
        m_Contexts[i] = nullptr;
    }
}

void* HLRTThreadGroup::WorkerLoop(void* data)
{
    WorkerContext& context = *static_cast<WorkerContext*>(data);
    context.thread->SetPriority(1);
    PrintToConsole("  Thread -> id: %lx -> priority: %d \n", (unsigned long)Thread::CurrentThreadId(),
                   context.thread->GetPriority());
    // Answers the wait in Start, before any work has been handed out.
    context.done.Signal();
    while (!context.thread->IsQuitRequested())
    {
        context.start.WaitForSignal();
        if (context.thread->IsQuitRequested())
            break;
        if (context.item != nullptr)
            GIKit::RunWorkItem(*context.item);
        context.item = nullptr;
        // The start event is reset before done is signalled. The other way round, Execute could
        // return and signal the next item first, and this reset would wipe that signal out.
        context.start.Reset();
        context.done.Signal();
    }
    return nullptr;
}

// The array must hold one item for each worker, m_WorkerCount in all. Calls must not overlap,
// because each worker has a single item slot and a single pair of events.
void HLRTThreadGroup::Execute(const GIKit::WorkItem* items)
{
    if (m_Contexts.empty() || m_Contexts[0] == nullptr)
    {
        // Not started: the items run here, in worker order.
        for (int32_t i = 0; i < m_WorkerCount; ++i)
            GIKit::RunWorkItem(items[i]);
        return;
    }
    for (int32_t i = 0; i < m_WorkerCount; ++i)
    {
        m_Items[(size_t)i] = items[i];
        WorkerContext& context = *m_Contexts[(size_t)i];
        context.item = &m_Items[(size_t)i];
        // Done is still set from the previous round or from the start-up announcement. It is reset
        // before the worker is woken, otherwise the wait below could pass before the item has run.
        context.done.Reset();
        context.start.Signal();
    }
    for (int32_t i = 0; i < m_WorkerCount; ++i)
        m_Contexts[(size_t)i]->done.WaitForSignal();
}

HLRTManager::~HLRTManager()
{
    // Systems are disposed of while this class's factory objects are still whole.
    ReleaseBeforeDestruction();
}

// Makes every system the kit asks this manager for an AtlasedSystem, so its outputs land in the
// shared atlas textures.
GIKit::BaseSystem* HLRTManager::CreateSystem(const GIKit::RadSystemCore* core, const GIKit::InputWorkspace* input,
                                             const GIKit::VisibilityData* visibility)
{
    return GIKit::NewKitObject<AtlasedSystem>("AtlasedSystem", core, input, visibility);
}

// Takes a percentage of the processors, 25 without settings, rounds down and keeps the result at 1
// or more. With 8 processors 25 percent gives 2; with 2 processors it gives 0.5, cut to 0 and
// raised to 1.
int32_t ComputeWorkerThreadCount(int32_t processorCount, bool hasSettings, int32_t runtimeCPUUsage)
{
    const int32_t usage = hasSettings ? runtimeCPUUsage : 25;
    float fraction = (float)usage / 100.0f;
    fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    int32_t count = (int32_t)((float)processorCount * fraction);
    if (count > processorCount)
        count = processorCount;
    return count < 1 ? 1 : count;
}

float GIGammaToLinear(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    return std::pow(v, 2.2f);
}

namespace
{
ColorRGBA Scaled(const ColorRGBA& c, float s)
{
    return ColorRGBA{c.r * s, c.g * s, c.b * s, c.a * s};
}
// The values in a and b go in as seeds and come out as the hash, so successive calls accumulate
// into one key.
void HashInto(const void* data, size_t size, uint64_t& a, uint64_t& b)
{
    SpookyHash128(data, size, &a, &b);
}
} // namespace

ColorRGBA GetAmbientSkyColor(const RenderSettings& s)
{
    return Scaled(s.m_AmbientSkyColor, s.m_AmbientIntensity);
}
ColorRGBA GetAmbientEquatorColor(const RenderSettings& s)
{
    return Scaled(s.m_AmbientEquatorColor, s.m_AmbientIntensity);
}
ColorRGBA GetAmbientGroundColor(const RenderSettings& s)
{
    return Scaled(s.m_AmbientGroundColor, s.m_AmbientIntensity);
}

// Builds the key only from what the current ambient mode uses, so a change to an unused setting
// does not count as a new environment. An intensity that is not above 0 and a black flat colour
// both give the default hash. Mode 0 without a skybox material is treated as a flat sky colour.
Hash128 GetEnvironmentHash(const RenderSettings& s)
{
    // Written as a negated comparison so that a NaN intensity also ends here.
    if (!(s.m_AmbientIntensity > 0.0f))
        return Hash128();
    const int32_t linear = GetActiveColorSpace() == 1 ? 1 : 0;
    Vexel::Material* skybox = dynamic_cast<Vexel::Material*>(Object::IDToPointer(s.m_SkyboxMaterial.GetInstanceID()));
    if (s.m_AmbientMode == 0 && skybox != nullptr)
    {
        // The axis opposite to a light's forward, so after rotation it points towards the sun.
        // Without a sun it stays unrotated.
        Vector3f sun(0.0f, 0.0f, -1.0f);
        if (Light* light = s.GetSun())
            if (GameObject* go = light->GetGameObject())
                if (Transform* t = go->GetTransform())
                    sun = RotateVectorByQuat(t->GetWorldRotation(), sun);
        const Hash128 material = HashMaterialProperties(*skybox);
        const Hash128 sunKey = HashVector3Quantized(sun);
        // The material's hash seeds the chain; sun, colour space and intensity are then mixed in.
        uint64_t a = material.m_U64[0], b = material.m_U64[1];
        HashInto(&sunKey, 16, a, b);
        HashInto(&linear, 4, a, b);
        HashInto(&s.m_AmbientIntensity, 4, a, b);
        return Hash128(a, b);
    }
    if (s.m_AmbientMode == 1)
    {
        const ColorRGBA colors[3] = {GetAmbientSkyColor(s), GetAmbientEquatorColor(s), GetAmbientGroundColor(s)};
        // Three colours of 16 bytes and the 4-byte colour space flag, packed without gaps to 52
        // bytes. The colours already carry the intensity, so it is not hashed separately.
        uint8_t bytes[52];
        std::memcpy(bytes, colors, 48);
        std::memcpy(bytes + 48, &linear, 4);
        uint64_t a = 0, b = 0;
        HashInto(bytes, sizeof(bytes), a, b);
        return Hash128(a, b);
    }
    const ColorRGBA sky = GetAmbientSkyColor(s);
    if (sky.r == 0.0f && sky.g == 0.0f && sky.b == 0.0f)
        return Hash128();
    uint64_t a = 0, b = 0;
    HashInto(&sky, 16, a, b);
    return Hash128(a, b);
}

// Appends the enabled lights on active objects to out without clearing it, and returns only the
// number added by this call.
int32_t CollectSceneLights(dynamic_array<Light*>& out, int32_t mask, bool includeAll)
{
    int32_t added = 0;
    LightListNode* head = GetSceneLightList();
    if (head == nullptr)
        return 0;
    // The list is circular and its head is a marker without a light of its own, so the walk starts
    // behind it and ends on reaching it again.
    for (LightListNode* n = head->next; n != head; n = n->next)
    {
        Light* light = n->light;
        if (light == nullptr || light->IsPersistent() || !light->GetEnabled())
            continue;
        GameObject* go = light->GetGameObject();
        if (go == nullptr || !go->IsActiveInHierarchy())
            continue;
        const int32_t v = light->GetBakeKind();
        // Every bit of the light's kind must be in the mask: kind 4 passes mask 5, while kind 3
        // fails mask 1. Kind 0 passes any mask.
        if (!includeAll && v != (mask & v))
            continue;
        out.push_back(light);
        ++added;
    }
    return added;
}

namespace
{
// This engine's lights carry no bounce intensity of their own: every light bounces at full strength.
constexpr float kLightBounceIntensity = 1.0f;

Matrix4x4f LightWorldMatrix(const Light& light)
{
    if (GameObject* go = light.GetGameObject())
        if (Transform* t = go->GetTransform())
            return t->GetWorldMatrix();
    return Matrix4x4f();
}
} // namespace

Hash128 GetLightHash(const Light& light)
{
    uint64_t a = 0, b = 0;
    const int32_t type = light.GetType();
    HashInto(&type, 4, a, b);
    Matrix4x4f world = LightWorldMatrix(light);
    if (type == kLightDirectional)
    {
        // A directional light shines the same from everywhere, so its translation is removed and
        // moving it does not change the key.
        world.m_Data[12] = world.m_Data[13] = world.m_Data[14] = 0.0f;
        world.m_Data[15] = 1.0f;
    }
    const Hash128 matrix = HashMatrixQuantized(world);
    HashInto(&matrix, 16, a, b);
    const float range = light.GetRange(), angle = light.GetSpotAngle(), intensity = light.GetIntensity();
    const ColorRGBA color = light.GetColor();
    HashInto(&range, 4, a, b);
    HashInto(&angle, 4, a, b);
    HashInto(&color, 16, a, b);
    HashInto(&intensity, 4, a, b);
    HashInto(&kLightBounceIntensity, 4, a, b);
    const int32_t shadows = light.GetShadows();
    HashInto(&shadows, 4, a, b);
    const uint8_t zeros[16] = {};
    HashInto(zeros, 16, a, b);
    return Hash128(a, b);
}

// Fills the kit's light from the scene light. False means the light must not be used, even though
// out may be partly filled: the type is above 2, or a colour, the range or the position is not
// finite.
bool ConvertLightToKit(const Light& light, GIKit::InputLight& out, const float* falloffTable)
{
    out = GIKit::InputLight();
    const int32_t type = light.GetType();
    if (type > 2)
    {
        out.type = -1;
        return false;
    }
    out.type = type == kLightSpot ? 0 : (type == kLightDirectional ? 2 : 1);
    if (kLightBounceIntensity == 0.0f)
        return false;
    const Matrix4x4f world = LightWorldMatrix(light);
    out.position[0] = world.m_Data[12];
    out.position[1] = world.m_Data[13];
    out.position[2] = world.m_Data[14];
    out.position[3] = 1.0f;
    // Type 1 shines in all directions, so its direction keeps the value from the reset above.
    if (out.type != 1)
    {
        Vector3f forward(0.0f, 0.0f, 1.0f);
        if (GameObject* go = light.GetGameObject())
            if (Transform* t = go->GetTransform())
                forward = RotateVectorByQuat(t->GetWorldRotation(), forward);
        out.direction[0] = forward.x;
        out.direction[1] = forward.y;
        out.direction[2] = forward.z;
    }
    const ColorRGBA color = light.GetColor();
    const float scale = light.GetIntensity() * kLightBounceIntensity;
    // Intensity is applied before the conversion to linear, so it acts on the gamma value: 0.5 at
    // intensity 2 gives 1.0, whereas converting first would give about 0.43. Alpha is scaled but
    // not converted.
    out.color[0] = GIGammaToLinear(color.r * scale);
    out.color[1] = GIGammaToLinear(color.g * scale);
    out.color[2] = GIGammaToLinear(color.b * scale);
    out.color[3] = color.a * scale;
    out.range = light.GetRange();
    if (out.type == 0)
    {
        const float angle = light.GetSpotAngle();
        // The full angle in radians: 90 degrees gives about 1.571.
        out.coneAngle = angle / 360.0f * 2.0f * 3.1415927f;
        // The inner cone scales the tangent of the half angle, not the angle itself. For 90
        // degrees, tan 45 is 1, atan(0.71875) is about 0.623, and doubled that is 1.246 radians or
        // about 71 degrees.
        out.innerConeAngle = 2.0f * std::atan(std::tan(angle * 0.5f * 3.1415927f / 180.0f) * 0.71875f);
    }
    out.falloffTable = falloffTable;
    for (float v : out.color)
        if (!std::isfinite(v))
            return false;
    return std::isfinite(out.range) && std::isfinite(out.position[0]) && std::isfinite(out.position[1]) &&
           std::isfinite(out.position[2]);
}

Object* FindGIObject(int32_t instanceID)
{
    return instanceID != 0 ? Object::IDToPointer(instanceID) : nullptr;
}

Light* FindGILight(int32_t instanceID)
{
    Object* object = FindGIObject(instanceID);
    // The class ID is compared exactly before the static_cast, so an ID that now belongs to
    // another kind of object gives null.
    return object != nullptr && object->GetClassID() == Light::kClassID ? static_cast<Light*>(object) : nullptr;
}

namespace
{
GISystemCycler* gCycler = nullptr;
}

void GISystemCycler::Update()
{
    // Nothing enables the cycler or selects an object, so there is nothing to show.
    if (!m_Enabled && m_SelectedObject == 0)
        return;
    (void)m_Paused;
    (void)m_SwitchInterval;
    (void)m_NextSwitchTime;
    (void)m_CurrentSystem;
    (void)m_TextureKind;
    (void)m_ShownTexture;
}

bool HasGISystemCycler()
{
    return gCycler != nullptr;
}

// Created on first use; callers that must not create it ask HasGISystemCycler first, as the camera
// step does.
GISystemCycler& GetGISystemCycler()
{
    if (gCycler == nullptr)
        gCycler = VexelNew<GISystemCycler>(kMemGI);
    return *gCycler;
}

void GISystemCyclerCameraStep()
{
    if (HasGISystemCycler())
        GetGISystemCycler().Update();
}
