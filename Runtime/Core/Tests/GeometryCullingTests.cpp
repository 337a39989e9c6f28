/*
 * Checks box and sphere culling against planes, in a plain scalar form and in a form that tests
 * planes packed in groups of four. Fixed cases on the box -1..1 pin down the boundary rule, that
 * touching a plane from behind still counts as inside, and the handling of empty plane lists.
 * Random input then requires the portable, SSE2 and default packed functions to agree with the
 * scalar answer. The packed functions must be given the count returned by PackPlanesSIMD, not the
 * original number of planes.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Runtime/Core/Geometry/CullingPlanes.h"

namespace
{
// The six planes of the box -1..1, facing inwards.
std::vector<Plane> UnitCubePlanes()
{
    // A point is inside a plane when a*x + b*y + c*z + d is at least 0, so the second entry means
    // x <= 1. The mask test relies on this order.
    return {Plane(1, 0, 0, 1),  Plane(-1, 0, 0, 1), Plane(0, 1, 0, 1),
            Plane(0, -1, 0, 1), Plane(0, 0, 1, 1),  Plane(0, 0, -1, 1)};
}
} // namespace

TEST(GeometryCulling, BoxTouchingAPlaneFromBehindIsKept)
{
    const std::vector<Plane> planes = UnitCubePlanes();
    // Nearest corner exactly on the plane x = -1.
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(-2, 0, 0), Vector3f(1, 1, 1)), planes.data(), 6));
    // The nearest corner is at -2.001 + 1 = -1.001, just behind the plane, so the box is rejected.
    EXPECT_FALSE(IntersectAABBPlanes(AABB(Vector3f(-2.001f, 0, 0), Vector3f(1, 1, 1)), planes.data(), 6));
    EXPECT_TRUE(IntersectAABBFrustum(AABB(Vector3f(0, 0, 0), Vector3f(5, 5, 5)), planes.data()));
    // With no planes nothing can reject the box, however far away it is; a negative count behaves
    // like zero.
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(100, 0, 0), Vector3f(1, 1, 1)), planes.data(), 0));
    EXPECT_TRUE(IntersectAABBPlanes(AABB(Vector3f(100, 0, 0), Vector3f(1, 1, 1)), planes.data(), -2));
}

TEST(GeometryCulling, MaskSelectsPlanes)
{
    const std::vector<Plane> planes = UnitCubePlanes();
    // Behind plane 1 (x <= 1) only.
    const AABB box(Vector3f(5, 0, 0), Vector3f(1, 1, 1));
    // Bit i selects plane i. The value 5 picks planes 0 and 2, which the box passes, while 2 picks
    // plane 1 alone, where the nearest corner x = 4 lies 3 behind.
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes.data(), 5));
    EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes.data(), 2));
    EXPECT_FALSE(IntersectAABBPlanesMasked(box, planes.data(), 0x3F));
    EXPECT_TRUE(IntersectAABBPlanesMasked(box, planes.data(), 0));
}

TEST(GeometryCulling, PackRoundsUpAndRepeatsLastPlane)
{
    std::vector<Plane> planes = UnitCubePlanes();
    planes.resize(5);
    PackedPlanes4 packed[2];
    // Five planes need two groups, hence 8 lanes.
    EXPECT_EQ(PackPlanesSIMD(planes.data(), 5, packed), 8);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(packed[0].a[lane], planes[lane].a);
    // Lane 0 holds plane 4 itself and the other three repeat it. A repeated plane gives the same
    // verdict again, so the filling cannot change a result, as zeroed or stale lanes might.
    for (int lane = 1; lane < 4; ++lane)
    {
        EXPECT_EQ(packed[1].a[lane], planes[4].a);
        EXPECT_EQ(packed[1].b[lane], planes[4].b);
        EXPECT_EQ(packed[1].c[lane], planes[4].c);
        EXPECT_EQ(packed[1].d[lane], planes[4].d);
    }
    EXPECT_EQ(PackPlanesSIMD(planes.data(), 4, packed), 4);
    EXPECT_EQ(PackPlanesSIMD(planes.data(), 0, packed), 0);
    EXPECT_EQ(PackPlanesSIMD(planes.data(), -1, packed), 0);
}

TEST(GeometryCulling, PackedPathsAgreeWithScalarOnRandomInput)
{
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_real_distribution<float> size(0.0f, 2.0f);
    std::uniform_int_distribution<int> planeCount(1, 11);
    int kept = 0, rejected = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const int count = planeCount(rng);
        std::vector<Plane> planes(count);
        for (Plane& p : planes)
            p = Plane(u(rng), u(rng), u(rng), u(rng) * 2.0f);
        // At most 11 planes round up to 12 lanes, which three groups hold.
        PackedPlanes4 packed[3];
        const int packedCount = PackPlanesSIMD(planes.data(), count, packed);

        const AABB box(Vector3f(u(rng) * 3, u(rng) * 3, u(rng) * 3),
                       Vector3f(size(rng), size(rng), size(rng)));
        const bool scalar = IntersectAABBPlanes(box, planes.data(), count);
        EXPECT_EQ(IntersectAABBPlanesSIMDPortable(box, packed, packedCount), scalar);
        EXPECT_EQ(IntersectAABBPlanesSIMDSse2(box, packed, packedCount), scalar);
        EXPECT_EQ(IntersectAABBPlanesSIMD(box, packed, packedCount), scalar);
        (scalar ? kept : rejected)++;

        const Sphere sphere(box.m_Center, size(rng));
        // The expected sphere answer is worked out here plane by plane. The strict comparison
        // keeps a sphere whose surface just touches a plane.
        bool sphereScalar = true;
        for (const Plane& p : planes)
            sphereScalar = sphereScalar && !(p.GetDistanceToPoint(sphere.m_Center) < -sphere.m_Radius);
        EXPECT_EQ(IntersectSpherePlanesSIMDPortable(sphere, packed, packedCount), sphereScalar);
        EXPECT_EQ(IntersectSpherePlanesSIMDSse2(sphere, packed, packedCount), sphereScalar);
        EXPECT_EQ(IntersectSpherePlanesSIMD(sphere, packed, packedCount), sphereScalar);
    }
    // Both outcomes must be well represented for the comparison to mean anything.
    EXPECT_GT(kept, 2000);
    EXPECT_GT(rejected, 2000);
}

TEST(GeometryCulling, PackedPathsAgreeOnBoundaries)
{
    const std::vector<Plane> planes = UnitCubePlanes();
    PackedPlanes4 packed[2];
    const int packedCount = PackPlanesSIMD(planes.data(), 6, packed);
    const AABB touching(Vector3f(-2, 0, 0), Vector3f(1, 1, 1));
    const AABB beyond(Vector3f(-2.001f, 0, 0), Vector3f(1, 1, 1));
    EXPECT_TRUE(IntersectAABBPlanesSIMDPortable(touching, packed, packedCount));
    EXPECT_TRUE(IntersectAABBPlanesSIMDSse2(touching, packed, packedCount));
    EXPECT_FALSE(IntersectAABBPlanesSIMDPortable(beyond, packed, packedCount));
    EXPECT_FALSE(IntersectAABBPlanesSIMDSse2(beyond, packed, packedCount));
    // The same box that was just rejected is kept when the packed count is zero.
    EXPECT_TRUE(IntersectAABBPlanesSIMD(beyond, packed, 0));

    // A sphere whose surface touches the plane from behind is kept.
    EXPECT_TRUE(IntersectSpherePlanesSIMD(Sphere(Vector3f(-3, 0, 0), 2.0f), packed, packedCount));
    // The centre is 2 behind the plane x = -1, so a radius of 2 reaches it and 1.99 does not.
    EXPECT_FALSE(IntersectSpherePlanesSIMD(Sphere(Vector3f(-3, 0, 0), 1.99f), packed, packedCount));
    EXPECT_FALSE(IntersectSpherePlanesSIMDPortable(Sphere(Vector3f(-3, 0, 0), 1.99f), packed, packedCount));
}

TEST(GeometryCulling, MinDistanceBehindPlanes)
{
    // From the origin the signed distances are -5, -1 and 10.
    const Plane planes[3] = {Plane(1, 0, 0, -5), Plane(0, 1, 0, -1), Plane(0, 0, 1, 10)};
    // 5 behind the first, 1 behind the second, in front of the third.
    EXPECT_EQ(MinDistanceBehindPlanes(Vector3f(0, 0, 0), planes, 3), 1.0f);
    // The distances are 1, 1 and 10, so the point is behind none of them and the result is 0, the
    // same as for an empty list.
    EXPECT_EQ(MinDistanceBehindPlanes(Vector3f(6, 2, 0), planes, 3), 0.0f);
    EXPECT_EQ(MinDistanceBehindPlanes(Vector3f(0, 0, 0), planes, 0), 0.0f);
}
