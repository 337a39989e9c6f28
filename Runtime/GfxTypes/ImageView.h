#pragma once
// CPU images: ImageView (a non-owning view of one uncompressed picture) and ImageBuffer (a view that
// owns its pixels). Rows are stored first row first, and the first row is the picture's bottom row.
// Block-compressed formats cannot be viewed: such a view is empty and every operation on an empty
// view does nothing.
#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/GfxTypes/TextureFormat.h"

// Formats a view accepts: the uncompressed ones 1-8, 13-21, 23 and the CPU-only 1000.
bool IsImageViewFormat(TextureFormat format);
// Bytes per pixel of an image format (the texture table, and 4 for the CPU-only 1000).
int32_t GetImageBytesPerPixel(TextureFormat format);

class ImageView
{
public:
    ImageView() = default;
    ImageView(int32_t width, int32_t height, int32_t rowBytes, TextureFormat format, void* pixels);

    TextureFormat GetFormat() const { return m_Format; }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetRowBytes() const { return m_RowBytes; }
    uint8_t* GetPixels() const { return m_Pixels; }
    uint8_t* GetRowPtr(int32_t row) const { return m_Pixels + (int64_t)row * m_RowBytes; }
    bool IsEmpty() const { return m_Pixels == nullptr; }

    // mode 0 copies or converts the common rectangle, 1 nearest and 2 bilinear scaling to this view's
    // size, 3 and up filtered resampling (sRGB selects the colour space of that one only).
    void Blit(const ImageView& source, int32_t mode);
    void Blit(const ImageView& source, bool sRGB, int32_t mode);
    // Source's first pixel at column x, row y of this view, clipped.
    void BlitAt(int32_t x, int32_t y, const ImageView& source);
    ImageView Crop(int32_t x, int32_t y, int32_t width, int32_t height) const;
    // channelMask bit 0: colour channels, bit 1: alpha.
    void Clear(PackedColorRGBA color, uint32_t channelMask);
    void FlipVertical();

protected:
    TextureFormat m_Format = kTexFormatNone;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_RowBytes = 0;
    uint8_t* m_Pixels = nullptr;
};

class ImageBuffer : public ImageView
{
public:
    ImageBuffer() = default;
    // Pixel contents are undefined; the buffer is empty for a shape a view refuses or when the
    // allocation fails.
    ImageBuffer(int32_t width, int32_t height, TextureFormat format);
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Keeps the old block when it is large enough (exactly as large with exactFit); contents are
    // not preserved.
    void Reallocate(int32_t width, int32_t height, TextureFormat format, bool exactFit);
    void Assign(const ImageView& view, bool exactFit);
    // Converts the contents to a new shape with Blit's mode.
    void Reformat(int32_t width, int32_t height, TextureFormat format, int32_t mode);

private:
    static uint8_t* AllocatePixels(int32_t width, int32_t height, TextureFormat format);
    void FreePixels();
};

// Reads a rectangle of an image of any format as 32-bit colours (r, g, b, a), rectWidth per row,
// rows from y upward. Logs and returns false, writing nothing, on a bad rectangle or a format it
// cannot decode.
bool GetImagePixels32(const uint8_t* pixels, int32_t width, int32_t height, TextureFormat format, int32_t x,
                      int32_t y, int32_t rectWidth, int32_t rectHeight, PackedColorRGBA* out);

// One pixel of an uncompressed format; other formats log and leave out unchanged.
void ReadPixelColor32(const uint8_t* pixel, TextureFormat format, PackedColorRGBA& out);
void ReadPixelColorF(const uint8_t* pixel, TextureFormat format, ColorRGBA& out);

// The decode vector shaders receive for a texture of a usage mode, in linear or gamma space
// (GetTextureDecodeValues lives with the shader property code), and its form with an intensity.
Vector4f GetTextureDecodeValuesWithIntensity(int32_t usageMode, bool linear, float intensity);

extern const char* const kUnsupportedTextureFormatMessage;
