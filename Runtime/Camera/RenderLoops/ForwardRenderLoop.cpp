/*
 * Draws a list of render objects with forward lighting. RenderForward builds a light block for
 * each drawable object, lists its usable passes and starts sorting that list, partly on jobs.
 * RenderForwardPasses meanwhile renders the shadow maps, then waits for the sort and walks the
 * list, applying a pass only when the batch key changes and queuing the draws in a DrawBatchQueue.
 * Both halves share a ForwardRenderState, whose arrays are indexed by the object's position in the
 * entry list. Per-object values are sent only when they differ from the last ones or a pass was
 * newly applied.
 */
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardShadows.h"
#include "Runtime/Camera/RenderLoops/LightSetup.h"
#include "Runtime/Camera/RenderLoops/PassBatchWalk.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace
{
// Render-path groups of the shader loader's subshader table.
constexpr int32_t kPathGroupVertex = 0;
constexpr int32_t kPathGroupVertexLM = 1;
constexpr int32_t kPathGroupForward = 2;
// Per-entry flags of the building half.
constexpr uint32_t kEntryLightmapped = 1u << 0;
// This bit, the lightmapped bit and the next one are copied unchanged into the light settings'
// flags, so their values must agree with what the light block builder reads there.
constexpr uint32_t kEntryPerVertexFallback = 1u << 1;
constexpr uint32_t kEntryNoAdditionalPass = 1u << 2;
// Lies above the subshader index in the batch key, so a receiver and a non-receiver never share an
// applied pass: subshader 2 gives 2 without shadows and 65538 with them.
constexpr uint32_t kKeyReceivesShadows = 1u << 16;
// The number for the start of the opaque walk; the one after it, 11, is run once the passes are
// drawn. The transparent walk uses 16 and 17 in the same way.
constexpr int32_t kOpaqueCameraEvent = 10;
constexpr int32_t kTransparentCameraEvent = 16;
constexpr int32_t kCubeTextureDimension = 4;
// Only a reservation to save regrowth, not a limit: 100 entries reserve 16000 bytes.
constexpr size_t kLightBlockBytesPerEntry = 160;

// What the building half leaves for the drawing half. Light blocks are kept as byte offsets, not
// pointers, because lightBlocks can move while it grows; an offset of -1 marks an entry without a
// block, and such an entry has no passes either.
struct ForwardRenderState
{
    CameraRenderLoop* loop;
    dynamic_array<RenderObjectEntry>* entries;
    dynamic_array<int32_t> lightBlockOffsets;
    dynamic_array<uint8_t> lightBlocks;
    dynamic_array<ForwardPassEntry> passes;
    float shadowDistance = 0.0f;
    float fadeDistance = 0.0f;
    ForwardShadowState shadows;
    // One byte per entry: it receives shadows.
    dynamic_array<uint8_t> receivesShadows{kMemTempAlloc};

    const ForwardLightsBlock* GetBlock(int32_t entryIndex) const
    {
        const int32_t offset = lightBlockOffsets[(size_t)entryIndex];
        if (offset < 0)
            return nullptr;
        // The pointer holds only until another block is appended to lightBlocks.
        return reinterpret_cast<const ForwardLightsBlock*>(lightBlocks.data() + offset);
    }
};

// The forward pass's arrays keep their memory from one pass to the next (the render loops run on
// the main thread only); a pass started while another runs (a camera rendered from inside a render)
// gets arrays of its own.
struct ForwardScratch
{
    dynamic_array<int32_t> lightBlockOffsets;
    dynamic_array<uint8_t> lightBlocks;
    dynamic_array<ForwardPassEntry> passes;
    bool inUse = false;
};

// Borrows the shared arrays for the lifetime of one forward pass by swapping them into the state,
// and swaps them back at the end.
class ForwardScratchLease
{
public:
    explicit ForwardScratchLease(ForwardRenderState& state) : m_State(state)
    {
        static ForwardScratch scratch;
        // A nested pass leaves m_Scratch null and works with the state's own arrays, which are
        // then freed along with the state.
        if (scratch.inUse)
            return;
        m_Scratch = &scratch;
        scratch.inUse = true;
        m_State.lightBlockOffsets.swap(scratch.lightBlockOffsets);
        m_State.lightBlocks.swap(scratch.lightBlocks);
        m_State.passes.swap(scratch.passes);
    }
    ~ForwardScratchLease()
    {
        if (m_Scratch == nullptr)
            return;
        // The arrays go back empty, so the next borrower can append from the start.
        m_State.lightBlockOffsets.clear();
        m_State.lightBlocks.clear();
        m_State.passes.clear();
        m_State.lightBlockOffsets.swap(m_Scratch->lightBlockOffsets);
        m_State.lightBlocks.swap(m_Scratch->lightBlocks);
        m_State.passes.swap(m_Scratch->passes);
        m_Scratch->inUse = false;
    }
    ForwardScratchLease(const ForwardScratchLease&) = delete;
    ForwardScratchLease& operator=(const ForwardScratchLease&) = delete;

private:
    ForwardRenderState& m_State;
    ForwardScratch* m_Scratch = nullptr;
};

// What consecutive objects must share to share one pass application.
struct ForwardBatchKey
{
    PassBatchKey batch;
    const ForwardLightsBlock* lights = nullptr;
};

bool SameLightBlocks(const ForwardLightsBlock* a, const ForwardLightsBlock* b)
{
    // A null block never matches, not even another null one. A default ForwardBatchKey therefore
    // equals no key, which the walk uses to force a change of batch.
    if (a == nullptr || b == nullptr)
        return false;
    // Equal counts are checked before the memcmp below, so its length fits both light lists. The
    // spherical harmonics are left out on purpose of the key, since they are sent per object.
    if (a->mainLight != b->mainLight || a->pixelLightCount != b->pixelLightCount ||
        a->vertexLightCount != b->vertexLightCount ||
        std::fabs(a->lastPixelLightFade - b->lastPixelLightFade) > 1e-6f ||
        std::fabs(a->lastVertexLightFade - b->lastVertexLightFade) > 1e-6f)
        return false;
    const int32_t count = a->pixelLightCount + a->vertexLightCount;
    // Compares the light pointers in order, pixel lights first and vertex lights after them; the
    // same lights in another order count as different.
    return std::memcmp(a->GetLights(), b->GetLights(), sizeof(const ActiveLight*) * (size_t)count) == 0;
}

bool operator==(const ForwardBatchKey& a, const ForwardBatchKey& b)
{
    return SamePassBatch(a.batch, b.batch) && SameLightBlocks(a.lights, b.lights);
}

} // namespace

void ApplyReflectionProbeParams(DrawBatchQueue& queue, const PerObjectShaderParams& params)
{
    // Queued draws still need the previous probes, so they are drawn before the new values enter
    // the property block.
    if (!queue.IsEmpty())
        queue.Flush();
    static const FastPropertyName kCube[2] = {FastPropertyName("vexel_SpecCube0"),
                                              FastPropertyName("vexel_SpecCube1")};
    static const FastPropertyName kHDR[2] = {FastPropertyName("vexel_SpecCube0_HDR"),
                                             FastPropertyName("vexel_SpecCube1_HDR")};
    static const FastPropertyName kBoxMax[2] = {FastPropertyName("vexel_SpecCube0_BoxMax"),
                                                FastPropertyName("vexel_SpecCube1_BoxMax")};
    static const FastPropertyName kBoxMin[2] = {FastPropertyName("vexel_SpecCube0_BoxMin"),
                                                FastPropertyName("vexel_SpecCube1_BoxMin")};
    static const FastPropertyName kPosition[2] = {FastPropertyName("vexel_SpecCube0_ProbePosition"),
                                                  FastPropertyName("vexel_SpecCube1_ProbePosition")};
    for (int32_t i = 0; i < 2; ++i)
    {
        const PerObjectShaderParams::Half& probe = params.probes[i];
        const float* c = probe.boxCenter;
        const float* e = probe.boxExtents;
        queue.AddTexture(kCube[i], kCubeTextureDimension, probe.textureID);
        queue.AddVector(kHDR[i], probe.decodeValues);
        // The box is stored as centre and half size: centre 2 and extent 3 on an axis give a
        // maximum of 5 and a minimum of -1.
        const float boxMax[4] = {c[0] + e[0], c[1] + e[1], c[2] + e[2], 1.0f};
        // The blend factor between the two probes travels in w of the first probe's minimum; the
        // second probe's w is a plain 1.
        const float boxMin[4] = {c[0] - e[0], c[1] - e[1], c[2] - e[2], i == 0 ? params.blendFactor : 1.0f};
        const float position[4] = {probe.probePosition[0], probe.probePosition[1], probe.probePosition[2],
                                   probe.boxProjection};
        queue.AddVector(kBoxMax[i], boxMax);
        queue.AddVector(kBoxMin[i], boxMin);
        queue.AddVector(kPosition[i], position);
    }
}

namespace
{

bool DeviceRemovesHiddenSurfaces()
{
    return GetGraphicsCaps().hasHiddenSurfaceRemoval;
}

// RGBM lightmaps need shader level 3 and a device flag that no device of this build reports.
bool DeviceUsesRGBMLightmaps()
{
    return false;
}

// Renders the shadow maps, then draws the sorted passes between two camera events. The sort may
// still be running on entry, so state.passes is not read until sortJob has been waited for.
void RenderForwardPasses(ForwardRenderState& state, JobHandle& sortJob, bool leftover, bool clearFirst,
                         bool opaque)
{
    CameraRenderLoop& loop = *state.loop;
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    LoopPassContext context;
    GlobalShaderState* passContext = context.Get();
    const dynamic_array<RenderObjectEntry>& entries = *state.entries;

    // 1-3: every shadowed light's map rendered or taken from the cache; the scissor is restored at
    // the end. The lights' callbacks around their maps, and the camera's below, may destroy the camera
    // (the render stops) or what the entries draw (those entries are skipped).
    const int32_t cameraID = camera.GetInstanceID();
    // A changed run count after the shadow maps means that command buffers ran in between; only
    // then are the entries checked for destroyed objects.
    const uint32_t runsBefore = GetCommandBufferListRunCount();
    RenderForwardShadows(state.shadows, loop, passContext);
    if (!CameraStillThere(cameraID))
    {
        ReleaseShadowCasterData(state.shadows);
        return;
    }
    if (GetCommandBufferListRunCount() != runsBefore)
        loop.DropDestroyedEntries();
    SetNoShadowKeywords(passContext->keywords);
    // Additional lights narrow the scissor while they draw, so the state found here is kept and
    // put back after each of them and at the end.
    const bool scissorWasEnabled = device.IsScissorEnabled();
    const RectInt scissorRect = device.GetScissorRect();
    Vector4f sphere;
    camera.CalculateShadowCullingSphere(sphere, state.shadowDistance, state.fadeDistance);
    static const FastPropertyName kShadowFadeCenter("vexel_ShadowFadeCenterAndType");
    if (Vector4f* slot = device.GetBuiltinParamValues().GetVector(kShadowFadeCenter.BuiltinIndex()))
        *slot = sphere;

    // 4.
    SetLightmapDecodeParameters(nullptr, passContext);
    if (!BeginPassBatchWalk(loop, clearFirst, opaque ? kOpaqueCameraEvent : kTransparentCameraEvent))
    {
        ReleaseShadowCasterData(state.shadows);
        return;
    }

    // 5.
    DrawBatchQueue queue(&state);
    // The walk compares each object against the last values sent. Sending zeros here, and reset
    // probes and lightmap values below, makes those remembered values true from the first object
    // on.
    float lastSH[27] = {};
    ApplySHParams(queue, lastSH);
    PerObjectShaderParams lastProbes;
    lastProbes.Reset();
    ApplyReflectionProbeParams(queue, lastProbes);
    LightmapSTState lightmapST(queue);
    lightmapST.Reset();
    // Nothing above needs the order of the passes; from here on the list is read.
    WaitForJobCompletion(sortJob);

    RenderQueueCallbackWalk callbacks(loop);
    // Its null light block makes the first object differ from it.
    ForwardBatchKey lastKey;
    const ShaderDesc::VertexChannels* channels = nullptr;
    for (const ForwardPassEntry& passEntry : state.passes)
    {
        const RenderObjectEntry& entry = entries[(size_t)passEntry.entryIndex];
        // a: the custom render objects up to this queue run before its first object.
        if (!callbacks.Enter(queue, entry))
            continue;
        const VisibleRenderer& node = *entry.visibleNode;
        BaseRenderer& renderer = *node.renderer;
        const ForwardLightsBlock* block = state.GetBlock(passEntry.entryIndex);
        const int32_t lightMode = passEntry.GetLightMode();

        // b.
        const bool receives = state.receivesShadows[(size_t)passEntry.entryIndex] != 0;
        ForwardBatchKey key;
        // Objects that differ only in receiving shadows need different keywords, so that bit is
        // part of the key.
        key.batch = MakePassBatchKey(entry, passEntry.pass,
                                     entry.subShaderIndex | (receives ? kKeyReceivesShadows : 0u));
        key.lights = block;

        // c, d.
        const bool mustFlush =
            entry.staticBatchID == 0 && ((passEntry.flags & kForwardPassMultipleBit) != 0 || leftover);
        // An add pass is always reported as a change, because it applies its pass once per light
        // further down. mustFlush is set for objects outside a static batch that have several
        // usable passes, and for all such objects in a leftover walk.
        const bool applyPass = StepPassBatch(queue, device, passContext, entry,
                                             lightMode != kLightModeForwardAdd && key == lastKey, mustFlush);
        // Only an applied key is remembered. Comparing with the previous object instead would let
        // fades drift away from the applied ones in steps of less than 1e-6.
        if (applyPass)
            lastKey = key;

        // e-g.
        lightmapST.Apply(renderer, entry.staticBatchID);
        // Only a base pass gets the block's ambient values; for other passes they are zero, so the
        // light is not added again.
        float sh[27] = {};
        if (lightMode == kLightModeForwardBase && block != nullptr)
            std::memcpy(sh, block->sh, sizeof(sh));
        // Per-object values go to the bound program only: a newly applied pass gets them again.
        if (applyPass || std::memcmp(sh, lastSH, sizeof(sh)) != 0)
        {
            ApplySHParams(queue, sh);
            std::memcpy(lastSH, sh, sizeof(sh));
        }
        PerObjectShaderParams probes;
        GetPerObjectShaderParams(renderer, node.worldBounds, probes);
        if (applyPass || probes != lastProbes)
        {
            // This flushes the queue, so objects with different probes end up in separate batches
            // even when they share a pass.
            ApplyReflectionProbeParams(queue, probes);
            lastProbes = probes;
        }

        // h: one pass per additional light, each drawn at once.
        if (lightMode == kLightModeForwardAdd)
        {
            if (block == nullptr)
                continue;
            // The draws below bypass the queue and change lights, keywords and scissor, so
            // everything queued earlier must be drawn first.
            queue.Flush();
            for (int32_t l = 0; l < block->pixelLightCount; ++l)
            {
                const ActiveLight& light = *block->GetPixelLight(l);
                // Only the last pixel light carries a fade: three lights get 1, 1 and
                // lastPixelLightFade.
                const float fade = l == block->pixelLightCount - 1 ? block->lastPixelLightFade : 1.0f;
                if (!SetupAdditionalLightForwardAdd(light, fade, passContext->keywords))
                    continue;
                // The shadow setup is not even tried for an object that receives none.
                const bool shadowed =
                    receives && ApplyLightShadowsForPass(state.shadows, loop, &light, passContext);
                // A directional light reaches the whole target, so only other types are limited to
                // their screen rectangle.
                const bool scissor = light.type != kLightDirectional;
                if (scissor)
                    SetLightScissorRect(light.screenRect, loop.GetRenderTargetRect(), 0, device);
                // Applied after the light, its shadows and the scissor are set, because the pass
                // is chosen with the keywords that passContext holds at this moment.
                const ShaderDesc::VertexChannels* addChannels = entry.material->SetPassWithShader(
                    passEntry.pass, passContext, entry.shader, passEntry.GetPassIndex());
                if (addChannels != nullptr)
                    queue.DrawImmediate(renderer, node, entry.subsetIndex, addChannels);
                // The next light may have no shadow and must not inherit these keywords.
                if (shadowed)
                    SetNoShadowKeywords(passContext->keywords);
                if (scissor)
                    SetLightScissorEnabled(scissorWasEnabled, scissorRect, device);
            }
            // The next pass is applied again: an add pass left its own state on the device.
            lastKey = ForwardBatchKey();
            // Cleared together with the key, so no later object can be queued with the channels of
            // an earlier pass.
            channels = nullptr;
            continue;
        }

        // i.
        if (applyPass)
        {
            const uint32_t lightmapIndices = entry.lightmapIndices;
            if (lightMode == kLightModeVertex || lightMode == kLightModeVertexLM ||
                lightMode == kLightModeVertexLMRGBM)
            {
                SetDeviceWorldMatrixAndType(Matrix4x4f(), 0);
                ApplyRendererLightmaps(nullptr, lightmapIndices, passContext);
                // Vertex lights follow the pixel lights in the block, hence the offset, and at
                // most 8 are used: 11 vertex lights are cut to the first 8.
                if (block != nullptr)
                    SetupVertexLights(std::min(block->vertexLightCount, 8),
                                      block->GetLights() + block->pixelLightCount, passContext->keywords);
                else
                    SetupVertexLights(0, nullptr, passContext->keywords);
            }
            else if (lightMode == kLightModeForwardBase)
            {
                if (block != nullptr)
                    SetupMainLightForwardBase(*block, passContext->keywords);
                ApplyRendererLightmaps(nullptr, lightmapIndices, passContext);
                // The main shadow light's entry, or the additional entry of another shadowed main light.
                if (receives && block != nullptr)
                    ApplyLightShadowsForPass(state.shadows, loop, block->mainLight, passContext);
            }
            else
            {
                // Passes that are neither per-vertex nor base draw without vertex lights, and the
                // ones set up for an earlier object are cleared.
                SetupVertexLights(0, nullptr, passContext->keywords);
                ApplyRendererLightmaps(nullptr, lightmapIndices, passContext);
            }
            // Must follow the light, lightmap and shadow setup above, whose keywords it reads. The
            // returned channels stay in use for the following objects that share this pass.
            channels = entry.material->SetPassWithShader(passEntry.pass, passContext, entry.shader,
                                                         passEntry.GetPassIndex());
        }
        // Null channels mean that the pass could not be applied, and the object is skipped.
        if (channels != nullptr)
            queue.Add(renderer, node, entry.subsetIndex, channels);
        if (lightMode == kLightModeForwardBase)
            SetNoShadowKeywords(passContext->keywords);
    }

    // 7.
    queue.Flush();
    callbacks.Finish();
    SetNoShadowKeywords(passContext->keywords);
    if (scissorWasEnabled)
        device.SetScissorRect(scissorRect);
    else
        device.DisableScissor();
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    // 8.
    ReleaseShadowCasterData(state.shadows);
    RunCameraEvent(loop, opaque ? kOpaqueCameraEvent + 1 : kTransparentCameraEvent + 1);
}
} // namespace

// Packs the pass index into bits 0-7 and the light mode into bits 8-15: pass 2 with mode 5 gives
// 0x0502. Both are clamped to 0-255, so an index of 300 becomes 255 instead of spilling into the
// mode. The first-pass and multiple-pass bits are added by RenderForward.
uint32_t MakeForwardPassFlags(int32_t passIndex, int32_t lightMode)
{
    const uint32_t index = (uint32_t)(passIndex < 0 ? 0 : passIndex > 0xFF ? 0xFF : passIndex);
    const uint32_t mode = (uint32_t)(lightMode < 0 ? 0 : lightMode > 0xFF ? 0xFF : lightMode);
    return index | (mode << 8);
}

bool IsForwardPassUsable(uint32_t qualityMask, uint32_t passMask, int32_t lightMode, bool lightmapped,
                         bool rgbmLightmaps, bool perVertexFallback, bool hasAdditionalLights)
{
    // An object whose shader has no forward subshader draws its per-vertex one by that loop's rule.
    if (perVertexFallback)
        return IsVertexLitPassUsable(qualityMask, passMask, lightMode, lightmapped, rgbmLightmaps);
    // A pass is dropped if it needs a bit that the quality level lacks: pass mask 1 with quality
    // mask 0 leaves 1 and fails, with quality mask 1 it leaves 0 and goes on.
    if ((passMask & ~qualityMask) != 0)
        return false;
    switch (lightMode)
    {
    case kLightModeAlways:
    case kLightModeForwardBase:
        return true;
    case kLightModeForwardAdd:
        // Without a pixel light the add pass would have nothing to draw, so it never enters the
        // list.
        return hasAdditionalLights;
    default:
        return false;
    }
}

namespace
{
// The keys both forward orders share after their own leading ones: an object's first pass first, then
// (with the coarse-distance condition) the distance's top byte, lightmaps, static batches, shader,
// material and pass. Negative, zero or positive as a goes before, with or after b.
int CompareForwardStateKeys(const ForwardPassEntry& pa, const ForwardPassEntry& pb,
                            const RenderObjectEntry& a, const RenderObjectEntry& b, bool coarseDistance)
{
    if (const int order =
            CompareFirstPassAndCoarseDistance((pa.flags & kForwardPassFirstBit) != 0,
                                              (pb.flags & kForwardPassFirstBit) != 0, a, b, coarseDistance))
        return order;
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices ? -1 : 1;
    // Descending, unlike the other keys, so positive batch IDs come before 0, the objects outside
    // a static batch.
    if (a.staticBatchID != b.staticBatchID)
        return a.staticBatchID > b.staticBatchID ? -1 : 1;
    // Pointers are compared only for equality; the order comes from instance IDs, so it does not
    // depend on where the objects lie in memory.
    if (a.shader != b.shader)
        return InstanceIDOf(a.shader) < InstanceIDOf(b.shader) ? -1 : 1;
    if (a.material != b.material)
        return InstanceIDOf(a.material) < InstanceIDOf(b.material) ? -1 : 1;
    if (pa.GetPassIndex() != pb.GetPassIndex())
        return pa.GetPassIndex() < pb.GetPassIndex() ? -1 : 1;
    return 0;
}
} // namespace

bool CompareForwardPassesOpaque(const ForwardPassEntry& pa, const ForwardPassEntry& pb,
                                const RenderObjectEntry* entries, bool coarseDistance)
{
    return ComparePassesOpaque(pa, pb, entries, coarseDistance, &CompareForwardStateKeys);
}

bool CompareForwardPassesTransparent(const ForwardPassEntry& pa, const ForwardPassEntry& pb,
                                     const RenderObjectEntry* entries, bool coarseDistance)
{
    return ComparePassesTransparent(pa, pb, entries, coarseDistance, &CompareForwardStateKeys);
}

namespace
{
// The most parts of one sort that can be handed to jobs.
constexpr int32_t kSortSubJobSlots = 4;
constexpr int32_t kInsertionSortLimit = 31;

// One sort run: the shared comparison data, the sub-job slots and the ranges they sort.
struct PassSortJobData
{
    const RenderObjectEntry* entries;
    bool coarseDistance;
    bool opaque;
    int32_t slotLimit;
    // The last claimed slot. It starts at -1 so that the first increment yields slot 0, and a
    // value still negative after the first call means that no job was started.
    std::atomic<int32_t> slotCounter{-1};
    struct Range
    {
        PassSortJobData* data;
        ForwardPassEntry* first;
        int32_t count;
        int32_t budget;
    };
    // Jobs get pointers into this array, so the data must outlive every sub-job; FinishPassSortJob
    // deletes it only after waiting for them.
    Range ranges[kSortSubJobSlots];
    JobHandle subJobs[kSortSubJobSlots];

    bool Less(const ForwardPassEntry& a, const ForwardPassEntry& b) const
    {
        return opaque ? CompareForwardPassesOpaque(a, b, entries, coarseDistance)
                      : CompareForwardPassesTransparent(a, b, entries, coarseDistance);
    }
};

void SortPassRange(PassSortJobData& data, ForwardPassEntry* first, int32_t count, int32_t budget);

void SortPassRangeJob(void* userData)
{
    PassSortJobData::Range& range = *static_cast<PassSortJobData::Range*>(userData);
    SortPassRange(*range.data, range.first, range.count, range.budget);
}

// A part of 32 entries or more goes to a free sub-job slot, else it is sorted here.
void SortPart(PassSortJobData& data, ForwardPassEntry* first, int32_t count, int32_t budget)
{
    if (count > kInsertionSortLimit)
    {
        int32_t slot = ++data.slotCounter;
        // All slots are taken. Setting the counter back to the limit keeps it from growing with
        // each further attempt, and since it stays at or above the limit no slot is handed out
        // twice.
        if (slot >= data.slotLimit)
            data.slotCounter.store(data.slotLimit);
        else
        {
            // The range has to be complete before the job is submitted, since the job may start at
            // once.
            data.ranges[slot] = {&data, first, count, budget};
            SubmitJob(data.subJobs[slot], &SortPassRangeJob, &data.ranges[slot]);
            return;
        }
    }
    SortPassRange(data, first, count, budget);
}

// Returns a reference to whichever argument lies in the middle, with two or three comparisons: for
// 3, 1, 2 it finds a not below b, a not below c and b below c, and returns c.
const ForwardPassEntry& MedianOfThree(const PassSortJobData& data, const ForwardPassEntry& a,
                                      const ForwardPassEntry& b, const ForwardPassEntry& c)
{
    if (data.Less(a, b))
        return data.Less(b, c) ? b : (data.Less(a, c) ? c : a);
    return data.Less(a, c) ? a : (data.Less(b, c) ? c : b);
}

// Sorts a range in place: insertion sort up to 31 entries, otherwise a quicksort partition whose
// two parts go through SortPart, and heap sort once the budget is used up. It is not stable, so
// the order of entries that compare equal is not kept.
void SortPassRange(PassSortJobData& data, ForwardPassEntry* first, int32_t count, int32_t budget)
{
    auto less = [&data](const ForwardPassEntry& a, const ForwardPassEntry& b) { return data.Less(a, b); };
    if (count <= kInsertionSortLimit)
    {
        for (int32_t i = 1; i < count; ++i)
        {
            ForwardPassEntry value = first[i];
            int32_t j = i;
            for (; j > 0 && less(value, first[j - 1]); --j)
                first[j] = first[j - 1];
            first[j] = value;
        }
        return;
    }
    // Too many partitions have been made for this size, so heap sort bounds the worst case.
    if (budget <= 0)
    {
        std::make_heap(first, first + count, less);
        std::sort_heap(first, first + count, less);
        return;
    }
    // Each level keeps three quarters, rounded down: 1000 entries start with 1000 and go on with
    // 750, 562 and 421. A budget of 1 becomes 0, so the limit is always reached.
    budget = budget * 3 / 4;
    const int32_t last = count - 1, middle = count / 2;
    // A copy, because the swaps below move the entry it was taken from.
    ForwardPassEntry pivot;
    if (count > 64)
    {
        // For 80 entries the samples are 0, 10, 20, then 30, 40, 50, then 59, 69, 79, and the
        // pivot is the median of the three medians. Sampling widely makes an uneven split less
        // likely for partly sorted input.
        const int32_t e = count / 8, q = count / 4;
        pivot = MedianOfThree(data, MedianOfThree(data, first[0], first[e], first[q]),
                              MedianOfThree(data, first[middle - e], first[middle], first[middle + e]),
                              MedianOfThree(data, first[last - q], first[last - e], first[last]));
    }
    else
        pivot = MedianOfThree(data, first[0], first[middle], first[last]);
    // Hoare partition around the pivot's value; both parts are non-empty.
    int32_t i = -1, j = count;
    // The scans need no bounds check: the pivot's own value stops the first ones, and swapped
    // entries stop the later ones.
    for (;;)
    {
        do
            ++i;
        while (less(first[i], pivot));
        do
            --j;
        while (less(pivot, first[j]));
        if (i >= j)
            break;
        std::swap(first[i], first[j]);
    }
    // Entries up to j are not after the pivot and the rest are not before it. Another sample is
    // never below the median, so j cannot end on the last entry and the second part is not empty.
    const int32_t split = j + 1;
    SortPart(data, first, split, budget);
    SortPart(data, first + split, count - split, budget);
}

// Waits for every claimed slot in claiming order: a slot is only claimed by the caller or by the
// job of a lower slot, so once slot s is done every slot it claimed is known and its handle written.
void FinishPassSortJob(void* userData)
{
    PassSortJobData* data = static_cast<PassSortJobData*>(userData);
    // The counter is read again on every turn, because the sub-job just waited for may have
    // claimed further slots. The limit caps it when more parts asked for a slot than there were.
    for (int32_t s = 0; s < std::min(data->slotCounter.load() + 1, data->slotLimit); ++s)
        WaitForJobCompletion(data->subJobs[s]);
    VexelDelete(data, kMemTempJobAlloc);
}
} // namespace

// Makes the first partitions on the calling thread and leaves large parts to sub-jobs. If outJob
// gets a job, the passes are still being moved and the entries read until it completes; if
// everything was sorted here, outJob is left untouched.
void ScheduleForwardPassSort(JobHandle& outJob, ForwardPassEntry* passes, int32_t count,
                             const RenderObjectEntry* entries, bool coarseDistance, bool opaque)
{
    int32_t log2 = 0;
    for (int32_t n = count; n > 1; n >>= 1)
        ++log2;
    // One slot per doubling from 64 entries on: 63 entries give 0, 64 give 1, 128 give 2, 256 give
    // 3, and 512 or more give 4.
    const int32_t slotLimit = std::clamp(log2 - 5, 0, kSortSubJobSlots);
    if (slotLimit == 0)
    {
        // Too few entries for a sub-job: sorted here, with nothing to allocate or wait for.
        PassSortJobData local;
        local.entries = entries;
        local.coarseDistance = coarseDistance;
        local.opaque = opaque;
        local.slotLimit = 0;
        if (count > 1)
            SortPassRange(local, passes, count, count);
        return;
    }
    PassSortJobData* data = VexelNew<PassSortJobData>(kMemTempJobAlloc);
    data->entries = entries;
    data->coarseDistance = coarseDistance;
    data->opaque = opaque;
    data->slotLimit = slotLimit;
    // The budget starts at the entry count.
    if (count > 1)
        SortPassRange(*data, passes, count, count);
    // No sub-job was started (none can start later: only the caller and sub-jobs claim slots), so the
    // entries are sorted already and there is nothing to wait for.
    if (data->slotCounter.load() < 0)
    {
        VexelDelete(data, kMemTempJobAlloc);
        return;
    }
    SubmitJob(outJob, &FinishPassSortJob, data);
}

void SortForwardPassesOpaque(ForwardPassEntry* passes, int32_t count, const RenderObjectEntry* entries,
                             bool coarseDistance)
{
    JobHandle job;
    ScheduleForwardPassSort(job, passes, count, entries, coarseDistance, true);
    WaitForJobCompletion(job);
}

void SortForwardPassesTransparent(ForwardPassEntry* passes, int32_t count, const RenderObjectEntry* entries,
                                  bool coarseDistance)
{
    JobHandle job;
    ScheduleForwardPassSort(job, passes, count, entries, coarseDistance, false);
    WaitForJobCompletion(job);
}

void ApplySHParams(DrawBatchQueue& queue, const float sh[27])
{
    // Draws already queued belong to the previous ambient values and go out first.
    if (!queue.IsEmpty())
        queue.Flush();
    static const FastPropertyName kSHA[3] = {FastPropertyName("vexel_SHAr"), FastPropertyName("vexel_SHAg"),
                                             FastPropertyName("vexel_SHAb")};
    static const FastPropertyName kSHB[3] = {FastPropertyName("vexel_SHBr"), FastPropertyName("vexel_SHBg"),
                                             FastPropertyName("vexel_SHBb")};
    static const FastPropertyName kSHC("vexel_SHC");
    for (int32_t c = 0; c < 3; ++c)
    {
        // Nine coefficients per colour channel, one channel after the other: red at 0, green at 9,
        // blue at 18.
        const float* s = sh + 9 * c;
        // Coefficient 6 belongs to the polynomial 3z²-1. Its constant part is folded into w here
        // and its z² part is tripled below: with s[0] = 1 and s[6] = 0.2, w is 0.8 and the z²
        // factor 0.6.
        const float a[4] = {s[3], s[1], s[2], s[0] - s[6]};
        const float b[4] = {s[4], s[5], 3.0f * s[6], s[7]};
        queue.AddVector(kSHA[c], a);
        queue.AddVector(kSHB[c], b);
    }
    // The ninth coefficient of each channel, at 8, 17 and 26, shares one vector.
    const float shc[4] = {sh[8], sh[17], sh[26], 1.0f};
    queue.AddVector(kSHC, shc);
}

void RenderForward(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& entries, bool opaque,
                   bool leftover, const ActiveLights* activeLights, bool clearFirst)
{
    ForwardRenderState state;
    // Declared after the state, so it is destroyed first and can still swap the arrays back out of
    // it.
    const ForwardScratchLease scratch(state);
    state.loop = &loop;
    state.entries = &entries;

    // 1. Shadows are gathered with the entries below (opaque loops only).
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings there are no pixel lights, and passes that need soft vegetation are
    // dropped.
    const int32_t pixelLightCount = quality != nullptr ? quality->GetCurrent().pixelLightCount : 0;
    const uint32_t qualityMask = quality != nullptr && quality->GetSoftVegetation() ? 1u : 0u;
    const bool rgbm = DeviceUsesRGBMLightmaps();

    // 2-3.
    ForwardLightSettings lightSettings;
    FillForwardLightSettings(lightSettings, pixelLightCount);
    CameraCullResults* cull = loop.GetCullResults();
    // The light candidates read in the loop below come from this job.
    if (cull != nullptr)
        WaitForJobCompletion(cull->lightListJob);
    // The probe bits hold for the whole call and are combined anew with each entry's own bits.
    const uint32_t probeFlags =
        lightSettings.flags & (kLightBlockProbeTetrahedra | kLightBlockProbePositions);

    // 4.
    const size_t count = entries.size();
    BeginForwardShadows(state.shadows, loop, opaque);
    // Entries skipped in the loop keep 0 and count as not receiving shadows.
    state.receivesShadows.resize_initialized(count, 0);
    state.lightBlockOffsets.resize_uninitialized(count);
    state.lightBlocks.reserve(count * kLightBlockBytesPerEntry);
    for (size_t i = 0; i < count; ++i)
    {
        RenderObjectEntry& entry = entries[i];
        // The offsets were left uninitialized, so this comes before every early exit of the loop
        // body.
        state.lightBlockOffsets[i] = -1;
        ShaderDesc::ParsedShader* parsed = entry.shader != nullptr ? entry.shader->GetParsedForm() : nullptr;
        if (parsed == nullptr || entry.visibleNode == nullptr || entry.visibleNode->renderer == nullptr)
            continue;
        // The low 16 bits hold the lightmap index; 0xFFFE and 0xFFFF mean that the object has
        // none.
        uint32_t flags = (entry.lightmapIndices & 0xFFFFu) < 0xFFFEu ? kEntryLightmapped : 0u;
        int32_t subShader = entry.GetSubShaderIndex();
        // A negative index means that no subshader was chosen yet. The forward one is preferred,
        // then the per-vertex one that fits the object's lightmap state; if neither exists the
        // object is not drawn.
        if (subShader < 0)
        {
            subShader = parsed->renderPathSubShader[kPathGroupForward];
            if (subShader < 0)
            {
                subShader = parsed->renderPathSubShader[(flags & kEntryLightmapped) != 0 ? kPathGroupVertexLM
                                                                                         : kPathGroupVertex];
                flags |= kEntryPerVertexFallback;
            }
            if (subShader < 0)
                continue;
            entry.SetSubShaderIndex(subShader);
        }
        if (subShader >= parsed->GetSubShaderCount())
            continue;
        const ShaderDesc::SubShader& sub = parsed->GetSubShader(subShader);
        if (!sub.hasForwardAddPass && (flags & kEntryPerVertexFallback) == 0)
            flags |= kEntryNoAdditionalPass;

        // The block is appended at the current end of the buffer, so its offset is taken before it
        // is built.
        state.lightBlockOffsets[i] = (int32_t)state.lightBlocks.size();
        int32_t candidateCount = 0;
        const LightCandidate* candidates = nullptr;
        // Candidates are looked up by position in the culled renderer array, so the node must lie
        // inside that array. For other nodes the block is built with no candidates.
        if (cull != nullptr && activeLights != nullptr && !cull->visibleRenderers.empty() &&
            entry.visibleNode >= cull->visibleRenderers.data() &&
            entry.visibleNode < cull->visibleRenderers.data() + cull->visibleRenderers.size())
            candidates = GetRendererLightCandidates(
                *cull, (size_t)(entry.visibleNode - cull->visibleRenderers.data()), candidateCount);
        // Assigned, not added to, so the previous entry's bits do not carry over.
        lightSettings.flags =
            probeFlags | (flags & (kEntryLightmapped | kEntryPerVertexFallback | kEntryNoAdditionalPass));
        BuildForwardLightsBlock(state.lightBlocks, candidates, candidateCount, activeLights,
                                *entry.visibleNode, lightSettings);
        // Fetched only now, because building the block may have moved the buffer.
        const ForwardLightsBlock* block = state.GetBlock((int32_t)i);
        const bool hasPixelLights = block->pixelLightCount > 0;
        state.receivesShadows[i] =
            GatherShadowReceiver(state.shadows, loop, *entry.visibleNode, *block) ? 1 : 0;

        const bool lightmapped = (flags & kEntryLightmapped) != 0;
        const bool fallback = (flags & kEntryPerVertexFallback) != 0;
        int32_t usable = 0;
        // Stops at two, since only one pass or several makes a difference.
        for (int32_t p = 0; p < sub.GetPassCount() && usable < 2; ++p)
        {
            const ShaderDesc::Pass* pass = sub.GetPass(p);
            const uint32_t passMask = pass->requiresSoftVegetation ? 1u : 0u;
            if (IsForwardPassUsable(qualityMask, passMask, pass->state.lightMode, lightmapped, rgbm, fallback,
                                    hasPixelLights))
                ++usable;
        }
        bool first = true;
        for (int32_t p = 0; p < sub.GetPassCount(); ++p)
        {
            ShaderDesc::Pass* pass = sub.GetPass(p);
            const uint32_t passMask = pass->requiresSoftVegetation ? 1u : 0u;
            if (!IsForwardPassUsable(qualityMask, passMask, pass->state.lightMode, lightmapped, rgbm,
                                     fallback, hasPixelLights))
                continue;
            ForwardPassEntry& passEntry = state.passes.emplace_back();
            passEntry.pass = pass;
            passEntry.entryIndex = (int32_t)i;
            passEntry.flags = MakeForwardPassFlags(p, pass->state.lightMode);
            // Marks the first usable pass, not pass 0: if pass 0 is unusable and passes 1 and 2
            // are usable, pass 1 gets the first bit and both get the multiple bit.
            if (first)
                passEntry.flags |= kForwardPassFirstBit;
            if (usable >= 2)
                passEntry.flags |= kForwardPassMultipleBit;
            first = false;
        }
    }

    // 5-7.
    // The main shadow light is dropped (null) when its map cannot be made; its entry then has no texture.
    PrepareShadowedLights(state.shadows, loop);
    const int32_t sortMode = loop.GetCamera().GetOpaqueSortMode();
    // Mode 1 always sorts by coarse distance and mode 0 only where the device does not remove
    // hidden surfaces itself; other modes leave distance out of this key.
    const bool coarseDistance = sortMode == 1 || (sortMode == 0 && !DeviceRemovesHiddenSurfaces());
    JobHandle sortJob;
    // The jobs hold raw pointers into both arrays, so no pass may be appended after this point.
    ScheduleForwardPassSort(sortJob, state.passes.data(), (int32_t)state.passes.size(), entries.data(),
                            coarseDistance, opaque);
    RenderForwardPasses(state, sortJob, leftover, clearFirst, opaque);
}
