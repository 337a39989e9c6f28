// Decoding a 1024 x 1024 RGBA PNG through the engine's image-bytes loader, against libpng driven
// directly with the same transformations into the same bottom-first ARGB32 rows.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "Runtime/Textures/Image/ImageFileLoading.h"

namespace
{
// Builds one PNG in memory and decodes it repeatedly in two separate benchmarks, one through the
// engine's loader and one through libpng's row API. Both reuse their output storage between
// iterations and count decoded bytes rather than PNG bytes, so their throughput figures can be
// compared directly.
constexpr int32_t kSide = 1024;

const std::vector<uint8_t>& TestPng()
{
    static const std::vector<uint8_t> bytes = []
    {
        ImageBuffer image(kSide, kSide, kTexFormatRGBA32);
        uint32_t noise = 12345;
        for (int32_t y = 0; y < kSide; ++y)
        {
            uint8_t* row = image.GetRowPtr(y);
            for (int32_t x = 0; x < kSide; ++x)
            {
                noise = noise * 1664525u + 1013904223u;
                row[x * 4 + 0] = (uint8_t)(x / 4);
                row[x * 4 + 1] = (uint8_t)(y / 4);
                // The sum reaches 2046 / 8 = 255 before up to 7 of noise is added, so the cast can
                // wrap: 255 + 3 is stored as 2. The noise keeps the channel from being a pure
                // gradient.
                row[x * 4 + 2] = (uint8_t)((x + y) / 8 + (noise >> 29));
                // Alpha falls from 255 to 192 at the far corner, where 1023 * 1023 >> 14 is 63.
                row[x * 4 + 3] = (uint8_t)(255 - ((x * y) >> 14));
            }
        }
        dynamic_array<uint8_t> png(kMemTempAlloc);
        EncodeImageToPNG(image, png);
        return std::vector<uint8_t>(png.begin(), png.end());
    }();
    return bytes;
}

void EngineLoader(benchmark::State& state)
{
    const std::vector<uint8_t>& png = TestPng();
    ImageBuffer image;
    for (auto _ : state)
    {
        const bool ok = LoadImageBytesIntoImage(image, png.data(), png.size());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(image.GetPixels());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kSide * kSide * 4);
}
BENCHMARK(EngineLoader)->Unit(benchmark::kMillisecond);

// A cursor over bytes it doesn't own; they must outlive the decode.
struct MemoryReader
{
    const uint8_t* data;
    size_t remaining;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    MemoryReader* reader = (MemoryReader*)png_get_io_ptr(png);
    // png_error jumps back to the setjmp point and doesn't return, so the copy below runs only
    // when enough bytes remain.
    if (length > reader->remaining)
        png_error(png, "Read Error");
    std::memcpy(out, reader->data, length);
    reader->data += length;
    reader->remaining -= length;
}

// The caller supplies width * 4 * height bytes of pixels and one row pointer per image row; the
// dimensions come from the PNG header.
bool DecodeWithLibpng(const std::vector<uint8_t>& bytes, uint8_t* pixels, png_bytep* rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader = {bytes.data(), bytes.size()};
    // libpng reports errors by jumping here with a non-zero value, so this must be set before the
    // first read.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, &ReadFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    // Not taken for a PNG that already carries an alpha channel.
    if (!(colorType & PNG_COLOR_MASK_ALPHA))
        png_set_add_alpha(png, 0xFF, PNG_FILLER_BEFORE);
    // Moves alpha in front of the colours, turning RGBA into ARGB.
    png_set_swap_alpha(png);
    png_set_strip_16(png);
    png_set_packing(png);
    const int passes = png_set_interlace_handling(png);
    // Applies the transformations requested above to the row layout, so they must all be set
    // before this call.
    png_read_update_info(png, info);
    // Points PNG row 0 at the last row in memory, giving bottom-first output without a separate
    // flip. With 1024 rows, row 0 starts at byte 1023 * 4096 and row 1023 at byte 0.
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = pixels + (size_t)width * 4 * (height - 1 - i);
    // One pass for a plain PNG, seven for an interlaced one; each pass revisits the same rows to
    // fill in more pixels.
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(png, rows, nullptr, height);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

void LibpngDirect(benchmark::State& state)
{
    const std::vector<uint8_t>& png = TestPng();
    std::vector<uint8_t> pixels((size_t)kSide * kSide * 4);
    std::vector<png_bytep> rows(kSide);
    for (auto _ : state)
    {
        const bool ok = DecodeWithLibpng(png, pixels.data(), rows.data());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kSide * kSide * 4);
}
BENCHMARK(LibpngDirect)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
