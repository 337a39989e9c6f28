#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "Platform/Host/Host.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace HostLifecycleTesting
{
namespace
{
class RecordingDelegate : public HostApplicationDelegate
{
public:
    void applicationDidFinishLaunching() override { calls.push_back("launched"); }
    void applicationDidBecomeActive() override { calls.push_back("active"); }
    void applicationWillResignActive() override { calls.push_back("resign"); }
    void applicationDidEnterBackground() override { calls.push_back("background"); }
    void applicationWillEnterForeground() override { calls.push_back("foreground"); }
    void applicationWillTerminate() override { calls.push_back("terminate"); }
    std::vector<std::string> calls;
};
using Calls = std::vector<std::string>;
} // namespace

// Window events become the kit's callbacks only on a change of state.
TEST(HostLifecycleTests, CallbacksOnlyOnAChangeOfState)
{
    RecordingDelegate d;
    HostLifecycle lifecycle;
    lifecycle.Reset(false);
    lifecycle.Launched(d);
    lifecycle.FocusGained(d);
    lifecycle.FocusLost(d);
    lifecycle.FocusLost(d);
    lifecycle.FocusGained(d);
    EXPECT_EQ(d.calls, (Calls{"active", "resign", "active"}));

    d.calls.clear();
    lifecycle.Minimized(d);
    lifecycle.Minimized(d);
    // No focus while minimised; the restore brings the foreground, then the activation.
    lifecycle.FocusGained(d);
    lifecycle.Restored(d);
    lifecycle.Restored(d);
    EXPECT_EQ(d.calls, (Calls{"resign", "background", "foreground", "active"}));

    // Focus lost before the minimise: one resign only.
    d.calls.clear();
    lifecycle.FocusLost(d);
    lifecycle.Minimized(d);
    lifecycle.Restored(d);
    EXPECT_EQ(d.calls, (Calls{"resign", "background", "foreground", "active"}));

    d.calls.clear();
    lifecycle.Terminate(d);
    lifecycle.Terminate(d);
    lifecycle.FocusLost(d);
    lifecycle.FocusGained(d);
    EXPECT_EQ(d.calls, (Calls{"terminate"}));
}

// A turn on the virtual clock waits for work of other threads until it answers; a piece that never
// answers is waited for at most its budget in all, so it slows one turn and no later one.
TEST(HostVirtualClockWorkTests, EachPieceIsWaitedForAtMostItsBudgetInAll)
{
    EXPECT_TRUE(HostWaitForVirtualClockWork());
    const int answers = HostBeginVirtualClockWork(std::chrono::seconds(60));
    std::thread worker(
        [answers]()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            HostEndVirtualClockWork(answers);
        });
    EXPECT_TRUE(HostWaitForVirtualClockWork());
    EXPECT_EQ(0, HostPendingVirtualClockWork());
    worker.join();

    const int silent = HostBeginVirtualClockWork(std::chrono::milliseconds(100));
    const int later = HostBeginVirtualClockWork(std::chrono::seconds(60));
    EXPECT_EQ(2, HostVirtualClockWorkWaitedFor());
    std::thread late(
        [later]()
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            HostEndVirtualClockWork(later);
        });
    // The silent piece's budget goes while the other is waited for too; the wait ends with the other.
    EXPECT_FALSE(HostWaitForVirtualClockWork());
    late.join();
    EXPECT_EQ(1, HostPendingVirtualClockWork());
    EXPECT_EQ(0, HostVirtualClockWorkWaitedFor());
    // Spent: later turns do not wait for it.
    EXPECT_FALSE(HostWaitForVirtualClockWork());
    HostEndVirtualClockWork(silent);
    EXPECT_EQ(0, HostPendingVirtualClockWork());
    EXPECT_TRUE(HostWaitForVirtualClockWork());
}

// Headless runs are activated once and never resign.
TEST(HostLifecycleTests, HeadlessNeverResigns)
{
    RecordingDelegate d;
    HostLifecycle lifecycle;
    lifecycle.Reset(true);
    lifecycle.Launched(d);
    lifecycle.Launched(d);
    lifecycle.FocusLost(d);
    lifecycle.Minimized(d);
    lifecycle.Restored(d);
    lifecycle.Terminate(d);
    EXPECT_EQ(d.calls, (Calls{"active", "terminate"}));
}

namespace
{
// A delegate that raises the quit signal at one step of the start: while launching, or in the start
// the activation defers (where the engine's graphics start). The display link counts its ticks.
class SignallingDelegate : public RecordingDelegate
{
public:
    explicit SignallingDelegate(bool whileLaunching) : m_WhileLaunching(whileLaunching) {}
    void applicationDidFinishLaunching() override
    {
        RecordingDelegate::applicationDidFinishLaunching();
        if (m_WhileLaunching)
            raise(SIGTERM);
    }
    void applicationDidBecomeActive() override
    {
        RecordingDelegate::applicationDidBecomeActive();
        HostPerformDeferred(
            [this]
            {
                calls.push_back("start");
                HostSetDisplayLink(&m_Link);
                if (!m_WhileLaunching)
                    raise(SIGTERM);
            });
    }
    void applicationWillTerminate() override
    {
        RecordingDelegate::applicationWillTerminate();
        HostSetDisplayLink(nullptr);
    }
    int ticks = 0;

private:
    bool m_WhileLaunching;
    HostDisplayLink m_Link{[this] { ++ticks; }};
};
} // namespace

namespace
{
HostConfig SmallHeadlessConfig()
{
    HostConfig config;
    config.batchmode = true;
    config.windowWidth = config.windowHeight = 64;
    return config;
}

bool RestartHost(const HostConfig& config)
{
    HostShutdown();
    return HostInitialize(config);
}
} // namespace

// A signal during a long start-up ends the run where the start can stop, before any frame is drawn.
TEST(HostLifecycleTests, ASignalDuringStartUpEndsTheRunBeforeAnyFrame)
{
    const HostConfig config = SmallHeadlessConfig();
    if (!RestartHost(config))
        GTEST_SKIP() << "no offscreen SDL video on this machine";
    HostInstallQuitSignals();
    const struct
    {
        bool whileLaunching;
        Calls calls;
    } cases[] = {
        {true, {"launched", "terminate"}},
        {false, {"launched", "active", "start", "terminate"}},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(RestartHost(config));
        SignallingDelegate delegate(c.whileLaunching);
        HostRunApplication(delegate);
        EXPECT_EQ(delegate.calls, c.calls) << "signal while launching: " << c.whileLaunching;
        EXPECT_EQ(delegate.ticks, 0) << "signal while launching: " << c.whileLaunching;
    }
    HostShutdown();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}
// A GLES context made current on a thread the host did not start (the render thread) leaves none of
// SDL's memory behind once that thread ends.
namespace
{
// SDL's live blocks, counted through its memory functions while a test holds them.
std::atomic<long> gLiveBlocks{0};
SDL_malloc_func gMalloc;
SDL_calloc_func gCalloc;
SDL_realloc_func gRealloc;
SDL_free_func gFree;

void* CountedMalloc(size_t size)
{
    void* block = gMalloc(size);
    if (block != nullptr)
        ++gLiveBlocks;
    return block;
}
void* CountedCalloc(size_t count, size_t size)
{
    void* block = gCalloc(count, size);
    if (block != nullptr)
        ++gLiveBlocks;
    return block;
}
void* CountedRealloc(void* old, size_t size)
{
    void* block = gRealloc(old, size);
    if (old == nullptr && block != nullptr)
        ++gLiveBlocks;
    return block;
}
void CountedFree(void* block)
{
    if (block != nullptr)
        --gLiveBlocks;
    gFree(block);
}

// The counting functions call through to SDL's own, so blocks from before and after still match.
struct CountSDLBlocks
{
    CountSDLBlocks()
    {
        SDL_GetMemoryFunctions(&gMalloc, &gCalloc, &gRealloc, &gFree);
        SDL_SetMemoryFunctions(CountedMalloc, CountedCalloc, CountedRealloc, CountedFree);
    }
    ~CountSDLBlocks() { SDL_SetMemoryFunctions(gMalloc, gCalloc, gRealloc, gFree); }
};

} // namespace

TEST(HostThreadContextTests, AThreadThatMadeAContextCurrentLeavesNoSDLMemoryWhenItEnds)
{
    if (!RestartHost(SmallHeadlessConfig()))
        GTEST_SKIP() << "no offscreen SDL video on this machine";
    HostGLContext context = HostCreateGLESContext(3, nullptr);
    if (context == nullptr)
    {
        HostShutdown();
        GTEST_SKIP() << "no OpenGL ES 3 context on this machine";
    }
    long leftBehind = 0;
    bool made = false;
    {
        CountSDLBlocks counting;
        const long before = gLiveBlocks.load();
        std::thread render(
            [&]
            {
                made = HostMakeGLESContextCurrent(context);
                HostMakeGLESContextCurrent(nullptr);
            });
        render.join();
        leftBehind = gLiveBlocks.load() - before;
    }
    HostDeleteGLESContext(context);
    HostShutdown();
    EXPECT_TRUE(made);
    EXPECT_EQ(leftBehind, 0) << "SDL blocks still held for the ended thread";
}
} // namespace HostLifecycleTesting
