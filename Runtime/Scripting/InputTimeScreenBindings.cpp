// The natives of time, the engine random generator, the input manager's keys, mouse and axes, and the
// screen manager. Without its manager a query answers zero (or false) and a setter does nothing.
#include "Runtime/Scripting/InputTimeScreenBindings.h"

#include <bit>

#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"

using namespace InternalCalls;

namespace
{
// The float nearest to 1/8388607 (one step above 2^-23): all 23 bits set give exactly 1.
const float kRandomFractionScale = std::bit_cast<float>(0x34000001u);
// The range checks below rest on these two values: codes 1 to 569 pass CheckKeyCode, and mouse
// buttons 0 to 6 land on 323 to 329, inside that range, so their keys need no second check.
static_assert(kKeyCodeCount == 570 && kMouseButtonKeyCode0 == 323);

float TimeGetTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    // A script receives a float, whose step grows with the value: near 100000 neighbouring floats
    // lie 1/128 apart, so two close readings can come out equal.
    return time != nullptr ? (float)time->GetCurTime() : 0.0f;
}

float TimeGetTimeSinceLevelLoad()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? (float)time->GetTimeSinceLevelLoad() : 0.0f;
}

float TimeGetDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

float TimeGetTimeScale()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeScale() : 0.0f;
}

// Both random natives draw from the one global generator, so a float draw changes what a later
// integer draw returns.
float RandomRange(float min, float max)
{
    return RandomRangeFloat(*GetGlobalRandom(), min, max);
}

int32_t RandomRangeIntCall(int32_t min, int32_t max)
{
    return RandomRangeInt(*GetGlobalRandom(), min, max);
}

// Accepts 1 to 569 and raises on the rest. Zero raises too, so a caller that takes it as "no key"
// has to test for it first.
void CheckKeyCode(int32_t code)
{
    if (code < 1 || code >= kKeyCodeCount)
        Scripting::RaiseArgumentException("Invalid KeyCode enum.");
}

// Mouse buttons are read as keys: index 2 becomes 323 + 2 = 325. The bounds keep an index such as
// 7 from reaching the key code after the last button.
int32_t MouseButtonKey(int32_t button)
{
    if (button < 0 || button > 6)
        Scripting::RaiseArgumentException("Invalid mouse button index.");
    return kMouseButtonKeyCode0 + button;
}

bool InputGetKey(int32_t code)
{
    if (code == 0)
        return false;
    // Checked before the manager is fetched, so a bad code raises even when there is no input
    // manager.
    CheckKeyCode(code);
    const InputManager* input = GetInputManager();
    return input != nullptr && input->GetKey(code);
}

bool InputGetKeyDown(int32_t code)
{
    if (code == 0)
        return false;
    CheckKeyCode(code);
    const InputManager* input = GetInputManager();
    return input != nullptr && input->GetKeyDown(code);
}

float InputGetAxisRaw(Managed name)
{
    // The local string owns the bytes that GetAxisRaw reads through c_str(), so it has to live
    // until that call returns.
    const core::string text = Utf8Of(name);
    const InputManager* input = GetInputManager();
    return input != nullptr ? input->GetAxisRaw(text.c_str()) : 0.0f;
}

bool InputGetMouseButton(int32_t button)
{
    const int32_t key = MouseButtonKey(button);
    const InputManager* input = GetInputManager();
    return input != nullptr && input->GetKey(key);
}

bool InputGetMouseButtonDown(int32_t button)
{
    const int32_t key = MouseButtonKey(button);
    const InputManager* input = GetInputManager();
    return input != nullptr && input->GetKeyDown(key);
}

bool InputGetMouseButtonUp(int32_t button)
{
    const int32_t key = MouseButtonKey(button);
    const InputManager* input = GetInputManager();
    return input != nullptr && input->GetKeyUp(key);
}

void InputGetMousePosition(Vector3f* value)
{
    const InputManager* input = GetInputManager();
    // Null stands for a missing manager as well as a manager without a position; both write (0, 0,
    // 0). Otherwise x and y are taken and z is 0.
    const float* position = input != nullptr ? input->GetMousePosition() : nullptr;
    *static_cast<Vector3f*>(Scripting::CheckNotNull(value)) =
        position != nullptr ? Vector3f(position[0], position[1], 0.0f) : Vector3f(0.0f, 0.0f, 0.0f);
}

int32_t ScreenGetWidth()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetWidth() : 0;
}

int32_t ScreenGetHeight()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetHeight() : 0;
}

float ScreenGetDPI()
{
    const ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetDPI() : 0.0f;
}

void ScreenSetSleepTimeout(int32_t timeout)
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->SetSleepTimeout(timeout);
}

// Names carry no parameter list: the lookup tries a stub's full signature first and then the text
// before its '(', so one row answers for every overload of that name. The table drops the
// function's type, so a native's parameters and result must match what the managed stub casts it
// back to.
const InternalCallEntry kEntries[] = {
    MakeInternalCallEntry("VexelEngine.Time::get_time", &TimeGetTime),
    MakeInternalCallEntry("VexelEngine.Time::get_timeSinceLevelLoad", &TimeGetTimeSinceLevelLoad),
    MakeInternalCallEntry("VexelEngine.Time::get_deltaTime", &TimeGetDeltaTime),
    MakeInternalCallEntry("VexelEngine.Time::get_timeScale", &TimeGetTimeScale),
    MakeInternalCallEntry("VexelEngine.Random::Range", &RandomRange),
    MakeInternalCallEntry("VexelEngine.Random::RandomRangeInt", &RandomRangeIntCall),
    MakeInternalCallEntry("VexelEngine.Input::GetKeyInt", &InputGetKey),
    MakeInternalCallEntry("VexelEngine.Input::GetKeyDownInt", &InputGetKeyDown),
    MakeInternalCallEntry("VexelEngine.Input::GetAxisRaw", &InputGetAxisRaw),
    MakeInternalCallEntry("VexelEngine.Input::GetMouseButton", &InputGetMouseButton),
    MakeInternalCallEntry("VexelEngine.Input::GetMouseButtonDown", &InputGetMouseButtonDown),
    MakeInternalCallEntry("VexelEngine.Input::GetMouseButtonUp", &InputGetMouseButtonUp),
    MakeInternalCallEntry("VexelEngine.Input::INTERNAL_get_mousePosition", &InputGetMousePosition),
    MakeInternalCallEntry("VexelEngine.Screen::get_width", &ScreenGetWidth),
    MakeInternalCallEntry("VexelEngine.Screen::get_height", &ScreenGetHeight),
    MakeInternalCallEntry("VexelEngine.Screen::get_dpi", &ScreenGetDPI),
    MakeInternalCallEntry("VexelEngine.Screen::set_sleepTimeout", &ScreenSetSleepTimeout),
};
} // namespace

// Blends from max down to min as the draw grows, and both ends can come out. For 2 and 10, a draw
// with its low 23 bits clear gives 10, one with all of them set gives 2.
float RandomRangeFloat(RandomState& state, float min, float max)
{
    // 23 bits fit a float's mantissa, so the conversion is exact before the scaling.
    const float f = (float)(RandomNext(state) & 0x7FFFFFu) * kRandomFractionScale;
    return f * min + (1.0f - f) * max;
}

// Max is left out unless it equals min. For 3 and 7 the span is 4, and a draw of 10 gives 3 + 10 %
// 4 = 5.
int32_t RandomRangeInt(RandomState& state, int32_t min, int32_t max)
{
    // Unsigned throughout, so the widest span (int32 min to max) neither overflows nor leaves it.
    if (min < max)
        return (int32_t)((uint32_t)min + RandomNext(state) % ((uint32_t)max - (uint32_t)min));
    // Reversed bounds count down from min: 7 and 3 with a draw of 10 give 7 - 10 % 4 = 5. The
    // results run from 7 to 4.
    if (min > max)
        return (int32_t)((uint32_t)min - RandomNext(state) % ((uint32_t)min - (uint32_t)max));
    // Equal bounds would make the modulus zero; they return without taking a draw, so the
    // generator's sequence does not move.
    return min;
}

// Has to run again after a runtime stop, which empties the table. Repeating it with the same
// functions records no conflict.
void RegisterInputTimeScreenBindings()
{
    RegisterInternalCalls(kEntries);
}
