#pragma once
// Shadow caster culling: the camera's view cut at the shadow distance and extruded towards each
// shadow-casting light as at most 10 planes, culled over the camera's renderer lists in jobs, and,
// for a directional light with cascades, narrowed to the cascades each caster can reach.
#include <cstdint>

#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Lighting/ShadowCullingData.h"

class Camera;
class CameraCullResults;
struct ActiveLight;
struct ShadowCasterRange;
struct ShadowCascadeRecord;

constexpr int32_t kMaxShadowCasterPlanes = 10;
constexpr int32_t kMinCastersPerCullJob = 4096;

void PrepareShadowCameraCullInfo(const Camera& camera, const CameraCullParameters& parameters,
                                 int32_t replacementShaderID, int32_t replacementTag,
                                 ShadowCameraCullInfo& out);

// lightKind 1: lightVector is the direction the light travels; otherwise the light's position.
// Returns the plane count (at most 10).
int32_t BuildShadowCasterCullingPlanes(bool orthographic, const Plane planes[6],
                                       const Matrix4x4f& inverseViewProjection,
                                       const Vector3f& cameraPosition, int32_t lightKind,
                                       const Vector3f& lightVector, Plane out[kMaxShadowCasterPlanes],
                                       const bool excluded[6], float nearFraction, float farFraction);
// The plane through the edge where planes a and b meet (ending at plane c) and the light; false when
// the light lies along the edge.
bool ComputeShadowEdgePlane(bool orthographic, const Plane planes[6], const Matrix4x4f& inverseViewProjection,
                            const Vector3f& cameraPosition, int32_t planeA, int32_t planeB, int32_t planeC,
                            int32_t lightKind, float nearFraction, float farFraction,
                            const Vector3f& lightVector, Plane& out);
// Light types as Light's: the light vector is the forward axis of a directional light, else its position.
int32_t BuildLightCasterCullingPlanes(bool orthographic, const Plane planes[6],
                                      const Matrix4x4f& inverseViewProjection, const Vector3f& cameraPosition,
                                      int32_t lightType, const Vector3f& lightForward,
                                      const Vector3f& lightPosition, Plane out[kMaxShadowCasterPlanes],
                                      float nearFraction, float farFraction);

// The light's caster parameters and output lists (sized like the camera's renderer lists).
void PrepareLightShadowCullParams(const ActiveLight& light, const ShadowCameraCullInfo& info,
                                  const CameraCullParameters& camera, ShadowedLightCullInfo& record);

// Starts the culling jobs of shadowed lights [first, end) of the results, after dependency.
void ScheduleShadowCasterCulling(CameraCullResults& results, int32_t first, int32_t end,
                                 const JobHandle& dependency);
// Waits for every light's jobs and resolves their indices to renderers, while the scene is still as
// the cull saw it: called before any script can run after the cull.
void FinishShadowCasterCulling(CameraCullResults& results);

// Cascade masks of a directional light's casters: bit k set when cascade k may need the caster.
void CullCastersPerCascade(ShadowCasterRange* ranges, int32_t rangeCount, const ShadowCameraCullInfo& info,
                           int32_t cascadeCount, int32_t projection, const Vector3f& lightRight,
                           const Vector3f& lightUp, const Vector3f& lightForward,
                           const ShadowCascadeRecord* cascades);
