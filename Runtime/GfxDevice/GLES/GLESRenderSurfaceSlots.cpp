// The render-surface, render-target and screen-copy slots of GfxDeviceGLES.
#include <algorithm>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GLESRenderSurface.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// The cast is unchecked, so a surface passed to these slots must be a RenderSurfaceGLES record. A
// null pointer stays null and is left for the callers to test.
RenderSurfaceGLES* AsGLES(RenderSurfaceBase* surface)
{
    return static_cast<RenderSurfaceGLES*>(surface);
}

// Storage beyond the device's render size would fail in GL and leave a target nothing can draw to.
bool FitsRenderLimit(int32_t width, int32_t height, int32_t dimension, uint32_t createFlags)
{
    // A dummy surface gets no GL storage, so the device's size limit does not apply to it.
    if ((createFlags & kSurfaceFlagDummy) != 0)
        return true;
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Cube surfaces must satisfy both limits. With a render-texture limit of 8192 and a cube limit
    // of 4096, a 6000 wide cube is refused while a 6000 wide 2D surface passes.
    const int32_t limit =
        dimension == 4 ? std::min(caps.maxRenderTextureSize, caps.maxCubeMapSize) : caps.maxRenderTextureSize;
    if (width <= limit && height <= limit)
        return true;
    ErrorString(FormatString("RenderTexture: a %dx%d surface is larger than the %d the device can render to",
                             width, height, limit)
                    .c_str());
    return false;
}
} // namespace

// Returns the framebuffer state of the active context, building it on first use. Each context
// keeps its own because GL framebuffer objects are not shared between contexts.
FramebufferGLES& GfxDeviceGLES::GetFramebufferState()
{
    // With no active context recorded, the one current in GL is adopted first, since everything
    // below dereferences it.
    if (m_Contexts.current == nullptr)
        SetActiveContext(GetCurrentGLESContext());
    ContextGLES& context = *m_Contexts.current;
    if (context.framebuffer == nullptr)
    {
        context.framebuffer = std::make_unique<FramebufferGLES>(m_Api);
        RenderSurfaceGLES* color = nullptr;
        RenderSurfaceGLES* depth = nullptr;
        context.framebuffer->InitDefaultFramebuffer(context.defaultFramebuffer, &color, &depth);
        // The order matters: InitDefaultFramebuffer resets the display surfaces, so the device's
        // own back-buffer records are put in afterwards, and only then is the default description
        // made active again.
        context.framebuffer->SetDefaultFramebuffer(m_BackBufferColorSurface, m_BackBufferDepthSurface,
                                                   context.defaultFramebuffer);
        context.framebuffer->ReactivateDescription(kFramebufferDefault, false);
        // The getters below fall back on these two pointers while a context has no framebuffer
        // state. They are set only when a state is built, so they come from the context whose
        // state was built last.
        m_BackBufferColor = color;
        m_BackBufferDepth = depth;
    }
    return *context.framebuffer;
}

// Validates the format and size before touching GL, then makes the record and its storage in two
// steps. An invalid request gives null after an error message, so callers must handle null.
RenderSurfaceBase* GfxDeviceGLES::CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                           int32_t samples, int32_t depth, int32_t dimension,
                                                           int32_t format, uint32_t createFlags)
{
    if (format < 0 || format >= kGLRenderTextureFormatCount)
    {
        ErrorString(FormatString("RenderTexture: format %d is not a render texture format", format).c_str());
        return nullptr;
    }
    if (!FitsRenderLimit(width, height, dimension, createFlags))
        return nullptr;
    uint32_t internalFormat = m_Api.GetTranslation().RenderTextureFormat(format);
    const bool dummy = (createFlags & kSurfaceFlagDummy) != 0;
    // An sRGB request replaces the translated format altogether; from there on, the format
    // argument has served only for the range check. The device's preferred sRGB format wins, and
    // zero there selects GL_SRGB8_ALPHA8. Dummies keep the translated format, having no storage to
    // encode.
    if (!dummy && (createFlags & kSurfaceFlagSRGB) != 0)
    {
        const int32_t sRGBFormat = GetGraphicsCaps().gles.sRGBColorFormat;
        internalFormat = sRGBFormat != 0 ? (uint32_t)sRGBFormat : GL_SRGB8_ALPHA8;
    }
    RenderSurfaceSizeGLES size;
    size.width = width;
    size.height = height;
    size.depth = depth;
    size.samples = samples;
    // The null record asks for a new one. Reading the sample limit goes through
    // GetFramebufferState, so creating a surface may also build the context's framebuffer state.
    RenderSurfaceGLES* surface =
        CreateRenderSurfaceGLES(m_Api, nullptr, true, dimension, textureID, 0, internalFormat, createFlags, size,
                                GetFramebufferState().GetCaps().maxSamples);
    if (surface != nullptr)
        AllocateRenderSurfaceStorageGLES(m_Api, *surface);
    return surface;
}

RenderSurfaceBase* GfxDeviceGLES::CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                           int32_t samples, int32_t dimension, int32_t depthFormat,
                                                           uint32_t createFlags)
{
    if (depthFormat < 0 || depthFormat >= kGLDepthFormatCount)
    {
        ErrorString(FormatString("RenderTexture: depth format %d does not exist", depthFormat).c_str());
        return nullptr;
    }
    if (!FitsRenderLimit(width, height, dimension, createFlags))
        return nullptr;
    // The depth extent is not set and keeps its default of 1, as this slot takes no slice count.
    RenderSurfaceSizeGLES size;
    size.width = width;
    size.height = height;
    size.samples = samples;
    RenderSurfaceGLES* surface = CreateRenderSurfaceGLES(m_Api, nullptr, false, dimension, textureID, 0,
                                                         m_Api.GetTranslation().DepthFormat(depthFormat), createFlags,
                                                         size, GetFramebufferState().GetCaps().maxSamples);
    if (surface != nullptr)
        AllocateRenderSurfaceStorageGLES(m_Api, *surface);
    return surface;
}

void GfxDeviceGLES::DestroyRenderSurface(RenderSurfaceBase* surface)
{
    // Destruction goes through the framebuffer state because that is where framebuffers are cached
    // by attachment. The true argument asks for the record to be freed too, so the caller's
    // pointer must not be used afterwards.
    if (surface != nullptr)
        GetFramebufferState().DestroySurface(AsGLES(surface), true);
}

// Translates the engine's setup into a GLES description and hands it over as the pending target
// set.
void GfxDeviceGLES::SetRenderTargets(const RenderTargetSetup& setup)
{
    RenderSurfaceDescGLES desc;
    // The count is clamped to the array size, so a negative count becomes 0 and a too large one
    // cannot write past the arrays. Slots beyond the count stay null.
    desc.colorCount = std::max(0, std::min(setup.colorCount, kMaxSupportedRenderTargets));
    for (int32_t i = 0; i < desc.colorCount; ++i)
    {
        desc.color[i] = AsGLES(setup.color[i]);
        desc.colorLoadAction[i] = setup.colorLoadAction[i];
        desc.colorStoreAction[i] = setup.colorStoreAction[i];
    }
    desc.depthSurface = AsGLES(setup.depth);
    desc.mipLevel = setup.mipLevel;
    desc.cubeFace = setup.cubemapFace;
    desc.depthLoadAction = setup.depthLoadAction;
    desc.depthStoreAction = setup.depthStoreAction;
    FramebufferGLES& framebuffer = GetFramebufferState();
    // Setting the pending targets again returns before the statistics are touched, so repeated
    // calls do not count as target changes. The comparison is with the pending set, not with what
    // GL has bound.
    if (desc == framebuffer.GetPendingDesc())
        return;
    m_Stats.AddRenderTargetChange();
    framebuffer.Activate(desc);
}

void GfxDeviceGLES::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    if (source == nullptr || destination == nullptr || !source->colorSurface || !destination->colorSurface)
    {
        ReportLogMessage("RenderTexture: Resolving non-color surfaces.", 0, __FILE__, __LINE__, kLogModeWarning, 0, 0,
                         nullptr);
        return;
    }
    RenderSurfaceGLES* from = AsGLES(source);
    RenderSurfaceGLES* to = AsGLES(destination);
    // The destination must have a GL texture, whereas the source may be backed by either a
    // renderbuffer or a texture.
    if (GetNativeTexturePointerGLES(to->textureID) == 0 || (from->renderbuffer == 0 && from->textureID == 0))
    {
        ReportLogMessage("RenderTexture: Resolving NULL buffers.", 0, __FILE__, __LINE__, kLogModeWarning, 0, 0,
                         nullptr);
        return;
    }
    // The resolve writes the destination through a framebuffer: a shader's writes to it must land first.
    IssueFramebufferBarrier(to->textureID);
    FramebufferGLES& framebuffer = GetFramebufferState();
    // Puts the last requested target set into effect first, so that the resolve does not start
    // from an older binding.
    framebuffer.ApplyPending();
    framebuffer.ResolveColor(to, from);
}

// The first surface is ignored: only the depth surface is named, and its contents come from the
// current target. That is why pending targets are applied before ResolveDepth.
void GfxDeviceGLES::ResolveSurfaceIntoTexture(RenderSurfaceBase*, RenderSurfaceBase* depth)
{
    // The back buffer is no texture, and the current target may be the back buffer itself.
    if (depth == nullptr || depth->colorSurface || depth->backBuffer)
        return;
    IssueFramebufferBarrier(depth->textureID);
    FramebufferGLES& framebuffer = GetFramebufferState();
    framebuffer.ApplyPending();
    framebuffer.ResolveDepth(AsGLES(depth));
}

void GfxDeviceGLES::DiscardContents(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        GetFramebufferState().DiscardContents(AsGLES(surface));
}

// Reports the pending set, so a caller sees its new targets straight after SetRenderTargets,
// before GL has switched. Being const, it does not build the framebuffer state and answers with
// the back buffer at index 0 instead; an index out of range gives null.
RenderSurfaceBase* GfxDeviceGLES::GetActiveRenderColorSurface(int32_t index) const
{
    const ContextGLES* context = m_Contexts.current;
    if (context == nullptr || context->framebuffer == nullptr)
        return index == 0 ? m_BackBufferColor : nullptr;
    const RenderSurfaceDescGLES& desc = context->framebuffer->GetPendingDesc();
    return index >= 0 && index < kMaxSupportedRenderTargets ? desc.color[index] : nullptr;
}

RenderSurfaceBase* GfxDeviceGLES::GetActiveRenderDepthSurface() const
{
    const ContextGLES* context = m_Contexts.current;
    if (context == nullptr || context->framebuffer == nullptr)
        return m_BackBufferDepth;
    return context->framebuffer->GetPendingDesc().depthSurface;
}

int32_t GfxDeviceGLES::GetActiveRenderTargetCount() const
{
    const ContextGLES* context = m_Contexts.current;
    // Without a framebuffer state the target is the back buffer, which counts as one colour
    // target.
    if (context == nullptr || context->framebuffer == nullptr)
        return 1;
    return context->framebuffer->GetPendingDesc().colorCount;
}

RenderSurfaceBase* GfxDeviceGLES::AllocRenderSurface(bool color)
{
    return AllocRenderSurfaceGLES(color, RenderSurfaceSizeGLES());
}

void GfxDeviceGLES::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    // Copies the whole record, GL names included, so afterwards both records refer to the same
    // texture or renderbuffer.
    if (destination != nullptr && source != nullptr)
        *AsGLES(destination) = *static_cast<const RenderSurfaceGLES*>(source);
}

void GfxDeviceGLES::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    FreeRenderSurfaceGLES(AsGLES(surface));
}

void GfxDeviceGLES::CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase*, int32_t x, int32_t y,
                                          int32_t width, int32_t height)
{
    if (destination == nullptr || destination->backBuffer)
        return;
    // The copy reads the current target, so the barrier is the read-back one and not one for a
    // given texture. It comes before the pending targets are applied and read.
    IssueReadBackBarrier();
    FramebufferGLES& framebuffer = GetFramebufferState();
    framebuffer.ApplyPending();
    framebuffer.CopyScreenToTexture(AsGLES(destination), x, y, width, height);
}
