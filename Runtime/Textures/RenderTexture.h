#pragma once
// RenderTexture: a texture the device renders into. It holds parameters until RenderTexture::Create
// asks the device for its colour, resolve and depth surfaces; while created the parameters are frozen.
// Binding render textures (or the back buffer) as targets, resolving, copying and clearing are here
// too. Everything is main-thread only.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxTypes/RenderTextureDeviceCaps.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Texture.h"

struct VertexChannelBindings;
struct GlobalShaderState;
class GfxDevice;
namespace ShaderDesc
{
struct TextureProperty;
}

// The current camera's pixel rectangle rounded to whole pixels; false without a current camera or,
// with renderingOnly, while that camera is not rendering. The camera code installs it with its manager
// (the cameras build on this library); null means no cameras.
using CurrentCameraRectFunction = bool (*)(bool renderingOnly, RectInt* rect);
void SetCurrentCameraRectFunction(CurrentCameraRectFunction function);
bool GetCurrentCameraRect(bool renderingOnly, RectInt* rect);
// Told about each surface a render texture destroys, so cameras drop a target that goes away; installed
// with the camera manager like the rectangle above.
using RenderSurfaceReleasedFunction = void (*)(RenderSurfaceBase* surface);
void SetRenderSurfaceReleasedFunction(RenderSurfaceReleasedFunction function);

// Bytes of colour, resolve-free, per sample; 32-bit arithmetic as the shadow code expects.
int32_t EstimateRenderTextureMemorySize(int32_t width, int32_t height, int32_t volumeDepth,
                                        int32_t colorFormat, int32_t depthFormat, int32_t dimension,
                                        bool mipmapped);

class RenderTexture : public Texture
{
public:
    static constexpr int32_t kClassID = ClassID::RenderTexture;

    enum ColorSurfaceFlags : uint32_t
    {
        kSurfaceMipMaps = 2,
        kSurfaceSRGB = 4,
        kSurfaceNoStorage = 0x40,
        kSurfaceRegenerateMips = 0x80,
        kSurfaceResolveTarget = 0x200,
    };
    enum DepthSurfaceFlags : uint32_t
    {
        kDepthSurfaceShadowMap = 8,
        kDepthSurfacePoolFlag = 0x20,
        kDepthSurfaceNoStorage = 0x40,
    };

    explicit RenderTexture(MemoryLabel label);
    ~RenderTexture() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetMemoryFootprint() const override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int32_t GetDimension() const override { return m_Dimension; }
    bool ExtractImage(ImageBuffer&, int32_t) const override { return false; }
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}

    static bool IsEnabled();
    bool Create();
    void Release();
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    static void ReleaseAll();

    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetDimension(int32_t dimension);
    void SetAntiAliasing(int32_t antiAliasing);
    void SetColorFormat(int32_t format);
    void SetDepthFormat(int32_t format);
    void SetMipMap(bool mipMap);
    void SetGenerateMips(bool generateMips);
    void SetSRGBReadWrite(bool sRGB);
    void SetDepthSurfaceFlag(bool flag) { m_DepthSurfaceFlag = flag; }

    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetAntiAliasing() const { return m_AntiAliasing; }
    int32_t GetVolumeDepth() const { return m_VolumeDepth; }
    int32_t GetColorFormat() const { return m_ColorFormat; }
    int32_t GetDepthFormat() const { return m_DepthFormat; }
    bool GetMipMap() const { return m_MipMap; }
    bool GetGenerateMips() const { return m_GenerateMips; }
    bool GetSRGBReadWrite() const { return m_SRGB; }
    bool GetDepthSurfaceFlag() const { return m_DepthSurfaceFlag; }
    bool IsDepthTexture() const { return m_DepthIsTexture; }
    int32_t GetSecondaryTextureID() const { return m_SecondaryTextureID; }
    RenderSurfaceBase* GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceBase* GetResolveSurface() const { return m_ResolveSurface; }
    RenderSurfaceBase* GetDepthSurface() const { return m_DepthSurface; }
    int32_t GetRegisteredMemory() const { return m_RegisteredMemory; }

    // Binding.
    static RenderTexture* CreateIfNeeded(RenderTexture* texture);
    static bool SetActive(RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, uint32_t flags);
    static bool SetActiveTargets(int32_t count, RenderSurfaceBase* const* colors, RenderSurfaceBase* depth,
                                 RenderTexture* const* textures, int32_t mipLevel, int32_t cubeFace,
                                 uint32_t flags);
    static RenderTexture* GetActive();
    static RenderTexture* GetActive(int32_t slot);
    static void DiscardContents(RenderTexture* texture, bool color, bool depth);
    // Colour and depth of a created texture.
    void DiscardContents();
    // Forwards the flags only when the texture is created.
    void DiscardContentsIfCreated(bool color, bool depth);
    void CopyFromActiveTarget(int32_t x, int32_t y, int32_t width, int32_t height);
    void SetTexelSizeSign(bool upright);

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);
    // Installs ReleaseAll as the device reset's render-texture step.
    static void InitializeClass();
    static void CleanupClass();

private:
    static bool ApplyRenderTargets(const RenderTargetSetup& setup, RenderTexture* const* textures,
                                   uint32_t flags);
    void DestroySurfaces();
    void UpdateTexelSizeAndMipCount(bool mipmapped);
    void LinkFront();
    void Unlink();
    void LogError(const char* message, int32_t line) const;

    int32_t m_Width;
    int32_t m_Height;
    int32_t m_AntiAliasing;
    int32_t m_VolumeDepth;
    int32_t m_ColorFormat;
    int32_t m_DepthFormat;
    int32_t m_Dimension;
    bool m_MipMap;
    bool m_GenerateMips;
    bool m_SRGB;
    bool m_DepthSurfaceFlag;
    int32_t m_SecondaryTextureID;
    RenderSurfaceBase* m_ColorSurface;
    RenderSurfaceBase* m_ResolveSurface;
    RenderSurfaceBase* m_DepthSurface;
    int32_t m_RegisteredMemory;
    RenderTexture* m_ListPrevious;
    RenderTexture* m_ListNext;
    bool m_InList;
    bool m_DepthIsTexture;
};

// The raw binding of surfaces the caller owns: no substitution, clamping, resolving or viewport change.
void SetRenderTargetsForDevice(GfxDevice& device, int32_t count, RenderSurfaceBase* const* colors,
                               RenderSurfaceBase* depth, int32_t mipLevel, int32_t cubeFace, int32_t flags);
// Clear flags: bit 0 colour, bit 1 depth, bit 2 stencil. A viewport smaller than the target is
// cleared with the clear shader's quad. The shader state (may be null) is what the clear shader's
// pass is applied with.
void ClearRenderTarget(uint32_t clearFlags, const float* color, float depth, int32_t stencil,
                       GlobalShaderState* state);
void ClearWithQuad(uint32_t clearFlags, const float* color, GlobalShaderState* state);
// Binds the texture (may be null) as a texture property of the global sheet with scale (1, 1) and
// offset (0, 0); the sheet's entry, or null without a global shader state.
const ShaderDesc::TextureProperty* SetGlobalRenderTextureProperty(RenderTexture* texture, FastPropertyName name);
void DrawBlitQuad(GfxDevice& device, const VertexChannelBindings* channels, bool flip, float u, float v);
