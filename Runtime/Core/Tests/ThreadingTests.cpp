/*
 * Exercises the mutex, semaphore, thread, time base and main-thread call queue, mostly by running
 * small entry functions on real threads. An entry receives its data as a void pointer, usually to
 * a state struct on the test's stack, so the test joins the thread before that state goes away.
 * Results come back through atomics that the test polls, or through plain fields that it reads
 * after the join. Things that must happen are polled with WaitUntil, while things that must not
 * happen are checked after a short fixed sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <string>
#include <vector>

#include "Runtime/Core/Threads/MainThreadCallQueue.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Tests/Support/LogCapture.h"

namespace ThreadingTesting
{
// Every wait in these tests is bounded: a broken primitive fails the test instead of hanging it.
const auto kWaitLimit = std::chrono::seconds(5);

// Tests the predicate before looking at the clock, so a condition that already holds returns true
// without sleeping. Otherwise it polls about once a millisecond, and false means that the limit
// passed first.
template <class Predicate> bool WaitUntil(Predicate predicate)
{
    // The steady clock is not moved by changes to the system time, so the limit cannot shrink or
    // stretch.
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Thread::SleepSeconds(0.001);
    }
    return true;
}
} // namespace ThreadingTesting

namespace
{
// Long enough for a thread that is free to run to get there; only used to see that something does not happen.
void GiveOtherThreadsTime()
{
    Thread::SleepSeconds(0.03);
}

struct LockerState
{
    Mutex* mutex;
    std::atomic<bool> locked{false};
    // Starts as true, the opposite of what the first check expects, so a thread that never stored
    // its result would fail the test.
    std::atomic<bool> tryLockResult{true};
};

void* LockAndRelease(void* data)
{
    LockerState* state = static_cast<LockerState*>(data);
    state->mutex->Lock();
    // Set while the mutex is held and never cleared, so a true value proves that this thread got
    // the lock, even after it has let go again.
    state->locked = true;
    state->mutex->Unlock();
    return nullptr;
}

void* TryLockOnce(void* data)
{
    LockerState* state = static_cast<LockerState*>(data);
    bool taken = state->mutex->TryLock();
    // The thread that took the lock must also give it back, or the mutex would stay owned by a
    // thread that has ended.
    if (taken)
        state->mutex->Unlock();
    state->tryLockResult = taken;
    return nullptr;
}
} // namespace

TEST(Mutex, RecursiveLockNeedsEveryUnlockBeforeAnotherThreadGetsIt)
{
    Mutex mutex;
    mutex.Lock();
    mutex.Lock();
    EXPECT_TRUE(mutex.TryLock()); // the owner may take it again
    // The successful TryLock raised the depth from two to three. This unlock brings it back to
    // two, so exactly two more are needed before the other thread can get in.
    mutex.Unlock();

    LockerState state;
    state.mutex = &mutex;
    Thread other;
    ASSERT_TRUE(other.Start(&LockAndRelease, &state));

    // A slow machine can make this check miss a fault but cannot make it fail wrongly, because the
    // flag stays false until the mutex is really released.
    GiveOtherThreadsTime();
    EXPECT_FALSE(state.locked.load());
    mutex.Unlock();
    GiveOtherThreadsTime();
    EXPECT_FALSE(state.locked.load()) << "one unlock of two released the mutex";
    mutex.Unlock();
    EXPECT_TRUE(ThreadingTesting::WaitUntil([&] { return state.locked.load(); }));
    other.Join();
}

TEST(Mutex, TryLockFromAnotherThreadFailsWhileOwned)
{
    Mutex mutex;
    LockerState state;
    state.mutex = &mutex;
    {
        // The inner scope ends the ownership before the second attempt, and the first thread is
        // joined inside it, so its TryLock surely ran while the mutex was held.
        ScopedMutexLock lock(mutex);
        Thread other;
        ASSERT_TRUE(other.Start(&TryLockOnce, &state));
        other.Join();
        EXPECT_FALSE(state.tryLockResult.load());
    }
    // The state is reused and now holds false from the first attempt, so a true result must come
    // from this second thread.
    Thread other;
    ASSERT_TRUE(other.Start(&TryLockOnce, &state));
    other.Join();
    EXPECT_TRUE(state.tryLockResult.load());
}

namespace
{
struct WaiterState
{
    Semaphore* semaphore;
    // Needs no atomic: the test sets it before Start and the thread then just reads it.
    int waits = 1;
    std::atomic<int> returned{0};
};

void* WaitOnSemaphore(void* data)
{
    WaiterState* state = static_cast<WaiterState*>(data);
    for (int i = 0; i < state->waits; ++i)
    {
        state->semaphore->WaitForSignal();
        // Raised after the wait has returned, so the count tells how many waits were let through,
        // not how many were begun.
        ++state->returned;
    }
    return nullptr;
}
} // namespace

TEST(Semaphore, SignalsAreCounted)
{
    Semaphore semaphore;
    // Both signals are given before the waiter exists. A semaphore that remembered just
    // "signalled" or "not signalled" would let one wait through and leave the second one blocked.
    semaphore.Signal();
    semaphore.Signal();
    WaiterState state;
    state.semaphore = &semaphore;
    state.waits = 2;
    Thread waiter;
    ASSERT_TRUE(waiter.Start(&WaitOnSemaphore, &state));
    const bool bothReturned = ThreadingTesting::WaitUntil([&] { return state.returned.load() == 2; });
    EXPECT_TRUE(bothReturned);
    // If one wait is still blocked, returned is 1 and one extra signal goes out. When both have
    // returned, the loop does nothing.
    for (int i = state.returned.load(); i < 2; ++i)
        semaphore.Signal(); // release the waiter so that the join cannot hang
    waiter.Join();
}

TEST(Semaphore, ResetDropsPendingSignals)
{
    Semaphore semaphore;
    semaphore.Signal();
    semaphore.Reset();
    WaiterState state;
    state.semaphore = &semaphore;
    Thread waiter;
    ASSERT_TRUE(waiter.Start(&WaitOnSemaphore, &state));
    GiveOtherThreadsTime();
    EXPECT_EQ(state.returned.load(), 0) << "the wait after Reset returned without a signal";
    semaphore.Signal();
    EXPECT_TRUE(ThreadingTesting::WaitUntil([&] { return state.returned.load() == 1; }));
    waiter.Join();
}

namespace
{
struct NamedState
{
    char name[64] = {};
    std::atomic<bool> ran{false};
    // Starts as true so that the expected false must have been written by the thread itself. It is
    // read after the join and so can be a plain bool.
    bool wasMainThread = true;
};

void* RecordOwnName(void* data)
{
    NamedState* state = static_cast<NamedState*>(data);
    // Asks the system for the name instead of the Thread object, which shows what was really
    // applied.
    pthread_getname_np(pthread_self(), state->name, sizeof(state->name));
    state->wasMainThread = CurrentThreadIsMainThread();
    state->ran = true;
    return nullptr;
}

struct QuitState
{
    Thread* thread;
    std::atomic<bool> sawQuit{false};
};

void* RunUntilQuitRequested(void* data)
{
    QuitState* state = static_cast<QuitState*>(data);
    // Stores false when the wait limit runs out, so a thread that ended without seeing the request
    // can be told from one that saw it.
    state->sawQuit = ThreadingTesting::WaitUntil([&] { return state->thread->IsQuitRequested(); });
    return nullptr;
}

// Runs until the test lets it go, so that it is surely still running when asked.
void* RunUntilReleased(void* data)
{
    std::atomic<bool>* release = static_cast<std::atomic<bool>*>(data);
    ThreadingTesting::WaitUntil([&] { return release->load(); });
    return nullptr;
}

void* ReturnArgument(void* data)
{
    return data;
}
} // namespace

TEST(Thread, LongNameIsTruncatedAndTheThreadStillStarts)
{
    NamedState state;
    Thread thread;
    thread.SetName("ThisThreadNameIsThirtyCharsLng");
    ASSERT_EQ(strlen(thread.GetName()), 30u);
    ASSERT_TRUE(thread.Start(&RecordOwnName, &state));
    thread.Join();
    EXPECT_TRUE(state.ran.load());
    // Linux thread names hold 15 characters plus the terminator, and pthread_setname_np rejects
    // longer ones. The Thread object keeps all 30 characters, while the system gets the first 15.
    EXPECT_STREQ(state.name, "ThisThreadNameI");
    EXPECT_FALSE(state.wasMainThread);
    EXPECT_TRUE(CurrentThreadIsMainThread());
}

TEST(Thread, JoinOnNeverStartedThreadOnlyClearsRunning)
{
    LogCapture capture;
    Thread thread;
    // Asks for a quit as well, yet with no thread to join the request is not recorded and nothing
    // is logged.
    thread.Join(true);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitRequested());
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(Thread, JoinWithQuitRequestSetsItBeforeWaiting)
{
    Thread thread;
    QuitState state;
    state.thread = &thread;
    ASSERT_TRUE(thread.Start(&RunUntilQuitRequested, &state));
    // If Join waited before setting the request, the entry would use up its whole wait limit and
    // store false in sawQuit.
    thread.Join(true);
    EXPECT_TRUE(state.sawQuit.load());
    EXPECT_TRUE(thread.IsQuitRequested());
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, JoinWithoutQuitRequestLeavesItClear)
{
    Thread thread;
    std::atomic<bool> release{false};
    ASSERT_TRUE(thread.Start(&RunUntilReleased, &release));
    EXPECT_TRUE(thread.IsRunning());
    release = true;
    thread.Join(false);
    EXPECT_FALSE(thread.IsQuitRequested());
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, CanBeStartedAgainAfterJoin)
{
    Thread thread;
    // Start refuses an object that is still started, so the later rounds succeed only if Join has
    // cleared that state.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(thread.Start(&ReturnArgument, nullptr));
        thread.Join();
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(Thread, StartingAStartedThreadIsRefused)
{
    Semaphore release;
    WaiterState state;
    state.semaphore = &release;
    Thread thread;
    thread.SetName("Busy");
    // The entry blocks on the semaphore until the test signals it, so the thread cannot have
    // finished when the second Start is tried.
    ASSERT_TRUE(thread.Start(&WaitOnSemaphore, &state));
    {
        LogCapture capture;
        EXPECT_FALSE(thread.Start(&WaitOnSemaphore, &state));
        EXPECT_TRUE(capture.Contains("Thread 'Busy' is already started"));
    }
    release.Signal();
    thread.Join();
    EXPECT_EQ(state.returned.load(), 1);
}

namespace
{
Thread gSelfJoiner; // outlives its thread, which nobody can join
Semaphore gSelfJoinerStarted;
std::atomic<bool> gSelfJoinDone{false};

void* JoinItself(void*)
{
    gSelfJoinerStarted.WaitForSignal(); // Start has stored the handle
    gSelfJoiner.Join(false);
    gSelfJoinDone = true;
    return nullptr;
}
} // namespace

TEST(Thread, JoiningItselfLogsBothMessagesAndDoesNotHang)
{
    // Globals keep their values when the tests are repeated in one process, so a flag left over
    // from an earlier run must be cleared.
    gSelfJoinDone = false;
    LogCapture capture;
    gSelfJoiner.SetName("SelfJoiner");
    ASSERT_TRUE(gSelfJoiner.Start(&JoinItself, nullptr));
    gSelfJoinerStarted.Signal();
    // Polls a flag because the thread cannot be joined from here in the usual way. The flag is set
    // after the inner Join returns, so whatever that call logs comes before the capture is
    // searched.
    ASSERT_TRUE(ThreadingTesting::WaitUntil([] { return gSelfJoinDone.load(); }));
    EXPECT_TRUE(capture.Contains("***Thread 'SelfJoiner' tried to join itself!***"));
    EXPECT_TRUE(capture.Contains("Error joining threads: "));
    gSelfJoiner.Join(false); // the handle is gone: returns at once
}

namespace
{
void* SetOwnPriority(void* data)
{
    Thread* self = static_cast<Thread*>(data);
    self->SetPriority(1);
    return nullptr;
}
} // namespace

// An entry may use its own Thread at once: Start has written the handle and the creation priority
// before the entry runs (the thread sanitizer saw the two meet without this).
TEST(Thread, AnEntrySettingItsOwnPriorityAtOnceSeesAStartedThread)
{
    // Whether the entry overtakes Start depends on timing, so one round proves little. A new
    // Thread each time keeps a priority set in an earlier round from satisfying the check.
    for (int i = 0; i < 20; ++i)
    {
        Thread thread;
        ASSERT_TRUE(thread.Start(&SetOwnPriority, &thread));
        thread.Join(false);
        EXPECT_EQ(1, thread.GetPriority());
    }
}

TEST(Thread, PriorityMapping)
{
    struct Case
    {
        int32_t priority, creation, minimum, maximum, expected;
    };
    // Priority 4 gives the maximum, 2 the creation value, and 0, 3 and -1 the minimum. Priority 1
    // lies halfway, as minimum + (creation - minimum) / 2: for 30 and 15 that is 15 + 7 = 22. With
    // creation 5 below minimum 10 it is 10 + (-5 / 2) = 10 - 2 = 8, where rounding down would give
    // 7.
    const Case cases[] = {
        {4, 31, 15, 47, 47},  {2, 31, 15, 47, 31}, {1, 31, 15, 47, 23},
        {1, 30, 15, 47, 22},  {0, 31, 15, 47, 15}, {3, 31, 15, 47, 15},
        {-1, 31, 15, 47, 15}, {1, 5, 10, 20, 8}, // truncates toward zero
        {4, 0, 0, 0, 0},      {1, 0, 0, 0, 0},   // the default Linux policy: no change
    };
    for (const Case& c : cases)
        EXPECT_EQ(Thread::MapPriority(c.priority, c.creation, c.minimum, c.maximum), c.expected)
            << "priority " << c.priority << " creation " << c.creation;
}

TEST(Thread, SleepInterval)
{
    struct Case
    {
        double seconds;
        long long wholeSeconds;
        long nanoseconds;
    };
    // The fraction is cut to whole microseconds, so 0.0000015 gives 1000 ns and 0.0000004 gives
    // none. Seconds round down to keep the nanoseconds from going negative: -0.5 becomes -1 s plus
    // 500000000 ns.
    const Case cases[] = {
        {1.5, 1, 500000000},
        {0.0000004, 0, 0},
        {0.0, 0, 0},
        {2.25, 2, 250000000},
        {0.0000015, 0, 1000},
        {-0.5, -1, 500000000},
        {-1.0, -1, 0},
        // Single precision rounds 40.9999985 up to 41; the interval carries back to 40.999999.
        {40.9999985, 40, 999999000},
    };
    for (const Case& c : cases)
    {
        timespec interval = Thread::SleepInterval(c.seconds);
        EXPECT_EQ((long long)interval.tv_sec, c.wholeSeconds) << c.seconds;
        EXPECT_EQ(interval.tv_nsec, c.nanoseconds) << c.seconds;
    }
    // Nonsense values never make an invalid interval.
    EXPECT_EQ(Thread::SleepInterval(__builtin_nan("")).tv_sec, 0);
    // No seconds field can hold 1e300, so just the sign of the nanoseconds is checked.
    EXPECT_GE(Thread::SleepInterval(1e300).tv_nsec, 0);
    Thread::SleepSeconds(-3.0); // returns at once
}

TEST(TimeBase, TicksToNanoseconds)
{
    EXPECT_EQ(TicksToNanoseconds(0), 0u);
    EXPECT_EQ(TicksToNanoseconds(123456789), 123456789u); // the monotonic clock ticks in nanoseconds
    // The ratio is numerator over denominator: 24000000 * 125 / 3 is 1000000000, one second. A
    // zero denominator, as in the last case, gives 0 instead of a division by zero.
    EXPECT_EQ(TicksToNanoseconds(24000000, TimeBaseRatio{125, 3}), 1000000000u);
    EXPECT_EQ(TicksToNanoseconds(0, TimeBaseRatio{125, 3}), 0u);
    EXPECT_EQ(TicksToNanoseconds(1000, TimeBaseRatio{1, 0}), 0u);
}

namespace
{
uint64_t FixedTicks()
{
    return 42;
}
} // namespace

TEST(TimeBase, TickSourceCanBeReplaced)
{
    SetTimeBaseTickSource(&FixedTicks);
    EXPECT_EQ(GetTimeBaseTicks(), 42u);
    // The tick source is shared by the whole process, and null puts the default clock back.
    // Without this, later users of the time base would keep reading 42.
    SetTimeBaseTickSource(nullptr);
    const uint64_t first = GetTimeBaseTicks();
    EXPECT_GE(GetTimeBaseTicks(), first);
    EXPECT_GT(first, 42u);
}

namespace
{
struct CallLog
{
    std::vector<int> executed;
    int destroyed = 0;
};

class RecordingCall : public MainThreadCall
{
public:
    RecordingCall(CallLog& log, int id, bool queueAnother)
        : m_Log(log), m_Id(id), m_QueueAnother(queueAnother)
    {
    }
    // Counting here shows that the queue deletes the calls it was given, since the test never
    // deletes one itself.
    ~RecordingCall() override { ++m_Log.destroyed; }
    void Execute() override
    {
        m_Log.executed.push_back(m_Id);
        // Queues from inside Execute, while the queue is being run. The new call gets id + 100 and
        // does not queue another, so the chain ends after one step.
        if (m_QueueAnother)
            QueueMainThreadCall(new RecordingCall(m_Log, m_Id + 100, false));
    }

private:
    CallLog& m_Log;
    int m_Id;
    bool m_QueueAnother;
};

void* QueueThreeCalls(void* data)
{
    // This thread just passes the log's address on. The vector itself is changed in Execute, on
    // the thread that runs the queue, so it needs no lock.
    CallLog* log = static_cast<CallLog*>(data);
    QueueMainThreadCall(new RecordingCall(*log, 1, false));
    QueueMainThreadCall(new RecordingCall(*log, 2, true));
    QueueMainThreadCall(new RecordingCall(*log, 3, false));
    return nullptr;
}
} // namespace

TEST(MainThreadCallQueue, RunsQueuedCallsInOrderAndLaterOnesNextTime)
{
    ExecuteMainThreadCalls(); // start from an empty queue
    CallLog log;
    Thread producer;
    ASSERT_TRUE(producer.Start(&QueueThreeCalls, &log));
    // Joining first makes sure that all three calls are queued before the queue is run.
    producer.Join();

    ExecuteMainThreadCalls();
    EXPECT_EQ(log.executed, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(log.destroyed, 3);

    // Call 2 queued 102 during the previous pass, and it had to wait for this one. That keeps a
    // call that queues another from prolonging the pass it runs in.
    ExecuteMainThreadCalls();
    EXPECT_EQ(log.executed, (std::vector<int>{1, 2, 3, 102}));
    EXPECT_EQ(log.destroyed, 4);

    // The queue is empty now, so an unchanged count shows that no call is deleted twice.
    ExecuteMainThreadCalls();
    EXPECT_EQ(log.destroyed, 4);
}
