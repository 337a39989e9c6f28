/*
 * One body serves both directions: the pixel layout passes through local variables, taken from the
 * shared data when writing and filled from the file when reading, and the order of the calls is
 * the stored order. A read checks those locals after the last field, and only then do they replace
 * the sizes, the shared data and the device textures. The pixel bytes come last and go straight
 * into or out of the shared data's buffer.
 */
#pragma once
// The stored form of Texture2D, for every transfer kind (and the data builder's field assigner).
// Reading checks the stored sizes before any pixel memory is made; a texture whose stored sizes are
// not sound keeps no data from the file.
#include <algorithm>
#include <type_traits>

#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Textures/Texture2D.h"

template <class TransferFunction> void Texture2D::Transfer(TransferFunction& transfer)
{
    UnshareTextureData();
    Texture::Transfer(transfer);
    transfer.SetVersion(2);
    constexpr bool kReading = TransferFunction::IsReading();
    const SharedTextureData* data = kReading ? nullptr : m_SharedData;
    int32_t width = data ? data->GetWidth() : 0;
    int32_t height = data ? data->GetHeight() : 0;
    int32_t imageSize = data ? data->GetImageSize() : 0;
    int32_t format = data ? data->GetFormat() : 0;
    int32_t mipCount = data ? data->GetMipCount() : 1;
    int32_t imageCount = data ? data->GetImageCount() : 0;
    transfer.Transfer(width, "m_Width", 0x10);
    transfer.Transfer(height, "m_Height", 0x10);
    transfer.Transfer(imageSize, "m_CompleteImageSize", 0x10);
    transfer.Transfer(format, "m_TextureFormat", 1);
    // Version 1 stored a yes or no for mipmaps instead of a count. The count is then derived from
    // the sides and the format further down; without mipmaps it stays 1.
    bool derivedMipCount = false;
    if constexpr (kReading)
    {
        if (transfer.IsStoredVersion(1))
        {
            bool mipMap = false;
            transfer.Transfer(mipMap, "m_MipMap", 0x10);
            derivedMipCount = mipMap;
        }
        else
            transfer.Transfer(mipCount, "m_MipCount", 0x10);
    }
    else
        transfer.Transfer(mipCount, "m_MipCount", 0x10);
    transfer.Transfer(m_IsReadable, "m_IsReadable", 0);
    transfer.Transfer(m_ReadAllowed, "m_ReadAllowed", 0x10);
    transfer.Align();
    transfer.Transfer(imageCount, "m_ImageCount", 0x10);
    transfer.Transfer(m_TextureDimension, "m_TextureDimension", 1);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
    transfer.Transfer(m_ColorSpace, "m_ColorSpace");
    // When writing, the count covers every image: 2 images of 1000 bytes give 2000. When reading
    // it starts at 0 and TransferTypeless puts the stored count in it.
    uint32_t byteCount = data ? (uint32_t)((int64_t)imageSize * imageCount) : 0;
    transfer.TransferTypeless(&byteCount, "image data", 1);
    if constexpr (!kReading)
    {
        transfer.TransferTypelessData(byteCount, data ? const_cast<uint8_t*>(data->GetData()) : nullptr);
        return;
    }
    else
    {
        if (derivedMipCount)
            mipCount = ComputeMipLevelCount(ComputeGLTextureSize(width, true, format),
                                            ComputeGLTextureSize(height, true, format), 1);
        // An empty texture is a valid stored state, so it bypasses CheckStoredData and its log
        // message, and it clears what the texture held before. Refused sizes leave the earlier
        // pixels and sizes in place, though the settings read above have already been applied.
        const bool empty = width == 0 && height == 0 && byteCount == 0;
        if (empty || !CheckStoredData(width, height, imageSize, format, mipCount, imageCount, byteCount))
        {
            // Skip the bytes; a texture without sound data keeps none.
            transfer.TransferTypelessData(byteCount, nullptr);
            if (empty)
            {
                ReleaseSharedData();
                UnloadFromGfxDevice(true);
                m_DataWidth = m_DataHeight = 0;
            }
            return;
        }
        m_DataWidth = width;
        m_DataHeight = height;
        m_TextureFormat = format;
        m_GLWidth = ComputeGLTextureSize(width, mipCount > 1, format);
        m_GLHeight = ComputeGLTextureSize(height, mipCount > 1, format);
        m_MipCount = mipCount;
        ReleaseSharedData();
        UnloadFromGfxDevice(true);
        m_SharedData = VexelNew<SharedTextureData>(kMemTexture, GetDataLabel(), width, height, format,
                                                   imageSize, imageCount, mipCount, true);
        // Texel sizes follow the device size, not the data size: a side of 100 that is rounded up
        // to 128 gives 1/128.
        m_TexelSizeX = 1.0f / (float)m_GLWidth;
        m_TexelSizeY = 1.0f / (float)m_GLHeight;
        UpdatePowerOfTwo();
        transfer.TransferTypelessData(byteCount, m_SharedData->GetData());
        // Pixel bytes arrive in the file's byte order, so formats with multi-byte units are
        // reversed here, unit by unit: with a unit of 2, the bytes 12 34 become 34 12. Other
        // formats stay as read, and a tail shorter than one unit is left alone.
        if (std::is_same_v<TransferFunction, SwappedBinaryReader> ||
            (transfer.GetFlags() & kTransferSwapEndian) != 0)
        {
            uint8_t* bytes = m_SharedData->GetData();
            const size_t unit = (format == 2 || format == 7 || format == 13) ? 2 : format == 6 ? 4 : 0;
            if (unit != 0)
                for (size_t i = 0; i + unit <= byteCount; i += unit)
                    std::reverse(bytes + i, bytes + i + unit);
        }
    }
}
