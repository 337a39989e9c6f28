// ScreenManager: the pending request and how it is applied, orientation settings and cursor flags.
#include <gtest/gtest.h>

#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Tests/SettingsTestFixture.h"

using SettingsTests::ContextSlot;
using SettingsTests::SettingsFixture;

namespace
{
// Records what the apply step hands to the platform.
class RecordingScreen : public ScreenManager
{
public:
    // Only records the call. The base is not invoked, so the screen keeps its old size and a
    // second apply starts from the same current values.
    void SetResolutionImmediate(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate) override
    {
        ++calls;
        lastWidth = width;
        lastHeight = height;
        lastFullscreen = fullscreen;
        lastRefreshRate = refreshRate;
    }
    void GetCurrentResolution(int32_t& width, int32_t& height, int32_t& refreshRate) const override
    {
        width = GetWidth();
        height = GetHeight();
        // The base class reports a refresh rate of 0. Using 60 here makes it visible when a
        // missing rate was filled in from the current resolution.
        refreshRate = 60;
    }
    void SetCursorLocked(bool locked) override { lockedCalls.push_back(locked); }
    // Sets the flag directly, so a test can start in fullscreen without going through a request.
    void SetFullscreenState(bool value) { m_IsFullscreen = value; }

    int calls = 0;
    int32_t lastWidth = 0, lastHeight = 0, lastRefreshRate = 0;
    bool lastFullscreen = false;
    std::vector<bool> lockedCalls;
};

class ScreenManagerTest : public ::testing::Test
{
protected:
    // The host size is global. The tests here count on 1280 x 720, so it is restored after each of
    // them.
    void TearDown() override { SetHostScreenSize(1280, 720); }
};
} // namespace

TEST_F(ScreenManagerTest, InitialState)
{
    ScreenManager screen;
    EXPECT_EQ(screen.GetWidth(), 1280);
    EXPECT_EQ(screen.GetHeight(), 720);
    EXPECT_FALSE(screen.IsFullScreen());
    EXPECT_TRUE(screen.GetAllowCursorLock());
    EXPECT_FALSE(screen.GetCursorInsideWindow());
    EXPECT_EQ(screen.GetAllowedOrientations(), 0u);
    EXPECT_EQ(screen.GetScreenOrientation(), 1);
    EXPECT_EQ(screen.GetRequestedOrientation(), 0);
    EXPECT_EQ(screen.GetDPI(), 0.0f);
    EXPECT_FALSE(screen.IsStereoscopic());
    EXPECT_TRUE(screen.IsCursorVisible());
    EXPECT_FALSE(screen.IsCursorLocked());
    // The odd starting rate shows that the call really writes its 0, rather than leaving the
    // variable untouched.
    int32_t w = 0, h = 0, rate = -5;
    screen.GetCurrentResolution(w, h, rate);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(rate, 0);
}

TEST_F(ScreenManagerTest, HostScreenSizeIsSettable)
{
    // Set before the manager is made, so the new manager has to report this size.
    SetHostScreenSize(800, 600);
    ScreenManager screen;
    EXPECT_EQ(screen.GetWidth(), 800);
    EXPECT_EQ(screen.GetHeight(), 600);
}

TEST_F(ScreenManagerTest, NothingRequestedAppliesNothing)
{
    RecordingScreen screen;
    EXPECT_FALSE(screen.ApplyRequestedResolution());
    // -1 marks a field as not requested. With all four missing there is nothing to apply, just as
    // if no request had been made.
    screen.RequestResolution(-1, -1, -1, -1);
    EXPECT_FALSE(screen.ApplyRequestedResolution());
    EXPECT_EQ(screen.calls, 0);
}

TEST_F(ScreenManagerTest, MissingRequestFieldsKeepCurrentValues)
{
    // The request, followed by the values that should reach SetResolutionImmediate.
    struct Case
    {
        int32_t width, height, fullscreen, rate;
        int32_t expectedWidth, expectedHeight;
        bool expectedFullscreen;
        int32_t expectedRate;
    };
    // A -1 takes the current value: 1280, 720, fullscreen on, 60. So a lone width of 640 gives 640
    // x 720 at 60, still fullscreen. In the fullscreen field only 1 means on; both 0 and 2 turn it
    // off.
    const Case cases[] = {
        {640, -1, -1, -1, 640, 720, true, 60}, {-1, 480, -1, -1, 1280, 480, true, 60},
        {-1, -1, 0, -1, 1280, 720, false, 60}, {-1, -1, 2, -1, 1280, 720, false, 60},
        {-1, -1, 1, 30, 1280, 720, true, 30},  {320, 240, 0, 75, 320, 240, false, 75},
    };
    for (const Case& c : cases)
    {
        RecordingScreen screen;
        // Starting in fullscreen makes a kept value differ from a requested 0.
        screen.SetFullscreenState(true);
        screen.RequestResolution(c.width, c.height, c.fullscreen, c.rate);
        EXPECT_TRUE(screen.ApplyRequestedResolution());
        EXPECT_EQ(screen.calls, 1);
        EXPECT_EQ(screen.lastWidth, c.expectedWidth);
        EXPECT_EQ(screen.lastHeight, c.expectedHeight);
        EXPECT_EQ(screen.lastFullscreen, c.expectedFullscreen);
        EXPECT_EQ(screen.lastRefreshRate, c.expectedRate);
        // The request is consumed.
        EXPECT_FALSE(screen.ApplyRequestedResolution());
        EXPECT_EQ(screen.calls, 1);
    }
}

TEST_F(ScreenManagerTest, SecondRequestReplacesFirst)
{
    RecordingScreen screen;
    screen.RequestResolution(640, 480, 1, 30);
    // The new request does not merge with the old one. The height of 480, fullscreen and the rate
    // of 30 are forgotten, and the fields left at -1 fall back to the current 720, windowed and
    // 60.
    screen.RequestResolution(800, -1, -1, -1);
    EXPECT_TRUE(screen.ApplyRequestedResolution());
    EXPECT_EQ(screen.lastWidth, 800);
    EXPECT_EQ(screen.lastHeight, 720);
    EXPECT_FALSE(screen.lastFullscreen);
    EXPECT_EQ(screen.lastRefreshRate, 60);
}

TEST_F(ScreenManagerTest, AllowedOrientationToggleAsksHostEachTime)
{
    ScreenManager screen;
    // One bit is already set, so the toggling below also has to leave the other bits of the mask
    // alone.
    screen.SetAllowedOrientation(kAllowPortrait, true);
    const uint32_t before = screen.GetAllowedOrientations();
    // The counter is global, so the test compares differences and not absolute counts.
    const int32_t attempts = GetRotationAttemptCount();
    screen.SetAllowedOrientation(8, true);
    EXPECT_EQ(screen.GetAllowedOrientations(), before | 8u);
    screen.SetAllowedOrientation(8, false);
    EXPECT_EQ(screen.GetAllowedOrientations(), before);
    EXPECT_EQ(GetRotationAttemptCount(), attempts + 2);
}

TEST_F(ScreenManagerTest, RequestedOrientationFromSettingsCodes)
{
    // Indexed by settings code. The last two are crossed: code 2 becomes orientation 4 and code 3
    // becomes orientation 3.
    const int32_t expected[] = {1, 2, 4, 3};
    for (int32_t code = 0; code < 4; ++code)
    {
        ScreenManager screen;
        screen.SetRequestedOrientationFromSettings(code);
        EXPECT_EQ(screen.GetRequestedOrientation(), expected[code]);
    }
    for (int32_t code : {4, 7, -1})
    {
        ScreenManager screen;
        // A known value is requested first, so that codes outside 0..3 can be seen to leave it in
        // place.
        screen.SetRequestedOrientation(3);
        screen.SetRequestedOrientationFromSettings(code);
        EXPECT_EQ(screen.GetRequestedOrientation(), 3);
    }
}

TEST_F(ScreenManagerTest, CursorLockDisallowedUnlocks)
{
    RecordingScreen screen;
    // Allowing the lock never locks by itself; only forbidding it calls SetCursorLocked, once and
    // with false.
    screen.SetAllowCursorLock(true);
    EXPECT_TRUE(screen.lockedCalls.empty());
    screen.SetAllowCursorLock(false);
    EXPECT_FALSE(screen.GetAllowCursorLock());
    // Guards the index access on the next line.
    ASSERT_EQ(screen.lockedCalls.size(), 1u);
    EXPECT_FALSE(screen.lockedCalls[0]);
}

TEST_F(ScreenManagerTest, CursorInsideWindowIsStored)
{
    ScreenManager screen;
    screen.SetCursorInsideWindow(true);
    EXPECT_TRUE(screen.GetCursorInsideWindow());
    screen.SetScreenOrientation(3);
    EXPECT_EQ(screen.GetScreenOrientation(), 3);
}

TEST_F(ScreenManagerTest, CreateAndDelete)
{
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
    CreateScreenManager();
    ASSERT_NE(GetScreenManagerPtr(), nullptr);
    EXPECT_EQ(&GetScreenManager(), GetScreenManagerPtr());
    DeleteScreenManager();
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
    // Deleting when no manager exists must be harmless.
    DeleteScreenManager();
}

// Uses the settings fixture instead of ScreenManagerTest because ApplyOrientationSettings reads a
// PlayerSettings object, which needs the object system and a context slot.
class ScreenOrientationSettingsTest : public SettingsFixture
{
};

TEST_F(ScreenOrientationSettingsTest, ApplyOrientationSettingsCopiesAutoRotation)
{
    PlayerSettings* settings = Produce<PlayerSettings>();
    ASSERT_NE(settings, nullptr);
    ContextSlot(PlayerSettings::kManagerContextSlot) = settings;
    settings->allowedAutorotateToPortrait = true;
    settings->allowedAutorotateToPortraitUpsideDown = false;
    settings->allowedAutorotateToLandscapeRight = true;
    settings->allowedAutorotateToLandscapeLeft = false;
    ScreenManager screen;
    // Allowed beforehand although the settings forbid it, so the apply step has to clear bits as
    // well as set them.
    screen.SetAllowedOrientation(kAllowPortraitUpsideDown, true);
    const int32_t attempts = GetRotationAttemptCount();
    screen.ApplyOrientationSettings();
    EXPECT_EQ(screen.GetAllowedOrientations(), (uint32_t)(kAllowPortrait | kAllowLandscapeRight));
    // One attempt for each of the four orientation flags, including those whose bit did not
    // change.
    EXPECT_EQ(GetRotationAttemptCount(), attempts + 4);
}
