#pragma once
// Component: the base of everything that can be attached to a GameObject. A component belongs to
// at most one GameObject; the GameObject's list does not own it (destruction does).
#include <cstdint>

#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"

class GameObject;

// Transfer option: leave out the links between a GameObject and its components.
constexpr uint32_t kTransferOmitComponentLinks = 0x40;
// Transfer option: references are resolved as the loading thread does.
constexpr uint32_t kTransferThreadedLoading = 1u << 23;
// Stored meta flags of the links between a GameObject and its components.
constexpr uint32_t kComponentLinkMetaFlags = 0x10041;

class Component : public EditorExtension
{
public:
    static constexpr int32_t kClassID = ClassID::Component;

    // Component::Deactivate operations.
    enum DeactivateOperation : int32_t
    {
        // Activity changed through activation or a parent change.
        kDeactivateActivityChanged = 0,
        // This component alone is being destroyed.
        kDeactivateDestroyComponent = 1,
        // Its GameObject is being destroyed.
        kDeactivateDestroyGameObject = 2,
    };

    explicit Component(MemoryLabel label);
    ~Component() override;

    void PostLoadAwake(int32_t awakeMode) override;
    // Re-attaches a component whose GameObject does not list it.
    void CheckConsistency() override;
    // The owning GameObject's name; the registered class name while detached.
    const char* GetName() const override;
    // Renames the owning GameObject; nothing while detached.
    void SetName(const char* name) override;
    int32_t GetClassID() const override { return kClassID; }

    // Appended operations, in slot order.
    // The engine callbacks this component needs its GameObject to deliver.
    virtual int32_t GetSupportedMessageMask();
    // Receives the GameObject's combined mask.
    virtual void SetSupportedMessageMask(int32_t mask);
    // Right before the component is detached and deleted.
    virtual void WillDestroyComponent();
    // The GameObject stopped being active in the hierarchy, or the component is being destroyed.
    virtual void Deactivate(int32_t operation);

    GameObject* GetGameObject() const { return m_GameObject; }
    // The GameObject's active-in-hierarchy state; false while detached.
    bool IsGameObjectActiveInHierarchy() const;

    // Forwards to the owning GameObject; nothing while detached.
    void SendMessage(const MessageIdentifier& message, MessageData& data);
    template <class T> void SendMessage(const MessageIdentifier& message, T value, int32_t parameterType)
    {
        MessageData data;
        data.SetData(value, parameterType);
        SendMessage(message, data);
    }
    void SendMessage(const MessageIdentifier& message)
    {
        MessageData data;
        SendMessage(message, data);
    }

    // m_GameObject, stored as a PPtr<GameObject>; left out under transfer option 0x40.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

protected:
    // Only the GameObject's attach and detach paths and the load repair set it.
    friend class GameObject;
    void SetGameObjectInternal(GameObject* gameObject) { m_GameObject = gameObject; }

private:
    GameObject* m_GameObject;
};

// The Transfer routines of Component and GameObject need each other's class.
#include "Runtime/Objects/GameObject/GameObject.h"
