#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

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

// A signal during a long start-up ends the run where the start can stop, before any frame is drawn.
TEST(HostLifecycleTests, ASignalDuringStartUpEndsTheRunBeforeAnyFrame)
{
    HostShutdown();
    HostConfig config;
    config.batchmode = true;
    config.windowWidth = config.windowHeight = 64;
    if (!HostInitialize(config))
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
        HostShutdown();
        ASSERT_TRUE(HostInitialize(config));
        SignallingDelegate delegate(c.whileLaunching);
        HostRunApplication(delegate);
        EXPECT_EQ(delegate.calls, c.calls) << "signal while launching: " << c.whileLaunching;
        EXPECT_EQ(delegate.ticks, 0) << "signal while launching: " << c.whileLaunching;
    }
    HostShutdown();
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
}
} // namespace HostLifecycleTesting
