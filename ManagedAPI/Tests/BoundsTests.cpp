// Bounds and Ray: the managed box arithmetic, the engine's box queries behind the internal calls,
// equality, hashes and texts.
#include <limits>

#include "ManagedAPI/Tests/ValueTypeFixture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace BoundsTesting
{
using VexelEngine::Bounds;
using VexelEngine::Ray;
using VexelEngine::Vector3;

namespace
{
// Compares the stored fields directly rather than through GetCenter and GetExtents, so the checks
// on the mutators don't depend on the getters. The NaN row further down needs SameVector to accept
// NaN against NaN, which a plain == would reject.
testing::AssertionResult SameBox(const Bounds& got, Vector3 center, Vector3 extents)
{
    if (SameVector(got.m_Center, center) && SameVector(got.m_Extents, extents))
        return testing::AssertionSuccess();
    // Both halves are compared again just to fetch their messages, so a failure reports on the
    // centre and the extents together.
    return testing::AssertionFailure() << "centre " << SameVector(got.m_Center, center).message()
                                       << "; extents " << SameVector(got.m_Extents, extents).message();
}

// The constructor takes the full size, so this box has extents of 1 and spans -1 to 1 on every
// axis. The expected numbers in the tests below are worked out from those faces.
const Bounds kUnit(Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 2.0f, 2.0f));
} // namespace

// The suite takes its name from this class, so deriving from the shared fixture keeps these
// results under their own heading.
class BoundsTests : public ValueTypeFixture
{
};

TEST_F(BoundsTests, TheBoxArithmeticKeepsCentreAndExtents)
{
    struct Case
    {
        const char* what;
        Bounds got;
        Vector3 center;
        Vector3 extents;
    };
    // Takes the box by value, so each row changes its own copy and kUnit stays as it was.
    // Returning the copy lets a void mutator be used inside the table's initialiser.
    auto after = [](Bounds box, auto change)
    {
        change(box);
        return box;
    };
    // SetMin and SetMax move one corner and keep the other: SetMax with x = 3 leaves the minimum
    // at -1, giving centre 1 and extent 2. The encapsulating calls recompute both corners: x from
    // 3 to 5 joined with -1 to 1 is -1 to 5, so centre 2 and extent 3. Expand adds its amount to
    // the size, not to the extents, so 3 turns an extent of 1 into 2.5. A negative size is kept
    // rather than made positive: -2 is stored as -1.
    const Case cases[] = {
        {"size halves", Bounds(Vector3(1.0f, 2.0f, 3.0f), Vector3(4.0f, 6.0f, -2.0f)),
         Vector3(1.0f, 2.0f, 3.0f), Vector3(2.0f, 3.0f, -1.0f)},
        {"SetMin", after(kUnit, [](Bounds& b) { b.SetMin(Vector3(0.0f, 0.0f, 0.0f)); }),
         Vector3(0.5f, 0.5f, 0.5f), Vector3(0.5f, 0.5f, 0.5f)},
        {"SetMax", after(kUnit, [](Bounds& b) { b.SetMax(Vector3(3.0f, 1.0f, 0.0f)); }),
         Vector3(1.0f, 0.0f, -0.5f), Vector3(2.0f, 1.0f, 0.5f)},
        {"SetMinMax",
         after(kUnit, [](Bounds& b) { b.SetMinMax(Vector3(-2.0f, 0.0f, 1.0f), Vector3(2.0f, 1.0f, 5.0f)); }),
         Vector3(0.0f, 0.5f, 3.0f), Vector3(2.0f, 0.5f, 2.0f)},
        {"SetSize", after(kUnit, [](Bounds& b) { b.SetSize(Vector3(1.0f, 2.0f, 3.0f)); }),
         Vector3(0.0f, 0.0f, 0.0f), Vector3(0.5f, 1.0f, 1.5f)},
        {"EncapsulatePoint", after(kUnit, [](Bounds& b) { b.EncapsulatePoint(Vector3(3.0f, 0.0f, -2.0f)); }),
         Vector3(1.0f, 0.0f, -0.5f), Vector3(2.0f, 1.0f, 1.5f)},
        {"EncapsulatePoint inside",
         after(kUnit, [](Bounds& b) { b.EncapsulatePoint(Vector3(0.5f, 0.5f, 0.5f)); }),
         Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f)},
        // A NaN point is taken over as the minimum and maximum (the second operand wins).
        {"EncapsulatePoint NaN",
         after(kUnit, [](Bounds& b) { b.EncapsulatePoint(Vector3(kNaN, 0.0f, 0.0f)); }),
         Vector3(kNaN, 0.0f, 0.0f), Vector3(kNaN, 1.0f, 1.0f)},
        {"EncapsulateBounds",
         after(kUnit, [](Bounds& b)
               { b.EncapsulateBounds(Bounds(Vector3(4.0f, 0.0f, 0.0f), Vector3(2.0f, 4.0f, 0.0f))); }),
         Vector3(2.0f, 0.0f, 0.0f), Vector3(3.0f, 2.0f, 1.0f)},
        {"Expand", after(kUnit, [](Bounds& b) { b.Expand(3.0f); }), Vector3(0.0f, 0.0f, 0.0f),
         Vector3(2.5f, 2.5f, 2.5f)},
        {"Expand per axis", after(kUnit, [](Bounds& b) { b.Expand(Vector3(1.0f, 0.0f, -2.0f)); }),
         Vector3(0.0f, 0.0f, 0.0f), Vector3(1.5f, 1.0f, 0.0f)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameBox(c.got, c.center, c.extents)) << c.what;

    // The size is halved to extents of (1, 2, 3). The minimum is centre minus extents, which is
    // zero here, so the maximum, centre plus extents, has the same numbers as the size.
    const Bounds b(Vector3(1.0f, 2.0f, 3.0f), Vector3(2.0f, 4.0f, 6.0f));
    EXPECT_TRUE(SameVector(b.GetMin(), Vector3(0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(SameVector(b.GetMax(), Vector3(2.0f, 4.0f, 6.0f)));
    EXPECT_TRUE(SameVector(b.GetSize(), Vector3(2.0f, 4.0f, 6.0f)));
    EXPECT_TRUE(SameVector(b.GetCenter(), Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(SameVector(b.GetExtents(), Vector3(1.0f, 2.0f, 3.0f)));
}

TEST_F(BoundsTests, BoxesThatShareAFaceIntersect)
{
    struct Case
    {
        const char* what;
        Bounds other;
        bool intersects;
    };
    // Touching counts as meeting: the shared-face box spans 1 to 3 in x and kUnit ends at 1. The
    // box apart in z starts at 1.5, beyond that face. With a NaN centre the ordering comparisons
    // fail, so the expected answer is false.
    const Case cases[] = {
        {"overlap", Bounds(Vector3(1.0f, 1.0f, 1.0f), Vector3(2.0f, 2.0f, 2.0f)), true},
        {"shared face", Bounds(Vector3(2.0f, 0.0f, 0.0f), Vector3(2.0f, 2.0f, 2.0f)), true},
        {"shared corner", Bounds(Vector3(2.0f, 2.0f, 2.0f), Vector3(2.0f, 2.0f, 2.0f)), true},
        {"apart in z", Bounds(Vector3(0.0f, 0.0f, 2.5f), Vector3(2.0f, 2.0f, 2.0f)), false},
        {"inside", Bounds(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.5f, 0.5f, 0.5f)), true},
        {"NaN", Bounds(Vector3(kNaN, 0.0f, 0.0f), Vector3(2.0f, 2.0f, 2.0f)), false},
    };
    for (const Case& c : cases)
    {
        // Both directions are asked because the answer must not depend on which box is the
        // receiver.
        EXPECT_EQ(kUnit.Intersects(c.other), c.intersects) << c.what;
        EXPECT_EQ(c.other.Intersects(kUnit), c.intersects) << c.what;
    }
}

TEST_F(BoundsTests, PointQueriesRunInTheEngine)
{
    struct Case
    {
        Vector3 point;
        bool contains;
        float sqrDistance;
        Vector3 closest;
    };
    // The box is closed, so its corner (1, 1, -1) is contained at distance 0, and a contained
    // point is its own closest point. Outside, each coordinate is clamped to the box: (-2, 3, 0)
    // goes to (-1, 1, 0), and the squared distance is 1 + 4 = 5.
    const Case cases[] = {
        {Vector3(0.5f, -0.5f, 0.0f), true, 0.0f, Vector3(0.5f, -0.5f, 0.0f)},
        {Vector3(1.0f, 1.0f, -1.0f), true, 0.0f, Vector3(1.0f, 1.0f, -1.0f)},
        {Vector3(3.0f, 0.5f, 0.0f), false, 4.0f, Vector3(1.0f, 0.5f, 0.0f)},
        {Vector3(-2.0f, 3.0f, 0.0f), false, 5.0f, Vector3(-1.0f, 1.0f, 0.0f)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(kUnit.Contains(c.point), c.contains) << c.point.x << ", " << c.point.y;
        // Exact comparison is sound here because the inputs and their squared distances are all
        // exactly representable as floats.
        EXPECT_EQ(kUnit.SqrDistance(c.point), c.sqrDistance);
        const Vector3 closest = kUnit.ClosestPoint(c.point);
        EXPECT_EQ(closest.x, c.closest.x);
        EXPECT_EQ(closest.y, c.closest.y);
        EXPECT_EQ(closest.z, c.closest.z);
    }
}

TEST_F(BoundsTests, RaysMeetTheBoxAtTheirEntryDistance)
{
    struct Case
    {
        const char* what;
        Ray ray;
        bool hit;
        float distance;
    };
    // The distance runs to the face where the ray's line enters the box: from x = -5 to the face
    // at -1 is 4. A ray that starts inside still hits, but its entry face lies behind it, hence
    // -1. Callers must therefore not read a negative distance as a miss. A miss reports 0, so the
    // returned bool has to be checked before the distance is used.
    const Case cases[] = {
        {"head on", Ray(Vector3(-5.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f)), true, 4.0f},
        // The constructor normalises, so the distance is in world units.
        {"long direction", Ray(Vector3(0.0f, 6.0f, 0.0f), Vector3(0.0f, -10.0f, 0.0f)), true, 5.0f},
        {"from inside", Ray(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f)), true, -1.0f},
        {"away", Ray(Vector3(-5.0f, 0.0f, 0.0f), Vector3(-1.0f, 0.0f, 0.0f)), false, 0.0f},
        {"beside", Ray(Vector3(-5.0f, 2.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f)), false, 0.0f},
    };
    for (const Case& c : cases)
    {
        // A starting value that no row expects shows that the distance is written on a miss too,
        // where 0 must replace it.
        float distance = 123.0f;
        EXPECT_EQ(kUnit.IntersectRay(c.ray, &distance), c.hit) << c.what;
        EXPECT_EQ(distance, c.distance) << c.what;
        EXPECT_EQ(kUnit.IntersectRay(c.ray), c.hit) << c.what;
    }
}

TEST_F(BoundsTests, RayDirectionsAreNormalisedOrZero)
{
    EXPECT_TRUE(SameVector(Ray(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.0f, 0.0f, -4.0f)).GetDirection(),
                           Vector3(0.0f, 0.0f, -1.0f)));
    // A direction this short is set to zero instead of being scaled up to length 1, so a Ray can
    // have no direction at all. The origin is unaffected.
    const Ray tiny(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.000005f, 0.0f, 0.0f));
    EXPECT_TRUE(SameVector(tiny.GetDirection(), Vector3(0.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(SameVector(tiny.m_Origin, Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_EQ(Utf8(Ray(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.0f, 2.0f, 0.0f)).ToString()),
              "Ray(origin (1.0, 2.0, 3.0), direction (0.0, 1.0, 0.0))");
}

TEST_F(BoundsTests, EqualityHashAndText)
{
    const Bounds a(Vector3(1.0f, 2.0f, 3.0f), Vector3(2.0f, 2.0f, 2.0f));
    // The centre is off by about 0.000005, which operator== tolerates. In the next box the size is
    // off by 0.00004, which halves to 0.00002 in the extents and is already too much.
    const Bounds close(Vector3(1.000005f, 2.0f, 3.0f), Vector3(2.0f, 2.0f, 2.0f));
    const Bounds apart(Vector3(1.0f, 2.0f, 3.0f), Vector3(2.00004f, 2.0f, 2.0f));
    EXPECT_TRUE(a == close);
    EXPECT_TRUE(a != apart);
    // Boxed Equals is exact where operator== is tolerant, so two boxes can be == and still differ
    // as boxed objects.
    EXPECT_FALSE(zeptoc::Box(a)->Equals(zeptoc::Box(close).Get()));
    EXPECT_TRUE(zeptoc::Box(a)->Equals(zeptoc::Box(Bounds(a)).Get()));
    // The hash is built from the extents (1, 1, 1), not from the size of 2 passed to the
    // constructor.
    EXPECT_EQ(a.GetHashCode(),
              Vector3(1.0f, 2.0f, 3.0f).GetHashCode() ^ (Vector3(1.0f, 1.0f, 1.0f).GetHashCode() << 2));
    EXPECT_EQ(Utf8(a.ToString()), "Bounds(centre (1.0, 2.0, 3.0), extents (1.0, 1.0, 1.0))");
    EXPECT_EQ(Utf8(a.ToStringWithFormat(zeptoc::NewStringFromUtf8("F2"))),
              "Bounds(centre (1.00, 2.00, 3.00), extents (1.00, 1.00, 1.00))");
}
} // namespace BoundsTesting
