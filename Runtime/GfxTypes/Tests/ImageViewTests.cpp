/*
 * Checks ImageView, ImageBuffer and the functions that read pixels, compute decode vectors and
 * build mip chains. A view addresses memory owned by someone else, so tests write through a view
 * and then inspect the vector behind it; a buffer owns its block and can change its size and
 * format. Texture formats appear as plain numbers, such as 1 for Alpha8, 3 for RGB24, 4 for RGBA32
 * and 7 for RGB565. Refused requests are checked twice where it matters: by result or message, and
 * by output that stayed unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/GfxTypes/ImageView.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// A view is empty when it has no width, no pixels or a format without a plain pixel layout. The
// fill of 7 would reveal a write by any of the three operations.
TEST(ImageView, EmptyViewsDoNothing)
{
    std::vector<uint8_t> bytes(64, 7);
    const ImageView views[] = {ImageView(0, 4, 16, 4, bytes.data()), ImageView(4, 4, 16, 4, nullptr),
                               ImageView(4, 4, 16, 10, bytes.data()), ImageView(4, 4, 16, 9, bytes.data()),
                               ImageView(4, 4, 16, 0, bytes.data())};
    ImageBuffer source(4, 4, 4);
    source.Clear(PackedColorRGBA(1, 2, 3, 4), 3);
    // The loop copies each view, but a copy still addresses the same bytes, so a stray write would
    // be seen below.
    for (ImageView view : views)
    {
        EXPECT_TRUE(view.IsEmpty());
        view.Blit(source, 0);
        view.Clear(PackedColorRGBA(0, 0, 0, 0), 3);
        view.FlipVertical();
    }
    EXPECT_EQ(std::vector<uint8_t>(64, 7), bytes);
    // 1000 lies far from the other codes but is a real format, so a simple upper limit on the code
    // would wrongly reject it.
    EXPECT_FALSE(ImageView(4, 4, 16, 1000, bytes.data()).IsEmpty());
}

// With mode 0 the sizes may differ and nothing is scaled: the overlap of 2 columns and 3 rows is
// copied. The source rows start at 1, 5 and 9, which shows that its stride of 4 is respected.
TEST(ImageView, BlitWritesTheCommonCorner)
{
    std::vector<uint8_t> big(16), small(6, 0);
    for (int i = 0; i < 16; ++i)
        big[i] = (uint8_t)(i + 1);
    ImageView destination(2, 3, 2, 1, small.data());
    destination.Blit(ImageView(4, 4, 4, 1, big.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 5, 6, 9, 10}), small);
}

TEST(ImageView, CropClampsOriginThenCutsSize)
{
    std::vector<uint8_t> bytes(100);
    const ImageView view(10, 10, 10, 1, bytes.data());
    // The x of -3 moves to 0 without shortening the width, which stays 5. The height of 100 is
    // then cut to the 10 - 2 = 8 rows that remain.
    const ImageView crop = view.Crop(-3, 2, 5, 100);
    EXPECT_EQ(5, crop.GetWidth());
    EXPECT_EQ(8, crop.GetHeight());
    // The crop shares the memory: it starts two rows of 10 bytes in and keeps the full stride, so
    // rows of the crop are not contiguous.
    EXPECT_EQ(bytes.data() + 20, crop.GetPixels());
    EXPECT_EQ(10, crop.GetRowBytes());
    // An origin on the right edge leaves no columns, so the result is empty instead of shifted
    // back inside.
    EXPECT_TRUE(view.Crop(10, 0, 5, 5).IsEmpty());
    const ImageView none = ImageView(0, 0, 0, 4, nullptr).Crop(0, 0, 1, 1);
    EXPECT_TRUE(none.IsEmpty());
    // Even an empty crop keeps the format of its view.
    EXPECT_EQ(4, none.GetFormat());
}

TEST(ImageView, BlitAtClips)
{
    std::vector<uint8_t> source = {0, 1, 2, 10, 11, 12, 20, 21, 22}, out(4, 0);
    ImageView destination(2, 2, 2, 1, out.data());
    destination.BlitAt(-1, -1, ImageView(3, 3, 3, 1, source.data()));
    EXPECT_EQ(std::vector<uint8_t>({11, 12, 21, 22}), out);
}

TEST(ImageBuffer, ReallocateKeepsALargeEnoughBlock)
{
    ImageBuffer buffer(8, 8, 4);
    uint8_t* block = buffer.GetPixels();
    ASSERT_NE(nullptr, block);
    // The pixel block is aligned to 16 bytes.
    EXPECT_EQ(0u, (uintptr_t)block % 16);
    // 4 x 4 x 4 = 64 bytes fit in the 256 already held, so the block stays at its address while
    // the stride is recomputed as 16.
    buffer.Reallocate(4, 4, 4, false);
    EXPECT_EQ(block, buffer.GetPixels());
    EXPECT_EQ(16, buffer.GetRowBytes());
    // With true the block may be replaced, so its address isn't compared and a pointer taken
    // earlier must not be used again.
    buffer.Reallocate(2, 2, 4, true);
    EXPECT_NE(nullptr, buffer.GetPixels());
    EXPECT_EQ(8, buffer.GetRowBytes());
    buffer.Reallocate(0, 2, 4, false);
    EXPECT_TRUE(buffer.IsEmpty());
    ImageBuffer refused(4, 4, 10);
    EXPECT_TRUE(refused.IsEmpty());
}

TEST(ImageBuffer, AssignAndReformatConvert)
{
    std::vector<uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    ImageBuffer buffer;
    buffer.Assign(ImageView(2, 1, 8, 4, rgba.data()), true);
    // Must hold before the next line, which reads 8 bytes on the assumption of two four-byte
    // pixels.
    ASSERT_EQ(4, buffer.GetFormat());
    EXPECT_EQ(0, std::memcmp(rgba.data(), buffer.GetPixels(), 8));
    // Converts the contents in place of the old ones. Alpha values 40 and 80 are dropped, and the
    // stride shrinks from 8 to 2 x 3 = 6 bytes.
    buffer.Reformat(2, 1, 3, 0);
    EXPECT_EQ(3, buffer.GetFormat());
    EXPECT_EQ(6, buffer.GetRowBytes());
    EXPECT_EQ(std::vector<uint8_t>({10, 20, 30, 50, 60, 70}),
              std::vector<uint8_t>(buffer.GetPixels(), buffer.GetPixels() + 6));
    // Assigning a buffer to itself must not release the pixels it is about to read.
    buffer.Assign(buffer, false);
    EXPECT_EQ(3, buffer.GetFormat());
}

TEST(ImageView, FilteredResamplingKeepsAlphaAsTheChannel)
{
    std::vector<uint8_t> alpha(16, 200), out(4, 0);
    ImageView destination(2, 2, 2, 1, out.data());
    // Mode 3 is a filtered resampling. A constant image has to stay at 200, so the filter weights
    // must add up to one and the single channel must be treated as alpha.
    destination.Blit(ImageView(4, 4, 4, 1, alpha.data()), 3);
    EXPECT_EQ(std::vector<uint8_t>(4, 200), out);
    // 5:6:5 has no working form for filtered resampling: unchanged
    std::vector<uint8_t> rgb565(32, 0xFF), out565(8, 0);
    ImageView(2, 2, 4, 7, out565.data()).Blit(ImageView(4, 4, 8, 7, rgb565.data()), 3);
    EXPECT_EQ(std::vector<uint8_t>(8, 0), out565);
    // ARGB4444 goes through ARGB32
    std::vector<uint8_t> argb(32), out4444(8, 0);
    // Each pixel is 0x1234, low byte first. Widening to 8 bits gives 0x11, 0x22, 0x33 and 0x44,
    // and cutting back to the top nibbles restores the value if the channel order is right.
    for (size_t i = 0; i < argb.size(); i += 2)
    {
        argb[i] = 0x34;
        argb[i + 1] = 0x12;
    }
    ImageView(2, 2, 4, 2, out4444.data()).Blit(ImageView(4, 4, 8, 2, argb.data()), 4);
    for (size_t i = 0; i < out4444.size(); i += 2)
        EXPECT_EQ(0x1234, out4444[i] | out4444[i + 1] << 8);
}

// The arguments after the format are x, y, width and height of the rectangle. Each refusal has its
// own message, and the capture is cleared in between so that an older message can't satisfy a
// later check.
TEST(ImageView, GetImagePixels32Checks)
{
    LogCapture log;
    std::vector<uint8_t> pixels(10 * 2, 9);
    std::vector<PackedColorRGBA> out(40);
    EXPECT_FALSE(GetImagePixels32(pixels.data(), 10, 2, 1, -1, 0, 20, 1, out.data()));
    EXPECT_TRUE(log.Contains("Texture rectangle is out of bounds (-1 + 20 > 10)"));
    log.Clear();
    // Here -2 + 1 doesn't pass the upper edge, so the lower bound is what gets reported, unlike in
    // the case above.
    EXPECT_FALSE(GetImagePixels32(pixels.data(), 10, 2, 1, 0, -2, 1, 1, out.data()));
    EXPECT_TRUE(log.Contains("Texture rectangle is out of bounds (-2 < 0)"));
    log.Clear();
    EXPECT_FALSE(GetImagePixels32(pixels.data(), 10, 2, 1, 0, 0, 0, 1, out.data()));
    EXPECT_TRUE(log.Contains("Width and height must be positive"));
    log.Clear();

    // The rectangle ends exactly at the edges, 8 + 2 = 10 and 1 + 1 = 2, and must be accepted.
    // Alpha8 supplies no colour, so white is filled in.
    ASSERT_TRUE(GetImagePixels32(pixels.data(), 10, 2, 1, 8, 1, 2, 1, out.data()));
    EXPECT_EQ(PackedColorRGBA(255, 255, 255, 9), out[0]);
    std::vector<uint8_t> white565 = {0xFF, 0xFF};
    ASSERT_TRUE(GetImagePixels32(white565.data(), 1, 1, 7, 0, 0, 1, 1, out.data()));
    EXPECT_EQ(PackedColorRGBA(255, 255, 255, 255), out[0]);

    // block formats without a decoder, and uncompressed formats outside the list, are refused
    const PackedColorRGBA untouched(1, 2, 3, 4);
    for (TextureFormat format : {10, 34, 48, 2, 13})
    {
        // Reset on each pass, so a write made for one format can't go unnoticed in the next.
        out[0] = untouched;
        std::vector<uint8_t> data(1024, 0x5A);
        EXPECT_FALSE(GetImagePixels32(data.data(), 4, 4, format, 0, 0, 4, 4, out.data())) << format;
        EXPECT_TRUE(
            log.Contains("Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, "
                         "RGBAFloat, RGBAHalf or one of supported compressed formats."));
        EXPECT_EQ(untouched, out[0]);
        log.Clear();
    }
    // PVRTC decodes the whole image and reads the rectangle at its place
    std::vector<uint8_t> white(32);
    // An 8 x 8 image has four blocks of 8 bytes. The last four bytes of a block hold its two
    // colours, here all ones except the lowest bit, which is PVRTC's modulation mode flag.
    for (size_t i = 0; i < white.size(); i += 8)
    {
        white[i + 4] = 0xFE;
        white[i + 5] = white[i + 6] = white[i + 7] = 0xFF;
    }
    ASSERT_TRUE(GetImagePixels32(white.data(), 8, 8, 32, 3, 5, 2, 2, out.data()));
    EXPECT_EQ(PackedColorRGBA(255, 255, 255, 255), out[3]);
    // PVRTC of a size that is not a power of two cannot be decoded
    EXPECT_FALSE(GetImagePixels32(white.data(), 6, 8, 32, 0, 0, 2, 2, out.data()));
}

// Each case gives one pixel in memory order and the RGBA colour expected from it. The one-channel
// half format fills the absent channels with 255. In the four-channel one, -1.0 clamps to 0 and
// 0.5 (0x3800) rounds to 128.
TEST(ImageView, PixelReaders)
{
    const struct
    {
        TextureFormat format;
        std::vector<uint8_t> bytes;
        PackedColorRGBA color;
    } cases[] = {
        {1, {77}, {255, 255, 255, 77}},
        {2, {0x34, 0x12}, {0x22, 0x33, 0x44, 0x11}},
        {3, {1, 2, 3}, {1, 2, 3, 255}},
        {4, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {5, {4, 1, 2, 3}, {1, 2, 3, 4}},
        {7, {0x00, 0xF8}, {255, 0, 0, 255}},
        {8, {3, 2, 1}, {1, 2, 3, 255}},
        {13, {0x34, 0x12}, {0x11, 0x22, 0x33, 0x44}},
        {14, {3, 2, 1, 4}, {1, 2, 3, 4}},
        {15, {0x00, 0x38}, {128, 255, 255, 255}},
        {17, {0x00, 0x3C, 0x00, 0x00, 0x00, 0xBC, 0x00, 0x38}, {255, 0, 0, 128}},
    };
    for (const auto& c : cases)
    {
        PackedColorRGBA color;
        ReadPixelColor32(c.bytes.data(), c.format, color);
        EXPECT_EQ(c.color, color) << c.format;
    }
    const float argb[4] = {0.5f, 1.0f, 0.25f, 0.0f};
    ColorRGBA f;
    ReadPixelColorF((const uint8_t*)argb, 6, f);
    // Format 6 stores alpha first, so 0.5 moves to the end and the colour shifts forward.
    EXPECT_EQ(ColorRGBA(1.0f, 0.25f, 0.0f, 0.5f), f);
    const uint8_t rgb[3] = {255, 0, 51};
    ReadPixelColorF(rgb, 3, f);
    EXPECT_FLOAT_EQ(0.2f, f.b);
    LogCapture log;
    // A value unlike any default shows that an unsupported format leaves the output argument as it
    // was.
    PackedColorRGBA unchanged(9, 9, 9, 9);
    ReadPixelColor32(rgb, 10, unchanged);
    EXPECT_EQ(PackedColorRGBA(9, 9, 9, 9), unchanged);
    EXPECT_TRUE(log.Contains("Unsupported texture format"));
}

// The second group scales the first component by an intensity. For mode 2 without linear space
// that is 5 x 2 = 10, and for mode 7 it is 2 x 1.5 = 3 even in linear space.
TEST(ImageView, DecodeValues)
{
    EXPECT_EQ(Vector4f(2.0f, 0.01f, 0, 0), GetTextureDecodeValues(1, true));
    EXPECT_EQ(Vector4f(5.0f, 1.0f, 0, 0), GetTextureDecodeValues(2, false));
    EXPECT_EQ(Vector4f(34.493244f, 2.2f, 0, 0), GetTextureDecodeValues(5, true));
    EXPECT_EQ(Vector4f(2.0f, 0.01f, -1.0f, 0), GetTextureDecodeValues(4, false));
    EXPECT_EQ(Vector4f(1.0f, 0.01f, 0, 0), GetTextureDecodeValues(3, true));
    // The sRGB curve gives 0.2140 for 0.5, while a plain power of 2.2 would give 0.2176; the
    // tolerance tells them apart. Above 1, the next check expects the plain power.
    EXPECT_NEAR(0.2140f, GetTextureDecodeValuesWithIntensity(0, true, 0.5f).x, 1e-4f);
    EXPECT_FLOAT_EQ(std::pow(2.0f, 2.2f), GetTextureDecodeValuesWithIntensity(0, true, 2.0f).x);
    EXPECT_EQ(0.5f, GetTextureDecodeValuesWithIntensity(0, false, 0.5f).x);
    EXPECT_EQ(Vector4f(3.0f, 0.01f, 0, 0), GetTextureDecodeValuesWithIntensity(7, true, 1.5f));
    EXPECT_EQ(Vector4f(10.0f, 1.0f, 0, 0), GetTextureDecodeValuesWithIntensity(2, false, 2.0f));
}

TEST(MipMap, VolumeSlicesAverageInPairs)
{
    // 4 x 4 x 4 Alpha8 volume: slice k holds 10 x k + the column
    std::vector<uint8_t> volume(64 + 8 + 1 + 16, 0xEE);
    // The code stores 40 per slice and 4 per column, so slice 1 repeats 40, 44, 48, 52 in each
    // row. The levels follow one another in memory: 64, 8 and 1 bytes, then spare 0xEE bytes.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i)
            volume[k * 16 + i] = (uint8_t)(40 * k + (i % 4) * 4);
    CreateMipMap(volume.data(), 4, 4, 4, 1);
    // level 1: 2 x 2 x 2; bilinear halving of a column ramp 0, 4, 8, 12 gives 2 and 10
    const uint8_t* level1 = volume.data() + 64;
    // Each slice is halved first, then slices 0 and 1 and slices 2 and 3 are averaged. The first
    // pixel is 2 from slice 0 and 42 from slice 1, giving 22. Both rows are equal because the
    // source doesn't vary by row.
    const uint8_t expected1[8] = {
        (0 + 40) / 2 + 2, (0 + 40) / 2 + 10, 22, 30, (80 + 120) / 2 + 2, 110, 102, 110};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected1[i], level1[i]) << i;
    const uint8_t* level2 = level1 + 8;
    // level 2: 1 x 1 x 1, the byte average of the halved slices 26 and 106
    EXPECT_EQ(66, level2[0]);
    // The byte after the last level must keep its fill, which shows that the chain ends at 1 x 1 x
    // 1.
    EXPECT_EQ(0xEE, level2[1]);

    // 2D chain of RGBA32: each level halves bilinearly
    std::vector<uint8_t> chain(ComputeFullMipChainSize(4, 2, 4) + 4, 0);
    // Pixel i holds 10 x i in all four channels, so the rows are 0 to 30 and 40 to 70. The levels
    // take 32, 8 and 4 bytes, which gives the offsets 32 and 40 used below.
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c)
            chain[i * 4 + c] = (uint8_t)(i * 10);
    CreateMipMap(chain.data(), 4, 2, 1, 4);
    EXPECT_EQ(25, chain[32]); // level 1 (2 x 1), pixel 0: average of the 2 x 2 corner 0, 10, 40, 50
    EXPECT_EQ(45, chain[36]); // pixel 1
    EXPECT_EQ(35, chain[40]); // level 2 (1 x 1)
}
} // namespace
