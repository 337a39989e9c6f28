// The scheduler's cost per job: 1000 tiny jobs submitted and waited for, against the same 1000 calls
// in a plain loop. The argument is the worker count (-1: processors - 1). The ratio benchmarks run
// the engine's path and oneTBB's (parallel_for over the same indices; task groups running the same
// one-job tasks) in turns, in the same run, on all the processors the run may use.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobSubmitBatch.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
constexpr int32_t kJobs = 1000;

// One slot per job, each on a cache line of its own, so that the jobs themselves share nothing
// (neighbouring jobs run on different threads) and only the scheduler is measured.
struct alignas(64) ResultSlot
{
    uint32_t value;
};
ResultSlot gResults[kJobs];

// The tiny job: a few arithmetic operations stored in its own slot.
__attribute__((noinline)) void TinyWork(uint32_t index)
{
    uint32_t x = index * 2654435761u;
    x ^= x >> 13;
    gResults[index].value = x;
}

void TinyJob(void* data)
{
    TinyWork((uint32_t)(uintptr_t)data);
}

void TinyIndexJob(void*, uint32_t index)
{
    TinyWork(index);
}

class SchedulerScope
{
public:
    explicit SchedulerScope(int32_t workers) { CreateJobScheduler(workers); }
    ~SchedulerScope() { DestroyJobScheduler(); }
};

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kJobs);
    state.counters["workers"] = GetJobWorkerCount();
    state.counters["holders"] = GetJobGroupHoldersMade();
    state.counters["per_job"] = benchmark::Counter((double)state.iterations() * kJobs,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SerialLoop(benchmark::State& state)
{
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kJobs; ++i)
        {
            void (*volatile job)(void*) = &TinyJob;
            job((void*)(uintptr_t)i);
        }
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
    state.counters["per_job"] = benchmark::Counter((double)state.iterations() * kJobs,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One group of 1000 indices.
void ParallelJob(benchmark::State& state)
{
    SchedulerScope scope((int32_t)state.range(0));
    for (auto _ : state)
    {
        JobHandle handle;
        SubmitParallelJob(handle, &TinyIndexJob, nullptr, kJobs, nullptr, 0);
        WaitForJobCompletion(handle);
    }
    Report(state);
}

// 1000 groups of one job each, queued for the workers one by one.
void SingleJobs(benchmark::State& state)
{
    SchedulerScope scope((int32_t)state.range(0));
    std::vector<JobHandle> handles(kJobs);
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kJobs; ++i)
            SubmitJob(handles[i], &TinyJob, (void*)(uintptr_t)i, 0);
        for (JobHandle& handle : handles)
            WaitForJobCompletion(handle);
    }
    Report(state);
}

// The same 1000 one-job groups handed over in batches of 64.
void BatchedJobs(benchmark::State& state)
{
    SchedulerScope scope((int32_t)state.range(0));
    std::vector<JobHandle> handles(kJobs);
    for (auto _ : state)
    {
        {
            JobSubmitBatch batch(0, 64);
            for (int32_t i = 0; i < kJobs; ++i)
                batch.SubmitJob(handles[i], &TinyJob, (void*)(uintptr_t)i);
        }
        for (JobHandle& handle : handles)
            WaitForJobCompletion(handle);
    }
    Report(state);
}
// Turns of 100 submissions each: engine, then oneTBB.
constexpr int kTurn = 100;

void ParallelJobAgainstTbb(benchmark::State& state)
{
    SchedulerScope scope(-1);
    double engine = 0, tbbSeconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (int turn = 0; turn < kTurn; ++turn)
        {
            JobHandle handle;
            SubmitParallelJob(handle, &TinyIndexJob, nullptr, kJobs, nullptr, 0);
            WaitForJobCompletion(handle);
        }
        engine += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int turn = 0; turn < kTurn; ++turn)
            tbb::parallel_for(0, kJobs, [](int32_t i) { TinyWork((uint32_t)i); });
        tbbSeconds += BenchSecondsSince(start);
    }
    const double elements = (double)state.iterations() * kTurn * kJobs;
    state.counters["engine_ns"] = engine * 1e9 / elements;
    state.counters["tbb_ns"] = tbbSeconds * 1e9 / elements;
    state.counters["x_tbb"] = engine / tbbSeconds;
    RecordBenchRatio("parallel job / oneTBB parallel_for", engine / tbbSeconds, {2.0, true});
}

// 1000 one-job groups submitted, then each waited for, against oneTBB doing the same: 1000 task
// groups of one task each, run, then each waited for (the groups are made once and reused, as the
// engine recycles its own), and against one task_group running the same 1000 tasks with one wait.
void SingleJobsAgainstTbb(benchmark::State& state)
{
    SchedulerScope scope(-1);
    std::vector<JobHandle> handles(kJobs);
    std::vector<std::unique_ptr<tbb::task_group>> groups(kJobs);
    for (std::unique_ptr<tbb::task_group>& group : groups)
        group = std::make_unique<tbb::task_group>();
    double engine = 0, tbbGroups = 0, tbbOneGroup = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (int turn = 0; turn < kTurn / 10; ++turn)
        {
            for (int32_t i = 0; i < kJobs; ++i)
                SubmitJob(handles[i], &TinyJob, (void*)(uintptr_t)i, 0);
            for (JobHandle& handle : handles)
                WaitForJobCompletion(handle);
        }
        engine += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int turn = 0; turn < kTurn / 10; ++turn)
        {
            for (int32_t i = 0; i < kJobs; ++i)
                groups[i]->run([i] { TinyWork((uint32_t)i); });
            for (std::unique_ptr<tbb::task_group>& group : groups)
                group->wait();
        }
        tbbGroups += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int turn = 0; turn < kTurn / 10; ++turn)
        {
            tbb::task_group group;
            for (int32_t i = 0; i < kJobs; ++i)
                group.run([i] { TinyWork((uint32_t)i); });
            group.wait();
        }
        tbbOneGroup += BenchSecondsSince(start);
    }
    const double jobs = (double)state.iterations() * (kTurn / 10) * kJobs;
    state.counters["engine_ns"] = engine * 1e9 / jobs;
    state.counters["tbb_groups_ns"] = tbbGroups * 1e9 / jobs;
    state.counters["tbb_one_group_ns"] = tbbOneGroup * 1e9 / jobs;
    state.counters["x_tbb_groups"] = engine / tbbGroups;
    state.counters["x_tbb_one_group"] = engine / tbbOneGroup;
    RecordBenchRatio("single-job groups / oneTBB task_group each", engine / tbbGroups, {2.0, true});
    // One group with one wait does less work than the engine's 1000 waits: a line to read by.
    RecordBenchRatio("single-job groups / oneTBB task_group", engine / tbbOneGroup, {2.0, true, true});
}
} // namespace

BENCHMARK(ParallelJobAgainstTbb)->UseRealTime();
BENCHMARK(SingleJobsAgainstTbb)->UseRealTime();
BENCHMARK(SerialLoop);
BENCHMARK(ParallelJob)->Arg(0)->Arg(1)->Arg(-1)->UseRealTime();
BENCHMARK(SingleJobs)->Arg(0)->Arg(1)->Arg(-1)->UseRealTime();
BENCHMARK(BatchedJobs)->Arg(0)->Arg(1)->Arg(-1)->UseRealTime();

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
