#pragma once
// Render surfaces of the OpenGL ES device (the GL storage of render-texture and display colour and
// depth buffers) and FramebufferGLES, the per-context framebuffer state: one cached framebuffer
// object per distinct attachment set, switched lazily (Activate records, ApplyPending binds when
// something is drawn, cleared, resolved, copied or read), with don't-care loads, discarded
// contents, multisample resolve, screen copies and read-back. Main (GL) thread only.
#include <cstddef>
#include <cstdint>
#include <map>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GLESApi;
class ImageView;

constexpr uint32_t kSurfaceFlagMipmapped = 0x02, kSurfaceFlagSRGB = 0x04, kSurfaceFlagShadowCompare = 0x08,
                   kSurfaceFlagDummy = 0x40, kSurfaceFlagGenerateMips = 0x80;
constexpr uint8_t kSurfaceLoadActionLoad = 0, kSurfaceLoadActionDontCare = 2;

struct RenderSurfaceGLES : RenderSurfaceBase
{
    uint8_t discardOnSwitch = 0;
    uint32_t renderbuffer = 0;
    int32_t internalFormat = 0;
    int32_t dimension = 2;
};

struct RenderSurfaceSizeGLES
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 1;
    int32_t samples = 1;
    bool backBuffer = false;
};

// Fills the record (allocating one when null). A dummy (flag 0x40) gets its size and no storage;
// otherwise samples are clamped to maxSamples and a texture id gets its GL texture record.
RenderSurfaceGLES* CreateRenderSurfaceGLES(GLESApi& api, RenderSurfaceGLES* record, bool isColor, int32_t dimension,
                                           int32_t textureID, uint32_t renderbuffer, uint32_t internalFormat,
                                           uint32_t flags, const RenderSurfaceSizeGLES& size, int32_t maxSamples);
// Texture storage for a surface with a texture, else a renderbuffer; depth textures with the
// shadow-compare flag get their compare mode.
void AllocateRenderSurfaceStorageGLES(GLESApi& api, RenderSurfaceGLES& surface);
RenderSurfaceGLES* AllocRenderSurfaceGLES(bool isColor, const RenderSurfaceSizeGLES& size);
void FreeRenderSurfaceGLES(RenderSurfaceGLES* surface);

struct RenderSurfaceDescGLES
{
    RenderSurfaceGLES* color[kMaxSupportedRenderTargets] = {};
    RenderSurfaceGLES* depthSurface = nullptr;
    int32_t colorCount = 0;
    int32_t mipLevel = 0;
    int32_t cubeFace = -1;
    uint8_t colorLoadAction[kMaxSupportedRenderTargets] = {};
    uint8_t colorStoreAction[kMaxSupportedRenderTargets] = {};
    uint8_t depthLoadAction = 0;
    uint8_t depthStoreAction = 0;

    void Init(RenderSurfaceGLES* colour, RenderSurfaceGLES* depth);
    bool operator==(const RenderSurfaceDescGLES& other) const;
    bool operator!=(const RenderSurfaceDescGLES& other) const { return !(*this == other); }
    bool Uses(const RenderSurfaceGLES* surface) const;
};

// The cache key: attachments, mip level and face; load and store actions are not part of it.
struct RenderSurfaceDescKeyLess
{
    bool operator()(const RenderSurfaceDescGLES& a, const RenderSurfaceDescGLES& b) const;
};

// What the framebuffer code needs of the device.
struct FramebufferCapsGLES
{
    bool hasInvalidate = false;
    bool hasMultipleRenderTargets = false;
    bool hasFramebufferBlit = false;
    bool hasMultisampleRenderbuffers = false;
    bool hasMultisampleRenderToTexture = false;
    bool hasPackedDepthStencil = false;
    bool hasDepthStencilTextures = false;
    bool canRenderToMipLevels = false;
    bool needsExplicitNoneDrawBuffer = false;
    bool hasDebugLabel = false;
    // Tile-based families: Adreno invalidates a don't-care attachment, PowerVR and Mali clear it.
    bool invalidateOnDontCare = false;
    bool clearOnDontCare = true;
    bool prefersDontCareLoads = true;
    bool isES2 = false;
    int32_t maxSamples = 1;
};
FramebufferCapsGLES ReadFramebufferCapsGLES(const GLESApi& api);

enum FramebufferWhich : int32_t
{
    kFramebufferDefault = 0,
    kFramebufferPending = 1,
    kFramebufferCurrent = 2,
};

class FramebufferGLES
{
public:
    explicit FramebufferGLES(GLESApi& api);
    ~FramebufferGLES();
    FramebufferGLES(const FramebufferGLES&) = delete;
    FramebufferGLES& operator=(const FramebufferGLES&) = delete;

    const FramebufferCapsGLES& GetCaps() const { return m_Caps; }
    void SetCaps(const FramebufferCapsGLES& caps) { m_Caps = caps; }

    // Resets the display's two surfaces, maps their description to the name and makes it pending and
    // current; outputs the surfaces the device uses as its back buffer.
    void InitDefaultFramebuffer(uint32_t framebuffer, RenderSurfaceGLES** color, RenderSurfaceGLES** depth);
    void SetDefaultFramebuffer(const RenderSurfaceGLES& color, const RenderSurfaceGLES& depth, uint32_t framebuffer);
    void SetFramebufferName(const RenderSurfaceDescGLES& desc, uint32_t framebuffer);

    void Activate(const RenderSurfaceDescGLES& desc);
    void ReactivateDescription(int32_t which, bool markDontCare);
    void ApplyPending();
    // True when the framebuffer binding changed.
    bool MakeCurrent(int32_t which);

    uint32_t GetFramebufferForAttachments(const RenderSurfaceDescGLES& desc);
    uint32_t GetFramebufferForColor(RenderSurfaceGLES* surface);
    uint32_t GetFramebufferForDepth(RenderSurfaceGLES* surface);

    void SetViewport(const RectInt& rect);
    void SetScissor(const RectInt& rect);
    void DiscardContents(RenderSurfaceGLES* surface);
    // Bit 0 colour, bit 1 depth, bit 2 stencil.
    void Clear(uint32_t flags, const float color[4], float depth, int32_t stencil);
    void DestroySurface(RenderSurfaceGLES* surface, bool freeRecord);

    bool NeedsResolve(const RenderSurfaceGLES* source, const RenderSurfaceGLES* destination) const;
    void ResolveColor(RenderSurfaceGLES* destination, RenderSurfaceGLES* source);
    void ResolveDepth(RenderSurfaceGLES* surface);
    void CopyScreenToTexture(RenderSurfaceGLES* destination, int32_t x, int32_t y, int32_t width, int32_t height);
    // The rectangle of colour attachment 0 into the image at (destX, destY); false, writing nothing,
    // for an image format it cannot fill or a destination rectangle outside the image.
    bool ReadPixelsToImage(ImageView& image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX,
                           int32_t destY);

    void InvalidateCachedState();
    // The context is going away: forgets every record without GL calls.
    void Release();

    const RenderSurfaceDescGLES& GetDefaultDesc() const { return m_DefaultDesc; }
    const RenderSurfaceDescGLES& GetPendingDesc() const { return m_PendingDesc; }
    const RenderSurfaceDescGLES& GetCurrentDesc() const { return m_CurrentDesc; }
    uint32_t GetCurrentFramebuffer() const { return m_CurrentFramebuffer; }
    uint32_t GetPendingFramebuffer() const { return m_PendingFramebuffer; }
    bool IsPendingApplied() const { return m_PendingApplied; }
    size_t GetCachedFramebufferCount() const { return m_Framebuffers.size(); }

private:
    RenderSurfaceDescGLES& Which(int32_t which);
    void DiscardMarkedAttachments();
    void InvalidateAttachments(const bool* colors, int32_t colorCount, bool depth);
    RenderSurfaceGLES* MakeResolveSurface(RenderSurfaceGLES* source);
    void DestroyTemporarySurface(RenderSurfaceGLES* surface);
    void SendViewportAndScissor();

    GLESApi& m_Api;
    FramebufferCapsGLES m_Caps;
    std::map<RenderSurfaceDescGLES, uint32_t, RenderSurfaceDescKeyLess> m_Framebuffers;
    RenderSurfaceDescGLES m_DefaultDesc;
    RenderSurfaceDescGLES m_CurrentDesc;
    uint32_t m_CurrentFramebuffer = 0;
    RenderSurfaceDescGLES m_PendingDesc;
    uint32_t m_PendingFramebuffer = 0;
    bool m_PendingApplied = false;
    RectInt m_RequestedViewport;
    RectInt m_RequestedScissor;
    RectInt m_AppliedViewport{-1, -1, -1, -1};
    RectInt m_AppliedScissor{-1, -1, -1, -1};
};
