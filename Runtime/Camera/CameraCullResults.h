#pragma once
// CameraCullResults: what one camera cull fills and one camera render reads. Owned by the caller
// (constructed before culling, destroyed after rendering); WaitForCullResultsJobs runs before the
// results are read or destroyed. Job outputs are written only by their own jobs.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Lighting/ActiveLights.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/CullingParameters.h"
#include "Runtime/Lighting/SceneNode.h"

class Camera;

struct VisibleRenderer
{
    Matrix4x4f worldMatrix;
    AABB worldBounds;
    AABB localBounds;
    int32_t transformType = 0;
    BaseRenderer* renderer = nullptr;
    float lodFade = 0.0f;
    bool hasOffscreenLights = false;
    // The node it was found through, while the cull runs: its removal-pending flag tells that the
    // renderer may be gone. Cleared when the cull ends, since the scene may move its nodes after.
    const SceneNode* node = nullptr;
    // The renderer's instance ID (0 for one its owner keeps alive through the render): scripts that
    // run between the cull and the draw may destroy it.
    int32_t instanceID = 0;
    // Copied from the renderer before any script runs: the light-list jobs read these, not it.
    int32_t layer = 0;
    uint16_t lightmapIndex = 0xFFFF;
    uint16_t lightmapIndexDynamic = 0xFFFF;
    int32_t lightProbeUsage = 0;
};

constexpr int32_t kRendererTypeCount = 11;

class CameraCullResults : public CullingResults
{
public:
    CameraCullResults();
    ~CameraCullResults();
    CameraCullResults(const CameraCullResults&) = delete;
    CameraCullResults& operator=(const CameraCullResults&) = delete;

    // Lists 0 to 4 get index arrays with the capacity of their renderer list.
    void AllocateVisibleIndexLists();
    void FreeVisibleIndexLists();

    JobHandle occlusionJob;
    JobHandle rendererListCullJob;
    bool occlusionDataPresent = false;
    JobHandle visibleRendererJob;
    dynamic_array<VisibleRenderer> visibleRenderers{kMemTempJobAlloc};
    dynamic_array<BaseRenderer*> willRenderRenderers{kMemTempJobAlloc};
    dynamic_array<const SceneNode*> willRenderNodes{kMemTempJobAlloc};
    dynamic_array<BaseRenderer*> rendererTypeLists[kRendererTypeCount];
    ActiveLights activeLights{kMemTempAlloc};
    dynamic_array<ShadowedLightCullInfo> shadowedLights{kMemTempAlloc};
    // The per-renderer light lists (filled by lightListJob): the candidates of visible renderer i
    // are lightCandidates[lightOffsets[i]] up to lightOffsets[i + 1]. Empty when no list was built.
    JobHandle lightListJob;
    dynamic_array<LightCandidate> lightCandidates{kMemTempJobAlloc};
    dynamic_array<int32_t> lightOffsets{kMemTempJobAlloc};
    // One flag per visible renderer: it needs a light list. Filled on the pre-pass and deferred paths
    // only, where the objects the path lights itself get none (empty when every renderer has one).
    dynamic_array<uint8_t> lightListMask{kMemTempJobAlloc};
    // What the lists were built for, so that a path that falls back to drawing everything forward can
    // build the lists the mask left out.
    int32_t lightListPath = 1;
    uint32_t lightListProbeFlags = 0;
    CameraCullParameters parameters;
    dynamic_array<LODDataEntry> lodData{kMemTempAlloc};
    ShadowCameraCullInfo* shadowCullInfo = nullptr;
    // Where shadowCullInfo points once made: part of the results, so no allocation per cull.
    ShadowCameraCullInfo ownShadowCullInfo;
    int32_t replacementShaderID = 0;
    int32_t replacementTag = -1;
    bool culled = false;
};

void WaitForCullResultsJobs(CameraCullResults& results);
// The candidates of visible renderer index (waits for the light lists); count 0 without lists.
const LightCandidate* GetRendererLightCandidates(CameraCullResults& results, size_t index, int32_t& count);
// Whether a pre-pass (2) or deferred (3) camera leaves the renderer to the forward loop: one of its
// materials is drawn after the opaque queues, or its shader has no subshader for the path.
bool PathLeavesRendererToForward(const BaseRenderer& renderer, int32_t renderingPath);
// For a pre-pass or deferred camera that draws every object forward after all: the light lists the
// mask left out are built (on the calling thread).
void BuildEveryRendererLightList(CameraCullResults& results);
// Drops the records of renderers destroyed since the cull (by scripts of the camera's pre-render
// message), so that nothing reads a renderer that is gone.
void DropDestroyedVisibleRenderers(CameraCullResults& results);

// The last step of a camera's cull: the visibility jobs, the after-culling callbacks, the visible
// renderers, the per-type callbacks and "OnWillRenderObject" under the scene lock.
void FinishCameraCull(const CameraCullParameters& parameters, Camera& camera, CameraCullResults& results);
