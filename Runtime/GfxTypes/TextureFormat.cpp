/*
 * Answers questions about a texture format from its number and computes how many bytes its pixels
 * take. Format predicates are plain range or list checks, while sizes come from one 64-bit
 * function that knows the block rules and falls back to a bytes-per-pixel table. Mip-chain sizes
 * add up that function over halved sides, and the 32-bit forms are the 64-bit results cut to their
 * low 32 bits. Nothing here keeps state, so calls may come in any order.
 */
#include "Runtime/GfxTypes/TextureFormat.h"

#include <algorithm>

namespace
{
// Indexed directly by format number. A 0 means there is no per-pixel size, as for block formats
// and unassigned numbers. An entry left off the end would also read as 0 without a compile error,
// so keep the rows at ten entries.
const int32_t kBytesPerPixel[kTexFormatTableCount] = {
    0,  1, 2, 3,  4, 4, 16, 2, 3, 2, // 0-9
    0,  0, 0, 2,  4, 2, 4,  8, 4, 8, // 10-19
    16, 2, 0, 12, 0, 0, 0,  0, 0, 0, // 20-29
    0,  0, 0, 0,  0, 0, 0,  0, 0, 0, // 30-39
    0,  0, 0, 0,  0, 0, 0,  0, 0, 0, // 40-49
    0,  0, 0, 0,  0, 0, 0,  0, 0, 0, // 50-59
    0,  0,                           // 60-61
};

// Rounds up for values of 0 or more: 5 over 4 is (5 + 3) / 4 = 2, and 0 stays 0.
inline int64_t CeilDiv(int64_t value, int64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

inline bool InRange(int32_t value, int32_t low, int32_t high)
{
    return value >= low && value <= high;
}
} // namespace

// Format 23 is left out although it has a per-pixel size, so a non-zero size does not imply a
// valid format.
bool IsValidTextureFormat(TextureFormat format)
{
    return InRange(format, 1, 22) || InRange(format, 30, 36) || InRange(format, 41, 61);
}

bool IsCompressedTextureFormat(TextureFormat format)
{
    return InRange(format, 10, 12) || InRange(format, 30, 36) || InRange(format, 41, 59);
}

bool HasAlphaTextureFormat(TextureFormat format)
{
    switch (format)
    {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 17:
    case 20:
    case 31:
    case 33:
    case 36:
    case 46:
    case 47:
        return true;
    default:
        return InRange(format, 54, 59);
    }
}

bool IsFloatTextureFormat(TextureFormat format)
{
    return format == 6 || format == 18 || format == 19 || format == 20 || format == 23;
}

bool IsPVRTCTextureFormat(TextureFormat format)
{
    return InRange(format, 30, 33);
}

int32_t GetBytesFromTextureFormat(TextureFormat format)
{
    // Numbers such as -1 or 1000 are legal arguments, and without this check they would read
    // outside the table.
    if (format < 0 || format >= kTexFormatTableCount)
        return 0;
    return kBytesPerPixel[format];
}

int32_t GetRowBytesFromWidthAndFormat(int32_t width, TextureFormat format)
{
    return width * GetBytesFromTextureFormat(format);
}

// Formats 48 and 54 also use 4 x 4 blocks but are not included, so their alignment and minimum mip
// size are 1.
static bool IsFourByFourBlockFormat(TextureFormat format)
{
    return InRange(format, 10, 12) || InRange(format, 34, 36) || InRange(format, 41, 47);
}

int32_t GetTextureSizeAlignment(TextureFormat format)
{
    return IsFourByFourBlockFormat(format) ? 4 : 1;
}

int32_t GetMinimumMipSizeForFormat(TextureFormat format)
{
    if (format == 30 || format == 31)
        return 16;
    if (format == 32 || format == 33)
        return 8;
    return IsFourByFourBlockFormat(format) ? 4 : 1;
}

int32_t GetPixelPaddingBytes(TextureFormat format)
{
    return IsCompressedTextureFormat(format) ? 0 : GetBytesFromTextureFormat(format);
}

const char* GetTextureFormatName(TextureFormat format)
{
    switch (format)
    {
    case kTexFormatAlpha8:
        return "Alpha8";
    case kTexFormatARGB4444:
        return "ARGB4444";
    case kTexFormatRGB24:
        return "RGB24";
    case kTexFormatRGBA32:
        return "RGBA32";
    case kTexFormatARGB32:
        return "ARGB32";
    case kTexFormatRGB565:
        return "RGB565";
    case kTexFormatRGBA4444:
        return "RGBA4444";
    case kTexFormatBGRA32:
        return "BGRA32";
    case kTexFormatRGBAHalf:
        return "RGBAHalf";
    case kTexFormatRGBAFloat:
        return "RGBAFloat";
    default:
        return "Unknown";
    }
}

bool IsDepthRTFormat(int32_t format)
{
    return format == 1 || format == 3;
}

bool IsHalfRTFormat(int32_t format)
{
    return format == 2 || format == 13 || format == 15 || IsDepthRTFormat(format);
}

bool IsFloatRTFormat(int32_t format)
{
    return format == 11 || format == 12 || format == 14;
}

int64_t ComputeTextureSize64(int64_t w, int64_t h, TextureFormat format)
{
    // Without this check two negative sides would multiply to a positive size in the per-pixel
    // cases.
    if (w < 0 || h < 0)
        return 0;
    switch (format)
    {
    case 10:
    case 35:
        // A side of 0 gives 0 blocks and so 0 bytes here, unlike the cases below that raise the
        // sides to a minimum.
        return CeilDiv(w, 4) * CeilDiv(h, 4) * 8;
    case 11:
    case 12:
    case 36:
    case 48:
    case 54:
        return CeilDiv(w, 4) * CeilDiv(h, 4) * 16;
    case 30:
    case 31:
        // Works in bits and then rounds up to bytes. A 1 x 1 level is raised to 16 x 8, which is
        // 256 bits or 32 bytes.
        return (std::max<int64_t>(w, 16) * 2 * std::max<int64_t>(h, 8) + 7) / 8;
    case 32:
    case 33:
        return (std::max<int64_t>(w, 8) * 4 * std::max<int64_t>(h, 8) + 7) / 8;
    // Whole 4 x 4 blocks, as GL takes them: a mip level of 6 x 6 is 2 x 2 blocks.
    case 34:
    case 41:
    case 42:
    case 45:
    case 46:
        // Rounding up already turns sides of 1 to 3 into one block; raising them to 4 first
        // matters for a side of 0, which still takes one block.
        return CeilDiv(std::max<int64_t>(w, 4), 4) * CeilDiv(std::max<int64_t>(h, 4), 4) * 8;
    case 43:
    case 44:
    case 47:
        return CeilDiv(std::max<int64_t>(w, 4), 4) * CeilDiv(std::max<int64_t>(h, 4), 4) * 16;
    case 49:
    case 55:
        return CeilDiv(w, 5) * CeilDiv(h, 5) * 16;
    case 50:
    case 56:
        return CeilDiv(w, 6) * CeilDiv(h, 6) * 16;
    case 51:
    case 57:
        return CeilDiv(w, 8) * CeilDiv(h, 8) * 16;
    case 52:
    case 58:
        return CeilDiv(w, 10) * CeilDiv(h, 10) * 16;
    case 53:
    case 59:
        return CeilDiv(w, 12) * CeilDiv(h, 12) * 16;
    case 21:
        return w * h * 2;
    default:
        // The sides are 64-bit, so the product is too. A format without a table entry gives 0.
        return w * GetBytesFromTextureFormat(format) * h;
    }
}

int32_t ComputeTextureSize(int32_t width, int32_t height, TextureFormat format)
{
    // Keeps the low 32 bits: an image of exactly 4 GiB comes out as 0.
    return (int32_t)(uint32_t)ComputeTextureSize64(width, height, format);
}

int32_t ComputeMipLevelCount(int32_t width, int32_t height, int32_t depth)
{
    // Position of the highest set bit of a 4-bit value. The -1 at index 0 is not reached, because
    // zero returns early and each shift below leaves a non-zero value.
    static const int8_t kHighBit[16] = {-1, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    uint32_t m = (uint32_t)std::max(std::max(width, height), std::max(depth, 0));
    if (m == 0)
        return 0;
    int32_t bit = 0;
    // Narrows the value to 4 bits while adding up the shifts. For 640 only the shift by 8 applies,
    // leaving 2, so the result is 8 + 1 + 1 = 10 levels.
    if (m >> 16)
    {
        m >>= 16;
        bit += 16;
    }
    if (m >> 8)
    {
        m >>= 8;
        bit += 8;
    }
    if (m >> 4)
    {
        m >>= 4;
        bit += 4;
    }
    return bit + kHighBit[m] + 1;
}

int64_t ComputeMipChainSize64(int32_t width, int32_t height, TextureFormat format, int32_t levelCount)
{
    if (width <= 0 || height <= 0 || levelCount <= 0)
        return 0;
    int64_t total = 0;
    // The limit of 32 keeps the shift count below the width of int32, since a larger shift is
    // undefined. Each side stops at 1, so a long side can go on halving after the short one is
    // done.
    for (int32_t i = 0; i < levelCount && i < 32; ++i)
        total += ComputeTextureSize64(std::max(width >> i, 1), std::max(height >> i, 1), format);
    // Levels past 31 are all 1 x 1.
    if (levelCount > 32)
        total += (int64_t)(levelCount - 32) * ComputeTextureSize64(1, 1, format);
    return total;
}

int32_t ComputeMipChainSize(int32_t width, int32_t height, TextureFormat format, int32_t levelCount)
{
    return (int32_t)(uint32_t)ComputeMipChainSize64(width, height, format, levelCount);
}

int32_t ComputeFullMipChainSize(int32_t width, int32_t height, TextureFormat format)
{
    // Depth is passed as 1, so the level count depends on width and height only.
    return ComputeMipChainSize(width, height, format, ComputeMipLevelCount(width, height, 1));
}
