/*
 * Turns key, mouse and joystick state into a single value per axis. Update takes the stored
 * inversion off, computes the value and the raw value by the axis type, puts the inversion back
 * and replaces non-finite results by 0. Key axes build on the value of the frame before, while
 * mouse and joystick axes are computed afresh from the manager's state. The Make methods fill in
 * presets on top of the constructor's defaults, and a setting a preset does not assign keeps what
 * it had.
 */
#include "Runtime/Objects/Input/InputAxis.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Hash/HashFunctions.h"
#include "Runtime/Objects/Input/InputManager.h"

InputAxis::InputAxis() : InputAxis("") {}

// A null name is stored as "". The hash is taken from m_Name, so m_Name has to stay declared
// before m_NameHash.
InputAxis::InputAxis(const char* name)
    : m_Name(name != nullptr ? name : ""), m_NameHash(HashStringFNV1a(m_Name.c_str())), m_PositiveButton(0),
      m_NegativeButton(0), m_AltPositiveButton(0), m_AltNegativeButton(0), m_JoyNum(0),
      m_Type(kKeyOrMouseButton), m_Value(0.0f), m_RawValue(0.0f), m_Axis(0), m_Gravity(0.0f), m_Dead(0.001f),
      m_Sensitivity(0.1f), m_Snap(false), m_Invert(false)
{
}

void InputAxis::SetName(const char* name)
{
    m_Name = name != nullptr ? name : "";
    RecomputeNameHash();
}

void InputAxis::RecomputeNameHash()
{
    m_NameHash = HashStringFNV1a(m_Name.c_str());
}

// Moves the value towards 0 without crossing it: with gravity 3 and dt 0.1, a value of 0.2 would
// become -0.1 and is set to 0. Gravity 0 leaves the value where it is.
void InputAxis::ApplyGravity(float dt)
{
    if (m_Gravity == 0.0f)
        return;
    if (m_Value > 0.0f)
    {
        m_Value -= m_Gravity * dt;
        if (m_Value < 0.0f)
            m_Value = 0.0f;
    }
    else if (m_Value < 0.0f)
    {
        m_Value += m_Gravity * dt;
        if (m_Value > 0.0f)
            m_Value = 0.0f;
    }
}

void InputAxis::Update(const InputManager& input, float dt)
{
    // The manager reports a bad frame time; here it only must not reach the value.
    if (!std::isfinite(dt))
        dt = 0.0f;
    // The stored value stays inverted between frames; the update works on the plain one.
    if (m_Invert)
        m_Value = -m_Value;

    if (m_Type == kKeyOrMouseButton)
    {
        const bool positive = input.GetKey(m_PositiveButton) || input.GetKey(m_AltPositiveButton);
        const bool negative = input.GetKey(m_NegativeButton) || input.GetKey(m_AltNegativeButton);
        m_RawValue = 0.0f;
        // Opposite keys cancel out: the raw value is 0, and the smoothed value stays put without
        // even gravity acting on it.
        if (positive && negative)
        {
        }
        else if (positive)
        {
            // Snapping uses up this frame: -0.5 goes to 0 now and starts to climb on the next
            // update, while the raw value is already 1.
            if (m_Snap && m_Value < 0.0f)
                m_Value = 0.0f;
            else
            {
                // Without snap, a value still on the far side of 0 after the step gets gravity as
                // extra help: with sensitivity 3, gravity 3 and dt 0.1, -0.8 becomes -0.5 and then
                // -0.2.
                m_Value += dt * m_Sensitivity;
                if (m_Value < 0.0f)
                    m_Value += dt * m_Gravity;
            }
            m_Value = std::min(m_Value, 1.0f);
            m_RawValue = 1.0f;
        }
        else if (negative)
        {
            if (m_Snap && m_Value > 0.0f)
                m_Value = 0.0f;
            else
            {
                m_Value -= dt * m_Sensitivity;
                if (m_Value > 0.0f)
                    m_Value -= dt * m_Gravity;
            }
            m_Value = std::max(m_Value, -1.0f);
            m_RawValue = -1.0f;
        }
        else
        {
            ApplyGravity(dt);
        }
    }
    else if (m_Type == kMouseMovement)
    {
        const float* delta = input.GetMouseDelta();
        // Axis 3 reads the third entry; every number not tested here, 2 included, reads the
        // fourth.
        if (m_Axis == 0)
            m_RawValue = delta[0];
        else if (m_Axis == 1)
            m_RawValue = delta[1];
        else if (m_Axis == 3)
            m_RawValue = delta[2];
        else
            m_RawValue = delta[3];
        // A mouse delta is already an amount per frame, so it is neither multiplied by dt nor
        // clamped to 1.
        m_Value = m_Sensitivity * m_RawValue;
    }
    else if (m_Type == kJoystickAxis)
    {
        m_RawValue = input.GetJoystickPosition(m_JoyNum, m_Axis);
        // Full deflection is tested first, then the dead zone, and the rest is rescaled so the
        // value starts from 0 at the zone's edge: with a dead zone of 0.19, 0.595 gives 0.405 /
        // 0.81 = 0.5.
        const float v = m_Sensitivity * m_RawValue;
        if (v > 1.0f)
            m_Value = 1.0f;
        else if (v < -1.0f)
            m_Value = -1.0f;
        // Inclusive, which gives the same 0 at the threshold and keeps a dead zone of 1 (or more)
        // from dividing 0 by 0 at full deflection.
        else if (-m_Dead <= v && v <= m_Dead)
            m_Value = 0.0f;
        else if (v > 0.0f)
            m_Value = (v - m_Dead) / (1.0f - m_Dead);
        else
            m_Value = -((-v - m_Dead) / (1.0f - m_Dead));
    }

    if (m_Invert)
    {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }

    // The key axes build on the previous value: one NaN would stay for good.
    if (!std::isfinite(m_Value))
        m_Value = 0.0f;
    if (!std::isfinite(m_RawValue))
        m_RawValue = 0.0f;
}

// The fallbacks come from a default-constructed axis, so they follow the constructor. All bad
// settings are repaired, although only the first is named.
const char* InputAxis::RepairNonFiniteSettings()
{
    const InputAxis defaults;
    struct Setting
    {
        float* value;
        float fallback;
        const char* name;
    };
    const Setting settings[] = {
        {&m_Gravity, defaults.m_Gravity, "gravity"},
        {&m_Dead, defaults.m_Dead, "dead"},
        {&m_Sensitivity, defaults.m_Sensitivity, "sensitivity"},
    };
    const char* repaired = nullptr;
    for (const Setting& setting : settings)
    {
        if (std::isfinite(*setting.value))
            continue;
        *setting.value = setting.fallback;
        if (repaired == nullptr)
            repaired = setting.name;
    }
    return repaired;
}

// Sensitivity 3 takes the value from 0 to 1 in a third of a second, and gravity 3 takes it back as
// fast.
void InputAxis::MakeKeyAxis(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative)
{
    m_PositiveButton = positive;
    m_NegativeButton = negative;
    m_AltPositiveButton = altPositive;
    m_AltNegativeButton = altNegative;
    m_Type = kKeyOrMouseButton;
    m_Gravity = 3.0f;
    m_Sensitivity = 3.0f;
    m_Snap = true;
}

// At 1000 per second a frame of 1 ms or more covers the full range, so the value acts as an on/off
// switch: a 16 ms frame adds 16, which is clamped to 1.
void InputAxis::MakeButtonAxis(int32_t positive, int32_t altPositive)
{
    m_PositiveButton = positive;
    m_NegativeButton = 0;
    m_AltPositiveButton = altPositive;
    m_AltNegativeButton = 0;
    m_Type = kKeyOrMouseButton;
    m_Gravity = 1000.0f;
    m_Sensitivity = 1000.0f;
    m_Snap = false;
}

void InputAxis::MakeMouseAxis(int32_t axis)
{
    m_Axis = axis;
    m_Type = kMouseMovement;
    m_Dead = 0.0f;
    m_Sensitivity = 0.1f;
}

// The joystick number is not set here; the caller picks it.
void InputAxis::MakeJoystickAxis(int32_t axis)
{
    m_Axis = axis;
    m_Type = kJoystickAxis;
    m_Gravity = 0.0f;
    m_Dead = 0.19f;
    m_Sensitivity = 1.0f;
    m_Snap = false;
    m_Invert = false;
}
