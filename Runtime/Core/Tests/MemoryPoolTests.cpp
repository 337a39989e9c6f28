/*
 * Tests a pool that cuts fixed-size elements out of larger blocks, called bubbles. Allocation
 * takes the head of a free list, and an empty list makes the pool add a bubble. Freed elements
 * return to the head, while the bubbles themselves go back when the pool is destroyed. The last
 * two tests cover the global pool registry, which destroys what was registered, and a
 * reference-counted block that frees itself through the label it was given.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Core/Tests/CountingAllocator.h"
#include "Runtime/Core/Utilities/WeakPtrSharedData.h"
#include "Tests/Support/LogCapture.h"

TEST(MemoryPool, SizesAreRaisedAndRounded)
{
    struct Case
    {
        int32_t elementSize;
        int32_t bubbleSize;
        int32_t expectedElement;
        int32_t expectedBubble;
        int32_t expectedPerBubble;
    };
    // Elements are raised to at least 8 bytes, and bubbles are rounded up to a multiple of 4096
    // that holds at least one element. For {1904, 38080} the bubble becomes 10 * 4096 = 40960, and
    // 40960 / 1904 gives 21 whole elements. An element of 10000 bytes turns a 4096-byte bubble
    // into 12288.
    const Case cases[] = {
        {4, 5000, 8, 8192, 1024},      {24, 4096, 24, 4096, 170},      {32, 32768, 32, 32768, 1024},
        {328, 65536, 328, 65536, 199}, {1904, 38080, 1904, 40960, 21}, {328, 7200, 328, 8192, 24},
        {0, 4096, 8, 4096, 512},       {10000, 4096, 10000, 12288, 1},
    };
    for (const Case& c : cases)
    {
        MemoryPool pool(false, "Test", c.elementSize, c.bubbleSize, kMemPoolAlloc);
        EXPECT_EQ(pool.GetElementSize(), c.expectedElement);
        EXPECT_EQ(pool.GetBubbleSize(), c.expectedBubble);
        EXPECT_EQ(pool.GetElementsPerBubble(), c.expectedPerBubble);
        // Construction only works out sizes; no bubble exists before the first allocation.
        EXPECT_EQ(pool.GetBubbleCount(), 0u);
    }
}

TEST(MemoryPool, ABubbleIsAddedWhenTheFreeListRunsOut)
{
    MemoryPool pool(false, "EventManager", 24, 4096, kMemPoolAlloc);
    std::set<char*> seen;
    char* previous = nullptr;
    // 4096 / 24 gives 170 whole elements with 16 bytes left over, so this loop empties the first
    // bubble exactly and the next request needs a second one.
    for (int i = 0; i < 170; ++i)
    {
        char* element = static_cast<char*>(pool.AllocateElement());
        ASSERT_NE(element, nullptr);
        // A fresh bubble hands out its elements in address order.
        if (previous != nullptr)
        {
            EXPECT_EQ(element, previous + 24);
        }
        previous = element;
        seen.insert(element);
    }
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
    void* next = pool.AllocateElement();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
    EXPECT_EQ(seen.count(static_cast<char*>(next)), 0u);
}

TEST(MemoryPool, BubblesUseThePoolsLabelAndGoBackInTheDestructor)
{
    CountingAllocator allocator;
    {
        MemoryPool pool(false, "Test", 1000, 4096, allocator.Label());
        // A bubble holds 4096 / 1000 = 4 elements, so nine of them need three bubbles. They are
        // deliberately not freed: the destructor must return the bubbles even with elements still
        // out.
        for (int i = 0; i < 9; ++i)
            pool.AllocateElement();
        EXPECT_EQ(pool.GetBubbleCount(), 3u);
        // Three bubbles plus the bubble array itself.
        EXPECT_EQ(allocator.Live(), 4);
    }
    EXPECT_EQ(allocator.Live(), 0);
}

TEST(MemoryPool, FreedElementsAreReusedLastFreedFirst)
{
    MemoryPool pool(false, "Test", 32, 4096, kMemPoolAlloc);
    void* a = pool.Allocate(32);
    // A request smaller than the element size still takes a whole 32-byte element.
    void* b = pool.Allocate(16);
    pool.Deallocate(a);
    pool.Deallocate(b);
    pool.Deallocate(nullptr);
    EXPECT_EQ(pool.AllocateElement(), b);
    EXPECT_EQ(pool.AllocateElement(), a);
    EXPECT_EQ(pool.GetBubbleCount(), 1u);
}

TEST(MemoryPool, OversizedRequestIsRefusedWithoutTouchingTheFreeList)
{
    MemoryPool pool(false, "Test", 24, 4096, kMemPoolAlloc);
    void* a = pool.AllocateElement();
    pool.Deallocate(a);
    {
        LogCapture capture;
        // One byte over the element size is enough to be refused.
        EXPECT_EQ(pool.Allocate(25), nullptr);
        EXPECT_TRUE(
            capture.Contains("requested larger amount than block size! requested: 25, blocksize: 24"));
    }
    EXPECT_EQ(pool.AllocateElement(), a);
}

TEST(MemoryPool, UnalignedElementSizesWork)
{
    // Links are stored bytewise, so odd element sizes are fine.
    MemoryPool pool(false, "Test", 13, 4096, kMemPoolAlloc);
    std::vector<void*> elements;
    // Five elements more than one bubble holds, so the free list ends up mixing elements of two
    // bubbles.
    for (int i = 0; i < pool.GetElementsPerBubble() + 5; ++i)
        elements.push_back(pool.AllocateElement());
    for (void* e : elements)
        pool.Deallocate(e);
    // Walks backwards because the last freed element comes out first. Testing i before the
    // decrement lets the unsigned index reach 0 without wrapping.
    for (size_t i = elements.size(); i-- > 0;)
        EXPECT_EQ(pool.AllocateElement(), elements[i]);
    EXPECT_EQ(pool.GetBubbleCount(), 2u);
}

TEST(MemoryPool, RegisteredPoolsAreDestroyedByTheCleanup)
{
    InitializeRegisteredMemoryPools();
    // Other code may have registered pools already, so the count is compared with this value and
    // not with zero.
    const size_t before = GetRegisteredMemoryPoolCount();
    MemoryPool* pool =
        VexelNew<MemoryPool>(kMemPoolAlloc, true, "mempoolalloc", 32, 32768, kMemPoolAlloc, 16);
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(pool->AllocateElement(), nullptr);
    // From here the registry owns the pool: the cleanup destroys it, and the test must neither
    // delete nor use it afterwards.
    RegisterMemoryPool(pool);
    EXPECT_EQ(GetRegisteredMemoryPoolCount(), before + 1);
    CleanupRegisteredMemoryPools();
    EXPECT_EQ(GetRegisteredMemoryPoolCount(), 0u);
}

TEST(WeakPtrSharedData, LastReleaseFreesWithTheGivenLabel)
{
    CountingAllocator allocator;
    // The label is passed twice: first for the allocation, then to the constructor, so that the
    // last Release can free through the same label.
    WeakPtrSharedData* data = VexelNew<WeakPtrSharedData>(allocator.Label(), allocator.Label());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetRefCount(), 1);
    EXPECT_EQ(data->GetMemoryLabel(), allocator.Label());
    data->AddRef();
    data->Release();
    EXPECT_EQ(allocator.Live(), 1);
    data->Release();
    EXPECT_EQ(allocator.Live(), 0);
}
