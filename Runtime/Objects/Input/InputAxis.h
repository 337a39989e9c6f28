#pragma once
// One virtual input axis: a named value driven by keys, mouse movement or a joystick axis.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Objects/Input/KeyCodes.h"

class InputManager;

class InputAxis
{
public:
    enum Type
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2,
    };

    InputAxis();
    explicit InputAxis(const char* name);
    InputAxis(const InputAxis&) = default;
    InputAxis& operator=(const InputAxis&) = default;
    virtual ~InputAxis() = default;

    // Reads the owning manager's key, mouse and joystick state; dt in seconds.
    virtual void Update(const InputManager& input, float dt);

    void SetName(const char* name);
    const core::string& GetName() const { return m_Name; }
    uint32_t GetNameHash() const { return m_NameHash; }
    // The unsmoothed value for key axes, the value for every other type.
    float GetRawValue() const { return m_Type == kKeyOrMouseButton ? m_RawValue : m_Value; }
    float GetValue() const { return m_Value; }
    void SetValue(float value) { m_Value = value; }
    void ResetValues()
    {
        m_Value = 0.0f;
        m_RawValue = 0.0f;
    }
    void ApplyGravity(float dt);
    // Gives a NaN or infinite gravity, dead zone or sensitivity its default; returns the name of the
    // first one repaired, or null when all were finite.
    const char* RepairNonFiniteSettings();

    void MakeKeyAxis(int32_t positive, int32_t negative, int32_t altPositive, int32_t altNegative);
    void MakeButtonAxis(int32_t positive, int32_t altPositive);
    void MakeMouseAxis(int32_t axis);
    void MakeJoystickAxis(int32_t axis);

    static const char* GetTypeString() { return "InputAxis"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
    // Keeps the name hash in step with the name after a reference remap.
    void RecomputeNameHash();

    core::string m_Name;
    uint32_t m_NameHash;
    core::string m_DescriptiveName;
    core::string m_DescriptiveNegativeName;
    int32_t m_PositiveButton;
    int32_t m_NegativeButton;
    int32_t m_AltPositiveButton;
    int32_t m_AltNegativeButton;
    int32_t m_JoyNum;
    int32_t m_Type;
    float m_Value;
    float m_RawValue;
    int32_t m_Axis;
    float m_Gravity;
    float m_Dead;
    float m_Sensitivity;
    bool m_Snap;
    bool m_Invert;
};

namespace InputAxisTransferDetail
{
constexpr uint32_t kButtonMetaFlags = 0x800;

template <class TransferFunction>
void TransferButton(TransferFunction& transfer, int32_t& code, const char* name)
{
    core::string text;
    if constexpr (!TransferFunction::IsReading())
        text = KeyCodeToName(code);
    transfer.Transfer(text, name, kButtonMetaFlags);
    // A button missing from converted data keeps its code.
    if constexpr (TransferFunction::IsReading())
    {
        if (transfer.DidReadLastField())
            code = KeyNameToCode(text);
    }
}
} // namespace InputAxisTransferDetail

template <class TransferFunction> void InputAxis::Transfer(TransferFunction& transfer)
{
    using namespace InputAxisTransferDetail;
    transfer.SetVersion(3);
    transfer.Transfer(m_Name, "m_Name");
    if constexpr (TransferFunction::IsReading())
        RecomputeNameHash();
    transfer.Transfer(m_DescriptiveName, "descriptiveName");
    transfer.Transfer(m_DescriptiveNegativeName, "descriptiveNegativeName");
    TransferButton(transfer, m_NegativeButton, "negativeButton");
    TransferButton(transfer, m_PositiveButton, "positiveButton");
    TransferButton(transfer, m_AltNegativeButton, "altNegativeButton");
    TransferButton(transfer, m_AltPositiveButton, "altPositiveButton");
    transfer.Transfer(m_Gravity, "gravity");
    transfer.Transfer(m_Dead, "dead");
    transfer.Transfer(m_Sensitivity, "sensitivity", kButtonMetaFlags);
    transfer.Transfer(m_Snap, "snap");
    transfer.Transfer(m_Invert, "invert");
    transfer.Align();
    transfer.Transfer(m_Type, "type", kButtonMetaFlags);
    transfer.Transfer(m_Axis, "axis");
    transfer.Transfer(m_JoyNum, "joyNum");
}
