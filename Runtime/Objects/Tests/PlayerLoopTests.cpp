// The player loop: per-frame and fixed-step counts on a virtual 60 Hz clock, the order of one frame,
// the re-entry guard, the lost-device paths, the GUI's hold on input and the target frame rate.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "Runtime/Core/Threads/MainThreadCallQueue.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"
#include "Tests/Support/LogCapture.h"

using PlayerLoopTests::AdvanceSeconds;
using PlayerLoopTests::Count;
using PlayerLoopTests::Log;
using PlayerLoopTests::PlayerLoopFixture;
using PlayerLoopTests::RecordingAudio;
using PlayerLoopTests::Strings;

namespace
{
class PlayerLoopTest : public PlayerLoopFixture
{
};

// Lives outside the tests because the hook lambdas capture nothing. It keeps its content from one
// test to the next, so a test clears it before use.
std::vector<int32_t> gFixedStepCounts;

TEST_F(PlayerLoopTest, SixtyFramesAt60HzRunSixtyUpdatesAndFiftyFixedSteps)
{
    gFixedStepCounts.clear();
    // fixedStepCount is cleared by the present; the hook after the fixed steps sees it.
    GetPlayerLoopHooks().AfterFixedStepsHook = []
    { gFixedStepCounts.push_back(GetPlayerLoopTimings().fixedStepCount); };
    // These two hooks log by name, so they can be counted against the 50 steps. With at most one
    // step in a frame, both run equally often.
    GetPlayerLoopHooks().FirstFixedStepHook = [] { Log().push_back("FirstFixedStepHook"); };
    GetPlayerLoopHooks().FixedStepStartHook = [] { Log().push_back("FixedStepStartHook"); };

    for (int frame = 0; frame < 60; ++frame)
        Refresh();

    EXPECT_EQ(m_Behaviour->updates, 60);
    EXPECT_EQ(m_Behaviour->lateUpdates, 60);
    // The first frame only counts, the second advances a nominal 0.02 s and the other 58 follow the
    // clock: 0.02 + 58/60 = 0.9867 s, so fixed steps at 0, 0.02, ..., 0.98.
    EXPECT_EQ(m_Behaviour->fixedUpdates, 50);
    EXPECT_EQ(m_Time->GetFrameCount(), 60);
    ASSERT_EQ(gFixedStepCounts.size(), 60u);
    int32_t total = 0, framesWithoutStep = 0;
    // A frame of 1/60 s is shorter than the 0.02 s step, so no frame may hold two steps. 50 steps
    // over 60 frames then leave 10 frames without one.
    for (int32_t count : gFixedStepCounts)
    {
        EXPECT_LE(count, 1);
        total += count;
        framesWithoutStep += count == 0 ? 1 : 0;
    }
    EXPECT_EQ(total, 50);
    EXPECT_EQ(framesWithoutStep, 10);
    EXPECT_EQ(Count(Log(), "FirstFixedStepHook"), 50);
    EXPECT_EQ(Count(Log(), "FixedStepStartHook"), 50);
    EXPECT_EQ(m_Device.CountCalls("PresentFrame"), 60);
    EXPECT_EQ(m_Device.GetDynamicVBOFrameEnds(), 60);
}

TEST_F(PlayerLoopTest, StallIsBoundedByTheMaximumTimestepAndFirstFixedHookRunsOnce)
{
    // Gets past the first two frames, whose time does not follow the clock, so that the stall is
    // measured from normal running.
    for (int frame = 0; frame < 5; ++frame)
        Refresh();
    gFixedStepCounts.clear();
    GetPlayerLoopHooks().AfterFixedStepsHook = []
    { gFixedStepCounts.push_back(GetPlayerLoopTimings().fixedStepCount); };
    GetPlayerLoopHooks().FirstFixedStepHook = [] { Log().push_back("FirstFixedStepHook"); };
    Log().clear();
    const int32_t before = m_Behaviour->fixedUpdates;

    Refresh(2.0);
    // A third of a second at most reaches the game: 16 or 17 steps of 0.02 s, not 100.
    const int32_t steps = m_Behaviour->fixedUpdates - before;
    // 1/3 s divided by 0.02 s is 16.67. Whether 16 or 17 steps fall due depends on how much time
    // was left over after the last step.
    EXPECT_GE(steps, 16);
    EXPECT_LE(steps, 17);
    // One entry for the whole stalled frame: the hook runs after the last step, not after each,
    // and its count must cover all of them.
    ASSERT_EQ(gFixedStepCounts.size(), 1u);
    EXPECT_EQ(gFixedStepCounts[0], steps);
    // Despite 16 or more steps, this hook runs once in the frame.
    EXPECT_EQ(Count(Log(), "FirstFixedStepHook"), 1);
    // Five frames before the stall and one for it: the missed time is made up with fixed steps,
    // not with extra updates.
    EXPECT_EQ(m_Behaviour->updates, 6);
}

// One recorder per hook entry, so that the log names the entry that ran.
constexpr const char* kHookNames[] = {"FrameStartTextHook",      "TimeScaleZeroHook",
                                      "FrameStartHook",          "FixedStepStartHook",
                                      "FirstFixedStepHook",      "AfterFixedBehavioursHook",
                                      "FixedPhysicsHook",        "AfterFixedPhysicsHook",
                                      "AfterFixedStepsHook",     "GUIEventsHook",
                                      "BeforeUpdateHook",        "AfterUpdateHook",
                                      "BeforeNetworkUpdateHook", "BeforeNetworkUpdateSecondHook",
                                      "AfterLateUpdateHook",     "AfterAudioUpdateHook",
                                      "AfterRendererFlushHook",  "PreRenderHook",
                                      "GUIRepaintHook"};
// Must keep the same order as kHookNames, because RecordHook<N> takes its name from index N there
// and is installed in member N here. The assertions below check the sizes only, so two swapped
// entries would compile and log the wrong names.
constexpr PlayerLoopHooks::Hook PlayerLoopHooks::*kHookMembers[] = {
    &PlayerLoopHooks::FrameStartTextHook,      &PlayerLoopHooks::TimeScaleZeroHook,
    &PlayerLoopHooks::FrameStartHook,          &PlayerLoopHooks::FixedStepStartHook,
    &PlayerLoopHooks::FirstFixedStepHook,      &PlayerLoopHooks::AfterFixedBehavioursHook,
    &PlayerLoopHooks::FixedPhysicsHook,        &PlayerLoopHooks::AfterFixedPhysicsHook,
    &PlayerLoopHooks::AfterFixedStepsHook,     &PlayerLoopHooks::GUIEventsHook,
    &PlayerLoopHooks::BeforeUpdateHook,        &PlayerLoopHooks::AfterUpdateHook,
    &PlayerLoopHooks::BeforeNetworkUpdateHook, &PlayerLoopHooks::BeforeNetworkUpdateSecondHook,
    &PlayerLoopHooks::AfterLateUpdateHook,     &PlayerLoopHooks::AfterAudioUpdateHook,
    &PlayerLoopHooks::AfterRendererFlushHook,  &PlayerLoopHooks::PreRenderHook,
    &PlayerLoopHooks::GUIRepaintHook};
static_assert(std::size(kHookNames) == std::size(kHookMembers));
// Compares the struct's size with the number of listed members. A hook added to PlayerLoopHooks
// but not to the two tables therefore stops the build instead of going unrecorded.
static_assert(sizeof(PlayerLoopHooks) == std::size(kHookMembers) * sizeof(PlayerLoopHooks::Hook),
              "every hook entry has a recorder");

// A hook receives no arguments and so cannot be told which entry it is. The index is a template
// parameter instead, which gives each entry a function of its own.
template <size_t N> void RecordHook()
{
    Log().push_back(kHookNames[N]);
}
// The fold over the comma operator assigns one recorder for each index in the sequence. It
// overwrites whatever hooks were set before.
template <size_t... N> void InstallHookRecorders(std::index_sequence<N...>)
{
    ((GetPlayerLoopHooks().*kHookMembers[N] = &RecordHook<N>), ...);
}

// Services that take arguments log them too, so the order test also checks the values the loop
// passes. The fixture's TearDown puts back an empty service table.
void InstallServiceRecorders()
{
    PlayerLoopServices& s = GetPlayerLoopServices();
    s.updateWebStreams = [] { Log().push_back("updateWebStreams"); };
    s.preloadUpdateOnMainThread = [] { Log().push_back("preloadUpdateOnMainThread"); };
    s.updateVisibilityHistory = [] { Log().push_back("updateVisibilityHistory"); };
    s.ageTempBuffers = [](int32_t age) { Log().push_back("ageTempBuffers(" + std::to_string(age) + ")"); };
    s.dispatchPendingEvents = [] { Log().push_back("dispatchPendingEvents"); };
    s.doSendMouseEvents = [](int32_t arg)
    { Log().push_back("doSendMouseEvents(" + std::to_string(arg) + ")"); };
    s.plexoStaticUpdate = [] { Log().push_back("plexoStaticUpdate"); };
    s.updateSubstanceSystem = [](bool wait)
    { Log().push_back(wait ? "updateSubstanceSystem(true)" : "updateSubstanceSystem(false)"); };
    s.flushPendingRendererUpdates = [] { Log().push_back("flushPendingRendererUpdates"); };
    // Only whether the context is null goes into the log, since a pointer's value would differ
    // from run to run.
    s.updateSkinnedMeshes = [](int32_t pass, void* context)
    { Log().push_back("updateSkinnedMeshes(" + std::to_string(pass) + (context ? ",context)" : ",null)")); };
    s.dispatchQueuedSendMessages = [] { Log().push_back("dispatchQueuedSendMessages"); };
    s.renderOffscreenCameras = [] { Log().push_back("renderOffscreenCameras"); };
    s.renderCameras = [](bool stereo)
    { Log().push_back(stereo ? "renderCameras(true)" : "renderCameras(false)"); };
    s.clearSceneIntermediateRenderers = [] { Log().push_back("clearSceneIntermediateRenderers"); };
    s.processPendingShaderCleanup = [] { Log().push_back("processPendingShaderCleanup"); };
    s.deliverGameCenterCallbacks = [] { Log().push_back("deliverGameCenterCallbacks"); };
    s.collectManagedGarbage = [] { Log().push_back("collectManagedGarbage"); };
}

// The user data is no real pointer but a small integer cast to one, which the log entry prints.
void RecordDelayed(Object*, void* userData)
{
    Log().push_back("Delayed(" + std::to_string((int32_t)(intptr_t)userData) + ")");
}

class LoggingMainThreadCall : public MainThreadCall
{
public:
    void Execute() override { Log().push_back("MainThreadCall"); }
};

TEST_F(PlayerLoopTest, OneFrameRunsEveryStepInItsOrder)
{
    RecordingAudio audio;
    SetIAudio(&audio);
    m_BuildSettings->usesOnMouseEvents = true;
    // Starts with sRGB writing on, so that the log shows it being switched off before the GUI
    // repaint and back on after it.
    m_Device.SetSRGBWrite(true);
    // Two frames settle the clock (0 s, then a nominal 0.02 s); 25 ms later one fixed step is due.
    Refresh();
    Refresh();
    InstallHookRecorders(std::make_index_sequence<std::size(kHookMembers)>());
    InstallServiceRecorders();
    // Each call carries its own mode as user data, so Delayed(4) in the log names the mode that
    // ran. The frame call must come due again within the same frame, since the expected order has
    // Delayed(2) both after Update and after LateUpdate.
    for (int32_t mode :
         {DelayedCallBeforeFixedSteps, DelayedCallFixedStep, DelayedCallFrame, DelayedCallEndOfFrame})
        GetDelayedCallManager().Schedule(&RecordDelayed, m_Behaviour->GetInstanceID(), (void*)(intptr_t)mode,
                                         nullptr, mode, 0.0f, 0.000001f);
    QueueMainThreadCall(new LoggingMainThreadCall);
    // Drops what the two settling frames and the set-up wrote, so the log holds exactly one frame.
    Log().clear();

    // Game time goes from 0.02 s to 0.045 s. The step at 0.04 s falls due and the one at 0.06 s
    // does not, so the fixed-step block appears once.
    Refresh(0.025);

    // Device calls, hooks, services, audio and behaviours share this one log, which fixes their
    // order relative to each other. TimeScaleZeroHook has a recorder too but is absent, because
    // time is running. A step added to the loop needs its entry here at the exact place.
    const Strings expected = {
        "IsValidState",
        "GetFrameStatsResetTiming",
        "updateWebStreams",
        "preloadUpdateOnMainThread",
        "updateVisibilityHistory",
        "ageTempBuffers(15)",
        "FrameStartTextHook",
        "Delayed(4)",
        "dispatchPendingEvents",
        "MainThreadCall",
        "FrameStartHook",
        "FixedStepStartHook",
        "FirstFixedStepHook",
        "Audio.FixedUpdate",
        "FixedUpdate",
        "AfterFixedBehavioursHook",
        "FixedPhysicsHook",
        "AfterFixedPhysicsHook",
        "Delayed(1)",
        "AfterFixedStepsHook",
        "GUIEventsHook",
        "doSendMouseEvents(1)",
        "BeforeUpdateHook",
        "Update",
        "AfterUpdateHook",
        "Delayed(2)",
        "BeforeNetworkUpdateHook",
        "BeforeNetworkUpdateSecondHook",
        "plexoStaticUpdate",
        "LateUpdate",
        "AfterLateUpdateHook",
        "Delayed(2)",
        "Audio.Update",
        "IsValidState",
        "AfterAudioUpdateHook",
        "updateSubstanceSystem(false)",
        "flushPendingRendererUpdates",
        "AfterRendererFlushHook",
        "IsValidState",
        "updateSkinnedMeshes(1,null)",
        "dispatchQueuedSendMessages",
        "IsValidState",
        "Audio.PostLateUpdate",
        "PreRenderHook",
        "IsValidState",
        "renderOffscreenCameras",
        "renderCameras(false)",
        "BeginFrame",
        "GetSRGBWrite",
        "SetSRGBWrite(false)",
        "GUIRepaintHook",
        "SetSRGBWrite(true)",
        "EndAllGeometryJobs",
        "Delayed(32)",
        "EndFrame",
        "SetInvertProjectionMatrix(false)",
        "PresentFrameSynchronous",
        "PresentFrame",
        "clearSceneIntermediateRenderers",
        "processPendingShaderCleanup",
        "deliverGameCenterCallbacks",
        "collectManagedGarbage",
        "EndDynamicVBOFrame",
        "ResetFrameStats",
    };
    EXPECT_EQ(Log(), expected);
    // The present starts every total again.
    const PlayerLoopTimings& timings = GetPlayerLoopTimings();
    EXPECT_EQ(timings.rendering, 0u);
    EXPECT_EQ(timings.fixedStepCount, 0);
}

TEST_F(PlayerLoopTest, WithNothingInstalledAFrameStillRunsTheEngineSteps)
{
    // Takes away the device the fixture installed. Hooks, services and audio were not set either,
    // so each of these must be optional to the loop.
    SetGfxDevice(nullptr);
    Refresh();
    Refresh();
    EXPECT_EQ(m_Behaviour->updates, 2);
    // The first frame runs the step at 0 s and the second, with its nominal 0.02 s, the step at
    // 0.02 s. That makes one fixed step in each frame.
    EXPECT_EQ(m_Behaviour->fixedUpdates, 2);
    EXPECT_EQ(Log(), (Strings{"FixedUpdate", "Update", "LateUpdate", "FixedUpdate", "Update", "LateUpdate"}));
}

TEST_F(PlayerLoopTest, TimeScaleZeroHookOnlyWhenTimeStands)
{
    GetPlayerLoopHooks().TimeScaleZeroHook = [] { Log().push_back("TimeScaleZeroHook"); };
    struct Case
    {
        float scale;
        bool called;
    };
    // The hook is expected at zero and for a value a hair below it, while 0.00001 already counts
    // as running time.
    for (const Case& c :
         {Case{1.0f, false}, Case{0.0f, true}, Case{-0.0000005f, true}, Case{0.00001f, false}})
    {
        m_Time->SetTimeScale(c.scale);
        Log().clear();
        Refresh();
        EXPECT_EQ(Count(Log(), "TimeScaleZeroHook"), c.called ? 1 : 0) << "scale " << c.scale;
    }
}

TEST_F(PlayerLoopTest, ReentryIsRefusedAndTheOuterFrameGoesOn)
{
    // This hook runs in the middle of a frame, so the call inside it reaches the loop while the
    // outer frame is still active.
    GetPlayerLoopHooks().BeforeUpdateHook = [] { PlayerLoop(); };
    LogCapture log;
    Refresh();
    EXPECT_TRUE(log.Contains("PlayerLoop called recursively!"));
    // The refused call reports once, and the rest of the outer frame adds no line of its own.
    EXPECT_EQ(log.Lines().size(), 1u);
    // One update and one present belong to the outer frame. An inner frame that got through would
    // have added its own.
    EXPECT_EQ(m_Behaviour->updates, 1);
    EXPECT_EQ(m_Device.CountCalls("PresentFrame"), 1);

    // The guard is down again after the frame.
    GetPlayerLoopHooks().BeforeUpdateHook = nullptr;
    log.Clear();
    Refresh();
    EXPECT_EQ(m_Behaviour->updates, 2);
    EXPECT_FALSE(log.Contains("recursively"));
}

TEST_F(PlayerLoopTest, LostDeviceAtFrameStartSkipsTheFrameButTimeMoves)
{
    // A normal frame first, so that the counts below show what the lost device changes.
    Refresh();
    m_Device.SetValidState(false);
    // Scripts the device's answer to the next recovery attempt: it fails.
    m_Device.QueueHandleInvalidStateAnswers({false});
    m_Device.ClearCalls();
    Log().clear();
    const int32_t framesBefore = m_Time->GetFrameCount();
    LogCapture log;

    Refresh();
    EXPECT_TRUE(log.Contains("Skipped frame because GfxDevice is in invalid state (device lost)"));
    // The log is the complete record of the skipped frame: the check and one recovery attempt,
    // with no script call, render or present after them.
    EXPECT_EQ(Log(), (Strings{"IsValidState", "HandleInvalidState"}));
    EXPECT_EQ(m_Behaviour->updates, 1);
    // The frame count still goes up, so the time manager is updated before the loop gives up on
    // the frame.
    EXPECT_EQ(m_Time->GetFrameCount(), framesBefore + 1);

    // Recovered at the next frame start: the frame runs, and the guard did not stay up.
    m_Device.QueueHandleInvalidStateAnswers({true});
    log.Clear();
    Refresh();
    EXPECT_EQ(m_Behaviour->updates, 2);
    // ClearCalls above dropped the first frame's present and the skipped frame had none, so this
    // one belongs to the recovered frame.
    EXPECT_EQ(m_Device.CountCalls("PresentFrame"), 1);
    EXPECT_FALSE(log.Contains("Skipped"));
}

TEST_F(PlayerLoopTest, DeviceLostWhileRenderingSkipsCamerasButEndsAndPresents)
{
    InstallServiceRecorders();
    GetPlayerLoopHooks().GUIRepaintHook = [] { Log().push_back("GUIRepaintHook"); };
    Refresh();
    // Lost between the pre-render steps and the render.
    static RecordingGfxDevice* device;
    // The hook below cannot capture, so it reaches the device through a static pointer. It is
    // assigned on every run because the device belongs to the current fixture object.
    device = &m_Device;
    // This hook is the last step before the render's own validity check, so the earlier checks of
    // the frame still see a working device.
    GetPlayerLoopHooks().PreRenderHook = [] { device->SetValidState(false); };
    m_Device.QueueHandleInvalidStateAnswers({false});
    Log().clear();
    LogCapture log;

    Refresh();
    EXPECT_TRUE(log.Contains("Skipped rendering frame because GfxDevice is in invalid state (device lost)"));
    EXPECT_EQ(Count(Log(), "renderCameras(false)"), 0);
    EXPECT_EQ(Count(Log(), "BeginFrame"), 0);
    EXPECT_EQ(Count(Log(), "GUIRepaintHook"), 0);
    // EndFrame and the present run although BeginFrame did not, so the calls need not come in
    // pairs when the device is lost.
    EXPECT_EQ(Count(Log(), "EndFrame"), 1);
    EXPECT_EQ(Count(Log(), "PresentFrame"), 1);
    // Both frames ran their scripts in full, since the loss came only after the late update.
    EXPECT_EQ(m_Behaviour->lateUpdates, 2);
}

TEST_F(PlayerLoopTest, DeviceThatNeverBecomesValidDoesNotHoldTheFrame)
{
    m_Device.SetValidState(false);
    // From here on a recovery reports success while the device stays invalid, so a loop that
    // waited for a valid state would never end.
    m_Device.SetRecoveryRestoresValidState(false);
    LogCapture log;
    Refresh();
    // Claimed recovery lets the frame start, but device-bound steps and the render are skipped.
    EXPECT_EQ(m_Behaviour->updates, 1);
    EXPECT_TRUE(log.Contains("Skipped rendering frame because GfxDevice is in invalid state (device lost)"));
    EXPECT_EQ(m_Device.CountCalls("BeginFrame"), 0);
    EXPECT_EQ(m_Device.CountCalls("PresentFrame"), 1);
    // An upper bound on the recovery attempts in one frame. It is what shows that the retries are
    // limited.
    EXPECT_LE(m_Device.CountCalls("HandleInvalidState"), 20);
}

TEST_F(PlayerLoopTest, MouseOnTheScreenEdgeIsInsideAndNegativeIsOutside)
{
    // A small known size puts the far corner at 320, 200.
    SetHostScreenSize(320, 200);
    struct Case
    {
        float x, y;
        bool inside;
    };
    // Both edges count as inside: 320 is in and 320.5 is out. NAN compares false with everything,
    // so the check has to ask whether the position is within the bounds. Asking whether it is
    // beyond them would let NAN through as inside.
    const Case cases[] = {{0.0f, 0.0f, true},     {320.0f, 200.0f, true}, {160.0f, 100.0f, true},
                          {-0.5f, 10.0f, false},  {10.0f, -1.0f, false},  {320.5f, 10.0f, false},
                          {10.0f, 200.5f, false}, {NAN, 10.0f, false}};
    for (const Case& c : cases)
    {
        m_Input->SetMousePosition(c.x, c.y);
        // The inside flag is worked out during the frame, so the new position shows only after a
        // refresh.
        Refresh();
        EXPECT_EQ(GetScreenManager().GetCursorInsideWindow(), c.inside) << c.x << ", " << c.y;
    }
    // The fixture's TearDown does not touch the host size, so the test sets one again for those
    // that follow.
    SetHostScreenSize(1280, 720);
}

TEST_F(PlayerLoopTest, InputTheGUIUsedThisFrameIsClearedOnlyWhenNewlyUsed)
{
    constexpr int32_t kSpace = 32;
    static InputManager* input;
    input = m_Input;
    struct Case
    {
        bool usedBefore;
        bool guiUses;
        bool keyStillHeld;
    };
    // What counts is the change during the frame. When the flag goes from false to true, the held
    // key is cleared. When it was already true, or stays false, the key remains down.
    for (const Case& c : {Case{false, false, true}, Case{false, true, false}, Case{true, true, true}})
    {
        // The plus sign turns the lambda into a plain function pointer. Without it the two arms of
        // the conditional would have no common type.
        GetPlayerLoopHooks().GUIEventsHook = c.guiUses ? +[] { input->SetGUIEventUsed(true); } : nullptr;
        m_Input->SetGUIEventUsed(c.usedBefore);
        m_Input->SetKeyState(kSpace, true);
        Refresh();
        EXPECT_EQ(m_Input->GetKey(kSpace), c.keyStillHeld) << c.usedBefore << c.guiUses;
        // Releases the key so that the next case starts from the same state.
        m_Input->SetKeyState(kSpace, false);
    }
}

// The display link paces the frames: the loop only tells the platform the new target and never waits.
TEST_F(PlayerLoopTest, TargetFrameRateIsAnnouncedAndNeverWaits)
{
    static std::vector<int32_t> announced;
    announced.clear();
    GetPlayerLoopServices().framerateChanged = [](int32_t rate) { announced.push_back(rate); };
    // -1 is the value with no target set, which the fixture's TearDown also restores.
    EXPECT_EQ(GetTargetFrameRate(), -1);

    SetTargetFrameRate(30);
    EXPECT_EQ(GetTargetFrameRate(), 30);
    EXPECT_EQ(announced, (std::vector<int32_t>{30}));

    // A frame far shorter than the interval ends when its work ends: the clock moves only by the work.
    static double work;
    work = 0.005;
    GetPlayerLoopHooks().BeforeUpdateHook = [] { AdvanceSeconds(work); };
    // With a refresh of 0 s the clock moves only through the hook's 5 ms. The first frame only
    // counts and the second is nominal, so the third is the first to measure the clock. It must
    // see the 5 ms of work, not the 33 ms interval of a rate of 30.
    for (int frame = 0; frame < 3; ++frame)
        Refresh(0.0);
    EXPECT_NEAR(m_Time->GetDeltaTime(), 0.005, 1e-6);

    SetTargetFrameRate(-1);
    EXPECT_EQ(announced, (std::vector<int32_t>{30, -1}));
    GetPlayerLoopServices().framerateChanged = nullptr;
}
} // namespace

namespace
{
// The -1 defaults cannot be mistaken for a real count, so a capture that never ran differs from a
// frame that counted zero.
struct FrameStatsSeen
{
    int32_t drawCalls = -1;
    int32_t batches = -1;
    int32_t setPasses = -1;
    int32_t dynamicBatches = -1;
};
FrameStatsSeen gStatsSeen;

// What the cameras would draw: one batched draw of two ranges and one applied pass.
void DrawThroughDevice(bool)
{
    GfxDevice& device = GetGfxDevice();
    // The one pass the frame itself contributes. The test adds another from outside the frame to
    // see which of them survive.
    device.IncrementSetPassCount();
    DrawBuffersRange ranges[2];
    ranges[0].topology = kPrimitiveTriangles;
    ranges[0].indexCount = 6;
    ranges[0].vertexCount = 4;
    ranges[1] = ranges[0];
    VertexStreamSource stream;
    // Two ranges go out in a single call, and the test expects them as one draw call.
    device.DrawBuffers(nullptr, &stream, 1, ranges, 2, nullptr, VertexChannelBindings());
    device.AddBatchStats(4, 8, 1);
    device.AddDynamicBatchStats(2, 4, 2);
}

// Runs after the present and before the frame's statistics restart.
void CaptureStats()
{
    const GfxDeviceStats& stats = GetGfxDevice().GetFrameStats();
    // The numbers are copied out because the statistics may be reset before the test gets to look
    // at them.
    gStatsSeen.drawCalls = stats.GetDrawStats().calls;
    gStatsSeen.batches = stats.GetBatchStats().batches;
    gStatsSeen.setPasses = stats.GetSetPassCalls();
    gStatsSeen.dynamicBatches = stats.GetDynamicBatchStats().batches;
}

TEST_F(PlayerLoopTest, FrameStatisticsCountTheFrameAndRestartAfterIt)
{
    // The two services are used for their place in the frame: the cameras run between BeginFrame
    // and EndFrame, and the Game Center callbacks between the present and the statistics reset.
    GetPlayerLoopServices().renderCameras = &DrawThroughDevice;
    GetPlayerLoopServices().deliverGameCenterCallbacks = &CaptureStats;
    // Left over from before the frame: a device that resets after the frame keeps it through the frame.
    m_Device.IncrementSetPassCount();
    gStatsSeen = FrameStatsSeen{};
    Refresh();
    EXPECT_EQ(gStatsSeen.drawCalls, 1);
    EXPECT_EQ(gStatsSeen.batches, 1);
    // One pass left over from before the frame plus one from the draw.
    EXPECT_EQ(gStatsSeen.setPasses, 2);
    EXPECT_EQ(gStatsSeen.dynamicBatches, 1);
    // The capture saw counts above zero, so these zeros come from the reset at the end of the
    // frame.
    EXPECT_EQ(m_Device.GetFrameStats().GetDrawStats().ranges, 0);
    EXPECT_EQ(m_Device.GetFrameStats().GetSetPassCalls(), 0);

    // A device that resets before the frame: what came before the frame is gone while it runs, and
    // the frame's own counts stay after it.
    m_Device.SetFrameStatsResetTiming(0);
    // Again a pass from outside the frame, but now the reset at the frame's start removes it. The
    // capture therefore sees 1 where it saw 2 before.
    m_Device.IncrementSetPassCount();
    Refresh();
    EXPECT_EQ(gStatsSeen.setPasses, 1);
    // With the early reset nothing clears the counts after the present, so they can still be read
    // once the frame has ended.
    EXPECT_EQ(m_Device.GetFrameStats().GetSetPassCalls(), 1);
    EXPECT_EQ(m_Device.GetFrameStats().GetDrawStats().triangles, 2);
}
} // namespace
