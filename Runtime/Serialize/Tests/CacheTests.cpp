// Read and write cursors over the memory caches and over a recording cache whose block size,
// failures and calls the tests control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Serialize/CacheReadCursor.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheReaderMemoryBlocks.h"
#include "Runtime/Serialize/CacheWriteCursor.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/CacheWriterMemoryBlocks.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace CacheTesting
{
namespace
{
// The message without the file name, so that it can be counted whatever cache the cursor is bound
// to.
const char* const kCorrupted = "is corrupted! Remove it and launch vexel again!";

// The (i >> 8) term moves the pattern by one in every block of 256 bytes. Byte 0 is 1 and byte 256
// is 1792 + 1 + 1, which is 2 as a byte, so reading the right offset in the block next to the
// wanted one shows up.
dynamic_array<uint8_t> PatternBytes(size_t size)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.resize_uninitialized(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)(i * 7 + (i >> 8) + 1);
    return bytes;
}

// A read cache over a byte vector with any block size, that records what it is asked and fails
// where it is told to.
class RecordingCache : public CacheReaderBase
{
public:
    // The cache keeps bytes of its own, so a test can cut m_Bytes short while a cursor is bound
    // and still compare with the uncut original.
    RecordingCache(std::vector<uint8_t> bytes, int32_t blockSize)
        : m_Bytes(std::move(bytes)), m_BlockSize(blockSize)
    {
    }

    bool DirectRead(void* destination, uint64_t position, uint64_t size) override
    {
        // Recorded before the checks, so the list also holds the calls that fail.
        m_DirectReads.push_back({position, size});
        if (m_FailDirectReads || position + size > m_Bytes.size())
        {
            // What a failed read leaves behind must never reach the caller.
            memset(destination, 0xEE, (size_t)size);
            return false;
        }
        memcpy(destination, m_Bytes.data() + position, (size_t)size);
        return true;
    }
    // There are three outcomes: false with an empty range for m_FailBlock, true with an empty
    // range for a block that starts at or past the end, and true with the block's bytes otherwise.
    // The call is recorded in all three.
    bool LockCacheBlock(int32_t block, const uint8_t*& begin, const uint8_t*& end) override
    {
        m_Locks.push_back(block);
        const uint64_t start = (uint64_t)block * m_BlockSize;
        if (block == m_FailBlock)
        {
            // Stale bytes in reach of the cursor, as a file cache slot would hold them.
            m_Stale.assign(m_BlockSize, 0xEE);
            // Both pointers go to the start of the 0xEE bytes, so the range is empty but a cursor
            // that reads past end finds bytes that give it away.
            begin = m_Stale.data();
            end = m_Stale.data();
            return false;
        }
        if (start >= m_Bytes.size())
        {
            begin = end = m_Bytes.data() + m_Bytes.size();
            return true;
        }
        begin = m_Bytes.data() + start;
        // The last block is cut at the end of the content: with 700 bytes and blocks of 256, block
        // 2 starts at 512 and holds 188.
        end = begin + std::min<uint64_t>(m_BlockSize, m_Bytes.size() - start);
        return true;
    }
    // Unlocking changes nothing but the record; the tests compare this list with m_Locks to see
    // that each lock was undone.
    void UnlockCacheBlock(int32_t block) override { m_Unlocks.push_back(block); }
    int32_t GetCacheSize() const override { return m_BlockSize; }
    const char* GetPathName() const override { return "recorded.bin"; }
    uint64_t GetFileLength() const override { return m_Bytes.size(); }
    const void* GetAddressOfMemory() const override { return m_Bytes.data(); }

    struct DirectReadCall
    {
        uint64_t position;
        uint64_t size;
    };
    std::vector<uint8_t> m_Bytes;
    std::vector<uint8_t> m_Stale;
    int32_t m_BlockSize;
    // No block has the number -1, so by default no lock fails.
    int32_t m_FailBlock = -1;
    bool m_FailDirectReads = false;
    std::vector<int32_t> m_Locks;
    std::vector<int32_t> m_Unlocks;
    std::vector<DirectReadCall> m_DirectReads;
};

// The (i >> 9) term moves the pattern by one every 512 bytes: byte 0 is 3 and byte 512 is 4.
std::vector<uint8_t> PatternVector(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (uint8_t)(i * 13 + (i >> 9) + 3);
    return bytes;
}
} // namespace

TEST(CacheReadCursor, TenByteStreamReportsOnceThenReadsZeros)
{
    dynamic_array<uint8_t> bytes = PatternBytes(10);
    MemoryCacheReader cache(bytes);
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 10);

    // Reads of 4 bytes at 0 and 4 fit in the ten bytes; the third would cover 8 to 12 and is
    // refused as a whole, so its value is zero and the position stays at 8.
    uint32_t values[3] = {};
    for (uint32_t& value : values)
        cursor.Read32(&value);
    uint32_t expected[2];
    memcpy(expected, bytes.data(), 8);
    EXPECT_EQ(expected[0], values[0]);
    EXPECT_EQ(expected[1], values[1]);
    EXPECT_EQ(0u, values[2]);
    // Past the length and past the end position: one message each.
    EXPECT_EQ(2u, CountOccurrences(log.Text(), kCorrupted));
    EXPECT_TRUE(log.Contains("The file 'MemoryStream' is corrupted!"));
    EXPECT_TRUE(cursor.IsOutOfBounds());

    // The failure was reported by the read that caused it. Another read past the end gives zeros
    // again but no new message.
    log.Clear();
    uint32_t again = 0xFFFFFFFF;
    cursor.Read32(&again);
    EXPECT_EQ(0u, again);
    EXPECT_EQ(0u, CountOccurrences(log.Text(), kCorrupted));

    // What still lies below the readable end keeps coming from the stream.
    uint16_t tail = 0;
    // The refused reads left the position at 8, so these are bytes 8 and 9. Being out of bounds
    // does not stop later reads that fit, unlike a read error, which does.
    cursor.Read16(&tail);
    uint16_t storedTail;
    memcpy(&storedTail, bytes.data() + 8, 2);
    EXPECT_EQ(storedTail, tail);
    EXPECT_EQ(10u, cursor.EndRead());
    EXPECT_EQ(0, cache.GetLockCount());
}

// Block by block, and whole for an array in memory (which keeps the block it locked first).
TEST(CacheReadCursor, ReadsAcrossBlockBoundaries)
{
    // 700 bytes make blocks of 256, 256 and 188, so the last block is a short one.
    dynamic_array<uint8_t> bytes = PatternBytes(700);
    MemoryCacheReader memory(bytes);
    RecordingCache recording(std::vector<uint8_t>(bytes.begin(), bytes.end()), 256);
    struct Case
    {
        uint64_t position;
        size_t size;
        int32_t blockAfter;
    };
    // The case at 250 with 300 bytes takes 6 bytes from block 0, all 256 of block 1 and 38 of
    // block 2. When a read ends exactly on a block's last byte the cursor stays in that block, and
    // the next one is locked only when a byte of it is wanted.
    const Case cases[] = {
        {254, 3, 1},   // two bytes from block 0, one from block 1
        {0, 256, 0},   // fills the block exactly: no move
        {255, 1, 0},   // the last byte of a block
        {250, 300, 2}, // a whole block in the middle plus both sides
        {10, 690, 2},  // up to the very end of the stream
        {512, 188, 2}, // the short last block
    };
    for (const Case& c : cases)
    {
        for (const bool whole : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "position " << c.position << " size " << c.size
                                            << (whole ? " whole" : " block by block"));
            LogCapture log;
            CacheReadCursor cursor;
            cursor.InitRead(whole ? (CacheReaderBase&)memory : (CacheReaderBase&)recording, 0, bytes.size());
            cursor.Seek(c.position);
            std::vector<uint8_t> out(c.size, 0xAA);
            cursor.Read(out.data(), out.size());
            EXPECT_EQ(0, memcmp(out.data(), bytes.data() + c.position, c.size));
            EXPECT_EQ(c.position + c.size, cursor.GetPosition());
            // Over the array in memory the cursor never leaves the block it locked first, so its
            // index stays 0 wherever the position is.
            EXPECT_EQ(whole ? 0 : c.blockAfter, cursor.GetBlockIndex());
            // Only the whole-array pass binds the memory cache, so in the other pass nothing is
            // locked there.
            EXPECT_EQ(whole ? 1 : 0, memory.GetLockCount());
            EXPECT_FALSE(cursor.HasFailed());
            EXPECT_EQ(c.position + c.size, cursor.EndRead());
            EXPECT_EQ("", log.Text());
        }
    }
    EXPECT_EQ(0, memory.GetLockCount());
}

TEST(CacheReadCursor, LargeReadsBypassTheBlocks)
{
    struct Case
    {
        uint64_t position;
        size_t size;
        uint64_t directReadSize; // 0: no direct read
        std::vector<int32_t> locksAfterInit;
    };
    // At 7000 with 16000 bytes, 168 come from block 0, then blocks 1 and 2 go straight to the
    // output as one direct read of 14336, and the last 1496 come from block 3. A direct read is
    // used only when at least one whole block lies inside the read; 6600 with 1000 bytes covers
    // none.
    const Case cases[] = {
        {6600, 1000, 0, {1}},      // 568 from block 0, 432 from block 1
        {100, 1000, 0, {}},        // stays on the fast path
        {0, 20000, 14336, {2}},    // two whole blocks directly, 5664 through the cache
        {7168, 14336, 14336, {3}}, // whole blocks only; the cursor ends at the next block
        {7000, 16000, 14336, {3}}, // 168 from block 0, two blocks directly, the rest from block 3
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " size " << c.size);
        RecordingCache cache(PatternVector(30000), 7168);
        CacheReadCursor cursor;
        cursor.InitRead(cache, 0, cache.m_Bytes.size());
        cursor.Seek(c.position);
        // Drops the locks that InitRead and Seek made, so that only those of the read itself are
        // compared.
        cache.m_Locks.clear();
        std::vector<uint8_t> out(c.size);
        cursor.Read(out.data(), out.size());
        EXPECT_EQ(0, memcmp(out.data(), cache.m_Bytes.data() + c.position, c.size));
        EXPECT_EQ(c.position + c.size, cursor.GetPosition());
        if (c.directReadSize == 0)
        {
            EXPECT_TRUE(cache.m_DirectReads.empty());
        }
        else
        {
            // Neighbouring whole blocks are fetched by a single call, not by one call per block.
            ASSERT_EQ(1u, cache.m_DirectReads.size());
            EXPECT_EQ(c.directReadSize, cache.m_DirectReads[0].size);
        }
        // Blocks that went through the direct read do not appear here: reading 20000 bytes from 0
        // skips block 1 and locks only block 2.
        EXPECT_EQ(c.locksAfterInit, cache.m_Locks);
        cursor.EndRead();
    }
}

// A run of reads through the cursor's range: every piece that starts a block moves the lock there in
// one step, whatever the cache, and the bytes and the locks come out as block by block.
TEST(CacheReadCursor, RangeReadsStepFromBlockToBlock)
{
    const std::vector<uint8_t> content = PatternVector(1000);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(content.begin(), content.end());
    dynamic_array<uint8_t*> blockAddresses(kMemTempAlloc);
    std::vector<std::vector<uint8_t>> blockStore;
    // Four pieces of 256, 256, 256 and 232 bytes, each in memory of its own, so that a read
    // running from one block into the next by address would not find the right bytes.
    for (size_t at = 0; at < content.size(); at += 256)
        blockStore.emplace_back(content.begin() + at, content.begin() + std::min<size_t>(at + 256, 1000));
    // Only the addresses are handed to the block reader; blockStore owns the bytes and must live
    // as long as the readers do.
    for (std::vector<uint8_t>& block : blockStore)
        blockAddresses.push_back(block.data());
    struct Case
    {
        const char* cache;
        uint64_t start;
        size_t piece;
    };
    // Pieces of 64 meet each boundary exactly. Pieces of 5 straddle it: the one at 255 takes one
    // byte from block 0 and four from block 1. The last case starts at 2, so its first piece ends
    // exactly at 256 and the one from 510 to 764 crosses into block 2.
    const Case cases[] = {
        {"recording", 0, 64}, {"recording", 0, 5}, {"recording", 100, 12}, {"memory", 0, 64},
        {"memory", 0, 8},     {"memory", 36, 4},   {"blocks", 0, 64},      {"blocks", 2, 254},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cache << " from " << c.start << " in pieces of " << c.piece);
        RecordingCache recording(content, 256);
        MemoryCacheReader memory(bytes);
        MemoryCacherReadBlocks blocks(blockAddresses, content.size(), 256);
        CacheReaderBase& cache = std::string(c.cache) == "recording" ? (CacheReaderBase&)recording
                                 : std::string(c.cache) == "memory"  ? (CacheReaderBase&)memory
                                                                     : (CacheReaderBase&)blocks;
        LogCapture log;
        CacheReadCursor cursor;
        cursor.InitRead(cache, c.start, content.size() - c.start);
        // Whole pieces only, so a rest may stay unread: from 0 in pieces of 64 there are 15
        // pieces, 960 of the 1000 bytes.
        const size_t count = (content.size() - c.start) / c.piece;
        std::vector<uint8_t> out(count * c.piece, 0xAA);
        CacheReadCursor::ReadRange range = cursor.OpenRange();
        for (size_t i = 0; i < count; ++i)
            cursor.Read(range, out.data() + i * c.piece, c.piece);
        // The range must be closed before the cursor is asked for its position or block, as until
        // then the progress of the reads is held in the range.
        cursor.CloseRange(range);
        EXPECT_EQ(0, memcmp(out.data(), content.data() + c.start, out.size()));
        // The position after the last byte read. The block check uses end - 1 because a cursor
        // that filled up a block has not moved on: with end 768 it would be in block 2, not 3.
        const uint64_t end = c.start + out.size();
        EXPECT_EQ(end, cursor.GetPosition());
        // An array in memory is read whole through the block locked first.
        EXPECT_EQ((int32_t)((&cache == &memory ? c.start : end - 1) / 256), cursor.GetBlockIndex());
        EXPECT_FALSE(cursor.HasFailed());
        EXPECT_EQ(end, cursor.EndRead());
        EXPECT_EQ("", log.Text());
        EXPECT_EQ(0, memory.GetLockCount());
        // Each block locked once, in order, and each let go before the next one is locked.
        std::vector<int32_t> expectedLocks;
        for (int32_t block = (int32_t)(c.start / 256); block <= (int32_t)((end - 1) / 256); ++block)
            expectedLocks.push_back(block);
        // Only the recording cache keeps a list of its calls, so the order of locks can be checked
        // for it alone.
        if (&cache == &recording)
        {
            EXPECT_EQ(expectedLocks, recording.m_Locks);
            EXPECT_EQ(expectedLocks, recording.m_Unlocks);
        }
    }
}

// The step never reads past what the general path would refuse: the end of the bound range (for a
// whole-array cursor too), a content that shrank after the cursor was bound (a file cut short under a
// cache that locks block by block; an array read whole must not change while it is read), a block the
// cache cannot give.
TEST(CacheReadCursor, RangeReadsStopWhereTheGeneralPathStops)
{
    enum Kind
    {
        kMemory,
        kShortBlockList,
        kRecording
    };
    struct Case
    {
        const char* name;
        uint64_t boundSize;
        size_t shrinkTo; // 0: the content stays
        Kind kind;
        bool outOfBounds;
        bool readError;
    };
    // The first four pieces fill block 0, so the fifth covers 256 to 320. A bound of 300 or a
    // content cut to 300 ends inside it, which is out of bounds. In the last case the bytes should
    // exist but their block cannot be locked, which is a read error.
    const Case cases[] = {
        {"bound range ends inside the next block", 300, 0, kMemory, true, false},
        {"bound range ends inside the next block, block by block", 300, 0, kRecording, true, false},
        {"content shrank after binding", 1024, 300, kRecording, true, false},
        {"the cache has no next block", 1024, 0, kShortBlockList, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<uint8_t> bytes = PatternBytes(1024);
        const dynamic_array<uint8_t> original = PatternBytes(1024);
        MemoryCacheReader memory(bytes);
        dynamic_array<uint8_t*> blockAddresses(kMemTempAlloc);
        // One block address for a stated length of 1024 bytes: blocks 1 to 3 lie within the length
        // but have no memory.
        blockAddresses.push_back(bytes.data());
        MemoryCacherReadBlocks blocks(blockAddresses, 1024, 256);
        RecordingCache recording(std::vector<uint8_t>(original.begin(), original.end()), 256);
        CacheReaderBase& cache = c.kind == kShortBlockList ? (CacheReaderBase&)blocks
                                 : c.kind == kRecording    ? (CacheReaderBase&)recording
                                                           : (CacheReaderBase&)memory;
        LogCapture log;
        CacheReadCursor cursor;
        cursor.InitRead(cache, 0, c.boundSize);
        uint8_t pieces[5][64];
        memset(pieces, 0xAA, sizeof(pieces));
        CacheReadCursor::ReadRange range = cursor.OpenRange();
        for (int i = 0; i < 4; ++i)
            cursor.Read(range, pieces[i], 64);
        // The cut comes while block 0 is locked and the range is open. Making a vector smaller
        // does not move its bytes, so the pointers the cursor holds stay valid, and only the
        // length the cache reports changes.
        if (c.shrinkTo != 0)
            recording.m_Bytes.resize(c.shrinkTo);
        cursor.Read(range, pieces[4], 64);
        cursor.CloseRange(range);
        EXPECT_EQ(0, memcmp(pieces, original.data(), 4 * 64));
        const uint8_t zeros[64] = {};
        // All 64 bytes are zero, also the 44 from 256 to 300 that could have been given. A read
        // that does not fit is never served in part.
        EXPECT_EQ(0, memcmp(pieces[4], zeros, 64));
        EXPECT_EQ(c.outOfBounds, cursor.IsOutOfBounds());
        EXPECT_EQ(c.readError, cursor.HasReadError());
        // One message, as one limit is crossed: either a bound of 300 in 1024 bytes, or a content
        // of 300 under a bound of 1024. In the ten-byte test above a single read crosses both and
        // gets two. A read error has a message of its own.
        EXPECT_EQ(c.outOfBounds ? 1u : 0u, CountOccurrences(log.Text(), kCorrupted));
        cursor.EndRead();
        EXPECT_EQ(0, memory.GetLockCount());
    }
}

// An array in memory is read whole through the block its cursor locked first: the same bytes,
// positions, block indices and failures as a cursor that moves its lock block by block over the same
// content, through a mixed run of reads (the slow path called directly too), seeks, skips, aligns and
// positioned reads; one lock all along.
TEST(CacheReadCursor, AWholeArrayCursorReadsAsABlockByBlockCursor)
{
    const std::vector<uint8_t> content = PatternVector(1500);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(content.begin(), content.end());
    // The second start lies in block 1, so the array's cursor must keep index 1 and still read the
    // blocks after it.
    for (const uint64_t start : {0ull, 300ull})
    {
        // One range ends with the content, one ends before it, and one goes past it, so that
        // either the bound or the content can be the limit.
        for (const uint64_t bound : {1500ull - start, 900ull, 2000ull})
        {
            SCOPED_TRACE(testing::Message() << "from " << start << ", " << bound << " bytes bound");
            MemoryCacheReader memory(bytes);
            RecordingCache blocks(content, 256);
            LogCapture log;
            CacheReadCursor whole, stepped;
            whole.InitRead(memory, start, bound);
            stepped.InitRead(blocks, start, bound);
            // The fixed seed gives the same run each time. One generator drives both cursors, so
            // they are given the same operations with the same arguments.
            std::mt19937 random(7);
            // The first 300 steps stay inside the readable range (a read that would leave it first seeks
            // back); after them a run goes on until a read leaves it.
            const uint64_t limit = std::min<uint64_t>(start + bound, content.size());
            int steps = 0;
            for (; steps < 400; ++steps)
            {
                SCOPED_TRACE(steps);
                const uint32_t kind = random() % 6;
                // One size in three can be up to 699 bytes, more than two blocks; the rest stay
                // below 70, so that reads inside a block are common too.
                const size_t size = random() % 3 == 0 ? random() % 700 : random() % 70;
                // At most limit - 4, so that the four-byte positioned read at this place still
                // fits.
                const uint64_t at = start + random() % (limit - start - 3);
                // A positioned read does not start from the cursor, so its size is not counted.
                // Seeking back to the start is always enough: the range has at least 900 bytes and
                // a step takes at most 699.
                if (whole.GetPosition() + (kind == 5 ? 0 : size) > limit && steps < 300)
                {
                    whole.Seek(start);
                    stepped.Seek(start);
                }
                uint8_t a[700], b[700];
                memset(a, 0xAA, sizeof(a));
                memset(b, 0xAA, sizeof(b));
                switch (kind)
                {
                case 0:
                    whole.Read(a, size);
                    stepped.Read(b, size);
                    break;
                // The slow path takes no more than one block at a time, hence size % 257, which
                // gives 0 to 256.
                case 1:
                    // The slow path called directly, for at most one block.
                    whole.ReadAcrossBlocks(a, size % 257);
                    stepped.ReadAcrossBlocks(b, size % 257);
                    break;
                case 2:
                {
                    // Each cursor has a range of its own, and both are closed before the positions
                    // are compared below.
                    CacheReadCursor::ReadRange wr = whole.OpenRange(), sr = stepped.OpenRange();
                    // Whole pieces of 16 only: a size of 70 reads 64 bytes and leaves the last 6
                    // of both buffers untouched.
                    for (size_t piece = 0; piece + 16 <= size; piece += 16)
                    {
                        whole.Read(wr, a + piece, 16);
                        stepped.Read(sr, b + piece, 16);
                    }
                    whole.CloseRange(wr);
                    stepped.CloseRange(sr);
                    break;
                }
                case 3:
                    whole.Seek(at);
                    stepped.Seek(at);
                    break;
                case 4:
                    whole.Skip(size);
                    stepped.Skip(size);
                    whole.Align();
                    stepped.Align();
                    break;
                default:
                {
                    // Late in a run, now and then across the end.
                    const uint64_t where = steps < 300 || random() % 4 != 0 ? at : limit - 2;
                    whole.ReadAt32(a, where);
                    stepped.ReadAt32(b, where);
                    break;
                }
                }
                // The whole buffers are compared, not just the size asked for, so a cursor that
                // writes more than the other is caught by the missing 0xAA.
                ASSERT_EQ(0, memcmp(a, b, sizeof(a)));
                ASSERT_EQ(stepped.GetPosition(), whole.GetPosition());
                ASSERT_EQ((int32_t)(start / 256), whole.GetBlockIndex());
                ASSERT_EQ(stepped.IsOutOfBounds(), whole.IsOutOfBounds());
                ASSERT_EQ(stepped.HasReadError(), whole.HasReadError());
                ASSERT_EQ(1, memory.GetLockCount());
                // Both cursors have failed in the same way by now, as the checks above compared
                // their states, and the run ends here.
                if (stepped.HasFailed())
                    break;
            }
            // No step inside the readable range may fail, so a run that stopped before step 300 is
            // an error even if both cursors agreed.
            EXPECT_GE(steps, 300);
            EXPECT_EQ(stepped.EndRead(), whole.EndRead());
            EXPECT_EQ(0, memory.GetLockCount());
        }
    }
}

TEST(CacheReadCursor, ReadAtUsesTheLockedBlockOrLocksAnother)
{
    RecordingCache cache(PatternVector(1024), 256);
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 1024);
    // Forgets the lock InitRead made on block 0, so that a positioned read inside that block can
    // be seen to add none.
    cache.m_Locks.clear();

    uint32_t value = 0;
    uint32_t expected;
    cursor.ReadAt32(&value, 100);
    memcpy(&expected, cache.m_Bytes.data() + 100, 4);
    EXPECT_EQ(expected, value);
    EXPECT_TRUE(cache.m_Locks.empty());
    EXPECT_EQ(104u, cursor.GetPosition());

    cursor.ReadAt32(&value, 600);
    memcpy(&expected, cache.m_Bytes.data() + 600, 4);
    EXPECT_EQ(expected, value);
    EXPECT_EQ(std::vector<int32_t>{2}, cache.m_Locks);
    // A positioned read moves the cursor: it ends after the bytes read, not where it was before.
    EXPECT_EQ(604u, cursor.GetPosition());

    // Straddling a block end.
    uint64_t wide = 0;
    uint64_t expectedWide;
    // Block 2 ends at 768, so two bytes come from it and six from block 3, where the cursor then
    // stays.
    cursor.ReadAt64(&wide, 766);
    memcpy(&expectedWide, cache.m_Bytes.data() + 766, 8);
    EXPECT_EQ(expectedWide, wide);
    EXPECT_EQ(3, cursor.GetBlockIndex());
    EXPECT_FALSE(cursor.HasFailed());
    cursor.EndRead();
}

TEST(CacheReadCursor, NeverReadsOutsideTheBoundRange)
{
    dynamic_array<uint8_t> bytes = PatternBytes(1024);
    MemoryCacheReader cache(bytes);
    struct Case
    {
        const char* name;
        uint64_t start;
        uint64_t size;
        uint64_t seekTo;
        uint64_t readAtPosition; // ~0: read at the cursor instead
        size_t readSize;
    };
    // The ranges end at 300, 10 and 150, and the reads at 304, 12 and 100, the last starting four
    // bytes before its range although they are in the locked block. In the fourth case the bound
    // is 1100, but the file ends at 1024, inside the read from 1020 to 1028.
    const Case cases[] = {
        // The range ends inside block 1, reached by a later lock: the fast path must stop there too.
        {"past the end in a later block", 200, 100, 296, ~0ull, 8},
        {"past the end in the first block", 0, 10, 8, ~0ull, 4},
        {"before the start inside the locked block", 100, 50, 100, 96, 4},
        {"past the file", 1000, 100, 1020, ~0ull, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CacheReadCursor cursor;
        cursor.InitRead(cache, c.start, c.size);
        cursor.Seek(c.seekTo);
        std::vector<uint8_t> out(c.readSize, 0xAA);
        if (c.readAtPosition != ~0ull)
        {
            // Positioned reads go through ReadAt32 here, so a case that uses one must ask for
            // exactly four bytes.
            ASSERT_EQ(4u, c.readSize);
            cursor.ReadAt32(out.data(), c.readAtPosition);
        }
        else
        {
            cursor.Read(out.data(), out.size());
        }
        EXPECT_EQ(std::vector<uint8_t>(c.readSize, 0), out);
        EXPECT_TRUE(cursor.IsOutOfBounds());
        EXPECT_TRUE(log.Contains(kCorrupted));
        cursor.EndRead();
    }
    EXPECT_EQ(0, cache.GetLockCount());
}

TEST(CacheReadCursor, StartOutsideTheContentLocksNothing)
{
    dynamic_array<uint8_t> bytes = PatternBytes(100);
    MemoryCacheReader cache(bytes);
    LogCapture log;
    CacheReadCursor cursor;
    // Position 5000 is past the 100 bytes, so InitRead itself puts the cursor out of bounds
    // without taking a lock. Reads then give zeros, and EndRead still returns the start it was
    // given and has nothing to unlock.
    cursor.InitRead(cache, 5000, 10);
    EXPECT_TRUE(cursor.IsOutOfBounds());
    EXPECT_EQ(0, cache.GetLockCount());
    uint32_t value = 7;
    cursor.Read32(&value);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(5000u, cursor.EndRead());
}

TEST(CacheReadCursor, ReadingAnEmptyStreamIsOutOfBounds)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheReader cache(bytes);
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 0);
    // Binding to nothing is allowed, as position 0 is also the end. Only asking for a byte is an
    // error.
    EXPECT_FALSE(cursor.HasFailed());
    uint8_t value = 9;
    cursor.Read8(&value);
    EXPECT_EQ(0, value);
    EXPECT_TRUE(cursor.IsOutOfBounds());
    EXPECT_EQ(0u, cursor.EndRead());
}

TEST(CacheReadCursor, EndOfStreamOnABlockBoundaryServesNothingStale)
{
    // The range ends exactly where block 1 starts; locking that block must not expose old bytes.
    RecordingCache cache(PatternVector(256), 256);
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 256);
    std::vector<uint8_t> out(256);
    cursor.Read(out.data(), out.size());
    // A seek to the very end is valid, and only the read after it fails. The block that starts
    // there has an empty range, so there are no bytes to take.
    cursor.Seek(256);
    EXPECT_FALSE(cursor.HasFailed());
    uint32_t value = 5;
    cursor.Read32(&value);
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(cursor.IsOutOfBounds());
    EXPECT_EQ(256u, cursor.EndRead());
}

TEST(CacheReadCursor, FailedBlockReadFailsTheCursorWithoutStaleBytes)
{
    RecordingCache cache(PatternVector(1024), 256);
    cache.m_FailBlock = 1;
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 1024);
    // From 250 a read of 20 takes 6 bytes from block 0 and then needs block 1, which fails. The 6
    // good bytes must be cleared as well, so the output is 20 zeros.
    cursor.Seek(250);
    std::vector<uint8_t> out(20, 0xAA);
    cursor.Read(out.data(), out.size());
    EXPECT_EQ(std::vector<uint8_t>(20, 0), out);
    EXPECT_TRUE(cursor.HasReadError());
    EXPECT_TRUE(cursor.HasFailed());
    // The two kinds of failure are kept apart: these bytes are inside the range and the file, but
    // the cache could not supply them.
    EXPECT_FALSE(cursor.IsOutOfBounds());
    EXPECT_TRUE(log.Contains("The file 'recorded.bin' could not be read!"));

    // Sticky: later reads, even of healthy blocks, give zeros and no more messages.
    log.Clear();
    cursor.Seek(600);
    uint32_t value = 1;
    cursor.Read32(&value);
    EXPECT_EQ(0u, value);
    // Positioned reads must respect the failed state as well, although they lock a block of their
    // own.
    cursor.ReadAt32(&value, 900);
    EXPECT_EQ(0u, value);
    EXPECT_EQ("", log.Text());
    cursor.EndRead();

    // Binding again starts afresh.
    cache.m_FailBlock = -1;
    // InitRead resets the failure, so a cursor can be used again after EndRead. The block that
    // failed has been healed above, though this read is from block 2.
    cursor.InitRead(cache, 0, 1024);
    cursor.Seek(600);
    cursor.Read32(&value);
    uint32_t expected;
    memcpy(&expected, cache.m_Bytes.data() + 600, 4);
    EXPECT_EQ(expected, value);
    EXPECT_FALSE(cursor.HasFailed());
    cursor.EndRead();
}

TEST(CacheReadCursor, FailedDirectReadFailsTheCursorWithoutStaleBytes)
{
    RecordingCache cache(PatternVector(4096), 256);
    cache.m_FailDirectReads = true;
    LogCapture log;
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 4096);
    cursor.Seek(100);
    // From 100 there are 156 bytes left in block 0, then five whole blocks, 1280 bytes, as one
    // direct read, and 64 more. The direct read fails after the first 156 were copied, so these
    // must be turned into zeros too.
    std::vector<uint8_t> out(1500, 0xAA);
    cursor.Read(out.data(), out.size());
    ASSERT_EQ(1u, cache.m_DirectReads.size());
    EXPECT_EQ(std::vector<uint8_t>(1500, 0), out);
    EXPECT_TRUE(cursor.HasReadError());
    cursor.EndRead();
}

// Sequential reads step from block to block in place; reads at a position take the general path.
// Both must give the same bytes, the same failures and messages, and ask the cache for the same
// blocks, whatever the width and wherever the range or the content ends.
TEST(CacheReadCursor, SequentialReadsMatchReadsAtTheSamePositions)
{
    struct Case
    {
        const char* name;
        size_t content;
        uint64_t start;
        uint64_t size;
        int32_t failBlock;
        size_t shrinkTo; // content cut to this length once the cursor is bound; 0 keeps it
    };
    // Blocks are 16 bytes here, so 90 bytes end 10 into block 5, and block 2 covers 32 to 48.
    // Starting at 4 makes reads of 8 straddle a boundary, the first one from 12 to 20.
    const Case cases[] = {
        {"whole content", 96, 0, 96, -1, 0},
        {"short last block", 90, 0, 90, -1, 0},
        {"range ends inside a block", 96, 0, 40, -1, 0},
        {"range starts inside a block", 96, 4, 92, -1, 0},
        {"range past the content", 64, 0, 96, -1, 0},
        {"block 2 cannot be read", 96, 0, 96, 2, 0},
        {"content shorter than when bound", 96, 0, 96, -1, 40},
    };
    for (const Case& c : cases)
    {
        for (size_t width : {1, 2, 4, 8})
        {
            SCOPED_TRACE(testing::Message() << c.name << ", width " << width);
            // Everything one pass can be seen to do. Three passes over the same case are compared
            // field by field.
            struct Pass
            {
                std::vector<uint8_t> bytes;
                std::vector<uint64_t> positions;
                std::vector<int32_t> locks;
                std::vector<int32_t> unlocks;
                std::string log;
                bool outOfBounds;
                bool readError;
            };
            enum Mode
            {
                kSequential,
                kPositioned,
                // Sequential reads through one range held open for the whole pass.
                kThroughARange
            };
            // Each pass builds its own cache, cursor and log, so nothing one pass leaves behind
            // reaches the next.
            auto run = [&](Mode mode)
            {
                RecordingCache cache(PatternVector(c.content), 16);
                cache.m_FailBlock = c.failBlock;
                LogCapture log;
                Pass pass;
                CacheReadCursor cursor;
                cursor.InitRead(cache, c.start, c.size);
                // After InitRead and before the first read, so the cursor is bound to the old
                // length while the cache already reports the new one.
                if (c.shrinkTo != 0)
                    cache.m_Bytes.resize(c.shrinkTo);
                CacheReadCursor::ReadRange range = cursor.OpenRange();
                // Two reads past the end of the range: both must read zeros.
                for (uint64_t at = c.start; at < c.start + c.size + 2 * width; at += width)
                {
                    uint8_t value[8];
                    memset(value, 0xAA, sizeof(value));
                    const bool sequential = mode == kSequential;
                    switch (width)
                    {
                    case 1:
                        if (mode == kThroughARange)
                            cursor.ReadFixed<1>(range, value);
                        else
                            sequential ? cursor.Read8(value) : cursor.ReadAt8(value, at);
                        break;
                    case 2:
                        if (mode == kThroughARange)
                            cursor.ReadFixed<2>(range, value);
                        else
                            sequential ? cursor.Read16(value) : cursor.ReadAt16(value, at);
                        break;
                    case 4:
                        // The general Read takes the same crossing as the fixed widths.
                        if (mode == kThroughARange)
                            cursor.Read(range, value, 4);
                        else
                            sequential ? cursor.Read(value, 4) : cursor.ReadAt32(value, at);
                        break;
                    default:
                        if (mode == kThroughARange)
                            cursor.ReadFixed<8>(range, value);
                        else
                            sequential ? cursor.Read64(value) : cursor.ReadAt64(value, at);
                        break;
                    }
                    // Failed reads are added as well, so the passes must also agree on where the
                    // zeros begin.
                    pass.bytes.insert(pass.bytes.end(), value, value + width);
                    // While the range is open the cursor's own position is not kept up to date, so
                    // the ranged pass notes only the final one, after CloseRange.
                    if (mode != kThroughARange)
                        pass.positions.push_back(cursor.GetPosition());
                }
                if (mode == kThroughARange)
                {
                    cursor.CloseRange(range);
                    pass.positions.push_back(cursor.GetPosition());
                }
                pass.outOfBounds = cursor.IsOutOfBounds();
                pass.readError = cursor.HasReadError();
                cursor.EndRead();
                // Copied after EndRead, as that releases the last lock and its unlock would
                // otherwise be missing.
                pass.locks = cache.m_Locks;
                pass.unlocks = cache.m_Unlocks;
                pass.log = log.Text();
                return pass;
            };
            const Pass sequential = run(kSequential);
            const Pass positioned = run(kPositioned);
            const Pass ranged = run(kThroughARange);
            EXPECT_EQ(positioned.bytes, sequential.bytes);
            // This covers the refused reads too: a positioned read past the end must leave the
            // cursor where it was, just as a sequential one does.
            EXPECT_EQ(positioned.positions, sequential.positions);
            EXPECT_EQ(positioned.locks, sequential.locks);
            EXPECT_EQ(positioned.unlocks, sequential.unlocks);
            EXPECT_EQ(positioned.log, sequential.log);
            EXPECT_EQ(positioned.outOfBounds, sequential.outOfBounds);
            EXPECT_EQ(positioned.readError, sequential.readError);
            EXPECT_EQ(ranged.bytes, sequential.bytes);
            ASSERT_EQ(ranged.positions.size(), 1u);
            EXPECT_EQ(ranged.positions[0], sequential.positions.back());
            EXPECT_EQ(ranged.locks, sequential.locks);
            EXPECT_EQ(ranged.unlocks, sequential.unlocks);
            EXPECT_EQ(ranged.log, sequential.log);
            EXPECT_EQ(ranged.outOfBounds, sequential.outOfBounds);
            EXPECT_EQ(ranged.readError, sequential.readError);
            // Every read in the range and the content comes from the content.
            const std::vector<uint8_t> content = PatternVector(c.content);
            // The bytes of the reads that fit whole, rounded down to the width: 90 bytes at width
            // 4 give 88, as the last two never fill a read. With a failing block it is 0, and then
            // only the agreement between the passes is checked.
            const size_t good =
                c.failBlock >= 0
                    ? 0
                    : (size_t)std::min<uint64_t>(c.size, (c.shrinkTo ? c.shrinkTo : c.content) - c.start) /
                          width * width;
            ASSERT_LE(good, sequential.bytes.size());
            EXPECT_EQ(0, memcmp(sequential.bytes.data(), content.data() + c.start, good));
            // Every lock is undone.
            EXPECT_EQ(sequential.locks.size(), sequential.unlocks.size());
        }
    }
}

TEST(CacheReadCursor, SkipAndAlign)
{
    dynamic_array<uint8_t> bytes = PatternBytes(1024);
    MemoryCacheReader memory(bytes);
    RecordingCache recording(std::vector<uint8_t>(bytes.begin(), bytes.end()), 256);
    for (const bool whole : {false, true})
    {
        SCOPED_TRACE(whole ? "whole" : "block by block");
        CacheReadCursor cursor;
        cursor.InitRead(whole ? (CacheReaderBase&)memory : (CacheReaderBase&)recording, 0, 1024);
        // Position 5 is rounded up to the next multiple of 4, which is 8. A second Align finds it
        // already there and does nothing.
        cursor.Skip(5);
        cursor.Align();
        EXPECT_EQ(8u, cursor.GetPosition());
        cursor.Align();
        EXPECT_EQ(8u, cursor.GetPosition());
        cursor.Skip(600);
        EXPECT_EQ(608u, cursor.GetPosition());
        // Position 608 is in block 2, which starts at 512. The array's cursor stays with block 0
        // and reads byte 608 through it.
        EXPECT_EQ(whole ? 0 : 2, cursor.GetBlockIndex());
        uint8_t value = 0;
        cursor.Read8(&value);
        EXPECT_EQ(bytes[608], value);
        EXPECT_EQ(609u, cursor.EndRead());
    }
    EXPECT_EQ(0, memory.GetLockCount());
}

TEST(CacheReadCursor, ResourceImageData)
{
    dynamic_array<uint8_t> bytes = PatternBytes(16);
    MemoryCacheReader cache(bytes);
    CacheReadCursor cursor;
    cursor.InitRead(cache, 0, 16);
    {
        LogCapture log;
        // No image is active yet, so there is nothing to resolve into: the answer is null and a
        // message.
        EXPECT_EQ(nullptr, cursor.ResolveResourceImageData(0, 4));
        EXPECT_TRUE(log.Contains("Resource image for 'MemoryStream' couldn't be loaded!"));
    }
    uint8_t imageBytes[64] = {};
    // The image only points at the bytes, so they must stay alive while the cursor may resolve
    // into them.
    CacheResourceImage image = {imageBytes, sizeof(imageBytes)};
    // Sets three images by index, here only the one at index 1. That does not make it active; the
    // call after the check does.
    cursor.SetResourceImages(nullptr, &image, nullptr);
    EXPECT_EQ(&image, cursor.GetResourceImage(1));
    cursor.SetActiveResourceImage(cursor.GetResourceImage(1));
    // 16 + 48 is exactly the 64 bytes of the image, the largest size allowed at this offset. With
    // 49 it is refused.
    EXPECT_EQ(imageBytes + 16, cursor.ResolveResourceImageData(16, 48));
    {
        // An offset from a damaged file must not reach past the image.
        LogCapture log;
        EXPECT_EQ(nullptr, cursor.ResolveResourceImageData(16, 49));
        // Offset and size added would wrap around to 1 and look valid, so the check has to hold
        // without relying on that sum.
        EXPECT_EQ(nullptr, cursor.ResolveResourceImageData(~0ull, 2));
        EXPECT_TRUE(log.Contains("is out of range"));
    }
    cursor.EndRead();
}

TEST(CacheReadCursor, RandomReadsMatchTheBytes)
{
    dynamic_array<uint8_t> bytes = PatternBytes(5000);
    MemoryCacheReader cache(bytes);
    std::mt19937 random(1234);
    CacheReadCursor cursor;
    // Bound once for all 500 reads, so the seeks must work in both directions from wherever the
    // previous read ended.
    cursor.InitRead(cache, 0, bytes.size());
    std::vector<uint8_t> out;
    for (int i = 0; i < 500; ++i)
    {
        const uint64_t position = random() % bytes.size();
        // Anything from no bytes to the rest of the array, so reads of length 0 and reads to the
        // very end can both come up.
        const size_t size = (size_t)(random() % (bytes.size() - position + 1));
        cursor.Seek(position);
        out.assign(size, 0);
        cursor.Read(out.data(), size);
        ASSERT_EQ(0, memcmp(out.data(), bytes.data() + position, size)) << position << " " << size;
        ASSERT_EQ(position + size, cursor.GetPosition());
    }
    EXPECT_FALSE(cursor.HasFailed());
    cursor.EndRead();
}

TEST(MemoryCaches, ReadersUseTheBytesInPlace)
{
    dynamic_array<uint8_t> bytes = PatternBytes(600);
    MemoryCacheReader reader(bytes);
    EXPECT_EQ(bytes.data(), reader.GetAddressOfMemory());
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    EXPECT_TRUE(reader.LockCacheBlock(2, begin, end));
    // The pointer goes into the array itself. Block 2 starts at 512 and has the last 88 of the 600
    // bytes; block 3 is past the end and gives an empty range, not a failure.
    EXPECT_EQ(bytes.data() + 512, begin);
    EXPECT_EQ(88, end - begin);
    reader.UnlockCacheBlock(2);
    EXPECT_TRUE(reader.LockCacheBlock(3, begin, end));
    EXPECT_EQ(begin, end);
    reader.UnlockCacheBlock(3);
    EXPECT_EQ(0, reader.GetLockCount());

    BlockMemoryCacheWriter writer(kMemTempAlloc);
    CacheWriteCursor writeCursor;
    writeCursor.InitWrite(writer);
    writeCursor.Write(bytes.data(), bytes.size());
    ASSERT_TRUE(writeCursor.CompleteWriting());
    // The reader uses the writer's blocks where they are, so the writer must outlive it.
    MemoryCacherReadBlocks blocks(writer.GetCacheBlocks(), writer.GetFileLength(), kMemoryCacheBlockSize);
    // This is the address of the first block only, so it reaches the first 256 bytes and not the
    // whole content.
    EXPECT_EQ(writer.GetCacheBlocks()[0], blocks.GetAddressOfMemory());
    EXPECT_TRUE(blocks.LockCacheBlock(1, begin, end));
    EXPECT_EQ(writer.GetCacheBlocks()[1], begin);
    EXPECT_EQ(256, end - begin);
    EXPECT_TRUE(blocks.LockCacheBlock(2, begin, end));
    EXPECT_EQ(88, end - begin);
    EXPECT_STREQ("none", blocks.GetPathName());
}

TEST(MemoryCaches, BlockReaderRefusesALengthBeyondItsBlocks)
{
    dynamic_array<uint8_t*> blocks(kMemTempAlloc);
    uint8_t block[256] = {};
    blocks.push_back(block);
    // The length claims 1000 bytes but there is memory for 256. Block 1 is inside the length, so
    // it must be refused, unlike a block past the end, which locks as empty. The direct read of
    // 300 bytes runs into the same gap.
    MemoryCacherReadBlocks reader(blocks, 1000, 256);
    const uint8_t* begin;
    const uint8_t* end;
    EXPECT_TRUE(reader.LockCacheBlock(0, begin, end));
    EXPECT_FALSE(reader.LockCacheBlock(1, begin, end));
    EXPECT_EQ(begin, end);
    uint8_t out[300];
    EXPECT_FALSE(reader.DirectRead(out, 0, 300));
}

TEST(MemoryCaches, DirectReadsRefuseRangesPastTheEnd)
{
    dynamic_array<uint8_t> bytes = PatternBytes(100);
    MemoryCacheReader reader(bytes);
    uint8_t out[64];
    // 36 + 64 is exactly 100 and allowed; starting one byte later is refused.
    EXPECT_TRUE(reader.DirectRead(out, 36, 64));
    EXPECT_EQ(0, memcmp(out, bytes.data() + 36, 64));
    EXPECT_FALSE(reader.DirectRead(out, 37, 64));
    // The position is three below the point where 64 bits wrap, so position + size would come out
    // as 5 and seem to fit.
    EXPECT_FALSE(reader.DirectRead(out, ~0ull - 2, 8));
}

TEST(CacheWriteCursor, WritesIntoAContiguousArray)
{
    dynamic_array<uint8_t> bytes = PatternBytes(300);
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter writer(written);
    CacheWriteCursor cursor;
    cursor.InitWrite(writer);
    cursor.Write(bytes.data(), 300);
    EXPECT_EQ(300u, cursor.GetPosition());
    // CompleteWriting cuts the array, which grows by whole blocks, to the bytes written, and gives
    // back the spare memory: size and capacity are both 300.
    ASSERT_TRUE(cursor.CompleteWriting());
    EXPECT_EQ(300u, written.size());
    EXPECT_EQ(300u, written.capacity());
    EXPECT_EQ(0, memcmp(written.data(), bytes.data(), 300));
    EXPECT_EQ(0, writer.GetLockCount());
}

TEST(CacheWriteCursor, FillingABlockMovesToTheNext)
{
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter writer(written);
    CacheWriteCursor cursor;
    cursor.InitWrite(writer);
    uint8_t block[256];
    memset(block, 0x5A, sizeof(block));
    // A write that fills a block moves on at once, while a reading cursor stays in the block until
    // it needs the next byte.
    cursor.Write(block, sizeof(block));
    EXPECT_EQ(256u, cursor.GetPosition());
    // Block 1 is already locked: the array holds two blocks.
    EXPECT_EQ(512u, written.size());
    cursor.Write8(0x11);
    EXPECT_EQ(257u, cursor.GetPosition());
    // Cuts the 512 bytes down to the 257 that were written, so the unused part of block 1 does not
    // end up in the result.
    ASSERT_TRUE(cursor.CompleteWriting());
    ASSERT_EQ(257u, written.size());
    EXPECT_EQ(0x5A, written[255]);
    EXPECT_EQ(0x11, written[256]);
}

TEST(CacheWriteCursor, AlignWritesZeros)
{
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter writer(written);
    CacheWriteCursor cursor;
    cursor.InitWrite(writer);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    cursor.Write(five, 5);
    // Goes from 5 to 8 by writing three zero bytes, so no uninitialized memory ends up in the
    // output. At 8 a second Align writes nothing.
    cursor.Align();
    EXPECT_EQ(8u, cursor.GetPosition());
    cursor.Align();
    EXPECT_EQ(8u, cursor.GetPosition());
    ASSERT_TRUE(cursor.CompleteWriting());
    const uint8_t expected[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    ASSERT_EQ(8u, written.size());
    EXPECT_EQ(0, memcmp(expected, written.data(), 8));
}

TEST(CacheWriteCursor, WritesLargerThanABlockAreDroppedByTheSlowPathOnly)
{
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter writer(written);
    CacheWriteCursor cursor;
    cursor.InitWrite(writer);
    std::vector<uint8_t> big(257, 1);
    // Called directly, the slow path handles at most one block of 256 bytes: 257 are dropped and
    // the position stays at 0. Write splits the same bytes into pieces that fit.
    cursor.WriteAcrossBlocks(big.data(), big.size());
    EXPECT_EQ(0u, cursor.GetPosition());
    cursor.Write(big.data(), big.size());
    EXPECT_EQ(257u, cursor.GetPosition());
    // The dropped write does not count as a failure, so finishing still succeeds.
    EXPECT_TRUE(cursor.CompleteWriting());
}

TEST(CacheWriteCursor, BlockWriterKeepsTheBlocksTheSizeNeeds)
{
    struct Case
    {
        uint64_t size;
        size_t blocks;
    };
    // The count is size / 256 + 1. One block is locked from the start, even for no bytes, and
    // filling one locks the next, so 256 needs 2 and 512 needs 3, while 700 ends inside the third.
    const Case cases[] = {{0, 1}, {255, 1}, {256, 2}, {512, 3}, {700, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        BlockMemoryCacheWriter writer(kMemTempAlloc);
        CacheWriteCursor cursor;
        cursor.InitWrite(writer);
        std::vector<uint8_t> data(c.size, 3);
        cursor.Write(data.data(), data.size());
        ASSERT_TRUE(cursor.CompleteWriting());
        EXPECT_EQ(c.blocks, writer.GetCacheBlocks().size());
        // The length is what was written, not the blocks times 256, so a reader built from it
        // stops at the right byte.
        EXPECT_EQ(c.size, writer.GetFileLength());
    }
}

TEST(CacheWriteCursor, RoundTripsThroughBothWriters)
{
    std::mt19937 random(99);
    std::vector<std::vector<uint8_t>> pieces;
    for (int i = 0; i < 200; ++i)
    {
        std::vector<uint8_t> piece(random() % 600);
        for (uint8_t& b : piece)
            b = (uint8_t)random();
        pieces.push_back(piece);
    }

    dynamic_array<uint8_t> contiguous(kMemTempAlloc);
    MemoryCacheWriter contiguousWriter(contiguous);
    BlockMemoryCacheWriter blockWriter(kMemTempAlloc);
    CacheWriterBase* writers[2] = {&contiguousWriter, &blockWriter};
    for (CacheWriterBase* writer : writers)
    {
        CacheWriteCursor cursor;
        cursor.InitWrite(*writer);
        for (const std::vector<uint8_t>& piece : pieces)
        {
            // Single bytes go through Write8, so both ways of writing are mixed in one stream and
            // must keep the same position.
            if (piece.size() == 1)
                cursor.Write8(piece[0]);
            else
                cursor.Write(piece.data(), piece.size());
        }
        ASSERT_TRUE(cursor.CompleteWriting());
    }

    // The readers are built after CompleteWriting, when the length and the addresses no longer
    // change.
    MemoryCacheReader contiguousReader(contiguous);
    MemoryCacherReadBlocks blockReader(blockWriter.GetCacheBlocks(), blockWriter.GetFileLength(),
                                       kMemoryCacheBlockSize);
    CacheReaderBase* readers[2] = {&contiguousReader, &blockReader};
    for (CacheReaderBase* reader : readers)
    {
        CacheReadCursor cursor;
        cursor.InitRead(*reader, 0, reader->GetFileLength());
        for (const std::vector<uint8_t>& piece : pieces)
        {
            // The pieces are read back with the sizes they were written in, so a byte lost or
            // added anywhere moves all the pieces after it.
            std::vector<uint8_t> out(piece.size());
            cursor.Read(out.data(), out.size());
            ASSERT_EQ(piece, out);
        }
        EXPECT_FALSE(cursor.HasFailed());
        EXPECT_EQ(reader->GetFileLength(), cursor.EndRead());
    }
}

TEST(CacheWriteCursor, WritersHaveNoSinglePieceToHandOut)
{
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter contiguous(written);
    BlockMemoryCacheWriter blocks(kMemTempAlloc);
    LogCapture log;
    EXPECT_EQ(nullptr, contiguous.GetAddressOfMemory());
    EXPECT_EQ(nullptr, blocks.GetAddressOfMemory());
    // One message from each writer, so the count also shows that neither returned null silently.
    EXPECT_EQ(2u, CountOccurrences(log.Text(),
                                   "GetAddressOfMemory called on CacheWriterBase which does not support it"));
    EXPECT_EQ(0, contiguous.ReservedQuery());
    EXPECT_EQ(0, blocks.ReservedQuery());
}
} // namespace CacheTesting
