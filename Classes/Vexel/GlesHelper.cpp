// The OpenGL ES surfaces of the displays and the context hooks the OpenGL ES device calls. This is
// the one place of the layer that calls GL directly (through the linked libGLESv2), on the surface's
// own context, which is also the context the engine renders with.
#include <cstdio>

// Has to stand before gl3.h, which looks at it when deciding whether to declare the gl functions
// themselves.
#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl3.h>

#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/CVTextureCache.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/Vexel/MetalHelper.h"
#include "Classes/Vexel/VideoLayerDrawing.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Classes/UI/VexelView.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"

namespace
{
// All flags are false until InitRenderingGLES sets them; the surface code below reads them to
// choose sample counts and depth formats.
struct GLESCapabilities
{
    bool discard = false;
    bool multisample = false;
    bool packedDepthStencil = false;
};
GLESCapabilities gCaps;

// glGetError hands out a recorded error and clears it. The error may stem from an earlier
// unchecked call, so the printed place is where it was noticed, not necessarily where it arose.
void CheckGLESError(const char* file, int line)
{
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        PrintToConsole("OpenGLES error 0x%04X in %s:%i\n", (unsigned)error, file, line);
}
// The do-while makes the call and its check one statement, so the macro can stand in an if without
// braces, even before an else. The file and line are those of the place that uses it.
#define GLES_CHK(call)                                                                                                 \
    do                                                                                                                 \
    {                                                                                                                  \
        call;                                                                                                          \
        CheckGLESError(__FILE__, __LINE__);                                                                            \
    } while (0)

// Frame statistics passed to the present callback; the receiver does not read them.
struct VexelFrameStats
{
    // The members add up to 7 x 8 + 2 x 8 + 4 + 12 x 4 = 124 bytes, which 8-byte alignment rounds
    // up to 128.
    uint64_t playerLoopTimings[7];
    uint64_t reserved64[2];
    int32_t fixedStepCount;
    int32_t reserved32[12];
};

// Binds through the device when it exists, so its cached bindings stay in step with GL.
void BindFramebufferInStep(int32_t target, GLuint framebuffer)
{
    // Target 0 is the draw binding and 1 the read binding. Without a device there are no cached
    // bindings to keep in step, so plain GL is enough.
    if (GetReadyDeviceGLES() != nullptr)
        BindGLESFramebuffer(target, framebuffer);
    else
        glBindFramebuffer(target == 0 ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER, framebuffer);
}

// Deletes through the device when it exists: a deleted name leaves its cached bindings, so a new
// framebuffer that gets the same name is bound for real.
void DeleteFramebufferInStep(GLuint framebuffer)
{
    if (GfxDeviceGLES* device = GetReadyDeviceGLES())
    {
        uint32_t name = framebuffer;
        device->GetApi().DeleteFramebuffer(name);
    }
    else
        glDeleteFramebuffers(1, &framebuffer);
}

// gMainContext is the selected context, from which the displays' contexts are created;
// gRenderContext is the main display's own, which the hooks at the end make current for the
// device.
HostGLContext gMainContext = nullptr;
HostGLContext gRenderContext = nullptr;
} // namespace

// A null context, or one that is already current, makes the scope do nothing, and the destructor
// recognises both cases by the same comparison. That lets scopes be nested freely on one context.
ScopedEAGLContext::ScopedEAGLContext(HostGLContext wanted) : m_Previous(HostGetCurrentGLESContext()), m_Wanted(wanted)
{
    if (m_Wanted == nullptr || m_Wanted == m_Previous)
        return;
    // The render thread holds the context: borrow it (the worker waits meanwhile).
    GfxDeviceClient* client = GetThreadedGfxDeviceClient();
    // When the device is already owned nothing is borrowed, so an inner scope does not give back
    // what an outer one took.
    if (client != nullptr && !client->OwnsRealDevice())
    {
        client->AcquireThreadOwnership();
        m_Borrowed = true;
        // Borrowing can change which context is current on this thread, so the one to return to is
        // read again. If it is the wanted one, no switch is needed, but the destructor still
        // returns the device.
        m_Previous = HostGetCurrentGLESContext();
        if (m_Wanted == m_Previous)
            return;
    }
    HostMakeGLESContextCurrent(m_Wanted);
}

ScopedEAGLContext::ScopedEAGLContext(const VexelDisplaySurfaceBase* surface)
    : ScopedEAGLContext(surface != nullptr && surface->api != apiMetal
                            ? static_cast<const VexelDisplaySurfaceGLES*>(surface)->context
                            : nullptr)
{
}

ScopedEAGLContext::~ScopedEAGLContext()
{
    // The context is switched back while the device is still borrowed; the release has to come
    // last, because from then on the worker may use the context again.
    if (m_Wanted != nullptr && m_Wanted != m_Previous)
        HostMakeGLESContextCurrent(m_Previous);
    if (m_Borrowed)
        if (GfxDeviceClient* client = GetThreadedGfxDeviceClient())
            client->ReleaseThreadOwnership();
}

// Borrows whenever a threaded client exists, without asking OwnsRealDevice as ScopedEAGLContext
// does. m_Borrowed pairs this acquire with exactly one release.
ScopedGfxThreadOwnership::ScopedGfxThreadOwnership() : m_Borrowed(GetThreadedGfxDeviceClient() != nullptr)
{
    if (m_Borrowed)
        GetThreadedGfxDeviceClient()->AcquireThreadOwnership();
}

// The client is looked up again, so one that has gone away during the scope is not called.
ScopedGfxThreadOwnership::~ScopedGfxThreadOwnership()
{
    if (m_Borrowed)
        if (GfxDeviceClient* client = GetThreadedGfxDeviceClient())
            client->ReleaseThreadOwnership();
}

bool IsGfxRenderThreaded()
{
    return GetThreadedGfxDeviceClient() != nullptr;
}

// Only OpenGL ES 2 asks for version 2 and every other value asks for 3, so callers must have ruled
// out Metal, as initRendering does.
HostGLContext CreateSharedEAGLContext(HostGLContext context, int32_t api)
{
    return HostCreateGLESContext(api == apiOpenGLES2 ? 2 : 3, context);
}

bool IsGLESMultisampleSupported()
{
    return gCaps.multisample;
}

// Must run before the display surfaces are built. With the flags still false, recreateSurface
// would store 0 samples and the depth buffer would be made without stencil.
void InitRenderingGLES()
{
    const int32_t api = GetSelectedRenderingAPI();
    if (api != apiOpenGLES2 && api != apiOpenGLES3)
    {
        ErrorString("Assertion failed: api == apiOpenGLES2 || api == apiOpenGLES3");
        return;
    }
    // Mesa answers every OpenGL ES 2 request with an ES 3 context: the three features are there.
    gCaps.discard = true;
    gCaps.multisample = true;
    gCaps.packedDepthStencil = true;
}

// Also sets colorFormat, which the multisample buffer and the engine's wrappers use, so it has to
// run before CreateRenderingSurfaceGLES and CreateEngineSurfacesGLES.
void CreateSystemRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface)
{
    DestroySystemRenderingSurfaceGLES(surface);
    surface->colorFormat = GL_RGBA8;
    // The layer's storage: an RGBA8 renderbuffer at bounds x scale.
    GLES_CHK(glGenRenderbuffers(1, &surface->systemColorRB));
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface->systemColorRB));
    GLES_CHK(glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, (GLsizei)surface->systemWidth,
                                   (GLsizei)surface->systemHeight));
    GLES_CHK(glGenFramebuffers(1, &surface->systemFB));
    // Binding only the draw side is enough: GL_FRAMEBUFFER in the attachment call below means the
    // draw framebuffer.
    GLES_CHK(BindFramebufferInStep(0, surface->systemFB));
    GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface->systemColorRB));
}

// Names that are 0 are skipped and deleted ones are set to 0, so this works on a fresh record too,
// which is how the first build calls it.
void DestroySystemRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface)
{
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, 0));
    GLES_CHK(BindFramebufferInStep(0, 0));
    if (surface->systemColorRB != 0)
    {
        GLES_CHK(glDeleteRenderbuffers(1, &surface->systemColorRB));
        surface->systemColorRB = 0;
    }
    // The depth buffer hangs on the screen framebuffer when there is no other framebuffer.
    if (surface->targetFB == 0 && surface->msaaFB == 0 && surface->depthRB != 0)
    {
        GLES_CHK(glDeleteRenderbuffers(1, &surface->depthRB));
        surface->depthRB = 0;
    }
    if (surface->systemFB != 0)
    {
        GLES_CHK(DeleteFramebufferInStep(surface->systemFB));
        surface->systemFB = 0;
    }
}

// Decides which framebuffers a frame passes through. At screen size, without a cache or
// multisampling, the engine draws straight into systemFB and nothing is made. Another size or a
// cache adds a texture target; more than one sample adds a multisample framebuffer in front. With
// 4 samples at 960 x 540 on a 1920 x 1080 screen, the frame goes from msaaFB to targetFB and is
// then stretched into systemFB.
void CreateRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface)
{
    DestroyRenderingSurfaceGLES(surface);
    if (surface->renderWidth != surface->systemWidth || surface->renderHeight != surface->systemHeight ||
        surface->useCVTextureCache != 0)
    {
        if (surface->useCVTextureCache != 0)
            surface->cvTextureCache = CreateCVTextureCache();
        // The target is bound on whatever texture unit is active, so the binding found there is
        // saved and put back at the end, leaving the engine's own texture state true.
        GLint bound = 0;
        GLES_CHK(glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound));
        if (surface->cvTextureCache != nullptr)
        {
            // The references to the cache, its texture and the pixel buffer are kept in the record
            // until DestroyRenderingSurfaceGLES releases them.
            CVPixelBufferRef pixelBuffer = nullptr;
            surface->cvTextureCacheTexture =
                CreateReadableRTFromCVTextureCache(static_cast<CVTextureCacheRef>(surface->cvTextureCache),
                                                   surface->renderWidth, surface->renderHeight, &pixelBuffer);
            surface->cvPixelBuffer = pixelBuffer;
            surface->targetColorRT =
                GetGLTextureFromCVTextureCache(static_cast<CVTextureRef>(surface->cvTextureCacheTexture));
        }
        // Without a cache (or a texture from it) the target is a plain texture.
        if (surface->targetColorRT == 0)
            GLES_CHK(glGenTextures(1, &surface->targetColorRT));
        GLES_CHK(glBindTexture(GL_TEXTURE_2D, surface->targetColorRT));
        // Linear filtering smooths the stretch to the screen size. The minifying filter also has
        // to be one without mipmaps: the texture has a single level, and GL's default filter would
        // make it incomplete. Clamping keeps opposite edges from mixing at the border.
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
        GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
        // Only the plain texture needs storage here; one from the cache comes with its own.
        if (surface->cvTextureCacheTexture == nullptr)
            GLES_CHK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, (GLsizei)surface->renderWidth,
                                  (GLsizei)surface->renderHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
        GLES_CHK(glGenFramebuffers(1, &surface->targetFB));
        GLES_CHK(BindFramebufferInStep(0, surface->targetFB));
        GLES_CHK(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface->targetColorRT, 0));
        GLES_CHK(glBindTexture(GL_TEXTURE_2D, (GLuint)bound));
    }
    // Sample counts of 0 and 1 both mean no multisampling, so no extra framebuffer is made for
    // them.
    if (gCaps.multisample && surface->msaaSamples > 1)
    {
        GLES_CHK(glGenRenderbuffers(1, &surface->msaaColorRB));
        GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface->msaaColorRB));
        GLES_CHK(glGenFramebuffers(1, &surface->msaaFB));
        GLES_CHK(BindFramebufferInStep(0, surface->msaaFB));
        // Uses the render size, not the screen size: GL resolves multisampled colour only between
        // equal rectangles, so any stretching has to wait for a later step.
        GLES_CHK(glRenderbufferStorageMultisample(GL_RENDERBUFFER, surface->msaaSamples, surface->colorFormat,
                                                  (GLsizei)surface->renderWidth, (GLsizei)surface->renderHeight));
        GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, surface->msaaColorRB));
    }
}

void DestroyRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface)
{
    // cvTextureCacheTexture also tells who owns targetColorRT, so it has to be read before it is
    // released and cleared further down.
    if (surface->targetColorRT != 0)
    {
        // The cache's texture goes back to the cache with its reference.
        if (surface->cvTextureCacheTexture == nullptr)
            GLES_CHK(glDeleteTextures(1, &surface->targetColorRT));
        surface->targetColorRT = 0;
    }
    // Both the draw and the read binding are taken off first, so neither still refers to a
    // framebuffer that is about to be deleted.
    GLES_CHK(BindFramebufferInStep(0, 0));
    GLES_CHK(BindFramebufferInStep(1, 0));
    // The texture and its pixel buffer are released before the cache they were made with.
    CFRelease(static_cast<CFTypeRef>(surface->cvTextureCacheTexture));
    surface->cvTextureCacheTexture = nullptr;
    CFRelease(static_cast<CFTypeRef>(surface->cvPixelBuffer));
    surface->cvPixelBuffer = nullptr;
    CFRelease(static_cast<CFTypeRef>(surface->cvTextureCache));
    surface->cvTextureCache = nullptr;
    if (surface->targetFB != 0)
    {
        GLES_CHK(DeleteFramebufferInStep(surface->targetFB));
        surface->targetFB = 0;
    }
    if (surface->msaaColorRB != 0)
    {
        GLES_CHK(glDeleteRenderbuffers(1, &surface->msaaColorRB));
        surface->msaaColorRB = 0;
    }
    if (surface->msaaFB != 0)
    {
        GLES_CHK(DeleteFramebufferInStep(surface->msaaFB));
        surface->msaaFB = 0;
    }
}

// Has to run after the screen buffer and the render target are built, because it attaches itself
// to whichever framebuffer the engine will draw into.
void CreateSharedDepthbufferGLES(VexelDisplaySurfaceGLES* surface)
{
    DestroySharedDepthbufferGLES(surface);
    // depthRB stays 0 in this case, and CreateEngineSurfacesGLES then puts a dummy surface in
    // place of the depth buffer.
    if (surface->disableDepthAndStencil != 0)
        return;
    surface->depthFormat = gCaps.packedDepthStencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT24;
    GLES_CHK(glGenRenderbuffers(1, &surface->depthRB));
    GLES_CHK(glBindRenderbuffer(GL_RENDERBUFFER, surface->depthRB));
    // Size and sample count must match the colour buffer: a framebuffer whose attachments differ
    // in samples is incomplete and cannot be drawn into.
    if (gCaps.multisample && surface->msaaSamples > 1)
        GLES_CHK(glRenderbufferStorageMultisample(GL_RENDERBUFFER, surface->msaaSamples, surface->depthFormat,
                                                  (GLsizei)surface->renderWidth, (GLsizei)surface->renderHeight));
    else
        GLES_CHK(glRenderbufferStorage(GL_RENDERBUFFER, surface->depthFormat, (GLsizei)surface->renderWidth,
                                       (GLsizei)surface->renderHeight));
    // The first framebuffer in the frame's path gets the depth buffer: multisample, else
    // off-screen target, else screen. CreateEngineSurfacesGLES and GetMainDisplayRenderFramebuffer
    // choose in the same order, so the three have to change together.
    const GLuint framebuffer = surface->msaaFB != 0 ? surface->msaaFB
                               : surface->targetFB != 0 ? surface->targetFB
                                                        : surface->systemFB;
    GLES_CHK(BindFramebufferInStep(0, framebuffer));
    // With the packed format one renderbuffer holds both depth and stencil, so the same name is
    // attached at both points.
    GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, surface->depthRB));
    if (gCaps.packedDepthStencil)
        GLES_CHK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, surface->depthRB));
}

void DestroySharedDepthbufferGLES(VexelDisplaySurfaceGLES* surface)
{
    if (surface->depthRB != 0)
    {
        GLES_CHK(glDeleteRenderbuffers(1, &surface->depthRB));
        surface->depthRB = 0;
    }
}

// The engine renders into the display's buffers through render surfaces that wrap them. Before the
// device exists (start-up) nothing is wrapped; the main surfaces' set-up wraps them once it does.
void CreateEngineSurfacesGLES(VexelDisplaySurfaceGLES* surface)
{
    if (surface == nullptr || GetReadyDeviceGLES() == nullptr)
        return;
    ScopedEAGLContext scope(surface->context);
    DisplayManager* manager = DisplayManager::InstancePtr();
    // The device reads its back buffer's framebuffer and size again for the main display.
    if (manager != nullptr && manager->mainDisplay() != nullptr && manager->mainDisplay()->surfaceGLES() == surface)
        GetRealGfxDevice().RefreshBackBuffer(0);

    // Two descriptions are needed because the engine may draw at one size and show at another.
    // Sample counts of 0 and 1 are both passed on as 1.
    DisplaySurfaceDesc rendering;
    rendering.width = (int32_t)surface->renderWidth;
    rendering.height = (int32_t)surface->renderHeight;
    rendering.samples = surface->msaaSamples > 1 ? surface->msaaSamples : 1;
    DisplaySurfaceDesc screen;
    screen.width = (int32_t)surface->systemWidth;
    screen.height = (int32_t)surface->systemHeight;

    // One of texture and renderbuffer gets a name below and the other stays 0, which tells the
    // wrapper what kind of GL object it stands for.
    uint32_t texture = 0, renderbuffer = 0, framebuffer = 0;
    if (surface->msaaFB != 0)
    {
        renderbuffer = surface->msaaColorRB;
        framebuffer = surface->msaaFB;
    }
    else if (surface->targetFB != 0)
    {
        texture = surface->targetColorRT;
        framebuffer = surface->targetFB;
    }
    else
    {
        renderbuffer = surface->systemColorRB;
        framebuffer = surface->systemFB;
    }
    // The wrapper from the previous build is passed in, and the returned pointer is the one that
    // counts from here on.
    surface->renderColorBuffer =
        CreateGLESDisplaySurface(surface->renderColorBuffer, true, texture, renderbuffer, surface->colorFormat, rendering);
    if (surface->depthRB != 0)
        surface->renderDepthBuffer = CreateGLESDisplaySurface(surface->renderDepthBuffer, false, 0, surface->depthRB,
                                                              surface->depthFormat, rendering);
    else
        surface->renderDepthBuffer = CreateDummyDisplaySurface(surface->renderDepthBuffer, false, rendering);
    RegisterDisplayFramebuffer(surface->renderColorBuffer, surface->renderDepthBuffer, framebuffer);

    // The engine draws directly into the screen buffer, which the render wrappers already
    // describe. Wrappers left from an earlier build with a separate target are removed, since they
    // would name objects that are gone.
    if (surface->msaaFB == 0 && surface->targetFB == 0)
    {
        DestroyDisplaySurface(surface->systemColorBuffer);
        DestroyDisplaySurface(surface->systemDepthBuffer);
        DestroyDisplaySurface(surface->resolvedColorBuffer);
        surface->systemColorBuffer = surface->systemDepthBuffer = surface->resolvedColorBuffer = nullptr;
        return;
    }
    surface->systemColorBuffer = CreateGLESDisplaySurface(surface->systemColorBuffer, true, 0, surface->systemColorRB,
                                                          surface->colorFormat, screen);
    surface->systemDepthBuffer = CreateDummyDisplaySurface(surface->systemDepthBuffer, false, screen);
    RegisterDisplayFramebuffer(surface->systemColorBuffer, surface->systemDepthBuffer, surface->systemFB);
    // A resolve surface is needed only when a multisampled frame must still be stretched. With
    // multisampling alone, the resolve goes straight into systemFB.
    if (surface->msaaFB != 0 && surface->targetFB != 0)
        surface->resolvedColorBuffer = CreateGLESDisplaySurface(surface->resolvedColorBuffer, true,
                                                                surface->targetColorRT, 0, surface->colorFormat, rendering);
    else
    {
        DestroyDisplaySurface(surface->resolvedColorBuffer);
        surface->resolvedColorBuffer = nullptr;
    }
}

// Each pointer is cleared after its wrapper is destroyed, so a later CreateEngineSurfacesGLES does
// not pass on a dead wrapper as the previous one.
void DestroyEngineSurfacesGLES(VexelDisplaySurfaceGLES* surface)
{
    RenderSurfaceBase** surfaces[] = {&surface->renderColorBuffer, &surface->systemColorBuffer,
                                      &surface->renderDepthBuffer, &surface->systemDepthBuffer,
                                      &surface->resolvedColorBuffer};
    for (RenderSurfaceBase** each : surfaces)
    {
        DestroyDisplaySurface(*each);
        *each = nullptr;
    }
}

// OpenGL ES has no work at the start or end of a frame; DisplayManager still calls both for each
// such display.
void StartFrameRenderingGLES(VexelDisplaySurfaceGLES*) {}
void EndFrameRenderingGLES(VexelDisplaySurfaceGLES*) {}

// Brings the finished frame into systemFB in a fixed order: resolve the samples, take a requested
// capture, draw the target onto the screen buffer, then add the movie. The capture needs the
// resolved image, and a movie drawn before the blit would be covered by it.
void PreparePresentGLES(VexelDisplaySurfaceGLES* surface)
{
    ScopedEAGLContext scope(surface->context);
    const GLuint resolved = surface->targetFB != 0 ? surface->targetFB : surface->systemFB;
    if (gCaps.multisample && surface->msaaSamples > 1 && surface->msaaFB != 0)
    {
        GLES_CHK(BindFramebufferInStep(1, surface->msaaFB));
        GLES_CHK(BindFramebufferInStep(0, resolved));
        const GLenum depthStencil[] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        // Depth and stencil are not used once the frame is drawn, so the driver is told it may
        // drop them. The read target is named because msaaFB is bound there.
        GLES_CHK(glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, depthStencil));
        // Reading a multisampled framebuffer makes this blit average the samples. Both rectangles
        // are the render size, which equals the screen size when there is no separate target.
        GLES_CHK(glBlitFramebuffer(0, 0, (GLint)surface->renderWidth, (GLint)surface->renderHeight, 0, 0,
                                   (GLint)surface->renderWidth, (GLint)surface->renderHeight, GL_COLOR_BUFFER_BIT,
                                   GL_NEAREST));
    }
    // The device reads the frame's render surface back itself; a multisampled one cannot be read
    // this way, so captures need the surface without multisampling.
    if (surface->allowScreenshot != 0 && IsScreenshotRequested())
    {
        // After a resolve the read side still points at msaaFB, and otherwise at whatever was
        // bound last, so it is set to the single-sample image here.
        GLES_CHK(BindFramebufferInStep(1, resolved));
        CaptureRequestedScreenshot();
    }
    if (surface->targetColorRT != 0)
    {
        // The off-screen target is drawn onto the screen buffer through the engine's blit.
        ScopedEAGLContext main(GetMainDisplayGLContext());
        // The screen wrappers are missing while CreateEngineSurfacesGLES has returned early for
        // want of a device. The error is then logged and the target is not copied.
        if (surface->systemColorBuffer == nullptr || surface->systemDepthBuffer == nullptr)
            ErrorString("Assertion failed: surface->systemColorBuffer != 0 && surface->systemDepthBuffer != 0");
        else
            BlitToSystemBuffer(surface->resolvedColorBuffer != nullptr ? surface->resolvedColorBuffer
                                                                       : surface->renderColorBuffer,
                               surface->systemColorBuffer, surface->systemDepthBuffer);
    }
    // A movie over the game goes on top of what the engine drew.
    DisplayManager* displays = DisplayManager::InstancePtr();
    // Movies are drawn on the main display only; other surfaces leave here untouched.
    if (HasVideoLayers() && displays != nullptr && displays->mainDisplay() != nullptr &&
        surface == displays->mainDisplay()->surfaceGLES())
        DrawVideoLayersGLES(surface);
}

void PresentGLES(VexelDisplaySurfaceGLES* surface)
{
    if (surface->context == nullptr || surface->systemColorRB == 0)
        return;
    ScopedEAGLContext scope(surface->context);
    // Headless, the window is off-screen and shown to no one: copying the frame into it and swapping
    // would cost as much as a third of the frame. The frame stays in the screen buffer, where the
    // captures read it; the flush still hands the frame's commands to the driver.
    if (HostIsHeadless())
    {
        GLES_CHK(glFlush());
        return;
    }
    GLint read = 0, draw = 0;
    GLES_CHK(glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read));
    GLES_CHK(glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw));
    // These bindings bypass the device and its cached state, which is acceptable only because both
    // are put back before returning. Framebuffer 0 is the window's own.
    GLES_CHK(glBindFramebuffer(GL_READ_FRAMEBUFFER, surface->systemFB));
    GLES_CHK(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0));
    GLES_CHK(glBlitFramebuffer(0, 0, (GLint)surface->systemWidth, (GLint)surface->systemHeight, 0, 0,
                               (GLint)surface->systemWidth, (GLint)surface->systemHeight, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST));
    HostSwapWindow();
    // The engine's framebuffer bindings stay as they were.
    GLES_CHK(glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read));
    GLES_CHK(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw));
}

// The framebuffer frames are drawn into, which is not where they end up: with multisampling or a
// separate target, the screen buffer is filled only in PreparePresentGLES.
uint32_t GetMainDisplayRenderFramebuffer()
{
    DisplayManager* manager = DisplayManager::InstancePtr();
    if (manager == nullptr || manager->mainDisplay() == nullptr)
        return 0;
    VexelDisplaySurfaceGLES* surface = manager->mainDisplay()->surfaceGLES();
    if (surface == nullptr)
        return 0;
    if (surface->msaaFB != 0)
        return surface->msaaFB;
    return surface->targetFB != 0 ? surface->targetFB : surface->systemFB;
}

bool ReadMainDisplayPixelsRGB(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height)
{
    // Metal is answered first because surfaceGLES would log an error for it. On the OpenGL ES path
    // width and height are left alone when the result is false.
    if (GetSelectedRenderingAPI() == apiMetal)
        return ReadMainDisplayPixelsRGBMetal(pixels, width, height);
    DisplayManager* manager = DisplayManager::InstancePtr();
    VexelDisplaySurfaceGLES* surface =
        manager != nullptr && manager->mainDisplay() != nullptr ? manager->mainDisplay()->surfaceGLES() : nullptr;
    if (surface == nullptr || surface->systemFB == 0)
        return false;
    width = (int32_t)surface->systemWidth;
    height = (int32_t)surface->systemHeight;
    ScopedEAGLContext scope(surface->context);
    std::vector<uint8_t> rgba((size_t)width * (size_t)height * 4);
    GLint read = 0, packAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, surface->systemFB);
    // Rows must follow each other without padding for the loop below. At a width of 3 a row has 12
    // bytes, which an alignment of 8 would stretch to 16; the old alignment is restored
    // afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // RGBA bytes are a combination OpenGL ES guarantees for such a buffer, hence the detour
    // through four channels. GL starts at the bottom row, which gives the bottom-first order.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
    // One check covers the whole sequence, since GL keeps an error until it is asked for.
    CheckGLESError(__FILE__, __LINE__);
    pixels.resize((size_t)width * (size_t)height * 3);
    // Drops alpha: pixel 1 takes bytes 4, 5 and 6 of the source to bytes 3, 4 and 5 of the result.
    for (size_t i = 0, n = (size_t)width * (size_t)height; i < n; ++i)
    {
        pixels[i * 3 + 0] = rgba[i * 4 + 0];
        pixels[i * 3 + 1] = rgba[i * 4 + 1];
        pixels[i * 3 + 2] = rgba[i * 4 + 2];
    }
    return true;
}

// The context hooks of the OpenGL ES device.
bool CreateMasterGraphicsContext(int32_t)
{
    // Read before the screen is set up, because the main display's context is created from the
    // selected one. Both have to exist for the call to succeed.
    gMainContext = (HostGLContext)GetSelectedEAGLContext();
    IOSAppInitMainScreenRendering();
    // The device keeps the framebuffer it finds at creation as the back buffer, so the main display's
    // screen buffer is built now rather than first in the graphics-ready callback.
    if (DisplayManager* manager = DisplayManager::InstancePtr())
        EnsureDisplaySurface(manager->mainDisplay());
    gRenderContext = GetMainDisplayGLContext();
    if (gRenderContext == nullptr)
        gRenderContext = GetMainDisplayGLContextForWorker();
    // Made current before returning, so the device finds the context and the screen framebuffer in
    // place when it is created.
    if (gRenderContext != nullptr)
        HostMakeGLESContextCurrent(gRenderContext);
    return gMainContext != nullptr && gRenderContext != nullptr;
}

GLESContextHandle GetCurrentGLESContext()
{
    return HostGetCurrentGLESContext();
}

// Finds the context on first use if creation left none, and keeps it from then on. False means
// there is no context or it could not be made current.
bool SetMainDisplayGLContextCurrent()
{
    if (gRenderContext == nullptr)
        gRenderContext = GetMainDisplayGLContext();
    return gRenderContext != nullptr && HostMakeGLESContextCurrent(gRenderContext);
}

void ClearCurrentGLContext()
{
    HostMakeGLESContextCurrent(nullptr);
}

// Reports success and a context that is not lost on every call; nothing is asked of the driver.
bool QueryGLContextState(bool& lost)
{
    lost = false;
    return true;
}

void PresentGLESFrame()
{
    // Zeroed at the start, so the reserved fields are defined and the threaded path sends zeros
    // instead of timings.
    VexelFrameStats stats = {};
    // On the render thread the main thread's timings are already those of a later frame, being written:
    // the receiver does not read them, so none are sent from there.
    if (IsGfxRenderThreaded())
    {
        IOSAppPresent(&stats);
        return;
    }
    const PlayerLoopTimings& timings = GetPlayerLoopTimings();
    // The slots are filled by position, so their order is part of the record and must not be
    // shuffled.
    stats.playerLoopTimings[0] = timings.fixedBehaviourUpdate;
    stats.playerLoopTimings[1] = timings.physicsUpdate;
    stats.playerLoopTimings[2] = timings.behaviourUpdate;
    stats.playerLoopTimings[3] = timings.delayedCalls;
    stats.playerLoopTimings[4] = timings.skinning;
    stats.playerLoopTimings[5] = timings.directorUpdate;
    stats.playerLoopTimings[6] = timings.rendering;
    stats.fixedStepCount = timings.fixedStepCount;
    IOSAppPresent(&stats);
}

// The device's hook for its back buffer: it gets the framebuffer to draw into, which may be the
// multisample or off-screen one, not the screen's.
uint32_t GetMainDisplayFramebuffer()
{
    return GetMainDisplayRenderFramebuffer();
}
