/*
 * Holds one pause value for the process and, when it changes, passes the change on to audio, time
 * and the cursor. Focus changes go to scripts on a separate path and leave the pause value alone.
 * The variables below are plain globals without locking, so calls must not overlap across threads.
 */
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"

#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"

namespace
{
int32_t gPlayerPauseState = kPlayerRunning;
// Content of old versions does not expect the focus message; decided once, on the first focus change.
bool gFocusMessagesDecided = false;
bool gFocusMessagesEnabled = false;
} // namespace

int32_t GetPlayerPause()
{
    return gPlayerPauseState;
}

void SetPlayerPause(int32_t state)
{
    if (state == gPlayerPauseState)
        return;
    // Checked before the new state is stored, so a change that comes too early is dropped, not
    // deferred: GetPlayerPause keeps the old value.
    if (GetBuildSettings() == nullptr)
        return;

    if (IAudio* audio = GetIAudio())
        audio->SetApplicationPaused(state != kPlayerRunning);
    // The time spent in the background must not reach the game as one huge frame.
    if (TimeManager* time = GetTimeManagerPtr())
        time->MarkPauseChange();
    if (state == kPlayerPaused)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            screen->SetCursorInsideWindow(false);
            screen->SetAllowCursorLock(false);
        }
    }
    gPlayerPauseState = state;
}

void SendApplicationFocusToScripts(bool focus)
{
    const BuildSettings* buildSettings = GetBuildSettings();
    if (buildSettings == nullptr)
        return;
    if (!gFocusMessagesDecided)
    {
        // Set only once build settings exist, so an earlier call leaves the decision open for the
        // next one.
        gFocusMessagesDecided = true;
        // The comparison is strict: content at exactly 2.6.1f3 gets no message.
        gFocusMessagesEnabled =
            VersionStringToNumber(buildSettings->m_Version.c_str()) > VersionStringToNumber("2.6.1f3");
    }
    if (!gFocusMessagesEnabled)
        return;
    MessageData data;
    data.SetData<bool>(focus, kMessageParameterBool);
    SendMessageToAllActiveGameObjects(kOnApplicationFocus, data);
}

void ResetPlayerPause()
{
    gPlayerPauseState = kPlayerRunning;
    gFocusMessagesDecided = false;
    gFocusMessagesEnabled = false;
}
