/*
 * Checks the texture size rules against fixed numbers, using raw format numbers rather than the
 * enum names. Table rows cover one image of each format family, and a sweep over a range of format
 * numbers checks that the predicates and the per-pixel table agree with each other. The later
 * tests build on this: level counts first, then chain sizes, which are sums of the single-image
 * sizes.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxTypes/TextureFormat.h"

namespace
{
// One row of the size table: the sides in pixels, the format number and the byte count expected
// for a single image.
struct SizeCase
{
    int32_t width, height;
    TextureFormat format;
    int32_t bytes;
};

// Most rows sit just above or below a block edge, where rounding shows. For example 9 x 9 in
// format 35 needs 3 x 3 blocks of 8 bytes, so 72, and 1 x 1 in format 31 is padded to 16 x 8
// pixels at 2 bits, so 32.
const SizeCase kSizeCases[] = {
    // DXT blocks, odd sizes round up to whole blocks
    {1, 1, 10, 8},
    {5, 5, 10, 32},
    {1, 1, 12, 16},
    {7, 3, 11, 32},
    {9, 9, 35, 72},
    {3, 5, 36, 32},
    // PVRTC minimums
    {8, 8, 30, 32},
    {64, 64, 30, 1024},
    {8, 8, 32, 32},
    {4, 4, 33, 32},
    {1, 1, 31, 32},
    {32, 16, 32, 256},
    // ETC family: whole 4 x 4 blocks, also where a mip level is not a multiple of 4
    {4, 4, 34, 8},
    {1, 1, 34, 8},
    {8, 8, 47, 64},
    {2, 2, 43, 16},
    {8, 4, 41, 16},
    {4, 8, 46, 16},
    {6, 6, 34, 32},
    {6, 3, 45, 16},
    {10, 6, 47, 96},
    {6, 6, 43, 64},
    // ASTC footprints
    {10, 10, 49, 64},
    {13, 1, 53, 32},
    {4, 4, 48, 16},
    {5, 5, 54, 64},
    {7, 7, 56, 64},
    {9, 1, 57, 32},
    {11, 11, 58, 64},
    // uncompressed
    {3, 3, 3, 27},
    {3, 3, 21, 18},
    {64, 64, 22, 0},
    {5, 5, 0, 0},
    {5, 5, 25, 0},
    {3, 3, 6, 144},
    {7, 1, 7, 14},
    {3, 2, 23, 72},
    {1, 1, 1, 1},
    {5, 3, 17, 120},
    {64, 64, 60, 0},
};

TEST(TextureFormat, SizeOfOneImageForOddSizesAndEveryFamily)
{
    for (const SizeCase& c : kSizeCases)
        EXPECT_EQ(c.bytes, ComputeTextureSize(c.width, c.height, c.format))
            << c.width << " x " << c.height << " format " << c.format;
}

TEST(TextureFormat, EveryFormatNumberHasConsistentTables)
{
    // The sweep starts below 0 and ends above 61 so that numbers off both ends of the per-pixel
    // table are looked up too.
    for (TextureFormat f = -2; f < 70; ++f)
    {
        const int32_t bpp = GetBytesFromTextureFormat(f);
        if (IsCompressedTextureFormat(f))
        {
            EXPECT_TRUE(IsValidTextureFormat(f)) << f;
            // Block formats have no whole byte count per pixel, so a row size computed from this
            // table is 0 for them as well.
            EXPECT_EQ(0, bpp) << f;
            EXPECT_EQ(0, GetPixelPaddingBytes(f)) << f;
            EXPECT_GT(ComputeTextureSize(1, 1, f), 0) << f;
        }
        else
        {
            EXPECT_EQ(bpp, GetPixelPaddingBytes(f)) << f;
            if (f != 21)
            {
                EXPECT_EQ(13 * 7 * bpp, ComputeTextureSize(13, 7, f)) << f;
            }
        }
        EXPECT_LE(bpp, GetMaxBytesPerPixel());
        EXPECT_EQ(17 * bpp, GetRowBytesFromWidthAndFormat(17, f));
        // Format 23 is the exception: it is not a valid texture format, yet it has 12 bytes per
        // pixel in the table and therefore a real size.
        if (!IsValidTextureFormat(f) && f != 23)
        {
            EXPECT_EQ(0, ComputeTextureSize(16, 16, f)) << f;
        }
    }
    // These numbers lie in or next to the gaps between the valid ranges, so a range widened by one
    // at those places fails here.
    EXPECT_FALSE(IsValidTextureFormat(0));
    EXPECT_FALSE(IsValidTextureFormat(23));
    EXPECT_FALSE(IsValidTextureFormat(29));
    EXPECT_FALSE(IsValidTextureFormat(37));
    EXPECT_FALSE(IsValidTextureFormat(40));
    EXPECT_FALSE(IsValidTextureFormat(62));
    EXPECT_FALSE(IsValidTextureFormat(1000));
    EXPECT_TRUE(IsValidTextureFormat(22));
    EXPECT_TRUE(IsValidTextureFormat(61));
    EXPECT_EQ(0, GetBytesFromTextureFormat(1000));
    EXPECT_EQ(0, GetBytesFromTextureFormat(-1));
}

TEST(TextureFormat, PredicatesAndBlockRules)
{
    const TextureFormat alpha[] = {1,  2,  4,  5,  6,  9,  11, 12, 13, 14, 17, 20,
                                   31, 33, 36, 46, 47, 54, 55, 56, 57, 58, 59};
    int32_t alphaCount = 0;
    for (TextureFormat f = 0; f < 62; ++f)
        alphaCount += HasAlphaTextureFormat(f) ? 1 : 0;
    // Equal counts, together with the loop below finding every listed format true, prove that no
    // other number from 0 to 61 reports alpha.
    EXPECT_EQ((int32_t)(sizeof(alpha) / sizeof(alpha[0])), alphaCount);
    for (TextureFormat f : alpha)
        EXPECT_TRUE(HasAlphaTextureFormat(f)) << f;
    for (TextureFormat f : {6, 18, 19, 20, 23})
        EXPECT_TRUE(IsFloatTextureFormat(f)) << f;
    EXPECT_FALSE(IsFloatTextureFormat(17));

    for (TextureFormat f : {10, 11, 12, 34, 35, 36, 41, 45, 47})
    {
        EXPECT_EQ(4, GetTextureSizeAlignment(f)) << f;
        EXPECT_EQ(4, GetMinimumMipSizeForFormat(f)) << f;
    }
    for (TextureFormat f : {30, 32, 48, 53, 4})
        EXPECT_EQ(1, GetTextureSizeAlignment(f)) << f;
    // The minimum side for 30 and 31 is 16, although the size rule pads their height only to 8.
    EXPECT_EQ(16, GetMinimumMipSizeForFormat(30));
    EXPECT_EQ(16, GetMinimumMipSizeForFormat(31));
    EXPECT_EQ(8, GetMinimumMipSizeForFormat(32));
    EXPECT_EQ(8, GetMinimumMipSizeForFormat(33));
    EXPECT_EQ(1, GetMinimumMipSizeForFormat(48));

    // Formats 1 and 3 count as depth and also as half formats, so the two predicates overlap on
    // purpose of the rule, not by exclusion.
    EXPECT_TRUE(IsDepthRTFormat(1));
    EXPECT_TRUE(IsDepthRTFormat(3));
    EXPECT_FALSE(IsDepthRTFormat(2));
    for (int32_t f : {1, 2, 3, 13, 15})
        EXPECT_TRUE(IsHalfRTFormat(f)) << f;
    EXPECT_FALSE(IsHalfRTFormat(0));
    for (int32_t f : {11, 12, 14})
        EXPECT_TRUE(IsFloatRTFormat(f)) << f;
    EXPECT_FALSE(IsFloatRTFormat(13));
}

TEST(TextureFormat, MipLevelCounts)
{
    const struct
    {
        // Only the largest of the three sides matters: 640 has its highest bit at position 9,
        // which gives 10 levels, and a depth of 300 alone gives 9.
        int32_t w, h, d, levels;
    } cases[] = {{0, 0, 1, 1},       {0, 0, 0, 0}, {256, 1, 1, 9},        {1, 1, 300, 9},
                 {1024, 256, 1, 11}, {1, 1, 1, 1}, {640, 480, 1, 10},     {16384, 16384, 1, 15},
                 {65536, 1, 1, 17},  {3, 5, 1, 3}, {0x7fffffff, 1, 1, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(c.levels, ComputeMipLevelCount(c.w, c.h, c.d)) << c.w << " " << c.h << " " << c.d;
}

TEST(TextureFormat, MipChainSizes)
{
    // Three levels of 4 x 4 at 4 bytes per pixel: 64 + 16 + 4 = 84.
    EXPECT_EQ(84, ComputeMipChainSize(4, 4, 4, 3));
    EXPECT_EQ(84, ComputeFullMipChainSize(4, 4, 4));
    EXPECT_EQ(0, ComputeMipChainSize(0, 4, 4, 3));
    EXPECT_EQ(0, ComputeMipChainSize(4, 4, 4, 0));
    // levels of a non-square chain clamp at 1 and sit back to back: 5x3, 2x1, 1x1
    EXPECT_EQ(15 * 3 + 2 * 3 + 3, ComputeFullMipChainSize(5, 3, 3));
    // block formats keep their minimum blocks at every small level
    EXPECT_EQ(8 * 4 * 4 + 8 * 2 * 2 + 8 + 8 + 8, ComputeFullMipChainSize(16, 16, 10));
    // The levels are 8, 4, 2 and 1 pixels wide, and each is padded up to 8 x 8 at 4 bits per
    // pixel, so each takes 32 bytes.
    EXPECT_EQ(32 + 32 + 32 + 32, ComputeFullMipChainSize(8, 8, 33));
    // the offset of level n is the size of the first n levels
    EXPECT_EQ(ComputeTextureSize(64, 32, 4), ComputeMipChainSize(64, 32, 4, 1));
    EXPECT_EQ(ComputeMipChainSize(64, 32, 4, 2) + ComputeTextureSize(16, 8, 4),
              ComputeMipChainSize(64, 32, 4, 3));
    // 64-bit forms do not wrap where the 32-bit ones would
    EXPECT_EQ(16384ll * 16384 * 16, ComputeTextureSize64(16384, 16384, 20));
    // The top level alone is 2 to the power 32 bytes, whose low 32 bits are all 0, so only the
    // 64-bit sum can show the true size.
    EXPECT_GT(ComputeMipChainSize64(16384, 16384, 20, 15), (int64_t)INT32_MAX);
}
} // namespace
