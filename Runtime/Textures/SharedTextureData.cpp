/*
 * Keeps the pixels of one or more images, each with its mip chain, in a single contiguous block,
 * and finds, views or converts them. Images lie one after another at a fixed stride, and
 * GetLevelData turns an image and mip index into an address that both GetImage and WriteImageTo
 * rely on. GetImage hands out a view straight onto the storage, while WriteImageTo picks a mip
 * suited to the destination, decodes it if needed, then scales it or copies it with repeated
 * edges.
 */
#include "Runtime/Textures/SharedTextureData.h"

#include <algorithm>
#include <cstring>

#include "Runtime/GfxTypes/PVRTCDecompressor.h"

SharedTextureData::SharedTextureData(MemoryLabel dataLabel, int32_t width, int32_t height,
                                     TextureFormat format, int32_t imageSize, int32_t imageCount,
                                     int32_t mipCount, bool fill)
    : ThreadSharedObject(kMemTexture), m_Data(dataLabel), m_Width(width), m_Height(height), m_Format(format),
      m_ImageSize(imageSize), m_ImageCount(imageCount), m_MipCount(mipCount)
{
    // Widened before multiplying so large image sets don't overflow 32 bits. The padding is added
    // once after the last image, not per image, so it doesn't affect the stride.
    const size_t bytes = (size_t)imageSize * (size_t)imageCount + (size_t)GetPixelPaddingBytes(format);
    if (fill)
        m_Data.resize_initialized(bytes, 0xCD);
    else
        m_Data.resize_uninitialized(bytes);
}

// Copies the pixel bytes into this object's own storage, so later writes to one don't show in the
// other.
SharedTextureData::SharedTextureData(MemoryLabel dataLabel, const SharedTextureData& other)
    : ThreadSharedObject(kMemTexture), m_Data(dataLabel), m_Width(other.m_Width), m_Height(other.m_Height),
      m_Format(other.m_Format), m_ImageSize(other.m_ImageSize), m_ImageCount(other.m_ImageCount),
      m_MipCount(other.m_MipCount)
{
    m_Data.assign(other.m_Data.begin(), other.m_Data.end());
}

uint8_t* SharedTextureData::GetLevelData(int32_t imageIndex, int32_t mip) const
{
    if (m_Data.empty() || imageIndex < 0 || imageIndex >= m_ImageCount || mip < 0 || mip >= m_MipCount)
        return nullptr;
    // The stride covers an image's whole mip chain; the chain size of the levels before this one
    // then gives the offset inside it.
    return const_cast<uint8_t*>(m_Data.data()) + (size_t)imageIndex * m_ImageSize +
           (size_t)(uint32_t)ComputeMipChainSize(m_Width, m_Height, m_Format, mip);
}

// The view aliases this object's pixels and must not outlive them. Compressed formats are refused
// because their blocks can't be addressed as rows of pixels.
bool SharedTextureData::GetImage(ImageView& view, int32_t imageIndex, int32_t mip) const
{
    if (m_Data.empty() || IsCompressedTextureFormat(m_Format))
        return false;
    uint8_t* level = GetLevelData(imageIndex, mip);
    if (level == nullptr)
        return false;
    // Halving stops at one pixel per axis: an 8x2 image at mip 2 is 2x1, not 2x0.
    const int32_t w = std::max(m_Width >> mip, 1), h = std::max(m_Height >> mip, 1);
    view = ImageView(w, h, w * GetBytesFromTextureFormat(m_Format), m_Format, level);
    return !view.IsEmpty();
}

// Rounds up, so 5 gives 3 and 8 also gives 3; values of 1 or less give 0. The cap at 30 keeps the
// shift within a signed 32-bit integer.
static int32_t Log2NextPowerOfTwo(int32_t value)
{
    int32_t log = 0;
    while ((1 << log) < value && log < 30)
        ++log;
    return log;
}

// The axis needing the greater reduction decides. From 256x256 to 100x64 the differences are 8-7=1
// and 8-6=2, so level 2 is chosen if the chain has it. A larger destination gives level 0.
int32_t ClosestMipLevel(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                        int32_t mipCount)
{
    const int32_t level = std::max({0, Log2NextPowerOfTwo(sourceWidth) - Log2NextPowerOfTwo(width),
                                    Log2NextPowerOfTwo(sourceHeight) - Log2NextPowerOfTwo(height)});
    return std::min(level, std::max(mipCount - 1, 0));
}

// Pixels right of the copied width take the copied row's last pixel; rows above the copied height
// take the last copied row.
static void RepeatEdges(ImageView& destination, int32_t copiedWidth, int32_t copiedHeight)
{
    const int32_t bpp = GetImageBytesPerPixel(destination.GetFormat());
    const int32_t rows = std::min(copiedHeight, destination.GetHeight());
    const int32_t columns = std::min(copiedWidth, destination.GetWidth());
    if (rows <= 0 || columns <= 0)
        return;
    // Rows are widened first, so the whole-row copies below also fill the top right corner.
    for (int32_t y = 0; y < rows; ++y)
    {
        uint8_t* row = destination.GetRowPtr(y);
        for (int32_t x = columns; x < destination.GetWidth(); ++x)
            std::memcpy(row + x * bpp, row + (columns - 1) * bpp, bpp);
    }
    for (int32_t y = rows; y < destination.GetHeight(); ++y)
        std::memcpy(destination.GetRowPtr(y), destination.GetRowPtr(rows - 1),
                    (size_t)destination.GetWidth() * bpp);
}

bool SharedTextureData::WriteImageTo(ImageView& destination, bool scaled, int32_t imageIndex) const
{
    if (destination.IsEmpty())
        return false;
    const int32_t level =
        ClosestMipLevel(m_Width, m_Height, destination.GetWidth(), destination.GetHeight(), m_MipCount);
    const int32_t w = std::max(m_Width >> level, 1), h = std::max(m_Height >> level, 1);
    uint8_t* data = GetLevelData(imageIndex, level);
    if (data == nullptr)
        return false;
    // Declared outside the branch because source may point into its pixels until the blit is done.
    ImageBuffer decoded;
    ImageView source;
    if (IsCompressedTextureFormat(m_Format))
    {
        // Only PVRTC decodes here; other block formats have no CPU decoder.
        if (!IsPVRTCTextureFormat(m_Format))
            return false;
        // PVRTC decodes whole 4x4 blocks, so a 2x2 level needs a 4x4 buffer; the crop then drops
        // the extra pixels. The decoder is given the row length in pixels, hence the division by
        // four bytes.
        decoded.Reallocate((w + 3) / 4 * 4, (h + 3) / 4 * 4, kTexFormatRGBA32, false);
        if (decoded.IsEmpty() ||
            !DecompressPVRTC(m_Format, w, h, data, decoded.GetRowBytes() / 4, decoded.GetPixels()))
            return false;
        source = decoded.Crop(0, 0, w, h);
    }
    else
        source = ImageView(w, h, w * GetBytesFromTextureFormat(m_Format), m_Format, data);
    if (source.IsEmpty())
        return false;
    if (scaled)
        destination.Blit(source, 2);
    else
    {
        // Unscaled, a 60x60 level in a 64x64 destination leaves columns and rows 60 to 63 to be
        // filled from number 59.
        destination.Blit(source, 0);
        RepeatEdges(destination, w, h);
    }
    return true;
}
