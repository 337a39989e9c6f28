// The deferred paths' parallel object sort (up to four job slots) against std::sort of the same
// entries by the same G-buffer order, interleaved in one run; each round sorts a fresh copy of the
// same shuffled index array. Goals: at most 1.0x at 10,000 entries and 0.7x at 100,000 on all
// workers; pinned to 2 CPUs (taskset -c 0,1) the 100,000 line should stay within 1.1x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
std::vector<RenderObjectEntry> MakeEntries(int32_t count)
{
    std::mt19937 random(75);
    std::vector<RenderObjectEntry> entries((size_t)count);
    for (RenderObjectEntry& e : entries)
    {
        e = RenderObjectEntry{};
        e.sortingKey = random() % 8;
        e.queue = (int16_t)(2000 + random() % 2);
        e.lightmapIndices = 0xFFFFFFFFu;
        e.sortDistance = -(float)(random() % 100000) * 0.01f;
    }
    return entries;
}

void SortEntries(benchmark::State& state)
{
    const int32_t count = (int32_t)state.range(0);
    CreateJobScheduler(-1);
    const std::vector<RenderObjectEntry> entries = MakeEntries(count);
    std::vector<int32_t> shuffled((size_t)count);
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<int32_t> work;
    double parallelSeconds = 0.0, plainSeconds = 0.0;
    auto less = [&entries](int32_t a, int32_t b)
    { return CompareRenderObjectsForDeferred(entries[(size_t)a], entries[(size_t)b], true); };
    for (auto _ : state)
    {
        work = shuffled;
        auto start = std::chrono::steady_clock::now();
        JobHandle job;
        ScheduleParallelSort(job, entries.data(), work.data(), count, &CompareRenderObjectsForDeferred, true);
        WaitForJobCompletion(job);
        const double seconds = BenchSecondsSince(start);
        parallelSeconds += seconds;
        state.SetIterationTime(seconds);
        if (!std::is_sorted(work.begin(), work.end(), less))
            state.SkipWithError("not sorted");

        work = shuffled;
        start = std::chrono::steady_clock::now();
        std::sort(work.begin(), work.end(), less);
        plainSeconds += BenchSecondsSince(start);
        benchmark::DoNotOptimize(work.data());
    }
    state.counters["workers"] = GetJobWorkerCount();
    DestroyJobScheduler();
    if (plainSeconds > 0.0)
        RecordBenchRatio("deferred sort " + std::to_string(count) + " entries: parallel / std::sort",
                         parallelSeconds / plainSeconds, {count >= 100000 ? 0.7 : 1.0, true});
}
} // namespace

BENCHMARK(SortEntries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
