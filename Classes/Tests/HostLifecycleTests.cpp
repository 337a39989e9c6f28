#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Host/Host.h"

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
