#pragma once
// Ratios of an engine path to its baseline, both measured in the same process and the same run, and
// printed together after the benchmarks with the goal each must meet.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

struct BenchRatioGoal
{
    double limit;
    bool atMost;            // true: the ratio must be at most the limit; false: at least
    bool reference = false; // a line to read the others by (say, against a limit no path reaches): no goal
};

inline std::map<std::string, std::pair<double, BenchRatioGoal>>& BenchRatios()
{
    static std::map<std::string, std::pair<double, BenchRatioGoal>> ratios;
    return ratios;
}

// The last run of a benchmark wins: Google Benchmark first runs a few short trials.
inline void RecordBenchRatio(const std::string& name, double ratio, BenchRatioGoal goal)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    BenchRatios()[name] = {ratio, goal};
}

inline void PrintBenchRatios()
{
    for (const auto& [name, entry] : BenchRatios())
    {
        const auto& [ratio, goal] = entry;
        if (goal.reference)
        {
            printf("RATIO %-48s %8.3f   (reference, no goal)\n", name.c_str(), ratio);
            continue;
        }
        bool met = goal.atMost ? ratio <= goal.limit : ratio >= goal.limit;
        printf("RATIO %-48s %8.3f   goal %s %.2f   %s\n", name.c_str(), ratio, goal.atMost ? "<=" : ">=",
               goal.limit, met ? "met" : "NOT MET");
    }
    fflush(stdout);
}

inline double BenchSecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The benchmarks the command line selects, then the ratios they recorded: the end of every main.
inline int RunBenchmarksAndPrintRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
