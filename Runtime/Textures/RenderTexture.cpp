/*
 * Turns the description of a render texture into device surfaces, binds them as targets and frees
 * them again. Loading and the setters only change the description; Create builds the surfaces from
 * it, and the setters then refuse changes until Release. SetActive creates on demand and passes
 * through SetActiveTargets, which fills the device's setup, to ApplyRenderTargets, which resolves
 * outgoing multisampled targets before it switches. A table of bound textures and a list of awoken
 * ones are shared by all instances, so Release has to clear a texture from the table before its
 * surfaces go.
 */
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/RenderTextureTransfer.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/ClearQuad.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
// The list of every render texture that has been awoken; main thread only.
RenderTexture* gAllRenderTextures = nullptr;
// What the last binding bound; slot 0 is RenderTexture::GetActive.
RenderTexture* gActiveRenderTextures[kMaxSupportedRenderTargets] = {};

// Indexed by colour format, so a new format needs its entry at the same position. An entry left
// out at the end would read as 0 and make the estimate count no colour memory.
constexpr int32_t kColorBytesPerPixel[kRTFormatCount] = {4,  4, 8, 4, 2, 2, 2,  4, 4, 8, 8,
                                                         16, 8, 4, 4, 2, 1, 16, 8, 4, 4, 4};
constexpr int32_t kDepthBytesPerPixel[kDepthFormatCount] = {0, 2, 4};

void LogMessage(const char* message, uint32_t mode, int32_t line, int32_t instanceID)
{
    ReportLogMessage(message, 0, "", line, mode, instanceID, 0, nullptr);
}

bool HasNativeDepthTexture()
{
    return GetGraphicsCaps().hasDepthTextures;
}

bool HasNativeShadowMap()
{
    return GetGraphicsCaps().hasNativeShadowMaps;
}

bool IsLinearColorSpace()
{
    return GetActiveColorSpace() == 1;
}

// Without a device the answer is format 0, so that SetColorFormat can still store a concrete
// format.
int32_t DefaultRTFormat()
{
    return IsGfxDevicePresent() ? GetGfxDeviceUnchecked().GetDefaultRenderTextureFormat() : 0;
}

int32_t DefaultHDRRTFormat()
{
    return IsGfxDevicePresent() ? GetGfxDeviceUnchecked().GetDefaultLinearRenderTextureFormat() : 2;
}

// Null counts as the back buffer, so a caller may read the surface's fields only after the answer
// false.
bool IsBackBufferSurface(const RenderSurfaceBase* surface)
{
    return surface == nullptr || surface->backBuffer != 0;
}
} // namespace

namespace
{
// Both hooks may be null. Without the first, GetCurrentCameraRect answers false; without the
// second, surfaces are destroyed with no notice.
CurrentCameraRectFunction gCurrentCameraRect = nullptr;
RenderSurfaceReleasedFunction gRenderSurfaceReleased = nullptr;
} // namespace

void SetRenderSurfaceReleasedFunction(RenderSurfaceReleasedFunction function)
{
    gRenderSurfaceReleased = function;
}

void SetCurrentCameraRectFunction(CurrentCameraRectFunction function)
{
    gCurrentCameraRect = function;
}

// On false the rectangle is not to be relied on; ApplyRenderTargets then takes the whole screen.
bool GetCurrentCameraRect(bool renderingOnly, RectInt* rect)
{
    return gCurrentCameraRect != nullptr && rect != nullptr && gCurrentCameraRect(renderingOnly, rect);
}

// Adds colour and depth bytes for one sample per pixel; GetMemoryFootprint multiplies by the
// sample count. A 1024 x 1024 texture with colour format 0 and depth format 2 gives 4194304 +
// 4194304 = 8388608 bytes. Slices and cube faces multiply the colour part only.
int32_t EstimateRenderTextureMemorySize(int32_t width, int32_t height, int32_t volumeDepth,
                                        int32_t colorFormat, int32_t depthFormat, int32_t dimension,
                                        bool mipmapped)
{
    // The shadow code relies on 32-bit results; sizes beyond that saturate instead of wrapping. Every
    // factor and product is held at most at 2^31, so no step can overflow whatever the sides.
    auto multiply = [](int64_t a, int64_t b)
    {
        // Two factors of 2^31 give 2^62, which still fits in 64 bits. A negative side counts as 0.
        const int64_t cap = (int64_t)1 << 31;
        return std::min(std::clamp<int64_t>(a, 0, cap) * std::clamp<int64_t>(b, 0, cap), cap);
    };
    const int64_t pixels = multiply(width, height);
    int64_t colorBytes = 0;
    if (colorFormat >= 0 && colorFormat < kRTFormatCount)
    {
        colorBytes = kColorBytesPerPixel[colorFormat];
        // In these cases the depth surface itself is the texture, and Create asks for a colour
        // surface without storage. The condition must match depthTextureMode there, or the counted
        // memory no longer fits what is created.
        if ((colorFormat == 1 && HasNativeDepthTexture()) || (colorFormat == 3 && HasNativeShadowMap()))
            colorBytes = 0;
    }
    int64_t color = multiply(colorBytes, pixels);
    if (dimension == 3)
        color = multiply(color, volumeDepth);
    else if (dimension == 4)
        color = multiply(color, 6);
    // Each mip level has a quarter of the pixels of the one before, and 1/4 + 1/16 + ...
    // approaches a third: 4194304 bytes become 5592405.
    if (GetGraphicsCaps().hasMipmappedRenderTextures && mipmapped)
        color += color / 3;
    const int64_t depthBytes =
        depthFormat >= 0 && depthFormat < kDepthFormatCount ? kDepthBytesPerPixel[depthFormat] : 0;
    const int64_t total = color + multiply(depthBytes, pixels);
    return (int32_t)std::clamp<int64_t>(total, 0, INT32_MAX);
}

// A new texture is only a description: it holds no surfaces and is not in the list until
// PostLoadAwake links it.
RenderTexture::RenderTexture(MemoryLabel label)
    : Texture(label), m_Width(256), m_Height(256), m_AntiAliasing(1), m_VolumeDepth(1), m_ColorFormat(0),
      m_DepthFormat(2), m_Dimension(2), m_MipMap(false), m_GenerateMips(true), m_SRGB(false),
      m_DepthSurfaceFlag(false), m_SecondaryTextureID(0), m_ColorSurface(nullptr), m_ResolveSurface(nullptr),
      m_DepthSurface(nullptr), m_RegisteredMemory(0), m_ListPrevious(nullptr), m_ListNext(nullptr),
      m_InList(false), m_DepthIsTexture(false)
{
    // The second ID is for the depth surface, where Create can make it sampleable beside the
    // colour. It can only be drawn from a device, so without one it stays 0.
    if (GetRealGfxDevicePtr() != nullptr)
        m_SecondaryTextureID = GetRealGfxDeviceUnchecked().CreateTextureID();
    m_TextureSettings.m_WrapMode = 1;
}

RenderTexture::~RenderTexture()
{
    // Texture IDs come from a counter and are never reused, so there is nothing to hand back.
    m_SecondaryTextureID = 0;
}

Object* RenderTexture::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<RenderTexture>(label, label);
}

void RenderTexture::RegisterClass()
{
    // The parent class has to be registered before a class that names it as its base.
    if (GetClassRTTI(Texture::kClassID) == nullptr)
        Texture::RegisterClass();
    RegisterClassRTTI(kClassID, Texture::kClassID, "RenderTexture", (int32_t)sizeof(RenderTexture), &Produce,
                      false);
}

void RenderTexture::InitializeClass()
{
    GetGraphicsResourceRecreators().releaseAllRenderTextures = &RenderTexture::ReleaseAll;
    SetGfxClearQuadFunction(&ClearWithQuad);
}

// Each hook is taken back only while it still points to this class's function, so a replacement
// installed in the meantime stays in place.
void RenderTexture::CleanupClass()
{
    if (GetGraphicsResourceRecreators().releaseAllRenderTextures == &RenderTexture::ReleaseAll)
        GetGraphicsResourceRecreators().releaseAllRenderTextures = nullptr;
    if (GetGfxClearQuadFunction() == &ClearWithQuad)
        SetGfxClearQuadFunction(nullptr);
    std::fill(std::begin(gActiveRenderTextures), std::end(gActiveRenderTextures), nullptr);
}

void RenderTexture::LogError(const char* message, int32_t line) const
{
    LogMessage(message, kLogModeError, line, GetInstanceID());
}

bool RenderTexture::IsEnabled()
{
    return GetGraphicsCaps().hasRenderTextures;
}

void RenderTexture::LinkFront()
{
    // A texture can be awoken more than once. Linking it again without taking it out first would
    // corrupt the list and could make it circular.
    Unlink();
    m_ListPrevious = nullptr;
    m_ListNext = gAllRenderTextures;
    if (gAllRenderTextures != nullptr)
        gAllRenderTextures->m_ListPrevious = this;
    gAllRenderTextures = this;
    m_InList = true;
}

void RenderTexture::Unlink()
{
    // The flag is needed because the links cannot tell: a texture alone in the list has two null
    // links, just like one outside it.
    if (!m_InList)
        return;
    if (m_ListPrevious != nullptr)
        m_ListPrevious->m_ListNext = m_ListNext;
    else
        gAllRenderTextures = m_ListNext;
    if (m_ListNext != nullptr)
        m_ListNext->m_ListPrevious = m_ListPrevious;
    m_ListPrevious = m_ListNext = nullptr;
    m_InList = false;
}

// For 512 x 256 the texel size is 1/512 by 1/256, and a mipmapped texture gets 10 levels. The
// height is written as a positive value, so a sign set by SetTexelSizeSign is lost. With a zero
// side the old texel size stays, and the mip count is 1.
void RenderTexture::UpdateTexelSizeAndMipCount(bool mipmapped)
{
    m_MipCount = 1;
    if (m_Width != 0 && m_Height != 0)
    {
        m_TexelSizeX = 1.0f / (float)m_Width;
        m_TexelSizeY = 1.0f / (float)m_Height;
        if (mipmapped)
            m_MipCount = ComputeMipLevelCount(m_Width, m_Height, 1);
    }
}

// Checks the description against the device, adapts what can be adapted and creates the surfaces.
// It can change stored fields: the size may be halved and a missing depth format replaced. On
// failure it logs the cause and returns false with no surfaces held; for a texture that is already
// created it returns true at once.
bool RenderTexture::Create()
{
    if (!IsEnabled() || !IsGfxDevicePresent())
        return false;
    if (IsCreated())
        return true;
    // The pointers are overwritten below, so any surface still held has to be given back first.
    DestroySurfaces();
    GfxDevice& device = GetGfxDeviceUnchecked();
    const GraphicsCaps& caps = GetGraphicsCaps();
    const RenderTextureDeviceCaps& rtCaps = GetRenderTextureDeviceCaps();

    if (m_Width < 1 || m_Height < 1)
    {
        LogError("RenderTexture.Create failed: width & height must be larger than 0", 266);
        return false;
    }
    if (m_Dimension == 4 &&
        (!IsPositivePowerOfTwo(m_Width) || !IsPositivePowerOfTwo(m_Height) || m_Width != m_Height))
    {
        LogError("RenderTexture.Create failed: cube maps must be power of two and width must match height",
                 272);
        return false;
    }
    // Stored formats outside their tables were repaired at load; setters refuse them.
    if (m_ColorFormat < 0 || m_ColorFormat >= kRTFormatCount)
        m_ColorFormat = 0;
    if (m_DepthFormat < 0 || m_DepthFormat >= kDepthFormatCount)
        m_DepthFormat = 2;
    // Halves both sides until the device accepts the size, which keeps powers of two intact. If
    // the device takes at most 2048, then 8192 x 4096 becomes 4096 x 2048 and then 2048 x 1024.
    // Other sizes fail at once instead of shrinking. The reduced size stays in m_Width and
    // m_Height.
    while (!device.IsRenderTargetSizeSupported(m_Width, m_Height, m_ColorFormat, (uint32_t)m_DepthFormat))
    {
        if (!IsPositivePowerOfTwo(m_Width) || !IsPositivePowerOfTwo(m_Height))
        {
            LogError("RenderTexture.Create failed: requested size is too large.", 296);
            return false;
        }
        // Halving stops at a side of 4, so a device limit below that could never be met.
        if (caps.maxRenderTextureSize <= 3)
        {
            LogError("RenderTexture.Create failed: maxRenderTextureSize is too small", 282);
            return false;
        }
        if (m_Width <= 4 && m_Height <= 4)
        {
            // The device refuses even 4 x 4: halving cannot end.
            LogError("RenderTexture.Create failed: requested size is too large.", 296);
            return false;
        }
        m_Width = std::max(m_Width / 2, 4);
        m_Height = std::max(m_Height / 2, 4);
    }
    if (!caps.renderTextureFormatSupported[m_ColorFormat])
    {
        LogError("RenderTexture.Create failed: format unsupported.", 303);
        return false;
    }
    if ((!IsPositivePowerOfTwo(m_Width) || !IsPositivePowerOfTwo(m_Height)) &&
        caps.npotRenderTextureSupport == 0)
    {
        LogError("RenderTexture.Create failed: non-power-of-two sizes not supported.", 309);
        return false;
    }
    if (m_Dimension == 4 && (!caps.hasRenderToCubemap || IsDepthRTFormat(m_ColorFormat)))
    {
        LogError("RenderTexture.Create failed: cubemap not supported.", 315);
        return false;
    }
    if (m_Dimension == 3 && (!caps.has3DTextures || !caps.hasRenderTo3D))
    {
        LogError("RenderTexture.Create failed: volume texture not supported.", 321);
        return false;
    }
    // In this mode shaders sample the depth surface under the texture's own ID, and the colour
    // surface is only a placeholder.
    const bool depthTextureMode =
        (m_ColorFormat == 1 && HasNativeDepthTexture()) || (m_ColorFormat == 3 && HasNativeShadowMap());
    // Depth is the content here, so format 0, which has no storage, is raised to format 1 with its
    // two bytes per pixel.
    if (depthTextureMode && m_DepthFormat == 0)
    {
        LogMessage("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. "
                   "Changing to a 16 bit depth buffer.",
                   kLogModeWarning, 334, GetInstanceID());
        m_DepthFormat = 1;
    }
    const bool wantMips = m_MipMap && caps.hasMipmappedRenderTextures;
    // Formats 7 and 9 stand for the device's defaults and are resolved in a local variable. The
    // field keeps the stored value, so a later Create asks the device again.
    int32_t format = m_ColorFormat;
    if (format == 9)
        format = device.GetDefaultLinearRenderTextureFormat();
    else if (format == 7)
        format = device.GetDefaultRenderTextureFormat();
    // The format indexes the sample mask tables below, so a device answer outside the range must
    // not get through.
    if (format < 0 || format >= kRTFormatCount)
        format = 0;

    int32_t samples = std::clamp(m_AntiAliasing, 1, 8);
    if (!caps.hasMultiSample)
        samples = 1;
    else if (samples >= 2)
    {
        const uint32_t colorMask =
            m_SRGB ? rtCaps.msaaSampleMaskSRGB[format] : rtCaps.msaaSampleMaskLinear[format];
        const uint32_t depthMask = rtCaps.msaaSampleMaskDepth[m_DepthFormat];
        // Bit n of a mask says that n samples work, and colour and depth must both allow the
        // count. Starting at 8 with bits 2 and 4 set in both masks, 8 fails and 4 is taken. With
        // no bit set the loop tries 8, 4 and 2 and then leaves with 1.
        while ((colorMask & (1u << samples)) == 0 || (depthMask & (1u << samples)) == 0)
        {
            const bool last = samples <= 3;
            samples /= 2;
            if (last)
                break;
        }
        samples = std::max(samples, 1);
    }
    // Cube maps and volumes are created with a single sample, whatever the setting says.
    if (m_Dimension != 2)
        samples = 1;
    // Mip levels need power-of-two sides and a single-sampled surface, so a multisampled texture
    // gets none even if they were requested.
    const bool finalMips =
        wantMips && IsPositivePowerOfTwo(m_Width) && IsPositivePowerOfTwo(m_Height) && samples < 2;
    // Where the device does not resolve by itself, a second, single-sampled colour surface
    // receives the result. ApplyRenderTargets fills it when the target is switched away.
    const bool explicitResolve = samples > 1 && !caps.hasMultiSampleAutoResolve;

    // The texture's own ID must go to the surface that shaders sample. With an explicit resolve
    // that is the resolve surface, and the multisampled one gets ID 0; otherwise it is the colour
    // surface, or in depth texture mode a single-sampled depth surface.
    const int32_t ownID = (int32_t)m_TextureID;
    int32_t colorID = 0, resolveID = 0, depthID = 0;
    m_DepthIsTexture = false;
    if (depthTextureMode)
        depthID = samples > 1 ? 0 : ownID;
    else
    {
        if (explicitResolve)
            resolveID = ownID;
        else
            colorID = ownID;
        // The depth of a plain single-sampled texture can be sampled as well, under the second ID.
        // m_DepthIsTexture records this, so that the ID is registered and given its settings too.
        if (m_Dimension == 2 && samples < 2 && m_DepthFormat != 0 && rtCaps.hasSampleableDepth2D)
        {
            depthID = m_SecondaryTextureID;
            m_DepthIsTexture = true;
        }
    }
    uint32_t colorFlags = 0;
    if (finalMips)
        colorFlags |= kSurfaceMipMaps;
    if (m_GenerateMips)
        colorFlags |= kSurfaceRegenerateMips;
    if (m_SRGB)
        colorFlags |= kSurfaceSRGB;
    // The surface object is still created, because binding uses it as the colour target and the
    // check below treats null as a failure.
    if (depthTextureMode)
        colorFlags |= kSurfaceNoStorage;
    m_ColorSurface = device.CreateRenderColorSurface(colorID, m_Width, m_Height, samples, m_VolumeDepth,
                                                     m_Dimension, format, colorFlags);
    if (explicitResolve)
        m_ResolveSurface =
            device.CreateRenderColorSurface(resolveID, m_Width, m_Height, 1, m_VolumeDepth, m_Dimension,
                                            format, colorFlags | kSurfaceResolveTarget);
    uint32_t depthFlags = 0;
    if (m_ColorFormat == 3)
        depthFlags |= kDepthSurfaceShadowMap;
    if (m_DepthSurfaceFlag)
        depthFlags |= kDepthSurfacePoolFlag;
    // Without a depth format there is still a depth surface object, only with no memory behind it.
    if (m_DepthFormat == 0 && depthID == 0)
        depthFlags |= kDepthSurfaceNoStorage;
    m_DepthSurface = device.CreateRenderDepthSurface(depthID, m_Width, m_Height, samples, m_Dimension,
                                                     m_DepthFormat, depthFlags);
    // One missing surface fails the whole creation, and those already made are destroyed, so no
    // half-built texture remains.
    if (m_ColorSurface == nullptr || m_DepthSurface == nullptr ||
        (explicitResolve && m_ResolveSurface == nullptr))
    {
        LogError("RenderTexture.Create failed", 436);
        // DestroySurfaces gives back only what a created texture holds; nothing was counted yet.
        m_RegisteredMemory = 0;
        DestroySurfaces();
        m_DepthIsTexture = false;
        return false;
    }
    // The amount is remembered so that DestroySurfaces takes off exactly what was added here.
    m_RegisteredMemory = GetMemoryFootprint();
    device.GetFrameStats().AddRenderTextureBytes(m_RegisteredMemory);
    RegisterTextureID(m_TextureID, this);
    if (m_DepthIsTexture)
        RegisterTextureID((uint32_t)m_SecondaryTextureID, this);
    device.SetDebugLabel2(m_ColorSurface, GetName());
    device.SetDebugLabel2(m_DepthSurface, GetName());
    SetColorSpaceFlagNoApply(m_SRGB ? 1 : 0);
    // Uses the mip decision made above, not m_MipMap: a 300 x 200 texture that asked for mips ends
    // with a count of 1.
    UpdateTexelSizeAndMipCount(finalMips);
    // Comes last because it reads m_DepthIsTexture and the colour space flag, which was set above
    // without being applied.
    ApplySettings();
    return true;
}

// Frees the surfaces and takes their memory off the statistics. Once the device is gone there is
// nobody to give them back to, so the pointers are just dropped. Callers that may have the texture
// bound go through Release, which detaches it first.
void RenderTexture::DestroySurfaces()
{
    if (!IsGfxDevicePresent())
    {
        m_ColorSurface = m_ResolveSurface = m_DepthSurface = nullptr;
        m_RegisteredMemory = 0;
        return;
    }
    GfxDevice& device = GetGfxDeviceUnchecked();
    if (IsCreated())
    {
        // The statistics are corrected while the surfaces still exist. Setting the amount to 0
        // keeps a second call from subtracting it again.
        device.GetFrameStats().AddRenderTextureBytes(-(int64_t)m_RegisteredMemory);
        m_RegisteredMemory = 0;
    }
    for (RenderSurfaceBase** surface : {&m_ColorSurface, &m_ResolveSurface, &m_DepthSurface})
    {
        if (*surface == nullptr)
            continue;
        // The hook runs before the destruction, while the surface can still be read.
        if (gRenderSurfaceReleased != nullptr)
            gRenderSurfaceReleased(*surface);
        device.DestroyRenderSurface(*surface);
        *surface = nullptr;
    }
}

// Frees the surfaces but keeps the object and its description, so Create can build them again. The
// order matters: the table slots are cleared first, then the device is moved to other targets, and
// only then are the surfaces destroyed.
void RenderTexture::Release()
{
    if (gActiveRenderTextures[0] == this)
    {
        LogError("Releasing render texture that is set to be RenderTexture.active!", 514);
        std::fill(std::begin(gActiveRenderTextures), std::end(gActiveRenderTextures), nullptr);
    }
    // A texture bound in another slot must not be left there once its surfaces are gone.
    for (RenderTexture*& slot : gActiveRenderTextures)
        if (slot == this)
            slot = nullptr;
    // Nor may the device keep targets that are about to be freed: its later queries (the target
    // size a clear asks for) would read them. The back buffer takes their place.
    if (IsCreated() && IsGfxDevicePresent())
    {
        GfxDevice& device = GetGfxDeviceUnchecked();
        // The device's own bindings are compared as well as the table, because targets can be set
        // without it, as SetRenderTargetsForDevice does.
        bool bound = device.GetActiveRenderDepthSurface() == m_DepthSurface && m_DepthSurface != nullptr;
        const int32_t count =
            std::min(device.GetActiveRenderTargetCount(), (int32_t)kMaxSupportedRenderTargets);
        for (int32_t i = 0; i < count; ++i)
        {
            const RenderSurfaceBase* surface = device.GetActiveRenderColorSurface(i);
            bound =
                bound || (surface != nullptr && (surface == m_ColorSurface || surface == m_ResolveSurface));
        }
        if (bound)
        {
            RenderSurfaceBase* color = device.GetBackBufferColorSurface();
            SetRenderTargetsForDevice(device, 1, &color, device.GetBackBufferDepthSurface(), 0, -1, 0);
        }
    }
    DestroySurfaces();
}

void RenderTexture::ReleaseAll()
{
    // Binding the back buffer first empties the table, so the active texture does not trigger the
    // error in Release. Release leaves the list links alone, which is why the loop can read
    // m_ListNext after it.
    SetActive(nullptr, 0, -1, 0);
    for (RenderTexture* texture = gAllRenderTextures; texture != nullptr; texture = texture->m_ListNext)
        texture->Release();
}

// Takes the texture out of everything that could still lead to it: the bindings, the list and the
// second ID's registration. The base class cleans up last.
void RenderTexture::CleanupBeforeDestroy()
{
    Release();
    Unlink();
    UnregisterTextureID((uint32_t)m_SecondaryTextureID);
    Texture::CleanupBeforeDestroy();
}

// Repairs loaded values, which have not passed through the setters, so that later code can index
// its tables with them. A width of 0 becomes 1 and 16 samples become 8. A sample count of 3 gets
// through, and Create then tries 3 and falls back to 1.
void RenderTexture::PostLoadAwake(int32_t awakeMode)
{
    Texture::PostLoadAwake(awakeMode);
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    m_VolumeDepth = std::max(m_VolumeDepth, 1);
    m_AntiAliasing = std::clamp(m_AntiAliasing, 1, 8);
    if (m_ColorFormat < 0 || m_ColorFormat >= kRTFormatCount)
    {
        LogError(FormatString("RenderTexture '%s' has the invalid color format %d; using 0", GetName(),
                              m_ColorFormat)
                     .c_str(),
                 0);
        m_ColorFormat = 0;
    }
    if (m_DepthFormat < 0 || m_DepthFormat >= kDepthFormatCount)
    {
        LogError(FormatString("RenderTexture '%s' has the invalid depth format %d; using 2", GetName(),
                              m_DepthFormat)
                     .c_str(),
                 0);
        m_DepthFormat = 2;
    }
    if (IsDepthRTFormat(m_ColorFormat))
        m_MipMap = false;
    // Cube faces are square; this lets a loaded cube map pass the width and height test in Create.
    if (m_Dimension == 4)
        m_Height = m_Width;
    if ((!IsPositivePowerOfTwo(m_Width) || !IsPositivePowerOfTwo(m_Height)) &&
        m_TextureSettings.m_WrapMode == 0)
        m_TextureSettings.m_WrapMode = 1;
    if (IsDepthRTFormat(m_ColorFormat))
        m_TextureSettings.m_WrapMode = 1;
    LinkFront();
    UpdateTexelSizeAndMipCount(m_MipMap);
}

// A texture of 8388608 bytes per sample counts as 33554432 with 4 samples. The product is formed
// in 64 bits, since 8 times the largest estimate exceeds 32, and is then clamped.
int32_t RenderTexture::GetMemoryFootprint() const
{
    const int64_t bytes = (int64_t)m_AntiAliasing *
                          EstimateRenderTextureMemorySize(m_Width, m_Height, m_VolumeDepth, m_ColorFormat,
                                                          m_DepthFormat, m_Dimension, m_MipMap);
    return (int32_t)std::clamp<int64_t>(bytes, 0, INT32_MAX);
}

// Adjusts the stored settings to what the device and format allow, then sends them. The changes
// are lasting: a filter mode lowered here does not come back by itself.
void RenderTexture::ApplySettings()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (caps.isOpenGLES && ((IsHalfRTFormat(m_ColorFormat) && !caps.gles.hasHalfFloatLinearFilter) ||
                            (IsFloatRTFormat(m_ColorFormat) && !caps.gles.hasFloatLinearFilter)))
        m_TextureSettings.m_FilterMode = 0;
    if (IsDepthRTFormat(m_ColorFormat) || m_DepthIsTexture)
        m_TextureSettings.m_Aniso = 0;
    const bool sRGB = IsLinearColorSpace() && m_ColorSpace != 0;
    m_TextureSettings.Apply((int32_t)m_TextureID, GetDimension(), HasMipMap(), sRGB);
    // To the device the depth is a separate texture with its own ID, so it needs the same settings
    // sent again.
    if (m_DepthIsTexture)
        m_TextureSettings.Apply(m_SecondaryTextureID, GetDimension(), HasMipMap(), sRGB);
}

// Existing surfaces keep their size, so a created texture must be released first. The value itself
// is not checked here; Create refuses sides below 1.
void RenderTexture::SetWidth(int32_t width)
{
    if (IsCreated())
    {
        LogError("Setting width of already created render texture is not supported!", 720);
        return;
    }
    m_Width = width;
    UpdateTexelSizeAndMipCount(m_MipMap);
}

void RenderTexture::SetHeight(int32_t height)
{
    if (IsCreated())
    {
        LogError("Setting height of already created render texture is not supported!", 730);
        return;
    }
    m_Height = height;
    UpdateTexelSizeAndMipCount(m_MipMap);
}

// Whether the size, the format and the device suit the new dimension is only tested by Create.
void RenderTexture::SetDimension(int32_t dimension)
{
    if (IsCreated())
    {
        LogError("Setting dimension of already created render texture is not supported!", 667);
        return;
    }
    m_Dimension = dimension;
}

void RenderTexture::SetAntiAliasing(int32_t antiAliasing)
{
    // Stricter than loading, which only clamps to 1 to 8: here 3 is refused and the old value
    // stays.
    if (antiAliasing != 1 && antiAliasing != 2 && antiAliasing != 4 && antiAliasing != 8)
    {
        LogError("Invalid antiAliasing value (must be 1, 2, 4 or 8)", 679);
        return;
    }
    if (IsCreated())
    {
        LogError("Setting anti-aliasing of already created render texture is not supported!", 682);
        return;
    }
    m_AntiAliasing = antiAliasing;
}

void RenderTexture::SetColorFormat(int32_t format)
{
    // Format 7 is replaced at once by the device's default, so the field then holds a concrete
    // format. Format 9 is stored as it is and resolved by Create.
    if (format == 7)
        format = DefaultRTFormat();
    if (format < 0 || format >= kRTFormatCount)
    {
        LogMessage("Invalid RenderTextureFormat!", kLogModeError, 761, 0);
        return;
    }
    if (IsCreated())
    {
        LogError("Setting color format of already created render texture is not supported!", 770);
        return;
    }
    m_ColorFormat = format;
    if (IsDepthRTFormat(format))
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetDepthFormat(int32_t format)
{
    // The cast turns negative values into large ones, -1 into 4294967295, so one comparison
    // refuses both ends of the range.
    if ((uint32_t)format >= (uint32_t)kDepthFormatCount)
    {
        LogMessage("Invalid DepthBufferFormat!", kLogModeError, 748, 0);
        return;
    }
    if (IsCreated())
    {
        LogError("Setting depth format of already created render texture is not supported!", 751);
        return;
    }
    m_DepthFormat = format;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    if (IsCreated())
    {
        LogError("Setting mipmap mode of already created render texture is not supported!", 740);
        return;
    }
    // Where the device has no mipmapped render textures the request is dropped silently, and the
    // mip count below becomes 1.
    m_MipMap = mipMap && GetGraphicsCaps().hasMipmappedRenderTextures;
    UpdateTexelSizeAndMipCount(m_MipMap);
}

void RenderTexture::SetGenerateMips(bool generateMips)
{
    // A mipmapped texture with a depth buffer must generate its mips itself, so a request for
    // manual generation is turned back to true with a warning.
    if (m_MipMap && m_DepthFormat != 0 && !generateMips)
    {
        LogMessage("Mipmapped RenderTextures with manual mip generation can't have depth buffer",
                   kLogModeWarning, 689, GetInstanceID());
        generateMips = true;
    }
    if (IsCreated())
    {
        LogError("Setting mipmap generation of already created render texture is not supported!", 692);
        return;
    }
    m_GenerateMips = generateMips;
}

void RenderTexture::SetSRGBReadWrite(bool sRGB)
{
    // The request takes effect only in linear colour space and not for the device's default HDR
    // format; otherwise false is stored without a message.
    const bool value = sRGB && IsLinearColorSpace() && m_ColorFormat != DefaultHDRRTFormat();
    if (IsCreated())
    {
        LogError("Setting sRGB mode of already created render texture is not supported!", 700);
        return;
    }
    m_SRGB = value;
}

// Binding.

RenderTexture* RenderTexture::CreateIfNeeded(RenderTexture* texture)
{
    // Null means that there is nothing to bind, whether no texture was given, render textures are
    // unavailable or Create failed. SetActive then takes the back buffer.
    if (texture == nullptr || !IsEnabled())
        return nullptr;
    texture->Create();
    return texture->IsCreated() ? texture : nullptr;
}

// Binds one texture, or the back buffer for null. A texture that cannot be created also ends in
// the back buffer, and the table then records null. The mip level counts only for a texture that
// has mips.
bool RenderTexture::SetActive(RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, uint32_t flags)
{
    if (!IsGfxDevicePresent())
        return false;
    GfxDevice& device = GetGfxDeviceUnchecked();
    RenderTexture* created = CreateIfNeeded(texture);
    RenderSurfaceBase* color;
    RenderSurfaceBase* depth;
    int32_t mip = 0;
    if (created != nullptr)
    {
        color = created->m_ColorSurface;
        depth = created->m_DepthSurface;
        if (created->HasMipMap())
            mip = mipLevel;
    }
    else
    {
        color = device.GetBackBufferColorSurface();
        depth = device.GetBackBufferDepthSurface();
    }
    return SetActiveTargets(1, &color, depth, &created, mip, cubeFace, flags);
}

// Builds the device's setup from raw surfaces; null entries stand for the back buffer. The
// textures are parallel to the colours and serve only for the table and the resolve step. If
// render textures are unavailable, a single back buffer target is bound, whatever was passed.
bool RenderTexture::SetActiveTargets(int32_t count, RenderSurfaceBase* const* colors,
                                     RenderSurfaceBase* depth, RenderTexture* const* textures,
                                     int32_t mipLevel, int32_t cubeFace, uint32_t flags)
{
    if (!IsGfxDevicePresent() || colors == nullptr)
        return false;
    GfxDevice& device = GetGfxDeviceUnchecked();
    const bool enabled = IsEnabled();
    if (!enabled)
        count = 1;
    count = std::clamp(count, 1, (int32_t)kMaxSupportedRenderTargets);
    RenderTargetSetup setup;
    setup.colorCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurfaceBase* surface = colors[i];
        if (!enabled || surface == nullptr)
            surface = device.GetBackBufferColorSurface();
        setup.color[i] = surface;
        if (surface != nullptr)
        {
            // Flag 4 overrides the colour surface's load action with 2, as flag 8 does for depth
            // below.
            setup.colorLoadAction[i] = (flags & 4) ? 2 : surface->loadAction;
            setup.colorStoreAction[i] = surface->storeAction;
            // Load and store actions hold for one binding only. They are copied first and then
            // reset, so the next binding starts from 0 again.
            surface->loadAction = surface->storeAction = 0;
        }
    }
    RenderSurfaceBase* depthSurface =
        (depth == nullptr || !enabled) ? device.GetBackBufferDepthSurface() : depth;
    setup.depth = depthSurface;
    if (depthSurface != nullptr)
    {
        setup.depthLoadAction = (flags & 8) ? 2 : depthSurface->loadAction;
        setup.depthStoreAction = depthSurface->storeAction;
        depthSurface->loadAction = depthSurface->storeAction = 0;
    }
    setup.cubemapFace = cubeFace;
    const RenderSurfaceBase* first = setup.color[0];
    // A 256 x 128 surface has 9 levels, so the highest is 8: a request for 12 is brought down to
    // 8, and -1 up to 0. The back buffer has level 0 only.
    const int32_t highest =
        IsBackBufferSurface(first) ? 0 : ComputeMipLevelCount(first->width, first->height, 1) - 1;
    setup.mipLevel = std::clamp(mipLevel, 0, std::max(highest, 0));
    // The caller's bits have other positions in the setup: 2 becomes 8, 4 becomes 1, 8 becomes 2
    // and 16 stays. Flags 12 therefore give 3. Bit 1 is not passed on; ApplyRenderTargets reads it
    // from the original flags.
    int32_t setupFlags = 0;
    if (flags & 2)
        setupFlags |= 8;
    if (flags & 4)
        setupFlags |= 1;
    if (flags & 8)
        setupFlags |= 2;
    if (flags & 16)
        setupFlags |= 16;
    setup.flags = setupFlags;
    RenderTexture* bound[kMaxSupportedRenderTargets] = {};
    for (int32_t i = 0; i < count; ++i)
        bound[i] = (textures != nullptr && enabled) ? textures[i] : nullptr;
    return ApplyRenderTargets(setup, bound, flags);
}

bool RenderTexture::ApplyRenderTargets(const RenderTargetSetup& setup, RenderTexture* const* textures,
                                       uint32_t flags)
{
    GfxDevice& device = GetGfxDeviceUnchecked();
    // Refused before the device or the table changes, so the previous targets stay bound.
    if (textures[0] != nullptr && textures[0]->m_Dimension == 3)
    {
        ReportLogMessageOnce("3D RenderTexture cannot be set as active render target",
                             kLogModeErrorWithLocation, textures[0]->GetInstanceID());
        return false;
    }
    const int32_t activeCount =
        std::min(device.GetActiveRenderTargetCount(), (int32_t)kMaxSupportedRenderTargets);
    // Resolves the multisampled textures that are about to be unbound. This must come before
    // SetRenderTargets and before the table is rewritten, since the table still names the outgoing
    // textures. A surface that is also in the new setup is left alone, unless setup flag 2 asks
    // for the resolve anyway.
    for (int32_t i = 0; i < activeCount; ++i)
    {
        const RenderSurfaceBase* current = device.GetActiveRenderColorSurface(i);
        bool stays = false;
        for (int32_t j = 0; j < setup.colorCount; ++j)
            stays = stays || setup.color[j] == current;
        RenderTexture* texture = gActiveRenderTextures[i];
        if ((!stays || (setup.flags & 2) != 0) && texture != nullptr && texture->m_AntiAliasing > 1 &&
            texture->m_ResolveSurface != nullptr && texture->m_ColorSurface != nullptr)
            device.ResolveColorSurface(texture->m_ColorSurface, texture->m_ResolveSurface);
    }
    device.SetRenderTargets(setup);
    // Slots beyond the new count are emptied, so no texture from a wider earlier binding remains.
    for (int32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        gActiveRenderTextures[i] = i < setup.colorCount ? textures[i] : nullptr;
    const RenderSurfaceBase* first = setup.color[0];
    const bool backBuffer = IsBackBufferSurface(first);
    // With flag 1 the viewport stays as the caller had it; only the projection's direction is set
    // to suit the target.
    if (flags & 1)
    {
        device.SetInvertProjectionMatrix(backBuffer ? false
                                                    : !GetRenderTextureDeviceCaps().textureCoordsBottomUp);
        return true;
    }
    if (backBuffer)
    {
        // The rendering camera's rectangle, else the whole screen.
        RectInt rect = {0, 0, 0, 0};
        ScreenManager* screen = GetScreenManagerPtr();
        if (!GetCurrentCameraRect(true, &rect) && screen != nullptr)
            rect = RectInt{0, 0, screen->GetWidth(), screen->GetHeight()};
        device.SetViewport(rect);
        device.SetInvertProjectionMatrix(false);
        return true;
    }
    // The viewport covers the bound mip level: level 2 of a 256 x 128 texture gives 64 x 32.
    RectInt rect = {0, 0, first->width >> setup.mipLevel, first->height >> setup.mipLevel};
    device.SetViewport(rect);
    // Where texture rows do not start at the bottom, rendering into a texture is turned over so
    // that later sampling finds it upright. The back buffer is never inverted.
    device.SetInvertProjectionMatrix(!GetRenderTextureDeviceCaps().textureCoordsBottomUp);
    return true;
}

RenderTexture* RenderTexture::GetActive()
{
    return gActiveRenderTextures[0];
}

RenderTexture* RenderTexture::GetActive(int32_t slot)
{
    return slot >= 0 && slot < kMaxSupportedRenderTargets ? gActiveRenderTextures[slot] : nullptr;
}

// Tells the device that the contents are no longer needed; the surfaces stay. Null means the back
// buffer. The colour part includes the resolve surface, which holds a copy of the same image.
void RenderTexture::DiscardContents(RenderTexture* texture, bool color, bool depth)
{
    if (!IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDeviceUnchecked();
    if (texture == nullptr)
    {
        if (color && device.GetBackBufferColorSurface() != nullptr)
            device.DiscardContents(device.GetBackBufferColorSurface());
        if (depth && device.GetBackBufferDepthSurface() != nullptr)
            device.DiscardContents(device.GetBackBufferDepthSurface());
        return;
    }
    if (color)
    {
        if (texture->m_ColorSurface != nullptr)
            device.DiscardContents(texture->m_ColorSurface);
        if (texture->m_ResolveSurface != nullptr)
            device.DiscardContents(texture->m_ResolveSurface);
    }
    if (depth && texture->m_DepthSurface != nullptr)
        device.DiscardContents(texture->m_DepthSurface);
}

void RenderTexture::DiscardContents()
{
    if (IsCreated())
        DiscardContents(this, true, true);
}

void RenderTexture::DiscardContentsIfCreated(bool color, bool depth)
{
    if (IsCreated())
        DiscardContents(this, color, depth);
}

void RenderTexture::CopyFromActiveTarget(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!IsCreated())
        Create();
    RenderSurfaceBase* target = m_AntiAliasing > 1 ? m_ResolveSurface : m_ColorSurface;
    if (target == nullptr || !IsGfxDevicePresent())
        return;
    // A start left of or below the source is moved to 0 and the size shortened by the same amount:
    // x = -10 with width 100 becomes x = 0 with width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    GfxDevice& device = GetGfxDeviceUnchecked();
    device.CopyScreenIntoTexture(target, m_DepthSurface, x, y, width, height);
    device.GetFrameStats().AddRenderTargetChange();
}

// Shaders can read from a negative texel height that the image is upside down. Only the sign
// changes: 1/256 becomes -1/256, and repeated calls do no harm. Devices with bottom-up texture
// coordinates need no such mark.
void RenderTexture::SetTexelSizeSign(bool upright)
{
    if (GetRenderTextureDeviceCaps().textureCoordsBottomUp)
        return;
    const float size = m_TexelSizeY < 0.0f ? -m_TexelSizeY : m_TexelSizeY;
    m_TexelSizeY = upright ? size : -size;
}

// Sets targets on the given device directly. Unlike SetActiveTargets it keeps null surfaces as
// null, allows a count of 0 and takes the flags in the setup's own bit positions. It touches
// neither the table of bound textures nor the viewport and does not resolve, so the caller has to
// see to those.
void SetRenderTargetsForDevice(GfxDevice& device, int32_t count, RenderSurfaceBase* const* colors,
                               RenderSurfaceBase* depth, int32_t mipLevel, int32_t cubeFace, int32_t flags)
{
    RenderTargetSetup setup;
    count = std::clamp(count, 0, (int32_t)kMaxSupportedRenderTargets);
    setup.colorCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        RenderSurfaceBase* surface = colors != nullptr ? colors[i] : nullptr;
        setup.color[i] = surface;
        if (surface != nullptr)
        {
            setup.colorLoadAction[i] = surface->loadAction;
            setup.colorStoreAction[i] = surface->storeAction;
            // As in SetActiveTargets, the actions are used up by this one binding.
            surface->loadAction = surface->storeAction = 0;
        }
    }
    setup.depth = depth;
    if (depth != nullptr)
    {
        setup.depthLoadAction = depth->loadAction;
        setup.depthStoreAction = depth->storeAction;
        depth->loadAction = depth->storeAction = 0;
    }
    setup.mipLevel = mipLevel;
    setup.cubemapFace = cubeFace;
    setup.flags = flags;
    device.SetRenderTargets(setup);
}

IMPLEMENT_OBJECT_TRANSFERS(RenderTexture)
