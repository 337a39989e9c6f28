/*
 * Creates, sizes, uploads and mip-maps a cube texture whose six faces share one data block.
 * InitTexture refuses sides that are unequal or not powers of two, then lets Texture2D set up six
 * images; UploadTexture and RebuildMipMap check that count again before touching pixels. An upload
 * releases the shared data of an unreadable texture, so its mip maps have to be rebuilt
 * beforehand.
 */
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/CubemapTransfer.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// Callers pass line as a fixed number, so it does not follow edits here.
void LogCubeError(const char* message, int32_t line, int32_t instanceID)
{
    ReportLogMessage(message, 0, "", line, kLogModeError, instanceID, 0, nullptr);
}
} // namespace

Cubemap::Cubemap(MemoryLabel label) : Texture2D(label), m_SourceTextures(label)
{
    m_SourceTextures.resize_initialized(6, PPtr<Texture2D>());
}

Cubemap::~Cubemap() = default;

Object* Cubemap::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Cubemap>(label, label);
}

Cubemap* CreateCubemapFromCode(int32_t awakeMode, MemoryLabel label)
{
    Cubemap* cube = VexelNew<Cubemap>(label, label);
    Object::AllocateAndRegisterInstanceID(cube);
    cube->Reset();
    cube->PostLoadAwake(awakeMode);
    return cube;
}

void Cubemap::RegisterClass()
{
    // The parent class is registered first, and only if it is not yet known.
    if (GetClassRTTI(Texture2D::kClassID) == nullptr)
        Texture2D::RegisterClass();
    RegisterClassRTTI(kClassID, Texture2D::kClassID, "Cubemap", (int32_t)sizeof(Cubemap), &Produce, false);
}

bool Cubemap::InitTexture(int32_t width, int32_t height, TextureFormat format, int32_t flags, int32_t,
                          int32_t mipCount, intptr_t nativeTexture)
{
    if (!IsPositivePowerOfTwo(width) || !IsPositivePowerOfTwo(height))
    {
        LogCubeError("Texture has non-power of two size", 28, GetInstanceID());
        return false;
    }
    if (width != height)
    {
        LogCubeError("Cubemap faces must be square", 33, GetInstanceID());
        return false;
    }
    // Both sides are equal by now, so width serves for both; 6 replaces the caller's image count.
    return Texture2D::InitTexture(width, width, format, flags, 6, mipCount, nativeTexture);
}

void Cubemap::UploadTexture(bool forceFullUpload)
{
    // Tested before the device check, so a bad layout is reported even without a device.
    if (GetGLWidth() != GetGLHeight() || m_SharedData == nullptr || m_SharedData->GetImageCount() != 6)
    {
        LogCubeError("GetGLWidth() != GetGLHeight() || GetImageCount() != 6", 44, 0);
        return;
    }
    if (!IsGfxDevicePresent())
        return;
    UnshareTextureData();
    const int64_t faceBytes = m_SharedData->GetImageSize();
    // For example, 64x64 faces at 4 bytes per pixel without mips give 16384 bytes each and 98304
    // in total.
    const int64_t total = faceBytes * 6;
    // A forced or first upload passes 3; later ones pass 1.
    const uint32_t flags = (forceFullUpload || !m_Uploaded) ? 3u : 1u;
    GfxDevice& device = GetGfxDeviceUnchecked();
    // The device holds its own reference while it uploads.
    m_SharedData->AddRef();
    device.UploadTextureCube((int32_t)m_TextureID, m_SharedData->GetData(), total, faceBytes, GetGLWidth(),
                             m_SharedData->GetFormat(), m_MipCount, flags, GetSRGBForDevice() ? 1 : 0);
    device.ReleaseThreadSharedObjectB(m_SharedData);
    RegisterTextureID(m_TextureID, this);
    // Overwrites any other wrap mode on every upload, before ApplySettings runs.
    m_TextureSettings.m_WrapMode = 1;
    ApplySettings();
    m_Uploaded = true;
    device.SetDebugLabel1((int32_t)m_TextureID, GetName());
    if (!m_IsReadable)
        ReleaseSharedData();
}

void Cubemap::RebuildMipMap()
{
    if (!HasMipMap())
        return;
    // Without shared data the stored format is used, with 5 replacing -1; the check below then
    // refuses the missing data.
    const TextureFormat format =
        m_SharedData != nullptr ? m_SharedData->GetFormat() : (m_TextureFormat == -1 ? 5 : m_TextureFormat);
    if (IsCompressedTextureFormat(format))
    {
        LogCubeError("Rebuilding mipmaps of compressed textures is not supported", 190, GetInstanceID());
        return;
    }
    if (m_SharedData == nullptr || m_SharedData->GetImageCount() != 6)
    {
        LogCubeError("Cubemap must have 6 faces", 195, GetInstanceID());
        return;
    }
    UnshareTextureData();
    // Each face builds its own chain from its level 0.
    for (int32_t face = 0; face < 6; ++face)
        CreateMipMap(m_SharedData->GetLevelData(face, 0), GetDataWidth(), GetDataWidth(), 1, format);
}

IMPLEMENT_OBJECT_TRANSFERS(Cubemap)
