// Rect: edges, containment (left and top edges in, right and bottom out), hash, equality and text.
#include <limits>

#include "ManagedAPI/Tests/ValueTypeFixture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace RectTesting
{
using VexelEngine::Rect;
using VexelEngine::Vector2;
using VexelEngine::Vector3;

class RectTests : public ValueTypeFixture
{
};

TEST_F(RectTests, ContainsTakesTheLeftAndTopEdgesOnly)
{
    struct Case
    {
        Rect rect;
        Vector2 point;
        bool inside;
    };
    const Rect r(10.0f, 20.0f, 30.0f, 40.0f);
    const Case cases[] = {
        {r, Vector2(10.0f, 20.0f), true},
        {r, Vector2(25.0f, 59.9f), true},
        {r, Vector2(40.0f, 20.0f), false}, // x + width
        {r, Vector2(10.0f, 60.0f), false}, // y + height
        {r, Vector2(9.99f, 30.0f), false},
        {r, Vector2(std::numeric_limits<float>::quiet_NaN(), 30.0f), false},
        {Rect(10.0f, 20.0f, -5.0f, 40.0f), Vector2(10.0f, 20.0f), false},
        {Rect(10.0f, 20.0f, -5.0f, 40.0f), Vector2(7.0f, 30.0f), false},
        {Rect(0.0f, 0.0f, 0.0f, 0.0f), Vector2(0.0f, 0.0f), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.rect.Contains(c.point), c.inside) << c.point.x << ", " << c.point.y;
        // The three-component form ignores z.
        EXPECT_EQ(c.rect.ContainsVector3(Vector3(c.point.x, c.point.y, -100.0f)), c.inside);
    }
}

TEST_F(RectTests, AccessorsReadAndWriteTheFields)
{
    Rect r(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(r.GetXMin(), 1.0f);
    EXPECT_EQ(r.GetYMin(), 2.0f);
    EXPECT_EQ(r.GetXMax(), 4.0f);
    EXPECT_EQ(r.GetYMax(), 6.0f);
    r.SetX(-1.0f);
    r.SetY(-2.0f);
    r.SetWidth(0.5f);
    r.SetHeight(0.25f);
    EXPECT_EQ(r.GetX(), -1.0f);
    EXPECT_EQ(r.GetY(), -2.0f);
    EXPECT_EQ(r.GetWidth(), 0.5f);
    EXPECT_EQ(r.GetHeight(), 0.25f);
    EXPECT_EQ(r.GetXMax(), -0.5f);
    EXPECT_EQ(r.GetYMax(), -1.75f);
}

TEST_F(RectTests, HashEqualityAndText)
{
    const int32_t one = 0x3F800000, two = 0x40000000, three = 0x40400000, four = 0x40800000;
    // x, width << 2, y >> 2, height >> 1.
    EXPECT_EQ(Rect(1.0f, 2.0f, 3.0f, 4.0f).GetHashCode(), one ^ (three << 2) ^ (two >> 2) ^ (four >> 1));
    EXPECT_TRUE(
        zeptoc::Box(Rect(0.0f, 1.0f, 2.0f, 3.0f))->Equals(zeptoc::Box(Rect(-0.0f, 1.0f, 2.0f, 3.0f)).Get()));
    EXPECT_FALSE(
        zeptoc::Box(Rect(0.0f, 1.0f, 2.0f, 3.0f))->Equals(zeptoc::Box(Rect(0.0f, 1.0f, 2.0f, 3.5f)).Get()));
    EXPECT_EQ(Utf8(Rect(1.0f, 2.5f, 3.0f, 4.0f).ToString()), "Rect(x 1.00, y 2.50, width 3.00, height 4.00)");
}
} // namespace RectTesting
