/*
 * Lights opaque objects in two geometry passes with a lighting step between them. The first pass
 * writes normals and stencil marks, the lights are then gathered in a separate buffer, and the
 * second pass draws the objects into the camera's target while reading that buffer. The state made
 * at the start is handed from step to step and carries the object list, the target's depth and the
 * pass context. Camera events can destroy the camera along with its loop, so the driver tests the
 * saved camera ID after the steps that run them, before it touches either again.
 */
#include "Runtime/Camera/RenderLoops/LightPrePass.h"

#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredLights.h"
#include "Runtime/Camera/RenderLoops/DeferredPathSetup.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
// Indices from 0xFFFE upwards mean that there is no lightmap: 0xFFFD still counts, 0xFFFE and
// 0xFFFF do not. A baked or a dynamic lightmap alone is enough.
bool IsLightmapped(const BaseRenderer& renderer)
{
    return renderer.GetLightmapIndex() < 0xFFFE || renderer.GetLightmapIndexDynamic() < 0xFFFE;
}

// The base pass: normals into "Deferred NormalsSpec" with the stencil bits; null (and every object
// left over) when the buffer cannot be made.
RenderTexture* RenderPrePassBasePass(DeferredPassState& state, const LightLayerStencilMap& layers,
                                     dynamic_array<RenderObjectEntry>& leftover, bool& forwardShadows,
                                     MinMaxAABB& receivers)
{
    CameraRenderLoop& loop = *state.loop;
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    device.SetWorldWindingFlip(false);
    RenderTexture* normals = DeferredPathSetup::CreateColorTarget();
    if (normals == nullptr)
        return nullptr;
    normals->SetName("Deferred NormalsSpec");
    normals->SetFilterMode(0);
    SetBuiltinRenderTexture(loop, 7, normals);

    // The same flag picks both the load argument of the target set-up and the clear mask. With
    // clear flags 4 the mask shrinks from 7 to 1, so what the other two bits cover survives from
    // earlier drawing. Change the two choices together.
    const bool keep = camera.GetClearFlags() == 4;
    RenderSurfaceBase* color = normals->GetColorSurface();
    RenderTexture* textures[1] = {normals};
    // The normals are drawn against the target's own depth surface rather than a private one, so
    // the depth and stencil laid down here are still there for the steps that follow.
    RenderTexture::SetActiveTargets(1, &color, state.targetDepth, textures, 0, -1, keep ? 4 : 12);
    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(keep ? 1 : 7, kClear, 1.0f, 0);
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    // The callbacks may destroy the camera (the caller stops; the normals went back with the loop) or
    // what entries draw (they are skipped).
    if (!RunCameraEvent(loop, 4))
        return nullptr;

    DrawBatchQueue queue(&state);
    queue.allowDynamicBatching = 0;
    // The reset values are applied at once, so that lastProbes describes what the queue holds from
    // the start. The comparison per object can then skip parameters equal to the last ones, even
    // for the first object.
    PerObjectShaderParams lastProbes;
    lastProbes.Reset();
    ApplyReflectionProbeParams(queue, lastProbes);
    const DeferredPathSetup::GeometryPassSetup setup = DeferredPathSetup::BeginGeometryPass(device, camera);

    ObjectStateKey lastKey;
    DeferredPathSetup::AppliedGeometryPass applied;
    DeferredPathSetup::WalkGeometryObjects(
        state, 3, setup.shadowDistance, receivers, forwardShadows, leftover,
        [&](const RenderObjectEntry& entry, const VisibleRenderer& node, BaseRenderer& renderer,
            ShaderDesc::SubShader& subShader, bool inRange, bool receives)
        {
            bool reapply =
                DeferredPathSetup::ApplyObjectStateChange(queue, device, state.passContext, entry, lastKey);
            PerObjectShaderParams probes;
            GetPerObjectShaderParams(renderer, node.worldBounds, probes);
            if (probes != lastProbes)
            {
                ApplyReflectionProbeParams(queue, probes);
                lastProbes = probes;
            }
            // Lightmaps and light probes count alike here: either one marks the object as baked in
            // its stencil reference.
            const bool baked = IsLightmapped(renderer) || RendererUsesLightProbes(renderer, setup.probeFlags);
            const int32_t reference =
                DeferredPathSetup::ObjectStencilReference(renderer, baked, inRange, layers);
            for (int32_t p = 0; p < subShader.GetPassCount(); ++p)
            {
                // A subshader may hold several passes of this light mode, and each is drawn.
                // Passes of other modes come back as null and are skipped.
                ShaderDesc::Pass* pass =
                    DeferredPathSetup::PassOfLightMode(subShader, p, kLightModePrePassBase);
                if (pass == nullptr)
                    continue;
                DeferredPathSetup::ApplyGeometryPass(queue, device, setup, state.passContext, entry, pass, p,
                                                     reference, false, reapply, applied);
                // The receiver bounds are updated before the channels are tested, so an object
                // whose pass could not be set is still passed on for them.
                DeferredPathSetup::GrowReceivers(receivers, node, receives);
                if (applied.channels != nullptr)
                    queue.Add(renderer, node, entry.subsetIndex, applied.channels);
            }
        });
    // Queued draws must reach the device before event 5, or the callbacks' commands would run
    // ahead of them. The event's result is not needed here, as the caller tests the camera's ID
    // next.
    queue.Flush();
    RunCameraEvent(loop, 5);
    return normals;
}

// OpenGL ES 2 cannot read the camera target's depth: the base passes draw again into a depth texture
// of their own, "Deferred BasePassDepth". Null when the pool cannot make it.
RenderTexture* RenderBasePassDepth(DeferredPassState& state)
{
    CameraRenderLoop& loop = *state.loop;
    GfxDevice& device = GetGfxDevice();
    RenderTexture* depth = DeferredPathSetup::CreateDepthTarget(2, 0, "Deferred BasePassDepth");
    if (depth == nullptr)
        return nullptr;
    RenderTexture::SetActive(depth, 0, -1, 0);
    SetBuiltinRenderTexture(loop, 6, depth);
    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(7, kClear, 1.0f, 0);
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    // Only for its direct draws: nothing is queued.
    DrawBatchQueue queue(&state);
    for (int32_t i = 0; i < state.count; ++i)
    {
        const RenderObjectEntry& entry = state.Object(i);
        // The objects are picked exactly as in the final pass: no material or no subshader for
        // path 3 means that the object is skipped.
        ShaderDesc::SubShader* subShader =
            entry.material != nullptr ? RenderPathSubShader(entry, 3) : nullptr;
        if (subShader == nullptr)
            continue;
        const VisibleRenderer& node = *entry.visibleNode;
        // As each draw is issued at once, fade and winding can be set per object without a flush
        // or a comparison with the object before.
        SetLODFadeState(device, state.passContext, node.lodFade);
        SetOddNegativeScaleSign(device, entry.IsOddNegativeScale());
        for (int32_t p = 0; p < subShader->GetPassCount(); ++p)
        {
            ShaderDesc::Pass* pass = DeferredPathSetup::PassOfLightMode(*subShader, p, kLightModePrePassBase);
            if (pass == nullptr)
                continue;
            const ShaderDesc::VertexChannels* channels =
                entry.material->SetPassWithShader(pass, state.passContext, entry.shader, p);
            if (channels != nullptr)
                queue.DrawImmediate(*node.renderer, node, entry.subsetIndex, channels);
        }
    }
    return depth;
}

// "_LightBufferRect": where the buffers of the camera's size lie in the target drawn now, as the
// light and final programs read them at (gl_FragCoord.xy - xy) * zw: the rectangle's origin and the
// inverse of its size in whole pixels ("_ScreenParams" holds the camera's size unrounded).
void SetLightBufferRect(GlobalShaderState* passContext, const RectInt& rect)
{
    static const FastPropertyName kLightBufferRect("_LightBufferRect");
    if (passContext == nullptr || passContext->properties == nullptr)
        return;
    // For a rectangle at (100, 0) of 800 by 600 the vector is (100, 0, 1/800, 1/600), and the
    // pixel at (500.5, 300.5) reads the buffer at about (0.5006, 0.5008). An empty rectangle
    // counts as one pixel wide and high, which avoids a division by zero.
    passContext->properties->SetVector(kLightBufferRect, (float)rect.x, (float)rect.y,
                                       1.0f / (float)std::max(rect.width, 1),
                                       1.0f / (float)std::max(rect.height, 1));
}

// Draws the objects again with their final passes, now into the camera's target. State is set
// again only where an object or pass differs from the last one, so that runs of like objects stay
// in one batch.
void RenderPrePassFinalPass(DeferredPassState& state, RenderTexture* lightBuffer, bool hdr)
{
    CameraRenderLoop& loop = *state.loop;
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    device.SetWorldWindingFlip(false);
    // The target has to be bound first: the clear acts on it, and the viewport read below for the
    // light buffer's rectangle is the one in force after binding.
    camera.ActivateTarget();
    camera.ClearTarget(true);
    // The light buffer covers the camera's viewport, which need not start at the target's origin.
    SetLightBufferRect(state.passContext, device.GetViewport());
    static const FastPropertyName kLightBuffer("_LightBuffer");
    if (lightBuffer != nullptr)
        SetGlobalRenderTextureProperty(lightBuffer, kLightBuffer);
    else if (state.passContext->properties != nullptr)
    {
        // The texture for "no light" depends on how the buffer stores light: black with HDR, white
        // without. Swapping the two would change the lighting of the whole picture.
        Texture* neutral = hdr ? static_cast<Texture*>(GetBuiltinBlackTexture())
                               : static_cast<Texture*>(GetBuiltinWhiteTexture());
        state.passContext->properties->SetTextureWithPlacement(kLightBuffer, neutral, 1.0f, 1.0f, 0.0f, 0.0f);
    }
    if (!RunCameraEvent(loop, 8))
        return;
    // Lightmap decoding and the view matrix are set after event 8, so the draws get these values
    // whatever the callbacks left behind.
    SetLightmapDecodeParameters(nullptr, state.passContext);
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    DrawBatchQueue queue(&state);
    queue.allowDynamicBatching = 0;
    LightmapSTState lightmapST(queue);
    lightmapST.Reset();
    // The 27 values are nine spherical harmonics coefficients for three colour channels. The zeros
    // are applied straight away, so lastSH matches the queue's state before the first object is
    // compared with it.
    float lastSH[27] = {};
    ApplySHParams(queue, lastSH);

    ObjectStateKey lastKey;
    // No pass has index -1, so the first pass drawn is set even if the object's state reports no
    // change.
    int32_t lastPass = -1;
    const ShaderDesc::VertexChannels* channels = nullptr;
    for (int32_t i = 0; i < state.count; ++i)
    {
        const RenderObjectEntry& entry = state.Object(i);
        ShaderDesc::SubShader* subShader =
            entry.material != nullptr ? RenderPathSubShader(entry, 3) : nullptr;
        if (subShader == nullptr)
            continue;
        const VisibleRenderer& node = *entry.visibleNode;
        BaseRenderer& renderer = *node.renderer;
        bool reapply =
            DeferredPathSetup::ApplyObjectStateChange(queue, device, state.passContext, entry, lastKey);
        lightmapST.Apply(renderer, entry.staticBatchID);
        DeferredPathSetup::ApplyObjectSH(queue, node, lastSH);
        for (int32_t p = 0; p < subShader->GetPassCount(); ++p)
        {
            ShaderDesc::Pass* pass =
                DeferredPathSetup::PassOfLightMode(*subShader, p, kLightModePrePassFinal);
            if (pass == nullptr)
                continue;
            // With one final pass per object, a run of objects in the same state sets it once and
            // batches. With final passes 1 and 2 the order is 1, 2, 1, 2, so the pass is set for
            // every draw.
            if (reapply || p != lastPass)
            {
                // What is queued still belongs to the former pass and lightmaps, so it has to be
                // drawn before either changes.
                queue.Flush();
                // The lightmaps go into the pass context before the pass is set, because
                // SetPassWithShader is given that same context.
                ApplyRendererLightmaps(nullptr, entry.lightmapIndices, state.passContext);
                // The result outlives this object. If it is null, the following objects that share
                // the state and pass are skipped as well, without another try.
                channels = entry.material->SetPassWithShader(pass, state.passContext, entry.shader, p);
                lastPass = p;
                reapply = false;
            }
            if (channels != nullptr)
                queue.Add(renderer, node, entry.subsetIndex, channels);
        }
    }
    queue.Flush();
    RunCameraEvent(loop, 9);
}
} // namespace

void RenderLightPrePass(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& opaque,
                        dynamic_array<RenderObjectEntry>& leftover, RenderTexture*& depthTexture,
                        RenderTexture*& depthNormalsTexture, const ActiveLights* lights,
                        bool& depthTextureFlag)
{
    // The outputs are reset before anything can fail, so the early returns below leave the caller
    // with defined values.
    DeferredPathSetup::ResetOutputs(leftover, depthTexture, depthNormalsTexture, depthTextureFlag);
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    // 1-3.
    DeferredPathStart start(loop, opaque, &CompareRenderObjectsForPrePass);
    SetBuiltinVector("vexel_LightmapFade", start.fade[0], start.fade[1], start.fade[2], start.fade[3]);

    // 4.
    MinMaxAABB receivers;
    bool forwardShadows = false;
    // The camera's and lights' callbacks below may destroy the camera, and this loop with it (which
    // gives its textures back to the pool): then the render stops at once.
    const int32_t cameraID = camera.GetInstanceID();
    RenderTexture* normals =
        RenderPrePassBasePass(start.state, start.layers, leftover, forwardShadows, receivers);
    // Without a normals buffer nothing can be lit here: every object is drawn forward.
    if (!DeferredPathSetup::ContinueAfterGeometryPass(
            normals != nullptr, "The light pre-pass cannot make its normals buffer: drawing forward",
            cameraID, start.ownedStencil, loop, opaque, leftover))
        return;
    // The normals buffer fills the depth output until a depth texture replaces it. Whether the
    // output really holds depth is told by depthTextureFlag, and the lights get null while that is
    // unset.
    depthTexture = normals;

    // 5.
    LightShadowSetups setups;
    // This has to follow the base pass, whose walk over the objects gathers the receiver bounds.
    DeferredPathSetup::PrepareShadowsForReceivers(setups, loop, lights, receivers);

    // 6.
    RenderTexture* basePassDepth = nullptr;
    if (device.GetRenderer() == kGfxRendererOpenGLES20)
    {
        basePassDepth = RenderBasePassDepth(start.state);
        if (basePassDepth != nullptr)
        {
            // The output now points to the copy, but the lights still need the normals buffer,
            // which is why it is kept in its own variable.
            depthTexture = basePassDepth;
            depthTextureFlag = true;
        }
    }

    // 7, 8.
    DeferredPathSetup::RenderShadowCasterDepthIfAsked(
        loop, opaque, setups,
        basePassDepth != nullptr ? basePassDepth->GetDepthSurface() : start.state.targetDepth);
    // OpenGL ES 2 is left out because its depth was drawn separately above. If that texture could
    // not be made, there is nothing to resolve instead.
    if (device.GetRenderer() != kGfxRendererOpenGLES20)
        DeferredPathSetup::ResolveDepthTexture(loop, start.state, depthTexture, depthTextureFlag);

    // 9. The lights draw into a buffer of the normals buffer's size, from its origin.
    SetLightBufferRect(start.state.passContext, RectInt{0, 0, normals->GetWidth(), normals->GetHeight()});
    // The result may be null; the final pass then reads a neutral texture.
    RenderTexture* lightBuffer =
        RenderPrePassLights(loop, setups, start.state.target, depthTextureFlag ? depthTexture : nullptr,
                            normals, start.fade, start.layers, forwardShadows);
    // This is handed back before the camera is tested, so the early return does not skip it.
    ShaderDesc::SetShadersOwnStencil(start.ownedStencil);
    if (DeferredPathSetup::CameraGoneAfterLights(cameraID, setups))
        return;

    // 10.
    if (camera.GetClearStencilAfterLighting())
    {
        // The lights drew elsewhere, so the camera's target is bound again before the clear. Its
        // stencil returns to 0 only now that the lights have used the marks, and before the final
        // passes draw.
        camera.ActivateTarget();
        static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        device.Clear(4, kNone, 1.0f, 0);
    }

    // 11.
    RenderPrePassFinalPass(start.state, lightBuffer, camera.GetUsingHDR());
    // The final pass runs events 8 and 9, so the camera may have gone since the last test.
    if (DeferredPathSetup::CameraGoneAfterLights(cameraID, setups))
        return;

    // 12.
    if ((camera.GetDepthTextureMode() & 2) != 0)
    {
        // Combining draws into a texture of its own, so the camera's target has to be bound again
        // for whatever follows.
        depthNormalsTexture = CombineDeferredDepthNormals(loop);
        camera.ActivateTarget();
    }

    // 13.
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());
    device.SetWorldWindingFlip(false);
    ReleaseLightShadows(setups);
}
