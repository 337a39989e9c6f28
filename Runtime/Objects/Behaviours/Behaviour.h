#pragma once
// Behaviour: a component that can be switched on and off and that may take part in the
// per-frame calls. It is registered with its update managers exactly while it is enabled and
// its GameObject is active in the hierarchy; each concrete class decides which managers it joins.
#include <cstdint>

#include "Runtime/Objects/GameObject/Component.h"

class Behaviour : public Component
{
public:
    static constexpr int32_t kClassID = ClassID::Behaviour;
    // Stored meta flags of m_Enabled.
    static constexpr uint32_t kEnabledMetaFlags = 0x101;

    explicit Behaviour(MemoryLabel label);
    ~Behaviour() override;

    // Component's step, then registration by m_Enabled and the GameObject's activity.
    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetClassID() const override { return kClassID; }
    // Leaves the managers when registered; the operation is not looked at.
    void Deactivate(int32_t operation) override;

    // Appended operations, in slot order.
    virtual void Update();
    virtual void FixedUpdate();
    virtual void LateUpdate();
    // Same value as stored: nothing. Otherwise stores it and re-evaluates the registration.
    virtual void SetEnabled(bool enabled);
    // Each concrete class joins the managers it needs...
    virtual void AddToManager() = 0;
    // ...and leaves them again.
    virtual void RemoveFromManager() = 0;

    bool GetEnabled() const { return m_Enabled != 0; }
    bool IsAddedToManager() const { return m_IsAddedToManager != 0; }
    // The flag always changes before the virtual call, so AddToManager and RemoveFromManager
    // already see the new state.
    void UpdateManagerRegistration(bool activeInHierarchy);

    // Component's fields, then m_Enabled as one byte, aligned to 4 after it.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    // Class init: creates the four update managers; cleanup deletes them in the same order.
    static void InitializeClass();
    static void CleanupClass();

private:
    uint8_t m_Enabled;
    uint8_t m_IsAddedToManager;
};

template <class TransferFunction> void Behaviour::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.Transfer(m_Enabled, "m_Enabled", kEnabledMetaFlags);
    transfer.Align();
    // The byte is compared with the registration flag: stored values other than 0 and 1 count as 1.
    if constexpr (TransferFunction::IsReading())
        m_Enabled = m_Enabled != 0 ? 1 : 0;
}
