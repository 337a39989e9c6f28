/*
 * Wraps raw pixel memory as views and owning buffers, and turns single pixels or rectangles of
 * many formats into colours. Drawing work is handed on: a view becomes a BlitterImage for Blitter,
 * while modes 3 and up go to ResampleImage. A null pixel pointer is the one mark of an empty
 * image, so a buffer can carry a size and format and still be empty. The two pixel readers call
 * each other, each passing on the formats the other decodes itself. GetImagePixels32 builds on
 * them for plain formats and on DecompressPVRTC for block-compressed ones.
 */
#include "Runtime/GfxTypes/ImageView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxTypes/Blitter.h"
#include "Runtime/GfxTypes/ImageResample.h"
#include "Runtime/GfxTypes/PVRTCDecompressor.h"

const char* const kUnsupportedTextureFormatMessage =
    "Unsupported texture format - needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8, RGBAFloat, RGBAHalf or "
    "one "
    "of supported compressed formats.";

bool IsImageViewFormat(TextureFormat format)
{
    return (format >= 1 && format <= 8) || (format >= 13 && format <= 21) || format == 23 ||
           format == kTexFormatABGR32Image;
}

int32_t GetImageBytesPerPixel(TextureFormat format)
{
    return format == kTexFormatABGR32Image ? 4 : GetBytesFromTextureFormat(format);
}

// An empty view gives a default BlitterImage, so the stale size or format of a view without pixels
// does not reach Blitter.
static BlitterImage ToBlitterImage(const ImageView& view)
{
    BlitterImage image;
    if (view.IsEmpty())
        return image;
    image.width = (uint64_t)view.GetWidth();
    image.height = (uint64_t)view.GetHeight();
    // Going through int64 keeps the sign of the pitch when it is widened to the unsigned field.
    image.rowBytes = (uint64_t)(int64_t)view.GetRowBytes();
    image.format = TextureFormatToPixelFormat(view.GetFormat());
    image.pixels = view.GetPixels();
    return image;
}

ImageView::ImageView(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, void* pixels)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
    // The size, pitch and format are kept even when the shape is refused; only m_Pixels stays
    // null, and that is what IsEmpty tests.
    if (pixels != nullptr && width > 0 && height > 0 && format > 0 && IsImageViewFormat(format))
        m_Pixels = (uint8_t*)pixels;
}

void ImageView::Blit(const ImageView& source, int32_t mode)
{
    Blit(source, false, mode);
}

void ImageView::Blit(const ImageView& source, bool sRGB, int32_t mode)
{
    if (IsEmpty() || source.IsEmpty())
        return;
    if (mode >= 3)
    {
        ResampleImage(*this, source, sRGB);
        return;
    }
    // Modes 3 and up have already returned, so Blitter receives 0, 1 or 2; negative modes count as
    // a plain copy.
    Blitter::Blit(ToBlitterImage(*this), ToBlitterImage(source), mode < 0 ? 0 : mode);
}

void ImageView::BlitAt(int32_t x, int32_t y, const ImageView& source)
{
    Blitter::BlitAt(ToBlitterImage(*this), x, y, ToBlitterImage(source));
}

// The result shares this view's pixels and row pitch, so writing to it changes this image, and it
// must not outlive the memory behind it.
ImageView ImageView::Crop(int32_t x, int32_t y, int32_t width, int32_t height) const
{
    if (IsEmpty())
        return ImageView(0, 0, 0, m_Format, nullptr);
    // The start is clamped first and the size is then cut at the far edge. On an 8-wide image, x 6
    // with width 5 gives left 6 and w min(11, 8) - 6 = 2. The sums are 64-bit, so a huge width
    // cannot overflow.
    const int64_t left = x < 0 ? 0 : std::min(x, m_Width);
    const int64_t top = y < 0 ? 0 : std::min(y, m_Height);
    const int64_t w = std::max<int64_t>(std::min<int64_t>(left + width, m_Width) - left, 0);
    const int64_t h = std::max<int64_t>(std::min<int64_t>(top + height, m_Height) - top, 0);
    uint8_t* start = m_Pixels + top * m_RowBytes + left * GetImageBytesPerPixel(m_Format);
    // A crop with no area gets a null pointer and is therefore empty, rather than pointing at or
    // past the image's end.
    return ImageView((int32_t)w, (int32_t)h, m_RowBytes, m_Format, (w == 0 || h == 0) ? nullptr : start);
}

void ImageView::Clear(PackedColorRGBA color, uint32_t channelMask)
{
    Blitter::Clear(ToBlitterImage(*this), color, channelMask);
}

void ImageView::FlipVertical()
{
    Blitter::FlipVertical(ToBlitterImage(*this));
}

// Row pitches are int32: a row that does not fit gives 0 (and no pixels).
static int32_t RowBytesOf(int32_t width, TextureFormat format)
{
    const int64_t rowBytes = (int64_t)width * GetImageBytesPerPixel(format);
    return rowBytes > INT32_MAX || rowBytes < 0 ? 0 : (int32_t)rowBytes;
}

// Returns null for any shape a view would refuse, which leaves the buffer empty. The format is
// checked before its pixel size is used.
uint8_t* ImageBuffer::AllocatePixels(int32_t width, int32_t height, TextureFormat format)
{
    if (width <= 0 || height <= 0 || !IsImageViewFormat(format))
        return nullptr;
    // Cannot wrap for a shape that passes the next check: a row below 2^31 bytes times an int32
    // height stays under 2^62.
    const uint64_t bytes = (uint64_t)width * (uint64_t)height * (uint64_t)GetImageBytesPerPixel(format);
    // Row pitches are int32: a larger image cannot be viewed.
    if ((uint64_t)width * GetImageBytesPerPixel(format) > (uint64_t)INT32_MAX)
        return nullptr;
    // The block has room for one pixel of the widest format beyond the image's last byte.
    return (uint8_t*)VEXEL_MALLOC_NULL(kMemNewDelete, bytes + GetMaxBytesPerPixel());
}

void ImageBuffer::FreePixels()
{
    if (m_Pixels != nullptr)
        VEXEL_FREE(kMemNewDelete, m_Pixels);
    // Clearing the pointer makes the buffer empty and lets FreePixels run again without a double
    // free.
    m_Pixels = nullptr;
}

ImageBuffer::ImageBuffer(int32_t width, int32_t height, TextureFormat format)
{
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = RowBytesOf(width, format);
    m_Pixels = AllocatePixels(width, height, format);
}

ImageBuffer::~ImageBuffer()
{
    FreePixels();
}

// The new shape is stored first, then either the old block is kept under it or a new one is
// allocated. A failed allocation leaves the buffer empty but with the new size and format.
void ImageBuffer::Reallocate(int32_t width, int32_t height, TextureFormat format, bool exactFit)
{
    // Must be taken before the fields are overwritten below. It measures the current shape, not
    // the block as first allocated, so a buffer that shrank in place reallocates when it grows
    // back.
    const int64_t oldMeasure = (int64_t)m_RowBytes * m_Height + GetImageBytesPerPixel(m_Format);
    const int32_t bpp = GetImageBytesPerPixel(format);
    const int64_t newMeasure = (int64_t)width * bpp * height + bpp;
    const bool hadPixels = m_Pixels != nullptr;
    m_Width = width;
    m_Height = height;
    m_Format = format;
    m_RowBytes = RowBytesOf(width, format);
    // A 4 x 4 image at 4 bytes per pixel measures 68. An 8 x 4 one at 1 byte measures 33 and fits
    // in it, but with exactFit it forces a new block.
    const bool keep = hadPixels && width > 0 && height > 0 && IsImageViewFormat(format) &&
                      (exactFit ? oldMeasure == newMeasure : oldMeasure >= newMeasure);
    if (keep)
        return;
    // The old block goes before the new one is requested, so both are not held at once.
    FreePixels();
    m_Pixels = AllocatePixels(width, height, format);
}

// Takes the view's shape, then copies its pixels; an empty view leaves this buffer without new
// contents. Assigning a buffer to itself returns early, because Reallocate does not preserve
// contents.
void ImageBuffer::Assign(const ImageView& view, bool exactFit)
{
    if (&view == this)
        return;
    Reallocate(view.GetWidth(), view.GetHeight(), view.GetFormat(), exactFit);
    Blit(view, 0);
}

void ImageBuffer::Reformat(int32_t width, int32_t height, TextureFormat format, int32_t mode)
{
    if (width == m_Width && height == m_Height && format == m_Format)
        return;
    // Converts into a separate buffer because source and result differ in layout. After the swaps
    // the local holds the old block, and its destructor frees it.
    ImageBuffer converted(width, height, format);
    converted.Blit(*this, mode);
    std::swap(m_Width, converted.m_Width);
    std::swap(m_Height, converted.m_Height);
    std::swap(m_Format, converted.m_Format);
    std::swap(m_RowBytes, converted.m_RowBytes);
    std::swap(m_Pixels, converted.m_Pixels);
}

// ---------------------------------------------------------------------------------------------

void ReadPixelColorF(const uint8_t* p, TextureFormat format, ColorRGBA& out)
{
    // Fetches the i-th 32-bit float of the pixel; memcpy allows p to have any alignment.
    auto f = [p](int i)
    {
        float v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    };
    // Fetches the i-th 16-bit half float, widened to float.
    auto h = [p](int i)
    {
        uint16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        return Blitter::HalfToFloat(v);
    };
    switch (format)
    {
    case 2:
    case 13:
    {
        const uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
        // The four nibbles from highest to lowest, each scaled so that 15 becomes 1.0. Format 2
        // keeps alpha in the highest nibble, format 13 in the lowest.
        const float n[4] = {(float)((v >> 12) & 15) / 15.0f, (float)((v >> 8) & 15) / 15.0f,
                            (float)((v >> 4) & 15) / 15.0f, (float)(v & 15) / 15.0f};
        out = format == 2 ? ColorRGBA(n[1], n[2], n[3], n[0]) : ColorRGBA(n[0], n[1], n[2], n[3]);
        return;
    }
    case 7:
    {
        const uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
        // 5, 6 and 5 bits with red on top: 0xF800 is pure red and 0x07E0 pure green.
        out = ColorRGBA((float)(v >> 11) / 31.0f, (float)((v >> 5) & 63) / 63.0f, (float)(v & 31) / 31.0f,
                        1.0f);
        return;
    }
    case 6:
        // Alpha is stored first in this format, so the colour channels start at the second float.
        out = ColorRGBA(f(1), f(2), f(3), f(0));
        return;
    case 15:
        out = ColorRGBA(h(0), 1, 1, 1);
        return;
    case 16:
        out = ColorRGBA(h(0), h(1), 1, 1);
        return;
    case 17:
        out = ColorRGBA(h(0), h(1), h(2), h(3));
        return;
    case 18:
        out = ColorRGBA(f(0), 1, 1, 1);
        return;
    case 19:
        out = ColorRGBA(f(0), f(1), 1, 1);
        return;
    case 20:
        out = ColorRGBA(f(0), f(1), f(2), f(3));
        return;
    case 23:
        out = ColorRGBA(f(0), f(1), f(2), 1);
        return;
    case 1:
    case 3:
    case 4:
    case 5:
    case 8:
    case 14:
    {
        // Byte-channel formats are decoded by ReadPixelColor32 and scaled to 0..1. None of them
        // may be passed back here by that function, or the two would recurse without end.
        PackedColorRGBA c;
        ReadPixelColor32(p, format, c);
        out = ColorRGBA(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
        return;
    }
    default:
        ErrorString(kUnsupportedTextureFormatMessage);
        return;
    }
}

void ReadPixelColor32(const uint8_t* p, TextureFormat format, PackedColorRGBA& out)
{
    switch (format)
    {
    case 1:
        // A format with alpha alone reads as white, so only its coverage varies.
        out = PackedColorRGBA(255, 255, 255, p[0]);
        return;
    case 3:
        out = PackedColorRGBA(p[0], p[1], p[2], 255);
        return;
    case 4:
        out = PackedColorRGBA(p[0], p[1], p[2], p[3]);
        return;
    case 5:
        out = PackedColorRGBA(p[1], p[2], p[3], p[0]);
        return;
    case 8:
        out = PackedColorRGBA(p[2], p[1], p[0], 255);
        return;
    case 14:
        out = PackedColorRGBA(p[2], p[1], p[0], p[3]);
        return;
    case 2:
    case 13:
    {
        const uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
        // Multiplying by 17 repeats the nibble in both halves of the byte, so 15 gives 255 and 8
        // gives 136.
        const uint8_t n[4] = {(uint8_t)(((v >> 12) & 15) * 17), (uint8_t)(((v >> 8) & 15) * 17),
                              (uint8_t)(((v >> 4) & 15) * 17), (uint8_t)((v & 15) * 17)};
        out = format == 2 ? PackedColorRGBA(n[1], n[2], n[3], n[0]) : PackedColorRGBA(n[0], n[1], n[2], n[3]);
        return;
    }
    case 7:
    {
        const uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8;
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        // The top bits are repeated in the freed low bits so that full scale reaches 255: red 31
        // gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
        out = PackedColorRGBA((uint8_t)(r << 3 | r >> 2), (uint8_t)(g << 2 | g >> 4),
                              (uint8_t)(b << 3 | b >> 2), 255);
        return;
    }
    case 6:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 23:
    {
        // Float and half formats are decoded by ReadPixelColorF, then packed to bytes.
        ColorRGBA c;
        ReadPixelColorF(p, format, c);
        out.FromFloatColor(c);
        return;
    }
    default:
        ErrorString(kUnsupportedTextureFormatMessage);
        return;
    }
}

// GetImagePixels32 sends everything accepted here to DecompressPVRTC, so a further format needs
// its own decoder call there too.
static bool HasBlockDecoder(TextureFormat format)
{
    return IsPVRTCTextureFormat(format);
}

// Checks the rectangle before touching any pixel, then either decodes the whole compressed image
// and copies the rectangle out, or converts pixel by pixel. Plain source rows are taken as tightly
// packed, width times the pixel size.
bool GetImagePixels32(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                      int32_t y, int32_t rectWidth, int32_t rectHeight, PackedColorRGBA* out)
{
    if (rectWidth < 1 || rectHeight < 1)
    {
        ErrorString("Width and height must be positive");
        return false;
    }
    // Doubles as the error flag: it stays empty while the checks pass. When several fail, the last
    // one's text is logged.
    char message[256] = "";
    if (x < 0)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", x);
    if (y < 0)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d < 0)", y);
    // The sum is 64-bit so that a large x plus rectWidth cannot wrap and pass the test.
    if ((int64_t)x + rectWidth > width)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", x, rectWidth,
                 width);
    if ((int64_t)y + rectHeight > height)
        snprintf(message, sizeof(message), "Texture rectangle is out of bounds (%d + %d > %d)", y, rectHeight,
                 height);
    if (message[0] != '\0')
    {
        ErrorString(message);
        return false;
    }
    if (pixels == nullptr)
        return false;

    if (IsCompressedTextureFormat(format))
    {
        // Only PVRTC has a decoder here; the other block formats have no defined pixels.
        if (!HasBlockDecoder(format))
        {
            ErrorString(kUnsupportedTextureFormatMessage);
            return false;
        }
        // Space for the full image at 4 bytes per pixel, since the decoder has no way to decode
        // just a rectangle.
        const uint64_t bytes = (uint64_t)width * (uint64_t)height * 4;
        uint8_t* decoded = (uint8_t*)VEXEL_MALLOC_NULL(kMemTempAlloc, bytes);
        if (decoded == nullptr)
        {
            ErrorString("Out of memory decompressing texture pixels");
            return false;
        }
        // The pitch is counted in pixels, so passing width packs the decoded rows without gaps.
        const bool ok = DecompressPVRTC(format, width, height, pixels, width, decoded);
        if (ok)
        {
            for (int32_t row = 0; row < rectHeight; ++row)
                std::memcpy(out + (int64_t)row * rectWidth, decoded + (((int64_t)(y + row) * width) + x) * 4,
                            (size_t)rectWidth * 4);
        }
        VEXEL_FREE(kMemTempAlloc, decoded);
        return ok;
    }

    // Narrower than what ReadPixelColor32 can read: formats 2 and 13, for example, are refused
    // here. Deciding before the loop means a refused format writes nothing.
    switch (format)
    {
    case 1:
    case 3:
    case 4:
    case 5:
    case 7:
    case 14:
    case 17:
    case 20:
        break;
    default:
        ErrorString(kUnsupportedTextureFormatMessage);
        return false;
    }
    const int32_t bpp = GetBytesFromTextureFormat(format);
    const int64_t rowBytes = (int64_t)width * bpp;
    for (int32_t row = 0; row < rectHeight; ++row)
    {
        const uint8_t* in = pixels + (int64_t)(y + row) * rowBytes + (int64_t)x * bpp;
        PackedColorRGBA* line = out + (int64_t)row * rectWidth;
        for (int32_t i = 0; i < rectWidth; ++i, in += bpp)
            ReadPixelColor32(in, format, line[i]);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

static float LinearFromGamma(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return std::pow((v + 0.055f) / 1.055f, 2.4f);
    return std::pow(v, 2.2f);
}

// At intensity 1 this equals GetTextureDecodeValues for each mode. Modes 1 and 7 scale by the raw
// intensity in both colour spaces, modes 0 and 2 or 5 convert it first in linear space, and other
// modes ignore it.
Vector4f GetTextureDecodeValuesWithIntensity(int32_t usageMode, bool linear, float intensity)
{
    switch (usageMode)
    {
    case 0:
        return Vector4f(linear ? LinearFromGamma(intensity) : intensity, 0.01f, 0.0f, 0.0f);
    case 1:
    case 7:
        return Vector4f(2.0f * intensity, 0.01f, 0.0f, 0.0f);
    case 2:
    case 5:
        // Converting the intensity and the factor 5 separately matches converting their product
        // under a 2.2 power.
        return linear ? Vector4f(LinearFromGamma(intensity) * 34.493244f, 2.2f, 0.0f, 0.0f)
                      : Vector4f(5.0f * intensity, 1.0f, 0.0f, 0.0f);
    default:
        return GetTextureDecodeValues(usageMode, linear);
    }
}
