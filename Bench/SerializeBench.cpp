// Reading 64 MiB of typical object data (records with arrays, strings and references) through the
// stream reader kinds, against memcpy of the same bytes and fread of the same bytes from a file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"

namespace
{
// 64 * 1,048,576 = 67,108,864 bytes. It is a lower limit: records are written whole until the
// position reaches it, so the stream runs slightly past.
constexpr size_t kDataSize = 64u << 20;

// A component-like record: a few values, a name, a float array, references and keyframes.
struct BenchRecord
{
    // The field order in Transfer is also the byte layout that MakeSwappedCopy walks by hand. A
    // field added, removed or moved here needs the same change there.
    int32_t m_Layer = 0;
    float m_Position[3] = {};
    bool m_Enabled = false;
    core::string m_Name;
    PPtr<Object> m_GameObject;
    dynamic_array<float> m_Weights{kMemSerialization};
    dynamic_array<PPtr<Object>> m_Children{kMemSerialization};
    dynamic_array<Keyframe> m_Keys{kMemSerialization};

    static const char* GetTypeString() { return "BenchRecord"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Layer, "m_Layer");
        transfer.Transfer(m_Position[0], "x");
        transfer.Transfer(m_Position[1], "y");
        transfer.Transfer(m_Position[2], "z");
        transfer.Transfer(m_Enabled, "m_Enabled");
        transfer.Align();
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_GameObject, "m_GameObject");
        transfer.Transfer(m_Weights, "m_Weights");
        transfer.Transfer(m_Children, "m_Children");
        transfer.Transfer(m_Keys, "m_Keys");
    }
};

// Holds the stream in both byte orders and a temporary file with the same bytes. The number of
// records is kept separately because the stream has no count of its own.
struct BenchData
{
    dynamic_array<uint8_t> bytes{kMemSerialization};
    dynamic_array<uint8_t> swapped{kMemSerialization};
    size_t recordCount = 0;
    std::string path;

    BenchData()
    {
        MemoryManager::Get().ThreadInitialize();
        BenchRecord record;
        record.m_Name = "Enemy_Ship_17";
        record.m_GameObject.SetInstanceID(1234);
        for (int i = 0; i < 16; ++i)
            record.m_Weights.push_back((float)i * 0.5f);
        for (int i = 0; i < 4; ++i)
            record.m_Children.push_back(PPtr<Object>(2 * i + 10));
        for (int i = 0; i < 8; ++i)
            record.m_Keys.push_back(Keyframe((float)i, (float)(i * i)));

        MemoryCacheWriter cache(bytes);
        SequentialBinaryWriter writer(0);
        writer.GetCursor().InitWrite(cache);
        // With the contents above a record takes 304 bytes: 16 for layer and position, 4 for the
        // bool, 20 for the name, 12 for the reference, 68 for weights, 52 for children and 132 for
        // keys. The loop therefore stops after 220,753 records.
        while (writer.GetCursor().GetPosition() < kDataSize)
        {
            record.m_Layer = (int32_t)recordCount;
            writer.Transfer(record, "Base");
            ++recordCount;
        }
        // Has to come before the swapped copy and the file, which both use bytes as the complete
        // stream.
        writer.CompleteWriting();
        MakeSwappedCopy();

        char name[] = "/tmp/vexel-serialize-bench-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0)
        {
            // The result is not examined here. BM_Fread compares its read with the full size, so
            // an incomplete file shows up there as a short read.
            const ssize_t written = write(fd, bytes.data(), bytes.size());
            (void)written;
            close(fd);
        }
    }
    ~BenchData() { unlink(path.c_str()); }

    // The same records in the other byte order: every 4-byte word reversed except characters and the
    // bool, which are single bytes. Rebuilt field by field from the known layout.
    void MakeSwappedCopy()
    {
        swapped.assign(bytes.begin(), bytes.end());
        uint8_t* p = swapped.data();
        size_t at = 0;
        auto word = [&]()
        {
            std::reverse(p + at, p + at + 4);
            at += 4;
        };
        // Reads the number before reversing it, because the loops need it in the host's order
        // while the copy needs it swapped.
        auto count = [&]()
        {
            int32_t n;
            std::memcpy(&n, p + at, 4);
            word();
            return n;
        };
        for (size_t r = 0; r < recordCount; ++r)
        {
            // The layer and the three position floats.
            for (int i = 0; i < 4; ++i)
                word();
            at += 4; // bool and padding
            // Skips the characters, which have no byte order, and their padding up to a multiple
            // of 4. The 13 characters of the name take (13 + 3) & ~3 = 16 bytes.
            at += ((size_t)count() + 3) & ~(size_t)3;
            // A reference is a 4-byte word followed by an 8-byte value. Each is reversed over its
            // own width, since reversing all 12 bytes at once would exchange them.
            word();
            std::reverse(p + at, p + at + 8);
            at += 8;
            // count() sits in the initialiser, so it runs once and leaves the cursor on the first
            // element.
            for (int32_t n = count(), i = 0; i < n; ++i)
                word();
            for (int32_t n = count(), i = 0; i < n; ++i)
            {
                word();
                std::reverse(p + at, p + at + 8);
                at += 8;
            }
            // A key is four words here, so 8 keys make 32 reversals.
            for (int32_t n = count(), i = 0; i < 4 * n; ++i)
                word();
        }
    }
};

BenchData& Data()
{
    static BenchData data;
    return data;
}

// Shared body of the reader benchmarks. The bytes, the reader type and the flags have to belong
// together: swapped data needs the swapping reader and its flag.
template <class Reader>
void ReadAll(benchmark::State& state, const dynamic_array<uint8_t>& bytes, uint32_t flags)
{
    BenchData& data = Data();
    // Reused for all records, so after the first one the loop mostly overwrites storage that is
    // already there.
    BenchRecord record;
    for (auto _ : state)
    {
        MemoryCacheReader cache(bytes);
        Reader reader(flags, kMemSerialization);
        reader.GetCursor().InitRead(cache, 0, bytes.size());
        for (size_t i = 0; i < data.recordCount; ++i)
            reader.Transfer(record, "Base");
        // Checked once per pass, after all records, so the check adds nothing to the cost per
        // record.
        if (reader.HasFailed())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(reader.GetCursor().EndRead());
        benchmark::DoNotOptimize(record.m_Layer);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
}

void BM_SequentialBinaryReader(benchmark::State& state)
{
    ReadAll<SequentialBinaryReader>(state, Data().bytes, 0);
}
BENCHMARK(BM_SequentialBinaryReader)->Unit(benchmark::kMillisecond);

void BM_SwappedBinaryReader(benchmark::State& state)
{
    ReadAll<SwappedBinaryReader>(state, Data().swapped, kTransferSwapEndian);
}
BENCHMARK(BM_SwappedBinaryReader)->Unit(benchmark::kMillisecond);

void BM_SequentialBinaryWriter(benchmark::State& state)
{
    BenchData& data = Data();
    // Filled from the first record of the stream, so the writer gets the same array and string
    // lengths as the original data.
    BenchRecord record;
    {
        MemoryCacheReader cache(data.bytes);
        SequentialBinaryReader reader(0, kMemSerialization);
        reader.GetCursor().InitRead(cache, 0, data.bytes.size());
        reader.Transfer(record, "Base");
        reader.GetCursor().EndRead();
    }
    dynamic_array<uint8_t> out(kMemSerialization);
    for (auto _ : state)
    {
        out.clear();
        MemoryCacheWriter cache(out);
        SequentialBinaryWriter writer(0);
        writer.GetCursor().InitWrite(cache);
        for (size_t i = 0; i < data.recordCount; ++i)
            writer.Transfer(record, "Base");
        writer.CompleteWriting();
        benchmark::DoNotOptimize(out.data());
    }
    // The input's size stands for the output's: the same number of records is written, each with
    // the same lengths.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.bytes.size());
}
BENCHMARK(BM_SequentialBinaryWriter)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    BenchData& data = Data();
    dynamic_array<uint8_t> out(kMemSerialization);
    // Filling the buffer touches its memory before the loop, so first-use page faults are not
    // charged to the copy.
    out.resize_initialized(data.bytes.size(), 0);
    for (auto _ : state)
    {
        std::memcpy(out.data(), data.bytes.data(), data.bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.bytes.size());
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The file is in the page cache after the first pass: this is the cost of the system call path.
void BM_Fread(benchmark::State& state)
{
    BenchData& data = Data();
    dynamic_array<uint8_t> out(kMemSerialization);
    out.resize_initialized(data.bytes.size(), 0);
    for (auto _ : state)
    {
        // Opening and closing are inside the loop, so they count as part of the file path's cost.
        FILE* file = std::fopen(data.path.c_str(), "rb");
        if (file == nullptr)
        {
            state.SkipWithError("cannot open the data file");
            // Leaves the loop at once, as there is no file to read or close.
            break;
        }
        const size_t read = std::fread(out.data(), 1, out.size(), file);
        std::fclose(file);
        if (read != out.size())
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.bytes.size());
}
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
