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

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace VexelDefaultAllocatorTesting
{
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

TEST(VexelDefaultAllocator, AlignmentTable)
{
    struct Case
    {
        uint64_t size;
        int32_t align;
        bool fromPages;
    };
    constexpr uint64_t kMax = Heap::kMaxPageBlockSize;
    const Case cases[] = {
        {0, 16, true},         {1, 1, true},           {8, 2, true},          {9, 4, true},
        {24, 8, true},         {100, 16, true},        {kMax, 16, true},      {kMax + 1, 16, false},
        {5000, 16, false},     {100, 32, false},       {100, 48, false},      {kMax, 64, false},
        {1, 128, false},       {300, 4096, false},     {16, 12, false},       {1000, 8, true},
    };
    Heap heap("TEST_DEFAULT");
    std::vector<void*> blocks;
    uint64_t total = 0;
    for (const Case& c : cases)
    {
        EXPECT_EQ(Heap::ServedFromPages(c.size, c.align), c.fromPages) << c.size << " @ " << c.align;
        unsigned char* block = static_cast<unsigned char*>(heap.Allocate(c.size, c.align));
        ASSERT_NE(block, nullptr) << c.size << " @ " << c.align;
        EXPECT_EQ((uintptr_t)block % (uintptr_t)c.align, 0u) << c.size << " @ " << c.align;
        // Page blocks are 16-aligned whatever smaller alignment was asked for.
        if (c.fromPages)
        {
            EXPECT_EQ((uintptr_t)block % 16, 0u);
        }
        EXPECT_TRUE(heap.Contains(block));
        EXPECT_FALSE(heap.Contains(block + 16));
        EXPECT_EQ(heap.GetPtrSize(block), c.size);
        memset(block, 0x5C, (size_t)c.size);
        blocks.push_back(block);
        total += c.size;
    }
    EXPECT_EQ(heap.GetUsedBytes(), total);
    EXPECT_EQ(heap.GetAllocationCount(), (int32_t)blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(blocks[i]);
        for (uint64_t b = 0; b < cases[i].size; ++b)
            ASSERT_EQ(bytes[b], 0x5C) << i;
        EXPECT_EQ(heap.GetPtrSize(blocks[i]), cases[i].size);
        EXPECT_TRUE(heap.TryDeallocate(blocks[i]));
        EXPECT_FALSE(heap.Contains(blocks[i]));
        EXPECT_FALSE(heap.TryDeallocate(blocks[i])) << "a second release is refused";
    }
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.GetPeakBytes(), total);
}

// Every size class: within a slot's span only its start is a block; an address inside is neither
// contained nor released.
TEST(VexelDefaultAllocator, OnlySlotStartsAreBlocksInEveryClass)
{
    Heap heap("TEST_DEFAULT");
    for (uint32_t stride : ThreadPageClasses::kStrides)
    {
        const uint64_t size = stride - 8;
        char* block = static_cast<char*>(heap.Allocate(size, 16));
        ASSERT_NE(block, nullptr) << stride;
        ASSERT_TRUE(heap.Contains(block)) << stride;
        for (int64_t delta = -(int64_t)stride + 8; delta < (int64_t)stride; delta += 8)
        {
            if (delta == 0)
                continue;
            EXPECT_FALSE(heap.Contains(block + delta)) << stride << " " << delta;
            EXPECT_FALSE(heap.TryDeallocate(block + delta)) << stride << " " << delta;
        }
        EXPECT_EQ(heap.GetPtrSize(block), size);
        EXPECT_TRUE(heap.TryDeallocate(block)) << stride;
        EXPECT_FALSE(heap.TryDeallocate(block)) << stride;
    }
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
}

TEST(VexelDefaultAllocator, PageBlocksReallocateInPlaceOrMove)
{
    Heap heap("TEST_DEFAULT");
    unsigned char* block = static_cast<unsigned char*>(heap.Allocate(100, 16));
    for (int i = 0; i < 100; ++i)
        block[i] = (unsigned char)i;
    // 100 bytes take a 112-byte slot (header word included): up to 104 bytes stay where they are.
    EXPECT_EQ(heap.Reallocate(block, 104, 16), block);
    EXPECT_EQ(heap.GetPtrSize(block), 104u);
    EXPECT_EQ(heap.Reallocate(block, 40, 16), block);
    EXPECT_EQ(heap.GetUsedBytes(), 40u);
    struct Step
    {
        uint64_t size;
        int32_t align;
    };
    // To a bigger class, to the C library (by size and by alignment), and back into a page.
    uint64_t kept = 40;
    for (Step step : {Step{1000, 16}, Step{5000, 16}, Step{600, 64}, Step{200, 16}})
    {
        unsigned char* moved = static_cast<unsigned char*>(heap.Reallocate(block, step.size, step.align));
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ((uintptr_t)moved % (uintptr_t)step.align, 0u);
        for (uint64_t i = 0; i < kept; ++i)
            ASSERT_EQ(moved[i], (unsigned char)i) << step.size;
        EXPECT_TRUE(heap.Contains(moved));
        EXPECT_EQ(heap.GetPtrSize(moved), step.size);
        EXPECT_EQ(heap.GetUsedBytes(), step.size);
        EXPECT_EQ(heap.GetAllocationCount(), 1);
        kept = kept < step.size ? kept : step.size;
        block = moved;
    }
    // A released page block is not moved.
    void* other = heap.Allocate(64, 16);
    heap.Deallocate(other);
    EXPECT_EQ(heap.Reallocate(other, 128, 16), nullptr);
    heap.Deallocate(block);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
}

TEST(VexelDefaultAllocator, PageBlocksReleasedOnOtherThreads)
{
    Heap heap("TEST_DEFAULT");
    std::vector<void*> blocks;
    uint64_t total = 0;
    std::mt19937 random(3);
    for (int i = 0; i < 3000; ++i)
    {
        uint64_t size = 1 + random() % Heap::kMaxPageBlockSize;
        blocks.push_back(heap.Allocate(size, 16));
        total += size;
    }
    // Two threads try to release every block at once: each block is released exactly once.
    std::atomic<int> released{0};
    auto releaseAll = [&]
    {
        for (void* block : blocks)
            if (heap.TryDeallocate(block))
                released.fetch_add(1);
    };
    std::thread first(releaseAll);
    std::thread second(releaseAll);
    first.join();
    second.join();
    EXPECT_EQ(released.load(), (int)blocks.size());
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.GetPeakBytes(), total);
    for (void* block : blocks)
    {
        ASSERT_FALSE(heap.Contains(block));
        ASSERT_FALSE(heap.TryDeallocate(block));
    }
    // The owner gets the slots back: the same mix fits into the pages it already has.
    uint64_t tables = heap.GetOverheadBytes();
    std::vector<void*> again;
    for (int i = 0; i < 3000; ++i)
        again.push_back(heap.Allocate(1 + random() % 64, 16));
    EXPECT_EQ(heap.GetOverheadBytes(), tables + 23u * again.size());
    for (void* block : again)
        ASSERT_TRUE(heap.TryDeallocate(block));
    EXPECT_EQ(heap.GetAllocationCount(), 0);
}

TEST(VexelDefaultAllocator, ThreadThatExitsKeepsItsBlocks)
{
    Heap heap("TEST_DEFAULT");
    struct Live
    {
        void* block;
        uint64_t size;
    };
    std::vector<Live> left;
    std::thread([&]
                {
                    for (int i = 0; i < 500; ++i)
                    {
                        uint64_t size = 16 + (uint64_t)(i * 37) % 1500;
                        void* block = heap.Allocate(size, 16);
                        memset(block, i & 0xFF, (size_t)size);
                        left.push_back({block, size});
                    }
                })
        .join();
    uint64_t used = 0;
    for (const Live& live : left)
    {
        ASSERT_TRUE(heap.Contains(live.block));
        ASSERT_EQ(heap.GetPtrSize(live.block), live.size);
        used += live.size;
    }
    EXPECT_EQ(heap.GetUsedBytes(), used);
    EXPECT_EQ(heap.GetAllocationCount(), 500);
    // Half released here, half by a later thread, which takes over the exited thread's pages and
    // allocates among the blocks still live there.
    for (size_t i = 0; i < left.size(); i += 2)
    {
        ASSERT_TRUE(heap.TryDeallocate(left[i].block));
        used -= left[i].size;
    }
    std::thread([&]
                {
                    std::vector<void*> own;
                    for (int i = 0; i < 500; ++i)
                        own.push_back(heap.Allocate(16 + (uint64_t)(i * 53) % 1500, 16));
                    for (size_t i = 1; i < left.size(); i += 2)
                    {
                        const unsigned char* bytes = static_cast<const unsigned char*>(left[i].block);
                        if (bytes[0] != (unsigned char)(i & 0xFF) || bytes[left[i].size - 1] != (unsigned char)(i & 0xFF) ||
                            !heap.TryDeallocate(left[i].block))
                            ADD_FAILURE() << "block " << i << " of the exited thread";
                    }
                    for (void* block : own)
                        if (!heap.TryDeallocate(block))
                            ADD_FAILURE() << "own block";
                })
        .join();
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
}

TEST(VexelDefaultAllocator, CountsExactWheneverThreadsMeet)
{
    // Four threads allocate, move and release page blocks and C-library blocks, and hand blocks to
    // each other; at each meeting point (every thread waiting) the counters equal the live blocks.
    constexpr int kThreads = 4;
    constexpr int kRounds = 30;
    Heap heap("TEST_DEFAULT");
    std::barrier sync(kThreads);
    std::vector<std::vector<std::pair<void*, uint64_t>>> handed(kThreads);
    std::vector<uint64_t> liveBytes(kThreads, 0);
    std::vector<int64_t> liveCount(kThreads, 0);
    std::atomic<int> failures{0};
    auto body = [&](int self)
    {
        std::mt19937 random((uint32_t)self * 11 + 5);
        std::vector<std::pair<void*, uint64_t>> mine;
        for (int round = 0; round < kRounds; ++round)
        {
            for (auto& entry : handed[(size_t)((self + kThreads - 1) % kThreads)])
                mine.push_back(entry);
            sync.arrive_and_wait(); // everybody has taken what was handed to them
            handed[(size_t)self].clear();
            for (int step = 0; step < 200; ++step)
            {
                uint32_t choice = random() % 10;
                if (choice < 5 || mine.empty())
                {
                    uint64_t size = random() % 20 == 0 ? 3000 + random() % 5000 : 1 + random() % 1500;
                    int32_t align = random() % 8 == 0 ? 64 : 16;
                    void* block = heap.Allocate(size, align);
                    if (block == nullptr)
                        failures.fetch_add(1);
                    mine.push_back({block, size});
                }
                else if (choice < 8)
                {
                    size_t index = random() % mine.size();
                    if (!heap.TryDeallocate(mine[index].first))
                        failures.fetch_add(1);
                    mine[index] = mine.back();
                    mine.pop_back();
                }
                else
                {
                    size_t index = random() % mine.size();
                    uint64_t size = 1 + random() % 3000;
                    void* moved = heap.Reallocate(mine[index].first, size, 16);
                    if (moved == nullptr || heap.GetPtrSize(moved) != size)
                        failures.fetch_add(1);
                    mine[index] = {moved, size};
                }
            }
            // A third goes to the next thread.
            size_t give = mine.size() / 3;
            handed[(size_t)self].assign(mine.end() - (ptrdiff_t)give, mine.end());
            mine.resize(mine.size() - give);
            uint64_t bytes = 0;
            for (const auto& entry : mine)
                bytes += entry.second;
            for (const auto& entry : handed[(size_t)self])
                bytes += entry.second;
            liveBytes[(size_t)self] = bytes;
            liveCount[(size_t)self] = (int64_t)(mine.size() + handed[(size_t)self].size());
            sync.arrive_and_wait();
            if (self == 0)
            {
                uint64_t expectedBytes = 0;
                int64_t expectedCount = 0;
                for (int i = 0; i < kThreads; ++i)
                {
                    expectedBytes += liveBytes[(size_t)i];
                    expectedCount += liveCount[(size_t)i];
                }
                if (heap.GetUsedBytes() != expectedBytes || heap.GetAllocationCount() != expectedCount ||
                    heap.GetReservedBytes() != expectedBytes + 23u * (uint64_t)expectedCount)
                    failures.fetch_add(1);
            }
            sync.arrive_and_wait();
        }
        for (const auto& entry : mine)
            if (!heap.TryDeallocate(entry.first))
                failures.fetch_add(1);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(body, i);
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& list : handed)
        for (const auto& entry : list)
            EXPECT_TRUE(heap.TryDeallocate(entry.first));
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
}

TEST(VexelDefaultAllocator, EmptiedPagesServeAnotherSize)
{
    Heap heap("TEST_DEFAULT");
    std::vector<void*> small;
    for (int i = 0; i < 20000; ++i)
        small.push_back(heap.Allocate(8, 16));
    for (void* block : small)
        ASSERT_TRUE(heap.TryDeallocate(block));
    uint64_t tables = heap.GetOverheadBytes();
    // The emptied pages take the larger blocks: no new segment, so no new tables.
    std::set<void*> large;
    for (int i = 0; i < 300; ++i)
        large.insert(heap.Allocate(1000, 16));
    EXPECT_EQ(heap.GetOverheadBytes(), tables + 23u * large.size());
    // Old block starts answer exactly: live only where a new block starts at the same address.
    for (void* block : small)
        ASSERT_EQ(heap.Contains(block), large.count(block) == 1);
    for (void* block : large)
        ASSERT_TRUE(heap.TryDeallocate(block));
    EXPECT_EQ(heap.GetAllocationCount(), 0);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
}
} // namespace VexelDefaultAllocatorTesting
