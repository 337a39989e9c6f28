/*
 * Runs one frame of the engine. PlayerLoop advances time, leaves early on a nested call or a lost
 * device, then goes through input, fixed steps, Update, networking, LateUpdate, rendering and
 * present in that order, and ends with cleanup. Optional parts are reached through two tables of
 * function pointers, gHooks and gServices, whose null entries are skipped. Phases add their ticks
 * to the shared gTimings, which is cleared after the present. Delayed calls get their turn at
 * several points, each passing its own mode to the manager.
 */
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Threads/MainThreadCallQueue.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/Behaviours/FixedBehaviourManager.h"
#include "Runtime/Objects/Behaviours/LateBehaviourManager.h"
#include "Runtime/Objects/Behaviours/UpdateManager.h"
#include "Runtime/Objects/Input/GUIEventManager.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"

namespace
{
PlayerLoopHooks gHooks = {};
PlayerLoopServices gServices = {};
PlayerLoopTimings gTimings = {};
bool gInsidePlayerLoop = false;
int32_t gTargetFrameRate = -1;

// Handed to ageTempBuffers every frame as the number of unused frames a temporary texture may
// reach.
constexpr int32_t kTempBufferMaxAge = 15;
// A device that claims to recover but never becomes valid would hold the frame forever.
constexpr int32_t kMaxDeviceRecoveryAttempts = 16;

inline void CallHook(PlayerLoopHooks::Hook hook)
{
    if (hook != nullptr)
        hook();
}

inline void CallService(void (*service)())
{
    if (service != nullptr)
        service();
}

// Adds the ticks of its scope to one timing total.
class PhaseTimer
{
public:
    explicit PhaseTimer(uint64_t& total) : m_Total(total), m_Start(GetTimeBaseTicks()) {}
    // Adds instead of assigning, so scopes may share a total: Update and LateUpdate both count
    // towards behaviourUpdate.
    ~PhaseTimer() { m_Total += GetTimeBaseTicks() - m_Start; }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    // Refers straight into gTimings, which is reset by assignment, so the reference stays valid.
    uint64_t& m_Total;
    uint64_t m_Start;
};

// Every return path of the frame clears the re-entry guard.
struct InsidePlayerLoopScope
{
    InsidePlayerLoopScope() { gInsidePlayerLoop = true; }
    ~InsidePlayerLoopScope() { gInsidePlayerLoop = false; }
};

// A missing device counts as invalid, so steps guarded by this are skipped without one.
bool DeviceIsValid()
{
    GfxDevice* device = GetGfxDevicePtr();
    return device != nullptr && device->IsValidState();
}

void UpdateDelayedCalls(int32_t mode)
{
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
    {
        PhaseTimer timer(gTimings.delayedCalls);
        delayed->Update(mode);
    }
}

// Without an input or screen manager the last stored state is left alone.
void UpdateCursorInsideWindow()
{
    InputManager* input = GetInputManager();
    ScreenManager* screen = GetScreenManagerPtr();
    if (input == nullptr || screen == nullptr)
        return;
    const float* mouse = input->GetMousePosition();
    // Both edges count as inside; NaN compares false and counts as outside.
    const bool inside = mouse[0] >= 0.0f && mouse[1] >= 0.0f && mouse[0] <= (float)screen->GetWidth() &&
                        mouse[1] <= (float)screen->GetHeight();
    screen->SetCursorInsideWindow(inside);
}

// Runs as many steps as the time manager grants, which may be none. Within a step the order is
// fixed: behaviours, then the simulation, then delayed calls, so scripts act before physics moves
// on and delayed calls see its result.
void RunFixedSteps(TimeManager* time)
{
    int32_t step = 0;
    if (time != nullptr)
    {
        while (time->StepFixedTime())
        {
            CallHook(gHooks.FixedStepStartHook);
            if (step == 0)
                CallHook(gHooks.FirstFixedStepHook);
            if (IAudio* audio = GetIAudio())
                audio->FixedUpdate();
            {
                // The scope also covers the hook after the behaviours, so its time is counted with
                // them.
                PhaseTimer timer(gTimings.fixedBehaviourUpdate);
                if (HasFixedBehaviourManager())
                    GetFixedBehaviourManager().Update();
                CallHook(gHooks.AfterFixedBehavioursHook);
            }
            {
                PhaseTimer timer(gTimings.physicsUpdate);
                CallHook(gHooks.FixedPhysicsHook);
            }
            CallHook(gHooks.AfterFixedPhysicsHook);
            UpdateDelayedCalls(DelayedCallFixedStep);
            ++step;
        }
    }
    // Stored after the loop, so code running inside a step does not see the current count yet.
    gTimings.fixedStepCount = step;
}

// Both managers are optional and are reached through the base class, so this code needs no
// knowledge of their types.
void NetworkUpdate()
{
    if (GameManager* network = GetManagerPtrFromContext(kManagerNetworkManager))
        network->NetworkUpdate();
    if (GameManager* masterServer = GetManagerPtrFromContext(kManagerMasterServerInterface))
        masterServer->NetworkUpdate();
    CallService(gServices.plexoStaticUpdate);
}

void RenderGUIPass(GfxDevice& device)
{
    // The GUI is drawn in gamma space whatever the cameras used.
    const bool sRGBWrite = device.GetSRGBWrite();
    // The old setting is saved first and put back after the hook, so later drawing is not
    // affected.
    device.SetSRGBWrite(false);
    CallHook(gHooks.GUIRepaintHook);
    device.SetSRGBWrite(sRGBWrite);
}

// Returning early only skips the drawing; PlayerLoop still runs the end-of-frame calls, EndFrame
// and the present afterwards.
void PlayerRenderFrame()
{
    GfxDevice* device = GetGfxDevicePtr();
    if (device == nullptr)
        return;
    int32_t attempts = 0;
    while (!device->IsValidState())
    {
        // The counter is compared before it grows, so HandleInvalidState is called at most 16
        // times; a false result from it ends the wait at once.
        if (attempts++ >= kMaxDeviceRecoveryAttempts || !device->HandleInvalidState())
        {
            LogString("Skipped rendering frame because GfxDevice is in invalid state (device lost)");
            return;
        }
    }
    CallService(gServices.setShaderTimeParams);
    CallService(gServices.renderOffscreenCameras);
    if (gServices.renderCameras != nullptr)
        gServices.renderCameras(false);
    // Camera rendering may already have begun the frame, and it must not be begun twice.
    if (!device->IsInsideFrame())
        device->BeginFrame();
    RenderGUIPass(*device);
    device->EndAllGeometryJobs();
}

void PlayerEndOfFrameCalls()
{
    UpdateDelayedCalls(DelayedCallEndOfFrame);
}

// The platform reads the timings while the frame is presented; they start again from zero after it.
void PlayerPresentFrame(uint64_t renderingStart)
{
    GfxDevice* device = GetGfxDevicePtr();
    if (device != nullptr)
        device->SetInvertProjectionMatrix(false);
    // Taken before the present so that time spent presenting is not counted. The total covers
    // drawing, the end-of-frame delayed calls and EndFrame.
    gTimings.rendering += GetTimeBaseTicks() - renderingStart;
    if (device != nullptr)
        device->PresentFrameSynchronous();
    // Replaces the whole struct, so fixedStepCount returns to zero as well.
    gTimings = PlayerLoopTimings{};
}

} // namespace

PlayerLoopHooks& GetPlayerLoopHooks()
{
    return gHooks;
}

PlayerLoopServices& GetPlayerLoopServices()
{
    return gServices;
}

PlayerLoopTimings& GetPlayerLoopTimings()
{
    return gTimings;
}

int32_t GetTargetFrameRate()
{
    return gTargetFrameRate;
}

// The value is stored before the callback, so a platform layer that asks for the rate in it gets
// the new one.
void SetTargetFrameRate(int32_t rate)
{
    gTargetFrameRate = rate;
    if (gServices.framerateChanged != nullptr)
        gServices.framerateChanged(rate);
}

void PlayerLoop()
{
    TimeManager* time = GetTimeManagerPtr();
    // Comes before both early exits, so a frame skipped for a lost device still advances time.
    if (time != nullptr)
        time->Update();

    // Must be tested before the scope object exists: its destructor clears the flag
    // unconditionally, so a nested one would drop the guard of the outer frame.
    if (gInsidePlayerLoop)
    {
        ErrorString("PlayerLoop called recursively!");
        return;
    }
    InsidePlayerLoopScope inside;

    GfxDevice* device = GetGfxDevicePtr();
    // Only one recovery attempt is made here. With no device at all the frame goes on, and the
    // steps that need one check for themselves.
    if (device != nullptr && !device->IsValidState() && !device->HandleInvalidState())
    {
        LogString("Skipped frame because GfxDevice is in invalid state (device lost)");
        return;
    }
    // The device says whether its statistics restart before the frame (0) or after it (1).
    const int32_t statsResetTiming = device != nullptr ? device->GetFrameStatsResetTiming() : 1;
    if (device != nullptr && statsResetTiming == 0)
        device->ResetFrameStats();

    UpdateCursorInsideWindow();
    CallService(gServices.updateWebStreams);
    CallService(gServices.preloadUpdateOnMainThread);
    CallService(gServices.updateVisibilityHistory);
    if (gServices.ageTempBuffers != nullptr)
        gServices.ageTempBuffers(kTempBufferMaxAge);
    CallHook(gHooks.FrameStartTextHook);

    InputManager* input = GetInputManager();
    // Without a time manager, input is processed with a delta of zero.
    if (input != nullptr)
        input->ProcessInput(time != nullptr ? time->GetDeltaTime() : 0.0f);
    UpdateDelayedCalls(DelayedCallBeforeFixedSteps);

    // A missing time manager counts as normal speed, so the hook for a stopped clock does not run.
    const float timeScale = time != nullptr ? time->GetTimeScale() : 1.0f;
    if (std::fabs(timeScale) <= 1e-6f)
        CallHook(gHooks.TimeScaleZeroHook);

    CallService(gServices.dispatchPendingEvents);
    ExecuteMainThreadCalls();
    CallHook(gHooks.FrameStartHook);

    RunFixedSteps(time);
    CallHook(gHooks.AfterFixedStepsHook);

    // Remembered before the GUI handles its events, so the end of the frame can tell whether the
    // flag was raised during this one. False here and true later resets the axes; true here leaves
    // them alone.
    const bool guiEventUsedBefore = input != nullptr && input->GetGUIEventUsed();
    CallHook(gHooks.GUIEventsHook);

    const BuildSettings* buildSettings = GetBuildSettings();
    // The content must ask for mouse events and the managed entry must be installed; otherwise
    // nothing is sent.
    if (buildSettings != nullptr && buildSettings->usesOnMouseEvents &&
        gServices.doSendMouseEvents != nullptr)
        gServices.doSendMouseEvents(1);

    CallHook(gHooks.BeforeUpdateHook);
    {
        PhaseTimer timer(gTimings.behaviourUpdate);
        if (HasBehaviourManager())
            GetBehaviourManager().Update();
        CallHook(gHooks.AfterUpdateHook);
    }
    // Runs after Update and again after LateUpdate with the same mode.
    UpdateDelayedCalls(DelayedCallFrame);
    {
        PhaseTimer timer(gTimings.directorUpdate);
        CallHook(gHooks.BeforeNetworkUpdateHook);
        CallHook(gHooks.BeforeNetworkUpdateSecondHook);
    }
    NetworkUpdate();
    {
        PhaseTimer timer(gTimings.behaviourUpdate);
        if (HasLateBehaviourManager())
            GetLateBehaviourManager().Update();
        CallHook(gHooks.AfterLateUpdateHook);
    }
    UpdateDelayedCalls(DelayedCallFrame);

    if (IAudio* audio = GetIAudio())
        audio->Update();
    // The device state is asked for again at each of these points, because the steps in between
    // may change it.
    if (DeviceIsValid())
        CallHook(gHooks.AfterAudioUpdateHook);
    if (gServices.updateSubstanceSystem != nullptr)
        gServices.updateSubstanceSystem(false);
    CallService(gServices.flushPendingRendererUpdates);
    CallHook(gHooks.AfterRendererFlushHook);
    if (DeviceIsValid() && gServices.updateSkinnedMeshes != nullptr)
    {
        PhaseTimer timer(gTimings.skinning);
        gServices.updateSkinnedMeshes(1, nullptr);
    }
    CallService(gServices.dispatchQueuedSendMessages);
    if (HasUpdateManager())
        GetUpdateManager().Update();
    if (DeviceIsValid())
    {
        if (IAudio* audio = GetIAudio())
            audio->PostLateUpdate();
        CallHook(gHooks.PreRenderHook);
    }
    // Takes a single job, which limits how much queued work can delay rendering.
    ExecuteOneMainQueueJob();

    {
        // Read here and passed on to PlayerPresentFrame, because the measured span covers several
        // functions and ends inside that one.
        const uint64_t renderingStart = GetTimeBaseTicks();
        PlayerRenderFrame();
        PlayerEndOfFrameCalls();
        // Fetched again instead of reusing the pointer from the start of the frame, since hooks
        // and services have run since then.
        if (GfxDevice* current = GetGfxDevicePtr())
            current->EndFrame();
        PlayerPresentFrame(renderingStart);
    }

    CallService(gServices.clearSceneIntermediateRenderers);
    // Waits until after the present, so a requested resolution is not applied halfway through
    // drawing a frame.
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ApplyRequestedResolution();
    if (input != nullptr)
        input->InputEndFrame();
    GetGUIEventManager().Clear();
    CallService(gServices.processPendingShaderCleanup);
    // Input the GUI consumed this frame must not also reach the scripts.
    if (input != nullptr && input->GetGUIEventUsed() && !guiEventUsedBefore)
        input->ResetInputAxes();

    // After present, so objects bound to the main thread never go while the device draws.
    ProcessMainThreadDeletions();
    MemoryManager::Get().FrameMaintenance(false);
    CallService(gServices.deliverGameCenterCallbacks);
    // The game-service callbacks were the frame's last managed calls.
    CallService(gServices.collectManagedGarbage);

    if (GfxDevice* current = GetGfxDevicePtr())
    {
        current->EndDynamicVBOFrame();
        // Uses the timing read at the start of the frame, so the statistics are reset once per
        // completed frame, either before it or here.
        if (statsResetTiming != 0)
            current->ResetFrameStats();
    }
}
