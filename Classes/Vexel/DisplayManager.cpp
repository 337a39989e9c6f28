/*
 * Keeps one connection for each screen handle; the connection owns that screen's surface and any
 * view it had to create itself. EnsureDisplaySurface makes what is missing, and recreateSurface
 * then rebuilds buffers when sizes or settings change. A frame runs through startFrameRendering,
 * endFrameRendering and present, which visit the connections that have a surface; a requested
 * resolution is applied only after a present. The entry points that take a screen handle ask for
 * the manager without creating it, so before it exists they find no connection.
 */
#include "Classes/Vexel/DisplayManager.h"

#include <cmath>

#include "Classes/PlatformLayer.h"
#include "Classes/UI/VexelView.h"
#include "Classes/Vexel/MetalHelper.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/PlatformQueries.h"

namespace
{
// The single place the instance is stored. Initialize, Instance, InstancePtr and Destroy all work
// on this reference, so a reset through it is seen by every later lookup.
std::unique_ptr<DisplayManager>& Singleton()
{
    static std::unique_ptr<DisplayManager> instance;
    return instance;
}

// The address identifies the main screen, not the content: it is the key in the connection map and
// the value other handles are compared with.
HostScreen gMainScreen = {0};
} // namespace

HostScreen* GetMainHostScreen()
{
    return &gMainScreen;
}

// The handle is not looked at: every screen gets the host's one scale.
float GetScreenScale(const HostScreen*)
{
    return HostGetScreenScale();
}

// The host window's size is only a first value. createWithWindow and recreateSurface replace it
// with the view's bounds times the scale.
DisplayConnection::DisplayConnection(HostScreen* screen) : m_Screen(screen)
{
    int width = 0, height = 0;
    HostGetWindowSize(width, height);
    m_ScreenWidth = width;
    m_ScreenHeight = height;
}

// The api field tells which record type the base pointer really holds, so it decides the cast. On
// both paths the engine's wrappers go before the buffers they wrap, and the record itself goes
// last.
DisplayConnection::~DisplayConnection()
{
    if (m_Surface != nullptr && m_Surface->api == apiMetal)
    {
        VexelDisplaySurfaceMTL* metal = static_cast<VexelDisplaySurfaceMTL*>(m_Surface.get());
        DestroyEngineSurfacesMTL(metal);
        DestroySystemRenderingSurfaceMTL(metal);
        DestroyRenderingSurfaceMTL(metal);
        DestroySharedDepthbufferMTL(metal);
    }
    if (m_Surface != nullptr && m_Surface->api != apiMetal)
    {
        VexelDisplaySurfaceGLES* gles = static_cast<VexelDisplaySurfaceGLES*>(m_Surface.get());
        // Without a running host or a context there is nothing to issue GL calls on, so the GL
        // deletions are skipped and only the record is freed.
        if (HostIsInitialized() && gles->context != nullptr)
        {
            {
                // The inner block ends before HostDeleteGLESContext, so the scope switches back to
                // the previous context while this one still exists.
                ScopedEAGLContext scope(gles->context);
                // The engine's surfaces go first: they name the GL objects deleted after them.
                DestroyEngineSurfacesGLES(gles);
                DestroySystemRenderingSurfaceGLES(gles);
                DestroyRenderingSurfaceGLES(gles);
                DestroySharedDepthbufferGLES(gles);
            }
            HostDeleteGLESContext(gles->context);
        }
        gles->context = nullptr;
    }
    m_Surface.reset();
}

// Stores both pointers without taking ownership, so they have to outlive their use here.
// createView hands its own view in through this method too. With a null view the size known so far
// is kept.
void DisplayConnection::createWithWindow(VexelViewBase* window, VexelViewBase* view)
{
    m_Window = window;
    m_View = view;
    if (view != nullptr)
    {
        // The bounds are rounded to whole points before scaling: 374.6 points at scale 2 become
        // 375 x 2 = 750 pixels.
        m_ScreenWidth = (double)std::roundf((float)view->boundsWidth) * view->contentScaleFactor;
        m_ScreenHeight = (double)std::roundf((float)view->boundsHeight) * view->contentScaleFactor;
    }
}

void DisplayConnection::createView(bool useForRendering, bool showRightAway)
{
    if (m_Screen == GetMainHostScreen())
        ErrorString("Assertion failed: DisplayConnection for mainScreen should be created with createWithWindow:andView:");
    if (m_View != nullptr)
        return;
    int width = 0, height = 0;
    HostGetWindowSize(width, height);
    if (useForRendering)
        m_OwnedView.reset(new VexelRenderingView(width, height));
    else
        m_OwnedView.reset(new VexelViewBase(width, height));
    // The scale has to be on the view before createWithWindow, which multiplies the bounds by the
    // view's own factor.
    m_OwnedView->contentScaleFactor = GetScreenScale(m_Screen);
    createWithWindow(m_Window, m_OwnedView.get());
    (void)showRightAway;
}

void DisplayConnection::shouldShowWindow(bool show)
{
    if (show)
        HostShowWindow();
}

// The cast holds because initRendering makes an OpenGL ES record for every API it accepts other
// than Metal. Callers that may meet a Metal record test api first, since asking here logs an
// error.
VexelDisplaySurfaceGLES* DisplayConnection::surfaceGLES() const
{
    if (m_Surface == nullptr)
        return nullptr;
    if (m_Surface->api == apiMetal)
    {
        ErrorString("Assertion failed: _surface->api != apiMetal");
        return nullptr;
    }
    return static_cast<VexelDisplaySurfaceGLES*>(m_Surface.get());
}

// Makes only the record with its layer and its context or command queue, and does nothing when one
// exists. The buffers come later: systemFB stays 0, which tells recreateSurface and
// EnsureDisplaySurface that the screen buffer is still to be built.
void DisplayConnection::initRendering()
{
    if (m_Surface != nullptr)
        return;
    const int32_t api = GetSelectedRenderingAPI();
    // Metal selected without a device also ends in the error below, because it is neither of the
    // OpenGL ES APIs; m_Surface then stays null.
    if (api == apiMetal && GetMetalDevice() != nullptr)
    {
        std::unique_ptr<VexelDisplaySurfaceMTL> surface(new VexelDisplaySurfaceMTL());
        surface->layer = mtl::Ref<mtl::MetalLayer>::Adopt(new mtl::MetalLayer());
        surface->device = static_cast<mtl::Device*>(GetMetalDevice());
        surface->commandQueue = surface->device->newCommandQueue();
        surface->api = api;
        m_Surface = std::move(surface);
        return;
    }
    if (api != apiOpenGLES2 && api != apiOpenGLES3)
    {
        // Without an API there is nothing to render into.
        ErrorString(FormatString("No display surface for rendering API %d", api).c_str());
        return;
    }
    std::unique_ptr<VexelDisplaySurfaceGLES> surface(new VexelDisplaySurfaceGLES());
    surface->layer = m_View;
    surface->context = CreateSharedEAGLContext((HostGLContext)GetSelectedEAGLContext(), api);
    surface->api = api;
    m_Surface = std::move(surface);
}

// Rebuilds in order of dependence: the screen buffer, the render target, the depth buffer that is
// attached to whichever framebuffer is drawn into, and last the engine's wrappers around them.
// Steps whose inputs did not change are left out on OpenGL ES; Metal takes its own path.
void DisplayConnection::recreateSurface(RenderingSurfaceParams params)
{
    initRendering();
    if (m_Surface != nullptr && m_Surface->api == apiMetal)
    {
        recreateSurfaceMTL(params);
        return;
    }
    VexelDisplaySurfaceGLES* surface = surfaceGLES();
    if (surface == nullptr || m_View == nullptr)
        return;
    const float scale = GetScreenScale(m_Screen);
    const double newWidth = m_View->boundsWidth * scale;
    const double newHeight = m_View->boundsHeight * scale;
    m_ScreenWidth = newWidth;
    m_ScreenHeight = newHeight;

    // These flags compare the request with what the record still holds, so they must be worked out
    // before the fields are overwritten below.
    const bool msaa = IsGLESMultisampleSupported();
    const bool systemChanged = (double)surface->systemWidth != newWidth || (double)surface->systemHeight != newHeight;
    // Without multisampling support the record stores 0 samples whatever was asked, so the count
    // must not be taken for a change.
    const bool msaaChanged = msaa && surface->msaaSamples != params.msaaSampleCount;
    const bool cvChanged = surface->useCVTextureCache != params.useCVTextureCache;
    const bool depthChanged = surface->disableDepthAndStencil != params.disableDepthAndStencil;
    // A size of 0 or less stands for the screen's size. On a 1920 wide screen with a renderWidth
    // of 960, a renderW of 960 changes nothing, while -1 compares 960 with 1920 and forces a
    // rebuild.
    const bool renderChanged = (params.renderW > 0 && surface->renderWidth != (uint32_t)params.renderW) ||
                               (params.renderH > 0 && surface->renderHeight != (uint32_t)params.renderH) ||
                               (params.renderW <= 0 && surface->renderWidth != surface->systemWidth) ||
                               (params.renderH <= 0 && surface->renderHeight != surface->systemHeight);

    surface->systemWidth = (uint32_t)newWidth;
    surface->systemHeight = (uint32_t)newHeight;
    surface->renderWidth = params.renderW > 0 ? (uint32_t)params.renderW : surface->systemWidth;
    surface->renderHeight = params.renderH > 0 ? (uint32_t)params.renderH : surface->systemHeight;
    surface->msaaSamples = msaa ? params.msaaSampleCount : 0;
    surface->useCVTextureCache = params.useCVTextureCache;
    surface->srgb = params.srgb;
    surface->disableDepthAndStencil = params.disableDepthAndStencil;

    ScopedEAGLContext scope(surface->context);
    bool rebuilt = false;
    // systemFB is 0 until the first build, so the screen buffer is made even if the sizes already
    // agree.
    if (systemChanged || surface->systemFB == 0)
    {
        CreateSystemRenderingSurfaceGLES(surface);
        rebuilt = true;
    }
    if (systemChanged || renderChanged || msaaChanged || cvChanged)
    {
        CreateRenderingSurfaceGLES(surface);
        rebuilt = true;
    }
    if (systemChanged || renderChanged || msaaChanged || depthChanged)
    {
        CreateSharedDepthbufferGLES(surface);
        rebuilt = true;
    }
    // The wrappers carry the GL names and sizes of the buffers, so any rebuild above has to be
    // followed by wrapping them again.
    if (rebuilt)
        CreateEngineSurfacesGLES(surface);
}

// Only notes the request; present applies it once the current frame has been shown. The values are
// cut to whole pixels there, and 0 or less selects the screen's own size.
void DisplayConnection::requestRenderingResolution(double width, double height)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_NeedRecreateSurface = true;
}

// Compares nothing and rebuilds every buffer on each call. The cast needs m_Surface to hold a
// Metal record, which recreateSurface has checked before coming here.
void DisplayConnection::recreateSurfaceMTL(RenderingSurfaceParams params)
{
    VexelDisplaySurfaceMTL* surface = static_cast<VexelDisplaySurfaceMTL*>(m_Surface.get());
    if (m_View == nullptr)
        return;
    const float scale = GetScreenScale(m_Screen);
    m_ScreenWidth = m_View->boundsWidth * scale;
    m_ScreenHeight = m_View->boundsHeight * scale;
    surface->systemWidth = (uint32_t)m_ScreenWidth;
    surface->systemHeight = (uint32_t)m_ScreenHeight;
    surface->renderWidth = params.renderW > 0 ? (uint32_t)params.renderW : surface->systemWidth;
    surface->renderHeight = params.renderH > 0 ? (uint32_t)params.renderH : surface->systemHeight;
    surface->msaaSamples = params.msaaSampleCount;
    surface->useCVTextureCache = params.useCVTextureCache;
    surface->srgb = params.srgb;
    surface->disableDepthAndStencil = params.disableDepthAndStencil;
    // The layer is configured again on every rebuild: outside a frame it holds no drawable.
    CreateSystemRenderingSurfaceMTL(surface);
    CreateRenderingSurfaceMTL(surface);
    CreateSharedDepthbufferMTL(surface);
    CreateEngineSurfacesMTL(surface);
}

void DisplayConnection::present()
{
    if (m_Surface != nullptr && m_Surface->api == apiMetal)
    {
        VexelDisplaySurfaceMTL* metal = static_cast<VexelDisplaySurfaceMTL*>(m_Surface.get());
        PreparePresentMTL(metal);
        PresentMTL(metal);
        // The rebuild waits until after PresentMTL, so the finished frame is shown from the
        // buffers it was drawn into. Sample count, colour space and depth setting are taken over
        // from the record.
        if (m_NeedRecreateSurface)
        {
            RenderingSurfaceParams params = {metal->msaaSamples, (int32_t)m_RequestedWidth, (int32_t)m_RequestedHeight,
                                             metal->srgb, metal->disableDepthAndStencil, 0};
            recreateSurface(params);
            m_NeedRecreateSurface = false;
        }
        return;
    }
    VexelDisplaySurfaceGLES* surface = surfaceGLES();
    if (surface == nullptr)
        return;
    PreparePresentGLES(surface);
    PresentGLES(surface);
    if (m_NeedRecreateSurface)
    {
        // The texture cache is asked for again when the record holds one now, so changing the
        // resolution does not drop it.
        RenderingSurfaceParams params = {surface->msaaSamples, (int32_t)m_RequestedWidth, (int32_t)m_RequestedHeight,
                                         surface->srgb, surface->disableDepthAndStencil,
                                         surface->cvTextureCache != nullptr};
        recreateSurface(params);
        m_NeedRecreateSurface = false;
        // The request is replaced by the size really built: asking for -1 x -1 on a 1920 x 1080
        // screen reads back as 1920 x 1080.
        m_RequestedWidth = surface->renderWidth;
        m_RequestedHeight = surface->renderHeight;
    }
}

DisplayManager::DisplayManager()
{
    // Screens come and go through the kit's notifications; their object is the screen.
    m_ConnectObserver = HostAddNotificationObserver(
        "UIScreenDidConnectNotification", [this](const char*, void* screen) { screenDidConnect((HostScreen*)screen); });
    m_DisconnectObserver = HostAddNotificationObserver("UIScreenDidDisconnectNotification", [this](const char*, void* screen) {
        screenDidDisconnect((HostScreen*)screen);
    });
    // Registration has to come first, since display finds only screens already in the map.
    registerScreen(GetMainHostScreen());
    m_MainDisplay = display(GetMainHostScreen());
}

// The handlers captured this, so they are removed before anything else goes. The connections and
// their surfaces are destroyed after this body, as members.
DisplayManager::~DisplayManager()
{
    HostRemoveNotificationObserver(m_ConnectObserver);
    HostRemoveNotificationObserver(m_DisconnectObserver);
}

void DisplayManager::Initialize()
{
    if (Singleton() != nullptr)
    {
        ErrorString("Assertion failed: [DisplayManager Initialize] called after creating handler");
        return;
    }
    Singleton().reset(new DisplayManager());
}

DisplayManager& DisplayManager::Instance()
{
    // Creates the manager on demand, unlike InstancePtr, which lets the entry points below ask
    // without bringing one into being.
    if (Singleton() == nullptr)
        Singleton().reset(new DisplayManager());
    return *Singleton();
}

DisplayManager* DisplayManager::InstancePtr()
{
    return Singleton().get();
}

// reset clears the stored pointer before it deletes the object, so code that calls InstancePtr
// while the surfaces are torn down gets null.
void DisplayManager::Destroy()
{
    Singleton().reset();
}

DisplayConnection* DisplayManager::display(const void* screen) const
{
    auto found = m_Connections.find(screen);
    return found != m_Connections.end() ? found->second.get() : nullptr;
}

// Null and already known screens are ignored, so a repeated connect notification keeps the
// existing connection and its surface.
void DisplayManager::registerScreen(HostScreen* screen)
{
    if (screen == nullptr || display(screen) != nullptr)
        return;
    m_Connections[screen].reset(new DisplayConnection(screen));
}

// Connections without a surface are skipped, so a block may use surface() unchecked. A block must
// not remove the connection it is given, because the loop still stands on that map entry.
void DisplayManager::enumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block)
{
    for (auto& entry : m_Connections)
    {
        if (entry.second->surface() != nullptr)
            block(*entry.second);
    }
}

void DisplayManager::startFrameRendering()
{
    // The api is tested before surfaceGLES is called, as that method reports an error on a Metal
    // record.
    enumerateDisplaysWithBlock([](DisplayConnection& c) {
        if (c.surface()->api == apiMetal)
            StartFrameRenderingMTL(static_cast<VexelDisplaySurfaceMTL*>(c.surface()));
        else if (VexelDisplaySurfaceGLES* s = c.surfaceGLES())
            StartFrameRenderingGLES(s);
    });
}

void DisplayManager::endFrameRendering()
{
    enumerateDisplaysWithBlock([](DisplayConnection& c) {
        if (c.surface()->api == apiMetal)
            EndFrameRenderingMTL(static_cast<VexelDisplaySurfaceMTL*>(c.surface()));
        else if (VexelDisplaySurfaceGLES* s = c.surfaceGLES())
            EndFrameRenderingGLES(s);
    });
}

void DisplayManager::present()
{
    enumerateDisplaysWithBlock([](DisplayConnection& c) { c.present(); });
}

void DisplayManager::updateDisplayListInVexel()
{
    IOSPlayerUpdateDisplayList();
}

void DisplayManager::screenDidConnect(HostScreen* screen)
{
    if (screen == nullptr)
        return;
    // Registered before the update, so the map already holds the new screen when the display list
    // is refreshed.
    registerScreen(screen);
    updateDisplayListInVexel();
}

void DisplayManager::screenDidDisconnect(HostScreen* screen)
{
    // The main screen is never dropped: m_MainDisplay points at its connection without owning it
    // and would be left dangling.
    if (screen == nullptr || screen == GetMainHostScreen() || display(screen) == nullptr)
        return;
    // A camera rendering into the screen's buffers renders to the back buffer again.
    if (const VexelDisplaySurfaceBase* surface = display(screen)->surface())
        DetachCamerasFromSurfaces(surface->renderColorBuffer, surface->renderDepthBuffer);
    // This destroys the surface along with its render buffers, which is why the cameras had to let
    // go of them beforehand.
    m_Connections.erase(screen);
    updateDisplayListInVexel();
}

int32_t GetDisplayCount()
{
    DisplayManager* manager = DisplayManager::InstancePtr();
    return manager != nullptr ? manager->displayCount() : 0;
}

bool IsDisplayAvailable(const void* screen)
{
    DisplayManager* manager = DisplayManager::InstancePtr();
    return manager != nullptr && manager->displayAvailable(screen);
}

namespace
{
// Gives null both when there is no manager and when the screen is not registered, so callers need
// a single test.
DisplayConnection* FindConnection(const void* screen)
{
    DisplayManager* manager = DisplayManager::InstancePtr();
    return manager != nullptr ? manager->display(screen) : nullptr;
}
} // namespace

// Asking for the size can create the view and the surface. Either output pointer may be null;
// those given are always written, with 0 when there is no surface.
void GetDisplaySurfaceSize(const void* screen, int32_t* width, int32_t* height)
{
    int32_t w = 0, h = 0;
    if (DisplayConnection* connection = FindConnection(screen))
    {
        EnsureDisplaySurface(connection);
        if (VexelDisplaySurfaceBase* surface = connection->surface())
        {
            w = (int32_t)surface->systemWidth;
            h = (int32_t)surface->systemHeight;
        }
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

// The surface keeps ownership of both buffers. A rebuild may replace them and a disconnect
// destroys them, so callers should ask again rather than hold on to the pointers.
void GetDisplayRenderingBuffers(const void* screen, RenderSurfaceBase** color, RenderSurfaceBase** depth)
{
    RenderSurfaceBase* c = nullptr;
    RenderSurfaceBase* d = nullptr;
    if (DisplayConnection* connection = FindConnection(screen))
    {
        EnsureDisplaySurface(connection);
        if (VexelDisplaySurfaceBase* surface = connection->surface())
        {
            c = surface->renderColorBuffer;
            d = surface->renderDepthBuffer;
        }
    }
    if (color != nullptr)
        *color = c;
    if (depth != nullptr)
        *depth = d;
}

// For the main screen the player takes the request; any other screen records it in its connection
// and applies it after its next present.
void SetDisplayRenderingResolution(const void* screen, int32_t width, int32_t height)
{
    DisplayConnection* connection = FindConnection(screen);
    if (connection == nullptr)
        return;
    EnsureDisplaySurface(connection);
    if (connection->screen() == GetMainHostScreen())
        IOSPlayerRequestResolution(width, height);
    else
        connection->requestRenderingResolution(width, height);
}

// Tests api directly instead of calling surfaceGLES, so a Metal display gives null without an
// error in the log.
HostGLContext GetMainDisplayGLContext()
{
    DisplayManager* manager = DisplayManager::InstancePtr();
    if (manager == nullptr || manager->mainDisplay() == nullptr)
        return nullptr;
    VexelDisplaySurfaceBase* surface = manager->mainDisplay()->surface();
    if (surface == nullptr || surface->api == apiMetal)
        return nullptr;
    return static_cast<VexelDisplaySurfaceGLES*>(surface)->context;
}

HostGLContext GetMainDisplayGLContextForWorker()
{
    return GetMainDisplayGLContext();
}

void StartDisplayFrameRendering()
{
    if (DisplayManager* manager = DisplayManager::InstancePtr())
        manager->startFrameRendering();
}

// Can be called repeatedly: once a screen buffer exists it changes nothing. An OpenGL ES record
// may exist with no buffers after initRendering alone, hence the test of systemFB; for Metal the
// record is enough.
void EnsureDisplaySurface(DisplayConnection* connection)
{
    if (connection == nullptr)
        return;
    if (connection->view() == nullptr)
        connection->createView(true);
    VexelDisplaySurfaceBase* surface = connection->surface();
    const bool noScreenBuffer =
        surface == nullptr || (surface->api != apiMetal && static_cast<VexelDisplaySurfaceGLES*>(surface)->systemFB == 0);
    if (!noScreenBuffer)
        return;
    // The starting setup has no multisampling and no texture cache, and -1 x -1 makes
    // recreateSurface render at the screen's own size.
    RenderingSurfaceParams params = {0, -1, -1, IOSPlayerIsLinearColorSpace() ? 1 : 0,
                                     IOSPlayerGetDisableDepthAndStencil() ? 1 : 0, 0};
    connection->recreateSurface(params);
    // Leaves the main display's context current whichever display was just built. On Metal it is
    // null and nothing is switched.
    if (HostGLContext context = GetMainDisplayGLContext())
        HostMakeGLESContextCurrent(context);
}
