/*
 * Checks how DelayedCallManager orders, filters, repeats, cancels and cleans up scheduled calls,
 * using a virtual time that Frame advances. The callbacks append their user data text to gEvents,
 * and the cleanup callback adds the same text with a prefix, so one list shows both what ran and
 * in which order. A test schedules calls, moves the time with Frame and then runs one phase with
 * Update. User data is a string literal passed as void*, so it outlives the calls and the cleanups
 * have nothing to free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Objects/Tests/ManagerTestFixture.h"
#include "Tests/Support/LogCapture.h"

using ManagerTests::gVirtualNow;
using ManagerTests::ManagerSystemFixture;

namespace DelayedCallManagerTesting
{
std::vector<std::string> gEvents;
// Callbacks are plain functions without access to the fixture, so they reach the manager and the
// other object's ID through these globals, which SetUp fills.
DelayedCallManager* gManager = nullptr;
int32_t gOtherObjectID = 0;

const char* Name(void* userData)
{
    return static_cast<const char*>(userData);
}
void Record(Object*, void* userData)
{
    gEvents.push_back(Name(userData));
}
void RecordCleanup(void* userData)
{
    gEvents.push_back(std::string("cleanup:") + Name(userData));
}
// The new call has no delay and is therefore already due while the current run is still going on.
void ScheduleAnother(Object* object, void* userData)
{
    gEvents.push_back(Name(userData));
    gManager->Schedule(&Record, object->GetInstanceID(), (void*)"inner", nullptr, 2, 0.0f, 0.0f);
}
// With a null predicate the user data is not compared, so every Record call of the other object
// goes.
void CancelOther(Object*, void* userData)
{
    gEvents.push_back(Name(userData));
    gManager->CancelCalls(gOtherObjectID, &Record, nullptr, nullptr);
}
// Compares the addresses, not the text behind them.
bool SameUserData(void* callUserData, void* userData)
{
    return callUserData == userData;
}

class DelayedCallManagerTest : public ManagerSystemFixture
{
protected:
    void SetUp() override
    {
        ManagerSystemFixture::SetUp();
        gEvents.clear();
        m_Time = MakeTimeManagerInContext();
        m_Time->ResetTime(true);
        m_Manager = Make<DelayedCallManager>();
        SetManagerInContext(kManagerDelayedCallManager, m_Manager);
        gManager = m_Manager;
        m_Object = Make<ObjectTests::GameObject>();
        m_Other = Make<ObjectTests::GameObject>();
        gOtherObjectID = m_Other->GetInstanceID();
        // Past the first frames so the time follows the clock.
        Frame(0.0);
        Frame(0.0);
    }
    // Clears the global before the base class tears down, so it does not outlast the manager it
    // points to.
    void TearDown() override
    {
        gManager = nullptr;
        ManagerSystemFixture::TearDown();
    }
    // Moves the clock first so that the time manager's update sees the new value. An advance of
    // 0.0 still counts as a frame.
    void Frame(double advance)
    {
        gVirtualNow += advance;
        m_Time->Update();
    }
    int32_t ID() const { return m_Object->GetInstanceID(); }

    TimeManager* m_Time = nullptr;
    DelayedCallManager* m_Manager = nullptr;
    Object* m_Object = nullptr;
    Object* m_Other = nullptr;
};

using Events = std::vector<std::string>;

TEST_F(DelayedCallManagerTest, RunsWhenDueAndCleansUpAfter)
{
    // Due at 0.5: the time reads 0, 0.3 and 0.6 at the three updates, so only the last one runs
    // it. With a rate of 0 the call is then removed, and its cleanup follows the call.
    m_Manager->Schedule(&Record, ID(), (void*)"a", &RecordCleanup, 2, 0.5f, 0.0f);
    m_Manager->Update(2);
    EXPECT_TRUE(gEvents.empty());
    Frame(0.3);
    m_Manager->Update(2);
    EXPECT_TRUE(gEvents.empty());
    Frame(0.3);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"a", "cleanup:a"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

// The object goes between scheduling and running. The cleanup must still happen, since it is the
// only chance to release the user data.
TEST_F(DelayedCallManagerTest, GoneObjectIsCleanedUpButNotCalled)
{
    m_Manager->Schedule(&Record, ID(), (void*)"a", &RecordCleanup, 2, 0.0f, 0.0f);
    DeleteObject(m_Object);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"cleanup:a"}));
}

// Negative delays give due times in the past, so one Update runs all three. The call at -2 goes
// first although it was scheduled last, and the two at -1 keep their scheduling order.
TEST_F(DelayedCallManagerTest, EqualTimesRunInSchedulingOrder)
{
    m_Manager->Schedule(&Record, ID(), (void*)"first", nullptr, 2, -1.0f, 0.0f);
    m_Manager->Schedule(&Record, ID(), (void*)"second", nullptr, 2, -1.0f, 0.0f);
    m_Manager->Schedule(&Record, ID(), (void*)"earlier", nullptr, 2, -2.0f, 0.0f);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"earlier", "first", "second"}));
}

// If a run also took calls added during it, a callback that keeps rescheduling itself without
// delay would never let Update return.
TEST_F(DelayedCallManagerTest, CallScheduledDuringARunWaitsForTheNextRun)
{
    m_Manager->Schedule(&ScheduleAnother, ID(), (void*)"outer", nullptr, 2, -1.0f, 0.0f);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"outer"}));
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"outer", "inner"}));
}

TEST_F(DelayedCallManagerTest, NotThisFrameRunsInTheNextFrame)
{
    // 10 is 2 + 8: the 2 matches Update(2), and the added 8 holds the call back until the frame
    // changes. Updating twice in the same frame shows that a later run alone is not enough.
    m_Manager->Schedule(&Record, ID(), (void*)"a", nullptr, 10, 0.0f, 0.0f);
    m_Manager->Update(2);
    m_Manager->Update(2);
    EXPECT_TRUE(gEvents.empty());
    Frame(0.01);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"a"}));
}

TEST_F(DelayedCallManagerTest, CallRunsOnlyInItsPhases)
{
    // Long overdue, so only the mode can hold the call back. None of the other modes shares a bit
    // with 2, and running them must not use the call up.
    m_Manager->Schedule(&Record, ID(), (void*)"a", nullptr, 2, -100.0f, 0.0f);
    const int32_t otherModes[] = {1, 4, 16, 32};
    for (int32_t mode : otherModes)
        m_Manager->Update(mode);
    EXPECT_TRUE(gEvents.empty());
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"a"}));
}

TEST_F(DelayedCallManagerTest, CancellingTheNextCallFromACallbackSkipsIt)
{
    // Due times -3, -2 and -1 put the cancelled call directly after the canceller, so Update must
    // not rely on a next entry it picked before the callback. The cancelled call's cleanup runs
    // inside CancelCalls, hence before "after".
    m_Manager->Schedule(&CancelOther, ID(), (void*)"canceller", nullptr, 2, -3.0f, 0.0f);
    m_Manager->Schedule(&Record, gOtherObjectID, (void*)"cancelled", &RecordCleanup, 2, -2.0f, 0.0f);
    m_Manager->Schedule(&Record, ID(), (void*)"after", nullptr, 2, -1.0f, 0.0f);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"canceller", "cleanup:cancelled", "after"}));
}

TEST_F(DelayedCallManagerTest, CancelHonoursThePredicateAndBothCallbacks)
{
    // The 5 second delay keeps everything from running, so each event here comes from a cancel.
    m_Manager->Schedule(&Record, ID(), (void*)"keep", &RecordCleanup, 2, 5.0f, 0.0f);
    m_Manager->Schedule(&Record, ID(), (void*)"drop", &RecordCleanup, 2, 5.0f, 0.0f);
    m_Manager->CancelCalls(ID(), &Record, &SameUserData, (void*)"drop");
    EXPECT_EQ(gEvents, (Events{"cleanup:drop"}));
    m_Manager->Schedule(&ScheduleAnother, ID(), (void*)"other", &RecordCleanup, 2, 5.0f, 0.0f);
    // One pass removes the calls of either function, which takes both "keep" and "other".
    m_Manager->CancelCallsByCallback(ID(), &ScheduleAnother, &Record);
    EXPECT_EQ(gEvents, (Events{"cleanup:drop", "cleanup:keep", "cleanup:other"}));
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(DelayedCallManagerTest, RepeatOncePerFrameUntilCancelled)
{
    // The negative rate repeats the call once per frame: three frames with two updates each give
    // three runs, not six. Cleanup waits for the cancel instead of following each run.
    m_Manager->Schedule(&Record, ID(), (void*)"r", &RecordCleanup, 10, 0.0f, -1.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame(0.01);
        m_Manager->Update(2);
        m_Manager->Update(2);
    }
    EXPECT_EQ(gEvents, (Events{"r", "r", "r"}));
    m_Manager->CancelCalls(ID(), &Record, nullptr, nullptr);
    Frame(0.01);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"r", "r", "r", "cleanup:r"}));
}

TEST_F(DelayedCallManagerTest, RepeatAtAPositiveRate)
{
    // The time reads 0.05, 0.11 and 0.21 at the updates, which gives zero, one and two runs. The
    // count stays at 1 because a repeating call keeps a single entry.
    m_Manager->Schedule(&Record, ID(), (void*)"r", nullptr, 2, 0.1f, 0.1f);
    Frame(0.05);
    m_Manager->Update(2);
    EXPECT_TRUE(gEvents.empty());
    Frame(0.06);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents.size(), 1u);
    Frame(0.1);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(m_Manager->GetCallCount(), 1u);
}

TEST_F(DelayedCallManagerTest, RepeatAfterAStallIsBoundedPerRun)
{
    // A rate far too small to move the time would otherwise never leave the loop.
    m_Manager->Schedule(&Record, ID(), (void*)"tiny", nullptr, 2, 0.0f, 1e-30f);
    m_Manager->Schedule(&Record, ID(), (void*)"fast", nullptr, 2, 0.0f, 0.001f);
    // The jump spans a great many periods of the 0.001 rate, yet each call runs once per Update.
    // No frame passes before the second Update, which still finds both due and brings the total to
    // four.
    Frame(2.0);
    m_Manager->Update(2);
    EXPECT_EQ(gEvents, (Events{"tiny", "fast"}));
    m_Manager->Update(2);
    EXPECT_EQ(gEvents.size(), 4u);
    EXPECT_EQ(m_Manager->GetCallCount(), 2u);
}

// A NaN time or rate would block the queue for good; such a call is refused and cleaned up.
TEST_F(DelayedCallManagerTest, NonFiniteDelayOrRateIsRefused)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float delay;
        float rate;
    };
    // Negative infinity is refused too, although finite negative delays are accepted.
    const Case cases[] = {{nan, 0.0f}, {0.0f, nan}, {inf, 0.0f}, {-inf, 0.0f}, {0.0f, inf}, {nan, nan}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.delay << " / " << c.rate);
        gEvents.clear();
        LogCapture log;
        // The cleanup runs inside Schedule, before any Update, so the caller must not release the
        // user data itself after a refusal.
        m_Manager->Schedule(&Record, ID(), (void*)"bad", &RecordCleanup, 2, c.delay, c.rate);
        EXPECT_TRUE(log.Contains("A delayed call was refused")) << log.Text();
        EXPECT_EQ(gEvents, (Events{"cleanup:bad"}));
        EXPECT_EQ(m_Manager->GetCallCount(), 0u);

        // The queue still runs what comes after.
        m_Manager->Schedule(&Record, ID(), (void*)"good", nullptr, 2, 0.0f, 0.0f);
        m_Manager->Update(2);
        EXPECT_EQ(gEvents, (Events{"cleanup:bad", "good"}));
    }
}

TEST_F(DelayedCallManagerTest, FixedStepCallsUseTheFixedClock)
{
    // Uses up the fixed steps already owed, so that the step taken below comes from the new frame.
    while (m_Time->StepFixedTime())
    {
    }
    m_Manager->Schedule(&Record, ID(), (void*)"fixed", nullptr, 1, 0.02f, 0.0f);
    // The frame time passes the 0.02 delay, but Update(2) does not match mode 1. The call runs
    // after one fixed step, in Update(1).
    Frame(0.05);
    m_Manager->Update(2);
    EXPECT_TRUE(gEvents.empty());
    ASSERT_TRUE(m_Time->StepFixedTime());
    m_Manager->Update(1);
    EXPECT_EQ(gEvents, (Events{"fixed"}));
}

TEST_F(DelayedCallManagerTest, TeardownRunsMarkedCallsThenEveryCleanup)
{
    // 67 is 64 + 2 + 1, and the 64 makes the call run at teardown although its 10 seconds have not
    // passed. Marked calls run first, then the cleanups follow in due order: "plain" at 5 before
    // "marked" at 10.
    m_Manager->Schedule(&Record, ID(), (void*)"marked", &RecordCleanup, 67, 10.0f, 0.0f);
    m_Manager->Schedule(&Record, ID(), (void*)"plain", &RecordCleanup, 2, 5.0f, 0.0f);
    DeleteObject(m_Manager);
    EXPECT_EQ(gEvents, (Events{"marked", "cleanup:plain", "cleanup:marked"}));
    EXPECT_EQ(GetDelayedCallManagerPtr(), nullptr);
}
} // namespace DelayedCallManagerTesting
