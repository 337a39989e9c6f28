#pragma once
// The main of the game's benchmarks that run on a constructed core: the managed runtime up, the
// benchmark's scene built on it and published through `current`, the benchmarks run, the scene and
// the runtime gone, then the ratios. A runtime that does not start fails the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "Bench/BenchGameRuntime.h"
#include "Bench/BenchRatio.h"

template <class Scene> int RunGameBenchmarks(int argc, char** argv, Scene*& current)
{
    BenchGameRuntime runtime;
    if (!runtime.Start())
    {
        fprintf(stderr, "the managed runtime did not start\n");
        return 1;
    }
    {
        Scene scene;
        current = &scene;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        current = nullptr;
    }
    runtime.Stop();
    PrintBenchRatios();
    return 0;
}

// Two sides of equal work timed in turn, the one going first swapped every call, so neither always
// runs on the other's warm caches. A side's preparation runs just before it, outside its time; the
// seconds add up in `first` and `second`.
struct BenchAlternation
{
    double first = 0.0, second = 0.0;
    bool firstLeads = true;

    template <class PA, class A, class PB, class B>
    void Run(PA&& prepareA, A&& sideA, PB&& prepareB, B&& sideB)
    {
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool runA = (turn == 0) == firstLeads;
            if (runA)
                prepareA();
            else
                prepareB();
            const auto start = std::chrono::steady_clock::now();
            if (runA)
                sideA();
            else
                sideB();
            benchmark::ClobberMemory();
            (runA ? first : second) += BenchSecondsSince(start);
        }
        firstLeads = !firstLeads;
    }

    template <class A, class B> void Run(A&& sideA, B&& sideB)
    {
        Run([] {}, sideA, [] {}, sideB);
    }
};
