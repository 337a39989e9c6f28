/*
 * Tests the hash map from instance IDs to object pointers. The first tests run on one thread and
 * pin down probing, reserved keys, deleted slots and the points at which the table is resized or
 * rebuilt. The last two start a writer thread that changes the map under ObjectLockScope while the
 * main thread calls FindObject without the lock. Most maps start at 32 buckets, so a few inserts
 * are enough to cross a resize threshold.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/ObjectLock.h"

namespace
{
// The pointers are compared but not dereferenced, so an invented address will do. Fake(1) is
// address 16, distinct from the null of a failed look-up.
Object* Fake(intptr_t n)
{
    return reinterpret_cast<Object*>(n * 16);
}

// Two even IDs whose home slot in a table of the given size is the same.
std::pair<int32_t, int32_t> CollidingKeys(uint32_t buckets, int32_t start)
{
    // The mask gives the slot only for a power of two; with 32 buckets it keeps the low five bits.
    const uint32_t home = InstanceIDMap::Hash(start) & (buckets - 1);
    // The search starts past start, so the two keys differ, and it has no upper bound: it ends
    // when a key matches.
    for (int32_t key = start + 2;; key += 2)
    {
        if ((InstanceIDMap::Hash(key) & (buckets - 1)) == home)
            return {start, key};
    }
}

TEST(InstanceIDMapTest, StartsWithTheRequestedPowerOfTwo)
{
    struct Case
    {
        uint32_t requested;
        uint32_t buckets;
    };
    const Case cases[] = {{0, 32}, {5, 32}, {33, 64}, {1000, 1024}};
    for (const Case& c : cases)
        EXPECT_EQ(InstanceIDMap(c.requested).bucket_count(), c.buckets) << c.requested;
    EXPECT_EQ(InstanceIDMap().bucket_count(), 131072u);
}

TEST(InstanceIDMapTest, EmptyMapFindsNothing)
{
    InstanceIDMap map(32);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(2), map.end());
    EXPECT_EQ(map.begin(), map.end());
    EXPECT_EQ(map.FindObject(0), nullptr);
}

TEST(InstanceIDMapTest, InsertKeepsTheFirstEntryOfAKey)
{
    InstanceIDMap map(32);
    EXPECT_TRUE(map.insert(-12, Fake(1)));
    EXPECT_FALSE(map.insert(-12, Fake(2)));
    EXPECT_EQ(map.FindObject(-12), Fake(1));
    EXPECT_EQ(map.size(), 1u);
}

TEST(InstanceIDMapTest, ReservedKeysAreRefused)
{
    InstanceIDMap map(32);
    EXPECT_FALSE(map.insert(InstanceIDMap::kEmptyKey, Fake(1)));
    EXPECT_FALSE(map.insert(InstanceIDMap::kDeletedKey, Fake(1)));
    // This pair leaves a deleted slot behind, so the look-ups below run against both kinds of
    // unused slot and must match neither.
    map.insert(4, Fake(1));
    map.erase(4);
    EXPECT_EQ(map.find(InstanceIDMap::kDeletedKey), map.end());
    EXPECT_EQ(map.find(InstanceIDMap::kEmptyKey), map.end());
}

TEST(InstanceIDMapTest, EraseLeavesOtherKeysOnTheProbePathReachable)
{
    InstanceIDMap map(32);
    // b shares a's home slot and therefore lies further along the probe path. If erasing a made
    // its slot look empty, the search for b would end there.
    auto [a, b] = CollidingKeys(32, 2);
    map.insert(a, Fake(1));
    map.insert(b, Fake(2));
    EXPECT_TRUE(map.erase(a));
    EXPECT_FALSE(map.erase(a));
    EXPECT_EQ(map.FindObject(a), nullptr);
    EXPECT_EQ(map.FindObject(b), Fake(2));
    EXPECT_EQ(map.deleted_count(), 1u);
}

TEST(InstanceIDMapTest, InsertReusesTheFirstDeletedSlotOnItsPath)
{
    InstanceIDMap map(32);
    auto [a, b] = CollidingKeys(32, 2);
    // b's home is also a's home, so all three keys start at the same slot. Searching upwards from
    // b makes c a third distinct key.
    auto [unused, c] = CollidingKeys(32, b);
    (void)unused;
    map.insert(a, Fake(1));
    map.insert(b, Fake(2));
    map.erase(a);
    map.insert(c, Fake(3)); // passes a's slot first
    EXPECT_EQ(map.deleted_count(), 0u);
    EXPECT_EQ(map.FindObject(c), Fake(3));
    EXPECT_EQ(map.FindObject(b), Fake(2));
}

TEST(InstanceIDMapTest, IterationVisitsLiveEntriesOnly)
{
    InstanceIDMap map(32);
    for (int32_t id = 2; id <= 20; id += 2)
        map.insert(id, Fake(id));
    map.erase(6);
    map.erase(12);
    int count = 0;
    for (InstanceIDMap::const_iterator it = map.begin(); it != map.end(); ++it)
    {
        EXPECT_NE(it->first, 6);
        EXPECT_NE(it->first, 12);
        EXPECT_EQ(it->second, Fake(it->first));
        ++count;
    }
    EXPECT_EQ(count, 8);
}

TEST(InstanceIDMapTest, GrowsWhenMoreThanHalfFull)
{
    InstanceIDMap map(32);
    // Sixteen entries in 32 buckets are exactly half, which does not grow the table yet; the
    // seventeenth does.
    for (int32_t i = 1; i <= 16; ++i)
        map.insert(i * 2, Fake(i));
    EXPECT_EQ(map.bucket_count(), 32u);
    map.insert(100, Fake(50));
    EXPECT_EQ(map.bucket_count(), 64u);
    for (int32_t i = 1; i <= 16; ++i)
        EXPECT_EQ(map.FindObject(i * 2), Fake(i));
}

TEST(InstanceIDMapTest, DoesNotShrinkBelowItsInitialSize)
{
    InstanceIDMap map; // the engine's map: 131072 buckets
    for (int32_t i = 1; i <= 10; ++i)
        map.insert(-10 - 2 * i, Fake(i));
    map.erase(-12);
    map.insert(-40, Fake(40));
    EXPECT_EQ(map.bucket_count(), 131072u);
}

TEST(InstanceIDMapTest, ShrinksBackAfterGrowing)
{
    InstanceIDMap map(32);
    // The table doubles at entries 17, 33 and 65, giving 64, 128 and then 256 buckets.
    for (int32_t i = 1; i <= 100; ++i)
        map.insert(i * 2, Fake(i));
    EXPECT_EQ(map.bucket_count(), 256u);
    for (int32_t i = 1; i <= 95; ++i)
        map.erase(i * 2);
    map.insert(1000, Fake(500));
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.size(), 6u);
    for (int32_t i = 96; i <= 100; ++i)
        EXPECT_EQ(map.FindObject(i * 2), Fake(i));
}

TEST(InstanceIDMapTest, ManyDeletedSlotsAreDroppedByARebuild)
{
    InstanceIDMap map(32);
    // Churn: live entries stay few while deleted slots pile up.
    for (int32_t i = 1; i <= 1000; ++i)
    {
        // From the fifth pass on, each insert is matched by an erase of the ID added four passes
        // earlier, so at most five entries are live. The 996 erased slots have to be reclaimed, as
        // 32 buckets could not hold them all.
        map.insert(i * 2, Fake(i));
        if (i > 4)
            map.erase((i - 4) * 2);
    }
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map.bucket_count(), 32u);
    for (int32_t i = 997; i <= 1000; ++i)
        EXPECT_EQ(map.FindObject(i * 2), Fake(i));
}

// The main thread looks IDs up without the lock while another thread registers objects and the
// table is rebuilt many times underneath it.
TEST(InstanceIDMapTest, LookupsStaySafeWhileAnotherThreadGrowsTheTable)
{
    InstanceIDMap map(32);
    const int32_t kStable = 16;
    // IDs -12 to -42 fill exactly half the table, so the writer's first insert already makes it
    // grow. They cannot clash with the writer's positive IDs.
    for (int32_t i = 1; i <= kStable; ++i)
        map.insert(-10 - 2 * i, Fake(i));

    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            for (int32_t i = 1; i <= 50000; ++i)
            {
                ObjectLockScope lock;
                map.insert(2 * i, Fake(i));
            }
            done.store(true);
        });

    int misses = 0;
    int rounds = 0;
    // The minimum of ten rounds keeps the check meaningful if the writer finishes before the first
    // look-up.
    while (!done.load() || rounds < 10)
    {
        for (int32_t i = 1; i <= kStable; ++i)
        {
            if (map.FindObject(-10 - 2 * i) != Fake(i))
                ++misses;
        }
        ++rounds;
    }
    writer.join();
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(map.size(), 50000u + kStable);
    // 50016 entries are more than half of 65536, so the table must have reached the next power of
    // two.
    EXPECT_GE(map.bucket_count(), 131072u);

    // The main thread's next write frees the tables the writer replaced.
    {
        ObjectLockScope lock;
        map.erase(2);
    }
    EXPECT_EQ(map.FindObject(4), Fake(2));
}
} // namespace

namespace
{
// A writer erases one ID and inserts another into the same slot, over and over, while the main
// thread looks the first ID up without the lock: it sees that ID's object or nothing, never the
// object of the ID that took the slot over.
TEST(InstanceIDMapTest, LookupNeverReturnsTheObjectOfTheIDThatReusedTheSlot)
{
    InstanceIDMap map(32);
    const std::pair<int32_t, int32_t> keys = CollidingKeys(32, 2);
    const int32_t watched = keys.first;
    const int32_t other = keys.second;
    map.insert(watched, Fake(1));

    std::atomic<bool> done{false};
    std::atomic<bool> readerRunning{false};
    std::thread writer(
        [&]
        {
            // Waiting for the reader makes the slot changes overlap with its look-ups.
            while (!readerRunning.load())
                std::this_thread::yield();
            for (int i = 0; i < 300000; ++i)
            {
                ObjectLockScope lock;
                // One lock covers all four steps, but the reader does not take it and can land
                // between any two. Each pass ends with watched back in place, which the final
                // checks rely on.
                map.erase(watched);
                map.insert(other, Fake(2));
                map.erase(other);
                map.insert(watched, Fake(1));
            }
            done.store(true);
        });

    int64_t wrong = 0;
    int64_t lookups = 0;
    readerRunning.store(true);
    // Relaxed order is enough because the flag only ends the loop; join makes the writer's changes
    // visible to the checks after it.
    while (!done.load(std::memory_order_relaxed))
    {
        Object* found = map.FindObject(watched);
        // Null is a valid answer here, since the look-up may fall between the erase and the new
        // insert.
        if (found != nullptr && found != Fake(1))
            ++wrong;
        ++lookups;
    }
    writer.join();
    EXPECT_EQ(wrong, 0) << "of " << lookups << " look-ups";
    EXPECT_EQ(map.FindObject(watched), Fake(1));
    EXPECT_EQ(map.FindObject(other), nullptr);
}
} // namespace
