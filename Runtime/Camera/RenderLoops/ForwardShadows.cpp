/*
 * Builds the shadow maps that the lights of an opaque forward pass need and binds them while
 * objects are drawn. A ForwardShadowState carries the work: BeginForwardShadows resets it,
 * GatherShadowReceiver grows the receiver bounds per light, PrepareShadowedLights takes a cached
 * record or starts a job for each light, and RenderForwardShadows waits for the jobs and draws the
 * maps. During drawing, ApplyLightShadowsForPass looks up a light's entry and sets its shader
 * values and keywords. ReleaseShadowCasterData comes last and gives back jobs and pooled textures.
 * Drawing can run callbacks that destroy the camera, so its instance ID is checked after each
 * risky step.
 */
#include "Runtime/Camera/RenderLoops/ForwardShadows.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraShadowCache.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightSetup.h"
#include "Runtime/Camera/Shadows/ScreenSpaceShadows.h"
#include "Runtime/Camera/Shadows/ShadowMapJob.h"
#include "Runtime/Camera/Shadows/ShadowMapRender.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RendererCulling.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

// Copies the results out of the job so that they outlive it. The split distances have one element
// more than the cascades because they are boundaries: four cascades need five values.
void RenderShadowMapRecord(ShadowMapJobHeader& job, GlobalShaderState* passContext,
                           ShadowCascadeParams& record)
{
    RenderTexture* map = RenderShadowMap(job, passContext);
    // The texture is kept as an instance ID, with 0 for no map, and ResolveTexture turns it back
    // into a pointer at each use.
    record.renderTextureID = map != nullptr ? map->GetInstanceID() : 0;
    std::copy(job.worldToShadow, job.worldToShadow + kMaxShadowCascades, record.worldToShadow);
    std::copy(job.splitDistances, job.splitDistances + kMaxShadowCascades + 1, record.splitDistances);
    std::copy(job.splitSpheres, job.splitSpheres + kMaxShadowCascades, record.splitSpheres);
    record.cascadeCount = job.cascadeCount;
}

namespace
{
const FastPropertyName kShadowMapTextureName("_ShadowMapTexture");

// The value is written only when the name has a built-in vector slot; for other names the call
// does nothing.
void SetForwardShadowVector(const char* name, const Vector4f& value)
{
    const FastPropertyName property(name);
    if (Vector4f* slot = GetBuiltinShaderParamValues().GetVector(property.BuiltinIndex()))
        *slot = value;
}

void SetForwardShadowMatrix(const char* name, const Matrix4x4f& value)
{
    const FastPropertyName property(name);
    // The range check keeps a name without a built-in matrix from writing outside the matrices
    // array.
    const int32_t index = property.BuiltinIndex();
    if (index >= 0 && index < kBuiltinMatrixParamCount)
        GetBuiltinShaderParamValues().matrices[index] = value;
}

// A negative shadowedLight means the light has no element in the cull results' shadowedLights, so
// it counts as casting nothing even when its shadow setting is on.
bool CastsShadows(const ActiveLight* light)
{
    return light != nullptr && light->shadows != 0 && light->shadowedLight >= 0;
}

// The main light is matched first and has its own slot; the others are searched linearly by
// address. A pointer into the additional list must not be kept while that list can still grow.
ShadowedLightEntry* FindEntry(ForwardShadowState& state, const ActiveLight* light)
{
    if (light == nullptr)
        return nullptr;
    if (light == state.mainShadowLight)
        return &state.main;
    for (ShadowedLightEntry& entry : state.additional)
        if (entry.light == light)
            return &entry;
    return nullptr;
}

// For an axis-aligned box the two extreme corners are enough to enclose all eight.
void Grow(MinMaxAABB& bounds, const AABB& box)
{
    bounds.Encapsulate(box.GetMin());
    bounds.Encapsulate(box.GetMax());
}

// Returns null for ID 0, for an ID that no longer resolves, and for an object that is not a render
// texture.
RenderTexture* ResolveTexture(int32_t id)
{
    Object* object = id != 0 ? Object::IDToPointer(id) : nullptr;
    return object != nullptr ? dynamic_cast<RenderTexture*>(object) : nullptr;
}

// Leaves the entry with a cached record, a job, or neither when the light object is gone or no job
// was started. Later steps must test for the last case.
void PrepareShadowedLightEntry(ShadowedLightEntry& entry, CameraCullResults& cull, CameraShadowCache* cache)
{
    const Light* light = entry.light->GetLight();
    if (light == nullptr)
        return;
    if (cache != nullptr)
    {
        entry.cached = cache->Find(light);
        if (entry.cached != nullptr)
            return;
    }
    // Padding gives flat receivers some volume: a ground plane with y from 0 to 0 becomes -0.01 to
    // 0.01.
    MinMaxAABB bounds = entry.receiverBounds;
    bounds.m_Min = bounds.m_Min - Vector3f(0.01f, 0.01f, 0.01f);
    bounds.m_Max = bounds.m_Max + Vector3f(0.01f, 0.01f, 0.01f);
    entry.job = StartShadowMapJob(cull, *entry.light, bounds, true);
}

// The main light's map resolved into the screen-space mask, with the camera's target bound again.
RenderTexture* CollectMainLightScreenSpaceShadows(CameraRenderLoop& loop, const ShadowCascadeParams& record,
                                                  const ActiveLight& active, RenderTexture* shadowMap,
                                                  GlobalShaderState* passContext)
{
    Camera& camera = loop.GetCamera();
    // The map was drawn into its own target: the camera's is bound again (this build binds a target
    // only when asked to).
    camera.PrepareForRenderingDefault(passContext, kRenderFlagSetTargetAndViewport);
    SetupLightShadowSampling(loop, active, shadowMap, record.worldToShadow, passContext);
    SetCascadeShadowParams(record.worldToShadow, record.cascadeCount, record.splitDistances,
                           record.splitSpheres, passContext->keywords);
    Light* light = active.GetLight();
    // Without a light object there is no mask, so the caller ends up with a null texture, caches
    // nothing, and ApplyLightShadowsForPass returns false for this light.
    if (light == nullptr)
        return nullptr;
    SetColorAndCookie(*light, 1.0f);
    return CollectScreenSpaceShadows(camera, *light, shadowMap, active.shadows, passContext->keywords);
}

// Fills the entry from a cached record, or renders its map and caches it.
void RenderLightShadow(ForwardShadowState& state, ShadowedLightEntry& entry, CameraRenderLoop& loop,
                       GlobalShaderState* passContext)
{
    const ActiveLight& light = *entry.light;
    GfxDevice& device = GetGfxDevice();
    SetShadowKeywords(passContext->keywords, light.type, light.shadows, false, state.softShadows);
    device.SetViewMatrix(loop.GetWorldToCameraMatrix());

    ShadowCascadeParams record;
    if (entry.cached != nullptr)
        record = *entry.cached;
    else
    {
        // The ID is read before rendering because afterwards the loop and its camera may no longer
        // exist to be asked.
        const int32_t cameraID = loop.GetCamera().GetInstanceID();
        RenderShadowMapRecord(*entry.job, passContext, record);
        // The light's callbacks destroyed the camera: the map goes back to the pool, nothing is cached.
        if (!CameraStillThere(cameraID))
        {
            if (RenderTexture* map = ResolveTexture(record.renderTextureID))
                if (TempBufferPool* pool = GetTempBufferPool())
                    pool->ReleaseTempBuffer(map);
            return;
        }
    }
    entry.texture = ResolveTexture(record.renderTextureID);
    entry.worldToShadow = record.worldToShadow[0];
    std::copy(record.worldToShadow, record.worldToShadow + kMaxShadowCascades, entry.cascades);
    // A texture that came from the cache belongs to the cache, so the default is not to release it
    // after drawing.
    entry.releaseTexture = false;

    // Only an uncached directional map goes through the screen-space resolve. A cached directional
    // record already names the mask, so it needs neither branch.
    if (!GetGraphicsCaps().hasScreenSpaceShadows || entry.texture == nullptr ||
        light.type != kLightDirectional)
        SetNoShadowKeywords(passContext->keywords);
    else if (entry.cached == nullptr)
    {
        SetShadowKeywords(passContext->keywords, kLightDirectional, light.shadows, false, state.softShadows);
        const int32_t cameraID = loop.GetCamera().GetInstanceID();
        RenderTexture* mask =
            CollectMainLightScreenSpaceShadows(loop, record, light, entry.texture, passContext);
        if (!CameraStillThere(cameraID))
        {
            if (mask != nullptr)
                if (TempBufferPool* pool = GetTempBufferPool())
                    pool->ReleaseTempBuffer(mask);
            // The mask has just gone back to the pool, so the entry must not keep pointing at it.
            entry.texture = nullptr;
            return;
        }
        entry.texture = mask;
        // The record takes the mask's ID in place of the map's, so a later cache hit gets the
        // finished mask and skips the resolve.
        record.renderTextureID = mask != nullptr ? mask->GetInstanceID() : 0;
    }

    CameraShadowCache* cache = loop.GetShadowMapCache();
    // A record without a texture is never cached. Inserting one hands the texture to the cache,
    // and releaseTexture stays false.
    if (entry.cached == nullptr && record.renderTextureID != 0)
    {
        const Light* object = light.GetLight();
        if (cache != nullptr && object != nullptr)
            cache->Insert(object, record);
        else
            // Nobody keeps it for later: it goes back to the pool after drawing.
            entry.releaseTexture = true;
    }
}
} // namespace

// Must run before receivers are gathered. It overwrites the entries without releasing what they
// hold, so a reused state has to pass through ReleaseShadowCasterData first.
void BeginForwardShadows(ForwardShadowState& state, CameraRenderLoop& loop, bool opaque)
{
    state.mainShadowLight = nullptr;
    state.main = ShadowedLightEntry();
    state.additional.clear();
    CameraCullResults* cull = loop.GetCullResults();
    // The null tests come first so that the later ones can dereference. GatherShadowReceiver
    // relies on enabled to use the cull results and shadowCullInfo without testing them again.
    state.enabled = opaque && cull != nullptr && cull->shadowCullInfo != nullptr &&
                    !cull->shadowedLights.empty() && loop.GetCamera().AllowsScreenSpaceShadows();
    state.softShadows = AreSoftShadowsAvailable();
    // The fallback of 0 goes with enabled being false, so GatherShadowReceiver never passes it on.
    state.shadowDistance =
        cull != nullptr && cull->shadowCullInfo != nullptr ? cull->shadowCullInfo->shadowDistance : 0.0f;
}

void CollectShadowedLight(const AABB& nodeBounds, const ActiveLight& light, const Matrix4x4f& worldToCamera,
                          dynamic_array<ShadowedLightEntry>& entries, float shadowDistance)
{
    // A light already in the list only has its bounds grown, so many receivers share one entry and
    // one map.
    for (ShadowedLightEntry& entry : entries)
        if (entry.light == &light)
        {
            Grow(entry.receiverBounds, nodeBounds);
            return;
        }
    // Directional lights have no position or range to test, so they are always collected.
    if (light.type != kLightDirectional)
    {
        const Vector3f& p = light.position;
        const float viewZ = worldToCamera.Get(2, 0) * p.x + worldToCamera.Get(2, 1) * p.y +
                            worldToCamera.Get(2, 2) * p.z + worldToCamera.Get(2, 3);
        // View space looks down negative z, so -viewZ is the distance in front of the camera. A
        // light 60 units ahead with range 10 gives 60 - 10 = 50: it is dropped at shadow distance
        // 40 and kept at 50. A light behind the camera gives a negative value and is kept.
        const float nearExtent = -viewZ - light.range;
        if (shadowDistance < nearExtent)
            return;
    }
    ShadowedLightEntry& entry = entries.emplace_back();
    entry.light = &light;
    Grow(entry.receiverBounds, nodeBounds);
}

// Returns true when at least one of the object's lights casts shadows. That includes a light
// CollectShadowedLight then drops for distance; it gets no entry, and its passes are drawn without
// shadows.
bool GatherShadowReceiver(ForwardShadowState& state, CameraRenderLoop& loop, const VisibleRenderer& node,
                          const ForwardLightsBlock& block)
{
    if (!state.enabled || node.renderer == nullptr || !node.renderer->GetReceiveShadows())
        return false;
    const CameraCullResults* cull = loop.GetCullResults();
    if (!IsWithinShadowReceiverVolume(*cull->shadowCullInfo, node.worldBounds))
        return false;
    bool receives = false;
    auto take = [&](const ActiveLight* light)
    {
        if (!CastsShadows(light))
            return;
        receives = true;
        // The first shadow-casting main light met becomes the main light of the whole state. An
        // object with a different main light has that one collected among the additional lights.
        if (state.mainShadowLight == nullptr && light == block.mainLight)
            state.mainShadowLight = light;
        if (light == state.mainShadowLight)
            Grow(state.main.receiverBounds, node.worldBounds);
        else
            CollectShadowedLight(node.worldBounds, *light, loop.GetWorldToCameraMatrix(), state.additional,
                                 state.shadowDistance);
    };
    // The main light goes first so that it can claim the main slot, and the loop skips it if the
    // pixel lights list it too.
    take(block.mainLight);
    for (int32_t l = 0; l < block.pixelLightCount; ++l)
        if (block.GetPixelLight(l) != block.mainLight)
            take(block.GetPixelLight(l));
    return receives;
}

// Returns the main shadowed light, or null when there is none or it got neither a record nor a
// job. Null does not mean that nothing is shadowed: additional lights may still have jobs for
// RenderForwardShadows.
const ActiveLight* PrepareShadowedLights(ForwardShadowState& state, CameraRenderLoop& loop)
{
    CameraCullResults* cull = loop.GetCullResults();
    if (!state.enabled || cull == nullptr || (state.mainShadowLight == nullptr && state.additional.empty()))
        return nullptr;
    CameraShadowCache* cache = loop.GetShadowMapCache();
    state.main.light = state.mainShadowLight;
    // Every light's became-visible callbacks run before the first job starts: their scripts may
    // destroy renderers, and no job may be reading the scene meanwhile.
    auto needsJob = [cache](const ActiveLight* light)
    {
        // Uses the same conditions as PrepareShadowedLightEntry, so callbacks run only for lights
        // that are about to start a job.
        const Light* object = light != nullptr ? light->GetLight() : nullptr;
        return object != nullptr && (cache == nullptr || cache->Find(object) == nullptr);
    };
    auto notify = [cull](const ActiveLight* light)
    {
        if (light->shadowedLight >= 0 && (size_t)light->shadowedLight < cull->shadowedLights.size())
            NotifyShadowCastersVisible(*cull, cull->shadowedLights[(size_t)light->shadowedLight]);
    };
    if (state.mainShadowLight != nullptr && needsJob(state.mainShadowLight))
        notify(state.mainShadowLight);
    for (const ShadowedLightEntry& entry : state.additional)
        if (needsJob(entry.light))
            notify(entry.light);

    if (state.mainShadowLight != nullptr)
    {
        PrepareShadowedLightEntry(state.main, *cull, cache);
        // Clearing the slot keeps FindEntry from matching a main light that will never have a map.
        // Additional lights in this situation stay listed and are skipped when drawing.
        if (state.main.cached == nullptr && state.main.job == nullptr)
        {
            state.mainShadowLight = nullptr;
            state.main = ShadowedLightEntry();
        }
    }
    for (ShadowedLightEntry& entry : state.additional)
        PrepareShadowedLightEntry(entry, *cull, cache);
    return state.mainShadowLight;
}

void RenderForwardShadows(ForwardShadowState& state, CameraRenderLoop& loop, GlobalShaderState* passContext)
{
    if (!state.enabled)
        return;
    // Every job is finished before the first map is drawn: the light events run callbacks.
    bool rendered = false;
    auto wait = [&rendered](ShadowedLightEntry& entry)
    {
        // Cached entries have nothing to wait for. The rendered flag records that at least one map
        // will be drawn.
        if (entry.cached == nullptr && entry.job != nullptr)
        {
            if (entry.job->job.IsValid())
                WaitForJobCompletion(entry.job->job);
            rendered = true;
        }
    };
    if (state.mainShadowLight != nullptr)
        wait(state.main);
    for (ShadowedLightEntry& entry : state.additional)
        wait(entry);
    // The lights' callbacks may destroy the camera, and the loop with it: then nothing more is drawn.
    const int32_t cameraID = loop.GetCamera().GetInstanceID();
    if (state.mainShadowLight != nullptr)
        RenderLightShadow(state, state.main, loop, passContext);
    // The camera is checked again for each light, since drawing the previous one may have
    // destroyed it. Entries with neither record nor job are skipped because RenderLightShadow
    // dereferences one of them.
    for (ShadowedLightEntry& entry : state.additional)
        if (CameraStillThere(cameraID) && (entry.cached != nullptr || entry.job != nullptr))
            RenderLightShadow(state, entry, loop, passContext);
    // When every entry came from the cache no map was drawn, so the camera's target need not be
    // bound again.
    if (rendered && CameraStillThere(cameraID))
        loop.GetCamera().PrepareForRenderingDefault(passContext, kRenderFlagSetTargetAndViewport);
    // Object drawing starts with shadows off, and ApplyLightShadowsForPass turns them on for each
    // light that has a texture.
    SetNoShadowKeywords(passContext->keywords);
}

// Reads four matrices, so worldToShadow must point to at least that many even for a light with one
// cascade. The texture may be null.
void SetupLightShadowSampling(CameraRenderLoop& loop, const ActiveLight& light, const RenderTexture* texture,
                              const Matrix4x4f* worldToShadow, GlobalShaderState* passContext)
{
    SetForwardShadowMatrix("_World2Shadow", worldToShadow[0]);
    SetForwardShadowMatrix("_World2Shadow1", worldToShadow[1]);
    SetForwardShadowMatrix("_World2Shadow2", worldToShadow[2]);
    SetForwardShadowMatrix("_World2Shadow3", worldToShadow[3]);
    if (passContext != nullptr && passContext->properties != nullptr)
        SetGlobalRenderTextureProperty(const_cast<RenderTexture*>(texture), kShadowMapTextureName);
    // Stores the reciprocal of the range in w: range 20 gives 0.05. The range must not be zero.
    if (light.type == kLightPoint)
        SetForwardShadowVector("_LightPositionRange", Vector4f(light.position.x, light.position.y,
                                                               light.position.z, 1.0f / light.range));
    Vector4f sphere;
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    const Camera& camera = loop.GetCamera();
    camera.CalculateShadowCullingSphere(sphere, shadowDistance, fadeDistance);
    const Light* object = light.GetLight();
    // A light whose object is gone is treated as having full shadow strength.
    const float strength = object != nullptr ? object->m_ShadowStrength : 1.0f;
    const Vector4f fade = ComputeShadowFadeParams(camera, strength, shadowDistance, fadeDistance);
    SetForwardShadowVector("_LightShadowData", fade);
    SetForwardShadowVector("vexel_LightmapFade", fade);
    const float w = texture != nullptr ? (float)texture->GetWidth() : 1.0f;
    const float h = texture != nullptr ? (float)texture->GetHeight() : 1.0f;
    // Half a texel in texture coordinates: a 1024-wide map gives 0.5 / 1024, about 0.000488. The
    // four offsets are the corners of a one-texel square around the sample point. A null texture
    // counts as 1 by 1.
    const float e = 0.5f / w, g = 0.5f / h;
    SetForwardShadowVector("_ShadowOffsets0", Vector4f(-e, -g, 0.0f, 0.0f));
    SetForwardShadowVector("_ShadowOffsets1", Vector4f(e, -g, 0.0f, 0.0f));
    SetForwardShadowVector("_ShadowOffsets2", Vector4f(-e, g, 0.0f, 0.0f));
    SetForwardShadowVector("_ShadowOffsets3", Vector4f(e, g, 0.0f, 0.0f));
}

// On false, neither keywords nor shader values have been touched, so whatever an earlier light set
// is still in effect and the caller has to deal with it.
bool ApplyLightShadowsForPass(ForwardShadowState& state, CameraRenderLoop& loop, const ActiveLight* light,
                              GlobalShaderState* passContext)
{
    if (!CastsShadows(light))
        return false;
    const ShadowedLightEntry* entry = FindEntry(state, light);
    if (entry == nullptr || entry->texture == nullptr)
        return false;
    SetupLightShadowSampling(loop, *light, entry->texture, entry->cascades, passContext);
    SetShadowKeywords(passContext->keywords, light->type, light->shadows, light->type == kLightDirectional,
                      state.softShadows);
    return true;
}

// Call it once drawing no longer needs the textures. Pointers are cleared as they are released, so
// a second call does nothing. The main entry keeps its bounds and cached record until
// BeginForwardShadows resets it.
void ReleaseShadowCasterData(ForwardShadowState& state)
{
    TempBufferPool* pool = GetTempBufferPool();
    auto release = [pool](ShadowedLightEntry& entry)
    {
        if (entry.releaseTexture && entry.texture != nullptr && pool != nullptr)
            pool->ReleaseTempBuffer(entry.texture);
        // Cleared for textures owned by the cache as well; only the reference is dropped for
        // those.
        entry.texture = nullptr;
        entry.releaseTexture = false;
        if (entry.job != nullptr)
        {
            // With a device present the job is released through the device; it is released
            // directly only when there is none.
            if (IsGfxDevicePresent())
                GetGfxDeviceUnchecked().ReleaseThreadSharedObjectC(entry.job);
            else
                entry.job->Release();
            entry.job = nullptr;
        }
    };
    release(state.main);
    for (ShadowedLightEntry& entry : state.additional)
        release(entry);
    state.additional.clear();
    state.mainShadowLight = nullptr;
}
