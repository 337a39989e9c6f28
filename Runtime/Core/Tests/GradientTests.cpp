/*
 * Sends gradients through Transfer with three helper streams: a recorder that lists field names
 * and types, a writer that gathers bytes, and a reader that plays them back, byte-swapped if
 * asked. The read tests edit the gradient or its written bytes, read the result into a fresh
 * object and check what came back. Repairs and clamps therefore have to happen inside Transfer
 * itself, as nothing else is called after reading.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Core/Math/Gradient.h"
#include "Runtime/Core/Tests/MathTransferFakes.h"
#include "Tests/Support/LogCapture.h"

namespace
{
std::vector<uint8_t> WriteGradient(Gradient& g)
{
    mathtest::StreamWriter writer;
    g.Transfer(writer);
    return writer.bytes;
}

// Starts from a default gradient, so a field that Transfer failed to read would show its default
// instead of the stored value.
Gradient ReadGradient(const std::vector<uint8_t>& bytes, bool swapped = false)
{
    Gradient g;
    mathtest::StreamReader reader(bytes, swapped);
    g.Transfer(reader);
    return g;
}

// Byte offset of the counts in the stored form.
constexpr size_t kColorCountOffset = 64;
// Eight 4-byte keys fill bytes 0 to 31, eight 2-byte colour times 32 to 47 and eight alpha times
// 48 to 63, which puts the counts at 64 and 65.
constexpr size_t kAlphaCountOffset = 65;
} // namespace

TEST(Gradient, Defaults)
{
    Gradient g;
    EXPECT_EQ(g.m_NumColorKeys, 2);
    EXPECT_EQ(g.m_NumAlphaKeys, 2);
    EXPECT_EQ(g.m_Keys[0], PackedColorRGBA(255, 255, 255, 255));
    EXPECT_EQ(g.m_Keys[1], PackedColorRGBA(255, 255, 255, 255));
    EXPECT_EQ(g.m_ColorTimes[0], 0);
    EXPECT_EQ(g.m_ColorTimes[1], 65535);
    EXPECT_EQ(g.m_AlphaTimes[1], 65535);
    // Slots past the count must be zero as well, because all eight are stored whatever the counts
    // say.
    for (int i = 2; i < 8; ++i)
    {
        EXPECT_EQ(g.m_Keys[i], PackedColorRGBA(0, 0, 0, 0));
        EXPECT_EQ(g.m_ColorTimes[i], 0);
        EXPECT_EQ(g.m_AlphaTimes[i], 0);
    }
}

TEST(Gradient, TransferLayout)
{
    Gradient g;
    mathtest::TransferRecorder recorder;
    g.Transfer(recorder);
    EXPECT_STREQ(Gradient::GetTypeString(), "GradientNEW");
    // Eight keys with one child each, 16 times, two counts.
    ASSERT_EQ(recorder.fields.size(), 16u + 16u + 2u);
    EXPECT_EQ(recorder.fields[0].name, "key0");
    EXPECT_EQ(recorder.fields[0].type, "ColorRGBA");
    EXPECT_EQ(recorder.fields[0].version, 2);
    EXPECT_EQ(recorder.fields[0].meta, 1u);
    EXPECT_EQ(recorder.fields[1].name, "rgba");
    EXPECT_EQ(recorder.fields[1].type, "unsigned int");
    // A key is followed by its child, so key i sits at index 2 * i: key7 at 14, and the times
    // begin at 16.
    EXPECT_EQ(recorder.fields[14].name, "key7");
    EXPECT_EQ(recorder.fields[16].name, "ctime0");
    EXPECT_EQ(recorder.fields[16].type, "UInt16");
    EXPECT_EQ(recorder.fields[24].name, "atime0");
    EXPECT_EQ(recorder.fields[31].name, "atime7");
    EXPECT_EQ(recorder.fields[32].name, "m_NumColorKeys");
    EXPECT_EQ(recorder.fields[32].type, "UInt8");
    EXPECT_EQ(recorder.fields[33].name, "m_NumAlphaKeys");
    for (const auto& field : recorder.fields)
    {
        // The rgba children have a depth above 0 and are left out of this check.
        if (field.depth == 0)
        {
            EXPECT_EQ(field.meta, 1u) << field.name;
        }
    }
    // One alignment, after the counts, pads 66 bytes to 68.
    EXPECT_EQ(recorder.alignCount, 1);
}

TEST(Gradient, StreamedDefaultIs68Bytes)
{
    Gradient g;
    const std::vector<uint8_t> bytes = WriteGradient(g);
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[kColorCountOffset], 2);
    EXPECT_EQ(bytes[kAlphaCountOffset], 2);
    EXPECT_EQ(bytes[66], 0);
    EXPECT_EQ(bytes[67], 0);
}

TEST(Gradient, ReadRepairsTooFewKeys)
{
    Gradient g;
    g.m_Keys[0] = PackedColorRGBA(10, 20, 30, 40);
    g.m_Keys[1] = PackedColorRGBA(1, 2, 3, 4);
    g.m_ColorTimes[1] = 100;
    g.m_AlphaTimes[0] = 7;
    g.m_AlphaTimes[1] = 500;
    g.m_NumColorKeys = 1;
    g.m_NumAlphaKeys = 3;
    const Gradient back = ReadGradient(WriteGradient(g));
    EXPECT_EQ(back.m_NumColorKeys, 2);
    // The colour repair copies r, g and b from key 0 but leaves alpha alone, since the alpha keys
    // share the same slots: 10, 20, 30 arrive and the 4 stays.
    EXPECT_EQ(back.m_Keys[1], PackedColorRGBA(10, 20, 30, 4));
    EXPECT_EQ(back.m_ColorTimes[0], 0);
    EXPECT_EQ(back.m_ColorTimes[1], 65535);
    // Alpha keys were fine and stay as stored.
    EXPECT_EQ(back.m_NumAlphaKeys, 3);
    EXPECT_EQ(back.m_AlphaTimes[0], 7);
    EXPECT_EQ(back.m_AlphaTimes[1], 500);

    Gradient noAlpha;
    noAlpha.m_Keys[0].a = 77;
    noAlpha.m_NumAlphaKeys = 0;
    const Gradient repaired = ReadGradient(WriteGradient(noAlpha));
    EXPECT_EQ(repaired.m_NumAlphaKeys, 2);
    // The alpha repair is the mirror image: 77 is copied from key 0, while the red of key 1 keeps
    // its 255.
    EXPECT_EQ(repaired.m_Keys[1].a, 77);
    EXPECT_EQ(repaired.m_Keys[1].r, 255);
}

TEST(Gradient, ReadClampsCountsAboveEightWithAMessage)
{
    Gradient g;
    std::vector<uint8_t> bytes = WriteGradient(g);
    bytes[kColorCountOffset] = 200;
    bytes[kAlphaCountOffset] = 9;
    LogCapture log;
    const Gradient back = ReadGradient(bytes);
    EXPECT_EQ(back.m_NumColorKeys, 8);
    EXPECT_EQ(back.m_NumAlphaKeys, 8);
    EXPECT_TRUE(log.Contains("Gradient has 200 colour keys")) << log.Text();
    EXPECT_TRUE(log.Contains("Gradient has 9 alpha keys")) << log.Text();

    log.Clear();
    // Eight is the last count accepted as it stands, so it must not log.
    bytes[kColorCountOffset] = 8;
    bytes[kAlphaCountOffset] = 8;
    ReadGradient(bytes);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(Gradient, SwappedReadKeepsColourBytesAndSwapsTimes)
{
    Gradient g;
    g.m_Keys[3] = PackedColorRGBA(1, 2, 3, 4);
    g.m_ColorTimes[2] = 0x1234;
    g.m_AlphaTimes[5] = 0xABCD;
    g.m_NumColorKeys = 4;
    std::vector<uint8_t> bytes = WriteGradient(g);
    // The same data as a writer of the other byte order leaves it: 16-bit times reversed, colour
    // words in r, g, b, a order either way.
    for (size_t offset = 32; offset < 64; offset += 2)
        std::swap(bytes[offset], bytes[offset + 1]);
    // 0xFFFF looks the same with its bytes reversed, so 0x1234 and 0xABCD are what prove the swap.
    // Alpha time 5 lies past the alpha count of 2 and must still survive.
    const Gradient back = ReadGradient(bytes, true);
    EXPECT_EQ(back.m_Keys[3], PackedColorRGBA(1, 2, 3, 4));
    EXPECT_EQ(back.m_ColorTimes[2], 0x1234);
    EXPECT_EQ(back.m_AlphaTimes[5], 0xABCD);
    EXPECT_EQ(back.m_ColorTimes[1], 65535);
    EXPECT_EQ(back.m_NumColorKeys, 4);
}
