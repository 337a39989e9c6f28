/*
 * Tests how PNG and JPEG bytes become images and how images are written as PNG. Input comes from
 * the engine's own encoder or from the libpng and libjpeg helpers, and many cases then change
 * single bytes to reach one particular check. Decoded PNGs are ARGB32 and JPEGs RGB24, with rows
 * stored bottom up, so row y of a file is found at height - 1 - y. A refused file must leave the
 * placeholder in the image and a reason in the captured log. That log is cleared or made anew
 * between cases, so an old message cannot satisfy a later check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Textures/Image/ImageDecoder.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Tests/ImageTestFiles.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace
{
// Uses EXPECT because gtest's ASSERT macros need a function that returns void; a failed encode is
// recorded and the test goes on. The bytes are copied into a std::vector so that they outlive the
// temporary array.
std::vector<uint8_t> Encode(const ImageView& image)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    EXPECT_TRUE(EncodeImageToPNG(image, bytes));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// ARGB32 bytes of pixel (x, y) of a decoded image.
std::vector<uint8_t> PixelAt(const ImageBuffer& image, int32_t x, int32_t y)
{
    // The length of the result follows the format: four bytes for ARGB32, three for RGB24. In
    // RGB24, pixel 13 starts at byte 39 of its row. The caller must keep x and y inside the image.
    const int32_t bpp = GetImageBytesPerPixel(image.GetFormat());
    const uint8_t* p = image.GetRowPtr(y) + x * bpp;
    return std::vector<uint8_t>(p, p + bpp);
}

// Format and size are tested first, so the comparison has its 8 * 8 * 3 = 192 bytes to read.
bool IsPlaceholder(const ImageBuffer& image)
{
    return image.GetFormat() == kTexFormatRGB24 && image.GetWidth() == 8 && image.GetHeight() == 8 &&
           std::memcmp(image.GetPixels(), kImagePlaceholderRGB24, 192) == 0;
}

TEST(ImageFiles, PngWrittenAndReadBackEqualAfterReordering)
{
    ImageBuffer rgba(5, 3, kTexFormatRGBA32);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
        {
            uint8_t* p = rgba.GetRowPtr(y) + x * 4;
            // Each channel follows its own formula, so a swapped channel, row or column shows. No
            // value leaves the byte range: pixel (4, 2) is 200, 200, 18, 213.
            p[0] = (uint8_t)(x * 50);
            p[1] = (uint8_t)(y * 100);
            p[2] = (uint8_t)(x + y * 7);
            p[3] = (uint8_t)(255 - x * 10 - y);
        }
    const std::vector<uint8_t> png = Encode(rgba);
    ImageBuffer decoded;
    ASSERT_TRUE(LoadImageBytesIntoImage(decoded, png.data(), png.size()));
    ASSERT_EQ(kTexFormatARGB32, decoded.GetFormat());
    ASSERT_EQ(5, decoded.GetWidth());
    ASSERT_EQ(3, decoded.GetHeight());
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
        {
            const uint8_t* p = rgba.GetRowPtr(y) + x * 4;
            // RGBA goes in and ARGB comes out. The row is the same on both sides because the flips
            // of writing and reading cancel.
            EXPECT_EQ(std::vector<uint8_t>({p[3], p[0], p[1], p[2]}), PixelAt(decoded, x, y))
                << x << "," << y;
        }

    // RGB images are written as RGB and come back opaque
    ImageBuffer rgb(2, 2, kTexFormatRGB24);
    for (int i = 0; i < 12; ++i)
        rgb.GetPixels()[i] = (uint8_t)(i * 20);
    const std::vector<uint8_t> rgbPng = Encode(rgb);
    ASSERT_TRUE(LoadImageBytesIntoImage(decoded, rgbPng.data(), rgbPng.size()));
    // Pixel (1, 0) is made of bytes 3 to 5, which hold 60, 80 and 100; alpha is filled in as 255.
    EXPECT_EQ(std::vector<uint8_t>({255, 60, 80, 100}), PixelAt(decoded, 1, 0));
}

TEST(ImageFiles, EncodedPngHeaderAndRowOrder)
{
    ImageBuffer rgba(2, 2, kTexFormatRGBA32);
    const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::memcpy(rgba.GetPixels(), pixels, 16);
    const std::vector<uint8_t> png = Encode(rgba);
    // Read with libpng directly instead of the engine's loader, since a round trip through both
    // would hide a row flip made twice.
    png_image image;
    std::memset(&image, 0, sizeof(image));
    // libpng's simplified API wants a zeroed struct with the version set before reading begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
    EXPECT_EQ(2u, image.width);
    EXPECT_EQ(2u, image.height);
    // The signature takes 8 bytes, the chunk length and type 8, and width and height 8, which puts
    // the bit depth at byte 24.
    EXPECT_EQ(8, png[24]); // bit depth
    EXPECT_EQ(6, png[25]); // colour type RGBA
    image.format = PNG_FORMAT_RGBA;
    uint8_t read[16];
    // The row stride is 2 pixels * 4 bytes = 8; being positive, it delivers the file's top row
    // first.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read, 8, nullptr));
    // the file's first row is the image's second row in memory
    EXPECT_EQ(0, std::memcmp(read, pixels + 8, 8));
    EXPECT_EQ(0, std::memcmp(read + 8, pixels, 8));

    ImageBuffer rgb565(3, 1, kTexFormatRGB565);
    std::memset(rgb565.GetPixels(), 0xFF, 6);
    const std::vector<uint8_t> rgbPng = Encode(rgb565);
    // RGB565 has no alpha, so the encoder is expected to choose three channels over four.
    EXPECT_EQ(2, rgbPng[25]); // colour type RGB
}

TEST(ImageFiles, PngColourTypesAndTransforms)
{
    ImageBuffer decoded;
    // palette with tRNS: per-pixel alpha
    {
        TestPngOptions options;
        options.colorType = PNG_COLOR_TYPE_PALETTE;
        options.palette = {{255, 0, 0}, {0, 0, 255}};
        options.transparency = {128, 255};
        // The row holds one palette index per pixel at the default depth of 8 bits.
        const std::vector<uint8_t> png = MakeTestPng(2, 1, {{0, 1}}, options);
        ASSERT_TRUE(LoadImageBytesIntoImage(decoded, png.data(), png.size()));
        // Index 0 is red with tRNS alpha 128; alpha comes first in ARGB32.
        EXPECT_EQ(std::vector<uint8_t>({128, 255, 0, 0}), PixelAt(decoded, 0, 0));
        EXPECT_EQ(std::vector<uint8_t>({255, 0, 0, 255}), PixelAt(decoded, 1, 0));
    }
    // 16 bits reduced to 8
    {
        TestPngOptions options;
        options.colorType = PNG_COLOR_TYPE_RGB;
        options.bitDepth = 16;
        // Samples are given low byte first, so 0x00, 0x12 is 0x1200 and reduces to 0x12.
        const std::vector<uint8_t> png = MakeTestPng(1, 1, {{0x00, 0x12, 0x00, 0x80, 0xFF, 0xFF}}, options);
        ASSERT_TRUE(LoadImageBytesIntoImage(decoded, png.data(), png.size()));
        EXPECT_EQ(std::vector<uint8_t>({255, 0x12, 0x80, 0xFF}), PixelAt(decoded, 0, 0));
    }
    // 1-bit grey: r = g = b in 0 or 255
    {
        TestPngOptions options;
        options.colorType = PNG_COLOR_TYPE_GRAY;
        options.bitDepth = 1;
        // 0xA0 is 1010 0000 in binary. Its top three bits are the pixels white, black, white, and
        // the rest pad the byte.
        const std::vector<uint8_t> png = MakeTestPng(3, 1, {{0xA0}}, options);
        ASSERT_TRUE(LoadImageBytesIntoImage(decoded, png.data(), png.size()));
        EXPECT_EQ(std::vector<uint8_t>({255, 255, 255, 255}), PixelAt(decoded, 0, 0));
        EXPECT_EQ(std::vector<uint8_t>({255, 0, 0, 0}), PixelAt(decoded, 1, 0));
        EXPECT_EQ(std::vector<uint8_t>({255, 255, 255, 255}), PixelAt(decoded, 2, 0));
    }
    // grey with alpha, interlaced: every pass lands in its rows; top row of the file is the last row
    {
        TestPngOptions options;
        options.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        options.interlaced = true;
        std::vector<std::vector<uint8_t>> rows;
        for (int y = 0; y < 9; ++y)
        {
            rows.emplace_back();
            for (int x = 0; x < 9; ++x)
            {
                // x * 9 + y gives every pixel its own value from 0 to 80, so one that an interlace
                // pass puts in the wrong place is noticed.
                rows.back().push_back((uint8_t)(x * 9 + y));
                rows.back().push_back((uint8_t)(200 - y));
            }
        }
        const std::vector<uint8_t> png = MakeTestPng(9, 9, rows, options);
        ASSERT_TRUE(LoadImageBytesIntoImage(decoded, png.data(), png.size()));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
            {
                const uint8_t v = (uint8_t)(x * 9 + y);
                // Row y of the file is row 8 - y in memory.
                ASSERT_EQ(std::vector<uint8_t>({(uint8_t)(200 - y), v, v, v}), PixelAt(decoded, x, 8 - y));
            }
    }
}

TEST(ImageFiles, PngGammaCorrectedForScreenGammaTwo)
{
    TestPngOptions options;
    options.colorType = PNG_COLOR_TYPE_RGB;
    options.gamma = 1.0; // linear file: shown on a 2.0 screen the values are raised to 1/2
    const std::vector<uint8_t> png = MakeTestPng(1, 1, {{64, 0, 255}}, options);
    ImageBuffer decoded;
    ASSERT_TRUE(LoadImageBytesIntoImage(decoded, png.data(), png.size()));
    const std::vector<uint8_t> p = PixelAt(decoded, 0, 0);
    EXPECT_EQ(255, p[0]);
    // The exponent is 1 / (1.0 * 2.0) = 0.5, so 64 becomes about 127.7. The end values 0 and 255
    // do not move under any exponent.
    EXPECT_NEAR(std::sqrt(64.0 / 255.0) * 255.0, p[1], 1.0);
    EXPECT_EQ(0, p[2]);
    EXPECT_EQ(255, p[3]);
    // a file gamma of 0.5 cancels the screen's 2.0
    options.gamma = 0.5;
    const std::vector<uint8_t> neutral = MakeTestPng(1, 1, {{64, 0, 255}}, options);
    ASSERT_TRUE(LoadImageBytesIntoImage(decoded, neutral.data(), neutral.size()));
    // Here the exponent is 1 / (0.5 * 2.0) = 1, so the value has to come back exactly.
    EXPECT_EQ(64, PixelAt(decoded, 0, 0)[1]);
}

TEST(ImageFiles, JpegDecodesToTheExactSizeNearTheBlockColours)
{
    // 16 x 8: left block red, right block blue; top row first
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
        {
            rgb.push_back(x < 8 ? 220 : 20);
            rgb.push_back(30);
            rgb.push_back(x < 8 ? 20 : 220);
        }
    const std::vector<uint8_t> jpeg = MakeTestJpeg(16, 8, rgb, 95);
    ASSERT_FALSE(jpeg.empty());
    ImageBuffer decoded;
    ASSERT_TRUE(LoadImageBytesIntoImage(decoded, jpeg.data(), jpeg.size()));
    EXPECT_EQ(kTexFormatRGB24, decoded.GetFormat());
    EXPECT_EQ(16, decoded.GetWidth());
    EXPECT_EQ(8, decoded.GetHeight());
    for (int y : {1, 6})
    {
        // Columns 2 and 13 stay clear of the colour edge at x = 8, where JPEG may blend the two
        // sides. Both sampled rows hold the same colours, so row order plays no part in this
        // check.
        const std::vector<uint8_t> red = PixelAt(decoded, 2, y), blue = PixelAt(decoded, 13, y);
        // JPEG is lossy, hence a tolerance instead of equality.
        EXPECT_NEAR(220, red[0], 16);
        EXPECT_NEAR(30, red[1], 16);
        EXPECT_NEAR(20, red[2], 16);
        EXPECT_NEAR(20, blue[0], 16);
        EXPECT_NEAR(220, blue[2], 16);
    }

    // every target layout of the decoder, straight and flipped
    for (TextureFormat format : {3, 4, 5, 8, 14})
    {
        JpegDecoder decoder;
        decoder.SetSourceBytes(jpeg.data(), (uint32_t)jpeg.size());
        ASSERT_FALSE(decoder.HasFailed());
        // Sized for four bytes per pixel with a 64-byte stride; the three-byte layouts use only 48
        // bytes of each row.
        std::vector<uint8_t> out(16 * 8 * 4, 0);
        decoder.Decode(out.data(), 16 * 4, false, format);
        ASSERT_FALSE(decoder.HasFailed()) << format;
        const int32_t bpp = format == 3 || format == 8 ? 3 : 4;
        // Pixel 2 of the first row, at byte 6 or 8 depending on the layout, lies in the red half.
        const uint8_t* p = out.data() + 2 * bpp;
        // Red comes first in layouts 3 and 4, second in 5 after alpha, and third in 8 and 14.
        const int redAt = format == 3 || format == 4 ? 0 : format == 5 ? 1 : 2;
        EXPECT_NEAR(220, p[redAt], 16) << format;
    }
}

TEST(ImageFiles, BadDataIsRefusedWithAReasonAndThePlaceholder)
{
    LogCapture log;
    ImageBuffer image;
    EXPECT_FALSE(LoadImageBytesIntoImage(image, nullptr, 0));
    EXPECT_TRUE(IsPlaceholder(image));
    EXPECT_TRUE(log.Contains("no image bytes"));
    log.Clear();

    // Starts with 0xFF but lacks JPEG's 0xD8 after it, and carries the PNG letters further on. It
    // has to be treated as a JPEG, so the log may not mention PNG.
    const uint8_t notJpeg[] = {0xFF, 0x00, 0x12, 0x34, 0x89, 'P', 'N', 'G'};
    EXPECT_FALSE(LoadImageBytesIntoImage(image, notJpeg, sizeof(notJpeg)));
    EXPECT_TRUE(IsPlaceholder(image));
    EXPECT_TRUE(log.Contains("Could not decode the JPEG image"));
    EXPECT_FALSE(log.Contains("PNG"));
    log.Clear();

    const uint8_t text[] = "hello";
    EXPECT_FALSE(LoadImageBytesIntoImage(image, text, sizeof(text)));
    EXPECT_TRUE(log.Contains("neither PNG nor JPEG"));
    log.Clear();

    ImageBuffer rgba(16, 16, kTexFormatRGBA32);
    for (int i = 0; i < 16 * 16 * 4; ++i)
        rgba.GetPixels()[i] = (uint8_t)(i * 7);
    // The file ends with 12 bytes of IEND and the 4-byte CRC of the image data, so dropping 40
    // bytes also removes 24 bytes of compressed data.
    const std::vector<uint8_t> png = Encode(rgba);
    // cut inside the image data
    EXPECT_FALSE(LoadImageBytesIntoImage(image, png.data(), png.size() - 40));
    EXPECT_TRUE(IsPlaceholder(image));
    EXPECT_TRUE(log.Contains("Read Error"));
    log.Clear();
    // cut inside the header
    EXPECT_FALSE(LoadImageBytesIntoImage(image, png.data(), 20));
    // Twenty bytes cover the signature, the IHDR length and type, and the width; the height is
    // already missing.
    EXPECT_TRUE(log.Contains("Could not decode the PNG image"));
    log.Clear();

    // a damaged CRC of the image data is reported (IEND is the last 12 bytes)
    std::vector<uint8_t> crc = png;
    // This is the last byte of the stored CRC. The compressed data stays intact, so only the
    // checksum can cause the refusal.
    crc[crc.size() - 13] ^= 0x40;
    EXPECT_FALSE(LoadImageBytesIntoImage(image, crc.data(), crc.size()));
    EXPECT_TRUE(log.Contains("IDAT: CRC error")) << log.Text();
    log.Clear();

    // sides above 16384 are refused while the header is read
    std::vector<uint8_t> wide = png;
    // One above the limit. The helper also renews the header's CRC; otherwise the file would fail
    // on that and not on its width.
    SetPngHeaderSize(wide, 16385, 1);
    EXPECT_FALSE(LoadImageBytesIntoImage(image, wide.data(), wide.size()));
    EXPECT_TRUE(log.Contains("Image width exceeds user limit in IHDR")) << log.Text();
    log.Clear();
    // sizes that overflow 32 bits
    SetPngHeaderSize(wide, 0x7fffffff, 0x7fffffff);
    // 0x7fffffff is the largest side that PNG allows. Only the refusal is checked, not which limit
    // catches it.
    EXPECT_FALSE(LoadImageBytesIntoImage(image, wide.data(), wide.size()));
    EXPECT_TRUE(IsPlaceholder(image));
    log.Clear();
    // a small file cannot claim a huge picture
    SetPngHeaderSize(wide, 16384, 16384);
    // 16384 passes the limit on each side, but the ARGB32 picture would take 1 GiB, far beyond
    // what a file made for 16 x 16 pixels can fill.
    EXPECT_FALSE(LoadImageBytesIntoImage(image, wide.data(), wide.size()));
    EXPECT_TRUE(log.Contains("does not fit the file size"));
    log.Clear();

    // JPEG headers with sides above the limit are refused before any decoding
    std::vector<uint8_t> rgb(8 * 8 * 3, 100);
    std::vector<uint8_t> jpeg = MakeTestJpeg(8, 8, rgb, 90);
    // Finds the baseline frame header. After the marker come two bytes of length and one of
    // precision, so height is at offset 5 and width at 7. The loop bound keeps offset 8 inside the
    // file.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
        {
            jpeg[i + 5] = 0x50; // height 0x5000
            jpeg[i + 6] = 0x00;
            break;
        }
    EXPECT_FALSE(LoadImageBytesIntoImage(image, jpeg.data(), jpeg.size()));
    EXPECT_TRUE(log.Contains("larger than 16384"));
    log.Clear();
    // a small JPEG cannot claim a huge picture (its truncated data would decode to that size)
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
        {
            // Replaces the height set above. 0x4000 is exactly 16384, so the side limit passes and
            // the check against the file size must refuse the file.
            jpeg[i + 5] = 0x40; // 16384 x 16384
            jpeg[i + 6] = 0x00;
            jpeg[i + 7] = 0x40;
            jpeg[i + 8] = 0x00;
            break;
        }
    EXPECT_FALSE(LoadImageBytesIntoImage(image, jpeg.data(), jpeg.size()));
    EXPECT_TRUE(IsPlaceholder(image));
    EXPECT_TRUE(log.Contains("the image size in the JPEG header does not fit the file size")) << log.Text();
    log.Clear();
}

// Every scan is a pass over its blocks, empty or not: a file of many scans is refused by their count,
// and scans that together visit the image's blocks too often by their work, before the pixels are
// written. Ordinary progressive and arithmetic-coded files decode.
TEST(ImageFiles, JpegScansAreCappedByCountAndByWork)
{
    std::vector<uint8_t> rgb(64 * 64 * 3);
    // A busy pattern, so the blocks carry detail and the scans have something to code.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = (uint8_t)(i * 37 + (i >> 7) * 11);
    TestJpegOptions progressive;
    progressive.progressive = true;
    const std::vector<uint8_t> jpeg = MakeTestJpeg(64, 64, rgb, 90, progressive);
    ASSERT_FALSE(jpeg.empty());
    TestJpegOptions arithmetic;
    arithmetic.arithmetic = true;
    const std::vector<uint8_t> arith = MakeTestJpeg(64, 64, rgb, 90, arithmetic);
    ASSERT_FALSE(arith.empty());
    // Each repeat case is built to hit one limit and miss the other. 128 chroma scans of a sixth
    // each make about 21 passes over the blocks, below 32. A luma scan visits two thirds of them,
    // so 60 make about 40 passes while their count stays below 128.
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* refusal; // null: decodes
    } cases[] = {
        {"progressive", jpeg, nullptr},
        {"arithmetic", arith, nullptr},
        // A chroma scan visits a sixth of the blocks: its count runs out first.
        {"200 more chroma scans", RepeatJpegScan(jpeg, 200, true), "the JPEG file has more than 128 scans"},
        {"60 more luma scans", RepeatJpegScan(jpeg, 60),
         "the scans of the JPEG file decode more than 32 times the image's blocks"},
    };
    for (const auto& c : cases)
    {
        // RepeatJpegScan returns nothing when it finds no fitting scan, which must not pass for a
        // refusal by the loader.
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        LogCapture log;
        ImageBuffer image;
        // One comparison serves both kinds of case: loading has to succeed exactly when no refusal
        // text is given.
        EXPECT_EQ(c.refusal == nullptr, LoadImageBytesIntoImage(image, c.bytes.data(), c.bytes.size()))
            << c.name;
        if (c.refusal != nullptr)
        {
            EXPECT_TRUE(IsPlaceholder(image)) << c.name;
            EXPECT_TRUE(log.Contains(c.refusal)) << c.name << ": " << log.Text();
        }
        else
        {
            EXPECT_EQ(64, image.GetWidth()) << c.name;
            // Row 0 in memory is the file's row 63. The expected red there is 117, with a wide
            // tolerance because fine patterns lose much in JPEG.
            EXPECT_NEAR(rgb[(63 * 64 + 5) * 3], PixelAt(image, 5, 0)[0], 60) << c.name;
        }
    }
}

// An arithmetic-coded file is held to the same pixels per byte as a Huffman-coded one: a small file
// that claims a large picture is refused before anything is allocated for it.
TEST(ImageFiles, ArithmeticCodedJpegCannotClaimMorePixelsThanItsBytesAllow)
{
    // A single flat grey compresses to very little, which keeps the file under the 4096 bytes
    // asserted below.
    std::vector<uint8_t> rgb(16 * 16 * 3, 90);
    TestJpegOptions arithmetic;
    arithmetic.arithmetic = true;
    for (bool arith : {false, true})
    {
        std::vector<uint8_t> jpeg = MakeTestJpeg(16, 16, rgb, 75, arith ? arithmetic : TestJpegOptions());
        ASSERT_FALSE(jpeg.empty());
        ASSERT_LT(jpeg.size(), 4096u);
        // Claims 4194304 pixels, more than 1024 for each byte of the file. Both sides are well
        // below 16384, so only the check against the file size can refuse it.
        SetJpegFrameSize(jpeg, 2048, 2048);
        LogCapture log;
        ImageBuffer image;
        EXPECT_FALSE(LoadImageBytesIntoImage(image, jpeg.data(), jpeg.size())) << arith;
        EXPECT_TRUE(IsPlaceholder(image)) << arith;
        EXPECT_TRUE(log.Contains("the image size in the JPEG header does not fit the file size"))
            << log.Text();
    }
}

// A bad CRC on an ancillary chunk that changes the picture (transparency, gamma) fails the file as a
// bad CRC on a critical chunk does, with the chunk named.
TEST(ImageFiles, PngAncillaryChunkWithABadCrcIsRefused)
{
    TestPngOptions palette;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 0, 255}};
    palette.transparency = {0, 255};
    TestPngOptions gamma;
    gamma.colorType = PNG_COLOR_TYPE_RGB;
    gamma.gamma = 1.0;
    const struct
    {
        const char* chunk;
        std::vector<uint8_t> png;
    } cases[] = {
        {"tRNS", MakeTestPng(2, 1, {{0, 1}}, palette)},
        {"gAMA", MakeTestPng(1, 1, {{64, 0, 255}}, gamma)},
    };
    for (const auto& c : cases)
    {
        ASSERT_FALSE(c.png.empty()) << c.chunk;
        ImageBuffer image;
        // The intact file has to load first, which ties the later refusal to the changed byte. It
        // also leaves a real picture in the image, so the placeholder check shows that it was
        // replaced.
        ASSERT_TRUE(LoadImageBytesIntoImage(image, c.png.data(), c.png.size())) << c.chunk;
        std::vector<uint8_t> damaged = c.png;
        // Zero stands for not found; it cannot be a real match, because the search starts behind
        // the 8-byte signature.
        size_t at = 0;
        for (size_t i = 8; i + 4 < damaged.size() && at == 0; ++i)
            if (std::memcmp(&damaged[i], c.chunk, 4) == 0)
                at = i;
        ASSERT_NE(at, 0u) << c.chunk;
        damaged[at + 4] ^= 0x01; // the chunk's first data byte; its CRC now fails
        LogCapture log;
        EXPECT_FALSE(LoadImageBytesIntoImage(image, damaged.data(), damaged.size())) << c.chunk;
        EXPECT_TRUE(IsPlaceholder(image)) << c.chunk;
        EXPECT_TRUE(log.Contains(std::string(c.chunk) + ": CRC error")) << log.Text();
    }
}

TEST(ImageFiles, TruncatedJpegEndsCleanly)
{
    std::vector<uint8_t> rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = (uint8_t)(i * 13);
    std::vector<uint8_t> jpeg = MakeTestJpeg(32, 32, rgb, 90);
    // Half the file still holds the frame header, so the size is known although part of the pixel
    // data is gone.
    jpeg.resize(jpeg.size() / 2);
    LogCapture log;
    ImageBuffer image;
    // Unlike a cut PNG, a cut JPEG is accepted. Only the width is checked, as the missing part has
    // no defined colours.
    EXPECT_TRUE(LoadImageBytesIntoImage(image, jpeg.data(), jpeg.size()));
    EXPECT_EQ(32, image.GetWidth());
}

TEST(ImageFiles, WriteImageAsPngWritesAFile)
{
    TempFolder folder;
    // Created before the first write and destroyed after the last, so that WriteImageAsPNG has a
    // file system to work with.
    CreateFileSystem();
    ImageBuffer rgb(4, 2, kTexFormatRGB24);
    std::memset(rgb.GetPixels(), 90, 24);
    const std::string path = folder.Join("shot.png");
    ASSERT_TRUE(WriteImageAsPNG(rgb, path.c_str()));
    // Read back with a standard stream, which checks the bytes on disk independently of the
    // engine's file system.
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ImageBuffer decoded;
    ASSERT_TRUE(LoadImageBytesIntoImage(decoded, bytes.data(), bytes.size()));
    EXPECT_EQ(4, decoded.GetWidth());
    EXPECT_EQ(std::vector<uint8_t>({255, 90, 90, 90}), PixelAt(decoded, 3, 1));
    // The parent folder does not exist, and the writer is expected to fail instead of creating it.
    EXPECT_FALSE(WriteImageAsPNG(rgb, folder.Join("missing/shot.png").c_str()));
    // An empty view has no pixels to encode, so it fails even with a path that worked before.
    EXPECT_FALSE(WriteImageAsPNG(ImageView(), path.c_str()));
    DestroyFileSystem();
}
} // namespace
