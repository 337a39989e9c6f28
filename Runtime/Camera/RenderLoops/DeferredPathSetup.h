#pragma once
// The steps deferred shading and the light pre-pass take alike around their geometry passes: the
// sorted order of the opaque objects, the shadow fade, the camera target the geometry pass draws
// into, the object state between draws, the fall-back to the forward loop and the lights' shadows.

#include <cstdint>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Lighting/BaseRenderer.h"

class BaseRenderer;
class Camera;
class CameraRenderLoop;
class DrawBatchQueue;
class GfxDevice;
class RenderTexture;
struct ActiveLights;
struct GlobalShaderState;
struct RenderSurfaceBase;
struct VisibleRenderer;
namespace ShaderDesc
{
class Pass;
class SubShader;
} // namespace ShaderDesc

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

    // The i-th object in the path's order.
    const RenderObjectEntry& Object(int32_t i) const { return (*opaque)[(size_t)order[i]]; }
};

// What both paths set up before their geometry pass, in this order: the opaque objects' order (sorted
// on the job system meanwhile), the shadow fade, the ambient, and the pass state with the light layers'
// stencil bits. `ownedStencil` is the shaders' own-stencil setting, for the path to set back.
struct DeferredPathStart
{
    DeferredPathStart(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& opaque,
                      RenderObjectCompare compare);
    DeferredPathStart(const DeferredPathStart&) = delete;
    DeferredPathStart& operator=(const DeferredPathStart&) = delete;

    LoopPassContext passContext;
    dynamic_array<int32_t> order{kMemDynamicArray};
    float fade[4] = {};
    DeferredPassState state;
    LightLayerStencilMap layers;
    bool ownedStencil = false;
};

namespace DeferredPathSetup
{
// The path's outputs before it draws: no leftover objects, no depth or depth-normals texture.
void ResetOutputs(dynamic_array<RenderObjectEntry>& leftover, RenderTexture*& depthTexture,
                  RenderTexture*& depthNormalsTexture, bool& depthTextureFlag);

// A target of the camera's size with no depth from the pool, created; null when the pool gives none or
// it cannot be created (it went back).
RenderTexture* CreateColorTarget();

// A depth target of the camera's size from the pool, named, point-filtered and created; null when the
// pool gives none or it cannot be created (it went back).
RenderTexture* CreateDepthTarget(int32_t depthFormat, uint32_t flags, const char* name);

// After the geometry pass: false when the path stops there. It stops when the camera is gone, or when
// the pass could not make its buffer (`made` false): then `warning` is logged once and every object is
// drawn forward. The shaders' own stencil is set back to `ownedStencil` when it stops.
bool ContinueAfterGeometryPass(bool made, const char* warning, int32_t cameraID, bool ownedStencil,
                               CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                               dynamic_array<RenderObjectEntry>& leftover);

// The shadow casters' depth into `depth` when the camera asks for a depth texture or the main light
// is a directional one with shadows, and the device can sample the depth buffer; true when drawn.
bool RenderShadowCasterDepthIfAsked(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                                    const LightShadowSetups& setups, RenderSurfaceBase* depth);

// The camera's depth resolved into a texture where the device can (null elsewhere); when made, it
// becomes the path's depth texture.
RenderTexture* ResolveDepthTexture(CameraRenderLoop& loop, const DeferredPassState& state,
                                   RenderTexture*& depthTexture, bool& depthTextureFlag);

// True when the camera is gone: the lights' shadows are released and the path stops.
bool CameraGoneAfterLights(int32_t cameraID, LightShadowSetups& setups);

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

// What a geometry pass draws its objects with and tests them against.
struct GeometryPassSetup
{
    const DeviceStencilState* stencil;
    uint32_t probeFlags;  // the scene's light-probe flags
    float shadowDistance; // of the camera's shadow culling sphere
};
GeometryPassSetup BeginGeometryPass(GfxDevice& device, Camera& camera);

// The object's stencil reference in a geometry pass, with its layer's light bit where it has one.
int32_t ObjectStencilReference(const BaseRenderer& renderer, bool baked, bool inShadowRange,
                               const LightLayerStencilMap& layers);

// A shadow receiver's bounds into `receivers` (nothing when it does not receive).
void GrowReceivers(MinMaxAABB& receivers, const VisibleRenderer& node, bool receives);

// An object the geometry pass cannot draw goes to the forward loop. As a shadow receiver it still
// grows the receivers' bounds, and the forward loop then needs shadows.
void LeaveForForward(const RenderObjectEntry& entry, bool receives, MinMaxAABB& receivers,
                     bool& forwardShadows, dynamic_array<RenderObjectEntry>& leftover);

// The geometry passes' walk over the opaque objects in the path's order. An object without a material
// is passed over; one whose shader has no subshader for the path (`pathGroup`) goes to the forward
// loop. `draw(entry, node, renderer, subShader, inShadowRange, receives)` draws each of the rest.
template <class Draw>
void WalkGeometryObjects(const DeferredPassState& state, int32_t pathGroup, float shadowDistance,
                         MinMaxAABB& receivers, bool& forwardShadows,
                         dynamic_array<RenderObjectEntry>& leftover, Draw draw)
{
    leftover.reserve(leftover.size() + (size_t)state.count / 16);
    for (int32_t i = 0; i < state.count; ++i)
    {
        const RenderObjectEntry& entry = state.Object(i);
        if (entry.material == nullptr)
            continue;
        const VisibleRenderer& node = *entry.visibleNode;
        BaseRenderer& renderer = *node.renderer;
        const bool inRange = DeferredGeometry::InShadowRange(entry, *state.loop, shadowDistance);
        const bool receives = inRange && renderer.GetReceiveShadows();
        ShaderDesc::SubShader* subShader = RenderPathSubShader(entry, pathGroup);
        if (subShader == nullptr)
        {
            LeaveForForward(entry, receives, receivers, forwardShadows, leftover);
            continue;
        }
        draw(entry, node, renderer, *subShader, inRange, receives);
    }
}

// What a geometry pass last applied: the pass index, its stencil reference and the channels it gave.
struct AppliedGeometryPass
{
    int32_t pass = -1;
    int32_t reference = -1;
    const ShaderDesc::VertexChannels* channels = nullptr;
};

// Applies pass p of the object's material with its stencil reference (the queue flushed first, and
// the object's lightmaps set when `withLightmaps`), unless `applied` holds that pass and reference and
// `reapply` is false. True when it applied it; `reapply` is false then.
bool ApplyGeometryPass(DrawBatchQueue& queue, GfxDevice& device, const GeometryPassSetup& setup,
                       GlobalShaderState* passContext, const RenderObjectEntry& entry, ShaderDesc::Pass* pass,
                       int32_t p, int32_t reference, bool withLightmaps, bool& reapply,
                       AppliedGeometryPass& applied);

// The subshader's pass p when it has the light mode, else null.
ShaderDesc::Pass* PassOfLightMode(const ShaderDesc::SubShader& subShader, int32_t p, int32_t lightMode);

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
