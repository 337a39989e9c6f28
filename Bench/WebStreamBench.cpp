// Unpacking a 16 MiB LZMA web stream archive (eight 2 MiB files) through the web stream, fed in
// 128 KiB pieces as a fast download would be, into memory files; against decoding the same LZMA
// body with liblzma directly into a reused buffer. The ratio of the two is the stream's overhead
// (threads, download buffers, the directory and the entry files).
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <vector>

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
        MemoryManager::Get().ThreadInitialize();
        CreateFileSystem();
        CreateDownloadBufferPool();
        std::vector<ArchiveFile> files;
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
        headerSize = MakeHeader(options, 0).size();
    }
};

BenchStream& GetBenchStream()
{
    static BenchStream data;
    return data;
}

void BM_WebStreamUnpackLzma(benchmark::State& state)
{
    BenchStream& data = GetBenchStream();
    for (auto _ : state)
    {
        WebStream* web = VexelNew<WebStream>(kMemFile, core::string(), Hash128(), 0u);
        web->AddRef();
        for (size_t at = 0; at < data.stream.size(); at += kDownloadBufferSize)
        {
            const size_t count = std::min(kDownloadBufferSize, data.stream.size() - at);
            web->FeedData(data.stream.data() + at, count, at + count == data.stream.size());
        }
        web->JoinThread();
        if (web->HasError() || !web->IsReady())
            state.SkipWithError(web->GetError().c_str());
        web->Release();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.archiveSize);
}
BENCHMARK(BM_WebStreamUnpackLzma)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LzmaDecodeDirectly(benchmark::State& state)
{
    BenchStream& data = GetBenchStream();
    std::vector<uint8_t> output(262144);
    for (auto _ : state)
    {
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&stream, UINT64_MAX) != LZMA_OK)
            state.SkipWithError("decoder");
        stream.next_in = data.stream.data() + data.headerSize;
        stream.avail_in = data.stream.size() - data.headerSize;
        size_t produced = 0;
        lzma_ret result = LZMA_OK;
        while (result == LZMA_OK && produced < data.archiveSize)
        {
            stream.next_out = output.data();
            stream.avail_out = std::min(output.size(), data.archiveSize - produced);
            const size_t capacity = stream.avail_out;
            result = lzma_code(&stream, LZMA_RUN);
            produced += capacity - stream.avail_out;
            benchmark::DoNotOptimize(output.data());
        }
        lzma_end(&stream);
        if (produced != data.archiveSize)
            state.SkipWithError("short output");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.archiveSize);
}
BENCHMARK(BM_LzmaDecodeDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
