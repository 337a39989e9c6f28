// The asset bundle registry: 100,000 bundles registered under scattered names, each found once, then
// removed in another order; against a std::map of the same names doing the same, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Serialize/Loading/AssetBundleManager.h"

namespace
{
constexpr size_t kBundles = 100000;

struct Names
{
    std::vector<core::string> engine;
    std::vector<std::string> plain;
    std::vector<size_t> addOrder;
    std::vector<size_t> removeOrder;
};

const Names& TheNames()
{
    static const Names names = []
    {
        Names n;
        char text[32];
        for (size_t i = 0; i < kBundles; ++i)
        {
            snprintf(text, sizeof(text), "bundles/level%06zu", i);
            n.engine.emplace_back(text);
            n.plain.emplace_back(text);
            // Two strides coprime with the count: every name once, in scattered orders.
            n.addOrder.push_back((i * 7919) % kBundles);
            n.removeOrder.push_back((i * 30011) % kBundles);
        }
        return n;
    }();
    return names;
}

std::vector<AssetBundleInfo>& Bundles()
{
    static std::vector<AssetBundleInfo> bundles(kBundles);
    return bundles;
}

double RunEngine()
{
    const Names& n = TheNames();
    std::vector<AssetBundleInfo>& bundles = Bundles();
    AssetBundleManager manager;
    const auto start = std::chrono::steady_clock::now();
    for (size_t k : n.addOrder)
        manager.AddBundle(n.engine[k], &bundles[k]);
    for (size_t k : n.addOrder)
        benchmark::DoNotOptimize(manager.FindBundle(n.engine[k]));
    for (size_t k : n.removeOrder)
        manager.RemoveBundle(n.engine[k]);
    const double seconds = BenchSecondsSince(start);
    if (manager.GetBundleCount() != 0)
        fprintf(stderr, "%zu bundles left registered\n", manager.GetBundleCount());
    return seconds;
}

double RunPlainMap()
{
    const Names& n = TheNames();
    std::vector<AssetBundleInfo>& bundles = Bundles();
    std::map<std::string, AssetBundleInfo*> map;
    const auto start = std::chrono::steady_clock::now();
    for (size_t k : n.addOrder)
        map.emplace(n.plain[k], &bundles[k]);
    for (size_t k : n.addOrder)
        benchmark::DoNotOptimize(map.find(n.plain[k]));
    for (size_t k : n.removeOrder)
        map.erase(n.plain[k]);
    return BenchSecondsSince(start);
}

// The names and bundles are made before any run is timed (or counted by callgrind).
void MakeInputs()
{
    TheNames();
    Bundles();
}

void BM_RegisterFindRemove100000Bundles(benchmark::State& state)
{
    MakeInputs();
    double seconds = 0;
    for (auto _ : state)
        seconds += RunEngine();
    state.counters["s_per_run"] = seconds / (double)state.iterations();
}

void BM_RegisterFindRemove100000BundlesStdMap(benchmark::State& state)
{
    MakeInputs();
    double seconds = 0;
    for (auto _ : state)
        seconds += RunPlainMap();
    state.counters["s_per_run"] = seconds / (double)state.iterations();
}

// Both in the same iterations: ratio = registry time / std::map time.
void BM_RegistryTimeRatioToStdMap(benchmark::State& state)
{
    MakeInputs();
    double engine = 0, plain = 0;
    for (auto _ : state)
    {
        engine += RunEngine();
        plain += RunPlainMap();
    }
    state.counters["ratio"] = engine / plain;
    // The registry adds a lock and each bundle's asset index to the map's work.
    RecordBenchRatio("bundle registry 100,000 add/find/remove / std::map", engine / plain, {2.0, true});
}
} // namespace

BENCHMARK(BM_RegisterFindRemove100000Bundles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterFindRemove100000BundlesStdMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistryTimeRatioToStdMap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksAndPrintRatios(argc, argv);
}
