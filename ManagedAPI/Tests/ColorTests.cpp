// Color and Color32: constants, interpolation with a clamped t, the byte conversion (NaN included),
// hashes, boxed equality and texts.
#include <cstring>
#include <limits>

#include "ManagedAPI/Tests/ValueTypeFixture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace ColorTesting
{
using VexelEngine::Color;
using VexelEngine::Color32;
using VexelEngine::Vector4;

namespace
{
// Lets colours go through the Vector4 overload of SameVector, which covers alpha along with the
// other channels.
Vector4 AsVector(Color c)
{
    return Vector4(c.r, c.g, c.b, c.a);
}
} // namespace

class ColorTests : public ValueTypeFixture
{
};

TEST_F(ColorTests, OperationsGiveExactChannels)
{
    struct Case
    {
        const char* what;
        Color got;
        Vector4 expected;
    };
    // The two colours differ in all four channels, so an interpolation that skipped one, alpha
    // included, would show up.
    const Color a(0.0f, 0.5f, 1.0f, 0.0f), b(1.0f, 0.0f, 0.5f, 1.0f);
    // Lerp clamps t to 0 to 1 before use, which is why 2 and -1 give the end colours. In the order
    // row, floats near 1e8 are 8 apart, so 3 - 1e8 rounds to -1e8 and the sum loses the 3. Scaling
    // does not clamp: doubling b gives an alpha of 2.
    const Case cases[] = {
        {"constructor", Color(0.1f, 0.2f, 0.3f, 0.4f), Vector4(0.1f, 0.2f, 0.3f, 0.4f)},
        {"FromRGB", Color::FromRGB(0.1f, 0.2f, 0.3f), Vector4(0.1f, 0.2f, 0.3f, 1.0f)},
        {"Red", Color::Red(), Vector4(1.0f, 0.0f, 0.0f, 1.0f)},
        {"Green", Color::Green(), Vector4(0.0f, 1.0f, 0.0f, 1.0f)},
        {"Blue", Color::Blue(), Vector4(0.0f, 0.0f, 1.0f, 1.0f)},
        {"White", Color::White(), Vector4(1.0f, 1.0f, 1.0f, 1.0f)},
        {"Black", Color::Black(), Vector4(0.0f, 0.0f, 0.0f, 1.0f)},
        {"Grey", Color::Grey(), Vector4(0.5f, 0.5f, 0.5f, 1.0f)},
        {"Yellow", Color::Yellow(), Vector4(1.0f, 0.92156863f, 0.015686275f, 1.0f)},
        {"Lerp middle, alpha too", Color::Lerp(a, b, 0.5f), Vector4(0.5f, 0.25f, 0.75f, 0.5f)},
        {"Lerp t = 2 is b", Color::Lerp(a, b, 2.0f), AsVector(b)},
        {"Lerp t = -1 is a", Color::Lerp(a, b, -1.0f), AsVector(a)},
        // a + (b - a) * t: 1e8 + (3 - 1e8) is 0, not 3.
        {"Lerp order", Color::Lerp(Color(1e8f, 0.0f, 0.0f, 0.0f), Color(3.0f, 0.0f, 0.0f, 0.0f), 1.0f),
         Vector4(0.0f, 0.0f, 0.0f, 0.0f)},
        {"MultiplyByScalar, alpha too", Color::MultiplyByScalar(b, 0.5f), Vector4(0.5f, 0.0f, 0.25f, 0.5f)},
        {"operator*", b * 2.0f, Vector4(2.0f, 0.0f, 1.0f, 2.0f)},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(SameVector(AsVector(c.got), c.expected)) << c.what;
    EXPECT_TRUE(SameVector(b.ToVector4(), Vector4(1.0f, 0.0f, 0.5f, 1.0f)));
    // A colour hashes like the Vector4 with the same four channels.
    EXPECT_EQ(b.GetHashCode(), Vector4(1.0f, 0.0f, 0.5f, 1.0f).GetHashCode());
}

TEST_F(ColorTests, Color32FromColorClampsAndTruncates)
{
    struct Case
    {
        Color color;
        Color32 expected;
    };
    // Each channel is clamped to 0 to 1, multiplied by 255 and cut off, not rounded: 0.5 gives
    // 127.5 and so 127, and 0.999 gives 254.745 and so 254. The step from 0 to 1 lies between
    // 0.0039 (0.9945) and 0.004 (1.02). Infinities are caught by the clamp.
    const Case cases[] = {
        {Color(1.2f, -0.1f, 0.5f, 1.0f), Color32(255, 0, 127, 255)},
        {Color(0.999f, 1.0f, 0.0f, -0.0f), Color32(254, 255, 0, 0)},
        {Color(0.0039f, 0.004f, 0.5f, 0.75f), Color32(0, 1, 127, 191)},
        // A NaN channel goes through the runtime's conversion, which gives 0.
        {Color(kNaN, 0.5f, kNaN, 1.0f), Color32(0, 127, 0, 255)},
        {Color(std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 0.0f, 0.0f),
         Color32(255, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const Color32 got = Color32::FromColor(c.color);
        EXPECT_EQ(got.r, c.expected.r) << c.color.r;
        EXPECT_EQ(got.g, c.expected.g) << c.color.g;
        EXPECT_EQ(got.b, c.expected.b) << c.color.b;
        EXPECT_EQ(got.a, c.expected.a) << c.color.a;
    }
}

TEST_F(ColorTests, Color32IsOneLittleEndianWordWithRedLowest)
{
    const Color32 c(0x11, 0x22, 0x33, 0x44);
    uint32_t word = 0;
    // Copying the bytes reads the storage without breaking the aliasing rules. Red sits at the
    // lowest address, so on a little-endian machine 0x11 becomes the lowest byte of the word.
    memcpy(&word, &c, sizeof(word));
    EXPECT_EQ(word, 0x44332211u);
    // The size registered with the runtime has to agree with the native four bytes.
    EXPECT_EQ(EngineClass("Color32")->m_ValueSize, 4);
}

TEST_F(ColorTests, BoxedEqualsIsExactPerChannel)
{
    // NaN equals NaN and 0 equals -0, so neither a plain == per channel nor a byte comparison
    // would pass here.
    EXPECT_TRUE(zeptoc::Box(Color(kNaN, 0.0f, 1.0f, 1.0f))
                    ->Equals(zeptoc::Box(Color(kNaN, -0.0f, 1.0f, 1.0f)).Get()));
    EXPECT_FALSE(
        zeptoc::Box(Color(0.5f, 0.0f, 1.0f, 1.0f))->Equals(zeptoc::Box(Color(0.5f, 0.0f, 1.0f, 0.5f)).Get()));
    // The boxed type counts as well as the numbers: a Vector4 with the same four floats is not
    // equal.
    EXPECT_FALSE(zeptoc::Box(Color(1.0f, 2.0f, 3.0f, 4.0f))
                     ->Equals(zeptoc::Box(Vector4(1.0f, 2.0f, 3.0f, 4.0f)).Get()));
    EXPECT_EQ(zeptoc::Box(Color(1.0f, 0.0f, 0.5f, 1.0f))->GetHashCode(),
              Color(1.0f, 0.0f, 0.5f, 1.0f).GetHashCode());
}

TEST_F(ColorTests, TextsComposeTheChannels)
{
    // Color prints its channels with three decimals, while Color32 prints whole numbers.
    EXPECT_EQ(Utf8(Color(1.0f, 0.5f, 0.25f, 0.0f).ToString()), "Color(1.000, 0.500, 0.250, 0.000)");
    EXPECT_EQ(Utf8(Color32(255, 0, 127, 1).ToString()), "Color32(255, 0, 127, 1)");
    // Called on the boxed object, ToString must still reach the text of Color32 itself.
    EXPECT_EQ(Utf8(zeptoc::Box(Color32(1, 2, 3, 4))->ToString()), "Color32(1, 2, 3, 4)");
}
} // namespace ColorTesting
