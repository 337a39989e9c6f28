// The delegate's lifecycle on a player that runs frames (the object model's loop fixture): pause,
// resume and the focus and pause messages, the once-only start, the quit inside a frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Classes/PlatformLayer.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/UI/VexelView.h"
#include "Classes/UI/VexelViewControllerBase.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"

namespace
{
using PlayerLoopTests::Count;
using PlayerLoopTests::Log;
using PlayerLoopTests::LoopBehaviour;
using PlayerLoopTests::PlayerLoopFixture;
using PlayerLoopTests::Strings;

void RecordPause(Object*, int32_t, MessageData& data)
{
    Log().push_back(data.GetData<bool>() ? "OnApplicationPause(true)" : "OnApplicationPause(false)");
}

size_t IndexOf(const Strings& log, const std::string& entry)
{
    for (size_t i = 0; i < log.size(); ++i)
    {
        if (log[i] == entry)
            return i;
    }
    return log.size();
}

class LifecycleTest : public PlayerLoopFixture
{
protected:
    void RegisterHandlers() override
    {
        PlayerLoopFixture::RegisterHandlers();
        RegisterMessageHandler(LoopBehaviour::kClassID, kOnApplicationPause, &RecordPause, 0);
    }
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        ResetPlatformLayerFlags();
        ResetScreenState();
        HostDiscardDeferredCalls();
        SetHostRunSettings(HostRunSettings());
        GetPlayerLoopServices().dispatchPendingEvents = &IOSPlayerDispatchPendingEvents;
    }
    void TearDown() override
    {
        HostDiscardDeferredCalls();
        m_Controller.reset();
        DisplayManager::Destroy();
        ResetPlatformLayerFlags();
        PlayerLoopFixture::TearDown();
    }
    VexelAppController& MakeController()
    {
        m_Controller.reset(new VexelAppController());
        m_Controller->createWindowAndViews();
        return *m_Controller;
    }
    std::unique_ptr<VexelAppController> m_Controller;
};
} // namespace

// Activations before the start has run schedule it once; a resign before the game UI exists only
// marks the application inactive.
TEST_F(LifecycleTest, RepeatedActivationSchedulesTheStartOnce)
{
    VexelAppController& app = MakeController();
    app.applicationDidBecomeActive();
    app.applicationWillResignActive();
    EXPECT_TRUE(GetPlatformLayerFlags().applicationInactive);
    EXPECT_FALSE(IOSPlayerIsPaused());
    app.applicationDidBecomeActive();
    app.applicationDidBecomeActive();
    EXPECT_FALSE(GetPlatformLayerFlags().applicationInactive);
    EXPECT_TRUE(GetPlatformLayerFlags().startScheduled);
    EXPECT_EQ(HostPendingDeferredCalls(), 1);
    EXPECT_EQ(app.startVexelRuns(), 0);
    EXPECT_EQ(Count(Log(), "OnApplicationFocus(true)"), 0);
}

// Resign: focus off at once, one more frame that delivers the pause, then paused under a snapshot.
// Becoming active: snapshot gone, running, focus on at once, the resume in the next frame.
TEST_F(LifecycleTest, ResignAndBecomeActivePauseAndResumeWithTheFocusMessages)
{
    VexelAppController& app = MakeController();
    GetPlatformLayerFlags().gameUIShown = true;
    ASSERT_NE(app.rootView(), nullptr);

    Log().clear();
    const long framesBefore = GetRenderedMainDisplayFrames();
    app.applicationWillResignActive();
    const Strings resign = Log();
    EXPECT_LT(IndexOf(resign, "OnApplicationFocus(false)"), IndexOf(resign, "OnApplicationPause(true)"));
    EXPECT_LT(IndexOf(resign, "OnApplicationPause(true)"), IndexOf(resign, "Update"));
    EXPECT_EQ(Count(resign, "Update"), 1);
    EXPECT_EQ(GetRenderedMainDisplayFrames(), framesBefore + 1);
    EXPECT_TRUE(IOSPlayerIsPaused());
    EXPECT_TRUE(GetPlatformLayerFlags().applicationInactive);
    ASSERT_NE(app.snapshotView(), nullptr);
    EXPECT_EQ(app.snapshotView()->superview, app.rootView());

    // A second resign neither renders nor leaves the first snapshot behind.
    app.applicationWillResignActive();
    EXPECT_EQ(GetRenderedMainDisplayFrames(), framesBefore + 1);
    EXPECT_EQ(app.rootView()->subviews.size(), 1u);

    Log().clear();
    app.applicationDidBecomeActive();
    EXPECT_EQ(Log(), (Strings{"OnApplicationFocus(true)"}));
    EXPECT_FALSE(IOSPlayerIsPaused());
    EXPECT_EQ(app.snapshotView(), nullptr);
    EXPECT_TRUE(app.rootView()->subviews.empty());
    Refresh();
    EXPECT_EQ(Count(Log(), "OnApplicationPause(false)"), 1);
    Refresh();
    EXPECT_EQ(Count(Log(), "OnApplicationPause(false)"), 1);
}

// A quit asked for during a frame: the frame completes, the player shuts down, the process exits 0.
TEST_F(LifecycleTest, QuitRequestedDuringAFrameExitsWithZeroAfterShutdown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static InputManager* input = m_Input;
            GetPlayerLoopHooks().AfterUpdateHook = [] { input->SetQuitRequested(true); };
            SetProcessExitFunction([](int status) {
                fprintf(stderr, "exit %d, shut down %d\n", status, IsPlayerShutDown() ? 1 : 0);
                std::_Exit(status);
            });
            IOSPlayerLoopStep(false);
            fprintf(stderr, "the frame returned\n");
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "exit 0, shut down 1");
}

// The frame-rate change before the display link exists does nothing; afterwards it sets the interval.
TEST_F(LifecycleTest, FramerateChangeReachesOnlyAnExistingDisplayLink)
{
    IOSAppFramerateChanged(20);
    VexelAppController& app = MakeController();
    IOSAppFramerateChanged(20);
    EXPECT_EQ(app.vexelDisplayLink(), nullptr);
    app.createDisplayLink();
    ASSERT_NE(app.vexelDisplayLink(), nullptr);
    EXPECT_EQ(app.vexelDisplayLink()->GetFrameInterval(), 2);
    IOSAppFramerateChanged(20);
    EXPECT_EQ(app.vexelDisplayLink()->GetFrameInterval(), 3);
    IOSAppFramerateChanged(-1);
    EXPECT_EQ(app.vexelDisplayLink()->GetFrameInterval(), 1);
    HostSetDisplayLink(nullptr);
}

// A tick pauses the link until its queued repaint ran; while inactive the repaint renders nothing.
TEST_F(LifecycleTest, DisplayLinkTickQueuesOneRepaint)
{
    VexelAppController& app = MakeController();
    GetPlatformLayerFlags().gameUIShown = true;
    app.createDisplayLink();
    HostDisplayLink* link = app.vexelDisplayLink();
    const long before = GetRenderedMainDisplayFrames();
    link->Fire();
    EXPECT_TRUE(link->IsPaused());
    EXPECT_EQ(HostPendingDeferredCalls(), 1);
    HostDrainDeferredCalls();
    EXPECT_FALSE(link->IsPaused());
    EXPECT_EQ(GetRenderedMainDisplayFrames(), before + 1);

    GetPlatformLayerFlags().applicationInactive = true;
    link->Fire();
    HostDrainDeferredCalls();
    EXPECT_FALSE(link->IsPaused());
    EXPECT_EQ(GetRenderedMainDisplayFrames(), before + 1);
    HostSetDisplayLink(nullptr);
}

// Screens the manager does not know answer 0 and null and change nothing.
TEST_F(LifecycleTest, UnregisteredDisplayHandlesAnswerNothing)
{
    MakeController();
    int stranger = 0;
    const void* handles[] = {nullptr, &stranger};
    for (const void* handle : handles)
    {
        EXPECT_FALSE(IsDisplayAvailable(handle));
        int32_t width = -1, height = -1;
        GetDisplaySurfaceSize(handle, &width, &height);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        RenderSurfaceBase* color = reinterpret_cast<RenderSurfaceBase*>(1);
        RenderSurfaceBase* depth = reinterpret_cast<RenderSurfaceBase*>(1);
        GetDisplayRenderingBuffers(handle, &color, &depth);
        EXPECT_EQ(color, nullptr);
        EXPECT_EQ(depth, nullptr);
        SetDisplayRenderingResolution(handle, 100, 100);
    }
    EXPECT_EQ(GetDisplayCount(), 1);
    EXPECT_TRUE(IsDisplayAvailable(GetMainHostScreen()));
    // A screen that goes away is no longer followed.
    HostScreen external = {1};
    HostPostNotification("UIScreenDidConnectNotification", &external);
    EXPECT_EQ(GetDisplayCount(), 2);
    HostPostNotification("UIScreenDidDisconnectNotification", &external);
    HostPostNotification("UIScreenDidDisconnectNotification", &external);
    EXPECT_EQ(GetDisplayCount(), 1);
    EXPECT_FALSE(IsDisplayAvailable(&external));
}

// Without auto-rotation the root controller follows the requested orientation: the fixed controller
// reports its orientation when it appears; asking again for the one shown changes nothing. (The
// host's screen is landscape: a portrait request is turned to landscape by the next size report.)
TEST_F(LifecycleTest, RequestedOrientationChoosesTheFixedController)
{
    VexelAppController& app = MakeController();
    std::vector<std::string> appeared;
    const int token =
        HostAddNotificationObserver("kVexelViewWillAppear", [&](const char* name, void*) { appeared.push_back(name); });
    GetScreenState().requestedOrientation = 4;
    app.checkOrientationRequest();
    EXPECT_EQ(app.interfaceOrientation(), 4);
    ASSERT_NE(app.rootViewController(), nullptr);
    EXPECT_EQ(app.rootViewController()->supportedInterfaceOrientations(), 16u);
    EXPECT_EQ(appeared.size(), 1u);
    VexelViewController* shown = app.rootViewController();
    app.checkOrientationRequest();
    EXPECT_EQ(app.rootViewController(), shown);
    EXPECT_EQ(appeared.size(), 1u);
    // Auto-rotation puts the auto-rotating controller in and asks the device to rotate (it never does).
    const int32_t attempts = GetRotationAttemptCount();
    GetScreenState().requestedOrientation = 5;
    app.checkOrientationRequest();
    EXPECT_NE(app.rootViewController(), shown);
    EXPECT_EQ(GetRotationAttemptCount(), attempts + 1);
    HostRemoveNotificationObserver(token);
}
