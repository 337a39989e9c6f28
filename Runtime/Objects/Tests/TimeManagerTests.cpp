/*
 * Drives a TimeManager by a virtual clock and checks how its times advance. Frame moves the clock
 * and calls Update, which computes the dynamic time; StepFixedTime is then called until it returns
 * false, letting the fixed time catch up. GetCurTime and GetDeltaTime read whichever of the two
 * blocks is active: the fixed one during a step, the dynamic one after the last. The first two
 * frames after a reset do not follow the clock, so many tests spend two frames before they
 * measure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Runtime/Objects/Tests/ManagerTestFixture.h"
#include "Tests/Support/LogCapture.h"

using ManagerTests::gVirtualNow;
using ManagerTests::ManagerSystemFixture;

namespace
{
// Writes one float field the way a reader does, bypassing the setters.
struct FieldWriter
{
    const char* name;
    float value;
    // Accepts a field of whatever type the manager transfers and ignores the optional third
    // argument; a field that does not match keeps its value.
    template <class T> void Transfer(T& field, const char* fieldName, int32_t = 0)
    {
        // Has to be decided at compile time, since the assignment of a float would not compile for
        // every field type.
        if constexpr (std::is_same_v<T, float>)
        {
            if (std::strcmp(fieldName, name) == 0)
                field = value;
        }
    }
};

class TimeManagerTest : public ManagerSystemFixture
{
protected:
    void SetUp() override
    {
        ManagerSystemFixture::SetUp();
        m_Time = MakeTimeManagerInContext();
        // Makes the first Frame of a test the first frame after a reset, with the special rules
        // that go with it.
        m_Time->ResetTime(true);
    }
    void Frame(double advance)
    {
        // The clock moves before Update, so that Update sees this frame's advance and not the
        // previous one's.
        gVirtualNow += advance;
        m_Time->Update();
    }
    // Returns the number of steps taken. The limit of 1000 turns a StepFixedTime that keeps
    // returning true into a failed expectation instead of a hang. The final call, which returns
    // false, also makes the dynamic block active again.
    int32_t RunFixedSteps()
    {
        int32_t steps = 0;
        while (m_Time->StepFixedTime() && steps < 1000)
            ++steps;
        return steps;
    }
    TimeManager* m_Time = nullptr;
};

TEST_F(TimeManagerTest, FirstFrameCountsOnlySecondUsesNominalStepThenClock)
{
    Frame(0.5);
    // The 0.5 that passed on the clock is ignored: the frame is counted, but time stays at 0.
    EXPECT_EQ(m_Time->GetCurTime(), 0.0);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
    EXPECT_EQ(m_Time->GetFrameCount(), 1);

    Frame(0.5);
    // The second frame ignores the clock too and adds the nominal step. The expected value is the
    // float 0.02f widened to double, which is not exactly 0.02.
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), (double)0.02f);

    Frame(0.1);
    EXPECT_NEAR(m_Time->GetCurTime(), (double)0.02f + 0.1, 1e-9);
    Frame(0.05);
    // From the third frame on the clock counts: 0.1 + 0.05 on top of the nominal step.
    EXPECT_NEAR(m_Time->GetCurTime(), (double)0.02f + 0.15, 1e-9);
    EXPECT_EQ(m_Time->GetFrameCount(), 4);
    EXPECT_EQ(m_Time->GetRenderedFrameCount(), 4);
}

TEST_F(TimeManagerTest, StallAdvancesByCapAndRunsBoundedFixedSteps)
{
    Frame(0.0);
    RunFixedSteps();
    // Leaves the fixed time between two steps: the first of these frames adds 0.02 and the other
    // nine 0.013 each, about 0.137 in all, with the fixed time at 0.12.
    for (int i = 0; i < 10; ++i)
    {
        Frame(0.013);
        RunFixedSteps();
    }
    const double before = m_Time->GetDynamicTime();
    const double fixedBefore = m_Time->GetFixedTime();
    Frame(2.0);
    EXPECT_DOUBLE_EQ(m_Time->GetDynamicTime() - before, (double)0.33333334f);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.33333334f);

    const int32_t steps = RunFixedSteps();
    // About 0.137 + 0.333 - 0.12 = 0.35, and 0.35 / 0.02 = 17.5, so 17 whole steps. The cap alone
    // is worth 16.7 steps, hence the bounds of 16 and 17 below.
    const int32_t expected = (int32_t)((m_Time->GetDynamicTime() - fixedBefore) / (double)0.02f);
    EXPECT_EQ(steps, expected);
    EXPECT_GE(steps, 16);
    EXPECT_LE(steps, 17);
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), m_Time->GetDynamicBlock().deltaTime);

    // The stall is dropped for good: the next frame follows the clock again.
    const double after = m_Time->GetDynamicTime();
    Frame(0.01);
    EXPECT_NEAR(m_Time->GetDynamicTime() - after, 0.01, 1e-9);
}

TEST_F(TimeManagerTest, FixedStepsRunWithFixedBlockActive)
{
    Frame(0.0);
    RunFixedSteps();
    Frame(0.0);
    RunFixedSteps();
    Frame(0.05);
    ASSERT_TRUE(m_Time->StepFixedTime());
    // Within a step the getters read the fixed block, so the delta is 0.02 and not the frame's
    // 0.05.
    EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), m_Time->GetFixedTime());
    RunFixedSteps();
    EXPECT_DOUBLE_EQ(m_Time->GetCurTime(), m_Time->GetDynamicTime());
}

TEST_F(TimeManagerTest, FirstFixedStepAfterResetRunsOnceAtZero)
{
    // No frame has run yet: the first step is due at time 0 itself and does not advance the fixed
    // time.
    EXPECT_TRUE(m_Time->StepFixedTime());
    EXPECT_EQ(m_Time->GetFixedTime(), 0.0);
    EXPECT_FALSE(m_Time->StepFixedTime());
}

TEST_F(TimeManagerTest, ZeroTimeScaleFreezesTimeAndFixedSteps)
{
    m_Time->SetTimeScale(0.0f);
    Frame(0.0);
    // This is the first step after the reset, which is due at 0 whatever the scale. No more
    // follow, because the dynamic time never gets past 0.
    EXPECT_EQ(RunFixedSteps(), 1);
    for (int i = 0; i < 5; ++i)
    {
        Frame(0.1);
        EXPECT_EQ(m_Time->GetDynamicTime(), 0.0);
        EXPECT_EQ(RunFixedSteps(), 0);
    }
}

TEST_F(TimeManagerTest, ScaledTimeIsNotCreditedTwice)
{
    m_Time->SetTimeScale(2.0f);
    Frame(0.0);
    Frame(0.0);
    const double t0 = m_Time->GetDynamicTime();
    Frame(0.01);
    EXPECT_NEAR(m_Time->GetDynamicTime() - t0, 0.02, 1e-6);
    // The clock moved 0.02 in two frames and time 0.04. The extra 0.01 that scaling gave the first
    // frame is neither added again nor taken back here.
    Frame(0.01);
    EXPECT_NEAR(m_Time->GetDynamicTime() - t0, 0.04, 1e-6);
}

TEST_F(TimeManagerTest, TimeAlwaysMovesForward)
{
    Frame(0.0);
    Frame(0.0);
    const double t0 = m_Time->GetDynamicTime();
    // The clock stands still, yet time must grow strictly. The inverse of such a tiny step would
    // be huge, so invDeltaTime is 1 instead.
    Frame(0.0);
    EXPECT_GT(m_Time->GetDynamicTime(), t0);
    EXPECT_FLOAT_EQ(m_Time->GetDynamicBlock().invDeltaTime, 1.0f);
}

TEST_F(TimeManagerTest, PauseChangeAdvancesByNominalStep)
{
    Frame(0.0);
    Frame(0.0);
    Frame(0.1);
    const double t0 = m_Time->GetDynamicTime();
    m_Time->MarkPauseChange();
    // The 5 seconds are not even capped to 0.333: the frame after a pause change adds the nominal
    // 0.02. The smoothing weight goes back to 0 as well.
    Frame(5.0);
    EXPECT_DOUBLE_EQ(m_Time->GetDynamicTime() - t0, (double)0.02f);
    EXPECT_EQ(m_Time->GetDynamicBlock().smoothingWeight, 0.0f);
}

TEST_F(TimeManagerTest, LevelLoadRestartsTimeSinceLevelLoad)
{
    Frame(0.0);
    Frame(0.0);
    Frame(0.25);
    m_Time->OnLevelLoaded();
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.0, 1e-9);
    const double t0 = m_Time->GetDynamicTime();
    // The first frame after a level load adds nothing, like the first one after a reset, so the
    // second spent on the clock is lost.
    Frame(1.0);
    EXPECT_EQ(m_Time->GetDynamicTime(), t0);
}

TEST_F(TimeManagerTest, RealtimeFollowsTheClock)
{
    Frame(0.5);
    Frame(0.25);
    EXPECT_DOUBLE_EQ(m_Time->GetRealtimeDelta(), 0.25);
    gVirtualNow += 1.0;
    // 0.5 + 0.25 + 1.0 = 1.75, although no Update followed the last advance: this getter reads the
    // clock itself, while the delta above belongs to the last Update.
    EXPECT_DOUBLE_EQ(m_Time->GetRealtimeSinceStart(), 1.75);
}

TEST_F(TimeManagerTest, ConsistencyClampsFixedStepAndCap)
{
    struct Case
    {
        float fixed;
        float cap;
        float expectedFixed;
        float expectedCap;
    };
    // The fixed step is clamped to 0.0001 up to 10, and the cap is raised to at least the fixed
    // step. In the second row 20 becomes 10, and the cap of 0.5 then becomes 10 too.
    const Case cases[] = {
        {0.0f, 0.33333334f, 0.0001f, 0.33333334f},
        {20.0f, 0.5f, 10.0f, 10.0f},
        {0.05f, 0.01f, 0.05f, 0.05f},
        {0.02f, 0.1f, 0.02f, 0.1f},
    };
    for (const Case& c : cases)
    {
        m_Time->Reset();
        m_Time->SetFixedDeltaTime(c.fixed);
        m_Time->SetMaximumAllowedTimestep(c.cap);
        EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), c.expectedFixed);
        EXPECT_FLOAT_EQ(m_Time->GetMaximumAllowedTimestep(), c.expectedCap);
    }
}

TEST_F(TimeManagerTest, NonFiniteTimeScaleIsRefusedAndTimeStaysFinite)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    for (float scale : {nan, inf, -inf})
    {
        SCOPED_TRACE(scale);
        // A value other than the default 1 shows that a refused scale keeps the previous one.
        m_Time->SetTimeScale(2.0f);
        LogCapture log;
        m_Time->SetTimeScale(scale);
        EXPECT_TRUE(log.Contains("is not a finite number; it stays 2")) << log.Text();
        EXPECT_EQ(m_Time->GetTimeScale(), 2.0f);
    }

    // Stored in the data: repaired when the manager is checked after loading.
    FieldWriter writer{"m_TimeScale", nan};
    m_Time->Transfer(writer);
    // Proves that the bad value got into the field past the setter; otherwise the repair below
    // would have nothing to repair.
    EXPECT_TRUE(std::isnan(m_Time->GetTimeScale()));
    LogCapture log;
    m_Time->CheckConsistency();
    EXPECT_TRUE(log.Contains("the stored time scale is not a finite number; using 1")) << log.Text();
    // The repair falls back to 1, since the earlier 2 was overwritten by the loaded value.
    EXPECT_EQ(m_Time->GetTimeScale(), 1.0f);
}

// A time scale that is finite but huge, or a tiny fixed step, must not let one frame run
// without end: the steps of one frame are bounded and the backlog is dropped.
TEST_F(TimeManagerTest, FixedStepsOfOneFrameAreBounded)
{
    m_Time->SetTimeScale(1e30f);
    m_Time->SetFixedDeltaTime(0.0001f);
    Frame(0.0);
    Frame(0.1);
    Frame(0.1);
    LogCapture log;
    int32_t steps = 0;
    // Counted without RunFixedSteps, whose own limit of 1000 could hide the manager's.
    while (m_Time->StepFixedTime())
        ++steps;
    EXPECT_EQ(steps, TimeManager::kMaxFixedStepsPerFrame);
    EXPECT_TRUE(log.Contains("fixed steps were due in one frame")) << log.Text();
    EXPECT_TRUE(std::isfinite(m_Time->GetCurTime()));
    // Dropping the backlog sets the fixed time to the dynamic time, so the next frame does not
    // inherit the missed steps.
    EXPECT_EQ(m_Time->GetFixedTime(), m_Time->GetDynamicTime());

    // The next frame starts afresh, still bounded, and the warning is not repeated.
    log.Clear();
    Frame(0.1);
    steps = 0;
    while (m_Time->StepFixedTime())
        ++steps;
    EXPECT_LE(steps, TimeManager::kMaxFixedStepsPerFrame);
    EXPECT_FALSE(log.Contains("fixed steps were due in one frame"));
    EXPECT_TRUE(std::isfinite(m_Time->GetCurTime()));
}

TEST_F(TimeManagerTest, ResetRestoresDefaults)
{
    m_Time->SetTimeScale(3.0f);
    m_Time->SetFixedDeltaTime(0.5f);
    m_Time->Reset();
    EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), 0.02f);
    EXPECT_FLOAT_EQ(m_Time->GetTimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(m_Time->GetMaximumAllowedTimestep(), 0.33333334f);
    // Reset works in place: the registered manager is still the same object.
    EXPECT_EQ(GetTimeManagerPtr(), m_Time);
}
} // namespace

namespace
{
TEST_F(TimeManagerTest, SmoothedDeltaApproachesASteadyFrameTime)
{
    Frame(0.0);
    Frame(0.0);
    // The smoothed value closes in on the frame time gradually, so it needs many equal frames and
    // a tolerance. The inverse follows from the last frame: 1 / 0.05 = 20.
    for (int i = 0; i < 60; ++i)
        Frame(0.05);
    EXPECT_NEAR(m_Time->GetSmoothDeltaTime(), 0.05f, 1e-4f);
    EXPECT_NEAR(m_Time->GetDynamicBlock().invDeltaTime, 20.0f, 1e-2f);
}
} // namespace
