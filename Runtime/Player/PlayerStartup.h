#pragma once
// The engine's entry surface towards the platform layer. The platform calls, in this order and on
// the main thread: PlayerRuntimeInit at process start, PlayerInitEngineNoGraphics once launching
// has finished, PlayerInitEngineGraphics once a graphics device exists, LoadFirstScene, then
// PlayerLoop once per refresh, and PlayerShutdown followed by PlayerRuntimeCleanup at the end.
// A false result of either engine start is fatal to the player.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

// Main-thread identity, the main thread's allocators, the file-system registry and the start-up
// registry's initialisation pass. Once per process: a second call does nothing.
void PlayerRuntimeInit();
// The reverse, after PlayerShutdown: the start-up registry's clean-up pass, the file-system
// registry, then the allocators. Does nothing unless PlayerRuntimeInit ran.
void PlayerRuntimeCleanup();
bool IsPlayerRuntimeInitialized();

// Needs "mainData" in the data folder; preloads the global managers from it. The built-in resources
// are read from the data folder too, so a data folder given on the command line is complete on its
// own; the application folder is not read.
bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string& applicationFolder);
// Threads, classes, message system, screen; always true.
bool InitializeEngineNoGraphics();
// After the graphics device was created: the graphics half of start-up and the remaining managers.
bool PlayerInitEngineGraphics();
// Runs its body once; later calls return true at once.
bool InitializeEngineGraphics();
bool IsEngineGraphicsInitialized();

// Binds the managers, runs the run-on-load methods and loads level 0 of "mainData".
void LoadFirstScene();

// The quit the game sees: "OnApplicationQuit" to the active game objects, modules told, the cursor
// given back, the preload thread stopped. Nothing without PlayerSettings.
void PlayerRequestQuit();
// Takes everything down that the engine starts: objects, classes, threads, managed runtime,
// persistent and read managers. No way back.
void PlayerShutdown();
void CleanupEngine();
// Destroys every engine object in an order that keeps references valid.
void CleanupAllObjects();

// For the scene loader: before a new level replaces the current one, and after it was integrated.
void UnloadCurrentScene();
void FinishSceneLoad();

// The runtime-platform code of this player.
int32_t GetRuntimePlatform();

// What engine start-up and shutdown ask of the platform layer. Unset entries do nothing.
class WWW;

struct PlayerPlatformHooks
{
    // Makes the user-preference store write its pending changes.
    void (*synchronizeUserDefaults)() = nullptr;
    // The platform layer's own engine-side state, released at shutdown.
    void (*platformCleanup)() = nullptr;
    // Sends the hardware report once graphics and the global managers are up; the request it keeps in
    // the holder is released at shutdown.
    void (*reportHardwareStatistics)(WWW** holder) = nullptr;
};
// Null restores the hooks that do nothing. The table must outlive its use.
void SetPlayerPlatformHooks(const PlayerPlatformHooks* hooks);

// Native plug-ins. This player registers none, so the list stays empty; the graphics device's
// plug-in render events reach the list through InvokeRenderEventCallbacks.
struct NativePluginRecord
{
    const char* name;
    void (*renderEvent)(int32_t eventID);
};
int32_t GetRenderEventCallbackCount();
// Every record's render-event function, between the device's plug-in rendering begin and end;
// nothing without a graphics device.
void InvokeRenderEventCallbacks(int32_t eventID);
// One record's function; 0 when the index is outside the list or the record has no function.
int32_t InvokeRenderEventCallback(int32_t index, int32_t eventID);
