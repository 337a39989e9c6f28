#include "Platform/Host/Host.h"
#include "Platform/Host/HostInput.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <vector>

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/utsname.h>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Core/Threads/TimeBase.h"

namespace
{
struct HostState
{
    bool initialized = false;
    bool headless = false;
    SDL_Window* window = nullptr;
    int windowWidth = 1280;
    int windowHeight = 720;
    std::vector<SDL_GLContext> contexts;
    int failingGLESVersion = 0;
    void* metalDevice = nullptr;
    void* (*metalDeviceMaker)() = nullptr;
    std::deque<std::function<void()>> deferred;
    // Calls waiting for their time on the engine's clock, in order of queueing.
    std::vector<std::pair<uint64_t, std::function<void()>>> delayed;
    HostDisplayLink* displayLink = nullptr;
    // Refreshes since the link's last tick started waiting (windowed) and the time of the last tick.
    uint64_t lastTickCounter = 0;
    HostLifecycle lifecycle;
    struct Observer
    {
        int token;
        std::string name;
        HostNotificationObserver call;
    };
    std::vector<Observer> observers;
    int nextObserverToken = 1;
};

HostState& State()
{
    static HostState state;
    return state;
}

std::atomic<bool> gQuitRequested{false};
volatile sig_atomic_t gQuitSignal = 0;

// The virtual clock counts refreshes; its ticks (nanoseconds) are refreshes x 1e9 / 60, so no error
// accumulates over a long run, plus what callers added in nanoseconds of their own.
std::atomic<uint64_t> gVirtualNanoseconds{0};
std::atomic<uint64_t> gVirtualRefreshes{0};
std::atomic<uint64_t> gVirtualExtraNanoseconds{0};
std::atomic<bool> gVirtualClock{false};
// A link tick moved the clock on for the frame it fires; a frame drawn without one moves it itself.
std::atomic<bool> gTickedSinceFrame{false};

void PublishVirtualTime()
{
    gVirtualNanoseconds.store(gVirtualRefreshes.load() * 1000000000ull / 60ull +
                                  gVirtualExtraNanoseconds.load(),
                              std::memory_order_release);
}

// Never destroyed: a worker may end its piece while the process exits.
struct VirtualClockWork
{
    std::mutex mutex;
    std::condition_variable ended;
    struct Piece
    {
        int token;
        std::chrono::nanoseconds left;
    };
    std::vector<Piece> pending;
    int nextToken = 1;
};
VirtualClockWork& Work()
{
    static VirtualClockWork* work = new VirtualClockWork();
    return *work;
}

uint64_t VirtualTicks()
{
    return gVirtualNanoseconds.load(std::memory_order_acquire);
}

void OnQuitSignal(int)
{
    gQuitSignal = 1;
}

bool ShouldRunHeadless(const HostConfig& config)
{
    if (config.batchmode)
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
}

void HandleWindowEvent(HostApplicationDelegate& delegate, const SDL_WindowEvent& event)
{
    HostLifecycle& lifecycle = State().lifecycle;
    switch (event.event)
    {
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // A finger that was down when the focus went never sends its end.
        HostCancelTouches();
        lifecycle.FocusLost(delegate);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        lifecycle.FocusGained(delegate);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        lifecycle.Minimized(delegate);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        lifecycle.Restored(delegate);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        HostRequestQuit();
        break;
    default:
        break;
    }
}

void PollEvents(HostApplicationDelegate& delegate)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        if (event.type == SDL_QUIT)
            gQuitRequested.store(true);
        else if (event.type == SDL_WINDOWEVENT)
            HandleWindowEvent(delegate, event.window);
        else if (event.type == SDL_AUDIODEVICEADDED || event.type == SDL_AUDIODEVICEREMOVED)
        {
            // Only output devices change the route the movie sound takes.
            if (event.adevice.iscapture == 0)
                HostPostNotification(kHostAudioRouteChangeNotification, nullptr);
        }
        else
            HostHandleInputEvent(event);
    }
}

// Fires the link when its tick is due: headless at once, with the virtual clock moved on; with a
// display after interval refreshes of 60 Hz since the last tick. False when no tick was due.
bool TickDisplayLink()
{
    HostState& s = State();
    HostDisplayLink* link = s.displayLink;
    if (link == nullptr || link->IsPaused())
        return false;
    const int interval = link->GetFrameInterval();
    if (gVirtualClock.load())
    {
        gVirtualRefreshes.fetch_add((uint64_t)interval);
        PublishVirtualTime();
        gTickedSinceFrame.store(true);
    }
    if (!s.headless)
    {
        const uint64_t frequency = SDL_GetPerformanceFrequency();
        const uint64_t due = s.lastTickCounter + frequency * (uint64_t)interval / 60ull;
        uint64_t now = SDL_GetPerformanceCounter();
        if (s.lastTickCounter != 0 && now < due)
        {
            const uint64_t waitMs = (due - now) * 1000ull / frequency;
            if (waitMs > 0)
                SDL_Delay((uint32_t)waitMs);
            while ((now = SDL_GetPerformanceCounter()) < due)
            {
            }
        }
        s.lastTickCounter = now;
    }
    link->Fire();
    return true;
}
} // namespace

void HostLifecycle::Reset(bool headless)
{
    *this = HostLifecycle();
    m_Headless = headless;
}

void HostLifecycle::Launched(HostApplicationDelegate& delegate)
{
    // The offscreen driver sends no window events, and the game would never start.
    if (m_Active || m_Terminated)
        return;
    m_Active = true;
    delegate.applicationDidBecomeActive();
    HostPostNotification(kHostDidBecomeActiveNotification, nullptr);
}

void HostLifecycle::FocusLost(HostApplicationDelegate& delegate)
{
    if (!m_Active || m_Headless || m_Terminated)
        return;
    m_Active = false;
    delegate.applicationWillResignActive();
    HostPostNotification(kHostWillResignActiveNotification, nullptr);
}

void HostLifecycle::FocusGained(HostApplicationDelegate& delegate)
{
    if (m_Active || m_Minimized || m_Terminated)
        return;
    m_Active = true;
    delegate.applicationDidBecomeActive();
    HostPostNotification(kHostDidBecomeActiveNotification, nullptr);
}

void HostLifecycle::Minimized(HostApplicationDelegate& delegate)
{
    if (m_Minimized || m_Headless || m_Terminated)
        return;
    if (m_Active)
    {
        m_Active = false;
        delegate.applicationWillResignActive();
        HostPostNotification(kHostWillResignActiveNotification, nullptr);
    }
    m_Minimized = true;
    delegate.applicationDidEnterBackground();
    HostPostNotification(kHostDidEnterBackgroundNotification, nullptr);
}

void HostLifecycle::Restored(HostApplicationDelegate& delegate)
{
    if (!m_Minimized || m_Terminated)
        return;
    m_Minimized = false;
    delegate.applicationWillEnterForeground();
    HostPostNotification(kHostWillEnterForegroundNotification, nullptr);
    if (!m_Active)
    {
        m_Active = true;
        delegate.applicationDidBecomeActive();
        HostPostNotification(kHostDidBecomeActiveNotification, nullptr);
    }
}

void HostLifecycle::Terminate(HostApplicationDelegate& delegate)
{
    if (m_Terminated)
        return;
    m_Terminated = true;
    delegate.applicationWillTerminate();
    HostPostNotification(kHostWillTerminateNotification, nullptr);
}

bool HostInitialize(const HostConfig& config)
{
    HostState& s = State();
    if (s.initialized)
        return true;
    // A signal from here on (opening a large window takes long) ends the run once it can stop.
    gQuitRequested.store(false);
    gQuitSignal = 0;
    s.headless = ShouldRunHeadless(config);
    // The host owns SIGINT and SIGTERM: they end the run like the close button.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // One finger is one touch: no mouse made from touches, no touches made from the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, s.headless ? "offscreen" : "");
    // The offscreen window never has the focus; SDL would drop every controller event without it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, s.headless ? "1" : "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    {
        ErrorString(FormatString("The host could not start SDL video (%s driver): %s",
                                 s.headless ? "offscreen" : "default", SDL_GetError())
                        .c_str());
        return false;
    }
    // Controllers are optional: without the subsystem none is ever seen.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        ReportLogMessage(FormatString("The host runs without game controllers: %s", SDL_GetError()).c_str(),
                         0, __FILE__, __LINE__, kLogModeLog, 0, 0, nullptr);
    // Text arrives only while a keyboard session is open.
    SDL_StopTextInput();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    s.windowWidth = config.windowWidth;
    s.windowHeight = config.windowHeight;
    s.window = SDL_CreateWindow("Vexel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s.windowWidth,
                                s.windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (s.window == nullptr)
    {
        ErrorString(FormatString("The host could not open its %dx%d window: %s", s.windowWidth,
                                 s.windowHeight, SDL_GetError())
                        .c_str());
        SDL_Quit();
        return false;
    }
    s.initialized = true;
    s.lifecycle.Reset(s.headless);
    return true;
}

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// Destroying the GL window unloads the GL driver (Mesa's *_dri.so), which leaves blocks at exit;
// once it is unloaded the leak checker cannot name it, and its suppression cannot match. Sanitizer
// builds only: the driver stays mapped until the process ends.
void KeepGLDriverMappedForLeakCheck()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void KeepGLDriverMappedForLeakCheck() {}
#endif
} // namespace

void HostShutdown()
{
    HostState& s = State();
    if (!s.initialized)
        return;
    // Before the window goes: destroying it unloads the GL library.
    KeepGLDriverMappedForLeakCheck();
    SDL_GL_MakeCurrent(s.window, nullptr);
    for (SDL_GLContext context : s.contexts)
        SDL_GL_DeleteContext(context);
    s.contexts.clear();
    HostCloseControllers();
    SDL_DestroyWindow(s.window);
    s.window = nullptr;
    SDL_Quit();
    s.initialized = false;
    s.deferred.clear();
    s.displayLink = nullptr;
    s.lastTickCounter = 0;
}

bool HostIsInitialized()
{
    return State().initialized;
}

bool HostIsHeadless()
{
    return State().headless;
}

void HostShowWindow()
{
    HostState& s = State();
    if (s.window != nullptr)
        SDL_ShowWindow(s.window);
}

void HostGetWindowSize(int& width, int& height)
{
    HostState& s = State();
    width = s.windowWidth;
    height = s.windowHeight;
}

float HostGetScreenScale()
{
    return 1.0f;
}

HostGLContext HostCreateGLESContext(int majorVersion, HostGLContext shareWith)
{
    HostState& s = State();
    if (!s.initialized || majorVersion == s.failingGLESVersion)
        return nullptr;
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    if (shareWith != nullptr)
        SDL_GL_MakeCurrent(s.window, static_cast<SDL_GLContext>(shareWith));
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, shareWith != nullptr ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, majorVersion);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GLContext context = SDL_GL_CreateContext(s.window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // Creating makes the new context current; the caller's stays current, as with the kit.
    SDL_GL_MakeCurrent(s.window, previous);
    if (context == nullptr)
        return nullptr;
    s.contexts.push_back(context);
    return context;
}

void HostDeleteGLESContext(HostGLContext context)
{
    HostState& s = State();
    if (context == nullptr)
        return;
    for (size_t i = 0; i < s.contexts.size(); ++i)
    {
        if (s.contexts[i] == context)
        {
            if (SDL_GL_GetCurrentContext() == context)
                SDL_GL_MakeCurrent(s.window, nullptr);
            SDL_GL_DeleteContext(context);
            s.contexts.erase(s.contexts.begin() + (long)i);
            return;
        }
    }
}

namespace
{
// SDL keeps the current context in per-thread storage that it frees only for its own threads and the
// one that calls SDL_Quit. Any other thread that makes a context current (the render thread) has it
// freed as the thread ends. A C++ thread-local is destroyed before the thread's pthread keys are
// cleared, while SDL can still find its storage; a pthread key of our own would run too late.
struct SDLStorageRelease
{
    bool armed = false;
    ~SDLStorageRelease()
    {
        if (armed)
            SDL_TLSCleanup();
    }
};
thread_local SDLStorageRelease tSDLStorageRelease;
} // namespace

bool HostMakeGLESContextCurrent(HostGLContext context)
{
    HostState& s = State();
    if (!s.initialized)
        return false;
    tSDLStorageRelease.armed = true;
    return SDL_GL_MakeCurrent(s.window, static_cast<SDL_GLContext>(context)) == 0;
}

HostGLContext HostGetCurrentGLESContext()
{
    if (!State().initialized)
        return nullptr;
    return SDL_GL_GetCurrentContext();
}

void HostSwapWindow()
{
    HostState& s = State();
    if (s.window != nullptr)
        SDL_GL_SwapWindow(s.window);
}

void HostSetFailingGLESVersionForTests(int majorVersion)
{
    State().failingGLESVersion = majorVersion;
}

void* HostCreateSystemDefaultMetalDevice()
{
    if (State().metalDevice == nullptr && State().metalDeviceMaker != nullptr)
        State().metalDevice = State().metalDeviceMaker();
    return State().metalDevice;
}

void HostSetMetalDeviceMaker(void* (*maker)())
{
    State().metalDeviceMaker = maker;
}

void HostSetMetalDeviceForTests(void* device)
{
    State().metalDevice = device;
}

void HostPerformDeferred(std::function<void()> call)
{
    State().deferred.push_back(std::move(call));
}

namespace
{
std::vector<std::pair<std::string, void*>>& InstalledFrameworks()
{
    static std::vector<std::pair<std::string, void*>> frameworks;
    return frameworks;
}
} // namespace

void* HostLookupFramework(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto& entry : InstalledFrameworks())
        if (entry.first == name)
            return entry.second;
    return nullptr;
}

void HostInstallFrameworkForTests(const char* name, void* framework)
{
    if (name == nullptr)
        return;
    auto& frameworks = InstalledFrameworks();
    for (size_t i = 0; i < frameworks.size(); ++i)
        if (frameworks[i].first == name)
        {
            frameworks.erase(frameworks.begin() + (std::ptrdiff_t)i);
            break;
        }
    if (framework != nullptr)
        frameworks.emplace_back(name, framework);
}

namespace
{
// Never destroyed: a platform thread that is not joined (a media loader opening a file) may post its
// completion while the process exits, after the statics are gone.
struct ForeignCalls
{
    std::mutex mutex;
    std::vector<std::function<void()>> calls;
};
ForeignCalls& GetForeignCalls()
{
    static ForeignCalls* calls = new ForeignCalls();
    return *calls;
}
} // namespace

void HostPerformOnMainThread(std::function<void()> call)
{
    ForeignCalls& foreign = GetForeignCalls();
    std::lock_guard<std::mutex> lock(foreign.mutex);
    foreign.calls.push_back(std::move(call));
}

void HostPerformAfterDelay(double seconds, std::function<void()> call)
{
    if (!(seconds > 0))
    {
        HostPerformDeferred(std::move(call));
        return;
    }
    // Beyond a day is a caller's mistake; it waits a day.
    const double capped = seconds > 86400.0 ? 86400.0 : seconds;
    const uint64_t due = TicksToNanoseconds(GetTimeBaseTicks()) + (uint64_t)(capped * 1e9);
    State().delayed.emplace_back(due, std::move(call));
}

int HostPendingDelayedCalls()
{
    return (int)State().delayed.size();
}

int HostDrainDeferredCalls()
{
    HostState& s = State();
    {
        ForeignCalls& foreign = GetForeignCalls();
        std::lock_guard<std::mutex> lock(foreign.mutex);
        for (std::function<void()>& call : foreign.calls)
            s.deferred.push_back(std::move(call));
        foreign.calls.clear();
    }
    if (!s.delayed.empty())
    {
        const uint64_t now = TicksToNanoseconds(GetTimeBaseTicks());
        for (size_t i = 0; i < s.delayed.size();)
        {
            if (s.delayed[i].first <= now)
            {
                s.deferred.push_back(std::move(s.delayed[i].second));
                s.delayed.erase(s.delayed.begin() + (std::ptrdiff_t)i);
            }
            else
                ++i;
        }
    }
    std::deque<std::function<void()>> calls;
    calls.swap(s.deferred);
    int count = 0;
    for (std::function<void()>& call : calls)
    {
        call();
        ++count;
    }
    return count;
}

int HostPendingDeferredCalls()
{
    return (int)State().deferred.size();
}

void HostDiscardDeferredCalls()
{
    State().deferred.clear();
    State().delayed.clear();
}

void HostSetDisplayLink(HostDisplayLink* link)
{
    State().displayLink = link;
    State().lastTickCounter = 0;
}

HostDisplayLink* HostGetDisplayLink()
{
    return State().displayLink;
}

void HostUseVirtualClock()
{
    gVirtualClock.store(true);
    SetTimeBaseTickSource(&VirtualTicks);
    SeedRandomState(*GetGlobalRandom(), kHostVirtualClockStartSeconds);
}

bool HostUsesVirtualClock()
{
    return gVirtualClock.load();
}

void HostAdvanceVirtualClock(uint64_t nanoseconds)
{
    gVirtualExtraNanoseconds.fetch_add(nanoseconds);
    PublishVirtualTime();
}

void HostVirtualClockFrame()
{
    if (!gVirtualClock.load())
        return;
    if (!gTickedSinceFrame.exchange(false))
    {
        gVirtualRefreshes.fetch_add(1);
        PublishVirtualTime();
    }
}

int HostBeginVirtualClockWork(std::chrono::milliseconds budget)
{
    VirtualClockWork& work = Work();
    std::lock_guard<std::mutex> lock(work.mutex);
    const int token = work.nextToken++;
    work.pending.push_back(
        VirtualClockWork::Piece{token, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::max(budget, std::chrono::milliseconds(0)))});
    return token;
}

void HostEndVirtualClockWork(int token)
{
    VirtualClockWork& work = Work();
    {
        std::lock_guard<std::mutex> lock(work.mutex);
        work.pending.erase(std::remove_if(work.pending.begin(), work.pending.end(),
                                          [token](const VirtualClockWork::Piece& p)
                                          { return p.token == token; }),
                           work.pending.end());
    }
    work.ended.notify_all();
}

int HostPendingVirtualClockWork()
{
    VirtualClockWork& work = Work();
    std::lock_guard<std::mutex> lock(work.mutex);
    return (int)work.pending.size();
}

int HostVirtualClockWorkWaitedFor()
{
    VirtualClockWork& work = Work();
    std::lock_guard<std::mutex> lock(work.mutex);
    return (int)std::count_if(work.pending.begin(), work.pending.end(),
                              [](const VirtualClockWork::Piece& p) { return p.left.count() > 0; });
}

bool HostWaitForVirtualClockWork()
{
    VirtualClockWork& work = Work();
    std::unique_lock<std::mutex> lock(work.mutex);
    for (;;)
    {
        // The shortest budget left among the pieces still waited for.
        std::chrono::nanoseconds least = std::chrono::nanoseconds::max();
        for (const VirtualClockWork::Piece& p : work.pending)
            if (p.left.count() > 0)
                least = std::min(least, p.left);
        if (least == std::chrono::nanoseconds::max())
            return work.pending.empty();
        const auto start = std::chrono::steady_clock::now();
        work.ended.wait_for(lock, least);
        const auto waited = std::chrono::steady_clock::now() - start;
        // Every piece still pending was waited for all that time.
        for (VirtualClockWork::Piece& p : work.pending)
            p.left = p.left > waited ? p.left - std::chrono::duration_cast<std::chrono::nanoseconds>(waited)
                                     : std::chrono::nanoseconds(0);
    }
}

void HostRunLoopOnce(HostApplicationDelegate& delegate)
{
    HostState& s = State();
    PollEvents(delegate);
    if (HostIsQuitRequested())
    {
        s.lifecycle.Terminate(delegate);
        return;
    }
    // The deferred calls include the engine's start; a signal during it ends the run before a frame.
    const int ran = HostDrainDeferredCalls();
    // Answers of other threads that this turn's calls are waiting on join the queue for the next turn.
    if (gVirtualClock.load())
        HostWaitForVirtualClockWork();
    if (HostIsQuitRequested())
    {
        s.lifecycle.Terminate(delegate);
        return;
    }
    if (TickDisplayLink() || ran > 0 || !s.deferred.empty())
        return;
    // Nothing due: wait for the kit's next event rather than spin.
    SDL_WaitEventTimeout(nullptr, 4);
}

void HostRunApplication(HostApplicationDelegate& delegate)
{
    HostState& s = State();
    delegate.applicationDidFinishLaunching();
    HostPostNotification(kHostDidFinishLaunchingNotification, nullptr);
    // A signal that came while launching (a long start-up) is honoured now, before the application
    // becomes active and starts the engine's graphics.
    if (gQuitSignal != 0)
    {
        gQuitRequested.store(true);
        s.lifecycle.Terminate(delegate);
        return;
    }
    s.lifecycle.Launched(delegate);
    while (!s.lifecycle.IsTerminated())
        HostRunLoopOnce(delegate);
}

void HostRequestQuit()
{
    gQuitRequested.store(true);
}

bool HostIsQuitRequested()
{
    // The signal handler only sets its flag; it becomes the quit request where someone asks.
    if (gQuitSignal != 0)
        gQuitRequested.store(true);
    return gQuitRequested.load();
}

void HostInstallQuitSignals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int HostAddNotificationObserver(const char* name, HostNotificationObserver observer)
{
    HostState& s = State();
    const int token = s.nextObserverToken++;
    s.observers.push_back(HostState::Observer{token, name != nullptr ? name : "", std::move(observer)});
    return token;
}

void HostRemoveNotificationObserver(int token)
{
    HostState& s = State();
    for (size_t i = 0; i < s.observers.size(); ++i)
    {
        if (s.observers[i].token == token)
        {
            s.observers.erase(s.observers.begin() + (long)i);
            return;
        }
    }
}

void HostPostNotification(const char* name, void* object)
{
    if (name == nullptr)
        return;
    // Observers may remove themselves while being called.
    const std::vector<HostState::Observer> observers = State().observers;
    for (const HostState::Observer& observer : observers)
    {
        if (observer.name == name && observer.call)
            observer.call(name, object);
    }
}

bool HostIsOpenableURL(const char* url)
{
    if (url == nullptr)
        return false;
    for (const char* c = url; *c != '\0'; ++c)
    {
        if ((unsigned char)*c < 0x20 || *c == 0x7F)
            return false;
    }
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

bool HostOpenURL(const char* url)
{
    if (!HostIsOpenableURL(url))
    {
        ErrorString(FormatString("OpenURL refused '%s': only http and https URLs are opened",
                                 url != nullptr ? url : "")
                        .c_str());
        return false;
    }
    if (State().headless || !State().initialized)
    {
        LogString(FormatString("OpenURL (headless, not opened): %s", url).c_str());
        return true;
    }
    if (SDL_OpenURL(url) != 0)
    {
        ErrorString(FormatString("OpenURL could not open '%s': %s", url, SDL_GetError()).c_str());
        return false;
    }
    return true;
}

bool HostIsScreenSaverEnabled()
{
    return SDL_IsScreenSaverEnabled() == SDL_TRUE;
}

void HostSetScreenSaverEnabled(bool enabled)
{
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

std::string HostGetMachineName()
{
    struct utsname name;
    if (uname(&name) != 0)
        return std::string();
    return name.machine;
}

std::string HostGetMachineId()
{
    std::ifstream file("/etc/machine-id");
    std::string id;
    if (file)
        std::getline(file, id);
    return id;
}
