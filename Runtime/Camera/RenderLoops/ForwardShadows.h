#pragma once
// The forward loop's shadows: the shadowed lights and their receivers gathered while the pass
// entries are built, each light's shadow map started, rendered (or taken from the camera's cache)
// before drawing, and the sampling values set for every pass that reads a light's shadows.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/Matrix4x4.h"

class CameraRenderLoop;
class RenderTexture;
class ShadowMapJobHeader;
struct ActiveLight;
struct ForwardLightsBlock;
struct GlobalShaderState;
struct ShadowCascadeParams;
struct VisibleRenderer;

struct ShadowedLightEntry
{
    const ActiveLight* light = nullptr;
    // The shadow map, or for a directional light with screen-space shadows the collected mask.
    RenderTexture* texture = nullptr;
    Matrix4x4f worldToShadow;
    MinMaxAABB receiverBounds;
    ShadowCascadeParams* cached = nullptr;
    ShadowMapJobHeader* job = nullptr;
    // The screen-space texture belongs to this render and goes back to the pool after drawing.
    bool releaseTexture = false;
    // All four cascade matrices, for the sampling set-up.
    Matrix4x4f cascades[4];
};

struct ForwardShadowState
{
    bool enabled = false;
    bool softShadows = false;
    float shadowDistance = 0.0f;
    const ActiveLight* mainShadowLight = nullptr;
    ShadowedLightEntry main;
    dynamic_array<ShadowedLightEntry> additional{kMemTempAlloc};
};

// Before the build half: whether this loop considers shadows at all.
void BeginForwardShadows(ForwardShadowState& state, CameraRenderLoop& loop, bool opaque);
// One object of the build half: true when it receives shadows (its batch key carries the bit).
bool GatherShadowReceiver(ForwardShadowState& state, CameraRenderLoop& loop, const VisibleRenderer& node,
                          const ForwardLightsBlock& block);
void CollectShadowedLight(const AABB& nodeBounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
                          dynamic_array<ShadowedLightEntry>& entries, float shadowDistance);
// After the build half: starts the jobs of the lights the camera's cache does not hold. Returns the
// main shadow light, or null when it has neither a cached record nor a job.
const ActiveLight* PrepareShadowedLights(ForwardShadowState& state, CameraRenderLoop& loop);
// Before drawing: renders or reuses every entry's shadows; the camera's target is bound again after.
void RenderForwardShadows(ForwardShadowState& state, CameraRenderLoop& loop, GlobalShaderState* passContext);
// Renders the job's map and fills the record of it (the map's instance ID, 0 when none was made).
void RenderShadowMapRecord(ShadowMapJobHeader& job, GlobalShaderState* passContext,
                           ShadowCascadeParams& record);
// The sampling values of a light's shadows for the next pass, and its keywords.
void SetupLightShadowSampling(CameraRenderLoop& loop, const ActiveLight& light, const RenderTexture* texture,
                              const Matrix4x4f* worldToShadow, GlobalShaderState* passContext);
// Sets sampling and keywords for a pass that reads the light's shadows; false when it has none.
bool ApplyLightShadowsForPass(ForwardShadowState& state, CameraRenderLoop& loop, const ActiveLight* light,
                              GlobalShaderState* passContext);
// After drawing: the screen-space textures of this render go back, every job header is released.
void ReleaseShadowCasterData(ForwardShadowState& state);
