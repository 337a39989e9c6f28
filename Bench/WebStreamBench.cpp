// Unpacking a 16 MiB LZMA web stream archive (eight 2 MiB files) through the web stream, fed in
// 128 KiB pieces as a fast download would be, into memory files; against decoding the same LZMA
// body with liblzma directly into a reused buffer. The ratio of the two is the stream's overhead
// (threads, download buffers, the directory and the entry files); the RATIO line takes both in
// turns in one run.
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <chrono>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

namespace
{
using namespace WebStreamTestArchive;

struct BenchStream
{
    Bytes stream;
    size_t headerSize = 0;
    size_t archiveSize = 0;

    BenchStream()
    {
        // The memory manager, the file system and the download buffer pool are set up before the
        // first WebStream is created. They are part of this constructor, so they run once and
        // outside any timed loop.
        MemoryManager::Get().ThreadInitialize();
        CreateFileSystem();
        CreateDownloadBufferPool();
        std::vector<ArchiveFile> files;
        // The first file is 200 bytes short of 2 MiB, 2,096,952 bytes, and the other seven are
        // exactly 2,097,152.
        for (uint32_t i = 0; i < 8; ++i)
            files.push_back(
                {"CAB-bench" + std::to_string(i), MakeContent((2u << 20) - (i == 0 ? 200 : 0), i)});
        const Bytes archive = MakeArchive(files);
        archiveSize = archive.size();
        StreamOptions options;
        options.compressed = true;
        options.levels = EntryEnds(files);
        options.dictionarySize = (uint32_t)kSharedLzmaDictionarySize;
        stream = MakeStream(archive, options);
        // A header is built again with the same options just to learn its length, which tells
        // DecodeDirectly where the LZMA body starts. This relies on the length not depending on
        // the second argument.
        headerSize = MakeHeader(options, 0).size();
    }
};

// Built on the first call and shared by the three benchmarks. Each of them fetches it before its
// loop, so the slow compression isn't timed.
BenchStream& GetBenchStream()
{
    static BenchStream data;
    return data;
}

// False when the stream failed or did not become ready.
bool UnpackThroughWebStream(const BenchStream& data, core::string& error)
{
    // The reference taken here is given back by Release at the end, so the stream lives for
    // exactly one unpacking.
    WebStream* web = VexelNew<WebStream>(kMemFile, core::string(), Hash128(), 0u);
    web->AddRef();
    for (size_t at = 0; at < data.stream.size(); at += kDownloadBufferSize)
    {
        // The last argument of FeedData is true only for the final piece. A stream of 300,000
        // bytes would go in as 131,072, 131,072 and 37,856, with the flag set on the third.
        const size_t count = std::min(kDownloadBufferSize, data.stream.size() - at);
        web->FeedData(data.stream.data() + at, count, at + count == data.stream.size());
    }
    // Unpacking goes on in a thread after the last feed, so the outcome can be read only once that
    // thread has been joined.
    web->JoinThread();
    const bool unpacked = !web->HasError() && web->IsReady();
    // Copied out before Release, which may destroy the stream that holds the text.
    error = web->GetError();
    web->Release();
    return unpacked;
}

// The bytes produced.
size_t DecodeDirectly(const BenchStream& data, std::vector<uint8_t>& output)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    // The alone decoder reads the older .lzma format, and UINT64_MAX lifts its memory limit.
    // Nothing is left to free if this call fails.
    if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
        return 0;
    // All of the compressed input is offered at once, so the loop only has to renew the output
    // side.
    stream.next_in = data.stream.data() + data.headerSize;
    stream.avail_in = data.stream.size() - data.headerSize;
    size_t produced = 0;
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK && produced < data.archiveSize)
    {
        stream.next_out = output.data();
        // Capping at what is left stops the decoder from writing beyond the archive size. With
        // 600,000 bytes to go, the 262,144-byte buffer is filled twice and then takes 75,712.
        stream.avail_out = std::min(output.size(), data.archiveSize - produced);
        const size_t capacity = stream.avail_out;
        result = lzma_code(&stream, LZMA_RUN);
        // avail_out counts down as liblzma writes, so the space offered minus the space left is
        // the output of this step.
        produced += capacity - stream.avail_out;
        benchmark::DoNotOptimize(output.data());
    }
    lzma_end(&stream);
    return produced;
}

void BM_WebStreamUnpackLzma(benchmark::State& state)
{
    BenchStream& data = GetBenchStream();
    core::string error;
    for (auto _ : state)
    {
        if (!UnpackThroughWebStream(data, error))
            state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.archiveSize);
}
BENCHMARK(BM_WebStreamUnpackLzma)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LzmaDecodeDirectly(benchmark::State& state)
{
    BenchStream& data = GetBenchStream();
    // Allocated once outside the loop and overwritten by each step, so the decode pays for no
    // allocation of its own output.
    std::vector<uint8_t> output(262144);
    for (auto _ : state)
    {
        if (DecodeDirectly(data, output) != data.archiveSize)
            state.SkipWithError("short output");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.archiveSize);
}
BENCHMARK(BM_LzmaDecodeDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turns on the same bytes: the stream's speed relative to liblzma's own decode.
void BM_WebStreamAgainstLzma(benchmark::State& state)
{
    BenchStream& data = GetBenchStream();
    std::vector<uint8_t> output(262144);
    core::string error;
    double streamSeconds = 0, directSeconds = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        if (!UnpackThroughWebStream(data, error))
            state.SkipWithError(error.c_str());
        streamSeconds += BenchSecondsSince(start);

        start = std::chrono::steady_clock::now();
        if (DecodeDirectly(data, output) != data.archiveSize)
            state.SkipWithError("short output");
        directSeconds += BenchSecondsSince(start);
    }
    state.counters["stream_MB/s"] =
        (double)data.archiveSize * (double)state.iterations() / 1e6 / streamSeconds;
    state.counters["liblzma_MB/s"] =
        (double)data.archiveSize * (double)state.iterations() / 1e6 / directSeconds;
    // Both sides produce the same bytes, so the speed ratio is the inverse of the time ratio: 1.8
    // s of direct decoding against 2.0 s through the stream gives 0.9.
    RecordBenchRatio("LZMA web stream speed / liblzma decode", directSeconds / streamSeconds, {0.9, false});
}
BENCHMARK(BM_WebStreamAgainstLzma)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    return 0;
}
