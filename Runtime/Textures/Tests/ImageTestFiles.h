#pragma once
// Small PNG and JPEG files made in the tests with libpng and libjpeg-turbo's own writers, for the
// cases our encoder does not write (palettes, grey, 16 bits, gamma, interlacing, JPEG).
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

struct TestPngOptions
{
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    double gamma = 0.0; // written as a gAMA chunk when non-zero
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency; // tRNS for palette images
};

inline void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    std::vector<uint8_t>* out = (std::vector<uint8_t>*)png_get_io_ptr(png);
    out->insert(out->end(), data, data + length);
}

inline void FlushNothing(png_structp) {}

// rows: the file's rows top first, each in the colour type's own packed layout.
inline std::vector<uint8_t> MakeTestPng(uint32_t width, uint32_t height,
                                        const std::vector<std::vector<uint8_t>>& rows,
                                        const TestPngOptions& options)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, &AppendPngBytes, &FlushNothing);
    png_set_IHDR(png, info, width, height, options.bitDepth, options.colorType,
                 options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!options.palette.empty())
        png_set_PLTE(png, info, options.palette.data(), (int)options.palette.size());
    if (!options.transparency.empty())
        png_set_tRNS(png, info, options.transparency.data(), (int)options.transparency.size(), nullptr);
    if (options.gamma != 0.0)
        png_set_gAMA(png, info, options.gamma);
    png_write_info(png, info);
    if (options.bitDepth == 16)
        png_set_swap(png); // rows are given little-endian
    std::vector<png_bytep> pointers;
    for (const std::vector<uint8_t>& row : rows)
        pointers.push_back((png_bytep)row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Rewrites the CRC of the chunk whose type starts at typeOffset (4 bytes after its length).
inline void FixPngChunkCrc(std::vector<uint8_t>& png, size_t typeOffset)
{
    const uint32_t length = (uint32_t)png[typeOffset - 4] << 24 | (uint32_t)png[typeOffset - 3] << 16 |
                            (uint32_t)png[typeOffset - 2] << 8 | png[typeOffset - 1];
    const uint32_t crc = (uint32_t)crc32(0, png.data() + typeOffset, 4 + length);
    const size_t at = typeOffset + 4 + length;
    for (int i = 0; i < 4; ++i)
        png[at + i] = (uint8_t)(crc >> (24 - 8 * i));
}

// The IHDR's width and height set to other values, with a valid CRC.
inline void SetPngHeaderSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height)
{
    for (int i = 0; i < 4; ++i)
    {
        png[16 + i] = (uint8_t)(width >> (24 - 8 * i));
        png[20 + i] = (uint8_t)(height >> (24 - 8 * i));
    }
    FixPngChunkCrc(png, 12);
}

struct TestJpegError
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

inline void TestJpegExit(j_common_ptr info)
{
    longjmp(((TestJpegError*)info->err)->jump, 1);
}

struct TestJpegOptions
{
    bool progressive = false;
    bool arithmetic = false;
};

// rgb: top row first, 3 bytes per pixel.
inline std::vector<uint8_t> MakeTestJpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality,
                                         const TestJpegOptions& options = TestJpegOptions())
{
    jpeg_compress_struct info;
    TestJpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &TestJpegExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&info);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&info);
    info.arith_code = options.arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = (JSAMPROW)rgb.data() + (size_t)info.next_scanline * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

// The file with one of its scans (from its start-of-scan marker to the next scan or the end) repeated
// before the end-of-image marker: a scan that repeats an earlier one decodes as a pass of its own. The
// scan is the last one, or with chromaOnly the last that codes one chroma component alone.
inline std::vector<uint8_t> RepeatJpegScan(const std::vector<uint8_t>& jpeg, int more,
                                           bool chromaOnly = false)
{
    size_t chosen = 0, end = 0;
    for (size_t i = 0; i + 5 < jpeg.size(); ++i)
    {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xDA)
            continue;
        if (!chromaOnly || (jpeg[i + 4] == 1 && jpeg[i + 5] != 1))
            chosen = i;
    }
    for (end = chosen + 2; chosen != 0 && end + 1 < jpeg.size(); ++end)
        if (jpeg[end] == 0xFF && (jpeg[end + 1] == 0xDA || jpeg[end + 1] == 0xD9))
            break;
    if (chosen == 0 || end + 1 >= jpeg.size())
        return {};
    const std::vector<uint8_t> scan(jpeg.begin() + (long)chosen, jpeg.begin() + (long)end);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.end() - 2);
    for (int i = 0; i < more; ++i)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// The start-of-frame marker's height and width set (baseline, progressive or arithmetic frames).
inline void SetJpegFrameSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF &&
            (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2 || jpeg[i + 1] == 0xC9 || jpeg[i + 1] == 0xCA))
        {
            jpeg[i + 5] = (uint8_t)(height >> 8);
            jpeg[i + 6] = (uint8_t)height;
            jpeg[i + 7] = (uint8_t)(width >> 8);
            jpeg[i + 8] = (uint8_t)width;
            return;
        }
}
