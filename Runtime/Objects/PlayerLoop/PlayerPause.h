#pragma once
// The player's pause state and its reactions to the application going to the background, coming
// back and changing focus. While paused the platform layer does not run frames at all.
#include <cstdint>

enum PlayerPauseState : int32_t
{
    kPlayerRunning = 0,
    // In the background, or shutting down.
    kPlayerPaused = 2,
};

int32_t GetPlayerPause();
// Applies a change of state: audio pause, a nominal first frame afterwards, and on pausing the
// cursor leaves the window and may no longer be locked. Nothing before the global managers exist,
// and nothing when the state does not change.
void SetPlayerPause(int32_t state);
// Sends "OnApplicationFocus" to every active GameObject, for content built by a version newer than
// "2.6.1f3". Nothing before the global managers exist.
void SendApplicationFocusToScripts(bool focus);

// Back to the process-start state (running, focus content version not yet read): for tests and for
// an engine that is started again in the same process.
void ResetPlayerPause();
