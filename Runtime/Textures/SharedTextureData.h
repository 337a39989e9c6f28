#pragma once
// The pixels of a Texture2D or Cubemap: every image with its mip chain, one after another, then the
// format's padding bytes. Reference-counted so the texture and the graphics device can hold it at
// once; writers make their own copy first (Texture2D::UnshareTextureData).
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/GfxTypes/ImageView.h"

class SharedTextureData : public ThreadSharedObject
{
public:
    // The sizes must have been checked by the caller (InitTexture or the reader): the array takes
    // imageSize x imageCount + padding bytes. fill writes 0xCD into every byte.
    SharedTextureData(MemoryLabel dataLabel, int32_t width, int32_t height, TextureFormat format,
                      int32_t imageSize, int32_t imageCount, int32_t mipCount, bool fill);
    // A copy of other's bytes and sizes.
    SharedTextureData(MemoryLabel dataLabel, const SharedTextureData& other);

    // False when there are no bytes or the format is compressed.
    bool GetImage(ImageView& view, int32_t imageIndex, int32_t mip) const;
    // Level mip of an image; null outside the stored images and levels.
    uint8_t* GetLevelData(int32_t imageIndex, int32_t mip) const;
    // Writes an image into destination from the level closest in size: scaled (bilinear) or copied to
    // the corner with its last column and row repeated. Compressed data is decoded first; false when
    // it cannot be (destination unchanged).
    bool WriteImageTo(ImageView& destination, bool scaled, int32_t imageIndex) const;

    uint8_t* GetData() { return m_Data.data(); }
    const uint8_t* GetData() const { return m_Data.data(); }
    size_t GetDataSize() const { return m_Data.size(); }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    TextureFormat GetFormat() const { return m_Format; }
    int32_t GetImageSize() const { return m_ImageSize; }
    int32_t GetImageCount() const { return m_ImageCount; }
    int32_t GetMipCount() const { return m_MipCount; }

private:
    dynamic_array<uint8_t> m_Data;
    int32_t m_Width;
    int32_t m_Height;
    TextureFormat m_Format;
    int32_t m_ImageSize;
    int32_t m_ImageCount;
    int32_t m_MipCount;
};

// The level of a chain of (sourceWidth, sourceHeight) closest in size to (width, height).
int32_t ClosestMipLevel(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height,
                        int32_t mipCount);
