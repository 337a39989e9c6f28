/*
 * Runs image bytes through the texture loader, measures time and memory, and aborts when either
 * exceeds what the input's size can justify. It also builds the inputs: valid PNG and JPEG files
 * to start from, and JPEGs that claim far more than they carry. RepairPngChunkCrcs serves mutated
 * PNGs, which would otherwise fail on a checksum before their changed data is decoded.
 */
#include "Runtime/Textures/Tests/Fuzz/ImageFuzz.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <zlib.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Tests/ImageTestFiles.h"
#include "Runtime/Textures/Texture2D.h"

ImageFuzzRun RunImageFuzzInput(const uint8_t* data, size_t size)
{
    ImageFuzzRun run;
    Texture2D* texture = VexelNew<Texture2D>(kMemTexture, kMemTexture);
    // The clock covers only the load, not the making or destruction of the texture.
    const auto start = std::chrono::steady_clock::now();
    LoadImageBytesIntoTexture(*texture, data, size, false);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (const SharedTextureData* shared = texture->GetSharedData())
    {
        run.textureBytes = shared->GetDataSize();
        run.width = shared->GetWidth();
        run.height = shared->GetHeight();
    }
    // The sizes are copied out above because the shared data may go with the texture. Cleanup
    // comes before the delete.
    texture->CleanupBeforeDestroy();
    VexelDelete(texture, kMemTexture);
    return run;
}

uint64_t ImageFuzzByteBudget(const uint8_t* data, size_t size)
{
    // The 8 x 8 placeholder, and the few bytes of slack texture data carries behind its pixels.
    constexpr uint64_t kPlaceholder = 1024;
    // This test also guards the read of data[0] below.
    if (data == nullptr || size == 0)
        return kPlaceholder;
    // JPEG: 64 RGB24 pixels for each of the eight blocks a byte may carry.
    if (data[0] == 0xFF)
        return (uint64_t)size * 8 * 64 * 3 + kPlaceholder;
    // PNG: the raw bytes deflate may give, each bit at most one ARGB32 pixel.
    return ((uint64_t)size * 1032 + 65536) * 8 * 4 + kPlaceholder;
}

int VexelFuzzImage(const uint8_t* data, size_t size)
{
    const ImageFuzzRun run = RunImageFuzzInput(data, size);
    if (run.textureBytes > ImageFuzzByteBudget(data, size) || run.seconds > kImageFuzzSecondsBudget)
    {
        std::fprintf(stderr, "image input of %zu bytes made %llu texture bytes in %.3f s\n", size,
                     (unsigned long long)run.textureBytes, run.seconds);
        std::abort();
    }
    return 0;
}

void RepairPngChunkCrcs(std::vector<uint8_t>& png)
{
    // Chunks start after the 8-byte PNG signature.
    size_t at = 8;
    // 12 is the length, type and CRC fields of four bytes each, the least a chunk can take. It
    // also keeps the subtraction below from wrapping.
    while (at + 12 <= png.size())
    {
        const uint32_t length =
            (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 | png[at + 3];
        // Comparing with the bytes left avoids an overflowing sum. A damaged length ends the walk,
        // and the chunks from there on keep their old CRCs.
        if (length > png.size() - at - 12)
            return;
        // A PNG chunk's CRC covers type and data but not the length, hence the offset of 4.
        FixPngChunkCrc(png, at + 4);
        at += 12 + length;
    }
}

std::vector<std::vector<uint8_t>> MakeImageFuzzCorpus()
{
    std::vector<std::vector<uint8_t>> corpus;
    const struct
    {
        int32_t width, height;
        TextureFormat format;
    } shapes[] = {{1, 1, kTexFormatRGBA32}, {7, 5, kTexFormatRGBA32},  {16, 16, kTexFormatRGB24},
                  {3, 9, kTexFormatAlpha8}, {12, 4, kTexFormatRGB565}, {32, 2, kTexFormatARGB32}};
    for (const auto& shape : shapes)
    {
        ImageBuffer image(shape.width, shape.height, shape.format);
        const int32_t bytes = image.GetRowBytes() * shape.height;
        for (int32_t i = 0; i < bytes; ++i)
            image.GetPixels()[i] = (uint8_t)(i * 31 + (i / 7) * 3);
        dynamic_array<uint8_t> png(kMemTempAlloc);
        EncodeImageToPNG(image, png);
        corpus.emplace_back(png.begin(), png.end());
    }
    TestPngOptions palette;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Two entries for three colours: PNG lets the list be shorter than the palette, and the last
    // colour stays opaque.
    palette.transparency = {0, 128};
    corpus.push_back(MakeTestPng(4, 2, {{0, 1, 2, 0}, {2, 1, 0, 1}}, palette));
    TestPngOptions interlaced;
    interlaced.colorType = PNG_COLOR_TYPE_GRAY;
    interlaced.interlaced = true;
    interlaced.gamma = 0.45455;
    // At 9 x 9 the image is one pixel larger than the 8 x 8 interlacing pattern each way, so all
    // seven passes have pixels and the pattern's edge is crossed.
    std::vector<std::vector<uint8_t>> rows(9, std::vector<uint8_t>(9));
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            rows[y][x] = (uint8_t)(x * 28 + y);
    corpus.push_back(MakeTestPng(9, 9, rows, interlaced));
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = (uint8_t)(i * 5);
    corpus.push_back(MakeTestJpeg(16, 16, rgb, 80));
    return corpus;
}

std::vector<std::vector<uint8_t>> MakeImageFuzzBudgetCases()
{
    std::vector<std::vector<uint8_t>> cases;
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = (uint8_t)(i * 5 + (i >> 5));
    // Empty scans: the header of a luma scan again and again, no data after any of them, over a
    // claimed 3072 x 3072 picture that the file's size allows.
    TestJpegOptions progressive;
    progressive.progressive = true;
    std::vector<uint8_t> jpeg = MakeTestJpeg(16, 16, rgb, 80, progressive);
    size_t scan = 0;
    // Matches a scan marker, skips its two length bytes, then wants one component with ID 1. Later
    // matches overwrite earlier ones, so the last such scan is used.
    for (size_t i = 0; i + 5 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA && jpeg[i + 4] == 1 && jpeg[i + 5] == 1)
            scan = i;
    // Offset 0 holds the start-of-image marker, so 0 can mean that no scan was found; the case is
    // then left out.
    if (scan != 0)
    {
        // The stored length counts its own two bytes but not the marker. A one-component header
        // has length 8, so 10 bytes are copied each time and 6000 copies add 60000.
        const size_t header = 2 + ((size_t)jpeg[scan + 2] << 8 | jpeg[scan + 3]);
        // Drops the end-of-image marker, which is put back after the repeated headers.
        std::vector<uint8_t> empty(jpeg.begin(), jpeg.end() - 2);
        for (int i = 0; i < 6000; ++i)
            empty.insert(empty.end(), jpeg.begin() + (long)scan, jpeg.begin() + (long)(scan + header));
        empty.push_back(0xFF);
        empty.push_back(0xD9);
        SetJpegFrameSize(empty, 3072, 3072);
        cases.push_back(empty);
    }
    // A few hundred bytes claiming 2048 x 2048, in both entropy codings.
    for (bool arithmetic : {false, true})
    {
        TestJpegOptions options;
        options.arithmetic = arithmetic;
        std::vector<uint8_t> small = MakeTestJpeg(16, 16, rgb, 50, options);
        // At three bytes a pixel the claimed size would take 12582912 bytes, while a 500-byte file
        // is allowed 769024, so the loader must not allocate by the header alone.
        SetJpegFrameSize(small, 2048, 2048);
        cases.push_back(small);
    }
    return cases;
}
