/*
 * Moves a procedural texture's pixels into the graphics device and tracks what is there. A loaded
 * texture first shows its baked pixels or, failing those, a one-pixel placeholder; UploadOutput
 * later replaces either with generated pixels. Flag 0x2 in the description records that a device
 * texture exists and uploadState records what filled it, so unloading and waking consult these
 * before acting. A replacement made for a copied material carries flag 0x4 until its first
 * generated upload, when it swaps itself into that material. The owner is looked up through
 * m_CachedMaterialID at each use, so a material that has gone is seen as null.
 */
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"
#include "Runtime/Textures/Procedural/ProceduralTransfer.h"
#include "Runtime/Textures/Procedural/SubstanceSystem.h"

namespace
{
// The bytes a mip chain of the parameters needs, or -1 when the parameters are not sound.
int64_t ChainBytes(int32_t width, int32_t height, int32_t format, int32_t mipCount)
{
    // The bounds come first, so the level count and byte size are only computed for sides of 1 to
    // 16384 and a known format. A 16 x 16 image of 4 bytes a pixel with 5 levels needs 1024 + 256
    // + 64 + 16 + 4 = 1364 bytes; asking for 6 levels gives -1.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !IsValidTextureFormat(format) ||
        mipCount < 1 || mipCount > ComputeMipLevelCount(width, height, 1))
        return -1;
    return ComputeMipChainSize64(width, height, format, mipCount);
}
} // namespace

ProceduralTexture::ProceduralTexture(MemoryLabel label) : Texture(label) {}

ProceduralTexture::~ProceduralTexture() = default;

Object* ProceduralTexture::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<ProceduralTexture>(label, label);
}

void ProceduralTexture::RegisterClass()
{
    if (GetClassRTTI(Texture::kClassID) == nullptr)
        Texture::RegisterClass();
    RegisterClassRTTI(kClassID, Texture::kClassID, "ProceduralTexture", (int32_t)sizeof(ProceduralTexture),
                      &Produce, false);
}

void ProceduralTexture::CleanupBeforeDestroy()
{
    UnloadFromGfxDevice(true);
    Texture::CleanupBeforeDestroy();
}

// Safe to repeat: it runs on the loading thread and again in PostLoadAwake, which also covers
// textures created from code.
void ProceduralTexture::DeriveTextureFormat()
{
    static const int32_t kFormats[4] = {33, 4, 32, 4};
    // The unsigned cast sends negative formats to entry 0 as well: -1 becomes 4294967295, fails
    // the test and yields 33, while format 1 yields 4.
    m_Description.textureFormat = kFormats[(uint32_t)m_Description.format <= 3 ? m_Description.format : 0];
    if (m_LightmapFormat == 3)
        m_LightmapFormat = 4;
    m_Description.previousUsageMode = m_LightmapFormat;
}

void ProceduralTexture::PostLoadAwake(int32_t awakeMode)
{
    Texture::PostLoadAwake(awakeMode);
    m_Description.textureID = GetInstanceID();
    if ((awakeMode & 2) == 0)
        (void)m_SubstanceMaterial.Get();
    DeriveTextureFormat();
    // Baked pixels only replace nothing or a placeholder, so waking again does not overwrite
    // generated output. A failed UploadBaked returns before touching the device, so state 0 is
    // still 0 below and gets the placeholder.
    if (m_BakedParameters.width != 0 && !m_BakedData.empty())
    {
        if (m_Description.uploadState == 0 || m_Description.uploadState == 1)
            if (UploadBaked())
                return;
    }
    if (m_Description.uploadState == 0)
        UploadPlaceholder();
}

ProceduralTexture* ProceduralTexture::CreateReplacement(const ProceduralTexture& source,
                                                        ProceduralMaterial& material)
{
    ProceduralTexture* texture =
        VexelNew<ProceduralTexture>(source.GetMemoryLabel(), source.GetMemoryLabel());
    // The instance ID must exist before the description stores it below.
    Object::AllocateAndRegisterInstanceID(texture);
    texture->Reset();
    texture->m_SubstanceMaterial = &material;
    texture->m_CachedMaterialID = material.GetInstanceID();
    // The whole description is copied first, then the fields that belong to one object are
    // overwritten. Keeping the source's 0x2 would claim a device texture this object never
    // uploaded, and a non-zero uploadState would make PostLoadAwake skip the placeholder.
    texture->m_Description = source.m_Description;
    texture->m_Description.hasSize = source.m_Uploaded.width != 0 ? 1 : 0;
    texture->m_Description.previousUsageMode = source.m_LightmapFormat;
    texture->m_Description.textureID = texture->GetInstanceID();
    texture->m_Description.flags = 0x4;
    texture->m_Description.uploadState = 0;
    // This is the source's device texture ID, not its instance ID; BindIntoMaterial compares it
    // with the IDs of the textures bound in the material.
    texture->m_ReplacedTextureID = (int32_t)source.GetTextureID();
    texture->SetName(source.GetName());
    texture->SetUsageMode(source.m_LightmapFormat);
    texture->PostLoadAwake(kDidLoadFromCode);
    return texture;
}

void ProceduralTexture::SetOwner(ProceduralMaterial* material)
{
    // The first owner stays: later calls, and calls with null, change nothing. A texture shared
    // with a material's copy therefore keeps reporting to the material that claimed it first.
    if (m_CachedMaterialID == 0 && material != nullptr)
        m_CachedMaterialID = material->GetInstanceID();
}

void ProceduralTexture::CopyDescription(const ProceduralOutputDescription& description)
{
    // Flags and uploadState describe this object's own device texture, so they survive the copy;
    // hasSize is likewise worked out from what was uploaded here.
    const uint32_t flags = m_Description.flags;
    const int32_t state = m_Description.uploadState;
    m_Description = description;
    m_Description.flags = flags;
    m_Description.uploadState = state;
    m_Description.hasSize = m_Uploaded.width != 0 ? 1 : 0;
}

void ProceduralTexture::UploadPixels(const uint8_t* pixels, int64_t size, int32_t width, int32_t height,
                                     int32_t format, int32_t mipCount, uint32_t flags)
{
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    // Top levels skipped by the master texture limit, never below 8 pixels a side.
    int32_t skip = std::min(GetMasterTextureLimit(), mipCount - 1);
    // With 64 x 16, 7 levels and a limit of 3, skipping 3 leaves 8 x 2 and skipping 2 leaves 16 x
    // 4, both too small, so 1 level is skipped and 32 x 8 goes up with 6 levels.
    while (skip >= 1 && ((width >> skip) < 8 || (height >> skip) < 8))
        --skip;
    skip = std::max(skip, 0);
    // The size of the skipped levels is also the byte offset of the first level kept, since the
    // chain is stored largest first.
    const int64_t skipped = ComputeMipChainSize64(width, height, format, skip);
    device.UploadTexture2D((int32_t)m_TextureID, 2, pixels + skipped, size - skipped,
                           std::max(width >> skip, 1), std::max(height >> skip, 1), format, mipCount - skip,
                           flags, m_LightmapFormat, GetSRGBForDevice());
    RegisterTextureID(m_TextureID, this);
    m_Description.flags |= 0x2;
}

bool ProceduralTexture::UploadBaked()
{
    const TextureParameters& p = m_BakedParameters;
    const int64_t needed = ChainBytes(p.width, p.height, p.textureFormat, p.mipLevels);
    // Surplus bytes are accepted, as only the needed count is uploaded; too few would make the
    // device read past the buffer.
    if (needed < 0 || (int64_t)m_BakedData.size() < needed)
    {
        ErrorStringObject(
            FormatString("ProceduralTexture '%s': the baked pixels (%zu bytes) do not cover their "
                         "parameters (%d x %d, format %d, %d levels); they are not used",
                         GetName(), m_BakedData.size(), p.width, p.height, p.textureFormat, p.mipLevels)
                .c_str(),
            GetInstanceID());
        return false;
    }
    // Unloading resets uploadState to 0, so it has to come before state 3 is set.
    UnloadFromGfxDevice(false);
    m_TexelSizeX = 1.0f / (float)p.width;
    m_TexelSizeY = 1.0f / (float)p.height;
    UploadPixels(m_BakedData.data(), needed, p.width, p.height, p.textureFormat, p.mipLevels, 2);
    m_Description.uploadState = 3;
    m_TextureSettings.Apply((int32_t)m_TextureID, 2, p.mipLevels != 1, GetSRGBForDevice());
    m_Uploaded = p;
    m_MipCount = p.mipLevels;
    // The bytes are dropped only after the upload has read them. The parameters stay, so a
    // non-zero baked width does not mean pixels are still held.
    m_BakedData.clear();
    return true;
}

// m_Uploaded is left alone, so on a new texture it stays 0 x 0 and the first generated output
// counts as a size change, which deletes the placeholder.
void ProceduralTexture::UploadPlaceholder()
{
    UnloadFromGfxDevice(false);
    if (!IsGfxDevicePresent())
        return;
    static const uint8_t kPixel[4] = {0xFF, 0x00, 0x00, 0xFF};
    GetGfxDeviceUnchecked().UploadTexture2D((int32_t)m_TextureID, 2, kPixel, 4, 1, 1, kTexFormatARGB32, 1, 1,
                                            m_LightmapFormat, 0);
    RegisterTextureID(m_TextureID, this);
    m_Description.flags |= 0x2;
    m_Description.uploadState = 1;
    m_TextureSettings.Apply((int32_t)m_TextureID, 2, false, false);
}

bool ProceduralTexture::UploadOutput(SubstanceOutputPixels& output)
{
    if (output.pixels == nullptr || output.width == 0 || output.height == 0)
        return false;
    // Zero levels means a full chain, and the count is written back into the caller's record: 256
    // x 256 becomes 9.
    if (output.mipCount == 0)
        output.mipCount = (uint8_t)ComputeMipLevelCount(output.width, output.height, 1);
    const int32_t format = m_Description.textureFormat;
    // The record carries no byte count, so the caller must supply a buffer holding the whole chain
    // in the description's format.
    const int64_t size = ChainBytes(output.width, output.height, format, output.mipCount);
    if (size < 0)
        return false;
    uint32_t flags = 0;
    // Matching size, levels and format keep the existing device texture and refill it with flags
    // 0; any difference deletes it first and passes 2.
    if (output.width != m_Uploaded.width || output.height != m_Uploaded.height ||
        output.mipCount != m_Uploaded.mipLevels || format != m_Uploaded.textureFormat)
    {
        UnloadFromGfxDevice(false);
        flags = 2;
    }
    m_TexelSizeX = 1.0f / (float)output.width;
    m_TexelSizeY = 1.0f / (float)output.height;
    UploadPixels(output.pixels, size, output.width, output.height, format, output.mipCount, flags);
    m_Uploaded.width = output.width;
    m_Uploaded.height = output.height;
    m_Uploaded.mipLevels = output.mipCount;
    m_Uploaded.textureFormat = format;
    m_MipCount = output.mipCount;
    ProceduralMaterial* material =
        dynamic_pptr_cast<ProceduralMaterial>(Object::IDToPointer(m_CachedMaterialID));
    // A readable material keeps a CPU copy of the top level for ExtractImage, since the caller
    // owns the generated bytes. Only the 4-byte formats qualify: 256 x 256 takes 262144 bytes.
    if (material != nullptr && (material->GetFlags() & kSubstanceReadable) != 0 &&
        (format == 4 || format == 5))
    {
        m_BakedData.assign(output.pixels, output.pixels + (size_t)output.width * output.height * 4);
        m_BakedParameters = m_Uploaded;
    }
    // Only generated output triggers the swap; placeholder and baked uploads leave 0x4 set, so the
    // copied material goes on showing the source texture until real pixels exist.
    if ((m_Description.flags & 0x4) != 0)
        BindIntoMaterial();
    m_TextureSettings.Apply((int32_t)m_TextureID, 2, output.mipCount != 1, GetSRGBForDevice());
    m_Description.uploadState = 4;
    return true;
}

void ProceduralTexture::BindIntoMaterial()
{
    // Cleared before the lookup, so the swap is attempted once even if the material is gone.
    m_Description.flags &= ~0x4u;
    ProceduralMaterial* material =
        dynamic_pptr_cast<ProceduralMaterial>(Object::IDToPointer(m_CachedMaterialID));
    if (material == nullptr)
        return;
    for (auto& entry : material->m_TexEnvs)
        if (Texture* current = entry.second.texture;
            current != nullptr && (int32_t)current->GetTextureID() == m_ReplacedTextureID)
        {
            FastPropertyName name;
            name.index = entry.first;
            material->SetTexture(name, this);
        }
}

void ProceduralTexture::UnloadFromGfxDevice(bool)
{
    // Without 0x2 there is nothing to delete, which makes repeated calls harmless and lets the
    // upload paths unload unconditionally.
    if ((m_Description.flags & 0x2) == 0)
        return;
    if (IsGfxDevicePresent())
        GetGfxDeviceUnchecked().DeleteTexture((int32_t)m_TextureID);
    m_Description.flags &= ~0x2u;
    m_Description.uploadState = 0;
}

void ProceduralTexture::UploadToGfxDevice()
{
    if (m_BakedParameters.width == 0)
        return;
    if (m_BakedData.empty())
        return; // the pixels went with their first upload; a reload of the object brings them back
    UploadBaked();
}

bool ProceduralTexture::ExtractImage(ImageBuffer& image, int32_t) const
{
    ProceduralMaterial* material =
        dynamic_pptr_cast<ProceduralMaterial>(Object::IDToPointer(m_CachedMaterialID));
    const char* materialName = material != nullptr ? material->GetName() : "";
    bool ok = false;
    // Each refusal gives its own warning and then the common error at the end. With no owner found
    // the readable test is passed over, and empty baked data, as UploadBaked leaves it, gives the
    // error alone.
    if (m_Description.format != 1)
        WarningString(
            FormatString("Substance %s should be set to RAW in order to use GetPixels32 on its texture "
                         "outputs.",
                         materialName)
                .c_str());
    else if (material != nullptr && (material->GetFlags() & kSubstanceReadable) == 0)
        WarningString(
            FormatString("The isReadable property of Substance %s should be set to true in order to use "
                         "GetPixels32 on its texture outputs.",
                         materialName)
                .c_str());
    else if (!m_BakedData.empty() &&
             (m_BakedParameters.textureFormat == 4 || m_BakedParameters.textureFormat == 5) &&
             (int64_t)m_BakedData.size() >= (int64_t)m_BakedParameters.width * m_BakedParameters.height * 4)
    {
        // The view wants a writable pointer, but it serves purely as a blit source here, so the
        // const data is not changed.
        const ImageView source(m_BakedParameters.width, m_BakedParameters.height, m_BakedParameters.width * 4,
                               m_BakedParameters.textureFormat, const_cast<uint8_t*>(m_BakedData.data()));
        if (image.GetFormat() == kTexFormatRGBA32 && image.GetWidth() == m_BakedParameters.width &&
            image.GetHeight() == m_BakedParameters.height)
            image.Blit(source, 0);
        else
        {
            // A target of another size or format is reached in two steps: convert to RGBA32 at the
            // source size, then blit that into the target.
            ImageBuffer temporary(m_BakedParameters.width, m_BakedParameters.height, kTexFormatRGBA32);
            temporary.Blit(source, 0);
            image.Blit(temporary, 2);
        }
        ok = true;
    }
    if (!ok)
        ErrorStringObject("Texture data not accessible.", GetInstanceID());
    return ok;
}

IMPLEMENT_OBJECT_TRANSFERS(ProceduralTexture)
