#include "Runtime/Lighting/RendererCulling.h"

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
    slice.indices = output.lists[range.list].indices + range.first;
    slice.capacity = range.end - range.first;
    CullNodesByVisibility(parameters, list.nodes, range.first, range.end, slice);
    CullIndicesByPlanes(parameters, list.bounds, slice);
    CullIndicesByLayerDistance(parameters, list.nodes, list.bounds, slice);
    range.kept = slice.count;
}

void CombineRangesJob(void* userData)
{
    RendererListCullOutput& output = *static_cast<RendererListCullOutput*>(userData);
    for (int32_t l = 0; l < kRendererListCount; ++l)
        output.lists[l].count = 0;
    for (int32_t r = 0; r < output.rangeCount; ++r)
    {
        const RendererListCullOutput::Range& range = output.ranges[r];
        CullIndexList& list = output.lists[range.list];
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
    parameters.packedPlaneCount = PackPlanesSIMD(parameters.cullingPlanes, count, parameters.packedPlanes);
}

bool IsNodeVisible(const SceneNode& node, const CameraCullParameters& parameters)
{
    if ((parameters.cullingMask & LayerBit(node.layer)) == 0)
        return false;
    if (node.renderer == nullptr || node.removalPending != 0)
        return false;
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
        return SqrMagnitude(bounds.worldBounds.GetCenter() - parameters.cameraPosition) <=
               distance * distance;
    }
    if (parameters.layerCullMode == kLayerCullPlanar)
    {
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
    if (!dependency.IsValid() && total <= kMinRenderersPerCullJob)
    {
        for (int32_t r = 0; r < output.rangeCount; ++r)
            CullRangeJob(&output, (uint32_t)r);
        CombineRangesJob(&output);
        return;
    }
    SubmitParallelJobAfter(handle, &CullRangeJob, &output, output.rangeCount, dependency, &CombineRangesJob);
}
