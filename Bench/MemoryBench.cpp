// Allocate/free of 16-1024-byte blocks: the engine's default label path and the thread's temporary
// allocator against the C library's malloc/free, on 1 and 4 threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
constexpr int kBatch = 32;

const std::vector<uint64_t>& Sizes()
{
    static const std::vector<uint64_t> sizes = []
    {
        std::mt19937 random(42);
        std::vector<uint64_t> result(1024);
        for (uint64_t& size : result)
            size = 16 + random() % (1024 - 16 + 1);
        return result;
    }();
    return sizes;
}

// Worker threads of the benchmark get their temporary allocator once per run and give it back after.
struct ThreadScope
{
    ThreadScope() { MemoryManager::Get().ThreadInitialize(); }
    ~ThreadScope()
    {
        if (!CurrentThreadIsMainThread())
            MemoryManager::Get().ThreadCleanup();
    }
};

template <class Allocate, class Free>
void RunBatches(benchmark::State& state, Allocate allocate, Free release)
{
    ThreadScope scope;
    const std::vector<uint64_t>& sizes = Sizes();
    size_t next = (size_t)state.thread_index() * 97;
    void* blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            uint64_t size = sizes[next++ & 1023];
            blocks[i] = allocate(size);
            static_cast<char*>(blocks[i])[0] = (char)i;
        }
        benchmark::ClobberMemory();
        for (int i = kBatch - 1; i >= 0; --i)
            release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void EngineDefault(benchmark::State& state)
{
    RunBatches(
        state, [](uint64_t size) { return AllocateWithLabel(size, 16, kMemDefault, 0, "", __LINE__); },
        [](void* block) { FreeWithLabel(block, kMemDefault); });
}

void EngineTempAlloc(benchmark::State& state)
{
    RunBatches(
        state, [](uint64_t size) { return AllocateWithLabel(size, 16, kMemTempAlloc, 0, "", __LINE__); },
        [](void* block) { FreeWithLabel(block, kMemTempAlloc); });
}

void SystemMalloc(benchmark::State& state)
{
    RunBatches(
        state, [](uint64_t size) { return malloc((size_t)size); }, [](void* block) { free(block); });
}
} // namespace

BENCHMARK(EngineDefault)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(EngineTempAlloc)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(SystemMalloc)->Threads(1)->Threads(4)->UseRealTime();

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
