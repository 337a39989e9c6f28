// The cost of one call into managed code through the runtime (ScriptingInvocation, with no
// arguments and with four) against calling the same C++ member function directly.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Bench/BenchManagedRuntime.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// The managed class whose methods are called both directly and through the runtime. The bodies are
// tiny, so the cost of the call dominates.
struct Counter : zeptoc::Object
{
    int64_t m_Total;

    void Tick() { ++m_Total; }
    // The float is cut towards zero before it is added. With the benchmark's arguments 1, 2.0,
    // true and 3 the total grows by 1 + 2 + 1 + 3 = 7.
    void Add(int32_t a, float b, bool c, int32_t d) { m_Total += a + (int64_t)b + (c ? 1 : 0) + d; }
};

struct Runtime
{
    ScriptingMethodHandle tick;
    ScriptingMethodHandle add;
    ScriptingObjectPtr target = nullptr;
    Counter* counter = nullptr;

    Runtime()
    {
        StartBenchManagedRuntime();
        zeptoc::Image* image = zeptoc::CreateImage("Bench.dll");
        zeptoc::ClassBuilder<Counter> counterClass(image, "Bench", "Counter");
        counterClass.Method<&Counter::Tick>("Tick").Method<&Counter::Add>("Add");
        // Methods are found by name and parameter count. Doing it once here keeps the lookup out
        // of the timed loops.
        tick = Scripting::FindMethod(counterClass.Get(), "Tick", 0);
        add = Scripting::FindMethod(counterClass.Get(), "Add", 4);
        target = Scripting::NewObject(counterClass.Get());
        // Keeps the object alive, since target and counter are plain pointers to it.
        Scripting::NewGCHandle(target);
        counter = static_cast<Counter*>(ToManaged(target));
    }
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

void BM_DirectCallNoArguments(benchmark::State& state)
{
    Counter* counter = GetRuntime().counter;
    for (auto _ : state)
    {
        // Hides the pointer's value from the compiler, so it cannot merge the calls into one
        // addition.
        benchmark::DoNotOptimize(counter);
        counter->Tick();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectCallNoArguments);

void BM_InvocationNoArguments(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    for (auto _ : state)
    {
        // Built inside the loop on purpose: setting up the invocation is part of what one call
        // costs.
        ScriptingInvocationNoArgs invocation(runtime.tick);
        invocation.m_Object = runtime.target;
        benchmark::DoNotOptimize(invocation.InvokeDiscardingException());
    }
}
BENCHMARK(BM_InvocationNoArguments);

void BM_DirectCallFourArguments(benchmark::State& state)
{
    Counter* counter = GetRuntime().counter;
    int32_t a = 1;
    for (auto _ : state)
    {
        // Keeps this argument from being treated as a known constant.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(counter);
        counter->Add(a, 2.0f, true, 3);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectCallFourArguments);

void BM_InvocationFourArguments(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    for (auto _ : state)
    {
        ScriptingInvocation invocation(runtime.add);
        invocation.m_Object = runtime.target;
        // Arguments are pushed in the order of Add's parameters, and their types must match it:
        // int, float, bool, int.
        invocation.Arguments().AddInt(1);
        invocation.Arguments().AddFloat(2.0f);
        invocation.Arguments().AddBoolean(true);
        invocation.Arguments().AddInt(3);
        benchmark::DoNotOptimize(invocation.InvokeChecked());
    }
}
BENCHMARK(BM_InvocationFourArguments);
} // namespace

BENCHMARK_MAIN();
