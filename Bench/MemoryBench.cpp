// Allocate/free of 16-1024-byte blocks on 1 and 4 threads: the engine's default label, its thread
// temporary allocator (per call and through a scope's cursor) and its new/delete label against the C
// library's malloc/free and against mimalloc. Each benchmark runs the engine's path and the baselines in
// turns, in the same run, and records the ratio of their times (engine / baseline).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dlfcn.h>
#include <random>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/TempAllocCursor.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
constexpr int kBatch = 32;
constexpr int kRoundsPerTurn = 64;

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

// mimalloc is opened privately: linked normally, its library would replace malloc for the whole
// process, and the C library could no longer be measured.
struct Mimalloc
{
    void* (*allocate)(size_t) = nullptr;
    void (*release)(void*) = nullptr;

    Mimalloc()
    {
        void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            library = dlopen("libmimalloc.so", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        allocate = reinterpret_cast<void* (*)(size_t)>(dlsym(library, "mi_malloc"));
        release = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
    }
};
const Mimalloc& GetMimalloc()
{
    static const Mimalloc mimalloc;
    return mimalloc;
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

// The size index is a local for the turn: kept behind the reference, every block's byte store
// would make each side reload and store it.
template <class Allocate, class Free> double TimeTurn(Allocate allocate, Free release, size_t& nextIndex)
{
    // The table by its data pointer: the byte written into each block may alias any memory, so the
    // vector's own pointer would be read again after every block.
    const uint64_t* sizes = Sizes().data();
    size_t next = nextIndex;
    void* blocks[kBatch];
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRoundsPerTurn; ++round)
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
    const double seconds = BenchSecondsSince(start);
    nextIndex = next;
    return seconds;
}

// The same turn through a scope's cursor on the thread's temporary stack, opened for the turn as an
// engine scope with many temporary allocations opens one.
double TimeScopedTurn(size_t& nextIndex)
{
    // The table by its data pointer: the byte written into each block may alias any memory, so the
    // vector's own pointer would be read again after every block.
    const uint64_t* sizes = Sizes().data();
    size_t next = nextIndex;
    void* blocks[kBatch];
    const auto start = std::chrono::steady_clock::now();
    {
        TempAllocCursor cursor;
        for (int round = 0; round < kRoundsPerTurn; ++round)
        {
            for (int i = 0; i < kBatch; ++i)
            {
                uint64_t size = sizes[next++ & 1023];
                blocks[i] = cursor.Allocate(size, 16);
                static_cast<char*>(blocks[i])[0] = (char)i;
            }
            benchmark::ClobberMemory();
            for (int i = kBatch - 1; i >= 0; --i)
                cursor.Release(blocks[i]);
        }
    }
    const double seconds = BenchSecondsSince(start);
    nextIndex = next;
    return seconds;
}

// The limit of any stack: a bare bump pointer over a buffer of the turn's, with no header, no
// figures and no checks; a release sets the top back to the block (the turn releases in reverse).
// Its own loop rather than TimeTurn's lambdas: a top captured by reference would live in memory,
// where the byte stores may alias it; a local stays in a register, as the cursor's top does.
double TimeBumpTurn(size_t& nextIndex)
{
    static thread_local char buffer[kBatch * 1040];
    const uint64_t* sizes = Sizes().data();
    size_t next = nextIndex;
    void* blocks[kBatch];
    const auto start = std::chrono::steady_clock::now();
    char* top = buffer;
    for (int round = 0; round < kRoundsPerTurn; ++round)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            uint64_t size = sizes[next++ & 1023];
            blocks[i] = top;
            top += (size + 15) & ~(uint64_t)15;
            static_cast<char*>(blocks[i])[0] = (char)i;
        }
        benchmark::ClobberMemory();
        for (int i = kBatch - 1; i >= 0; --i)
            top = static_cast<char*>(blocks[i]);
    }
    const double seconds = BenchSecondsSince(start);
    nextIndex = next;
    return seconds;
}

void* SystemAllocate(uint64_t size)
{
    return malloc((size_t)size);
}
void SystemFree(void* block)
{
    free(block);
}

template <MemoryLabel Label> void* EngineAllocate(uint64_t size)
{
    return AllocateWithLabel(size, 16, Label, 0, "", __LINE__);
}
template <MemoryLabel Label> void EngineFree(void* block)
{
    FreeWithLabel(block, Label);
}

// One turn of the engine's label, one of malloc and (when present) one of mimalloc per iteration.
template <MemoryLabel Label>
void EngineAgainstBaselines(benchmark::State& state, const char* name, BenchRatioGoal mallocGoal,
                            BenchRatioGoal mimallocGoal)
{
    ThreadScope scope;
    const Mimalloc& mimalloc = GetMimalloc();
    size_t next = (size_t)state.thread_index() * 97;
    double engine = 0, system = 0, modern = 0;
    for (auto _ : state)
    {
        // Lambdas, so that each path is called as the engine's code calls it (inline where it is
        // inline), not through a function pointer.
        engine += TimeTurn([](uint64_t size) { return EngineAllocate<Label>(size); },
                           [](void* block) { EngineFree<Label>(block); }, next);
        system += TimeTurn([](uint64_t size) { return SystemAllocate(size); },
                           [](void* block) { SystemFree(block); }, next);
        if (mimalloc.allocate != nullptr)
            modern += TimeTurn([&](uint64_t size) { return mimalloc.allocate((size_t)size); },
                               [&](void* block) { mimalloc.release(block); }, next);
    }
    const double pairs = (double)state.iterations() * kRoundsPerTurn * kBatch;
    state.counters["engine_ns"] = benchmark::Counter(engine * 1e9 / pairs, benchmark::Counter::kAvgThreads);
    state.counters["malloc_ns"] = benchmark::Counter(system * 1e9 / pairs, benchmark::Counter::kAvgThreads);
    state.counters["x_malloc"] = benchmark::Counter(engine / system, benchmark::Counter::kAvgThreads);
    std::string threads = " (" + std::to_string(state.threads()) + " threads)";
    // Thread 0 records the ratio of its own turns; every thread measured the same mix at the same time.
    if (state.thread_index() == 0)
        RecordBenchRatio(std::string(name) + " / malloc" + threads, engine / system, mallocGoal);
    if (mimalloc.allocate != nullptr)
    {
        state.counters["mimalloc_ns"] =
            benchmark::Counter(modern * 1e9 / pairs, benchmark::Counter::kAvgThreads);
        state.counters["x_mimalloc"] = benchmark::Counter(engine / modern, benchmark::Counter::kAvgThreads);
        if (state.thread_index() == 0 && mimallocGoal.limit > 0)
            RecordBenchRatio(std::string(name) + " / mimalloc" + threads, engine / modern, mimallocGoal);
    }
    state.SetItemsProcessed((int64_t)pairs);
}

void DefaultLabel(benchmark::State& state)
{
    EngineAgainstBaselines<kMemDefault>(state, "default label", {1.0, true}, {1.5, true});
}
// The temporary stack per call (AllocateWithLabel and FreeWithLabel) and through a scope's cursor,
// in turns with malloc and with a bare bump pointer, the limit of any stack in this loop.
void ThreadTempAllocator(benchmark::State& state)
{
    ThreadScope scope;
    size_t next = (size_t)state.thread_index() * 97;
    double perCall = 0, scoped = 0, bump = 0, system = 0;
    for (auto _ : state)
    {
        perCall += TimeTurn([](uint64_t size) { return EngineAllocate<kMemTempAlloc>(size); },
                            [](void* block) { EngineFree<kMemTempAlloc>(block); }, next);
        scoped += TimeScopedTurn(next);
        bump += TimeBumpTurn(next);
        system += TimeTurn([](uint64_t size) { return SystemAllocate(size); },
                           [](void* block) { SystemFree(block); }, next);
    }
    const double pairs = (double)state.iterations() * kRoundsPerTurn * kBatch;
    state.counters["per_call_ns"] =
        benchmark::Counter(perCall * 1e9 / pairs, benchmark::Counter::kAvgThreads);
    state.counters["scoped_ns"] = benchmark::Counter(scoped * 1e9 / pairs, benchmark::Counter::kAvgThreads);
    state.counters["bump_ns"] = benchmark::Counter(bump * 1e9 / pairs, benchmark::Counter::kAvgThreads);
    state.counters["malloc_ns"] = benchmark::Counter(system * 1e9 / pairs, benchmark::Counter::kAvgThreads);
    std::string threads = " (" + std::to_string(state.threads()) + " threads)";
    if (state.thread_index() == 0)
    {
        // The per-call path's goal is its figure before the scoped cursor existed: no slower.
        RecordBenchRatio("thread temporary allocator / malloc" + threads, perCall / system, {0.6, true});
        RecordBenchRatio("thread temporary allocator, scoped / malloc" + threads, scoped / system,
                         {0.3, true});
        RecordBenchRatio("bump pointer in registers / malloc" + threads, bump / system, {0, true, true});
    }
    state.SetItemsProcessed((int64_t)pairs);
}
// Every plain new and delete of the program takes this path.
void NewDeleteLabel(benchmark::State& state)
{
    EngineAgainstBaselines<kMemNewDelete>(state, "new/delete label", {1.5, true}, {0, true});
}
} // namespace

BENCHMARK(DefaultLabel)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(ThreadTempAllocator)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(NewDeleteLabel)->Threads(1)->Threads(4)->UseRealTime();

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
