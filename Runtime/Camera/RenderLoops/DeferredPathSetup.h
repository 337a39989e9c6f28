#pragma once
// The steps deferred shading and the light pre-pass take alike around their geometry passes: the
// sorted order of the opaque objects, the shadow fade, the camera target the geometry pass draws
// into, the object state between draws, the fall-back to the forward loop and the lights' shadows.

#include <cstdint>

#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"

class Camera;
class CameraRenderLoop;
class DrawBatchQueue;
class GfxDevice;
class RenderTexture;
struct ActiveLights;
struct GlobalShaderState;
struct RenderSurfaceBase;
struct VisibleRenderer;

// The opaque objects in the path's order and the camera target the geometry passes draw into.
struct DeferredPassState
{
    CameraRenderLoop* loop = nullptr;
    dynamic_array<RenderObjectEntry>* opaque = nullptr;
    const int32_t* order = nullptr;
    int32_t count = 0;
    RenderTexture* target = nullptr;
    RenderSurfaceBase* targetColor = nullptr;
    RenderSurfaceBase* targetDepth = nullptr;
    GlobalShaderState* passContext = nullptr;
};

namespace DeferredPathSetup
{
// `order` becomes 0 .. n-1 over the opaque objects and is sorted by `compare` on the job system; it
// may be read once `sortJob` has completed.
void ScheduleOpaqueSort(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                        dynamic_array<int32_t>& order, RenderObjectCompare compare, JobHandle& sortJob);

// The shadow culling sphere into "vexel_ShadowFadeCenterAndType"; the fade parameters into `fade`.
void SetShadowFade(Camera& camera, float fade[4]);

// The state over the opaque objects in `order`, with the camera's target texture created and its
// surfaces taken; the light layers' stencil bits into `layers`. The shaders' own stencil is turned
// off for the passes: the previous setting is returned, for the caller to set back.
bool BeginPassState(DeferredPassState& state, LightLayerStencilMap& layers, CameraRenderLoop& loop,
                    dynamic_array<RenderObjectEntry>& opaque, const dynamic_array<int32_t>& order,
                    GlobalShaderState* passContext);

// When the entry's state differs from `lastKey`: the queue is flushed, the key kept, the LOD fade and
// the mirrored-scale sign set, and true returned (the passes must be applied again).
bool ApplyObjectStateChange(DrawBatchQueue& queue, GfxDevice& device, GlobalShaderState* passContext,
                            const RenderObjectEntry& entry, ObjectStateKey& lastKey);

// The object's light-probe harmonics, sent when they differ from the last sent (`lastSH`, kept).
void ApplyObjectSH(DrawBatchQueue& queue, const VisibleRenderer& node, float lastSH[27]);

// Every opaque object goes to the forward loop (with the light lists the path left out), which draws
// them into the camera target as the geometry pass would have left it.
void DrawEveryObjectForward(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                            dynamic_array<RenderObjectEntry>& leftover);

// The shadow receivers' bounds, grown by 1 cm when any, and each light's shadows prepared for them.
void PrepareShadowsForReceivers(LightShadowSetups& setups, CameraRenderLoop& loop, const ActiveLights* lights,
                                MinMaxAABB& receivers);
} // namespace DeferredPathSetup
