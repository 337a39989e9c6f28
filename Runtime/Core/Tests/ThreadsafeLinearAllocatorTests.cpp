/*
 * Checks an allocator that hands out memory from a limited number of fixed-size blocks and turns
 * to overflow allocations when a request does not fit. The first test reaches it through the
 * memory manager's labels, while the others build their own instance with block sizes chosen for
 * the case. A block can be filled again from its start once everything in it has been released, so
 * the tests follow the current block, the used bytes and the overflow count through matching
 * allocations and releases.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/ThreadsafeLinearAllocator.h"

TEST(ThreadsafeLinearAllocator, LargeRequestsGoToTempOverflow)
{
    MemoryManager& manager = MemoryManager::Get();
    BaseAllocator* jobs = manager.GetAllocator(kMemTempJobAlloc);
    BaseAllocator* overflowHeap = manager.GetAllocator(kMemTempOverflow);
    // The overflow heap belongs to the shared manager and may already be in use, so the test
    // compares against this starting value.
    uint64_t used = overflowHeap->GetUsedBytes();
    char* block = static_cast<char*>(AllocateWithLabel(300000, 16, kMemTempJobAlloc));
    ASSERT_NE(block, nullptr);
    // The heap is charged 300031 bytes, while GetPtrSize below still reports the 300000 that were
    // asked for.
    EXPECT_EQ(overflowHeap->GetUsedBytes(), used + 300000 + 16 + 15);
    // The memory comes from the overflow heap, but the job allocator claims it. A lookup by
    // pointer therefore finds the allocator that must release the block.
    EXPECT_TRUE(jobs->Contains(block));
    EXPECT_FALSE(overflowHeap->Contains(block));
    EXPECT_STREQ(manager.GetAllocatorContaining(block)->GetName(), "ALLOC_TEMP_JOB");
    EXPECT_EQ(jobs->GetPtrSize(block), 300000u);
    memset(block, 1, 300000);
    FreeWithLabel(block, kMemTempJobAlloc);
    EXPECT_EQ(overflowHeap->GetUsedBytes(), used);
    EXPECT_FALSE(jobs->Contains(block));
}

TEST(ThreadsafeLinearAllocator, FullBlocksOverflowUntilOneEmpties)
{
    // Two blocks are allowed, but just one is reserved at first. The second is added when the
    // first is full.
    ThreadsafeLinearAllocator linear(4096, 2, "TEST_LINEAR");
    EXPECT_EQ(linear.GetBlockCount(), 1);
    EXPECT_EQ(linear.GetReservedBytes(), 4096u);
    // 1000-byte requests need 1031 bytes: three per block.
    std::vector<void*> first, second;
    for (int i = 0; i < 3; ++i)
        first.push_back(linear.Allocate(1000, 16));
    for (int i = 0; i < 3; ++i)
        second.push_back(linear.Allocate(1000, 16));
    EXPECT_EQ(linear.GetBlockCount(), 2);
    EXPECT_EQ(linear.GetCurrentBlock(), 1);
    for (void* block : first)
        EXPECT_EQ((uintptr_t)block % 16, 0u);

    // Three requests take 3093 of 4096 bytes and a fourth would need 4124, so neither block has
    // room for this one.
    void* spilled = linear.Allocate(1000, 16);
    ASSERT_NE(spilled, nullptr);
    EXPECT_EQ(linear.GetCurrentBlock(), -1);
    EXPECT_EQ(linear.GetOverflowCount(), 1);
    EXPECT_TRUE(linear.Contains(spilled));

    // The first block to empty becomes current with its offset reset.
    for (void* block : first)
        EXPECT_TRUE(linear.TryDeallocate(block));
    EXPECT_EQ(linear.GetCurrentBlock(), 0);
    EXPECT_EQ(linear.GetBlockUsed(0), 0);
    void* reused = linear.Allocate(1000, 16);
    // The pointers in first were released and serve as plain addresses here. The same size and
    // alignment from offset 0 must give the same place again.
    EXPECT_EQ(reused, first[0]);

    linear.Deallocate(spilled);
    EXPECT_EQ(linear.GetOverflowCount(), 0);
    EXPECT_FALSE(linear.Contains(spilled));
    linear.Deallocate(reused);
    for (void* block : second)
        linear.Deallocate(block);
    EXPECT_EQ(linear.GetUsedBytes(), 0u);
}

TEST(ThreadsafeLinearAllocator, ReallocateAndOwnership)
{
    ThreadsafeLinearAllocator linear(65536, 4, "TEST_LINEAR");
    char* block = static_cast<char*>(linear.Allocate(400, 32));
    EXPECT_EQ((uintptr_t)block % 32, 0u);
    memset(block, 5, 400);
    // Smaller keeps the block and its first recorded size.
    EXPECT_EQ(linear.Reallocate(block, 100, 16), block);
    EXPECT_EQ(linear.GetPtrSize(block), 400u);
    // 800 is more than the recorded 400, so the data moves. Byte 399, the last of the old
    // contents, shows that the whole block was copied, and the old block is released along the
    // way.
    char* moved = static_cast<char*>(linear.Reallocate(block, 800, 16));
    ASSERT_NE(moved, block);
    EXPECT_EQ(moved[399], 5);
    EXPECT_EQ(linear.GetPtrSize(moved), 800u);
    // A released block or a block of another allocator is refused, not read as ours.
    EXPECT_FALSE(linear.TryDeallocate(block));
    void* heap = AllocateWithLabel(64, 16, kMemDefault);
    EXPECT_FALSE(linear.Contains(heap));
    EXPECT_FALSE(linear.TryDeallocate(heap));
    // Null here means refused, not moved: the block still belongs to the default label and is
    // released there.
    EXPECT_EQ(linear.Reallocate(heap, 128, 16), nullptr);
    FreeWithLabel(heap, kMemDefault);
    EXPECT_TRUE(linear.TryDeallocate(moved));
    EXPECT_EQ(linear.GetUsedBytes(), 0u);
}

TEST(ThreadsafeLinearAllocator, ManyThreadsShareTheBlocks)
{
    ThreadsafeLinearAllocator linear(16384, 8, "TEST_LINEAR");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                std::vector<std::pair<unsigned char*, size_t>> live;
                for (int i = 0; i < 5000; ++i)
                {
                    // Gives sizes from 1 to 1500 that differ between threads and steps, yet are
                    // the same in every run.
                    size_t size = 1 + (size_t)((i * 131 + t * 17) % 1500);
                    unsigned char* block = static_cast<unsigned char*>(linear.Allocate(size, 16));
                    if (block == nullptr)
                    {
                        failures++;
                        continue;
                    }
                    // The pattern follows from thread and size, so the check can work it out again
                    // without storing it. Thread 2 with size 300 gives 400, which is 144 as a
                    // byte.
                    memset(block, (unsigned char)(t * 50 + size), size);
                    live.push_back({block, size});
                    // Releases the oldest entry on every third step and whenever more than eight
                    // are held, so a thread keeps at most eight between steps and the blocks get a
                    // chance to empty.
                    if (live.size() > 8 || i % 3 == 0)
                    {
                        auto [oldest, oldSize] = live.front();
                        // The first and last bytes are where an overlap with a neighbouring
                        // allocation would show.
                        if (oldest[0] != (unsigned char)(t * 50 + oldSize) ||
                            oldest[oldSize - 1] != (unsigned char)(t * 50 + oldSize))
                            failures++;
                        linear.Deallocate(oldest);
                        live.erase(live.begin());
                    }
                }
                for (auto& entry : live)
                    linear.Deallocate(entry.first);
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(linear.GetUsedBytes(), 0u);
    // Requests may spill over during the run, but each spilled one has to be gone from the count
    // once it is released.
    EXPECT_EQ(linear.GetOverflowCount(), 0);
}
