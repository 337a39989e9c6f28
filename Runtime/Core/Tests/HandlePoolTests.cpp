/*
 * Checks a pool of 32-bit handles that carry an index in the low 24 bits and a generation in the
 * top 8. Freed indices are handed out again with the next generation, which is how an old handle
 * to a reused index is told apart. The tests follow that cycle through reuse, wrap-around, refused
 * frees, a rebuild of the free list and a full pool.
 */
#include <gtest/gtest.h>

#include <set>

#include "Runtime/Core/Allocator/HandlePool.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The index has to stay within 0x00FFFFFF, or its upper bits would run into the generation.
constexpr uint32_t Handle(uint32_t index, uint32_t generation)
{
    return index | (generation << 24);
}
} // namespace

TEST(HandlePool, HandsOutIndicesWithGenerations)
{
    HandlePool pool(kMemGfxDevice);
    const uint32_t first = pool.Allocate();
    EXPECT_EQ(first, 0x01000001u);
    EXPECT_EQ(pool.Allocate(), Handle(2, 1));
    EXPECT_TRUE(pool.Free(first));
    const uint32_t again = pool.Allocate();
    // The freed index 1 is taken before a new one, with its generation moved from 1 to 2.
    EXPECT_EQ(again, Handle(1, 2));
    EXPECT_FALSE(pool.IsValid(first));
    EXPECT_TRUE(pool.IsValid(again));
    EXPECT_EQ(pool.AllocateIndex(), 3u);
}

TEST(HandlePool, ZeroAndUnknownHandlesAreNeverValid)
{
    HandlePool pool(kMemGfxDevice);
    pool.Allocate();
    // Handle(1, 1) is the one live handle here; the others miss it by index, by generation or by
    // both.
    for (uint32_t handle : {0u, 0x00FFFFFFu, Handle(1, 0), Handle(1, 2), Handle(2, 1), 0xFFFFFFFFu})
        EXPECT_FALSE(pool.IsValid(handle)) << std::hex << handle;
}

TEST(HandlePool, GenerationWrapsAfter256Reuses)
{
    HandlePool pool(kMemGfxDevice);
    uint32_t handle = pool.Allocate();
    for (uint32_t reuse = 2; reuse <= 256; ++reuse)
    {
        ASSERT_TRUE(pool.Free(handle));
        handle = pool.Allocate();
        ASSERT_EQ(handle, Handle(1, reuse & 0xFF));
    }
    // 256 & 0xFF is 0, so generation 0 is legal after a wrap. The handle is still not 0, because
    // index 0 is not handed out.
    EXPECT_EQ(handle, Handle(1, 0));
    EXPECT_TRUE(pool.IsValid(handle));
    ASSERT_TRUE(pool.Free(handle));
    EXPECT_EQ(pool.Allocate(), Handle(1, 1));
}

TEST(HandlePool, DoubleAndStaleFreesAreRefused)
{
    HandlePool pool(kMemGfxDevice);
    const uint32_t a = pool.Allocate();
    const uint32_t b = pool.Allocate();
    ASSERT_TRUE(pool.Free(a));
    {
        LogCapture capture;
        EXPECT_FALSE(pool.Free(a)); // twice
        const uint32_t a2 = pool.Allocate();
        EXPECT_FALSE(pool.Free(a)); // stale: index 1 now belongs to a2
        EXPECT_TRUE(pool.IsValid(a2));
        EXPECT_FALSE(pool.Free(0));
        EXPECT_FALSE(pool.Free(Handle(77, 1))); // never handed out
        EXPECT_FALSE(pool.FreeIndex(0));
        EXPECT_FALSE(pool.FreeIndex(77));
        EXPECT_TRUE(capture.Contains("not in use"));
        ASSERT_TRUE(pool.Free(a2));
    }
    // FreeIndex takes a bare index and so has no generation to compare; it can tell a free entry
    // from a used one, but not a stale owner.
    ASSERT_TRUE(pool.FreeIndex(b & HandlePool::kIndexMask));
    EXPECT_FALSE(pool.FreeIndex(b & HandlePool::kIndexMask));

    // The free list is intact: every index comes back exactly once.
    std::set<uint32_t> indices;
    // Indices 1 and 2 come from the free list, 3 and 4 are new. Had a refused free linked an entry
    // twice, an index would repeat and the set would hold fewer than four.
    for (int i = 0; i < 4; ++i)
        indices.insert(pool.Allocate() & HandlePool::kIndexMask);
    EXPECT_EQ(indices, (std::set<uint32_t>{1, 2, 3, 4}));
}

TEST(HandlePool, RebuildFreeListReleasesEveryHandle)
{
    HandlePool pool(kMemGfxDevice);
    uint32_t handles[5];
    for (uint32_t& h : handles)
        h = pool.Allocate();
    ASSERT_TRUE(pool.Free(handles[1])); // index 2
    pool.RebuildFreeList();
    for (uint32_t h : handles)
        EXPECT_FALSE(pool.IsValid(h));
    // The highest index in use becomes the head; the earlier free entry follows the rebuilt ones.
    EXPECT_EQ(pool.Allocate(), Handle(5, 2));
    EXPECT_EQ(pool.Allocate(), Handle(4, 2));
    EXPECT_EQ(pool.Allocate(), Handle(3, 2));
    EXPECT_EQ(pool.Allocate(), Handle(1, 2));
    // Index 2 was free before the rebuild and still comes back with generation 2: the rebuild did
    // not advance it a second time.
    EXPECT_EQ(pool.Allocate(), Handle(2, 2));
    EXPECT_EQ(pool.Allocate(), Handle(6, 1));
}

TEST(HandlePool, IndexFieldLimitsThePool)
{
    HandlePool pool(kMemGfxDevice);
    uint32_t last = 0;
    for (uint32_t i = 1; i < HandlePool::kMaxEntries; ++i)
        last = pool.Allocate();
    EXPECT_EQ(last, Handle(0x00FFFFFE, 1));
    // The count includes the unused entry 0, so kMaxEntries - 1 allocations fill the pool.
    EXPECT_EQ(pool.GetEntryCount(), HandlePool::kMaxEntries);
    {
        LogCapture capture;
        // A full pool answers with 0, the value that is never a valid handle, and does not grow.
        EXPECT_EQ(pool.Allocate(), 0u);
        EXPECT_TRUE(capture.Contains("HandlePool"));
    }
    EXPECT_EQ(pool.GetEntryCount(), HandlePool::kMaxEntries);
    ASSERT_TRUE(pool.Free(last));
    EXPECT_EQ(pool.Allocate(), Handle(0x00FFFFFE, 2));
}
