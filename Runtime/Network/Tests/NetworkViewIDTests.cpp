#include <gtest/gtest.h>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"

TEST(NetworkViewID, EncodedLengthsByForm)
{
    struct Case
    {
        NetworkViewID id;
        size_t bits;
    };
    const Case cases[] = {
        {NetworkViewID::Scene(15, 1023), 16},     {NetworkViewID::Scene(0, 1024), 32},
        {NetworkViewID::Scene(16, 5), 32},        {NetworkViewID::Allocated(16383), 16},
        {NetworkViewID::Allocated(16384), 32},    {NetworkViewID::Allocated(536870911u), 32},
        {NetworkViewID::Scene(32767, 16383), 32}, {NetworkViewID::Allocated(0), 16},
    };
    for (const Case& c : cases)
    {
        NetKit::BitStream stream;
        ASSERT_TRUE(c.id.Write(stream)) << c.id.ToString();
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.bits) << c.id.ToString();
        NetworkViewID read;
        ASSERT_TRUE(read.Read(stream));
        EXPECT_EQ(read, c.id) << c.id.ToString();
    }
    for (const NetworkViewID& bad : {NetworkViewID::Allocated(536870912u), NetworkViewID::Scene(0, 16384),
                                     NetworkViewID::Scene(32768, 1)})
    {
        NetKit::BitStream stream;
        EXPECT_FALSE(bad.Write(stream));
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    }
}

TEST(NetworkViewID, ShortReadFailsWithTheZeroIDAndTextForms)
{
    NetKit::BitStream stream;
    const uint8_t bits[2] = {0xFF, 0xFE};
    stream.WriteBits(bits, 15, false);
    NetworkViewID id = NetworkViewID::Allocated(7);
    EXPECT_FALSE(id.Read(stream));
    EXPECT_TRUE(id.IsZero());
    EXPECT_EQ(NetworkViewID::Scene(3, 12).ToString(), "SceneID: 12 Level Prefix: 3");
    EXPECT_EQ(NetworkViewID::Allocated(51).ToString(), "AllocatedID: 51");
}

TEST(NetworkViewIDAllocator, OwnersBatchesAndLimits)
{
    NetworkViewIDAllocator server;
    server.Initialize(50, 100, 0, 0);
    EXPECT_EQ(server.AllocateBatch(1), 0);
    EXPECT_EQ(server.AllocateBatch(2), 1);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(49)), 1);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(50)), 2);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(100)), -1);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Scene(0, 3)), 0);
    // At most 1,000 batches per player.
    for (int i = 1; i < NetworkViewIDAllocator::kMaxBatchesPerPlayer; ++i)
        ASSERT_GE(server.AllocateBatch(1), 0);
    const char* why = nullptr;
    EXPECT_EQ(server.AllocateBatch(1, &why), -1);
    ASSERT_NE(why, nullptr);
    // No batch whose last ID leaves the encoding.
    NetworkViewIDAllocator wide;
    wide.Initialize(300000000u, 100, 0, 0);
    EXPECT_EQ(wide.AllocateBatch(1), 0);
    EXPECT_EQ(wide.AllocateBatch(1), -1);

    NetworkViewIDAllocator client;
    client.Initialize(50, 100, 0, 3);
    EXPECT_TRUE(client.FeedAvailableBatch(2));
    EXPECT_FALSE(client.FeedAvailableBatch(10737418)); // 10737418 * 50 + 49 > 536870911
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(120)), 3);
    // Not one of its batches: the server's.
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(10)), 0);
    EXPECT_EQ(client.AllocateViewID(), NetworkViewID::Allocated(100));
    EXPECT_EQ(client.AvailableCount(), 49u);
    // Batch 0 never hands out ID 0, the ID of views that have none.
    NetworkViewIDAllocator first;
    first.Initialize(50, 100, 0, 1);
    ASSERT_TRUE(first.FeedAvailableBatch(0));
    EXPECT_EQ(first.AllocateViewID(), NetworkViewID::Allocated(1));
}
