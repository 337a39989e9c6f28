/*
 * Compares the four-lane intersection tests with the single-shape tests, lane by lane. A seeded
 * generator feeds the same random shapes to both sides, and bit i of a packed result must equal
 * the single answer for shape i. Counters of hits and misses then make sure that neither outcome
 * was rare enough to make the comparison empty. A separate test pins the exact touching and NaN
 * cases by hand, and the SSE2 part does the same comparison for spheres against planes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Runtime/Core/Geometry/Intersection4.h"

namespace
{
// Values on a coarse grid, so that boxes and spheres often touch exactly, with now and then a NaN, an
// infinity or a negative zero.
class Values
{
public:
    explicit Values(uint32_t seed) : m_Random(seed) {}
    // Of 64 equally likely picks one gives NaN, one an infinity with a second draw for its sign,
    // and one -0.0. The rest fall on 17 grid steps: scale 2 gives -4 to 4 in steps of 0.5.
    float Next(float scale)
    {
        const int pick = (int)(m_Random() % 64);
        if (pick == 0)
            return std::numeric_limits<float>::quiet_NaN();
        if (pick == 1)
            return (m_Random() & 1) != 0 ? std::numeric_limits<float>::infinity()
                                         : -std::numeric_limits<float>::infinity();
        if (pick == 2)
            return -0.0f;
        // The remainder becomes an int before 8 is subtracted, because an unsigned difference
        // would wrap instead of going negative. With scale 2 and remainder 3 this is 2 * -5 * 0.25
        // = -2.5.
        return scale * (float)((int)(m_Random() % 17) - 8) * 0.25f;
    }
    // Extents and radii must not be negative. NaN stays NaN and -0.0 becomes 0.0.
    float NextExtent(float scale) { return std::fabs(Next(scale)); }

private:
    std::mt19937 m_Random;
};

AABB RandomBox(Values& values)
{
    return AABB(Vector3f(values.Next(2.0f), values.Next(2.0f), values.Next(2.0f)),
                Vector3f(values.NextExtent(1.0f), values.NextExtent(1.0f), values.NextExtent(1.0f)));
}

Sphere RandomSphere(Values& values)
{
    return Sphere(Vector3f(values.Next(2.0f), values.Next(2.0f), values.Next(2.0f)), values.NextExtent(1.0f));
}
} // namespace

TEST(GeometryIntersection4, EachLaneAnswersAsTheSingleBoxAndSphereTests)
{
    Values values(41);
    // Index 0 counts misses and index 1 hits, for boxes and spheres together.
    int hits[2] = {0, 0};
    for (int round = 0; round < 20000; ++round)
    {
        AABB4 boxes;
        Sphere4 spheres;
        AABB single[4];
        Sphere balls[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            single[lane] = RandomBox(values);
            balls[lane] = RandomSphere(values);
            boxes.Set(lane, single[lane]);
            spheres.Set(lane, balls[lane]);
        }
        const AABB box = RandomBox(values);
        const uint32_t boxBits = IntersectAABB4AABB(boxes, box);
        const uint32_t sphereBits = IntersectAABBSphere4(box, spheres);
        for (int lane = 0; lane < 4; ++lane)
        {
            const bool boxHit = IntersectAABBAABB(single[lane], box);
            const bool sphereHit = IntersectAABBSphere(box, balls[lane]);
            ASSERT_EQ((boxBits >> lane & 1) != 0, boxHit) << "round " << round << " lane " << lane;
            ASSERT_EQ((sphereBits >> lane & 1) != 0, sphereHit) << "round " << round << " lane " << lane;
            ++hits[boxHit ? 1 : 0];
            ++hits[sphereHit ? 1 : 0];
        }
        // Only the four lane bits may be set, so callers can compare the whole mask.
        EXPECT_EQ(boxBits & ~0xFu, 0u);
        EXPECT_EQ(sphereBits & ~0xFu, 0u);
    }
    // There are 20000 * 4 * 2 = 160000 answers in total; both outcomes need more than 10000 of
    // them.
    EXPECT_GT(hits[0], 10000);
    EXPECT_GT(hits[1], 10000);
}

TEST(GeometryIntersection4, TouchingBoxesMeetWhileASphereMustReachIntoTheBox)
{
    // A box face on a box face intersects; a sphere that only reaches a box face does not (strict <).
    AABB4 boxes;
    boxes.Set(0, AABB(Vector3f(2, 0, 0), Vector3f(1, 1, 1)));
    boxes.Set(1, AABB(Vector3f(2.001f, 0, 0), Vector3f(1, 1, 1)));
    boxes.Set(2, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
    boxes.Set(3, AABB(Vector3f(std::numeric_limits<float>::quiet_NaN(), 0, 0), Vector3f(1, 1, 1)));
    // Lane 0 touches, as the centres are 2 apart and the extents add up to 2. Lane 1 is 0.001 too
    // far, lane 2 is a point inside the box, and the NaN in lane 3 fails. Lanes 0 and 2 give 0x5.
    EXPECT_EQ(IntersectAABB4AABB(boxes, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1))), 0x5u);

    Sphere4 spheres;
    spheres.Set(0, Sphere(Vector3f(3, 0, 0), 2.0f));
    spheres.Set(1, Sphere(Vector3f(3, 0, 0), 2.001f));
    spheres.Set(2, Sphere(Vector3f(0.5f, 0, 0), 0.0f));
    spheres.Set(3, Sphere(Vector3f(0, 0, 0), std::numeric_limits<float>::quiet_NaN()));
    // The box face is 2 away from the centre in lanes 0 and 1, so radius 2 fails and 2.001 passes.
    // Lane 2 has distance 0 and radius 0, and 0 < 0 is false. NaN fails, which leaves 0x2.
    EXPECT_EQ(IntersectAABBSphere4(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)), spheres), 0x2u);
}

#if VEXEL_INTERSECTION4_SSE2
TEST(GeometryIntersection4, SpheresAgainstBroadcastPlanesAnswerAsTheSinglePackedTest)
{
    std::mt19937 random(43);
    std::uniform_int_distribution<int> planeCounts(0, 11);
    Values values(47);
    int kept = 0, rejected = 0;
    for (int round = 0; round < 5000; ++round)
    {
        const int count = planeCounts(random);
        std::vector<Plane> planes((size_t)count);
        for (Plane& p : planes)
            p = Plane(values.Next(0.5f), values.Next(0.5f), values.Next(0.5f), values.Next(1.0f));
        // Up to 11 planes fill at most three packs of four, and the broadcast form needs one entry
        // per plane.
        PackedPlanes4 packed[3];
        const int packedCount = PackPlanesSIMD(planes.data(), count, packed);
        BroadcastPlane broadcast[12];
        // Five planes, for example, take two packs with three lanes of padding, and the broadcast
        // count must be 5 again, not 8.
        const int broadcastCount = BroadcastPackedPlanes(packed, packedCount, broadcast);
        ASSERT_EQ(count, broadcastCount) << "the copies of the last plane are left out";
        Sphere4 spheres;
        Sphere balls[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            balls[lane] = RandomSphere(values);
            spheres.Set(lane, balls[lane]);
        }
        // _mm_load_ps requires 16-byte alignment, so the arrays in Sphere4 must keep it.
        const uint32_t bits =
            IntersectSpheresPlanesSSE2(_mm_load_ps(spheres.x), _mm_load_ps(spheres.y), _mm_load_ps(spheres.z),
                                       _mm_load_ps(spheres.r), broadcast, broadcastCount);
        for (int lane = 0; lane < 4; ++lane)
        {
            const bool single = IntersectSpherePlanesSIMD(balls[lane], packed, packedCount);
            ASSERT_EQ((bits >> lane & 1) != 0, single) << "round " << round << " lane " << lane;
            // The conditional yields the counter itself, not a copy, so the increment reaches the
            // chosen one.
            ++(single ? kept : rejected);
        }
    }
    EXPECT_GT(kept, 2000);
    EXPECT_GT(rejected, 2000);
}
#endif
