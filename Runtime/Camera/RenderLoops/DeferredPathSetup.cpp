/*
 * Prepares a geometry pass over the opaque objects, tracks its state between draws and handles its
 * failure. DeferredPathStart starts the sort of the draw order, fills the pass state while the
 * sort runs, and waits for it before returning. During the pass, the helpers compare an object's
 * state with the last applied one and flush the batch queue before changing device state. Objects
 * the pass cannot draw collect in the leftover list, which is rebuilt from the full opaque list if
 * the whole pass fails. Receiver bounds gathered on the way end in PrepareShadowsForReceivers.
 */
#include "Runtime/Camera/RenderLoops/DeferredPathSetup.h"

#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredLights.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/ActiveLights.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace DeferredPathSetup
{
void ResetOutputs(dynamic_array<RenderObjectEntry>& leftover, RenderTexture*& depthTexture,
                  RenderTexture*& depthNormalsTexture, bool& depthTextureFlag)
{
    leftover.clear();
    depthTexture = nullptr;
    depthNormalsTexture = nullptr;
    depthTextureFlag = false;
}

RenderTexture* CreateColorTarget()
{
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* target =
        pool != nullptr ? pool->GetTempBuffer(-1, -1, 0, 0, 0, TempBufferPool::kReadWriteLinear, 1) : nullptr;
    // The buffer goes back before the pointer is dropped, or nobody would be left who could return
    // it to the pool.
    if (target != nullptr && !target->Create())
    {
        pool->ReleaseTempBuffer(target);
        target = nullptr;
    }
    return target;
}

RenderTexture* CreateDepthTarget(int32_t depthFormat, uint32_t flags, const char* name)
{
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* depth = pool != nullptr ? pool->GetTempBuffer(-1, -1, depthFormat, 1, flags,
                                                                 TempBufferPool::kReadWriteLinear, 1)
                                           : nullptr;
    if (depth == nullptr)
        return nullptr;
    depth->SetName(name);
    depth->SetFilterMode(0);
    if (!depth->Create())
    {
        pool->ReleaseTempBuffer(depth);
        return nullptr;
    }
    return depth;
}

bool ContinueAfterGeometryPass(bool made, const char* warning, int32_t cameraID, bool ownedStencil,
                               CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                               dynamic_array<RenderObjectEntry>& leftover)
{
    // The camera is tested before `made`, because the fall-back below reaches through the loop to
    // the camera and must not run once that is gone. In that case nothing is logged and `leftover`
    // stays as the pass left it.
    if (!CameraStillThere(cameraID))
    {
        ShaderDesc::SetShadersOwnStencil(ownedStencil);
        return false;
    }
    if (!made)
    {
        ReportLogMessageOnce(warning, kLogModeWarning, 0);
        ShaderDesc::SetShadersOwnStencil(ownedStencil);
        DrawEveryObjectForward(loop, opaque, leftover);
        return false;
    }
    return true;
}

bool RenderShadowCasterDepthIfAsked(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                                    const LightShadowSetups& setups, RenderSurfaceBase* depth)
{
    // The null test on the light must come before its type and shadow setting are read. A main
    // light of another type does not count here, even if it casts shadows.
    const bool mainDirectionalShadows = setups.hasMainLight && setups.mainLight.light != nullptr &&
                                        setups.mainLight.light->type == kLightDirectional &&
                                        setups.mainLight.light->shadows != 0;
    const int32_t depthTextureMode = loop.GetCamera().GetDepthTextureMode();
    // Bit 0 of the mode is the request for a depth texture. With mode 2 and no directional
    // shadows, 2 & 1 is 0 and nothing is drawn; with mode 3, 3 & 1 is 1 and the casters are drawn.
    if (!GetGraphicsCaps().canSampleDepthBuffer || ((depthTextureMode & 1) == 0 && !mainDirectionalShadows))
        return false;
    RenderShadowCasterDepth(loop, opaque, (depthTextureMode & 1) != 0, depth);
    return true;
}

RenderTexture* ResolveDepthTexture(CameraRenderLoop& loop, const DeferredPassState& state,
                                   RenderTexture*& depthTexture, bool& depthTextureFlag)
{
    const int32_t depthFormat = state.target != nullptr ? state.target->GetDepthFormat() : 2;
    RenderTexture* resolved = RenderDeferredDepthTexture(loop, depthFormat);
    // On failure both outputs keep their values, so after ResetOutputs they still say that there
    // is no depth texture.
    if (resolved != nullptr)
    {
        depthTexture = resolved;
        depthTextureFlag = true;
    }
    return resolved;
}

bool CameraGoneAfterLights(int32_t cameraID, LightShadowSetups& setups)
{
    // When this returns true the setups have already been released, so the caller must leave
    // without using their shadows again.
    if (CameraStillThere(cameraID))
        return false;
    ReleaseLightShadows(setups);
    return true;
}

void ScheduleOpaqueSort(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                        dynamic_array<int32_t>& order, RenderObjectCompare compare, JobHandle& sortJob)
{
    // The job permutes indices and leaves the objects where they are: an order of 2, 0, 1 means
    // that opaque[2] is drawn first. It works on raw pointers into both arrays, so neither may be
    // resized or destroyed until the job has completed.
    const int32_t count = (int32_t)opaque.size();
    order.resize_uninitialized((size_t)count);
    for (int32_t i = 0; i < count; ++i)
        order[(size_t)i] = i;
    ScheduleParallelSort(sortJob, opaque.data(), order.data(), count, compare, UseCoarseDistanceSort(loop));
}

void SetShadowFade(Camera& camera, float fade[4])
{
    Vector4f sphere;
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    camera.CalculateShadowCullingSphere(sphere, shadowDistance, fadeDistance);
    SetBuiltinVector("vexel_ShadowFadeCenterAndType", sphere.x, sphere.y, sphere.z, sphere.w);
    // The distances come from the sphere calculation above, so the two calls cannot be swapped.
    const Vector4f fadeParams = ComputeShadowFadeParams(camera, 1.0f, shadowDistance, fadeDistance);
    fade[0] = fadeParams.x;
    fade[1] = fadeParams.y;
    fade[2] = fadeParams.z;
    fade[3] = fadeParams.w;
}

bool BeginPassState(DeferredPassState& state, LightLayerStencilMap& layers, CameraRenderLoop& loop,
                    dynamic_array<RenderObjectEntry>& opaque, const dynamic_array<int32_t>& order,
                    GlobalShaderState* passContext)
{
    // The state keeps addresses and copies nothing: the loop, the objects, the order and the pass
    // context must outlive it, and resizing `order` later would leave `state.order` dangling. Only
    // the pointer and size of `order` are read here, so this may run while the sort is still
    // writing its contents.
    state.loop = &loop;
    state.opaque = &opaque;
    state.order = order.data();
    state.count = (int32_t)order.size();
    state.passContext = passContext;
    Camera& camera = loop.GetCamera();
    // The target texture must exist before its surfaces are fetched on the next line. The cast
    // gives null when the ID resolves to no object or to something other than a render texture.
    RenderTexture::CreateIfNeeded(
        dynamic_cast<RenderTexture*>(Object::IDToPointer(camera.GetCurrentTargetTextureID())));
    GetCameraTargetSurfaces(loop, state.target, state.targetColor, state.targetDepth);
    BuildLightLayerStencilMap(layers, GetLightExcludedLayerMask());
    // Read before it is overwritten; this value is the one that ContinueAfterGeometryPass sets
    // back when the path stops.
    const bool ownedStencil = ShaderDesc::GetShadersOwnStencil();
    ShaderDesc::SetShadersOwnStencil(false);
    return ownedStencil;
}

} // namespace DeferredPathSetup

DeferredPathStart::DeferredPathStart(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& opaque,
                                     RenderObjectCompare compare)
{
    // The sort overlaps the main-thread setup below, none of which reads the contents of `order`.
    // The wait comes last but cannot be dropped: `order` is a member the job writes into, and
    // DeferredPassState::Object indexes through it as soon as the pass starts.
    JobHandle sortJob;
    DeferredPathSetup::ScheduleOpaqueSort(loop, opaque, order, compare, sortJob);
    DeferredPathSetup::SetShadowFade(loop.GetCamera(), fade);
    SetAmbientBuiltin();
    ownedStencil = DeferredPathSetup::BeginPassState(state, layers, loop, opaque, order, passContext.Get());
    WaitForJobCompletion(sortJob);
}

namespace DeferredPathSetup
{
GeometryPassSetup BeginGeometryPass(GfxDevice& device, Camera& camera)
{
    GeometryPassSetup setup;
    setup.stencil = GeometryPassStencilState(device);
    setup.probeFlags = SceneLightProbeFlags();
    setup.shadowDistance = 0.0f;
    float fadeDistance = 0.0f;
    Vector4f sphere;
    // Only the shadow distance is kept; the sphere and the fade distance are needed just to make
    // the call.
    camera.CalculateShadowCullingSphere(sphere, setup.shadowDistance, fadeDistance);
    return setup;
}

int32_t ObjectStencilReference(const BaseRenderer& renderer, bool baked, bool inShadowRange,
                               const LightLayerStencilMap& layers)
{
    const int32_t layer = renderer.GetLayer();
    // The range test guards the index into the per-layer table. A layer outside 0 to 31 passes -1,
    // the value for having no light bit.
    return DeferredGeometry::ObjectStencilReference(baked, inShadowRange,
                                                    layer >= 0 && layer < 32 ? layers.stencilBit[layer] : -1);
}

void GrowReceivers(MinMaxAABB& receivers, const VisibleRenderer& node, bool receives)
{
    if (!receives)
        return;
    // Adding the two opposite corners is enough to enclose the whole axis-aligned box.
    receivers.Encapsulate(node.worldBounds.GetMin());
    receivers.Encapsulate(node.worldBounds.GetMax());
}

void LeaveForForward(const RenderObjectEntry& entry, bool receives, MinMaxAABB& receivers,
                     bool& forwardShadows, dynamic_array<RenderObjectEntry>& leftover)
{
    if (receives)
    {
        GrowReceivers(receivers, *entry.visibleNode, receives);
        // The flag is only ever raised here, so one receiving object is enough and later ones that
        // do not receive cannot clear it.
        forwardShadows = true;
    }
    leftover.push_back(entry);
}

bool ApplyGeometryPass(DrawBatchQueue& queue, GfxDevice& device, const GeometryPassSetup& setup,
                       GlobalShaderState* passContext, const RenderObjectEntry& entry, ShaderDesc::Pass* pass,
                       int32_t p, int32_t reference, bool withLightmaps, bool& reapply,
                       AppliedGeometryPass& applied)
{
    // `applied` starts with pass and reference at -1, so the first real pass is applied. Lightmaps
    // are not compared: the caller has to raise `reapply` when they change, or the object would be
    // drawn with the previous ones.
    if (!reapply && p == applied.pass && reference == applied.reference)
        return false;
    // Draws already queued belong to the old pass and stencil, so they must leave before either
    // changes.
    queue.Flush();
    if (withLightmaps)
        ApplyRendererLightmaps(nullptr, entry.lightmapIndices, passContext);
    applied.channels = entry.material->SetPassWithShader(pass, passContext, entry.shader, p);
    // The device's own reference bits are added only for the device. `applied.reference` keeps the
    // caller's value, so the test at the top compares like with like.
    device.SetStencilState(setup.stencil, reference | device.GetStencilRefBits());
    applied.pass = p;
    applied.reference = reference;
    reapply = false;
    return true;
}

ShaderDesc::Pass* PassOfLightMode(const ShaderDesc::SubShader& subShader, int32_t p, int32_t lightMode)
{
    ShaderDesc::Pass* pass = subShader.GetPass(p);
    return pass != nullptr && pass->state.lightMode == lightMode ? pass : nullptr;
}

bool ApplyObjectStateChange(DrawBatchQueue& queue, GfxDevice& device, GlobalShaderState* passContext,
                            const RenderObjectEntry& entry, ObjectStateKey& lastKey)
{
    // The key decides whether LOD fade and scale sign are set again, so neighbours in the draw
    // order with equal keys can share a batch.
    const ObjectStateKey key(entry);
    if (!ObjectStateKey::Changed(lastKey, key))
        return false;
    queue.Flush();
    lastKey = key;
    SetLODFadeState(device, passContext, entry.visibleNode->lodFade);
    SetOddNegativeScaleSign(device, entry.IsOddNegativeScale());
    return true;
}

void ApplyObjectSH(DrawBatchQueue& queue, const VisibleRenderer& node, float lastSH[27])
{
    float sh[27] = {};
    AddProbeSH(node, sh);
    // The comparison is bitwise over 27 floats, 108 bytes. The size is taken from `sh` because
    // `lastSH` is a pointer parameter, whose sizeof would cover only the pointer. Values that are
    // equal but differ in bits, such as 0 and -0, merely cause one more send.
    if (std::memcmp(sh, lastSH, sizeof(sh)) != 0)
    {
        ApplySHParams(queue, sh);
        std::memcpy(lastSH, sh, sizeof(sh));
    }
}

void DrawEveryObjectForward(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                            dynamic_array<RenderObjectEntry>& leftover)
{
    if (CameraCullResults* cull = loop.GetCullResults())
        BuildEveryRendererLightList(*cull);
    // The geometry pass may already have left objects here; without the clear they would be listed
    // twice. The copy follows the opaque list itself, not the sorted order.
    leftover.clear();
    for (const RenderObjectEntry& entry : opaque)
        leftover.push_back(entry);
    Camera& camera = loop.GetCamera();
    // The target must be active again before the clear, or the clear would hit whatever was bound
    // last.
    camera.ActivateTarget();
    camera.ClearTarget(false);
}

void PrepareShadowsForReceivers(LightShadowSetups& setups, CameraRenderLoop& loop, const ActiveLights* lights,
                                MinMaxAABB& receivers)
{
    // An empty box has no bounds to widen. A flat floor spanning 0 to 0 in height becomes -0.01 to
    // 0.01, so it no longer has zero thickness.
    if (receivers.IsValid())
    {
        receivers.m_Min -= Vector3f(0.01f, 0.01f, 0.01f);
        receivers.m_Max += Vector3f(0.01f, 0.01f, 0.01f);
    }
    // A null list is replaced by an empty one, so the setups are still prepared when there are no
    // lights.
    static const ActiveLights kNoLights(kMemTempAlloc);
    PrepareLightShadows(setups, loop, lights != nullptr ? *lights : kNoLights, receivers);
}
} // namespace DeferredPathSetup
