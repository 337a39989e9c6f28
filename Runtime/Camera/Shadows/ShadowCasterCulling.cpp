/*
 * Finds the renderers that can throw a shadow into the camera's view, separately for each shadowed
 * light. PrepareShadowCameraCullInfo captures the camera's frustum, from which
 * ScheduleShadowCasterCulling builds a volume per light, open towards the light, and submits jobs
 * that test slices of the renderer lists against it. A combining job closes the gaps between the
 * slices, and FinishShadowCasterCulling waits for it before turning indices into caster records.
 * The jobs hold raw pointers to the light records, so those must stay in place until then.
 * CullCastersPerCascade later narrows ranges of casters to the cascades they can reach.
 */
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/Shadows/ShadowMapJob.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Geometry/FrustumGeometry.h"
#include "Runtime/Core/Jobs/JobRange.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RendererCulling.h"

namespace
{
// This order indexes the plane arrays and the excluded flags alike, and it has to match the order
// in which ExtractFrustumPlanes writes its planes.
constexpr int32_t kLeft = 0, kRight = 1, kBottom = 2, kTop = 3, kNear = 4, kFar = 5;
// The side planes around the frustum: left, bottom, right, top.
constexpr int32_t kRing[4] = {kLeft, kBottom, kRight, kTop};

// Outward axis of a face of the clip cube. Adding the axes of adjacent faces gives points on the
// cube: left plus bottom plus far is the corner (-1, -1, 1).
Vector3f ClipAxis(int32_t plane)
{
    switch (plane)
    {
    case kLeft:
        return Vector3f(-1.0f, 0.0f, 0.0f);
    case kRight:
        return Vector3f(1.0f, 0.0f, 0.0f);
    case kBottom:
        return Vector3f(0.0f, -1.0f, 0.0f);
    case kTop:
        return Vector3f(0.0f, 1.0f, 0.0f);
    case kNear:
        return Vector3f(0.0f, 0.0f, -1.0f);
    default:
        return Vector3f(0.0f, 0.0f, 1.0f);
    }
}

Vector3f ClipToWorld(const Matrix4x4f& inverse, const Vector3f& clip)
{
    const float x = clip.x, y = clip.y, z = clip.z;
    const float w = inverse.Get(3, 0) * x + inverse.Get(3, 1) * y + inverse.Get(3, 2) * z + inverse.Get(3, 3);
    // A point with w near zero has no finite position, so the origin is returned instead of
    // dividing by it.
    if (std::fabs(w) <= 1e-7f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f p = inverse.MultiplyPoint3(clip);
    return p / w;
}

// The normal points back at the camera, so the inside is positive. From the origin, looking along
// +Z with distance 50, a point at z 30 gives 20 and one at z 60 gives -10. The forward vector must
// have unit length for the distance to hold.
Plane FarPlaneAt(const Vector3f& position, const Vector3f& forward, float distance)
{
    return Plane(-forward.x, -forward.y, -forward.z, Dot(position, forward) + distance);
}
} // namespace

void PrepareShadowCameraCullInfo(const Camera& camera, const CameraCullParameters& parameters,
                                 int32_t replacementShaderID, int32_t replacementTag,
                                 ShadowCameraCullInfo& out)
{
    // The reset matters for the fields set conditionally below, such as the culling sphere, which
    // would otherwise keep the values of an earlier camera.
    out = ShadowCameraCullInfo();
    out.cameraInstanceID = camera.GetInstanceID();
    out.replacementShaderID = replacementShaderID;
    out.replacementTag = replacementTag;
    out.orthographic = camera.GetOrthographic();
    out.fieldOfView = camera.GetFieldOfView();
    const Rectf pixels = camera.GetPixelRect();
    out.pixelWidth = pixels.width;
    out.pixelHeight = pixels.height;
    out.shadowDistance = camera.GetShadowDistance();
    out.cameraToWorld = camera.GetCameraToWorldMatrix();
    // The camera looks down its negative Z axis, hence the negated third column.
    Vector3f forward(-out.cameraToWorld.Get(0, 2), -out.cameraToWorld.Get(1, 2),
                     -out.cameraToWorld.Get(2, 2));
    const float length = Magnitude(forward);
    out.forward = length > 0.00001f ? forward / length : Vector3f(0.0f, 0.0f, 0.0f);
    out.position = camera.GetPosition();
    out.projectionNear = camera.GetNear();
    out.projectionFar = camera.GetFar();
    // Used as the far fraction that pulls corners of the far clip back to the shadow distance: 150
    // over 1000 gives 0.15.
    out.shadowDistanceOverFar = out.projectionFar > 0.0f ? out.shadowDistance / out.projectionFar : 0.0f;

    out.projection = camera.GetProjectionMatrix();
    out.viewProjection = parameters.worldToClip;
    InvertMatrix4x4Full(&out.viewProjection, &out.inverseViewProjection);
    // The caster volume is built from a frustum through the camera position; an oblique or shifted
    // projection gets a plain one from the near and far clip.
    Vector3f corners[8];
    ComputeFrustumCorners(out.inverseViewProjection, corners);
    // In a frustum through the camera position, scaling a near corner's offset by far / near lands
    // on the matching far corner. With near 0.5 and far 100 the ratio is 200, and an offset of
    // (0.3, 0.2, 0.5) becomes (60, 40, 100).
    const float ratio = out.projectionNear > 0.0f ? out.projectionFar / out.projectionNear : 0.0f;
    for (int32_t i = 0; i < 4; ++i)
    {
        const Vector3f& n = corners[i];
        const Vector3f& f = corners[i + 4];
        const Vector3f through = out.position + (n - out.position) * ratio - f;
        // The squared factor 0.01 allows a miss of a tenth of the near-to-far edge. The negated
        // comparison also sends NaN corners to the plain projection.
        if (!(SqrMagnitude(through) <= 0.01f * SqrMagnitude(f - n)))
        {
            camera.CalculateProjectionMatrix(out.projection, out.projectionNear, out.projectionFar);
            out.viewProjection = out.projection * camera.GetWorldToCameraMatrix();
            InvertMatrix4x4Full(&out.viewProjection, &out.inverseViewProjection);
            break;
        }
    }

    // Extraction has to follow the possible replacement above, or the planes would belong to a
    // different projection than the stored inverse.
    ExtractFrustumPlanes(out.viewProjection, out.farPlanes);
    out.farPlanes[kFar] = FarPlaneAt(out.position, out.forward, out.projectionFar);
    // Both sets share the sides and the near plane and differ in where they end: the far clip for
    // the cascade splits, the shadow distance for the volume of a light.
    std::copy(out.farPlanes, out.farPlanes + 6, out.shadowPlanes);
    out.shadowPlanes[kFar] = FarPlaneAt(out.position, out.forward, out.shadowDistance);

    Vector4f sphere;
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    camera.CalculateShadowCullingSphere(sphere, shadowDistance, fadeDistance);
    // A w of exactly 1 marks a computed sphere. Its radius is the fade distance, not the shadow
    // distance returned beside it.
    if (sphere.w == 1.0f)
    {
        out.sphereComputed = 1;
        out.sphereCenter = Vector3f(sphere.x, sphere.y, sphere.z);
        out.sphereRadius = fadeDistance;
        out.sphereRadiusSq = fadeDistance * fadeDistance;
    }
    std::copy(parameters.layerFarDistances, parameters.layerFarDistances + 32, out.layerCullDistances);
    out.layerCullSpherical = parameters.layerCullMode == kLayerCullSpherical;
}

// Builds the plane that contains the frustum edge shared by planeA and planeB and runs along the
// light. planeC is a neighbour of both and fixes the two ends of the edge. Returns false, leaving
// out untouched, when edge and light span no plane.
bool ComputeShadowEdgePlane(bool orthographic, const Plane planes[6], const Matrix4x4f& inverseViewProjection,
                            const Vector3f& cameraPosition, int32_t planeA, int32_t planeB, int32_t planeC,
                            int32_t lightKind, float nearFraction, float farFraction,
                            const Vector3f& lightVector, Plane& out)
{
    const Vector3f edge = ClipAxis(planeA) + ClipAxis(planeB);
    // For left, bottom and far the two ends are (-1, -1, 1) and (-1, -1, -1).
    const Vector3f clip0 = edge + ClipAxis(planeC);
    const Vector3f clip1 = edge - ClipAxis(planeC);
    Vector3f p0 = ClipToWorld(inverseViewProjection, clip0);
    Vector3f p1 = ClipToWorld(inverseViewProjection, clip1);
    if (!orthographic)
    {
        // The corners come from the full projection, so each slides along its ray through the
        // camera to the wanted depth. A far fraction of 0.15 moves a corner from depth 1000 to
        // 150. An edge of the near or far plane has both ends on the same side and uses one
        // fraction twice.
        p0 = cameraPosition + (p0 - cameraPosition) * (clip0.z < 0.0f ? nearFraction : farFraction);
        p1 = cameraPosition + (p1 - cameraPosition) * (clip1.z < 0.0f ? nearFraction : farFraction);
    }
    Vector3f normal;
    if (lightKind == kLightDirectional)
    {
        Vector3f e = p1 - p0;
        const float length = Magnitude(e);
        e = length >= 0.00001f ? e / length : Vector3f(0.0f, 0.0f, 0.0f);
        normal = Cross(e, lightVector);
        const float n = Magnitude(normal);
        // Both vectors are meant to have unit length, so the cross product measures the sine of
        // their angle. Below 0.001 the edge runs along the light and its direction gives no
        // reliable normal; a collapsed edge ends here too.
        if (!(n >= 0.001f))
            return false;
        normal = normal / n;
    }
    else
    {
        // For the other lights the vector is a position, and the plane passes through the edge and
        // the light itself. The product is zero when the light lies on the edge's line.
        normal = Cross(p1 - p0, lightVector - p0);
        const float n = Magnitude(normal);
        if (!(n > 0.0f))
            return false;
        normal = normal / n;
    }
    // The cross product's sign depends on the order of the ends. Comparing with the sum of the two
    // inward normals turns the result so that the frustum stays on the positive side.
    if (Dot(normal, planes[planeA].GetNormal() + planes[planeB].GetNormal()) < 0.0f)
        normal = -normal;
    out.SetNormalAndPosition(normal, p0);
    return true;
}

// Computes the frustum extended towards the light. It keeps the planes through which light leaves
// and closes the volume with planes through the silhouette edges, where a kept plane meets a
// dropped one. For a level perspective camera under light falling straight down, the bottom plane
// is kept and its four edges add four more, five in total. The return value is the number of
// planes written to out.
int32_t BuildShadowCasterCullingPlanes(bool orthographic, const Plane planes[6],
                                       const Matrix4x4f& inverseViewProjection,
                                       const Vector3f& cameraPosition, int32_t lightKind,
                                       const Vector3f& lightVector, Plane out[kMaxShadowCasterPlanes],
                                       const bool excluded[6], float nearFraction, float farFraction)
{
    bool facing[6], usable[6];
    int32_t count = 0;
    for (int32_t i = 0; i < 6; ++i)
    {
        Plane plane = planes[i];
        if (lightKind == kLightDirectional)
        {
            // Light travelling against the inward normal leaves through this plane, so a caster
            // beyond it throws its shadow further away. With light (0, -1, 0), a bottom normal (0,
            // 1, 0) gives -1 and is kept; a top normal (0, -1, 0) gives 1 and is dropped, which
            // lets in casters above the view.
            facing[i] = Dot(plane.GetNormal(), lightVector) < 0.0f;
            usable[i] = true;
        }
        else
        {
            const float s = plane.GetDistanceToPoint(lightVector);
            // A light clearly outside the plane shines in through it, so casters beyond it matter
            // and the plane is dropped.
            if (s <= -0.01f)
            {
                facing[i] = false;
                usable[i] = true;
            }
            else
            {
                facing[i] = true;
                // With the light almost on the plane, an edge plane through the light would nearly
                // coincide with this one, so its edges are left out.
                usable[i] = s >= 0.01f;
                // The plane is shifted to pass through the light: a distance of -0.004 adds 0.004
                // to d and brings the distance to 0.
                if (s < 0.0f)
                    plane.d -= s;
            }
        }
        // An excluded plane is not written, yet its facing flag is still needed to find the
        // silhouette edges of its neighbours.
        if (facing[i] && !excluded[i])
        {
            out[count++] = plane;
            if (count == kMaxShadowCasterPlanes)
                return count;
        }
    }
    // Returns true once out is full, which tells the loops to stop. An edge without a valid plane
    // leaves the count as it was.
    auto addEdge = [&](int32_t a, int32_t b, int32_t c)
    {
        Plane edge;
        if (ComputeShadowEdgePlane(orthographic, planes, inverseViewProjection, cameraPosition, a, b, c,
                                   lightKind, nearFraction, farFraction, lightVector, edge))
            out[count++] = edge;
        return count == kMaxShadowCasterPlanes;
    };
    for (int32_t k = 0; k < 4; ++k)
    {
        const int32_t a = kRing[k], b = kRing[(k + 1) % 4];
        // Ring neighbours share a frustum edge running from near to far. The callers in this file
        // exclude the four sides together or not at all, so testing a covers b as well.
        if (!excluded[a] && facing[a] != facing[b] && usable[a] && usable[b] && addEdge(a, b, kFar))
            return count;
    }
    for (const int32_t cap : {kNear, kFar})
    {
        if (excluded[cap])
            continue;
        for (int32_t k = 0; k < 4; ++k)
        {
            const int32_t b = kRing[k], next = kRing[(k + 1) % 4];
            // The next side in the ring bounds the edge between cap and b: far, left and bottom
            // give the ends (-1, -1, 1) and (-1, 1, 1). Excluded sides still take part here,
            // because the cascade splits need these edges.
            if (facing[cap] != facing[b] && usable[cap] && usable[b] && addEdge(cap, b, next))
                return count;
        }
    }
    return count;
}

int32_t BuildLightCasterCullingPlanes(bool orthographic, const Plane planes[6],
                                      const Matrix4x4f& inverseViewProjection, const Vector3f& cameraPosition,
                                      int32_t lightType, const Vector3f& lightForward,
                                      const Vector3f& lightPosition, Plane out[kMaxShadowCasterPlanes],
                                      float nearFraction, float farFraction)
{
    const bool none[6] = {false, false, false, false, false, false};
    // The vector changes its meaning with the light type: a direction of travel for directional
    // lights, a position for the others.
    return BuildShadowCasterCullingPlanes(
        orthographic, planes, inverseViewProjection, cameraPosition, lightType,
        lightType == kLightDirectional ? lightForward : lightPosition, out, none, nearFraction, farFraction);
}

void PrepareLightShadowCullParams(const ActiveLight& light, const ShadowCameraCullInfo& info,
                                  const CameraCullParameters& camera, ShadowedLightCullInfo& record)
{
    // The camera's parameters are copied first for their renderer lists and layer settings; the
    // planes, matrix and position are then overwritten with those for this light.
    record.cullParameters = camera;
    record.lightType = light.type;
    // The third row of the world-to-local matrix is the light's forward axis in world space, with
    // scale still in it, so it is normalized.
    const Vector3f forward(light.worldToLocal.Get(2, 0), light.worldToLocal.Get(2, 1),
                           light.worldToLocal.Get(2, 2));
    const Vector3f lightForward = NormalizeSafe(forward, Vector3f(0.0f, 0.0f, 1.0f));
    Plane planes[kMaxShadowCasterPlanes];
    // The shadow planes end at the shadow distance while the inverse matrix yields corners at the
    // far clip, so the far fraction brings both to the same depth.
    const int32_t count = BuildLightCasterCullingPlanes(
        info.orthographic, info.shadowPlanes, info.inverseViewProjection, info.position, light.type,
        lightForward, light.position, planes, 1.0f, info.shadowDistanceOverFar);
    SetCullingPlanes(record.cullParameters, planes, count);
    record.cullParameters.worldToClip = info.viewProjection;
    record.cullParameters.cameraPosition = info.position;
    record.directionTowardsLight =
        light.type == kLightDirectional ? -lightForward : Vector3f(0.0f, 0.0f, 0.0f);
    for (int32_t l = 0; l < kRendererListCount; ++l)
    {
        record.casterIndices[l].set_memory_label(kMemTempAlloc);
        // The output has room for the whole list, so the slices of parallel ranges cannot overlap.
        // It can stay uninitialized because only the entries covered by the counts are read.
        record.casterIndices[l].resize_uninitialized((size_t)std::max(camera.rendererLists[l].count, 0));
        record.casterCounts[l] = 0;
    }

    ShadowCasterCullContext& context = record.context;
    context = ShadowCasterCullContext();
    if (camera.layerCullMode == kLayerCullSpherical || camera.layerCullMode == kLayerCullPlanar)
        std::copy(camera.layerFarDistances, camera.layerFarDistances + 32, context.layerCullDistances);
    context.spherical = camera.layerCullMode == kLayerCullSpherical;
    context.cameraPosition = info.position;
    context.planarNormal = -info.forward;
    context.planarOffset = 0.0f;
    // Lights whose shadows are baked leave the lightmapped static casters to the lightmaps.
    context.excludeLightmapped = light.type != kLightArea && light.bakeKind == 1;
    // A caster's layer must be in both the light's and the camera's mask.
    context.cullingMask = light.cullingMask & camera.cullingMask;
    context.lightCenter = light.position;
    context.lightRange = light.range;
    if (light.type == kLightSpot)
    {
        Matrix4x4f flip;
        // The light shines along its local positive Z, while the projection looks down negative Z.
        // The flip reconciles them, and including the world-to-local matrix puts the extracted
        // planes in world space.
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        context.spotProjection.SetPerspectiveCotan(light.spotCotangent, 0.0001f, light.range);
        context.lightWorldToLocal = flip * light.worldToLocal;
        ExtractFrustumPlanes(context.spotProjection * context.lightWorldToLocal, context.spotPlanes);
    }
}

namespace
{
// Runs in parallel with the light's other ranges. It reads the shared record but writes just its
// own slice and its own kept count, so no lock is needed.
void CullCasterRangeJob(void* userData, uint32_t index)
{
    ShadowedLightCullInfo& light = *static_cast<ShadowedLightCullInfo*>(userData);
    ShadowedLightCullInfo::Range& range = light.ranges[index];
    const RendererCullList& list = light.cullParameters.rendererLists[range.list];
    // Each range writes only at the start of its own slice of the list's output.
    CullIndexList slice;
    slice.indices = light.casterIndices[range.list].data() + range.first;
    slice.capacity = range.end - range.first;
    // The plane test fills the slice, and the later tests thin it out, so it has to come first.
    // The indices refer to the whole list, not to the range.
    CullRangeByPlanes(slice, light.cullParameters, list.bounds, range.first, range.end);
    CullIndicesByVisibilityAndLayerDistance(light.cullParameters, list.nodes, list.bounds, slice);
    // The exclusion of lightmapped casters holds for the static list only.
    const ShadowCasterCullContext* context = &light.context;
    ShadowCasterCullContext dynamicContext;
    if (range.list != kStaticRendererList && light.context.excludeLightmapped)
    {
        // The flag is cleared in a local copy because other ranges may be reading the shared
        // context at the same time.
        dynamicContext = light.context;
        dynamicContext.excludeLightmapped = false;
        context = &dynamicContext;
    }
    if (light.lightType == kLightSpot)
        CullSpotLightCasters(slice, list.nodes, list.bounds, *context);
    else if (light.lightType == kLightPoint)
        CullPointLightCasters(slice, list.nodes, list.bounds, *context);
    else
        CullCasters(slice, list.nodes, list.bounds, *context);
    range.kept = slice.count;
}

// Runs after the light's ranges are done and packs the survivors of each list to its front. If
// ranges 0-99 and 100-199 keep 40 and 25 indices, the second block moves from 100 to 40 and the
// count ends at 65.
void CombineCasterRangesJob(void* userData)
{
    ShadowedLightCullInfo& light = *static_cast<ShadowedLightCullInfo*>(userData);
    for (int32_t& count : light.casterCounts)
        count = 0;
    for (int32_t r = 0; r < light.rangeCount; ++r)
    {
        const ShadowedLightCullInfo::Range& range = light.ranges[r];
        int32_t* indices = light.casterIndices[range.list].data();
        int32_t& count = light.casterCounts[range.list];
        // Source and target can overlap, hence memmove: with 90 and 50 kept, entries 100-149 move
        // to 90-139. A block already in place is left alone.
        if (range.first != count && range.kept > 0)
            std::memmove(indices + count, indices + range.first, sizeof(int32_t) * (size_t)range.kept);
        count += range.kept;
    }
}
} // namespace

void ScheduleShadowCasterCulling(CameraCullResults& results, int32_t first, int32_t end,
                                 const JobHandle& dependency)
{
    if (results.shadowCullInfo == nullptr)
        return;
    end = std::min(end, (int32_t)results.shadowedLights.size());
    for (int32_t i = std::max(first, 0); i < end; ++i)
    {
        ShadowedLightCullInfo& record = results.shadowedLights[(size_t)i];
        if (record.activeLightIndex < 0 || (size_t)record.activeLightIndex >= results.activeLights.size())
            continue;
        const ActiveLight& light = results.activeLights.lights[(size_t)record.activeLightIndex];
        // The record is filled before the submit because the jobs read it without further
        // synchronization.
        PrepareLightShadowCullParams(light, *results.shadowCullInfo, results.parameters, record);
        record.rangeCount = 0;
        for (int32_t l = 0; l < kRendererListCount; ++l)
        {
            const int32_t count = record.cullParameters.rendererLists[l].count;
            if (count <= 0)
                continue;
            JobRange ranges[kMaxCasterCullRanges];
            const int32_t rangeCount =
                std::min(SplitIntoJobRanges(ranges, count, kMinCastersPerCullJob), kMaxCasterCullRanges);
            for (int32_t r = 0; r < rangeCount; ++r)
            {
                // Ranges of one list must be stored in rising order, since the combining job packs
                // forward and would otherwise overwrite indices it has yet to move.
                ShadowedLightCullInfo::Range& range = record.ranges[record.rangeCount++];
                range.list = l;
                range.first = (int32_t)ranges[r].m_StartIndex;
                range.end = (int32_t)(ranges[r].m_StartIndex + ranges[r].m_ItemCount);
                range.kept = 0;
            }
        }
        // With nothing to test no job is submitted, and the counts stay at the zeros set during
        // preparation.
        if (record.rangeCount == 0)
            continue;
        SubmitParallelJobAfter(record.cullJob, &CullCasterRangeJob, &record, record.rangeCount, dependency,
                               &CombineCasterRangesJob);
    }
}

void FinishShadowCasterCulling(CameraCullResults& results)
{
    for (ShadowedLightCullInfo& record : results.shadowedLights)
    {
        if (record.cullJob.IsValid())
            WaitForJobCompletion(record.cullJob);
        // A repeated call waits again if needed but does not rebuild the casters.
        if (record.castersResolved)
            continue;
        record.castersResolved = true;
        record.casters.set_memory_label(kMemTempAlloc);
        record.casters.clear();
        int32_t total = 0;
        for (const int32_t count : record.casterCounts)
            total += count;
        record.casters.reserve((size_t)total);
        for (int32_t l = 0; l < kRendererListCount; ++l)
        {
            const RendererCullList& list = record.cullParameters.rendererLists[l];
            for (int32_t k = 0; k < record.casterCounts[l]; ++k)
            {
                const int32_t index = record.casterIndices[l][(size_t)k];
                // Entries without a renderer are skipped, so there can be fewer casters than the
                // total reserved above.
                if (index < 0 || index >= list.count || list.nodes[index].renderer == nullptr)
                    continue;
                ShadowCasterRecord& caster = record.casters.emplace_back();
                caster.renderer = list.nodes[index].renderer;
                caster.instanceID = caster.renderer->GetRendererInstanceID();
                caster.list = l;
                caster.index = index;
                caster.worldBounds = list.bounds[index].worldBounds;
            }
        }
    }
}

// Writes a mask per range in which bit k means that cascade k may need it. Four cascades start
// from 15, and ruling out cascade 1 leaves 13. A cascade marked invalid is not tested, so its bit
// stays set.
void CullCastersPerCascade(ShadowCasterRange* ranges, int32_t rangeCount, const ShadowCameraCullInfo& info,
                           int32_t cascadeCount, int32_t projection, const Vector3f& lightRight,
                           const Vector3f& lightUp, const Vector3f& lightForward,
                           const ShadowCascadeRecord* cascades)
{
    cascadeCount = std::clamp(cascadeCount, 1, kMaxShadowCascades);
    const bool stable = projection == 1;
    // A single cascade without the sphere test has nothing to separate, and the masks keep the
    // values the caller gave them.
    if (cascadeCount == 1 && !stable)
        return;
    float centerX[kMaxShadowCascades] = {}, centerY[kMaxShadowCascades] = {};
    if (stable)
        for (int32_t k = 0; k < cascadeCount; ++k)
            if (cascades[k].valid)
            {
                // Measuring along the light's right and up axes ignores depth along the light,
                // where a caster may sit at any distance and still reach the cascade.
                centerX[k] = Dot(cascades[k].sphereCenter, lightRight);
                centerY[k] = Dot(cascades[k].sphereCenter, lightUp);
            }
    Plane cascadePlanes[kMaxShadowCascades][kMaxShadowCasterPlanes];
    int32_t planeCounts[kMaxShadowCascades] = {};
    if (cascadeCount > 1)
    {
        for (int32_t k = 0; k < cascadeCount; ++k)
        {
            if (!cascades[k].valid)
                continue;
            Plane planes[6];
            std::copy(info.farPlanes, info.farPlanes + 6, planes);
            planes[kNear].SetNormalAndPosition(info.forward,
                                               info.position + info.forward * cascades[k].splitNear);
            planes[kFar] = FarPlaneAt(info.position, info.forward, cascades[k].splitFar);
            // The sides are common to the cascades and cannot tell them apart. Of four cascades,
            // the first keeps just its far split, the last its near split, and the middle ones
            // both.
            const bool excluded[6] = {true, true, true, true, k == 0, k == cascadeCount - 1};
            // Corners start at the clip distances and are scaled to the splits: a split at 20 with
            // near clip 0.5 gives 40, and a split at 50 with far clip 1000 gives 0.05.
            const float nearFraction =
                info.projectionNear > 0.0f ? cascades[k].splitNear / info.projectionNear : 1.0f;
            const float farFraction =
                info.projectionFar > 0.0f ? cascades[k].splitFar / info.projectionFar : 1.0f;
            planeCounts[k] = BuildShadowCasterCullingPlanes(
                info.orthographic, planes, info.inverseViewProjection, info.position, kLightDirectional,
                lightForward, cascadePlanes[k], excluded, nearFraction, farFraction);
        }
    }
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        ShadowCasterRange& range = ranges[r];
        int32_t mask = (1 << cascadeCount) - 1;
        const Vector3f center = range.bounds.GetCenter();
        // Half the box diagonal, the radius of a sphere around the bounds.
        const float extent = Magnitude(range.bounds.GetExtent());
        for (int32_t k = 0; k < cascadeCount; ++k)
        {
            if (!cascades[k].valid)
                continue;
            if (stable)
            {
                const float dx = Dot(center, lightRight) - centerX[k], dy = Dot(center, lightUp) - centerY[k];
                const float reach = extent + cascades[k].sphereRadius;
                // Comparing squares avoids a root. With extent 2 and radius 10 the reach is 12, so
                // offsets of 9 and 9 give 162 against 144 and the cascade is dropped.
                if (dx * dx + dy * dy > reach * reach)
                    mask &= ~(1 << k);
            }
            // The plane test is skipped for a cascade the sphere test has already ruled out.
            if (cascadeCount > 1 && (mask & (1 << k)) != 0 &&
                !IntersectAABBPlanes(range.bounds, cascadePlanes[k], planeCounts[k]))
                mask &= ~(1 << k);
        }
        range.cascadeMask = mask;
    }
}
