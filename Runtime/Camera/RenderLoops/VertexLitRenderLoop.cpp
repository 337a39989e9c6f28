/*
 * Draws a camera's opaque or transparent objects with passes that take a whole list of lights at
 * once. RenderVertexLit gathers a light list and the usable passes for each entry, sorts the
 * passes so that entries sharing draw state tend to become neighbours, and gives them to
 * RenderVertexLitPasses, which applies a pass again only when the batch key changes. The light
 * lists share one byte pool and are found by offset. The pool must be complete before the walk
 * starts, because batch keys hold pointers into it.
 */
#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightSetup.h"
#include "Runtime/Camera/RenderLoops/PassBatchWalk.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace
{
// These two index the parsed shader's renderPathSubShader table.
constexpr int32_t kVertexLitGroupVertex = 0;
constexpr int32_t kVertexLitGroupVertexLM = 1;
// This sizes the first reservation of the light pool and does not limit a list's length.
constexpr size_t kLightListBytesPerEntry = 28;

// What one call gathers and then draws. The loop and entries belong to the caller;
// lightListOffsets runs parallel to entries, with -1 for an entry that has no list and therefore
// no passes.
struct VertexLitRenderState
{
    CameraRenderLoop* loop;
    dynamic_array<RenderObjectEntry>* entries;
    dynamic_array<int64_t> lightListOffsets;
    dynamic_array<uint8_t> lightLists;
    dynamic_array<VertexLitPassEntry> passes;

    int32_t GetLightCount(int32_t entry) const
    {
        const int64_t offset = lightListOffsets[(size_t)entry];
        if (offset < 0)
            return 0;
        // Copying the bytes reads the count without assuming anything about the alignment of the
        // pool.
        uint32_t count = 0;
        std::memcpy(&count, lightLists.data() + offset, sizeof(count));
        return (int32_t)count;
    }
    const ActiveLight* const* GetLights(int32_t entry) const
    {
        const int64_t offset = lightListOffsets[(size_t)entry];
        if (offset < 0)
            return nullptr;
        // The pointers start one pointer size after the count. With 8-byte pointers, a list of 3
        // lights at offset 40 has its count at 40 and its pointers from 48 up to 72.
        return reinterpret_cast<const ActiveLight* const*>(lightLists.data() + offset + sizeof(const void*));
    }
};

// The shared batch key plus the entry's lights. The lights pointer refers into the pool and is not
// owned.
struct VertexLitBatchKey
{
    PassBatchKey batch;
    int32_t lightCount = -1;
    const ActiveLight* const* lights = nullptr;
};

bool operator==(const VertexLitBatchKey& a, const VertexLitBatchKey& b)
{
    if (!SamePassBatch(a.batch, b.batch))
        return false;
    // A null list equals nothing, so the default key never matches and the first object drawn
    // applies its pass.
    if (a.lights == nullptr || b.lights == nullptr || a.lightCount != b.lightCount)
        return false;
    // Each entry has its own list, so the contents are compared and not the addresses. The same
    // lights in another order count as different, while two empty lists match.
    return std::memcmp(a.lights, b.lights, sizeof(const ActiveLight*) * (size_t)a.lightCount) == 0;
}

// Walks the sorted passes and draws them. Without any passes the camera events and the callbacks
// of the loop's queues still run, unless the first event stops the render.
void RenderVertexLitPasses(VertexLitRenderState& state, bool clearFirst, bool opaque)
{
    CameraRenderLoop& loop = *state.loop;
    GfxDevice& device = GetGfxDevice();
    LoopPassContext context;
    GlobalShaderState* passContext = context.Get();
    const dynamic_array<RenderObjectEntry>& entries = *state.entries;

    // Opaque drawing raises event 10 before and 11 after its objects, transparent drawing 16 and
    // 17.
    if (!BeginPassBatchWalk(loop, clearFirst, opaque ? 10 : 16))
        return;
    DrawBatchQueue queue(&state);
    LightmapSTState lightmapST(queue);
    lightmapST.Reset();

    RenderQueueCallbackWalk callbacks(loop);
    VertexLitBatchKey lastKey;
    // Kept across iterations, because entries that join a batch reuse the channels from the pass
    // application that started it.
    const ShaderDesc::VertexChannels* channels = nullptr;
    for (const VertexLitPassEntry& passEntry : state.passes)
    {
        const RenderObjectEntry& entry = entries[(size_t)passEntry.entryIndex];
        if (!callbacks.Enter(queue, entry))
            continue;
        const VisibleRenderer& node = *entry.visibleNode;
        BaseRenderer& renderer = *node.renderer;
        VertexLitBatchKey key;
        key.batch = MakePassBatchKey(entry, passEntry.pass, entry.subShaderIndex);
        key.lightCount = state.GetLightCount(passEntry.entryIndex);
        key.lights = state.GetLights(passEntry.entryIndex);
        // An object outside static batches that has two or more usable passes is not added to
        // objects already queued. StepPassBatch also flushes on a changed key, so the light and
        // pass state set below cannot affect earlier objects.
        const bool apply =
            StepPassBatch(queue, device, passContext, entry, key == lastKey,
                          entry.staticBatchID == 0 && (passEntry.flags & kVertexLitMultiplePassesBit) != 0);
        if (apply)
            lastKey = key;
        SetDeviceWorldMatrixAndType(Matrix4x4f(), 0);
        lightmapST.Apply(renderer, entry.staticBatchID);
        lightmapST.ApplyLightmapMatrix(renderer, entry.staticBatchID);
        if (apply)
        {
            // The lightmap and light keywords go into passContext first, because SetPassWithShader
            // is handed that same state.
            ApplyRendererLightmaps(nullptr, entry.lightmapIndices, passContext);
            SetupVertexLights(key.lightCount, key.lights, passContext->keywords);
            channels = entry.material->SetPassWithShader(passEntry.pass, passContext, entry.shader,
                                                         passEntry.GetPassIndex());
        }
        // If applying the pass gave no channels, every object of that batch is left out until
        // another key applies a pass.
        if (channels != nullptr)
            queue.Add(renderer, node, entry.subsetIndex, channels);
    }
    // The last batch is still queued here and must be drawn before the remaining callbacks and the
    // closing camera event.
    queue.Flush();
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    callbacks.Finish();
    RunCameraEvent(loop, opaque ? 11 : 17);
}

// Ranks two passes by draw state for both sort orders, so that entries able to share a batch come
// together. Only the static half of the lightmap indices takes part.
int CompareCommonTail(const VertexLitPassEntry& pa, const VertexLitPassEntry& pb, const RenderObjectEntry& a,
                      const RenderObjectEntry& b, bool coarseDistance)
{
    if (const int order =
            CompareFirstPassAndCoarseDistance((pa.flags & kVertexLitFirstPassBit) != 0,
                                              (pb.flags & kVertexLitFirstPassBit) != 0, a, b, coarseDistance))
        return order;
    const uint32_t la = a.lightmapIndices & 0xFFFFu, lb = b.lightmapIndices & 0xFFFFu;
    if (la != lb)
        return la < lb ? -1 : 1;
    if (a.staticBatchID != b.staticBatchID)
        return a.staticBatchID < b.staticBatchID ? -1 : 1;
    // Materials are ordered by instance ID, not by address, so the order does not depend on where
    // they lie in memory.
    if (a.material != b.material && InstanceIDOf(a.material) != InstanceIDOf(b.material))
        return InstanceIDOf(a.material) < InstanceIDOf(b.material) ? -1 : 1;
    if (pa.GetPassIndex() != pb.GetPassIndex())
        return pa.GetPassIndex() < pb.GetPassIndex() ? -1 : 1;
    return 0;
}
} // namespace

// A pass is usable when the quality settings meet all its requirement bits and its light mode
// suits the object. Always passes ignore lightmapping; the other three modes exclude each other,
// so a lightmapped object takes VertexLM or VertexLMRGBM passes but no Vertex ones.
bool IsVertexLitPassUsable(uint32_t qualityMask, uint32_t passMask, int32_t lightMode, bool lightmapped,
                           bool rgbmLightmaps)
{
    // With a quality mask of 0, a pass mask of 1 is rejected; a pass mask of 0 passes under any
    // quality.
    if ((passMask & ~qualityMask) != 0)
        return false;
    switch (lightMode)
    {
    case kLightModeAlways:
        return true;
    case kLightModeVertex:
        return !lightmapped;
    case kLightModeVertexLM:
        return lightmapped && !rgbmLightmaps;
    case kLightModeVertexLMRGBM:
        return lightmapped && rgbmLightmaps;
    default:
        return false;
    }
}

bool CompareVertexLitPassesOpaque(const VertexLitPassEntry& pa, const VertexLitPassEntry& pb,
                                  const RenderObjectEntry* entries, bool coarseDistance)
{
    return ComparePassesOpaque(pa, pb, entries, coarseDistance, &CompareCommonTail);
}

bool CompareVertexLitPassesTransparent(const VertexLitPassEntry& pa, const VertexLitPassEntry& pb,
                                       const RenderObjectEntry* entries, bool coarseDistance)
{
    return ComparePassesTransparent(pa, pb, entries, coarseDistance, &CompareCommonTail);
}

void RenderVertexLit(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& entries, bool opaque,
                     const ActiveLights* activeLights, bool clearFirst)
{
    VertexLitRenderState state;
    state.loop = &loop;
    state.entries = &entries;
    const size_t count = entries.size();
    state.lightListOffsets.reserve(count);
    state.lightLists.reserve(count * kLightListBytesPerEntry);
    state.passes.reserve(count);

    const QualitySettings* quality = GetQualitySettingsPtr();
    const uint32_t qualityMask = quality != nullptr && quality->GetSoftVegetation() ? 1u : 0u;
    // RGBM lightmaps need a device flag that no device of this build reports.
    const bool rgbm = false;
    CameraCullResults* cull = loop.GetCullResults();
    // The light candidates read below come from this job, so it must finish before the first entry
    // is looked at.
    if (cull != nullptr)
        WaitForJobCompletion(cull->lightListJob);

    for (size_t i = 0; i < count; ++i)
    {
        RenderObjectEntry& entry = entries[i];
        // Pushed before any skip, so that offsets stay aligned with entry indices.
        state.lightListOffsets.push_back(-1);
        ShaderDesc::ParsedShader* parsed = entry.shader != nullptr ? entry.shader->GetParsedForm() : nullptr;
        if (parsed == nullptr || entry.visibleNode == nullptr || entry.visibleNode->renderer == nullptr)
            continue;
        // This depends on a texture being present, not just on the index, so an entry whose
        // lightmap is gone is treated as not lightmapped.
        const bool lightmapped = LightmapRecordHasTexture((uint16_t)(entry.lightmapIndices & 0xFFFFu));
        int32_t subShader = entry.GetSubShaderIndex();
        // A subshader already chosen for the entry is kept. Otherwise the shader's choice for the
        // vertex or lightmapped group is stored on the entry, where the batch key later reads it;
        // a negative choice means the entry is not drawn.
        if (subShader < 0)
        {
            subShader =
                parsed->renderPathSubShader[lightmapped ? kVertexLitGroupVertexLM : kVertexLitGroupVertex];
            if (subShader < 0)
                continue;
            entry.SetSubShaderIndex(subShader);
        }
        if (subShader >= parsed->GetSubShaderCount())
            continue;
        // The offset is the pool's size before the append, which is where the new list begins.
        state.lightListOffsets[i] = (int64_t)state.lightLists.size();
        int32_t candidateCount = 0;
        const LightCandidate* candidates = nullptr;
        // Candidates are looked up by position in the cull's renderer array, so a node outside
        // that array gets none. Its list is still appended, from zero candidates.
        if (cull != nullptr && activeLights != nullptr &&
            entry.visibleNode >= cull->visibleRenderers.data() &&
            entry.visibleNode < cull->visibleRenderers.data() + cull->visibleRenderers.size())
            candidates = GetRendererLightCandidates(
                *cull, (size_t)(entry.visibleNode - cull->visibleRenderers.data()), candidateCount);
        AppendVertexLitLights(state.lightLists, candidates, candidateCount, activeLights);

        const ShaderDesc::SubShader& sub = parsed->GetSubShader(subShader);
        // Counting stops at 2, since only one pass or several matters. It must come before the
        // second loop, because the first emitted pass already carries the multiple-passes bit.
        int32_t usable = 0;
        for (int32_t p = 0; p < sub.GetPassCount() && usable < 2; ++p)
        {
            const ShaderDesc::Pass* pass = sub.GetPass(p);
            if (IsVertexLitPassUsable(qualityMask, pass->requiresSoftVegetation ? 1u : 0u,
                                      pass->state.lightMode, lightmapped, rgbm))
                ++usable;
        }
        // Marks the first usable pass, not pass 0. For an object without a lightmap whose passes
        // are VertexLM, Vertex and Always, pass 1 gets the first-pass and multiple-passes bits and
        // pass 2 only the latter.
        bool first = true;
        for (int32_t p = 0; p < sub.GetPassCount(); ++p)
        {
            ShaderDesc::Pass* pass = sub.GetPass(p);
            if (!IsVertexLitPassUsable(qualityMask, pass->requiresSoftVegetation ? 1u : 0u,
                                       pass->state.lightMode, lightmapped, rgbm))
                continue;
            VertexLitPassEntry& passEntry = state.passes.emplace_back();
            passEntry.pass = pass;
            passEntry.entryIndex = (int32_t)i;
            // The pass number goes into the low byte, and the clamp keeps it from spilling into
            // higher bits.
            passEntry.flags = (uint32_t)std::clamp(p, 0, 0xFF);
            if (first)
                passEntry.flags |= kVertexLitFirstPassBit;
            if (usable >= 2)
                passEntry.flags |= kVertexLitMultiplePassesBit;
            first = false;
        }
    }

    // Hidden-surface removal is never reported by the devices of this build.
    const int32_t sortMode = loop.GetCamera().GetOpaqueSortMode();
    // Coarse distance compares only the top byte of the float's bits. Sort distances of -2 and -7
    // both give 0xC0, leaving lightmap, static batch and material to decide, while -8 gives 0xC1
    // and sorts after them.
    const bool coarseDistance = sortMode == 1 || sortMode == 0;
    const RenderObjectEntry* data = entries.data();
    // std::sort is not stable, but ties between objects end at the entry index, so equal objects
    // keep the order of entries.
    if (opaque)
        std::sort(state.passes.begin(), state.passes.end(),
                  [&](const VertexLitPassEntry& a, const VertexLitPassEntry& b)
                  { return CompareVertexLitPassesOpaque(a, b, data, coarseDistance); });
    else
        std::sort(state.passes.begin(), state.passes.end(),
                  [&](const VertexLitPassEntry& a, const VertexLitPassEntry& b)
                  { return CompareVertexLitPassesTransparent(a, b, data, coarseDistance); });
    RenderVertexLitPasses(state, clearFirst, opaque);
}
