#pragma once
// Reflection probes lend their cube maps to the objects inside their boxes. ReflectionProbe is the
// component (listed with the manager while enabled and active); ReflectionProbes keeps the listed
// probes' boxes and shader data and the default reflection, and chooses at most two probes and a
// blend for each drawn object. Main thread only.
#include <cstdint>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class BaseRenderer;
class RenderTexture;

// Two probes of 15 floats each, then the blend factor (the weight of probe 0).
struct PerObjectShaderParams
{
    struct Half
    {
        float boxCenter[3];
        float boxExtents[3];
        int32_t textureID;
        float decodeValues[4];
        float probePosition[3];
        float boxProjection;
    };
    Half probes[2];
    float blendFactor;

    void Reset();
    bool operator==(const PerObjectShaderParams& other) const;
    bool operator!=(const PerObjectShaderParams& other) const { return !(*this == other); }
};

class ReflectionProbe : public Behaviour
{
public:
    static constexpr int32_t kClassID = ClassID::ReflectionProbe;
    enum Type : int32_t
    {
        kTypeCube = 0,
        kTypeCard = 1,
    };
    enum Mode : int32_t
    {
        kModeBaked = 0,
        kModeRealtime = 1,
        kModeCustom = 2,
    };

    explicit ReflectionProbe(MemoryLabel label);
    ~ReflectionProbe() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Non-finite box, clip and intensity values take their defaults, and a resolution past the
    // device's largest cube map is capped: a warning each.
    void CheckConsistency() override;
    void Reset() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    static void RegisterClass();
    static void RegisterClassCallbacksEntry();

    Vector3f GetWorldPosition() const;
    // World box: centre = position + offset, extents = |size| / 2.
    AABB GetProbeBox() const;
    // The texture instance ID for the probe's mode; 0 (with an error) for an unknown mode.
    int32_t GetProbeTextureInstanceID() const;
    // The device texture for the shader data: the black cube without a texture.
    int32_t GetProbeTextureID() const;
    Vector4f GetProbeDecodeValues() const;

    int32_t m_Type;
    int32_t m_Mode;
    int32_t m_RefreshMode;
    int32_t m_TimeSlicing;
    int32_t m_Resolution;
    int32_t m_Importance;
    Vector3f m_BoxSize;
    Vector3f m_BoxOffset;
    float m_NearClip;
    float m_FarClip;
    float m_ShadowDistance;
    uint32_t m_CullingMask;
    int32_t m_ClearFlags;
    ColorRGBA m_BackgroundColor;
    PPtr<TextureReferenceTarget> m_BakedTexture;
    PPtr<TextureReferenceTarget> m_CustomTexture;
    float m_Intensity;
    // How far past its box the probe fades out where the deferred path draws it.
    float m_BlendDistance;
    bool m_HDR;
    bool m_BoxProjection;
    bool m_RenderDynamicObjects;

    // Runtime state, not stored.
    int32_t m_DataIndex = -1;
    // Realtime rendering: the published texture (instance ID), whether it holds a finished render,
    // the pooled render state in use (index in the manager's pool, -1 none) and the destination given
    // with the request (instance ID, 0 none).
    int32_t m_RealtimeTexture = 0;
    bool m_Rendered = false;
    bool m_Queued = false;
    bool m_Updating = false;
    int32_t m_LastRenderFrame = -1;
    int32_t m_QueuedFrame = -1;
    int32_t m_RenderState = -1;
    int32_t m_RenderTarget = 0;
};

// The most one probe texture (a cube with its mips) may take: a 256-texel HDR cube. A realtime probe
// holds three, the two of its render state and the one it publishes.
constexpr int64_t kProbeTextureBudgetBytes = 4ll * 1024 * 1024;

class ReflectionProbes
{
public:
    // Job kinds: render faces, first filter pass, second filter pass and publish, everything now.
    enum JobKind : int32_t
    {
        kJobRenderFaces = 0,
        kJobFirstFilter = 1,
        kJobSecondFilterAndPublish = 2,
        kJobRenderNow = 3,
    };
    struct Job
    {
        int32_t probeID;
        int32_t faceMask;
        int32_t kind;
    };
    // Two render textures made for one key (probe type, resolution, HDR, colour space, sRGB).
    struct RenderState
    {
        uint64_t key[2];
        bool free;
        int32_t textures[2];
    };

    ReflectionProbes();
    ~ReflectionProbes();

    void SetDefaultReflection(int32_t textureInstanceID, float intensity);
    int32_t GetDefaultTextureID() const;
    Vector4f GetDefaultDecodeValues() const;
    const PerObjectShaderParams& GetDefaultData() const { return m_DefaultData; }

    void Register(ReflectionProbe& probe);
    void Unregister(ReflectionProbe& probe);
    size_t GetProbeCount() const { return m_Probes.size(); }
    // The listed probes' instance IDs, in listing order.
    const dynamic_array<int32_t>& GetProbeIDs() const { return m_Probes; }

    // Once per frame before the cameras render: every-frame realtime probes queued, the probes'
    // shader data rebuilt, and the textures of probes that are gone destroyed. The jobs run after it
    // (RunReflectionProbeJobs).
    void Update();

    // Schedules a render of a probe (time slicing 0 all faces in one job, 1 one face a job, 2 at once);
    // the frame count of the queued render. A render already queued is kept unless forced.
    int32_t RequestRender(ReflectionProbe& probe, int32_t timeSlicing, int32_t targetTextureID, bool force);
    // The jobs to run now: every immediate job, then at most one from the front of the time-sliced
    // queue. Nothing while the quality level disallows realtime probes (the jobs wait).
    void TakeJobsToRun(dynamic_array<Job>& out);
    size_t GetQueuedJobCount() const { return m_TimeSlicedJobs.size() + m_ImmediateJobs.size(); }
    // The probe's pooled render state, taken (or made) when it has none; null when its textures cannot
    // be made.
    RenderState* AcquireRenderState(ReflectionProbe& probe);
    RenderState* GetRenderState(const ReflectionProbe& probe);
    void ReleaseRenderState(ReflectionProbe& probe);
    // The probe's published texture, made when missing; null when it cannot be made.
    RenderTexture* GetOrCreateRealtimeTexture(ReflectionProbe& probe);
    // While a probe renders with one bounce every probe shows black, so that none sees another's
    // previous contents.
    void SetProbesShowBlack(bool black);
    int32_t GetProbeCameraID() const { return m_ProbeCamera; }
    void SetProbeCameraID(int32_t id) { m_ProbeCamera = id; }
    void RebuildProbeData();
    // Rebuilds the data when a probe was listed or unlisted since the last rebuild.
    void EnsureData()
    {
        if (m_Dirty)
            RebuildProbeData();
    }
    // The per-object choice for bounds (anchor: a transform instance ID or 0; usage 1 to 3).
    void SelectReflectionProbes(const AABB& bounds, int32_t anchorID, int32_t usage,
                                PerObjectShaderParams& out);

private:
    struct CubeProbeData
    {
        int32_t probeInstanceID;
        AABB box;
        int32_t textureID;
        Vector4f decodeValues;
        Vector3f position;
        float boxProjection;
        int32_t importance;
    };

    void FillHalf(PerObjectShaderParams::Half& half, const CubeProbeData& probe) const;

    // The colour format and mip choice of the probe's textures on the current device.
    int32_t ProbeTextureFormat(const ReflectionProbe& probe) const;
    bool ProbeTexturesHaveMips() const;
    // Halves the probe's resolution (a cube's side stays a power of two), with a warning naming it
    // and the size used, until one of its textures with its mips fits kProbeTextureBudgetBytes; a
    // stored resolution is outside data.
    void FitResolutionToBudget(ReflectionProbe& probe) const;
    RenderTexture* CreateProbeTexture(const ReflectionProbe& probe) const;
    void DropJobsOf(int32_t probeID);

    int32_t m_DefaultTexture = 0;
    float m_DefaultIntensity = 1.0f;
    int32_t m_ProbeCamera = 0;
    dynamic_array<RenderState> m_RenderStates;
    dynamic_array<Job> m_ImmediateJobs;
    // First in, first out.
    dynamic_array<Job> m_TimeSlicedJobs;
    // Published textures by probe: destroyed once their probe is gone.
    dynamic_array<std::pair<int32_t, int32_t>> m_RealtimeTextures;
    bool m_ShowBlack = false;
    // Instance IDs: a probe destroyed between rebuilds is never followed.
    dynamic_array<int32_t> m_Probes;
    dynamic_array<CubeProbeData> m_CubeProbes;
    PerObjectShaderParams m_DefaultData;
    bool m_Dirty = true;
};

ReflectionProbes& GetReflectionProbes();
void CreateReflectionProbes();
void DestroyReflectionProbes();

// How many reflection-probe renders are under way: raised while a probe's faces render, so that other
// code (the sky's lighting) can tell a probe render from a normal one.
int32_t GetReflectionProbeRenderCount();
// Holds the count raised for its lifetime.
class ReflectionProbeRenderScope
{
public:
    ReflectionProbeRenderScope();
    ~ReflectionProbeRenderScope();
    ReflectionProbeRenderScope(const ReflectionProbeRenderScope&) = delete;
    ReflectionProbeRenderScope& operator=(const ReflectionProbeRenderScope&) = delete;
};

// What the render loops call per object: the probes for the renderer's usage, else the default.
void GetPerObjectShaderParams(const BaseRenderer& renderer, const AABB& bounds, PerObjectShaderParams& out);

template <class TransferFunction> void ReflectionProbe::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_Type, "m_Type", 0);
    transfer.Transfer(m_Mode, "m_Mode", 0);
    transfer.Transfer(m_RefreshMode, "m_RefreshMode", 0);
    transfer.Transfer(m_TimeSlicing, "m_TimeSlicing", 0);
    transfer.Transfer(m_Resolution, "m_Resolution", 0);
    transfer.Transfer(m_Importance, "m_Importance", 0);
    transfer.Transfer(m_BoxSize, "m_BoxSize", 0);
    transfer.Transfer(m_BoxOffset, "m_BoxOffset", 0);
    transfer.Transfer(m_NearClip, "m_NearClip", 0);
    transfer.Transfer(m_FarClip, "m_FarClip", 0);
    transfer.Transfer(m_ShadowDistance, "m_ShadowDistance", 0);
    transfer.Transfer(m_CullingMask, "m_CullingMask", 0);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags", 0);
    transfer.Transfer(m_BackgroundColor, "m_BackgroundColor", 0);
    transfer.Transfer(m_BakedTexture, "m_BakedTexture", 0);
    transfer.Transfer(m_CustomTexture, "m_CustomTexture", 0);
    transfer.Transfer(m_Intensity, "m_Intensity", 0);
    transfer.Transfer(m_BlendDistance, "m_BlendDistance", 0);
    transfer.Transfer(m_HDR, "m_HDR", 0);
    transfer.Transfer(m_BoxProjection, "m_BoxProjection", 0);
    transfer.Transfer(m_RenderDynamicObjects, "m_RenderDynamicObjects", 0);
    transfer.Align();
}
