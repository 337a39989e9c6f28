#pragma once
// The global input manager: per-frame key, mouse and joystick state fed by the platform layer, and the
// virtual input axes that scripts read by name.
#include <bitset>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Input/InputAxis.h"
#include "Runtime/Objects/Input/KeyCodes.h"

class InputManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::InputManager;
    static constexpr int32_t kManagerContextSlot = 1;
    static constexpr int32_t kJoystickCount = 12;
    static constexpr int32_t kJoystickAxisCount = 20;

    explicit InputManager(MemoryLabel label);
    ~InputManager() override;
    void CheckConsistency() override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }

    void SetKeyState(int32_t code, bool down);
    bool GetKey(int32_t code) const;
    bool GetKeyDown(int32_t code) const;
    bool GetKeyUp(int32_t code) const;

    // Ignored (and 0 on reading) when either number is outside the table.
    void SetJoystickPosition(int32_t joystick, int32_t axis, float position);
    float GetJoystickPosition(int32_t joystick, int32_t axis) const;

    void SetMousePosition(float x, float y);
    const float* GetMousePosition() const { return m_MousePosition; }
    void SetMouseDelta(float x, float y, float third, float fourth);
    const float* GetMouseDelta() const { return m_MouseDelta; }

    float GetAxisRaw(const char* name) const;
    // Once per frame before the scripts; deltaTime is the frame's delta time in seconds.
    void ProcessInput(float deltaTime);
    void InputEndFrame();
    void ResetInputAxes();

    bool GetGUIEventUsed() const { return m_GUIEventUsed; }
    void SetGUIEventUsed(bool used) { m_GUIEventUsed = used; }
    void SetQuitRequested(bool quit) { m_QuitRequested = quit; }
    bool GetQuitRequested() const { return m_QuitRequested; }
    bool GetTouchesDriveMouseButtons() const { return m_TouchesDriveMouseButtons; }

    void SetDefaultAxes();
    void AddSubmitCancelAxes();

    dynamic_array<InputAxis>& GetAxes() { return m_Axes; }
    const dynamic_array<InputAxis>& GetAxes() const { return m_Axes; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    dynamic_array<InputAxis> m_Axes;
    std::bitset<kKeyCodeCount> m_KeysHeld;
    std::bitset<kKeyCodeCount> m_KeysPressed;
    std::bitset<kKeyCodeCount> m_KeysReleased;
    float m_MouseDelta[4];
    float m_MousePosition[2];
    float m_JoystickPositions[kJoystickCount][kJoystickAxisCount];
    bool m_GUIEventUsed;
    bool m_QuitRequested;
    bool m_TouchesDriveMouseButtons;
};

// The input manager in manager-context slot 1, or null.
InputManager* GetInputManager();

template <class TransferFunction> void InputManager::Transfer(TransferFunction& transfer)
{
    // The base classes store nothing of their own here.
    transfer.SetVersion(2);
    transfer.Transfer(m_Axes, "m_Axes", InputAxisTransferDetail::kButtonMetaFlags);
    // Data of version 1 predates the submit and cancel axes.
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.IsStoredVersionAtMost(1))
            AddSubmitCancelAxes();
    }
    if constexpr (!TransferFunction::IsReading() && !TransferFunction::IsWriting())
    {
        for (InputAxis& axis : m_Axes)
            axis.RecomputeNameHash();
    }
}
