#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "Runtime/Core/Allocator/HeapBlockHeader.h"
#include "Runtime/Core/Allocator/VexelDefaultAllocator.h"

namespace
{
// Returns blocks at 16 * k + shift, so a test can choose whether a result is 16-aligned. The raw
// pointer and the size are kept in the 16 bytes in front of the result.
struct ShiftingLowLevelAllocator
{
    static inline uint64_t shift = 0;
    static void* Malloc(size_t size)
    {
        char* raw = static_cast<char*>(malloc(size + 32));
        if (raw == nullptr)
            return nullptr;
        char* user = raw + 16 + shift;
        memcpy(user - 8, &raw, sizeof(raw));
        memcpy(user - 16, &size, sizeof(size));
        return user;
    }
    static void* Realloc(void* block, size_t size)
    {
        void* moved = Malloc(size);
        if (moved && block)
        {
            size_t oldSize;
            memcpy(&oldSize, static_cast<char*>(block) - 16, sizeof(oldSize));
            memcpy(moved, block, oldSize < size ? oldSize : size);
            Free(block);
        }
        return moved;
    }
    static void Free(void* block)
    {
        if (block == nullptr)
            return;
        char* raw;
        memcpy(&raw, static_cast<char*>(block) - 8, sizeof(raw));
        free(raw);
    }
    static void* Calloc(size_t count, size_t size)
    {
        void* block = Malloc(count * size);
        if (block)
            memset(block, 0, count * size);
        return block;
    }
};

// Hides where a pointer came from, so the compiler does not reason about reads in front of it on
// paths the ownership test never lets through.
void* Opaque(void* pointer)
{
    asm volatile("" : "+r"(pointer));
    return pointer;
}

using ShiftedHeap = VexelDefaultAllocator<ShiftingLowLevelAllocator>;
using Heap = VexelDefaultAllocator<LowLevelAllocator>;
} // namespace

TEST(VexelDefaultAllocator, HeaderGapDependsOnTheRawAddress)
{
    struct Case
    {
        uint64_t shift;
        uint64_t gap;
    };
    // Above the page sizes, so the block comes from the C library.
    constexpr uint64_t kSize = ShiftedHeap::kMaxPageBlockSize + 100;
    for (Case c : {Case{0, 8}, Case{8, 0}})
    {
        ShiftingLowLevelAllocator::shift = c.shift;
        ShiftedHeap heap("TEST_DEFAULT");
        void* block = heap.Allocate(kSize, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ((uintptr_t)block % 16, 0u);
        EXPECT_EQ(HeapBlockHeader::GetGap(block), c.gap);
        EXPECT_EQ(HeapBlockHeader::ReadWord(block) & 1, c.gap != 0 ? 1u : 0u);
        EXPECT_EQ(heap.GetPtrSize(block), kSize);
        if (c.gap != 0)
        {
            // The gap: 0xAA filler, then its length in the 4 bytes before the header word.
            const unsigned char* user = static_cast<const unsigned char*>(block);
            EXPECT_EQ(user[-16], 0xAA);
            uint32_t length;
            memcpy(&length, user - 12, 4);
            EXPECT_EQ(length, 8u);
        }
        heap.Deallocate(block);
    }
    ShiftingLowLevelAllocator::shift = 0;
}

TEST(VexelDefaultAllocator, ReallocateWithADifferentGapKeepsTheData)
{
    constexpr uint64_t kOld = ShiftedHeap::kMaxPageBlockSize + 200;
    constexpr uint64_t kNew = kOld + 100;
    ShiftingLowLevelAllocator::shift = 8;
    ShiftedHeap heap("TEST_DEFAULT");
    unsigned char* block = static_cast<unsigned char*>(heap.Allocate(kOld, 16));
    ASSERT_EQ(HeapBlockHeader::GetGap(block), 0u);
    for (uint64_t i = 0; i < kOld; ++i)
        block[i] = (unsigned char)(i * 7);
    ShiftingLowLevelAllocator::shift = 0;
    unsigned char* moved = static_cast<unsigned char*>(heap.Reallocate(block, kNew, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(HeapBlockHeader::GetGap(moved), 8u);
    for (uint64_t i = 0; i < kOld; ++i)
        ASSERT_EQ(moved[i], (unsigned char)(i * 7)) << i;
    EXPECT_TRUE(heap.Contains(moved));
    EXPECT_EQ(heap.GetUsedBytes(), kNew);
    heap.Deallocate(moved);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
}

TEST(VexelDefaultAllocator, CountersAndOwnership)
{
    Heap heap("TEST_DEFAULT");
    EXPECT_EQ(heap.GetOverheadBytes(), 0u);
    void* foreign = Opaque(malloc(64));
    // Asking about a pointer never handed out answers false and creates no table.
    EXPECT_FALSE(heap.Contains(foreign));
    EXPECT_FALSE(heap.TryDeallocate(foreign));
    EXPECT_EQ(heap.Reallocate(foreign, 128, 16), nullptr);
    EXPECT_EQ(heap.GetOverheadBytes(), 0u);

    // A block from the C library, recorded in the address bitmap.
    constexpr uint64_t kSize = Heap::kMaxPageBlockSize + 100;
    void* block = heap.Allocate(kSize, 16);
    EXPECT_TRUE(heap.Contains(block));
    EXPECT_FALSE(heap.Contains(foreign));
    EXPECT_FALSE(heap.Contains(static_cast<char*>(block) + 16));
    EXPECT_EQ(heap.GetUsedBytes(), kSize);
    EXPECT_EQ(heap.GetReservedBytes(), kSize + 23u);
    EXPECT_EQ(heap.GetAllocationCount(), 1);
    uint64_t tables =
        AddressBitmap<LowLevelAllocator>::kRegionTableBytes + AddressBitmap<LowLevelAllocator>::kLevel1Bytes +
        AddressBitmap<LowLevelAllocator>::kLevel2Bytes + AddressBitmap<LowLevelAllocator>::kLevel3Bytes +
        AddressBitmap<LowLevelAllocator>::kLeafBytes;
    EXPECT_EQ(heap.GetOverheadBytes(), 23u + tables);
    heap.Deallocate(block);
    // The leaf goes back with its last block; the upper tables stay.
    EXPECT_EQ(heap.GetOverheadBytes(), tables - AddressBitmap<LowLevelAllocator>::kLeafBytes);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.GetPeakBytes(), kSize);
    EXPECT_FALSE(heap.Contains(block));
    free(foreign);
}

TEST(VexelDefaultAllocator, ManyBlocksAcrossRegionsAndAlignments)
{
    Heap heap("TEST_DEFAULT");
    std::vector<void*> blocks;
    for (int i = 0; i < 300; ++i)
    {
        // Small blocks from the heap area and large ones (mmap'd by the C library) far above it.
        uint64_t size = (i % 10 == 0) ? 300000 : 16 + (uint64_t)i;
        int32_t align = 16 << (i % 4);
        void* block = heap.Allocate(size, align);
        ASSERT_NE(block, nullptr);
        ASSERT_EQ((uintptr_t)block % (uintptr_t)align, 0u);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        ASSERT_TRUE(heap.Contains(block));
    for (void* block : blocks)
        ASSERT_TRUE(heap.TryDeallocate(block));
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.Allocate(UINT64_MAX - 4, 16), nullptr);
    EXPECT_EQ(heap.Allocate(1ull << 62, 16), nullptr);
}

namespace
{
// Passes every request to the C library behind a 16-byte prefix that records the size, so a test can
// tell how many table bytes are live: leaves (136 bytes) apart from the tables above them.
struct CountingLowLevelAllocator
{
    static constexpr size_t kPrefix = 16;
    static constexpr uint64_t kTableTag = 1;
    static inline std::atomic<int64_t> upperTableBytes{0};
    static inline std::atomic<int64_t> leaves{0};

    static void* Wrap(void* base, size_t size, uint64_t tag)
    {
        if (base == nullptr)
            return nullptr;
        uint64_t words[2] = {(uint64_t)size, tag};
        memcpy(base, words, sizeof(words));
        return static_cast<char*>(base) + kPrefix;
    }
    static void* Malloc(size_t size) { return Wrap(malloc(size + kPrefix), size, 0); }
    static void* Realloc(void* block, size_t size)
    {
        return Wrap(realloc(static_cast<char*>(block) - kPrefix, size + kPrefix), size, 0);
    }
    static void* Calloc(size_t count, size_t size)
    {
        size_t bytes = count * size;
        void* block = Wrap(calloc(1, bytes + kPrefix), bytes, kTableTag);
        if (block != nullptr)
            Track(bytes, 1);
        return block;
    }
    static void Free(void* block)
    {
        if (block == nullptr)
            return;
        char* base = static_cast<char*>(block) - kPrefix;
        uint64_t words[2];
        memcpy(words, base, sizeof(words));
        if (words[1] == kTableTag)
            Track(words[0], -1);
        free(base);
    }
    static void Track(uint64_t bytes, int64_t sign)
    {
        if (bytes == AddressBitmapTables::kLeafBytes)
            leaves.fetch_add(sign);
        else
            upperTableBytes.fetch_add(sign * (int64_t)bytes);
    }
};

using CountingHeap = VexelDefaultAllocator<CountingLowLevelAllocator>;

struct SerialModel
{
    uint64_t used = 0;
    uint64_t peak = 0;
    int32_t count = 0;
    void Add(uint64_t size)
    {
        used += size;
        count += 1;
        peak = used > peak ? used : peak;
    }
    void Remove(uint64_t size)
    {
        used -= size;
        count -= 1;
    }
};

// A leaf covers 8 KiB of block starts from the C library and lives exactly as long as one of them is
// live; blocks in pages have no leaf.
uint64_t LeavesInUse(const std::vector<void*>& liveFromBelow)
{
    std::set<uintptr_t> leaves;
    for (void* block : liveFromBelow)
        leaves.insert((uintptr_t)block >> 13);
    return leaves.size();
}

void ExpectCounters(const CountingHeap& heap, const SerialModel& model, const std::vector<void*>& liveFromBelow)
{
    EXPECT_EQ(heap.GetUsedBytes(), model.used);
    EXPECT_EQ(heap.GetPeakBytes(), model.peak);
    EXPECT_EQ(heap.GetAllocationCount(), model.count);
    EXPECT_EQ(heap.GetReservedBytes(), model.used + 23u * (uint64_t)model.count);
    uint64_t leaves = LeavesInUse(liveFromBelow);
    EXPECT_EQ(heap.GetOverheadBytes(), 23u * (uint64_t)model.count +
                                           (uint64_t)CountingLowLevelAllocator::upperTableBytes.load() +
                                           AddressBitmapTables::kLeafBytes * leaves);
    // Emptied leaves go back, apart from the few kept for reuse.
    using Bitmap = ShardedAddressBitmap<CountingLowLevelAllocator, int>;
    EXPECT_LE(CountingLowLevelAllocator::leaves.load(),
              (int64_t)leaves + Bitmap::kShardCount * (int64_t)Bitmap::kSparesPerShard);
}

struct LiveBlock
{
    void* block;
    uint64_t size;
    bool inPages;
};

std::vector<void*> BlocksFromBelow(const std::vector<LiveBlock>& live)
{
    std::vector<void*> blocks;
    for (const LiveBlock& entry : live)
        if (!entry.inPages)
            blocks.push_back(entry.block);
    return blocks;
}
} // namespace

TEST(VexelDefaultAllocator, CountersMatchTheSerialValuesAcrossScatteredAddresses)
{
    // Small blocks and large ones (mapped far away by the C library) land in different parts of the
    // bitmap, so the peak has to be found across all of them.
    CountingHeap heap("TEST_DEFAULT");
    SerialModel model;
    std::mt19937 random(7);
    std::vector<LiveBlock> live;
    for (int step = 0; step < 3000; ++step)
    {
        uint32_t choice = random() % 10;
        if (choice < 5 || live.empty())
        {
            uint64_t size = random() % 8 == 0 ? 200000 + random() % 300000 : 1 + random() % 2000;
            int32_t align = 16 << (random() % 3);
            void* block = heap.Allocate(size, align);
            ASSERT_NE(block, nullptr);
            live.push_back({block, size, CountingHeap::ServedFromPages(size, align)});
            model.Add(size);
        }
        else if (choice < 8)
        {
            size_t index = random() % live.size();
            ASSERT_TRUE(heap.TryDeallocate(live[index].block));
            model.Remove(live[index].size);
            live[index] = live.back();
            live.pop_back();
        }
        else
        {
            // A page block stays in pages when it moves; a block from below stays below.
            size_t index = random() % live.size();
            uint64_t size = random() % 4 == 0 ? 250000 + random() % 100000 : 1 + random() % 3000;
            void* moved = heap.Reallocate(live[index].block, size, 16);
            ASSERT_NE(moved, nullptr);
            model.Remove(live[index].size);
            model.Add(size);
            bool inPages = live[index].inPages && CountingHeap::ServedFromPages(size, 16);
            live[index] = {moved, size, inPages};
        }
        if (step % 100 == 0)
            ExpectCounters(heap, model, BlocksFromBelow(live));
    }
    for (const LiveBlock& entry : live)
    {
        ASSERT_TRUE(heap.Contains(entry.block));
        ASSERT_EQ(heap.GetPtrSize(entry.block), entry.size);
    }
    ExpectCounters(heap, model, BlocksFromBelow(live));
    for (const LiveBlock& entry : live)
    {
        ASSERT_TRUE(heap.TryDeallocate(entry.block));
        model.Remove(entry.size);
    }
    ExpectCounters(heap, model, {});
}

TEST(VexelDefaultAllocator, FourThreadsKeepOwnershipAndCountersExact)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    constexpr int kBlocks = 64;
    CountingHeap heap("TEST_DEFAULT");
    // Blocks that stay live through the threaded part: the counters must come back to these values.
    // Half of them in pages, half from the C library.
    SerialModel model;
    std::vector<void*> kept;
    std::vector<uint64_t> keptSizes;
    std::vector<void*> keptFromBelow;
    for (int i = 0; i < 10; ++i)
    {
        uint64_t size = (i % 2 == 0 ? 100 : CountingHeap::kMaxPageBlockSize + 100) + (uint64_t)i;
        kept.push_back(heap.Allocate(size, 16));
        keptSizes.push_back(size);
        if (!CountingHeap::ServedFromPages(size, 16))
            keptFromBelow.push_back(kept.back());
        model.Add(size);
    }
    uint64_t peakBefore = heap.GetPeakBytes();

    // Each round a thread leaves half of its blocks for its neighbour to release, so blocks are
    // released on other threads than the one that allocated them.
    std::vector<std::vector<void*>> handedOver(kThreads);
    std::barrier sync(kThreads);
    std::atomic<int> failures{0};
    std::atomic<uint64_t> largestRound{0};
    std::atomic<uint64_t> allocatedBytes{0};
    auto body = [&](int self)
    {
        std::mt19937 random((uint32_t)self + 1);
        std::vector<void*> foreign;
        for (int round = 0; round < kRounds; ++round)
        {
            void* mine[kBlocks];
            uint64_t roundBytes = 0;
            for (void*& block : mine)
            {
                uint64_t size = random() % 16 == 0 ? 150000 : 16 + random() % 1000;
                block = heap.Allocate(size, 16 << (random() % 3));
                roundBytes += size;
                if (block == nullptr)
                    failures.fetch_add(1);
                foreign.push_back(Opaque(malloc(16 + random() % 200)));
            }
            allocatedBytes.fetch_add(roundBytes);
            uint64_t seen = largestRound.load();
            while (seen < roundBytes && !largestRound.compare_exchange_weak(seen, roundBytes))
            {
            }
            for (int i = 0; i < kBlocks; ++i)
            {
                // Exact answers while other threads allocate and release around us.
                if (mine[i] == nullptr || !heap.Contains(mine[i]) ||
                    heap.Contains(static_cast<char*>(mine[i]) + 16))
                    failures.fetch_add(1);
                if (heap.Contains(foreign[(size_t)i]))
                    failures.fetch_add(1);
            }
            for (int i = 0; i < kBlocks; i += 4)
            {
                uint64_t size = 40 + random() % 2000;
                allocatedBytes.fetch_add(size);
                void* moved = heap.Reallocate(mine[i], size, 16);
                if (moved == nullptr || !heap.Contains(moved))
                    failures.fetch_add(1);
                mine[i] = moved;
            }
            for (void* block : foreign)
                free(block);
            foreign.clear();
            for (int i = 0; i < kBlocks / 2; ++i)
                if (!heap.TryDeallocate(mine[i]))
                    failures.fetch_add(1);
            handedOver[(size_t)self].assign(mine + kBlocks / 2, mine + kBlocks);
            sync.arrive_and_wait();
            for (void* block : handedOver[(size_t)((self + 1) % kThreads)])
                if (!heap.TryDeallocate(block))
                    failures.fetch_add(1);
            sync.arrive_and_wait();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(body, i);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    // Back to the kept blocks alone, exactly; the peak is whatever the overlap reached, but at least
    // one thread's whole round on top of the kept blocks and at most everything ever allocated.
    model.peak = heap.GetPeakBytes();
    ExpectCounters(heap, model, keptFromBelow);
    EXPECT_GE(heap.GetPeakBytes(), peakBefore + largestRound.load());
    EXPECT_LE(heap.GetPeakBytes(), peakBefore + allocatedBytes.load());
    for (void* block : kept)
        EXPECT_TRUE(heap.Contains(block));
    for (size_t i = 0; i < kept.size(); ++i)
    {
        heap.Deallocate(kept[i]);
        model.Remove(keptSizes[i]);
    }
    ExpectCounters(heap, model, {});
}
