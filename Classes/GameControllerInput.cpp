// Game controllers and motion sensors. The host's SDL game controllers stand in for the platform's
// controller framework: each is read once per frame into the input manager's joystick axes and
// buttons (controller i is joystick i + 1). This machine has no accelerometer, gyroscope or device
// motion: the acceleration stays (0, 0, 0) and the sampled motion is the zero vectors and the
// content orientation's turn of the identity attitude. Main thread only.
#include <cmath>

#include <SDL2/SDL.h>

#include "Classes/GameControllerInput.h"
#include "Classes/LocationService.h"
#include "Classes/PlatformLayer.h"
#include "Classes/TouchInput.h"
#include "Classes/UI/VexelView.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/HostInput.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/Input/InputManager.h"

namespace
{
constexpr int kPauseToggleCount = 4;

struct ControllerState
{
    bool frameworkLoaded = false;
    bool pauseToggles[kPauseToggleCount] = {};
    float acceleration[3] = {0, 0, 0};
    MotionSample motion;
};

ControllerState& Controllers()
{
    static ControllerState state;
    return state;
}

// The pause handler: the start button flips the controller's toggle; two presses in one frame
// cancel out.
void TogglePause(size_t index)
{
    if (index < (size_t)kPauseToggleCount)
        Controllers().pauseToggles[index] = !Controllers().pauseToggles[index];
}

float StickValue(int16_t raw)
{
    const float value = (float)raw / 32767.0f;
    return value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
}

struct ButtonMapping
{
    int sdlButton;
    int32_t number;
};
// The platform's element numbers for SDL's buttons; the triggers are axes in SDL.
const ButtonMapping kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 4},       {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 5},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 6},     {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 7},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 8},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 9},
    {SDL_CONTROLLER_BUTTON_Y, 12},            {SDL_CONTROLLER_BUTTON_B, 13},
    {SDL_CONTROLLER_BUTTON_A, 14},            {SDL_CONTROLLER_BUTTON_X, 15},
};

void SetButtonAndAxis(int32_t joystick, int32_t number, bool pressed)
{
    SetJoystickButtonState(joystick, number, pressed);
    IOSPlayerSetJoystickAxis(joystick, number, pressed ? 1.0f : 0.0f);
}

} // namespace

void IOSPlayerLoadGameControllerFramework()
{
    ControllerState& s = Controllers();
    if (s.frameworkLoaded)
        return;
    s.frameworkLoaded = true;
    HostSetControllerPauseHandler(&TogglePause);
}

void SetJoystickButtonState(int32_t joystick, int32_t button, bool pressed)
{
    char name[48];
    snprintf(name, sizeof(name), "joystick %d button %d", joystick, button);
    IOSPlayerSetKeyState(IOSPlayerKeyCodeFromName(name), pressed);
    snprintf(name, sizeof(name), "joystick button %d", button);
    IOSPlayerSetKeyState(IOSPlayerKeyCodeFromName(name), pressed);
}

void IOSPlayerSetJoystickAxis(int32_t joystick, int32_t axis, float value)
{
    if (InputManager* input = GetInputManager())
        input->SetJoystickPosition(joystick, axis, value);
}

void IOSPlayerSetKeyState(int32_t code, bool down)
{
    // Code 0 is what an unknown name maps to: it is no key.
    if (code <= 0)
        return;
    if (InputManager* input = GetInputManager())
        input->SetKeyState(code, down);
}

void IOSPlayerPollGameControllers()
{
    ControllerState& s = Controllers();
    if (!s.frameworkLoaded)
        return;
    for (size_t i = 0, count = HostGetControllerCount(); i < count; ++i)
    {
        const HostController* controller = HostGetController(i);
        const int32_t joystick = (int32_t)i + 1;
        // Every SDL game controller has the extended profile: two sticks and two triggers.
        IOSPlayerSetJoystickAxis(joystick, 0, StickValue(controller->axes[SDL_CONTROLLER_AXIS_LEFTX]));
        IOSPlayerSetJoystickAxis(joystick, 1, StickValue(controller->axes[SDL_CONTROLLER_AXIS_LEFTY]));
        IOSPlayerSetJoystickAxis(joystick, 2, StickValue(controller->axes[SDL_CONTROLLER_AXIS_RIGHTX]));
        IOSPlayerSetJoystickAxis(joystick, 3, StickValue(controller->axes[SDL_CONTROLLER_AXIS_RIGHTY]));
        for (const ButtonMapping& mapping : kButtons)
            SetButtonAndAxis(joystick, mapping.number, controller->buttons[mapping.sdlButton]);
        SetButtonAndAxis(joystick, 10, controller->axes[SDL_CONTROLLER_AXIS_TRIGGERLEFT] > 0);
        SetButtonAndAxis(joystick, 11, controller->axes[SDL_CONTROLLER_AXIS_TRIGGERRIGHT] > 0);
        const bool pause = i < (size_t)kPauseToggleCount && s.pauseToggles[i];
        SetJoystickButtonState(joystick, 0, pause);
        if (i < (size_t)kPauseToggleCount)
            s.pauseToggles[i] = false;
    }
}

void IOSPlayerStartMotionSensors() {}
void IOSPlayerStopMotionSensors() {}

void IOSPlayerSampleMotion()
{
    MotionSample& motion = Controllers().motion;
    motion = MotionSample();
    VexelAppController* app = VexelAppController::Shared();
    const int32_t orientation =
        app != nullptr && app->vexelView() != nullptr ? app->vexelView()->contentOrientation() : 1;
    // The identity attitude times the orientation's turn (the location module's table) is the turn.
    GetOrientationRotation(orientation, motion.attitude);
}

const MotionSample& GetSampledMotion()
{
    return Controllers().motion;
}

void GetAcceleration(float& x, float& y, float& z)
{
    const ControllerState& s = Controllers();
    x = s.acceleration[0];
    y = s.acceleration[1];
    z = s.acceleration[2];
}

void ResetGameControllersForTests()
{
    ControllerState& s = Controllers();
    for (bool& toggle : s.pauseToggles)
        toggle = false;
    s.motion = MotionSample();
}
