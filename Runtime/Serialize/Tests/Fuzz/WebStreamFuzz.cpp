#include "Runtime/Serialize/Tests/Fuzz/WebStreamFuzz.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"

void SetUpWebStreamFuzzEnvironment()
{
    CreateFileSystem();
    // Held for the whole run, so what a stream leaves behind stays visible.
    GetFileSystem()->AcquireMemoryFileSystem();
}

void TearDownWebStreamFuzzEnvironment()
{
    FreeSharedLzmaDictionary();
    GetFileSystem()->ReleaseMemoryFileSystem();
    DestroyFileSystem();
}

int VexelFuzzWebStream(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < 1)
        return 0;
    const size_t piece = (size_t)data[0] + 1;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;

    WebStreamHeader header;
    if (ParseWebStreamHeader(header, stream, stream + length) != kWebStreamHeaderParsed)
        return 0;
    // As the web stream makes it; a raw body without a complete size is refused there.
    FileStream* files = nullptr;
    if (header.m_Compressed)
        files = VexelNew<CompressedFileStreamMemory>(kMemFile);
    else if (header.m_CompleteSize >= header.m_HeaderSize)
    {
        UncompressedFileStream* raw = VexelNew<UncompressedFileStream>(kMemFile);
        raw->SetExpectedLength((uint64_t)header.m_CompleteSize - header.m_HeaderSize);
        files = raw;
    }
    if (files == nullptr)
        return 0;
    files->SetExpectedCrc(0x12345678);
    for (size_t at = header.m_HeaderSize; at < length && !files->HasError(); at += piece)
        files->FeedData(stream + at, piece < length - at ? piece : length - at);
    if (!files->HasError() && files->GetProcessedSize() == files->GetExpectedSize())
        files->Finish();
    VexelDelete(files, kMemFile);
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
