#pragma once
// Texture format numbers and the size rules that lay out pixel data: bytes per pixel, block rules,
// the size of one image, mip level counts and mip-chain sizes. Everything here is a pure function
// except CreateMipMap, which writes into the caller's buffer.
#include <cstdint>

typedef int32_t TextureFormat;

enum : TextureFormat
{
    kTexFormatNone = 0,
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatAlphaLum16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatRGBA4444 = 13,
    kTexFormatBGRA32 = 14,
    kTexFormatRHalf = 15,
    kTexFormatRGHalf = 16,
    kTexFormatRGBAHalf = 17,
    kTexFormatRFloat = 18,
    kTexFormatRGFloat = 19,
    kTexFormatRGBAFloat = 20,
    kTexFormatRG16 = 21,
    kTexFormatReserved22 = 22,
    kTexFormatRGBFloat = 23, // images only
    kTexFormatPVRTC_RGB2 = 30,
    kTexFormatPVRTC_RGBA2 = 31,
    kTexFormatPVRTC_RGB4 = 32,
    kTexFormatPVRTC_RGBA4 = 33,
    kTexFormatETC_RGB4 = 34,
    kTexFormatATC_RGB4 = 35,
    kTexFormatATC_RGBA8 = 36,
    kTexFormatEAC_R = 41,
    kTexFormatEAC_R_SIGNED = 42,
    kTexFormatEAC_RG = 43,
    kTexFormatEAC_RG_SIGNED = 44,
    kTexFormatETC2_RGB = 45,
    kTexFormatETC2_RGBA1 = 46,
    kTexFormatETC2_RGBA8 = 47,
    kTexFormatASTC_RGB_4x4 = 48,
    kTexFormatASTC_RGB_5x5 = 49,
    kTexFormatASTC_RGB_6x6 = 50,
    kTexFormatASTC_RGB_8x8 = 51,
    kTexFormatASTC_RGB_10x10 = 52,
    kTexFormatASTC_RGB_12x12 = 53,
    kTexFormatASTC_RGBA_4x4 = 54,
    kTexFormatASTC_RGBA_5x5 = 55,
    kTexFormatASTC_RGBA_6x6 = 56,
    kTexFormatASTC_RGBA_8x8 = 57,
    kTexFormatASTC_RGBA_10x10 = 58,
    kTexFormatASTC_RGBA_12x12 = 59,
    kTexFormatReserved60 = 60,
    kTexFormatReserved61 = 61,
    kTexFormatTableCount = 62,
    // CPU-only image layout (32-bit a, b, g, r); no entry in the bytes-per-pixel table.
    kTexFormatABGR32Image = 1000,
};

// Largest entry of the bytes-per-pixel table; image buffers keep this many spare bytes.
constexpr int32_t kMaxBytesPerPixel = 16;
// Largest side of any texture or image the engine accepts from data.
constexpr int32_t kMaxTextureSide = 16384;
// Powers of two from 1 up; 0 and negative values are not.
inline bool IsPositivePowerOfTwo(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

bool IsValidTextureFormat(TextureFormat format);
bool IsCompressedTextureFormat(TextureFormat format);
bool HasAlphaTextureFormat(TextureFormat format);
bool IsFloatTextureFormat(TextureFormat format);
bool IsPVRTCTextureFormat(TextureFormat format);
// The bytes-per-pixel table; 0 for block formats and for numbers outside 0..61.
int32_t GetBytesFromTextureFormat(TextureFormat format);
int32_t GetRowBytesFromWidthAndFormat(int32_t width, TextureFormat format);
int32_t GetTextureSizeAlignment(TextureFormat format);
int32_t GetMinimumMipSizeForFormat(TextureFormat format);
int32_t GetPixelPaddingBytes(TextureFormat format);
inline int32_t GetMaxBytesPerPixel()
{
    return kMaxBytesPerPixel;
}
// The message name of a format ("RGBA32", ...), or "Unknown" for the ones without a name.
const char* GetTextureFormatName(TextureFormat format);

// Render-texture colour format predicates (that numbering is the render texture's own).
bool IsDepthRTFormat(int32_t format);
bool IsHalfRTFormat(int32_t format);
bool IsFloatRTFormat(int32_t format);

// Bytes of one image (one mip level, face or frame). The 64-bit forms are for checking data:
// they never wrap for sides up to INT32_MAX. The 32-bit forms wrap like any int32 product beyond
// 2 GiB; callers that take sizes from data check with the 64-bit forms first.
int64_t ComputeTextureSize64(int64_t width, int64_t height, TextureFormat format);
int32_t ComputeTextureSize(int32_t width, int32_t height, TextureFormat format);
int32_t ComputeMipLevelCount(int32_t width, int32_t height, int32_t depth);
int64_t ComputeMipChainSize64(int32_t width, int32_t height, TextureFormat format, int32_t levelCount);
int32_t ComputeMipChainSize(int32_t width, int32_t height, TextureFormat format, int32_t levelCount);
int32_t ComputeFullMipChainSize(int32_t width, int32_t height, TextureFormat format);

// Fills levels 1 and up of a chain whose level 0 is in place (bilinear halving; volume slices
// averaged in pairs). Callers refuse compressed formats first.
void CreateMipMap(uint8_t* pixels, int32_t width, int32_t height, int32_t depth, TextureFormat format);
