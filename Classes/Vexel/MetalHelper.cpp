/*
 * Manages the Metal textures behind a display surface, wraps them in the records the engine
 * renders to, and carries each frame from drawable to window or capture. The creation functions
 * make the off-screen, multisample and depth textures that the surface settings call for, and
 * CreateEngineSurfacesMTL then wraps them in records. Each frame, StartFrameRenderingMTL points
 * one record at the new drawable, PreparePresentMTL copies an off-screen image into it, and
 * PresentMTL queues it on the current command buffer. PresentMTL therefore has to run before
 * CommitMetalFrame submits that buffer and before EndFrameRenderingMTL drops the drawable. The
 * last committed buffer and any unpresented frame are kept so that a capture can still read them.
 */
#include "Classes/Vexel/MetalHelper.h"

#include <GLES3/gl3.h>

#include <algorithm>

#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/CVTextureCache.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/PlatformQueries.h"

namespace
{
// Null when another API is selected or the real device is of another type, so callers test the
// result and skip their texture id work.
GfxDeviceMetal* RealDeviceMetal()
{
    return GetSelectedRenderingAPI() == apiMetal ? dynamic_cast<GfxDeviceMetal*>(GetRealGfxDevicePtr())
                                                 : nullptr;
}

// Built on first use and then shared by every frame.
MetalFinalBlit& FinalBlit()
{
    static MetalFinalBlit blit;
    return blit;
}

mtl::Ref<mtl::TextureDescriptor> NewTextureDescriptor()
{
    // The class is looked up by name once and kept.
    static mtl::ClassObject* descriptorClass = []
    {
        mtl::Bundle* bundle = static_cast<mtl::Bundle*>(GetMetalBundle());
        // Without a bundle from GetMetalBundle, the class is looked up in the framework at its
        // standard path.
        if (bundle == nullptr)
            bundle = mtl::BundleWithPath(mtl::kMetalFrameworkPath);
        return bundle->classNamed("MTLTextureDescriptor");
    }();
    return mtl::As<mtl::TextureDescriptor>(descriptorClass->newObject(), "MTLTextureDescriptor");
}

// Takes the pointer by reference and clears it, so a second call on the same slot does nothing.
void ReleaseSurfaceTexture(mtl::Texture*& texture)
{
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

// Stores a texture in a slot that owns one reference to it. Null empties the slot.
void SetSurfaceTexture(mtl::Texture*& slot, mtl::Texture* texture)
{
    // Retaining comes before releasing because the slot may already hold this texture. With a
    // single reference the count goes 1, 2, 1; in the other order it would reach 0 and the texture
    // would be gone before it was stored.
    if (texture != nullptr)
        texture->retain();
    ReleaseSurfaceTexture(slot);
    slot = texture;
}

// With a display, a presented drawable reaches the window through a GL context of the host's on the
// main thread: its pixels (rows from the top) are uploaded and blitted onto framebuffer 0.
struct WindowPresenter
{
    HostGLContext context = nullptr;
    GLuint texture = 0, framebuffer = 0;
    // Set once context creation fails, after which later frames return at once instead of trying
    // again.
    bool failed = false;

    void Show(const std::vector<uint8_t>& bgra, int32_t width, int32_t height)
    {
        if (failed || HostIsHeadless() || !HostIsInitialized())
            return;
        // Remembered so that the caller's context can be made current again after the swap.
        const HostGLContext previous = HostGetCurrentGLESContext();
        if (context == nullptr)
        {
            context = HostCreateGLESContext(3, nullptr);
            if (context == nullptr)
            {
                failed = true;
                return;
            }
        }
        HostMakeGLESContextCurrent(context);
        // The GL names belong to the presenter's context, so they are made only once that context
        // is current, and then reused for each frame.
        if (texture == 0)
        {
            glGenTextures(1, &texture);
            glGenFramebuffers(1, &framebuffer);
        }
        // OpenGL ES takes the upload as RGBA, so the first and third bytes of each pixel trade
        // places in a copy: 10 20 30 255 becomes 30 20 10 255.
        std::vector<uint8_t> rgba(bgra);
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            std::swap(rgba[i], rgba[i + 2]);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Storage is specified anew for each frame, so a change of drawable size needs no separate
        // handling.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        int w = 0, h = 0;
        // The window size is read for each frame and the image is stretched to fit it. The
        // destination runs from h down to 0: in a window 600 high, source row 0, the top of the
        // picture, lands at y = 600, which is the top edge in GL's bottom-up coordinates.
        HostGetWindowSize(w, h);
        // Rows from the top land top-down on the window.
        glBlitFramebuffer(0, 0, width, height, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        HostSwapWindow();
        if (previous != nullptr)
            HostMakeGLESContextCurrent(previous);
    }
};

WindowPresenter& Presenter()
{
    static WindowPresenter presenter;
    return presenter;
}

void PresentToWindow(const uint8_t* pixels, uint64_t width, uint64_t height, uint64_t bytesPerRow, uint64_t)
{
    // The bytes are copied and then moved into the closure, so the work on the main thread does
    // not depend on how long the layer keeps its buffer.
    std::vector<uint8_t> copy(pixels, pixels + bytesPerRow * height);
    // Called on the layer's queue thread: the window belongs to the main thread.
    HostPerformOnMainThread([copy = std::move(copy), width, height]() mutable
                            { Presenter().Show(copy, (int32_t)width, (int32_t)height); });
}

// Reuses the given record so that pointers to it, such as those in the current render target
// setup, stay valid when its textures change. The cast requires that an existing surface was made
// as a RenderSurfaceMetal.
RenderSurfaceMetal* NewRecord(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        return static_cast<RenderSurfaceMetal*>(surface);
    return new RenderSurfaceMetal();
}
} // namespace

// Null if the manager, the main display or its surface is absent, or if the surface belongs to
// another API. The api tag is checked before the downcast because the cast itself checks nothing.
VexelDisplaySurfaceMTL* MainSurfaceMTL()
{
    DisplayManager* manager = DisplayManager::InstancePtr();
    DisplayConnection* main = manager != nullptr ? manager->mainDisplay() : nullptr;
    VexelDisplaySurfaceBase* surface = main != nullptr ? main->surface() : nullptr;
    return surface != nullptr && surface->api == apiMetal ? static_cast<VexelDisplaySurfaceMTL*>(surface)
                                                          : nullptr;
}

// Creates or refills a color record, which holds its own references to both textures. With
// multisampling, texture is the multisample target and resolve receives the single-sample result;
// otherwise resolve is null.
RenderSurfaceBase* CreateMetalColorDisplaySurface(RenderSurfaceBase* surface, mtl::Texture* texture,
                                                  mtl::Texture* resolve, int32_t width, int32_t height,
                                                  int32_t samples, bool backBuffer)
{
    RenderSurfaceMetal* record = NewRecord(surface);
    record->width = width;
    record->height = height;
    // Keeps the count within 1 to 4, so 0 is stored as 1.
    record->samples = std::clamp(samples, 1, 4);
    record->colorSurface = 1;
    record->backBuffer = backBuffer ? 1 : 0;
    record->flags = 0;
    SetSurfaceTexture(record->texture, texture);
    SetSurfaceTexture(record->secondTexture, resolve);
    // The texture the engine samples (a blit source) has an engine id.
    mtl::Texture* sampled = resolve != nullptr ? resolve : texture;
    GfxDeviceMetal* device = RealDeviceMetal();
    // A framebuffer-only texture cannot be sampled, so it gets no engine id.
    if (device != nullptr && sampled != nullptr && !sampled->framebufferOnly())
    {
        // The id is created once for each record and then bound to the new texture, so a record
        // that moves to another drawable every frame keeps the same id.
        if (record->textureID == 0)
            record->textureID = device->CreateTextureID();
        SetNativeTextureMetal(record->textureID, sampled);
    }
    return record;
}

// Uses the two texture slots differently from a color record: the first holds depth and the second
// stencil. No engine id is assigned here.
RenderSurfaceBase* CreateMetalDepthDisplaySurface(RenderSurfaceBase* surface, mtl::Texture* depth,
                                                  mtl::Texture* stencil, int32_t width, int32_t height,
                                                  int32_t samples)
{
    RenderSurfaceMetal* record = NewRecord(surface);
    record->width = width;
    record->height = height;
    record->samples = std::clamp(samples, 1, 4);
    record->colorSurface = 0;
    record->backBuffer = 1;
    record->flags = 0;
    SetSurfaceTexture(record->texture, depth);
    SetSurfaceTexture(record->secondTexture, stencil);
    return record;
}

namespace
{
// Turns a record into one with a size but no textures, keeping its address. It stands in until a
// drawable's texture is available.
RenderSurfaceBase* MetalPlaceholder(RenderSurfaceBase* surface, bool color, int32_t width, int32_t height)
{
    RenderSurfaceMetal* record = NewRecord(surface);
    // The id must be unregistered and both textures released before the record is overwritten
    // below, since the assignment would lose the id and the only pointers to the references it
    // owns.
    if (record->textureID != 0)
        if (GfxDeviceMetal* device = RealDeviceMetal())
            device->UnregisterNativeTexture(record->textureID);
    ReleaseSurfaceTexture(record->texture);
    ReleaseSurfaceTexture(record->secondTexture);
    *record = RenderSurfaceMetal();
    record->width = width;
    record->height = height;
    record->samples = 1;
    record->flags = kMetalSurfaceNoStorage;
    record->colorSurface = color ? 1 : 0;
    record->backBuffer = 1;
    return record;
}
} // namespace

// Accepts null, so callers can pass surfaces that were never created.
void DestroyMetalDisplaySurface(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    RenderSurfaceMetal* record = static_cast<RenderSurfaceMetal*>(surface);
    // Without a Metal device there is nothing to unregister or unbind, and only the textures and
    // the record are freed.
    if (GfxDeviceMetal* device = RealDeviceMetal())
    {
        if (record->textureID != 0)
            device->UnregisterNativeTexture(record->textureID);
        // A display surface that is still the target goes back to the back buffer first.
        const RenderTargetSetup& setup = device->GetSetup();
        if (setup.color[0] == record || setup.depth == record)
        {
            // This has to happen before the delete below, or the device's setup would keep a
            // pointer to a freed record.
            RenderTargetSetup back;
            back.color[0] = device->GetBackBufferColorSurface();
            back.colorCount = 1;
            back.depth = device->GetBackBufferDepthSurface();
            device->SetRenderTargets(back);
        }
    }
    ReleaseSurfaceTexture(record->texture);
    ReleaseSurfaceTexture(record->secondTexture);
    delete record;
}

void InitRenderingMTL()
{
    // Multisampling counts as supported on Metal.
}

void CreateSystemRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface)
{
    surface->systemColorRB = nullptr;
    mtl::MetalLayer* layer = surface->layer.get();
    layer->setPresentsWithTransaction(false);
    layer->setDrawsAsynchronously(true);
    layer->setBackgroundColor({0, 0, 0, 1});
    layer->setDevice(surface->device.get());
    // The same srgb test picks the format in CreateRenderingSurfaceMTL, so off-screen targets and
    // drawables agree.
    surface->colorFormat = surface->srgb != 0 ? mtl::PixelFormatBGRA8Unorm_sRGB : mtl::PixelFormatBGRA8Unorm;
    layer->setPixelFormat(surface->colorFormat);
    // Drawable textures must be usable for more than rendering: CreateMetalColorDisplaySurface
    // gives an id only to such textures, and a capture reads their bytes.
    layer->setFramebufferOnly(false);
    // Drawables have the system size, which may differ from the render size.
    layer->setDrawableSize(surface->systemWidth, surface->systemHeight);
    // Headless runs have no window to show frames in, so no handler is installed.
    if (!HostIsHeadless())
        layer->setPresentHandler(&PresentToWindow);
}

void DestroySystemRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface)
{
    surface->systemColorRB = nullptr;
}

namespace
{
// The last frame's command buffer, which a capture of an unpresented frame waits for.
mtl::Ref<mtl::CommandBuffer> gLastFrameCommandBuffer;
} // namespace

// Frees the color targets and may be called repeatedly, since each pointer is cleared as it is
// released.
void DestroyRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface)
{
    gLastFrameCommandBuffer = nullptr;
    surface->targetColorRT = nullptr;
    surface->targetAAColorRT = nullptr;
    // These are untyped CoreFoundation references that have to be released by hand. The texture
    // goes first and the cache it came from last.
    for (void** held : {&surface->cvTextureCacheTexture, &surface->cvPixelBuffer, &surface->cvTextureCache})
    {
        if (*held != nullptr)
            CFRelease(static_cast<CFTypeRef>(*held));
        *held = nullptr;
    }
}

void CreateRenderingSurfaceMTL(VexelDisplaySurfaceMTL* surface)
{
    // Old targets are dropped first, so this can be called again after a size or format change.
    DestroyRenderingSurfaceMTL(surface);
    const uint64_t format = surface->srgb != 0 ? mtl::PixelFormatBGRA8Unorm_sRGB : mtl::PixelFormatBGRA8Unorm;
    // A separate target is needed when the sizes differ, for example rendering at 960x540 for a
    // 1920x1080 drawable, or when the application wants a readable pixel buffer. Otherwise
    // targetColorRT stays null, and that null is what later functions test to render or resolve
    // straight into the drawable.
    const bool offscreen = surface->renderWidth != surface->systemWidth ||
                           surface->renderHeight != surface->systemHeight || surface->useCVTextureCache != 0;
    if (offscreen && surface->useCVTextureCache != 0)
    {
        surface->cvTextureCache = CreateCVTextureCache();
        if (surface->cvTextureCache != nullptr)
        {
            // The off-screen target lives in a pixel buffer the application can read.
            CVPixelBufferRef buffer = nullptr;
            surface->cvTextureCacheTexture =
                CreateReadableRTFromCVTextureCache(static_cast<CVTextureCacheRef>(surface->cvTextureCache),
                                                   surface->renderWidth, surface->renderHeight, &buffer);
            surface->cvPixelBuffer = buffer;
            // If the cache or its texture could not be made, targetColorRT is still null here and
            // the ordinary texture below takes its place.
            if (surface->cvTextureCacheTexture != nullptr)
                surface->targetColorRT = static_cast<mtl::Texture*>(GetMetalTextureFromCVTextureCache(
                    static_cast<CVTextureRef>(surface->cvTextureCacheTexture)));
        }
    }
    // Without a CoreVideo texture cache an ordinary texture is made.
    if (offscreen && !surface->targetColorRT)
    {
        mtl::Ref<mtl::TextureDescriptor> d = NewTextureDescriptor();
        d->setTextureType(mtl::TextureType2D);
        d->setWidth(surface->renderWidth);
        d->setHeight(surface->renderHeight);
        d->setDepth(1);
        d->setPixelFormat(format);
        d->setArrayLength(1);
        d->setMipmapLevelCount(1);
        surface->targetColorRT = surface->device->newTextureWithDescriptor(d.get());
    }
    if (surface->targetColorRT)
        surface->targetColorRT->setLabel("targetColorRT");
    // The multisample texture is resolved into targetColorRT when there is one, and otherwise into
    // the drawable's texture that StartFrameRenderingMTL supplies.
    if (surface->msaaSamples > 1)
    {
        mtl::Ref<mtl::TextureDescriptor> d = NewTextureDescriptor();
        d->setTextureType(mtl::TextureType2DMultisample);
        d->setWidth(surface->renderWidth);
        d->setHeight(surface->renderHeight);
        d->setDepth(1);
        d->setPixelFormat(format);
        d->setArrayLength(1);
        d->setMipmapLevelCount(1);
        d->setSampleCount((uint64_t)surface->msaaSamples);
        surface->targetAAColorRT = surface->device->newTextureWithDescriptor(d.get());
        if (surface->targetAAColorRT)
            surface->targetAAColorRT->setLabel("targetAAColorRT");
    }
}

// Makes separate depth and stencil textures at the render size.
void CreateSharedDepthbufferMTL(VexelDisplaySurfaceMTL* surface)
{
    surface->depthRB = nullptr;
    surface->stencilRB = nullptr;
    for (uint64_t format : {(uint64_t)mtl::PixelFormatDepth32Float, (uint64_t)mtl::PixelFormatStencil8})
    {
        mtl::Ref<mtl::TextureDescriptor> d = mtl::TextureDescriptor::texture2DDescriptorWithPixelFormat(
            format, surface->renderWidth, surface->renderHeight, false);
        // Metal requires the attachments of a pass to have the same sample count, so these follow
        // the color target.
        if (surface->msaaSamples > 1)
        {
            d->setTextureType(mtl::TextureType2DMultisample);
            d->setSampleCount((uint64_t)surface->msaaSamples);
        }
        (format == mtl::PixelFormatDepth32Float ? surface->depthRB : surface->stencilRB) =
            surface->device->newTextureWithDescriptor(d.get());
    }
}

// The engine's depth record holds its own references, so the textures live on until that record is
// refilled or destroyed.
void DestroySharedDepthbufferMTL(VexelDisplaySurfaceMTL* surface)
{
    surface->depthRB = nullptr;
    surface->stencilRB = nullptr;
}

// Wraps the current textures in engine records, reusing records that exist. It has to run after
// the color and depth textures are made, because it chooses its case by which of them are present.
void CreateEngineSurfacesMTL(VexelDisplaySurfaceMTL* surface)
{
    const int32_t rw = (int32_t)surface->renderWidth, rh = (int32_t)surface->renderHeight;
    const int32_t samples = surface->msaaSamples > 1 ? surface->msaaSamples : 1;
    // With multisampling but no off-screen target, the resolve texture passed here is null until
    // the first drawable arrives. With neither texture, the color record is a placeholder until
    // then.
    if (surface->targetAAColorRT)
        surface->renderColorBuffer =
            CreateMetalColorDisplaySurface(surface->renderColorBuffer, surface->targetAAColorRT.get(),
                                           surface->targetColorRT.get(), rw, rh, samples, true);
    else if (surface->targetColorRT)
        surface->renderColorBuffer = CreateMetalColorDisplaySurface(
            surface->renderColorBuffer, surface->targetColorRT.get(), nullptr, rw, rh, 1, true);
    else
        surface->renderColorBuffer = MetalPlaceholder(
            surface->renderColorBuffer, true, (int32_t)surface->systemWidth, (int32_t)surface->systemHeight);
    surface->renderDepthBuffer = CreateMetalDepthDisplaySurface(
        surface->renderDepthBuffer, surface->depthRB.get(), surface->stencilRB.get(), rw, rh, samples);
    // Off-screen rendering needs a second pair of records for the drawable, the destination of the
    // final blit. The color one is filled at the start of each frame, while the depth one stays
    // without storage.
    if (surface->targetColorRT)
    {
        surface->systemColorBuffer = MetalPlaceholder(
            surface->systemColorBuffer, true, (int32_t)surface->systemWidth, (int32_t)surface->systemHeight);
        surface->systemDepthBuffer = MetalPlaceholder(
            surface->systemDepthBuffer, false, (int32_t)surface->systemWidth, (int32_t)surface->systemHeight);
    }
    else
    {
        // Rendering goes directly to the drawable here, so system records left from an earlier
        // off-screen setup are removed.
        DestroyMetalDisplaySurface(surface->systemColorBuffer);
        DestroyMetalDisplaySurface(surface->systemDepthBuffer);
        surface->systemColorBuffer = surface->systemDepthBuffer = nullptr;
    }
}

void DestroyEngineSurfacesMTL(VexelDisplaySurfaceMTL* surface)
{
    for (RenderSurfaceBase** each : {&surface->renderColorBuffer, &surface->systemColorBuffer,
                                     &surface->renderDepthBuffer, &surface->systemDepthBuffer})
    {
        DestroyMetalDisplaySurface(*each);
        *each = nullptr;
    }
}

// Takes the next drawable and puts its texture into the record where this frame's image ends up.
// Without a drawable the records are left as they are.
void StartFrameRenderingMTL(VexelDisplaySurfaceMTL* surface)
{
    // The previous frame's capture state is cleared first, so that a later capture cannot pick up
    // that frame or wait on its buffer.
    surface->presentedThisFrame = false;
    surface->unpresentedFrame = nullptr;
    gLastFrameCommandBuffer = nullptr;
    // The old drawable is let go before the next is requested, because a layer has only a few and
    // can make the caller wait until one is free.
    surface->drawable = nullptr;
    surface->drawable = surface->layer->nextDrawable();
    if (!surface->drawable)
        return;
    surface->systemColorRB = surface->drawable->texture();
    if (!surface->systemColorRB)
    {
        DetachCamerasFromSurfaces(surface->renderColorBuffer, surface->renderDepthBuffer);
        return;
    }
    const int32_t sw = (int32_t)surface->systemWidth, sh = (int32_t)surface->systemHeight;
    // The drawable's texture becomes the blit destination when rendering off-screen, the resolve
    // target when only multisampling is on, and the render target itself otherwise.
    if (surface->targetColorRT)
        surface->systemColorBuffer = CreateMetalColorDisplaySurface(
            surface->systemColorBuffer, surface->systemColorRB.get(), nullptr, sw, sh, 1, true);
    else if (surface->targetAAColorRT)
        surface->renderColorBuffer = CreateMetalColorDisplaySurface(
            surface->renderColorBuffer, surface->targetAAColorRT.get(), surface->systemColorRB.get(),
            (int32_t)surface->renderWidth, (int32_t)surface->renderHeight, surface->msaaSamples, true);
    else
        surface->renderColorBuffer = CreateMetalColorDisplaySurface(
            surface->renderColorBuffer, surface->systemColorRB.get(), nullptr, (int32_t)surface->renderWidth,
            (int32_t)surface->renderHeight, 1, true);
}

void EndFrameRenderingMTL(VexelDisplaySurfaceMTL* surface)
{
    // An unpresented frame would be lost with its drawable, so its texture is kept for
    // ReadMainDisplayPixelsRGBMetal. This has to precede the clearing of systemColorRB.
    if (!surface->presentedThisFrame)
        surface->unpresentedFrame = surface->systemColorRB;
    surface->systemColorRB = nullptr;
    surface->drawable = nullptr;
}

// Runs after the scene is drawn and before PresentMTL, while the drawable's texture is still
// attached.
void PreparePresentMTL(VexelDisplaySurfaceMTL* surface)
{
    // The screenshot is taken from the render surfaces, before the final blit changes the target.
    if (surface->allowScreenshot != 0 && IsScreenshotRequested())
    {
        ActivateDisplaySurfacesForCapture(surface->renderColorBuffer, surface->renderDepthBuffer);
        CaptureRequestedScreenshot();
    }
    if (surface->targetColorRT)
    {
        if (surface->systemColorBuffer == nullptr || surface->systemDepthBuffer == nullptr)
        {
            ErrorString(
                "Assertion failed: surface->systemColorBuffer != 0 && surface->systemDepthBuffer != 0");
            return;
        }
        RenderSurfaceMetal* target = static_cast<RenderSurfaceMetal*>(surface->systemColorBuffer);
        // The texture is null while the record is still a placeholder. The blit samples the render
        // color by its engine id, which names the resolved texture when multisampling is on.
        if (target->texture != nullptr && FinalBlit().Prepare(target))
            FinalBlit().Draw(surface->renderColorBuffer->textureID);
    }
}

// Only records the presentation on the current command buffer; it takes effect once that buffer is
// committed.
void PresentMTL(VexelDisplaySurfaceMTL* surface)
{
    if (!surface->drawable)
        return;
    if (mtl::CommandBuffer* commandBuffer = GetCurrentMetalCommandBuffer())
    {
        commandBuffer->presentDrawable(surface->drawable.get());
        // Set only when the presentation was really recorded, so that EndFrameRenderingMTL
        // otherwise keeps the frame for captures.
        surface->presentedThisFrame = true;
    }
}

void CommitMetalFrame()
{
    if (mtl::Ref<mtl::CommandBuffer> buffer = SubmitCurrentMetalCommandBuffer())
    {
        buffer->commit();
        // Kept so that a capture can wait for the GPU to finish this frame. If there was nothing
        // to submit, the earlier buffer stays.
        gLastFrameCommandBuffer = buffer;
    }
}

// Fills pixels with tightly packed RGB and returns false if there is no main Metal surface or no
// frame to read.
bool ReadMainDisplayPixelsRGBMetal(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height)
{
    // With the render thread, the frames issued so far are committed once it hands the device over.
    ScopedGfxThreadOwnership ownership;
    VexelDisplaySurfaceMTL* surface = MainSurfaceMTL();
    if (surface == nullptr || !surface->layer)
        return false;
    std::vector<uint8_t> bgra;
    uint64_t w = 0, h = 0, format = 0;
    // An unpresented frame is newer than what the layer last showed, so it takes priority.
    if (mtl::Texture* frame = surface->unpresentedFrame.get())
    {
        // The bytes are complete only once the GPU has finished the frame's commands.
        if (gLastFrameCommandBuffer)
            gLastFrameCommandBuffer->waitUntilCompleted();
        w = frame->width();
        h = frame->height();
        bgra.resize((size_t)w * h * 4);
        frame->getBytes(bgra.data(), w * 4, mtl::Region::Make2D(0, 0, w, h), 0);
    }
    else if (!surface->layer->copyLastPresented(bgra, w, h, format))
        return false;
    width = (int32_t)w;
    height = (int32_t)h;
    pixels.resize((size_t)w * h * 3);
    // Bottom-first rows, as the OpenGL ES capture gives them.
    for (uint64_t y = 0; y < h; ++y)
    {
        // Output row y comes from source row h - 1 - y. For an image 2 wide and 3 high, y = 0
        // reads source row 2 at byte 2 * 2 * 4 = 16 and writes at byte 0.
        const uint8_t* row = bgra.data() + (h - 1 - y) * w * 4;
        uint8_t* out = pixels.data() + y * w * 3;
        for (uint64_t x = 0; x < w; ++x)
        {
            // Swaps BGRA to RGB and drops alpha: 10 20 30 255 becomes 30 20 10.
            out[x * 3 + 0] = row[x * 4 + 2];
            out[x * 3 + 1] = row[x * 4 + 1];
            out[x * 3 + 2] = row[x * 4 + 0];
        }
    }
    return true;
}

namespace
{
mtl::Device* HookDevice()
{
    return static_cast<mtl::Device*>(GetMetalDevice());
}

// Looks up the main surface on each call, as the two hooks below do, so a replaced surface is
// picked up and a missing one gives null.
mtl::CommandQueue* HookQueue()
{
    VexelDisplaySurfaceMTL* surface = MainSurfaceMTL();
    return surface != nullptr ? surface->commandQueue.get() : nullptr;
}

const RenderSurfaceBase* HookMainColor()
{
    VexelDisplaySurfaceMTL* surface = MainSurfaceMTL();
    return surface != nullptr ? surface->renderColorBuffer : nullptr;
}

const RenderSurfaceBase* HookMainDepth()
{
    VexelDisplaySurfaceMTL* surface = MainSurfaceMTL();
    return surface != nullptr ? surface->renderDepthBuffer : nullptr;
}
} // namespace

void InstallMetalPlatformHooks()
{
    MetalPlatformHooks& hooks = GetMetalPlatformHooks();
    hooks.device = &HookDevice;
    hooks.commandQueue = &HookQueue;
    hooks.startDisplayFrameRendering = &StartDisplayFrameRendering;
    hooks.mainColorSurface = &HookMainColor;
    hooks.mainDepthSurface = &HookMainDepth;
    hooks.present = &IOSAppPresent;
    hooks.initMainScreenRendering = &IOSAppInitMainScreenRendering;
    hooks.systemVersion81 = true;
    // Unlike the surface hooks, the screen size is copied once, at installation.
    int w = 0, h = 0;
    HostGetWindowSize(w, h);
    hooks.screenWidth = w;
    hooks.screenHeight = h;
}
