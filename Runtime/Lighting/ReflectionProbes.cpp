/*
 * Keeps the registered reflection probes, queues the rendering of realtime ones and works out
 * which probes light an object. Probes enter and leave the manager through AddToManager and
 * RemoveFromManager, and are held by instance ID. Update requests renders, deletes orphaned
 * textures and rebuilds a flat snapshot of the cube probes; SelectReflectionProbes reads that
 * snapshot for each object and rebuilds it first when it is marked dirty. RequestRender fills two
 * job queues that TakeJobsToRun empties, and pooled pairs of working textures serve the renders.
 * Data indices are positions in the current snapshot and change with each rebuild.
 */
#include "Runtime/Lighting/ReflectionProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture.h"

namespace
{
ReflectionProbes* gReflectionProbes = nullptr;
// A depth rather than a flag, so that nested ReflectionProbeRenderScope objects work: it returns
// to 0 only when the outermost scope ends.
int32_t gProbeRenderCount = 0;

int32_t CurrentFrameCount()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// The cast makes an ID that names an object of another class read as null, just as ID 0 does, so
// callers need a single test for a lost texture.
RenderTexture* ResolveRenderTexture(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_cast<RenderTexture*>(Object::IDToPointer(instanceID)) : nullptr;
}

Object* ProduceReflectionProbe(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<ReflectionProbe>(label, label);
}

const Texture* ResolveProbeTexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = PPtr<Object>(instanceID).Get();
    return object != nullptr && object->IsDerivedFromClassID(ClassID::Texture)
               ? static_cast<const Texture*>(object)
               : nullptr;
}

// A missing texture is decoded as usage 0 without the linear flag. The flag is set only when the
// project is in linear space and the texture carries its colour space flag.
Vector4f ProbeDecodeValuesOf(const Texture* texture, float intensity)
{
    const bool linear = GetActiveColorSpace() == kLinearColorSpace;
    const int32_t usage = texture != nullptr ? texture->GetUsageMode() : 0;
    return GetTextureDecodeValuesWithIntensity(
        usage, linear && texture != nullptr && texture->GetColorSpaceFlag() != 0, intensity);
}

// Returns -1 for boxes that are apart on some axis, which callers read as no overlap. Boxes that
// merely touch, or flat ones, get at least 1e-5, so they stay candidates and the blend never
// divides by zero. Boxes from 0 to 2 and from 1 to 3 on each axis give 1.
float IntersectionVolume(const AABB& a, const AABB& b)
{
    const Vector3f amin = a.GetMin(), amax = a.GetMax(), bmin = b.GetMin(), bmax = b.GetMax();
    const float x = std::min(amax.x, bmax.x) - std::max(amin.x, bmin.x);
    const float y = std::min(amax.y, bmax.y) - std::max(amin.y, bmin.y);
    const float z = std::min(amax.z, bmax.z) - std::max(amin.z, bmin.z);
    if (x < 0.0f || y < 0.0f || z < 0.0f)
        return -1.0f;
    return std::max(x * y * z, 1e-5f);
}

// The comparison is inclusive, so two equal boxes each count as inside the other and the test made
// first decides.
bool BoxInside(const AABB& inner, const AABB& outer)
{
    const Vector3f imin = inner.GetMin(), imax = inner.GetMax(), omin = outer.GetMin(), omax = outer.GetMax();
    return imin.x >= omin.x && imin.y >= omin.y && imin.z >= omin.z && imax.x <= omax.x && imax.y <= omax.y &&
           imax.z <= omax.z;
}

float Volume(const AABB& box)
{
    const Vector3f e = box.GetExtent();
    // Extents are half sizes, hence the factor 2 * 2 * 2: extents of 1, 2 and 3 give 48, the same
    // as 2 * 4 * 6.
    return 8.0f * e.x * e.y * e.z;
}

bool FiniteVector(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

void PerObjectShaderParams::Reset()
{
    // Clears any padding as well, because operator== compares raw bytes.
    std::memset(this, 0, sizeof(*this));
}

bool PerObjectShaderParams::operator==(const PerObjectShaderParams& other) const
{
    // A bytewise comparison: 0 and -0 count as different, and a NaN equals an identical NaN. A
    // mismatch can therefore be reported for values that compare equal as floats.
    return std::memcmp(this, &other, sizeof(*this)) == 0;
}

ReflectionProbe::ReflectionProbe(MemoryLabel label) : Behaviour(label)
{
    // Gives a new probe its default settings. CheckConsistency relies on this when it builds a
    // temporary probe to read the defaults from.
    Reset();
}

ReflectionProbe::~ReflectionProbe() {}

IMPLEMENT_OBJECT_TRANSFERS(ReflectionProbe)

void ReflectionProbe::Reset()
{
    // Only settings return to their defaults here. The probe's baked, custom and realtime
    // textures, its queue flags and its render state are not touched by the assignments below.
    Behaviour::Reset();
    m_Type = kTypeCube;
    m_Mode = kModeBaked;
    m_RefreshMode = 0;
    m_TimeSlicing = 0;
    m_Resolution = 128;
    m_Importance = 1;
    m_BoxSize = Vector3f(10.0f, 10.0f, 10.0f);
    m_BoxOffset = Vector3f(0.0f, 0.0f, 0.0f);
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_ShadowDistance = 100.0f;
    m_CullingMask = 0xFFFFFFFFu;
    m_ClearFlags = 1;
    m_BackgroundColor = ColorRGBA(0.192f, 0.302f, 0.475f, 0.0f);
    m_Intensity = 1.0f;
    m_BlendDistance = 1.0f;
    m_HDR = true;
    m_BoxProjection = false;
    m_RenderDynamicObjects = false;
}

void ReflectionProbe::CheckConsistency()
{
    Behaviour::CheckConsistency();
    // A fresh probe supplies the replacement values, so the defaults are written down in Reset
    // alone. It is never registered with the manager.
    const ReflectionProbe defaults(kMemTempAlloc);
    auto warn = [this](const char* what)
    {
        WarningStringObject(
            FormatString("Reflection probe %s: its %s is not finite and takes its default", GetName(), what)
                .c_str(),
            GetInstanceID());
    };
    // One bad component replaces the whole vector, since GetProbeBox would carry it into the
    // overlap volumes and the blend.
    if (!FiniteVector(m_BoxSize))
    {
        warn("box size");
        m_BoxSize = defaults.m_BoxSize;
    }
    if (!FiniteVector(m_BoxOffset))
    {
        warn("box offset");
        m_BoxOffset = defaults.m_BoxOffset;
    }
    if (!std::isfinite(m_NearClip))
    {
        warn("near clip plane");
        m_NearClip = defaults.m_NearClip;
    }
    if (!std::isfinite(m_FarClip))
    {
        warn("far clip plane");
        m_FarClip = defaults.m_FarClip;
    }
    if (!std::isfinite(m_ShadowDistance))
    {
        warn("shadow distance");
        m_ShadowDistance = defaults.m_ShadowDistance;
    }
    if (!std::isfinite(m_Intensity))
    {
        warn("intensity");
        m_Intensity = defaults.m_Intensity;
    }
    if (!std::isfinite(m_BlendDistance))
    {
        warn("blend distance");
        m_BlendDistance = defaults.m_BlendDistance;
    }
    // A stored resolution would size the probe's render textures.
    const int32_t largest = std::max(GetGraphicsCaps().maxCubeMapSize, 1);
    if (m_Resolution < 1 || m_Resolution > largest)
    {
        // The upper bound is at least 1 even if the device reports 0, which keeps the clamp valid.
        // With a largest size of 4096, a stored 0 becomes 1 and 10000 becomes 4096.
        const int32_t capped = std::clamp(m_Resolution, 1, largest);
        WarningStringObject(
            FormatString("Reflection probe %s: its resolution %d is outside 1 to %d, the device's "
                         "largest cube map; %d is used",
                         GetName(), (int)m_Resolution, (int)largest, (int)capped)
                .c_str(),
            GetInstanceID());
        m_Resolution = capped;
    }
}

void ReflectionProbe::AddToManager()
{
    // The manager is created here if no one has asked for it yet.
    GetReflectionProbes().Register(*this);
}

void ReflectionProbe::RemoveFromManager()
{
    GetReflectionProbes().Unregister(*this);
}

void ReflectionProbe::RegisterClass()
{
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "ReflectionProbe", (int32_t)sizeof(ReflectionProbe),
                      &ProduceReflectionProbe, false);
}

void ReflectionProbe::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &ReflectionProbe::RegisterClass, nullptr, nullptr, nullptr);
}

// A probe without a game object or transform counts as standing at the origin.
Vector3f ReflectionProbe::GetWorldPosition() const
{
    const GameObject* owner = GetGameObject();
    const Transform* transform = owner != nullptr ? owner->QueryComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetWorldPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// The box is axis-aligned in world space: the offset is added to the position without the
// transform's rotation or scale. Taking absolute sizes keeps the minimum below the maximum, so a
// size of -10 gives an extent of 5.
AABB ReflectionProbe::GetProbeBox() const
{
    const Vector3f size(std::fabs(m_BoxSize.x), std::fabs(m_BoxSize.y), std::fabs(m_BoxSize.z));
    return AABB(GetWorldPosition() + m_BoxOffset, size * 0.5f);
}

int32_t ReflectionProbe::GetProbeTextureInstanceID() const
{
    switch (m_Mode)
    {
    case kModeBaked:
        return m_BakedTexture.GetInstanceID();
    case kModeRealtime:
        // Until m_Rendered is set, the realtime texture holds no finished result, so black is
        // shown in its place.
        return m_Rendered ? m_RealtimeTexture : GetBuiltinTextureInstanceID("VexelBlackCube");
    case kModeCustom:
        return m_CustomTexture.GetInstanceID();
    default:
        ErrorStringObject(FormatString("Unknown probe mode: %d", (int)m_Mode).c_str(), GetInstanceID());
        // ID 0 resolves to no texture, and GetProbeTextureID turns that into the black cube.
        return 0;
    }
}

int32_t ReflectionProbe::GetProbeTextureID() const
{
    const Texture* texture = ResolveProbeTexture(GetProbeTextureInstanceID());
    return texture != nullptr ? texture->GetTextureID() : GetBuiltinBlackCubeTextureID();
}

Vector4f ReflectionProbe::GetProbeDecodeValues() const
{
    return ProbeDecodeValuesOf(ResolveProbeTexture(GetProbeTextureInstanceID()), m_Intensity);
}

ReflectionProbes::ReflectionProbes()
    : m_RenderStates(kMemDynamicArray), m_ImmediateJobs(kMemDynamicArray), m_TimeSlicedJobs(kMemDynamicArray),
      m_RealtimeTextures(kMemDynamicArray), m_Probes(kMemDynamicArray), m_CubeProbes(kMemDynamicArray)
{
    m_DefaultData.Reset();
}

// The render states' textures, the published textures and the probe camera are engine objects: the
// shutdown's object clean-up destroys them before the manager goes.
ReflectionProbes::~ReflectionProbes() {}

// Rebuilds at once rather than marking the data dirty, so GetDefaultData already has the new
// texture when this returns. A non-finite intensity becomes 1.
void ReflectionProbes::SetDefaultReflection(int32_t textureInstanceID, float intensity)
{
    m_DefaultTexture = textureInstanceID;
    m_DefaultIntensity = std::isfinite(intensity) ? intensity : 1.0f;
    RebuildProbeData();
}

int32_t ReflectionProbes::GetDefaultTextureID() const
{
    const Texture* texture = ResolveProbeTexture(m_DefaultTexture);
    return texture != nullptr ? texture->GetTextureID() : GetBuiltinBlackCubeTextureID();
}

Vector4f ReflectionProbes::GetDefaultDecodeValues() const
{
    return ProbeDecodeValuesOf(ResolveProbeTexture(m_DefaultTexture), m_DefaultIntensity);
}

void ReflectionProbes::Register(ReflectionProbe& probe)
{
    const int32_t id = probe.GetInstanceID();
    // Registering twice keeps one entry; a second one would let the same probe fill both halves of
    // an object's blend.
    if (std::find(m_Probes.begin(), m_Probes.end(), id) == m_Probes.end())
        m_Probes.push_back(id);
    // The snapshot is rebuilt by the next selection or by Update, so registering many probes in a
    // row costs one rebuild.
    m_Dirty = true;
}

// Undoes all that the manager holds for the probe except its published texture, which stays until
// Update finds the probe gone or holding another one. A probe that is disabled and enabled again
// therefore keeps its last image.
void ReflectionProbes::Unregister(ReflectionProbe& probe)
{
    auto it = std::find(m_Probes.begin(), m_Probes.end(), probe.GetInstanceID());
    if (it != m_Probes.end())
        m_Probes.erase(it);
    probe.m_DataIndex = -1;
    // Queued jobs would name a probe that is disabled or gone.
    DropJobsOf(probe.GetInstanceID());
    // The working textures go back to the pool and are not destroyed.
    ReleaseRenderState(probe);
    probe.m_Queued = probe.m_Updating = false;
    // The snapshot still contains the probe at this point; the flag makes the next selection
    // rebuild before reading it.
    m_Dirty = true;
}

void ReflectionProbes::Update()
{
    for (size_t i = 0; i < m_Probes.size(); ++i)
    {
        ReflectionProbe* probe = dynamic_cast<ReflectionProbe*>(Object::IDToPointer(m_Probes[i]));
        // Unforced, so a probe whose request is still queued is left to finish. Forcing it here
        // would drop its jobs on every call, and a time-sliced render would never reach its last
        // step.
        if (probe != nullptr && probe->m_Mode == ReflectionProbe::kModeRealtime && probe->m_RefreshMode == 1)
            RequestRender(*probe, probe->m_TimeSlicing, 0, false);
    }
    // A published texture lives as long as its probe.
    size_t kept = 0;
    for (size_t i = 0; i < m_RealtimeTextures.size(); ++i)
    {
        // Live entries are moved down over dead ones in the same array. The entry is copied first,
        // and kept never passes i, so no unread entry is overwritten. An entry dies when its probe
        // is gone or names a different texture.
        const std::pair<int32_t, int32_t> entry = m_RealtimeTextures[i];
        const ReflectionProbe* probe = dynamic_cast<ReflectionProbe*>(Object::IDToPointer(entry.first));
        if (probe != nullptr && probe->m_RealtimeTexture == entry.second)
            m_RealtimeTextures[kept++] = entry;
        else if (RenderTexture* texture = ResolveRenderTexture(entry.second))
            DeleteObject(texture);
    }
    m_RealtimeTextures.resize_uninitialized(kept);
    // Probes move with their transforms and textures load late: the data is rebuilt every frame.
    RebuildProbeData();
}

// Queues the work of one probe render and returns the frame of the request. Mode 2 makes a single
// immediate job; mode 1 makes eight sliced jobs, one for each of six faces and two for filtering;
// other values make three, with the faces drawn together.
int32_t ReflectionProbes::RequestRender(ReflectionProbe& probe, int32_t timeSlicing, int32_t targetTextureID,
                                        bool force)
{
    // The caller gets the frame of the request already waiting, and its own target texture is not
    // taken over.
    if (probe.m_Queued && !force)
        return probe.m_QueuedFrame;
    probe.m_Queued = false;
    // A forced request starts over: the jobs of the earlier one would share its render state.
    DropJobsOf(probe.GetInstanceID());
    ReleaseRenderState(probe);
    probe.m_RenderTarget = targetTextureID;
    const int32_t id = probe.GetInstanceID();
    if (timeSlicing == 2)
    {
        probe.m_Updating = true;
        const bool listed = std::find(m_Probes.begin(), m_Probes.end(), id) != m_Probes.end();
        bool pending = false;
        for (const Job& job : m_ImmediateJobs)
            pending = pending || job.probeID == id;
        // Only a registered realtime probe may use the immediate queue; for others no job is
        // added.
        if (probe.m_Mode == ReflectionProbe::kModeRealtime && listed && !pending)
        {
            // The mask 63 has the lowest six bits set, one per cube face.
            m_ImmediateJobs.push_back(Job{id, 63, kJobRenderNow});
            probe.m_Queued = true;
        }
    }
    else
    {
        if (timeSlicing == 1)
            for (int32_t face = 0; face < 6; ++face)
                m_TimeSlicedJobs.push_back(Job{id, 1 << face, kJobRenderFaces});
        else
            m_TimeSlicedJobs.push_back(Job{id, 63, kJobRenderFaces});
        m_TimeSlicedJobs.push_back(Job{id, 63, kJobFirstFilter});
        m_TimeSlicedJobs.push_back(Job{id, 63, kJobSecondFilterAndPublish});
        probe.m_Queued = true;
    }
    probe.m_QueuedFrame = CurrentFrameCount();
    return probe.m_QueuedFrame;
}

// Hands over the immediate jobs together but only one sliced job per call, so a render with mode 1
// needs eight calls. The sliced queue is shared: a second probe waits until the first one's jobs
// are through.
void ReflectionProbes::TakeJobsToRun(dynamic_array<Job>& out)
{
    out.clear();
    QualitySettings* quality = GetQualitySettingsPtr();
    // The queues are kept, not emptied, when the quality level has realtime probes off, so waiting
    // jobs go on once a level allows them.
    if (quality == nullptr || !quality->GetCurrent().realtimeReflectionProbes)
        return;
    out.assign(m_ImmediateJobs.begin(), m_ImmediateJobs.end());
    m_ImmediateJobs.clear();
    if (!m_TimeSlicedJobs.empty())
    {
        out.push_back(m_TimeSlicedJobs[0]);
        // Taken from the front, because the order within the queue is the order of the render
        // steps.
        m_TimeSlicedJobs.erase(m_TimeSlicedJobs.begin());
    }
}

// Removes the probe's jobs from both queues and closes the gaps in place. The remaining jobs keep
// their order, which other probes need for faces to come before filters.
void ReflectionProbes::DropJobsOf(int32_t probeID)
{
    for (dynamic_array<Job>* jobs : {&m_ImmediateJobs, &m_TimeSlicedJobs})
    {
        size_t kept = 0;
        for (size_t i = 0; i < jobs->size(); ++i)
            if ((*jobs)[i].probeID != probeID)
                (*jobs)[kept++] = (*jobs)[i];
        jobs->resize_uninitialized(kept);
    }
}

// An HDR probe takes the device's linear format only if it is supported; otherwise it shares the
// ordinary default format. The range test comes first because the format indexes the support
// table.
int32_t ReflectionProbes::ProbeTextureFormat(const ReflectionProbe& probe) const
{
    GfxDevice& device = GetGfxDeviceUnchecked();
    int32_t format = device.GetDefaultRenderTextureFormat();
    if (probe.m_HDR)
    {
        const int32_t hdr = device.GetDefaultLinearRenderTextureFormat();
        if (hdr >= 0 && hdr < kRenderTextureFormatCount && GetGraphicsCaps().renderTextureFormatSupported[hdr])
            format = hdr;
    }
    return format;
}

// Asked both by the size estimate and by the texture creation, so the budget counts the same mip
// levels that are later allocated.
bool ReflectionProbes::ProbeTexturesHaveMips() const
{
    return GetGraphicsCaps().shaderCapsLevel > 20;
}

void ReflectionProbes::FitResolutionToBudget(ReflectionProbe& probe) const
{
    if (!IsGfxDevicePresent())
        return;
    const int32_t format = ProbeTextureFormat(probe);
    const int32_t dimension = probe.m_Type == ReflectionProbe::kTypeCube ? kTexDimCube : kTexDim2D;
    const bool mips = ProbeTexturesHaveMips();
    // The estimate saturates at 2^31 bytes, far above the budget, and grows with the side.
    auto bytes = [&](int32_t side)
    { return (int64_t)EstimateRenderTextureMemorySize(side, side, 1, format, 0, dimension, mips); };
    const int32_t requested = probe.m_Resolution;
    // A side below 1 cannot be halved into something useful and is left as it is.
    if (requested < 1 || bytes(requested) <= kProbeTextureBudgetBytes)
        return;
    int32_t low = requested;
    // Halves until the estimate fits or the side reaches 1: 3000 is tried as 1500, then 750. The
    // side need not be a power of two.
    while (low > 1 && bytes(low) > kProbeTextureBudgetBytes)
        low /= 2;
    WarningStringObject(FormatString("Reflection probe %s: a texture of %d texels a side would take more than "
                                     "the %d MiB a probe texture may use; %d is used",
                                     probe.GetName(), (int)requested,
                                     (int)(kProbeTextureBudgetBytes / (1024 * 1024)), (int)low)
                            .c_str(),
                        probe.GetInstanceID());
    // Written back to the probe, so the pool key and the textures created later use the reduced
    // side, and the warning does not come again for it.
    probe.m_Resolution = low;
}

// Returns a texture that the device has really created, or null. The caller keeps its instance ID,
// so the object is registered before it is set up.
RenderTexture* ReflectionProbes::CreateProbeTexture(const ReflectionProbe& probe) const
{
    if (!IsGfxDevicePresent())
        return nullptr;
    const int32_t format = ProbeTextureFormat(probe);
    const bool linear = GetActiveColorSpace() == kLinearColorSpace;
    RenderTexture* texture = VexelNew<RenderTexture>(kMemBaseObject, kMemBaseObject);
    Object::AllocateAndRegisterInstanceID(texture);
    texture->Reset();
    texture->SetHideFlags(61);
    texture->SetName(probe.GetName());
    texture->SetWidth(probe.m_Resolution);
    texture->SetHeight(probe.m_Resolution);
    texture->SetColorFormat(format);
    texture->SetDepthFormat(0);
    texture->SetDimension(probe.m_Type == ReflectionProbe::kTypeCube ? kTexDimCube : kTexDim2D);
    // Conversion is wanted only for low-range colour in a linear project; HDR probes store linear
    // values already.
    texture->SetSRGBReadWrite(linear && !probe.m_HDR);
    // The filters draw every level themselves; a cube that generated its own chain would rebuild it
    // from the first level over the blur.
    texture->SetMipMap(ProbeTexturesHaveMips());
    texture->SetGenerateMips(false);
    texture->PostLoadAwake(4);
    if (!texture->Create())
    {
        // The object was registered above, so a failed creation must delete it or it would stay
        // behind without an owner.
        DeleteObject(texture);
        return nullptr;
    }
    return texture;
}

// Null when the probe has no state or when either of its two textures has been destroyed. The
// pointer leads into m_RenderStates and must not be kept across AcquireRenderState, which may grow
// that array.
ReflectionProbes::RenderState* ReflectionProbes::GetRenderState(const ReflectionProbe& probe)
{
    if (probe.m_RenderState < 0 || (size_t)probe.m_RenderState >= m_RenderStates.size())
        return nullptr;
    RenderState& state = m_RenderStates[(size_t)probe.m_RenderState];
    if (ResolveRenderTexture(state.textures[0]) == nullptr || ResolveRenderTexture(state.textures[1]) == nullptr)
        return nullptr;
    return &state;
}

ReflectionProbes::RenderState* ReflectionProbes::AcquireRenderState(ReflectionProbe& probe)
{
    // A held state is returned without comparing settings. RequestRender releases it before each
    // new render, and that is when a changed resolution or HDR setting takes effect.
    if (RenderState* current = GetRenderState(probe))
        return current;
    probe.m_RenderState = -1;
    // Must precede the key, which includes the resolution; otherwise a state would be filed under
    // a side its textures do not have.
    FitResolutionToBudget(probe);
    // The device's own 64-bit value (0 on OpenGL ES and Metal) as two halves, then the probe's settings;
    // no padding goes into the hash.
    const bool linear = GetActiveColorSpace() == kLinearColorSpace;
    const int32_t keyInput[7] = {0,
                                 0,
                                 probe.m_Type,
                                 probe.m_Resolution,
                                 probe.m_HDR ? 1 : 0,
                                 (int32_t)GetActiveColorSpace(),
                                 linear && !probe.m_HDR ? 1 : 0};
    uint64_t key[2] = {0, 0};
    SpookyHash128(keyInput, sizeof(keyInput), &key[0], &key[1]);
    for (size_t i = 0; i < m_RenderStates.size(); ++i)
    {
        RenderState& state = m_RenderStates[i];
        // A free state is reused only with an equal key, that is, the same type, side, HDR setting
        // and colour space, so its textures fit without being created again.
        if (!state.free || state.key[0] != key[0] || state.key[1] != key[1])
            continue;
        // Textures can be destroyed while their state lies in the pool; such an entry is passed
        // over.
        if (ResolveRenderTexture(state.textures[0]) == nullptr || ResolveRenderTexture(state.textures[1]) == nullptr)
            continue;
        state.free = false;
        probe.m_RenderState = (int32_t)i;
        return &state;
    }
    RenderTexture* first = CreateProbeTexture(probe);
    // The pair is created whole or not at all: if the second fails, the first is deleted below and
    // the probe stays without a state.
    RenderTexture* second = first != nullptr ? CreateProbeTexture(probe) : nullptr;
    if (second == nullptr)
    {
        if (first != nullptr)
            DeleteObject(first);
        return nullptr;
    }
    m_RenderStates.push_back(RenderState{{key[0], key[1]}, false, {first->GetInstanceID(), second->GetInstanceID()}});
    probe.m_RenderState = (int32_t)m_RenderStates.size() - 1;
    return &m_RenderStates.back();
}

void ReflectionProbes::ReleaseRenderState(ReflectionProbe& probe)
{
    // Only the flag changes, so indices held by other probes stay valid; removing the entry would
    // shift them.
    if (probe.m_RenderState >= 0 && (size_t)probe.m_RenderState < m_RenderStates.size())
        m_RenderStates[(size_t)probe.m_RenderState].free = true;
    probe.m_RenderState = -1;
}

// Returns the texture the finished reflection is published in, creating it on first use or after
// it was destroyed. After a failure the ID is 0, so the next call tries again.
RenderTexture* ReflectionProbes::GetOrCreateRealtimeTexture(ReflectionProbe& probe)
{
    if (RenderTexture* existing = ResolveRenderTexture(probe.m_RealtimeTexture))
        return existing;
    RenderTexture* texture = CreateProbeTexture(probe);
    probe.m_RealtimeTexture = texture != nullptr ? texture->GetInstanceID() : 0;
    // Recorded so that Update can delete the texture once the probe is gone, when its ID can no
    // longer be read from the probe.
    if (texture != nullptr)
        m_RealtimeTextures.push_back(std::make_pair(probe.GetInstanceID(), probe.m_RealtimeTexture));
    return texture;
}

// Replaces the textures of the registered cube probes by black, while the default reflection keeps
// its own.
void ReflectionProbes::SetProbesShowBlack(bool black)
{
    m_ShowBlack = black;
    RebuildProbeData();
}

int32_t GetReflectionProbeRenderCount()
{
    return gProbeRenderCount;
}

ReflectionProbeRenderScope::ReflectionProbeRenderScope()
{
    ++gProbeRenderCount;
}

ReflectionProbeRenderScope::~ReflectionProbeRenderScope()
{
    --gProbeRenderCount;
}

// Takes the snapshot that selection reads: boxes, textures, decode values and positions are
// copied, so a probe moved afterwards shows its new place only after the next rebuild.
void ReflectionProbes::RebuildProbeData()
{
    m_CubeProbes.clear();
    PerObjectShaderParams::Half half = {};
    const float infinite = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 3; ++i)
    {
        half.boxCenter[i] = 0.0f;
        // The default reflection has no bounds. Its projection is set to 0 below, which keeps
        // these infinite extents out of the arithmetic in SelectReflectionProbes.
        half.boxExtents[i] = infinite;
        half.probePosition[i] = 0.0f;
    }
    half.textureID = GetDefaultTextureID();
    const Vector4f decode = GetDefaultDecodeValues();
    half.decodeValues[0] = decode.x;
    half.decodeValues[1] = decode.y;
    half.decodeValues[2] = decode.z;
    half.decodeValues[3] = decode.w;
    half.boxProjection = 0.0f;
    m_DefaultData.Reset();
    m_DefaultData.probes[0] = half;
    m_DefaultData.probes[1] = half;
    // Both halves are equal, so the factor makes no difference here.
    m_DefaultData.blendFactor = 0.0f;
    for (int32_t id : m_Probes)
    {
        ReflectionProbe* probe = dynamic_cast<ReflectionProbe*>(Object::IDToPointer(id));
        if (probe == nullptr)
            continue;
        // Cleared before the type test, so a probe that is no longer a cube does not keep an index
        // into the old snapshot.
        probe->m_DataIndex = -1;
        // Card probes' frames serve the deferred path only, which this build draws forward.
        if (probe->m_Type != ReflectionProbe::kTypeCube)
            continue;
        // Lets an anchor's probe be found in the snapshot without a search.
        probe->m_DataIndex = (int32_t)m_CubeProbes.size();
        m_CubeProbes.push_back(CubeProbeData{id, probe->GetProbeBox(),
                                             m_ShowBlack ? GetBuiltinBlackCubeTextureID() : probe->GetProbeTextureID(),
                                             probe->GetProbeDecodeValues(), probe->GetWorldPosition(),
                                             probe->m_BoxProjection ? 1.0f : 0.0f, probe->m_Importance});
    }
    m_Dirty = false;
}

// Overwrites the whole half, so nothing of the default reflection remains in it.
void ReflectionProbes::FillHalf(PerObjectShaderParams::Half& half, const CubeProbeData& probe) const
{
    const Vector3f& c = probe.box.GetCenter();
    const Vector3f& e = probe.box.GetExtent();
    half.boxCenter[0] = c.x;
    half.boxCenter[1] = c.y;
    half.boxCenter[2] = c.z;
    half.boxExtents[0] = e.x;
    half.boxExtents[1] = e.y;
    half.boxExtents[2] = e.z;
    half.textureID = probe.textureID;
    half.decodeValues[0] = probe.decodeValues.x;
    half.decodeValues[1] = probe.decodeValues.y;
    half.decodeValues[2] = probe.decodeValues.z;
    half.decodeValues[3] = probe.decodeValues.w;
    half.probePosition[0] = probe.position.x;
    half.probePosition[1] = probe.position.y;
    half.probePosition[2] = probe.position.z;
    half.boxProjection = probe.boxProjection;
}

// Picks up to two probes for an object and computes their blend. An anchor that carries a cube
// probe decides alone; otherwise the cube probes overlapping the region are ranked by importance,
// then overlap, then distance. Halves that get no probe keep the default reflection.
void ReflectionProbes::SelectReflectionProbes(const AABB& bounds, int32_t anchorID, int32_t usage,
                                              PerObjectShaderParams& out)
{
    if (m_Dirty)
        RebuildProbeData();
    out = m_DefaultData;
    if (m_CubeProbes.empty())
        return;
    AABB region = bounds;
    struct Candidate
    {
        int32_t index;
        float volume;
    };
    Candidate candidates[2] = {{-1, 0.0f}, {-1, 0.0f}};
    int32_t count = 0;
    bool anchorProbe = false;
    if (anchorID != 0)
    {
        Object* anchor = Object::IDToPointer(anchorID);
        const Transform* transform = anchor != nullptr && anchor->IsDerivedFromClassID(ClassID::Transform)
                                         ? static_cast<Transform*>(anchor)
                                         : nullptr;
        const GameObject* owner = transform != nullptr ? transform->GetGameObject() : nullptr;
        const ReflectionProbe* probe = owner != nullptr ? owner->QueryComponent<ReflectionProbe>() : nullptr;
        if (probe != nullptr && probe->m_Type == ReflectionProbe::kTypeCube && probe->m_DataIndex >= 0 &&
            (size_t)probe->m_DataIndex < m_CubeProbes.size())
        {
            // The volume is a placeholder: usage 3 sets the blend to 1 without reading it.
            candidates[0] = {probe->m_DataIndex, 1.0f};
            count = 1;
            usage = 3;
            anchorProbe = true;
        }
        else if (transform != nullptr)
            region = AABB(transform->GetWorldPosition(), region.GetExtent());
    }
    if (!anchorProbe)
    {
        const Vector3f centre = region.GetCenter();
        auto better = [&](const Candidate& a, const Candidate& b)
        {
            const CubeProbeData& pa = m_CubeProbes[(size_t)a.index];
            const CubeProbeData& pb = m_CubeProbes[(size_t)b.index];
            if (pa.importance != pb.importance)
                return pa.importance > pb.importance;
            const float d = a.volume - b.volume;
            // Overlaps that differ by less than about 0.0032 count as equal, and the nearer box
            // centre decides. A difference of 0.003 squares to 0.000009 and is a tie; 0.004
            // squares to 0.000016 and is not.
            if (d * d > 1e-5f)
                return a.volume > b.volume;
            return SqrMagnitude(pa.box.GetCenter() - centre) < SqrMagnitude(pb.box.GetCenter() - centre);
        };
        // The two best of a flat walk: no allocation per object.
        for (size_t i = 0; i < m_CubeProbes.size(); ++i)
        {
            const float volume = IntersectionVolume(m_CubeProbes[i].box, region);
            if (volume < 0.0f)
                continue;
            const Candidate c = {(int32_t)i, volume};
            // The first two overlapping probes fill the slots; a later one must beat the second,
            // and the swap below then moves it up if it also beats the first.
            if (count < 2)
                candidates[count++] = c;
            else if (better(c, candidates[1]))
                candidates[1] = c;
            if (count == 2 && better(candidates[1], candidates[0]))
                std::swap(candidates[0], candidates[1]);
        }
    }
    // Nothing overlaps, so the object keeps the default reflection in both halves.
    if (count == 0)
        return;
    FillHalf(out.probes[0], m_CubeProbes[(size_t)candidates[0].index]);
    if (count == 2)
        FillHalf(out.probes[1], m_CubeProbes[(size_t)candidates[1].index]);
    // The same floor as in IntersectionVolume, so a flat region does not divide by zero and a
    // touching probe gives a ratio of at most 1.
    const float V = std::max(Volume(region), 1e-5f);
    const float vol0 = candidates[0].volume, vol1 = candidates[1].volume;
    float blend = 1.0f;
    if (usage == 3)
        blend = 1.0f;
    else if (count == 1)
        blend = usage == 2 ? std::clamp(vol0 / V, 0.0f, 1.0f) : 1.0f;
    else
    {
        const CubeProbeData& p0 = m_CubeProbes[(size_t)candidates[0].index];
        const CubeProbeData& p1 = m_CubeProbes[(size_t)candidates[1].index];
        // The factor is the first probe's share. A more important or enclosed probe counts by how
        // much of the region it covers: if the second lies inside the first and covers 2 of 8, the
        // first gets 0.75. Otherwise the overlaps are weighed against each other, so 6 and 2 also
        // give 0.75.
        if (p0.importance > p1.importance)
            blend = vol0 / V;
        else if (p1.importance > p0.importance)
            blend = 1.0f - vol1 / V;
        else if (BoxInside(p0.box, p1.box))
            blend = vol0 / V;
        else if (BoxInside(p1.box, p0.box))
            blend = 1.0f - vol1 / V;
        else
            blend = vol0 / (vol0 + vol1);
    }
    out.blendFactor = blend;
    // Box-projected halves enclose the region.
    for (int h = 0; h < 2; ++h)
    {
        PerObjectShaderParams::Half& half = out.probes[h];
        // Skipping these also protects the default half, whose infinite box would give NaN when
        // its centre is computed again.
        if (half.boxProjection == 0.0f)
            continue;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float rmin = region.GetMin()[axis], rmax = region.GetMax()[axis];
            const float lo = std::min(half.boxCenter[axis] - half.boxExtents[axis], rmin);
            const float hi = std::max(half.boxCenter[axis] + half.boxExtents[axis], rmax);
            // The box becomes the union of probe box and region on this axis. A centre of 0 with
            // extent 5 and a region from 3 to 7 span -5 to 7, so the centre becomes 1 and the
            // extent 6. The probe position stays where it was.
            half.boxCenter[axis] = (lo + hi) * 0.5f;
            half.boxExtents[axis] = (hi - lo) * 0.5f;
        }
    }
}

ReflectionProbes& GetReflectionProbes()
{
    if (gReflectionProbes == nullptr)
        CreateReflectionProbes();
    return *gReflectionProbes;
}

void CreateReflectionProbes()
{
    if (gReflectionProbes == nullptr)
        gReflectionProbes = VexelNew<ReflectionProbes>(kMemRenderer);
}

void DestroyReflectionProbes()
{
    if (gReflectionProbes != nullptr)
        VexelDelete(gReflectionProbes, kMemRenderer);
    // Cleared so that a later GetReflectionProbes creates a new manager instead of using the
    // deleted one.
    gReflectionProbes = nullptr;
}

// A usage above 0 selects probes for the bounds, around the renderer's anchor if it has one;
// otherwise the object gets the default reflection alone.
void GetPerObjectShaderParams(const BaseRenderer& renderer, const AABB& bounds, PerObjectShaderParams& out)
{
    ReflectionProbes& probes = GetReflectionProbes();
    const int32_t usage = renderer.GetReflectionProbeUsage();
    if (usage > 0)
        probes.SelectReflectionProbes(bounds, renderer.GetProbeAnchorID(), usage, out);
    else
    {
        probes.EnsureData();
        out = probes.GetDefaultData();
    }
}
