#pragma once
// One frame of the engine on the main thread: time, the fixed steps, every per-frame update of the
// engine and the scripts in a fixed order, rendering, present and the end-of-frame bookkeeping.
// The platform layer calls PlayerLoop once per display refresh while the player is not paused.
#include <cstdint>

// Optional modules take part at fixed points of the frame by storing functions here during start-up.
// All entries are null at process start; the loop calls an entry only when it is set.
struct PlayerLoopHooks
{
    typedef void (*Hook)();

    Hook FrameStartTextHook;            // once per frame, after the temporary render textures age
    Hook TimeScaleZeroHook;             // only when the absolute time scale is at most 1e-6
    Hook FrameStartHook;                // before the fixed steps
    Hook FixedStepStartHook;            // every fixed step, first
    Hook FirstFixedStepHook;            // first fixed step of the frame only
    Hook AfterFixedBehavioursHook;      // every fixed step, after FixedUpdate
    Hook FixedPhysicsHook;              // every fixed step: one simulation step
    Hook AfterFixedPhysicsHook;         // every fixed step, after the simulation step
    Hook AfterFixedStepsHook;           // once, after the fixed-step loop
    Hook GUIEventsHook;                 // processes the queued GUI events
    Hook BeforeUpdateHook;              // before Update
    Hook AfterUpdateHook;               // after Update
    Hook BeforeNetworkUpdateHook;       // before the network update
    Hook BeforeNetworkUpdateSecondHook; // right after BeforeNetworkUpdateHook
    Hook AfterLateUpdateHook;           // after LateUpdate
    Hook AfterAudioUpdateHook;          // after the audio update, while the device is valid
    Hook AfterRendererFlushHook;        // after pending renderer updates are applied
    Hook PreRenderHook;                 // before rendering, while the device is valid
    Hook GUIRepaintHook;                // inside the GUI render pass
};

PlayerLoopHooks& GetPlayerLoopHooks();

// Calls into subsystems that sit above the object model or are not part of this build: each is
// installed by its owner at start-up, and an empty entry skips that step.
struct PlayerLoopServices
{
    void (*updateWebStreams)();
    // The preload manager integrates finished asynchronous loads.
    void (*preloadUpdateOnMainThread)();
    void (*updateVisibilityHistory)();
    // Ages the temporary render-texture pool: textures unused for more than maxAge frames go.
    void (*ageTempBuffers)(int32_t maxAge);
    // Platform events queued since the last frame (pause, resume, ...) become engine messages.
    void (*dispatchPendingEvents)();
    // The managed SendMouseEvents.DoSendMouseEvents; run only when the content uses mouse events.
    void (*doSendMouseEvents)(int32_t argument);
    // The managed VexelEngine.Networking.NetworkIdentity.PlexoStaticUpdate; set only when the class
    // was found at start-up.
    void (*plexoStaticUpdate)();
    // Set only while a procedural-material system exists.
    void (*updateSubstanceSystem)(bool waitForAll);
    void (*flushPendingRendererUpdates)();
    void (*updateSkinnedMeshes)(int32_t pass, void* context);
    // Messages queued by the platform's send-message bridge.
    void (*dispatchQueuedSendMessages)();
    // The frame's built-in time and colour-space shader vectors, before any camera renders.
    void (*setShaderTimeParams)();
    void (*renderOffscreenCameras)();
    void (*renderCameras)(bool stereo);
    void (*clearSceneIntermediateRenderers)();
    void (*processPendingShaderCleanup)();
    // The game service's queued results reach their managed callbacks.
    void (*deliverGameCenterCallbacks)();
    // The managed runtime's per-frame collection; runs after the frame's last managed call.
    void (*collectManagedGarbage)();
    // Tells the platform layer the new target frame rate.
    void (*framerateChanged)(int32_t rate);
};

PlayerLoopServices& GetPlayerLoopServices();

// Tick totals (the time base's raw ticks) per phase since the last present; the present clears them.
struct PlayerLoopTimings
{
    uint64_t fixedBehaviourUpdate;
    uint64_t physicsUpdate;
    uint64_t behaviourUpdate;
    uint64_t delayedCalls;
    uint64_t skinning;
    uint64_t directorUpdate;
    uint64_t rendering;
    // Fixed steps run in the current frame (stored, not summed).
    int32_t fixedStepCount;
};

PlayerLoopTimings& GetPlayerLoopTimings();

// Runs one frame. Main thread only; a call from inside a frame is refused with an error.
void PlayerLoop();

// -1 (the initial value): no target. The platform's display link paces the frames to the target;
// the loop itself never waits.
int32_t GetTargetFrameRate();
void SetTargetFrameRate(int32_t rate);
