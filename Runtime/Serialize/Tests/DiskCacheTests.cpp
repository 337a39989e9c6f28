// The download cache over a temporary folder and a fake clock: the start-up index, expiry after
// 150 days, least-recently-used eviction, staging folders, item info files and item names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/DiskCache.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/Watchdog.h"

namespace
{
// Seconds in a day; the clock, the info files and the expiry limit all count in seconds.
constexpr uint64_t kDay = 86400;
// Global because the clock is passed as a plain function pointer, which can carry no state of its
// own. Tests move it forward by hand.
uint64_t gFakeNow = 1700000000;
uint64_t FakeClock()
{
    return gFakeNow;
}

// Tests put items on disk first and call StartCache afterwards, because the index is built from
// what the folder holds when the cache starts. An item written later is known to the cache once it
// is passed to AddItem. Restarting within a test means DestroyDiskCacheManager followed by
// StartCache.
class DiskCacheFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset here since some tests advance the clock and the global outlives them.
        gFakeNow = 1700000000;
        CreateFileSystem();
        SetUnixTimeSource(&FakeClock);
        // A manager that already exists would keep the root it was made with, so it goes before
        // the override is set.
        DestroyDiskCacheManager();
        SetDiskCacheRootOverride(m_Temp.Join("VexelCache").c_str());
    }

    void TearDown() override
    {
        // The manager goes first: its shutdown joins the indexing thread, which may still need the
        // clock, the root and the file system that are taken away below.
        DestroyDiskCacheManager();
        SetDiskCacheRootOverride(nullptr);
        SetUnixTimeSource(nullptr);
        DestroyFileSystem();
    }

    // Without an argument this is the Shared folder itself, with no trailing slash.
    std::string Shared(const std::string& relative = "") const
    {
        return m_Temp.Join("VexelCache/Shared") + (relative.empty() ? "" : "/" + relative);
    }

    static void WriteFile(const std::string& path, size_t size)
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(size, 'x');
    }

    // An item folder with one file of the given size and, unless lastUse is 0, an info file.
    std::string MakeItem(const std::string& name, size_t size, uint64_t lastUse)
    {
        const std::string folder = Shared(name);
        CreateDirectoryRecursive(folder.c_str());
        WriteFile(folder + "/data", size);
        if (lastUse != 0)
        {
            dynamic_array<core::string> names(kMemTempAlloc);
            names.push_back("data");
            // The result is the number of bytes written, so 0 means that no info file was made.
            EXPECT_GT(WriteItemInfoAt(folder.c_str(), names, lastUse), 0u);
        }
        return folder;
    }

    // Makes the manager if there is none. Indexing runs on its own thread, so reading the index or
    // checking for deleted folders before the wait ends would be a race.
    DiskCache* StartCache()
    {
        DiskCache* cache = GetDiskCacheManager()->GetActiveCache();
        cache->WaitForIndex();
        EXPECT_TRUE(cache->IsIndexReady());
        return cache;
    }

    // Keeps the order of the index, which runs from the oldest use to the newest; the tests
    // compare whole lists to check that order as well as the contents.
    static std::vector<std::string> IndexedNames(DiskCache* cache)
    {
        std::vector<std::string> names;
        for (const auto& record : cache->GetIndex())
            names.push_back(GetLastPathComponent(record.second.m_Path).c_str());
        return names;
    }

    TempFolder m_Temp;
};
} // namespace

TEST_F(DiskCacheFixture, StartUpIndexesItemsOldestFirstAndDeletesExpiredOnes)
{
    // 151 and 149 days lie on either side of the 150-day limit, so this item goes and the next one
    // stays.
    MakeItem("expired", 100, gFakeNow - 151 * kDay);
    MakeItem("recent", 200, gFakeNow - 149 * kDay);
    MakeItem("versioned@7", 300, gFakeNow - 10);
    // Without an info file the last use is 0. That is far more than 150 days ago, yet the item is
    // kept: 0 means unknown and does not expire, it only sorts first.
    MakeItem("noinfo", 400, 0);
    // An info file that does not parse affects that item only: it counts as never used.
    const std::string malformed = MakeItem("malformed", 500, 0);
    std::ofstream(malformed + "/__info") << "-1\nnot a time\n1\ndata\n";

    DiskCache* cache = StartCache();
    EXPECT_FALSE(DirectoryExists(Shared("expired").c_str()));
    EXPECT_TRUE(DirectoryExists(Shared("recent").c_str()));
    // The first two both have last use 0; their tie is settled by name. The other two follow by
    // time, 149 days ago before 10 seconds ago.
    EXPECT_EQ(IndexedNames(cache),
              (std::vector<std::string>{"malformed", "noinfo", "recent", "versioned@7"}));
    // Each item's size counts its info file too.
    EXPECT_GE(cache->GetBytesUsed(), 1400u);
    // The data files come to 200 + 300 + 400 + 500 = 1400 bytes. The three info files add 21 bytes
    // each, which gives 1463; the expired item's 100 bytes must not be counted.
    EXPECT_LT(cache->GetBytesUsed(), 1600u);
    for (const auto& record : cache->GetIndex())
    {
        const std::string name = GetLastPathComponent(record.second.m_Path).c_str();
        // The number after the "@" is the version; a name without one gets 0.
        EXPECT_EQ(record.second.m_Version, name == "versioned@7" ? 7 : 0) << name;
    }
    // The cache's own info file: expiration, format 1, the oldest indexed use.
    core::string info;
    ASSERT_TRUE(ReadStringFromFile(&info, Shared("__info").c_str()));
    // The last line is 0 because two of the indexed items have no known use. Without them it would
    // be the time of "recent".
    EXPECT_EQ(std::string(info.c_str()), std::to_string(gFakeNow + kDiskCacheExpirationDelay) + "\n1\n0\n");
}

TEST_F(DiskCacheFixture, ItemExpiresAfter150DaysOfTheClock)
{
    MakeItem("item", 100, gFakeNow);
    EXPECT_EQ(IndexedNames(StartCache()).size(), 1u);
    // Expiry is tested through start-up indexing, so each step needs a new manager that reads the
    // folder again.
    DestroyDiskCacheManager();
    gFakeNow += 149 * kDay;
    EXPECT_EQ(IndexedNames(StartCache()).size(), 1u);
    DestroyDiskCacheManager();
    // 149 + 2 = 151 days since the stored use. This also shows that the start on day 149 did not
    // renew the item: otherwise it would be only 2 days old here and stay.
    gFakeNow += 2 * kDay;
    EXPECT_TRUE(IndexedNames(StartCache()).empty());
    EXPECT_FALSE(DirectoryExists(Shared("item").c_str()));
}

// Each item takes 1021 bytes, 1000 of data and 21 of info file, so the three use 3063. With the
// limit set to that, a request for 1500 needs two evictions: one frees 1021, two free 2042.
TEST_F(DiskCacheFixture, FullCacheEvictsTheLeastRecentlyUsedFirst)
{
    struct Case
    {
        const char* name;
        bool lockOldest;
        // One name per case, which is why the loop below can compare with left[0] alone.
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"oldest two go", false, {"c"}},
        {"a locked item is skipped", true, {"a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string a = MakeItem("a", 1000, gFakeNow - 300);
        MakeItem("b", 1000, gFakeNow - 200);
        MakeItem("c", 1000, gFakeNow - 100);
        // The lock is on the item's data file, not on a special lock file: a lock on a file in the
        // item is enough to keep it. -1 stands for no lock.
        const int32_t lock = c.lockOldest ? LockStagingFile((a + "/data").c_str()) : -1;
        DiskCache* cache = StartCache();
        const uint64_t used = cache->GetBytesUsed();
        cache->SetMaximumBytes(used);
        EXPECT_TRUE(cache->ReserveSpace(1500));
        EXPECT_EQ(IndexedNames(cache), c.left);
        for (const char* name : {"a", "b", "c"})
            EXPECT_EQ(DirectoryExists(Shared(name).c_str()), c.left[0] == name) << name;
        // More than the cache can ever hold.
        EXPECT_FALSE(cache->ReserveSpace(used + 1));
        UnlockStagingFile(lock);
        // The manager goes before the folder does, so that no live index describes deleted items
        // and the next case starts from an empty root.
        DestroyDiskCacheManager();
        DeleteFileOrDirectory(Shared().c_str());
    }
}

TEST_F(DiskCacheFixture, SharedCacheHasNoLimit)
{
    MakeItem("a", 1000, gFakeNow - 300);
    DiskCache* cache = StartCache();
    // 2^60 bytes is more than any disk here could hold. The request succeeds without evicting, as
    // no limit was set on this cache.
    EXPECT_TRUE(cache->ReserveSpace(1ull << 60));
    EXPECT_EQ(IndexedNames(cache).size(), 1u);
}

TEST_F(DiskCacheFixture, TouchedItemMovesToTheNewEnd)
{
    MakeItem("a", 10, gFakeNow - 300);
    MakeItem("b", 10, gFakeNow - 200);
    DiskCache* cache = StartCache();
    // "a" goes from 300 seconds ago to now and so passes "b" at 200 seconds ago.
    cache->TouchItem(Shared("a").c_str(), gFakeNow);
    EXPECT_EQ(IndexedNames(cache), (std::vector<std::string>{"b", "a"}));
}

TEST_F(DiskCacheFixture, StagingFoldersInUseSurviveStartUp)
{
    // Temp lies beside Shared, not in it, so staging folders are not indexed as items.
    const std::string temp = m_Temp.Join("VexelCache/Temp");
    for (const char* name : {"nolock", "heldlock", "freelock"})
        CreateDirectoryRecursive((temp + "/" + name).c_str());
    WriteFile(temp + "/freelock/__lock", 0);
    // The lock is held by this very process, so the start-up check has to notice locks of its own
    // process too. POSIX fcntl record locks, for one, would not conflict here.
    const int32_t held = LockStagingFile((temp + "/heldlock/__lock").c_str());
    ASSERT_GE(held, 0);
    StartCache();
    EXPECT_FALSE(DirectoryExists((temp + "/nolock").c_str()));
    EXPECT_FALSE(DirectoryExists((temp + "/freelock").c_str()));
    EXPECT_TRUE(DirectoryExists((temp + "/heldlock").c_str()));
    UnlockStagingFile(held);
    // A new staging folder lies in Temp and is named by a GUID.
    const core::string staging = CreateTemporaryCacheFolder();
    EXPECT_TRUE(DirectoryExists(staging.c_str()));
    // 32 hexadecimal digits, so the GUID is written without dashes.
    EXPECT_EQ(GetLastPathComponent(staging).size(), 32u);
}

TEST_F(DiskCacheFixture, ItemFolderNames)
{
    DiskCache* cache = StartCache();
    const core::string plain = cache->GetItemFolderName("http://example.com/a/level.vexel3d", Hash128());
    // A SHA-1 digest is 20 bytes, hence 40 hexadecimal digits.
    EXPECT_EQ(plain.size(), 40u);
    EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), core::string::npos);
    // The query is cut off before hashing. Host and folders play no part either, so two addresses
    // ending in the same file name share an item folder unless their hashes differ.
    EXPECT_EQ(cache->GetItemFolderName("http://example.com/a/level.vexel3d?v=3&x=1", Hash128()), plain);
    // Known answers (sha1sum): of "level.vexel3d", and of it followed by the hash's 32 digits.
    EXPECT_EQ(std::string(plain.c_str()), "975c7d5d796a1ceae595abdb6d5dec7a2c262823");
    EXPECT_EQ(
        std::string(cache->GetItemFolderName("http://example.com/a/level.vexel3d", Hash128(1, 2)).c_str()),
        "0c39f624a81f2d8d999eaf1b0060ce3b7766b6af");
}

TEST_F(DiskCacheFixture, ItemInfoFiles)
{
    const std::string folder = Shared("item");
    CreateDirectoryRecursive(folder.c_str());
    // An info file holds a negative marker, the time of last use, the number of names and then one
    // name per line. The time stands before the names, so it can be read even when the names are
    // refused; a bad marker or time spoils both.
    struct Case
    {
        const char* name;
        const char* text;
        bool withTime;
        bool withNames;
        uint64_t time;
    };
    const Case cases[] = {
        {"complete", "-1\n123\n2\na\nsub/b\n", true, true, 123},
        {"one name short", "-1\n123\n2\na\n", true, false, 123},
        {"no names after a count of 0", "-1\n123\n0\n", true, false, 123},
        {"marker not negative", "1\n123\n1\na\n", false, false, 0},
        {"count beyond the lines", "-1\n123\n2147483647\na\n", true, false, 123},
        {"name leaving the folder", "-1\n123\n1\n../../escape\n", true, false, 123},
        {"absolute name", "-1\n123\n1\n/etc/passwd\n", true, false, 123},
        {"time that is no number", "-1\nsoon\n1\na\n", false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Truncating matters: the file is shared by the cases, and lines of a longer earlier text
        // would otherwise remain.
        std::ofstream(folder + "/__info", std::ios::trunc) << c.text;
        LogCapture log;
        uint64_t time = 0;
        // Each call asks for one part and passes null for the other. The result speaks for the
        // part asked for, so "one name short" gives true here and false below.
        EXPECT_EQ(ReadItemInfo(folder.c_str(), &time, nullptr), c.withTime);
        EXPECT_EQ(time, c.time);
        dynamic_array<core::string> names(kMemTempAlloc);
        EXPECT_EQ(ReadItemInfo(folder.c_str(), nullptr, &names), c.withNames);
        if (c.withNames)
        {
            ASSERT_EQ(names.size(), 2u);
            EXPECT_EQ(std::string(names[1].c_str()), "sub/b");
        }
    }
    // Written and read back.
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back("x");
    // The result is the file's size: 3 + 3 + 2 + 2 = 10 bytes.
    EXPECT_EQ(WriteItemInfoAt(folder.c_str(), names, 77), std::string("-1\n77\n1\nx\n").size());
    uint64_t time = 0;
    dynamic_array<core::string> read(kMemTempAlloc);
    EXPECT_TRUE(ReadItemInfo(folder.c_str(), &time, &read));
    EXPECT_EQ(time, 77u);
}

TEST_F(DiskCacheFixture, NeverDeletesOutsideItsRoot)
{
    DiskCache* cache = StartCache();
    TempFolder outside;
    const std::string folder = outside.Join("precious");
    CreateDirectoryRecursive(folder.c_str());
    dynamic_array<core::string> names(kMemTempAlloc);
    // 200 days old, so by age alone AddItem would have reason to delete this folder; what stops it
    // is that the path is not below the cache's root.
    WriteItemInfoAt(folder.c_str(), names, gFakeNow - 200 * kDay);
    LogCapture log;
    cache->AddItem(folder.c_str(), 10);
    EXPECT_TRUE(DirectoryExists(folder.c_str()));
    EXPECT_TRUE(log.Contains("outside the cache folder")) << log.Text();
    // Nor through a ".." in a path that starts below it.
    const std::string sneaky =
        Shared("../../") + GetLastPathComponent(outside.Path().c_str()).c_str() + "/precious";
    cache->AddItem(sneaky.c_str(), 10);
    EXPECT_TRUE(DirectoryExists(folder.c_str()));
}

TEST_F(DiskCacheFixture, NamedPipesInPlaceOfInfoFilesBlockNothing)
{
    Watchdog watchdog(30);
    // Opening a pipe that nobody writes would wait for ever, in the indexing thread and in the
    // shutdown that joins it.
    const std::string item = MakeItem("piped", 100, 0);
    ASSERT_EQ(mkfifo((item + "/__info").c_str(), 0644), 0);
    CreateDirectoryRecursive(Shared().c_str());
    ASSERT_EQ(mkfifo(Shared("__info").c_str(), 0644), 0);
    // A staging folder with a pipe for its lock file.
    const std::string staging = m_Temp.Join("VexelCache/Temp/stage");
    CreateDirectoryRecursive(staging.c_str());
    ASSERT_EQ(mkfifo((staging + "/__lock").c_str(), 0644), 0);

    DiskCache* cache = StartCache();
    EXPECT_EQ(IndexedNames(cache), (std::vector<std::string>{"piped"}));
    EXPECT_EQ(cache->GetIndex().begin()->second.m_LastUseTime, 0u) << "a pipe is no info file";
    // Starts at a value other than 0, so the variable is not mistaken for a time that was read.
    uint64_t time = 7;
    EXPECT_FALSE(ReadItemInfo(item.c_str(), &time, nullptr));
    dynamic_array<core::string> names(kMemTempAlloc);
    EXPECT_EQ(WriteItemInfoAt(item.c_str(), names, gFakeNow), 0u);
    // Writes to the cache's own info file, which is a pipe here too; the call has to return rather
    // than wait for a reader.
    cache->WriteInfo(true);
    // Eviction looks for locks in the item's files.
    cache->SetMaximumBytes(cache->GetBytesUsed());
    // A request equal to the limit is allowed, unlike one above it, and can be met only by
    // evicting the whole contents.
    EXPECT_TRUE(cache->ReserveSpace(cache->GetBytesUsed()));
    EXPECT_FALSE(DirectoryExists(item.c_str()));
    // Done here rather than left to TearDown so that joining the index thread happens while the
    // watchdog, a local of this test, still exists.
    DestroyDiskCacheManager();
}

TEST_F(DiskCacheFixture, ItemAddedAgainReplacesItsRecord)
{
    const std::string a = MakeItem("a", 1000, gFakeNow - 300);
    const std::string b = MakeItem("b", 1000, gFakeNow - 200);
    DiskCache* cache = StartCache();
    const uint64_t used = cache->GetBytesUsed();
    // Written again, now: one record, counted once, and the newest.
    gFakeNow += 10;
    dynamic_array<core::string> names(kMemTempAlloc);
    names.push_back("data");
    // The new time has ten digits like the old one, so the info file keeps its length. The
    // comparison with the earlier total depends on that.
    WriteItemInfoAt(a.c_str(), names, gFakeNow);
    cache->AddItem(a.c_str(), GetDirectorySize(a.c_str()));
    EXPECT_EQ(IndexedNames(cache), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(cache->GetBytesUsed(), used);
    // Room for one more item of that size evicts the older one, not the one just written.
    cache->SetMaximumBytes(used);
    // Evicting "b" frees 1021 bytes, enough for the 1000 asked for.
    EXPECT_TRUE(cache->ReserveSpace(1000));
    EXPECT_TRUE(DirectoryExists(a.c_str()));
    EXPECT_FALSE(DirectoryExists(b.c_str()));
    // Removing drops the record with the folder.
    EXPECT_TRUE(cache->RemoveItem(a.c_str()));
    EXPECT_FALSE(DirectoryExists(a.c_str()));
    EXPECT_TRUE(IndexedNames(cache).empty());
    EXPECT_EQ(cache->GetBytesUsed(), 0u);
}

TEST_F(DiskCacheFixture, EvictionSkipsItemsInUseAndNeverEmptiesTheCacheForTooMuch)
{
    const std::string a = MakeItem("a", 1000, gFakeNow - 300);
    const std::string b = MakeItem("b", 1000, gFakeNow - 200);
    DiskCache* cache = StartCache();
    const uint64_t used = cache->GetBytesUsed();
    cache->SetMaximumBytes(used);
    // More than the whole cache: refused, nothing deleted.
    EXPECT_FALSE(cache->ReserveSpace(used + 1));
    EXPECT_TRUE(DirectoryExists(a.c_str()));
    EXPECT_TRUE(DirectoryExists(b.c_str()));
    // The oldest item is in use: the next one goes instead; a second claim of it is refused.
    EXPECT_TRUE(cache->MarkInUse(a.c_str()));
    // The first claim returned true and still stands, so a caller can tell from the result whether
    // the item is its own to use.
    EXPECT_FALSE(cache->MarkInUse(a.c_str()));
    // One eviction is enough for 500 bytes; it falls on "b" although "a" is older.
    EXPECT_TRUE(cache->ReserveSpace(500));
    EXPECT_TRUE(DirectoryExists(a.c_str()));
    EXPECT_FALSE(DirectoryExists(b.c_str()));
    cache->ClearInUse(a.c_str());
    EXPECT_FALSE(cache->IsInUse(a.c_str()));
}

// A caller after the runtime's shutdown (a download finishing as the player quits) makes no cache,
// whose index thread nothing would join; the next start-up makes one again.
TEST_F(DiskCacheFixture, NoCacheIsMadeBetweenTheRuntimesShutdownAndItsNextStartUp)
{
    StartDiskCacheForRuntime();
    DiskCacheManager* started = GetDiskCacheManagerIfExists();
    ASSERT_NE(started, nullptr);
    ASSERT_NE(started->GetActiveCache(), nullptr);
    ShutDownDiskCacheForRuntime();
    EXPECT_EQ(GetDiskCacheManagerIfExists(), nullptr);
    // GetDiskCacheManager normally makes a manager on demand, even after DestroyDiskCacheManager.
    // After the runtime's shutdown it returns null instead, so callers must check.
    EXPECT_EQ(GetDiskCacheManager(), nullptr);
    // Asked again to show that the call above left nothing behind.
    EXPECT_EQ(GetDiskCacheManagerIfExists(), nullptr);
    StartDiskCacheForRuntime();
    ASSERT_NE(GetDiskCacheManager(), nullptr);
    StartCache();
}
