#pragma once
// Texture: what every texture shares. Sampler settings, the device texture ID, texel size, usage mode,
// colour-space flag and mip count; the global anisotropy limits and master texture limit; and the
// registry from device texture IDs back to textures. Everything here is main-thread only except
// construction (the device's ID counter is atomic).
#include <cstdint>

#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"

class ImageBuffer;
class SharedTextureData;

struct GLTextureSettings
{
    int32_t m_FilterMode = 1;
    int32_t m_Aniso = 1;
    float m_MipBias = 0.0f;
    int32_t m_WrapMode = 0;

    void Reset() { *this = GLTextureSettings(); }
    // Filter mode into 0..2, wrap mode into 0..1; aniso and bias as they are.
    void CheckConsistency();
    // Sets the device's sampler state of one texture (anisotropy within the global limits).
    void Apply(int32_t textureID, int32_t dimension, bool hasMipMap, bool sRGB) const;
    // The anisotropy level Apply hands to the device.
    int32_t GetAppliedAnisoLevel() const;

    static void SetAnisoLimits(int32_t minAniso, int32_t maxAniso);
    static void GetAnisoLimits(int32_t& minAniso, int32_t& maxAniso);

    static const char* GetTypeString() { return "GLTextureSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_FilterMode, "m_FilterMode");
        transfer.Transfer(m_Aniso, "m_Aniso");
        transfer.Transfer(m_MipBias, "m_MipBias");
        transfer.Transfer(m_WrapMode, "m_WrapMode");
    }
};

// Device answers the texture code needs that the graphics caps record does not carry: how far the
// device takes non-power-of-two sizes (0 none, 1 restricted: no mip maps and clamped wrap only,
// 2 full) and its largest texture side. Set by the device's creator; tests set them directly.
struct TextureDeviceLimits
{
    int32_t npotTextures = 2;
    int32_t maxTextureSize = 16384;
};
TextureDeviceLimits& GetTextureDeviceLimits();

// Shader property sheets read textures through ShaderTexture.
class Texture : public NamedObject, public ShaderTexture
{
public:
    static constexpr int32_t kClassID = ClassID::Texture;

    explicit Texture(MemoryLabel label);
    ~Texture() override;
    int32_t GetClassID() const override { return kClassID; }
    bool HasClassProperty() const override { return true; }
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;
    void Reset() override;

    int32_t GetDimension() const override = 0;
    virtual bool ExtractImage(ImageBuffer& image, int32_t imageIndex) const = 0;
    virtual uint32_t GetUnscaledTextureID() const { return m_TextureID; }
    int32_t GetDataWidth() const override = 0;
    int32_t GetDataHeight() const override = 0;
    virtual bool CanUseNonPowerOfTwoSize() const { return false; }
    // The size as created on the device (blits scale by data size / device size).
    virtual int32_t GetDeviceWidth() const { return GetDataWidth(); }
    virtual int32_t GetDeviceHeight() const { return GetDataHeight(); }
    // The texture classes' own name for the device size.
    int32_t GetGLWidth() const { return GetDeviceWidth(); }
    int32_t GetGLHeight() const { return GetDeviceHeight(); }
    virtual bool HasMipMap() const { return m_MipCount > 1; }
    virtual int32_t CountMipmaps() const { return m_MipCount; }
    virtual void ApplySettings();
    virtual void UnloadFromGfxDevice(bool forceUnloadAll) = 0;
    virtual void UploadToGfxDevice() = 0;

    int32_t GetTextureID() const override { return (int32_t)m_TextureID; }
    GLTextureSettings& GetSettings() { return m_TextureSettings; }
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    int32_t GetUsageMode() const override { return m_LightmapFormat; }
    int32_t GetStoredColorSpace() const override { return m_ColorSpace; }
    int32_t GetColorSpaceFlag() const { return m_ColorSpace; }
    float GetTexelSizeX() const override { return m_TexelSizeX; }
    float GetTexelSizeY() const override { return m_TexelSizeY; }
    // The flag handed to the device: the colour-space flag while rendering in linear space, else 0.
    bool GetSRGBForDevice() const;

    void SetFilterMode(int32_t mode);
    void SetWrapMode(int32_t mode);
    void SetMipMapBias(float bias);
    void SetUsageMode(int32_t mode);
    void SetColorSpaceFlag(int32_t flag);
    void SetColorSpaceFlagNoApply(int32_t flag) { m_ColorSpace = flag; }

    static void SetGlobalAnisoFilteringMode(int32_t mode, bool forceApply);
    static int32_t GetGlobalAnisoFilteringMode();
    static void SetMasterTextureLimit(int32_t limit, bool reloadTextures);
    static int32_t GetMasterTextureLimit();
    static void ReloadAll(bool unload, bool load, bool forceUnloadAll);

    // An ID already present keeps its first texture.
    static void RegisterTextureID(uint32_t textureID, Texture* texture);
    static bool UnregisterTextureID(uint32_t textureID);
    static Texture* FindTextureByID(uint32_t textureID);

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
    }

    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();

protected:
    GLTextureSettings m_TextureSettings;
    uint32_t m_TextureID;
    SharedTextureData* m_SharedData;
    int32_t m_LightmapFormat;
    int32_t m_ColorSpace;
    float m_TexelSizeX;
    float m_TexelSizeY;
    int32_t m_MipCount;
};
