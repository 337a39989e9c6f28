#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/StackAllocator.h"

namespace
{
constexpr uint64_t kStackSize = 65536;
}

TEST(StackAllocator, BlocksAreHeaderPlusAlignedData)
{
    StackAllocator stack(kStackSize, "TEST_STACK");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    char* b = static_cast<char*>(stack.Allocate(100, 16));
    char* c = static_cast<char*>(stack.Allocate(100, 16));
    EXPECT_EQ(a, static_cast<const char*>(stack.GetBuffer()) + 16);
    EXPECT_EQ(b - a, 128);
    EXPECT_EQ(c - b, 128);
    EXPECT_EQ(stack.GetUsedBytes(), 300u);
    EXPECT_EQ(stack.GetOverheadBytes(), 48u);
    EXPECT_EQ(stack.GetAllocationCount(), 3);
    EXPECT_EQ(stack.GetPtrSize(b), 100u);
    char* wide = static_cast<char*>(stack.Allocate(10, 64));
    EXPECT_EQ((uintptr_t)wide % 64, 0u);
    EXPECT_TRUE(stack.TryDeallocate(wide));
    EXPECT_EQ(stack.GetTop(), c);

    // The middle block only gets marked; releasing the top pops it as well.
    EXPECT_TRUE(stack.TryDeallocate(b));
    EXPECT_EQ(stack.GetTop(), c);
    EXPECT_EQ(stack.GetUsedBytes(), 200u);
    EXPECT_TRUE(stack.TryDeallocate(c));
    EXPECT_EQ(stack.GetTop(), a);
    // A second release of a popped block changes nothing.
    EXPECT_TRUE(stack.TryDeallocate(c));
    EXPECT_EQ(stack.GetUsedBytes(), 100u);
    EXPECT_TRUE(stack.TryDeallocate(a));
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetUsedBytes(), 0u);
    EXPECT_EQ(stack.GetAllocationCount(), 0);
    EXPECT_EQ(stack.GetPeakBytes(), 310u);
}

TEST(StackAllocator, SpillsToTheJobAllocatorAndGrowsAtFrameMaintenance)
{
    StackAllocator stack(kStackSize, "TEST_STACK");
    BaseAllocator* jobs = MemoryManager::Get().GetAllocator(kMemTempJobAlloc);
    void* big = stack.Allocate(70000, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(jobs->Contains(big));
    EXPECT_TRUE(stack.Contains(big));
    EXPECT_EQ(stack.GetOverflowBytes(), 70000u);
    EXPECT_EQ(stack.GetPtrSize(big), 70000u);

    // No growth while the spilled block is live.
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBufferSize(), kStackSize);
    EXPECT_TRUE(stack.TryDeallocate(big));
    EXPECT_EQ(stack.GetOverflowBytes(), 0u);
    EXPECT_EQ(stack.GetPeakOverflowBytes(), 70000u);
    stack.FrameMaintenance(false);
    EXPECT_EQ(stack.GetBufferSize(), 262144u);
    EXPECT_EQ(stack.GetReservedBytes(), 262144u);
    EXPECT_EQ(stack.GetPeakOverflowBytes(), 0u);

    // Now it fits in the buffer.
    void* again = stack.Allocate(70000, 16);
    EXPECT_TRUE(stack.ContainsInStack(again));
    stack.Deallocate(again);
}

TEST(StackAllocator, GrowthSequence)
{
    struct Case
    {
        uint64_t buffer;
        uint64_t spill;
        uint64_t grown;
    };
    // Powers of two up to 2 MiB, then whole MiB.
    for (Case c : {Case{65536, 70000, 262144}, Case{1048576, 1048576, 2097152},
                   Case{1048576, 1048577, 3145728}, Case{2097152, 1048576 * 2, 4194304}})
    {
        StackAllocator stack(c.buffer, "TEST_STACK");
        void* block = stack.Allocate(c.spill, 16);
        ASSERT_NE(block, nullptr);
        stack.Deallocate(block);
        stack.FrameMaintenance(false);
        EXPECT_EQ(stack.GetBufferSize(), c.grown) << c.buffer << " + " << c.spill;
    }
}

// A replaced buffer serves its first block at its start and refuses what no longer fits; a stack
// without room spills from its first block on.
TEST(StackAllocator, ReplacedBuffersServeFromTheirStart)
{
    StackAllocator stack(kStackSize, "TEST_STACK");
    void* spill = stack.Allocate(70000, 16);
    stack.Deallocate(spill);
    stack.FrameMaintenance(false);
    ASSERT_EQ(stack.GetBufferSize(), 262144u);
    char* first = static_cast<char*>(stack.Allocate(10, 16));
    EXPECT_EQ(first, static_cast<const char*>(stack.GetBuffer()) + 16);
    stack.Deallocate(first);

    ASSERT_TRUE(stack.SetBufferSize(128));
    char* fits = static_cast<char*>(stack.Allocate(100, 16));
    EXPECT_EQ(fits, static_cast<const char*>(stack.GetBuffer()) + 16);
    // 100 bytes end at 116 of 128: the next header and block do not fit and spill.
    void* over = stack.Allocate(1, 16);
    ASSERT_NE(over, nullptr);
    EXPECT_FALSE(stack.ContainsInStack(over));
    EXPECT_EQ(stack.GetTop(), fits);
    stack.Deallocate(over);
    stack.Deallocate(fits);
    EXPECT_TRUE(stack.IsEmpty());

    StackAllocator empty(0, "TEST_STACK");
    void* spilled = empty.Allocate(1, 16);
    ASSERT_NE(spilled, nullptr);
    EXPECT_FALSE(empty.ContainsInStack(spilled));
    EXPECT_EQ(empty.GetOverflowBytes(), empty.GetPtrSize(spilled));
    empty.Deallocate(spilled);
    EXPECT_EQ(empty.GetOverflowBytes(), 0u);
}

TEST(StackAllocator, ReallocateInPlaceOrMove)
{
    StackAllocator stack(4096, "TEST_STACK");
    char* a = static_cast<char*>(stack.Allocate(100, 16));
    memset(a, 1, 100);
    // The top grows in place while the buffer has room.
    EXPECT_EQ(stack.Reallocate(a, 1000, 16), a);
    EXPECT_EQ(stack.GetUsedBytes(), 1000u);
    EXPECT_EQ(a[99], 1);
    memset(a, 1, 1000);
    char* b = static_cast<char*>(stack.Allocate(100, 16));
    memset(b, 2, 100);
    // A block below the top shrinks in place, but must move to grow.
    EXPECT_EQ(stack.Reallocate(a, 500, 16), a);
    char* moved = static_cast<char*>(stack.Reallocate(a, 1200, 16));
    ASSERT_NE(moved, a);
    EXPECT_EQ(moved[499], 1);
    EXPECT_EQ(stack.GetTop(), moved);
    // Beyond the buffer the block spills with its data.
    char* spilled = static_cast<char*>(stack.Reallocate(moved, 10000, 16));
    ASSERT_NE(spilled, nullptr);
    EXPECT_FALSE(stack.ContainsInStack(spilled));
    EXPECT_EQ(spilled[499], 1);
    stack.Deallocate(spilled);
    stack.Deallocate(b);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(stack.GetUsedBytes(), 0u);
}

TEST(StackAllocator, BlocksOfOthersAreNotTaken)
{
    StackAllocator stack(kStackSize, "TEST_STACK");
    void* heap = MemoryManager::Get().Allocate(64, 16, kMemDefault);
    EXPECT_FALSE(stack.Contains(heap));
    EXPECT_FALSE(stack.TryDeallocate(heap));
    EXPECT_EQ(stack.Reallocate(heap, 128, 16), nullptr);
    MemoryManager::Get().Deallocate(heap, kMemDefault);
    EXPECT_TRUE(stack.TryDeallocate(nullptr));
}

// Releases in any order, against a model of the stack: the top is the highest live block, every new
// block starts right after the top's bytes, and the counters follow the live blocks.
TEST(StackAllocator, ReleasesInAnyOrderKeepTheTopAndTheNextBlockExact)
{
    struct Live
    {
        char* block;
        uint64_t size;
    };
    StackAllocator stack(kStackSize, "TEST_STACK");
    const char* buffer = static_cast<const char*>(stack.GetBuffer());
    std::vector<Live> live; // in address order, as the stack lays them out
    uint32_t random = 12345;
    auto next = [&random](uint32_t range)
    {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % range;
    };
    for (int step = 0; step < 2000; ++step)
    {
        // Blocks under a live top keep their room: near the buffer's end only the top goes.
        const bool nearlyFull =
            !live.empty() && live.back().block + 1024 > buffer + kStackSize;
        if (nearlyFull)
        {
            ASSERT_TRUE(stack.TryDeallocate(live.back().block));
            live.pop_back();
        }
        else if (live.empty() || (live.size() < 12 && next(3) != 0))
        {
            uint64_t size = 1 + next(200);
            const char* end = live.empty() ? buffer : live.back().block + live.back().size;
            char* expected = reinterpret_cast<char*>((((uintptr_t)end + 15) & ~(uintptr_t)15) + 16);
            char* block = static_cast<char*>(stack.Allocate(size, 16));
            ASSERT_EQ(block, expected) << "step " << step;
            live.push_back({block, size});
        }
        else if (next(4) == 0)
        {
            // The top grows or shrinks in place.
            Live& top = live.back();
            uint64_t size = 1 + next(200);
            ASSERT_EQ(stack.Reallocate(top.block, size, 16), top.block) << "step " << step;
            top.size = size;
        }
        else
        {
            size_t index = next((uint32_t)live.size());
            ASSERT_TRUE(stack.TryDeallocate(live[index].block));
            live.erase(live.begin() + (ptrdiff_t)index);
        }
        uint64_t used = 0;
        for (const Live& entry : live)
            used += entry.size;
        ASSERT_EQ(stack.GetTop(), live.empty() ? nullptr : live.back().block) << "step " << step;
        ASSERT_EQ(stack.GetUsedBytes(), used);
        ASSERT_EQ(stack.GetAllocationCount(), (int32_t)live.size());
        ASSERT_EQ(stack.GetOverheadBytes(), 16u * live.size());
    }
}
