/*
 * Passes the shape through local variables, so that a read can drop the old buffer and device copy
 * before the members change. The new shape is then checked in the members, and the buffer is
 * allocated and filled last. Unlike Texture2D, a refused read leaves the texture empty instead of
 * keeping its earlier pixels.
 */
#pragma once
// The stored form of Texture3D. Reading checks the stored shape against the pixel bytes before any
// memory is made; a texture whose stored shape is not sound keeps no data from the file.
#include "Runtime/Textures/Texture3D.h"

template <class TransferFunction> void Texture3D::Transfer(TransferFunction& transfer)
{
    Texture::Transfer(transfer);
    transfer.SetVersion(2);
    int32_t width = m_Width, height = m_Height, depth = m_Depth, format = m_Format, mipCount = m_MipCount;
    uint32_t dataSize = m_DataSize;
    transfer.Transfer(width, "m_Width", 0x10);
    transfer.Transfer(height, "m_Height", 0x10);
    transfer.Transfer(depth, "m_Depth", 0x10);
    transfer.Transfer(format, "m_Format", 0);
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsStoredVersion(1))
        {
            bool mipMap = false;
            transfer.Transfer(mipMap, "m_MipMap", 0x10);
            // Version 1 stored only a yes or no, so the count comes from the sides read above: 4 x
            // 4 x 4 has the levels 4, 2 and 1, which makes 3.
            mipCount = mipMap ? ComputeMipLevelCount(width, height, depth) : 1;
        }
        else
            transfer.Transfer(mipCount, "m_MipCount", 0x10);
    }
    else
        transfer.Transfer(mipCount, "m_MipCount", 0x10);
    transfer.Align();
    transfer.Transfer(dataSize, "m_DataSize", 0x10);
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
    // A read replaces this with the stored byte count, and that count, not the m_DataSize field
    // read above, sizes the buffer.
    uint32_t byteCount = m_DataSize;
    transfer.TransferTypeless(&byteCount, "image data", 1);
    if constexpr (!TransferFunction::IsReading())
    {
        transfer.TransferTypelessData(byteCount, m_Data);
        return;
    }
    else
    {
        FreeData();
        UnloadFromGfxDevice(true);
        m_Width = width;
        m_Height = height;
        m_Depth = depth;
        m_Format = format;
        m_MipCount = mipCount;
        if (!CheckStoredShape(byteCount))
        {
            m_Width = m_Height = m_Depth = 0;
            m_MipCount = 1;
            // A null target skips the pixel bytes, so the reader still moves past them.
            transfer.TransferTypelessData(byteCount, nullptr);
            return;
        }
        const int32_t bpp = GetBytesFromTextureFormat(m_Format);
        m_Data = (uint8_t*)VEXEL_MALLOC_ALIGNED(kMemTexture, (size_t)byteCount + bpp, 32);
        if (m_Data == nullptr)
        {
            m_Width = m_Height = m_Depth = 0;
            transfer.TransferTypelessData(byteCount, nullptr);
            return;
        }
        // Set only once the buffer exists; until then FreeData's 0 stands.
        m_DataSize = byteCount;
        m_TexelSizeX = 1.0f / (float)m_Width;
        m_TexelSizeY = 1.0f / (float)m_Height;
        transfer.TransferTypelessData(byteCount, m_Data);
    }
}
