#pragma once
// Scripted input for headless runs (-input FILE): a plain-text list of timed input events injected
// through the same path as SDL's own events, so a run with the same file is the same run.
//
// One event a line: "<frame> <kind> <values>"; blank lines and lines starting with '#' are skipped.
// Frames start at 1 and never go backwards; the events of frame N are handled before frame N's
// input update. Coordinates are view points (origin top-left), finite and inside the view.
//   mouse-down X Y | mouse-move X Y | mouse-up X Y        mouse button 1
//   finger-down ID X Y | finger-move ID X Y | finger-up ID X Y   touch-screen finger ID (0 or more)
//   key-down KEY | key-up KEY                             SDL key name ("Space", "A", "Left", ...)
//   text TEXT                                             UTF-8 text to the open keyboard session
//   controller-add                                        the next game controller (0, 1, ...)
//   controller-remove C
//   button-down C BUTTON | button-up C BUTTON             SDL button name ("a", "start", "dpup", ...)
//   axis C AXIS VALUE                                     SDL axis name ("leftx", ...), -32768..32767
#include <cstdint>
#include <string>
#include <vector>

struct ScriptedInputEvent
{
    long frame = 0;
    int32_t kind = 0;
    int64_t id = 0;
    int32_t code = 0;
    float x = 0, y = 0;
    std::string text;
};

// False with "<file>:<line>: <what>" in error at the first bad line (or when the file cannot be read).
bool ParseInputScript(const std::string& path, int viewWidth, int viewHeight, std::vector<ScriptedInputEvent>& events,
                      std::string& error);
// The same from text already read; name stands for the file in messages.
bool ParseInputScriptText(const std::string& name, const std::string& text, int viewWidth, int viewHeight,
                          std::vector<ScriptedInputEvent>& events, std::string& error);
// The events the run injects; replaces what was set and restarts at the first event.
void HostSetInputScript(const std::vector<ScriptedInputEvent>& events);
// Injects every event of frames up to and including this one that was not injected yet.
void HostInjectScriptedInput(long frame);
