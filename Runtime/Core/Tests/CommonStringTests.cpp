/*
 * Checks a fixed block of NUL-separated strings and the lookup that turns a text into a pointer to
 * the block's own copy. The lookup goes through a hash table when one is installed and otherwise
 * walks the block, and the parameterised tests demand equal answers from both ways. The plain
 * tests pin the block's layout, the hash function and the contents of the buckets. Whether the
 * table exists is process-wide state, so the fixture notes it before each test and restores it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Containers/CommonString.h"
#include "Runtime/Core/Containers/String.h"

namespace
{
// Runs each test once with the lookup table and once with the walk used outside start-up.
class CommonStringFind : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_HadTable = CommonStringTable::Get() != nullptr;
        if (GetParam())
            CommonStringTable::Initialize();
        else
            CommonStringTable::Cleanup();
    }
    void TearDown() override
    {
        if (m_HadTable)
            CommonStringTable::Initialize();
        else
            CommonStringTable::Cleanup();
    }
    bool m_HadTable = false;
};

struct OffsetCase
{
    const char* text;
    size_t offset;
};

// Each offset is the distance in bytes from the start of the block. Inserting or lengthening a
// string shifts all the strings after it and breaks these numbers.
const OffsetCase kOffsets[] = {
    {"AABB", 0},
    {"Base", 55},
    {"int", 222},
    {"m_Script", 490},
    {"string", 840},
    {"unsigned int", 934},
    {"m_ScriptingClassIdentifier", 1015},
    {"", 1042},
    {"m_Name", 427},
    {"PPtr<GameObject>", 564},
};
} // namespace

TEST(CommonStringBlock, LayoutIsFixed)
{
    // The last named string starts at 1015 and is 26 characters long, so its terminator is at
    // 1041. The empty string then takes the single byte at 1042, which makes 1043 bytes.
    EXPECT_EQ(sizeof(kCommonStringBlock), 1043u);
    EXPECT_EQ(kCommonStringBlock[1042], '\0');
    EXPECT_EQ(CommonStringEmpty(), kCommonStringBlock + 1042);
    for (const OffsetCase& c : kOffsets)
        EXPECT_STREQ(kCommonStringBlock + c.offset, c.text) << c.offset;

    // Each step skips a string and its terminator, so an empty string still moves the pointer by
    // one byte and is counted.
    size_t count = 0;
    for (const char* p = kCommonStringBlock; p < kCommonStringBlock + kCommonStringBlockSize;
         p += strlen(p) + 1)
        ++count;
    EXPECT_EQ(count, 100u);
}

TEST(CommonStringTable, HashIsTheElfHashOverSignedBytes)
{
    EXPECT_EQ(CommonStringTable::Hash(""), 0u);
    EXPECT_EQ(CommonStringTable::Hash("m_Name"), 0x07344835u);
    // 0xFF enters as -1: (0 << 4) + (-1) = 0xFFFFFFFF, whose top nibble folds back in.
    EXPECT_EQ(CommonStringTable::Hash("\xff"), 0x0FFFFF0Fu);
}

TEST(CommonStringTable, BucketsHoldEveryStringOnce)
{
    CommonStringTable table;
    size_t total = 0;
    for (uint32_t b = 0; b < CommonStringTable::kBucketCount; ++b)
    {
        const dynamic_array<CommonStringTable::Entry>& bucket = table.GetBucket(b);
        // Equal capacity and size mean that a bucket holds no spare memory.
        EXPECT_EQ(bucket.capacity(), bucket.size());
        EXPECT_EQ(bucket.get_memory_label(), kMemString);
        for (const CommonStringTable::Entry& entry : bucket)
        {
            EXPECT_EQ(entry.hash, CommonStringTable::Hash(entry.text));
            EXPECT_EQ(entry.hash % CommonStringTable::kBucketCount, b);
        }
        total += bucket.size();
    }
    EXPECT_EQ(total, 100u);
    // The empty string sits in the bucket of hash 0.
    bool found = false;
    for (const CommonStringTable::Entry& entry : table.GetBucket(0))
        found = found || entry.text == CommonStringEmpty();
    EXPECT_TRUE(found);
}

TEST_P(CommonStringFind, ReturnsTheBlocksCopy)
{
    for (const OffsetCase& c : kOffsets)
    {
        // The copy has its own address, so the lookup has to match the text and return the block's
        // pointer, not the one it was given.
        const core::string copy(c.text);
        EXPECT_EQ(CommonStringTable::Find(copy.c_str()), kCommonStringBlock + c.offset) << c.text;
    }
}

TEST_P(CommonStringFind, TextsOutsideTheTableFail)
{
    // These are near misses: other letter case, a prefix, an extra character, a leading space, or
    // the tail of a stored string. Copying each text makes sure that its address lies outside the
    // block.
    for (const char* text :
         {"m_name", "AAB", "AABBs", "Vector5f", "unsigned", " int", "Script", "PPtr<Mesh>"})
        EXPECT_EQ(CommonStringTable::Find(core::string(text).c_str()), nullptr) << text;
    EXPECT_EQ(CommonStringTable::Find(nullptr), nullptr);
}

TEST_P(CommonStringFind, PointerIntoTheBlockComesBackUnchanged)
{
    const char* script = kCommonStringBlock + 490 + 2; // "Script" inside "m_Script"
    // Offset 492 is not the start of an entry, and the same text from outside the block is not
    // found. It is the address that decides here.
    ASSERT_STREQ(script, "Script");
    EXPECT_EQ(CommonStringTable::Find(script), script);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTable, CommonStringFind, testing::Bool());
