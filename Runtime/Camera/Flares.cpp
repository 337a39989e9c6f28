/*
 * Draws lens flares for cameras that carry a flare layer. Lights create, update and delete flare
 * records through function slots, and a record's index is the handle they keep. Each registered
 * camera has its own array of fade values, which runs parallel to the records and must grow with
 * them. When a camera renders, its fades first move towards visible or hidden, then every flare
 * with a fade above zero is drawn as view-space quads, one per element of its asset. The manager
 * is created on first use, so code that only removes things tests the pointer instead of creating
 * it.
 */
#include "Runtime/Camera/Flares.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/Lighting/LightManagerSlots.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Mesh/VertexFormat.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/Texture.h"

using Vexel::Material;

namespace
{
constexpr uint32_t kFlareHideFlags = 61;
// The same value builds the cached format and selects the declaration in DrawFlare, so it has to
// stay in step with the FlareVertex data written there.
constexpr uint32_t kFlareChannels = 13;

FlareManager* s_FlareManager = nullptr;
int32_t s_FlareMaterialID = 0;
CachedVertexFormat s_FlareFormat(kFlareChannels);

Object* ProduceFlare(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Flare>(label, label);
}
Object* ProduceFlareLayer(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<FlareLayer>(label, label);
}

// The material is remembered by instance ID, not by pointer, and looked up again on each call. A
// failed attempt leaves nothing cached, so the next call tries again; callers must expect null.
Material* GetFlareMaterial()
{
    if (Material* existing = FindCachedMaterial(s_FlareMaterialID, kFlareHideFlags))
        return existing;
    ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-Flare") : nullptr;
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kFlareHideFlags);
    s_FlareMaterialID = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// Encodes with the sRGB curve up to 1 and a plain power above it, so brightness over 1 is not cut
// off: 0.5 gives about 0.735 and 2 gives about 1.37. Zero and negative input give 0.
float FlareLinearToGamma(float x)
{
    if (x <= 0.0f)
        return 0.0f;
    if (x <= 0.0031308f)
        return 12.92f * x;
    if (x < 1.0f)
        return 1.055f * std::pow(x, 0.41666f) - 0.055f;
    return std::pow(x, 0.45454547f);
}

// The inverse direction, used on colours that were already packed to bytes: 0.5 gives about 0.214.
float FlareGammaToLinear(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    return std::pow(c, 2.2f);
}

// The slots are cleared before the manager is deleted, so no light can reach it through them
// afterwards. This runs from both the cleanup registry and Flare::CleanupClass; a second run finds
// null pointers and changes nothing.
void DestroyFlareManager(void*)
{
    LightManagerSlots& slots = GetLightManagerSlots();
    slots.addFlare = nullptr;
    slots.updateFlare = nullptr;
    slots.deleteFlare = nullptr;
    delete s_FlareManager;
    s_FlareManager = nullptr;
    s_FlareMaterialID = 0;
}
void* s_FlareCleanup =
    RegisterStaticInitCleanupFromInitializer(&s_FlareCleanup, nullptr, &DestroyFlareManager, 0, nullptr);

int32_t SlotAddFlare()
{
    return GetFlareManager().AddFlare();
}
void SlotUpdateFlare(int32_t handle, const FlareRecord& record)
{
    GetFlareManager().UpdateFlare(handle, record.flareID, record.position, record.directional, record.color,
                                  record.layers, record.ignoredLayers, record.brightness, record.fadeSpeed);
}
// Deleting must not create a manager: lights may let go of their flares after it has been
// destroyed.
void SlotDeleteFlare(int32_t handle)
{
    if (s_FlareManager != nullptr)
        s_FlareManager->DeleteFlare(handle);
}
} // namespace

// ---- The flare asset ----------------------------------------------------------------------------

Flare::Flare(MemoryLabel label)
    : NamedObject(label), m_TextureLayout(0), m_Elements(label), m_UseFog(true), m_HalfTexelX(-1.0f),
      m_HalfTexelY(-1.0f)
{
}

IMPLEMENT_OBJECT_TRANSFERS(Flare)

void Flare::CheckConsistency()
{
    NamedObject::CheckConsistency();
    auto repair = [this](float& value, float fallback, const char* what, size_t index)
    {
        if (IsFinite(value))
            return;
        value = fallback;
        WarningStringObject(FormatString("Flare %s: element %d's %s is not a finite number and is set to %g",
                                         GetName(), (int)index, what, (double)fallback)
                                .c_str(),
                            GetInstanceID());
    };
    // The list is cut before the loop, so that only elements which are kept get repaired and
    // reported. The limit also bounds the vertex count that DrawFlare asks for.
    if ((int64_t)m_Elements.size() > kMaxElements)
    {
        WarningStringObject(FormatString("Flare %s: %d elements, only the first %d are kept", GetName(),
                                         (int)m_Elements.size(), (int)kMaxElements)
                                .c_str(),
                            GetInstanceID());
        m_Elements.resize_uninitialized(kMaxElements);
    }
    for (size_t i = 0; i < m_Elements.size(); ++i)
    {
        FlareElement& e = m_Elements[i];
        repair(e.position, 0.0f, "position", i);
        repair(e.size, 10.0f, "size", i);
        repair(e.color.r, 1.0f, "colour", i);
        repair(e.color.g, 1.0f, "colour", i);
        repair(e.color.b, 1.0f, "colour", i);
        repair(e.color.a, 1.0f, "colour", i);
        // A negative image index is corrected without a warning, unlike the values above.
        if (e.imageIndex < 0)
            e.imageIndex = 0;
    }
    if (m_TextureLayout < 0)
    {
        WarningStringObject(FormatString("Flare %s: texture layout %d is not a layout and is set to 0",
                                         GetName(), (int)m_TextureLayout)
                                .c_str(),
                            GetInstanceID());
        m_TextureLayout = 0;
    }
    // The texture or its size may have changed with the new data; -1 makes GetImageRect measure it
    // again.
    m_HalfTexelX = m_HalfTexelY = -1.0f;
}

// The reference is resolved as a plain object and then cast, so an ID that belongs to another type
// yields null instead of a wrongly typed pointer.
Texture* Flare::GetTexture() const
{
    return dynamic_cast<Texture*>(PPtr<Object>(m_FlareTexture.GetInstanceID()).Get());
}

// Returns the texture rectangle of image k, with v counted from the top of the texture; DrawFlare
// turns it over. The layout decides how the texture is divided.
void Flare::GetImageRect(int32_t k, float& uA, float& uB, float& vA, float& vB)
{
    // Negative means not measured yet. The result is kept, zeros included, until CheckConsistency
    // resets it.
    if (m_HalfTexelX < 0.0f)
    {
        Texture* texture = GetTexture();
        const int32_t w = texture != nullptr ? texture->GetDataWidth() : 0;
        const int32_t h = texture != nullptr ? texture->GetDataHeight() : 0;
        m_HalfTexelX = w > 0 ? 0.5f / (float)w : 0.0f;
        m_HalfTexelY = h > 0 ? 0.5f / (float)h : 0.0f;
    }
    const float hx = m_HalfTexelX, hy = m_HalfTexelY;
    k = std::max(k, 0);
    // Each side is pulled in by half a texel, so that bilinear filtering does not pick up colour
    // from the neighbouring image.
    auto cell = [&](float u0, float v0, float cw, float ch)
    {
        uA = u0 + hx;
        uB = u0 + cw - hx;
        vA = v0 + hy;
        vB = v0 + ch - hy;
    };
    switch (m_TextureLayout)
    {
    // Image 0 fills the half with the lower v, and images 1 to 4 share the other half in two
    // columns. Image 4, for example, has column 3 % 2 = 1 and row 3 / 2 = 1, so it starts at (0.5,
    // 0.75).
    case 0:
        if (k == 0)
        {
            uA = hx, uB = 1.0f - hx, vA = hy, vB = 0.5f - hy;
        }
        else
            cell((float)((k - 1) % 2) * 0.5f, 0.5f + (float)((k - 1) / 2) * 0.25f, 0.5f, 0.25f);
        break;
    // One half-texture image, two of 0.5 by 0.25 in the left column, then small cells in the
    // remaining quarter from image 3 on. Image 6 has column 1 and row 1 there and starts at (0.75,
    // 0.625).
    case 1:
        if (k == 0)
        {
            uA = 0.0f, uB = 1.0f - hx, vA = 0.0f, vB = 0.5f - hy;
        }
        else if (k == 1)
        {
            uA = 0.0f, uB = 0.5f - hx, vA = 0.5f, vB = 0.75f - hy;
        }
        else if (k == 2)
        {
            uA = 0.0f, uB = 0.5f - hx, vA = 0.75f, vB = 1.0f - hy;
        }
        else
            cell(0.5f + (float)((k - 3) % 2) * 0.25f, 0.5f + (float)((k - 3) / 2) * 0.125f, 0.25f, 0.125f);
        break;
    default:
    {
        // Layouts from 2 up are square grids with n = layout - 1 cells a side. Layout 5 gives 4 by
        // 4, where image 6 starts at (0.5, 0.25). CheckConsistency replaces negative layouts,
        // which keeps n at 1 or more.
        const int32_t n = m_TextureLayout - 1;
        const float size = 1.0f / (float)n;
        cell((float)(k % n) * size, (float)(k / n) * size, size, size);
        break;
    }
    }
}

// The base class has to be registered first, since this class names it as its parent.
void Flare::RegisterClass()
{
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "Flare", (int32_t)sizeof(Flare), &ProduceFlare, false);
}

void Flare::InitializeClass()
{
    // Lights reach the manager through these slots; it is made on their first flare.
    LightManagerSlots& slots = GetLightManagerSlots();
    slots.addFlare = &SlotAddFlare;
    slots.updateFlare = &SlotUpdateFlare;
    slots.deleteFlare = &SlotDeleteFlare;
}

void Flare::CleanupClass()
{
    DestroyFlareManager(nullptr);
}

void Flare::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &Flare::RegisterClass, &Flare::InitializeClass, nullptr,
                           &Flare::CleanupClass);
}

// ---- The flare layer ----------------------------------------------------------------------------

FlareLayer::FlareLayer(MemoryLabel label) : Behaviour(label), m_CameraID(0) {}

IMPLEMENT_OBJECT_TRANSFERS(FlareLayer)

void FlareLayer::AddToManager()
{
    GameObject* go = GetGameObject();
    Camera* camera = go != nullptr ? go->QueryComponent<Camera>() : nullptr;
    // A non-zero ID means this layer is already registered. Without a camera on the same object
    // the layer does nothing.
    if (camera == nullptr || m_CameraID != 0)
        return;
    m_CameraID = camera->GetInstanceID();
    GetFlareManager().AddCamera(m_CameraID);
}

// Works from the stored ID, so the camera component need not exist any more. Clearing the ID lets
// AddToManager register the layer again.
void FlareLayer::RemoveFromManager()
{
    if (m_CameraID != 0 && s_FlareManager != nullptr)
        s_FlareManager->RemoveCamera(m_CameraID);
    m_CameraID = 0;
}

void FlareLayer::RegisterClass()
{
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "FlareLayer", (int32_t)sizeof(FlareLayer),
                      &ProduceFlareLayer, false);
}

void FlareLayer::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &FlareLayer::RegisterClass, nullptr, nullptr, nullptr);
}

// ---- The manager --------------------------------------------------------------------------------

FlareManager::FlareManager() : m_Records(kMemRenderer) {}

// Takes the first free slot, or appends one. In both cases every camera's fade for that index
// starts at 0: a reused slot would otherwise show the new flare at the old one's strength.
int32_t FlareManager::AddFlare()
{
    for (size_t i = 0; i < m_Records.size(); ++i)
    {
        if (m_Records[i].used)
            continue;
        m_Records[i].used = true;
        for (auto& [camera, brightness] : m_Brightness)
            brightness[i] = 0.0f;
        return (int32_t)i;
    }
    m_Records.push_back(FlareRecordEntry());
    // The fade arrays must grow together with the records, because both are read with the same
    // index.
    for (auto& [camera, brightness] : m_Brightness)
        brightness.push_back(0.0f);
    return (int32_t)m_Records.size() - 1;
}

void FlareManager::UpdateFlare(int32_t handle, int32_t flareID, const Vector3f& position, bool directional,
                               const ColorRGBA& color, uint32_t layers, uint32_t ignoredLayers,
                               float brightness, float fadeSpeed)
{
    // Handles outside the list are ignored.
    if (handle < 0 || (size_t)handle >= m_Records.size())
        return;
    FlareRecordEntry& record = m_Records[(size_t)handle];
    record.flareID = flareID;
    record.position = position;
    record.directional = directional;
    record.color = color;
    record.layers = layers;
    record.ignoredLayers = ignoredLayers;
    record.brightness = brightness;
    record.fadeSpeed = fadeSpeed;
}

// The slot is only marked free. Removing it would shift later records and break the handles other
// lights hold.
void FlareManager::DeleteFlare(int32_t handle)
{
    if (handle >= 0 && (size_t)handle < m_Records.size())
        m_Records[(size_t)handle].used = false;
}

void FlareManager::AddCamera(int32_t cameraID)
{
    // Arrays of cameras destroyed without their layer go first.
    for (auto it = m_Brightness.begin(); it != m_Brightness.end();)
        it = Object::IDToPointer(it->first) == nullptr ? m_Brightness.erase(it) : std::next(it);
    // A camera that is already known keeps its fades; a new one starts with zeros, so its flares
    // fade in.
    auto [it, added] = m_Brightness.try_emplace(cameraID, kMemRenderer);
    it->second.resize_initialized(m_Records.size(), 0.0f);
    (void)added;
}

void FlareManager::RemoveCamera(int32_t cameraID)
{
    m_Brightness.erase(cameraID);
}

const dynamic_array<float>* FlareManager::FindBrightness(int32_t cameraID) const
{
    auto it = m_Brightness.find(cameraID);
    return it != m_Brightness.end() ? &it->second : nullptr;
}

// Moves each fade of this camera towards 1 when its flare is on screen and unblocked, otherwise
// towards 0. A camera without a registered layer has no array and is skipped.
void FlareManager::UpdateVisibility(Camera& camera, float deltaTime)
{
    auto found = m_Brightness.find(camera.GetInstanceID());
    if (found == m_Brightness.end())
        return;
    dynamic_array<float>& fades = found->second;
    const Vector3f eye = camera.GetPosition();
    IRaycast* raycast = GetIRaycast();
    for (size_t i = 0; i < m_Records.size() && i < fades.size(); ++i)
    {
        const FlareRecordEntry& record = m_Records[i];
        if (!record.used)
            continue;
        const float step = record.fadeSpeed * deltaTime;
        Vector3f viewport;
        bool onScreen;
        if (record.directional)
        {
            // For directional flares the position is used as a direction, so it is applied
            // relative to the eye and the far plane is not tested.
            viewport = camera.WorldToViewportPoint(eye + record.position);
            onScreen = true;
        }
        else
        {
            viewport = camera.WorldToViewportPoint(record.position);
            onScreen = viewport.z < camera.GetFar();
        }
        onScreen =
            onScreen && viewport.x > 0.0f && viewport.x < 1.0f && viewport.y > 0.0f && viewport.y < 1.0f;
        float target = 0.0f;
        if (onScreen)
        {
            target = 1.0f;
            // Without a physics module there is nothing to test against, and being on screen is
            // enough.
            if (raycast != nullptr)
            {
                Vector3f direction;
                float distance;
                if (record.directional)
                {
                    direction = -record.position;
                    distance = 10000.0f;
                }
                else
                {
                    direction = record.position - eye;
                    // The ray stops at the flare, so that colliders behind it do not hide it.
                    distance = Magnitude(direction);
                }
                const float length = Magnitude(direction);
                RaycastHit hit;
                // The length test avoids dividing by zero when the flare sits exactly at the eye;
                // it then counts as unblocked. Inverting the ignored layers gives the mask of
                // layers that can block.
                if (length > 0.0f && raycast->Raycast(Ray(eye, direction / length),
                                                      (int32_t)~record.ignoredLayers, 0, hit, distance))
                    target = 0.0f;
            }
        }
        float& b = fades[i];
        // Fading out takes twice as long as fading in. With a fade speed of 3 and a delta of 0.1
        // the step is 0.3: a fade of 0.9 rises to the limit of 1, or falls to 0.75.
        if (target > b)
            b = std::min(b + step, 1.0f);
        else if (target < b)
            b = std::max(b - step * 0.5f, 0.0f);
    }
}

void FlareManager::RenderFlares()
{
    CameraManager* cameras = GetCameraManagerPtr();
    Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr || FindBrightness(camera->GetInstanceID()) == nullptr)
        return;
    TimeManager* time = GetTimeManagerPtr();
    // The fades advance before the material and device are checked, so they keep moving even when
    // nothing can be drawn.
    UpdateVisibility(*camera, time != nullptr ? time->GetDeltaTime() : 0.0f);
    Material* material = GetFlareMaterial();
    if (material == nullptr || material->GetShader() == nullptr || !IsGfxDevicePresent())
        return;
    const dynamic_array<float>& fades = *FindBrightness(camera->GetInstanceID());
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    const Matrix4x4f identity;
    // The vertices are computed in view space already, so view and world must be identity while
    // drawing. The projection stays as it is on the device. Both matrices are put back after the
    // loop, which has no early return.
    device.SetViewMatrix(identity);
    device.SetWorldMatrix(identity);
    const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
    const float n = 2.0f * camera->GetNear();
    static const FastPropertyName kFlareTexture("_FlareTexture");
    Texture* previous = nullptr;
    for (size_t i = 0; i < m_Records.size() && i < fades.size(); ++i)
    {
        const FlareRecordEntry& record = m_Records[i];
        const float b = fades[i];
        // Written as a negated comparison so that a NaN fade is skipped too.
        if (!record.used || !(b > 0.0f))
            continue;
        Flare* flare = dynamic_cast<Flare*>(PPtr<Object>(record.flareID).Get());
        if (flare == nullptr)
            continue;
        Vector3f p;
        // A directional flare has no real distance, so a unit direction is placed at twice the
        // near plane distance from the eye: 0.6 for a near plane of 0.3. MultiplyVector3 leaves
        // out the camera's translation.
        if (record.directional)
            p = view.MultiplyVector3(record.position) * -n;
        else
            p = view.MultiplyPoint3(record.position);
        Texture* texture = flare->GetTexture();
        if (texture == nullptr)
            continue;
        // Consecutive flares with the same texture share one set-up. If the pass cannot be
        // applied, previous stays unchanged and the next flare tries again.
        if (texture != previous)
        {
            material->SetTexture(kFlareTexture, texture);
            Shader* shader = material->GetShader();
            if (material->SetPass(0, GetGlobalShaderStatePtr(), shader->GetActiveSubShaderIndex()) == nullptr)
                continue;
            previous = texture;
        }
        DrawFlare(*flare, record, p, b * record.brightness);
    }
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

// Writes one quad per element into a dynamic vertex chunk and draws them in one call. p is the
// flare in view space, x its fade times the light's brightness.
void FlareManager::DrawFlare(Flare& flare, const FlareRecordEntry& record, const Vector3f& p, float x)
{
    const size_t elementCount = flare.m_Elements.size();
    if (elementCount == 0)
        return;
    // c and s are the direction from the screen centre to the flare, used to turn rotating
    // elements. Very close to the centre that direction is undefined, so the quad keeps a fixed
    // angle.
    float c = 1.0f, s = 0.0f;
    const float planar = p.x * p.x + p.y * p.y;
    if (planar > 0.00001f)
    {
        const float length = std::sqrt(planar);
        c = p.x / length;
        s = p.y / length;
    }
    if (flare.m_UseFog)
        if (RenderSettings* settings = GetRenderSettingsPtr())
            x *= 1.0f - settings->CalculateFogFactor(p.z);
    GfxDevice& device = GetGfxDevice();
    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOChunk chunk;
    const uint32_t vertexCount = (uint32_t)(elementCount * 4);
    if (vbo == nullptr ||
        !vbo->GetChunk((uint32_t)sizeof(FlareVertex), vertexCount, 0, kPrimitiveQuads, &chunk))
        return;
    // Brightness is encoded once here, then multiplied into the element colours below.
    const float g = FlareLinearToGamma(x);
    const bool linear = GetActiveColorSpace() == kLinearColorSpace;
    FlareVertex* out = reinterpret_cast<FlareVertex*>(chunk.vertexData);
    for (const FlareElement& element : flare.m_Elements)
    {
        // Half the quad's side. Scaling by depth keeps the size on screen constant under a
        // perspective projection: size 10 at depth 20 gives 2, and a zooming element at x = 0.5
        // gives 1.
        const float h = element.size * p.z * (element.zoom ? x * 0.01f : 0.01f);
        float a = h, r = h;
        if (element.rotate)
        {
            // A rotated quad is built from its corner directions, so it needs half the diagonal
            // rather than half the side; 1.4 is about the square root of 2.
            a = c * 1.4f * h;
            r = s * 1.4f * h;
        }
        // Elements lie on the line from the flare through the screen centre: 0 is on the flare, 1
        // at the centre, and larger values on the far side. With p.x = 4 a position of 1.5 gives
        // -2.
        const float w = element.position;
        const Vector3f q((1.0f - w) * p.x, (1.0f - w) * p.y, p.z);
        ColorRGBA color = element.color;
        if (element.useLightColor)
        {
            color = ColorRGBA(color.r * record.color.r, color.g * record.color.g, color.b * record.color.b,
                              color.a * record.color.a);
            // Elements tinted by the light fade only when asked to; otherwise they keep full
            // strength until the fade reaches 0 and RenderFlares skips the flare. Untinted
            // elements always fade.
            if (element.fade)
                color = ColorRGBA(color.r * g, color.g * g, color.b * g, color.a * g);
        }
        else
            color = ColorRGBA(color.r * g, color.g * g, color.b * g, color.a * g);
        PackedColorRGBA packed;
        packed.FromFloatColor(color);
        // In linear colour space the packed bytes are decoded and packed again, so a byte of 128
        // becomes about 55. Alpha is not converted.
        if (linear)
        {
            ColorRGBA back(packed.r / 255.0f, packed.g / 255.0f, packed.b / 255.0f, packed.a / 255.0f);
            back.r = FlareGammaToLinear(back.r);
            back.g = FlareGammaToLinear(back.g);
            back.b = FlareGammaToLinear(back.b);
            packed.FromFloatColor(back);
        }
        const uint32_t word = packed.GetUInt32();
        float uA, uB, vA, vB;
        flare.GetImageRect(element.imageIndex, uA, uB, vA, vB);
        *out++ = FlareVertex{q.x - a, q.y - r, p.z, word, uB, 1.0f - vA};
        *out++ = FlareVertex{q.x + r, q.y - a, p.z, word, uA, 1.0f - vA};
        *out++ = FlareVertex{q.x + a, q.y + r, p.z, word, uA, 1.0f - vB};
        *out++ = FlareVertex{q.x - r, q.y + a, p.z, word, uB, 1.0f - vB};
    }
    // The chunk is released with the number of vertices written before any return below, so a
    // missing shader or pass only skips the draw.
    vbo->ReleaseChunk(chunk, vertexCount, 0);
    Material* material = GetFlareMaterial();
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader == nullptr)
        return;
    // The pass applied for this texture is still the device's.
    const ShaderDesc::VertexChannels* channels =
        material->SetPass(0, GetGlobalShaderStatePtr(), shader->GetActiveSubShaderIndex());
    if (channels == nullptr)
        return;
    VertexFormat* format = s_FlareFormat.Get();
    vbo->DrawChunk(chunk, ToDeviceChannels(*channels),
                   format != nullptr ? format->GetVertexDeclaration(kFlareChannels) : nullptr);
}

FlareManager& GetFlareManager()
{
    if (s_FlareManager == nullptr)
        s_FlareManager = new FlareManager();
    return *s_FlareManager;
}

// Null until something has needed the manager, and again after its destruction.
FlareManager* GetFlareManagerPtr()
{
    return s_FlareManager;
}

// The camera given here only supplies the layer. RenderFlares draws for the camera manager's
// current camera, so this one has to be current when the call is made.
void RenderCameraFlares(Camera& camera)
{
    GameObject* go = camera.GetGameObject();
    FlareLayer* layer =
        go != nullptr ? static_cast<FlareLayer*>(go->FindComponentOfType(FlareLayer::kClassID)) : nullptr;
    if (layer != nullptr && layer->GetEnabled() && s_FlareManager != nullptr)
        s_FlareManager->RenderFlares();
}
