#pragma once
// Game controllers into the input manager, and the motion sensors (none on this machine).
#include <cstdint>

// Sets the keys "joystick J button B" and "joystick button B".
void SetJoystickButtonState(int32_t joystick, int32_t button, bool pressed);
// Stored only inside the input manager's joystick table.
void IOSPlayerSetJoystickAxis(int32_t joystick, int32_t axis, float value);
// A code of 0 or below (an unknown key name) sets nothing.
void IOSPlayerSetKeyState(int32_t code, bool down);

struct MotionSample
{
    float rotationRate[3] = {};
    float unbiasedRotationRate[3] = {};
    float userAcceleration[3] = {};
    float gravity[3] = {};
    // x, y, z, w.
    float attitude[4] = {0, 0, 0, 1};
};
const MotionSample& GetSampledMotion();
// The last acceleration in g; (0, 0, 0) without an accelerometer.
void GetAcceleration(float& x, float& y, float& z);
void ResetGameControllersForTests();
