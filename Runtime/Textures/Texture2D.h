#pragma once
// Texture2D: the ordinary image texture. Its pixels live in a SharedTextureData; uploads prepare
// them for the device (block alignment, power-of-two scaling or padding, the master texture limit,
// the device's largest size) and non-readable textures give up their CPU copy after the upload.
#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Textures/SharedTextureData.h"
#include "Runtime/Textures/Texture.h"

class Texture2D : public Texture
{
public:
    static constexpr int32_t kClassID = ClassID::Texture2D;

    enum InitFlags : int32_t
    {
        kInitMipMaps = 1,
        kInitNoFill = 0x10,
        kInitKeepDeviceTextures = 0x20,
        kInitNativeTexture = 0x40,
    };
    static constexpr uint32_t kUploadAlways = 1;
    static constexpr uint32_t kUploadCreate = 2;
    static constexpr uint32_t kUploadReadable = 0x10;
    static constexpr int32_t kAlwaysPaddedUsageMode = 6;

    explicit Texture2D(MemoryLabel label);
    ~Texture2D() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    void PostLoadOnLoadingThread() override;
    void Reset() override;
    int32_t GetMemoryFootprint() const override { return 144; }

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int32_t GetDimension() const override { return m_TextureDimension; }
    bool ExtractImage(ImageBuffer& image, int32_t imageIndex) const override;
    uint32_t GetUnscaledTextureID() const override;
    int32_t GetDataWidth() const override { return m_DataWidth; }
    int32_t GetDataHeight() const override { return m_DataHeight; }
    bool CanUseNonPowerOfTwoSize() const override;
    int32_t GetDeviceWidth() const override { return m_GLWidth; }
    int32_t GetDeviceHeight() const override { return m_GLHeight; }
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool forceUnloadAll) override;
    void UploadToGfxDevice() override;

    virtual void UploadTexture(bool forceFullUpload);
    virtual TextureFormat GetTextureFormat() const { return m_TextureFormat; }
    // mipCount -1: a full chain with kInitMipMaps, else 1. False (texture unchanged) for a side above
    // 16384, an invalid format or a size that overflows.
    virtual bool InitTexture(int32_t width, int32_t height, TextureFormat format, int32_t flags,
                             int32_t imageCount, int32_t mipCount, intptr_t nativeTexture);
    virtual void UpdateImageData();
    virtual void UpdateImageDataDontTouchMipmap();
    virtual void RebuildMipMap();

    void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    // The CPU copy is given up after the next upload and the texture is not re-uploaded from it.
    void MarkNoLongerReadable()
    {
        m_IsReadable = false;
        m_Unreloadable = true;
    }
    void UnshareTextureData();
    // False: scripts may not read the pixels (a download without cross-domain access).
    void SetReadAllowed(bool allowed) { m_ReadAllowed = allowed; }
    bool GetWritableImage(ImageView& view, int32_t imageIndex, int32_t mip);
    bool CheckPixelAccess() const;
    bool GetPixels32(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip, PackedColorRGBA* out,
                     int32_t imageIndex = 0) const;
    void SetPixels32(int32_t mip, const PackedColorRGBA* colors, int32_t count);
    int32_t CountDataMipmaps() const;

    SharedTextureData* GetSharedData() const { return m_SharedData; }
    bool IsReadable() const { return m_IsReadable; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool IsUploaded() const { return m_Uploaded; }
    bool IsUnscaledUploaded() const { return m_UnscaledUploaded; }
    bool IsUnreloadable() const { return m_Unreloadable; }
    int32_t GetInitFlags() const { return m_InitFlags; }

    static void ProcessPendingUploads();
    static void RegisterClass();
    // Installs the pending-upload step into the loading integration; cleanup removes it.
    static void InitializeClass();
    static void CleanupClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

protected:
    // The image count a stored texture of this class must have.
    virtual int32_t GetStoredImageCount() const { return 1; }
    MemoryLabel GetDataLabel() const;
    void ReleaseSharedData();
    void Reinitialize(int32_t width, int32_t height, TextureFormat format, int32_t imageSize, int32_t flags,
                      int32_t imageCount, int32_t mipCount);
    void UpdatePowerOfTwo();
    void PrepareUploadData(SharedTextureData*& main, SharedTextureData*& unscaled);
    void UploadLevels(uint32_t textureID, const SharedTextureData& data, int32_t levels, uint32_t flags);
    // The checks of the stored form; the reason is logged. True when the stored sizes are sound.
    bool CheckStoredData(int32_t width, int32_t height, int32_t imageSize, TextureFormat format,
                         int32_t mipCount, int32_t imageCount, uint32_t byteCount);

    int32_t m_TextureDimension;
    int32_t m_DataWidth;
    int32_t m_DataHeight;
    TextureFormat m_TextureFormat;
    int32_t m_GLWidth;
    int32_t m_GLHeight;
    int32_t m_InitFlags;
    bool m_PowerOfTwo;
    bool m_Uploaded;
    bool m_UnscaledUploaded;
    bool m_IsReadable;
    bool m_ReadAllowed;
    bool m_Unreloadable;
    uint32_t m_UnscaledTextureID;
};

// GL size of one side: rounded up to the block size, then to a power of two where the device needs it.
int32_t ComputeGLTextureSize(int32_t size, bool hasMipMap, TextureFormat format);
Texture2D* CreateTexture2DFromCode(int32_t awakeMode, MemoryLabel label);
