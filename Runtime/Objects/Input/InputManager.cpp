/*
 * Holds the current key, mouse and joystick state and drives the axes from it. The setters record
 * input as it arrives, ProcessInput merges the joysticks and updates the axes, and InputEndFrame
 * then clears what belongs to one frame only. Held keys and joystick positions last until they are
 * changed or reset. Several axes may share a name, which is how one name answers to both keys and
 * a joystick.
 */
#include "Runtime/Objects/Input/InputManager.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/HashFunctions.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"

InputManager::InputManager(MemoryLabel label)
    : GlobalGameManager(label), m_Axes(label), m_MouseDelta{}, m_MousePosition{}, m_JoystickPositions{},
      m_GUIEventUsed(false), m_QuitRequested(false), m_TouchesDriveMouseButtons(true)
{
    // A manager that is never loaded still has the default axes.
    SetDefaultAxes();
}

InputManager::~InputManager() = default;

// The settings are repaired before the reset, so no axis value computed from a bad setting
// survives. The reset also drops the key, joystick and mouse delta state.
void InputManager::CheckConsistency()
{
    for (InputAxis& axis : m_Axes)
    {
        if (const char* setting = axis.RepairNonFiniteSettings())
            ErrorStringObject(FormatString("Input axis '%s' has a %s that is not a finite number; using the "
                                           "default instead",
                                           axis.GetName().c_str(), setting)
                                  .c_str(),
                              GetInstanceID());
    }
    ResetInputAxes();
}

void InputManager::Reset()
{
    // SetDefaultAxes only appends; without the clear, each reset would add a second set.
    m_Axes.clear();
    SetDefaultAxes();
}

void InputManager::SetKeyState(int32_t code, bool down)
{
    if (code < 0 || code >= kKeyCodeCount)
        return;
    if (down)
    {
        // Only the change from up to down counts as a press, so repeated down reports for a held
        // key do not raise GetKeyDown again.
        if (!m_KeysHeld.test((size_t)code))
            m_KeysPressed.set((size_t)code);
        m_KeysHeld.set((size_t)code);
    }
    else
    {
        // Likewise, an up report for a key that is not held records no release.
        if (m_KeysHeld.test((size_t)code))
            m_KeysReleased.set((size_t)code);
        m_KeysHeld.reset((size_t)code);
    }
}

bool InputManager::GetKey(int32_t code) const
{
    if (code < 0 || code >= kKeyCodeCount)
        return false;
    // A key that goes down and up within one frame is no longer held, but its pressed bit is still
    // set. Counting that bit lets the axes notice a short tap.
    return m_KeysHeld.test((size_t)code) || m_KeysPressed.test((size_t)code);
}

bool InputManager::GetKeyDown(int32_t code) const
{
    return code >= 0 && code < kKeyCodeCount && m_KeysPressed.test((size_t)code);
}

bool InputManager::GetKeyUp(int32_t code) const
{
    return code >= 0 && code < kKeyCodeCount && m_KeysReleased.test((size_t)code);
}

// ProcessInput recomputes joystick 0 from the others, so a position stored for joystick 0 lasts
// only until then.
void InputManager::SetJoystickPosition(int32_t joystick, int32_t axis, float position)
{
    if (joystick < 0 || joystick >= kJoystickCount || axis < 0 || axis >= kJoystickAxisCount)
        return;
    m_JoystickPositions[joystick][axis] = position;
}

float InputManager::GetJoystickPosition(int32_t joystick, int32_t axis) const
{
    if (joystick < 0 || joystick >= kJoystickCount || axis < 0 || axis >= kJoystickAxisCount)
        return 0.0f;
    return m_JoystickPositions[joystick][axis];
}

void InputManager::SetMousePosition(float x, float y)
{
    m_MousePosition[0] = x;
    m_MousePosition[1] = y;
}

void InputManager::SetMouseDelta(float x, float y, float third, float fourth)
{
    m_MouseDelta[0] = x;
    m_MouseDelta[1] = y;
    m_MouseDelta[2] = third;
    m_MouseDelta[3] = fourth;
}

// Among axes of the same name the value furthest from 0 wins and keeps its sign: 0.3 and -1 give
// -1. On a tie in size the earlier axis wins. A null or unknown name gives 0.
float InputManager::GetAxisRaw(const char* name) const
{
    if (name == nullptr)
        return 0.0f;
    const uint32_t hash = HashStringFNV1a(name);
    float result = 0.0f;
    for (const InputAxis& axis : m_Axes)
    {
        // The hash rules out most axes cheaply; the string comparison settles the case of two
        // names with the same hash.
        if (axis.GetNameHash() != hash || std::strcmp(axis.GetName().c_str(), name) != 0)
            continue;
        const float candidate = axis.GetRawValue();
        if (std::fabs(candidate) > std::fabs(result))
            result = candidate;
    }
    return result;
}

void InputManager::ProcessInput(float deltaTime)
{
    // Reported once here; the axes replace a bad frame time silently, so they would not add a
    // message each.
    if (!std::isfinite(deltaTime))
    {
        ErrorString("Input axes were updated with a frame time that is not a finite number; using 0");
        deltaTime = 0.0f;
    }
    // Joystick 0 stands for any joystick: the strongest position of each axis.
    for (float& position : m_JoystickPositions[0])
        position = 0.0f;
    // With joystick 1 at 0.4 and joystick 2 at -0.9, joystick 0 gets -0.9. Its row was cleared
    // first, otherwise an old strong position would outlast the stick's return to the centre.
    for (int32_t joystick = 1; joystick < kJoystickCount; ++joystick)
    {
        for (int32_t axis = 0; axis < kJoystickAxisCount; ++axis)
        {
            const float position = m_JoystickPositions[joystick][axis];
            if (std::fabs(position) > std::fabs(m_JoystickPositions[0][axis]))
                m_JoystickPositions[0][axis] = position;
        }
    }
    // This follows the merge because axes set to joystick 0 read the merged row.
    for (InputAxis& axis : m_Axes)
        axis.Update(*this, deltaTime);
}

// Call this after everything that reads the frame's presses, releases and mouse delta. Held keys
// stay, since they describe a lasting state.
void InputManager::InputEndFrame()
{
    m_KeysPressed.reset();
    m_KeysReleased.reset();
    SetMouseDelta(0.0f, 0.0f, 0.0f, 0.0f);
}

void InputManager::ResetInputAxes()
{
    for (InputAxis& axis : m_Axes)
        axis.ResetValues();
    // Held keys are dropped without recording a release, so GetKeyUp does not report them. If a
    // key is still down, its next down report counts as a new press.
    m_KeysHeld.reset();
    m_KeysPressed.reset();
    m_KeysReleased.reset();
    for (auto& joystick : m_JoystickPositions)
    {
        for (float& position : joystick)
            position = 0.0f;
    }
    SetMouseDelta(0.0f, 0.0f, 0.0f, 0.0f);
}

namespace
{
// Names become codes at once. KeyNameToCode also works without the name map, so the default axes
// do not depend on InitializeClass having run.
InputAxis KeyAxis(const char* name, const char* positive, const char* negative, const char* altPositive,
                  const char* altNegative)
{
    InputAxis axis(name);
    axis.MakeKeyAxis(KeyNameToCode(positive), KeyNameToCode(negative), KeyNameToCode(altPositive),
                     KeyNameToCode(altNegative));
    return axis;
}

InputAxis ButtonAxis(const char* name, const char* positive, const char* altPositive)
{
    InputAxis axis(name);
    axis.MakeButtonAxis(KeyNameToCode(positive), KeyNameToCode(altPositive));
    return axis;
}

InputAxis MouseAxis(const char* name, int32_t number)
{
    InputAxis axis(name);
    axis.MakeMouseAxis(number);
    return axis;
}

InputAxis JoystickAxis(const char* name, int32_t number, bool invert)
{
    InputAxis axis(name);
    axis.MakeJoystickAxis(number);
    axis.m_JoyNum = 0;
    // This has to follow MakeJoystickAxis, which sets the flag to false.
    axis.m_Invert = invert;
    return axis;
}
} // namespace

// Appends to whatever is there. The repeated names are intended: "Horizontal" exists as a key axis
// and as a joystick axis, and GetAxisRaw picks the stronger of the two.
void InputManager::SetDefaultAxes()
{
    m_Axes.push_back(KeyAxis("Horizontal", "right", "left", "d", "a"));
    m_Axes.push_back(KeyAxis("Vertical", "up", "down", "w", "s"));
    m_Axes.push_back(ButtonAxis("Fire1", "left ctrl", "mouse 0"));
    m_Axes.push_back(ButtonAxis("Fire2", "left alt", "mouse 1"));
    m_Axes.push_back(ButtonAxis("Fire3", "left shift", "mouse 2"));
    m_Axes.push_back(ButtonAxis("Jump", "space", ""));
    m_Axes.push_back(MouseAxis("Mouse X", 0));
    m_Axes.push_back(MouseAxis("Mouse Y", 1));
    m_Axes.push_back(MouseAxis("Mouse ScrollWheel", 2));
    m_Axes.push_back(JoystickAxis("Horizontal", 0, false));
    m_Axes.push_back(JoystickAxis("Vertical", 1, true));
    m_Axes.push_back(ButtonAxis("Fire1", "joystick button 0", ""));
    m_Axes.push_back(ButtonAxis("Fire2", "joystick button 1", ""));
    m_Axes.push_back(ButtonAxis("Fire3", "joystick button 2", ""));
    m_Axes.push_back(ButtonAxis("Jump", "joystick button 3", ""));
    AddSubmitCancelAxes();
}

// Kept apart from the other defaults because Transfer adds just these axes to data of version 1.
// "Submit" appears twice because an axis has room for two positive buttons and this one needs
// four.
void InputManager::AddSubmitCancelAxes()
{
    m_Axes.push_back(ButtonAxis("Submit", "return", "joystick button 0"));
    m_Axes.push_back(ButtonAxis("Submit", "enter", "space"));
    m_Axes.push_back(ButtonAxis("Cancel", "escape", "joystick button 1"));
}

void InputManager::RegisterClass()
{
    // The base class has to be known before this class names it as its parent; the test avoids
    // registering it twice.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "InputManager", (int32_t)sizeof(InputManager),
                      &Produce, false);
}

void InputManager::InitializeClass()
{
    InitializeKeyNameMap();
}

void InputManager::CleanupClass()
{
    CleanupKeyNameMap();
}

// The label is used twice: for allocating the object and as the constructor's argument.
Object* InputManager::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<InputManager>(label, label);
}

InputManager* GetInputManager()
{
    // The cast is unchecked, so slot 1 must hold an InputManager or null.
    return static_cast<InputManager*>(GetGameManagerFromContext(InputManager::kManagerContextSlot));
}
