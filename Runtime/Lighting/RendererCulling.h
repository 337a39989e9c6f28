#pragma once
// The allocation-free tests and in-place list filters every culling job applies to the renderer
// scene. Filters keep the list's order; range filters write from slot 0. All are pure functions of
// their inputs and safe to run on workers while the scene is locked.
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Lighting/CullingParameters.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Lighting/ShadowCullingData.h"

struct CullingRecord;

bool IsNodeVisible(const SceneNode& node, const CameraCullParameters& parameters);
void CullNodesByVisibility(const CameraCullParameters& parameters, const SceneNode* nodes, int32_t first,
                           int32_t end, CullIndexList& out);
void CullRangeByPlanes(CullIndexList& out, const CameraCullParameters& parameters,
                       const CullingRecord* bounds, int32_t first, int32_t end);
void CullIndicesByPlanes(const CameraCullParameters& parameters, const CullingRecord* bounds,
                         CullIndexList& list);
bool PassesLayerCullDistance(const SceneNode& node, const CullingRecord& bounds,
                             const CameraCullParameters& parameters);
void CullIndicesByLayerDistance(const CameraCullParameters& parameters, const SceneNode* nodes,
                                const CullingRecord* bounds, CullIndexList& list);
void CullIndicesByVisibilityAndLayerDistance(const CameraCullParameters& parameters, const SceneNode* nodes,
                                             const CullingRecord* bounds, CullIndexList& list);
// Sphere state bytes: the bit is set inside, cleared outside when asked.
struct CullingSphere
{
    Vector3f center;
    float radius;
};
void CullSpheresByPlanes(const CameraCullParameters& parameters, const CullingSphere* spheres, int32_t first,
                         int32_t end, uint8_t* states, uint8_t bit, bool clearWhenOutside);

// Starts the culling of the five renderer lists as parallel jobs over ranges of at least 256
// renderers; the combine step packs each list's range results behind each other. The parameters
// and the output must stay alive until the handle is waited for. Without a dependency, at most 256
// renderers in all are culled on the calling thread before the return, leaving the handle unset.
void ScheduleRendererListCulling(JobHandle& handle, const CameraCullParameters& parameters,
                                 RendererListCullOutput& output, const JobHandle& dependency);

// Shadow casters. R is the node's renderer: not a caster when its cast-shadows mode is 0, when the
// context leaves out lightmapped casters and R has a baked lightmap, when its layer is outside the
// context's mask, or when it lies beyond its layer's distance (0: unlimited).
bool IsShadowCaster(const ShadowCasterCullContext& context, const SceneNode& node, const CullingRecord& bounds);
// Keep the listed indices that pass IsShadowCaster (directional lights) ...
void CullCasters(CullIndexList& list, const SceneNode* nodes, const CullingRecord* bounds,
                 const ShadowCasterCullContext& context);
// ... and whose bounds touch the light's sphere ...
void CullPointLightCasters(CullIndexList& list, const SceneNode* nodes, const CullingRecord* bounds,
                           const ShadowCasterCullContext& context);
// ... or lie in the spot frustum, by world bounds and by the renderer's local bounds in light space.
void CullSpotLightCasters(CullIndexList& list, const SceneNode* nodes, const CullingRecord* bounds,
                          const ShadowCasterCullContext& context);
// Whether bounds lie in the region the camera receives shadows in: within the stable-fit sphere when
// one was computed, else in front of the plane at the shadow distance.
bool IsWithinShadowReceiverVolume(const ShadowCameraCullInfo& info, const AABB& bounds);
