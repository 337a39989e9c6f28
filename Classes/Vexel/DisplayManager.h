#pragma once
// The screens the engine draws on, each with its window, view and rendering surface. The host has one
// screen (its window); the manager still keeps a map, so a handle that is not registered is answered
// with 0 or null rather than followed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Platform/Host/Host.h"

struct RenderSurfaceBase;
class VexelViewBase;

// The common head of a display's surface record.
struct VexelDisplaySurfaceBase
{
    // The connection owns its surface through this base: the API's record is deleted through it.
    virtual ~VexelDisplaySurfaceBase() = default;

    RenderSurfaceBase* renderColorBuffer = nullptr;
    RenderSurfaceBase* renderDepthBuffer = nullptr;
    RenderSurfaceBase* systemColorBuffer = nullptr;
    RenderSurfaceBase* systemDepthBuffer = nullptr;
    void* cvTextureCache = nullptr;
    void* cvTextureCacheTexture = nullptr;
    void* cvPixelBuffer = nullptr;
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    uint32_t systemWidth = 0;
    uint32_t systemHeight = 0;
    int32_t msaaSamples = 0;
    int32_t useCVTextureCache = 0;
    int32_t srgb = 0;
    int32_t disableDepthAndStencil = 0;
    int32_t allowScreenshot = 0;
    int32_t api = 0;
};

// The OpenGL ES surface: the layer's colour buffer is our own framebuffer object with an RGBA8
// renderbuffer (the engine never renders into framebuffer 0); present blits it to the window.
struct VexelDisplaySurfaceGLES : VexelDisplaySurfaceBase
{
    VexelViewBase* layer = nullptr;
    HostGLContext context = nullptr;
    uint32_t systemFB = 0;
    uint32_t systemColorRB = 0;
    uint32_t targetFB = 0;
    uint32_t targetColorRT = 0;
    uint32_t msaaFB = 0;
    uint32_t msaaColorRB = 0;
    RenderSurfaceBase* resolvedColorBuffer = nullptr;
    uint32_t depthRB = 0;
    uint32_t colorFormat = 0;
    uint32_t depthFormat = 0;
};

struct RenderingSurfaceParams
{
    int32_t msaaSampleCount;
    int32_t renderW;
    int32_t renderH;
    int32_t srgb;
    int32_t disableDepthAndStencil;
    int32_t useCVTextureCache;
};

// The screen handle: the kit's screen object.
struct HostScreen
{
    int32_t index;
};
HostScreen* GetMainHostScreen();

class DisplayConnection
{
public:
    explicit DisplayConnection(HostScreen* screen);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    void createWithWindow(VexelViewBase* window, VexelViewBase* view);
    void createView(bool useForRendering, bool showRightAway = true);
    void shouldShowWindow(bool show);
    void initRendering();
    void recreateSurface(RenderingSurfaceParams params);
    void recreateSurfaceMTL(RenderingSurfaceParams params);
    void requestRenderingResolution(double width, double height);
    void present();

    HostScreen* screen() const { return m_Screen; }
    VexelViewBase* window() const { return m_Window; }
    VexelViewBase* view() const { return m_View; }
    double screenWidth() const { return m_ScreenWidth; }
    double screenHeight() const { return m_ScreenHeight; }
    VexelDisplaySurfaceBase* surface() const { return m_Surface.get(); }
    // Null (with an error) on a Metal surface.
    VexelDisplaySurfaceGLES* surfaceGLES() const;
    double requestedRenderingWidth() const { return m_RequestedWidth; }
    double requestedRenderingHeight() const { return m_RequestedHeight; }

private:
    HostScreen* m_Screen;
    VexelViewBase* m_Window = nullptr;
    VexelViewBase* m_View = nullptr;
    std::unique_ptr<VexelViewBase> m_OwnedView;
    double m_ScreenWidth = 0;
    double m_ScreenHeight = 0;
    std::unique_ptr<VexelDisplaySurfaceBase> m_Surface;
    bool m_NeedRecreateSurface = false;
    double m_RequestedWidth = -1;
    double m_RequestedHeight = -1;
};

class DisplayManager
{
public:
    // Creates the singleton; a second call is a programming error (reported, the instance kept).
    static void Initialize();
    static DisplayManager& Instance();
    static DisplayManager* InstancePtr();
    // Tears the singleton down with its surfaces (process end, tests).
    static void Destroy();

    int32_t displayCount() const { return (int32_t)m_Connections.size(); }
    DisplayConnection* mainDisplay() const { return m_MainDisplay; }
    DisplayConnection* display(const void* screen) const;
    bool displayAvailable(const void* screen) const { return display(screen) != nullptr; }
    void registerScreen(HostScreen* screen);
    void enumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block);
    void startFrameRendering();
    void endFrameRendering();
    void present();
    void updateDisplayListInVexel();
    void screenDidConnect(HostScreen* screen);
    void screenDidDisconnect(HostScreen* screen);

    ~DisplayManager();

private:
    DisplayManager();
    int m_ConnectObserver = 0;
    int m_DisconnectObserver = 0;
    std::map<const void*, std::unique_ptr<DisplayConnection>> m_Connections;
    DisplayConnection* m_MainDisplay = nullptr;
};

// The engine's entry points. A screen that is not registered answers 0 or null and changes nothing.
int32_t GetDisplayCount();
bool IsDisplayAvailable(const void* screen);
void GetDisplaySurfaceSize(const void* screen, int32_t* width, int32_t* height);
void GetDisplayRenderingBuffers(const void* screen, RenderSurfaceBase** color, RenderSurfaceBase** depth);
void SetDisplayRenderingResolution(const void* screen, int32_t width, int32_t height);
HostGLContext GetMainDisplayGLContext();
HostGLContext GetMainDisplayGLContextForWorker();
void StartDisplayFrameRendering();
void EnsureDisplaySurface(DisplayConnection* connection);
float GetScreenScale(const HostScreen* screen);

// The OpenGL ES surface operations.
bool IsGLESMultisampleSupported();
void InitRenderingGLES();
void CreateSystemRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface);
void DestroySystemRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface);
void CreateRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface);
void DestroyRenderingSurfaceGLES(VexelDisplaySurfaceGLES* surface);
void CreateSharedDepthbufferGLES(VexelDisplaySurfaceGLES* surface);
void DestroySharedDepthbufferGLES(VexelDisplaySurfaceGLES* surface);
void CreateEngineSurfacesGLES(VexelDisplaySurfaceGLES* surface);
void DestroyEngineSurfacesGLES(VexelDisplaySurfaceGLES* surface);
void StartFrameRenderingGLES(VexelDisplaySurfaceGLES* surface);
void EndFrameRenderingGLES(VexelDisplaySurfaceGLES* surface);
void PreparePresentGLES(VexelDisplaySurfaceGLES* surface);
void PresentGLES(VexelDisplaySurfaceGLES* surface);
HostGLContext CreateSharedEAGLContext(HostGLContext context, int32_t api);

// Scoped current context: the caller's context is current again when the scope ends. With the threaded
// device client the context lives on the render thread; the scope then borrows the device (and its
// context) from the worker for its duration.
class ScopedEAGLContext
{
public:
    explicit ScopedEAGLContext(HostGLContext wanted);
    explicit ScopedEAGLContext(const VexelDisplaySurfaceBase* surface);
    ~ScopedEAGLContext();
    ScopedEAGLContext(const ScopedEAGLContext&) = delete;
    ScopedEAGLContext& operator=(const ScopedEAGLContext&) = delete;

private:
    HostGLContext m_Previous;
    HostGLContext m_Wanted;
    bool m_Borrowed = false;
};

// The real device and its context on the calling (main) thread for the scope: with the threaded device
// client it is borrowed from the worker, otherwise nothing happens.
class ScopedGfxThreadOwnership
{
public:
    ScopedGfxThreadOwnership();
    ~ScopedGfxThreadOwnership();
    ScopedGfxThreadOwnership(const ScopedGfxThreadOwnership&) = delete;
    ScopedGfxThreadOwnership& operator=(const ScopedGfxThreadOwnership&) = delete;

private:
    bool m_Borrowed;
};
// Whether the engine draws through the threaded device client (the main thread holds no context).
bool IsGfxRenderThreaded();

// The framebuffer the engine renders the main display's frame into (0 before the surface exists).
uint32_t GetMainDisplayRenderFramebuffer();
// Reads the main display's resolved screen buffer as bottom-first RGB rows; false without a surface.
bool ReadMainDisplayPixelsRGB(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height);
