#pragma once
// The platform layer's shared state and its C entry points: IOSPlayer* are what the kit-facing side
// calls into the engine, IOSApp* what the engine calls into the application delegate. Main thread only
// unless said otherwise.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

struct RenderSurfaceBase;

// Rendering API values; the engine's renderer codes in the build settings are 8, 11 and 16.
enum RenderingAPI : int32_t
{
    apiNone = 0,
    apiOpenGLES2 = 2,
    apiOpenGLES3 = 3,
    apiMetal = 4,
};

// Process-wide flags of the layer.
struct PlatformLayerFlags
{
    bool gameUIShown = false;
    bool startScheduled = false;
    bool renderingInited = false;
    // These two are read by the render thread when it presents (threaded device client): go
    // through LoadPresentFlag and StorePresentFlag.
    bool suppressPresent = false;
    bool applicationInactive = false;
    // Feature flags, cleared before the application starts.
    bool gyroscopeAndDeviceMotionUsed = false;
    bool stylusUsed = false;
};
PlatformLayerFlags& GetPlatformLayerFlags();
inline bool LoadPresentFlag(const bool& flag)
{
    return std::atomic_ref<bool>(const_cast<bool&>(flag)).load();
}
inline void StorePresentFlag(bool& flag, bool value)
{
    std::atomic_ref<bool>(flag).store(value);
}
// Back to the process-start state (tests).
void ResetPlatformLayerFlags();

// Start-up (the process entry's steps).
void InitializePlatformLayer();
void RegisterManagedModules();
void RegisterPlatformFeatures();
void IOSPlayerParseCommandLine(int argc, char** argv);
// Both exit the process with status 1 on failure, before any frame.
void IOSPlayerInitWithoutGraphics(const char* bundlePath);
void IOSPlayerInitGraphics();
void IOSPlayerLoadFirstScene();
// Where the player's data lies: the -data option, else Data in the bundle.
void SetPlayerDataFolderOverride(const core::string& folder);

// Rendering-API selection.
struct GraphicsAPICandidates
{
    int32_t apis[3];
    int32_t count;
};
// The first three renderer codes of the list mapped to API values; codes other than 8, 11 and 16 are
// dropped, and an empty result is [OpenGL ES 2].
GraphicsAPICandidates MakeGraphicsAPICandidates(const int32_t* rendererCodes, int32_t count);
// The host context of the last OpenGL ES attempt (null when it failed) and the Metal device.
void* GetSelectedEAGLContext();
void* GetMetalDevice();
void* GetMetalBundle();
void IOSAppNotifyGfxInited();
void IOSAppInitMainScreenRendering();
void GetRequestedMainScreenResolution(int32_t& width, int32_t& height);
// The resolution rule on its own: screen size, target-resolution value, device generation.
void ComputeRequestedMainScreenResolution(double screenWidth, double screenHeight, int32_t targetResolution,
                                          int32_t generation, int32_t& width, int32_t& height);
void IOSPlayerRequestResolution(int32_t width, int32_t height);

// Frame drive.
void RenderMainDisplayFrame();
// While the engine is paused under a full-screen movie: the movie presented as the frame.
void PresentMovieFrame();
void IOSPlayerUpdateInput();
void IOSPlayerRunFrame();
void IOSPlayerLoopStep(bool flag);
void IOSPlayerProcessDeferredKeyboardShow();
void IOSPlayerCommitMetalFrame();
// The render-surface bridge: the frame start, the rebuilt main surfaces' size, the wanted size.
void IOSPlayerSetBackBuffer(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// Null surfaces wrap the main display's buffers first when the device exists.
void IOSPlayerSetMainDisplaySurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth);
void IOSPlayerGetRequestedRenderingSize(int32_t& width, int32_t& height);
int32_t IOSPlayerGetTargetFrameRate();
// The link's interval at creation, from the clamped rate, and after a change, from the raw rate.
int32_t DisplayLinkIntervalAtCreation(int32_t clampedRate);
int32_t DisplayLinkIntervalForRateChange(int32_t rate);
void IOSAppPresent(const void* frameStats);
void IOSAppFramerateChanged(int32_t rate);
// The host's frame bookkeeping: counts rendered main-display frames, writes the captures and asks for
// the quit once the frame count is reached.
struct HostRunSettings
{
    long frames = -1;
    const char* captureFolder = nullptr;
    long captureEvery = 60;
};
void SetHostRunSettings(const HostRunSettings& settings);
long GetRenderedMainDisplayFrames();
// A run that ends before its frame count (the close button, a signal) still leaves the capture of its
// last rendered frame; nothing when that frame was captured already or captures are off. Needs the
// main display's screen buffer, so it runs before the player shuts down.
void WriteLastCaptureIfMissing();
// 1 when a capture of the run could not be written, else 0.
int GetHostRunExitStatus();
// How the process ends after the quit check of a frame: exit(status) unless a test replaces it.
typedef void (*ProcessExitFunction)(int status);
void SetProcessExitFunction(ProcessExitFunction exitFunction);

// Lifecycle and pending events.
void IOSPlayerSetPaused(bool paused);
bool IOSPlayerIsPaused();
void IOSPlayerSetFocus(bool focus);
void IOSPlayerNotifyWillPause();
void IOSPlayerNotifyDidResume();
void IOSPlayerNotifyBannerClicked();
void IOSPlayerNotifyBannerLoaded();
void IOSPlayerNotifyBannerFailed();
void IOSPlayerNotifyInterstitialLoaded();
// The ad events raised since the last dispatch.
struct PendingAdEvents
{
    bool bannerClicked, bannerLoaded, bannerFailed, interstitialLoaded;
};
PendingAdEvents IOSPlayerPeekPendingAdEvents();
void IOSPlayerUpdateDisplayList();
void IOSPlayerDispatchPendingEvents();
// Runs once; later calls do nothing.
void IOSPlayerShutdown();
bool IsPlayerShutDown();
// Finishes the current full-screen movie, if any.
void StopFullScreenMovie();
// Motion sensors do not exist here: these do nothing.
void IOSPlayerStartMotionSensors();
void IOSPlayerStopMotionSensors();
// Touches, game controllers and the motion sample (the attitude of the screen orientation; no sensors).
void IOSPlayerInitTouches();
void IOSPlayerLoadGameControllerFramework();
void IOSPlayerSampleMotion();
void IOSPlayerCommitTouches();

// Player-settings accessors and screen forwards.
bool IOSPlayerGetDisableDepthAndStencil();
bool IOSPlayerGetUseOSAutorotation();
int32_t IOSPlayerGetTargetResolution();
int32_t IOSPlayerGetAccelerometerFrequency();
int32_t IOSPlayerGetBackgroundBehaviour();
int32_t IOSPlayerGetQualityAntiAliasing(int32_t defaultValue);
bool IOSPlayerIsLinearColorSpace();
bool IOSPlayerIsOrientationAllowed(int32_t orientation);
int32_t IOSPlayerGetRequestedOrientation();
bool IOSPlayerIsAutoRotation();
int32_t IOSPlayerUpdateScreenSize(int32_t width, int32_t height, int32_t orientation);
void IOSPlayerNotifyOrientationChange();
const char* GetLaunchStoryboardName();
int32_t IOSPlayerKeyCodeFromName(const char* name);
// Display hooks of the scripting interface (one display for the engine).
int32_t IOSPlayerActivateDisplay(int32_t index, int32_t width, int32_t height, int32_t refreshRate);
int32_t IOSPlayerSetDisplayParams(int32_t index, int32_t width, int32_t height, int32_t refreshRate);
int32_t IOSPlayerRelativeMouseOnDisplay(float x, float y, float* outX, float* outY);
void* IOSPlayerGetDisplayForCamera(int32_t index);
bool IOSPlayerIsDisplayActive(int32_t index);
int32_t IOSPlayerInitNoGraphicsHook();
const char* const* GetFallbackFontNames();
void InstallUncaughtExceptionLogger();
[[noreturn]] void TrapOnUnhandledException();

// Device identity and OS version.
struct OSVersionFlags
{
    bool ios70 = false, ios80 = false, ios81 = false, ios82 = false, ios90 = false, ios91 = false;
};
OSVersionFlags& GetOSVersionFlags();
const char* GetDeviceModel();
int32_t GetDeviceGeneration();
// The generation table on a model text; 0 for a model it does not know.
int32_t DeviceGenerationFromModel(const char* model);
float ScreenDPIForGeneration(int32_t generation);
float GetScreenDPI();
int32_t QueryProcessorCount();
const char* GetVendorIdentifier();
const char* GetDeviceIdentifier();
// The vendor identifier's rule: a name-based UUID (MD5) of the machine id and the bundle id.
core::string MakeVendorIdentifier(const char* machineId, const char* bundleId);
const char* GetSystemName();
const char* GetSystemVersion();

// Clock and device services.
int32_t IOSPlayerGetDeviceOrientation();
void IOSPlayerStopDeviceOrientation();
bool IOSPlayerIsIdleTimerEnabled();
void IOSPlayerSetIdleTimerEnabled(bool enabled);
const char* IOSPlayerGetLaunchStoryboardName();
const char* const* IOSPlayerGetFallbackFontNames();
bool IOSPlayerSetFileFlags(const char* path, uint32_t mask, uint32_t flags);
int32_t IOSPlayerGetDeviceGeneration();

// System information.
core::string IOSGetOperatingSystem();
core::string IOSGetProcessorType();
// The physical memory in MB is the graphics capabilities' GetPhysicalMemoryMB.
bool ComputeMD5(const void* data, uint32_t length, uint8_t digest[16]);
// Opens http and https URLs only, without a shell; headless they are logged.
void IOSOpenURL(const char* url);
void IOSHideKeyboard();
