// The read-ahead file cache over local files and over a file system whose reads fail.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Serialize/CacheReadCursor.h"
#include "Runtime/Serialize/CacheReaderFile.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemHandler.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace CacheReaderTesting
{
namespace
{
// A linear congruential generator with a fixed start, so each call gives the same bytes and a
// shorter file is a prefix of a longer one. Bits 16 to 23 are taken because the low bits of such a
// generator repeat after a few steps, which could make bytes from a wrong position look right.
std::vector<uint8_t> FileBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (uint8_t& b : bytes)
    {
        state = state * 1103515245u + 12345u;
        b = (uint8_t)(state >> 16);
    }
    return bytes;
}

// The stream closes on return, so the file has its full size before a cache is built over it and
// asks for its length.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// Files under "failing:/" are 20000 bytes long and open fine; reads from failFrom on fail after
// filling the buffer with 0xEE, the bytes a cache must never pass on.
class FailingFileSystem : public FileSystemHandler
{
public:
    static constexpr uint64_t kSize = 20000;
    // The limit is compared with the end of a read: one that ends exactly here still succeeds, and
    // one that crosses it fails as a whole. At 0 every read of at least one byte fails.
    uint64_t m_FailFrom = 0;

    bool Open(FileEntry&, int32_t, int32_t) override { return true; }
    bool Close(FileEntry&) override { return true; }
    bool ReadAt(FileEntry&, uint64_t position, uint64_t size, void* buffer, uint64_t* bytesRead) override
    {
        if (position + size > m_FailFrom)
        {
            // A failed read both fills the buffer and reports half the size as read, so a caller
            // that goes by the count or the buffer instead of the result is caught.
            memset(buffer, 0xEE, (size_t)size);
            *bytesRead = size / 2;
            return false;
        }
        // Good bytes are 0x11, which differs from the 0xEE of a failure, from the 0xAA the test
        // fills its output with, and from the zeros a failed cursor must give.
        memset(buffer, 0x11, (size_t)size);
        *bytesRead = size;
        return true;
    }
    uint64_t Size(FileEntry&) override { return kSize; }
    bool CanHandlePath(const char* path) override { return strncmp(path, "failing:/", 9) == 0; }
    bool IsAbsolutePath(const char* path) override { return CanHandlePath(path); }
    // Every path this handler takes counts as absolute, so there is nothing to resolve.
    core::string ToAbsolutePath(const char* path) override { return path; }
    void BindEntry(FileEntry& entry) override { entry.SetHandlerAndTarget(this, this); }
    void ReleaseEntry(FileEntry&) override {}
    const char* Name() override { return "Failing"; }
    bool IsDirectory(FileEntry&) override { return false; }
    bool CreateDirectory(FileEntry&) override { return false; }
    bool Delete(FileEntry&, bool) override { return false; }
    bool Enumerate(FileEntry&, dynamic_array<FileEntryInfo>&, bool, void*, uint32_t) override
    {
        return false;
    }
    bool Exists(FileEntry&) override { return true; }
};

// The caches read through the global read manager, so it is created after the file system and
// destroyed before it. A test's caches are locals and are gone before TearDown.
class FileCacherReadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        CreateAsyncReadManager();
    }
    void TearDown() override
    {
        DestroyAsyncReadManager();
        DestroyFileSystem();
    }

    std::string MakeFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = m_Folder.Join(name);
        WriteFile(path, bytes);
        return path;
    }

    TempFolder m_Folder;
};
} // namespace

TEST_F(FileCacherReadTest, LockingABlockPrefetchesTheNextAndNothingPastTheEnd)
{
    // With blocks of 7168 bytes, 10000 bytes make one full block and one of 10000 - 7168 = 2832.
    const std::vector<uint8_t> bytes = FileBytes(10000);
    FileCacherRead cache(MakeFile("ten.bin", bytes).c_str(), kFileCacheBlockSize);
    EXPECT_EQ(10000u, cache.GetFileLength());

    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    ASSERT_TRUE(cache.LockCacheBlock(0, begin, end));
    ASSERT_EQ(7168, end - begin);
    EXPECT_EQ(0, memcmp(begin, bytes.data(), 7168));
    EXPECT_EQ(2u, cache.GetIssuedReadCount());
    // The next block may sit in either of the two slots. This only picks a candidate; the line
    // below proves that block 1 is really there.
    const int32_t prefetchSlot = cache.GetSlotBlock(0) == 1 ? 0 : 1;
    EXPECT_EQ(1, cache.GetSlotBlock(prefetchSlot));
    EXPECT_EQ(2832u, cache.GetSlotRequestSize(prefetchSlot));
    cache.UnlockCacheBlock(0);

    // Block 1 was already asked for, so locking it issues no read, and there is no block after it
    // to prefetch: the count stays at 2.
    ASSERT_TRUE(cache.LockCacheBlock(1, begin, end));
    ASSERT_EQ(2832, end - begin);
    EXPECT_EQ(0, memcmp(begin, bytes.data() + 7168, 2832));
    cache.UnlockCacheBlock(1);
    EXPECT_EQ(2u, cache.GetIssuedReadCount());

    // Block 2 would start at 14336, past the end. Locking it succeeds with an empty range and no
    // read, which is not the same as a failed read.
    ASSERT_TRUE(cache.LockCacheBlock(2, begin, end));
    EXPECT_EQ(begin, end);
    cache.UnlockCacheBlock(2);
    EXPECT_EQ(2u, cache.GetIssuedReadCount());
}

TEST_F(FileCacherReadTest, LockedBlocksAreNeverReadOver)
{
    const std::vector<uint8_t> bytes = FileBytes(30000);
    FileCacherRead cache(MakeFile("locked.bin", bytes).c_str(), kFileCacheBlockSize);
    const uint8_t* begin0;
    const uint8_t* end0;
    const uint8_t* begin1;
    const uint8_t* end1;
    ASSERT_TRUE(cache.LockCacheBlock(0, begin0, end0));
    ASSERT_TRUE(cache.LockCacheBlock(1, begin1, end1));
    // Both slots are held: a third block cannot be read without destroying one of them.
    LogCapture log;
    const uint8_t* begin2;
    const uint8_t* end2;
    EXPECT_FALSE(cache.LockCacheBlock(2, begin2, end2));
    EXPECT_TRUE(log.Contains("is locked"));
    // The refused lock must leave the pointers handed out before it usable and their bytes
    // unchanged.
    EXPECT_EQ(0, memcmp(begin0, bytes.data(), 7168));
    EXPECT_EQ(0, memcmp(begin1, bytes.data() + 7168, 7168));
    cache.UnlockCacheBlock(0);
    cache.UnlockCacheBlock(1);
    // With both slots released the same block can be read. It starts at 2 * 7168 = 14336.
    ASSERT_TRUE(cache.LockCacheBlock(2, begin2, end2));
    EXPECT_EQ(0, memcmp(begin2, bytes.data() + 14336, 7168));
    cache.UnlockCacheBlock(2);
}

TEST_F(FileCacherReadTest, RandomReadsGiveTheFileBytes)
{
    const std::vector<uint8_t> bytes = FileBytes(100000);
    FileCacherRead cache(MakeFile("random.bin", bytes).c_str(), kFileCacheBlockSize);
    std::mt19937 random(7);
    std::vector<uint8_t> out;
    for (int i = 0; i < 300; ++i)
    {
        // Ranges of every kind: inside a block, across one boundary, over several whole blocks.
        const uint64_t start = random() % bytes.size();
        // Up to and including the rest of the file, so a range may be empty. The inner loop then
        // does not run and EndRead gives back the start.
        const uint64_t length = random() % (bytes.size() - start + 1);
        CacheReadCursor cursor;
        cursor.InitRead(cache, start, length);
        uint64_t position = start;
        while (position < start + length)
        {
            // Every third range is read in pieces of up to 30000 bytes, more than four blocks; the
            // others in pieces of up to 600, which cross at most one boundary.
            const uint64_t maxPiece = (i % 3 == 0) ? 30000 : 600;
            // Cut at the end of the range, as one byte more would put the cursor out of bounds.
            const size_t piece =
                (size_t)std::min<uint64_t>(random() % maxPiece + 1, start + length - position);
            out.assign(piece, 0);
            cursor.Read(out.data(), piece);
            ASSERT_EQ(0, memcmp(out.data(), bytes.data() + position, piece)) << position << " " << piece;
            position += piece;
        }
        ASSERT_FALSE(cursor.HasFailed());
        ASSERT_EQ(start + length, cursor.EndRead());
    }
}

TEST_F(FileCacherReadTest, ASequentialPassReadsEachBlockOnce)
{
    const std::vector<uint8_t> bytes = FileBytes(100000);
    FileCacherRead cache(MakeFile("sequential.bin", bytes).c_str(), kFileCacheBlockSize);
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, bytes.size());
    std::vector<uint8_t> out(bytes.size());
    for (size_t at = 0; at < bytes.size(); at += 100)
        cursor.Read(out.data() + at, 100);
    EXPECT_EQ(bytes, out);
    EXPECT_EQ(bytes.size(), cursor.EndRead());
    // The block count rounded up: (100000 + 7167) / 7168 = 14. A prefetch that was thrown away and
    // read again would raise it.
    EXPECT_EQ((bytes.size() + 7167) / 7168, cache.GetIssuedReadCount());
}

TEST_F(FileCacherReadTest, AFileTruncatedAfterOpeningFailsTheCursor)
{
    const std::vector<uint8_t> bytes = FileBytes(30000);
    const std::string path = MakeFile("truncated.bin", bytes);
    FileCacherRead cache(path.c_str(), kFileCacheBlockSize);
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, bytes.size());
    uint32_t value = 0;
    cursor.Read32(&value);
    uint32_t expected;
    memcpy(&expected, bytes.data(), 4);
    EXPECT_EQ(expected, value);

    // The cache keeps the length it took when it was built, so position 20000 still counts as
    // inside. What fails is the read, not the bounds check.
    std::filesystem::resize_file(path, 8000);
    // Block 2 lies beyond the new end; the slot it lands in held earlier blocks.
    cursor.Seek(20000);
    uint64_t wide = 1;
    cursor.Read64(&wide);
    EXPECT_EQ(0u, wide);
    EXPECT_TRUE(cursor.HasReadError());
    EXPECT_TRUE(log.Contains("could not be read!"));
    cursor.EndRead();

    // A bulk read that goes past the new end fails the same way.
    cursor.InitRead(cache, 0, bytes.size());
    std::vector<uint8_t> out(20000, 0xAA);
    cursor.Seek(100);
    cursor.Read(out.data(), out.size());
    EXPECT_TRUE(cursor.HasReadError());
    // All 20000 bytes are zero, also those from position 100 on that are still in the file: a read
    // that fails part of the way gives nothing.
    EXPECT_EQ(std::vector<uint8_t>(20000, 0), out);
    cursor.EndRead();
}

TEST_F(FileCacherReadTest, AFileRemovedBeforeItsFirstReadFailsTheCursor)
{
    const std::string path = MakeFile("removed.bin", FileBytes(5000));
    FileCacherRead cache(path.c_str(), kFileCacheBlockSize);
    // The cache already knows its length, but the read thread opens the file only for the first
    // read, which comes after this.
    std::filesystem::remove(path);
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 5000);
    uint32_t value = 1;
    cursor.Read32(&value);
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(cursor.HasReadError());
    EXPECT_TRUE(log.Contains("Could not open file " + path + " for read"));
    cursor.EndRead();
}

TEST_F(FileCacherReadTest, FailingReadsNeverPassOnTheirBytes)
{
    FailingFileSystem failing;
    GetFileSystem()->Mount(&failing);
    struct Case
    {
        const char* name;
        uint64_t failFrom;
        uint64_t position;
        size_t size;
    };
    // In the second case two bytes come from the good block 0 and two from block 1, which fails,
    // and the whole value must be zero. In the third, block 0 is good and the 8832 bytes after it
    // are not.
    const Case cases[] = {
        {"the first block", 0, 0, 4},
        {"a value across the first block end", 7168, 7166, 4},
        {"a bulk read", 7168, 0, 16000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        failing.m_FailFrom = c.failFrom;
        LogCapture log;
        // A new cache for each case, so no block read under the previous limit is left in its
        // slots.
        FileCacherRead cache("failing:/data.bin", kFileCacheBlockSize);
        ASSERT_EQ(FailingFileSystem::kSize, cache.GetFileLength());
        CacheReadCursor cursor;
        cursor.InitRead(cache, 0, cache.GetFileLength());
        cursor.Seek(c.position);
        std::vector<uint8_t> out(c.size, 0xAA);
        cursor.Read(out.data(), out.size());
        EXPECT_EQ(std::vector<uint8_t>(c.size, 0), out);
        EXPECT_TRUE(cursor.HasReadError());
        EXPECT_TRUE(log.Contains("The file 'failing:/data.bin' could not be read!"));
        cursor.EndRead();
    }
    // The file system was given a pointer to a local, so it must let go of it before the test
    // returns.
    GetFileSystem()->Unmount(&failing);
}

TEST_F(FileCacherReadTest, DirectReadsPastTheEndAreRefusedNotIssued)
{
    FileCacherRead cache(MakeFile("direct.bin", FileBytes(10000)).c_str(), kFileCacheBlockSize);
    std::vector<uint8_t> out(3000);
    LogCapture log;
    // 9000 + 2000 passes the 10000 bytes by 1000, and the next call starts beyond the end. Both
    // are turned down before a request is queued, so the count stays at 0.
    EXPECT_FALSE(cache.DirectRead(out.data(), 9000, 2000));
    EXPECT_FALSE(cache.DirectRead(out.data(), 20000, 10));
    EXPECT_TRUE(log.Contains("m_FileSize - position < size"));
    EXPECT_EQ(0u, cache.GetIssuedReadCount());
    // 7000 + 3000 ends exactly at the end and is allowed. It crosses the block boundary at 7168,
    // yet it is one read, as a direct read does not go by blocks.
    EXPECT_TRUE(cache.DirectRead(out.data(), 7000, 3000));
    EXPECT_EQ(1u, cache.GetIssuedReadCount());
}

TEST_F(FileCacherReadTest, MissingFileReadsAsEmpty)
{
    FileCacherRead cache(m_Folder.Join("absent.bin").c_str(), kFileCacheBlockSize);
    EXPECT_EQ(0u, cache.GetFileLength());
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 16);
    uint32_t value = 3;
    cursor.Read32(&value);
    EXPECT_EQ(0u, value);
    // A missing file has length 0, so the 16 bound bytes lie outside it: this is out of bounds,
    // found without issuing a read, not a read error.
    EXPECT_TRUE(cursor.IsOutOfBounds());
    EXPECT_EQ(0u, cache.GetIssuedReadCount());
    cursor.EndRead();
    EXPECT_EQ(nullptr, cache.GetAddressOfMemory());
    EXPECT_TRUE(log.Contains("GetAddressOfMemory called on CacheReaderBase which does not support it"));
}

TEST_F(FileCacherReadTest, WithoutAReadThreadReadsFailInsteadOfHanging)
{
    const std::string path = MakeFile("nothread.bin", FileBytes(1000));
    // The manager goes before the cache is built, so no request can be served. TearDown destroys
    // it again, which then does nothing.
    DestroyAsyncReadManager();
    LogCapture log;
    {
        // The cache lives in a scope of its own, so its destructor also runs without a read
        // thread, and it must return too.
        FileCacherRead cache(path.c_str(), kFileCacheBlockSize);
        CacheReadCursor cursor;
        cursor.InitRead(cache, 0, 1000);
        uint32_t value = 3;
        cursor.Read32(&value);
        EXPECT_EQ(0u, value);
        EXPECT_TRUE(cursor.HasReadError());
        cursor.EndRead();
    }
    EXPECT_TRUE(log.Contains("No AsyncReadManager is running"));
}
} // namespace CacheReaderTesting
