#include "Runtime/Textures/Image/ImageDecoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <png.h>

// ---------------------------------------------------------------------------------------------
// Base

size_t ImageDecoder::ReadFromMemory(void* userData, void* destination, size_t byteCount)
{
    ImageDecoder* self = (ImageDecoder*)userData;
    const size_t count = byteCount < self->m_SourceRemaining ? byteCount : self->m_SourceRemaining;
    std::memcpy(destination, self->m_Source, count);
    self->m_Source += count;
    self->m_SourceRemaining -= (uint32_t)count;
    return count;
}

void ImageDecoder::SetReadFunction(void* userData, ReadFunction read)
{
    m_ReadUserData = userData;
    m_Read = read;
    ReadHeader();
}

void ImageDecoder::SetSourceBytes(const void* bytes, uint32_t size)
{
    if (bytes == nullptr)
    {
        Fail("no image bytes");
        return;
    }
    m_Source = (const uint8_t*)bytes;
    m_SourceRemaining = size;
    m_SourceSize = size;
    SetReadFunction(this, &ReadFromMemory);
}

void ImageDecoder::Fail(const char* reason)
{
    if (!m_Failed)
        snprintf(m_Reason, sizeof(m_Reason), "%s", reason);
    m_Failed = true;
    m_Width = 0;
    m_Height = 0;
}

// ---------------------------------------------------------------------------------------------
// PNG. Functions that arm setjmp keep only plain data alive across the jump.

namespace
{
// The reason of the last libpng error; filled by the error handler before it jumps back.
struct PngErrorRecord
{
    char message[160];
    char warning[120]; // the last warning: libpng explains header refusals in warnings
};

// Warnings are not shown; the last one is kept to explain a following error.
void KeepPngWarning(png_structp png, png_const_charp message)
{
    PngErrorRecord* record = (PngErrorRecord*)png_get_error_ptr(png);
    if (record != nullptr)
        snprintf(record->warning, sizeof(record->warning), "%s", message ? message : "");
}

void ReadPngBytes(png_structp png, png_bytep destination, png_size_t length)
{
    ImageDecoder* decoder = (ImageDecoder*)png_get_io_ptr(png);
    if (decoder->ReadSource(destination, length) < length)
        png_error(png, "Read Error");
}

// Pixel bytes the compressed stream must deliver (filter bytes not counted), before our transformations.
uint64_t RawPngBytes(png_uint_32 width, png_uint_32 height, int bitDepth, int colorType)
{
    const int channels = colorType == PNG_COLOR_TYPE_RGB          ? 3
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    const uint64_t rowBits = (uint64_t)width * (uint64_t)channels * (uint64_t)bitDepth;
    return (uint64_t)height * ((rowBits + 7) / 8);
}
} // namespace

void PngDecoder::HandleError(png_struct_def* png, const char* message)
{
    PngErrorRecord* record = (PngErrorRecord*)png_get_error_ptr(png);
    if (record != nullptr)
    {
        if (record->warning[0] != '\0')
            snprintf(record->message, sizeof(record->message), "%s (%s)", message ? message : "PNG error",
                     record->warning);
        else
            snprintf(record->message, sizeof(record->message), "%s", message ? message : "PNG error");
    }
    png_longjmp(png, 1);
}

PngDecoder::~PngDecoder()
{
    Release();
}

void PngDecoder::Release()
{
    delete[] m_Rows;
    m_Rows = nullptr;
    if (m_Png != nullptr)
    {
        PngErrorRecord* record = (PngErrorRecord*)png_get_error_ptr(m_Png);
        png_destroy_read_struct(&m_Png, m_Info ? &m_Info : nullptr, nullptr);
        delete record;
    }
    m_Png = nullptr;
    m_Info = nullptr;
}

void PngDecoder::FailAndRelease(const char* reason)
{
    Fail(reason);
    Release();
}

void PngDecoder::ReadHeader()
{
    PngErrorRecord* record = new (std::nothrow) PngErrorRecord();
    if (record == nullptr)
    {
        Fail("out of memory");
        return;
    }
    m_Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, record, &HandleError, &KeepPngWarning);
    if (m_Png == nullptr)
    {
        delete record;
        Fail("could not create the PNG reader");
        return;
    }
    m_Info = png_create_info_struct(m_Png);
    if (m_Info == nullptr)
    {
        FailAndRelease("could not create the PNG reader");
        return;
    }
    if (setjmp(png_jmpbuf(m_Png)))
    {
        char reason[sizeof(record->message)];
        std::memcpy(reason, record->message, sizeof(reason));
        FailAndRelease(reason);
        return;
    }
    // Sides above the limit are refused by libpng while it reads the header, before any rows exist.
    png_set_user_limits(m_Png, kMaxDecodedImageSide, kMaxDecodedImageSide);
    png_set_chunk_malloc_max(m_Png, PNG_USER_CHUNK_MALLOC_MAX);
    // libpng drops an ancillary chunk with a bad CRC with only a warning, and a dropped tRNS or gAMA
    // changes the picture: a bad CRC fails the file whatever the chunk, as it does for critical ones.
    if (m_ReportCRCErrors)
        png_set_crc_action(m_Png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
    else
        png_set_crc_action(m_Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_read_fn(m_Png, this, &ReadPngBytes);
    png_read_info(m_Png, m_Info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(m_Png, m_Info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    // Deflate expands at most 1032 times: a header that promises more rows than the input can hold
    // is refused before the pixels are allocated.
    if (RawPngBytes(width, height, bitDepth, colorType) > (uint64_t)GetSourceSize() * 1032 + 65536)
    {
        FailAndRelease("the image size in the PNG header does not fit the file size");
        return;
    }
    m_Width = (int32_t)width;
    m_Height = (int32_t)height;
}

void PngDecoder::Decode(uint8_t* pixels, int32_t rowBytes, bool flipVertically, TextureFormat textureFormat)
{
    if (m_Failed || m_Png == nullptr)
        return;
    if (pixels == nullptr || rowBytes < m_Width * 4)
    {
        FailAndRelease("no room for the decoded pixels");
        return;
    }
    if (textureFormat != kTexFormatBGRA32 && textureFormat != kTexFormatARGB32 &&
        textureFormat != kTexFormatRGBA32)
    {
        FailAndRelease("unsupported target format for PNG decoding");
        return;
    }
    const int32_t height = m_Height;
    m_Rows = new (std::nothrow) uint8_t*[(size_t)height];
    if (m_Rows == nullptr)
    {
        FailAndRelease("out of memory");
        return;
    }
    for (int32_t i = 0; i < height; ++i)
        m_Rows[i] = pixels + (int64_t)rowBytes * (flipVertically ? height - 1 - i : i);

    PngErrorRecord* record = (PngErrorRecord*)png_get_error_ptr(m_Png);
    if (setjmp(png_jmpbuf(m_Png)))
    {
        char reason[sizeof(record->message)];
        std::memcpy(reason, record->message, sizeof(reason));
        FailAndRelease(reason);
        return;
    }
    const int colorType = png_get_color_type(m_Png, m_Info);
    const int bitDepth = png_get_bit_depth(m_Png, m_Info);
    const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (textureFormat == kTexFormatBGRA32)
    {
        png_set_bgr(m_Png);
        if (!hasAlpha)
            png_set_add_alpha(m_Png, 0xFF, PNG_FILLER_AFTER);
    }
    else if (textureFormat == kTexFormatARGB32)
    {
        if (!hasAlpha)
            png_set_add_alpha(m_Png, 0xFF, PNG_FILLER_BEFORE);
        png_set_swap_alpha(m_Png);
    }
    else if (!hasAlpha)
        png_set_add_alpha(m_Png, 0xFF, PNG_FILLER_AFTER);
    png_set_strip_16(m_Png);
    png_set_packing(m_Png);
    if (!m_ReportCRCErrors)
        png_set_crc_action(m_Png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(m_Png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(m_Png);
    if (png_get_valid(m_Png, m_Info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(m_Png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(m_Png);
    double fileGamma = 0.0;
    if (png_get_gAMA(m_Png, m_Info, &fileGamma))
        png_set_gamma(m_Png, 2.0, fileGamma);
    const int passes = png_set_interlace_handling(m_Png);
    png_read_update_info(m_Png, m_Info);
    if (png_get_rowbytes(m_Png, m_Info) != (png_size_t)m_Width * 4)
        png_error(m_Png, "unexpected PNG row layout");
    for (int pass = 0; pass < passes; ++pass)
        png_read_rows(m_Png, m_Rows, nullptr, (png_uint_32)height);
    png_read_end(m_Png, nullptr);
    delete[] m_Rows;
    m_Rows = nullptr;
}

// ---------------------------------------------------------------------------------------------
// JPEG

namespace
{
constexpr size_t kJpegBufferSize = 65536;

struct JpegError
{
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct JpegSource
{
    jpeg_source_mgr manager;
    ImageDecoder* decoder;
    size_t (*read)(ImageDecoder*, void*, size_t);
    JOCTET buffer[kJpegBufferSize + 2];
};

void ExitWithJump(j_common_ptr info)
{
    JpegError* error = (JpegError*)info->err;
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

void DiscardJpegMessage(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}

void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info)
{
    JpegSource* source = (JpegSource*)info->src;
    size_t count = source->read(source->decoder, source->buffer, kJpegBufferSize);
    if (count < kJpegBufferSize)
    {
        // A short stream ends with an end-of-image marker.
        source->buffer[count++] = 0xFF;
        source->buffer[count++] = JPEG_EOI;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = count;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    JpegSource* source = (JpegSource*)info->src;
    size_t remaining = (size_t)count;
    while (remaining > source->manager.bytes_in_buffer)
    {
        remaining -= source->manager.bytes_in_buffer;
        FillInputBuffer(info);
    }
    source->manager.next_input_byte += remaining;
    source->manager.bytes_in_buffer -= remaining;
}
} // namespace

// Every scan of a multi-scan file is a pass over its blocks even when it carries no data, so a small
// file of many empty scans would cost time growing with the square of its size. The scans of a file
// and the blocks all its scans visit, in whole passes over the image, are capped.
constexpr int kMaxJpegScans = 128;
constexpr uint64_t kMaxJpegScanPasses = 32;

struct JpegDecoder::State
{
    jpeg_decompress_struct info;
    JpegError error;
    jpeg_progress_mgr progress;
    // The scan last counted and the blocks of the scans so far.
    int countedScan;
    uint64_t scanBlocks;
    bool created;
    // The decode request, kept here so nothing the jump returns to lives in registers.
    uint8_t* pixels;
    int64_t rowBytes;
    bool flip;
};

JpegDecoder::~JpegDecoder()
{
    Release();
}

void JpegDecoder::Release()
{
    if (m_State == nullptr)
        return;
    if (m_State->created)
        jpeg_destroy_decompress(&m_State->info);
    std::free(m_State);
    m_State = nullptr;
}

void JpegDecoder::FailAndRelease(const char* reason)
{
    Fail(reason);
    Release();
}

static size_t PullJpegBytes(ImageDecoder* decoder, void* destination, size_t count)
{
    return decoder->ReadSource(destination, count);
}

// Called before every step of the input; a scan is counted once its header was read (the library
// has set up its MCU counts then). Refusing jumps back like a library error, with the reason.
void JpegDecoder::LimitScans(jpeg_common_struct* common)
{
    State* state = (State*)common->client_data;
    jpeg_decompress_struct& info = state->info;
    if (info.input_scan_number == state->countedScan || info.comps_in_scan <= 0)
        return;
    state->countedScan = info.input_scan_number;
    state->scanBlocks += (uint64_t)info.MCUs_per_row * info.MCU_rows_in_scan * (uint64_t)info.blocks_in_MCU;
    uint64_t imageBlocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        imageBlocks += (uint64_t)info.comp_info[c].width_in_blocks * info.comp_info[c].height_in_blocks;
    const char* refusal = nullptr;
    if (info.input_scan_number > kMaxJpegScans)
        refusal = "the JPEG file has more than 128 scans";
    else if (state->scanBlocks > imageBlocks * kMaxJpegScanPasses)
        refusal = "the scans of the JPEG file decode more than 32 times the image's blocks";
    if (refusal != nullptr)
    {
        snprintf(state->error.message, sizeof(state->error.message), "%s", refusal);
        longjmp(state->error.jump, 1);
    }
}

void JpegDecoder::ReadHeader()
{
    m_State = (State*)std::calloc(1, sizeof(State));
    if (m_State == nullptr)
    {
        Fail("out of memory");
        return;
    }
    State* state = m_State;
    state->info.err = jpeg_std_error(&state->error.manager);
    state->error.manager.error_exit = &ExitWithJump;
    state->error.manager.output_message = &DiscardJpegMessage;
    if (setjmp(state->error.jump))
    {
        char reason[JMSG_LENGTH_MAX];
        std::memcpy(reason, state->error.message, sizeof(reason));
        FailAndRelease(reason);
        return;
    }
    jpeg_CreateDecompress(&state->info, 62, sizeof(state->info));
    state->created = true;
    state->info.client_data = state;
    state->progress.progress_monitor = &LimitScans;
    state->info.progress = &state->progress;
    JpegSource* source = (JpegSource*)(*state->info.mem->alloc_small)((j_common_ptr)&state->info,
                                                                      JPOOL_PERMANENT, sizeof(JpegSource));
    source->decoder = this;
    source->read = &PullJpegBytes;
    source->manager.init_source = &InitSource;
    source->manager.fill_input_buffer = &FillInputBuffer;
    source->manager.skip_input_data = &SkipInputData;
    source->manager.resync_to_restart = &jpeg_resync_to_restart;
    source->manager.term_source = &TermSource;
    state->info.src = &source->manager;
    FillInputBuffer(&state->info);
    if (jpeg_read_header(&state->info, TRUE) != JPEG_HEADER_OK || state->info.image_height == 0)
    {
        FailAndRelease("not a complete JPEG image header");
        return;
    }
    if (state->info.image_width > (JDIMENSION)kMaxDecodedImageSide ||
        state->info.image_height > (JDIMENSION)kMaxDecodedImageSide)
    {
        FailAndRelease("the JPEG image is larger than 16384 pixels on a side");
        return;
    }
    // A truncated stream decodes to the full size, so a few header bytes could ask for a huge
    // picture. Huffman coding spends at least one bit on every block of the full-resolution
    // component, so a file holds at least one byte per eight blocks. Arithmetic coding can spend
    // less, but its files get the same allowance, so that memory stays bounded by the file size
    // (a legitimate arithmetic-coded file of a flatter picture is refused too).
    const uint64_t blocks =
        ((uint64_t)state->info.image_width + 7) / 8 * (((uint64_t)state->info.image_height + 7) / 8);
    if (blocks > (uint64_t)GetSourceSize() * 8)
    {
        FailAndRelease("the image size in the JPEG header does not fit the file size");
        return;
    }
    m_Width = (int32_t)state->info.image_width;
    m_Height = (int32_t)state->info.image_height;
}

void JpegDecoder::Decode(uint8_t* pixels, int32_t rowBytes, bool flipVertically, TextureFormat textureFormat)
{
    if (m_Failed || m_State == nullptr)
        return;
    J_COLOR_SPACE space;
    switch (textureFormat)
    {
    case kTexFormatRGB24:
        space = JCS_RGB;
        break;
    case kTexFormatRGBA32:
        space = JCS_EXT_RGBA;
        break;
    case kTexFormatARGB32:
        space = JCS_EXT_ARGB;
        break;
    case kTexFormatBGR24:
        space = JCS_EXT_BGR;
        break;
    case kTexFormatBGRA32:
        space = JCS_EXT_BGRA;
        break;
    default:
        FailAndRelease("unsupported target format for JPEG decoding");
        return;
    }
    const int32_t bytesPerPixel =
        (textureFormat == kTexFormatRGB24 || textureFormat == kTexFormatBGR24) ? 3 : 4;
    if (pixels == nullptr || rowBytes < m_Width * bytesPerPixel)
    {
        FailAndRelease("no room for the decoded pixels");
        return;
    }
    m_State->pixels = pixels;
    m_State->rowBytes = rowBytes;
    m_State->flip = flipVertically;
    m_State->info.out_color_space = space;
    ReadRows(bytesPerPixel);
}

void JpegDecoder::ReadRows(int32_t bytesPerPixel)
{
    State* const state = m_State;
    if (setjmp(state->error.jump))
    {
        char reason[JMSG_LENGTH_MAX];
        std::memcpy(reason, state->error.message, sizeof(reason));
        FailAndRelease(reason);
        return;
    }
    if (!jpeg_start_decompress(&state->info))
    {
        FailAndRelease("JPEG decompression did not start");
        return;
    }
    if ((int32_t)state->info.output_width != m_Width || (int32_t)state->info.output_height != m_Height ||
        state->info.output_components != bytesPerPixel)
    {
        FailAndRelease("unexpected JPEG output layout");
        return;
    }
    while (state->info.output_scanline < state->info.output_height)
    {
        const int64_t line = state->info.output_scanline;
        JSAMPROW row = state->pixels + state->rowBytes * (state->flip ? m_Height - 1 - line : line);
        jpeg_read_scanlines(&state->info, &row, 1);
    }
    jpeg_finish_decompress(&state->info);
    Release();
}
