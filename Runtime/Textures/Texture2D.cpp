/*
 * Keeps a 2D texture's pixels in a shared, reference-counted CPU block and sends them to the
 * graphics device. InitTexture checks a request and Reinitialize builds the block; UploadTexture
 * then has PrepareUploadData choose or make the images and UploadLevels send them. A size the
 * device can't take as it is can yield two device textures, a stretched one under the main ID and
 * a padded one under the unscaled ID. Textures read on a loading thread wait in a mutex-guarded
 * queue until ProcessPendingUploads drains it. Pixel writers go through UnshareTextureData first,
 * and an upload must follow before the device sees the change.
 */
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture2DTransfer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

namespace
{
// Loaded textures waiting for the main thread's upload.
struct PendingUploads
{
    // Guards the list, and during a large batch is also held across the uploads themselves.
    Mutex mutex;
    // Borrowed pointers. CleanupBeforeDestroy turns the entries of a dying texture into null, so
    // readers must skip nulls.
    std::vector<Texture2D*> textures;
};

PendingUploads& GetPendingUploads()
{
    // Never deleted, so threads or textures that outlive static destruction can still reach the
    // queue.
    static PendingUploads* queue = new PendingUploads();
    return *queue;
}

// Batches of up to this many bytes upload with the queue unlocked; larger ones keep it locked,
// which holds back loading threads that want to add more.
constexpr int64_t kPendingUploadLockBytes = 524288;

// Rounds up: 100 gives 128, and 128 stays 128. Zero and negative values give 0, and the result
// stops at 1 << 30 so the shift can't overflow.
int32_t NextPowerOfTwo(int32_t v)
{
    if (v <= 0)
        return 0;
    int32_t p = 1;
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// Restricted support, level 1, counts only for textures without mip maps.
bool DeviceAllowsNPOT(bool hasMipMap)
{
    const int32_t npot = GetTextureDeviceLimits().npotTextures;
    return npot == 2 || (!hasMipMap && npot >= 1);
}

// Bytes of one 4 x 4 block. Zero means CopyBlocks can't handle the format, and PrepareUploadData
// tests for it before copying.
int32_t BlockBytes(TextureFormat format)
{
    switch (format)
    {
    case 10:
    case 34:
    case 35:
    case 41:
    case 42:
    case 45:
    case 46:
        return 8;
    case 11:
    case 12:
    case 36:
    case 43:
    case 44:
    case 47:
        return 16;
    default:
        return 0;
    }
}

// Copies the level of source closest in size into a larger destination level of the same 4 x 4
// block format; blocks beyond the source are zero.
void CopyBlocks(const SharedTextureData& source, int32_t imageIndex, uint8_t* destination, int32_t width,
                int32_t height)
{
    const int32_t blockBytes = BlockBytes(source.GetFormat());
    const int32_t level =
        ClosestMipLevel(source.GetWidth(), source.GetHeight(), width, height, source.GetMipCount());
    const uint8_t* from = source.GetLevelData(imageIndex, level);
    // Sizes round up to whole blocks, so a level 5 texels wide has 2 columns and a level 1 texel
    // wide still has one.
    const int32_t sourceColumns = (std::max(source.GetWidth() >> level, 1) + 3) / 4;
    const int32_t sourceRows = (std::max(source.GetHeight() >> level, 1) + 3) / 4;
    const int32_t columns = (width + 3) / 4, rows = (height + 3) / 4;
    for (int32_t row = 0; row < rows; ++row)
    {
        uint8_t* out = destination + (size_t)row * columns * blockBytes;
        // The whole row is cleared first, then the part the source covers is written over it. For
        // a 100 x 100 source in a 128 x 128 level, 25 of 32 columns are copied in the first 25
        // rows and the last 7 rows stay zero.
        std::memset(out, 0, (size_t)columns * blockBytes);
        if (from != nullptr && blockBytes != 0 && row < sourceRows)
            std::memcpy(out, from + (size_t)row * sourceColumns * blockBytes,
                        (size_t)std::min(columns, sourceColumns) * blockBytes);
    }
}
} // namespace

// Device size for one side of the data. The order matters: with an alignment of 4, a side of 50
// becomes 52, then 64 if the device needs powers of two. A side of 0 stays 0.
int32_t ComputeGLTextureSize(int32_t size, bool hasMipMap, TextureFormat format)
{
    const int32_t alignment = GetTextureSizeAlignment(format);
    int32_t result = (size + alignment - 1) / alignment * alignment;
    if (!DeviceAllowsNPOT(hasMipMap))
        result = NextPowerOfTwo(result);
    return result;
}

// Format -1 stands for "not set yet" until Reinitialize stores a real one.
Texture2D::Texture2D(MemoryLabel label)
    : Texture(label), m_TextureDimension(0), m_DataWidth(0), m_DataHeight(0), m_TextureFormat(-1),
      m_GLWidth(0), m_GLHeight(0), m_InitFlags(0), m_PowerOfTwo(true), m_Uploaded(false),
      m_UnscaledUploaded(false), m_IsReadable(true), m_ReadAllowed(true), m_Unreloadable(false),
      m_UnscaledTextureID(0)
{
    // The second ID is reserved up front, although only a texture with a separate unscaled copy
    // uploads under it. Without a device it stays 0.
    if (GetRealGfxDevicePtr() != nullptr)
        m_UnscaledTextureID = (uint32_t)GetRealGfxDeviceUnchecked().CreateTextureID();
}

// Drops only the CPU data; the device textures, the unscaled ID and queue entries are dealt with
// earlier, in CleanupBeforeDestroy.
Texture2D::~Texture2D()
{
    ReleaseSharedData();
}

Object* Texture2D::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Texture2D>(label, label);
}

// The instance ID is assigned before the other steps so that errors they report can name the
// object. The texture has no pixels yet, so PostLoadAwake returns without uploading; InitTexture
// supplies them later.
Texture2D* CreateTexture2DFromCode(int32_t awakeMode, MemoryLabel label)
{
    Texture2D* texture = VexelNew<Texture2D>(label, label);
    Object::AllocateAndRegisterInstanceID(texture);
    texture->Reset();
    texture->PostLoadAwake(awakeMode);
    return texture;
}

void Texture2D::RegisterClass()
{
    // The parent class must be registered first because the call below refers to it by ID.
    if (GetClassRTTI(Texture::kClassID) == nullptr)
        Texture::RegisterClass();
    RegisterClassRTTI(kClassID, Texture::kClassID, "Texture2D", (int32_t)sizeof(Texture2D), &Produce, false);
}

void Texture2D::InitializeClass()
{
    SetPendingTextureUploadHook(&Texture2D::ProcessPendingUploads);
}

void Texture2D::CleanupClass()
{
    SetPendingTextureUploadHook(nullptr);
}

// A texture allocated under the cache label keeps its pixels under that label too; others use the
// general texture label.
MemoryLabel Texture2D::GetDataLabel() const
{
    return GetMemoryLabel() == kMemTextureCache ? kMemTextureCache : kMemTexture;
}

// Gives up this texture's reference only, so other holders keep the data. Clearing the pointer
// makes a second call harmless.
void Texture2D::ReleaseSharedData()
{
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
}

void Texture2D::Reset()
{
    Texture::Reset();
    m_TextureSettings.Reset();
}

// Falls back to the main texture when no separate copy was uploaded, so callers get a usable ID in
// both cases.
uint32_t Texture2D::GetUnscaledTextureID() const
{
    return m_UnscaledUploaded ? m_UnscaledTextureID : m_TextureID;
}

// The same rule as DeviceAllowsNPOT, asked about this texture's current mip count.
bool Texture2D::CanUseNonPowerOfTwoSize() const
{
    const int32_t npot = GetTextureDeviceLimits().npotTextures;
    if (npot == 0)
        return false;
    return HasMipMap() ? npot == 2 : npot >= 1;
}

void Texture2D::ApplySettings()
{
    Texture::ApplySettings();
    // The unscaled copy is a device texture of its own with its own sampler state, so a change has
    // to be sent to both.
    if (m_UnscaledUploaded)
        m_TextureSettings.Apply((int32_t)m_UnscaledTextureID, GetDimension(), HasMipMap(),
                                GetSRGBForDevice());
}

// Validates everything before touching the texture: on false, the old pixels and device textures
// are still in place. A mipCount of -1 asks for the full chain, or for one level without mip maps.
bool Texture2D::InitTexture(int32_t width, int32_t height, TextureFormat format, int32_t flags,
                            int32_t imageCount, int32_t mipCount, intptr_t nativeTexture)
{
    // The unsigned casts reject negative sizes with the same comparison, since -1 becomes
    // 4294967295. Zero is accepted and makes an empty texture.
    if ((uint32_t)width > (uint32_t)kMaxTextureSide || (uint32_t)height > (uint32_t)kMaxTextureSide)
    {
        ErrorStringObject("Texture has out of range width / height", GetInstanceID());
        return false;
    }
    if (!IsValidTextureFormat(format))
    {
        ErrorStringObject("TextureFormat is invalid!", GetInstanceID());
        return false;
    }
    if (imageCount < 1)
    {
        ErrorStringObject("Texture has an invalid image count", GetInstanceID());
        return false;
    }
    const bool mipMaps = (flags & kInitMipMaps) != 0;
    int64_t imageSize;
    if (mipMaps)
    {
        // The byte size follows the data while the default mip count follows the device size, and
        // these can differ: 100 x 100 has 7 levels, but padded to 128 x 128 it has 8. The size
        // covers the full chain even if the caller asks for fewer levels.
        imageSize = ComputeMipChainSize64(width, height, format, ComputeMipLevelCount(width, height, 1));
        if (mipCount == -1)
            mipCount = ComputeMipLevelCount(ComputeGLTextureSize(width, true, format),
                                            ComputeGLTextureSize(height, true, format), 1);
    }
    else
    {
        imageSize = ComputeTextureSize64(width, height, format);
        if (mipCount == -1)
            mipCount = 1;
    }
    // Computed in 64 bits so that an oversized request is seen rather than wrapped. Eight images
    // of 268435456 bytes come to 2147483648, one more than INT32_MAX, and are refused.
    const int64_t total = imageSize * imageCount;
    if (imageSize > INT32_MAX || total > INT32_MAX ||
        total + GetPixelPaddingBytes(format) > (int64_t)UINT32_MAX)
    {
        ErrorStringObject(FormatString("Texture of %d x %d in format %d with %d images is too large", width,
                                       height, format, imageCount)
                              .c_str(),
                          GetInstanceID());
        return false;
    }
    if (nativeTexture != 0)
    {
        if (IsGfxDevicePresent())
            GetRealGfxDeviceUnchecked().RegisterNativeTexture((int32_t)m_TextureID, nativeTexture, 2);
        // Tells Reinitialize to allocate no CPU data, because the pixels already live in the
        // device's texture.
        flags |= kInitNativeTexture;
    }
    Reinitialize(width, height, format, (int32_t)imageSize, flags, imageCount, mipCount);
    return true;
}

// Expects arguments InitTexture has already checked. It replaces the CPU data and, unless
// kInitKeepDeviceTextures is set, deletes the device textures so that the next upload creates them
// anew.
void Texture2D::Reinitialize(int32_t width, int32_t height, TextureFormat format, int32_t imageSize,
                             int32_t flags, int32_t imageCount, int32_t mipCount)
{
    ReleaseSharedData();
    if (!(flags & kInitKeepDeviceTextures))
        UnloadFromGfxDevice(true);
    m_InitFlags = flags;
    m_TextureDimension = 2;
    m_DataWidth = width;
    m_DataHeight = height;
    m_TextureFormat = format;
    const bool mipMaps = (flags & kInitMipMaps) != 0;
    m_GLWidth = ComputeGLTextureSize(width, mipMaps, format);
    m_GLHeight = ComputeGLTextureSize(height, mipMaps, format);
    const int32_t glLevels = ComputeMipLevelCount(m_GLWidth, m_GLHeight, 1);
    // A count outside the device chain falls back to a single level instead of being clamped: 9
    // levels for a 128 x 128 device size, which has 8, gives 1.
    m_MipCount = mipCount >= 1 && mipCount <= glLevels ? mipCount : 1;
    if (!(flags & kInitNativeTexture))
    {
        // The data holds only the levels its image size has room for.
        const int32_t dataLevels = mipMaps ? std::min(m_MipCount, ComputeMipLevelCount(width, height, 1)) : 1;
        m_SharedData = VexelNew<SharedTextureData>(kMemTexture, GetDataLabel(), width, height, format,
                                                   imageSize, imageCount, dataLevels, !(flags & kInitNoFill));
    }
    // An empty texture gets a texel size of 1, which avoids dividing by zero.
    m_TexelSizeX = m_GLWidth > 0 ? 1.0f / (float)m_GLWidth : 1.0f;
    m_TexelSizeY = m_GLHeight > 0 ? 1.0f / (float)m_GLHeight : 1.0f;
    // Comes last because it reads the sizes and the mip count set above.
    UpdatePowerOfTwo();
}

void Texture2D::UpdatePowerOfTwo()
{
    m_PowerOfTwo = IsPositivePowerOfTwo(m_DataWidth) && IsPositivePowerOfTwo(m_DataHeight);
    // Restricted devices accept such sizes only with clamped wrap, so the setting itself is
    // overwritten. It reaches the device with the next Apply.
    if (!m_PowerOfTwo && GetTextureDeviceLimits().npotTextures == 1 && !HasMipMap())
        m_TextureSettings.m_WrapMode = 1;
}

// Hands back two references, which the caller must release one by one even when both point to the
// same data. Needs m_SharedData to be set.
void Texture2D::PrepareUploadData(SharedTextureData*& main, SharedTextureData*& unscaled)
{
    if (m_TextureDimension == 1)
        m_TextureDimension = 2;
    const TextureFormat format =
        m_SharedData ? m_SharedData->GetFormat() : (m_TextureFormat == -1 ? 5 : m_TextureFormat);
    const int32_t alignment = GetTextureSizeAlignment(format);
    // The data can go up as it is. It is referenced twice, once for each output, and the texel
    // size comes from the data since no padding is involved.
    if (m_DataWidth % alignment == 0 && m_DataHeight % alignment == 0 &&
        (m_PowerOfTwo || CanUseNonPowerOfTwoSize()))
    {
        m_SharedData->AddRef();
        m_SharedData->AddRef();
        main = unscaled = m_SharedData;
        m_TexelSizeX = 1.0f / (float)m_DataWidth;
        m_TexelSizeY = 1.0f / (float)m_DataHeight;
        return;
    }
    const bool mipMaps = HasMipMap();
    const int32_t glWidth = ComputeGLTextureSize(m_DataWidth, mipMaps, format);
    const int32_t glHeight = ComputeGLTextureSize(m_DataHeight, mipMaps, format);
    const int32_t levels = mipMaps ? ComputeMipLevelCount(glWidth, glHeight, 1) : 1;
    const int32_t imageCount = m_SharedData->GetImageCount();
    const bool compressed = IsCompressedTextureFormat(format);
    // In this usage mode the padded image becomes the main texture and no stretched one is made;
    // the original data is returned as the unscaled output.
    const bool alwaysPadded = m_LightmapFormat == kAlwaysPaddedUsageMode;

    auto makeCopy = [&](TextureFormat copyFormat)
    {
        const int32_t imageSize = ComputeMipChainSize(glWidth, glHeight, copyFormat, levels);
        return VexelNew<SharedTextureData>(kMemTexture, kMemTexture, glWidth, glHeight, copyFormat, imageSize,
                                           imageCount, levels, true);
    };
    // Blocks can't be stretched while compressed, so the stretched copy is decoded to RGBA32. The
    // padded copy moves whole blocks and can keep its format.
    SharedTextureData* scaledCopy = alwaysPadded ? nullptr : makeCopy(compressed ? kTexFormatRGBA32 : format);
    SharedTextureData* paddedCopy = makeCopy(format);
    for (int32_t image = 0; image < imageCount; ++image)
    {
        for (int32_t level = 0; level < levels; ++level)
        {
            // Both copies share these level sizes. A 100 x 50 source in a 128 x 64 level is
            // stretched to fill the first copy but keeps its own size in the second.
            const int32_t w = std::max(glWidth >> level, 1), h = std::max(glHeight >> level, 1);
            ImageView view;
            if (scaledCopy != nullptr && scaledCopy->GetImage(view, image, level))
                m_SharedData->WriteImageTo(view, true, image);
            if (compressed)
            {
                if (BlockBytes(format) != 0)
                    CopyBlocks(*m_SharedData, image, paddedCopy->GetLevelData(image, level), w, h);
            }
            else if (paddedCopy->GetImage(view, image, level))
                m_SharedData->WriteImageTo(view, false, image);
        }
    }
    if (alwaysPadded)
    {
        main = paddedCopy;
        m_SharedData->AddRef();
        unscaled = m_SharedData;
        return;
    }
    main = scaledCopy;
    unscaled = paddedCopy;
}

// Sends one image's chain to the device under the given ID, leaving out the largest levels where
// the limits demand it. At least one level remains.
void Texture2D::UploadLevels(uint32_t textureID, const SharedTextureData& data, int32_t levels,
                             uint32_t flags)
{
    GfxDevice& device = GetGfxDeviceUnchecked();
    int32_t width = data.GetWidth(), height = data.GetHeight();
    const TextureFormat format = data.GetFormat();
    // The data never holds more levels than it was made with.
    levels = std::max(1, std::min(levels, data.GetMipCount()));
    int32_t skip = std::min(GetMasterTextureLimit(), levels - 1);
    // The master limit may not push a side below 8 texels. With a limit of 2, a 64 x 16 texture
    // would become 16 x 4, so the skip drops to 1 and 32 x 8 is sent.
    while (skip >= 1 && ((width >> skip) < 8 || (height >> skip) < 8))
        --skip;
    const int32_t maxSize = GetTextureDeviceLimits().maxTextureSize;
    // Runs after the quality limit so that the device's maximum wins: a 16384 texel side on a 4096
    // device skips at least 2 levels if the chain has them.
    while (skip < levels - 1 &&
           (std::max(width >> skip, 1) > maxSize || std::max(height >> skip, 1) > maxSize))
        ++skip;
    // Byte offset of the first level sent. It must be taken before width and height are reduced,
    // as it depends on the full size.
    const int64_t skipped = ComputeMipChainSize64(width, height, format, skip);
    width = std::max(width >> skip, 1);
    height = std::max(height >> skip, 1);
    const bool sRGB = GetSRGBForDevice();
    // Even the smallest level available is too large, as happens with a big texture without mip
    // maps. A single placeholder texel is uploaded so the ID still refers to a valid texture.
    if (width > maxSize || height > maxSize)
    {
        static const uint8_t kPlaceholder[4] = {0xFF, 0x80, 0x80, 0xFF};
        device.UploadTexture2D((int32_t)textureID, 2, kPlaceholder, 4, 1, 1, kTexFormatARGB32, 1, flags,
                               m_LightmapFormat, sRGB);
        return;
    }
    device.UploadTexture2D((int32_t)textureID, 2, data.GetData() + skipped,
                           (int64_t)data.GetImageSize() - skipped, width, height, format, levels - skip,
                           flags, m_LightmapFormat, sRGB);
}

// With forceFullUpload the device textures are created again; otherwise that happens only on the
// first upload and later ones update them. Missing data is reported, while an empty texture or an
// absent device ends the call silently.
void Texture2D::UploadTexture(bool forceFullUpload)
{
    if (m_SharedData == nullptr)
    {
        ErrorStringObject("No texture data available to upload", GetInstanceID());
        return;
    }
    if (m_SharedData->GetWidth() == 0 || m_SharedData->GetHeight() == 0 || !IsGfxDevicePresent())
        return;
    SharedTextureData* main = nullptr;
    SharedTextureData* unscaled = nullptr;
    PrepareUploadData(main, unscaled);
    // Here main may be the padded copy, so the device size and texel size are taken from what is
    // really sent.
    if (m_LightmapFormat == kAlwaysPaddedUsageMode)
    {
        m_GLWidth = main->GetWidth();
        m_GLHeight = main->GetHeight();
        m_TexelSizeX = 1.0f / (float)m_GLWidth;
        m_TexelSizeY = 1.0f / (float)m_GLHeight;
    }
    const int32_t levels = HasMipMap() ? ComputeMipLevelCount(m_GLWidth, m_GLHeight, 1) : 1;
    // Remembered before the flag is set below, since the first unscaled upload has to create its
    // texture.
    const bool wasUnscaledUploaded = m_UnscaledUploaded;
    uint32_t flags = kUploadAlways | ((forceFullUpload || !m_Uploaded) ? kUploadCreate : 0) |
                     (m_IsReadable ? kUploadReadable : 0);
    UploadLevels(m_TextureID, *main, levels, flags);
    RegisterTextureID(m_TextureID, this);
    m_TextureSettings.Apply((int32_t)m_TextureID, GetDimension(), main->GetMipCount() > 1,
                            GetSRGBForDevice());
    m_Uploaded = true;
    GfxDevice& device = GetGfxDeviceUnchecked();
    // The device was given a raw pointer into this data, so the reference is returned through the
    // device instead of being released directly.
    device.ReleaseThreadSharedObjectB(main);

    // No second texture is needed when the sizes match or the main one is already padded. This
    // reference was never handed to the device and can be released here.
    if (m_LightmapFormat == kAlwaysPaddedUsageMode ||
        (m_SharedData->GetWidth() == m_GLWidth && m_SharedData->GetHeight() == m_GLHeight))
        unscaled->Release();
    else
    {
        m_UnscaledUploaded = true;
        flags = kUploadAlways | ((forceFullUpload || !wasUnscaledUploaded) ? kUploadCreate : 0);
        UploadLevels(m_UnscaledTextureID, *unscaled, levels, flags);
        RegisterTextureID(m_UnscaledTextureID, this);
        m_TextureSettings.Apply((int32_t)m_UnscaledTextureID, GetDimension(), unscaled->GetMipCount() > 1,
                                GetSRGBForDevice());
        device.ReleaseThreadSharedObjectB(unscaled);
    }
    device.SetDebugLabel1((int32_t)m_TextureID, GetName());
    // Once uploaded, an unreadable texture drops its CPU copy; UploadToGfxDevice later has to read
    // it from disk again.
    if (!m_IsReadable)
        ReleaseSharedData();
}

// The IDs survive, so materials holding them work again after the next upload. Clearing the
// uploaded flags makes that upload create the textures rather than update them.
void Texture2D::UnloadFromGfxDevice(bool forceUnloadAll)
{
    if (m_Unreloadable && !forceUnloadAll)
        return;
    if (!IsGfxDevicePresent())
    {
        m_Uploaded = m_UnscaledUploaded = false;
        return;
    }
    if (m_Uploaded)
        GetGfxDeviceUnchecked().DeleteTexture((int32_t)m_TextureID);
    m_Uploaded = false;
    if (m_UnscaledUploaded)
        GetGfxDeviceUnchecked().DeleteTexture((int32_t)m_UnscaledTextureID);
    m_UnscaledUploaded = false;
}

void Texture2D::UploadToGfxDevice()
{
    if (m_Unreloadable)
        return;
    // A readable texture should still have its data, so if it is missing UploadTexture reports
    // that instead of the file being read again.
    if (m_SharedData != nullptr || m_IsReadable)
    {
        UploadTexture(true);
        return;
    }
    // The CPU copy was released after the last upload: read the texture from its file again,
    // keeping the sampler settings it has now.
    PersistentManager* manager = GetPersistentManagerIfExists();
    if (manager == nullptr)
        return;
    const GLTextureSettings settings = m_TextureSettings;
    manager->ReloadFromDisk(*this);
    m_TextureSettings = settings;
    // The settings were put back after the reload, so the device has to be told about them again.
    ApplySettings();
}

void Texture2D::CleanupBeforeDestroy()
{
    // Must come before the unscaled ID is cleared, because the deletion uses it.
    UnloadFromGfxDevice(true);
    UnregisterTextureID(m_UnscaledTextureID);
    m_UnscaledTextureID = 0;
    PendingUploads& queue = GetPendingUploads();
    {
        ScopedMutexLock lock(queue.mutex);
        // Entries are set to null rather than erased, and the whole list is searched, so a texture
        // queued more than once leaves no stale pointer.
        for (Texture2D*& entry : queue.textures)
            if (entry == this)
                entry = nullptr;
    }
    Texture::CleanupBeforeDestroy();
}

void Texture2D::PostLoadAwake(int32_t awakeMode)
{
    Texture::PostLoadAwake(awakeMode);
    // Mode bit 0x20 suppresses the upload altogether. Mode bit 2 does so only if the texture is
    // already on the device, which spares one uploaded from the queue a second transfer.
    if ((awakeMode & 0x20) || m_SharedData == nullptr || ((awakeMode & 2) && m_Uploaded))
        return;
    UploadTexture(false);
}

void Texture2D::PostLoadOnLoadingThread()
{
    PendingUploads& queue = GetPendingUploads();
    queue.mutex.Lock();
    queue.textures.push_back(this);
    queue.mutex.Unlock();
    // The lock is already free here, so the main thread can take the queue during the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Swaps the list out under the lock, so textures queued from then on belong to the next call.
// Entries without data add nothing to the total and are skipped.
void Texture2D::ProcessPendingUploads()
{
    PendingUploads& queue = GetPendingUploads();
    queue.mutex.Lock();
    std::vector<Texture2D*> textures;
    textures.swap(queue.textures);
    int64_t bytes = 0;
    for (Texture2D* texture : textures)
        if (texture != nullptr && texture->m_SharedData != nullptr)
            bytes += (int64_t)texture->m_SharedData->GetImageSize() * texture->m_SharedData->GetImageCount();
    bool locked = true;
    // Two 262144 byte textures reach the limit exactly and still upload unlocked; one byte more
    // and loading threads wait in PostLoadOnLoadingThread until the batch is done.
    if (bytes <= kPendingUploadLockBytes)
    {
        queue.mutex.Unlock();
        locked = false;
    }
    for (Texture2D* texture : textures)
        if (texture != nullptr && texture->m_SharedData != nullptr)
            texture->UploadTexture(false);
    if (locked)
        queue.mutex.Unlock();
}

void Texture2D::RebuildMipMap()
{
    if (!HasMipMap() || m_SharedData == nullptr)
        return;
    if (IsCompressedTextureFormat(m_SharedData->GetFormat()))
    {
        ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
        return;
    }
    // The lower levels are overwritten in place, so other holders of the same data must be split
    // off first.
    UnshareTextureData();
    for (int32_t image = 0; image < m_SharedData->GetImageCount(); ++image)
        CreateMipMap(m_SharedData->GetLevelData(image, 0), m_SharedData->GetWidth(),
                     m_SharedData->GetHeight(), 1, m_SharedData->GetFormat());
}

void Texture2D::UpdateImageData()
{
    RebuildMipMap();
    UploadTexture(false);
}

void Texture2D::UpdateImageDataDontTouchMipmap()
{
    UploadTexture(false);
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    // Done before uploading because UploadTexture consults the readable state for its flags and
    // for dropping the CPU copy afterwards.
    if (makeNoLongerReadable)
        MarkNoLongerReadable();
    // Compressed textures keep their stored levels, since RebuildMipMap would only report an error
    // for them.
    if (updateMipmaps && !IsCompressedTextureFormat(GetTextureFormat()))
        UpdateImageData();
    else
        UpdateImageDataDontTouchMipmap();
}

// Copy on write: a sole owner returns at once. Otherwise the copy is made before the old reference
// is released, so the source can't disappear while being read.
void Texture2D::UnshareTextureData()
{
    if (m_SharedData == nullptr || m_SharedData->GetRefCount() == 1)
        return;
    SharedTextureData* copy = VexelNew<SharedTextureData>(kMemTexture, GetDataLabel(), *m_SharedData);
    m_SharedData->Release();
    m_SharedData = copy;
}

// The view points into this texture's data and is valid only until that data is replaced or
// released. Writing through it does not upload anything.
bool Texture2D::GetWritableImage(ImageView& view, int32_t imageIndex, int32_t mip)
{
    if (m_SharedData == nullptr)
        return false;
    UnshareTextureData();
    return m_SharedData->GetImage(view, imageIndex, mip);
}

bool Texture2D::ExtractImage(ImageBuffer& image, int32_t imageIndex) const
{
    if (m_SharedData == nullptr)
    {
        ErrorStringObject("Texture is not accessible.", GetInstanceID());
        return false;
    }
    return m_SharedData->WriteImageTo(image, true, imageIndex);
}

// Tells three failures apart: empty dimensions, a readable texture that has no data, and one whose
// CPU copy was given up.
bool Texture2D::CheckPixelAccess() const
{
    if (m_SharedData != nullptr && m_SharedData->GetWidth() != 0 && m_SharedData->GetHeight() != 0)
        return true;
    core::string message;
    if (m_SharedData != nullptr)
        message = FormatString("Texture '%s' is degenerate (dimensions %dx%d)", GetName(),
                               m_SharedData->GetWidth(), m_SharedData->GetHeight());
    else if (m_IsReadable)
        message = FormatString("Texture '%s' has no data", GetName());
    else
        message =
            FormatString("Texture '%s' is not readable, the texture memory can not be accessed from scripts. "
                         "You can make the texture readable in the Texture Import Settings.",
                         GetName());
    ReportLogMessageOnce(message, kLogModeErrorWithLocation, GetInstanceID());
    return false;
}

bool Texture2D::GetPixels32(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
                            PackedColorRGBA* out, int32_t imageIndex) const
{
    // An empty rectangle succeeds before any check, even on a texture that isn't readable.
    if (width == 0 || height == 0)
        return true;
    if (!CheckPixelAccess())
        return false;
    if (mip < 0 || mip >= m_SharedData->GetMipCount())
    {
        ErrorStringObject("Invalid mip level", GetInstanceID());
        return false;
    }
    if (imageIndex < 0 || imageIndex >= m_SharedData->GetImageCount())
    {
        ErrorStringObject(FormatString("GetPixels called on an undefined image (valid values are 0 - %d",
                                       m_SharedData->GetImageCount() - 1)
                              .c_str(),
                          GetInstanceID());
        return false;
    }
    // Sides stop at 1 on the way down: mip 5 of a 64 x 16 texture is 2 x 1.
    const int32_t w = std::max(m_SharedData->GetWidth() >> mip, 1),
                  h = std::max(m_SharedData->GetHeight() >> mip, 1);
    return GetImagePixels32(m_SharedData->GetLevelData(imageIndex, mip), w, h, m_SharedData->GetFormat(), x,
                            y, width, height, out);
}

// Replaces one whole level of image 0. A null array, a missing level or a count other than width
// times height is ignored without a message, and the caller still has to upload.
void Texture2D::SetPixels32(int32_t mip, const PackedColorRGBA* colors, int32_t count)
{
    ImageView view;
    if (colors == nullptr || !GetWritableImage(view, 0, mip))
        return;
    if ((int64_t)count != (int64_t)view.GetWidth() * view.GetHeight())
        return;
    // The caller's array is wrapped as an RGBA32 view of 4 bytes per texel so that Blit converts
    // to the texture's format. The const_cast only satisfies the view's constructor; the array is
    // the source.
    view.Blit(ImageView(view.GetWidth(), view.GetHeight(), view.GetWidth() * 4, kTexFormatRGBA32,
                        const_cast<PackedColorRGBA*>(colors)),
              0);
}

// Counts from the data size, which can have fewer levels than the padded device size.
int32_t Texture2D::CountDataMipmaps() const
{
    return HasMipMap() ? ComputeMipLevelCount(m_DataWidth, m_DataHeight, 1) : 1;
}

// Checks a stored header before its numbers are used. The order matters: size and format are
// proven valid before the mip and byte sizes are computed from them, and the first mismatch is the
// one reported. A 4 x 4 texture of 4 byte texels with 3 levels must state 64 + 16 + 4 = 84 bytes
// per image.
bool Texture2D::CheckStoredData(int32_t width, int32_t height, int32_t imageSize, TextureFormat format,
                                int32_t mipCount, int32_t imageCount, uint32_t byteCount)
{
    core::string reason;
    if (width < 0 || height < 0 || width > kMaxTextureSide || height > kMaxTextureSide)
        reason = FormatString("its size %d x %d is outside 0 to %d", width, height, kMaxTextureSide);
    else if (!IsValidTextureFormat(format))
        reason = FormatString("its format %d is invalid", format);
    else if (mipCount < 1 || mipCount > ComputeMipLevelCount(width, height, 1))
        reason = FormatString("its mip count %d is outside 1 to %d", mipCount,
                              ComputeMipLevelCount(width, height, 1));
    else if (imageCount != GetStoredImageCount())
        reason = FormatString("its image count %d is not %d", imageCount, GetStoredImageCount());
    else if ((int64_t)imageSize != ComputeMipChainSize64(width, height, format, mipCount))
        reason = FormatString("its image size %d does not match %d x %d in format %d with %d levels",
                              imageSize, width, height, format, mipCount);
    else if ((int64_t)byteCount != (int64_t)imageSize * imageCount)
        reason = FormatString("it holds %u bytes of pixels instead of %lld", byteCount,
                              (long long)((int64_t)imageSize * imageCount));
    if (reason.empty())
        return true;
    ErrorStringObject(FormatString("Texture '%s' was not read: %s", GetName(), reason.c_str()).c_str(),
                      GetInstanceID());
    return false;
}

IMPLEMENT_OBJECT_TRANSFERS(Texture2D)
