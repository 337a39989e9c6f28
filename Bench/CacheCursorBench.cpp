// Primitive reads and writes through the stream cursors (the inline fast path with a block
// crossing every 256 bytes), and a sequential pass over a file through the read-ahead cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/CacheReadCursor.h"
#include "Runtime/Serialize/CacheReaderFile.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheWriteCursor.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"

namespace
{
constexpr size_t kStreamSize = 4u << 20;

void ReadCursorRead32(benchmark::State& state)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_initialized(kStreamSize, 1);
    MemoryCacheReader cache(bytes);
    for (auto _ : state)
    {
        CacheReadCursor cursor;
        cursor.InitRead(cache, 0, kStreamSize);
        uint32_t sum = 0;
        for (size_t i = 0; i < kStreamSize / 4; ++i)
        {
            uint32_t value;
            cursor.Read32(&value);
            sum += value;
        }
        cursor.EndRead();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kStreamSize);
}
BENCHMARK(ReadCursorRead32);

void WriteCursorWrite32(benchmark::State& state)
{
    for (auto _ : state)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        MemoryCacheWriter cache(bytes);
        CacheWriteCursor cursor;
        cursor.InitWrite(cache);
        for (uint32_t i = 0; i < kStreamSize / 4; ++i)
            cursor.WriteValue(i);
        cursor.CompleteWriting();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kStreamSize);
}
BENCHMARK(WriteCursorWrite32);

// A sequential pass in 64-byte reads, as an object's fields are read from a serialized file.
void FileCacherReadSequential(benchmark::State& state)
{
    char path[] = "/tmp/vexel-cache-bench-XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0)
    {
        state.SkipWithError("no temporary file");
        return;
    }
    std::vector<uint8_t> content(kStreamSize, 7);
    const bool written = write(descriptor, content.data(), content.size()) == (ssize_t)content.size();
    close(descriptor);
    if (!written)
    {
        unlink(path);
        state.SkipWithError("temporary file not written");
        return;
    }
    CreateFileSystem();
    CreateAsyncReadManager();
    {
        std::vector<uint8_t> piece(64);
        for (auto _ : state)
        {
            FileCacherRead cache(path, kFileCacheBlockSize);
            CacheReadCursor cursor;
            cursor.InitRead(cache, 0, kStreamSize);
            for (size_t at = 0; at < kStreamSize; at += piece.size())
                cursor.Read(piece.data(), piece.size());
            cursor.EndRead();
            benchmark::DoNotOptimize(piece.data());
        }
    }
    DestroyAsyncReadManager();
    DestroyFileSystem();
    unlink(path);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kStreamSize);
}
BENCHMARK(FileCacherReadSequential);

// The sequential reader against memcpy, in turns on the same 4 MiB stream: the reader copies it out
// in Piece-byte reads (64: an object's fields; 4: single values) into a 4 MiB buffer, memcpy copies
// the same bytes into the same buffer in one call.
template <size_t Piece> void SequentialReaderAgainstMemcpy(benchmark::State& state, const char* name)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_initialized(kStreamSize, 1);
    MemoryCacheReader cache(bytes);
    std::vector<uint8_t> out(kStreamSize);
    double reader = 0, copy = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        CacheReadCursor cursor;
        cursor.InitRead(cache, 0, kStreamSize);
        uint8_t* to = out.data();
        for (size_t at = 0; at < kStreamSize; at += Piece)
            cursor.Read(to + at, Piece);
        cursor.EndRead();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        reader += BenchSecondsSince(start);

        start = std::chrono::steady_clock::now();
        memcpy(out.data(), bytes.data(), kStreamSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        copy += BenchSecondsSince(start);
    }
    state.counters["reader_GB/s"] = (double)kStreamSize * (double)state.iterations() / 1e9 / reader;
    state.counters["memcpy_GB/s"] = (double)kStreamSize * (double)state.iterations() / 1e9 / copy;
    // Speed relative to memcpy: at least 0.5 means at least half as fast.
    RecordBenchRatio(name, copy / reader, {0.5, false});
}
void SequentialReader64(benchmark::State& state)
{
    SequentialReaderAgainstMemcpy<64>(state, "sequential reader speed / memcpy (64-byte reads)");
}
void SequentialReader4(benchmark::State& state)
{
    SequentialReaderAgainstMemcpy<4>(state, "sequential reader speed / memcpy (4-byte reads)");
}
BENCHMARK(SequentialReader64);
BENCHMARK(SequentialReader4);
} // namespace

int main(int argc, char** argv)
{
    MemoryManager::Get().ThreadInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
