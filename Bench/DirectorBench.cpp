// One director stage over 1,000 graphs of 16 playables, one work item each, against a plain
// single-threaded loop doing the same walks and signature checks. Both run interleaved in one
// benchmark, so the ratio compares like with like; once with one job worker (goal: no slower than the
// loop) and once with every worker (the speed-up, reported).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Objects/Director/DirectorManager.h"

namespace
{
constexpr int kGraphs = 1000;
constexpr int kPlayables = 16;

// A playable that does almost nothing: a visit adds one to the first word of the data block, so
// the timings show the cost of the walk itself.
class BenchPlayable : public Playable
{
public:
    uint32_t GetState() const override { return 1; }
    void Visit(void* dataBlock, Playable*) override { ++*static_cast<uint32_t*>(dataBlock); }
    bool IsPassThrough() const override { return false; }
    int32_t GetInputCount() const override { return (int32_t)m_Inputs.size(); }
    PlayableInput GetInput(int32_t index) const override { return m_Inputs[(size_t)index]; }
    std::vector<PlayableInput> m_Inputs;
};

// Notifying costs next to nothing on either side, which leaves the walks and checks to be
// measured.
class NullConsumer : public PlayableConsumer
{
public:
    void Notify(void*, uintptr_t, uintptr_t) override {}
};

// A root with three inputs, each with four inputs: 16 playables.
struct BenchGraph : PlayableGraph
{
    explicit BenchGraph(NullConsumer* consumer)
    {
        m_Stage = 0;
        // Nodes 1 to 3 hang under the root, 4 to 7 under node 1, 8 to 11 under node 2 and 12 to 15
        // under node 3. For node 9 the parent is 1 + (9 - 4) / 4 = 2.
        for (int i = 1; i < kPlayables; ++i)
        {
            Playable* parent = i <= 3 ? &nodes[0] : &nodes[1 + (i - 4) / 4];
            static_cast<BenchPlayable*>(parent)->m_Inputs.push_back(PlayableInput{0.5f, &nodes[i]});
        }
        // The stage's item and the baseline's share the root but have their own data block and
        // last signature, so neither side's pass changes what the other compares against.
        m_JobItems.push_back(StageWorkItem{blocks[0], consumer, 0, (uintptr_t)&nodes[0], 0});
        baseline = StageWorkItem{blocks[1], consumer, 0, (uintptr_t)&nodes[0], 0};
    }
    // The inputs and work items point into these arrays, so a graph must stay at the address where
    // it was built.
    BenchPlayable nodes[kPlayables];
    uint32_t blocks[2][4] = {};
    StageWorkItem baseline;
};

void RunDirectorStage(benchmark::State& state, int32_t workers, const char* ratioName, BenchRatioGoal goal)
{
    CreateJobScheduler(workers);
    {
        // The inner scope ends the manager, and with it the graphs, before the job scheduler is
        // destroyed.
        DirectorManager manager;
        NullConsumer consumer;
        std::vector<BenchGraph*> graphs;
        for (int g = 0; g < kGraphs; ++g)
        {
            graphs.push_back(VexelNew<BenchGraph>(kMemDirector, &consumer));
            manager.QueueAddGraph(graphs.back());
        }
        // One untimed pass on each side keeps first-pass work out of the timed loop.
        manager.RunStage(0);
        for (BenchGraph* graph : graphs)
            DirectorManager::ProcessWorkItem(graph->baseline);
        double stageSeconds = 0.0, loopSeconds = 0.0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            manager.RunStage(0);
            stageSeconds += BenchSecondsSince(start);
            start = std::chrono::steady_clock::now();
            for (BenchGraph* graph : graphs)
            {
                StageWorkItem& item = graph->baseline;
                // The item carries the root playable's address as an integer, so it is cast back
                // before the walk.
                const uint64_t signature = DirectorManager::PlayableGraphWalk(
                    reinterpret_cast<Playable*>(item.m_SecondArgument), item.m_DataBlock);
                // The consumer is told only when the signature differs from the stored one, which
                // is then replaced so that an unchanged graph is not reported again.
                if (signature != item.m_LastSignature)
                {
                    item.m_DataBlock[0] |= 1u;
                    item.m_Consumer->Notify(item.m_DataBlock, item.m_SecondArgument, item.m_FirstArgument);
                    item.m_LastSignature = signature;
                }
            }
            loopSeconds += BenchSecondsSince(start);
        }
        state.counters["workers"] = GetJobWorkerCount();
        state.counters["stage_us"] = stageSeconds / (double)state.iterations() * 1e6;
        state.counters["loop_us"] = loopSeconds / (double)state.iterations() * 1e6;
        // The goal picks the direction. With a stage of 2 ms and a loop of 1 ms, an at-most goal
        // records 2.0 and a speed-up goal records 0.5.
        if (loopSeconds > 0.0 && stageSeconds > 0.0)
            RecordBenchRatio(ratioName, goal.atMost ? stageSeconds / loopSeconds : loopSeconds / stageSeconds,
                             goal);
        // The manager destroys the graphs (they were added, so a reset frees them).
    }
    DestroyJobScheduler();
}

void DirectorStageOneWorker(benchmark::State& state)
{
    RunDirectorStage(state, 1, "director stage / plain loop (1 worker)", BenchRatioGoal{1.0, true});
}

void DirectorStageAllWorkers(benchmark::State& state)
{
    RunDirectorStage(state, -1, "director speed-up over plain loop (all workers)",
                     BenchRatioGoal{0.0, false, true});
}
} // namespace

// No manual time is set here, so the benchmark's own figure covers stage and loop together;
// stage_us and loop_us give them apart.
BENCHMARK(DirectorStageOneWorker)->Unit(benchmark::kMicrosecond);
BENCHMARK(DirectorStageAllWorkers)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // The main thread is recorded and its memory set up before any benchmark allocates graphs or
    // starts jobs from it.
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
