#pragma once
// The application kit of this machine: one SDL window (the screen), SDL OpenGL ES contexts, an event
// loop on the main thread with a queue of deferred calls, a 60 Hz display link, the kit's lifecycle
// callbacks and a small notification centre. Headless runs use SDL's offscreen driver and a virtual
// clock, so the same code runs with or without a display and a headless run is the same every time.
// Everything here is main-thread only unless said otherwise.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The kit's callbacks to the application delegate.
class HostApplicationDelegate
{
public:
    virtual ~HostApplicationDelegate() = default;
    virtual void applicationDidFinishLaunching() = 0;
    virtual void applicationDidBecomeActive() = 0;
    virtual void applicationWillResignActive() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void applicationWillTerminate() = 0;
};

// The kit's lifecycle state over the window's events: callbacks go only on a change of state, and a
// headless run never loses focus or goes to the background.
class HostLifecycle
{
public:
    void Reset(bool headless);
    // The first activation after launching, whatever the focus.
    void Launched(HostApplicationDelegate& delegate);
    void FocusLost(HostApplicationDelegate& delegate);
    void FocusGained(HostApplicationDelegate& delegate);
    void Minimized(HostApplicationDelegate& delegate);
    void Restored(HostApplicationDelegate& delegate);
    // Once; later calls do nothing.
    void Terminate(HostApplicationDelegate& delegate);
    bool IsActive() const { return m_Active; }
    bool IsTerminated() const { return m_Terminated; }

private:
    bool m_Headless = false;
    bool m_Active = false;
    bool m_Minimized = false;
    bool m_Terminated = false;
};

struct HostConfig
{
    int windowWidth = 1280;
    int windowHeight = 720;
    // Forces the offscreen driver; without it the host goes headless only when DISPLAY and
    // WAYLAND_DISPLAY are both unset.
    bool batchmode = false;
};

// Starts SDL's video and opens the window hidden (contexts are made before it is shown). False with
// the reason logged when SDL or the window cannot start.
bool HostInitialize(const HostConfig& config);
// Closes the window and SDL; contexts still alive are deleted first.
void HostShutdown();
bool HostIsInitialized();
// True on the offscreen driver.
bool HostIsHeadless();
void HostShowWindow();
// The window's size in points (the scale is 1: points are pixels).
void HostGetWindowSize(int& width, int& height);
float HostGetScreenScale();

// OpenGL ES contexts. A context is made on the window; with a share context the new one shares its
// objects (SDL's share-with-current). Null when the API level cannot be had.
typedef void* HostGLContext;
HostGLContext HostCreateGLESContext(int majorVersion, HostGLContext shareWith);
void HostDeleteGLESContext(HostGLContext context);
bool HostMakeGLESContextCurrent(HostGLContext context);
HostGLContext HostGetCurrentGLESContext();
// Shows framebuffer 0 of the window.
void HostSwapWindow();
// Tests: context creation for this major version fails (0 turns it off).
void HostSetFailingGLESVersionForTests(int majorVersion);

// The system's Metal device. No Metal exists here, so it answers null unless a test put a device in or
// the player's -metal option installed the maker of our Metal layer's device (called once).
void* HostCreateSystemDefaultMetalDevice();
void HostSetMetalDeviceMaker(void* (*maker)());
void HostSetMetalDeviceForTests(void* device);

// Optional frameworks, looked up by name (the ad framework "iAd"). None exists on this machine, so the
// answer is null unless a test installed one under the name; null removes it.
void* HostLookupFramework(const char* name);
void HostInstallFrameworkForTests(const char* name, void* framework);

// "Perform after delay 0": runs at the next turn of the loop, in order. Calls queued while the queue
// drains run in the next turn.
void HostPerformDeferred(std::function<void()> call);
// The same from any thread: the call joins the queue at the next drain.
void HostPerformOnMainThread(std::function<void()> call);
// "Perform after delay": queued for the first turn at or after the delay on the engine's clock (the
// virtual clock in headless runs). A delay of 0 or less, or NaN, is HostPerformDeferred.
void HostPerformAfterDelay(double seconds, std::function<void()> call);
int HostPendingDelayedCalls();
// Runs the calls queued so far, and the delayed calls now due; returns how many ran.
int HostDrainDeferredCalls();
int HostPendingDeferredCalls();
// Tests: drops the queued and delayed calls without running them.
void HostDiscardDeferredCalls();

// The display link: one tick every interval-th 60 Hz refresh while not paused. Headless, each tick
// advances the virtual clock by interval/60 s instead of waiting.
class HostDisplayLink
{
public:
    explicit HostDisplayLink(std::function<void()> tick) : m_Tick(std::move(tick)) {}
    void SetFrameInterval(int interval) { m_Interval = interval < 1 ? 1 : interval; }
    int GetFrameInterval() const { return m_Interval; }
    void SetPaused(bool paused) { m_Paused = paused; }
    bool IsPaused() const { return m_Paused; }
    void Fire() { m_Tick(); }

private:
    std::function<void()> m_Tick;
    int m_Interval = 1;
    bool m_Paused = false;
};
// The link the loop drives (one; created by the frame drive). Null removes it.
void HostSetDisplayLink(HostDisplayLink* link);
HostDisplayLink* HostGetDisplayLink();

// The virtual clock: once on, every reader of the engine's monotonic clock reads it. It starts at a
// fixed calendar time, from which turning it on seeds the engine random generator again, so headless
// runs draw the same numbers every time.
constexpr uint32_t kHostVirtualClockStartSeconds = 1700000000u;
void HostUseVirtualClock();
bool HostUsesVirtualClock();
void HostAdvanceVirtualClock(uint64_t nanoseconds);
// Called as each frame starts: a frame that no link tick started (the start-up's first frames, one
// after a surface change) moves the virtual clock on by one refresh itself, so every frame of a
// headless run is 1/60 s and adds its own sound. Nothing without the virtual clock.
void HostVirtualClockFrame();

// Work on another thread whose answer a run on the virtual clock must hear at a fixed turn (a clip's
// load): on the virtual clock each turn of the loop ends, after its deferred calls, by waiting until no
// such work is pending, so the answer is queued for the next turn however loaded the machine is. Each
// piece is waited for at most its budget in all, over every turn, so one that never answers slows a run
// once and stalls nothing. Real-time runs never wait. Begin returns the piece's token; End (any thread,
// once the answer is queued) removes it.
int HostBeginVirtualClockWork(std::chrono::milliseconds budget);
void HostEndVirtualClockWork(int token);
// Pieces not ended yet, budget spent or not; and those of them the wait still waits for.
int HostPendingVirtualClockWork();
int HostVirtualClockWorkWaitedFor();
// The wait a turn on the virtual clock ends with (tests call it); true when nothing is pending.
bool HostWaitForVirtualClockWork();

// The run loop: launches the delegate, sends the first activation, then turns until a quit. Returns
// after applicationWillTerminate has run (once). A quit signal that arrived while launching terminates
// the application without activating it.
void HostRunApplication(HostApplicationDelegate& delegate);
// Posts the quit event; the loop terminates the application at its next turn. Safe from any thread.
void HostRequestQuit();
bool HostIsQuitRequested();
// SIGTERM and SIGINT post the quit event (the handler only sets a flag the loop reads). Installed before
// HostInitialize, a signal while the window opens is kept for the run loop.
void HostInstallQuitSignals();
// Tests: turns the loop once (events, deferred calls, one display-link tick when due).
void HostRunLoopOnce(HostApplicationDelegate& delegate);

// The application notifications the run loop posts (no object) right after the delegate's method of
// the same event has run.
constexpr const char* kHostDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
constexpr const char* kHostDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
constexpr const char* kHostWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
constexpr const char* kHostDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
constexpr const char* kHostWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
constexpr const char* kHostWillTerminateNotification = "UIApplicationWillTerminateNotification";

// Posted (no object) when an audio output device comes or goes.
constexpr const char* kHostAudioRouteChangeNotification = "AVAudioSessionRouteChangeNotification";

// The kit's notification centre: observers by name, posts call them in order of registration.
typedef std::function<void(const char* name, void* object)> HostNotificationObserver;
int HostAddNotificationObserver(const char* name, HostNotificationObserver observer);
void HostRemoveNotificationObserver(int token);
void HostPostNotification(const char* name, void* object);

// Opens an http or https URL in the user's browser (SDL_OpenURL, no shell). Headless the URL is only
// logged. False for any other scheme or text with control characters.
bool HostOpenURL(const char* url);
// The scheme check of HostOpenURL.
bool HostIsOpenableURL(const char* url);

// The idle timer is SDL's screensaver setting.
bool HostIsScreenSaverEnabled();
void HostSetScreenSaverEnabled(bool enabled);

// Machine facts.
std::string HostGetMachineName();
std::string HostGetMachineId();
