// The tree wind object on its own: strength and direction changes over their response times, the
// frequency curves, the disabled block.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/Lighting/TreeWind.h"

namespace TreeWindTesting
{
namespace
{
// Runs the wind from time 0 in steps of 1/100 s until `until`, with the force given at the start.
void RunTo(SpeedTreeWind& wind, double from, double until)
{
    // The 1e-9 slack admits the last step when the repeated addition of 0.01 has drifted slightly
    // above `until`.
    for (double t = from; t <= until + 1e-9; t += 0.01)
        wind.Advance(true, t);
}

TEST(SpeedTreeWind, StrengthChangesAlongASmoothstepOverItsResponseTime)
{
    // The expected duration is R x (f + 0.5 x (1 - f)), where f is the size of the change. From
    // 0.5 to 0.6, f is 0.1, which gives R x 0.55, or 1.1 s with R = 2.
    struct Case
    {
        float from, to;
        double duration; // in units of R
    };
    for (const Case c : {Case{0.0f, 1.0f, 1.0}, Case{0.5f, 0.6f, 0.55}})
    {
        SpeedTreeWind wind;
        wind.strengthResponse = 2.0f;
        wind.baseStrength = c.from;
        wind.strengthTarget = c.from;
        // Current value, target and start value must agree for the wind to be at rest, or the
        // change would begin from some other strength.
        wind.strengthAtChangeStart = c.from;
        wind.SetTime(0.0);
        // Passing the present target direction back leaves the direction branch idle, so a
        // strength change alone is started.
        wind.SetDirectionAndStrength(wind.targetDirection, c.to);
        EXPECT_NEAR(wind.strengthChangeEnd, 2.0 * c.duration, 1e-6);
        RunTo(wind, 0.0, 2.0 * c.duration * 0.5);
        // Halfway along a smoothstep: halfway in value.
        EXPECT_NEAR(wind.baseStrength, 0.5f * (c.from + c.to), 0.01f);
        // Continues one step after the previous run and ends past the change. Progress is then
        // clamped to 1 and the target is reached exactly, hence the stricter comparison.
        RunTo(wind, 2.0 * c.duration * 0.5 + 0.01, 2.0 * c.duration + 0.02);
        EXPECT_FLOAT_EQ(wind.baseStrength, c.to);
    }
}

TEST(SpeedTreeWind, AResponseTimeOfZeroTakesTheTargetAtOnce)
{
    SpeedTreeWind wind;
    wind.strengthResponse = 0.0f;
    wind.directionResponse = 0.0f;
    // Changes start at the wind's last time. With both responses 0 they also end there, and
    // Advance must take the zero span as finished instead of dividing by it.
    wind.SetTime(1.0);
    wind.SetDirectionAndStrength(Vector3f(0.0f, 0.0f, 1.0f), 0.7f);
    wind.Advance(true, 1.0);
    EXPECT_FLOAT_EQ(wind.baseStrength, 0.7f);
    EXPECT_FLOAT_EQ(wind.direction.z, 1.0f);
    EXPECT_FLOAT_EQ(wind.block[0].w, 0.7f);
}

TEST(SpeedTreeWind, DirectionChangesPassThroughTheMiddleDirection)
{
    SpeedTreeWind wind;
    wind.directionResponse = 4.0f;
    wind.SetTime(0.0);
    // A quarter turn: l = 0.5, so the change takes Rd x 0.75.
    wind.SetDirectionAndStrength(Vector3f(0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_NEAR(wind.directionChangeEnd, 3.0, 1e-6);
    EXPECT_NEAR(wind.middleDirection.x, 0.70710678f, 1e-5f);
    // At 1.5 s of 3 s the linear and the smoothed progress are both 0.5, the point where the path
    // switches from the first half to the second: the middle direction itself.
    RunTo(wind, 0.0, 1.5);
    EXPECT_NEAR(wind.direction.x, 0.70710678f, 0.01f);
    EXPECT_NEAR(wind.direction.z, 0.70710678f, 0.01f);
    RunTo(wind, 1.51, 3.05);
    EXPECT_NEAR(wind.direction.z, 1.0f, 1e-5f);
    // A very small change takes about Rd / 2.
    SpeedTreeWind small;
    small.directionResponse = 4.0f;
    small.SetTime(0.0);
    small.SetDirectionAndStrength(Normalize(Vector3f(1.0f, 0.001f, 0.0f)), 0.0f);
    EXPECT_NEAR(small.directionChangeEnd, 2.0, 1e-3);
}

TEST(SpeedTreeWind, CurvesSampleTheirTenthValueAtFullStrength)
{
    SpeedTreeWind wind;
    // Samples 0 to 9 make the curve equal to 9 x s. Full strength must give the last sample
    // without reading an eleventh, and 0.5 falls midway between samples 4 and 5.
    for (int i = 0; i < 10; ++i)
        wind.P[102 + i] = (float)i;
    EXPECT_FLOAT_EQ(wind.SampleCurve(102, 1.0f), 9.0f);
    EXPECT_FLOAT_EQ(wind.SampleCurve(102, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(wind.SampleCurve(102, 0.5f), 4.5f);
    wind.strengthResponse = 0.0f;
    wind.SetTime(0.0);
    wind.SetDirectionAndStrength(wind.targetDirection, 1.0f);
    wind.Advance(true, 0.0);
    EXPECT_FLOAT_EQ(wind.block[1].y, 9.0f);
}

TEST(SpeedTreeWind, ADisabledWindResetsItsBlock)
{
    SpeedTreeWind wind;
    // P[332] scales the unit anchor direction, so the enabled frame stores an anchor length of 2
    // that the later reset has to keep.
    wind.P[332] = 2.0f;
    wind.strengthResponse = 0.0f;
    wind.SetTime(0.0);
    wind.SetDirectionAndStrength(Vector3f(0.0f, 0.0f, 1.0f), 1.0f);
    wind.Advance(true, 0.0);
    EXPECT_FLOAT_EQ(wind.block[5].w, 2.0f);
    // The disabled call must replace the values written by the enabled one with the rest state:
    // direction +X and strength 0.
    wind.Advance(false, 0.1);
    EXPECT_FLOAT_EQ(wind.block[0].x, 1.0f);
    EXPECT_FLOAT_EQ(wind.block[0].w, 0.0f);
    EXPECT_FLOAT_EQ(wind.block[1].z, 1.0f);
    EXPECT_FLOAT_EQ(wind.block[8].z, 1.0f);
    EXPECT_FLOAT_EQ(wind.block[14].w, 1.0f);
    // The anchor's length stays, its direction goes.
    EXPECT_FLOAT_EQ(wind.block[5].w, 2.0f);
    EXPECT_FLOAT_EQ(wind.block[5].z, 0.0f);
}
} // namespace
} // namespace TreeWindTesting

#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace TreeWindTesting
{
namespace
{
class WindZoneFixture : public RendererTests::RendererFixture
{
protected:
    void RegisterExtraClassCallbacks() override { WindZone::RegisterClassCallbacksEntry(); }
    WindZone* MakeZone(const Vector3f& position, int32_t mode, float radius)
    {
        GameObject* go = CreateGameObjectWithComponentsEx("zone", true, 0, "Transform", "WindZone", nullptr);
        go->GetTransform()->SetLocalPosition(position);
        WindZone* zone = go->QueryComponent<WindZone>();
        // The fields are written directly, without any check, which lets the tests store a mode of
        // 7 or a NaN radius.
        zone->m_Mode = mode;
        zone->m_Radius = radius;
        return zone;
    }
};

TEST_F(WindZoneFixture, SphericalZonesPushOnlyBoundsTheyReachAndNeverDivideByZero)
{
    WindZone* zone = MakeZone(Vector3f(0.0f, 0.0f, 0.0f), WindZone::kSpherical, 5.0f);
    ASSERT_NE(zone, nullptr);
    // The test never calls AddToManager itself; creating the component has already put the zone on
    // the list.
    EXPECT_EQ(CountWindZones(), 1);
    Vector3f direction;
    float strength = 0.0f;
    struct Case
    {
        AABB bounds;
        float radius;
        bool pushes;
    };
    // With the zone at the origin, the first box is nearest at x = 2 and 4 / 25 is below 1, so it
    // is reached. The second is nearest at x = 6 and 36 / 25 is above 1. The last has no height,
    // which leaves its push point at its centre, on the zone.
    const Case cases[] = {
        {AABB(Vector3f(3.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)), 5.0f, true},
        {AABB(Vector3f(7.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)), 5.0f, false},
        // Radius 0, and the push point at the zone itself.
        {AABB(Vector3f(0.5f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)), 0.0f, false},
        {AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 1.0f)), 5.0f, false},
    };
    for (const Case& c : cases)
    {
        zone->m_Radius = c.radius;
        EXPECT_EQ(ComputeWindZoneForce(*zone, c.bounds, direction, strength), c.pushes);
        if (c.pushes)
        {
            EXPECT_TRUE(std::isfinite(direction.x) && std::isfinite(direction.y));
            EXPECT_FLOAT_EQ(strength, 1.0f);
        }
    }
}

TEST_F(WindZoneFixture, NonFiniteStoredNumbersTakeTheirDefaultsWithAWarning)
{
    WindZone* zone = MakeZone(Vector3f(0.0f, 0.0f, 0.0f), 7, std::nanf(""));
    zone->m_WindMain = INFINITY;
    // The capture has to exist before CheckConsistency runs, since the warnings are written during
    // that call.
    LogCapture log;
    zone->CheckConsistency();
    EXPECT_EQ(zone->m_Radius, 20.0f);
    EXPECT_EQ(zone->m_WindMain, 1.0f);
    EXPECT_EQ(zone->m_Mode, WindZone::kDirectional);
    EXPECT_TRUE(log.Contains("its radius is not a finite number"));
}
} // namespace
} // namespace TreeWindTesting
