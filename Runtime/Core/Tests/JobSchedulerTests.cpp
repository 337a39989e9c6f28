/*
 * Exercises the job system from the bottom up: splitting items into ranges, the workers' sleep and
 * wake protocol, then submission, dependencies and waiting, and finally creating and destroying
 * the scheduler. The scheduler is one global object, so a test that creates it must destroy it
 * before the next test starts. Jobs receive a plain pointer to state that usually lives on the
 * test's stack, so tests wait for their handles, or destroy the scheduler, before that state goes.
 * Counters in that state are atomic because workers and waiting threads update them together, and
 * the checks read them after the wait. Where a hang is a possible failure, a watchdog or a bounded
 * wait ends the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Jobs/JobHandleList.h"
#include "Runtime/Core/Jobs/JobRange.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobSubmitBatch.h"
#include "Runtime/Core/Jobs/ProcessorCount.h"
#include "Runtime/Core/Jobs/WorkerSemaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Watchdog.h"

namespace
{
// A job that blocks must never block for ever: it gives up after a bound and says so.
bool SpinUntilSet(const std::atomic<bool>& flag)
{
    // Gives up after five seconds, well inside the 60 seconds of the fixture's watchdog, so a
    // stuck job is reported by the test itself.
    return WaitUntil([&] { return flag.load(); }, 5.0);
}

// The data pointer must be an atomic counter that lives until the job has run.
void Increment(void* data)
{
    static_cast<std::atomic<int32_t>*>(data)->fetch_add(1);
}

// ---------------------------------------------------------------------------------------------
// Work splitting.

TEST(JobRanges, JobCountFollowsWorkersItemsAndMinimum)
{
    struct Case
    {
        int32_t workers, items, minimum, expected;
    };
    // The rows fit the smallest of 2 * (workers + 1), items / minimum rounded up, and 16. For 3
    // workers, 1000 items and a minimum of 10 that is min(8, 100, 16) = 8; with a minimum of 500
    // it is 2. Without workers the answer is 1, even for no items. The last row guards the
    // rounding: adding the minimum to the item count first would overflow 32 bits.
    const Case cases[] = {
        {3, 1000, 10, 8},
        {100, 1000, 10, 16},
        {3, 1000, 500, 2},
        {0, 1000, 10, 1},
        {0, 0, 10, 1},
        {3, 0, 10, 0},
        {3, 5, 10, 1},
        {3, 10, 10, 1},
        {3, 11, 10, 2},
        {1, 1000, 1, 4},
        // A minimum of 0 must not divide by zero: every item may be a job.
        {3, 1000, 0, 8},
        {3, 3, 0, 3},
        {3, 1000, -5, 8},
        {3, -4, 10, 0},
        {3, 0x7FFFFFFF, 0x7FFFFFFF, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateJobCountForWorkers(c.workers, c.items, c.minimum), c.expected)
            << c.workers << " workers, " << c.items << " items, minimum " << c.minimum;
}

TEST(JobRanges, SplittingByCountGivesEqualRangesAndTheRemainderLast)
{
    struct Case
    {
        int32_t items, jobs;
        std::vector<uint64_t> counts;
    };
    // The range size is items / jobs rounded up: 10 into 4 gives 3, 3, 3 and 1. Rounding up can
    // also use fewer ranges than asked, as 9 into 4 gives three ranges of 3 and 1 into 4 gives
    // one.
    const Case cases[] = {
        {10, 4, {3, 3, 3, 1}},
        {9, 4, {3, 3, 3}},
        {8, 4, {2, 2, 2, 2}},
        {1, 4, {1}},
        {0, 4, {}},
        {10, 0, {}},
        {10, 1, {10}},
        {16, 16, std::vector<uint64_t>(16, 1)},
    };
    for (const Case& c : cases)
    {
        JobRange ranges[16];
        // Filled with a pattern so that a field the split forgets to write does not pass by
        // happening to be zero.
        std::memset(ranges, 0xCD, sizeof(ranges));
        const int32_t count = SplitIntoJobRangesByCount(ranges, c.items, c.jobs);
        ASSERT_EQ(count, (int32_t)c.counts.size()) << c.items << " into " << c.jobs;
        uint64_t start = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            // Ranges must follow one another without gap or overlap, so each starts where the
            // lengths before it add up to.
            EXPECT_EQ(ranges[i].m_StartIndex, start);
            EXPECT_EQ(ranges[i].m_ItemCount, c.counts[i]);
            // Holds the number of ranges made, not the number asked for: 3 for 9 items into 4
            // jobs.
            EXPECT_EQ(ranges[i].m_TotalRanges, (uint64_t)count);
            start += ranges[i].m_ItemCount;
        }
        EXPECT_EQ(start, (uint64_t)(c.items > 0 && c.jobs > 0 ? c.items : 0));
    }
}

TEST(JobRanges, SplitIntoJobRangesUsesTheJobCountOfTheScheduler)
{
    JobRange ranges[16];
    // No scheduler: no workers, one job.
    ASSERT_FALSE(JobSchedulerExists());
    ASSERT_EQ(SplitIntoJobRanges(ranges, 100, 10), 1);
    EXPECT_EQ(ranges[0].m_ItemCount, 100u);

    CreateJobScheduler(1);
    // 1 worker: min(4, 10, 16) = 4 jobs of 25.
    ASSERT_EQ(SplitIntoJobRanges(ranges, 100, 10), 4);
    EXPECT_EQ(ranges[3].m_StartIndex, 75u);
    EXPECT_EQ(ranges[3].m_ItemCount, 25u);
    // A minimum of 0 lifts the limit by items, so the worker count alone decides and the answer is
    // still 4.
    EXPECT_EQ(SplitIntoJobRanges(ranges, 100, 0), 4);
    // Later tests assert that no scheduler exists, so it must not be left behind.
    DestroyJobScheduler();
}

TEST(JobRanges, ThePackerFillsBlocksToCapacityAcrossSources)
{
    JobBlock blocks[8] = {};
    std::vector<JobRange> ranges;
    std::vector<uint32_t> sources;
    // Starts at block -1, before the first, with room for 10 items in a block. The first items
    // open block 0, and five blocks in use leave the current block at 4.
    JobBlockPacker packer(-1, 0xFFFFFFFFu, 0, blocks, 10);

    struct Expected
    {
        uint32_t items, firstRange, rangeCount;
    };
    const Expected steps[] = {{25, 0, 3}, {7, 3, 2}, {0, 5, 0}, {13, 5, 2}};
    for (const Expected& step : steps)
    {
        // The returned block describes the ranges of this one source, while the blocks array
        // groups the same ranges by capacity. Source 1 gets ranges 3 and 4, but block 2 holds
        // ranges 2 and 3, from sources 0 and 1.
        const JobBlock added = packer.AddItems(step.items, ranges, sources);
        EXPECT_EQ(added.m_FirstRange, step.firstRange) << step.items;
        EXPECT_EQ(added.m_RangeCount, step.rangeCount) << step.items;
    }
    // Source 0: 10 | 10 | 5 ; source 1: 5 (fills block 2) | 2 ; source 3: 8 (fills block 3) | 5.
    const uint64_t starts[] = {0, 10, 20, 0, 5, 0, 8};
    const uint64_t lengths[] = {10, 10, 5, 5, 2, 8, 5};
    const uint32_t sourceOf[] = {0, 0, 0, 1, 1, 3, 3};
    ASSERT_EQ(ranges.size(), 7u);
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        EXPECT_EQ(ranges[i].m_StartIndex, starts[i]) << i;
        EXPECT_EQ(ranges[i].m_ItemCount, lengths[i]) << i;
        EXPECT_EQ(sources[i], sourceOf[i]) << i;
    }
    const JobBlock expectedBlocks[] = {{0, 1}, {1, 1}, {2, 2}, {4, 2}, {6, 1}};
    EXPECT_EQ(packer.GetCurrentBlock(), 4);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(blocks[i].m_FirstRange, expectedBlocks[i].m_FirstRange) << i;
        EXPECT_EQ(blocks[i].m_RangeCount, expectedBlocks[i].m_RangeCount) << i;
    }
    // The source without items made no range but still used up number 2, which is why the last
    // source is 3 and the counter ends at 4.
    EXPECT_EQ(packer.GetSourceCounter(), 4u);

    LogCapture log;
    // With a capacity of 0 no block could ever take an item, so the packer has to refuse with a
    // message instead of looping.
    JobBlockPacker empty(-1, 0xFFFFFFFFu, 0, blocks, 0);
    EXPECT_EQ(empty.AddItems(5, ranges, sources).m_RangeCount, 0u);
    EXPECT_TRUE(log.Contains("capacity of 0")) << log.Text();
}

// ---------------------------------------------------------------------------------------------
// The sleeping protocol of the workers, alone.

// Units of work handed one at a time to workers that go to sleep between them: each unit must be
// taken, so no wake-up may be lost, and at the end nobody is left counted as sleeping or spinning.
TEST(WorkerSemaphore, EveryUnitHandedToSleepingWorkersIsTaken)
{
    Watchdog watchdog(60.0);
    WorkerSemaphore semaphore;
    std::atomic<int32_t> work{0}, taken{0};
    std::atomic<bool> quit{false};
    // The worker counts as spinning whenever it looks for work, and leaves that state before it
    // does a unit. Every path out of the loop passes one EndSpinning, which is what lets the
    // spinner count return to 0.
    auto worker = [&] {
        semaphore.BeginSpinning();
        for (;;)
        {
            int32_t units = work.load();
            // The exchange succeeds for one worker per unit; a worker that loses it falls through
            // and looks again before it sleeps.
            if (units > 0 && work.compare_exchange_strong(units, units - 1))
            {
                semaphore.EndSpinning();
                // This worker has stopped looking, so units that remain are passed on by waking
                // another.
                if (work.load() > 0)
                    semaphore.Wake(1);
                taken.fetch_add(1);
                semaphore.BeginSpinning();
                continue;
            }
            // Checked after the work count, so a worker that sees units takes them before it heeds
            // the quit flag.
            if (quit.load())
                break;
            // Straight to sleep, so that nearly every unit meets a worker falling asleep.
            semaphore.PrepareWait();
            // The second look must come after PrepareWait. A unit added before it is seen here,
            // and one added later meets a worker that has already announced its sleep, so Wake can
            // reach it. Without this look, a unit arriving between the first check and the sleep
            // would be missed. Both CancelWait and CommitWait have to leave the worker counted as
            // spinning, as the loop goes on without BeginSpinning.
            if (work.load() > 0 || quit.load())
                semaphore.CancelWait();
            else
                semaphore.CommitWait();
        }
        semaphore.EndSpinning();
    };
    std::thread first(worker), second(worker);
    const int32_t kUnits = 20000;
    int32_t lost = 0;
    for (int32_t i = 0; i < kUnits && lost == 0; ++i)
    {
        // Now one unit, now two at once.
        const int32_t units = i % 5 == 0 ? 2 : 1;
        // This thread is the only one that adds units and it waits for each batch, so the taken
        // count must land exactly on this number.
        const int32_t expected = taken.load() + units;
        // The work has to be visible before the wake; the other way round, a woken worker could
        // find nothing and go back to sleep.
        work.fetch_add(units);
        semaphore.Wake(units);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (taken.load() != expected)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                // Also ends the outer loop, so one lost unit is reported once instead of costing
                // five seconds for each unit that follows.
                ++lost;
                ADD_FAILURE() << "unit " << i << ": work " << work.load() << ", taken " << taken.load()
                              << " of " << expected << ", sleepers " << semaphore.GetSleeperCount()
                              << ", spinners " << semaphore.GetSpinnerCount();
                break;
            }
        }
    }
    // Set before WakeAll, so that workers woken by it find the flag and leave instead of sleeping
    // again, which would block the joins.
    quit = true;
    semaphore.WakeAll();
    first.join();
    second.join();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(work.load(), 0);
    EXPECT_EQ(semaphore.GetSleeperCount(), 0);
    EXPECT_EQ(semaphore.GetSpinnerCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Scheduling with 0 workers, 1 worker and processors - 1 workers.

class JobSchedulerTest : public testing::TestWithParam<int32_t>
{
protected:
    // The first assertion catches an earlier test that left its scheduler running, in which case
    // this one would run with the wrong number of workers.
    void SetUp() override
    {
        ASSERT_FALSE(JobSchedulerExists());
        CreateJobScheduler(GetParam());
        ASSERT_TRUE(JobSchedulerExists());
    }
    void TearDown() override { DestroyJobScheduler(); }
    int32_t Workers() const { return GetJobWorkerCount(); }

    // As a member it exists before SetUp and until after TearDown, so a hang while the scheduler
    // is created or destroyed is covered too.
    Watchdog m_Watchdog{60.0};
};

// GoogleTest accepts only letters, digits and underscores in these names, so -1 cannot be printed
// as it is.
std::string WorkerCountName(const testing::TestParamInfo<int32_t>& info)
{
    return info.param < 0 ? "ProcessorsMinusOne" : std::to_string(info.param) + "Workers";
}

INSTANTIATE_TEST_SUITE_P(Workers, JobSchedulerTest, testing::Values(0, 1, -1), WorkerCountName);

TEST_P(JobSchedulerTest, TheWorkerCountIsAsAsked)
{
    // A parameter of -1 asks for one worker fewer than the processors online, capped at 128: 8
    // processors give 7 workers, and 1 gives none.
    const int32_t expected = GetParam() >= 0 ? GetParam() : std::min(GetOnlineProcessorCount() - 1, 128);
    EXPECT_EQ(Workers(), expected);
}

struct ParallelState
{
    std::atomic<int32_t> runs[1000];
    std::atomic<int32_t> combines{0};
    // Starts at -1, so a combine that never ran cannot be mistaken for one that saw a total of 0.
    std::atomic<int32_t> totalAtCombine{-1};
    std::atomic<int32_t> total{0};
    std::atomic<int32_t> onWorkers{0};
    std::atomic<bool> workerNameSeen{false};
    std::atomic<bool> badWorkerName{false};
    // Has to be set before the job is submitted, since RunIndex compares against it from the first
    // index on.
    ThreadId mainThread;

    ParallelState()
    {
        // Set by hand because a default-constructed atomic holds no defined value before C++20.
        for (std::atomic<int32_t>& r : runs)
            r = 0;
    }
};

// Records two things at once: how often an index ran, and which kind of thread ran it. Any thread
// other than the submitting one must be a worker and carry the worker name.
void RunIndex(void* data, uint32_t index)
{
    ParallelState* state = static_cast<ParallelState*>(data);
    state->runs[index].fetch_add(1);
    state->total.fetch_add(1);
    if (!pthread_equal(CurrentThreadId(), state->mainThread))
    {
        state->onWorkers.fetch_add(1);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        if (std::strcmp(name, "VexelWorker") == 0)
            state->workerNameSeen = true;
        else
            state->badWorkerName = true;
    }
}

void CombineIndices(void* data)
{
    ParallelState* state = static_cast<ParallelState*>(data);
    // Keeps the total as it was when the combine ran. A combine that started early would leave
    // less than the full count here, even though the total is complete by the end of the test.
    state->totalAtCombine = state->total.load();
    state->combines.fetch_add(1);
}

TEST_P(JobSchedulerTest, AParallelJobRunsEveryIndexOnceThenItsCombineOnce)
{
    for (int round = 0; round < 20; ++round)
    {
        ParallelState state;
        state.mainThread = CurrentThreadId();
        JobHandle handle;
        // The last argument alternates between 0 and 1, so both ways of submitting get ten rounds.
        SubmitParallelJob(handle, &RunIndex, &state, 1000, &CombineIndices, round & 1);
        ASSERT_TRUE(handle.IsValid());
        WaitForJobCompletion(handle);
        EXPECT_FALSE(handle.IsValid());
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(state.runs[i].load(), 1) << "index " << i << " round " << round;
        EXPECT_EQ(state.combines.load(), 1);
        EXPECT_EQ(state.totalAtCombine.load(), 1000);
        EXPECT_FALSE(state.badWorkerName.load());
        // Without workers the waiting thread has to run all indices. With workers it may still
        // have run them all by itself, so the name is demanded only when a worker took part.
        if (Workers() == 0)
        {
            EXPECT_EQ(state.onWorkers.load(), 0);
        }
        else if (state.onWorkers.load() > 0)
        {
            EXPECT_TRUE(state.workerNameSeen.load());
        }
    }
}

struct ChainState
{
    std::atomic<int32_t> first{0};
    std::atomic<bool> firstCombined{false};
    std::atomic<int32_t> second{0};
    std::atomic<int32_t> outOfOrder{0};
};

void FirstStage(void* data, uint32_t)
{
    ChainState* state = static_cast<ChainState*>(data);
    // A little work so that the stages would overlap if the order were not kept.
    volatile int32_t spin = 0;
    for (int i = 0; i < 200; ++i)
        spin = spin + i;
    state->first.fetch_add(1);
}

void FirstStageCombine(void* data)
{
    static_cast<ChainState*>(data)->firstCombined = true;
}

void SecondStage(void* data, uint32_t)
{
    ChainState* state = static_cast<ChainState*>(data);
    // 64 is the index count the tests pass with FirstStage and must change together with it. The
    // combine flag is checked too, because the dependency counts as finished only after its
    // combine.
    if (state->first.load() != 64 || !state->firstCombined.load())
        state->outOfOrder.fetch_add(1);
    state->second.fetch_add(1);
}

void SecondStageSingle(void* data)
{
    // Adapts the parallel function to the single-job signature; the index is not used.
    SecondStage(data, 0);
}

TEST_P(JobSchedulerTest, ADependentGroupStartsOnlyAfterItsDependencyAndItsCombine)
{
    for (int round = 0; round < 100; ++round)
    {
        ChainState state;
        JobHandle first, second, third;
        SubmitParallelJob(first, &FirstStage, &state, 64, &FirstStageCombine, round & 1);
        // The flags come from two bits of the round number, so rounds 0 to 3 go through all four
        // combinations and the rest repeat them.
        SubmitParallelJobAfter(second, &SecondStage, &state, 16, first, nullptr, (round >> 1) & 1);
        SubmitJobAfter(third, &SecondStageSingle, &state, first, 0);
        // Waiting on the dependants alone must also get the dependency run.
        WaitForJobCompletion(third);
        WaitForJobCompletion(second);
        // 16 indices of the second group and one run of the third.
        EXPECT_EQ(state.second.load(), 17);
        EXPECT_EQ(state.outOfOrder.load(), 0) << "round " << round;
        WaitForJobCompletion(first);
    }
}

TEST_P(JobSchedulerTest, ASingleJobIsWaitedForAndWithoutWorkersRunsOnTheWaitingThread)
{
    struct Record
    {
        std::atomic<int32_t> runs{0};
        ThreadId thread;
    } record;
    JobFunction job = [](void* data)
    {
        Record* r = static_cast<Record*>(data);
        r->thread = CurrentThreadId();
        r->runs.fetch_add(1);
    };
    for (int32_t flags : {0, 1})
    {
        record.runs = 0;
        JobHandle handle;
        SubmitJob(handle, job, &record, flags);
        WaitForJobCompletion(handle);
        EXPECT_EQ(record.runs.load(), 1);
        if (Workers() == 0)
        {
            // With no workers, nothing but the wait can have run the job.
            EXPECT_TRUE(pthread_equal(record.thread, CurrentThreadId()));
        }
    }
    // Submitting into a handle that still holds a group waits for that group first.
    std::atomic<int32_t> count{0};
    JobHandle handle;
    SubmitJob(handle, &Increment, &count);
    SubmitJob(handle, &Increment, &count);
    // One or two are both right: the first job finished before the second was accepted, and a
    // worker may already have run the second.
    EXPECT_GE(count.load(), 1);
    WaitForJobCompletion(handle);
    EXPECT_EQ(count.load(), 2);
    // A cleared handle needs no waiting.
    WaitForJobCompletion(handle);
}

struct NestedState
{
    std::atomic<int32_t> inner{0};
    std::atomic<int32_t> outerDone{0};
};

void InnerIndex(void* data, uint32_t)
{
    static_cast<NestedState*>(data)->inner.fetch_add(1);
}

void OuterIndex(void* data, uint32_t)
{
    // Jobs may submit and wait: the waiting job helps instead of blocking its worker.
    NestedState* state = static_cast<NestedState*>(data);
    JobHandle handle;
    SubmitParallelJob(handle, &InnerIndex, state, 50, nullptr, 0);
    // If this wait merely blocked, a single worker would be stuck inside its own job with nobody
    // left to run the inner one. The wait also keeps the local handle and its group from being
    // abandoned when the job returns.
    WaitForJobCompletion(handle);
    state->outerDone.fetch_add(1);
}

TEST_P(JobSchedulerTest, JobsThatWaitForTheirOwnJobsHelpInsteadOfBlocking)
{
    NestedState state;
    JobHandle handle;
    SubmitParallelJob(handle, &OuterIndex, &state, 20, nullptr, 0);
    WaitForJobCompletion(handle);
    EXPECT_EQ(state.outerDone.load(), 20);
    // 20 outer indices with 50 inner ones each.
    EXPECT_EQ(state.inner.load(), 1000);
}

TEST_P(JobSchedulerTest, ABatchHandsItsGroupsOverAtTheLimitAndTheRestWhenDestroyed)
{
    std::atomic<int32_t> count{0};
    std::vector<JobHandle> handles(100);
    {
        JobSubmitBatch batch(0, 64);
        for (int i = 0; i < 64; ++i)
            batch.SubmitJob(handles[i], &Increment, &count);
        // The 64th job reaches the limit and is handed over with the 63 before it, so nothing is
        // pending.
        EXPECT_EQ(batch.GetPendingCount(), 0);
        for (int i = 64; i < 100; ++i)
            batch.SubmitJob(handles[i], &Increment, &count);
        EXPECT_EQ(batch.GetPendingCount(), 36);
        if (Workers() > 0)
        {
            // No one has waited on a handle yet, so reaching 64 shows that the workers got the
            // first part without help.
            EXPECT_TRUE(WaitUntil([&] { return count.load() == 64; }));
            // The rest is not handed over yet: nothing can run it.
            Thread::SleepSeconds(0.02);
            EXPECT_EQ(count.load(), 64);
        }
        else
        {
            // Without workers, handing jobs over runs nothing; they run when the handles are
            // waited for below.
            EXPECT_EQ(count.load(), 0);
        }
    }
    if (Workers() > 0)
    {
        // Leaving the block destroyed the batch, which handed over the remaining 36.
        EXPECT_TRUE(WaitUntil([&] { return count.load() == 100; }));
    }
    for (JobHandle& handle : handles)
        WaitForJobCompletion(handle);
    EXPECT_EQ(count.load(), 100);

    // Waiting on a job of a batch that was not flushed yet runs it; the later flush is harmless.
    count = 0;
    JobHandle early;
    {
        JobSubmitBatch batch(0, JobSubmitBatch::kUnlimited);
        batch.SubmitJob(early, &Increment, &count);
        WaitForJobCompletion(early);
        EXPECT_EQ(count.load(), 1);
        // The wait above cleared the handle, so it can be used again while the same batch is open.
        // This second job is handed over when the batch is destroyed, which brings the count to 2.
        batch.SubmitJob(early, &Increment, &count);
    }
    WaitForJobCompletion(early);
    EXPECT_EQ(count.load(), 2);
}

TEST_P(JobSchedulerTest, ABatchJobWithADependencyWaitsForIt)
{
    ChainState state;
    JobHandle first, second;
    SubmitParallelJob(first, &FirstStage, &state, 64, &FirstStageCombine, 0);
    {
        JobSubmitBatch batch(0, JobSubmitBatch::kWorkerCountLimit);
        // The dependency is given with the job, so it must hold however late the batch is flushed.
        // The inner block ends the batch before the wait.
        batch.SubmitJob(second, &SecondStageSingle, &state, first);
    }
    WaitForJobCompletion(second);
    EXPECT_EQ(state.second.load(), 1);
    EXPECT_EQ(state.outOfOrder.load(), 0);
    WaitForJobCompletion(first);
}

TEST_P(JobSchedulerTest, AJobBatchIsOneGroupAndAnEmptyOneLeavesTheHandleAlone)
{
    std::atomic<int32_t> counts[10];
    JobBatchEntry entries[10];
    for (int i = 0; i < 10; ++i)
    {
        counts[i] = 0;
        entries[i] = {&Increment, &counts[i]};
    }
    JobHandle handle;
    SubmitJobBatch(handle, entries, 10, 0);
    // Copied before the wait clears the handle, so that the group and version can be compared now
    // and used as a dependency later.
    JobHandle copy = handle;
    // An empty batch has nothing to run, so it must not replace the group the handle already
    // holds.
    SubmitJobBatch(handle, entries, 0, 0);
    EXPECT_EQ(handle.m_Group, copy.m_Group);
    EXPECT_EQ(handle.m_Version, copy.m_Version);
    WaitForJobCompletion(handle);
    for (std::atomic<int32_t>& c : counts)
        EXPECT_EQ(c.load(), 1);

    // The dependency is a copy of a handle whose group is already finished; it must count as met
    // rather than hold the new jobs back.
    SubmitJobBatch(handle, entries, 10, copy, 1);
    WaitForJobCompletion(handle);
    for (std::atomic<int32_t>& c : counts)
        EXPECT_EQ(c.load(), 2);
}

struct ListState
{
    // Forty slots although the largest job has 30 indices, so that an index run past the end of a
    // job is counted instead of writing outside the array.
    std::atomic<int32_t> runs[3][40];
    std::atomic<int32_t> combines[3];
    ListState()
    {
        for (auto& job : runs)
            for (auto& r : job)
                r = 0;
        for (auto& c : combines)
            c = 0;
    }
};

// A job gets a single pointer, so the shared state and the job's own number travel together.
struct ListJob
{
    ListState* state;
    int job;
};

void ListIndex(void* data, uint32_t index)
{
    ListJob* j = static_cast<ListJob*>(data);
    j->state->runs[j->job][index].fetch_add(1);
}

void ListCombine(void* data)
{
    ListJob* j = static_cast<ListJob*>(data);
    j->state->combines[j->job].fetch_add(1);
}

TEST_P(JobSchedulerTest, AHandleListWaitsForAllItsParallelJobs)
{
    ListState state;
    ListJob jobs[3] = {{&state, 0}, {&state, 1}, {&state, 2}};
    JobHandle holder;
    JobHandleList::Create(holder, 3);
    // Never submitted, so it stands for no dependency.
    JobHandle none;
    for (int i = 0; i < 3; ++i)
        JobHandleList::AddParallelJob(holder, &ListIndex, &jobs[i], 10 + 10 * i, none, &ListCombine, 0);
    // Until this call the holder keeps a list; afterwards it is an ordinary handle for one group
    // that covers all three jobs, which is why IsHeldIn turns false.
    JobHandleList::ScheduleCombined(holder, 0);
    ASSERT_TRUE(holder.IsValid());
    EXPECT_FALSE(JobHandleList::IsHeldIn(holder));
    WaitForJobCompletion(holder);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_EQ(state.combines[j].load(), 1);
        // The jobs have 10, 20 and 30 indices: for job 1, slots 0 to 19 must be 1 and slots 20 to
        // 39 must stay 0.
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(state.runs[j][i].load(), i < 10 + 10 * j ? 1 : 0) << j << " " << i;
    }

    // Misuse: too many jobs, or waiting on a list never scheduled. Every job still runs once.
    LogCapture log;
    ListState more;
    ListJob moreJobs[3] = {{&more, 0}, {&more, 1}, {&more, 2}};
    // The list has room for two and is given three jobs. The third is reported but still has to
    // run, and the wait below has to cope with a list that was never scheduled.
    JobHandleList::Create(holder, 2);
    for (int i = 0; i < 3; ++i)
        JobHandleList::AddParallelJob(holder, &ListIndex, &moreJobs[i], 5, none, &ListCombine, 0);
    EXPECT_TRUE(log.Contains("full")) << log.Text();
    WaitForJobCompletion(holder);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(more.combines[j].load(), 1);
}

struct ReuseState
{
    std::atomic<int32_t> finished{0};
    std::atomic<bool> release{false};
    std::atomic<bool> gaveUp{false};
};

void BlockUntilReleased(void* data)
{
    ReuseState* state = static_cast<ReuseState*>(data);
    if (!SpinUntilSet(state->release))
        state->gaveUp = true;
    // Counted even after giving up, so that the number of finished jobs stays right and only
    // gaveUp tells of the timeout.
    state->finished.fetch_add(1);
}

TEST_P(JobSchedulerTest, WaitingOnAHandleWhoseGroupWasReusedReturnsAtOnce)
{
    std::atomic<int32_t> count{0};
    JobHandle handle;
    SubmitJob(handle, &Increment, &count);
    // Keeps the group and version, as the wait clears the original.
    JobHandle stale = handle;
    WaitForJobCompletion(handle);
    EXPECT_EQ(count.load(), 1);

    // The group goes back to the free stack (a worker may still be pushing it there) and a later
    // submission takes it again.
    // Tried until it happens (a loaded machine may be slow to hand the group back), within the
    // generous bound of the wait.
    ReuseState state;
    bool reused = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reused && std::chrono::steady_clock::now() < deadline)
    {
        // Must be reset before the submission; a job that still saw true would finish at once and
        // would not hold the group.
        state.release = false;
        SubmitJob(handle, &BlockUntilReleased, &state);
        reused = handle.m_Group == stale.m_Group;
        if (!reused)
        {
            // Free groups are reused last in, first out: this one is the next candidate.
            state.release = true;
            // The group just tried becomes the one to look for. It is copied before the wait
            // clears the handle, and the job has been released so that the wait can end.
            stale = handle;
            WaitForJobCompletion(handle);
            Thread::SleepSeconds(0.001);
        }
    }
    ASSERT_TRUE(reused);
    // The same group with another version is how a wait recognises that its own submission is long
    // finished.
    EXPECT_NE(handle.m_Version, stale.m_Version);
    // Failed attempts above also finished a job each, so the count is compared with this value and
    // not with 0.
    const int32_t finishedBefore = state.finished.load();
    const auto start = std::chrono::steady_clock::now();
    WaitForJobCompletion(stale);
    // Two seconds is less than the five after which the blocked job gives up, so a wait that did
    // hang on the reused group cannot pass by outlasting it. Without workers, the stale wait must
    // not start that job itself either.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The reused group is still blocked: the stale wait did not wait for it.
    EXPECT_EQ(state.finished.load(), finishedBefore);
    state.release = true;
    WaitForJobCompletion(handle);
    EXPECT_EQ(state.finished.load(), finishedBefore + 1);
    EXPECT_FALSE(state.gaveUp.load());
}

TEST_P(JobSchedulerTest, MainQueueGroupsRunOnlyWhenTheMainThreadAsks)
{
    std::atomic<int32_t> count{0};
    JobHandle handle;
    SubmitJob(handle, &Increment, &count, kJobSubmitMainQueue);
    // Gives the workers time to take the job by mistake; they must leave the main queue alone.
    Thread::SleepSeconds(0.01);
    EXPECT_EQ(count.load(), 0);
    EXPECT_TRUE(ExecuteOneMainQueueJob());
    EXPECT_EQ(count.load(), 1);
    EXPECT_FALSE(ExecuteOneMainQueueJob());
    WaitForJobCompletion(handle);

    // The main thread waiting for a main-queue group runs it.
    JobBatchEntry entries[3] = {{&Increment, &count}, {&Increment, &count}, {&Increment, &count}};
    // The group holds three jobs, and a single wait must run them all: 1 from before plus 3 makes
    // 4.
    SubmitJobBatch(handle, entries, 3, kJobSubmitMainQueue);
    WaitForJobCompletion(handle);
    EXPECT_EQ(count.load(), 4);
}

struct MainQueueOrder
{
    std::atomic<bool> mainJobDone{false};
    std::atomic<bool> dependantSawIt{false};
    std::atomic<int32_t> dependantRuns{0};
};

TEST_P(JobSchedulerTest, AJobAfterAMainQueueJobWaitsUntilTheMainThreadHasRunIt)
{
    MainQueueOrder order;
    JobHandle mainJob, dependant;
    SubmitJob(
        mainJob, [](void* d) { static_cast<MainQueueOrder*>(d)->mainJobDone = true; }, &order,
        kJobSubmitMainQueue);
    SubmitJobAfter(
        dependant,
        [](void* d)
        {
            MainQueueOrder* o = static_cast<MainQueueOrder*>(d);
            // Stores what the flag was at this moment; reading it after the wait would prove
            // nothing about the order.
            o->dependantSawIt = o->mainJobDone.load();
            o->dependantRuns.fetch_add(1);
        },
        &order, mainJob, 0);
    // A worker that picked the dependant up can only wait: the main queue is the main thread's.
    Thread::SleepSeconds(0.01);
    EXPECT_EQ(order.dependantRuns.load(), 0);
    // The wait is on the dependant alone, so the main thread has to run the main-queue job along
    // the way or it would never return.
    WaitForJobCompletion(dependant);
    EXPECT_EQ(order.dependantRuns.load(), 1);
    EXPECT_TRUE(order.dependantSawIt.load());
    WaitForJobCompletion(mainJob);
}

TEST_P(JobSchedulerTest, AParallelJobOfNoIndicesStillRunsItsCombineOnce)
{
    std::atomic<int32_t> combines{0};
    ChainState before;
    JobHandle first, handle;
    SubmitParallelJob(first, &FirstStage, &before, 64, &FirstStageCombine, 0);
    struct Data
    {
        std::atomic<int32_t>* combines;
        ChainState* before;
        std::atomic<bool> inOrder{false};
    } data{&combines, &before};
    // RunIndex would treat data as a ParallelState, which it is not, so the test depends on a
    // count of 0 never calling it. The combine still has to wait for the dependency's combine,
    // which inOrder records.
    SubmitParallelJobAfter(
        handle, &RunIndex, &data, 0, first,
        [](void* d)
        {
            Data* x = static_cast<Data*>(d);
            x->inOrder = x->before->firstCombined.load();
            x->combines->fetch_add(1);
        },
        0);
    WaitForJobCompletion(handle);
    EXPECT_EQ(combines.load(), 1);
    EXPECT_TRUE(data.inOrder.load());
    WaitForJobCompletion(first);

    // With neither an index nor a combine there is nothing to run, and the handle stays invalid.
    SubmitParallelJob(handle, &RunIndex, &data, 0, nullptr, 0);
    EXPECT_FALSE(handle.IsValid());
}

struct StressState
{
    std::atomic<int32_t> runs[2000];
    StressState()
    {
        for (auto& r : runs)
            r = 0;
    }
};

TEST_P(JobSchedulerTest, ManySmallGroupsAllRunExactlyOnce)
{
    StressState state;
    std::vector<JobHandle> handles(2000);
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 2000; ++i)
        {
            // In the second round the same handles are used again, some submissions with flag 1
            // and some with 0. The first out-of-order wait comes at i = 56 and is for job 6.
            SubmitJob(handles[i], &Increment, &state.runs[i], i % 3 == 0 ? 1 : 0);
            // Now and then wait for an older one, out of order.
            if (i % 7 == 0 && i > 50)
                WaitForJobCompletion(handles[i - 50]);
        }
        for (JobHandle& handle : handles)
            WaitForJobCompletion(handle);
        // The counters are not reset between rounds, so they must read 1 and then 2; a lost or
        // doubled job shows in either.
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(state.runs[i].load(), round + 1) << i;
    }
}

// Runs body(thread number) on count threads, this one included, and joins them.
template <class Body> void OnThreads(int32_t count, Body body)
{
    std::vector<std::thread> threads;
    // Body is captured by reference, which holds because all threads are joined before this
    // function returns. The thread number is copied, as i goes on changing.
    for (int32_t i = 1; i < count; ++i)
        threads.emplace_back([&body, i] { body(i); });
    body(0);
    for (std::thread& thread : threads)
        thread.join();
}

void SpinForMicroseconds(int32_t microseconds)
{
    // Polls the clock instead of sleeping, because a sleep of a few microseconds may last much
    // longer and would blur the pauses that the caller sweeps through.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    while (std::chrono::steady_clock::now() < end)
    {
    }
}

void AddIndex(void* data, uint32_t)
{
    static_cast<std::atomic<int32_t>*>(data)->fetch_add(1);
}

TEST_P(JobSchedulerTest, WorkSubmittedWhileWorkersFallAsleepIsNeverLeftUnrun)
{
    if (Workers() == 0)
        GTEST_SKIP() << "only workers run work nobody waits for";
    // Nobody waits (a wait would run the jobs itself): only a wake-up gets them run. The pauses
    // between submissions sweep across the time an idle worker polls before it sleeps, to catch
    // workers polling, on their way to sleep, and asleep.
    std::atomic<int32_t> unrun{0};
    OnThreads(3, [&](int32_t thread) {
        for (int32_t round = 0; round < 800; ++round)
        {
            std::atomic<int32_t> ran{0};
            JobHandle handle;
            // Kinds 0 and 1 are single jobs with that value as their flags, and kind 2 is a
            // parallel job. Adding the thread number makes the three threads submit different
            // kinds in the same round.
            const int32_t kind = (round + thread) % 3;
            if (kind == 2)
                SubmitParallelJob(handle, &AddIndex, &ran, 40, nullptr, 0);
            else
                SubmitJob(handle, &Increment, &ran, kind);
            const int32_t expected = kind == 2 ? 40 : 1;
            // Polls the counter and never touches the handle, because a wait on the handle would
            // run the job and hide a missed wake-up.
            if (!WaitUntil([&] { return ran.load() == expected; }, 10.0, 0.00002))
                unrun.fetch_add(1);
            // Needed even after a timeout: the job writes to ran, which goes out of scope at the
            // end of the round.
            WaitForJobCompletion(handle);
            // A longer pause now and then lets idle workers fall fully asleep. In the other rounds
            // the pause runs from 0 to 79 microseconds, shifted by 17 for each thread so that the
            // threads do not move in step.
            if (round % 50 == 49)
                Thread::SleepSeconds(0.002);
            else
                SpinForMicroseconds((round + thread * 17) % 80);
        }
    });
    EXPECT_EQ(unrun.load(), 0);
}

struct BlockerState
{
    std::atomic<int32_t> started{0};
    std::atomic<bool> release{false};
    std::atomic<int32_t> timedOut{0};
};

void Block(void* data)
{
    BlockerState* state = static_cast<BlockerState*>(data);
    state->started.fetch_add(1);
    if (!SpinUntilSet(state->release))
        state->timedOut.fetch_add(1);
}

TEST_P(JobSchedulerTest, AWaitRunsTheAwaitedJobsItselfWhileEveryWorkerIsBusy)
{
    if (Workers() == 0)
        GTEST_SKIP() << "without workers every wait runs the jobs anyway";
    BlockerState blockers;
    // One blocking job per worker, each held until released, so no worker is free to help with
    // what follows.
    std::vector<JobBatchEntry> entries(Workers(), JobBatchEntry{&Block, &blockers});
    JobHandle blocking;
    SubmitJobBatch(blocking, entries.data(), Workers(), kJobSubmitStacked);
    // This thread has not waited on the group, so all blockers can only have started on workers.
    // Going on earlier would leave a worker free.
    ASSERT_TRUE(WaitUntil([&] { return blockers.started.load() == Workers(); }));

    // The parallel job's other nodes stay untaken on the stack: the wait ends with its last index.
    ParallelState state;
    state.mainThread = CurrentThreadId();
    JobHandle parallel;
    SubmitParallelJob(parallel, &RunIndex, &state, 1000, &CombineIndices, 0);
    WaitForJobCompletion(parallel);
    EXPECT_EQ(state.combines.load(), 1);
    EXPECT_EQ(state.totalAtCombine.load(), 1000);
    // All 1000 indices ran on this thread. One on a worker would mean that the workers were not
    // really held.
    EXPECT_EQ(state.onWorkers.load(), 0);
    std::atomic<int32_t> single{0};
    JobHandle one;
    SubmitJob(one, &Increment, &single, 0);
    WaitForJobCompletion(one);
    EXPECT_EQ(single.load(), 1);

    blockers.release = true;
    WaitForJobCompletion(blocking);
    // A blocker that gave up would have freed its worker early, and the checks above would then
    // prove less than they seem to.
    EXPECT_EQ(blockers.timedOut.load(), 0);
    // The late nodes are retired and their group reused without running anything twice.
    for (int32_t round = 0; round < 20; ++round)
    {
        // A fresh state for each round: a leftover node from an earlier submission that still ran
        // an index would push a count past 1 or touch the wrong state.
        ParallelState again;
        again.mainThread = CurrentThreadId();
        SubmitParallelJob(parallel, &RunIndex, &again, 1000, &CombineIndices, round % 2);
        WaitForJobCompletion(parallel);
        ASSERT_EQ(again.combines.load(), 1) << round;
        ASSERT_EQ(again.totalAtCombine.load(), 1000) << round;
        for (int32_t i = 0; i < 1000; ++i)
            ASSERT_EQ(again.runs[i].load(), 1) << round << " " << i;
    }
}

// Groups the waiting thread ran itself, while no worker could dequeue, leave the queue as it waits
// (0 workers: each wait retires one): rounds of 1000 reuse the same groups instead of making new.
TEST_P(JobSchedulerTest, GroupsAWaiterRanItselfLeaveTheQueueAndAreReused)
{
    BlockerState blockers;
    JobHandle blocking;
    if (Workers() != 0)
    {
        // Without workers there is nobody to block and the handle stays empty, which the wait on
        // it further down accepts.
        std::vector<JobBatchEntry> entries(Workers(), JobBatchEntry{&Block, &blockers});
        SubmitJobBatch(blocking, entries.data(), Workers(), kJobSubmitStacked);
        ASSERT_TRUE(WaitUntil([&] { return blockers.started.load() == Workers(); }));
    }
    StressState state;
    std::vector<JobHandle> handles(1000);
    int32_t madeAfterFirstRound = 0;
    // Queued ahead of the others and never waited for: a waiter retiring it moves its job onto the
    // stack, where a worker (or the last wait, without workers) still runs it.
    std::atomic<int32_t> unawaited{0};
    JobHandle unawaitedHandle;
    for (int32_t round = 0; round < 10; ++round)
    {
        if (round == 5)
            SubmitJob(unawaitedHandle, &Increment, &unawaited, 0);
        for (int32_t i = 0; i < 1000; ++i)
            SubmitJob(handles[i], &Increment, &state.runs[i], 0);
        for (JobHandle& handle : handles)
            WaitForJobCompletion(handle);
        // The first round sets the mark: its 1000 handles are outstanding together and cannot
        // share groups, so at least 1000 must be made.
        if (round == 0)
            madeAfterFirstRound = GetJobGroupHoldersMade();
    }
    // Ten rounds without a reset, one run in each.
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(state.runs[i].load(), 10) << i;
    // Each of the nine later rounds would add 1000 if the queue kept what the waiter ran.
    EXPECT_LE(GetJobGroupHoldersMade(), madeAfterFirstRound + 64);
    EXPECT_GE(madeAfterFirstRound, 1000);
    blockers.release = true;
    WaitForJobCompletion(blocking);
    EXPECT_EQ(blockers.timedOut.load(), 0);
    // With no workers nothing has to pick the job up unless someone waits for it; with workers it
    // must run by itself once they are released.
    if (Workers() == 0)
        WaitForJobCompletion(unawaitedHandle);
    EXPECT_TRUE(WaitUntil([&] { return unawaited.load() == 1; }));
}

// Each stage checks that the one before it is complete and the first also that its combine has not
// run yet, so a fault in either direction is counted. The violations counter is shared by all
// chains of the test, while the rest belongs to one chain.
struct StressChain
{
    int32_t count = 0;
    std::atomic<int32_t> indices{0};
    std::atomic<int32_t> combined{0};
    std::atomic<int32_t> second{0};
    std::atomic<int32_t> third{0};
    std::atomic<int32_t>* violations = nullptr;
};

void StressChainIndex(void* data, uint32_t)
{
    StressChain* state = static_cast<StressChain*>(data);
    if (state->combined.load() != 0)
        state->violations->fetch_add(1);
    state->indices.fetch_add(1);
}

void StressChainCombine(void* data)
{
    StressChain* state = static_cast<StressChain*>(data);
    // The count has to be set before the submission, because the combine compares against it.
    if (state->indices.load() != state->count)
        state->violations->fetch_add(1);
    state->combined.fetch_add(1);
}

void StressChainSecond(void* data)
{
    StressChain* state = static_cast<StressChain*>(data);
    if (state->combined.load() != 1)
        state->violations->fetch_add(1);
    state->second.fetch_add(1);
}

void StressChainThird(void* data, uint32_t)
{
    StressChain* state = static_cast<StressChain*>(data);
    if (state->second.load() != 1)
        state->violations->fetch_add(1);
    state->third.fetch_add(1);
}

TEST_P(JobSchedulerTest, DependenciesStayOrderedWhileSeveralThreadsSubmitAndWait)
{
    std::atomic<int32_t> violations{0};
    OnThreads(3, [&](int32_t thread) {
        for (int32_t round = 0; round < 150; ++round)
        {
            StressChain state;
            // Varies the length from 1 to 97: thread 0 has 1 index in round 0, 92 in round 7 and,
            // after the remainder wraps, 8 in round 8.
            state.count = 1 + (round * 13 + thread) % 97;
            state.violations = &violations;
            JobHandle first, second, third;
            SubmitParallelJob(first, &StressChainIndex, &state, state.count, &StressChainCombine, round % 2);
            SubmitJobAfter(second, &StressChainSecond, &state, first, (round / 2) % 2);
            SubmitParallelJobAfter(third, &StressChainThird, &state, 5, second, nullptr, 0);
            // The last one first: its wait helps through the whole chain.
            WaitForJobCompletion(third);
            // The chain is finished by now, but the handles still hold their groups, so they are
            // waited for as well before they go out of scope.
            WaitForJobCompletion(first);
            WaitForJobCompletion(second);
            if (state.combined.load() != 1 || state.second.load() != 1 || state.third.load() != 5)
                violations.fetch_add(1);
        }
    });
    EXPECT_EQ(violations.load(), 0);
}

// ---------------------------------------------------------------------------------------------
// Life of the scheduler.

TEST(JobSchedulerLife, WithoutASchedulerJobsRunAtOnceOnTheCallingThread)
{
    ASSERT_FALSE(JobSchedulerExists());
    std::atomic<int32_t> count{0};
    JobHandle handle;
    SubmitJob(handle, &Increment, &count);
    // Already 1 before any wait: without a scheduler the submission itself runs the job, and the
    // handle never becomes valid.
    EXPECT_EQ(count.load(), 1);
    EXPECT_FALSE(handle.IsValid());
    ParallelState state;
    state.mainThread = CurrentThreadId();
    SubmitParallelJob(handle, &RunIndex, &state, 10, &CombineIndices, 0);
    EXPECT_EQ(state.total.load(), 10);
    EXPECT_EQ(state.combines.load(), 1);
    WaitForJobCompletion(handle);
    // With no scheduler there is no queue to take from, so the call reports that it ran nothing.
    EXPECT_FALSE(ExecuteOneJob());
    EXPECT_EQ(GetJobWorkerCount(), 0);
}

TEST(JobSchedulerLife, ExecuteOneJobRunsQueuedWorkOnTheCallingThread)
{
    Watchdog watchdog(60.0);
    // Without workers nobody else would take the job first.
    CreateJobScheduler(0);
    std::atomic<int32_t> count{0};
    JobHandle handle;
    SubmitJob(handle, &Increment, &count);
    EXPECT_TRUE(ExecuteOneJob());
    EXPECT_EQ(count.load(), 1);
    EXPECT_FALSE(ExecuteOneJob());
    WaitForJobCompletion(handle);
    // The stacked flag puts the job in a different place from the queue used above; ExecuteOneJob
    // has to look in both.
    SubmitJob(handle, &Increment, &count, kJobSubmitStacked);
    EXPECT_TRUE(ExecuteOneJob());
    EXPECT_EQ(count.load(), 2);
    WaitForJobCompletion(handle);
    DestroyJobScheduler();
}

TEST(JobSchedulerLife, ShutdownRunsWhatIsLeftBeforeFreeing)
{
    Watchdog watchdog(60.0);
    for (int32_t workers : {0, 1})
    {
        CreateJobScheduler(workers);
        std::atomic<int32_t> mainQueue{0}, workerQueue{0};
        JobHandle a, b, c;
        SubmitJob(a, &Increment, &mainQueue, kJobSubmitMainQueue);
        SubmitJob(b, &Increment, &mainQueue, kJobSubmitMainQueue);
        JobBatchEntry entries[4] = {{&Increment, &workerQueue},
                                    {&Increment, &workerQueue},
                                    {&Increment, &workerQueue},
                                    {&Increment, &workerQueue}};
        SubmitJobBatch(c, entries, 4, 0);
        // None of the handles was waited for, so the shutdown itself must run the two main-queue
        // jobs and finish the four others, with or without a worker to help. The counters are read
        // only after it returns.
        DestroyJobScheduler();
        EXPECT_FALSE(JobSchedulerExists());
        EXPECT_EQ(mainQueue.load(), 2) << workers << " workers";
        EXPECT_EQ(workerQueue.load(), 4) << workers << " workers";
    }
}

TEST(JobSchedulerLife, ASecondCreateIsRefusedAndTheWorkerCountIsCapped)
{
    LogCapture log;
    CreateJobScheduler(500);
    EXPECT_EQ(GetJobWorkerCount(), 128);
    // The refusal is logged and changes nothing: the count stays at the 128 that the request for
    // 500 was cut down to.
    CreateJobScheduler(1);
    EXPECT_TRUE(log.Contains("already exists")) << log.Text();
    EXPECT_EQ(GetJobWorkerCount(), 128);
    DestroyJobScheduler();
    // Destroying when no scheduler is left must do nothing.
    DestroyJobScheduler();
    EXPECT_FALSE(JobSchedulerExists());
}
} // namespace
