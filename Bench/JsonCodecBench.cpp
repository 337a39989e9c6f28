// The game's JSON codec against nlohmann-json on one generated 1 MB document: decode (text to
// values) and encode (values to compact text), each side timed in turn within one run.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Bench/BenchRatio.h"
#include "Game/Flow/JsonCodec.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Records of a high-score and level list: keys, short texts (some escaped or not ASCII),
// integers, fractions, booleans, nulls and small nested lists.
std::string GenerateDocument(size_t bytes)
{
    // The entries are already in JSON's escaped form, because they are pasted between quotes with
    // no escaping step: the second one reaches the document as Rook \"Ace\" with its backslashes.
    static const char* kNames[] = {"Nova", "Rook \\\"Ace\\\"", "Vega\\n", "J\\u00fcrgen", "Orion", "Kai"};
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        // The product wraps at 32 bits. The low bits of such a generator repeat quickly (the
        // lowest just flips each time), so they are shifted out; without that, next() % 2 would
        // strictly alternate. Results stay below 16,777,216.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::string text = "{\"version\":3,\"records\":[";
    char buffer[512];
    // The size is tested before each record, so the text ends a little past the target rather than
    // short of it.
    for (int32_t i = 0; text.size() < bytes; ++i)
    {
        if (i > 0)
            text += ',';
        // The minus sign and the %.2e make y cover negative numbers with exponents: 0.5 is written
        // as -5.00e-01.
        snprintf(buffer, sizeof(buffer),
                 "{\"id\":%d,\"name\":\"%s %u\",\"score\":%u,\"ratio\":%.6f,\"alive\":%s,\"tag\":null,"
                 "\"waves\":[%u,%u,%u,%u],\"pos\":{\"x\":%.3f,\"y\":-%.2e}}",
                 i, kNames[next() % 6], next() % 1000, next(), (double)(next() % 100000) / 7.0,
                 next() % 2 ? "true" : "false", next() % 190, next() % 190, next() % 190, next() % 190,
                 (double)(next() % 1280) / 3.0, (double)(next() % 720) + 0.5);
        text += buffer;
    }
    text += "]}";
    return text;
}

// One document in four forms: managed and values feed the game's codec, utf8 and tree feed
// nlohmann.
struct Document
{
    std::string utf8;
    zeptoc::Ref<zeptoc::String> managed;
    zeptoc::Ref<zeptoc::Object> values;
    nlohmann::json tree;
};

Document& TheDocument()
{
    // Built on the first call, which must come after zeptoc::Initialize because managed strings
    // and objects are made here. An empty utf8 means not built yet.
    static Document document;
    if (document.utf8.empty())
    {
        document.utf8 = GenerateDocument(1 << 20);
        document.managed = zeptoc::NewStringFromUtf8(document.utf8.c_str(), document.utf8.size());
        document.values = Game::JsonCodec::Decode(document.managed.Get());
        document.tree = nlohmann::json::parse(document.utf8);
    }
    return document;
}

// Both sides must read the same values: our text, read back by nlohmann, equals its own tree.
bool SameValues(const Document& document)
{
    // Comparing parsed trees ignores differences in spelling, such as -5.00e-01 against -0.5, and
    // in key order. A null from Encode counts as a mismatch.
    zeptoc::Ref<zeptoc::String> written = Game::JsonCodec::Encode(document.values.Get());
    if (!written)
        return false;
    return nlohmann::json::parse(zeptoc::StringToUtf8(written.Get()).c_str()) == document.tree;
}

void DecodeAgainstNlohmann(benchmark::State& state)
{
    Document& document = TheDocument();
    // Checked before the timed loop. The null test comes first so that Encode is not handed a
    // missing tree.
    if (!document.values || !SameValues(document))
    {
        state.SkipWithError("the two readers disagree");
        return;
    }
    double ours = 0, theirs = 0;
    bool oursFirst = true;
    for (auto _ : state)
    {
        for (int side = 0; side < 2; ++side)
        {
            // The order swaps each iteration: ours then theirs, next time theirs then ours.
            // Neither side always gains from running second.
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = std::chrono::steady_clock::now();
            if (runOurs)
            {
                // The result goes out of scope before the clock is read, so letting go of it is
                // part of the measured time, as destroying the tree is on the other side.
                zeptoc::Ref<zeptoc::Object> values = Game::JsonCodec::Decode(document.managed.Get());
                benchmark::DoNotOptimize(values.Get());
            }
            else
            {
                nlohmann::json tree = nlohmann::json::parse(document.utf8);
                benchmark::DoNotOptimize(tree);
            }
            (runOurs ? ours : theirs) += SecondsSince(start);
        }
        oursFirst = !oursFirst;
    }
    // The library's own iteration time covers both sides, so each rate comes from its own sum: 10
    // passes over 1.05 MB in 0.1 s give about 105 MB/s.
    state.counters["ours_MB/s"] = (double)state.iterations() * (double)document.utf8.size() / ours / 1e6;
    state.counters["nlohmann_MB/s"] =
        (double)state.iterations() * (double)document.utf8.size() / theirs / 1e6;
    // Time over time: 0.5 would mean that the game's codec needed half as long.
    RecordBenchRatio("JsonCodec decode 1 MB / nlohmann parse", ours / theirs, {2.0, true});
}
BENCHMARK(DecodeAgainstNlohmann)->Unit(benchmark::kMillisecond);

void EncodeAgainstNlohmann(benchmark::State& state)
{
    Document& document = TheDocument();
    if (!document.values || !SameValues(document))
    {
        state.SkipWithError("the two readers disagree");
        return;
    }
    double ours = 0, theirs = 0;
    bool oursFirst = true;
    for (auto _ : state)
    {
        for (int side = 0; side < 2; ++side)
        {
            const bool runOurs = (side == 0) == oursFirst;
            const auto start = std::chrono::steady_clock::now();
            if (runOurs)
            {
                zeptoc::Ref<zeptoc::String> text = Game::JsonCodec::Encode(document.values.Get());
                benchmark::DoNotOptimize(text.Get());
            }
            else
            {
                // Called without an indent, dump writes compact text, which matches what Encode
                // produces.
                std::string text = document.tree.dump();
                benchmark::DoNotOptimize(text.data());
            }
            (runOurs ? ours : theirs) += SecondsSince(start);
        }
        oursFirst = !oursFirst;
    }
    RecordBenchRatio("JsonCodec encode 1 MB / nlohmann dump", ours / theirs, {2.0, true});
}
BENCHMARK(EncodeAgainstNlohmann)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/vexel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string managed = std::string(folder) + "/Managed";
    mkdir(managed.c_str(), 0755);
    zeptoc::RuntimeOptions options;
    options.managedFolder = managed.c_str();
    if (!zeptoc::Initialize(options))
        return 1;
    // rmdir removes only empty folders, so the inner one goes first.
    rmdir(managed.c_str());
    rmdir(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Drops the managed references while the runtime is still up. The static itself is destroyed
    // only after main returns, which would be after zeptoc::Shutdown.
    TheDocument() = Document();
    zeptoc::Shutdown();
    PrintBenchRatios();
    return 0;
}
