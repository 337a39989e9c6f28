// The delegate's rendering: API selection, graphics ready, main-screen resolution and the frame drive.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/UI/VexelView.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/Vexel/MetalHelper.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Classes/Vexel/VideoLayerDrawing.h"
#include "Classes/VexelAppController.h"
#include "Classes/VideoPlayer.h"
#include "Classes/WWWConnection.h"
#include "Platform/Host/HostOptions.h"
#include "Platform/Host/HostScriptedInput.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"

namespace
{
// Filled by selectRenderingAPI, which stops at the first success, so the context and the Metal
// device are not both set. The bundle can stay set after a failed Metal attempt.
HostGLContext gMainEAGLContext = nullptr;
void* gMetalBundle = nullptr;
void* gMetalDevice = nullptr;

// A negative frames value means a run without a frame limit; captureEvery is kept at 1 or more by
// SetHostRunSettings.
HostRunSettings gRunSettings;
// Empty turns captures off.
std::string gCaptureFolder;
// Counts finished frames, movie frames included, so the frame being made is this value plus one.
long gRenderedFrames = 0;
// The frame of the last capture written or tried (0: none yet), and whether one could not be written.
long gLastCaptureFrame = 0;
// Stays set until new run settings arrive; one failed capture is enough to make the exit status 1.
bool gCaptureFailed = false;
// Whether the loop step runs inside a main-display frame (a script's quit then ends that frame first).
bool gInMainDisplayFrame = false;
ProcessExitFunction gExit = &std::exit;

// The Metal framework's place on the phone; our Metal layer answers for it.
const char kMetalFrameworkPath[] = "/System/Library/Frameworks/Metal.framework";

void WriteCapture(long frame)
{
    // Recorded before the attempt, so WriteLastCaptureIfMissing doesn't try a failed frame again.
    gLastCaptureFrame = frame;
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    if (!ReadMainDisplayPixelsRGB(pixels, width, height))
    {
        ErrorString(FormatString("Capture of frame %ld skipped: the main display has no screen buffer", frame)
                        .c_str());
        gCaptureFailed = true;
        return;
    }
    // Rows are tightly packed, three bytes a pixel, with no padding at the end of a row.
    ImageView image(width, height, width * 3, kTexFormatRGB24, pixels.data());
    const std::string path = CaptureFilePath(gCaptureFolder, frame);
    if (!WriteImageAsPNG(image, path.c_str()))
    {
        ErrorString(
            FormatString("Capture of frame %ld could not be written to '%s'", frame, path.c_str()).c_str());
        gCaptureFailed = true;
    }
}

// After each rendered main-display frame: the captures and the end of a counted run.
void FinishRenderedFrame()
{
    ++gRenderedFrames;
    // The last frame is captured even off the interval: with 10 frames and a capture every 4,
    // frames 4, 8 and 10 are written.
    const bool last = gRunSettings.frames >= 0 && gRenderedFrames >= gRunSettings.frames;
    if (!gCaptureFolder.empty() && (gRenderedFrames % gRunSettings.captureEvery == 0 || last))
        WriteCapture(gRenderedFrames);
    if (last)
        HostRequestQuit();
}
} // namespace

// Starts the run's bookkeeping afresh: the counter, the last capture and the failure flag all go
// back to their initial state.
void SetHostRunSettings(const HostRunSettings& settings)
{
    gRunSettings = settings;
    // FinishRenderedFrame takes the frame number modulo this value, so zero would divide by zero.
    if (gRunSettings.captureEvery < 1)
        gRunSettings.captureEvery = 1;
    gCaptureFolder = settings.captureFolder != nullptr ? settings.captureFolder : "";
    gRenderedFrames = 0;
    gLastCaptureFrame = 0;
    gCaptureFailed = false;
}

// Covers a run that ends between captures: with one every 10 frames and an end after frame 13, the
// last capture is 10, so 13 is written now. With no finished frame there is nothing to write.
void WriteLastCaptureIfMissing()
{
    if (!gCaptureFolder.empty() && gRenderedFrames > 0 && gLastCaptureFrame != gRenderedFrames)
        WriteCapture(gRenderedFrames);
}

int GetHostRunExitStatus()
{
    return gCaptureFailed ? 1 : 0;
}

long GetRenderedMainDisplayFrames()
{
    return gRenderedFrames;
}

void SetProcessExitFunction(ProcessExitFunction exitFunction)
{
    // Null restores std::exit.
    gExit = exitFunction != nullptr ? exitFunction : &std::exit;
}

// Keeps the order of the codes, which is the order of preference. The codes 16, 11, 8 give Metal,
// OpenGL ES 3, OpenGL ES 2.
GraphicsAPICandidates MakeGraphicsAPICandidates(const int32_t* codes, int32_t count)
{
    GraphicsAPICandidates candidates = {{0, 0, 0}, 0};
    // Only the first three codes are looked at, which also keeps writes inside the three-element
    // array. Unknown codes use up a place, so a known code in fourth place is not reached.
    const int32_t considered = count < 3 ? count : 3;
    for (int32_t i = 0; i < considered && codes != nullptr; ++i)
    {
        switch (codes[i])
        {
        case 16:
            candidates.apis[candidates.count++] = apiMetal;
            break;
        case 11:
            candidates.apis[candidates.count++] = apiOpenGLES3;
            break;
        case 8:
            candidates.apis[candidates.count++] = apiOpenGLES2;
            break;
        default:
            break;
        }
    }
    // A null, empty or wholly unknown list still yields one candidate, so the result is never
    // empty.
    if (candidates.count == 0)
        candidates.apis[candidates.count++] = apiOpenGLES2;
    return candidates;
}

void* GetSelectedEAGLContext()
{
    return gMainEAGLContext;
}

void* GetMetalDevice()
{
    return gMetalDevice;
}

void* GetMetalBundle()
{
    return gMetalBundle;
}

// Tries the build's candidates in order and keeps the first whose context or device can be
// created. Code that asks for the API, the context or the device depends on this having run.
void VexelAppController::selectRenderingAPI()
{
    // A second selection would replace the context or device that others may already hold, so it
    // is refused with an error.
    if (GetSelectedRenderingAPI() != apiNone)
    {
        ErrorString("Assertion failed: [VexelAppController selectRenderingApi] called twice");
        return;
    }
    const BuildSettings* build = GetBuildSettingsPtr();
    const GraphicsAPICandidates candidates =
        build != nullptr
            ? MakeGraphicsAPICandidates(build->m_GraphicsAPIs.data(), (int32_t)build->m_GraphicsAPIs.size())
            : MakeGraphicsAPICandidates(nullptr, 0);
    const OSVersionFlags& os = GetOSVersionFlags();
    int32_t selected = apiNone;
    for (int32_t i = 0; i < candidates.count && selected == apiNone; ++i)
    {
        const int32_t api = candidates.apis[i];
        // A candidate the system is too old for is passed over without an attempt. With Metal, ES
        // 3, ES 2 and only ios70 set, Metal is skipped, ES 3 is tried, and ES 2 follows if that
        // context can't be made.
        if (api == apiOpenGLES2 || (api == apiOpenGLES3 && os.ios70))
        {
            HostDeleteGLESContext(gMainEAGLContext);
            gMainEAGLContext = HostCreateGLESContext(api == apiOpenGLES3 ? 3 : 2, nullptr);
            if (gMainEAGLContext != nullptr)
                selected = api;
        }
        else if (api == apiMetal && os.ios80)
        {
            gMetalBundle = mtl::BundleWithPath(kMetalFrameworkPath);
            gMetalDevice = HostCreateSystemDefaultMetalDevice();
            if (gMetalDevice != nullptr)
                selected = apiMetal;
        }
    }
    // Still apiNone when no candidate worked; renderingAPI then reports an error on each call.
    SetSelectedRenderingAPI(selected);
}

int32_t VexelAppController::renderingAPI() const
{
    const int32_t api = GetSelectedRenderingAPI();
    if (api == apiNone)
        ErrorString("Assertion failed: [VexelAppController renderingAPI] called before [VexelAppController "
                    "selectRenderingApi]");
    return api;
}

// The API's own setup runs before renderingInited is raised, and the view's surface is recreated
// only after both.
void VexelAppController::callbackGfxInited()
{
    if (GetSelectedRenderingAPI() == apiMetal)
        InitRenderingMTL();
    else
        InitRenderingGLES();
    GetPlatformLayerFlags().renderingInited = true;
    shouldAttachRenderDelegate();
    if (m_VexelView != nullptr)
        m_VexelView->recreateGLESSurface();
    if (m_MainDisplay != nullptr && m_MainDisplay->surface() != nullptr)
        m_MainDisplay->surface()->allowScreenshot = 1;
}

void IOSAppNotifyGfxInited()
{
    if (VexelAppController* app = VexelAppController::Shared())
        app->callbackGfxInited();
}

// The resolution is requested before the display's rendering is set up. A missing controller or
// display skips only the later step.
void IOSAppInitMainScreenRendering()
{
    int32_t width = 0, height = 0;
    GetRequestedMainScreenResolution(width, height);
    IOSPlayerRequestResolution(width, height);
    if (VexelAppController* app = VexelAppController::Shared())
    {
        if (app->mainDisplay() != nullptr)
            app->mainDisplay()->initRendering();
    }
}

// A result of 0 by 0 asks for the native resolution. Target 3 on a 640 by 1136 screen gives 480 by
// 852 with the factor 0.75; targets 5 to 7 give fixed sizes whatever the screen.
void ComputeRequestedMainScreenResolution(double screenWidth, double screenHeight, int32_t target,
                                          int32_t generation, int32_t& width, int32_t& height)
{
    width = 0;
    height = 0;
    // Truncates twice, the size before the multiplication and the product after it, so a result is
    // never rounded up to the next pixel.
    auto scaled = [](double size, float factor) { return (int32_t)((float)(int32_t)size * factor); };
    switch (target)
    {
    case 3:
    {
        const float factor = generation == 8 ? 0.6f : 0.75f;
        width = scaled(screenWidth, factor);
        height = scaled(screenHeight, factor);
        break;
    }
    case 4:
        // Other generations keep the zeros, so target 4 leaves them at native resolution.
        if (generation == 8)
        {
            width = scaled(screenWidth, 0.8f);
            height = scaled(screenHeight, 0.8f);
        }
        break;
    case 5:
        width = 320;
        height = 480;
        break;
    case 6:
        width = 640;
        height = 960;
        break;
    case 7:
        width = 768;
        height = 1024;
        break;
    default:
        break;
    }
}

void GetRequestedMainScreenResolution(int32_t& width, int32_t& height)
{
    // Without a controller or display these stay zero, so the scaled targets come out as native
    // while the fixed ones still apply.
    double screenWidth = 0, screenHeight = 0;
    if (VexelAppController* app = VexelAppController::Shared())
    {
        if (DisplayConnection* display = app->mainDisplay())
        {
            screenWidth = display->screenWidth();
            screenHeight = display->screenHeight();
        }
    }
    ComputeRequestedMainScreenResolution(screenWidth, screenHeight, IOSPlayerGetTargetResolution(),
                                         GetDeviceGeneration(), width, height);
}

void IOSPlayerRequestResolution(int32_t width, int32_t height)
{
    // One zero dimension is enough to be logged as native, though both values are passed on
    // unchanged.
    if (width != 0 && height != 0)
        PrintToConsole("Requesting Resolution: %ux%u\n", (unsigned)width, (unsigned)height);
    else
        PrintToConsole("Requesting Native Resolution\n");
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->RequestResolution(width, height, 1, -1);
}

// Bounds the rate to 1 to 60, with 30 for an unset one: -1 gives 30, 45 stays 45 and 120 gives 60.
int32_t IOSPlayerGetTargetFrameRate()
{
    const int32_t rate = GetTargetFrameRate();
    if (rate < 1)
        return 30;
    return rate > 60 ? 60 : rate;
}

// The interval is how many 60 Hz refreshes pass per frame, rounded down: 30 gives 2, and 45 gives
// 1 (60 / 45 = 1.33), so the link may tick faster than the rate asked for. A rate from
// IOSPlayerGetTargetFrameRate gives at least 1.
int32_t DisplayLinkIntervalAtCreation(int32_t clampedRate)
{
    const int32_t interval = (int32_t)(60.0f / (float)clampedRate);
    if (interval < 1)
    {
        ErrorString("Assertion failed: animationFrameInterval >= 1");
        return 1;
    }
    return interval;
}

// Takes the raw rate, so out-of-range values are expected and handled without an error: 120 gives
// 0.5, cut to 0 and raised to 1.
int32_t DisplayLinkIntervalForRateChange(int32_t fps)
{
    if (fps < 1)
        return 1;
    const int32_t interval = (int32_t)(60.0f / (float)fps);
    return interval < 1 ? 1 : interval;
}

void VexelAppController::createDisplayLink()
{
    // Repeated calls keep the existing link, along with its interval and paused state.
    if (m_DisplayLink != nullptr)
        return;
    m_DisplayLink.reset(new HostDisplayLink([this]() { repaintDisplayLink(); }));
    m_DisplayLink->SetFrameInterval(DisplayLinkIntervalAtCreation(IOSPlayerGetTargetFrameRate()));
    HostSetDisplayLink(m_DisplayLink.get());
}

void VexelAppController::repaintDisplayLink()
{
    // Paused until the queued repaint has run, so repaints never overlap.
    m_DisplayLink->SetPaused(true);
    HostPerformDeferred(
        [this]()
        {
            // Read when the queued call runs, not when it was queued, so a switch to inactive in
            // between skips the repaint. The link is resumed even then, or no later tick would
            // come.
            if (!LoadPresentFlag(GetPlatformLayerFlags().applicationInactive))
                repaint();
            // The link may have been released between queueing and here, or by the repaint itself.
            if (m_DisplayLink != nullptr)
                m_DisplayLink->SetPaused(false);
        });
}

// Orientation and surface changes are settled before anything is drawn, so the frame uses the
// current surface. While paused, a frame is made only if there are video layers.
void VexelAppController::repaint()
{
    checkOrientationRequest();
    if (m_VexelView != nullptr)
        m_VexelView->recreateGLESSurfaceIfNeeded();
    IOSPlayerProcessDeferredKeyboardShow();
    if (!IOSPlayerIsPaused())
        RenderMainDisplayFrame();
    else if (HasVideoLayers())
        PresentMovieFrame();
}

// The flags are read at each present, so a frame that finishes rendering after the application
// goes inactive is dropped.
void VexelAppController::callbackPresent(const void*)
{
    const PlatformLayerFlags& flags = GetPlatformLayerFlags();
    if (LoadPresentFlag(flags.applicationInactive) || LoadPresentFlag(flags.suppressPresent))
        return;
    if (DisplayManager* manager = DisplayManager::InstancePtr())
        manager->present();
}

// A change that comes before the link exists is not lost, since createDisplayLink reads the target
// rate itself.
void VexelAppController::callbackFramerateChange(int32_t fps)
{
    if (m_DisplayLink != nullptr)
        m_DisplayLink->SetFrameInterval(DisplayLinkIntervalForRateChange(fps));
}

void IOSAppPresent(const void* frameStats)
{
    if (VexelAppController* app = VexelAppController::Shared())
        app->callbackPresent(frameStats);
}

void IOSAppFramerateChanged(int32_t rate)
{
    // Before the display link exists there is nothing to change.
    if (VexelAppController* app = VexelAppController::Shared())
        app->callbackFramerateChange(rate);
}

void IOSPlayerUpdateInput()
{
    // While paused, motion isn't sampled and pending touches aren't committed here.
    if (GetPlayerPause() != 0)
        return;
    IOSPlayerSampleMotion();
    IOSPlayerCommitTouches();
}

namespace
{
// The first three steps of the OpenGL ES frame start: the pair becomes the device's default
// framebuffer. False without an OpenGL ES device or surfaces.
bool SetDefaultFramebufferGLES(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDeviceGLES* device = GetReadyDeviceGLES();
    if (device == nullptr || color == nullptr || depth == nullptr)
        return false;
    FramebufferGLES& framebuffer = device->GetFramebufferState();
    RenderSurfaceDescGLES desc;
    desc.Init(static_cast<RenderSurfaceGLES*>(color), static_cast<RenderSurfaceGLES*>(depth));
    // The name comes from the same descriptor whose surfaces are registered below, so the name and
    // the pair stay matched.
    const uint32_t name = framebuffer.GetFramebufferForAttachments(desc);
    framebuffer.SetDefaultFramebuffer(*desc.color[0], *desc.depthSurface, name);
    return true;
}

VexelDisplaySurfaceGLES* MainSurfaceGLES()
{
    DisplayManager* manager = DisplayManager::InstancePtr();
    DisplayConnection* main = manager != nullptr ? manager->mainDisplay() : nullptr;
    VexelDisplaySurfaceBase* surface = main != nullptr ? main->surface() : nullptr;
    // The api test is what makes the downcast valid; a Metal surface gives null, like a missing
    // manager or display.
    return surface != nullptr && surface->api != apiMetal ? static_cast<VexelDisplaySurfaceGLES*>(surface)
                                                          : nullptr;
}
} // namespace

// Render events of the threaded device: run on the render thread, in frame order.
static void SetMainDisplayBackBufferOnRenderThread(int32_t)
{
    // The surface is looked up when the event runs, not when it was queued, so a surface replaced
    // in between is the one bound.
    DisplayManager* manager = DisplayManager::InstancePtr();
    DisplayConnection* main = manager != nullptr ? manager->mainDisplay() : nullptr;
    VexelDisplaySurfaceBase* surface = main != nullptr ? main->surface() : nullptr;
    IOSPlayerSetBackBuffer(surface != nullptr ? surface->renderColorBuffer : nullptr,
                           surface != nullptr ? surface->renderDepthBuffer : nullptr);
}

static void EndMainDisplayFrameOnRenderThread(int32_t)
{
    if (DisplayManager* manager = DisplayManager::InstancePtr())
        manager->endFrameRendering();
}

// The frame's command buffer belongs to the device, which lives on the render thread.
static void CommitMetalFrameOnRenderThread(int32_t)
{
    IOSPlayerCommitMetalFrame();
}

// Starts a frame on the given pair. The order differs by API: OpenGL ES makes the pair the default
// framebuffer before the display's frame start, whereas Metal does the display's part first.
void IOSPlayerSetBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (GetSelectedRenderingAPI() == apiMetal)
    {
        // The drawable is attached to the display's surfaces first; the device's frame then starts on them.
        StartDisplayFrameRendering();
        StartMetalFrame(color, depth);
        return;
    }
    if (SetDefaultFramebufferGLES(color, depth))
    {
        // The cast relies on the true result above, which needs a ready OpenGL ES device. On false
        // the bind is skipped, but the display's frame still starts.
        FramebufferGLES& framebuffer = static_cast<GfxDeviceGLES&>(GetRealGfxDevice()).GetFramebufferState();
        framebuffer.Activate(framebuffer.GetDefaultDesc());
    }
    StartDisplayFrameRendering();
}

void IOSPlayerSetMainDisplaySurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    if (GetSelectedRenderingAPI() == apiMetal)
    {
        // Under Metal the arguments aren't used: only the screen size is recorded here, and the
        // surfaces are bound at each frame start.
        if (VexelDisplaySurfaceMTL* metal = MainSurfaceMTL())
            SetCurrentScreenSize((int32_t)metal->renderWidth, (int32_t)metal->renderHeight);
        return;
    }
    ScopedGfxThreadOwnership ownership;
    // The buffers were made before the device existed: they are wrapped now.
    VexelDisplaySurfaceGLES* main = MainSurfaceGLES();
    // Wrapping needs a device, so it is done only when one is ready and the caller had no colour
    // surface to give.
    if (color == nullptr && main != nullptr && GetReadyDeviceGLES() != nullptr)
    {
        CreateEngineSurfacesGLES(main);
        color = main->renderColorBuffer;
        depth = main->renderDepthBuffer;
    }
    SetDefaultFramebufferGLES(color, depth);
    // Without a wrapped surface the size still comes from the display, so the screen size is known
    // before the device is ready.
    if (color != nullptr)
        SetCurrentScreenSize(color->width, color->height);
    else if (main != nullptr)
        SetCurrentScreenSize((int32_t)main->renderWidth, (int32_t)main->renderHeight);
    // Binds the pair at once, so drawing before the first frame start already has a target.
    if (color != nullptr && GetReadyDeviceGLES() != nullptr)
    {
        RenderTargetSetup setup;
        setup.color[0] = color;
        setup.colorCount = 1;
        setup.depth = depth;
        setup.mipLevel = 0;
        setup.cubemapFace = -1;
        GetRealGfxDevice().SetRenderTargets(setup);
    }
}

void IOSPlayerGetRequestedRenderingSize(int32_t& width, int32_t& height)
{
    const ScreenState& screen = GetScreenState();
    // Each dimension falls back on its own: a request of 0 by 0 with a current 640 by 960 gives
    // 640 by 960.
    width = screen.requestedWidth > 0 ? screen.requestedWidth : screen.currentWidth;
    height = screen.requestedHeight > 0 ? screen.requestedHeight : screen.currentHeight;
}

// Does nothing under OpenGL ES, so the frame code can call it without testing the API.
void IOSPlayerCommitMetalFrame()
{
    if (GetSelectedRenderingAPI() == apiMetal)
        CommitMetalFrame();
}

void IOSPlayerRunFrame()
{
    IOSPlayerLoopStep(false);
}

// Runs one engine step, then looks for a quit request. On a quit the open frame is closed first,
// then the player is shut down and the process exit function is called.
void IOSPlayerLoopStep(bool)
{
    PlayerLoop();
    const InputManager* input = GetInputManager();
    if (input != nullptr && input->GetQuitRequested())
    {
        // The frame that asked to quit ends the run: it is counted and captured as a counted run's last.
        if (gInMainDisplayFrame)
        {
            // Repeats the frame end of RenderMainDisplayFrame, display first and commit second,
            // because that code would normally run only after this call returns.
            if (IsGfxRenderThreaded())
            {
                GetGfxDevice().IssueRenderEventCallback(&EndMainDisplayFrameOnRenderThread, 0);
                GetGfxDevice().IssueRenderEventCallback(&CommitMetalFrameOnRenderThread, 0);
            }
            else
            {
                if (DisplayManager* manager = DisplayManager::InstancePtr())
                    manager->endFrameRendering();
                IOSPlayerCommitMetalFrame();
            }
            // Counted here because FinishRenderedFrame isn't reached before the exit. The capture
            // ignores captureEvery: a quit in frame 7 writes frame 7 even with an interval of 10.
            ++gRenderedFrames;
            if (!gCaptureFolder.empty())
                WriteCapture(gRenderedFrames);
        }
        IOSPlayerShutdown();
        // The status is read after the final capture, so a failure of that one counts too.
        gExit(GetHostRunExitStatus());
    }
}

void PresentMovieFrame()
{
    // The engine is paused under a full-screen movie: the movie's frame is presented as a frame of the
    // run (captures, counted runs).
    if (gRunSettings.frames >= 0 && gRenderedFrames >= gRunSettings.frames)
        return;
    DisplayManager* manager = DisplayManager::InstancePtr();
    if (manager == nullptr || manager->mainDisplay() == nullptr)
        return;
    // The clock and the scripted input advance as for a rendered frame, so scripts tied to frame
    // numbers keep their timing through a movie.
    HostVirtualClockFrame();
    HostInjectScriptedInput(gRenderedFrames + 1);
    {
        // Graphics ownership is held just for the present and is released before the frame is
        // counted and captured.
        ScopedGfxThreadOwnership ownership;
        manager->present();
    }
    FinishRenderedFrame();
}

// Makes one whole frame: clock, input, downloads, back buffer, engine step, frame end, then the
// count. Input goes in before the engine step so that scripts see it in the same frame.
void RenderMainDisplayFrame()
{
    // A counted run stops at its count, also when the start-up's first two frames would pass it.
    if (gRunSettings.frames >= 0 && gRenderedFrames >= gRunSettings.frames)
        return;
    DisplayManager* manager = DisplayManager::InstancePtr();
    DisplayConnection* main = manager != nullptr ? manager->mainDisplay() : nullptr;
    // With the render thread the context stays there: the back-buffer bind and the frame end go into
    // its stream and run in frame order.
    const bool threaded = IsGfxRenderThreaded();
    ScopedEAGLContext scope(!threaded && main != nullptr ? main->surface() : nullptr);
    // Each frame is a refresh of the virtual clock, the start-up's too; then the scripted events of this
    // frame go in as the host's own events would.
    HostVirtualClockFrame();
    // The counter holds finished frames, so the first frame injects the events of frame 1.
    HostInjectScriptedInput(gRenderedFrames + 1);
    IOSPlayerUpdateInput();
    // Downloads report to their requests before the scripts of the frame look at them.
    IOSDeliverWWWEvents();
    if (threaded)
        GetGfxDevice().IssueRenderEventCallback(&SetMainDisplayBackBufferOnRenderThread, 0);
    else
    {
        VexelDisplaySurfaceBase* surface = main != nullptr ? main->surface() : nullptr;
        IOSPlayerSetBackBuffer(surface != nullptr ? surface->renderColorBuffer : nullptr,
                               surface != nullptr ? surface->renderDepthBuffer : nullptr);
    }
    // Tells IOSPlayerLoopStep that a frame is open, so a quit closes it before the exit. A loop
    // step run outside this pair has no frame to end.
    gInMainDisplayFrame = true;
    IOSPlayerRunFrame();
    gInMainDisplayFrame = false;
    if (threaded)
    {
        // The display's frame end is queued before the commit, the same order as the direct calls
        // below.
        GetGfxDevice().IssueRenderEventCallback(&EndMainDisplayFrameOnRenderThread, 0);
        GetGfxDevice().IssueRenderEventCallback(&CommitMetalFrameOnRenderThread, 0);
    }
    else
    {
        if (manager != nullptr)
            manager->endFrameRendering();
        IOSPlayerCommitMetalFrame();
    }
    // Comes after the frame end, so a capture is asked for only once the frame's commands have
    // been issued.
    FinishRenderedFrame();
}
