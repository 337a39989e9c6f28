/*
 * Draws a camera's lights for two paths: deferred shading, into the fourth G-buffer texture, and
 * the light pre-pass, into a temporary light buffer. Both entry points fill a LightDrawState and
 * hand it to DrawLights, which prepares the device, runs the camera events around the lights and
 * draws them one by one with the main light last. For each light the shadow map comes first
 * because it changes targets and matrices; then the lighting target is bound again, the volume may
 * be marked in the stencil, and the passes are drawn as a quad, pyramid or sphere. Command buffers
 * run along the way, so lights, textures and the camera are looked up again after them.
 */
#include "Runtime/Camera/RenderLoops/DeferredLights.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraShadowCache.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Camera/RenderLoops/ForwardShadows.h"
#include "Runtime/Camera/RenderLoops/LightSetup.h"
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"
#include "Runtime/Camera/Shadows/ShadowMapJob.h"
#include "Runtime/Camera/Shadows/ShadowMapRender.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/ActiveLights.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Runtime/Textures/Texture2D.h"

// The mode decides the number of passes, the stencil reference and the fade values of a light. An
// area light gets 2 whatever its lightmapping; a light that is not actually lightmapped gets 0.
int32_t GetDeferredLightPassMode(int32_t type, bool actuallyLightmapped, int32_t lightmapping)
{
    if (type == kLightArea)
        return 2;
    if (actuallyLightmapped)
        return lightmapping == 1 ? 1 : 2;
    return 0;
}

// Mode 0 is one pass with reference 0, mode 1 one pass with 64, and mode 2 two passes with 64 and
// then 0. The geometry bit is added later, in GetDeferredLightStencil.
DeferredLightPasses GetDeferredLightPasses(int32_t passMode)
{
    DeferredLightPasses passes;
    passes.passMode = passMode;
    passes.references[0] = 64;
    passes.references[1] = 0;
    if (passMode == 2)
        passes.passCount = 2;
    else
    {
        passes.passCount = 1;
        passes.references[0] = passMode == 1 ? 64 : 0;
    }
    return passes;
}

// Builds the stencil test of one pass. When the volume was marked beforehand, the mark bit joins
// both the read mask and the reference, so pixels outside the mark no longer match.
DeferredLightStencil GetDeferredLightStencil(int32_t passMode, int32_t passIndex, int32_t excludedBits,
                                             bool marked, const DeferredLightPasses& passes)
{
    DeferredLightStencil s;
    // The excluded bits go into the read mask but not into the reference, so a surface carrying
    // one of them reads back a different value from the one the light tests for.
    s.readMask = (passMode == 1 ? (passIndex == 0 ? 0xC0 : 0xE0) : 0x80) | excludedBits;
    if (marked)
        s.readMask |= kStencilVolumeMark;
    // On a marked volume the writes are limited to the mark bit, which leaves the geometry and
    // layer bits intact for the lights that follow.
    s.writeMask = marked ? kStencilVolumeMark : 255;
    s.operation = marked ? 1 : 0;
    // The index is masked to 0 or 1, the size of the reference table.
    s.reference = passes.references[passIndex & 1] + kStencilGeometry;
    if (marked)
        s.reference |= kStencilVolumeMark;
    return s;
}

// The quad test comes first, so a spot or point light asked for as a quad gets no volume.
DeferredLightShape GetDeferredLightShape(int32_t type, bool drawAsQuad, float screenRectHeight)
{
    if (drawAsQuad || type == kLightDirectional || type == kLightArea)
        return kLightShapeQuad;
    if (type == kLightSpot)
        return kLightShapePyramid;
    // The height is a share of the viewport: a point light taller than a quarter of it gets the
    // finer mesh, where the corners of the coarse one would show more. Exactly 0.25 still gets the
    // coarse mesh.
    return screenRectHeight > 0.25f ? kLightShapeFineSphere : kLightShapeCoarseSphere;
}

namespace
{
// Instance IDs of the light meshes: a mesh unloaded since is loaded again.
int32_t s_LightMeshIDs[4] = {0, 0, 0, 0};

// The names are indexed by shape value and slot 0, the quad, has no mesh, so this order must stay
// in step with DeferredLightShape.
void LoadLightVolumeMeshes()
{
    static const char* const kNames[4] = {nullptr, "pyramid.fbx", "icosahedron.fbx", "icosphere.fbx"};
    for (int32_t i = 1; i < 4; ++i)
    {
        if (Object::IDToPointer(s_LightMeshIDs[i]) != nullptr)
            continue;
        Mesh* mesh = ResourceManager::GetBuiltinResource<Mesh>(kNames[i]);
        // A failed load stores 0, so the next call tries again.
        s_LightMeshIDs[i] = mesh != nullptr ? mesh->GetInstanceID() : 0;
    }
}

// The result may refer to the caller's fallback, which must therefore live as long as the
// reference is used.
GlobalShaderState& PassContextOr(GlobalShaderState& fallback)
{
    GlobalShaderState* context = GetGlobalShaderStatePtr();
    return context != nullptr ? *context : fallback;
}

void SetGlobalFloat(GlobalShaderState& context, const char* name, float value)
{
    // Without a property sheet the value is dropped silently; SetGlobalVector does the same.
    if (context.properties != nullptr)
        context.properties->SetFloat(FastPropertyName(name), value);
}

void SetGlobalVector(GlobalShaderState& context, FastPropertyName name, float x, float y, float z, float w)
{
    if (context.properties != nullptr)
        context.properties->SetVector(name, x, y, z, w);
}

void SetBuiltinFadeVector(const char* name, const float value[4])
{
    SetBuiltinVector(name, value[0], value[1], value[2], value[3]);
}

// Builds one state with the same settings for front and back faces. Note the argument order after
// compare: pass, fail, depth fail. The integers are narrowed to bytes, so they must lie in 0 to
// 255.
const DeviceStencilState* MakeStencil(GfxDevice& device, bool enabled, int32_t readMask, int32_t writeMask,
                                      int32_t compare, int32_t pass, int32_t fail, int32_t depthFail)
{
    GfxStencilState s;
    s.enabled = enabled ? 1 : 0;
    s.readMask = (uint8_t)readMask;
    s.writeMask = (uint8_t)writeMask;
    s.frontCompare = s.backCompare = (uint8_t)compare;
    s.frontPass = s.backPass = (uint8_t)pass;
    s.frontFail = s.backFail = (uint8_t)fail;
    s.frontDepthFail = s.backDepthFail = (uint8_t)depthFail;
    return device.CreateStencilState(s);
}

// Builds whole raster and depth states with the other fields at their defaults, so it replaces
// both states a material pass has set, not just the values named.
void SetRasterAndDepth(GfxDevice& device, int32_t cull, int32_t compare, bool write)
{
    GfxRasterState raster;
    raster.cullMode = cull;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxDepthState depth;
    depth.write = write ? 1 : 0;
    depth.compare = (uint8_t)compare;
    device.SetDepthState(device.CreateDepthState(depth));
}

// This replaces the entire blend state, not just the write mask. A material pass whose blending
// matters has to be applied after it.
void SetColorWrites(GfxDevice& device, uint32_t mask)
{
    GfxBlendState blend;
    blend.colorWriteMask = mask;
    device.SetBlendState(device.CreateBlendState(blend));
}

// What stays the same for all lights of one DrawLights call. The entry point fills in the target,
// material and fade; DrawLights itself sets the camera ID, the shadow quality and the disabled
// stencil. The pointers are borrowed and must outlive that call.
struct LightDrawState
{
    CameraRenderLoop* loop = nullptr;
    // The camera's and lights' callbacks may destroy the camera, and the loop with it: its instance ID
    // is looked up after them, and nothing more is drawn once it is gone.
    int32_t cameraID = 0;
    bool CameraGone() const { return !CameraStillThere(cameraID); }
    // The quality level's shadows setting (0 none, 1 hard only, 2 hard and soft).
    int32_t qualityShadows = 0;
    // Objects drawn forward later receive shadows: their loop may reuse the maps made here.
    bool forwardShadows = false;
    // Bound while shadow maps are rendered, so that the previous light's stencil test cannot cut
    // into them.
    const DeviceStencilState* disabledStencil = nullptr;
    GlobalShaderState* passContext = nullptr;
    // This surface belongs to lightingTexture; the two must be set together, since both are passed
    // when the target is bound again.
    RenderSurfaceBase* lightingColor = nullptr;
    RenderSurfaceBase* cameraDepth = nullptr;
    RenderTexture* lightingTexture = nullptr;
    const LightLayerStencilMap* layers = nullptr;
    Vexel::Material* material = nullptr;
    // Deferred shading: pass 0 with the blend floats; pre-pass: pass 1 (HDR) or 0.
    bool prePass = false;
    bool hdr = false;
    // Four floats owned by the caller. The last two go to either the lightmap fade or the shadow
    // data, depending on the pass.
    const float* fade = nullptr;
};

// Draws the light's shape with whatever pass, stencil and raster state is bound. It serves both
// the stencil marking and the light passes, so it must not change those states itself.
void DrawLightGeometry(LightDrawState& state, const ActiveLight& active, const Light& light, bool drawAsQuad,
                       const ShaderDesc::VertexChannels* channels)
{
    // Null channels mean that no pass was applied, so there is nothing to draw with.
    if (channels == nullptr)
        return;
    CameraRenderLoop& loop = *state.loop;
    const DeferredLightShape shape = GetDeferredLightShape(active.type, drawAsQuad, active.screenRect[3]);
    if (shape == kLightShapeQuad)
    {
        // The rectangle is x, y, width and height: {0.25, 0.5, 0.5, 0.25} covers x from 0.25 to
        // 0.75 and y from 0.5 to 0.75. The last argument puts the corner rays just beyond the near
        // plane, at 0.3003 for a near distance of 0.3.
        const float* r = active.screenRect;
        DrawViewportQuad(loop, channels, r[0], r[0] + r[2], r[1], r[1] + r[3],
                         loop.GetCamera().GetProjectionNear() * 1.001f);
        return;
    }
    // A lookup only; the entry points must have loaded the meshes before any light is drawn.
    Mesh* mesh = dynamic_cast<Mesh*>(Object::IDToPointer(s_LightMeshIDs[shape]));
    if (mesh == nullptr)
    {
        // Bad built-in data: only the lights of this shape go undrawn.
        static const char* const kMessages[4] = {
            nullptr, "The built-in light mesh \"pyramid.fbx\" is missing: spot lights are not drawn",
            "The built-in light mesh \"icosahedron.fbx\" is missing: point lights are not drawn",
            "The built-in light mesh \"icosphere.fbx\" is missing: point lights are not drawn"};
        ReportLogMessageOnce(kMessages[shape], kLogModeWarning, 0);
        return;
    }
    Matrix4x4f matrix;
    const float range = light.GetRange();
    const Vector3f position = light.GetWorldPosition();
    if (shape == kLightShapePyramid)
    {
        const float cotangent = light.GetSpotCotangent();
        // Dividing by the cotangent of the angle gives the half-width at full range: range 10 and
        // cotangent 2 give 5. A cotangent of 0 would divide by zero, so the range is used as the
        // width instead.
        const float side = cotangent != 0.0f ? range / cotangent : range;
        // The light's rotation and position without scale: its world-to-local inverted.
        Matrix4x4f localToWorld;
        InvertMatrix4x4Full(&light.GetWorldToLocal(), &localToWorld);
        Matrix4x4f unscaled = localToWorld;
        for (int32_t c = 0; c < 3; ++c)
        {
            // Length of one axis column. Dividing by it removes the scale and keeps the direction:
            // a column (0, 0, 2) becomes (0, 0, 1).
            const float length =
                std::sqrt(unscaled.Get(0, c) * unscaled.Get(0, c) + unscaled.Get(1, c) * unscaled.Get(1, c) +
                          unscaled.Get(2, c) * unscaled.Get(2, c));
            // A column of zero length is left as it is, because dividing would fill the matrix
            // with NaN.
            if (length > 0.0f)
                for (int32_t r = 0; r < 3; ++r)
                    unscaled.Get(r, c) /= length;
        }
        Matrix4x4f scale;
        scale.SetScale(Vector3f(side, side, range));
        // The scale applies first, in the light's own space, then the rotation and position. The
        // other way round would stretch the pyramid along world axes.
        matrix = unscaled * scale;
    }
    else
    {
        // A sphere needs no rotation, so the range as scale and the position as translation are
        // enough.
        matrix.SetScale(Vector3f(range, range, range));
        matrix.Get(0, 3) = position.x;
        matrix.Get(1, 3) = position.y;
        matrix.Get(2, 3) = position.z;
    }
    const VertexChannelBindings bindings = ShaderDesc::ToDeviceChannels(*channels);
    DrawMeshWithMatrix(bindings, *mesh, matrix, -1, 0);
}

// Applies the light material's pass and returns its vertex channels, which DrawLightGeometry
// needs. It sets device state, so a caller's own stencil, raster and depth settings must come
// after it.
const ShaderDesc::VertexChannels* ApplyLightPass(LightDrawState& state)
{
    if (state.prePass)
        return ApplyMaterialPass(*state.material, state.hdr ? 1 : 0, state.passContext);
    static const FastPropertyName kSrcBlend("_SrcBlend"), kDstBlend("_DstBlend");
    // The blend factors are material properties, so they have to be written before the pass is
    // applied.
    state.material->SetFloat(kSrcBlend, state.hdr ? 1.0f : 2.0f);
    state.material->SetFloat(kDstBlend, state.hdr ? 1.0f : 0.0f);
    return ApplyMaterialPass(*state.material, 0, state.passContext);
}

// The light's cookie, or the render settings' spot cookie, as the material's "_LightTexture0"; its
// mip bias is -8 while the light draws (sharp cookies on the light shapes' steep derivatives), and
// the previous bias comes back afterwards.
struct LightCookieBias
{
    // Stays 0 when the light has no cookie, which tells Restore there is nothing to put back.
    int32_t textureID = 0;
    float previousBias = 0.0f;

    void Set(const Light& light, Vexel::Material& material)
    {
        static const FastPropertyName kLightTexture0("_LightTexture0");
        Texture* cookie = dynamic_cast<Texture*>(Object::IDToPointer(light.GetCookieTextureID()));
        if (cookie == nullptr)
            if (const RenderSettings* render = GetRenderSettingsPtr())
                cookie = render->GetSpotCookie();
        // A spot light samples its cookie always: without one it is white.
        if (cookie == nullptr && light.GetType() == kLightSpot)
            cookie = GetBuiltinWhiteTexture();
        // Set even when null, so that the cookie of the light drawn before does not stay on the
        // shared material.
        material.SetTexture(kLightTexture0, cookie);
        if (cookie == nullptr)
            return;
        textureID = cookie->GetInstanceID();
        // Read before the bias is changed. The texture is shared, so each Set must be paired with
        // a Restore on every way out, or the cookie keeps the -8 bias.
        previousBias = cookie->GetSettings().m_MipBias;
        cookie->SetMipMapBias(-8.0f);
    }
    // By instance ID: the light's command buffers run between Set and Restore.
    void Restore()
    {
        if (Texture* cookie = dynamic_cast<Texture*>(Object::IDToPointer(textureID)))
            cookie->SetMipMapBias(previousBias);
        // Cleared so that a second Restore cannot write an outdated bias.
        textureID = 0;
    }
};

RenderTexture* ResolveRenderTexture(int32_t id)
{
    return id != 0 ? dynamic_cast<RenderTexture*>(Object::IDToPointer(id)) : nullptr;
}

// The light's shadows for its passes: the cached record, or the map rendered now (a directional
// light's collected into the screen-space mask). Returns the texture to give back to the pool after
// the light (its instance ID), or 0; the shadow keywords are those of what the light samples.
int32_t SetupDeferredLightShadows(LightDrawState& state, const LightShadowSetup& setup,
                                  const ActiveLight& active, const Light& light)
{
    GlobalShaderState& context = *state.passContext;
    // The keywords may still be on from the light before, so they are switched off explicitly, not
    // just left alone.
    if (state.qualityShadows == 0 || (setup.job == nullptr && setup.cached == nullptr))
    {
        SetNoShadowKeywords(context.keywords);
        return 0;
    }
    CameraRenderLoop& loop = *state.loop;
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    const int32_t type = light.GetType();
    // Quality 1 caps the light's own setting at 1, so a light asking for 2 gets 1; at higher
    // quality the light's setting is used as it is.
    const int32_t shadowType =
        state.qualityShadows == 1 ? std::min(light.GetShadows(), 1) : light.GetShadows();
    const float strength = light.m_ShadowStrength;
    SetShadowKeywords(context.keywords, type, shadowType, false, true);
    int32_t release = 0;
    {
        // Lives for this block only, so each way out of it, the early returns included, puts back
        // the view and projection that shadow rendering replaces.
        DeviceViewProjectionState savedMatrices(device);
        device.SetViewMatrix(loop.GetWorldToCameraMatrix());
        device.SetStencilState(state.disabledStencil, 0);

        ShadowCascadeParams record;
        const bool cached = setup.cached != nullptr;
        // A cached record is copied and its texture still belongs to the cache; a fresh one must
        // end up in the cache or be released.
        if (cached)
            record = *setup.cached;
        else
            RenderShadowMapRecord(*setup.job, &context, record);
        RenderTexture* sampled = ResolveRenderTexture(record.renderTextureID);
        // With the camera gone the map can be neither sampled nor cached, so its ID goes to the
        // caller to be released. A cached record ran no rendering here and needs no such test.
        if (!cached && state.CameraGone())
            return record.renderTextureID;
        const bool directional = type == kLightDirectional;
        // The light's command buffers around its map may have destroyed it.
        Light* alive = active.GetLight();
        if (sampled != nullptr)
        {
            // Matrices, "_LightPositionRange" of a point light and the offsets of the map's size.
            SetupLightShadowSampling(loop, active, sampled, record.worldToShadow, &context);
            // With strength 0.8 this is 0.2, the share of light left in full shadow. The fade
            // parts are zero for now; RenderDeferredLight writes the vector again for each of its
            // passes.
            SetBuiltinVector("_LightShadowData", 1.0f - strength, 0.0f, 0.0f, 0.0f);
            if (directional)
            {
                SetCascadeShadowParams(record.worldToShadow, record.cascadeCount, record.splitDistances,
                                       record.splitSpheres, context.keywords);
                if (!cached && alive != nullptr)
                {
                    // The map goes back to the pool inside the collection: the mask takes its place.
                    sampled =
                        CollectScreenSpaceShadows(camera, *alive, sampled, shadowType, context.keywords);
                    // Looked up again because the collection can run command buffers too, and the
                    // light serves as the cache key below.
                    alive = active.GetLight();
                    // From here on the record names the mask, so that caching or releasing deals
                    // with the texture that still belongs to this light.
                    record.renderTextureID = sampled != nullptr ? sampled->GetInstanceID() : 0;
                    if (state.CameraGone())
                        return record.renderTextureID;
                }
                else if (!cached)
                {
                    // The light is gone, so no mask can be collected. The map is handed back for
                    // release, and the null texture turns the shadow keywords off below.
                    release = record.renderTextureID;
                    sampled = nullptr;
                }
                else if (!GetGraphicsCaps().hasScreenSpaceShadows)
                    // Without screen-space shadows the forward loop caches the map itself, which the
                    // deferred lights cannot sample.
                    sampled = nullptr;
                else
                    SetShadowKeywords(context.keywords, type, shadowType, true, true);
            }
        }
        // A fresh texture gets exactly one owner: the cache when forward objects may reuse it,
        // otherwise the caller through release. Cached textures skip this step, as the cache
        // already owns them.
        if (sampled != nullptr && !cached)
        {
            // A directional light needs one thing more than the others: a device that caches
            // directional shadows.
            const bool keep =
                state.forwardShadows && (GetGraphicsCaps().cachesDirectionalShadows || !directional);
            CameraShadowCache* cache = keep && alive != nullptr ? loop.GetShadowMapCache() : nullptr;
            if (cache != nullptr)
                cache->Insert(alive, record);
            else
                release = sampled->GetInstanceID();
        }
        static const FastPropertyName kShadowMapTexture("_ShadowMapTexture");
        // The texture is set both globally and on the light material. Without one the keywords set
        // earlier must be undone, or the shader would sample a map that is not there.
        if (sampled != nullptr)
        {
            SetGlobalRenderTextureProperty(sampled, kShadowMapTexture);
            state.material->SetTexture(kShadowMapTexture, sampled);
        }
        else
            SetNoShadowKeywords(context.keywords);
    }
    // Shadow rendering may leave the flip on, which would swap the faces culled on the light
    // shapes drawn next.
    device.SetWorldWindingFlip(false);
    return release;
}

// One light; false when nothing was drawn for it.
bool RenderDeferredLight(LightDrawState& state, const LightShadowSetup& setup)
{
    // Draws a light in fixed steps: constants and cookie, shadows, target, optional marking,
    // passes, clean-up. What the shadow step borrows and the cookie's bias must be given back on
    // both ways out that follow it.
    const ActiveLight& active = *setup.light;
    Light* light = active.GetLight();
    if (light == nullptr)
        return false;
    GfxDevice& device = GetGfxDevice();
    GlobalShaderState& context = *state.passContext;
    const int32_t type = light->GetType();
    const int32_t passMode =
        GetDeferredLightPassMode(type, light->GetActuallyLightmapped(), light->GetLightmapping());

    SetLightKeyword(*light, context.keywords);
    WriteLightMatrix(*light);
    SetColorAndCookie(*light, 1.0f);
    LightCookieBias cookie;
    cookie.Set(*light, *state.material);

    const bool volumeLight = type == kLightSpot || type == kLightPoint;
    // A volume cut by both the near and far planes has no complete set of faces left to draw, so
    // it falls back to its screen rectangle. A directional light has no volume at all.
    const bool drawAsQuad = (active.intersectsNear && active.intersectsFar) || type == kLightDirectional;
    const Vector3f position = light->GetWorldPosition();
    const Vector3f direction = light->GetWorldForward();
    const float range = light->GetRange();
    // Strength and culling mask are copied now because they are used after the shadow step, which
    // may destroy the light.
    const float shadowStrength = light->m_ShadowStrength;
    const uint32_t cullingMask = light->GetCullingMask();
    static const FastPropertyName kLightPos("_LightPos"), kLightDir("_LightDir"), kLightColor("_LightColor"),
        kLightTextureB0("_LightTextureB0");
    SetGlobalFloat(context, "_LightAsQuad", drawAsQuad ? 1.0f : 0.0f);
    // The w component is one over the range squared, 0.01 for a range of 10, so a shader can scale
    // squared distance without a division. A range of 0 gives 0, not a division by zero.
    SetGlobalVector(context, kLightPos, position.x, position.y, position.z,
                    range > 0.0f ? 1.0f / (range * range) : 0.0f);
    SetGlobalVector(context, kLightDir, direction.x, direction.y, direction.z, 0.0f);
    const ColorRGBA& color = light->GetFinalColor();
    SetGlobalVector(context, kLightColor, color.r, color.g, color.b, color.a);
    state.material->SetTexture(kLightTextureB0, static_cast<Texture*>(GetBuiltinAttenuationTexture()));

    // Runs before the target is bound and the stencil is set, since rendering a shadow map
    // replaces both.
    const int32_t releaseAfter = SetupDeferredLightShadows(state, setup, active, *light);
    // The light's command buffers around its shadow map may have destroyed it, or the camera.
    light = active.GetLight();
    if (state.CameraGone())
    {
        // The texture and the cookie outlive the camera, so both are put right even though nothing
        // is drawn.
        if (RenderTexture* texture = ResolveRenderTexture(releaseAfter))
            if (TempBufferPool* pool = GetTempBufferPool())
                pool->ReleaseTempBuffer(texture);
        cookie.Restore();
        return false;
    }

    // The lighting target with the camera's depth and stencil.
    if (device.GetActiveRenderColorSurface(0) != state.lightingColor ||
        device.GetActiveRenderDepthSurface() != state.cameraDepth || device.GetActiveRenderTargetCount() != 1)
    {
        RenderTexture* textures[1] = {state.lightingTexture};
        RenderTexture::SetActiveTargets(1, &state.lightingColor, state.cameraDepth, textures, 0, -1, 0);
    }

    // After the shadow map and the binding: the camera's values the passes draw with.
    SetCameraClipToWorld(state.passContext);

    const DeferredLightPasses passes = GetDeferredLightPasses(passMode);
    const int32_t excluded = GetLightExcludedStencilBits(cullingMask, *state.layers);
    bool marked = false;
    // Marking is limited to mode 0 spot and point lights lying wholly between the near and far
    // planes; a volume clipped by either plane lacks some of the faces the marking relies on.
    if (light != nullptr && volumeLight && passMode == 0 && !active.intersectsNear && !active.intersectsFar)
    {
        const ShaderDesc::VertexChannels* channels = SetupStencilVolumeMarking(
            device, state.passContext, excluded, kStencilGeometry | kStencilNoBakedLight);
        DrawLightGeometry(state, active, *light, false, channels);
        // Marking turned colour writes off, and with them off the light passes would leave no
        // trace.
        SetColorWrites(device, 15);
        // From here on the passes test the mark bit and write to it, through
        // GetDeferredLightStencil.
        marked = true;
    }

    // The light test sits in the loop condition because the light may have died in the shadow step
    // while the camera lived; the passes are then skipped and the clean-up below still runs.
    for (int32_t i = 0; light != nullptr && i < passes.passCount; ++i)
    {
        const float* f = state.fade;
        const bool first = i == 0 || passMode == 0;
        // The last two fade values go to one vector per pass. With fade {a, b, c, d} the first
        // pass has lightmap fade (a, b, 0, 0) and shadow data ending in c, d; the second pass of
        // mode 2 has (a, b, c, d) and shadow data ending in 0, 0.
        const float lightmapFade[4] = {f[0], f[1], first ? 0.0f : f[2], first ? 0.0f : f[3]};
        SetBuiltinFadeVector("vexel_LightmapFade", lightmapFade);
        const float shadowData[4] = {1.0f - shadowStrength, f[1], first ? f[2] : 0.0f, first ? f[3] : 0.0f};
        SetBuiltinFadeVector("_LightShadowData", shadowData);
        // Applied after the fade vectors are written and before the stencil, raster and depth
        // states, which must override those of the material pass.
        const ShaderDesc::VertexChannels* channels = ApplyLightPass(state);
        const DeferredLightStencil s = GetDeferredLightStencil(passMode, i, excluded, marked, passes);
        // The same operation is given for pass, fail and depth fail, so what happens to the mark
        // bit does not depend on the depth test.
        device.SetStencilState(
            MakeStencil(device, true, s.readMask, s.writeMask, 3, s.operation, s.operation, s.operation),
            s.reference);
        // When only the near plane cuts the volume, the faces towards the camera are clipped away
        // where it matters, so a different pair of cull and depth-compare values is used.
        if (volumeLight && active.intersectsNear && !active.intersectsFar)
            SetRasterAndDepth(device, 1, 5, false);
        else
            SetRasterAndDepth(device, 2, 4, false);
        DrawLightGeometry(state, active, *light, drawAsQuad, channels);
    }

    // Released only now, after the last pass that samples it.
    if (RenderTexture* texture = ResolveRenderTexture(releaseAfter))
        if (TempBufferPool* pool = GetTempBufferPool())
            pool->ReleaseTempBuffer(texture);
    static const FastPropertyName kShadowMapTexture("_ShadowMapTexture");
    // The material is shared by all lights, so it must not keep pointing to a texture the pool may
    // hand to someone else.
    state.material->SetTexture(kShadowMapTexture, nullptr);
    cookie.Restore();
    return true;
}

// Both loops' light steps around the lights; returns how many lights were drawn.
int32_t DrawLights(LightDrawState& state, LightShadowSetups& setups)
{
    // Brackets the lights with camera events 6 and 7 and leaves the keywords, stencil, matrices
    // and wireframe in order afterwards, whether or not the camera survived.
    GfxDevice& device = GetGfxDevice();
    const bool wireframe = device.GetWireframe();
    // Light shapes must be filled, since as wireframes they would light only the pixels under
    // their edges.
    device.SetWireframe(false);
    device.SetWorldWindingFlip(false);
    const DeviceStencilState* disabled = MakeStencil(device, false, 255, 255, 8, 0, 0, 0);
    state.disabledStencil = disabled;
    const QualitySettings* quality = GetQualitySettingsPtr();
    // Without quality settings the value is 0 and no light gets shadows.
    state.qualityShadows = quality != nullptr ? quality->GetCurrent().shadows : 0;
    int32_t drawn = 0;
    {
        DeviceMatrixState savedMatrices(device);
        // The quads and the shape matrices are given in world or viewport terms, so no object
        // matrix may be left over from earlier draws.
        device.SetWorldMatrix(Matrix4x4f());
        // Set before the first event, because CameraGone has nothing to look up until then. The
        // entry points leave it at 0 and may ask CameraGone once DrawLights has returned.
        state.cameraID = state.loop->GetCamera().GetInstanceID();
        // Compared again after the lights. Buffers that the lights run do not go through
        // RunCameraEvent, so a changed count is the sign that entries must be checked once more.
        const uint32_t runsBefore = GetCommandBufferListRunCount();
        // False means that the buffers of this event destroyed the camera; no light is drawn then.
        if (RunCameraEvent(*state.loop, 6))
        {
            // The camera is tested before each light, so one destroyed during a light stops all
            // the rest, the main light included.
            for (const LightShadowSetup& setup : setups.lights)
                if (!state.CameraGone() && setup.light != nullptr && RenderDeferredLight(state, setup))
                    ++drawn;
            if (!state.CameraGone() && setups.hasMainLight && setups.mainLight.light != nullptr &&
                RenderDeferredLight(state, setups.mainLight))
                ++drawn;
        }
        // The pass context does not belong to the camera, so the keywords are reset even when the
        // camera is gone.
        SetNoShadowKeywords(state.passContext->keywords);
        device.SetStencilState(disabled, 0);
        // The lights' callbacks may have destroyed what the entries drawn after the lights use.
        if (!state.CameraGone() && RunCameraEvent(*state.loop, 7) &&
            GetCommandBufferListRunCount() != runsBefore)
            state.loop->DropDestroyedEntries();
    }
    device.SetWireframe(wireframe);
    return drawn;
}
} // namespace

Mesh* GetLightVolumeMesh(DeferredLightShape shape)
{
    if (shape == kLightShapeQuad)
        return nullptr;
    // Loads on demand, so callers need no earlier set-up. The result is null for the quad, and
    // also when the built-in mesh cannot be found.
    LoadLightVolumeMeshes();
    return dynamic_cast<Mesh*>(Object::IDToPointer(s_LightMeshIDs[shape]));
}

// Read the product from right to left: undo the vertical flip, go from clip to view space, change
// the sign of z, then go to world space.
Matrix4x4f ComputeCameraClipToWorld(const Matrix4x4f& cameraToWorld, const Matrix4x4f& inverseProjection,
                                    float projectionFlip)
{
    Matrix4x4f flipZ;
    flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    Matrix4x4f flipY;
    // With a negative projection flip, clip y of 0.5 is read as -0.5; otherwise y passes through
    // unchanged.
    flipY.SetScale(Vector3f(1.0f, projectionFlip < 0.0f ? -1.0f : 1.0f, 1.0f));
    return cameraToWorld * flipZ * inverseProjection * flipY;
}

// Uses the built-in values as they are at the time of the call, so the camera's own matrices must
// be current. RenderDeferredLight therefore calls it after the shadow step has restored them.
void SetCameraClipToWorld(GlobalShaderState* passContext)
{
    if (passContext == nullptr || passContext->properties == nullptr)
        return;
    static const FastPropertyName kClipToWorld("_CameraClipToWorld");
    // The positions are looked up once and kept. If either name is not found, nothing is written.
    static int32_t cameraToWorld = -1, inverseProjection = -1;
    if (cameraToWorld < 0)
    {
        FindBuiltinMatrixParam("_CameraToWorld", &cameraToWorld);
        FindBuiltinMatrixParam("vexel_CameraInvProjection", &inverseProjection);
    }
    if (cameraToWorld < 0 || inverseProjection < 0)
        return;
    const BuiltinShaderParamValues& values = GetBuiltinShaderParamValues();
    passContext->properties->SetMatrix(
        kClipToWorld,
        ComputeCameraClipToWorld(values.matrices[cameraToWorld], values.matrices[inverseProjection],
                                 values.vectors[kShaderVecProjectionParams].x));
}

void GetCameraTargetSurfaces(CameraRenderLoop& loop, RenderTexture*& target, RenderSurfaceBase*& color,
                             RenderSurfaceBase*& depth)
{
    GfxDevice& device = GetGfxDevice();
    target = dynamic_cast<RenderTexture*>(Object::IDToPointer(loop.GetCamera().GetCurrentTargetTextureID()));
    // A target that is not created yet counts as none: the back buffer's surfaces are returned and
    // target is set to null, so the three results always agree.
    if (target != nullptr && target->IsCreated())
    {
        color = target->GetColorSurface();
        depth = target->GetDepthSurface();
        return;
    }
    target = nullptr;
    color = device.GetBackBufferColorSurface();
    depth = device.GetBackBufferDepthSurface();
}

// Draws a rectangle given in viewport coordinates from 0 to 1. The depth does not place the quad;
// it is the distance at which the camera-space point of each corner is computed for the shader.
void DrawViewportQuad(CameraRenderLoop& loop, const ShaderDesc::VertexChannels* channels, float x0, float x1,
                      float y0, float y1, float depth)
{
    if (channels == nullptr)
        return;
    GfxDevice& device = GetGfxDevice();
    Camera& camera = loop.GetCamera();
    // Restores the matrices on return, since the projection below replaces the camera's.
    DeviceMatrixState saved(device);
    SetFullScreenOrthoProjection(0, device, 0.0f, camera.GetProjectionFar());
    device.SetWorldMatrix(Matrix4x4f());
    const VertexChannelBindings bindings = ShaderDesc::ToDeviceChannels(*channels);
    // The corners run round the rectangle, lower left, upper left, upper right, lower right.
    // Another order would twist the quad or reverse its winding.
    const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    device.ImmediateBegin(kPrimitiveQuads, &bindings);
    for (const auto& c : corners)
    {
        // The normal carries the camera-space position of the corner at the given depth and the
        // texture coordinate its viewport position; both are interpolated across the rectangle.
        float cx = 0.0f, cy = 0.0f;
        camera.ViewportToCameraXY(Vector3f(c[0], c[1], depth), cx, cy);
        // Normal and texture coordinate come before the vertex, because in immediate mode the
        // vertex call emits the attributes set so far.
        device.ImmediateNormal(cx, cy, depth);
        device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
        device.ImmediateVertex(c[0], c[1], 0.0f);
    }
    device.ImmediateEnd();
}

// Sets up everything for marking but draws nothing: the caller draws the light's shape with the
// returned channels, then turns colour writes back on and sets its own stencil, raster and depth
// states.
const ShaderDesc::VertexChannels* SetupStencilVolumeMarking(GfxDevice& device, GlobalShaderState* passContext,
                                                            int32_t excludedBits, int32_t baseReference)
{
    // Any simple pass will do here, as no colour is written. Without a scratch material the
    // channels are null and DrawLightGeometry draws nothing.
    Vexel::Material* scratch = GetSharedScratchMaterial();
    const ShaderDesc::VertexChannels* channels =
        scratch != nullptr ? ApplyMaterialPass(*scratch, 0, passContext) : nullptr;
    SetColorWrites(device, 0);
    SetRasterAndDepth(device, 0, 4, false);
    // Of the three operations only the one for depth failure is non-zero, and the write mask lets
    // it touch nothing but the mark bit. With excluded bits a different comparison is used, with
    // those bits added to the reference.
    device.SetStencilState(
        MakeStencil(device, true, 255, kStencilVolumeMark, excludedBits != 0 ? 6 : 8, 0, 0, 5),
        excludedBits | baseReference);
    return channels;
}

// Deferred shading's way in: lights are drawn straight into gbuffer[3] with the camera's own depth
// and stencil surface.
void RenderDeferredLights(CameraRenderLoop& loop, LightShadowSetups& setups, RenderTexture* const gbuffer[4],
                          const float fade[4], const LightLayerStencilMap& layers, bool forwardShadows,
                          Vexel::Material* lightMaterial)
{
    // Returning here also skips the camera events that DrawLights runs around the lights.
    if (lightMaterial == nullptr || gbuffer[3] == nullptr)
        return;
    LoadLightVolumeMeshes();
    static const FastPropertyName kNormals("_CameraNormalsTexture");
    if (gbuffer[2] != nullptr)
        SetGlobalRenderTextureProperty(gbuffer[2], kNormals);
    // Declared at function level because state.passContext may point to it until DrawLights
    // returns.
    GlobalShaderState fallback;
    LightDrawState state;
    state.loop = &loop;
    state.passContext = &PassContextOr(fallback);
    RenderTexture* target = nullptr;
    RenderSurfaceBase* targetColor = nullptr;
    GetCameraTargetSurfaces(loop, target, targetColor, state.cameraDepth);
    state.lightingTexture = gbuffer[3];
    state.lightingColor = gbuffer[3]->GetColorSurface();
    state.layers = &layers;
    state.material = lightMaterial;
    state.prePass = false;
    // Selects the blend factors in ApplyLightPass, so it must fit what the lighting texture was
    // filled with.
    state.hdr = loop.GetCamera().GetUsingHDR();
    state.fade = fade;
    state.forwardShadows = forwardShadows;
    DrawLights(state, setups);
}

// The pre-pass way in. It returns the texture that holds the lights, which is also stored in slot
// 8, or a small neutral one when no light was drawn. Null means that the camera is gone or no
// buffer could be made.
RenderTexture* RenderPrePassLights(CameraRenderLoop& loop, LightShadowSetups& setups,
                                   const RenderTexture* cameraTarget, RenderTexture* depthTexture,
                                   RenderTexture* normals, const float fade[4],
                                   const LightLayerStencilMap& layers, bool forwardShadows)
{
    GraphicsSettings* settings = GetGraphicsSettings();
    Vexel::Material* material =
        settings != nullptr ? GetCustomRenderPathMaterial(settings->m_LegacyDeferred,
                                                          GetRenderPathMaterialSlots().legacyDeferred, 2)
                            : nullptr;
    GfxDevice& device = GetGfxDevice();
    const bool hdr = loop.GetCamera().GetUsingHDR();
    // The value that stands for no light: 0 in HDR and 1 otherwise. The small buffer at the end is
    // filled with the same value, so the final pass reads both alike.
    const float clear[4] = {hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f};
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* lightBuffer = nullptr;
    int32_t drawn = 0;
    // If any of these is missing, the whole light step is skipped and drawn stays 0, which leads
    // to the neutral buffer below.
    if (material != nullptr && normals != nullptr && pool != nullptr)
    {
        LoadLightVolumeMeshes();
        static const FastPropertyName kNormals("_CameraNormalsTexture");
        if (GetGraphicsCaps().canSampleDepthBuffer)
            SetCameraDepthTextureGlobal(depthTexture, cameraTarget);
        SetGlobalRenderTextureProperty(normals, kNormals);
        const int32_t format = hdr ? device.GetDefaultLinearRenderTextureFormat() : 0;
        lightBuffer = pool->GetTempBuffer(-1, -1, 0, format, 0, TempBufferPool::kReadWriteLinear, 1);
        // A buffer that cannot be created still belongs to the pool and is given back before it is
        // forgotten.
        if (lightBuffer != nullptr && !lightBuffer->Create())
        {
            pool->ReleaseTempBuffer(lightBuffer);
            lightBuffer = nullptr;
        }
        if (lightBuffer == nullptr)
            ReportLogMessageOnce("The light buffer cannot be made: the light pre-pass draws without lights",
                                 kLogModeWarning, 0);
        else
        {
            lightBuffer->SetName("Light Buffer");
            lightBuffer->SetFilterMode(0);
            GlobalShaderState fallback;
            LightDrawState state;
            state.loop = &loop;
            state.passContext = &PassContextOr(fallback);
            RenderTexture* target = nullptr;
            RenderSurfaceBase* targetColor = nullptr;
            GetCameraTargetSurfaces(loop, target, targetColor, state.cameraDepth);
            state.lightingTexture = lightBuffer;
            state.lightingColor = lightBuffer->GetColorSurface();
            RenderTexture* textures[1] = {lightBuffer};
            // Bound before DrawLights because the buffer must be cleared first. The first light
            // then finds its target already in place unless something has changed it in between.
            RenderTexture::SetActiveTargets(1, &state.lightingColor, state.cameraDepth, textures, 0, -1, 4);
            device.Clear(1, clear, 1.0f, 0);
            state.layers = &layers;
            state.material = material;
            state.prePass = true;
            state.hdr = hdr;
            state.fade = fade;
            state.forwardShadows = forwardShadows;
            drawn = DrawLights(state, setups);
            // The loop is gone with the camera, so slot 8 cannot be written. No slot owns the
            // buffer yet, so it is released here directly.
            if (state.CameraGone())
            {
                pool->ReleaseTempBuffer(lightBuffer);
                return nullptr;
            }
            // From here on the slot owns the buffer, and ReleaseBuiltinRenderTextures gives it
            // back to the pool.
            SetBuiltinRenderTexture(loop, 8, lightBuffer);
        }
    }
    // The light passes left their own fade in this vector. It is set again for the draws that
    // follow, with 1 in the last two components.
    const float fadeAfter[4] = {fade[0], fade[1], 1.0f, 1.0f};
    SetBuiltinFadeVector("vexel_LightmapFade", fadeAfter);
    // A buffer that at least one light was drawn into is kept. Without a pool there is no buffer,
    // and null is returned.
    if (drawn > 0 || pool == nullptr)
        return lightBuffer;
    // No light drawn: the final pass reads a small buffer of the neutral light.
    if (lightBuffer != nullptr)
    {
        // The slot is emptied before the release; otherwise ReleaseBuiltinRenderTextures would
        // give the same buffer back a second time.
        SetBuiltinRenderTexture(loop, 8, nullptr);
        pool->ReleaseTempBuffer(lightBuffer);
    }
    // One flat colour is all it has to hold, so 16 by 16 pixels replace a buffer of the full size.
    RenderTexture* fake = pool->GetTempBuffer(16, 16, 0, 0, 0, TempBufferPool::kReadWriteLinear, 1);
    if (fake == nullptr || !fake->Create())
    {
        // The request can succeed and the creation still fail; in that case the buffer must go
        // back to the pool.
        if (fake != nullptr)
            pool->ReleaseTempBuffer(fake);
        return nullptr;
    }
    fake->SetName("Fake Light Buffer");
    // This leaves the small buffer as the active target, so the caller has to bind its own before
    // it draws on.
    RenderTexture::SetActive(fake, 0, -1, 0);
    device.Clear(1, clear, 1.0f, 0);
    SetBuiltinRenderTexture(loop, 8, fake);
    return fake;
}
