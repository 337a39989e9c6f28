#pragma once
// The CPU pixel engine behind ImageView: copies, converts between pixel formats, scales (nearest
// and bilinear), fills and flips, one row at a time through tables of small routines. It knows
// pixels only through the pixel format descriptors below.
#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/GfxTypes/TextureFormat.h"

enum PixelFormat : uint32_t
{
    kPixelFormatNone = 0,
    kPixelFormatA8 = 1,
    kPixelFormatL8 = 2,
    kPixelFormatRGB332 = 3,
    kPixelFormatRGB565 = 4,
    kPixelFormatBGR24 = 5,
    kPixelFormatRGB24 = 6,
    kPixelFormatARGB1555 = 7,
    kPixelFormatARGB4444 = 8,
    kPixelFormatRGBA4444 = 9,
    kPixelFormatBGRA32 = 10,
    kPixelFormatRGBA32 = 11,
    kPixelFormatARGB32 = 12,
    kPixelFormatABGR32 = 13,
    kPixelFormatRG16 = 14,
    kPixelFormatGR16 = 15,
    kPixelFormatRFloat = 16,
    kPixelFormatRGFloat = 17,
    kPixelFormatRGBFloat = 18,
    kPixelFormatRGBAFloat = 19,
    kPixelFormatARGBFloat = 20,
    kPixelFormatRHalf = 21,
    kPixelFormatRGHalf = 22,
    kPixelFormatRGBAHalf = 23,
    kPixelFormatCount = 24,
};

enum PixelFormatFlags : uint32_t
{
    kPixelBitsMask = 0xFFFF,
    kPixelSingleChannel = 1u << 27,
    kPixelMasks = 1u << 28,
    kPixelFloat = 1u << 29,
    kPixelHalf = 1u << 30,
    kPixelInteger = 1u << 31,
};

// Channels in the order red, green, blue, alpha. For float and half formats a mask of 1, 2, 4 or 8
// names element 0 to 3.
struct PixelFormatDescriptor
{
    uint32_t flags;
    uint32_t masks[4];
    uint8_t bitCounts[4];
    uint8_t topBits[4];

    constexpr uint32_t BitsPerPixel() const { return flags & kPixelBitsMask; }
    constexpr uint32_t BytesPerPixel() const { return (flags & kPixelBitsMask) / 8; }
};

const PixelFormatDescriptor& GetPixelFormatDescriptor(uint32_t pixelFormat);

// An image as the blitter sees it; empty when width or height is 0 or pixels is null.
struct BlitterImage
{
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t rowBytes = 0;
    uint32_t format = kPixelFormatNone;
    uint8_t* pixels = nullptr;

    bool IsEmpty() const { return width == 0 || height == 0 || pixels == nullptr; }
};

PixelFormat TextureFormatToPixelFormat(TextureFormat format);

namespace Blitter
{
// mode 0 copies or converts the common rectangle, 1 scales to nearest pixels, 2 scales bilinearly.
// Pairs without a conversion route leave the destination unchanged.
void Blit(const BlitterImage& destination, const BlitterImage& source, int32_t mode);
// Places source with its first pixel at (x, y) of destination, clipped to the destination.
void BlitAt(const BlitterImage& destination, int64_t x, int64_t y, const BlitterImage& source);
// channelMask bit 0 writes the colour channels, bit 1 the alpha channel.
void Clear(const BlitterImage& image, PackedColorRGBA color, uint32_t channelMask);
void FlipVertical(const BlitterImage& image);

float HalfToFloat(uint16_t half);
// Rounds half up; out-of-range values become infinity, tiny ones zero.
uint16_t FloatToHalf(float value);
// The luminance the blitter writes for an 8-bit colour (L8 targets).
uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b);
} // namespace Blitter
