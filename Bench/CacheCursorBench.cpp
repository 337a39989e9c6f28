// Primitive reads and writes through the stream cursors (the inline fast path; an array in memory is
// read whole, a file through 256-byte blocks), and a sequential pass over a file through the
// read-ahead cache.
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

// Keeps a value alive in a register without touching memory: both sides of a comparison consume
// each read this way, so neither is vectorised away and neither pays for a memory barrier.
template <class T> inline void ConsumeInRegister(T value)
{
    asm volatile("" : : "r"(value));
}
// The same for a record in memory: the bytes must be there, nothing else is clobbered.
template <class T> inline void ConsumeInMemory(const T& value)
{
    asm volatile("" : : "m"(value));
}

template <size_t Piece> struct PieceOf
{
    uint8_t bytes[Piece];
};

// One pass of the reader over the stream in Piece-byte reads into a local, consumed as a value. The
// run holds the read range in locals, as the serializer's typed reads of an array do.
template <size_t Piece> void ReaderIntoLocal(MemoryCacheReader& cache)
{
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, kStreamSize);
    CacheReadCursor::ReadRange range = cursor.OpenRange();
    for (size_t at = 0; at < kStreamSize; at += Piece)
    {
        if constexpr (Piece == 4)
        {
            uint32_t value;
            cursor.ReadValue(range, value);
            ConsumeInRegister(value);
        }
        else
        {
            PieceOf<Piece> piece;
            cursor.Read(range, piece.bytes, Piece);
            ConsumeInMemory(piece);
        }
    }
    cursor.CloseRange(range);
    cursor.EndRead();
}

// The same number of Piece-byte memcpy calls into a local, straight from the stream's bytes.
template <size_t Piece> void MemcpyIntoLocal(const uint8_t* bytes)
{
    for (size_t at = 0; at < kStreamSize; at += Piece)
    {
        if constexpr (Piece == 4)
        {
            uint32_t value;
            memcpy(&value, bytes + at, 4);
            ConsumeInRegister(value);
        }
        else
        {
            PieceOf<Piece> piece;
            memcpy(piece.bytes, bytes + at, Piece);
            ConsumeInMemory(piece);
        }
    }
}

// The sequential reader against memcpy, in turns on the same 4 MiB stream. Two comparisons:
// - into a buffer: the reader copies the stream out in Piece-byte reads (64: an object's fields; 4:
//   single values) into a 4 MiB buffer, one bulk memcpy copies the same bytes into the same buffer
//   (the limit of any copy);
// - into a local: the reader reads Piece bytes at a time into a local, as the serializer reads a
//   value, against the same number of Piece-byte memcpy calls into a local.
template <size_t Piece>
void SequentialReaderAgainstMemcpy(benchmark::State& state, const char* bulkName, const char* localName,
                                   double goal)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_initialized(kStreamSize, 1);
    MemoryCacheReader cache(bytes);
    std::vector<uint8_t> out(kStreamSize);
    double reader = 0, copy = 0, readerLocal = 0, copyLocal = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        CacheReadCursor cursor;
        cursor.InitRead(cache, 0, kStreamSize);
        uint8_t* to = out.data();
        CacheReadCursor::ReadRange range = cursor.OpenRange();
        for (size_t at = 0; at < kStreamSize; at += Piece)
            cursor.Read(range, to + at, Piece);
        cursor.CloseRange(range);
        cursor.EndRead();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        reader += BenchSecondsSince(start);

        start = std::chrono::steady_clock::now();
        memcpy(out.data(), bytes.data(), kStreamSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        copy += BenchSecondsSince(start);

        start = std::chrono::steady_clock::now();
        ReaderIntoLocal<Piece>(cache);
        benchmark::ClobberMemory();
        readerLocal += BenchSecondsSince(start);

        start = std::chrono::steady_clock::now();
        MemcpyIntoLocal<Piece>(bytes.data());
        benchmark::ClobberMemory();
        copyLocal += BenchSecondsSince(start);
    }
    const double gigabytes = (double)kStreamSize * (double)state.iterations() / 1e9;
    state.counters["reader_GB/s"] = gigabytes / reader;
    state.counters["memcpy_GB/s"] = gigabytes / copy;
    state.counters["reader_local_GB/s"] = gigabytes / readerLocal;
    state.counters["memcpy_local_GB/s"] = gigabytes / copyLocal;
    // Speeds relative to memcpy: at least 0.5 means at least half as fast. The goal is set against
    // the same calls into a local; the bulk copy is the limit of any copy, for reference.
    RecordBenchRatio(bulkName, copy / reader, {goal, false, true});
    RecordBenchRatio(localName, copyLocal / readerLocal, {goal, false});
}
void SequentialReader64(benchmark::State& state)
{
    SequentialReaderAgainstMemcpy<64>(state, "sequential reader speed / memcpy (64-byte reads)",
                                      "sequential reader speed / 64-byte memcpy to a local", 0.7);
}
void SequentialReader4(benchmark::State& state)
{
    SequentialReaderAgainstMemcpy<4>(state, "sequential reader speed / memcpy (4-byte reads)",
                                     "sequential reader speed / 4-byte memcpy to a local", 0.5);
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
