// The emulated mouse: fingers down pick mouse buttons 0 to 2, the mean of the committed touches is the
// mouse position, and changes are posted as GUI events.
#include <cfloat>

#include "Classes/TouchInput.h"
#include "Runtime/Objects/Input/GUIEventManager.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Screen/ScreenManager.h"

namespace
{
// The keys for mouse buttons are consecutive, so finger i drives key 323 + i: 323, 324 and 325 for
// the three fingers that count.
constexpr int32_t kMouseButton0Key = 323;
constexpr int32_t kEventMouseDown = 0;
constexpr int32_t kEventMouseUp = 1;
constexpr int32_t kEventMouseMove = 2;
constexpr int32_t kEventMouseDrag = 3;

struct MouseEmulationState
{
    uint32_t previousActive = 0;
    float previousMean[2] = {0, 0};
    // Buttons 0 and 1 have an entry here because they post button events; a third finger changes a
    // key state and nothing more.
    bool previousButton[2] = {false, false};
};

MouseEmulationState& Emulation()
{
    static MouseEmulationState state;
    return state;
}

void PostEvent(const InputEvent& event)
{
    GetGUIEventManager().QueueEvent(event);
}
} // namespace

// Takes position and delta from the input manager, so both must be set before this runs. The
// vertical axis is flipped for the GUI: on a screen 800 high, a mouse y of 100 becomes 700.
void FillMouseEvent(InputEvent& event)
{
    event = InputEvent();
    InputManager* input = GetInputManager();
    const ScreenManager* screen = GetScreenManagerPtr();
    const float height = screen != nullptr ? (float)screen->GetHeight() : 0.0f;
    if (input != nullptr)
    {
        event.mousePosition = Vector2f(input->GetMousePosition()[0], height - input->GetMousePosition()[1]);
        event.delta = Vector2f(input->GetMouseDelta()[0], input->GetMouseDelta()[1]);
    }
    event.pressure = 1.0f;
    event.clickCount = 1;
    const uint32_t active = CountActiveTouches();
    TouchRecord record;
    for (uint32_t i = 0; i < active; ++i)
    {
        // The click count is the highest tap count found, and at least 1. The record is read after
        // GetTouch succeeds, since a failed call may leave it unset.
        if (GetTouch((int32_t)i, record) && record.tapCount > event.clickCount)
            event.clickCount = record.tapCount;
    }
}

void SendMouseButtonEvent(int32_t button, bool pressed)
{
    InputEvent event;
    FillMouseEvent(event);
    event.button = button;
    event.type = pressed ? kEventMouseDown : kEventMouseUp;
    PostEvent(event);
    if (!pressed)
    {
        // Moves the GUI's hot control off whatever was under the finger.
        InputEvent away;
        away.type = kEventMouseUp;
        away.mousePosition = Vector2f(FLT_MAX, FLT_MAX);
        PostEvent(away);
    }
}

// Compares this frame's fingers with the last frame's. Movement is posted before button changes,
// so a finger that lands and moves in one frame gives a move and then a down.
void SendMouseEmulationEvents(const bool held[3])
{
    MouseEmulationState& s = Emulation();
    if (InputManager* input = GetInputManager())
    {
        const float* d = input->GetMouseDelta();
        const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3];
        if ((double)squared > 1e-6)
        {
            InputEvent event;
            FillMouseEvent(event);
            event.type = kEventMouseMove;
            event.button = 0;
            // A drag needs the button held in both frames. When both buttons qualify, button 1
            // replaces button 0 in the single event.
            if (held[0] && s.previousButton[0])
                event.type = kEventMouseDrag;
            if (held[1] && s.previousButton[1])
            {
                event.type = kEventMouseDrag;
                event.button = 1;
            }
            PostEvent(event);
        }
    }
    for (int32_t b = 0; b < 2; ++b)
    {
        if (held[b] != s.previousButton[b])
        {
            SendMouseButtonEvent(b, held[b]);
            s.previousButton[b] = held[b];
        }
    }
}

// Runs in three steps: key states from the finger count, mouse position from the committed
// touches, then the events, which read that position back.
void IOSPlayerUpdateMouseEmulation()
{
    MouseEmulationState& s = Emulation();
    InputManager* input = GetInputManager();
    const uint32_t active = CountActiveTouches();
    bool held[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        held[i] = i < active;
        if (input != nullptr && input->GetTouchesDriveMouseButtons())
        {
            // Going from two fingers to one sets key 323 again and releases 324. A key whose
            // finger was not down last frame is left alone.
            if (held[i])
                input->SetKeyState(kMouseButton0Key + (int32_t)i, true);
            else if (i < s.previousActive)
                input->SetKeyState(kMouseButton0Key + (int32_t)i, false);
        }
    }
    s.previousActive = active;
    const uint32_t n = GetTouchCount();
    // Skipping a frame without touches avoids a division by zero and leaves the mouse where it
    // was.
    if (n > 0 && input != nullptr)
    {
        float sum[2] = {0, 0};
        TouchRecord record;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (GetTouch((int32_t)i, record))
            {
                sum[0] += record.position[0];
                sum[1] += record.position[1];
            }
        }
        const float inv = 1.0f / (float)n;
        const float mean[2] = {sum[0] * inv, sum[1] * inv};
        input->SetMousePosition(mean[0], mean[1]);
        // The delta must be taken before previousMean is overwritten. Touches at x 100 and 300
        // have mean 200; after a previous mean of 190 the delta is 10.
        input->SetMouseDelta(mean[0] - s.previousMean[0], mean[1] - s.previousMean[1], 0, 0);
        s.previousMean[0] = mean[0];
        s.previousMean[1] = mean[1];
    }
    SendMouseEmulationEvents(held);
}

void ResetMouseEmulationForTests()
{
    Emulation() = MouseEmulationState();
}
