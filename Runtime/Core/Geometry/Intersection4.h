#pragma once
// The box and sphere tests of Intersection.h and CullingPlanes.h for four boxes or spheres at once,
// component by component. Every lane does the single test's operations in the single test's order,
// so bit j of an answer is the single test's answer for lane j, boundaries and NaN included. Without
// SSE2 the box tests call the single test per lane, and the plane test is not offered.
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Geometry/Sphere.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define VEXEL_INTERSECTION4_SSE2 1
#endif

struct alignas(16) AABB4
{
    float cx[4], cy[4], cz[4];
    float ex[4], ey[4], ez[4];

    void Set(int lane, const AABB& box)
    {
        cx[lane] = box.m_Center.x;
        cy[lane] = box.m_Center.y;
        cz[lane] = box.m_Center.z;
        ex[lane] = box.m_Extent.x;
        ey[lane] = box.m_Extent.y;
        ez[lane] = box.m_Extent.z;
    }
    AABB Get(int lane) const
    {
        return AABB(Vector3f(cx[lane], cy[lane], cz[lane]), Vector3f(ex[lane], ey[lane], ez[lane]));
    }
};

struct alignas(16) Sphere4
{
    float x[4], y[4], z[4], r[4];

    void Set(int lane, const Sphere& sphere)
    {
        x[lane] = sphere.m_Center.x;
        y[lane] = sphere.m_Center.y;
        z[lane] = sphere.m_Center.z;
        r[lane] = sphere.m_Radius;
    }
    Sphere Get(int lane) const { return Sphere(Vector3f(x[lane], y[lane], z[lane]), r[lane]); }
};

#if VEXEL_INTERSECTION4_SSE2
// A plane of PackPlanesSIMD's groups with each component in all four lanes, to test four spheres
// against it at once.
struct BroadcastPlane
{
    __m128 a, b, c, d;
};

// out needs room for packedCount planes; returns how many it wrote (0 for packedCount <= 0). A plane
// equal to the one before it (the copies of the last plane that fill the last group) is left out: it
// cannot change an answer.
inline int BroadcastPackedPlanes(const PackedPlanes4* packed, int packedCount, BroadcastPlane* out)
{
    const int count = packedCount > 0 ? (packedCount + 3) / 4 * 4 : 0;
    int written = 0;
    float previous[4] = {};
    for (int p = 0; p < count; ++p)
    {
        const PackedPlanes4& group = packed[p / 4];
        const float plane[4] = {group.a[p % 4], group.b[p % 4], group.c[p % 4], group.d[p % 4]};
        if (p > 0 && std::memcmp(plane, previous, sizeof(plane)) == 0)
            continue;
        std::memcpy(previous, plane, sizeof(plane));
        out[written++] = {_mm_set1_ps(plane[0]), _mm_set1_ps(plane[1]), _mm_set1_ps(plane[2]),
                          _mm_set1_ps(plane[3])};
    }
    return written;
}

// Bits 0-3: IntersectSpherePlanesSIMD of the spheres whose centres and radii the lanes hold, against
// the planes BroadcastPackedPlanes made of the packed ones.
inline uint32_t IntersectSpheresPlanesSSE2(__m128 x, __m128 y, __m128 z, __m128 r,
                                           const BroadcastPlane* planes, int count)
{
    const __m128 negRadius = _mm_xor_ps(r, _mm_set1_ps(-0.0f));
    __m128 outside = _mm_setzero_ps();
    // The single test's order: a x + b y, then + c z, then + d.
    auto behind = [&](const BroadcastPlane& plane)
    {
        __m128 dist = _mm_add_ps(_mm_mul_ps(plane.a, x), _mm_mul_ps(plane.b, y));
        dist = _mm_add_ps(dist, _mm_mul_ps(plane.c, z));
        dist = _mm_add_ps(dist, plane.d);
        return _mm_cmplt_ps(dist, negRadius);
    };
    // Four planes at a time, stopping once nothing is left to decide (the answers do not depend on it).
    int p = 0;
    for (; p + 4 <= count && _mm_movemask_ps(outside) != 0xF; p += 4)
        outside = _mm_or_ps(_mm_or_ps(outside, _mm_or_ps(behind(planes[p]), behind(planes[p + 1]))),
                            _mm_or_ps(behind(planes[p + 2]), behind(planes[p + 3])));
    if (_mm_movemask_ps(outside) != 0xF)
        for (; p < count; ++p)
            outside = _mm_or_ps(outside, behind(planes[p]));
    return (uint32_t)_mm_movemask_ps(outside) ^ 0xFu;
}
#endif

// Bit j: IntersectAABBAABB(boxes lane j, box).
inline uint32_t IntersectAABB4AABB(const AABB4& boxes, const AABB& box)
{
#if VEXEL_INTERSECTION4_SSE2
    const __m128 signMask = _mm_set1_ps(-0.0f);
    auto axis = [signMask](const float* centers, const float* extents, float center, float extent)
    {
        const __m128 d = _mm_andnot_ps(signMask, _mm_sub_ps(_mm_load_ps(centers), _mm_set1_ps(center)));
        return _mm_cmple_ps(d, _mm_add_ps(_mm_load_ps(extents), _mm_set1_ps(extent)));
    };
    const __m128 inside = _mm_and_ps(_mm_and_ps(axis(boxes.cx, boxes.ex, box.m_Center.x, box.m_Extent.x),
                                                axis(boxes.cy, boxes.ey, box.m_Center.y, box.m_Extent.y)),
                                     axis(boxes.cz, boxes.ez, box.m_Center.z, box.m_Extent.z));
    return (uint32_t)_mm_movemask_ps(inside);
#else
    uint32_t bits = 0;
    for (int lane = 0; lane < 4; ++lane)
        bits |= IntersectAABBAABB(boxes.Get(lane), box) ? 1u << lane : 0u;
    return bits;
#endif
}

// Bit j: IntersectAABBSphere(box, spheres lane j).
inline uint32_t IntersectAABBSphere4(const AABB& box, const Sphere4& spheres)
{
#if VEXEL_INTERSECTION4_SSE2
    // SqrDistancePointAABB lane by lane: an axis adds its squared excess, or nothing (+0, which leaves
    // the non-negative sum unchanged).
    auto excess = [](const float* p, float center, float extent)
    {
        const __m128 point = _mm_load_ps(p);
        const __m128 lo = _mm_set1_ps(center - extent);
        const __m128 hi = _mm_set1_ps(center + extent);
        const __m128 below = _mm_cmplt_ps(point, lo);
        const __m128 above = _mm_andnot_ps(below, _mm_cmpgt_ps(point, hi));
        const __m128 delta =
            _mm_or_ps(_mm_and_ps(below, _mm_sub_ps(lo, point)), _mm_and_ps(above, _mm_sub_ps(point, hi)));
        return _mm_mul_ps(delta, delta);
    };
    __m128 sum = _mm_add_ps(_mm_setzero_ps(), excess(spheres.x, box.m_Center.x, box.m_Extent.x));
    sum = _mm_add_ps(sum, excess(spheres.y, box.m_Center.y, box.m_Extent.y));
    sum = _mm_add_ps(sum, excess(spheres.z, box.m_Center.z, box.m_Extent.z));
    const __m128 r = _mm_load_ps(spheres.r);
    return (uint32_t)_mm_movemask_ps(_mm_cmplt_ps(sum, _mm_mul_ps(r, r)));
#else
    uint32_t bits = 0;
    for (int lane = 0; lane < 4; ++lane)
        bits |= IntersectAABBSphere(box, spheres.Get(lane)) ? 1u << lane : 0u;
    return bits;
#endif
}
