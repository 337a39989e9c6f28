/*
 * Checks pixel conversion, scaling, clearing, flipping and placement on images small enough to
 * work out by hand. Most tests describe source and destination memory as BlitterImage values, run
 * one Blitter operation and compare the resulting bytes with literals. Destinations built by
 * MakeImage start as 0xCD, so an operation that must write nothing can be told from one that wrote
 * zeros. The images only point into vectors owned by the test, so a vector must outlive its image
 * and keep its size while the image is used. Multi-byte pixels are spelled low byte first, so the
 * expected bytes assume a little-endian machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Runtime/GfxTypes/Blitter.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Rows are tightly packed: the third field, the row stride, is width times bytes per pixel. The
// image points into bytes, so a second call with the same vector may move the storage and leave an
// earlier image dangling.
BlitterImage MakeImage(std::vector<uint8_t>& bytes, uint64_t width, uint64_t height, uint32_t format)
{
    const uint64_t bpp = GetPixelFormatDescriptor(format).BytesPerPixel();
    bytes.assign(width * height * bpp, 0xCD);
    return BlitterImage{width, height, width * bpp, format, bytes.data()};
}

// The source stride is the length of pixel, so pixel must hold exactly one pixel of the from
// format. When the blit writes nothing, the 0xCD fill comes back, which the tests for missing
// routes rely on.
std::vector<uint8_t> ConvertOne(uint32_t from, const std::vector<uint8_t>& pixel, uint32_t to)
{
    std::vector<uint8_t> in = pixel, out;
    BlitterImage source{1, 1, in.size(), from, in.data()};
    BlitterImage destination = MakeImage(out, 1, 1, to);
    Blitter::Blit(destination, source, 0);
    return out;
}

// One pixel in each direction, given as raw memory bytes. For example RGB24 {255, 128, 7} to
// RGB565 keeps the top 5, 6 and 5 bits: 31, 32 and 0, packed as 0xFC00 and stored as {0x00, 0xFC}.
struct ConversionCase
{
    uint32_t from;
    std::vector<uint8_t> in;
    uint32_t to;
    std::vector<uint8_t> out;
};

// Known values worked out from the conversion rules (bit replication up, truncation down).
const ConversionCase kConversions[] = {
    {kPixelFormatRGB565, {0x00, 0xF8}, kPixelFormatRGB24, {255, 0, 0}},
    {kPixelFormatRGB24, {255, 128, 7}, kPixelFormatRGB565, {0x00, 0xFC}},
    {kPixelFormatARGB4444, {0x34, 0x12}, kPixelFormatBGRA32, {0x44, 0x33, 0x22, 0x11}},
    {kPixelFormatRGBA4444, {0x34, 0x12}, kPixelFormatBGRA32, {0x33, 0x22, 0x11, 0x44}},
    {kPixelFormatA8, {200}, kPixelFormatBGRA32, {0, 0, 0, 200}},
    {kPixelFormatBGRA32, {1, 2, 3, 77}, kPixelFormatA8, {77}},
    {kPixelFormatRGB24, {255, 255, 255}, kPixelFormatL8, {254}},
    {kPixelFormatL8, {90}, kPixelFormatRGBA32, {90, 90, 90, 255}},
    // red and blue: a swap made in both directions is caught by the asymmetric values
    {kPixelFormatRGB24, {10, 20, 30}, kPixelFormatBGR24, {30, 20, 10}},
    {kPixelFormatRGBA32, {10, 20, 30, 40}, kPixelFormatBGRA32, {30, 20, 10, 40}},
    {kPixelFormatRGBA32, {10, 20, 30, 40}, kPixelFormatARGB32, {40, 10, 20, 30}},
    {kPixelFormatRGBA32, {10, 20, 30, 40}, kPixelFormatABGR32, {40, 30, 20, 10}},
    {kPixelFormatARGB32, {40, 10, 20, 30}, kPixelFormatRGB24, {10, 20, 30}},
    {kPixelFormatRGB24, {10, 20, 30}, kPixelFormatRGBA32, {10, 20, 30, 255}},
    {kPixelFormatA8, {9}, kPixelFormatRGB24, {0, 0, 0}},
    // 5:6:5 narrowed to 4-bit channels keeps the top bits; widening replicates them
    {kPixelFormatRGB565, {0xFF, 0xFF}, kPixelFormatARGB4444, {0xFF, 0xFF}},
    {kPixelFormatRGB565, {0x20, 0x84}, kPixelFormatARGB4444, {0x80, 0xF8}}, // r 16, g 33, b 0
    {kPixelFormatARGB4444, {0x05, 0xFA}, kPixelFormatRGB565, {0x0A, 0xA8}}, // r 10, g 0, b 5
    {kPixelFormatRGBA32, {255, 0, 0, 128}, kPixelFormatRGBA4444, {0x08, 0xF0}},
    {kPixelFormatBGR24, {3, 2, 1}, kPixelFormatRGBA32, {1, 2, 3, 255}},
};

TEST(Blitter, ConversionsGiveKnownValues)
{
    // The format codes are streamed into the failure message because the compared byte vectors
    // alone don't tell which row of the table failed.
    for (const ConversionCase& c : kConversions)
        EXPECT_EQ(c.out, ConvertOne(c.from, c.in, c.to)) << c.from << " -> " << c.to;
}

// The four-byte formats differ only in channel order, so going to b and back to a must restore
// each byte. Pairs with a equal to b are included and cover the plain copy.
TEST(Blitter, LosslessRoundTripsThroughEveryWiderFormat)
{
    const uint32_t fourByte[] = {kPixelFormatBGRA32, kPixelFormatRGBA32, kPixelFormatARGB32,
                                 kPixelFormatABGR32};
    std::vector<uint8_t> pixels;
    // The step 37 is odd, so the 64 values are distinct modulo 256 and any swapped or misplaced
    // byte shows up in the comparison.
    for (int i = 0; i < 64; ++i)
        pixels.push_back((uint8_t)(i * 37 + 11));
    for (uint32_t a : fourByte)
        for (uint32_t b : fourByte)
        {
            std::vector<uint8_t> mid, back;
            // The blit reads from a copy, so pixels stays an independent reference even if the
            // source were modified.
            std::vector<uint8_t> in = pixels;
            const BlitterImage source{16, 1, 64, a, in.data()};
            const BlitterImage middle = MakeImage(mid, 16, 1, b);
            const BlitterImage result = MakeImage(back, 16, 1, a);
            Blitter::Blit(middle, source, 0);
            Blitter::Blit(result, middle, 0);
            EXPECT_EQ(pixels, back) << a << " <-> " << b;
        }
    // every 5:6:5 value survives a trip through RGB24
    std::vector<uint8_t> all(65536 * 2), rgb, back;
    // Each value is stored low byte first, the same layout as the conversion table: 0xF800 becomes
    // {0x00, 0xF8}. The round trip holds because widening puts the original bits on top and
    // narrowing keeps the top bits: red 16 widens to 132, and 132 >> 3 is 16 again.
    for (uint32_t v = 0; v < 65536; ++v)
    {
        all[v * 2] = (uint8_t)v;
        all[v * 2 + 1] = (uint8_t)(v >> 8);
    }
    const BlitterImage source{65536, 1, 65536 * 2, kPixelFormatRGB565, all.data()};
    const BlitterImage middle = MakeImage(rgb, 65536, 1, kPixelFormatRGB24);
    const BlitterImage result = MakeImage(back, 65536, 1, kPixelFormatRGB565);
    Blitter::Blit(middle, source, 0);
    Blitter::Blit(result, middle, 0);
    EXPECT_EQ(all, back);
}

// A format pair without a conversion must be a silent no-op, not a partial write. The two-channel
// formats are tried once as destination and once as source, since the two directions can fail
// separately.
TEST(Blitter, PairsWithoutRoutesAndEmptyImagesLeaveTheDestination)
{
    EXPECT_EQ(std::vector<uint8_t>({0xCD, 0xCD}),
              ConvertOne(kPixelFormatRGBA32, {1, 2, 3, 4}, kPixelFormatGR16));
    EXPECT_EQ(std::vector<uint8_t>({0xCD, 0xCD, 0xCD, 0xCD}),
              ConvertOne(kPixelFormatRG16, {1, 2}, kPixelFormatRGBA32));
    std::vector<uint8_t> out;
    BlitterImage destination = MakeImage(out, 1, 1, kPixelFormatRGBA32);
    // The value-initialised source has zero size and a null pointer, so the blit has to return
    // before it reads a pixel.
    Blitter::Blit(destination, BlitterImage{}, 0);
    EXPECT_EQ(std::vector<uint8_t>(4, 0xCD), out);
}

TEST(Blitter, FloatConversions)
{
    // Packs the floats as raw native bytes so that float pixels fit the byte-vector interface of
    // ConvertOne.
    auto floats = [](std::initializer_list<float> values)
    {
        std::vector<uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    };
    EXPECT_EQ(floats({0.25f, 1, 1, 1}),
              ConvertOne(kPixelFormatRFloat, floats({0.25f}), kPixelFormatRGBAFloat));
    // The source has no alpha, so the leading alpha of ARGB is filled with 1 and the colour moves
    // up by one channel.
    EXPECT_EQ(floats({1, 1, 2, 3}),
              ConvertOne(kPixelFormatRGBFloat, floats({1, 2, 3}), kPixelFormatARGBFloat));
    // Values clamp to 0..1 before scaling: 1.5 gives 255 and -0.2 gives 0. 0.5 x 255 is 127.5, and
    // the expected 128 pins rounding to nearest instead of truncation.
    EXPECT_EQ(std::vector<uint8_t>({255, 0, 128, 255}),
              ConvertOne(kPixelFormatRGBAFloat, floats({1.5f, -0.2f, 0.5f, 1.0f}), kPixelFormatRGBA32));
    // NaN becomes 0 and infinities clamp, through the byte path and through BGRA32
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(std::vector<uint8_t>({0, 255, 0, 0}),
              ConvertOne(kPixelFormatRGBAFloat, floats({nan, inf, -inf, -nan}), kPixelFormatRGBA32));
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0x00}),
              ConvertOne(kPixelFormatRGBFloat, floats({nan, nan, -inf}), kPixelFormatRGB565));
    // float source without alpha: opaque; integer destinations without byte channels go through BGRA32
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 0x07}),
              ConvertOne(kPixelFormatRFloat, floats({0.0f}), kPixelFormatRGB565));
    // The result is in the order A, B, G, R, so the zero blue channel lands in the second byte.
    EXPECT_EQ(std::vector<uint8_t>({0xFF, 0x00, 0xFF, 0xFF}),
              ConvertOne(kPixelFormatRGBAFloat, floats({1, 1, 0, 1}), kPixelFormatABGR32));
    // integer to float scales by 1/255 and fills absent channels with 1
    const std::vector<uint8_t> f = ConvertOne(kPixelFormatRGB24, {255, 0, 51}, kPixelFormatRGBAFloat);
    float v[4];
    // Copying into a float array avoids reading floats through a byte pointer, which would break
    // the aliasing rules.
    std::memcpy(v, f.data(), 16);
    EXPECT_FLOAT_EQ(1.0f, v[0]);
    EXPECT_EQ(0.0f, v[1]);
    // 51 / 255 is 0.2, which binary floating point can't hold exactly, hence the tolerant
    // comparison. The absent alpha is compared exactly because it is filled with 1, not computed.
    EXPECT_FLOAT_EQ(0.2f, v[2]);
    EXPECT_EQ(1.0f, v[3]);
    // half destinations: channels absent from the source become 1.0
    const std::vector<uint8_t> h = ConvertOne(kPixelFormatRFloat, floats({2.0f}), kPixelFormatRGBAHalf);
    // In low-byte-first halves, 0x4000 is the source's 2.0 in red and 0x3C00 is the 1.0 put into
    // green, blue and alpha.
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0x40, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C}), h);
}

TEST(Blitter, HalfConversions)
{
    // The values sit on the edges of the half format. 65504 is the largest finite half; 65520 lies
    // midway to the next step and goes to infinity. 2^-25 is half of the smallest subnormal and
    // rounds up to 0x0001, so a tie here doesn't go to even. Negative zero loses its sign. As a
    // plain case, 0.1 is 1.6 x 2^-4: exponent bits 0x2C00 plus 0.6 x 1024 = 614 (0x266) give
    // 0x2E66.
    const struct
    {
        float value;
        uint16_t half;
    } cases[] = {{65504.0f, 0x7BFF},
                 {65520.0f, 0x7C00},
                 {std::ldexp(1.0f, -25), 0x0001},
                 {-0.0f, 0x0000},
                 {1.0f, 0x3C00},
                 {-2.0f, 0xC000},
                 {std::ldexp(1.0f, -14), 0x0400},
                 {1e-10f, 0x0000},
                 {INFINITY, 0x7C00},
                 {-INFINITY, 0xFC00},
                 {1e10f, 0x7C00},
                 {0.1f, 0x2E66},
                 {std::ldexp(1.0f, -24), 0x0001}};
    for (const auto& c : cases)
        EXPECT_EQ(c.half, Blitter::FloatToHalf(c.value)) << c.value;
    // The mask keeps the five exponent bits and the top mantissa bit, which mark a quiet NaN. The
    // sign and the remaining payload bits may differ.
    EXPECT_EQ(0x7E00, Blitter::FloatToHalf(std::nanf("")) & 0x7E00);
    // Runs through all non-negative finite halves, subnormals included; 0x7C00, the first value
    // left out, is infinity. ASSERT stops at the first mismatch instead of reporting up to 31744
    // of them.
    for (uint32_t h = 0; h < 0x7C00; ++h)
        ASSERT_EQ(h, Blitter::FloatToHalf(Blitter::HalfToFloat((uint16_t)h))) << h;
    EXPECT_EQ(std::ldexp(1.0f, -24), Blitter::HalfToFloat(1));
    EXPECT_TRUE(std::isinf(Blitter::HalfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(Blitter::HalfToFloat(0x7E00)));
}

// Scales a single row within one format. The source width is derived from the byte count, so four
// bytes of RGB565 make two pixels, and row must hold whole pixels. The height stays 1, which
// leaves horizontal sampling as the only thing measured.
std::vector<uint8_t> ScaleRow(const std::vector<uint8_t>& row, uint32_t format, uint64_t toWidth,
                              int32_t mode)
{
    std::vector<uint8_t> in = row, out;
    const uint64_t bpp = GetPixelFormatDescriptor(format).BytesPerPixel();
    const BlitterImage source{in.size() / bpp, 1, in.size(), format, in.data()};
    const BlitterImage destination = MakeImage(out, toWidth, 1, format);
    Blitter::Blit(destination, source, mode);
    return out;
}

// Mode 1 picks the nearest pixel and mode 2 interpolates. The RGB565 case shows the 5-bit weights:
// halfway between black and white the weight is 16 of 32, so 31 gives 15 and 63 gives 31, packed
// as 0x7BEF.
TEST(Blitter, NearestAndBilinearScaling)
{
    // Destination pixel centres map to source positions 1 and 3, which select 20 and 40. Taking
    // the left edges instead would give 10 and 30.
    EXPECT_EQ(std::vector<uint8_t>({20, 40}), ScaleRow({10, 20, 30, 40}, kPixelFormatA8, 2, 1));
    EXPECT_EQ(std::vector<uint8_t>({10, 10, 20, 20}), ScaleRow({10, 20}, kPixelFormatA8, 4, 1));
    // enlarging 2 -> 3: x at 0, 0.5, 1.0; the last pixel is the last source pixel
    EXPECT_EQ(std::vector<uint8_t>({0, 100, 200}), ScaleRow({0, 200}, kPixelFormatA8, 3, 2));
    // shrinking 4 -> 2: centres at 0.5 and 2.5
    EXPECT_EQ(std::vector<uint8_t>({15, 35}), ScaleRow({10, 20, 30, 40}, kPixelFormatA8, 2, 2));
    // 5:6:5 uses 5-bit weights per field
    EXPECT_EQ(std::vector<uint8_t>({0x00, 0x00, 0xEF, 0x7B, 0xFF, 0xFF}),
              ScaleRow({0x00, 0x00, 0xFF, 0xFF}, kPixelFormatRGB565, 3, 2));

    // scaling across formats converts into the working format and out again
    std::vector<uint8_t> in = {0, 0, 0, 255, 200, 100, 50, 255}, out;
    const BlitterImage source{2, 1, 8, kPixelFormatRGBA32, in.data()};
    const BlitterImage destination = MakeImage(out, 3, 1, kPixelFormatRGB24);
    // Size and format both change here. The middle pixel is halfway between (0, 0, 0) and (200,
    // 100, 50), and the alpha is dropped on the way out.
    Blitter::Blit(destination, source, 2);
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 100, 50, 25, 200, 100, 50}), out);

    // two rows to three: the middle row is the average
    std::vector<uint8_t> grid = {0, 0, 100, 100}, tall;
    const BlitterImage square{2, 2, 2, kPixelFormatA8, grid.data()};
    const BlitterImage taller = MakeImage(tall, 2, 3, kPixelFormatA8);
    Blitter::Blit(taller, square, 2);
    EXPECT_EQ(std::vector<uint8_t>({0, 0, 50, 50, 100, 100}), tall);
}

// Bilinear scaling of float data works only on full floats and needs the same format on both
// sides. A refusal is logged and leaves the destination as it was.
TEST(Blitter, FloatScalingOnlyForFullFloatFormats)
{
    LogCapture log;
    std::vector<uint8_t> in(2 * 8), out;
    const BlitterImage halfSource{2, 1, 16, kPixelFormatRGBAHalf, in.data()};
    Blitter::Blit(MakeImage(out, 3, 1, kPixelFormatRGBAHalf), halfSource, 2);
    EXPECT_TRUE(log.Contains("Bilinear floating-point blitter is only supported for RGBA float formats"));
    EXPECT_EQ(std::vector<uint8_t>(24, 0xCD), out);
    // Clearing the capture keeps the first message from being mistaken for the outcome of the next
    // blit.
    log.Clear();
    std::vector<uint8_t> floatIn(32);
    const BlitterImage floatSource{2, 1, 32, kPixelFormatRGBAFloat, floatIn.data()};
    Blitter::Blit(MakeImage(out, 3, 1, kPixelFormatRHalf), floatSource, 2);
    EXPECT_TRUE(log.Contains("Bilinear floating-point blitter is not supported for different pixel formats"));

    const float values[8] = {0, 0, 0, 0, 1, 2, 3, 4};
    // floatSource already points at this storage. Filling it in place is fine, whereas resizing
    // floatIn could invalidate the pointer.
    std::memcpy(floatIn.data(), values, 32);
    Blitter::Blit(MakeImage(out, 3, 1, kPixelFormatRGBAFloat), floatSource, 2);
    float middle[4];
    // An RGBA float pixel takes 16 bytes, so offset 16 is the second of three pixels, halfway
    // between the two source pixels: red (0 + 1) / 2 and alpha (0 + 4) / 2.
    std::memcpy(middle, out.data() + 16, 16);
    EXPECT_EQ(0.5f, middle[0]);
    EXPECT_EQ(2.0f, middle[3]);
    // an integer source is converted to float first
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 255, 255, 255, 255};
    const BlitterImage byteSource{2, 1, 8, kPixelFormatRGBA32, bytes.data()};
    Blitter::Blit(MakeImage(out, 3, 1, kPixelFormatRGBAFloat), byteSource, 2);
    std::memcpy(middle, out.data() + 16, 16);
    EXPECT_FLOAT_EQ(0.5f, middle[1]);
}

// The last argument of Clear is a bit mask: 1 writes the colour channels, 2 the alpha, and 3 both.
// Channels that aren't selected, or that the format lacks, keep their contents or are skipped.
TEST(Blitter, ClearWritesSelectedChannels)
{
    const PackedColorRGBA white(255, 255, 255, 0);
    std::vector<uint8_t> out;
    const BlitterImage rgb565 = MakeImage(out, 2, 1, kPixelFormatRGB565);
    Blitter::Clear(rgb565, white, 1);
    EXPECT_EQ(std::vector<uint8_t>(4, 0xFF), out);
    std::vector<uint8_t> before = out;
    // RGB565 has no alpha, so an alpha-only clear must leave the white pixels alone, although the
    // given colour is black.
    Blitter::Clear(rgb565, PackedColorRGBA(0, 0, 0, 255), 2);
    EXPECT_EQ(before, out);

    const BlitterImage argb = MakeImage(out, 1, 1, kPixelFormatARGB4444);
    // Only the top nibble of the 0xCDCD fill is replaced, by 0x78 >> 4 = 7. The pixel becomes
    // 0x7DCD, stored low byte first.
    Blitter::Clear(argb, PackedColorRGBA(0x12, 0x34, 0x56, 0x78), 2);
    EXPECT_EQ(std::vector<uint8_t>({0xCD, 0x7D}), out);
    // With both bits set, each channel is cut to its high nibble: alpha 7, red 1, green 3, blue 5,
    // or 0x7135.
    Blitter::Clear(argb, PackedColorRGBA(0x12, 0x34, 0x56, 0x78), 3);
    EXPECT_EQ(std::vector<uint8_t>({0x35, 0x71}), out);

    const BlitterImage luminance = MakeImage(out, 1, 1, kPixelFormatL8);
    Blitter::Clear(luminance, white, 1);
    // White gives 254 and not 255, the same luminance result as in the conversion table.
    EXPECT_EQ(std::vector<uint8_t>({254}), out);
    const BlitterImage alpha = MakeImage(out, 1, 1, kPixelFormatA8);
    Blitter::Clear(alpha, PackedColorRGBA(1, 2, 3, 99), 3);
    EXPECT_EQ(std::vector<uint8_t>({99}), out);
    const BlitterImage rgb = MakeImage(out, 1, 1, kPixelFormatRGB24);
    Blitter::Clear(rgb, PackedColorRGBA(1, 2, 3, 99), 1);
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), out);

    LogCapture log;
    const BlitterImage half = MakeImage(out, 1, 1, kPixelFormatRGBAHalf);
    // Clearing a float format is refused with a message, and the eight bytes keep their fill.
    Blitter::Clear(half, white, 3);
    EXPECT_TRUE(log.Contains("Clearing float images not supported in player"));
    EXPECT_EQ(std::vector<uint8_t>(8, 0xCD), out);
}

// A flip of one row must change nothing, and with three rows the middle one stays in place while
// the outer two swap.
TEST(Blitter, FlipAndPlacement)
{
    std::vector<uint8_t> one = {1, 2, 3};
    Blitter::FlipVertical(BlitterImage{3, 1, 3, kPixelFormatA8, one.data()});
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3}), one);
    std::vector<uint8_t> three = {1, 1, 2, 2, 3, 3};
    Blitter::FlipVertical(BlitterImage{1, 3, 2, kPixelFormatRGB565, three.data()});
    EXPECT_EQ(std::vector<uint8_t>({3, 3, 2, 2, 1, 1}), three);

    // at (-1, -1) a 3 x 3 source writes its (1, 1)..(2, 2) into the destination's (0, 0)..(1, 1)
    std::vector<uint8_t> source = {0, 1, 2, 10, 11, 12, 20, 21, 22}, out(9, 0);
    Blitter::BlitAt(BlitterImage{3, 3, 3, kPixelFormatA8, out.data()}, -1, -1,
                    BlitterImage{3, 3, 3, kPixelFormatA8, source.data()});
    EXPECT_EQ(std::vector<uint8_t>({11, 12, 0, 21, 22, 0, 0, 0, 0}), out);
    // Column 3 is one past the right edge of a destination 3 wide, so nothing overlaps and the
    // earlier result must survive.
    Blitter::BlitAt(BlitterImage{3, 3, 3, kPixelFormatA8, out.data()}, 3, 0,
                    BlitterImage{3, 3, 3, kPixelFormatA8, source.data()});
    EXPECT_EQ(std::vector<uint8_t>({11, 12, 0, 21, 22, 0, 0, 0, 0}), out);
}

// Pins the numeric texture codes to pixel formats, since a changed number would reinterpret
// existing texture data. Codes 9 and 10 have no plain pixel layout here and must give
// kPixelFormatNone.
TEST(Blitter, TextureFormatMapping)
{
    const struct
    {
        TextureFormat texture;
        PixelFormat pixel;
    } cases[] = {{1, kPixelFormatA8},         {2, kPixelFormatARGB4444}, {3, kPixelFormatRGB24},
                 {4, kPixelFormatRGBA32},     {5, kPixelFormatARGB32},   {6, kPixelFormatARGBFloat},
                 {7, kPixelFormatRGB565},     {8, kPixelFormatBGR24},    {13, kPixelFormatRGBA4444},
                 {14, kPixelFormatBGRA32},    {15, kPixelFormatRHalf},   {16, kPixelFormatRGHalf},
                 {17, kPixelFormatRGBAHalf},  {18, kPixelFormatRFloat},  {19, kPixelFormatRGFloat},
                 {20, kPixelFormatRGBAFloat}, {21, kPixelFormatGR16},    {23, kPixelFormatRGBFloat},
                 {1000, kPixelFormatABGR32},  {10, kPixelFormatNone},    {9, kPixelFormatNone}};
    for (const auto& c : cases)
        EXPECT_EQ(c.pixel, TextureFormatToPixelFormat(c.texture)) << c.texture;
    const PixelFormatDescriptor& d = GetPixelFormatDescriptor(kPixelFormatRGB565);
    EXPECT_EQ(5, d.bitCounts[0]);
    EXPECT_EQ(6, d.bitCounts[1]);
    // Red occupies bits 11 to 15, so its highest bit is 15; the three fields add up to 5 + 6 + 5 =
    // 16 bits.
    EXPECT_EQ(15, d.topBits[0]);
    EXPECT_EQ(16u, d.BitsPerPixel());
}
} // namespace
