/*
 * Turns image bytes into pixels and pixels into PNG bytes. For decoding, DecodeImageBytes picks a
 * decoder by the first byte, DecodeWith reads the header, asks the target for memory of that shape
 * and has the decoder write into it; LoadImageBytesIntoImage supplies a buffer as the target and
 * falls back to a placeholder picture. For encoding, EncodePNG feeds rows to libpng, which hands
 * its output to a callback, and a libpng error jumps back into EncodePNG. Both directions reverse
 * the row order, because images in memory start with the bottom row and the files with the top
 * row.
 */
#include "Runtime/Textures/Image/ImageFileLoading.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Textures/Image/ImageDecoder.h"

namespace
{
constexpr uint8_t W[3] = {255, 255, 255};
constexpr uint8_t R[3] = {255, 0, 0};

// Runs at compile time, so the picture can be written as text and still end up as constant bytes.
struct PlaceholderBuilder
{
    uint8_t pixels[192];
    constexpr PlaceholderBuilder() : pixels()
    {
        // Top row first as it is seen; stored bottom row first.
        const char* rows[8] = {"WWRRRRWW", "WRRWWRRW", "WRRWWRRW", "WWWWRRWW",
                               "WWWRRWWW", "WWWWWWWW", "WWWRRWWW", "WWWRRWWW"};
        for (int seen = 0; seen < 8; ++seen)
        {
            // The first line seen (0) goes to stored row 7. Its 'R' at x = 2 therefore lands in
            // bytes (7 * 8 + 2) * 3 = 174 to 176 as 255, 0, 0.
            const int row = 7 - seen;
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 3; ++c)
                    pixels[(row * 8 + x) * 3 + c] = rows[seen][x] == 'R' ? R[c] : W[c];
        }
    }
};

constexpr PlaceholderBuilder kPlaceholder;

bool DecodeWith(ImageDecoder& decoder, ImageDecodeTarget& target, const void* bytes, size_t size,
                TextureFormat format, const char* kind)
{
    // The cast loses nothing because DecodeImageBytes has refused sizes above UINT32_MAX. The call
    // also reads the header, so the width and height are known before the target is asked for
    // memory.
    decoder.SetSourceBytes(bytes, (uint32_t)size);
    if (decoder.HasFailed())
    {
        ErrorString(
            FormatString("Could not decode the %s image: %s", kind, decoder.GetFailureReason()).c_str());
        return false;
    }
    ImageView view;
    // Nothing is logged here, since a target that refuses gives its own reason.
    if (!target.PrepareImage(decoder.GetWidth(), decoder.GetHeight(), format, view) || view.IsEmpty())
        return false;
    decoder.Decode(view.GetPixels(), view.GetRowBytes(), true, format);
    // The flag is tested a second time because a good header says nothing about the pixel data. By
    // now some rows may already be written.
    if (decoder.HasFailed())
    {
        ErrorString(
            FormatString("Could not decode the %s image: %s", kind, decoder.GetFailureReason()).c_str());
        return false;
    }
    return true;
}

// Holds only a reference, so the image must outlive the target.
class ImageBufferTarget : public ImageDecodeTarget
{
public:
    explicit ImageBufferTarget(ImageBuffer& image) : m_Image(image) {}
    bool PrepareImage(int32_t width, int32_t height, TextureFormat format, ImageView& view) override
    {
        // The size comes from the file's header, so it is bounded before it decides how much
        // memory is requested.
        if (width <= 0 || height <= 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        {
            ErrorString(FormatString("Image size %d x %d is outside 1 to %d", width, height, kMaxTextureSide)
                            .c_str());
            return false;
        }
        m_Image.Reallocate(width, height, format, false);
        if (m_Image.IsEmpty())
        {
            ErrorString(FormatString("Out of memory for a %d x %d image", width, height).c_str());
            return false;
        }
        // The view refers to the image's own pixels, so the decoder writes straight into the image
        // and no copy follows.
        view = m_Image;
        return true;
    }

private:
    ImageBuffer& m_Image;
};

bool AppendToArray(void* userData, const void* bytes, size_t count)
{
    dynamic_array<uint8_t>& out = *(dynamic_array<uint8_t>*)userData;
    const size_t needed = out.size() + count;
    if (needed > out.capacity())
    {
        // Growth is by half or to the needed size, whichever is larger. With capacity 4096,
        // needing 4200 bytes reserves 6144, while needing 9000 reserves exactly 9000.
        const size_t grown = out.capacity() + out.capacity() / 2;
        out.reserve(needed > grown ? needed : grown);
    }
    const size_t at = out.size();
    out.resize_uninitialized(needed);
    std::memcpy(out.data() + at, bytes, count);
    return true;
}

struct PngWriteContext
{
    void* userData;
    PNGWriteFunction write;
};

void WritePngBytes(png_structp png, png_bytep data, png_size_t length)
{
    PngWriteContext* context = (PngWriteContext*)png_get_io_ptr(png);
    // libpng's write callback has no result, so a refusal by the receiver is raised as a libpng
    // error. That ends in FailPngWrite and makes EncodePNG return false.
    if (!context->write(context->userData, data, length))
        png_error(png, "Write Error");
}

// Must be given although it does nothing: with a null flush function libpng would use its default,
// which treats the io pointer as a FILE.
void FlushPng(png_structp) {}

// Replaces libpng's default handler, which prints warnings to stderr.
void IgnorePngWarning(png_structp, png_const_charp) {}

// An error handler must not return to libpng, so this jumps to the setjmp in EncodePNG. The
// message is dropped and the caller sees only false.
void FailPngWrite(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
} // namespace

// The macros expand to 3 * 64 = 192 constant elements. As a constant initialiser, the array is
// filled before any dynamic initialiser runs.
const uint8_t kImagePlaceholderRGB24[192] = {
#define VEXEL_P(i) kPlaceholder.pixels[i]
#define VEXEL_P8(i)                                                                                          \
    VEXEL_P(i), VEXEL_P(i + 1), VEXEL_P(i + 2), VEXEL_P(i + 3), VEXEL_P(i + 4), VEXEL_P(i + 5),              \
        VEXEL_P(i + 6), VEXEL_P(i + 7)
#define VEXEL_P64(i)                                                                                         \
    VEXEL_P8(i), VEXEL_P8(i + 8), VEXEL_P8(i + 16), VEXEL_P8(i + 24), VEXEL_P8(i + 32), VEXEL_P8(i + 40),    \
        VEXEL_P8(i + 48), VEXEL_P8(i + 56)
    VEXEL_P64(0), VEXEL_P64(64), VEXEL_P64(128)
#undef VEXEL_P64
#undef VEXEL_P8
#undef VEXEL_P
};

bool DecodeImageBytes(ImageDecodeTarget& target, const void* bytes, size_t size)
{
    if (bytes == nullptr || size == 0)
    {
        ErrorString("Could not decode the image: there are no image bytes");
        return false;
    }
    // The decoders count their source bytes in 32 bits.
    if (size > UINT32_MAX)
    {
        ErrorString("Could not decode the image: the data is larger than 4 GB");
        return false;
    }
    // Only this byte chooses the decoder: 0xFF begins a JPEG marker and 137 begins the PNG
    // signature. Checking the remaining data is left to the decoder.
    const uint8_t first = *(const uint8_t*)bytes;
    if (first == 0xFF)
    {
        JpegDecoder decoder;
        return DecodeWith(decoder, target, bytes, size, kTexFormatRGB24, "JPEG");
    }
    if (first == 137)
    {
        PngDecoder decoder;
        return DecodeWith(decoder, target, bytes, size, kTexFormatARGB32, "PNG");
    }
    ErrorString("Could not decode the image: the data is neither PNG nor JPEG");
    return false;
}

bool LoadImageBytesIntoImage(ImageBuffer& image, const void* bytes, size_t size)
{
    ImageBufferTarget target(image);
    if (DecodeImageBytes(target, bytes, size))
        return true;
    // The failed decode may have changed the image's shape or filled part of it, so shape and
    // pixels are both replaced.
    image.Reallocate(kImagePlaceholderSize, kImagePlaceholderSize, kTexFormatRGB24, false);
    // One block copy needs the 24-byte rows to follow each other without gaps. If the allocation
    // failed, the image stays empty.
    if (!image.IsEmpty())
        std::memcpy(image.GetPixels(), kImagePlaceholderRGB24, sizeof(kImagePlaceholderRGB24));
    return false;
}

bool EncodePNG(const void* pixels, int32_t width, int32_t height, int32_t rowBytes,
               TextureFormat textureFormat, void* userData, PNGWriteFunction write)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || write == nullptr)
        return false;
    const int32_t bytesPerPixel = textureFormat == kTexFormatRGB24 ? 3 : 4;
    // Computed in 64 bits so a large width cannot overflow. A width of 100 in RGBA needs at least
    // 400 bytes per row; padded rows pass, and zero or negative strides are refused.
    if ((int64_t)rowBytes < (int64_t)width * bytesPerPixel)
        return false;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &FailPngWrite, &IgnorePngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    PngWriteContext context = {userData, write};
    // Any libpng error below resumes here with a nonzero result. png, info and context are set
    // before this point and not changed until the final cleanup, so they still hold valid values
    // after the jump.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &context, &WritePngBytes, &FlushPng);
    // Level 1 is zlib's fastest compression, trading file size for time.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                 textureFormat == kTexFormatRGB24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Starts at the last row and steps backwards. With 3 rows of 400 bytes, the offsets written
    // are 800, 400 and 0.
    const uint8_t* last = (const uint8_t*)pixels + (int64_t)rowBytes * (height - 1);
    for (int32_t row = 0; row < height; ++row)
        png_write_row(png, last - (int64_t)rowBytes * row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool EncodeImageToPNG(const ImageView& image, dynamic_array<uint8_t>& out)
{
    if (image.IsEmpty())
        return false;
    const TextureFormat format =
        HasAlphaTextureFormat(image.GetFormat()) ? kTexFormatRGBA32 : kTexFormatRGB24;
    // Declared outside the branch because source may point to it until EncodePNG has finished.
    ImageBuffer converted;
    const ImageView* source = &image;
    if (image.GetFormat() != format)
    {
        converted.Reallocate(image.GetWidth(), image.GetHeight(), format, true);
        if (converted.IsEmpty())
            return false;
        converted.Blit(image, 0);
        source = &converted;
    }
    // libpng delivers its output in many pieces, some only a few bytes long. Starting with 4096
    // bytes avoids a reallocation for each of the first ones.
    if (out.capacity() < 4096)
        out.reserve(4096);
    EncodePNG(source->GetPixels(), source->GetWidth(), source->GetHeight(), source->GetRowBytes(), format,
              &out, &AppendToArray);
    return !out.empty();
}

bool WriteImageAsPNG(const ImageView& image, const char* path)
{
    // The PNG is built in memory first, so the file is not touched when the encoder returns false.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!EncodeImageToPNG(image, bytes))
        return false;
    return WriteBytesToFile(bytes.data(), bytes.size(), path);
}
