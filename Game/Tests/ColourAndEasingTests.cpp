/*
 * Checks colour conversion, colour blending, easing curves and nearest-point geometry against
 * fixed tables. A table row holds inputs or an already computed result beside the expected value,
 * and one loop per table compares them, so a new case is one new row. Because the rows share the
 * loop's assertions, a text label or the input colour is printed to tell which row failed. The
 * tests share no state and can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Game/Core/Colours.h"
#include "Game/Core/Easing.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ColourAndEasingTesting
{
namespace
{
using Game::Easing;
using Game::HsvColour;
using VexelEngine::Color;
using VexelEngine::Vector3;

// Compares channel by channel with EXPECT, not ASSERT, so one wrong channel does not hide the
// others. The label is needed because the callers' loop reports the same line for each row.
void ExpectColour(Color got, Color expected, const char* what)
{
    EXPECT_FLOAT_EQ(got.r, expected.r) << what;
    EXPECT_FLOAT_EQ(got.g, expected.g) << what;
    EXPECT_FLOAT_EQ(got.b, expected.b) << what;
    EXPECT_FLOAT_EQ(got.a, expected.a) << what;
}

TEST(HsvColour, ToColourTable)
{
    struct Case
    {
        const char* what;
        Color got;
        Color expected;
    };
    // Hue counts in turns, six sectors to a turn: 1.25 wraps to 0.25, which is sector position
    // 1.5, so green is full and red is half. Only one turn is taken off, so 2.5 becomes 1.5, lies
    // outside the sectors and gives black. In the bright row the low channels are 1 - 0.88 = 0.12:
    // saturation 0.8 is raised by 1.1 and value 0.8 ends at 1.
    const Case cases[] = {
        {"white", HsvColour::HsvToColour(0.0f, 0.0f, 1.0f), Color(1, 1, 1, 1)},
        {"grey", HsvColour::HsvToColour(0.0f, 0.0f, 0.85f), Color(0.85f, 0.85f, 0.85f, 1)},
        {"red", HsvColour::HsvToColour(0.0f, 1.0f, 1.0f), Color(1, 0, 0, 1)},
        {"green", HsvColour::HsvToColour(1.0f / 3.0f, 1.0f, 1.0f), Color(0, 1, 0, 1)},
        {"blue", HsvColour::HsvToColour(2.0f / 3.0f, 1.0f, 1.0f), Color(0, 0, 1, 1)},
        {"hue 1.25 wraps to 0.25", HsvColour::HsvToColour(1.25f, 1.0f, 1.0f), Color(0.5f, 1, 0, 1)},
        {"hue 2.5 wraps once, past a turn", HsvColour::HsvToColour(2.5f, 1.0f, 1.0f), Color(0, 0, 0, 1)},
        {"hue -0.25 gives 0.75", HsvColour::HsvToColour(-0.25f, 1.0f, 1.0f), Color(0.5f, 0, 1, 1)},
        {"saturation 1.5 is 1", HsvColour::HsvToColour(0.0f, 1.5f, 1.0f), Color(1, 0, 0, 1)},
        {"raw saturation 1.5 clamps the low channel", HsvColour::HsvaToColourRaw(0.0f, 1.5f, 1.0f, 0.5f),
         Color(1, 0, 0, 0.5f)},
        {"raw hue is not wrapped", HsvColour::HsvaToColourRaw(1.25f, 1.0f, 1.0f, 1.0f), Color(0, 0, 0, 1)},
        {"alpha passes unclamped", HsvColour::HsvaToColour(0.0f, 0.0f, 1.0f, 2.0f), Color(1, 1, 1, 2)},
        {"bright scales, then clamps", HsvColour::HsvToColourBright(0.0f, 0.8f, 0.8f),
         Color(1, 1 - 0.8f * 1.1f, 1 - 0.8f * 1.1f, 1)},
        {"NaN hue is black", HsvColour::HsvToColour(std::nanf(""), 1.0f, 1.0f), Color(0, 0, 0, 1)},
    };
    for (const Case& c : cases)
        ExpectColour(c.got, c.expected, c.what);
}

TEST(HsvColour, FromColourTable)
{
    struct Case
    {
        Color colour;
        float h, s, v;
    };
    // Hues are sixths of a turn: yellow 1/6, blue 4/6, magenta 5/6. Greys and black have no hue,
    // so hue and saturation must come out as 0 and not as the result of 0 / 0. Channels below zero
    // count as black, with value 0.
    const Case cases[] = {
        {Color(1, 0, 0, 0.5f), 0.0f, 1.0f, 1.0f},          {Color(0, 0, 1, 0.5f), 0.6666667f, 1.0f, 1.0f},
        {Color(1, 1, 0, 0.5f), 1.0f / 6.0f, 1.0f, 1.0f},   {Color(0, 0, 0, 0.5f), 0.0f, 0.0f, 0.0f},
        {Color(0.4f, 0.4f, 0.4f, 0.5f), 0.0f, 0.0f, 0.4f}, {Color(1, 0, 1, 0.5f), 0.8333333f, 1.0f, 1.0f},
        {Color(-1, -2, -3, 0.5f), 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const HsvColour hsv = HsvColour::FromColour(c.colour);
        EXPECT_NEAR(hsv.h, c.h, 1e-6f) << c.colour.r << " " << c.colour.g << " " << c.colour.b;
        EXPECT_FLOAT_EQ(hsv.s, c.s);
        EXPECT_FLOAT_EQ(hsv.v, c.v);
        // Alpha is copied, not computed, so it is compared exactly.
        EXPECT_EQ(hsv.a, 0.5f);
    }
    // Back and forth keeps the colour.
    const Color back = HsvColour(Color(0.643137f, 0.321568f, 0.329411f, 1.0f)).ToColour();
    // The round trip divides and multiplies by the channel range, so a small rounding error is
    // allowed.
    EXPECT_NEAR(back.r, 0.643137f, 1e-5f);
    EXPECT_NEAR(back.g, 0.321568f, 1e-5f);
    EXPECT_NEAR(back.b, 0.329411f, 1e-5f);
}

TEST(HsvColour, LerpKeepsTheHueOfTheColouredEnd)
{
    struct Case
    {
        const char* what;
        HsvColour from, to;
        float t;
        float h, s, v;
    };
    // An end with value 0 lends neither hue nor saturation: from black, only the value blends, 0
    // to 1 giving 0.5. An end with saturation 0 lends no hue, but its saturation still blends, 0.5
    // to 0 giving 0.25. Between two coloured ends the hue takes the shorter arc: 0.95 to 0.05 is a
    // step of 0.1 upward, so a quarter of the way is 0.975.
    const Case cases[] = {
        {"black start takes the end's hue", HsvColour(0.2f, 0.1f, 0.0f), HsvColour(0.6f, 0.8f, 1.0f), 0.5f,
         0.6f, 0.8f, 0.5f},
        {"black end keeps the start's hue", HsvColour(0.2f, 0.1f, 1.0f), HsvColour(0.6f, 0.8f, 0.0f), 0.5f,
         0.2f, 0.1f, 0.5f},
        {"grey end keeps the start's hue", HsvColour(0.2f, 0.5f, 1.0f), HsvColour(0.6f, 0.0f, 1.0f), 0.5f,
         0.2f, 0.25f, 1.0f},
        {"grey start takes the end's hue", HsvColour(0.2f, 0.0f, 1.0f), HsvColour(0.6f, 0.5f, 1.0f), 0.5f,
         0.6f, 0.25f, 1.0f},
        {"hue the short way across 0", HsvColour(0.9f, 1.0f, 1.0f), HsvColour(0.1f, 1.0f, 1.0f), 0.5f, 0.0f,
         1.0f, 1.0f},
        {"hue the short way, below 0 wrapped", HsvColour(0.95f, 1.0f, 1.0f), HsvColour(0.05f, 1.0f, 1.0f),
         0.25f, 0.975f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        const HsvColour got = HsvColour::Lerp(c.from, c.to, c.t);
        // The middle of 0.9 and 0.1 may come back as 1.0, the same hue as 0, so whole turns are
        // taken off before comparing.
        EXPECT_NEAR(std::fmod(got.h, 1.0f), c.h, 1e-5f) << c.what;
        EXPECT_NEAR(got.s, c.s, 1e-6f) << c.what;
        EXPECT_NEAR(got.v, c.v, 1e-6f) << c.what;
    }
    // An infinite hue must not hang the wrap.
    const HsvColour far = HsvColour::Lerp(HsvColour(1e30f, 1.0f, 1.0f), HsvColour(0.5f, 1.0f, 1.0f), 0.5f);
    // At 1e30 taking 1 away leaves a float unchanged, so a wrap that loops until the hue is in
    // range would not end. Written as a negated comparison, the check also accepts NaN.
    EXPECT_FALSE(far.h < 0.0f);
    // The result is not looked at: returning at all is what this call checks.
    HsvColour::Lerp(HsvColour(std::numeric_limits<float>::infinity(), 1.0f, 1.0f),
                    HsvColour(0.5f, 1.0f, 1.0f), 0.5f);
}

TEST(Easing, ScalarTable)
{
    struct Case
    {
        const char* what;
        float got, expected;
    };
    // An empty range acts as a step at its edge, 0 below and 1 from the edge on, where dividing by
    // its width would give 0 / 0. Angles take the shorter way and are not folded back: 350 to 10
    // is +20 degrees, so halfway is 360 and not 0.
    const Case cases[] = {
        {"overshoot at 0", Easing::OvershootLerp(0, 1, 0), 0.0f},
        {"overshoot at 1", Easing::OvershootLerp(0, 1, 1), 1.0f},
        {"overshoot clamps t", Easing::OvershootLerp(0, 1, 3), 1.0f},
        {"smooth lerp middle", Easing::SmoothLerp(10, 20, 0.5f), 15.0f},
        {"ease out at 1", Easing::EaseOutLerp(0, 4, 1), 4.0f},
        {"ease in at 0", Easing::EaseInLerp(2, 4, 0), 2.0f},
        {"smooth step middle", Easing::SmoothStep(5, 0, 10), 0.5f},
        {"smooth step below", Easing::SmoothStep(-5, 0, 10), 0.0f},
        {"smooth step above", Easing::SmoothStep(15, 0, 10), 1.0f},
        {"empty range below is 0", Easing::SmoothStep(1, 2, 2), 0.0f},
        {"empty range at min is 1", Easing::SmoothStep(2, 2, 2), 1.0f},
        {"empty range above is 1", Easing::SmoothStep(3, 2, 2), 1.0f},
        {"lerp unclamped past b", Easing::LerpUnclamped(0, 10, 1.5f), 15.0f},
        {"bounce at 1", Easing::DecayingBounce(1), 0.0f},
        {"shortest angle over 360", Easing::LerpAngleShortest(350, 10, 0.5f), 360.0f},
        {"shortest angle under 0", Easing::LerpAngleShortest(10, 350, 0.5f), 0.0f},
        {"shortest angle direct", Easing::LerpAngleShortest(10, 50, 0.25f), 20.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.got, c.expected) << c.what;
    EXPECT_TRUE(Easing::Approximately(1.0f, 1.05f, 0.1f));
    // In floats 1.1 - 1.0 comes out slightly above 0.1, so this holds whether or not the limit
    // itself is included.
    EXPECT_FALSE(Easing::Approximately(1.0f, 1.1f, 0.1f));
    EXPECT_TRUE(Easing::WithinDistance(Vector3(0, 0, 0), Vector3(3, 0, 0), 3.1f));
    // A distance equal to the limit is outside it.
    EXPECT_FALSE(Easing::WithinDistance(Vector3(0, 0, 0), Vector3(3, 0, 0), 3.0f));
}

TEST(Easing, NearestPointTable)
{
    struct Case
    {
        const char* what;
        Vector3 start, end, point;
        Vector3 onLine, onSegment;
    };
    // Both calls project the point onto the direction from start to end, but only the segment
    // stops at its ends: (14, 3, 0) falls at 14 on the line and at 10 on the segment. Without a
    // usable direction, as with ends equal or about 0.000001 apart, both answer the start.
    const Case cases[] = {
        {"inside", Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(4, 3, 0), Vector3(4, 0, 0), Vector3(4, 0, 0)},
        {"past the end", Vector3(0, 0, 0), Vector3(10, 0, 0), Vector3(14, 3, 0), Vector3(14, 0, 0),
         Vector3(10, 0, 0)},
        {"before the start", Vector3(2, 0, 0), Vector3(2, 10, 0), Vector3(5, -4, 1), Vector3(2, -4, 0),
         Vector3(2, 0, 0)},
        {"start equals end", Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(5, 5, 5), Vector3(1, 2, 3),
         Vector3(1, 2, 3)},
        {"too short to normalise", Vector3(1, 2, 3), Vector3(1.000001f, 2, 3), Vector3(5, 5, 5),
         Vector3(1, 2, 3), Vector3(1, 2, 3)},
    };
    for (const Case& c : cases)
    {
        const Vector3 line = Easing::NearestPointOnLine(c.start, c.end, c.point);
        const Vector3 segment = Easing::NearestPointOnSegment(c.start, c.end, c.point);
        EXPECT_FLOAT_EQ(line.x, c.onLine.x) << c.what;
        EXPECT_FLOAT_EQ(line.y, c.onLine.y) << c.what;
        EXPECT_FLOAT_EQ(line.z, c.onLine.z) << c.what;
        EXPECT_FLOAT_EQ(segment.x, c.onSegment.x) << c.what;
        EXPECT_FLOAT_EQ(segment.y, c.onSegment.y) << c.what;
        EXPECT_FLOAT_EQ(segment.z, c.onSegment.z) << c.what;
    }
}
} // namespace
} // namespace ColourAndEasingTesting
