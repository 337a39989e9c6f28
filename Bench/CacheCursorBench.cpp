// Primitive reads and writes through the stream cursors (the inline fast path with a block
// crossing every 256 bytes), and a sequential pass over a file through the read-ahead cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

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
} // namespace

int main(int argc, char** argv)
{
    MemoryManager::Get().ThreadInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
