/*
 * Checks boxes, given as centre and half extents or as minimum and maximum, against points, other
 * boxes, spheres, rays and segments. Much of it pins down what happens at exact contact, since the
 * functions differ there: box against box and points count a touch, the strict box test and the
 * sphere test do not. Other tests fix what becomes of output arguments on failure and of NaN
 * input. The transformed cases step from a pure rotation to skewed axes, and the batch cases work
 * on arrays of segment records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Tests/MathTransferFakes.h"

TEST(GeometryBox, ContainsPointIncludesFaces)
{
    // The second vector holds half sizes, so the box spans x 0..2, y 1..3 and z 2..4.
    const AABB box(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    EXPECT_TRUE(box.ContainsPoint(Vector3f(2, 2, 3)));
    EXPECT_TRUE(box.ContainsPoint(Vector3f(0, 1, 2)));
    // nextafter gives the first float above 2, the smallest possible step off the face, so the
    // comparison may have no tolerance.
    EXPECT_FALSE(box.ContainsPoint(Vector3f(std::nextafter(2.0f, 3.0f), 2, 3)));
    EXPECT_FALSE(box.ContainsPoint(Vector3f(1, 2, 4.5f)));
}

TEST(GeometryBox, TouchingBoxesIntersectOnlyWhenNotStrict)
{
    const AABB a(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // Along x, a ends at 1. The others start at 1, at 1.5 and at 0.5.
    const AABB sharesFace(Vector3f(2, 0, 0), Vector3f(1, 1, 1));
    const AABB apart(Vector3f(2.5f, 0, 0), Vector3f(1, 1, 1));
    const AABB overlapping(Vector3f(1.5f, 0.5f, 0), Vector3f(1, 1, 1));
    EXPECT_TRUE(IntersectAABBAABB(a, sharesFace));
    EXPECT_FALSE(IntersectAABBAABBStrict(a, sharesFace));
    EXPECT_FALSE(IntersectAABBAABB(a, apart));
    EXPECT_TRUE(IntersectAABBAABBStrict(a, overlapping));

    // The inner box spans x 0..1 and shares faces with a, which still counts as inside.
    EXPECT_TRUE(IsAABBInsideAABB(AABB(Vector3f(0.5f, 0, 0), Vector3f(0.5f, 1, 1)), a));
    EXPECT_FALSE(IsAABBInsideAABB(overlapping, a));

    const MinMaxAABB ma(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const MinMaxAABB touching(Vector3f(1, 0, 0), Vector3f(2, 1, 1));
    MinMaxAABB overlap;
    EXPECT_TRUE(IntersectMinMaxAABB(ma, touching));
    ASSERT_TRUE(
        IntersectionAABBAABB(ma, MinMaxAABB(Vector3f(0.5f, -1, 0.25f), Vector3f(3, 0.5f, 3)), overlap));
    // The overlap takes the larger minimum and the smaller maximum per axis: x from max(0, 0.5) to
    // min(1, 3), y from max(0, -1) to min(1, 0.5).
    EXPECT_EQ(overlap.m_Min, Vector3f(0.5f, 0, 0.25f));
    EXPECT_EQ(overlap.m_Max, Vector3f(1, 0.5f, 1));
    // With no overlap the output must keep its old value, so callers must look at the result
    // before they use the box.
    MinMaxAABB untouched(Vector3f(7, 7, 7), Vector3f(8, 8, 8));
    EXPECT_FALSE(IntersectionAABBAABB(ma, MinMaxAABB(Vector3f(1.5f, 0, 0), Vector3f(2, 1, 1)), untouched));
    EXPECT_EQ(untouched.m_Min, Vector3f(7, 7, 7));
}

TEST(GeometryBox, DistanceAndClosestPoint)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    const Vector3f inside(0.5f, -1.5f, 2.0f);
    Vector3f closest;
    // Starts at a value no squared distance can have, so the 0 expected for an inside point must
    // really have been written.
    float sqr = -1.0f;
    ClosestPointOnAABB(inside, box, closest, sqr);
    EXPECT_EQ(closest, inside);
    EXPECT_EQ(sqr, 0.0f);
    EXPECT_EQ(SqrDistancePointAABB(inside, box), 0.0f);

    ClosestPointOnAABB(Vector3f(4, -2, -7), box, closest, sqr);
    // Each axis is clamped on its own: x 4 goes to 1, y -2 is already on the face, z -7 goes to
    // -3. The offsets 3, 0 and 4 give 9 + 16 = 25.
    EXPECT_EQ(closest, Vector3f(1, -2, -3));
    EXPECT_EQ(sqr, 9.0f + 16.0f);
    EXPECT_EQ(SqrDistancePointAABB(Vector3f(4, -2, -7), box), 25.0f);

    // The nearest face is x = 1, so the sphere's centre is 3 away from the box.
    EXPECT_TRUE(IntersectAABBSphere(box, Sphere(Vector3f(4, 0, 0), 3.01f)));
    // Exactly touching is not an intersection: the test is strict.
    EXPECT_FALSE(IntersectAABBSphere(box, Sphere(Vector3f(4, 0, 0), 3.0f)));
}

TEST(GeometryBox, RayAgainstBoxAtItsBoundaries)
{
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    struct Case
    {
        Vector3f origin, direction;
        bool hit;
        float enter, exit;
    };
    // Enter and exit are multiples of the direction vector, not lengths: from (-2, -2, 0) along
    // (1, 1, 0) the box begins at 1, not at 1.41. For a miss the two numbers are placeholders and
    // are not compared.
    const Case cases[] = {
        {Vector3f(-3, 0, 0), Vector3f(1, 0, 0), true, 2.0f, 4.0f},
        {Vector3f(0, 0, 0), Vector3f(0, 0, 1), true, -1.0f, 1.0f},   // from inside: negative enter
        {Vector3f(0, 0, 3), Vector3f(0, 0, 1), false, 0, 0},         // box behind the ray
        {Vector3f(-3, 1, 0), Vector3f(1, 0, 0), true, 2.0f, 4.0f},   // grazing a face, parallel to it
        {Vector3f(-3, -1, -1), Vector3f(1, 0, 0), true, 2.0f, 4.0f}, // along an edge
        {Vector3f(-3, 1.001f, 0), Vector3f(1, 0, 0), false, 0, 0},   // just outside, parallel
        {Vector3f(-3, 0, 0), Vector3f(-1, 0, 0), false, 0, 0},       // pointing away
        {Vector3f(-2, -2, 0), Vector3f(1, 1, 0), true, 1.0f, 3.0f},  // through two edges at once
        {Vector3f(1, 0, 0), Vector3f(1, 0, 0), true, -2.0f, 0.0f},   // leaving from a face
    };
    for (const Case& c : cases)
    {
        float enter = 99.0f, exit = 99.0f;
        const bool hit = IntersectRayAABB(Ray(c.origin, c.direction), box, enter, exit);
        EXPECT_EQ(hit, c.hit) << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        if (hit && c.hit)
        {
            EXPECT_EQ(enter, c.enter);
            EXPECT_EQ(exit, c.exit);
            float enterOnly = 0.0f;
            // The overload without an exit value must report the same entry.
            EXPECT_TRUE(IntersectRayAABB(Ray(c.origin, c.direction), box, enterOnly));
            EXPECT_EQ(enterOnly, enter);
        }
    }
}

TEST(GeometryBox, RayAgainstBoxRejectsNonFiniteInput)
{
    const float nan = std::nanf("");
    struct Case
    {
        const char* name;
        Vector3f origin, direction;
        AABB box;
    };
    const AABB unit(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    // Comparisons with NaN are false, so code that only rejects when a value is found outside a
    // slab would let NaN through as a hit. The cases put NaN in the origin, the direction, the
    // centre and the extent, with and without a parallel axis.
    const Case cases[] = {
        // The parallel branch: a zero direction on every axis.
        {"NaN origin, zero direction", Vector3f(nan, 0, 0), Vector3f(0, 0, 0), unit},
        {"NaN centre, zero direction", Vector3f(0, 0, 0), Vector3f(0, 0, 0),
         AABB(Vector3f(nan, 0, 0), Vector3f(1, 1, 1))},
        {"NaN extent, zero direction", Vector3f(0, 0, 0), Vector3f(0, 0, 0),
         AABB(Vector3f(0, 0, 0), Vector3f(1, nan, 1))},
        {"NaN origin on a parallel axis", Vector3f(-3, nan, 0), Vector3f(1, 0, 0), unit},
        {"NaN direction", Vector3f(-3, 0, 0), Vector3f(nan, 0, 0), unit},
    };
    for (const Case& c : cases)
    {
        float enter = 99.0f, exit = 99.0f;
        EXPECT_FALSE(IntersectRayAABB(Ray(c.origin, c.direction), c.box, enter, exit)) << c.name;
        // A rejected ray must leave enter alone.
        EXPECT_EQ(enter, 99.0f) << c.name;
    }
}

TEST(GeometryBox, TransformAABBAndCorners)
{
    Matrix4x4f m;
    // The half-angle sine and cosine of 90 degrees, so the quaternion (0, 0, h, h) is a quarter
    // turn about z that takes x to y.
    const float h = std::sqrt(0.5f);
    m.SetTRS(Vector3f(10, 0, 0), Quaternionf(0, 0, h, h), Vector3f(2, 1, 1));
    AABB out;
    TransformAABB(AABB(Vector3f(1, 0, 0), Vector3f(1, 2, 3)), m, out);
    // Scale comes first, then rotation, then translation: the centre (1, 0, 0) becomes (2, 0, 0),
    // (0, 2, 0) and finally (10, 2, 0). The scaled extents (2, 2, 3) swap x and y, which are equal
    // here.
    EXPECT_NEAR(out.m_Center.x, 10.0f, 1e-5f);
    EXPECT_NEAR(out.m_Center.y, 2.0f, 1e-5f);
    EXPECT_NEAR(out.m_Extent.x, 2.0f, 1e-5f);
    EXPECT_NEAR(out.m_Extent.y, 2.0f, 1e-5f);
    EXPECT_NEAR(out.m_Extent.z, 3.0f, 1e-5f);

    Vector3f corners[8];
    GetMinMaxAABBCorners(MinMaxAABB(Vector3f(0, 1, 2), Vector3f(3, 4, 5)), corners);
    // Four corners go round the lower z, then four round the upper z in the same order, so corner
    // i + 4 lies straight above corner i.
    const Vector3f expected[8] = {Vector3f(0, 1, 2), Vector3f(3, 1, 2), Vector3f(3, 4, 2), Vector3f(0, 4, 2),
                                  Vector3f(0, 1, 5), Vector3f(3, 1, 5), Vector3f(3, 4, 5), Vector3f(0, 4, 5)};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << i;

    EXPECT_EQ(AABB::zero, AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)));
}

TEST(GeometryBox, TransformedBoxAgainstSphere)
{
    const AABB local(Vector3f(1, 0, 0), Vector3f(1, 1, 1));
    const float h = std::sqrt(0.5f);
    const Quaternionf quarterZ(0, 0, h, h);

    // Rotation only: the box spans x -1..1, y 0..2 after a quarter turn about z.
    Matrix4x4f rigid;
    rigid.SetTR(Vector3f(0, 0, 0), quarterZ);
    // The sphere's centre is 0.5 above the top face at y = 2. The radii 0.6 and 0.4 bracket that
    // gap, and the checks that follow use the same pair to prove that distances are measured in
    // world space, not in the box's scaled space.
    EXPECT_TRUE(IntersectTransformedAABBSphere(local, rigid, 0, Sphere(Vector3f(0, 2.5f, 0), 0.6f)));
    EXPECT_FALSE(IntersectTransformedAABBSphere(local, rigid, 0, Sphere(Vector3f(0, 2.5f, 0), 0.4f)));

    // Uniform scale 2: y spans 0..4.
    Matrix4x4f uniform;
    uniform.SetTRS(Vector3f(0, 0, 0), quarterZ, Vector3f(2, 2, 2));
    EXPECT_TRUE(IntersectTransformedAABBSphere(local, uniform, kTransformKindUniformScale,
                                               Sphere(Vector3f(0, 4.5f, 0), 0.6f)));
    EXPECT_FALSE(IntersectTransformedAABBSphere(local, uniform, kTransformKindUniformScale,
                                                Sphere(Vector3f(0, 4.5f, 0), 0.4f)));

    // Non-uniform scale (orthogonal axes): local x scaled by 3 spans world y 0..6, local y spans x -1..1.
    Matrix4x4f stretched;
    stretched.SetTRS(Vector3f(0, 0, 0), quarterZ, Vector3f(3, 1, 1));
    const uint32_t general = kTransformKindNonUniformScale;
    EXPECT_TRUE(
        IntersectTransformedAABBSphere(local, stretched, general, Sphere(Vector3f(0, 6.5f, 0), 0.6f)));
    EXPECT_FALSE(
        IntersectTransformedAABBSphere(local, stretched, general, Sphere(Vector3f(0, 6.5f, 0), 0.4f)));
    // Now the gap lies along the unscaled axis: the face x = -1 is 0.5 away. A single scale factor
    // for all axes could not satisfy both directions.
    EXPECT_TRUE(
        IntersectTransformedAABBSphere(local, stretched, general, Sphere(Vector3f(-1.5f, 3, 0), 0.6f)));
    EXPECT_FALSE(
        IntersectTransformedAABBSphere(local, stretched, general, Sphere(Vector3f(-1.5f, 3, 0), 0.4f)));
    // Past a corner the distance is the diagonal one.
    EXPECT_FALSE(
        IntersectTransformedAABBSphere(local, stretched, general, Sphere(Vector3f(-1.5f, 6.5f, 0), 0.7f)));
    // The sphere is 0.5 off in both x and y, so the corner is sqrt(0.5) = 0.707 away, between the
    // two radii. Testing each axis separately would accept 0.7 as well.
    EXPECT_TRUE(
        IntersectTransformedAABBSphere(local, stretched, general, Sphere(Vector3f(-1.5f, 6.5f, 0), 0.72f)));

    // Skewed axes: a sphere at the centre touches, one far away does not.
    Matrix4x4f skewed;
    // The translation comes first, then the three axes. Local y maps to (1, 1, 0), so moving up
    // also shifts x, and the box centre (1, 0, 0) lands at (6, 5, 5).
    skewed.SetColumns(Vector3f(5, 5, 5), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 0, 1));
    EXPECT_TRUE(IntersectTransformedAABBSphere(local, skewed, general, Sphere(Vector3f(6, 5, 5), 0.1f)));
    EXPECT_FALSE(IntersectTransformedAABBSphere(local, skewed, general, Sphere(Vector3f(6, 9, 5), 0.5f)));
    // The sheared face y = 1 (local) is the plane through (5, 6, 5) with normal (0, 1, 0) in world space.
    EXPECT_TRUE(
        IntersectTransformedAABBSphere(local, skewed, general, Sphere(Vector3f(6.5f, 6.5f, 5), 0.6f)));
    // The sphere is 0.5 above the plane y = 6 along its normal. Along the slanted axis the gap
    // would be 0.707, so a distance taken that way would fail the 0.6 check above.
    EXPECT_FALSE(
        IntersectTransformedAABBSphere(local, skewed, general, Sphere(Vector3f(6.5f, 6.5f, 5), 0.4f)));
}

TEST(GeometryBox, TransferUsesStoredNames)
{
    AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    mathtest::TransferRecorder recorder;
    box.Transfer(recorder);
    // Nested fields are recorded in order and flattened: each vector is followed by its x, y and z
    // at depth 1. Two vectors make 2 * 4 = 8 entries, which puts m_Extent at index 4.
    ASSERT_EQ(recorder.fields.size(), 8u);
    EXPECT_EQ(recorder.fields[0].name, "m_Center");
    EXPECT_EQ(recorder.fields[0].type, "Vector3f");
    EXPECT_EQ(recorder.fields[0].meta, 0x200000u);
    EXPECT_EQ(recorder.fields[1].name, "x");
    EXPECT_EQ(recorder.fields[1].depth, 1);
    EXPECT_EQ(recorder.fields[4].name, "m_Extent");
    EXPECT_EQ(recorder.fields[7].name, "z");
}

// The two box functions of the batched ray casts, over their 28-byte segment records.
TEST(GeometryBatchBoxes, AnyBoxAgainstASegmentsBox)
{
    // The first box spans x 9..11, the second z 4.5..5.5.
    const AABB boxes[] = {AABB(Vector3f(10, 0, 0), Vector3f(1, 1, 1)),
                          AABB(Vector3f(0, 0, 5), Vector3f(0.5f, 0.5f, 0.5f))};
    struct Case
    {
        const char* name;
        BatchedRaycast segment;
        size_t count;
        bool expected;
    };
    // What is tested is the box around the segment's two end points, so their order must not
    // matter. In the touching case that box is x 8..9, y 1..3 and meets the first box only at x =
    // 9, y = 1. count limits the search, so the second box is missed when it is 1.
    const Case cases[] = {
        {"count 0", {0, Vector3f(0, 0, 0), Vector3f(0, 0, 10)}, 0, false},
        {"crosses the second box", {0, Vector3f(0, 0, 0), Vector3f(0, 0, 10)}, 2, true},
        {"corners in reverse order", {0, Vector3f(0, 0, 10), Vector3f(0, 0, 0)}, 2, true},
        {"only the first box is looked at", {0, Vector3f(0, 0, 0), Vector3f(0, 0, 10)}, 1, false},
        {"touching a face counts", {7, Vector3f(9, 1, 0), Vector3f(8, 3, 0)}, 1, true},
        {"beside both", {0, Vector3f(3, 3, 3), Vector3f(4, 4, 4)}, 2, false},
        {"a NaN corner meets nothing", {0, Vector3f(std::nanf(""), 0, 5), Vector3f(0, 0, 5)}, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IntersectAnyAABB(c.segment, boxes, c.count), c.expected);
    }
}

TEST(GeometryBatchBoxes, BoxOfAllSegmentPoints)
{
    // With no records the minimum stays at +infinity and the maximum at -infinity, the start
    // values that the first point replaces on each axis. Callers must expect this inverted box for
    // an empty array.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        std::vector<BatchedRaycast> records;
        Vector3f min, max;
    };
    const Case cases[] = {
        {"none: the inverted box", {}, Vector3f(inf, inf, inf), Vector3f(-inf, -inf, -inf)},
        {"one record", {{0, Vector3f(1, 2, 3), Vector3f(-1, 5, 0)}}, Vector3f(-1, 2, 0), Vector3f(1, 5, 3)},
        {"several",
         {{1, Vector3f(0, 0, 0), Vector3f(1, 1, 1)}, {2, Vector3f(-4, 2, 0.5f), Vector3f(3, -2, 9)}},
         Vector3f(-4, -2, 0),
         Vector3f(3, 2, 9)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The function takes a dynamic_array, so the records of the case table are copied into
        // one.
        dynamic_array<BatchedRaycast> records(kMemTempAlloc);
        records.assign(c.records.begin(), c.records.end());
        const MinMaxAABB box = MinMaxAABBFromPoints(records);
        // Both end points of each record count: in the last case x runs over 0, 1, -4 and 3, which
        // gives -4 and 3.
        EXPECT_EQ(box.m_Min, c.min);
        EXPECT_EQ(box.m_Max, c.max);
    }
}
