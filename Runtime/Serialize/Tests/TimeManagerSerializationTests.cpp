// The time manager's stored form: three floats after its base, in a fixed order.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Objects/Tests/ManagerTestFixture.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

using TransferTest::BuildObjectTypeTree;
using TransferTest::Bytes;
using TransferTest::ReadObject;
using TransferTest::ReadObjectMatching;
using TransferTest::ReadResult;
using TransferTest::StoreLayout;
using TransferTest::WriteObject;

namespace
{
class TimeManagerSerialization : public ManagerTests::ManagerSystemFixture
{
protected:
    void SetUp() override
    {
        ManagerSystemFixture::SetUp();
        InstallObjectModelTransferRoutines();
    }
    // Builds the expected 12-byte record by hand, independently of the writer. With swap set it
    // gives the record as a machine of the other byte order would store it.
    static Bytes Floats(float a, float b, float c, bool swap)
    {
        Bytes bytes(12);
        const float values[3] = {a, b, c};
        std::memcpy(bytes.data(), values, 12);
        if (swap)
        {
            // Each float is reversed within its own four bytes, outer pair then inner pair, and
            // the floats keep their order. On a little-endian machine 0.25 goes from 00 00 80 3E
            // to 3E 80 00 00.
            for (size_t i = 0; i < 12; i += 4)
            {
                std::swap(bytes[i], bytes[i + 3]);
                std::swap(bytes[i + 1], bytes[i + 2]);
            }
        }
        return bytes;
    }
};

TEST_F(TimeManagerSerialization, WritesTheThreeFieldsInOrder)
{
    TimeManager* time = Make<TimeManager>();
    // The three values differ, so two swapped fields would show, and each is exact in binary,
    // which suits a byte-for-byte comparison.
    time->SetFixedDeltaTime(0.25f);
    time->SetMaximumAllowedTimestep(0.5f);
    time->SetTimeScale(2.0f);
    EXPECT_EQ(WriteObject(*time), Floats(0.25f, 0.5f, 2.0f, false));
}

TEST_F(TimeManagerSerialization, ReadsInBothByteOrders)
{
    TimeManager* time = Make<TimeManager>();
    const ReadResult native = ReadObject<SequentialBinaryReader>(*time, Floats(0.05f, 0.1f, 0.5f, false));
    EXPECT_FALSE(native.failed);
    EXPECT_EQ(native.consumed, 12u);
    EXPECT_FLOAT_EQ(time->GetFixedDeltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(time->GetMaximumAllowedTimestep(), 0.1f);
    EXPECT_FLOAT_EQ(time->GetTimeScale(), 0.5f);

    // A new manager with other numbers, so that values left from the native read cannot pass for
    // swapped ones.
    TimeManager* swapped = Make<TimeManager>();
    const ReadResult other =
        ReadObject<SwappedBinaryReader>(*swapped, Floats(0.04f, 0.2f, 3.0f, true), kTransferSwapEndian);
    EXPECT_FALSE(other.failed);
    EXPECT_FLOAT_EQ(swapped->GetFixedDeltaTime(), 0.04f);
    EXPECT_FLOAT_EQ(swapped->GetMaximumAllowedTimestep(), 0.2f);
    EXPECT_FLOAT_EQ(swapped->GetTimeScale(), 3.0f);
}

TEST_F(TimeManagerSerialization, ReadValuesAreMadeConsistent)
{
    TimeManager* time = Make<TimeManager>();
    // Both steps are below the 0.0001 that is expected after CheckConsistency: 0 and 0.00001 are
    // each raised to it. The read on its own only has to succeed.
    ASSERT_FALSE(ReadObject<SequentialBinaryReader>(*time, Floats(0.0f, 0.00001f, 1.0f, false)).failed);
    time->CheckConsistency();
    EXPECT_FLOAT_EQ(time->GetFixedDeltaTime(), 0.0001f);
    EXPECT_FLOAT_EQ(time->GetMaximumAllowedTimestep(), 0.0001f);
}

TEST_F(TimeManagerSerialization, TypeTreeNamesTheFields)
{
    TimeManager* time = Make<TimeManager>();
    TypeTree tree;
    BuildObjectTypeTree(*time, tree);
    // The root and three floats make 4 nodes, so the base adds no fields of its own to the tree.
    ASSERT_EQ(tree.GetNodeCount(), 4);
    const char* const names[] = {"Base", "Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale"};
    const char* const types[] = {"TimeManager", "float", "float", "float"};
    for (int32_t i = 0; i < 4; ++i)
    {
        const TypeTreeIterator it(&tree, i);
        EXPECT_STREQ(it.Name(), names[i]);
        EXPECT_STREQ(it.Type(), types[i]);
        // The root is skipped because only the floats are expected to have a size of 4.
        if (i > 0)
        {
            EXPECT_EQ(it.GetNode()->m_ByteSize, 4);
        }
    }
}
} // namespace

namespace
{
// An older order of the time manager's fields, without the time scale.
struct OldTimeManagerLayout
{
    // The maximum is stored first, the reverse of the current order. A reader going by position
    // would put 0.25 into the fixed step, while one going by name gets 0.01.
    float maximum = 0.0f;
    float fixed = 0.0f;
    static const char* GetTypeString() { return "TimeManager"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(maximum, "Maximum Allowed Timestep");
        transfer.Transfer(fixed, "Fixed Timestep");
    }
};
} // namespace

TEST_F(TimeManagerSerialization, TheMatchingReaderFindsFieldsByNameAndLeavesMissingOnes)
{
    OldTimeManagerLayout old;
    old.maximum = 0.25f;
    old.fixed = 0.01f;
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "TimeManager");
    TimeManager* time = Make<TimeManager>();
    // The stored record has no time scale, so this value has to come through the load unchanged.
    time->SetTimeScale(0.75f);
    EXPECT_FALSE(ReadObjectMatching(*time, bytes, tree).failed);
    EXPECT_FLOAT_EQ(time->GetFixedDeltaTime(), 0.01f);
    EXPECT_FLOAT_EQ(time->GetMaximumAllowedTimestep(), 0.25f);
    EXPECT_FLOAT_EQ(time->GetTimeScale(), 0.75f);
}
