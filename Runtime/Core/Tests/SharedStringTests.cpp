/*
 * Checks where a shared string keeps its text and when that text is freed. Common and empty texts
 * are pointed to without allocating, while other texts get a heap copy with a 4-byte header in
 * front. The header packs the share count into its low 16 bits and the memory label into the high
 * 16, and the helpers read it straight from memory to follow shares as they come and go. The
 * fixture initializes the common-string table before each test body runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Containers/CommonString.h"
#include "Runtime/Core/Containers/SharedString.h"
#include "Runtime/Core/Tests/CountingAllocator.h"

namespace
{
// The header word in front of a heap copy's text.
uint32_t HeaderOf(const SharedString& s)
{
    // Meaningful only while the string holds a heap copy, since the word is read from the 4 bytes
    // before the text.
    uint32_t header;
    memcpy(&header, s.c_str() - 4, sizeof(header));
    return header;
}

uint32_t CountOf(const SharedString& s)
{
    // The mask drops the label half: a header of 0x00050002 gives a count of 2.
    return HeaderOf(s) & 0xFFFF;
}

class SharedStringTest : public testing::Test
{
protected:
    void SetUp() override { CommonStringTable::Initialize(); }
};
} // namespace

TEST_F(SharedStringTest, CommonTextsPointIntoTheBlock)
{
    CountingAllocator allocator;
    SharedString name;
    name.AssignWithLabel("m_Name", allocator.Label());
    EXPECT_TRUE(IsInCommonStringBlock(name.c_str()));
    EXPECT_EQ(allocator.Live(), 0);
    // Compares addresses, not characters: the string must use the table's own text.
    EXPECT_EQ(name.c_str(), CommonStringTable::Find("m_Name"));

    SharedString copy(name);
    EXPECT_EQ(copy.c_str(), name.c_str());
    name.SetEmpty();
    EXPECT_STREQ(copy.c_str(), "m_Name");
}

TEST_F(SharedStringTest, EmptyTextsNeverAllocate)
{
    SharedString fresh;
    EXPECT_EQ(fresh.c_str(), CommonStringEmpty());
    EXPECT_TRUE(fresh.empty());

    // A null pointer counts as an empty text, and both replace the earlier text.
    for (const char* text : {"", static_cast<const char*>(nullptr)})
    {
        SharedString s("Player", kMemString);
        s.AssignWithLabel(text, kMemString);
        EXPECT_EQ(s.c_str(), CommonStringEmpty());
    }
    SharedString s("Player", kMemString);
    s.SetEmpty();
    EXPECT_EQ(s.c_str(), CommonStringEmpty());
}

TEST_F(SharedStringTest, LastReleaseFreesWithTheStoredLabel)
{
    CountingAllocator allocator;
    {
        SharedString a("Player Ship", allocator.Label());
        EXPECT_EQ(allocator.Live(), 1);
        EXPECT_EQ(HeaderOf(a), 1u | ((uint32_t)allocator.Label() << 16));
        SharedString b;
        b = a;
        EXPECT_EQ(CountOf(a), 2u);
        a.SetEmpty();
        // The second share, held by b, keeps the block alive until the inner scope ends. No label
        // was ever given to b, so the free has to use the one in the header.
        EXPECT_EQ(allocator.Live(), 1);
    }
    EXPECT_EQ(allocator.Live(), 0);
}

TEST_F(SharedStringTest, HeapCopyCarriesCountAndLabel)
{
    SharedString a("Player Ship", kMemBaseObject);
    ASSERT_FALSE(IsInCommonStringBlock(a.c_str()));
    EXPECT_STREQ(a.c_str(), "Player Ship");
    EXPECT_EQ(HeaderOf(a), 1u | ((uint32_t)kMemBaseObject << 16));

    SharedString b;
    b = a;
    SharedString c;
    // Assign takes a share just as operator= does: a, b and c make 3.
    c.Assign(b);
    EXPECT_EQ(b.c_str(), a.c_str());
    EXPECT_EQ(CountOf(a), 3u);
    c.SetEmpty();
    b.SetEmpty();
    EXPECT_EQ(CountOf(a), 1u);
    EXPECT_EQ(HeaderOf(a) >> 16, (uint32_t)kMemBaseObject);
}

TEST_F(SharedStringTest, SelfAssignmentKeepsTheText)
{
    SharedString a("Enemy Wave", kMemString);
    const char* text = a.c_str();
    SharedString& alias = a;
    // Both sides are one object with a count of 1. Releasing the old text before taking the new
    // share would free the text still being assigned.
    a = alias;
    EXPECT_EQ(a.c_str(), text);
    EXPECT_STREQ(a.c_str(), "Enemy Wave");
    EXPECT_EQ(CountOf(a), 1u);

    // Re-assigning from its own text copies before the old copy is released.
    a.AssignWithLabel(a.c_str(), kMemString);
    EXPECT_STREQ(a.c_str(), "Enemy Wave");
    EXPECT_EQ(CountOf(a), 1u);
}

TEST_F(SharedStringTest, MoveLeavesTheSourceEmpty)
{
    SharedString a("Moving Name", kMemString);
    const char* text = a.c_str();
    SharedString b(std::move(a));
    // The move hands over the pointer together with its share, so the count stays at 1.
    EXPECT_EQ(b.c_str(), text);
    EXPECT_EQ(a.c_str(), CommonStringEmpty());
    EXPECT_EQ(CountOf(b), 1u);
}

TEST_F(SharedStringTest, FullCountMakesAFreshCopyInsteadOfOverflowing)
{
    CountingAllocator allocator;
    const MemoryLabel label = allocator.Label();
    SharedString first("Saturated", label);
    // The 0xFFFE copies plus first itself bring the count to 0xFFFF, the largest value 16 bits can
    // hold.
    std::vector<SharedString> shares(0xFFFF - 1, first);
    ASSERT_EQ(CountOf(first), 0xFFFFu);
    ASSERT_EQ(HeaderOf(first) >> 16, (uint32_t)label);

    // One more increment would carry into bit 16, leaving a count of 0 and a label one too high,
    // so this copy gets its own block.
    SharedString extra(first);
    EXPECT_NE(extra.c_str(), first.c_str());
    EXPECT_STREQ(extra.c_str(), "Saturated");
    EXPECT_EQ(HeaderOf(extra), 1u | ((uint32_t)label << 16));
    EXPECT_EQ(allocator.Live(), 2);
    // The full copy's label bits are untouched.
    EXPECT_EQ(HeaderOf(first), 0xFFFFu | ((uint32_t)label << 16));

    shares.clear();
    EXPECT_EQ(CountOf(first), 1u);
    first.SetEmpty();
    extra.SetEmpty();
    EXPECT_EQ(allocator.Live(), 0);
}

TEST_F(SharedStringTest, ConcurrentSharingKeepsTheCount)
{
    // Each pass of the loop takes two shares and drops both, so a single lost update among the
    // four threads would leave a final count other than 1. At most 9 shares exist at once, far
    // from the full count that would force a fresh copy.
    SharedString source("Shared Across Threads", kMemString);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&source]
            {
                MemoryManager::Get().ThreadInitialize();
                for (int i = 0; i < 10000; ++i)
                {
                    SharedString local(source);
                    SharedString other;
                    other = local;
                }
                MemoryManager::Get().ThreadCleanup();
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(CountOf(source), 1u);
    EXPECT_STREQ(source.c_str(), "Shared Across Threads");
}
