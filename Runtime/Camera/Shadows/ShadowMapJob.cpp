/*
 * Turns one shadow-casting light into a shadow map header and computes its matrices and caster
 * passes in a job. StartShadowMapJob runs on the calling side: it resolves the culled casters,
 * copies light, camera and quality data into a ShadowMapJobHeader, picks size and format, and
 * submits the job last. ComputeShadowMapJob then gathers the shadow passes of each caster and
 * branches by light type into cube faces, a spot view or directional cascades. Passes must be
 * gathered before cascades, because the cascade step reads the caster bounds and ranges collected
 * there. The header is the shared state, so its results may be read only once its job is complete.
 */
#include "Runtime/Camera/Shadows/ShadowMapJob.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Geometry/FrustumGeometry.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// At or above this much video memory the size caps in ComputeShadowMapSize are twice as high, for
// example 4096 instead of 2048 for a directional light.
constexpr float kLargeVideoMemoryMB = 480.0f;
// 2^30, the largest power of two that an int32_t can hold.
constexpr float kLargestRoundedSize = 1073741824.0f;

// The first three entries of a row. In a world-to-local matrix these are a local axis expressed in
// world space, with any scale still in its length.
Vector3f Row(const Matrix4x4f& m, int r)
{
    return Vector3f(m.Get(r, 0), m.Get(r, 1), m.Get(r, 2));
}

Matrix4x4f TextureMatrix()
{
    // Maps clip coordinates from -1..1 to 0..1 as 0.5 * v + 0.5. Only the diagonal and the offsets
    // are written here, so the other entries have to be those of an identity matrix already.
    Matrix4x4f m;
    m.Get(0, 0) = m.Get(1, 1) = m.Get(2, 2) = 0.5f;
    m.Get(0, 3) = m.Get(1, 3) = m.Get(2, 3) = 0.5f;
    return m;
}

// The view whose rows are the axes, looking from position.
Matrix4x4f ViewFromAxes(const Vector3f& x, const Vector3f& y, const Vector3f& z, const Vector3f& position)
{
    // The negated dot products move position to the origin: with z = (0, 0, 1) and position (0, 0,
    // 5), the offset is -5 and a point at depth 5 gets view depth 0.
    Matrix4x4f m;
    m.SetBasis(x, y, z);
    m.Get(0, 3) = -Dot(x, position);
    m.Get(1, 3) = -Dot(y, position);
    m.Get(2, 3) = -Dot(z, position);
    return m;
}

// Next power of two at or above x (taken as a float and clamped first), shifted right.
int32_t RoundUpShifted(float x, int32_t shift)
{
    // Written as a negated comparison so that NaN also ends at the clamp value.
    if (!(x < kLargestRoundedSize))
        x = kLargestRoundedSize;
    int32_t p = 1;
    // The second condition stops p before a further shift would overflow. For x = 1500 and shift
    // 1, p reaches 2048 and 1024 is returned; x at or below 1 leaves p at 1.
    while ((float)p < x && p < (1 << 30))
        p <<= 1;
    return p >> std::clamp(shift, 0, 3);
}

// A box counts as empty when its minimum is still +infinity or its maximum still -infinity on all
// three axes, the state of a box that has had no point added.
bool IsBoundsEmpty(const MinMaxAABB& bounds)
{
    const float inf = std::numeric_limits<float>::infinity();
    return (bounds.m_Min.x == inf && bounds.m_Min.y == inf && bounds.m_Min.z == inf) ||
           (bounds.m_Max.x == -inf && bounds.m_Max.y == -inf && bounds.m_Max.z == -inf);
}

// The caster still exists as the cull saw it and still casts.
BaseRenderer* ResolveCaster(const ShadowCasterRecord& caster)
{
    if (caster.renderer == nullptr)
        return nullptr;
    if (caster.instanceID != 0)
    {
        // The recorded pointer may belong to a destroyed renderer, so it is only compared, not
        // dereferenced, until the lookup by ID yields the same object. Casters with ID 0 skip this
        // lookup and use the pointer as recorded.
        Object* object = Object::IDToPointer(caster.instanceID);
        Renderer* renderer = object != nullptr ? dynamic_cast<Renderer*>(object) : nullptr;
        if (renderer == nullptr || static_cast<BaseRenderer*>(renderer) != caster.renderer ||
            !renderer->IsInScene())
            return nullptr;
    }
    // The setting is read again here because it can have changed since the cull; 0 means the
    // renderer casts no shadow.
    return caster.renderer->GetCastShadows() != 0 ? caster.renderer : nullptr;
}
} // namespace

// The w component holds a squared radius. With -infinity no squared distance can be smaller, so a
// split that is not filled in later contains no point.
ShadowMapJobHeader::ShadowMapJobHeader() : ThreadSharedObject(kMemTempJobAlloc)
{
    for (Vector4f& sphere : splitSpheres)
        sphere = Vector4f(0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::infinity());
}

// The validity test matters for headers that StartShadowMapJob releases on failure, before a job
// was submitted.
ShadowMapJobHeader::~ShadowMapJobHeader()
{
    // Released by the render loop that made it, after its job: never while the job runs.
    if (job.IsValid())
        WaitForJobCompletion(job);
}

// Returns the edge length in texels, before the memory budget is applied. The estimate grows with
// the light's extent on screen, is rounded up to a power of two, lowered by the resolution shift
// and then limited by light type, video memory and device. The lower bound is tested first, so a
// tiny light still gets 16 or 32 texels.
int32_t ComputeShadowMapSize(int32_t lightType, const float screenRect[4], float pixelWidth,
                             float pixelHeight, int32_t resolutionShift, float videoMemoryMB,
                             int32_t maxRenderTextureSize, int32_t maxCubeMapSize)
{
    const bool large = videoMemoryMB >= kLargeVideoMemoryMB;
    const float w = screenRect[2], h = screenRect[3];
    if (lightType == kLightSpot)
    {
        // screenRect[2] and [3] are fractions of the view. A light covering a quarter of a
        // 1920-pixel width gives 2 * 480 = 960, which rounds up to 1024 at shift 0.
        const int32_t s = RoundUpShifted(2.0f * std::max(w * pixelWidth, h * pixelHeight), resolutionShift);
        return s < 16 ? 16 : std::min({s, large ? 2048 : 1024, maxRenderTextureSize});
    }
    if (lightType == kLightDirectional)
    {
        // A directional light affects the whole view, so its screen rectangle is ignored. A view
        // size that is not finite is replaced by a huge one, which simply ends at the cap below.
        const float W = std::isfinite(pixelWidth) ? std::trunc(pixelWidth) : kLargestRoundedSize;
        const float H = std::isfinite(pixelHeight) ? std::trunc(pixelHeight) : kLargestRoundedSize;
        // A 1920 x 1080 view gives 3.8 * 1920 = 7296, rounded up to 8192; shift 2 lowers that to
        // 2048, while shift 0 runs into the cap.
        const int32_t s = RoundUpShifted(3.8f * std::max(W, H), resolutionShift);
        return s < 32 ? 32 : std::min({s, large ? 4096 : 2048, maxRenderTextureSize});
    }
    if (lightType == kLightPoint)
    {
        // This is the size of one cube face, so the cube map limit applies instead of the render
        // texture limit.
        const int32_t s = RoundUpShifted(std::max(w * pixelWidth, h * pixelHeight), resolutionShift);
        return s < 16 ? 16 : std::min({s, large ? 1024 : 512, maxCubeMapSize});
    }
    return 128;
}

// Fills both arrays to their full length. Fractions are measured from the near plane over the
// whole shadow range, not from the previous split: with near 0.3, distance 100 and split2 = 0.5,
// the middle distance is 0.3 + 99.7 * 0.5 = 50.15.
void ComputeShadowSplits(int32_t cascadeCount, float nearClip, float shadowDistance, float split2,
                         const float split4[3], float distances[kMaxShadowCascades + 1],
                         float fractions[kMaxShadowCascades + 1])
{
    const int32_t n = cascadeCount == 4 ? 4 : cascadeCount == 2 ? 2 : 1;
    fractions[0] = 0.0f;
    fractions[n] = 1.0f;
    if (n == 4)
        for (int32_t k = 1; k < 4; ++k)
            fractions[k] = split4[k - 1];
    else if (n == 2)
        fractions[1] = split2;
    distances[0] = nearClip;
    distances[n] = shadowDistance;
    for (int32_t k = 1; k < n; ++k)
        distances[k] = nearClip + (shadowDistance - nearClip) * fractions[k];
    // Entries past the last cascade grow by 1 % each, so they lie beyond the shadow distance and
    // keep the array ascending: a single cascade ending at 100 is followed by 101 and 102.01.
    for (int32_t k = n + 1; k <= kMaxShadowCascades; ++k)
    {
        distances[k] = 1.01f * distances[k - 1];
        fractions[k] = 1.01f * fractions[k - 1];
    }
}

// Rebuilds the light's visible set in the index form that culling callbacks expect, then invokes
// them. The results point into local arrays, so they are valid only during the call.
void NotifyShadowCastersVisible(CameraCullResults& cull, const ShadowedLightCullInfo& light)
{
    EngineCallbackRegistry& callbacks = EngineCallbackRegistry::Get();
    if (callbacks.m_AfterCulling.IsEmpty())
        return;
    // The casters' current places in the scene: scripts since the cull may have moved the nodes.
    dynamic_array<int32_t> indices[2] = {dynamic_array<int32_t>(kMemTempAlloc),
                                         dynamic_array<int32_t>(kMemTempAlloc)};
    RendererScene& scene = GetRendererScene();
    const int32_t staticCount = scene.GetStaticCount();
    for (const ShadowCasterRecord& caster : light.casters)
    {
        if (caster.list != kStaticRendererList && caster.list != kDynamicRendererList)
            continue;
        // ResolveCaster proves by dynamic_cast that a caster with a nonzero ID is a Renderer. The
        // static_cast below depends on that, which is why casters with ID 0 are skipped.
        BaseRenderer* renderer = ResolveCaster(caster);
        if (renderer == nullptr || caster.instanceID == 0)
            continue;
        const SceneHandle handle = static_cast<Renderer*>(renderer)->GetSceneHandle();
        if (handle < 0 || handle >= scene.GetNodeCount())
            continue;
        // Static nodes come first in the scene, so dynamic indices are rebased: with 100 static
        // nodes, handle 130 becomes dynamic index 30.
        if (handle < staticCount)
            indices[0].push_back(handle);
        else
            indices[1].push_back(handle - staticCount);
    }
    CullingResults results;
    for (int32_t l = 0; l < 2; ++l)
    {
        results.visible.lists[l].indices = indices[l].data();
        results.visible.lists[l].count = (int32_t)indices[l].size();
        results.visible.lists[l].capacity = (int32_t)indices[l].size();
    }
    // Callbacks receive a copy, so the parameters stored with the light keep their values.
    CameraCullParameters parameters = light.cullParameters;
    callbacks.m_AfterCulling.Invoke(parameters, results);
    (void)cull;
}

// Returns null when there is nothing to draw or no usable map; otherwise the caller gets a header
// whose job is already submitted and has to release it. Pass castersNotified as true if the
// callbacks have already run for this light, or they run twice.
ShadowMapJobHeader* StartShadowMapJob(CameraCullResults& cull, const ActiveLight& active,
                                      const MinMaxAABB& receiverBounds, bool castersNotified)
{
    if (IsBoundsEmpty(receiverBounds) || cull.shadowCullInfo == nullptr)
        return nullptr;
    if (active.shadowedLight < 0 || (size_t)active.shadowedLight >= cull.shadowedLights.size())
        return nullptr;
    ShadowedLightCullInfo& record = cull.shadowedLights[(size_t)active.shadowedLight];
    Light* light = active.GetLight();
    const QualitySettings* qualitySettings = GetQualitySettingsPtr();
    if (light == nullptr || qualitySettings == nullptr)
        return nullptr;
    const QualitySetting& quality = qualitySettings->GetCurrent();
    const GraphicsCaps& caps = GetGraphicsCaps();

    // From here on every early exit has to go through fail, which releases the header.
    ShadowMapJobHeader* header = VexelNew<ShadowMapJobHeader>(kMemTempJobAlloc);
    auto fail = [header]() -> ShadowMapJobHeader*
    {
        header->Release();
        return nullptr;
    };
    // Copied by value, so the job does not depend on the cull results for its camera data.
    header->cameraInfo = *cull.shadowCullInfo;
    header->receiverBounds = receiverBounds;
    header->lightInstanceID = active.lightInstanceID;
    // -1 on the light means that the quality setting decides.
    const int32_t resolution =
        light->m_ShadowResolution == -1 ? quality.shadowResolution : light->m_ShadowResolution;
    // Resolution 3 keeps the full size and 0 divides it by eight; larger values clamp to shift 0.
    header->resolutionShift = std::clamp(3 - resolution, 0, 3);
    header->shadowProjection = quality.shadowProjection;
    // Negative offsets are dropped, so the offset can only move a cascade's near plane back
    // towards the light and never into the casters.
    header->nearPlaneOffset = std::max(quality.shadowNearPlaneOffset, 0.0f);
    header->lodData = cull.parameters.lodData;
    header->lodSystemCount = cull.parameters.lodSystemCount;

    // Splits.
    const ShadowCameraCullInfo& info = header->cameraInfo;
    // Several cascades need a directional light, a perspective camera and device support. A
    // quality value of 3 falls back to two cascades.
    int32_t cascades = 1;
    if (active.type == kLightDirectional && !info.orthographic && caps.hasShadowCascades)
        cascades = quality.shadowCascades == 4 ? 4 : quality.shadowCascades >= 2 ? 2 : 1;
    // The splits are repaired in local copies, which leaves the quality settings as they are.
    float split2 = quality.shadowCascade2Split;
    Vector3f split4 = quality.shadowCascade4Split;
    RepairShadowCascadeSplits(split2, split4);
    const float split4Values[3] = {split4.x, split4.y, split4.z};
    ComputeShadowSplits(cascades, info.projectionNear, info.shadowDistance, split2, split4Values,
                        header->splitDistances, header->splitFractions);
    header->cascadeCount = cascades;
    // For a spot light these slots stay zero. For a directional light ComputeCascades overwrites
    // them later with the matrix of a valid cascade.
    for (int32_t k = cascades; k < kMaxShadowCascades; ++k)
        header->worldToShadow[k].SetZero();

    // Casters: the cull's, less those gone or changed since; their became-visible callbacks first.
    if (!castersNotified)
        NotifyShadowCastersVisible(cull, record);
    // Each caster is resolved only after the callbacks above, since a callback may destroy a
    // renderer or turn off its shadows.
    header->casters.reserve(record.casters.size());
    for (const ShadowCasterRecord& caster : record.casters)
    {
        BaseRenderer* renderer = ResolveCaster(caster);
        if (renderer == nullptr)
            continue;
        // GetCullingData is called to bring the renderer up to date before its matrix and bounds
        // are copied below; the record it fills is not used.
        if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
        {
            CullingRecord refreshed;
            renderer->GetCullingData(refreshed);
        }
        ShadowMapCaster& out = header->casters.emplace_back();
        out.node.renderer = renderer;
        out.node.worldMatrix = renderer->GetWorldMatrix();
        out.node.worldBounds = renderer->GetWorldBounds();
        out.node.localBounds = renderer->GetLocalBounds();
        out.node.transformType = renderer->GetTransformType();
        out.node.instanceID = caster.instanceID;
        out.node.layer = renderer->GetLayer();
        out.list = caster.list;
        out.index = caster.index;
        out.twoSided = renderer->GetCastShadows() == 2;
        // Slots of all casters share one array, and a caster owns the materialCount entries from
        // firstSlot on.
        out.firstSlot = (int32_t)header->slots.size();
        out.materialCount = renderer->GetMaterialCount();
        for (int32_t slot = 0; slot < out.materialCount; ++slot)
        {
            Vexel::Material* material = PPtr<Vexel::Material>(renderer->GetMaterialID(slot)).Get();
            // A missing material still takes a slot, so that firstSlot + slot stays the right
            // index; GatherCasterPasses skips it.
            header->slots.push_back(ShadowMaterialSlot{material,
                                                       material != nullptr ? material->GetShader() : nullptr,
                                                       renderer->GetSubsetIndex(slot)});
        }
    }
    if (header->casters.empty())
        return fail();

    // Size.
    const float rect[4] = {active.screenRect[0], active.screenRect[1], active.screenRect[2],
                           active.screenRect[3]};
    const int32_t size =
        ComputeShadowMapSize(active.type, rect, info.pixelWidth, info.pixelHeight, header->resolutionShift,
                             caps.videoMemoryMB, caps.maxRenderTextureSize, caps.maxCubeMapSize);
    header->width = header->height = size;

    // Format.
    if (active.type == kLightPoint)
    {
        if (!caps.hasRenderToCubemap)
            return fail();
        // -1 stands for no supported format. Depending on the device, either format 0 is the sole
        // choice or the first supported one of 14, 12 and 15 is taken, so the order of that list
        // is the preference.
        header->format = -1;
        if (caps.pointShadowFormatZero)
        {
            if (caps.renderTextureFormatSupported[0])
                header->format = 0;
        }
        else
        {
            for (const int32_t code : {14, 12, 15})
                if (caps.renderTextureFormatSupported[code])
                {
                    header->format = code;
                    break;
                }
        }
        if (header->format < 0)
            return fail();
        header->cube = true;
    }
    else
    {
        // Two cascades lie side by side, so half the height keeps their tiles square: a 2048 x
        // 1024 map holds two tiles of 1024 x 1024.
        if (cascades == 2)
            header->height /= 2;
        header->format = caps.hasNativeShadowMaps ? 3 : 1;
        header->cube = false;
    }

    // Memory budget: 30 % of the estimated free video memory.
    const float usedKiB =
        (float)(IsGfxDevicePresent() ? GetGfxDeviceUnchecked().GetFrameStats().GetRenderTextureBytes() : 0) /
        1024.0f;
    // With 512 MB and no render textures in use, the budget is 524288 * 0.3, about 157286 KiB. It
    // can turn negative when much memory is in use, and the loop then shrinks the map as far as it
    // may.
    const float budgetKiB = (caps.videoMemoryMB * 1024.0f - usedKiB) * 0.3f;
    for (;;)
    {
        const int32_t bytes = EstimateRenderTextureMemorySize(header->width, header->height, 1,
                                                              header->format, 1, header->cube ? 4 : 2, false);
        if ((float)bytes / 1024.0f < budgetKiB)
            break;
        // Halving stops before a side would drop below 5 texels, even if the map is still over
        // budget: a 2048 map can shrink to 8 at the least.
        if (header->height < 10 || header->width <= 9)
            break;
        header->width /= 2;
        header->height /= 2;
    }
    // The loop itself never goes below 5, so this catches maps that started smaller, as with a
    // device size limit of 4.
    if (header->width < 5 || header->height < 5)
        return fail();

    // The light, copied here so the job never reads the light or its transform.
    header->lightType = active.type;
    header->range = light->GetRange();
    header->shadowType = light->GetShadows();
    header->shadowBias = light->m_ShadowBias;
    header->shadowNormalBias = light->m_ShadowNormalBias;
    header->shadowStrength = light->m_ShadowStrength;
    header->spotCotangent = light->GetSpotCotangent();
    header->position = light->GetWorldPosition();
    // The rows are the light's world-space axes. They are normalized because the transform may be
    // scaled, with the standard axes as fallback for a degenerate row.
    const Matrix4x4f& worldToLocal = light->GetWorldToLocal();
    header->right = NormalizeSafe(Row(worldToLocal, 0), Vector3f(1.0f, 0.0f, 0.0f));
    header->up = NormalizeSafe(Row(worldToLocal, 1), Vector3f(0.0f, 1.0f, 0.0f));
    header->forward = NormalizeSafe(Row(worldToLocal, 2), Vector3f(0.0f, 0.0f, 1.0f));
    // Rebuilt from the unit axes instead of reusing worldToLocal, so that light-space distances
    // equal world distances.
    header->worldToLight = ViewFromAxes(header->right, header->up, header->forward, header->position);
    // Looked up before the job starts. If the ID no longer leads to a shader, the pointer is null
    // and the casters are drawn with their own shaders.
    header->replacementShader = info.replacementShaderID != 0
                                    ? dynamic_cast<Shader*>(Object::IDToPointer(info.replacementShaderID))
                                    : nullptr;

    // This has to stay the last step: everything the job reads must be written before, and the
    // header belongs to the job until it completes.
    SubmitJob(header->job, &ComputeShadowMapJob, header);
    return header;
}

namespace
{
// Appends the passes of each caster contiguously and records them as the half-open range
// [firstPass, endPass). If a caster with three materials starts at pass 7 and one material is
// missing, its range is [7, 9).
void GatherCasterPasses(ShadowMapJobHeader& h)
{
    const ShadowCameraCullInfo& info = h.cameraInfo;
    Shader* replacement = h.replacementShader;
    for (size_t c = 0; c < h.casters.size(); ++c)
    {
        ShadowMapCaster& caster = h.casters[c];
        const int64_t firstPass = (int64_t)h.passes.size();
        for (int32_t s = 0; s < caster.materialCount; ++s)
        {
            const ShadowMaterialSlot& slot = h.slots[(size_t)(caster.firstSlot + s)];
            if (slot.material == nullptr || slot.shader == nullptr)
                continue;
            // Without a replacement shader the tag is -1, and the material's own tag is then not
            // queried.
            const int32_t tag = replacement != nullptr ? info.replacementTag : -1;
            const int32_t subShader = GetReplacementSubShaderIndex(
                slot.shader, replacement, tag, tag >= 0 ? slot.material->GetTag(tag) : -1);
            // A negative index means that no subshader matches this material, so it casts nothing
            // here.
            if (subShader < 0)
                continue;
            Shader* shader = replacement != nullptr ? replacement : slot.shader;
            int32_t passIndex = 0;
            if (shader->GetShadowCasterPass(subShader, passIndex) == nullptr)
                continue;
            h.passes.push_back(ShadowCasterPass{slot.subsetIndex, subShader, passIndex, shader, slot.material,
                                                shader->GetInstanceID(), slot.material->GetInstanceID()});
        }
        // Casters without any shadow pass get no range. Range and caster indices can therefore
        // differ, which is why each range stores its casterIndex.
        if ((int64_t)h.passes.size() == firstPass)
            continue;
        ShadowCasterRange& range = h.ranges.emplace_back();
        range.bounds = caster.node.worldBounds;
        range.lodFade = caster.node.lodFade;
        range.casterIndex = (int32_t)c;
        // Bit 0 alone is the right mask for a map without cascades; for directional lights
        // CullCastersPerCascade runs over the ranges later.
        range.cascadeMask = 1;
        range.firstPass = firstPass;
        range.endPass = (int64_t)h.passes.size();
        // Only casters that touch the camera's far planes shape the light frame in
        // ComputeCascades. Others keep their range and are still candidates for drawing.
        if (h.lightType == kLightDirectional && IntersectAABBFrustum(range.bounds, info.farPlanes))
        {
            h.casterUnionBounds.Encapsulate(range.bounds.GetMin());
            h.casterUnionBounds.Encapsulate(range.bounds.GetMax());
        }
    }
}

void ComputePointFaces(ShadowMapJobHeader& h)
{
    // Each face lists the view's x, y and z axes. The view looks along its negative z axis, so the
    // first face, with z = (-1, 0, 0), looks along +X; the order is +X, -X, +Y, -Y, +Z, -Z.
    static const float kFaces[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
    // The near plane is 0.01 but shrinks with small lights: range 0.5 gives 0.005. The far plane
    // lies 1 % beyond the range, so surfaces right at the range are not clipped.
    const float nearPlane = std::min(0.01f * h.range, 0.01f), farPlane = 1.01f * h.range;
    for (int32_t k = 0; k < 6; ++k)
    {
        const Vector3f a(kFaces[k][0][0], kFaces[k][0][1], kFaces[k][0][2]);
        const Vector3f b(kFaces[k][1][0], kFaces[k][1][1], kFaces[k][1][2]);
        const Vector3f c(kFaces[k][2][0], kFaces[k][2][1], kFaces[k][2][2]);
        h.faceViews[k] = ViewFromAxes(a, b, c, h.position);
        // 90 degrees with aspect 1 makes the six frusta meet at their edges and cover every
        // direction once.
        h.faceProjections[k].SetPerspective(90.0f, 1.0f, nearPlane, farPlane);
        h.faceDirections[k] = -c;
    }
}

void ComputeSpotView(ShadowMapJobHeader& h)
{
    Matrix4x4f flip;
    flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
    // worldToLight has the light's forward axis as +z, while the projection expects to look along
    // -z, hence the flip.
    h.spotView = flip * h.worldToLight;
    h.spotProjection.SetPerspectiveCotan(h.spotCotangent, 0.04f * h.range, h.range);
    // Read from right to left: world to light view, to clip space, to 0..1 after the division by
    // w. A spot light uses slot 0 only.
    h.worldToShadow[0] = TextureMatrix() * h.spotProjection * h.spotView;
}

// Besides clearing the flag, it leaves a finite, invertible projection in the record instead of
// values derived from an empty or non-finite box.
void SetInvalidCascade(ShadowCascadeRecord& cascade)
{
    cascade.valid = false;
    cascade.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
}

// Fits one orthographic box per cascade around its slice of the view, then places the cascades as
// tiles in a single map. Depth is shared by all cascades; only the extent along right and up
// differs. Stable mode encloses each slice in a sphere, while the other mode fits the slice to the
// receivers.
void ComputeCascades(ShadowMapJobHeader& h)
{
    const ShadowCameraCullInfo& info = h.cameraInfo;
    const int32_t n = h.cascadeCount;
    h.columns = n == 4 ? 2 : n == 2 ? 2 : 1;
    h.rows = n == 4 ? 2 : 1;
    h.tileWidth = h.width / h.columns;
    h.tileHeight = h.height / h.rows;
    const bool stable = h.shadowProjection == 1;
    const float nearClip = info.projectionNear, farClip = info.projectionFar;
    const float depthRange = farClip - nearClip;
    const float sphereFactor =
        info.orthographic ? 0.4f : 0.4f * std::clamp(1.0f - info.fieldOfView / 180.0f, 0.0f, 1.0f);

    Matrix4x4f inverseProjection;
    InvertMatrix4x4Full(&info.projection, &inverseProjection);
    float k = 1.0f;
    if (stable)
    {
        Vector3f corner;
        if (!inverseProjection.PerspectiveMultiplyPoint3(Vector3f(1.0f, 1.0f, 1.0f), corner))
            corner = Vector3f(0.0f, 0.0f, 0.0f);
        const float d = farClip > 0.0f ? Magnitude(corner) / farClip : 0.0f;
        const float f = sphereFactor;
        // In units of the shadow distance, picture a sphere centred at depth f on the view axis
        // with radius 1 - f, which reaches depth 1 straight ahead. This solves for the depth k at
        // which the ray through a frustum corner, d long per unit of depth, leaves that sphere.
        // With a 60-degree field of view and a square view, f = 0.267 and d * d = 1.667 give k of
        // about 0.71, so at distance 100 the slices end at depth 71.
        k = d > 0.0f
                ? (f + std::sqrt(std::max(f * f + (1.0f - f) * (1.0f - f) * d * d - f * f * d * d, 0.0f))) /
                      (d * d)
                : 0.0f;
    }
    // The end of the shadows as a fraction of the camera's depth range: near 0.3, far 1000,
    // distance 100 and k = 1 give 99.7 / 999.7, about 0.1.
    const float t = depthRange > 0.0f ? (k * info.shadowDistance - nearClip) / depthRange : 0.0f;
    Vector3f frustum[8];
    // Stable mode needs the corners in view space, where turning or moving the camera does not
    // change them; the other mode works in world space.
    ComputeFrustumCorners(stable ? inverseProjection : info.inverseViewProjection, frustum);

    // The light frame around the casters that touch the view.
    const MinMaxAABB& casters = h.casterUnionBounds;
    // Stepping back 1.2 times the half diagonal puts the origin in front of all of these casters
    // as seen from the light, so their depths along forward are positive.
    const Vector3f origin = casters.GetCenter() - h.forward * (1.2f * Magnitude(casters.GetExtent()));
    MinMaxAABB depthBox = casters;
    depthBox.Encapsulate(h.receiverBounds.m_Min);
    depthBox.Encapsulate(h.receiverBounds.m_Max);
    Vector3f depthCorners[8];
    GetMinMaxAABBCorners(depthBox, depthCorners);
    float minDepth = std::numeric_limits<float>::infinity(), maxDepth = -minDepth;
    for (const Vector3f& c : depthCorners)
    {
        const float z = Dot(c - origin, h.forward);
        minDepth = std::min(minDepth, z);
        maxDepth = std::max(maxDepth, z);
    }
    // Receivers are part of the depth box too, so both what casts and what is shadowed fit between
    // the two planes.
    const float zc = 0.5f * (minDepth + maxDepth), halfDepth = 0.5f * (maxDepth - minDepth);

    dynamic_array<Vector3f> points(kMemTempJobAlloc);
    int32_t computed = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        ShadowCascadeRecord& cascade = h.cascades[i];
        cascade = ShadowCascadeRecord();
        h.worldToShadow[i].SetIdentity();
        if (!casters.IsValid())
        {
            SetInvalidCascade(cascade);
            continue;
        }
        // Reached when the shadow distance ends at or before the near plane, and also for NaN. The
        // slice would have no depth, so nothing is fitted.
        if (!(t > 0.00001f))
            continue;
        ++computed;
        // The split fractions cover the shadow range, and t rescales them to the whole frustum:
        // with t = 0.1, a split at 0.5 lies at 0.05 of the camera's depth range.
        const float nearFraction = t * h.splitFractions[i], farFraction = t * h.splitFractions[i + 1];
        cascade.splitNear = nearClip + depthRange * nearFraction;
        cascade.splitFar = nearClip + depthRange * farFraction;
        Vector3f slice[8];
        InterpolateFrustumCorners(frustum, slice, nearFraction, farFraction);

        float minX, maxX, minY, maxY;
        if (!stable)
        {
            points.clear();
            // No points means that the slice holds no receivers, so the cascade needs no map area
            // of its own.
            if (!ExtrudeClippedFrustumPoints(slice, h.forward, h.receiverBounds, points) || points.empty())
            {
                SetInvalidCascade(cascade);
                continue;
            }
            minX = minY = std::numeric_limits<float>::infinity();
            maxX = maxY = -minX;
            for (const Vector3f& p : points)
            {
                const float x = Dot(p - origin, h.right), y = Dot(p - origin, h.up);
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        else
        {
            Vector3f center;
            float radius = 0.0f;
            // The sphere's radius depends on the slice's shape and not on the camera's
            // orientation, so the box keeps its size, and its texels theirs, while the camera
            // turns.
            GetFrustumCornersBoundingSphere(slice, center, radius);
            // The sphere reaches past its slice, so the split end moves to the sphere's far side,
            // limited to the shadow distance: centre depth 20 and radius 15 give 35. The absolute
            // value is needed because view-space z is negative in front of the camera.
            cascade.splitFar = std::min(std::fabs(center.z) + radius, info.shadowDistance);
            const Vector3f world = info.cameraToWorld.MultiplyPoint3(center);
            cascade.sphereCenter = world;
            cascade.sphereRadius = radius;
            const float x = Dot(world - origin, h.right), y = Dot(world - origin, h.up);
            minX = x - radius;
            maxX = x + radius;
            minY = y - radius;
            maxY = y + radius;
        }
        float width = maxX - minX, height = maxY - minY;
        if (n > 1)
        {
            // With several tiles in one map the box grows by ten texels, about five per side, as a
            // border towards the neighbouring tile. A width of 100 on a 1024 tile becomes about
            // 100.98.
            width += width / (float)h.tileWidth * 10.0f;
            height += height / (float)h.tileHeight * 10.0f;
        }
        // The negated comparisons also reject NaN, which would otherwise spread into all matrices
        // of the cascade.
        if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height) ||
            !(halfDepth > 0.0f) || !std::isfinite(halfDepth))
        {
            SetInvalidCascade(cascade);
            continue;
        }
        cascade.texelSizeX = width / (float)h.tileWidth;
        cascade.texelSizeY = height / (float)h.tileHeight;
        // Snapped to whole texels in double precision, so the map does not shimmer as the camera moves.
        const Vector3f c =
            origin + h.right * (0.5f * (minX + maxX)) + h.up * (0.5f * (minY + maxY)) + h.forward * zc;
        // The remainder is taken from the world-space coordinate along each light axis, which ties
        // the texel grid to the world and not to the camera. A coordinate of 10.3 with texels of
        // 0.25 leaves 0.05 and snaps to 10.25.
        const double u = std::fmod((double)Dot(c, h.right), (double)cascade.texelSizeX);
        const double v = std::fmod((double)Dot(c, h.up), (double)cascade.texelSizeY);
        const Vector3f position = c - h.right * (float)u - h.up * (float)v - h.forward * (1.1f * halfDepth);
        // Seen from position, the depth box spans 0.1 to 2.1 times halfDepth, so the near plane
        // touches its front before the offset is taken off and the far plane leaves some room.
        // With halfDepth 50 the box lies at 5 to 105 and the far plane at 110.
        cascade.projectionNear = 0.1f * halfDepth - h.nearPlaneOffset;
        cascade.projectionFar = 2.2f * halfDepth;
        cascade.projection.SetOrtho(-0.5f * width, 0.5f * width, -0.5f * height, 0.5f * height,
                                    cascade.projectionNear, cascade.projectionFar);
        cascade.lightFrame.SetColumns(position, h.right, h.up, h.forward);
        // The view looks along its negative z axis, so forward is negated here, while lightFrame
        // keeps it as it is.
        cascade.view = ViewFromAxes(h.right, h.up, -h.forward, position);
        cascade.worldToShadow = TextureMatrix() * cascade.projection * cascade.view;
        cascade.valid = true;
        h.worldToShadow[i] = cascade.worldToShadow;
        // The radius is stored squared, so a point can be tested by its squared distance without a
        // square root.
        h.splitSpheres[i] = Vector4f(cascade.sphereCenter.x, cascade.sphereCenter.y, cascade.sphereCenter.z,
                                     cascade.sphereRadius * cascade.sphereRadius);
    }
    h.computedCascades = computed;

    int32_t firstValid = -1;
    for (int32_t i = 0; i < n; ++i)
    {
        if (!h.cascades[i].valid)
        {
            h.worldToShadow[i].SetIdentity();
            continue;
        }
        if (firstValid < 0)
            firstValid = i;
        // Scales and shifts 0..1 into the cascade's tile. Cascade 3 of 4 has column 1 and row 1,
        // so its coordinates land in 0.5..1 on both axes. The record's own worldToShadow stays
        // without this step.
        const int32_t column = i % h.columns, row = i / h.columns;
        Matrix4x4f tile;
        tile.Get(0, 0) = 1.0f / (float)h.columns;
        tile.Get(1, 1) = 1.0f / (float)h.rows;
        tile.Get(0, 3) = (float)column / (float)h.columns;
        tile.Get(1, 3) = (float)row / (float)h.rows;
        h.worldToShadow[i] = tile * h.worldToShadow[i];
    }
    // Slots without a valid cascade take the first valid matrix, so a lookup through them still
    // lands in a fitted tile. If none is valid, the last slot's matrix is spread over all of them.
    const int32_t source = firstValid >= 0 ? firstValid : kMaxShadowCascades - 1;
    const Matrix4x4f copy = h.worldToShadow[source];
    for (int32_t i = 0; i < kMaxShadowCascades; ++i)
        if (i >= n || !h.cascades[i].valid)
            h.worldToShadow[i] = copy;

    // Has to come last, since it compares the caster ranges with the finished cascade records.
    CullCastersPerCascade(h.ranges.data(), (int32_t)h.ranges.size(), info, n, h.shadowProjection, h.right,
                          h.up, h.forward, h.cascades);
}
} // namespace

// Light types other than these three get their passes gathered but no matrices.
void ComputeShadowMapJob(void* userData)
{
    ShadowMapJobHeader& h = *static_cast<ShadowMapJobHeader*>(userData);
    GatherCasterPasses(h);
    if (h.lightType == kLightPoint)
        ComputePointFaces(h);
    else if (h.lightType == kLightSpot)
        ComputeSpotView(h);
    else if (h.lightType == kLightDirectional)
        ComputeCascades(h);
}
