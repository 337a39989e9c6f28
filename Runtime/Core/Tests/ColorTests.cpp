/*
 * Checks how colours are read from text, packed from floats into bytes, turned into 16-bit floats
 * and serialized, and how the active colour space is looked up. Most tests walk a table of inputs
 * and exact expected results, so a change in rounding, clamping or accepted spelling shows up as
 * one named case. The serialization test passes the same Transfer method a recorder, a writer and
 * a reader in turn. The colour space test changes a process-wide slot and empties it again before
 * it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Core/Math/ColorParsing.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Math/Half.h"
#include "Runtime/Core/Tests/MathTransferFakes.h"

namespace
{
// The parser's output for any text it rejects, compared in the failing cases below.
const PackedColorRGBA kWhite(255, 255, 255, 255);
}

TEST(ColorParsing, NamedAndHtmlForms)
{
    struct Case
    {
        const char* text;
        bool ok;
        PackedColorRGBA color;
    };
    // Names match whole and in any letter case. After "#" only 3, 4, 6 or 8 hex digits are
    // accepted. The short forms double each digit, so "#f80" reads as ff, 88, 00, which is 255,
    // 136, 0. Without alpha digits the alpha is 255.
    const Case cases[] = {
        {"red", true, {255, 0, 0, 255}},
        {"RED", true, {255, 0, 0, 255}},
        {"Red", true, {255, 0, 0, 255}},
        {"lightblue", true, {173, 216, 230, 255}},
        {"Aqua", true, {0, 255, 255, 255}},
        {"magenta", true, {255, 0, 255, 255}},
        {"grey", true, {128, 128, 128, 255}},
        {"gray", false, kWhite},
        {" red", false, kWhite},
        {"redd", false, kWhite},
        {"", false, kWhite},
        {"#f80", true, {255, 136, 0, 255}},
        {"#f808", true, {255, 136, 0, 136}},
        {"#FF8800", true, {255, 136, 0, 255}},
        {"#FF880080", true, {255, 136, 0, 128}},
        {"#aBcDeF01", true, {171, 205, 239, 1}},
        {"#12345", false, kWhite},
        {"#1234567", false, kWhite},
        {"#0123456789", false, kWhite},
        {"#12G456", false, kWhite},
        {"#", false, kWhite},
        {"#1", false, kWhite},
        {"#12", false, kWhite},
    };
    for (const Case& c : cases)
    {
        // The odd start value shows that the parser writes its output on failure too: a rejected
        // text must give white, not leave 1, 2, 3, 4 in place.
        PackedColorRGBA out(1, 2, 3, 4);
        EXPECT_EQ(ParseColorString(core::string(c.text), out), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(out, c.color) << '"' << c.text << '"';
    }

    // A name followed by an embedded NUL is not that name.
    PackedColorRGBA out;
    // The explicit length of 5 keeps the NUL and the "x" in the string; built from the literal
    // alone it would end after "red" and be accepted.
    EXPECT_FALSE(ParseColorString(core::string("red\0x", 5), out));
    EXPECT_EQ(out, kWhite);
}

TEST(ColorParsing, NamesAreBoundedByTheLengthNotByATerminator)
{
    // The text is a slice of a longer buffer, as a rich-text tag value is.
    struct Case
    {
        const char* buffer;
        size_t length;
        bool ok;
        PackedColorRGBA color;
    };
    // The length cuts the buffer before the match: "redish" at 3 is "red" and passes, while
    // "darkblue" at 4 is "dark", which is no name. "#ff0000ff" at 7 loses its alpha digits, so the
    // alpha comes from the default.
    const Case cases[] = {
        {"redish", 3, true, {255, 0, 0, 255}},
        {"BLUE>text", 4, true, {0, 0, 255, 255}},
        {"darkblue", 4, false, kWhite},
        {"lightblue", 5, false, kWhite},
        {"re", 2, false, kWhite},
        {"#ff0000ff", 7, true, {255, 0, 0, 255}},
    };
    for (const Case& c : cases)
    {
        PackedColorRGBA out(1, 2, 3, 4);
        EXPECT_EQ(ParseColorString(c.buffer, c.length, out), c.ok) << c.buffer << " / " << c.length;
        EXPECT_EQ(out, c.color) << c.buffer << " / " << c.length;
    }

    // Unterminated storage: only `length` bytes may be read (caught by the address sanitizer).
    char exact[3] = {'r', 'e', 'd'};
    PackedColorRGBA out;
    EXPECT_TRUE(ParseColorString(exact, sizeof(exact), out));
    EXPECT_EQ(out, PackedColorRGBA(255, 0, 0, 255));
}

TEST(ColorPacking, FloatToBytes)
{
    PackedColorRGBA packed;
    // Values outside 0 to 1 are clamped, and the rest round to the nearest byte: 0.5 * 255 = 127.5
    // becomes 128.
    packed.FromFloatColor(ColorRGBA(-0.5f, 0.5f, 1.0f, 2.0f));
    EXPECT_EQ(packed, PackedColorRGBA(0, 128, 255, 255));
    // The two values lie on either side of a rounding step: 0.998 * 255 = 254.49 gives 254, 0.9981
    // * 255 = 254.52 gives 255. NaN and negative infinity both end as 0.
    packed.FromFloatColor(ColorRGBA(0.998f, 0.9981f, std::nanf(""), -std::numeric_limits<float>::infinity()));
    EXPECT_EQ(packed, PackedColorRGBA(254, 255, 0, 0));
    EXPECT_EQ(&packed.FromFloatColor(ColorRGBA()), &packed);
}

TEST(ColorHalf, FloatToHalfTruncates)
{
    struct Case
    {
        float value;
        uint16_t half;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Extra mantissa bits are cut off. 65520 therefore stays at 0x7BFF, the largest finite half
    // (65504), where rounding to nearest would reach infinity; 65536 is beyond the exponent range
    // and does become infinity. Values too small for a subnormal keep only their sign, so -1e-8
    // gives 0x8000.
    const Case cases[] = {
        {1.0f, 0x3C00},           {-2.0f, 0xC000},
        {65520.0f, 0x7BFF},       {65504.0f, 0x7BFF},
        {65536.0f, 0x7C00},       {1e-8f, 0x0000},
        {-1e-8f, 0x8000},         {inf, 0x7C00},
        {-inf, 0xFC00},           {0.0f, 0x0000},
        {-0.0f, 0x8000},          {0.5f, 0x3800},
        {6.1035156e-05f, 0x0400},                                                // smallest normal half
        {5.9604645e-08f, 0x0001},                                                // smallest subnormal half
        {3.0517578e-05f, 0x0200},                                                // a subnormal half
        {1.0009765625f, 0x3C01},  {std::nextafter(1.0009765625f, 0.0f), 0x3C00}, // truncated, not rounded
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;

    // NaN keeps its upper payload; a payload only in the low 13 bits becomes infinity.
    EXPECT_EQ(FloatToHalf(BitsToFloat(0x7FC00000u)), 0x7E00);
    EXPECT_EQ(FloatToHalf(BitsToFloat(0x7F800001u)), 0x7C00);

    HalfConverter local;
    // With the flag cleared, the first conversion has to build the tables itself before it can
    // look anything up.
    local.m_TablesBuilt = false;
    float one = 1.0f;
    uint16_t out = 0;
    local.FloatToHalf(&one, &out);
    EXPECT_TRUE(local.m_TablesBuilt);
    EXPECT_EQ(out, 0x3C00);
    // The index is the biased exponent of a positive float. 2^15 sits at 127 + 15, and its half
    // exponent is 15 + 15 = 30, stored from bit 10 up.
    EXPECT_EQ(local.m_Base[127 + 15], (uint16_t)(30 << 10));
    // From 2^16 on the result is infinity. A shift of 24 pushes out all 23 mantissa bits, so
    // nothing is added to the base value.
    EXPECT_EQ(local.m_Shift[127 + 16], 24);
    // Exponent 255 covers infinity and NaN; a shift of 13 keeps the top ten mantissa bits, and
    // with them the NaN payload.
    EXPECT_EQ(local.m_Shift[255], 13);
}

TEST(ColorSerialization, PackedColorKeepsByteOrderInBothByteOrders)
{
    PackedColorRGBA color(0x11, 0x22, 0x33, 0x44);
    mathtest::TransferRecorder recorder;
    color.Transfer(recorder);
    EXPECT_EQ(recorder.rootVersion, 2);
    ASSERT_EQ(recorder.fields.size(), 1u);
    EXPECT_EQ(recorder.fields[0].name, "rgba");
    EXPECT_EQ(recorder.fields[0].type, "unsigned int");
    EXPECT_EQ(recorder.fields[0].meta, 1u);

    mathtest::StreamWriter writer;
    color.Transfer(writer);
    ASSERT_EQ(writer.bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // The same four bytes must give the same colour with either reader setting. Swapping the field
    // as one 32-bit integer would return 0x44, 0x33, 0x22, 0x11.
    for (bool swapped : {false, true})
    {
        PackedColorRGBA back;
        mathtest::StreamReader reader(writer.bytes, swapped);
        back.Transfer(reader);
        EXPECT_EQ(back, color) << swapped;
    }

    ColorRGBA floatColor(0.1f, 0.2f, 0.3f, 0.4f);
    mathtest::TransferRecorder floatRecorder;
    floatColor.Transfer(floatRecorder);
    EXPECT_EQ(floatRecorder.rootMeta, 0x200000u);
    ASSERT_EQ(floatRecorder.fields.size(), 4u);
    EXPECT_EQ(floatRecorder.fields[3].name, "a");
    EXPECT_EQ(floatRecorder.fields[3].meta, 1u);
}

TEST(ColorSpace, QueryThroughInstalledSlot)
{
    // With no query installed the answer is -1, which differs from the linear value 1 expected
    // below.
    EXPECT_EQ(GetActiveColorSpace(), -1);
    SetActiveColorSpaceQuery([] { return (int)kLinearColorSpace; });
    EXPECT_EQ(GetActiveColorSpace(), 1);
    // Removing the query brings -1 back and keeps this test's answer from reaching tests that run
    // later.
    SetActiveColorSpaceQuery(nullptr);
    EXPECT_EQ(GetActiveColorSpace(), -1);
}
