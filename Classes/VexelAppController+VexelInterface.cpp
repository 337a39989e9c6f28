// The delegate's lifecycle callbacks, the player's pause and focus, the pending events and shutdown.
#include <cstdio>

#include "Classes/AssetCatalogFileSystem.h"
#include "Classes/GameCenter.h"
#include "Classes/PlatformLayer.h"
#include "Classes/PreferenceStore.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/VexelView.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/HttpClient.h"
#include "Platform/Metal/Metal.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
// Turns the application's lifecycle callbacks into player state and script messages. Becoming
// active schedules the first start or resumes a paused player, and resigning active takes the
// focus away and may pause the player behind a snapshot view. Pause, resume and advertisement
// notifications only raise flags in gPending, and IOSPlayerDispatchPendingEvents later clears them
// and sends the pause messages. Repeated notifications between two dispatches therefore merge into
// one. Termination runs the ordered teardown, which gShutDown limits to a single run.
struct PendingEvents
{
    bool displaysUpdated = false;
    bool bannerClicked = false;
    bool bannerLoaded = false;
    bool bannerFailed = false;
    bool interstitialLoaded = false;
    bool willPause = false;
    bool didResume = false;
};
PendingEvents gPending;
bool gShutDown = false;

void Lifecycle(const char* line)
{
    puts(line);
    fflush(stdout);
}

void SendApplicationPause(bool pause)
{
    MessageData data;
    data.SetData(pause, 100001);
    SendMessageToAllActiveGameObjects(kOnApplicationPause, data);
}
} // namespace

void VexelAppController::applicationDidBecomeActive()
{
    Lifecycle("-> applicationDidBecomeActive()");
    PlatformLayerFlags& flags = GetPlatformLayerFlags();
    // The view is detached while it still exists, because reset destroys it.
    if (m_SnapshotView != nullptr)
    {
        m_SnapshotView->removeFromSuperview();
        m_SnapshotView.reset();
    }
    if (flags.gameUIShown)
    {
        // This also resumes a player paused through setPaused, as both share one pause state. A
        // player that kept running gets its focus back without a resume message.
        if (IOSPlayerIsPaused())
        {
            IOSPlayerSetPaused(false);
            IOSPlayerNotifyDidResume();
        }
        IOSPlayerSetFocus(true);
    }
    else if (!flags.startScheduled)
    {
        // Raised before the start is queued, so becoming active again before the game view is up
        // does not queue a second one.
        flags.startScheduled = true;
        HostPerformDeferred([this]() { startVexel(); });
    }
    StorePresentFlag(flags.applicationInactive, false);
}

void VexelAppController::applicationWillResignActive()
{
    Lifecycle("-> applicationWillResignActive()");
    PlatformLayerFlags& flags = GetPlatformLayerFlags();
    if (flags.gameUIShown)
    {
        StopFullScreenMovie();
        IOSPlayerSetFocus(false);
        const uint32_t behaviour = (uint32_t)IOSPlayerGetBackgroundBehaviour();
        // With any other behaviour the player loses focus but keeps running, and no snapshot is
        // put up.
        if (behaviour == 0 || behaviour == 1)
        {
            // This only raises the flag; scripts get the message from the next
            // IOSPlayerDispatchPendingEvents.
            IOSPlayerNotifyWillPause();
            repaint();
            IOSPlayerSetPaused(true);
            // A snapshot left from an earlier resign is taken down before the new one goes up.
            if (m_SnapshotView != nullptr)
                m_SnapshotView->removeFromSuperview();
            m_SnapshotView.reset(createSnapshotView());
            if (m_SnapshotView != nullptr && m_RootView != nullptr)
                m_RootView->addSubview(m_SnapshotView.get());
        }
    }
    // Set last, so the repaint above still runs with the flag's previous value.
    StorePresentFlag(flags.applicationInactive, true);
}

void VexelAppController::applicationDidEnterBackground()
{
    Lifecycle("-> applicationDidEnterBackground()");
}

void VexelAppController::applicationWillEnterForeground()
{
    Lifecycle("-> applicationWillEnterForeground()");
    // Before the game view is shown there is nothing to do here, since showGameUI recreates the
    // surface itself.
    if (GetPlatformLayerFlags().gameUIShown && m_VexelView != nullptr)
        m_VexelView->recreateGLESSurfaceIfNeeded();
}

void VexelAppController::applicationDidReceiveMemoryWarning()
{
    Lifecycle("WARNING -> applicationDidReceiveMemoryWarning()");
}

void VexelAppController::applicationWillTerminate()
{
    Lifecycle("-> applicationWillTerminate()");
    // Has to come before IOSPlayerShutdown, which makes IsPlayerShutDown true and tears the player
    // down.
    if (!IsPlayerShutDown())
        WriteLastCaptureIfMissing();
    IOSPlayerShutdown();
    IOSPlayerStopMotionSensors();
}

bool VexelAppController::paused() const
{
    return IOSPlayerIsPaused();
}

void VexelAppController::setPaused(bool paused)
{
    IOSPlayerSetPaused(paused);
}

void IOSPlayerSetPaused(bool paused)
{
    // Preferences are synchronised on every call, when resuming as well as when pausing.
    SetPlayerPause(paused ? kPlayerPaused : kPlayerRunning);
    SyncPreferences();
}

bool IOSPlayerIsPaused()
{
    return GetPlayerPause() == kPlayerPaused;
}

void IOSPlayerSetFocus(bool focus)
{
    SendApplicationFocusToScripts(focus);
}

void IOSPlayerNotifyWillPause()
{
    gPending.willPause = true;
}

void IOSPlayerNotifyDidResume()
{
    gPending.didResume = true;
}

void IOSPlayerNotifyBannerClicked()
{
    gPending.bannerClicked = true;
}

void IOSPlayerNotifyBannerLoaded()
{
    gPending.bannerLoaded = true;
}

void IOSPlayerNotifyBannerFailed()
{
    gPending.bannerFailed = true;
}

void IOSPlayerNotifyInterstitialLoaded()
{
    gPending.interstitialLoaded = true;
}

PendingAdEvents IOSPlayerPeekPendingAdEvents()
{
    // Returned by value and without clearing anything, so the flags stay raised until the next
    // dispatch. The initialisers must follow the field order of PendingAdEvents.
    return PendingAdEvents{gPending.bannerClicked, gPending.bannerLoaded, gPending.bannerFailed,
                           gPending.interstitialLoaded};
}

void IOSPlayerUpdateDisplayList()
{
    // The managed display class and its RecreateDisplayList do not exist yet: the flag is set, and the
    // list goes nowhere.
    gPending.displaysUpdated = true;
}

void IOSPlayerDispatchPendingEvents()
{
    // The managed display, banner and interstitial methods do not exist yet (their handles are null),
    // so those flags are only cleared.
    gPending.displaysUpdated = false;
    gPending.bannerClicked = false;
    gPending.bannerLoaded = false;
    gPending.bannerFailed = false;
    gPending.interstitialLoaded = false;
    // Pause goes out before resume, so if both are pending scripts see true and then false. Each
    // flag is cleared before its message is sent, so a pause requested by a handler during the
    // send survives until the next dispatch.
    if (gPending.willPause)
    {
        gPending.willPause = false;
        SendApplicationPause(true);
    }
    if (gPending.didResume)
    {
        gPending.didResume = false;
        SendApplicationPause(false);
    }
}

void IOSPlayerShutdown()
{
    if (gShutDown)
        return;
    // Set before any teardown, so a nested call returns at once and IsPlayerShutDown already
    // answers true while the steps below run.
    gShutDown = true;
    IOSPlayerShutdownInput();
    ReleaseBlitProgramGLES();
    UnmountAssetCatalogFileSystem();
    host::ShutdownHttpClient();
    PlayerShutdown();
    // After the scripts' last requests; what the service still completes is dropped.
    CleanupGameCenter();
    HostSetDisplayLink(nullptr);
    // The device is absent if graphics never started. The global pointer is cleared first, so that
    // nobody can fetch the device while it is being deleted.
    if (GfxDevice* device = GetGfxDevicePtr())
    {
        SetGfxDevice(nullptr);
        VexelDelete(device, kMemGfxDevice);
    }
    DisplayManager::Destroy();
    HostShutdown();
    // The Metal layer's queue thread still deletes GL objects of the released states; the GL driver
    // frees through the engine's allocators, which the clean-up below tears down.
    mtl::FinishSystemDefaultDeviceQueue();
    PlayerRuntimeCleanup();
}

bool IsPlayerShutDown()
{
    return gShutDown;
}

