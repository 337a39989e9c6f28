/*
 * Decides whether a box or sphere lies wholly behind a plane of a given set. The scalar loops take
 * planes one by one, while the packed tests take the groups of four that PackPlanesSIMD builds and
 * drop out after the first group with a rejecting lane. The SSE2 code repeats the portable
 * arithmetic step by step, and the two undecorated SIMD entry points choose between them at
 * compile time. No function keeps state, so the only order needed is packing before a packed test.
 */
#include "Runtime/Core/Geometry/CullingPlanes.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
// Left undefined without SSE2; the preprocessor then reads the name as 0, and the #if blocks below
// take their portable branch.
#define VEXEL_CULLING_SSE2 1
#endif

namespace
{
// Signed distance of the box's most positive corner; every path uses this operation order.
inline float BoxPlaneDistance(const Vector3f& c, const Vector3f& e, float a, float b, float pc, float d)
{
    // Adding the extent weighted by the absolute normal moves from the centre to the corner
    // farthest along the normal. With normal (1,0,0), d 0, centre x -3 and extent x 2 the result
    // is -3 + 2 = -1, so the whole box is behind. Float sums round at each step, so another order
    // could flip a result close to zero.
    return a * c.x + b * c.y + pc * c.z + d + std::fabs(a) * e.x + std::fabs(b) * e.y + std::fabs(pc) * e.z;
}

inline int GroupCount(int packedCount)
{
    // Rounds up: 5 planes need 2 groups and 8 also need 2. Zero or a negative count gives no
    // positive number of groups, so the loops using it do not run.
    return (packedCount + 3) / 4;
}
} // namespace

bool IntersectAABBPlanes(const AABB& box, const Plane* planes, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const Plane& p = planes[i];
        // A NaN distance fails this compare and keeps the box. True does not prove an overlap: a
        // box beyond an edge where two planes meet may be wholly behind neither.
        if (BoxPlaneDistance(box.m_Center, box.m_Extent, p.a, p.b, p.c, p.d) < 0.0f)
            return false;
    }
    return true;
}

bool IntersectAABBFrustum(const AABB& box, const Plane planes[6])
{
    return IntersectAABBPlanes(box, planes, 6);
}

bool IntersectAABBPlanesMasked(const AABB& box, const Plane* planes, uint32_t mask)
{
    // The second condition stops after the highest set bit: mask 5 tests planes 0 and 2 and ends
    // at k = 3, since 8 > 5. The limit of 32 keeps the shift defined when bit 31 is set. The array
    // must reach the highest selected plane.
    for (uint32_t k = 0; k < 32 && (1u << k) <= mask; ++k)
    {
        if ((mask & (1u << k)) == 0)
            continue;
        const Plane& p = planes[k];
        if (BoxPlaneDistance(box.m_Center, box.m_Extent, p.a, p.b, p.c, p.d) < 0.0f)
            return false;
    }
    return true;
}

int PackPlanesSIMD(const Plane* planes, int count, PackedPlanes4* out)
{
    // Without this a count of -7 would return -4 instead of 0.
    if (count <= 0)
        return 0;
    const int groups = GroupCount(count);
    for (int g = 0; g < groups; ++g)
    {
        for (int lane = 0; lane < 4; ++lane)
        {
            int index = g * 4 + lane;
            // With 6 planes, lanes 6 and 7 take plane 5 again. A repeated plane gives the same
            // verdict as its original, so the padding cannot change an answer.
            if (index >= count)
                index = count - 1;
            out[g].a[lane] = planes[index].a;
            out[g].b[lane] = planes[index].b;
            out[g].c[lane] = planes[index].c;
            out[g].d[lane] = planes[index].d;
        }
    }
    return groups * 4;
}

bool IntersectAABBPlanesSIMDPortable(const AABB& box, const PackedPlanes4* packed, int packedCount)
{
    const int groups = GroupCount(packedCount);
    for (int g = 0; g < groups; ++g)
    {
        const PackedPlanes4& p = packed[g];
        bool anyNegative = false;
        // All four lanes are evaluated before deciding, as in the SSE2 version; the early exit is
        // per group.
        for (int lane = 0; lane < 4; ++lane)
            anyNegative |= BoxPlaneDistance(box.m_Center, box.m_Extent, p.a[lane], p.b[lane], p.c[lane],
                                            p.d[lane]) < 0.0f;
        if (anyNegative)
            return false;
    }
    return true;
}

bool IntersectSpherePlanesSIMDPortable(const Sphere& sphere, const PackedPlanes4* packed, int packedCount)
{
    const Vector3f& c = sphere.m_Center;
    const float negRadius = -sphere.m_Radius;
    const int groups = GroupCount(packedCount);
    for (int g = 0; g < groups; ++g)
    {
        const PackedPlanes4& p = packed[g];
        bool anyOutside = false;
        for (int lane = 0; lane < 4; ++lane)
            anyOutside |= p.a[lane] * c.x + p.b[lane] * c.y + p.c[lane] * c.z + p.d[lane] < negRadius;
        if (anyOutside)
            return false;
    }
    return true;
}

#if VEXEL_CULLING_SSE2
bool IntersectAABBPlanesSIMDSse2(const AABB& box, const PackedPlanes4* packed, int packedCount)
{
    const __m128 cx = _mm_set1_ps(box.m_Center.x);
    const __m128 cy = _mm_set1_ps(box.m_Center.y);
    const __m128 cz = _mm_set1_ps(box.m_Center.z);
    const __m128 ex = _mm_set1_ps(box.m_Extent.x);
    const __m128 ey = _mm_set1_ps(box.m_Extent.y);
    const __m128 ez = _mm_set1_ps(box.m_Extent.z);
    // Negative zero has only the sign bit set, so the andnot below clears that bit and yields the
    // absolute value of each lane.
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 zero = _mm_setzero_ps();
    const int groups = GroupCount(packedCount);
    for (int g = 0; g < groups; ++g)
    {
        // The aligned load needs a 16-byte address. PackedPlanes4 is aligned to 16 and each of its
        // arrays is 16 bytes long, so all four loads qualify.
        const __m128 a = _mm_load_ps(packed[g].a);
        const __m128 b = _mm_load_ps(packed[g].b);
        const __m128 c = _mm_load_ps(packed[g].c);
        const __m128 d = _mm_load_ps(packed[g].d);
        __m128 dist = _mm_add_ps(_mm_mul_ps(a, cx), _mm_mul_ps(b, cy));
        dist = _mm_add_ps(dist, _mm_mul_ps(c, cz));
        dist = _mm_add_ps(dist, d);
        dist = _mm_add_ps(dist, _mm_mul_ps(_mm_andnot_ps(signMask, a), ex));
        dist = _mm_add_ps(dist, _mm_mul_ps(_mm_andnot_ps(signMask, b), ey));
        dist = _mm_add_ps(dist, _mm_mul_ps(_mm_andnot_ps(signMask, c), ez));
        // An ordered compare, so NaN lanes keep the box as the scalar test does.
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, zero)) != 0)
            return false;
    }
    return true;
}

bool IntersectSpherePlanesSIMDSse2(const Sphere& sphere, const PackedPlanes4* packed, int packedCount)
{
    const __m128 cx = _mm_set1_ps(sphere.m_Center.x);
    const __m128 cy = _mm_set1_ps(sphere.m_Center.y);
    const __m128 cz = _mm_set1_ps(sphere.m_Center.z);
    const __m128 negRadius = _mm_set1_ps(-sphere.m_Radius);
    const int groups = GroupCount(packedCount);
    for (int g = 0; g < groups; ++g)
    {
        const __m128 a = _mm_load_ps(packed[g].a);
        const __m128 b = _mm_load_ps(packed[g].b);
        const __m128 c = _mm_load_ps(packed[g].c);
        const __m128 d = _mm_load_ps(packed[g].d);
        __m128 dist = _mm_add_ps(_mm_mul_ps(a, cx), _mm_mul_ps(b, cy));
        dist = _mm_add_ps(dist, _mm_mul_ps(c, cz));
        dist = _mm_add_ps(dist, d);
        // The mask holds one bit per lane, so a nonzero value means at least one plane has the
        // whole sphere behind it.
        if (_mm_movemask_ps(_mm_cmplt_ps(dist, negRadius)) != 0)
            return false;
    }
    return true;
}
#else
bool IntersectAABBPlanesSIMDSse2(const AABB& box, const PackedPlanes4* packed, int packedCount)
{
    // Keeps the Sse2 name defined in builds without SSE2, so callers of the individual paths still
    // link.
    return IntersectAABBPlanesSIMDPortable(box, packed, packedCount);
}

bool IntersectSpherePlanesSIMDSse2(const Sphere& sphere, const PackedPlanes4* packed, int packedCount)
{
    return IntersectSpherePlanesSIMDPortable(sphere, packed, packedCount);
}
#endif

bool IntersectAABBPlanesSIMD(const AABB& box, const PackedPlanes4* packed, int packedCount)
{
#if VEXEL_CULLING_SSE2
    return IntersectAABBPlanesSIMDSse2(box, packed, packedCount);
#else
    return IntersectAABBPlanesSIMDPortable(box, packed, packedCount);
#endif
}

bool IntersectSpherePlanesSIMD(const Sphere& sphere, const PackedPlanes4* packed, int packedCount)
{
#if VEXEL_CULLING_SSE2
    return IntersectSpherePlanesSIMDSse2(sphere, packed, packedCount);
#else
    return IntersectSpherePlanesSIMDPortable(sphere, packed, packedCount);
#endif
}

float MinDistanceBehindPlanes(const Vector3f& point, const Plane* planes, int count)
{
    float nearest = 0.0f;
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        const float distance = planes[i].GetDistanceToPoint(point);
        // The flag is needed because nearest starts at 0, which no positive distance could
        // undercut. Distances -5, -2 and 3 give 5, then 2, and the last is skipped, so the result
        // is 2.
        if (distance < 0.0f && (!found || -distance < nearest))
        {
            nearest = -distance;
            found = true;
        }
    }
    return nearest;
}
