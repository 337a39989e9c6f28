/*
 * Drives DynamicHeapAllocator through its routing of requests to pools or separate large blocks,
 * and through its behaviour when memory is refused. Most tests use the platform's
 * LowLevelAllocator and compare the heap's counters before and after the blocks are released. The
 * failure tests use FailingLowLevelAllocator, whose limit and request log are static and therefore
 * shared: each test sets the limit and clears the log before making its heap, and lifts the limit
 * only after the heap's scope has ended.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace DynamicHeapAllocatorTesting
{
namespace
{
// Fails every request of at least `failFrom` bytes and records what was asked.
struct FailingLowLevelAllocator
{
    // Static because the heap receives the allocator as a type, not as an object. The maximum
    // value lets ordinary requests through, so tests put it back when they finish.
    static inline uint64_t failFrom = UINT64_MAX;
    // Filled by Malloc alone and kept until a test clears it.
    static inline std::vector<uint64_t> requests;
    static void* Malloc(size_t size)
    {
        // Recorded before the limit is applied, so refused requests show up in the log too.
        requests.push_back(size);
        return size >= failFrom ? nullptr : malloc(size);
    }
    static void* Realloc(void* block, size_t size)
    {
        return size >= failFrom ? nullptr : realloc(block, size);
    }
    static void Free(void* block) { free(block); }
    static void* Calloc(size_t count, size_t size) { return calloc(count, size); }
};

// A quarter of this is 262144 bytes, or 256 KiB; the 240 KiB and 300 KiB requests below sit on
// either side of it.
constexpr uint32_t kPoolSize = 1048576;
using Heap = DynamicHeapAllocator<LowLevelAllocator>;
using FailingHeap = DynamicHeapAllocator<FailingLowLevelAllocator>;
// Replaces the wait between allocation probes, so the failure test does not spend real time
// sleeping.
void NoSleep(double) {}
} // namespace

TEST(DynamicHeapAllocator, SmallRequestsShareAPoolAndTheLastReleaseReturnsIt)
{
    Heap heap(kPoolSize, 0, true, nullptr, "TEST_HEAP");
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
    {
        // The sizes run from 100 to 199 and add up to 14950 bytes, far below one pool of 1 MiB.
        void* block = heap.Allocate(100 + (uint64_t)i, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ((uintptr_t)block % 16, 0u);
        blocks.push_back(block);
    }
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 0);
    EXPECT_EQ(heap.GetReservedBytes(), kPoolSize);
    EXPECT_EQ(heap.GetAllocationCount(), 100);
    EXPECT_TRUE(heap.Contains(blocks[50]));
    // Block 50 was requested with 150 bytes; a pool may round a request up, hence "at least".
    EXPECT_GE(heap.GetPtrSize(blocks[50]), 150u);
    EXPECT_TRUE(heap.CheckIntegrity());
    for (void* block : blocks)
        EXPECT_TRUE(heap.TryDeallocate(block));
    // No pool is kept in reserve: once the last block is gone, the reserved bytes drop to zero as
    // well.
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
}

TEST(DynamicHeapAllocator, PoolOrLargeBlockBySize)
{
    Heap heap(kPoolSize, 0, true, nullptr, "TEST_HEAP");
    // Four 240 KiB blocks (each below a quarter of the pool) nearly fill the first pool.
    std::vector<void*> quarters;
    // Together they take 960 of the 1024 KiB, leaving too little room for either the 300 KiB
    // request or a fifth block.
    for (int i = 0; i < 4; ++i)
        quarters.push_back(heap.Allocate(240 * 1024, 16));
    ASSERT_EQ(heap.GetPoolCount(), 1);

    // 300 KiB is above a quarter: only the first pool is tried, then it becomes a large block.
    void* large = heap.Allocate(300 * 1024, 16);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.GetPoolCount(), 1);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 1);
    // A large block reports exactly the requested size.
    EXPECT_EQ(heap.GetPtrSize(large), 300u * 1024);

    // 2 MiB is never asked of a pool.
    void* huge = heap.Allocate(2 * 1024 * 1024, 64);
    EXPECT_EQ((uintptr_t)huge % 64, 0u);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 2);
    EXPECT_EQ(heap.GetPoolCount(), 1);

    // A fifth quarter does not fit the first pool and below a quarter a new pool is made.
    void* fifth = heap.Allocate(240 * 1024, 16);
    EXPECT_EQ(heap.GetPoolCount(), 2);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 2);

    uint64_t used = heap.GetUsedBytes();
    EXPECT_TRUE(heap.TryDeallocate(large));
    // Used bytes fall by the requested size alone, so padding and bookkeeping of large blocks are
    // not part of this figure.
    EXPECT_EQ(heap.GetUsedBytes(), used - 300 * 1024);
    EXPECT_TRUE(heap.TryDeallocate(huge));
    EXPECT_TRUE(heap.TryDeallocate(fifth));
    for (void* block : quarters)
        heap.Deallocate(block);
    EXPECT_EQ(heap.GetPoolCount(), 0);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 0);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetReservedBytes(), 0u);
    EXPECT_EQ(heap.GetOverheadBytes(), 0u);
}

TEST(DynamicHeapAllocator, ForeignBlocksAreNotClaimed)
{
    Heap heap(kPoolSize, 0, true, nullptr, "TEST_HEAP");
    // Keeps a pool alive, so the lookups for the foreign pointer have something to search.
    void* mine = heap.Allocate(64, 16);
    void* foreign = malloc(64);
    EXPECT_FALSE(heap.Contains(foreign));
    EXPECT_FALSE(heap.TryDeallocate(foreign));
    // The refusal leaves the foreign block untouched, which is why the test still frees it itself
    // afterwards.
    EXPECT_EQ(heap.Reallocate(foreign, 128, 16), nullptr);
    // Null counts as handled, so a caller trying several heaps in turn stops here.
    EXPECT_TRUE(heap.TryDeallocate(nullptr));
    free(foreign);
    heap.Deallocate(mine);
}

TEST(DynamicHeapAllocator, ReallocateKeepsDataInPoolsAndLargeBlocks)
{
    Heap heap(kPoolSize, 0, true, nullptr, "TEST_HEAP");
    char* block = static_cast<char*>(heap.Allocate(100, 16));
    for (int i = 0; i < 100; ++i)
        block[i] = (char)i;
    char* grown = static_cast<char*>(heap.Reallocate(block, 5000, 16));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(grown[i], (char)i);
    // From the pool into a large block and back.
    char* large = static_cast<char*>(heap.Reallocate(grown, 3 * 1024 * 1024, 16));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(heap.GetLargeAllocationCount(), 1);
    EXPECT_EQ(large[99], 99);
    // Shrinking keeps only the first 50 bytes, so index 49 is the last one that can be checked.
    char* small = static_cast<char*>(heap.Reallocate(large, 50, 16));
    EXPECT_EQ(heap.GetLargeAllocationCount(), 0);
    EXPECT_EQ(small[49], 49);
    // Size zero acts as a release and returns null, so no Deallocate follows and the counters must
    // already be zero.
    EXPECT_EQ(heap.Reallocate(small, 0, 16), nullptr);
    EXPECT_EQ(heap.GetUsedBytes(), 0u);
    EXPECT_EQ(heap.GetAllocationCount(), 0);
}

TEST(DynamicHeapAllocator, FailingPoolRequestIsHalvedThenLargeBlock)
{
    FailingLowLevelAllocator::requests.clear();
    // Refuses the pool sizes tried, the smallest being 262144, but lets the large block of 100023
    // bytes pass.
    FailingLowLevelAllocator::failFrom = 200001;
    {
        FailingHeap heap(kPoolSize, 0, true, nullptr, "TEST_HEAP");
        void* block = heap.Allocate(100000, 16);
        ASSERT_NE(block, nullptr);
        // Then the large block and its record.
        std::vector<uint64_t> expected = {1048576, 524288, 262144, 100000 + 15 + 8,
                                          sizeof(FailingHeap::LargeAllocation)};
        // The pool request is halved from 1048576 to 524288 to 262144 and then given up: 131072
        // would have been under the limit, yet it is not asked for. In the block's size, 15 is the
        // most that aligning to 16 can skip.
        EXPECT_EQ(FailingLowLevelAllocator::requests, expected);
        EXPECT_EQ(heap.GetPoolCount(), 0);
        EXPECT_EQ(heap.GetLargeAllocationCount(), 1);
        heap.Deallocate(block);
    }
    FailingLowLevelAllocator::failFrom = UINT64_MAX;
}

TEST(DynamicHeapAllocator, LargeBlockFailureProbesFiveTimes)
{
    // Refuses every request that is not empty.
    FailingLowLevelAllocator::failFrom = 1;
    FailingLowLevelAllocator::requests.clear();
    {
        FailingHeap heap(kPoolSize, 0, true, nullptr, "TEST_HEAP");
        heap.SetSleepFunction(&NoSleep);
        LogCapture capture;
        EXPECT_EQ(heap.Allocate(2097152, 16), nullptr);
        std::string expected;
        for (int i = 1; i <= 4; ++i)
            expected += "DynamicHeapAllocator allocation probe " + std::to_string(i) +
                        " failed - Could not get memory for large allocation 2097152.\n";
        expected +=
            "DynamicHeapAllocator out of memory - Could not get memory for large allocation 2097152!\n";
        EXPECT_EQ(capture.Text(), expected);
        // The request is larger than a pool, so no pool sizes are tried first. Four probes are
        // logged as failed and the fifth failure becomes the out of memory message.
        EXPECT_EQ(FailingLowLevelAllocator::requests.size(), 5u);
        EXPECT_EQ(heap.GetAllocationCount(), 0);
        EXPECT_EQ(heap.GetReservedBytes(), 0u);
    }
    FailingLowLevelAllocator::failFrom = UINT64_MAX;
}

TEST(DynamicHeapAllocator, SplitSizeSeparatesSmallAndLargePools)
{
    // The second argument is the border between the two groups of pools: 100 bytes fall below 256,
    // 1000 above.
    Heap heap(65536, 256, true, nullptr, "TEST_HEAP");
    void* small = heap.Allocate(100, 16);
    void* bigger = heap.Allocate(1000, 16);
    ASSERT_NE(heap.GetSmallPools(), nullptr);
    ASSERT_NE(heap.GetLargePools(), nullptr);
    EXPECT_TRUE(heap.GetSmallPools()->Contains(small));
    EXPECT_TRUE(heap.GetLargePools()->Contains(bigger));
    heap.Deallocate(small);
    heap.Deallocate(bigger);
    EXPECT_EQ(heap.GetPoolCount(), 0);
}
} // namespace DynamicHeapAllocatorTesting
