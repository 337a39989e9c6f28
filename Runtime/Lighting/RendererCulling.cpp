/*
 * Narrows lists of renderer indices down to what a camera can see or what a light needs as shadow
 * casters. For a camera, ScheduleRendererListCulling cuts the renderer lists into ranges,
 * CullRangeJob filters one range, and CombineRangesJob closes the gaps between the results. The
 * list filters compact in place: the write position cannot pass the read position, so no second
 * buffer is needed. SetCullingPlanes or an equal step must fill the packed planes before a SIMD
 * plane test runs. The caster functions share one loop, FilterCasters, and differ in the extra
 * volume test they hand to it.
 */
#include "Runtime/Lighting/RendererCulling.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Geometry/Sphere.h"
#include "Runtime/Core/Jobs/JobRange.h"
#include "Runtime/Core/Jobs/JobScheduler.h"

namespace
{
constexpr int32_t kMinRenderersPerCullJob = 256;

float LayerDistance(const CameraCullParameters& parameters, int32_t layer)
{
    return layer >= 0 && layer < 32 ? parameters.layerFarDistances[layer] : 0.0f;
}

// A layer outside 0 to 31 yields no bit, so mask tests reject it; shifting a 32-bit value by 32 or
// more would be undefined. Layer 5 gives 32.
uint32_t LayerBit(int32_t layer)
{
    return layer >= 0 && layer < 32 ? 1u << layer : 0u;
}

void CullRangeJob(void* userData, uint32_t index)
{
    RendererListCullOutput& output = *static_cast<RendererListCullOutput*>(userData);
    RendererListCullOutput::Range& range = output.ranges[index];
    const CameraCullParameters& parameters = *output.parameters;
    const RendererCullList& list = parameters.rendererLists[range.list];
    // Each range writes only at the start of its own slice of the output.
    CullIndexList slice;
    // A range from 512 to 1024 writes from slot 512 with room for 512 indices. A range cannot keep
    // more than its own length, so neighbouring jobs do not overwrite one another.
    slice.indices = output.lists[range.list].indices + range.first;
    slice.capacity = range.end - range.first;
    // Fills the slice with indices into the whole list, not into the range. The two filters after
    // it can only shrink what it wrote, so it has to come first.
    CullNodesByVisibility(parameters, list.nodes, range.first, range.end, slice);
    CullIndicesByPlanes(parameters, list.bounds, slice);
    CullIndicesByLayerDistance(parameters, list.nodes, list.bounds, slice);
    range.kept = slice.count;
}

// Relies on a list's ranges being stored in ascending order: the write position then stays at or
// before range.first, and no unread result is overwritten.
void CombineRangesJob(void* userData)
{
    RendererListCullOutput& output = *static_cast<RendererListCullOutput*>(userData);
    for (int32_t l = 0; l < kRendererListCount; ++l)
        output.lists[l].count = 0;
    for (int32_t r = 0; r < output.rangeCount; ++r)
    {
        const RendererListCullOutput::Range& range = output.ranges[r];
        CullIndexList& list = output.lists[range.list];
        // With ranges 0 to 300 keeping 200 and 300 to 600 keeping 250, the second block moves from
        // slot 300 to 200 and the count ends at 450. The two areas overlap, which memmove allows
        // and memcpy does not.
        if (range.first != list.count && range.kept > 0)
            std::memmove(list.indices + list.count, list.indices + range.first,
                         sizeof(int32_t) * (size_t)range.kept);
        list.count += range.kept;
    }
}
} // namespace

void SetCullingPlanes(CameraCullParameters& parameters, const Plane* planes, int32_t count)
{
    count = count < 0 ? 0 : (count > kMaxCullingPlanes ? kMaxCullingPlanes : count);
    for (int32_t i = 0; i < count; ++i)
        parameters.cullingPlanes[i] = planes[i];
    parameters.planeCount = count;
    // The SIMD tests read the packed copy, so a change made directly to cullingPlanes does not
    // reach them until the planes are packed again.
    parameters.packedPlaneCount = PackPlanesSIMD(parameters.cullingPlanes, count, parameters.packedPlanes);
}

bool IsNodeVisible(const SceneNode& node, const CameraCullParameters& parameters)
{
    if ((parameters.cullingMask & LayerBit(node.layer)) == 0)
        return false;
    if (node.renderer == nullptr || node.removalPending != 0)
        return false;
    // A zero mask means the node takes no part in LOD selection. Otherwise one shared bit is
    // enough: a node with mask 2 is hidden while its group's mask is 1 and shown when it is 3.
    if (node.lodMask != 0)
    {
        // Data that does not cover the group leaves the LOD choice out.
        if (node.lodSystemIndex < parameters.lodSystemCount && parameters.lodData != nullptr)
        {
            const LODDataEntry& entry = parameters.lodData[node.lodSystemIndex];
            if (node.lodGroupIndex < entry.count && entry.masks != nullptr &&
                (entry.masks[node.lodGroupIndex] & node.lodMask) == 0)
                return false;
        }
    }
    return true;
}

// Writes without checking out.capacity, so the caller must provide room for end - first indices.
void CullNodesByVisibility(const CameraCullParameters& parameters, const SceneNode* nodes, int32_t first,
                           int32_t end, CullIndexList& out)
{
    int32_t count = 0;
    for (int32_t i = first; i < end; ++i)
        if (IsNodeVisible(nodes[i], parameters))
            out.indices[count++] = i;
    out.count = count;
}

void CullRangeByPlanes(CullIndexList& out, const CameraCullParameters& parameters,
                       const CullingRecord* bounds, int32_t first, int32_t end)
{
    int32_t count = 0;
    for (int32_t i = first; i < end; ++i)
        if (IntersectAABBPlanesSIMD(bounds[i].worldBounds, parameters.packedPlanes,
                                    parameters.packedPlaneCount))
            out.indices[count++] = i;
    out.count = count;
}

void CullIndicesByPlanes(const CameraCullParameters& parameters, const CullingRecord* bounds,
                         CullIndexList& list)
{
    int32_t count = 0;
    for (int32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        if (IntersectAABBPlanesSIMD(bounds[index].worldBounds, parameters.packedPlanes,
                                    parameters.packedPlaneCount))
            list.indices[count++] = index;
    }
    list.count = count;
}

bool PassesLayerCullDistance(const SceneNode& node, const CullingRecord& bounds,
                             const CameraCullParameters& parameters)
{
    const float distance = LayerDistance(parameters, node.layer);
    if (parameters.layerCullMode == kLayerCullSpherical)
    {
        if (distance == 0.0f)
            return true;
        // Compares squared lengths, which spares a square root, and measures to the centre of the
        // bounds, not their nearest point. With distance 50, a centre offset by (30, 0, 40) gives
        // 2500 <= 2500 and passes.
        return SqrMagnitude(bounds.worldBounds.GetCenter() - parameters.cameraPosition) <=
               distance * distance;
    }
    if (parameters.layerCullMode == kLayerCullPlanar)
    {
        // Planar mode expects the far plane in slot 5. It borrows that plane's orientation and
        // uses the layer's table value directly as the distance term.
        const Plane farPlane = parameters.cullingPlanes[5];
        const Plane plane(farPlane.a, farPlane.b, farPlane.c, distance);
        return IntersectAABBPlanes(bounds.worldBounds, &plane, 1);
    }
    return true;
}

void CullIndicesByLayerDistance(const CameraCullParameters& parameters, const SceneNode* nodes,
                                const CullingRecord* bounds, CullIndexList& list)
{
    if (parameters.layerCullMode != kLayerCullSpherical && parameters.layerCullMode != kLayerCullPlanar)
        return;
    int32_t count = 0;
    for (int32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        if (PassesLayerCullDistance(nodes[index], bounds[index], parameters))
            list.indices[count++] = index;
    }
    list.count = count;
}

void CullIndicesByVisibilityAndLayerDistance(const CameraCullParameters& parameters, const SceneNode* nodes,
                                             const CullingRecord* bounds, CullIndexList& list)
{
    int32_t count = 0;
    for (int32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        if (IsNodeVisible(nodes[index], parameters) &&
            PassesLayerCullDistance(nodes[index], bounds[index], parameters))
            list.indices[count++] = index;
    }
    list.count = count;
}

// Touches one bit per state byte, so several tests can share the array. With clearWhenOutside
// false, a bit set by an earlier call survives; with it true, a sphere outside turns state 3 into
// 1 for bit 2.
void CullSpheresByPlanes(const CameraCullParameters& parameters, const CullingSphere* spheres, int32_t first,
                         int32_t end, uint8_t* states, uint8_t bit, bool clearWhenOutside)
{
    for (int32_t i = first; i < end; ++i)
    {
        const Sphere sphere(spheres[i].center, spheres[i].radius);
        if (IntersectSpherePlanesSIMD(sphere, parameters.packedPlanes, parameters.packedPlaneCount))
            states[i] |= bit;
        else if (clearWhenOutside)
            states[i] &= (uint8_t)~bit;
    }
}

void ScheduleRendererListCulling(JobHandle& handle, const CameraCullParameters& parameters,
                                 RendererListCullOutput& output, const JobHandle& dependency)
{
    output.parameters = &parameters;
    output.rangeCount = 0;
    for (int32_t l = 0; l < kRendererListCount; ++l)
    {
        output.lists[l].count = 0;
        const int32_t count = parameters.rendererLists[l].count;
        // A list without room for its renderers is left out rather than overrun.
        if (count <= 0 || output.lists[l].indices == nullptr || output.lists[l].capacity < count)
            continue;
        JobRange ranges[kMaxCullRangesPerList];
        const int32_t rangeCount = SplitIntoJobRanges(ranges, count, kMinRenderersPerCullJob);
        for (int32_t r = 0; r < rangeCount && r < kMaxCullRangesPerList; ++r)
        {
            RendererListCullOutput::Range& range = output.ranges[output.rangeCount++];
            range.list = l;
            range.first = (int32_t)ranges[r].m_StartIndex;
            range.end = (int32_t)(ranges[r].m_StartIndex + ranges[r].m_ItemCount);
            range.kept = 0;
        }
    }
    if (output.rangeCount == 0)
        return;
    // A scene small enough for one range per list is culled here: waking a worker costs more than
    // the pass, and the ranges and the combine step are the same either way.
    int32_t total = 0;
    for (int32_t r = 0; r < output.rangeCount; ++r)
        total += output.ranges[r].end - output.ranges[r].first;
    // A dependency rules out the inline path, since it may still be writing what the ranges read.
    // Lists of 100 and 120 renderers total 220 and are culled here; 200 and 100 make 300 and go to
    // jobs.
    if (!dependency.IsValid() && total <= kMinRenderersPerCullJob)
    {
        for (int32_t r = 0; r < output.rangeCount; ++r)
            CullRangeJob(&output, (uint32_t)r);
        CombineRangesJob(&output);
        return;
    }
    SubmitParallelJobAfter(handle, &CullRangeJob, &output, output.rangeCount, dependency, &CombineRangesJob);
}

bool IsShadowCaster(const ShadowCasterCullContext& context, const SceneNode& node, const CullingRecord& bounds)
{
    const BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr || renderer->GetCastShadows() == 0)
        return false;
    if (context.excludeLightmapped && renderer->GetLightmapIndex() != kNoLightmapIndex)
        return false;
    if ((context.cullingMask & LayerBit(node.layer)) == 0)
        return false;
    const float distance = node.layer >= 0 && node.layer < 32 ? context.layerCullDistances[node.layer] : 0.0f;
    if (distance == 0.0f)
        return true;
    if (context.spherical)
        return SqrMagnitude(bounds.worldBounds.GetCenter() - context.cameraPosition) <= distance * distance;
    // Planes keep the side where the equation is not negative. With normal (0, 0, -1), distance 50
    // and offset 10 that is -z + 60 >= 0, so bounds reaching z = 60 or less pass.
    const Plane plane(context.planarNormal.x, context.planarNormal.y, context.planarNormal.z,
                      distance + context.planarOffset);
    return IntersectAABBPlanes(bounds.worldBounds, &plane, 1);
}

namespace
{
// The six planes of a world-to-clip matrix, normals normalised (the camera library's helper sits
// above this one).
void ExtractFrustumPlanesFromMatrix(const Matrix4x4f& m, Plane out[6])
{
    const Vector4f r0 = m.GetRow(0), r1 = m.GetRow(1), r2 = m.GetRow(2), r3 = m.GetRow(3);
    // A clip-space point is inside when x, y and z lie between -w and w. Row 3 plus row 0 states x
    // >= -w, and row 3 minus row 0 states x <= w. The planes come out in the space the matrix
    // transforms from.
    const Vector4f planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2};
    for (int i = 0; i < 6; ++i)
    {
        const Vector4f& p = planes[i];
        const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // A plane without a normal becomes all zeros instead of dividing by zero.
        const float inv = length > 0.0f ? 1.0f / length : 0.0f;
        out[i].SetABCD(p.x * inv, p.y * inv, p.z * inv, p.w * inv);
    }
}

// keep is called after IsShadowCaster has passed, so it may rely on node.renderer being non-null;
// the spot light test does.
template <class Keep>
void FilterCasters(CullIndexList& list, const SceneNode* nodes, const CullingRecord* bounds,
                   const ShadowCasterCullContext& context, Keep keep)
{
    int32_t count = 0;
    for (int32_t i = 0; i < list.count; ++i)
    {
        const int32_t index = list.indices[i];
        if (IsShadowCaster(context, nodes[index], bounds[index]) && keep(nodes[index], bounds[index]))
            list.indices[count++] = index;
    }
    list.count = count;
}
} // namespace

void CullCasters(CullIndexList& list, const SceneNode* nodes, const CullingRecord* bounds,
                 const ShadowCasterCullContext& context)
{
    FilterCasters(list, nodes, bounds, context, [](const SceneNode&, const CullingRecord&) { return true; });
}

void CullPointLightCasters(CullIndexList& list, const SceneNode* nodes, const CullingRecord* bounds,
                           const ShadowCasterCullContext& context)
{
    const Sphere sphere(context.lightCenter, context.lightRange);
    FilterCasters(list, nodes, bounds, context, [&sphere](const SceneNode&, const CullingRecord& record)
                  { return IntersectAABBSphere(record.worldBounds, sphere); });
}

void CullSpotLightCasters(CullIndexList& list, const SceneNode* nodes, const CullingRecord* bounds,
                          const ShadowCasterCullContext& context)
{
    const Matrix4x4f lightClip = context.spotProjection * context.lightWorldToLocal;
    FilterCasters(list, nodes, bounds, context,
                  [&context, &lightClip](const SceneNode& node, const CullingRecord& record)
                  {
                      if (!IntersectAABBFrustum(record.worldBounds, context.spotPlanes))
                          return false;
                      Plane local[6];
                      // With the world matrix multiplied in, the planes land in the renderer's
                      // local space. A local box can fit a rotated object more closely than its
                      // world-aligned box, so this may reject casters the first test lets through.
                      ExtractFrustumPlanesFromMatrix(lightClip * node.renderer->GetWorldMatrix(), local);
                      return IntersectAABBFrustum(node.renderer->GetLocalBounds(), local);
                  });
}

bool IsWithinShadowReceiverVolume(const ShadowCameraCullInfo& info, const AABB& bounds)
{
    if (info.sphereComputed == 0)
        return IntersectAABBPlanes(bounds, &info.shadowPlanes[5], 1);
    // A centre inside the sphere settles it cheaply. Otherwise the box may still reach in: with
    // radius 10, a centre 12 away and a half-size of 3 along that line, the near side is at 9.
    if (SqrMagnitude(bounds.GetCenter() - info.sphereCenter) < info.sphereRadiusSq)
        return true;
    return IntersectAABBSphere(bounds, Sphere(info.sphereCenter, info.sphereRadius));
}
