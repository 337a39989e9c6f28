#include "Runtime/Textures/Tests/Fuzz/ImageFuzz.h"

#include <zlib.h>

#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Tests/ImageTestFiles.h"

int VexelFuzzImage(const uint8_t* data, size_t size)
{
    ImageBuffer image;
    LoadImageBytesIntoImage(image, data, size);
    return 0;
}

void RepairPngChunkCrcs(std::vector<uint8_t>& png)
{
    size_t at = 8;
    while (at + 12 <= png.size())
    {
        const uint32_t length =
            (uint32_t)png[at] << 24 | (uint32_t)png[at + 1] << 16 | (uint32_t)png[at + 2] << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            return;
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
    palette.transparency = {0, 128};
    corpus.push_back(MakeTestPng(4, 2, {{0, 1, 2, 0}, {2, 1, 0, 1}}, palette));
    TestPngOptions interlaced;
    interlaced.colorType = PNG_COLOR_TYPE_GRAY;
    interlaced.interlaced = true;
    interlaced.gamma = 0.45455;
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
