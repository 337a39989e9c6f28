/*
 * Keeps render surface records, gives them GL storage and switches between framebuffers built from
 * sets of those records. A target change is lazy: Activate stores the pending description and
 * finds its framebuffer, and ApplyPending later binds it, handles don't-care loads and sends
 * viewport and scissor. Framebuffers are cached by the addresses of the attached records, so a
 * surface has to go through DestroySurface, which drops the entries using it before its GL objects
 * are deleted. Discards travel as marks on the surfaces and are spent when a target is left or
 * resolved. Resolves, copies and reads work on the current description, not the pending one, so a
 * newly activated target must be applied before them.
 */
#include "Runtime/GfxDevice/GLES/GLESRenderSurface.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GLESTextureUpload.h"
#include "Runtime/GfxDevice/GLES/GLESTextureUploadImages.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"

namespace
{
// The display's two surfaces, shared by every context of the device.
RenderSurfaceGLES gDefaultColor;
RenderSurfaceGLES gDefaultDepth;

// A missing surface counts as a dummy, so callers can test an empty slot and a surface without
// storage in one go.
bool IsDummy(const RenderSurfaceGLES* surface)
{
    return surface == nullptr || (surface->flags & kSurfaceFlagDummy) != 0;
}

// The name is looked up in the texture table at each call instead of being kept in the surface. A
// result of 0 sends callers to the renderbuffer path.
uint32_t GLTextureOf(const RenderSurfaceGLES* surface)
{
    if (surface == nullptr || surface->textureID == 0)
        return 0;
    const TextureGLES* record = FindTextureGLES(surface->textureID);
    return record != nullptr ? record->name : 0;
}

// Decides whether one depth object can also serve the stencil point. GL_UNSIGNED_INT_24_8 is a
// pixel type rather than an internal format, but is accepted as a sign of stencil too.
bool HasStencilFormat(uint32_t internalFormat)
{
    return internalFormat == GL_DEPTH_STENCIL || internalFormat == GL_UNSIGNED_INT_24_8 ||
           internalFormat == GL_DEPTH24_STENCIL8 || internalFormat == GL_DEPTH32F_STENCIL8;
}

// Colour and alpha channel counts of a base format; false when unknown.
bool ChannelCounts(uint32_t baseFormat, int32_t& color, int32_t& alpha)
{
    switch (baseFormat)
    {
    // Depth formats are known but have no colour channels; CopyScreenToTexture rules them out with
    // its test for a channel sum of 0. Integer formats count like the others, so callers have to
    // compare integer against non-integer themselves.
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_STENCIL: color = 0, alpha = 0; return true;
    case GL_ALPHA: color = 0, alpha = 1; return true;
    case GL_RED:
    case GL_RED_INTEGER: color = 1, alpha = 0; return true;
    case GL_RG:
    case GL_RG_INTEGER: color = 2, alpha = 0; return true;
    case GL_RGB:
    case GL_RGB_INTEGER: color = 3, alpha = 0; return true;
    case GL_RGBA:
    case GL_RGBA_INTEGER: color = 3, alpha = 1; return true;
    default: return false;
    }
}

// A display surface records no format of its own.
uint32_t SurfaceFormat(const RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return 0;
    // With GL_RGBA8 assumed for the display, a copy from it into an RGBA8 texture finds equal
    // formats and counts as compatible.
    if (surface->internalFormat == 0 && surface->backBuffer)
        return GL_RGBA8;
    return (uint32_t)surface->internalFormat;
}

// Colour target 0 gives the size, and depth is asked when there is no colour. With neither, the
// rectangle keeps its default values.
RectInt FullRect(const RenderSurfaceDescGLES& desc)
{
    const RenderSurfaceGLES* sized = desc.color[0] != nullptr ? desc.color[0] : desc.depthSurface;
    RectInt rect;
    if (sized != nullptr)
    {
        rect.width = sized->width;
        rect.height = sized->height;
    }
    return rect;
}

bool SameRect(const RectInt& a, const RectInt& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
} // namespace

// Fills a record but allocates no storage; AllocateRenderSurfaceStorageGLES does that as the next
// step. With a null record a new one is made, which the caller later frees. A given record is
// reset in place, so GL names it still holds are forgotten and must be released beforehand.
RenderSurfaceGLES* CreateRenderSurfaceGLES(GLESApi& api, RenderSurfaceGLES* record, bool isColor, int32_t dimension,
                                           int32_t textureID, uint32_t renderbuffer, uint32_t internalFormat,
                                           uint32_t flags, const RenderSurfaceSizeGLES& size, int32_t maxSamples)
{
    const bool dummy = (flags & kSurfaceFlagDummy) != 0;
    // The check comes before the allocation and the reset, so a refused call leaves a passed
    // record as it was. A dummy may have any size, because it never gets storage.
    if (!dummy && (size.width < 1 || size.height < 1 || size.depth < 1 || (dimension != 2 && dimension != 3 &&
                                                                              dimension != 4)))
    {
        ErrorString(FormatString("RenderTexture: cannot create a %dx%dx%d surface of dimension %d", size.width,
                                 size.height, size.depth, dimension)
                        .c_str());
        return nullptr;
    }
    if (record == nullptr)
        record = VexelNew<RenderSurfaceGLES>(kMemGfxDevice);
    *record = RenderSurfaceGLES();
    record->width = size.width;
    record->height = size.height;
    record->colorSurface = isColor ? 1 : 0;
    record->backBuffer = size.backBuffer ? 1 : 0;
    // A dummy keeps its size, its kind and the dummy flag alone; the texture, renderbuffer, format
    // and other flags passed in are dropped.
    if (dummy)
    {
        record->flags = (int32_t)kSurfaceFlagDummy;
        return record;
    }
    record->textureID = textureID;
    record->volumeDepth = size.depth;
    // The count ends up between 1 and the device limit: 8 requested with a limit of 4 gives 4, 0
    // requested gives 1, and a limit of 0 is taken as 1.
    record->samples = std::max(1, std::min(size.samples, std::max(maxSamples, 1)));
    record->flags = (int32_t)flags;
    record->renderbuffer = renderbuffer;
    record->internalFormat = (int32_t)internalFormat;
    record->dimension = dimension;
    // The texture table needs an entry before storage is allocated, since
    // AllocateRenderSurfaceStorageGLES gives up on a texture without one. A renderbuffer passed in
    // makes the texture object unnecessary.
    if (textureID != 0 && renderbuffer == 0)
        GetOrCreateTextureObjectGLES(api, textureID, dimension);
    return record;
}

// Backs the surface with texture storage when it has a textureID and with a renderbuffer
// otherwise. Texture storage is requested anew at each call, while an existing renderbuffer is
// kept.
void AllocateRenderSurfaceStorageGLES(GLESApi& api, RenderSurfaceGLES& surface)
{
    if (IsDummy(&surface))
        return;
    const bool mipmapped = (surface.flags & kSurfaceFlagMipmapped) != 0;
    if (surface.textureID != 0)
    {
        TextureGLES* record = FindTextureGLES(surface.textureID);
        if (record == nullptr || record->name == 0)
            return;
        if (surface.colorSurface)
        {
            // A GL format without a render texture format is recorded as -1 instead of as the GL
            // error value.
            const uint32_t format = api.GetTranslation().RenderTextureFormatFromGL((uint32_t)surface.internalFormat);
            record->renderTextureFormat = format == kGLInvalidEnum ? -1 : (int32_t)format;
        }
        // The allocation and the parameter calls below act on the bound texture, so the bind has
        // to come first.
        api.BindTexture(0, record->name, surface.dimension);
        AllocateRenderTextureStorage(api, surface.dimension, (uint32_t)surface.internalFormat, surface.width,
                                     surface.height, surface.volumeDepth, mipmapped, surface.samples);
        SetTextureStorageGLES(surface.textureID, surface.width, surface.height,
                              mipmapped ? ComputeUploadMipLevelCount(surface.width, surface.height, 1) : 1);
        const bool multisampleTexture = surface.samples > 1 && GetGraphicsCaps().gles.hasMultisampleTextures;
        // Multisample textures have no filter, wrap or compare state, and GL raises an error when
        // it is set on them. Both this call and the compare setup below therefore pass them over.
        if (surface.dimension == 2 && !multisampleTexture)
            api.SetTextureSampling(2, 1, 1, 1, mipmapped, 0.0f);
        record->compareDepth = !surface.colorSurface && !multisampleTexture;
        // In this mode a shadow sampler returns the result of reference <= stored depth instead of
        // the depth itself. The texture record and the surface flag both remember that it is on.
        if (record->compareDepth)
        {
            surface.flags |= (int32_t)kSurfaceFlagShadowCompare;
            const GLenum target = api.GetTranslation().TextureTarget(surface.dimension);
            api.glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            api.glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        }
        return;
    }
    if (surface.renderbuffer == 0)
        surface.renderbuffer =
            api.CreateRenderbuffer(surface.samples, (GLenum)surface.internalFormat, surface.width, surface.height);
}

// Makes a bare record without the size check of CreateRenderSurfaceGLES. As a dummy it is passed
// over by storage allocation and clears, and its draw buffer slot becomes GL_NONE.
RenderSurfaceGLES* AllocRenderSurfaceGLES(bool isColor, const RenderSurfaceSizeGLES& size)
{
    RenderSurfaceGLES* surface = VexelNew<RenderSurfaceGLES>(kMemGfxDevice);
    surface->width = size.width;
    surface->height = size.height;
    surface->colorSurface = isColor ? 1 : 0;
    surface->backBuffer = size.backBuffer ? 1 : 0;
    surface->flags = (int32_t)kSurfaceFlagDummy;
    return surface;
}

// The two display records are static objects, not allocated ones, so they must not reach
// VexelDelete. GL names in the record are not released here; DestroySurface does that before it
// calls this.
void FreeRenderSurfaceGLES(RenderSurfaceGLES* surface)
{
    if (surface != &gDefaultColor && surface != &gDefaultDepth)
        VexelDelete(surface, kMemGfxDevice);
}

// Resets the whole description first, so mip level, cube face and load and store actions return to
// their defaults. A null colour gives a colorCount of 0, which marks a depth-only target.
void RenderSurfaceDescGLES::Init(RenderSurfaceGLES* colour, RenderSurfaceGLES* depth)
{
    *this = RenderSurfaceDescGLES();
    color[0] = colour;
    depthSurface = depth;
    colorCount = colour != nullptr ? 1 : 0;
}

// Stricter than RenderSurfaceDescKeyLess: load and store actions count here, so two descriptions
// may share a framebuffer and still be unequal. Colour slots past colorCount are compared too, so
// unused slots need the same value in both.
bool RenderSurfaceDescGLES::operator==(const RenderSurfaceDescGLES& o) const
{
    return std::equal(std::begin(color), std::end(color), std::begin(o.color)) && depthSurface == o.depthSurface &&
           colorCount == o.colorCount && mipLevel == o.mipLevel && cubeFace == o.cubeFace &&
           std::memcmp(colorLoadAction, o.colorLoadAction, sizeof(colorLoadAction)) == 0 &&
           std::memcmp(colorStoreAction, o.colorStoreAction, sizeof(colorStoreAction)) == 0 &&
           depthLoadAction == o.depthLoadAction && depthStoreAction == o.depthStoreAction;
}

// Null never matches, otherwise a description with an empty depth slot would seem to use it. The
// limit on colorCount keeps the loop inside the array.
bool RenderSurfaceDescGLES::Uses(const RenderSurfaceGLES* surface) const
{
    if (surface == nullptr)
        return false;
    if (depthSurface == surface)
        return true;
    for (int32_t i = 0; i < std::min(colorCount, kMaxSupportedRenderTargets); ++i)
        if (color[i] == surface)
            return true;
    return false;
}

// Orders the framebuffer cache by what is attached. Load and store actions are left out because
// they do not change the attachments, so descriptions that differ in them alone share one
// framebuffer. The pointers go through std::less, since a plain < on unrelated pointers has no
// guaranteed order.
bool RenderSurfaceDescKeyLess::operator()(const RenderSurfaceDescGLES& a, const RenderSurfaceDescGLES& b) const
{
    if (a.colorCount != b.colorCount)
        return a.colorCount < b.colorCount;
    for (int32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (a.color[i] != b.color[i])
            return std::less<const void*>()(a.color[i], b.color[i]);
    if (a.depthSurface != b.depthSurface)
        return std::less<const void*>()(a.depthSurface, b.depthSurface);
    if (a.mipLevel != b.mipLevel)
        return a.mipLevel < b.mipLevel;
    return a.cubeFace < b.cubeFace;
}

// The FramebufferGLES constructor takes its copy from here, so the device caps and the GL entry
// points have to be filled in before one is built.
FramebufferCapsGLES ReadFramebufferCapsGLES(const GLESApi& api)
{
    const GraphicsCaps& caps = api.GetCaps();
    FramebufferCapsGLES result;
    // The flag alone is not enough where the entry point is called directly: the function must
    // have been loaded as well, or the call would go through a null pointer.
    result.hasInvalidate = caps.gles.hasInvalidateFramebuffer && api.glInvalidateFramebuffer != nullptr;
    result.hasMultipleRenderTargets = caps.gles.hasDrawBuffers && api.glDrawBuffers != nullptr;
    result.hasFramebufferBlit = caps.gles.hasFramebufferBlit;
    result.hasMultisampleRenderbuffers = caps.hasMultiSample;
    result.hasMultisampleRenderToTexture = caps.hasMultiSampleAutoResolve;
    result.hasPackedDepthStencil = caps.hasPackedDepthStencil;
    result.hasDepthStencilTextures = caps.hasDepthStencilTextures;
    result.canRenderToMipLevels = caps.gles.canRenderToMipLevels;
    result.needsExplicitNoneDrawBuffer = caps.gles.needsExplicitNoneDrawBuffer;
    result.hasDebugLabel = caps.gles.hasDebugLabel;
    result.invalidateOnDontCare = caps.gles.dontCareAsInvalidate;
    result.clearOnDontCare = caps.gles.dontCareAsClear;
    result.prefersDontCareLoads = caps.usesDontCareLoads;
    result.isES2 = caps.gles.apiLevel == 1;
    result.maxSamples = std::max(1, caps.gles.maxSamples);
    return result;
}

FramebufferGLES::FramebufferGLES(GLESApi& api) : m_Api(api), m_Caps(ReadFramebufferCapsGLES(api))
{
}

FramebufferGLES::~FramebufferGLES()
{
    Release();
}

// Values other than default and pending select the current description. The result refers to a
// member that Activate or MakeCurrent may overwrite, so the callers here copy it first.
RenderSurfaceDescGLES& FramebufferGLES::Which(int32_t which)
{
    return which == kFramebufferDefault ? m_DefaultDesc : which == kFramebufferPending ? m_PendingDesc : m_CurrentDesc;
}

// Sets up the display as the pending and current target without binding anything. The depth record
// keeps colorSurface at its default, by which DiscardContents tells the two kinds apart.
void FramebufferGLES::InitDefaultFramebuffer(uint32_t framebuffer, RenderSurfaceGLES** color,
                                             RenderSurfaceGLES** depth)
{
    gDefaultColor = RenderSurfaceGLES();
    gDefaultColor.colorSurface = 1;
    gDefaultColor.backBuffer = 1;
    gDefaultDepth = RenderSurfaceGLES();
    gDefaultDepth.backBuffer = 1;
    m_DefaultDesc.Init(&gDefaultColor, &gDefaultDepth);
    // With the display in the cache, GetFramebufferForAttachments returns the given name instead
    // of generating a framebuffer for these two records.
    m_Framebuffers[m_DefaultDesc] = framebuffer;
    m_PendingDesc = m_CurrentDesc = m_DefaultDesc;
    m_PendingFramebuffer = m_CurrentFramebuffer = framebuffer;
    if (color != nullptr)
        *color = &gDefaultColor;
    if (depth != nullptr)
        *depth = &gDefaultDepth;
}

// The records are overwritten in place, so their addresses, and with them the cache keys and
// descriptions that point at them, stay valid. The pending and current names are left alone; a new
// name is picked up by the next lookup, such as the one in Activate.
void FramebufferGLES::SetDefaultFramebuffer(const RenderSurfaceGLES& color, const RenderSurfaceGLES& depth,
                                            uint32_t framebuffer)
{
    gDefaultColor = color;
    gDefaultDepth = depth;
    m_DefaultDesc.Init(&gDefaultColor, &gDefaultDepth);
    m_Framebuffers[m_DefaultDesc] = framebuffer;
}

// Files an existing framebuffer under a description, so that later lookups return it instead of
// building one. A name already filed there is replaced but not deleted.
void FramebufferGLES::SetFramebufferName(const RenderSurfaceDescGLES& desc, uint32_t framebuffer)
{
    m_Framebuffers[desc] = framebuffer;
}

// Returns the cached framebuffer for these attachments, mip level and cube face, or on a miss
// builds, checks and files one. The previous binding is put back at the end, so callers may use
// this as a plain lookup in the middle of other work.
uint32_t FramebufferGLES::GetFramebufferForAttachments(const RenderSurfaceDescGLES& desc)
{
    const auto found = m_Framebuffers.find(desc);
    if (found != m_Framebuffers.end())
        return found->second;

    GLuint framebuffer = 0;
    m_Api.glGenFramebuffers(1, &framebuffer);
    // The attachment calls below act on the bound framebuffer, so the new one has to be bound
    // while it is filled.
    const uint32_t previous = m_Api.GetFramebufferBinding(0);
    m_Api.BindFramebuffer(0, framebuffer);

    const int32_t colorCount = std::max(0, std::min(desc.colorCount, kMaxSupportedRenderTargets));
    for (int32_t i = 0; i < colorCount; ++i)
    {
        const RenderSurfaceGLES* surface = desc.color[i];
        const GLenum point = (GLenum)(GL_COLOR_ATTACHMENT0 + i);
        const uint32_t texture = GLTextureOf(surface);
        // Renderbuffer surfaces, dummies and empty slots all end up here. For the last two the
        // name is 0, which leaves the attachment point empty.
        if (surface == nullptr || texture == 0 || surface->internalFormat == 0)
        {
            const uint32_t renderbuffer = surface != nullptr ? surface->renderbuffer : 0;
            m_Api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, renderbuffer);
            continue;
        }
        int32_t level = desc.mipLevel;
        // Where other levels cannot be rendered to, level 0 is attached instead. The framebuffer
        // is still filed under the requested level, so later activations find it without another
        // warning.
        if (!m_Caps.canRenderToMipLevels && level != 0)
        {
            ReportLogMessage("Warning: Rendering to mipmap levels other than zero is not supported on this device", 0,
                             __FILE__, __LINE__, kLogModeWarning | kLogModeErrorWithLocation, 0, 0, nullptr);
            level = 0;
        }
        // The faces follow each other from positive X, so face 3 is negative Y, and values outside
        // 0 to 5 are clamped. Cube maps are tested first and so never take a multisample path.
        // Multisampled rendering into an ordinary texture is preferred to a multisample texture,
        // which has no level but 0.
        if (surface->dimension == 4)
            m_Api.glFramebufferTexture2D(GL_FRAMEBUFFER, point,
                                         (GLenum)(GL_TEXTURE_CUBE_MAP_POSITIVE_X + std::clamp(desc.cubeFace, 0, 5)),
                                         texture, level);
        else if (surface->samples > 1 && m_Caps.hasMultisampleRenderToTexture &&
                 m_Api.glFramebufferTexture2DMultisample != nullptr)
            m_Api.glFramebufferTexture2DMultisample(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texture, level,
                                                    surface->samples);
        else if (surface->samples > 1 && GetGraphicsCaps().gles.hasMultisampleTextures)
            m_Api.glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D_MULTISAMPLE, texture, 0);
        else
            m_Api.glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texture, level);
    }

    if (const RenderSurfaceGLES* depth = desc.depthSurface)
    {
        // Packed storage is attached to both the depth and the stencil point. With a plain depth
        // format the stencil point is set to 0 instead.
        const bool stencil = m_Caps.hasPackedDepthStencil && HasStencilFormat((uint32_t)depth->internalFormat);
        const uint32_t texture = GLTextureOf(depth);
        if (texture != 0)
        {
            m_Api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
            m_Api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                                         stencil && m_Caps.hasDepthStencilTextures ? texture : 0, 0);
        }
        else
        {
            m_Api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth->renderbuffer);
            m_Api.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                            stencil ? depth->renderbuffer : 0);
        }
    }
    // A framebuffer names colour attachment 0 as its draw buffer by default, which some GL
    // versions report as incomplete when nothing is attached there. The setting belongs to the
    // framebuffer and MakeCurrent leaves it alone when colorCount is 0, so once is enough.
    if (m_Caps.needsExplicitNoneDrawBuffer && colorCount == 0 && m_Caps.hasMultipleRenderTargets)
    {
        const GLenum none = GL_NONE;
        m_Api.glDrawBuffers(1, &none);
    }
    // The attachments never change after this, so one check per framebuffer reports a target that
    // cannot be rendered to.
    m_Api.CheckFramebufferStatus(framebuffer, 1, "binding a render target");

    m_Api.BindFramebuffer(0, previous);
    m_Framebuffers[desc] = framebuffer;
    return framebuffer;
}

// The key is the colour surface without depth, so this framebuffer is separate from one that pairs
// the same surface with a depth buffer. Resolves and blits use it as source or target.
uint32_t FramebufferGLES::GetFramebufferForColor(RenderSurfaceGLES* surface)
{
    RenderSurfaceDescGLES desc;
    desc.Init(surface, nullptr);
    return GetFramebufferForAttachments(desc);
}

uint32_t FramebufferGLES::GetFramebufferForDepth(RenderSurfaceGLES* surface)
{
    RenderSurfaceDescGLES desc;
    desc.Init(nullptr, surface);
    return GetFramebufferForAttachments(desc);
}

// Tells the driver that the contents of these attachments need not be kept. It acts on the bound
// framebuffer, while the names are chosen from m_CurrentFramebuffer, so the two have to agree. The
// colors array must hold colorCount entries.
void FramebufferGLES::InvalidateAttachments(const bool* colors, int32_t colorCount, bool depth)
{
    if (!m_Caps.hasInvalidate)
        return;
    // Depth and stencil are dropped together and take the two extra slots, so colorCount must not
    // exceed kMaxSupportedRenderTargets.
    GLenum list[kMaxSupportedRenderTargets + 2];
    int32_t count = 0;
    // GL names the buffers of framebuffer 0 GL_COLOR, GL_DEPTH and GL_STENCIL; attachment points
    // exist on generated framebuffers alone.
    const bool isDefault = m_CurrentFramebuffer == 0;
    for (int32_t j = 0; j < colorCount; ++j)
        if (colors[j])
            list[count++] = isDefault ? GL_COLOR : (GLenum)(GL_COLOR_ATTACHMENT0 + j);
    if (depth)
    {
        list[count++] = isDefault ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
        list[count++] = isDefault ? GL_STENCIL : GL_STENCIL_ATTACHMENT;
    }
    if (count > 0)
        m_Api.glInvalidateFramebuffer(GL_FRAMEBUFFER, count, list);
}

// Collects the marks that DiscardContents left on the current targets and sends them as one
// invalidate. The marks are cleared while they are read, so each leads to one invalidate at most.
void FramebufferGLES::DiscardMarkedAttachments()
{
    bool colors[kMaxSupportedRenderTargets] = {};
    const int32_t colorCount = std::max(0, std::min(m_CurrentDesc.colorCount, kMaxSupportedRenderTargets));
    bool any = false;
    for (int32_t i = 0; i < colorCount; ++i)
        if (RenderSurfaceGLES* surface = m_CurrentDesc.color[i])
        {
            colors[i] = surface->discardOnSwitch != 0;
            surface->discardOnSwitch = 0;
            any = any || colors[i];
        }
    bool depth = false;
    if (RenderSurfaceGLES* surface = m_CurrentDesc.depthSurface)
    {
        depth = surface->discardOnSwitch != 0;
        surface->discardOnSwitch = 0;
    }
    if (any || depth)
        InvalidateAttachments(colors, colorCount, depth);
}

// Stores the new target and leaves the bind to ApplyPending, so a target replaced before it is
// applied costs no switch. Marked discards go out first, while the target being left is still the
// current one. Viewport and scissor requests are reset to the full target, so SetViewport and
// SetScissor have to follow this call.
void FramebufferGLES::Activate(const RenderSurfaceDescGLES& desc)
{
    DiscardMarkedAttachments();
    m_PendingDesc = desc;
    m_PendingApplied = false;
    m_RequestedViewport = m_RequestedScissor = FullRect(desc);
    m_PendingFramebuffer = GetFramebufferForAttachments(desc);
}

void FramebufferGLES::ReactivateDescription(int32_t which, bool markDontCare)
{
    RenderSurfaceDescGLES desc = Which(which);
    if (markDontCare)
    {
        // ApplyPending reads the load action from the surfaces and not from the description, so
        // both are set.
        desc.colorLoadAction[0] = kSurfaceLoadActionDontCare;
        desc.depthLoadAction = kSurfaceLoadActionDontCare;
        if (desc.color[0] != nullptr)
            desc.color[0]->loadAction = kSurfaceLoadActionDontCare;
        if (desc.depthSurface != nullptr)
            desc.depthSurface->loadAction = kSurfaceLoadActionDontCare;
        if (which == kFramebufferDefault)
            m_DefaultDesc = desc;
    }
    Activate(desc);
}

// Sends a rectangle when it differs from the one last sent, so setting the same viewport twice
// reaches GL once. This holds while the applied copies match the GL state; after a change made
// elsewhere, InvalidateCachedState is needed.
void FramebufferGLES::SendViewportAndScissor()
{
    if (!SameRect(m_RequestedViewport, m_AppliedViewport))
    {
        m_Api.glViewport(m_RequestedViewport.x, m_RequestedViewport.y, m_RequestedViewport.width,
                         m_RequestedViewport.height);
        m_AppliedViewport = m_RequestedViewport;
    }
    if (!SameRect(m_RequestedScissor, m_AppliedScissor))
    {
        m_Api.glScissor(m_RequestedScissor.x, m_RequestedScissor.y, m_RequestedScissor.width,
                        m_RequestedScissor.height);
        m_AppliedScissor = m_RequestedScissor;
    }
}

// Binds the chosen description and makes it the current one. The result is what BindFramebuffer
// reports, and ApplyPending uses it to tell a real switch from a repeat.
bool FramebufferGLES::MakeCurrent(int32_t which)
{
    const RenderSurfaceDescGLES desc = Which(which);
    // Activate has already found the pending framebuffer, so it is not looked up again.
    const uint32_t framebuffer = which == kFramebufferPending ? m_PendingFramebuffer : GetFramebufferForAttachments(desc);
    m_CurrentDesc = desc;
    m_CurrentFramebuffer = framebuffer;
    const bool changed = m_Api.BindFramebuffer(0, framebuffer);
    if (changed && framebuffer != 0 && m_Caps.hasMultipleRenderTargets)
    {
        GLenum buffers[kMaxSupportedRenderTargets];
        const int32_t count = std::max(0, std::min(desc.colorCount, kMaxSupportedRenderTargets));
        // A dummy slot becomes GL_NONE, which drops the shader output for it while later slots
        // keep their numbers: real, dummy, real gives attachment 0, none, attachment 2.
        for (int32_t i = 0; i < count; ++i)
            buffers[i] = IsDummy(desc.color[i]) ? GL_NONE : (GLenum)(GL_COLOR_ATTACHMENT0 + i);
        if (count > 0)
            m_Api.glDrawBuffers(count, buffers);
    }
    SendViewportAndScissor();
    return changed;
}

// Carries out the switch that Activate recorded, and returns at once when that has been done. Load
// actions and mip generation are handled when the binding really changes.
void FramebufferGLES::ApplyPending()
{
    if (m_PendingApplied)
        return;
    // MakeCurrent overwrites m_CurrentDesc, so the target being left is saved first; its mip chain
    // is built further down.
    RenderSurfaceGLES* left = m_CurrentDesc.color[0];
    const int32_t leftMip = m_CurrentDesc.mipLevel;
    if (MakeCurrent(kFramebufferPending))
    {
        RenderSurfaceGLES* color = m_PendingDesc.color[0];
        RenderSurfaceGLES* depth = m_PendingDesc.depthSurface;
        const bool colorDontCare = color != nullptr && color->loadAction == kSurfaceLoadActionDontCare;
        const bool depthDontCare = depth != nullptr && depth->loadAction == kSurfaceLoadActionDontCare;
        if (colorDontCare || depthDontCare)
        {
            if (m_Caps.invalidateOnDontCare)
            {
                const bool colors[1] = {colorDontCare};
                InvalidateAttachments(colors, 1, depthDontCare);
            }
            if (m_Caps.clearOnDontCare)
            {
                GLbitfield mask = 0;
                // A dummy has no storage behind it, so its buffers stay out of the mask, and with
                // an empty mask the clear is skipped.
                if (colorDontCare && !IsDummy(color))
                    mask |= GL_COLOR_BUFFER_BIT;
                if (depthDontCare && !IsDummy(depth))
                    mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
                const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                if (mask != 0)
                    m_Api.Clear(mask, black, 1.0f, 0);
            }
            // A don't-care load is spent once it has been handled. Without the reset, coming back
            // to this surface would throw away what had been drawn in the meantime.
            if (color != nullptr)
                color->loadAction = kSurfaceLoadActionLoad;
            if (depth != nullptr)
                depth->loadAction = kSurfaceLoadActionLoad;
        }
        // The chain comes from level 0: after a draw into another level it would overwrite that level.
        if (left != nullptr && (left->flags & kSurfaceFlagMipmapped) != 0 &&
            (left->flags & kSurfaceFlagGenerateMips) != 0 && leftMip == 0)
            if (const uint32_t texture = GLTextureOf(left))
                m_Api.GenerateMipmap(texture, left->dimension);
    }
    m_PendingApplied = true;
}

// Before the pending target is applied the rectangle is just remembered, since GL still has the
// old target bound. ApplyPending then sends it through MakeCurrent.
void FramebufferGLES::SetViewport(const RectInt& rect)
{
    m_RequestedViewport = rect;
    if (m_PendingApplied)
        SendViewportAndScissor();
}

// Held back like the viewport until the pending target is applied.
void FramebufferGLES::SetScissor(const RectInt& rect)
{
    m_RequestedScissor = rect;
    if (m_PendingApplied)
        SendViewportAndScissor();
}

// Invalidates nothing by itself: it marks the surface, and the invalidate goes out when the target
// is left or resolved. The next load may become don't-care as well, if the device prefers that.
void FramebufferGLES::DiscardContents(RenderSurfaceGLES* surface)
{
    if (surface == nullptr)
        return;
    bool bound = false;
    if (surface->colorSurface)
    {
        for (int32_t i = 0; i < std::min(m_PendingDesc.colorCount, kMaxSupportedRenderTargets); ++i)
            bound = bound || m_PendingDesc.color[i] == surface;
    }
    else
    {
        bound = m_PendingDesc.depthSurface == surface;
    }
    // A surface outside the pending target gets no mark, and one left from before is cleared,
    // because the invalidate works on the attachments of a bound framebuffer.
    surface->discardOnSwitch = bound && m_Caps.hasInvalidate ? 1 : 0;
    surface->loadAction = m_Caps.prefersDontCareLoads ? kSurfaceLoadActionDontCare : kSurfaceLoadActionLoad;
}

void FramebufferGLES::Clear(uint32_t flags, const float color[4], float depth, int32_t stencil)
{
    // A clear of the whole target does what a don't-care clear would: that one is dropped, for the
    // buffers this clear covers.
    if (m_Caps.clearOnDontCare && SameRect(m_RequestedViewport, FullRect(m_PendingDesc)))
    {
        if ((flags & 1) != 0 && m_PendingDesc.color[0] != nullptr)
            m_PendingDesc.color[0]->loadAction = kSurfaceLoadActionLoad;
        if ((flags & 2) != 0 && m_PendingDesc.depthSurface != nullptr)
            m_PendingDesc.depthSurface->loadAction = kSurfaceLoadActionLoad;
    }
    // This has to follow the load action changes above, or the don't-care clear would run as well.
    // It also has to precede the lines below, which read m_CurrentDesc and clear the bound target.
    ApplyPending();
    const RenderSurfaceGLES* colour = m_CurrentDesc.color[0];
    const RenderSurfaceGLES* depthSurface = m_CurrentDesc.depthSurface;
    // In flags, 1 stands for colour, 2 for depth and 4 for stencil. With flags 7 on a surface pair
    // whose depth format has no stencil, the mask holds colour and depth.
    GLbitfield mask = 0;
    if ((flags & 1) != 0 && colour != nullptr && !IsDummy(colour))
        mask |= GL_COLOR_BUFFER_BIT;
    if ((flags & 2) != 0 && depthSurface != nullptr && !IsDummy(depthSurface))
        mask |= GL_DEPTH_BUFFER_BIT;
    // The display may record no format to look at, so it is taken to have a stencil buffer.
    if ((flags & 4) != 0 && depthSurface != nullptr && !IsDummy(depthSurface) &&
        (depthSurface->backBuffer || HasStencilFormat((uint32_t)depthSurface->internalFormat)))
        mask |= GL_STENCIL_BUFFER_BIT;
    if (mask != 0)
        m_Api.Clear(mask, color, depth, stencil);
}

// Works in a fixed order: drop the cached framebuffers that use the surface, move the device off
// it, then delete its GL objects and, if asked, the record. The cache keys hold the address of the
// record, so an entry left behind could later match a new surface at the same address.
void FramebufferGLES::DestroySurface(RenderSurfaceGLES* surface, bool freeRecord)
{
    if (surface == nullptr)
        return;
    for (auto it = m_Framebuffers.begin(); it != m_Framebuffers.end();)
    {
        if (!it->first.Uses(surface) || it->first == m_DefaultDesc)
        {
            ++it;
            continue;
        }
        // Deleting a bound framebuffer rebinds 0 through the cache.
        uint32_t framebuffer = it->second;
        // The local copy leaves the cached name intact for the two comparisons that follow.
        m_Api.DeleteFramebuffer(framebuffer);
        if (m_PendingFramebuffer == it->second)
            m_PendingFramebuffer = 0;
        if (m_CurrentFramebuffer == it->second)
            m_CurrentFramebuffer = 0;
        it = m_Framebuffers.erase(it);
    }
    // Both answers are needed before the calls below, which overwrite the pending and current
    // descriptions.
    const bool inPending = m_PendingDesc.Uses(surface);
    const bool inCurrent = m_CurrentDesc.Uses(surface);
    if (inPending)
    {
        ErrorString("RenderTexture warning: Destroying active render texture. Switching to main context.");
        Activate(m_DefaultDesc);
        // If the surface is also the current target, the switch cannot wait for ApplyPending:
        // m_CurrentDesc would go on pointing at a record that may be freed below.
        if (inCurrent)
        {
            MakeCurrent(kFramebufferPending);
            m_PendingApplied = true;
        }
    }
    else if (inCurrent)
    {
        // The surface is being left for another target, so that switch is made now instead of at
        // the next ApplyPending.
        MakeCurrent(kFramebufferPending);
        m_PendingApplied = true;
    }
    if (surface->textureID != 0)
        DeleteTextureGLES(m_Api, surface->textureID);
    if (surface->renderbuffer != 0)
        m_Api.DeleteRenderbuffer(surface->renderbuffer);
    // With both names at 0, a record that is kept can be destroyed again without deleting the GL
    // objects twice.
    surface->textureID = 0;
    surface->renderbuffer = 0;
    if (freeRecord)
        FreeRenderSurfaceGLES(surface);
}

// Tells whether the source has to be blitted into another surface before it can be copied or read.
// Where the driver resolves by itself the answer is no.
bool FramebufferGLES::NeedsResolve(const RenderSurfaceGLES* source, const RenderSurfaceGLES* destination) const
{
    if (!m_Caps.hasMultisampleRenderbuffers || m_Caps.hasMultisampleRenderToTexture || source == nullptr)
        return false;
    // A float and a non-float surface go through the blit whatever the sample count, for example
    // GL_RGBA16F into GL_RGBA8. A null destination skips this test.
    if (destination != nullptr && m_Caps.hasFramebufferBlit &&
        IsFloatInternalFormat(SurfaceFormat(source)) != IsFloatInternalFormat(SurfaceFormat(destination)))
        return true;
    // GL answers this for the framebuffer bound at that moment, so the display has to be bound for
    // the count to be its own.
    if (source->backBuffer && m_Api.GetInteger(GL_SAMPLES) > 0)
        return true;
    return source->samples > 1;
}

// Blits the source, an attachment of the current framebuffer, over the whole of the destination
// and then sends the discards still marked on the current targets.
void FramebufferGLES::ResolveColor(RenderSurfaceGLES* destination, RenderSurfaceGLES* source)
{
    if (!m_Caps.hasMultisampleRenderbuffers || m_Caps.hasMultisampleRenderToTexture || destination == nullptr ||
        source == nullptr)
        return;
    // The blit needs colour alone, so a depth buffer marked for discard is dropped before it; a
    // tile-based GPU then need not write it to memory.
    if (RenderSurfaceGLES* depth = m_CurrentDesc.depthSurface)
        if (depth->discardOnSwitch)
        {
            const bool none[1] = {false};
            InvalidateAttachments(none, 0, true);
            depth->discardOnSwitch = 0;
        }
    if (m_Caps.hasFramebufferBlit)
    {
        // The blit reads a single attachment, so the slot that holds the source is looked up. Slot
        // 2 becomes code 3 + 2 = 5 in the call below.
        int32_t index = m_CurrentDesc.colorCount;
        for (int32_t i = 0; i < std::min(m_CurrentDesc.colorCount, kMaxSupportedRenderTargets); ++i)
            if (m_CurrentDesc.color[i] == source)
            {
                index = i;
                break;
            }
        index = std::min(index, kMaxSupportedRenderTargets - 1);
        const uint32_t target = GetFramebufferForColor(destination);
        // Attachment codes 3 to 10 are colour attachments 0 to 7.
        m_Api.BlitFramebuffer(m_CurrentFramebuffer, 3 + index, target, 0, 0, 0, source->width, source->height, 0, 0,
                              destination->width, destination->height, 0);
        // The discards that follow act on the bound framebuffer, so the current one is bound again
        // after the blit.
        m_Api.BindFramebuffer(0, m_CurrentFramebuffer);
    }
    DiscardMarkedAttachments();
}

// Makes a single-sampled copy of the source and leaves it bound for reading. Null means that no
// resolve was needed or that the surface could not be created. The caller owns the result and
// hands it to DestroyTemporarySurface.
RenderSurfaceGLES* FramebufferGLES::MakeResolveSurface(RenderSurfaceGLES* source)
{
    if (!NeedsResolve(source, nullptr))
        return nullptr;
    RenderSurfaceSizeGLES size;
    size.width = source->width;
    size.height = source->height;
    const uint32_t format = SurfaceFormat(source);
    RenderSurfaceGLES* resolved =
        CreateRenderSurfaceGLES(m_Api, nullptr, true, 2, 0, 0, format != 0 ? format : GL_RGBA8, 0, size, 1);
    if (resolved == nullptr)
        return nullptr;
    // The surface was created without texture or renderbuffer, so this gives it a renderbuffer.
    AllocateRenderSurfaceStorageGLES(m_Api, *resolved);
    ResolveColor(resolved, source);
    m_Api.BindFramebuffer(1, GetFramebufferForColor(resolved));
    return resolved;
}

// Null is accepted, so callers can pass on the result of MakeResolveSurface without a test.
// DestroySurface also drops the framebuffer that was cached for the copy.
void FramebufferGLES::DestroyTemporarySurface(RenderSurfaceGLES* surface)
{
    if (surface != nullptr)
        DestroySurface(surface, true);
}

// Copies depth from the current framebuffer at the surface's own size, without scaling. The
// current description is made current again afterwards, because the blit may change the bindings.
void FramebufferGLES::ResolveDepth(RenderSurfaceGLES* surface)
{
    if (!m_Caps.hasFramebufferBlit || surface == nullptr)
        return;
    const uint32_t target = GetFramebufferForDepth(surface);
    m_Api.BlitFramebuffer(m_CurrentFramebuffer, 1, target, 0, 0, 0, surface->width, surface->height, 0, 0,
                          surface->width, surface->height, 1);
    MakeCurrent(kFramebufferCurrent);
}

// Copies a rectangle of the current target to the corner of the destination texture by the first
// way that fits: a direct resolve, glCopyTexSubImage2D, a blit, or a trip through memory for
// GL_RGBA8. Each path that changes the bindings puts both back before it returns.
void FramebufferGLES::CopyScreenToTexture(RenderSurfaceGLES* destination, int32_t x, int32_t y, int32_t width,
                                          int32_t height)
{
    if (destination == nullptr || width < 1 || height < 1)
        return;
    const uint32_t previousDraw = m_Api.GetFramebufferBinding(0);
    const uint32_t previousRead = m_Api.GetFramebufferBinding(1);
    // Copies and reads take their pixels from the read binding, so it is pointed at the draw
    // target.
    m_Api.BindFramebuffer(1, previousDraw);
    RenderSurfaceGLES* source = m_CurrentDesc.color[0];
    RenderSurfaceGLES* resolved = nullptr;
    const uint32_t sourceFormat = SurfaceFormat(source), destinationFormat = SurfaceFormat(destination);
    int32_t sc = 0, sa = 0, dc = 0, da = 0;
    const bool sourceChannels = ChannelCounts(GetGLBaseFormat(sourceFormat), sc, sa);
    const bool destinationChannels = ChannelCounts(GetGLBaseFormat(destinationFormat), dc, da);
    if (NeedsResolve(source, destination))
    {
        // A copy of the whole source can be resolved straight into the destination, without a
        // temporary surface. The destination may have fewer channels than the source but not more:
        // RGBA into RGB passes, RGB into RGBA does not.
        const bool full = x == 0 && y == 0 && source != nullptr && width == source->width && height == source->height;
        if (full && (sourceFormat == destinationFormat ||
                     (sourceChannels && destinationChannels && sc >= dc && sa >= da)))
        {
            ResolveColor(destination, source);
            m_Api.BindFramebuffer(0, previousDraw);
            m_Api.BindFramebuffer(1, previousRead);
            return;
        }
        resolved = MakeResolveSurface(source);
    }
    const uint32_t texture = GLTextureOf(destination);
    if (texture == 0)
    {
        DestroyTemporarySurface(resolved);
        m_Api.BindFramebuffer(0, previousDraw);
        m_Api.BindFramebuffer(1, previousRead);
        return;
    }
    m_Api.BindTexture(0, texture, 2);
    const bool sourceInteger = IsIntegerInternalFormat(sourceFormat);
    const bool destinationInteger = IsIntegerInternalFormat(destinationFormat);
    // Equal formats always pass. Otherwise both must be non-float, agree on integer or not, and
    // the source must supply each channel the destination has: GL_RGB8 into GL_RGBA8 fails with
    // alpha counts 0 and 1 and moves on to the blit.
    const bool compatible =
        sourceFormat == destinationFormat ||
        !(IsFloatInternalFormat(sourceFormat) || IsFloatInternalFormat(destinationFormat) ||
          sourceInteger != destinationInteger || !sourceChannels || !destinationChannels || sc + sa == 0 ||
          dc + da == 0 || sc < dc || sa < da);
    // A texture source is copied the same way: glCopyTexSubImage2D gives the copy program's result
    // for a same-size copy.
    if (compatible)
    {
        m_Api.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    }
    else if (m_Caps.hasFramebufferBlit && sourceInteger == destinationInteger)
    {
        // The resolved copy has the same size as the source, so x and y hold for it too.
        const uint32_t from = resolved != nullptr ? GetFramebufferForColor(resolved) : m_CurrentFramebuffer;
        m_Api.BlitFramebuffer(from, 3, GetFramebufferForColor(destination), 0, x, y, width, height, 0, 0, width,
                              height, 0);
    }
    else if (destinationFormat == GL_RGBA8)
    {
        dynamic_array<uint8_t> pixels(kMemTempAlloc);
        // The cast makes the product 64-bit on 64-bit targets: 30000 x 30000 x 4 is 3.6 billion,
        // more than an int32_t holds. At four bytes a pixel each row is a multiple of 4, which
        // suits the default GL row alignment.
        pixels.resize_uninitialized((size_t)width * height * 4);
        m_Api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        m_Api.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    else
    {
        ErrorString(FormatString("Unsupported render texture format :%d", (int32_t)destinationFormat).c_str());
    }
    // The target is bound once before the temporary goes, so that its framebuffer is not the bound
    // one when deleted, and again afterwards because destroying a surface can change the binding.
    m_Api.BindFramebuffer(0, previousDraw);
    DestroyTemporarySurface(resolved);
    m_Api.BindFramebuffer(0, previousDraw);
    m_Api.BindFramebuffer(1, previousRead);
}

// Reads a rectangle of the current target into the image at destX, destY. An unsupported format or
// a rectangle that does not fit returns false before the bindings change. The fit test adds in 64
// bits, so a very large destX cannot wrap round and pass.
bool FramebufferGLES::ReadPixelsToImage(ImageView& image, int32_t x, int32_t y, int32_t width, int32_t height,
                                        int32_t destX, int32_t destY)
{
    const int32_t format = image.GetFormat();
    int32_t bytesPerPixel = 0;
    // This switch is also the list of accepted formats, and it runs before the empty test: an
    // empty image succeeds when its format is listed.
    switch (format)
    {
    case 1: bytesPerPixel = 1; break;
    case 3: bytesPerPixel = 3; break;
    case 4:
    case 5: bytesPerPixel = 4; break;
    case 6:
    case 20: bytesPerPixel = 16; break;
    case 7: bytesPerPixel = 2; break;
    case 17: bytesPerPixel = 8; break;
    default: return false;
    }
    if (image.IsEmpty())
        return true;
    // The caller's buffer is only as large as the image: a rectangle that does not fit is refused
    // rather than written past its end.
    if (width < 1 || height < 1 || destX < 0 || destY < 0 || (int64_t)destX + width > image.GetWidth() ||
        (int64_t)destY + height > image.GetHeight())
    {
        ErrorString(FormatString("ReadPixels: %dx%d at %d,%d does not fit a %dx%d image", width, height, destX, destY,
                                 image.GetWidth(), image.GetHeight())
                        .c_str());
        return false;
    }
    const uint32_t previousDraw = m_Api.GetFramebufferBinding(0);
    const uint32_t previousRead = m_Api.GetFramebufferBinding(1);
    m_Api.BindFramebuffer(1, previousDraw);
    RenderSurfaceGLES* source = m_CurrentDesc.color[0];
    RenderSurfaceGLES* resolved = MakeResolveSurface(source);

    const bool floatImage = format == 6 || format == 17 || format == 20;
    // With 4 bytes a pixel and destX 10, writing starts 40 bytes into row destY.
    uint8_t* destination = image.GetRowPtr(destY) + (int64_t)bytesPerPixel * destX;
    // GL would otherwise pad rows to a multiple of 4 bytes; with 1 they are packed without gaps.
    m_Api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL writes the rows one right after the other, so a direct read works when the rectangle
    // fills whole image rows. For an image 64 wide with 256 bytes a row, a 64 wide read goes
    // direct, while a 32 wide one would put rows 128 bytes apart and takes the temporary image
    // instead.
    if (format == 4 && image.GetRowBytes() == width * 4)
    {
        m_Api.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, destination);
    }
    else
    {
        // Read as RGBA (8-bit, or float for float images) and let the blitter convert and place it.
        const TextureFormat readFormat = floatImage ? kTexFormatRGBAFloat : kTexFormatRGBA32;
        ImageBuffer temporary(width, height, readFormat);
        if (!temporary.IsEmpty())
        {
            m_Api.glReadPixels(x, y, width, height, GL_RGBA, floatImage ? GL_FLOAT : GL_UNSIGNED_BYTE,
                               temporary.GetPixels());
            image.BlitAt(destX, destY, temporary);
        }
    }
    // Back to 4, the GL default, which other reads may count on.
    m_Api.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    m_Api.BindFramebuffer(0, previousDraw);
    DestroyTemporarySurface(resolved);
    m_Api.BindFramebuffer(0, previousDraw);
    m_Api.BindFramebuffer(1, previousRead);
    return true;
}

// For use after GL state was changed elsewhere. No real rectangle has a width of -1, so the next
// send passes on both viewport and scissor, and ApplyPending runs again for the pending target.
void FramebufferGLES::InvalidateCachedState()
{
    m_AppliedViewport = m_AppliedScissor = RectInt{-1, -1, -1, -1};
    m_PendingApplied = false;
}

// Empties the table without a GL call, so no context has to be current; the GL framebuffers are
// not deleted here. The entry for the display goes too, so InitDefaultFramebuffer or
// SetDefaultFramebuffer has to run before the display is activated again, or a framebuffer would
// be generated for it.
void FramebufferGLES::Release()
{
    m_Framebuffers.clear();
}
