/*
 * Feeds one input through a memory web stream the way a download arrives, and builds valid streams
 * to start from. Set-up must run before the first input, since it creates the file system and the
 * buffer pool; tear-down stops the streams before it takes those away. Between inputs the
 * environment stays up, so a caller can check what a stream left behind.
 */
#include "Runtime/Serialize/Tests/Fuzz/WebStreamFuzz.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/FileSystem/AssetBundleFileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

void SetUpWebStreamFuzzEnvironment()
{
    CreateFileSystem();
    CreateDownloadBufferPool();
    // Held for the whole run, so what a stream leaves behind stays visible.
    GetFileSystem()->AcquireMemoryFileSystem();
}

void TearDownWebStreamFuzzEnvironment()
{
    WebStream::StopAll();
    FreeSharedLzmaDictionary();
    DestroyAssetBundleFileSystem();
    GetFileSystem()->ReleaseMemoryFileSystem();
    DestroyDownloadBufferPool();
    DestroyFileSystem();
}

int VexelFuzzWebStream(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 1)
        return 0;
    // Adding one keeps the piece from being 0, which would stall the loop: bytes 0 to 255 give 1
    // to 256.
    const size_t piece = (size_t)data[0] + 1;
    const uint8_t* download = data + 1;
    const size_t length = size - 1;

    // As the web request feeds it: pieces as they arrive, an update per piece as frames pass, then
    // the end of the request.
    WebStream* web = VexelNew<WebStream>(kMemFile, core::string(), Hash128(), 0x12345678u);
    web->AddRef();
    for (size_t at = 0; at < length; at += piece)
    {
        const size_t count = piece < length - at ? piece : length - at;
        // With piece 17 and length 40 the calls carry 17, 17 and 6 bytes, and the third has the
        // end flag.
        web->FeedData(download + at, count, at + count == length);
        WebStream::UpdateAll();
    }
    // The loop does not run for an empty download, so the end is reported here.
    if (length == 0)
        web->FeedData(download, 0, true);
    // Joined first, so the update after it sees the finished thread's results.
    web->JoinThread();
    WebStream::UpdateAll();
    web->Release();
    return 0;
}

std::vector<std::vector<uint8_t>> MakeWebStreamFuzzCorpus()
{
    using namespace WebStreamTestArchive;
    const std::vector<ArchiveFile> files = {{"CAB-fuzz", MakeContent(300, 1)},
                                            {"CAB-fuzz.resS", MakeContent(200, 2)},
                                            {"sub/empty.txt", Bytes()},
                                            {"sub/tail.bin", MakeContent(90, 3)}};
    const Bytes archive = MakeArchive(files);
    std::vector<std::vector<uint8_t>> corpus;
    for (bool compressed : {false, true})
    {
        for (uint32_t version : {2u, 3u})
        {
            StreamOptions options;
            options.compressed = compressed;
            options.version = version;
            options.levels = EntryEnds(files);
            Bytes input = {(uint8_t)(compressed ? 63 : 16)};
            const Bytes stream = MakeStream(archive, options);
            input.insert(input.end(), stream.begin(), stream.end());
            corpus.push_back(input);
        }
    }
    return corpus;
}
