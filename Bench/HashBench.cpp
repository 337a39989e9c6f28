// Throughput of the engine's hashes on one 64 MiB buffer; CRC-32 is compared with zlib's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>
#include <zlib.h>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Hash/HashFunctions.h"
#include "Runtime/Core/Hash/SpookyHash.h"

namespace
{
// Runs each hash over the same lazily built buffer, so the reported speeds can be compared with
// one another. Each benchmark fetches the buffer before its loop, which keeps the cost of filling
// it out of the timings. The CRC comparison first checks that both libraries agree, then times
// them in turn within every iteration and records the ratio that main's runner handles at the end.
constexpr size_t kBufferSize = 64u << 20;

// Pseudo-random non-zero bytes, NUL-terminated, so the string hash can run over the same buffer.
const std::vector<uint8_t>& Buffer()
{
    static const std::vector<uint8_t> buffer = []
    {
        // The extra byte holds the terminator. The length-based hashes stop at kBufferSize and
        // never read it, while the string hash needs it to stop.
        std::vector<uint8_t> bytes(kBufferSize + 1);
        uint32_t x = 2463534242u;
        for (size_t i = 0; i < kBufferSize; ++i)
        {
            // A xorshift step maps a non-zero state to another non-zero state, so the fixed seed
            // gives the same non-repeating-looking data on every run.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Maps to 1..255: a remainder of 0 becomes 1 and 254 becomes 255. A zero here would
            // end the string hash early and inflate its reported speed.
            bytes[i] = (uint8_t)(x % 255 + 1);
        }
        bytes[kBufferSize] = 0;
        return bytes;
    }();
    return buffer;
}

uint32_t VexelCrc(const std::vector<uint8_t>& b)
{
    return Crc32End(Crc32Update(Crc32Begin(), b.data(), kBufferSize));
}

uint32_t ZlibCrc(const std::vector<uint8_t>& b)
{
    // The cast to zlib's 32-bit length is lossless, since the buffer is 67108864 bytes.
    return (uint32_t)crc32(0L, b.data(), (uInt)kBufferSize);
}

// Uses decimal gigabytes and must be called after the loop, when iterations() is final. Ten passes
// in 0.5 s give 0.67108864 / 0.5, about 1.34 GB/s.
void SetGigabytesPerSecond(benchmark::State& state, double seconds)
{
    state.counters["GB/s"] =
        benchmark::Counter((double)kBufferSize * (double)state.iterations() / 1e9 / seconds);
}

void BM_Crc32(benchmark::State& state)
{
    const std::vector<uint8_t>& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(VexelCrc(b));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBufferSize);
}

void BM_Crc32Zlib(benchmark::State& state)
{
    const std::vector<uint8_t>& b = Buffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZlibCrc(b));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBufferSize);
}

// Times both on the same buffer in the same run: ratio = engine time / zlib time (1 = as fast as zlib).
void BM_Crc32TimeRatioToZlib(benchmark::State& state)
{
    const std::vector<uint8_t>& b = Buffer();
    // A speed ratio means nothing if the results differ, so a mismatch ends the benchmark before
    // anything is timed or recorded.
    if (VexelCrc(b) != ZlibCrc(b))
    {
        state.SkipWithError("CRC-32 differs from zlib's");
        return;
    }
    double vexelSeconds = 0, zlibSeconds = 0;
    for (auto _ : state)
    {
        // Alternating within each iteration spreads clock-speed changes and other load over both
        // sides; t1 ends one interval and starts the next.
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(VexelCrc(b));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ZlibCrc(b));
        const auto t2 = std::chrono::steady_clock::now();
        vexelSeconds += std::chrono::duration<double>(t1 - t0).count();
        zlibSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // This counter compares times, while the recorded ratio is its inverse: 2 s against zlib's 3 s
    // gives 0.67 here and 1.5 there.
    state.counters["ratio"] = vexelSeconds / zlibSeconds;
    // Speed relative to zlib: at least 1 means at least as fast.
    RecordBenchRatio("CRC-32 speed / zlib crc32", zlibSeconds / vexelSeconds, {1.0, false});
    state.counters["vexel_GB/s"] = (double)kBufferSize * (double)state.iterations() / 1e9 / vexelSeconds;
    state.counters["zlib_GB/s"] = (double)kBufferSize * (double)state.iterations() / 1e9 / zlibSeconds;
}

void BM_HashStringFNV1a(benchmark::State& state)
{
    const std::vector<uint8_t>& b = Buffer();
    const char* text = reinterpret_cast<const char*>(b.data());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(HashStringFNV1a(text));
    SetGigabytesPerSecond(state,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBufferSize);
}

void BM_SpookyHash128(benchmark::State& state)
{
    const std::vector<uint8_t>& b = Buffer();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        // Set again on every pass, so each one hashes with the same starting values instead of the
        // previous result.
        uint64_t h1 = 1, h2 = 2;
        SpookyHash128(b.data(), kBufferSize, &h1, &h2);
        benchmark::DoNotOptimize(h1);
        benchmark::DoNotOptimize(h2);
    }
    SetGigabytesPerSecond(state,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kBufferSize);
}
} // namespace

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32TimeRatioToZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashStringFNV1a)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpookyHash128)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return RunBenchmarksAndPrintRatios(argc, argv);
}
