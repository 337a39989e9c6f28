// Crafted downloads through the web stream, fed as the web request feeds them (FeedData and the
// per-frame update): each ends with its clear error or its files, writes nothing outside its
// folder, keeps memory bounded, leaves the live list, and shutdown returns. Then the download
// cache's cases that need two streams or a cache that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/AssetBundleFileSystem.h"
#include "Runtime/Serialize/FileSystem/DiskCache.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Tests/WebStreamTestArchive.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/Watchdog.h"

using WebStreamTestArchive::ArchiveFile;
using WebStreamTestArchive::Bytes;
using WebStreamTestArchive::CompressLzmaDeclaring;
using WebStreamTestArchive::DirectoryEntry;
using WebStreamTestArchive::EntryEnds;
using WebStreamTestArchive::MakeArchive;
using WebStreamTestArchive::MakeContent;
using WebStreamTestArchive::MakeDirectory;
using WebStreamTestArchive::MakeHeader;
using WebStreamTestArchive::MakeStream;
using WebStreamTestArchive::PutUInt32;
using WebStreamTestArchive::StreamOptions;

namespace
{
constexpr uint64_t kMiB = 1u << 20;
constexpr uint64_t kGiB = 1u << 30;

std::set<std::string> ListTree(const std::string& path)
{
    std::set<std::string> paths;
    dynamic_array<FileEntryInfo> entries(kMemDynamicArray);
    if (GetFileSystem()->Enumerate(path.c_str(), entries, true, 0))
    {
        for (const FileEntryInfo& info : entries)
            paths.insert(info.m_Path);
    }
    return paths;
}

bool IsBelow(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The memory file system lists its names in lower case.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = (char)tolower((unsigned char)c);
    return text;
}

std::string ReadWhole(const core::string& path)
{
    core::string text;
    if (!ReadStringFromFile(&text, path.c_str()))
        return "<unreadable>";
    return std::string(text.c_str(), text.size());
}

std::string CraftedAsString(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

uint32_t CraftedEntriesCrc(const std::vector<ArchiveFile>& files)
{
    uint32_t crc = Crc32Begin();
    for (const ArchiveFile& file : files)
        crc = Crc32Update(crc, file.data.data(), file.data.size());
    return Crc32End(crc);
}

std::vector<ArchiveFile> SmallFiles()
{
    return {{"CAB-crafted", MakeContent(40000, 21)},
            {"CAB-crafted.resS", MakeContent(90000, 22)},
            {"extra/readme.txt", MakeContent(3000, 23)}};
}

Bytes RawStream(const Bytes& archive, std::vector<uint32_t> levels = {})
{
    StreamOptions options;
    options.levels = levels;
    options.levelsNeeded = 0;
    return MakeStream(archive, options);
}

Bytes LzmaStream(const Bytes& archive, std::vector<uint32_t> levels = {})
{
    StreamOptions options;
    options.compressed = true;
    options.levels = levels;
    options.levelsNeeded = 0;
    return MakeStream(archive, options);
}

// A raw header declaring `declared` body bytes, followed by `body`.
Bytes RawDeclaring(const Bytes& body, uint32_t declared)
{
    StreamOptions options;
    options.levelsNeeded = 0;
    Bytes out = MakeHeader(options, declared);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// One entry of zeros, `entrySize` bytes, in an LZMA body that holds the first `present` of them (all
// of them: a real bomb; fewer: one as its first piece shows it).
// A dictionary size other than 0 replaces the encoder's in the properties (a larger one is always
// valid).
Bytes LzmaBomb(uint32_t entrySize, uint32_t present, uint32_t dictionary = 0)
{
    const uint32_t directorySize = 4 + 9 + 8;
    Bytes start = MakeDirectory({{"CAB-bomb", directorySize, entrySize}});
    start.resize(start.size() + present, 0);
    Bytes body = CompressLzmaDeclaring(start, (uint64_t)directorySize + entrySize);
    for (int i = 0; dictionary != 0 && i < 4; ++i)
        body[1 + i] = (uint8_t)(dictionary >> (8 * i));
    StreamOptions options;
    options.compressed = true;
    options.levelsNeeded = 0;
    Bytes out = MakeHeader(options, (uint32_t)body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A directory of `count` empty entries named "e" and a number.
Bytes EmptyEntries(uint32_t count)
{
    std::vector<DirectoryEntry> entries;
    entries.reserve(count);
    const uint32_t end = 4 + count * (8 + 9);
    for (uint32_t i = 0; i < count; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "e%07u", i);
        entries.push_back({name, end, 0});
    }
    return MakeDirectory(entries);
}

uint64_t FakeFreeSpace(const core::string&)
{
    return 100 * kMiB;
}

// A folder that refuses new entries: immutable for root (whom modes do not stop), by its mode for
// anyone else. False when this machine allows neither.
bool SetFolderReadOnly(const std::string& path, bool readOnly)
{
    if (geteuid() != 0)
        return chmod(path.c_str(), readOnly ? 0555 : 0755) == 0;
    const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(descriptor);
    return done;
}

// The most the allocator had in use while it ran, sampled: unlike its peak, which an earlier case may
// have raised already, this is the stream's own.
class UsedBytesSampler
{
public:
    explicit UsedBytesSampler(BaseAllocator* allocator)
        : m_Allocator(allocator), m_Most(allocator->GetUsedBytes()), m_Thread([this] { Run(); })
    {
    }
    ~UsedBytesSampler() { Stop(); }
    uint64_t Stop()
    {
        m_Done = true;
        if (m_Thread.joinable())
            m_Thread.join();
        return m_Most;
    }

private:
    void Run()
    {
        while (!m_Done)
        {
            m_Most = std::max(m_Most.load(), m_Allocator->GetUsedBytes());
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    BaseAllocator* m_Allocator;
    std::atomic<uint64_t> m_Most;
    std::atomic<bool> m_Done{false};
    std::thread m_Thread;
};

struct Crafted
{
    const char* name = "";
    Bytes download = {};
    bool cached = false;
    // A text the error must hold; empty: the download unpacks into `files`.
    std::string error = {};
    std::vector<ArchiveFile> files = {};
    // Cached downloads that must end up in memory instead.
    bool fallsBack = false;
    uint32_t crc = 0;
    // What the stream may add to the peak of the File label's allocator.
    uint64_t memoryBound = 24 * kMiB;
    uint64_t memoryLimit = kDefaultWebStreamMemoryLimit;
    // Set up the cache before the download: its maximum, or a disk with little room left.
    uint64_t cacheMaximum = kDiskCacheNoLimit;
    bool fullDisk = false;
    // An item already in the cache that the download must not evict.
    bool keepsOldItem = false;
};

class WebStreamCraftedFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        CreateDownloadBufferPool();
        DestroyDiskCacheManager();
        SetDiskCacheRootOverride(Root().c_str());
    }

    void TearDown() override
    {
        {
            // Shutdown returns: every thread stops and the cache's index thread is joined.
            Watchdog watchdog(30);
            WebStream::StopAll();
            DestroyDiskCacheManager();
        }
        SetFreeDiskSpaceSource(nullptr);
        SetWebStreamMemoryLimit(kDefaultWebStreamMemoryLimit);
        SetDiskCacheRootOverride(nullptr);
        DestroyDownloadBufferPool();
        DestroyAssetBundleFileSystem();
        DestroyFileSystem();
    }

    std::string Root() const { return m_Temp.Join("VexelCache"); }
    std::string Shared() const { return Root() + "/Shared"; }

    static WebStream* NewStream(const std::string& address, uint32_t crc = 0)
    {
        WebStream* web = VexelNew<WebStream>(kMemFile, core::string(address.c_str()), Hash128(), crc);
        web->AddRef();
        return web;
    }

    // Fed in pieces with an update after each, as frames go by during a download, then updated
    // frame by frame, as the web request leaves it, until the stream is done with (nothing joins it).
    static void Download(WebStream* web, const Bytes& download, size_t piece)
    {
        for (size_t at = 0; at < download.size(); at += piece)
        {
            const size_t count = std::min(piece, download.size() - at);
            web->FeedData(download.data() + at, count, at + count == download.size());
            WebStream::UpdateAll();
        }
        UpdateUntilDone(web);
    }

    static void UpdateUntilDone(WebStream* web)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (web->IsLive() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            WebStream::UpdateAll();
        }
        EXPECT_FALSE(web->IsLive()) << "still updated after 60 s";
        // The thread ends on its own once the stream has finished or failed.
        EXPECT_TRUE(WaitUntil([&] { return !web->IsThreadRunning(); }));
    }

    DiskCache* FreshCache()
    {
        DestroyDiskCacheManager();
        DeleteFileOrDirectory(Root().c_str());
        DiskCache* cache = GetDiskCacheManager()->GetActiveCache();
        cache->WaitForIndex();
        return cache;
    }

    // An item of the cache that is older than anything a download writes.
    std::string AddOldItem(DiskCache* cache)
    {
        const std::string folder = Shared() + "/olditem";
        CreateDirectoryRecursive(folder.c_str());
        const Bytes data = MakeContent(2000, 99);
        WriteBytesToFile(data.data(), data.size(), (folder + "/data").c_str());
        cache->AddItem(folder.c_str(), GetDirectorySize(folder.c_str()));
        return folder;
    }

    void Run(const Crafted& c)
    {
        SCOPED_TRACE(c.name);
        DiskCache* cache = FreshCache();
        const std::string oldItem = c.keepsOldItem ? AddOldItem(cache) : std::string();
        cache->SetMaximumBytes(c.cacheMaximum);
        SetFreeDiskSpaceSource(c.fullDisk ? &FakeFreeSpace : nullptr);
        SetWebStreamMemoryLimit(c.memoryLimit);
        const std::string address = std::string("http://example.com/crafted/") + c.name;
        const std::string item =
            Shared() + "/" + cache->GetItemFolderName(address.c_str(), Hash128()).c_str();
        const std::set<std::string> filesBefore = ListTree(m_Temp.Path());
        const std::set<std::string> memoryBefore = ListTree("mem:/");

        BaseAllocator* allocator = MemoryManager::Get().GetAllocator(kMemFile);
        const uint64_t usedBefore = allocator->GetUsedBytes();
        const uint64_t peakBefore = allocator->GetPeakBytes();
        LogCapture log;
        UsedBytesSampler sampler(allocator);
        WebStream* web = NewStream(c.cached ? address : std::string(), c.crc);
        Download(web, c.download, 65536);

        const uint64_t most = sampler.Stop();
        EXPECT_LE(most, usedBefore + c.memoryBound) << "memory used by the stream: " << (most - usedBefore);
        EXPECT_LE(allocator->GetPeakBytes(), std::max(peakBefore, usedBefore + c.memoryBound))
            << "memory used by the stream: at least " << (allocator->GetPeakBytes() - usedBefore);
        EXPECT_EQ(WebStream::GetLiveStreamCount(), 0u);
        EXPECT_FALSE(web->IsThreadRunning());
        EXPECT_TRUE(web->IsReady());
        FileStream* files = web->GetFileStream();
        const bool inMemory = !c.cached || c.fallsBack;
        if (!c.error.empty())
        {
            EXPECT_TRUE(web->HasError());
            EXPECT_NE(std::string(web->GetError().c_str()).find(c.error), std::string::npos)
                << web->GetError().c_str();
            // The partial files are gone with the failure, not only with the stream.
            EXPECT_EQ(ListTree("mem:/"), memoryBefore);
            EXPECT_FALSE(DirectoryExists(item.c_str()));
        }
        else
        {
            ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
            ASSERT_NE(files, nullptr);
            EXPECT_EQ(files->IsDiskCache(), !inMemory);
            EXPECT_EQ(web->GetLevelsAvailable(), (int32_t)web->GetHeader().m_Levels.size());
            const std::string folder = inMemory ? std::string(files->GetFolder().c_str()) : item;
            dynamic_array<FileStreamEntry> entries(kMemTempAlloc);
            files->GetEntries(entries);
            ASSERT_EQ(entries.size(), c.files.size());
            for (size_t i = 0; i < entries.size(); ++i)
            {
                EXPECT_EQ(std::string(entries[i].m_Path.c_str()), folder + "/" + c.files[i].name);
                EXPECT_EQ(ReadWhole(entries[i].m_Path), CraftedAsString(c.files[i].data)) << c.files[i].name;
            }
            for (const std::string& path : ListTree("mem:/"))
            {
                const bool inFolder = Lower(path) == Lower(folder) || IsBelow(Lower(path), Lower(folder));
                EXPECT_TRUE(memoryBefore.count(path) != 0 || (inMemory && inFolder)) << path;
            }
        }
        web->Release();

        // Nothing outside the stream's folder, in memory or on disk; no staging folder is left.
        EXPECT_EQ(ListTree("mem:/"), memoryBefore);
        const std::set<std::string> cacheOwn = {Root(), Root() + "/Temp", Shared(), Shared() + "/__info"};
        for (const std::string& path : ListTree(m_Temp.Path()))
        {
            const bool allowed = filesBefore.count(path) != 0 || cacheOwn.count(path) != 0 ||
                                 (c.error.empty() && !inMemory && (path == item || IsBelow(path, item)));
            EXPECT_TRUE(allowed) << path;
        }
        if (!oldItem.empty())
        {
            EXPECT_TRUE(DirectoryExists(oldItem.c_str())) << "evicted for a download that never fit";
        }
    }

    TempFolder m_Temp;
};
} // namespace

TEST_F(WebStreamCraftedFixture, EachCraftedDownloadEndsInItsErrorOrItsFiles)
{
    Watchdog watchdog(120);
    const std::vector<ArchiveFile> small = SmallFiles();
    const Bytes archive = MakeArchive(small);
    const std::vector<uint32_t> levels = EntryEnds(small);
    const char* noMemory = "Not enough memory for the web stream";

    Bytes overlapping = MakeDirectory({{"outer", 40, 20}, {"inner", 45, 5}});
    overlapping.resize(60, 'o');
    Bytes hugeName;
    PutUInt32(hugeName, 1);
    hugeName.resize(17 * kMiB, 'n');
    Bytes notAStream(300000, 0x41);
    notAStream[20] = 0;
    const Bytes whole = RawStream(archive, levels);
    Bytes entryBeyond = MakeDirectory({{"x.bin", 21, 5000}});
    entryBeyond.resize(1000, 'x');

    std::vector<Crafted> cases;
    // Good downloads, to memory and to the cache.
    cases.push_back({.name = "raw", .download = whole, .files = small});
    cases.push_back({.name = "lzma", .download = LzmaStream(archive, levels), .files = small});
    cases.push_back({.name = "raw-cached", .download = whole, .cached = true, .files = small});
    cases.push_back(
        {.name = "lzma-cached", .download = LzmaStream(archive, levels), .cached = true, .files = small});
    // Larger than the whole cache: kept in memory, and nothing is evicted for it.
    cases.push_back({.name = "larger-than-the-cache",
                     .download = whole,
                     .cached = true,
                     .files = small,
                     .fallsBack = true,
                     .cacheMaximum = 10000,
                     .keepsOldItem = true});
    // Decompression bombs: a small download declaring 1 GiB, and a real one of 64 MiB of zeros
    // against a limit of 16 MiB.
    const Bytes bomb = LzmaBomb((uint32_t)kGiB, 65536);
    const Bytes realBomb = LzmaBomb(64 * kMiB, 64 * kMiB);
    EXPECT_LT(realBomb.size(), 64 * 1024u);
    cases.push_back({.name = "lzma-bomb", .download = bomb, .error = noMemory, .memoryBound = 16 * kMiB});
    cases.push_back({.name = "real-lzma-bomb",
                     .download = realBomb,
                     .error = noMemory,
                     .memoryBound = 16 * kMiB,
                     .memoryLimit = 16 * kMiB});
    cases.push_back({.name = "real-lzma-bomb-to-a-small-cache",
                     .download = realBomb,
                     .cached = true,
                     .error = noMemory,
                     .memoryBound = 16 * kMiB,
                     .memoryLimit = 16 * kMiB,
                     .cacheMaximum = 1 * kMiB,
                     .keepsOldItem = true});
    // A dictionary of 64 MiB for an entry of that size, against a limit of 16 MiB: even to the
    // cache, the decoder would take it at once.
    cases.push_back({.name = "lzma-dictionary-over-the-limit",
                     .download = LzmaBomb(64 * kMiB, 65536, 64 * kMiB),
                     .cached = true,
                     .error = "LZMA dictionary of 67108864 bytes is larger than the 16777216-byte",
                     .memoryBound = 16 * kMiB,
                     .memoryLimit = 16 * kMiB});
    // A 60 MiB dictionary over a 60 MiB entry: each fits a limit of 64 MiB, the two together do not.
    cases.push_back({.name = "lzma-dictionary-and-its-entry-over-the-limit",
                     .download = LzmaBomb(60 * kMiB, 65536, 60 * kMiB),
                     .error = "Not enough memory for the web stream: its files and LZMA dictionary take",
                     .memoryBound = 16 * kMiB,
                     .memoryLimit = 64 * kMiB});
    cases.push_back({.name = "lzma-bomb-to-a-full-disk",
                     .download = bomb,
                     .cached = true,
                     .error = noMemory,
                     .memoryBound = 16 * kMiB,
                     .fullDisk = true});
    cases.push_back({.name = "lzma-bomb-to-a-small-cache",
                     .download = bomb,
                     .cached = true,
                     .error = noMemory,
                     .memoryBound = 16 * kMiB,
                     .cacheMaximum = 1 * kMiB,
                     .keepsOldItem = true});
    // A raw entry of 3 GiB of which 10 KiB arrive.
    const Bytes rawGiant =
        RawDeclaring(MakeDirectory({{"giant.bin", 22, 3 * (uint32_t)kGiB}}), 3 * (uint32_t)kGiB + 22);
    Bytes rawGiantSent = rawGiant;
    rawGiantSent.resize(rawGiant.size() + 10240, 'g');
    cases.push_back(
        {.name = "raw-3-GiB-entry", .download = rawGiantSent, .error = noMemory, .memoryBound = 16 * kMiB});
    cases.push_back({.name = "raw-3-GiB-entry-to-a-full-disk",
                     .download = rawGiantSent,
                     .cached = true,
                     .error = noMemory,
                     .memoryBound = 16 * kMiB,
                     .fullDisk = true});
    // Names that would lose or corrupt files.
    const Bytes a = MakeContent(500, 31), b = MakeContent(700, 32);
    cases.push_back({.name = "duplicate",
                     .download = RawStream(MakeArchive({{"dup.bin", a}, {"dup.bin", b}})),
                     .error = "Entry name 'dup.bin' appears twice"});
    cases.push_back({.name = "duplicate-after-normalising",
                     .download = RawStream(MakeArchive({{"x.bin", a}, {"./x.bin", b}})),
                     .cached = true,
                     .error = "Entry name 'x.bin' appears twice"});
    cases.push_back({.name = "duplicate-in-letter-case-in-memory",
                     .download = LzmaStream(MakeArchive({{"Data.bin", a}, {"data.bin", b}})),
                     .error = "appears twice"});
    cases.push_back({.name = "info-entry",
                     .download = RawStream(MakeArchive({{"a.bin", a}, {"__info", b}})),
                     .cached = true,
                     .error = "Entry name '__info' is reserved for the cache's own files"});
    cases.push_back({.name = "lock-entry",
                     .download = LzmaStream(MakeArchive({{"__lock", a}})),
                     .error = "Entry name '__lock' is reserved"});
    cases.push_back({.name = "newline-in-name",
                     .download = RawStream(MakeArchive({{"a.bin\n3\nb.bin", a}})),
                     .cached = true,
                     .error = "Entry name 'a.bin\\n3\\nb.bin' holds a line break"});
    cases.push_back({.name = "name-ending-in-a-slash",
                     .download = RawStream(MakeArchive({{"folder/", a}})),
                     .error = "Entry name 'folder/' names a folder"});
    // Ranges.
    cases.push_back({.name = "entry-inside-another",
                     .download = RawStream(overlapping),
                     .cached = true,
                     .error = "Entry 'inner' overlaps entry 'outer'"});
    cases.push_back({.name = "level-beyond-the-body",
                     .download = RawStream(archive, {levels[0], 1000000}),
                     .error = "Level 1 is available after 1000000 bytes"});
    cases.push_back({.name = "lzma-level-beyond-the-body",
                     .download = LzmaStream(archive, {1000000}),
                     .cached = true,
                     .error = "Level 0 is available after 1000000 bytes"});
    // Directories beyond the limits.
    cases.push_back({.name = "million-empty-entries",
                     .download = RawStream(EmptyEntries(1000000)),
                     .error = "Directory of 1000000 entries, more than the 65536 allowed"});
    // Kept until it is refused: the directory's own limit.
    cases.push_back({.name = "directory-over-16-MiB",
                     .download = RawStream(hugeName),
                     .error = "Can't read Directory",
                     .memoryBound = 40 * kMiB});
    // Refused before these faults were mended too.
    cases.push_back({.name = "not-a-web-stream", .download = notAStream, .error = "Can't parse header"});
    cases.push_back({.name = "truncated",
                     .download = Bytes(whole.begin(), whole.begin() + whole.size() / 2),
                     .cached = true,
                     .error = "Bad file length."});
    cases.push_back({.name = "name-leaving-the-folder",
                     .download = RawStream(MakeArchive({{"../evil", a}})),
                     .cached = true,
                     .error = "Entry name '../evil' leaves the archive folder"});
    cases.push_back({.name = "entry-beyond-the-archive",
                     .download = RawStream(entryBeyond),
                     .error = "Entry 'x.bin' ends at 5021"});
    cases.push_back({.name = "wrong-crc",
                     .download = whole,
                     .cached = true,
                     .error = "CRC Mismatch.",
                     .crc = CraftedEntriesCrc(small) ^ 1});

    for (const Crafted& c : cases)
        Run(c);
}

TEST_F(WebStreamCraftedFixture, SameAddressTwiceAtOnceBothSucceed)
{
    Watchdog watchdog(60);
    DiskCache* cache = FreshCache();
    const std::vector<ArchiveFile> files = SmallFiles();
    const Bytes download = RawStream(MakeArchive(files), EntryEnds(files));
    const std::string address = "http://example.com/bundles/twice.vexel3d";
    const std::string item = Shared() + "/" + cache->GetItemFolderName(address.c_str(), Hash128()).c_str();

    // The first takes the item with its first buffer and is still downloading when the second
    // arrives whole.
    WebStream* first = NewStream(address);
    first->FeedData(download.data(), kDownloadBufferSize, false);
    // The thread makes the file stream before it gives the buffer back: the counter, not the
    // pointer the thread writes, is what may be polled from here.
    ASSERT_TRUE(
        WaitUntil([&] { return first->GetProcessedBytes() > 0 && first->GetBuffersInFlight() == 0; }));
    ASSERT_NE(first->GetFileStream(), nullptr);
    WebStream* second = NewStream(address);
    Download(second, download, 65536);
    first->FeedData(download.data() + kDownloadBufferSize, download.size() - kDownloadBufferSize, true);
    UpdateUntilDone(first);

    for (WebStream* web : {first, second})
    {
        ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
        dynamic_array<FileStreamEntry> entries(kMemTempAlloc);
        web->GetFileStream()->GetEntries(entries);
        ASSERT_EQ(entries.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(ReadWhole(entries[i].m_Path), CraftedAsString(files[i].data)) << files[i].name;
    }
    EXPECT_TRUE(first->GetFileStream()->IsDiskCache());
    EXPECT_FALSE(second->GetFileStream()->IsDiskCache()) << "the item is the first one's";
    EXPECT_TRUE(DirectoryExists(item.c_str()));
    EXPECT_EQ(cache->GetIndex().size(), 1u);
    second->Release();
    first->Release();
    EXPECT_TRUE(DirectoryExists(item.c_str()));
    EXPECT_FALSE(cache->IsInUse(item.c_str()));
}

TEST_F(WebStreamCraftedFixture, DownloadingAnAddressAgainReplacesItsItem)
{
    DiskCache* cache = FreshCache();
    const std::vector<ArchiveFile> files = SmallFiles();
    const Bytes download = RawStream(MakeArchive(files), EntryEnds(files));
    const std::string address = "http://example.com/bundles/again.vexel3d";
    const std::string item = Shared() + "/" + cache->GetItemFolderName(address.c_str(), Hash128()).c_str();
    for (int round = 0; round < 2; ++round)
    {
        WebStream* web = NewStream(address);
        Download(web, download, 65536);
        ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
        EXPECT_TRUE(web->GetFileStream()->IsDiskCache());
        web->Release();
    }
    // One record, counted once.
    EXPECT_EQ(cache->GetIndex().size(), 1u);
    const uint64_t size = GetDirectorySize(item.c_str());
    EXPECT_EQ(cache->GetBytesUsed(), size);
    // With room for half the item again, nothing needs to go: the new item stays.
    cache->SetMaximumBytes(size + size / 2);
    EXPECT_TRUE(cache->ReserveSpace(size / 4));
    EXPECT_TRUE(DirectoryExists(item.c_str()));
}

TEST_F(WebStreamCraftedFixture, ReadOnlyCacheKeepsTheDownloadInMemory)
{
    const std::vector<ArchiveFile> files = SmallFiles();
    const Bytes download = LzmaStream(MakeArchive(files), EntryEnds(files));
    const int refusal = geteuid() == 0 ? EPERM : EACCES;
    // The whole cache read-only (its "Shared" folder cannot be made), or only its "Shared" folder
    // (the finished item could not be moved into it).
    for (bool sharedExists : {false, true})
    {
        SCOPED_TRACE(sharedExists ? "read-only Shared folder" : "read-only cache folder");
        FreshCache();
        DestroyDiskCacheManager();
        const std::string readOnly = sharedExists ? Shared() : Root();
        CreateDirectoryRecursive(readOnly.c_str());
        if (!SetFolderReadOnly(readOnly, true))
            GTEST_SKIP() << "this machine cannot make a folder read-only for this user";
        GetDiskCacheManager()->GetActiveCache()->WaitForIndex();
        LogCapture log;
        WebStream* web = NewStream("http://example.com/bundles/readonly.vexel3d");
        Download(web, download, 65536);
        EXPECT_FALSE(web->HasError()) << web->GetError().c_str();
        EXPECT_TRUE(web->GetCacheAddress().empty());
        ASSERT_NE(web->GetFileStream(), nullptr);
        EXPECT_EQ(web->GetFileStream()->GetKind(), FileStream::kCompressedMemory);
        dynamic_array<FileStreamEntry> entries(kMemTempAlloc);
        web->GetFileStream()->GetEntries(entries);
        ASSERT_EQ(entries.size(), files.size());
        EXPECT_EQ(ReadWhole(entries[2].m_Path), CraftedAsString(files[2].data));
        if (!sharedExists)
        {
            // The system's reason is printed.
            EXPECT_TRUE(log.Contains("CreateDirectory '" + Shared() + "' failed: " + strerror(refusal)))
                << log.Text();
        }
        web->Release();
        EXPECT_TRUE(SetFolderReadOnly(readOnly, false));
    }
}

TEST_F(WebStreamCraftedFixture, MemoryLimitCoversAllLiveStreams)
{
    const Bytes one = RawStream(MakeArchive({{"one.bin", MakeContent(60000, 41)}}));
    const Bytes two = RawStream(MakeArchive({{"two.bin", MakeContent(60000, 42)}}));
    SetWebStreamMemoryLimit(100000);
    WebStream* first = NewStream(std::string());
    Download(first, one, 65536);
    ASSERT_FALSE(first->HasError()) << first->GetError().c_str();
    EXPECT_GE(GetWebStreamMemoryInUse(), 60000u);
    WebStream* second = NewStream(std::string());
    Download(second, two, 65536);
    EXPECT_NE(std::string(second->GetError().c_str()).find("Not enough memory for the web stream"),
              std::string::npos)
        << second->GetError().c_str();
    second->Release();
    // The first one's files leave with it, and so does its share of the limit.
    first->Release();
    EXPECT_EQ(GetWebStreamMemoryInUse(), 0u);
    WebStream* third = NewStream(std::string());
    Download(third, two, 65536);
    EXPECT_FALSE(third->HasError()) << third->GetError().c_str();
    third->Release();
    EXPECT_EQ(GetWebStreamMemoryInUse(), 0u);
}

// A disk-cached stream keeps its files on disk but its LZMA dictionary in memory: the dictionary
// counts against the limit the memory streams' files use, and goes back with the decoder.
TEST_F(WebStreamCraftedFixture, TheLzmaDictionaryOfACachedStreamCountsAgainstTheMemoryLimit)
{
    Watchdog watchdog(60);
    FreshCache();
    SetWebStreamMemoryLimit(64 * kMiB);
    const Bytes holding = RawStream(MakeArchive({{"holding.bin", Bytes(30 * kMiB, 0)}}));
    WebStream* holder = NewStream(std::string());
    Download(holder, holding, 1 << 20);
    ASSERT_FALSE(holder->HasError()) << holder->GetError().c_str();
    EXPECT_GE(GetWebStreamMemoryInUse(), 30 * kMiB);

    // A whole, valid download: 40 MiB of zeros with a dictionary of that size.
    const Bytes dictionary = LzmaBomb(40 * kMiB, 40 * kMiB, 40 * kMiB);
    const std::string address = "http://example.com/crafted/dictionary";
    WebStream* cached = NewStream(address);
    Download(cached, dictionary, 65536);
    EXPECT_NE(std::string(cached->GetError().c_str()).find("Not enough memory for the web stream"),
              std::string::npos)
        << cached->GetError().c_str();
    cached->Release();

    // With the room back it goes to the cache; its dictionary is given back with the decoder.
    holder->Release();
    EXPECT_EQ(GetWebStreamMemoryInUse(), 0u);
    WebStream* again = NewStream(address);
    Download(again, dictionary, 65536);
    ASSERT_FALSE(again->HasError()) << again->GetError().c_str();
    EXPECT_TRUE(again->GetFileStream()->IsDiskCache());
    EXPECT_EQ(GetWebStreamMemoryInUse(), 0u) << "the finished stream holds no dictionary";
    again->Release();
    EXPECT_EQ(GetWebStreamMemoryInUse(), 0u);
}

// A name longer than a path can hold is refused with the directory, once, in a short error; a name
// just within the limit is written and read back through "archive:/".
TEST_F(WebStreamCraftedFixture, AnOverLongEntryNameIsRefusedOnceAndNamedShortened)
{
    FreshCache();
    const Bytes data = MakeContent(3000, 51);
    // Names with an extension: a name without one is taken for a serialized file.
    const std::string longest = std::string(kMaximumArchiveEntryNameLength - 4, 'k') + ".txt";
    struct Case
    {
        const char* what;
        std::string name;
        bool cached;
        bool refused;
    };
    const Case cases[] = {
        {"1200 characters", std::string(1196, 'n') + ".txt", false, true},
        {"1200 characters to the cache", std::string(1196, 'n') + ".txt", true, true},
        {"one over the limit", "k" + longest, false, true},
        {"the longest allowed", longest, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // With a second, ordinary entry, written after the long one.
        const Bytes download = RawStream(MakeArchive({{c.name, data}, {"after.txt", data}}));
        LogCapture log;
        WebStream* web = NewStream(c.cached ? "http://example.com/crafted/long-name" : "");
        Download(web, download, 4096);
        if (c.refused)
        {
            const std::string error = web->GetError().c_str();
            EXPECT_NE(error.find("Entry name '" + c.name.substr(0, 48) + "...' is " +
                                 std::to_string(c.name.size()) + " characters long"),
                      std::string::npos)
                << error;
            EXPECT_LT(error.size(), 200u) << error;
            EXPECT_FALSE(log.Contains("File path is too long")) << log.Text().substr(0, 2000);
            for (const CapturedConsoleLine& line : log.Lines())
            {
                EXPECT_LT(line.text.size(), 300u) << line.text.substr(0, 200);
            }
            EXPECT_FALSE(FileExists("archive:/after.txt"));
        }
        else
        {
            ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
            EXPECT_EQ(ReadWhole(core::string(("archive:/" + c.name).c_str())), CraftedAsString(data));
            EXPECT_EQ(ReadWhole("archive:/after.txt"), CraftedAsString(data));
        }
        web->Release();
    }

    // A folder named after a long "CAB-" entry would leave no room for the other long name: the
    // files go to a numbered folder instead.
    const std::string cab = "CAB-" + std::string(600, 'c');
    const std::string other = std::string(596, 'o') + ".txt";
    WebStream* web = NewStream("");
    Download(web, RawStream(MakeArchive({{cab, data}, {other, data}})), 4096);
    ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
    EXPECT_EQ(std::string(web->GetFileStream()->GetFolder().c_str()).find("CAB-"), std::string::npos);
    EXPECT_EQ(ReadWhole(core::string(("archive:/" + other).c_str())), CraftedAsString(data));
    web->Release();
}

TEST_F(WebStreamCraftedFixture, LargestDirectoryIsParsedOnceAndPublishedAsItsEntriesComplete)
{
    Watchdog watchdog(60);
    // The most entries a directory may have, arriving over many buffers, then one entry with data.
    std::vector<DirectoryEntry> entries;
    const uint32_t count = kMaximumArchiveEntryCount;
    const uint32_t directorySize = 4 + (count - 1) * 21 + (8 + 9);
    for (uint32_t i = 0; i + 1 < count; ++i)
    {
        char name[16];
        snprintf(name, sizeof(name), "e%07u.txt", i);
        entries.push_back({name, directorySize, 0});
    }
    entries.push_back({"last.txt", directorySize, 5});
    Bytes archive = MakeDirectory(entries);
    ASSERT_EQ(archive.size(), directorySize);
    archive.insert(archive.end(), {'h', 'e', 'l', 'l', 'o'});
    const Bytes download = RawStream(archive);

    WebStream* web = NewStream(std::string());
    Download(web, download, 4096);
    ASSERT_FALSE(web->HasError()) << web->GetError().c_str();
    EXPECT_GT(download.size(), 8 * kDownloadBufferSize);
    EXPECT_EQ(web->GetFileStream()->GetDirectoryParseCount(), 1);
    EXPECT_EQ(web->GetFileStream()->GetEntryCount(), (size_t)count);
    EXPECT_EQ(ReadWhole("archive:/last.txt"), "hello");
    EXPECT_TRUE(FileExists("archive:/e0000000.txt"));
    EXPECT_TRUE(FileExists("archive:/e0065534.txt"));
    web->Release();
    EXPECT_FALSE(FileExists("archive:/e0000000.txt"));
}
