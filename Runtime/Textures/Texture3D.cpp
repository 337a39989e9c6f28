/*
 * Keeps a volume texture's pixels in one CPU buffer, with the mip levels one after another, and
 * copies them to the graphics device. InitTexture or a read makes the buffer, the caller fills it,
 * and UpdateImageData rebuilds the smaller levels if asked and uploads. The buffer outlives the
 * upload, so the device copy can be deleted and made again from it. m_Uploaded records whether a
 * device copy exists; it decides both the upload flags and whether there is anything to delete.
 */
#include "Runtime/Textures/Texture3D.h"
#include "Runtime/Textures/Texture3DTransfer.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// Clearing the lowest set bit leaves nothing for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
// Zero passes as well.
bool IsPowerOfTwoOrZero(int32_t v)
{
    return (v & (v - 1)) == 0;
}

// Adds up the levels, halving each side but never going below 1: 4 x 4 x 4 at 4 bytes per texel
// with 3 levels is 256 + 32 + 4 = 292. The 64-bit bpp comes first so that the whole product is
// 64-bit; 2048 x 2048 x 2048 alone is past 32 bits. A side of 0 counts as 1.
int64_t VolumeChainSize(int32_t width, int32_t height, int32_t depth, TextureFormat format, int32_t levels)
{
    const int64_t bpp = GetBytesFromTextureFormat(format);
    int64_t size = 0;
    for (int32_t level = 0; level < levels; ++level)
        size +=
            bpp * std::max(width >> level, 1) * std::max(height >> level, 1) * std::max(depth >> level, 1);
    return size;
}
} // namespace

Texture3D::Texture3D(MemoryLabel label)
    : Texture(label), m_Width(0), m_Height(0), m_Depth(0), m_Format(5), m_Data(nullptr), m_DataSize(0),
      m_Uploaded(false)
{
}

// Frees the CPU buffer only; the device copy is deleted earlier, in CleanupBeforeDestroy.
Texture3D::~Texture3D()
{
    FreeData();
}

Object* Texture3D::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Texture3D>(label, label);
}

// The new texture has no pixels yet, so the awake step uploads nothing. The caller follows with
// InitTexture, fills the buffer and calls UpdateImageData.
Texture3D* CreateTexture3DFromCode(int32_t awakeMode, MemoryLabel label)
{
    Texture3D* texture = VexelNew<Texture3D>(label, label);
    Object::AllocateAndRegisterInstanceID(texture);
    texture->Reset();
    texture->PostLoadAwake(awakeMode);
    return texture;
}

void Texture3D::RegisterClass()
{
    if (GetClassRTTI(Texture::kClassID) == nullptr)
        Texture::RegisterClass();
    RegisterClassRTTI(kClassID, Texture::kClassID, "Texture3D", (int32_t)sizeof(Texture3D), &Produce, false);
}

// Clearing the pointer and the size makes a repeated call harmless, and tells UploadTexture that
// there is nothing to send.
void Texture3D::FreeData()
{
    if (m_Data != nullptr)
        VEXEL_FREE(kMemTexture, m_Data);
    m_Data = nullptr;
    m_DataSize = 0;
}

void Texture3D::Reset()
{
    Texture::Reset();
    m_TextureSettings.Reset();
}

void Texture3D::CleanupBeforeDestroy()
{
    UnloadFromGfxDevice(true);
    Texture::CleanupBeforeDestroy();
}

// An unusable format gives 0, which any byte count would satisfy, so CheckStoredShape tests the
// format before it compares sizes.
int64_t Texture3D::GetExpectedDataSize() const
{
    if (!IsValidTextureFormat(m_Format) || m_Format < 1 || m_Format > 9)
        return 0;
    return VolumeChainSize(m_Width, m_Height, m_Depth, m_Format, m_MipCount);
}

bool Texture3D::InitTexture(int32_t width, int32_t height, int32_t depth, TextureFormat format, bool mipMaps)
{
    if (!IsPowerOfTwoOrZero(width) || !IsPowerOfTwoOrZero(height) || !IsPowerOfTwoOrZero(depth))
    {
        ErrorStringObject("Texture3D has non-power of two size", GetInstanceID());
        return false;
    }
    if (format > 9 || format < 1 || !IsValidTextureFormat(format))
    {
        ErrorStringObject("Invalid texture format for Texture3D", GetInstanceID());
        return false;
    }
    // As unsigned numbers, negative sides become huge, so one comparison per side covers both ends
    // of the range.
    if ((uint32_t)depth > (uint32_t)kMaxSide || (uint32_t)width > (uint32_t)kMaxSide ||
        (uint32_t)height > (uint32_t)kMaxSide)
    {
        ErrorStringObject("Texture3D has out of range width / height / depth", GetInstanceID());
        return false;
    }
    const int32_t levels = mipMaps ? ComputeMipLevelCount(width, height, depth) : 1;
    const int64_t size = VolumeChainSize(width, height, depth, format, levels);
    // Keeps the size within m_DataSize and positive in the int32_t that GetMemoryFootprint
    // returns. A single level of 1024 x 1024 x 512 at 4 bytes is exactly 2^31 and is refused.
    if (size >= ((int64_t)1 << 31))
    {
        ErrorStringObject("Texture3D is too large", GetInstanceID());
        return false;
    }
    const int32_t bpp = GetBytesFromTextureFormat(format);
    // The new buffer is made before the old one is freed, so a failed allocation leaves the
    // texture as it was. It is one texel longer than the chain, and m_DataSize does not count that
    // texel.
    uint8_t* data = (uint8_t*)VEXEL_MALLOC_ALIGNED(kMemTexture, (size_t)size + bpp, 32);
    if (data == nullptr)
        return false;
    std::memset(data, 0xCD, (size_t)size + bpp);
    FreeData();
    // This also clears m_Uploaded, so the next upload creates a device texture of the new shape
    // instead of updating the old one.
    UnloadFromGfxDevice(true);
    m_Width = width;
    m_Height = height;
    m_Depth = depth;
    m_Format = format;
    m_MipCount = levels;
    m_Data = data;
    m_DataSize = (uint32_t)size;
    m_TexelSizeX = width > 0 ? 1.0f / (float)width : 1.0f;
    m_TexelSizeY = height > 0 ? 1.0f / (float)height : 1.0f;
    return true;
}

// Works on the members, so the caller stores the shape in them first. Sides are checked before the
// mip count and the byte count, which are computed from them. Surplus bytes are accepted: a shape
// that needs 292 bytes passes with 300 and fails with 291.
bool Texture3D::CheckStoredShape(uint32_t byteCount)
{
    core::string reason;
    if (m_Width < 0 || m_Height < 0 || m_Depth < 0 || m_Width > kMaxSide || m_Height > kMaxSide ||
        m_Depth > kMaxSide || !IsPowerOfTwoOrZero(m_Width) || !IsPowerOfTwoOrZero(m_Height) ||
        !IsPowerOfTwoOrZero(m_Depth))
        reason = FormatString("its size %d x %d x %d is not made of powers of two up to %d", m_Width,
                              m_Height, m_Depth, kMaxSide);
    else if (m_Format < 1 || m_Format > 9 || !IsValidTextureFormat(m_Format))
        reason = FormatString("its format %d is not a volume texture format", m_Format);
    else if (m_MipCount < 1 || m_MipCount > ComputeMipLevelCount(m_Width, m_Height, m_Depth))
        reason = FormatString("its mip count %d is outside 1 to %d", m_MipCount,
                              ComputeMipLevelCount(m_Width, m_Height, m_Depth));
    else if ((int64_t)byteCount < GetExpectedDataSize())
        reason = FormatString("it holds %u bytes of pixels, fewer than the %lld its shape needs", byteCount,
                              (long long)GetExpectedDataSize());
    if (reason.empty())
        return true;
    ErrorStringObject(FormatString("Texture3D '%s' was not read: %s", GetName(), reason.c_str()).c_str(),
                      GetInstanceID());
    return false;
}

void Texture3D::RebuildMipMap()
{
    if (m_MipCount == 1 || m_Data == nullptr)
        return;
    if (IsCompressedTextureFormat(m_Format))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    CreateMipMap(m_Data, m_Width, m_Height, m_Depth, m_Format);
}

void Texture3D::UpdateImageData(bool rebuildMipmaps)
{
    // Rebuilding comes first so that the upload carries the new levels.
    if (rebuildMipmaps)
        RebuildMipMap();
    UploadTexture(false);
}

void Texture3D::UploadTexture(bool forceFullUpload)
{
    if (!GetGraphicsCaps().has3DTextures || !IsGfxDevicePresent() || m_Data == nullptr)
        return;
    // Never hand the device more than the buffer holds, whatever the shape says.
    if ((int64_t)m_DataSize < GetExpectedDataSize())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    // The flag value 2 goes with a first or forced upload, 0 with an update of the existing device
    // texture.
    const uint32_t flags = (forceFullUpload || !m_Uploaded) ? 2u : 0u;
    device.UploadTexture3D((int32_t)m_TextureID, m_Data, m_DataSize, m_Width, m_Height, m_Depth, m_Format,
                           m_MipCount, flags);
    RegisterTextureID(m_TextureID, this);
    ApplySettings();
    device.SetDebugLabel1((int32_t)m_TextureID, GetName());
    m_Uploaded = true;
}

void Texture3D::UnloadFromGfxDevice(bool)
{
    if (!m_Uploaded)
        return;
    // With no device left there is nothing to delete, but the flag is still cleared.
    if (IsGfxDevicePresent())
        GetGfxDeviceUnchecked().DeleteTexture((int32_t)m_TextureID);
    m_Uploaded = false;
}

void Texture3D::PostLoadAwake(int32_t awakeMode)
{
    Texture::PostLoadAwake(awakeMode);
    if ((awakeMode & ~4) != 0 || m_Data != nullptr)
        UploadTexture(false);
}

bool Texture3D::ExtractImage(ImageBuffer& image, int32_t) const
{
    if (m_Data == nullptr || m_Width == 0 || m_Height == 0)
        return false;
    // The view starts at the buffer's beginning, so the image is the first depth slice of the
    // largest level, whatever index is asked for.
    const ImageView slice(m_Width, m_Height, m_Width * GetBytesFromTextureFormat(m_Format), m_Format,
                          const_cast<uint8_t*>(m_Data));
    image.Blit(slice, 2);
    return true;
}

IMPLEMENT_OBJECT_TRANSFERS(Texture3D)
