/*
 * Pins down the bit-level formats that both ends of a connection have to agree on. View IDs are
 * written and read back at the edges of their short and long forms, and the allocator is driven to
 * its limits as a server and as a client. The packer tests write a state against a baseline, count
 * the bits, and read the stream back against the same baseline. The output of one pass is the
 * baseline of the next, so its layout is checked along with the stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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
    // The cases sit on the edges of the forms. The short form holds a prefix up to 15 and a scene
    // ID up to 1023 (4 + 10 bits), or an allocated ID up to 16383 (14 bits). The long form holds
    // 15 + 14 bits or 29 bits. That leaves 2 of the 16 bits and 3 of the 32 over.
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
    // Each value is one past the largest that the long form can hold: 2^29, 2^14 and 2^15.
    for (const NetworkViewID& bad : {NetworkViewID::Allocated(536870912u), NetworkViewID::Scene(0, 16384),
                                     NetworkViewID::Scene(32768, 1)})
    {
        NetKit::BitStream stream;
        EXPECT_FALSE(bad.Write(stream));
        // The range is checked before anything is written, so a refused ID leaves no partial bits
        // in the stream.
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    }
}

TEST(NetworkViewID, ShortReadFailsWithTheZeroIDAndTextForms)
{
    NetKit::BitStream stream;
    const uint8_t bits[2] = {0xFF, 0xFE};
    // One bit fewer than the shortest form needs.
    stream.WriteBits(bits, 15, false);
    // Starts from a non-zero ID, so the check below shows that a failed read resets it instead of
    // leaving the old value.
    NetworkViewID id = NetworkViewID::Allocated(7);
    EXPECT_FALSE(id.Read(stream));
    EXPECT_TRUE(id.IsZero());
    EXPECT_EQ(NetworkViewID::Scene(3, 12).ToString(), "SceneID: 12 Level Prefix: 3");
    EXPECT_EQ(NetworkViewID::Allocated(51).ToString(), "AllocatedID: 51");
}

TEST(NetworkViewIDAllocator, OwnersBatchesAndLimits)
{
    NetworkViewIDAllocator server;
    // Batches are 50 IDs long here, so the batch of an allocated ID is the ID divided by 50.
    server.Initialize(50, 100, 0, 0);
    // The return value is the index of the batch: player 1 gets batch 0 (IDs 0 to 49) and player 2
    // gets batch 1 (50 to 99).
    EXPECT_EQ(server.AllocateBatch(1), 0);
    EXPECT_EQ(server.AllocateBatch(2), 1);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(49)), 1);
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(50)), 2);
    // 100 / 50 is batch 2, which nobody has been given yet.
    EXPECT_EQ(server.FindOwner(NetworkViewID::Allocated(100)), -1);
    // Scene IDs come from no batch and count as the server's, player 0.
    EXPECT_EQ(server.FindOwner(NetworkViewID::Scene(0, 3)), 0);
    // At most 1,000 batches per player.
    for (int i = 1; i < NetworkViewIDAllocator::kMaxBatchesPerPlayer; ++i)
        ASSERT_GE(server.AllocateBatch(1), 0);
    // Player 1 now has its full 1,000 batches: one from the start of the test and 999 from the
    // loop. The next request must fail and give a reason.
    const char* why = nullptr;
    EXPECT_EQ(server.AllocateBatch(1, &why), -1);
    ASSERT_NE(why, nullptr);
    // No batch whose last ID leaves the encoding.
    NetworkViewIDAllocator wide;
    // With batches of 300,000,000 the first ends at 299,999,999 and fits. The second would end at
    // 599,999,999, beyond the largest ID, 536,870,911.
    wide.Initialize(300000000u, 100, 0, 0);
    EXPECT_EQ(wide.AllocateBatch(1), 0);
    EXPECT_EQ(wide.AllocateBatch(1), -1);

    NetworkViewIDAllocator client;
    // The last argument is the allocator's own player number, which FindOwner returns for IDs in
    // the batches fed to it.
    client.Initialize(50, 100, 0, 3);
    EXPECT_TRUE(client.FeedAvailableBatch(2));
    EXPECT_FALSE(client.FeedAvailableBatch(10737418)); // 10737418 * 50 + 49 > 536870911
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(120)), 3);
    // Not one of its batches: the server's.
    EXPECT_EQ(client.FindOwner(NetworkViewID::Allocated(10)), 0);
    // Batch 2 starts at 2 * 50 = 100. Taking that ID leaves 49 of the 50.
    EXPECT_EQ(client.AllocateViewID(), NetworkViewID::Allocated(100));
    EXPECT_EQ(client.AvailableCount(), 49u);
    // Batch 0 never hands out ID 0, the ID of views that have none.
    NetworkViewIDAllocator first;
    first.Initialize(50, 100, 0, 1);
    ASSERT_TRUE(first.FeedAvailableBatch(0));
    EXPECT_EQ(first.AllocateViewID(), NetworkViewID::Allocated(1));
}

#include "Runtime/Network/StatePacker.h"

TEST(StatePacker, DeltaRulesAndBaselineLayout)
{
    // Exactly the threshold is unchanged; one ulp more is sent.
    const float base = 1.0f;
    const float threshold = 0.00001f;
    std::vector<uint8_t> baseline(sizeof(float));
    std::memcpy(baseline.data(), &base, sizeof(float));
    struct Case
    {
        float value;
        bool changed;
    };
    // Floats just above 1 lie 2^-23 apart, about 0.00000012, so this sum rounds to 84 steps above
    // 1, slightly over the threshold. The second case is at 83 steps, about 0.0000099, and counts
    // as unchanged. The third is at 86 steps, about 0.0000103, and is sent.
    const float atThreshold = base + threshold;
    for (Case c : {Case{base, false}, Case{std::nextafter(atThreshold, 0.0f), false},
                   Case{std::nextafter(atThreshold + 1e-7f, 2.0f), true}})
    {
        NetKit::BitStream stream;
        std::vector<uint8_t> out;
        StatePacker packer(stream, &baseline, &out, false);
        float value = c.value;
        packer.SerializeFloat(value, threshold);
        // The results are checked while the packer is still alive, so it has to be finished
        // explicitly.
        packer.Finish();
        EXPECT_EQ(packer.HasWritten(), c.changed) << c.value;
        // A changed float costs its change bit and 32 bits of value, an unchanged one the bit
        // alone.
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), c.changed ? 33u : 1u) << c.value;
        float stored = 0;
        ASSERT_EQ(out.size(), sizeof(float));
        std::memcpy(&stored, out.data(), sizeof(float));
        // An unchanged value stores the baseline, not the new value. The output thus matches what
        // the reader has, and a slow drift adds up until it crosses the threshold and is sent.
        EXPECT_EQ(stored, c.changed ? c.value : base);
    }
    // An empty baseline: non-zero values in full, zeros as one bit each.
    {
        NetKit::BitStream stream;
        std::vector<uint8_t> empty, out;
        StatePacker packer(stream, &empty, &out, false);
        float v[3] = {0.0f, 2.0f, 0.0f};
        packer.SerializeVector3(v, threshold);
        packer.Finish();
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1u + 33u + 1u);
        // The output holds all three floats, even those that took only one bit in the stream.
        EXPECT_EQ(out.size(), 12u);
    }
    // A string that changes length moves what follows; the output keeps the new layout.
    {
        std::vector<uint8_t> first;
        {
            NetKit::BitStream stream;
            std::vector<uint8_t> empty;
            StatePacker packer(stream, &empty, &first, false);
            std::string text = "abc";
            float f = 7.0f;
            packer.SerializeBytes(text, 3);
            packer.SerializeFloat(f, threshold);
        }
        NetKit::BitStream stream;
        std::vector<uint8_t> second;
        {
            StatePacker packer(stream, &first, &second, false);
            std::string text = "abcde";
            float f = 7.0f;
            packer.SerializeBytes(text, 5);
            packer.SerializeFloat(f, threshold);
        }
        // Four bytes stand before the text, so the float moves from offset 4 + 3 = 7 in the first
        // output to 4 + 5 = 9 in this one.
        ASSERT_EQ(second.size(), 4u + 5u + 4u);
        float stored = 0;
        std::memcpy(&stored, second.data() + 9, 4);
        EXPECT_EQ(stored, 7.0f);
        // And a reader over the same baseline gets the same state.
        std::vector<uint8_t> read;
        {
            // Uses the writer's baseline, since the stream holds only the differences from it.
            StatePacker reader(stream, &first, &read, true);
            std::string text;
            float f = 0;
            reader.SerializeBytes(text, 5);
            reader.SerializeFloat(f, threshold);
            EXPECT_TRUE(reader.NoError());
            EXPECT_EQ(text, "abcde");
            EXPECT_EQ(f, 7.0f);
        }
        // Equal bytes on both sides mean that each can use its own output as the next baseline.
        EXPECT_EQ(read, second);
    }
    // A read that runs out of bits keeps the baseline value and clears noError.
    {
        NetKit::BitStream empty;
        std::vector<uint8_t> out;
        StatePacker reader(empty, &baseline, &out, true);
        // Starts at a value other than the baseline's, so the last check can tell that the
        // baseline was put in its place.
        float value = 5.0f;
        reader.SerializeFloat(value, threshold);
        EXPECT_FALSE(reader.NoError());
        EXPECT_EQ(value, base);
    }
}

TEST(StatePacker, BaselinesOfEveryLengthGiveTheModelsBitsAndAReaderGetsTheState)
{
    // A transform's ten floats against baselines that hold all, some or none of them (values beyond
    // a baseline's end count against 0); the second value moved, the fourth is NaN (always sent).
    const float threshold = 0.00001f;
    const float before[10] = {1, 2, 3, 0, 0, 0, 1, 1, 1, 1};
    float now[10] = {1, 2.5f, 3, NAN, 0, 0, 1, 1, 1, 1};
    for (size_t kept : {(size_t)10, (size_t)5, (size_t)1, (size_t)0})
    {
        std::vector<uint8_t> baseline(kept * sizeof(float));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!baseline.empty())
            std::memcpy(baseline.data(), before, baseline.size());
        NetKit::BitStream stream;
        std::vector<uint8_t> out;
        {
            // The packer takes non-const pointers, so it works on a copy and `now` stays as the
            // reference.
            float values[10];
            std::memcpy(values, now, sizeof(values));
            StatePacker packer(stream, &baseline, &out, false);
            packer.SerializeVector3(values, threshold);
            packer.SerializeQuaternion(values + 3, threshold);
            packer.SerializeVector3(values + 7, threshold);
        }
        // The model: a change bit per value, the value after a set one.
        size_t bits = 0;
        std::vector<float> expected(10);
        for (size_t i = 0; i < 10; ++i)
        {
            const float base = i < kept ? before[i] : 0.0f;
            // Written as a negated comparison because any comparison with NaN is false: NaN
            // therefore counts as changed, which a plain "greater than" would miss.
            const bool changed = !(threshold >= std::fabs(now[i] - base));
            // With all ten floats kept, two change: 2 * 33 + 8 = 74 bits. With five kept it is
            // six, 202 bits; with one kept seven, 234 bits; with none eight, 266 bits.
            bits += changed ? 33 : 1;
            expected[i] = changed ? now[i] : base;
        }
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), bits) << kept;
        ASSERT_EQ(out.size(), 10 * sizeof(float)) << kept;
        std::vector<uint8_t> read;
        float got[10] = {};
        {
            StatePacker reader(stream, &baseline, &read, true);
            reader.SerializeVector3(got, threshold);
            reader.SerializeQuaternion(got + 3, threshold);
            reader.SerializeVector3(got + 7, threshold);
            EXPECT_TRUE(reader.NoError()) << kept;
        }
        EXPECT_EQ(read, out) << kept;
        for (size_t i = 0; i < 10; ++i)
        {
            float stored;
            std::memcpy(&stored, out.data() + i * sizeof(float), sizeof(float));
            // NaN is not equal to itself, so it needs its own check.
            if (std::isnan(expected[i]))
                EXPECT_TRUE(std::isnan(stored) && std::isnan(got[i])) << kept << " " << i;
            else
            {
                EXPECT_EQ(stored, expected[i]) << kept << " " << i;
                EXPECT_EQ(got[i], expected[i]) << kept << " " << i;
            }
        }
    }
}
