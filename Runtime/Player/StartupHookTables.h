#pragma once
// Start-up's one place for the hook tables that the lower floors read (Objects, Serialize,
// Scripting, Shaders, Network, Player). Each table is filled by the floor that serves it, when that
// floor starts: the scripting bridge's with the managed runtime and the code manager, the loading
// hooks with the engine, the platform's with the platform layer, the shader device's with the first
// shader class set-up, the network's and the coroutines' with the managed library. Installing them
// earlier would call into a runtime that does not run yet. Here each start-up path completes the set
// (a process empties on purpose the tables it has no use for) and logs, by name, every table still
// not installed.
#include <cstdint>

enum class StartupProcess
{
    // The player and the test player, once the first scene is loaded.
    Player,
    // The data builder, once its managed runtime runs.
    DataBuilder,
};

// How many tables start-up left uninstalled, each logged once; 0 after a sound start-up.
int32_t FinishStartupHookTables(StartupProcess process);
