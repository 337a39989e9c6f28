/*
 * Turns a finished shadow-map job into a shadow map on the main thread. RenderShadowMap takes a
 * temporary render texture, waits for the worker, then sets up each cube face, cascade tile or the
 * spot view in turn and calls RenderShadowCasters for it. That function picks the casters whose
 * mask matches the view, sorts their passes by a packed key so that equal state lies together, and
 * feeds them to a batch queue. The two share the header, the device state and the built-in light
 * vectors, so a view's matrices, bias and viewport must be set before its casters are drawn.
 */
#include "Runtime/Camera/Shadows/ShadowMapRender.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/Shadows/ShadowMapJob.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
const FastPropertyName kWorldSpaceLightPos("_WorldSpaceLightPos0");
const FastPropertyName kLightPositionRange("_LightPositionRange");
const FastPropertyName kLightShadowBias("vexel_LightShadowBias");

// The value stays in the shared built-in table until it is overwritten, so it reaches every pass
// set afterwards. A name without a slot drops the write.
void SetBuiltinVector(const FastPropertyName& name, const Vector4f& value)
{
    if (Vector4f* slot = GetBuiltinShaderParamValues().GetVector(name.BuiltinIndex()))
        *slot = value;
}

Vector4f GetBuiltinVector(const FastPropertyName& name)
{
    const Vector4f* slot = GetBuiltinShaderParamValues().GetVector(name.BuiltinIndex());
    return slot != nullptr ? *slot : Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
}

// Unlike the built-in vectors, this one goes into the context's property sheet; without a context
// or a sheet nothing is written.
void SetProjectionParams(GlobalShaderState* passContext, const Vector4f& value)
{
    if (passContext != nullptr && passContext->properties != nullptr)
        passContext->properties->SetVector(GetShadowProjectionParamsName(), value);
}

// The light's buffers of one event; the light is looked up again, since a buffer's callbacks may
// destroy it.
void RunLightEvent(int32_t lightInstanceID, int32_t event, GlobalShaderState* passContext)
{
    Object* object = Object::IDToPointer(lightInstanceID);
    Light* light = object != nullptr ? dynamic_cast<Light*>(object) : nullptr;
    if (light != nullptr)
        ExecuteCommandBuffersForEvent(light->GetCommandBuffers(), event, passContext);
}

// Depth 1 and white are what a texel without a caster holds, so a tile that nothing is drawn into
// reads as lit.
void ClearMap(GfxDevice& device)
{
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device.Clear(7, kWhite, 1.0f, 0);
}

// The caster is still the renderer the job copied (a script may have destroyed it since).
bool IsCasterAlive(const ShadowMapCaster& caster)
{
    if (caster.node.renderer == nullptr)
        return false;
    if (caster.node.instanceID == 0)
        return true;
    Object* object = Object::IDToPointer(caster.node.instanceID);
    Renderer* renderer = object != nullptr ? dynamic_cast<Renderer*>(object) : nullptr;
    // The address is compared as well as the ID, so an ID that now names a different renderer does
    // not pass.
    return renderer != nullptr && static_cast<BaseRenderer*>(renderer) == caster.node.renderer;
}

// The pass's shader and material are still there (objects without an instance ID are taken as they
// are, as the caster is).
bool IsCasterPassAlive(const ShadowCasterPass& pass)
{
    return (pass.materialID == 0 || Object::IDToPointer(pass.materialID) == pass.material) &&
           (pass.shaderID == 0 || Object::IDToPointer(pass.shaderID) == pass.shader);
}
} // namespace

// Bit 63 holds the two-sided flag, bits 32 to 62 the material key, bits 16 to 31 the geometry key
// and bits 0 to 13 the depth; bits 14 and 15 stay 0. RenderShadowCasters compares key >> 32 to
// decide whether a batch goes on, so moving a field across bit 32 changes what may share a batch.
uint64_t MakeShadowCasterSortKey(bool twoSided, uint32_t materialKey, int32_t geometryKey, float depth)
{
    // NaN compares false both ways: it sorts as the far end rather than as an undefined integer.
    const float clamped = std::isnan(depth) ? 1.0f : std::clamp(depth, 0.0f, 1.0f);
    // Depth 0.5 gives 8191.5, cut to 8191; depth 1 gives 16383, the largest value 14 bits can
    // hold.
    const uint64_t depthBits = (uint64_t)(int32_t)(clamped * 16383.0f) & 0x3FFFu;
    // The masks keep a wide or negative key out of its neighbour's bits: a geometry key of -1
    // becomes 0xFFFF and leaves the material bits alone.
    return (uint64_t)(twoSided ? 1u : 0u) << 63 | (uint64_t)(materialKey & 0x7FFFFFFFu) << 32 |
           (uint64_t)((uint32_t)geometryKey & 0xFFFFu) << 16 | depthBits;
}

// Works in two passes: the first collects one sort item per living caster pass of this view, the
// second walks the sorted items and changes device state only where a batch ends. The light bias
// vector must already hold this view's values, because it is read once before the drawing loop.
void RenderShadowCasters(ShadowMapJobHeader& header, int32_t viewIndex, GlobalShaderState* passContext)
{
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    // This is the camera's matrix, not the light's, so the depth in the sort key orders casters as
    // the camera sees them.
    const Matrix4x4f& clip = header.cameraInfo.viewProjection;

    dynamic_array<ShadowCasterSortItem> items(kMemTempAlloc);
    items.reserve(header.passes.size());
    for (size_t r = 0; r < header.ranges.size(); ++r)
    {
        const ShadowCasterRange& range = header.ranges[r];
        // Bit viewIndex selects the view: a mask of 5 puts a caster into cascades 0 and 2. Point
        // and spot lights use view 0.
        if ((range.cascadeMask & (1 << viewIndex)) == 0)
            continue;
        const ShadowMapCaster& caster = header.casters[(size_t)range.casterIndex];
        if (!IsCasterAlive(caster))
            continue;
        const Vector3f c = range.bounds.GetCenter();
        const float z = clip.Get(2, 0) * c.x + clip.Get(2, 1) * c.y + clip.Get(2, 2) * c.z + clip.Get(2, 3);
        const float w = clip.Get(3, 0) * c.x + clip.Get(3, 1) * c.y + clip.Get(3, 2) * c.z + clip.Get(3, 3);
        // Only z and w of the transformed bounds centre are needed. A w of 0 gives an infinity or
        // a NaN here, which the key function clamps or replaces.
        const float depth = z / w;
        for (int64_t p = range.firstPass; p < range.endPass; ++p)
        {
            const ShadowCasterPass& pass = header.passes[(size_t)p];
            if (!IsCasterPassAlive(pass))
                continue;
            const uint32_t materialKey = (uint32_t)pass.materialID;
            items.push_back(
                ShadowCasterSortItem{MakeShadowCasterSortKey(caster.twoSided, materialKey,
                                                             caster.node.renderer->GetGeometryKey(), depth),
                                     (int64_t)r, p});
        }
    }
    std::sort(items.begin(), items.end(),
              [](const ShadowCasterSortItem& a, const ShadowCasterSortItem& b) { return a.key < b.key; });
    // Counts passes per view, not casters: a caster with one pass that lies in two cascades adds 2
    // over the whole map.
    device.GetFrameStats().AddShadowCasters((int32_t)items.size());

    device.SetGlobalDepthBias(1.0f, 1.0f);
    SetLODFadeState(device, passContext, 0.0f);
    DrawBatchQueue queue(nullptr);
    const ShaderDesc::VertexChannels* channels = nullptr;
    bool haveBatch = false;
    uint64_t lastKey = 0;
    uint32_t lastCustom = 0;
    float lastFade = 0.0f;
    bool twoSidedState = false;
    const Vector4f bias = GetBuiltinVector(kLightShadowBias);
    for (const ShadowCasterSortItem& item : items)
    {
        const ShadowCasterRange& range = header.ranges[(size_t)item.rangeIndex];
        ShadowMapCaster& caster = header.casters[(size_t)range.casterIndex];
        const ShadowCasterPass& pass = header.passes[(size_t)item.passIndex];
        BaseRenderer& renderer = *caster.node.renderer;
        // The node is a copy, so a renderer that has moved since would be drawn at its old place.
        // The sort order and the view's mask still come from the older bounds.
        if (renderer.IsTransformDirty() || renderer.IsBoundsDirty())
        {
            renderer.UpdateTransformInfo();
            CullingRecord refreshed;
            renderer.GetCullingData(refreshed);
            caster.node.worldMatrix = renderer.GetWorldMatrix();
            caster.node.worldBounds = renderer.GetWorldBounds();
        }
        const ShaderPropertyBlock* custom = renderer.GetCustomProperties();
        const uint32_t customKey = custom != nullptr ? custom->GetHash() : 0;
        const float fade = range.lodFade;
        // The upper key half covers the two-sided flag and the material. Geometry and depth may
        // differ within a batch, while custom properties and LOD fade are not in the key and so
        // are compared separately.
        if (haveBatch && (item.key >> 32) == (lastKey >> 32) && customKey == lastCustom &&
            SameLODFade(fade, lastFade))
        {
            // The state still fits, but this shader must not be merged with its predecessors, so
            // they are drawn first and the pass stays set.
            if (pass.shader->IsBatchingDisabled(fade))
                queue.Flush();
        }
        else
        {
            // Casters already queued belong to the old state and must be drawn before any of it
            // changes.
            queue.Flush();
            haveBatch = true;
            lastKey = item.key;
            lastCustom = customKey;
            lastFade = fade;
            SetLODFadeState(device, passContext, fade);
            // Two-sided casters sort last, so the cull mode changes at most once per call; -1
            // removes the override.
            if (caster.twoSided != twoSidedState)
            {
                device.SetForceCullMode(caster.twoSided ? 0 : -1);
                twoSidedState = caster.twoSided;
            }
            SetOddNegativeScaleSign(device, (caster.node.transformType & 4) != 0);
            const uint8_t type = renderer.GetRendererType();
            const bool noNormalBias = type >= 5 && type <= 8;
            // These renderer types get no normal offset: z is zeroed just while the pass is set
            // and put back right after, so the next batch sees the view's own bias.
            if (noNormalBias)
                SetBuiltinVector(kLightShadowBias, Vector4f(bias.x, bias.y, 0.0f, bias.w));
            int32_t passIndex = pass.passIndex;
            ShaderDesc::Pass* casterPass = pass.shader->GetShadowCasterPass(pass.subShaderIndex, passIndex);
            // Without a caster pass the channels become null, and every item of this batch is then
            // skipped below.
            channels = casterPass != nullptr
                           ? pass.material->SetPassWithShader(casterPass, passContext, pass.shader, passIndex)
                           : nullptr;
            if (noNormalBias)
                SetBuiltinVector(kLightShadowBias, bias);
        }
        if (channels != nullptr)
            queue.Add(renderer, caster.node, pass.subsetIndex, channels);
    }
    // The last batch is still queued here. It has to be drawn before the matrices, depth bias and
    // cull mode are reset.
    queue.Flush();
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
    device.SetGlobalDepthBias(0.0f, 0.0f);
    device.SetForceCullMode(-1);
}

// Returns null without a buffer pool, a graphics device or a texture. On success the texture also
// leaves its instance ID in the header.
RenderTexture* RenderShadowMap(ShadowMapJobHeader& header, GlobalShaderState* passContext)
{
    TempBufferPool* pool = GetTempBufferPool();
    if (pool == nullptr || !IsGfxDevicePresent())
        return nullptr;
    RenderTexture* texture = pool->GetTempBuffer(header.width, header.height, 1, header.format,
                                                 header.cube ? TempBufferPool::kCube : 0u, 1, 1);
    if (texture == nullptr)
        return nullptr;
    texture->SetName("Shadowmap");
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Force wins over forbid. Otherwise filtering needs cascade support or a soft light: a hard
    // light (type 1) on a device without cascades is left unfiltered.
    const bool filtered =
        header.format == 3 &&
        (caps.forceShadowMapFiltering ||
         (!caps.forbidShadowMapFiltering && (caps.hasShadowCascades || header.shadowType > 1)));
    texture->SetFilterMode(filtered ? 1 : 0);
    texture->ApplySettings();
    if (!texture->IsCreated() && !texture->Create())
    {
        // The caller gets null and cannot release the buffer, so it goes back to the pool here.
        pool->ReleaseTempBuffer(texture);
        return nullptr;
    }
    if (passContext != nullptr)
        header.keywords = passContext->keywords;
    // The ranges, passes, views and cascades read below are the worker's output, so none of them
    // may be touched before this wait.
    if (header.job.IsValid())
        WaitForJobCompletion(header.job);
    header.renderTextureID = texture->GetInstanceID();

    GfxDevice& device = GetGfxDevice();
    const bool wireframe = device.GetWireframe();
    device.SetWireframe(false);
    const Matrix4x4f savedProjection = device.GetProjectionMatrix();
    // A cube map drawn from inside a cube-map render (a realtime reflection probe) keeps the inversion
    // that render set.
    const bool invertedFrontFace = device.GetInvertFrontFace();
    if (header.lightType == kLightPoint)
        device.SetInvertFrontFace(true);

    if (header.lightType == kLightPoint)
    {
        // The w component is the inverse range: a range of 10 gives 0.1. The light position's w is
        // 1 for a position and 0 for a direction.
        SetBuiltinVector(kLightPositionRange, Vector4f(header.position.x, header.position.y,
                                                       header.position.z, 1.0f / header.range));
        SetBuiltinVector(kWorldSpaceLightPos,
                         Vector4f(header.position.x, header.position.y, header.position.z, 1.0f));
        SetBuiltinVector(kLightShadowBias, Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
        for (int32_t face = 0; face < 6; ++face)
        {
            RenderTexture::SetActive(texture, 0, face, 0);
            ClearMap(device);
            // The event runs once per map, after the first face is cleared and before any caster
            // is drawn.
            if (face == 0)
                RunLightEvent(header.lightInstanceID, 0, passContext);
            device.SetViewMatrix(header.faceViews[face]);
            device.SetProjectionMatrix(header.faceProjections[face]);
            // Only the casters that reach this face's frustum are drawn into it.
            Plane planes[6];
            const Matrix4x4f faceClip = header.faceProjections[face] * header.faceViews[face];
            // A point is inside when -w <= x <= w and -w <= y <= w, so each side plane is the w
            // row plus or minus the x or y row. Near and far are not tested; the count of 4 keeps
            // the two unset planes from being read.
            const Vector4f r0 = faceClip.GetRow(0), r1 = faceClip.GetRow(1), r3 = faceClip.GetRow(3);
            const Vector4f sides[4] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1};
            for (int32_t i = 0; i < 4; ++i)
                planes[i].SetABCD(sides[i].x, sides[i].y, sides[i].z, sides[i].w);
            // The mask is rewritten for each face, which is why every face draws as view 0.
            for (ShadowCasterRange& range : header.ranges)
                range.cascadeMask = IntersectAABBPlanes(range.bounds, planes, 4) ? 1 : 0;
            // A range of 10 gives near 0.01 and far 10.1; a range of 0.5 gives near 0.005 and far
            // 0.505.
            SetProjectionParams(passContext, Vector4f(0.0f, std::min(0.01f * header.range, 0.01f),
                                                      1.01f * header.range, 0.0f));
            RenderShadowCasters(header, 0, passContext);
        }
    }
    else if (header.lightType == kLightDirectional)
    {
        SetBuiltinVector(kWorldSpaceLightPos,
                         Vector4f(header.forward.x, header.forward.y, header.forward.z, 0.0f));
        RenderTexture::SetActive(texture, 0, -1, 0);
        ClearMap(device);
        RunLightEvent(header.lightInstanceID, 0, passContext);
        const bool softScale = header.shadowType == 2 && caps.shaderCapsLevel > 29 &&
                               caps.hasShadowCascades && AreSoftShadowsAvailable();
        for (int32_t i = 0; i < header.cascadeCount; ++i)
        {
            const ShadowCascadeRecord& cascade = header.cascades[i];
            // The skipped tile keeps its cleared texels.
            if (!cascade.valid)
                continue;
            // With 2 columns, cascade 3 lands in column 1, row 1; tiles of 1024 then put its
            // viewport at (1024, 1024).
            const int32_t column = i % header.columns, row = i / header.columns;
            device.SetViewMatrix(cascade.view);
            device.SetProjectionMatrix(cascade.projection);
            const float p22 = cascade.projection.Get(2, 2);
            const float normalBias = header.shadowNormalBias * (softScale ? 2.5f : 1.0f);
            // Multiplying by the projection's depth scale turns a bias in world units into clip
            // depth: bias 0.05 and p22 -0.02 give 0.001. The normal bias grows with the larger
            // texel side: 0.4 at texel size 0.05 gives 0.02, or 0.05 with the soft factor of 2.5.
            SetBuiltinVector(kLightShadowBias,
                             Vector4f(-(header.shadowBias * p22), 1.0f,
                                      normalBias * std::max(cascade.texelSizeX, cascade.texelSizeY), 0.0f));
            SetProjectionParams(passContext,
                                Vector4f(0.0f, cascade.projectionNear, cascade.projectionFar, 0.0f));
            RectInt viewport{column * header.tileWidth, row * header.tileHeight, header.tileWidth,
                             header.tileHeight};
            // A single map keeps its outermost texels cleared, so lookups past its edge read "lit".
            if (header.cascadeCount == 1)
                viewport = RectInt{viewport.x + 1, viewport.y + 1, viewport.width - 2, viewport.height - 2};
            device.SetViewport(viewport);
            RenderShadowCasters(header, i, passContext);
        }
    }
    else if (header.lightType == kLightSpot)
    {
        SetBuiltinVector(kWorldSpaceLightPos,
                         Vector4f(header.position.x, header.position.y, header.position.z, 1.0f));
        RenderTexture::SetActive(texture, 0, -1, 0);
        ClearMap(device);
        RunLightEvent(header.lightInstanceID, 0, passContext);
        device.SetViewMatrix(header.spotView);
        device.SetProjectionMatrix(header.spotProjection);
        const float bias = header.shadowBias * (caps.doubleSpotShadowBias ? 2.0f : 1.0f);
        SetBuiltinVector(kLightShadowBias, Vector4f(bias, 0.0f, 0.0f, 0.0f));
        SetProjectionParams(passContext, Vector4f(0.0f, 0.04f * header.range, header.range, 0.0f));
        RenderShadowCasters(header, 0, passContext);
    }

    // Restored before the closing light event, so its command buffers run with the caller's
    // front-face setting.
    device.SetInvertFrontFace(invertedFrontFace);
    RunLightEvent(header.lightInstanceID, 1, passContext);
    device.SetWireframe(wireframe);
    device.SetProjectionMatrix(savedProjection);
    return texture;
}
