// Web streams: the header, feeding in pieces, the levels, the LZMA stage, the CRC, stopping, the
// download-cache form and its fall-back to memory, and the refusal of bad input.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/FileSystem/AssetBundleFileSystem.h"
#include "Runtime/Serialize/FileSystem/DiskCache.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/Watchdog.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace WebStreamTesting
{
using WebStreamTestArchive::ArchiveFile;
using WebStreamTestArchive::Bytes;
using WebStreamTestArchive::CompressLzma;
using WebStreamTestArchive::EntryEnds;
using WebStreamTestArchive::MakeArchive;
using WebStreamTestArchive::MakeContent;
using WebStreamTestArchive::MakeHeader;
using WebStreamTestArchive::MakeStream;
using WebStreamTestArchive::StreamOptions;

namespace
{
// A file that can't be read comes back as "<unreadable>" instead of failing here, so the
// comparison in the calling test fails and shows that text.
std::string ReadWholeFile(const std::string& path)
{
    core::string text;
    if (!ReadStringFromFile(&text, path.c_str()))
        return "<unreadable>";
    // The size is passed along because the contents are binary: a string built from the pointer
    // alone would end at the first zero byte.
    return std::string(text.c_str(), text.size());
}

// Keeps zero bytes, so generated content can be compared directly with what ReadWholeFile returns.
std::string AsString(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Threads of this process whose name starts with the given text.
int CountThreadsNamed(const char* prefix)
{
    // Linux lists one folder per thread under /proc/self/task, and the comm file in it holds the
    // thread's name.
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    // -1 sets an unreadable task list apart from a count of zero threads.
    if (tasks == nullptr)
        return -1;
    while (dirent* task = readdir(tasks))
    {
        // Skips the "." and ".." entries, which are no threads.
        if (task->d_name[0] == '.')
            continue;
        // A thread may end between readdir and this open. The name then stays empty, matches no
        // non-empty prefix, and the thread counts as gone.
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // rfind with position 0 can match at the start only, so this is a prefix test. Linux keeps
        // at most 15 characters of a thread name; "WebStreamDecomp" has exactly 15, and a longer
        // prefix would match nothing.
        if (name.rfind(prefix, 0) == 0)
            ++count;
    }
    closedir(tasks);
    return count;
}

// Three files: a serialized file, its resource side file and a text in a subfolder; over one
// download buffer in total, so levels come free while the stream is fed.
std::vector<ArchiveFile> ThreeFiles()
{
    // The names have 12, 17 and 15 characters, so the directory takes 4 + 21 + 26 + 24 = 75 bytes
    // and EntryEnds gives 100075, 250075 and 310075. The first name also becomes the name of the
    // memory folder, and other tests count on the 310000 data bytes and on this order.
    return {{"CAB-0123abcd", MakeContent(100000, 1)},
            {"CAB-0123abcd.resS", MakeContent(150000, 2)},
            {"extra/notes.txt", MakeContent(60000, 3)}};
}

// One running CRC over the entries' data in directory order, as if they were a single block. The
// directory bytes are left out, so names and offsets don't affect the value.
uint32_t EntriesCrc(const std::vector<ArchiveFile>& files)
{
    uint32_t crc = Crc32Begin();
    for (const ArchiveFile& file : files)
        crc = Crc32Update(crc, file.data.data(), file.data.size());
    return Crc32End(crc);
}

// Gives each test its own file system, download buffer pool and disk cache root. The order of the
// calls matters in both directions: streams use all of these from their own threads, so they have
// to end before anything beneath them is destroyed.
class WebStreamFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        CreateDownloadBufferPool();
        // A manager left from earlier use is dropped before the root changes. The tests call
        // GetDiskCacheManager only after this, so the cache they get lies in the temporary folder.
        DestroyDiskCacheManager();
        SetDiskCacheRootOverride(m_Temp.Join("VexelCache").c_str());
    }

    void TearDown() override
    {
        // Streams stop first: a thread still running would otherwise use buffers and files while
        // they are being destroyed. The rest goes in the reverse order of SetUp, the cache manager
        // and pool before the file system.
        WebStream::StopAll();
        DestroyDiskCacheManager();
        SetDiskCacheRootOverride(nullptr);
        DestroyDownloadBufferPool();
        DestroyAssetBundleFileSystem();
        DestroyFileSystem();
    }

    // Takes one reference for the caller, which each test gives back with Release. An empty cache
    // address selects the in-memory form, an address the download-cache form; the default crc of 0
    // is what tests pass when they expect no CRC error.
    static WebStream* NewStream(const core::string& cacheAddress = core::string(), uint32_t crc = 0)
    {
        WebStream* web = VexelNew<WebStream>(kMemFile, cacheAddress, Hash128(), crc);
        web->AddRef();
        return web;
    }

    // The levels whose byte counts the file stream has processed.
    static int32_t LevelsDue(WebStream* web, const std::vector<uint32_t>& levels)
    {
        // There may be no file stream yet, for instance before the header has been read; that
        // counts as zero bytes processed.
        FileStream* files = web->GetFileStream();
        const uint64_t processed = files != nullptr ? files->GetProcessedSize() : 0;
        int32_t due = 0;
        // Stops at the first level not reached, so the table has to ascend. With levels 100075,
        // 250075 and 310075 and 262000 bytes processed, the result is 2.
        while (due < (int32_t)levels.size() && levels[due] <= processed)
            ++due;
        return due;
    }

    // Feeds the download in pieces. Whenever a download buffer has filled, it waits until the
    // thread has processed it, updates, and checks the levels against the processed byte count.
    // The last piece is fed without waiting, then the thread is joined.
    static void FeedInPieces(WebStream* web, const Bytes& stream, size_t piece,
                             const std::vector<uint32_t>& levels, std::vector<int32_t>& levelsSeen,
                             bool expectLevelsBeforeFinish = true)
    {
        size_t fed = 0;
        while (fed < stream.size())
        {
            // The last piece is cut to what remains, and fed + count then equals the stream size,
            // which is what marks it as last.
            const size_t count = piece < stream.size() - fed ? piece : stream.size() - fed;
            const bool last = fed + count == stream.size();
            web->FeedData(stream.data() + fed, count, last);
            const size_t before = fed;
            fed += count;
            // Equal quotients mean this piece filled no buffer, so there is nothing new to wait
            // for. With pieces of 7, going from 3 bytes before a buffer boundary to 4 bytes after
            // it changes the quotient and leads on to the checks.
            if (last || before / kDownloadBufferSize == fed / kDownloadBufferSize)
                continue;
            // A buffer that is only partly filled stays in flight until more data comes, so
            // waiting for zero would time out unless the fed bytes end exactly on a buffer
            // boundary.
            const int32_t partial = fed % kDownloadBufferSize != 0 ? 1 : 0;
            // Once the full buffers are done the thread has nothing to work on, so the processed
            // count holds still while it is compared with the levels. Without this wait the two
            // could differ by chance.
            ASSERT_TRUE(WaitUntil([&] { return web->GetBuffersInFlight() <= partial; }));
            web->Update();
            ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
            EXPECT_EQ(web->GetLevelsAvailable(), expectLevelsBeforeFinish ? LevelsDue(web, levels) : 0)
                << "after " << fed << " bytes";
            levelsSeen.push_back(web->GetLevelsAvailable());
        }
        // Callers check the final levels and the error right after this, without another Update.
        web->JoinThread();
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so the cache root
    // exists for as long as the cache manager may use it.
    TempFolder m_Temp;
};
} // namespace

TEST(WebStreamHeaderTest, ParsesOrRefusesEachForm)
{
    // With two levels a version 1 header has 60 bytes: 32 up to the header size field, 4 for that
    // field, 8 for the two level counts and 16 for the table. Version 2 adds the complete size (64
    // bytes), version 3 one more field (68 bytes).
    StreamOptions v1;
    v1.version = 1;
    v1.levels = {10, 20};
    StreamOptions v2 = v1;
    v2.version = 2;
    StreamOptions v3 = v1;
    v3.version = 3;
    StreamOptions tooFewLevels = v3;
    tooFewLevels.levelsNeeded = 3;

    const Bytes headerV1 = MakeHeader(v1, 100);
    const Bytes headerV2 = MakeHeader(v2, 100);
    const Bytes headerV3 = MakeHeader(v3, 100);
    EXPECT_EQ(headerV2.size(), headerV1.size() + 4);
    EXPECT_EQ(headerV3.size(), headerV1.size() + 8);

    // A level table that claims more levels than the header can hold: nothing may be sized by it.
    Bytes hugeLevelCount = headerV3;
    // Counted back from the end: 8 bytes of trailing fields, 16 of level table, 4 for the count
    // itself. 68 - 28 = 40, and as numbers are big-endian, 0x7f in the first byte turns the count
    // 2 into 0x7f000002.
    const size_t levelCountAt = headerV3.size() - 8 - 16 - 4;
    hugeLevelCount[levelCountAt] = 0x7f;
    // A header size smaller than the fields before it.
    Bytes shortHeaderSize = headerV3;
    // The header size comes right before levelsNeeded, at 40 - 8 = 32. Its low byte, at 35, is set
    // to 8, far less than the 36 bytes already read by then.
    const size_t headerSizeAt = levelCountAt - 8;
    shortHeaderSize[headerSizeAt + 3] = 8;
    shortHeaderSize[headerSizeAt + 2] = 0;
    // A complete size smaller than the header.
    Bytes smallCompleteSize = headerV3;
    for (size_t i = 0; i < 4; ++i)
        smallCompleteSize[headerV3.size() - 8 + i] = 0;
    // The complete size fills bytes 60 to 63; clearing them and setting the last leaves 1.
    smallCompleteSize[headerV3.size() - 5] = 1;

    struct Case
    {
        const char* name;
        Bytes data;
        int32_t result;
        uint32_t completeSize;
    };
    // The length is given so that the zero byte belongs to the text; the literal alone would lose
    // it.
    const std::string notVexel = std::string("HTTP/1.1\0", 9);
    const Case cases[] = {
        {"not a web stream", Bytes(notVexel.begin(), notVexel.end()), kWebStreamHeaderInvalid, 0},
        {"signature without its zero byte yet", Bytes({'V', 'e', 'x', 'e', 'l', 'W'}),
         kWebStreamHeaderNeedsMoreData, 0},
        // Told apart by the first bytes, however long the text runs without a zero byte.
        {"text without a zero byte", Bytes(1u << 20, 'a'), kWebStreamHeaderInvalid, 0},
        {"a name that only begins like the signature", Bytes({'V', 'e', 'x', 'e', 'l', 'X', 'y', 'z'}),
         kWebStreamHeaderInvalid, 0},
        {"version 1", headerV1, kWebStreamHeaderParsed, 0},
        {"version 2", headerV2, kWebStreamHeaderParsed, (uint32_t)headerV2.size() + 100},
        {"version 3", headerV3, kWebStreamHeaderParsed, (uint32_t)headerV3.size() + 100},
        {"header cut short", Bytes(headerV3.begin(), headerV3.end() - 1), kWebStreamHeaderNeedsMoreData, 0},
        {"fewer levels than needed", MakeHeader(tooFewLevels, 100), kWebStreamHeaderInvalid, 0},
        {"level count beyond the header", hugeLevelCount, kWebStreamHeaderInvalid, 0},
        {"header size inside its own fields", shortHeaderSize, kWebStreamHeaderInvalid, 0},
        {"complete size below the header size", smallCompleteSize, kWebStreamHeaderInvalid, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WebStreamHeader header;
        // The parser gets a begin and an end pointer. Its three results matter to a feeder: more
        // data can turn "needs more data" into a parsed header, but never an invalid one.
        EXPECT_EQ(ParseWebStreamHeader(header, c.data.data(), c.data.data() + c.data.size()), c.result);
        if (c.result == kWebStreamHeaderParsed)
        {
            EXPECT_TRUE(header.m_Parsed);
            EXPECT_FALSE(header.m_Compressed);
            // The data in these cases ends with the header, so the parsed size has to equal the
            // size of the input.
            EXPECT_EQ(header.m_HeaderSize, c.data.size());
            ASSERT_EQ(header.m_Levels.size(), 2u);
            EXPECT_EQ(header.m_Levels[1].m_AvailableAfter, 20u);
            EXPECT_EQ(header.m_CompleteSize, c.completeSize);
        }
        else
            EXPECT_FALSE(header.m_Parsed);
    }
}

// Runs the same archive through both body forms and three piece sizes, since neither may change
// the unpacked files. Pieces of one byte split each header field and the LZMA header across calls;
// pieces of 65536 can hold several of them at once.
TEST_F(WebStreamFixture, RawAndLzmaArchivesFedInPiecesUnpackTheSameFiles)
{
    const std::vector<ArchiveFile> files = ThreeFiles();
    const Bytes archive = MakeArchive(files);
    const std::vector<uint32_t> levels = EntryEnds(files);
    for (bool compressed : {false, true})
    {
        StreamOptions options;
        options.compressed = compressed;
        options.levels = levels;
        options.levelsNeeded = 2;
        const Bytes stream = MakeStream(archive, options);
        for (size_t piece : {(size_t)1, (size_t)7, (size_t)65536})
        {
            SCOPED_TRACE(std::string(compressed ? "LZMA" : "raw") + ", pieces of " + std::to_string(piece));
            WebStream* web = NewStream();
            std::vector<int32_t> levelsSeen;
            FeedInPieces(web, stream, piece, levels, levelsSeen);
            ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
            EXPECT_TRUE(web->IsFinished());
            EXPECT_EQ(web->GetLevelsAvailable(), 3);
            EXPECT_TRUE(web->IsReady());
            // The test still holds its reference here, so a finished stream leaves the live count
            // before it is released.
            EXPECT_EQ(WebStream::GetLiveStreamCount(), 0u);
            // Some level came free while the download went on.
            ASSERT_FALSE(levelsSeen.empty());
            // Levels have to rise during the download: at least one by the last check, and not yet
            // all three at the first. The final piece isn't recorded in levelsSeen, as
            // FeedInPieces leaves its loop without a check there.
            EXPECT_GT(levelsSeen.back(), 0);
            EXPECT_LT(levelsSeen.front(), 3);

            FileStream* unpacked = web->GetFileStream();
            ASSERT_NE(unpacked, nullptr);
            // The memory folder takes its name from the first entry of the archive.
            EXPECT_EQ(std::string(unpacked->GetFolder().c_str()), "mem:/CAB-0123abcd");
            dynamic_array<FileStreamEntry> entries(kMemTempAlloc);
            unpacked->GetEntries(entries);
            ASSERT_EQ(entries.size(), files.size());
            for (size_t i = 0; i < files.size(); ++i)
            {
                EXPECT_EQ(std::string(entries[i].m_Name.c_str()), files[i].name);
                EXPECT_EQ(ReadWholeFile(entries[i].m_Path.c_str()), AsString(files[i].data)) << files[i].name;
            }
            // The files that are not serialized files are reached by their archive names.
            EXPECT_EQ(ReadWholeFile("archive:/CAB-0123abcd.resS"), AsString(files[1].data));
            EXPECT_EQ(ReadWholeFile("archive:/extra/notes.txt"), AsString(files[2].data));
            // Copied before Release, since the file stream is reached through web and can't be
            // used afterwards.
            const std::string folder = unpacked->GetFolder().c_str();
            web->Release();
            // The memory files go with the stream.
            EXPECT_FALSE(FileExists((folder + "/CAB-0123abcd.resS").c_str()));
        }
    }
}

TEST_F(WebStreamFixture, LevelsNeededDecideReadiness)
{
    // Levels after 100 and 300 body bytes; one needed.
    const std::vector<ArchiveFile> files = {{"a.bin", MakeContent(200, 5)}, {"b.bin", MakeContent(200, 6)}};
    StreamOptions options;
    options.levels = {100, 300};
    options.levelsNeeded = 1;
    const Bytes stream = MakeStream(MakeArchive(files), options);
    // The body size changes only the value of a header field, not its length, so 0 gives the right
    // size: 68 bytes with two levels.
    const size_t header = MakeHeader(options, 0).size();

    WebStream* web = NewStream();
    // 150 body bytes, then the rest.
    web->FeedData(stream.data(), header + 150, false);
    // The archive has 32 directory bytes and 400 data bytes, so the stream is 500 long: 218 bytes
    // went first, 282 follow, and by the end both levels, at 100 and 300, are passed.
    web->FeedData(stream.data() + header + 150, stream.size() - header - 150, true);
    // Waits for an error as well, so a failed stream ends the wait at once instead of running into
    // the time limit.
    ASSERT_TRUE(WaitUntil([&] { return web->IsFinished() || web->HasError(); }));
    web->Update();
    EXPECT_EQ(web->GetLevelsAvailable(), 2);
    EXPECT_TRUE(web->IsReady());
    web->Release();
}

TEST_F(WebStreamFixture, CompleteRawDownloadInOneCallIsUnpackedOnTheCallingThread)
{
    const std::vector<ArchiveFile> files = {{"one.txt", MakeContent(1000, 7)}};
    StreamOptions options;
    options.levels = EntryEnds(files);
    const Bytes stream = MakeStream(MakeArchive(files), options);
    WebStream* web = NewStream();
    // A raw body needs no decompression, and with the whole download at hand there is nothing to
    // wait for, hence no trip through the buffers. Tests that want the thread to do the work split
    // their data in two.
    web->FeedData(stream.data(), stream.size(), true);
    // Finished before the call returned; nothing was queued.
    EXPECT_TRUE(web->IsFinished());
    EXPECT_EQ(web->GetBuffersInFlight(), 0);
    web->Update();
    EXPECT_TRUE(web->IsReady());
    EXPECT_EQ(ReadWholeFile("archive:/one.txt"), AsString(files[0].data));
    web->Release();
}

TEST_F(WebStreamFixture, CrcIsCheckedOverTheEntryBytes)
{
    const std::vector<ArchiveFile> files = ThreeFiles();
    StreamOptions options;
    options.compressed = true;
    options.levels = EntryEnds(files);
    const Bytes stream = MakeStream(MakeArchive(files), options);
    const uint32_t crc = EntriesCrc(files);
    for (bool right : {true, false})
    {
        SCOPED_TRACE(right ? "right CRC" : "wrong CRC");
        // XOR with a value other than zero changes the CRC in any case, so the second round can't
        // match by accident.
        WebStream* web = NewStream(core::string(), right ? crc : crc ^ 0x5a5a);
        std::vector<int32_t> seen;
        FeedInPieces(web, stream, 65536, options.levels, seen);
        EXPECT_EQ(web->HasError(), !right);
        if (!right)
        {
            // The message prints both values as lower-case hex without leading zeros, so the
            // expected text is built with the same %x.
            const std::string expected = "CRC Mismatch. Provided " +
                                         std::string(FormatString("%x", crc ^ 0x5a5a).c_str()) +
                                         ", calculated " + std::string(FormatString("%x", crc).c_str()) +
                                         " from downloaded data. Will not load AssetBundle";
            EXPECT_EQ(std::string(web->GetError().c_str()), expected);
        }
        web->Release();
    }
}

TEST_F(WebStreamFixture, StoppedMidwayFreesItsThreadAndBuffers)
{
    Watchdog watchdog(20);
    const std::vector<ArchiveFile> files = {{"CAB-big", MakeContent(600000, 9)}};
    StreamOptions options;
    options.levels = EntryEnds(files);
    const Bytes stream = MakeStream(MakeArchive(files), options);
    // Taken before the stream exists, so threads left from elsewhere don't upset the comparisons.
    const int threadsBefore = CountThreadsNamed("WebStreamDecomp");

    WebStream* web = NewStream();
    // Named by the thread itself once it runs.
    EXPECT_TRUE(WaitUntil([&] { return CountThreadsNamed("WebStreamDecomp") == threadsBefore + 1; }));
    // Three full buffers and 1000 bytes of a fourth, so the stream is stopped with a partly filled
    // buffer still queued.
    const size_t half = 3 * kDownloadBufferSize + 1000;
    web->FeedData(stream.data(), half, false);
    // At most one buffer in flight means the three full ones are processed, which also ensures
    // that the file stream and its folder exist.
    ASSERT_TRUE(WaitUntil([&] { return web->GetBuffersInFlight() <= 1; }));
    ASSERT_NE(web->GetFileStream(), nullptr);
    const std::string folder = web->GetFileStream()->GetFolder().c_str();
    EXPECT_TRUE(DirectoryExists(folder.c_str()));
    // Read after the wait, when the full buffers are back in the pool; sooner, the difference of
    // one checked below wouldn't hold.
    const size_t freeBefore = GetFreeDownloadBufferCount();

    web->Release();
    // Release joins the thread; the kernel may list a joined thread's task for a moment longer.
    EXPECT_TRUE(WaitUntil([&] { return CountThreadsNamed("WebStreamDecomp") == threadsBefore; }));
    EXPECT_EQ(WebStream::GetLiveStreamCount(), 0u);
    // The queued partial buffer went back to the pool; the memory files and folder are gone and
    // the memory file system is no longer held.
    EXPECT_EQ(GetFreeDownloadBufferCount(), freeBefore + 1);
    EXPECT_FALSE(DirectoryExists(folder.c_str()));
    EXPECT_NE(std::string(FileEntry(folder.c_str()).GetHandler()->Name()), "MemoryFileSystem");
}

TEST_F(WebStreamFixture, BadStreamsEndInAnErrorState)
{
    Watchdog watchdog(30);
    const std::vector<ArchiveFile> files = {{"x.bin", MakeContent(3000, 11)}};
    const Bytes archive = MakeArchive(files);
    StreamOptions raw;
    raw.levels = EntryEnds(files);
    StreamOptions lzma = raw;
    lzma.compressed = true;
    const Bytes rawStream = MakeStream(archive, raw);
    const Bytes lzmaStream = MakeStream(archive, lzma);
    // The raw and the LZMA signature have the same length, so this offset, 60 with one level, is
    // the start of the body in both streams.
    const size_t header = MakeHeader(raw, 0).size();

    // As long as the valid stream, so its length isn't what sets it apart. The zero byte ends the
    // leading text after 20 characters.
    Bytes garbage(rawStream.size(), 0x41);
    garbage[20] = 0;
    // The header still gives 3078 bytes as the complete size while 4078 are fed.
    Bytes oversized = rawStream;
    oversized.insert(oversized.end(), 1000, 0x42);
    // A 12-byte body with a matching complete size, so the length check has no complaint and the
    // missing 13th byte of the LZMA header (5 property bytes and 8 size bytes) is what fails.
    Bytes shortLzma = MakeHeader(lzma, 12);
    shortLzma.insert(shortLzma.end(), lzmaStream.begin() + header, lzmaStream.begin() + header + 12);
    Bytes badProperties = lzmaStream;
    // The first LZMA property byte packs lc, lp and pb and has to be below 9 * 5 * 5 = 225; 0xff
    // is 255.
    badProperties[header] = 0xff;
    Bytes corruptLzma = lzmaStream;
    // Starts past the 13-byte LZMA header, so properties and declared size stay valid and the
    // damage shows up only while decompressing.
    for (size_t i = header + 40; i < corruptLzma.size(); i += 7)
        corruptLzma[i] ^= 0x55;
    // A version 1 header has no complete size field, and a raw body can't do without one.
    StreamOptions version1 = raw;
    version1.version = 1;
    Bytes entryBeyond = rawStream;
    // Skips the entry count, "x.bin" with its zero byte, the offset and two bytes of the size. The
    // size 3000 (0x0bb8) becomes 0x7fb8, or 32696, so the entry would end at 18 + 32696 = 32714 in
    // an archive of 3018 bytes.
    entryBeyond[header + 4 + 6 + 4 + 2] = 0x7f; // the entry's size

    struct Case
    {
        const char* name;
        Bytes data;
        const char* error;
    };
    const Case cases[] = {
        {"no web stream", garbage, "Invalid Vexel Web File (Can't parse header)."},
        {"raw without a complete size", MakeStream(archive, version1),
         "Invalid Vexel Web File (Can't parse header)."},
        {"truncated", Bytes(rawStream.begin(), rawStream.begin() + rawStream.size() / 2), "Bad file length."},
        {"truncated LZMA", Bytes(lzmaStream.begin(), lzmaStream.begin() + lzmaStream.size() - 30),
         "Bad file length."},
        {"oversized", oversized, "Bad file length."},
        {"LZMA header cut", shortLzma, "Invalid Vexel Web File (LZMA header to short, got 12, needed 13)."},
        {"LZMA properties", badProperties, "Invalid Vexel Web File (Couldn't Decode LZMA Header, Error"},
        {"LZMA data", corruptLzma, "Invalid Vexel Web File (Decompression Failure)."},
        {"entry beyond the archive", entryBeyond, "Invalid Vexel Web File (Entry 'x.bin' ends at"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        WebStream* web = NewStream();
        // In two pieces, so the decompression thread does the work.
        web->FeedData(c.data.data(), c.data.size() / 2, false);
        web->FeedData(c.data.data() + c.data.size() / 2, c.data.size() - c.data.size() / 2, true);
        web->JoinThread();
        EXPECT_TRUE(web->HasError());
        EXPECT_TRUE(web->IsReady()) << "a stream in error completes its request";
        // Compared as a prefix, because some messages go on with an error code or numbers that the
        // table leaves out.
        EXPECT_EQ(std::string(web->GetError().c_str()).rfind(c.error, 0), 0u) << web->GetError().c_str();
        EXPECT_FALSE(web->IsThreadRunning());
        web->Release();
    }
    EXPECT_EQ(WebStream::GetLiveStreamCount(), 0u);
}

TEST_F(WebStreamFixture, EntryNamesThatLeaveTheFolderAreRefused)
{
    // Parent folders, absolute paths, a parent reached by way of a subfolder, a backslash, a file
    // system prefix, a drive letter and the empty name, which would stand for the folder itself.
    const char* names[] = {"../evil", "/tmp/evil", "a/../../evil", "..\\evil", "mem:/evil", "C:/evil", ""};
    for (const char* name : names)
    {
        SCOPED_TRACE(name);
        const std::vector<ArchiveFile> files = {{name, MakeContent(64, 12)}};
        StreamOptions options;
        options.levels = EntryEnds(files);
        const Bytes stream = MakeStream(MakeArchive(files), options);
        // The cache address selects the download-cache form, in which entry paths are built on the
        // real disk.
        WebStream* web = NewStream(core::string(m_Temp.Join("site/bundle").c_str()));
        web->FeedData(stream.data(), stream.size() / 2, false);
        web->FeedData(stream.data() + stream.size() / 2, stream.size() - stream.size() / 2, true);
        web->JoinThread();
        EXPECT_TRUE(web->HasError());
        EXPECT_NE(std::string(web->GetError().c_str()).find("leaves the archive folder"), std::string::npos)
            << web->GetError().c_str();
        web->Release();
        // The error alone wouldn't show that nothing was written first, so the places where such a
        // name could have put a file are checked too.
        EXPECT_FALSE(FileExists("mem:/evil"));
        EXPECT_FALSE(FileExists("/tmp/evil"));
        EXPECT_FALSE(FileExists(m_Temp.Join("evil").c_str()));
        EXPECT_FALSE(FileExists(m_Temp.Join("VexelCache/evil").c_str()));
        EXPECT_FALSE(FileExists(m_Temp.Join("VexelCache/Shared/evil").c_str()));
    }
}

TEST_F(WebStreamFixture, ErrorEndsTheWaitForADownloadBuffer)
{
    Watchdog watchdog(20);
    // Sixteen buffers of bytes that are no web stream, in one call: the thread fails on the first,
    // and the feeding call returns instead of waiting for buffers nobody will take.
    Bytes garbage(16 * kDownloadBufferSize, 0x41);
    garbage[10] = 0;
    WebStream* web = NewStream();
    // Sixteen buffers are more than may be in flight at once, so this call has to wait for the
    // thread, and the error has to wake it.
    web->FeedData(garbage.data(), garbage.size(), false);
    EXPECT_TRUE(WaitUntil([&] { return web->HasError(); }));
    EXPECT_LE(web->GetBuffersInFlight(), kMaximumDownloadBuffersInFlight);
    web->Release();
}

TEST_F(WebStreamFixture, DiskCachedStreamIsMovedIntoTheCacheWhenFinished)
{
    const std::vector<ArchiveFile> files = ThreeFiles();
    StreamOptions options;
    options.levels = EntryEnds(files);
    const Bytes stream = MakeStream(MakeArchive(files), options);
    DiskCache* cache = GetDiskCacheManager()->GetActiveCache();
    // The index counts checked below would be unsettled while the cache is still reading its
    // folders.
    cache->WaitForIndex();
    const core::string address = "http://example.com/bundles/level.vexel3d?v=2";

    WebStream* web = NewStream(address);
    std::vector<int32_t> seen;
    // No level is available before the files are in their final folder.
    FeedInPieces(web, stream, 65536, options.levels, seen, false);
    ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
    EXPECT_EQ(web->GetLevelsAvailable(), 3);
    EXPECT_EQ(web->GetFileStream()->GetKind(), FileStream::kUncompressedDiskCache);

    // Builds the item's folder from the same address and hash that NewStream used; any other pair
    // would name another item.
    const std::string item = std::string(cache->GetPath(core::string(), false).c_str()) + "/" +
                             cache->GetItemFolderName(address, Hash128()).c_str();
    for (const ArchiveFile& file : files)
        EXPECT_EQ(ReadWholeFile(item + "/" + file.name), AsString(file.data)) << file.name;
    // The lock marks an item still being written, so it has to be gone once the files have moved
    // in.
    EXPECT_FALSE(FileExists((item + "/__lock").c_str()));
    dynamic_array<core::string> names(kMemTempAlloc);
    ASSERT_TRUE(ReadItemInfo(item.c_str(), nullptr, &names));
    ASSERT_EQ(names.size(), 3u);
    // The item's info keeps the names in archive order, with the subfolder as part of the name.
    EXPECT_EQ(std::string(names[2].c_str()), "extra/notes.txt");
    ASSERT_EQ(cache->GetIndex().size(), 1u);
    // The entries hold 310000 bytes; the item also has its info file, so the total is larger.
    EXPECT_GT(cache->GetBytesUsed(), 310000u);
    EXPECT_EQ(ReadWholeFile("archive:/CAB-0123abcd.resS"), AsString(files[1].data));
    web->Release();
    // The cached files outlive the stream; the staging folder is gone.
    EXPECT_TRUE(FileExists((item + "/CAB-0123abcd").c_str()));
    FilePathSet staging;
    GetFolderContentsAtPath(m_Temp.Join("VexelCache/Temp").c_str(), staging);
    EXPECT_TRUE(staging.empty());
}

TEST_F(WebStreamFixture, CacheWithoutRoomFallsBackToMemory)
{
    const std::vector<ArchiveFile> files = {{"CAB-small", MakeContent(5000, 13)}};
    StreamOptions options;
    options.compressed = true;
    options.levels = EntryEnds(files);
    const Bytes stream = MakeStream(MakeArchive(files), options);
    DiskCache* cache = GetDiskCacheManager()->GetActiveCache();
    cache->WaitForIndex();
    // Far below the 5000 bytes of the entry, so no room can be made for it, even in an empty
    // cache.
    cache->SetMaximumBytes(100);

    WebStream* web = NewStream("http://example.com/small.vexel3d");
    web->FeedData(stream.data(), stream.size() / 2, false);
    web->FeedData(stream.data() + stream.size() / 2, stream.size() - stream.size() / 2, true);
    web->JoinThread();
    ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
    // The address is cleared on the fall-back, so the stream from then on counts as one in memory,
    // and the download still succeeds.
    EXPECT_TRUE(web->GetCacheAddress().empty());
    EXPECT_EQ(web->GetFileStream()->GetKind(), FileStream::kCompressedMemory);
    EXPECT_EQ(web->GetLevelsAvailable(), 1);
    dynamic_array<FileStreamEntry> entries(kMemTempAlloc);
    web->GetFileStream()->GetEntries(entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(ReadWholeFile(entries[0].m_Path.c_str()), AsString(files[0].data));
    web->Release();
}

TEST_F(WebStreamFixture, WrongCrcMovesNothingIntoTheCache)
{
    const std::vector<ArchiveFile> files = {{"CAB-crc", MakeContent(5000, 14)}};
    StreamOptions options;
    options.levels = EntryEnds(files);
    const Bytes stream = MakeStream(MakeArchive(files), options);
    DiskCache* cache = GetDiskCacheManager()->GetActiveCache();
    cache->WaitForIndex();
    // Off by one from the real CRC, so the content is valid and the mismatch is the sole reason
    // for refusal.
    WebStream* web = NewStream("http://example.com/crc.vexel3d", EntriesCrc(files) + 1);
    // The header takes 60 bytes and the directory 20, so the first piece already reaches 20 bytes
    // into the entry's data. The mismatch can be known only after the rest has come.
    web->FeedData(stream.data(), 100, false);
    web->FeedData(stream.data() + 100, stream.size() - 100, true);
    web->JoinThread();
    EXPECT_TRUE(web->HasError());
    web->Release();
    FilePathSet items;
    GetFolderContentsAtPath(cache->GetPath(core::string(), false).c_str(), items);
    // An item is a folder of its own, so finding no folder under the cache root means nothing was
    // moved in. Plain files may lie there.
    for (const core::string& path : items)
        EXPECT_FALSE(DirectoryExists(path.c_str())) << path.c_str();
    FilePathSet staging;
    GetFolderContentsAtPath(m_Temp.Join("VexelCache/Temp").c_str(), staging);
    EXPECT_TRUE(staging.empty());
}

TEST_F(WebStreamFixture, TwoStreamsShareOneLzmaDictionaryAtATime)
{
    const std::vector<ArchiveFile> files = {{"CAB-dict", MakeContent(20000, 15)}};
    // Fed straight to the file streams, so the body has no stream header and no thread is
    // involved; the calls run in a fixed order.
    Bytes body = CompressLzma(MakeArchive(files));
    // An 8 MiB dictionary in the properties (a larger one than the encoder used is always valid).
    const uint32_t dictionary = (uint32_t)kSharedLzmaDictionarySize;
    // Bytes 1 to 4 of the LZMA header hold the dictionary size, lowest byte first: 8 MiB is
    // 0x800000, stored as 00 00 80 00.
    for (int i = 0; i < 4; ++i)
        body[1 + i] = (uint8_t)(dictionary >> (8 * i));

    CompressedFileStreamMemory* first = VexelNew<CompressedFileStreamMemory>(kMemFile);
    CompressedFileStreamMemory* second = VexelNew<CompressedFileStreamMemory>(kMemFile);
    EXPECT_FALSE(IsSharedLzmaDictionaryInUse());
    // 100 bytes cover the 13-byte LZMA header, enough to claim the dictionary, but leave the
    // stream unfinished so that it keeps the claim.
    first->FeedData(body.data(), 100);
    EXPECT_TRUE(IsSharedLzmaDictionaryInUse());
    // With the shared dictionary taken, the second stream has to decode with one of its own; using
    // the first one's would spoil the data of both.
    second->FeedData(body.data(), body.size());
    EXPECT_FALSE(second->HasError()) << second->GetError().c_str();
    second->Finish();
    EXPECT_FALSE(second->HasError()) << second->GetError().c_str();
    EXPECT_TRUE(IsSharedLzmaDictionaryInUse()) << "the first stream still holds it";
    // Deleting a stream midway has to give up its claim, or later streams could never share the
    // dictionary.
    VexelDelete(first, kMemFile);
    EXPECT_FALSE(IsSharedLzmaDictionaryInUse());
    VexelDelete(second, kMemFile);
    // The memory outlives the streams that used it, so it is freed here, after both are deleted.
    FreeSharedLzmaDictionary();
}
} // namespace WebStreamTesting
