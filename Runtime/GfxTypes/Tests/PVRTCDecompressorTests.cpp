#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxTypes/PVRTCDecompressor.h"

namespace
{
// Blocks of one image: (modulation word, colour word) each.
std::vector<uint8_t> Blocks(std::initializer_list<std::pair<uint32_t, uint32_t>> blocks)
{
    std::vector<uint8_t> bytes;
    for (const auto& [modulation, color] : blocks)
        for (uint32_t word : {modulation, color})
            for (int i = 0; i < 4; ++i)
                bytes.push_back((uint8_t)(word >> (8 * i)));
    return bytes;
}

std::vector<uint8_t> Uniform(uint32_t modulation, uint32_t color)
{
    return Blocks({{modulation, color}, {modulation, color}, {modulation, color}, {modulation, color}});
}

std::vector<uint8_t> Decode(TextureFormat format, int32_t width, int32_t height,
                            const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out((size_t)width * height * 4, 0xCD);
    EXPECT_TRUE(DecompressPVRTC(format, width, height, data.data(), width, out.data()));
    return out;
}

const uint32_t kWhiteWhite = 0xFFFFFFFE; // both colours opaque white, mode 0
const uint32_t kBlackWhite = 0xFFFF8000; // A opaque black, B opaque white, mode 0
const uint32_t kBlackWhitePunch = 0xFFFF8001;

TEST(PVRTCDecompressor, UniformWhite)
{
    for (TextureFormat format : {30, 31, 32, 33})
    {
        const int32_t width = format < 32 ? 16 : 8;
        const std::vector<uint8_t> out = Decode(format, width, 8, Uniform(0, kWhiteWhite));
        EXPECT_EQ(std::vector<uint8_t>(out.size(), 255), out) << format;
    }
}

TEST(PVRTCDecompressor, FourBppModulationValues)
{
    // every pixel of every block carries the same 2-bit value
    const struct
    {
        uint32_t color;
        uint32_t value;
        uint8_t grey, alpha;
    } cases[] = {{kBlackWhite, 0, 0, 255},      {kBlackWhite, 1, 95, 255},
                 {kBlackWhite, 2, 159, 255},    {kBlackWhite, 3, 255, 255},
                 {kBlackWhitePunch, 0, 0, 255}, {kBlackWhitePunch, 1, 127, 255},
                 {kBlackWhitePunch, 2, 127, 0}, {kBlackWhitePunch, 3, 255, 255}};
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> out = Decode(32, 8, 8, Uniform(c.value * 0x55555555u, c.color));
        for (size_t i = 0; i < out.size(); i += 4)
        {
            ASSERT_EQ(std::vector<uint8_t>({c.grey, c.grey, c.grey, c.alpha}),
                      std::vector<uint8_t>(out.begin() + i, out.begin() + i + 4))
                << "value " << c.value << " punch " << (c.color & 1) << " pixel " << i / 4;
        }
    }
}

TEST(PVRTCDecompressor, TwoBppDirectAndInterpolatedModulation)
{
    // direct: one bit per pixel, row 0 alternating set bits
    {
        const std::vector<uint8_t> out = Decode(30, 16, 8, Uniform(0x55555555u, kBlackWhite));
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(x % 2 == 0 ? 255 : 0, out[x * 4]) << x;
    }
    // interpolated: stored rows 0 and 2 full (weight 8), rows 1 and 3 empty
    const struct
    {
        uint32_t modulation;
        uint8_t oddInEvenRows, oddInOddRows;
    } cases[] = {
        {0x00FF00FE, 127, 127}, // flag clear: average of the four neighbours
        {0x00FF00FF, 0, 255},   // flag and bit 20 set: upper and lower neighbours
        {0x00EF00FF, 255, 0},   // flag set, bit 20 clear: left and right; bit 21 fills the centre pixel
    };
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> out = Decode(31, 16, 8, Uniform(c.modulation, kBlackWhitePunch));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
            {
                const bool stored = ((x + y) & 1) == 0;
                const uint8_t expected =
                    stored ? (y % 2 == 0 ? 255 : 0) : (y % 2 == 0 ? c.oddInEvenRows : c.oddInOddRows);
                ASSERT_EQ(expected, out[(y * 16 + x) * 4])
                    << std::hex << c.modulation << std::dec << " " << x << "," << y;
                ASSERT_EQ(255, out[(y * 16 + x) * 4 + 3]);
            }
    }
}

TEST(PVRTCDecompressor, ColoursUpscaleAcrossWrappingNeighbours)
{
    // 8 x 8 at 4 bpp: 2 x 2 blocks, index = row bit then column bit. Only block (0, 0) has red 31.
    const uint32_t red = 0x8000FC00, black = 0x80008000;
    const std::vector<uint8_t> data = Blocks({{0, red}, {0, black}, {0, black}, {0, black}});
    const std::vector<uint8_t> out = Decode(33, 8, 8, data);
    auto redAt = [&](int32_t x, int32_t y) { return out[(y * 8 + x) * 4]; };
    EXPECT_EQ(255, redAt(2, 2)); // block centre
    EXPECT_EQ(63, redAt(0, 0));  // a quarter of each of the four blocks, left and top taken from the far edge
    EXPECT_EQ(143, redAt(1, 1));
    EXPECT_EQ(63, redAt(4, 4));
    EXPECT_EQ(255, out[3]);

    // the 4 x 4 image is decoded from the same stored 2 x 2 blocks: its pixels are the top-left ones
    std::vector<uint8_t> small(4 * 4 * 4, 0xCD);
    ASSERT_TRUE(DecompressPVRTC(33, 4, 4, data.data(), 4, small.data()));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(out[(y * 8 + x) * 4 + c], small[(y * 4 + x) * 4 + c]) << x << "," << y;
}

TEST(PVRTCDecompressor, RefusalsAndRowPitch)
{
    const std::vector<uint8_t> data = Uniform(0, kWhiteWhite);
    std::vector<uint8_t> out(16 * 8 * 4, 0xCD);
    EXPECT_FALSE(DecompressPVRTC(34, 8, 8, data.data(), 8, out.data()));
    EXPECT_FALSE(DecompressPVRTC(32, 6, 8, data.data(), 8, out.data()));
    EXPECT_FALSE(DecompressPVRTC(32, 8, 0, data.data(), 8, out.data()));
    EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xCD), out);

    ASSERT_TRUE(DecompressPVRTCMip(32, 8, 8, 0, data.data(), 12, 8, out.data()));
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 12; ++x)
            ASSERT_EQ(x < 8 ? 255 : 0xCD, out[(y * 12 + x) * 4]) << x << "," << y;
}
} // namespace
