#pragma once
// GameObject: the scene node. It owns nothing but an ordered list of components, a layer, a tag,
// a name and its own active flag; everything else lives in its components.
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Runtime/Core/Containers/SharedString.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/ActiveGameObjectLists.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"

class Transform;
class PostLoadQueue;
class PPtrRemapper;

// One entry of the component list. The class ID caches the component's class so that queries and
// dispatch need not touch the component; the load repair re-synchronises it.
struct ComponentPair
{
    int32_t classID;
    Component* component;
};

class GameObject : public EditorExtension
{
public:
    static constexpr int32_t kClassID = ClassID::GameObject;
    using Container = dynamic_array<ComponentPair>;

    // Layers are 0-31 (masks of 32 bits).
    static constexpr uint32_t kLayerCount = 32;
    // Tag indices the engine itself looks at.
    static constexpr uint16_t kUntaggedTag = 0;
    static constexpr uint16_t kMainCameraTag = 5;
    // Stored version of the serialized layout.
    static constexpr int16_t kSerializedVersion = 4;

    explicit GameObject(MemoryLabel label);
    // Releases the name and the list storage, not the components.
    ~GameObject() override;

    // Refreshes the message mask and links into an active list when active (mode unused).
    void PostLoadAwake(int32_t awakeMode) override;
    // The load repair: duplicates, unloadable entries, class IDs, back references, transforms.
    void CheckConsistency() override;
    // Layer and tag back to 0.
    void Reset() override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    // Its own flags, then the same value on every component.
    void SetHideFlags(int32_t flags) override;
    int32_t GetClassID() const override { return kClassID; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Component list. Entries may hold null components only between loading and the repair.
    int32_t GetComponentCount() const { return (int32_t)m_Component.size(); }
    Component* GetComponentAtIndex(int32_t index) const { return m_Component[index].component; }
    int32_t GetComponentClassIDAtIndex(int32_t index) const { return m_Component[index].classID; }
    const Container& GetComponentContainer() const { return m_Component; }

    // Queries: the first match in list order.
    Component* FindComponentByExactClassID(int32_t classID) const;
    Component* FindComponentOfType(int32_t classID) const;
    template <class T> T* QueryComponent() const { return static_cast<T*>(FindComponentOfType(T::kClassID)); }
    template <class T> T* QueryComponentExact() const
    {
        return static_cast<T*>(FindComponentByExactClassID(T::kClassID));
    }
    // The first Transform or RectTransform entry.
    Component* GetTransformComponent() const;
    Transform* GetTransform() const;
    int32_t CountComponentsDerivedFrom(int32_t classID) const;
    // The first component deriving from any class that classID conflicts with.
    Component* FindConflictingComponent(int32_t classID) const;
    int32_t GetComponentIndex(const Component* component) const;
    // This GameObject, then the GameObject of each ancestor transform; exact class.
    Component* FindComponentInParents(int32_t classID) const;

    // Attaching and detaching, without validation (the checked add is in GameObjectUtility.h).
    // Appends, passes on the hide flags, sets the back reference, awakes it (8 when active, else
    // 0), sends OnDidAddComponent and refreshes the message mask.
    void AddComponentInternal(Component* component);
    // Appends and sets the back reference only (hidden engine-internal objects).
    void AttachComponentNoNotify(Component* component);
    // Later entries move up; clears the back reference, sends OnDidRemoveComponent, refreshes the
    // mask. Out-of-range indices are refused with an error.
    void RemoveComponentAtIndex(int32_t index);

    // Layer, tag and own active flag.
    uint32_t GetLayer() const { return m_Layer; }
    // A layer outside 0-31 is refused with an error.
    bool SetLayer(uint32_t layer);
    // 1 << layer; 0 for a layer outside 0-31.
    uint32_t GetLayerMask() const { return m_Layer < kLayerCount ? 1u << m_Layer : 0u; }
    uint16_t GetTag() const { return m_Tag; }
    // Moves an active GameObject into the list of its new tag.
    void SetTag(uint16_t tag);
    bool IsSelfActive() const { return m_IsActive; }
    // Layer, tag, own active flag and name; the active-in-hierarchy state becomes not computed.
    void CopySettingsFrom(const GameObject& source);

    // Activation. In line for the per-frame callers: the state is computed once and kept.
    bool IsActiveInHierarchy() const
    {
        return m_IsActiveCached != kActiveStateNotComputed ? m_IsActiveCached != 0 : ComputeActiveInHierarchy();
    }
    bool IsActivating() const { return m_IsActivating; }
    void Activate();
    void Deactivate(int32_t operation);
    // Re-evaluates the activation when the state was already computed (after a parent change);
    // true when it did, which recomputed every descendant as well.
    bool RefreshActivation();
    void SetActiveRecursive(int32_t operation);
    // This GameObject and its descendants, children before their parent, without recursion: a
    // hierarchy may be far deeper than the thread's stack.
    void ActivateHierarchy(int32_t operation, PostLoadQueue& queue);
    // GameObjects whose activation was recomputed since the process started (the cost of the
    // activation walks, for tests and profiling).
    static uint64_t GetActivationVisitCount();

    // Destruction start: flag set for good, WillDestroyComponent on every component.
    void WillDestroyGameObject();
    bool IsDestroying() const { return m_IsDestroying; }

    // Message interest and dispatch.
    int32_t GetSupportedMessageMask() const { return m_SupportedMessages; }
    void RefreshComponentMessageMask();
    void UpdateActiveLists();
    // Calls the handler of every component whose class handles the message; components that a
    // handler adds are reached too.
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
    bool HasMessageReceiver(const MessageIdentifier& message) const;

    // Reduces the transforms to one and moves it first. False when more than one was found.
    bool EnsureUniqueTransform(bool keepPlainTransform, bool force);

    const GameObjectListNode& GetActiveListNode() const { return m_ActiveListNode; }

    static void RegisterClass();
    // Class init callback: creates the active lists.
    static void InitializeClass();
    // Class cleanup callback: frees the active lists, the message registry and handler rows.
    static void CleanupClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

    // A loaded object keeps raw pointers to the objects of its load (its game object, its
    // components, its transform links). Before an object of that load is freed unpublished
    // (half-read), every other object of the load drops those links to it: they become the null
    // links the load repair handles. Links held as instance IDs are left alone.
    static void UnlinkHalfReadObject(Object& holder, const Object& dying);

private:
    // Up the parents to the first known state, caching each on the way.
    bool ComputeActiveInHierarchy() const;
    // The stored form of the component list: {class ID, reference} pairs.
    template <class TransferFunction> void TransferComponents(TransferFunction& transfer);
    // Entry removal without notification (load repair).
    void EraseEntryNoNotify(int32_t index);
    // One GameObject's part of an activation walk: the state before its children are visited,
    // and the component work after them. Begin refuses a GameObject that is already activating.
    bool BeginActivation(bool& nowActive, bool& changed);
    void FinishActivation(int32_t operation, bool nowActive, bool changed, PostLoadQueue& queue);
    // A layer read from data outside 0-31 becomes 0 (it is used as a shift count).
    void ValidateLoadedLayer();

    Container m_Component;
    uint32_t m_Layer;
    uint16_t m_Tag;
    bool m_IsActive;
    // kActiveStateNotComputed, else 0 or 1.
    static constexpr uint8_t kActiveStateNotComputed = 255;
    mutable uint8_t m_IsActiveCached;
    bool m_IsDestroying;
    bool m_IsActivating;
    int32_t m_SupportedMessages;
    SharedString m_Name;
    GameObjectListNode m_ActiveListNode;
};

// True in the player; never changes. Editor-only branches test it.
bool IsGameRunning();

namespace GameObjectTransferDetail
{
using StoredComponent = std::pair<int32_t, PPtr<Component>>;

template <class TransferFunction> constexpr bool IsRemapper()
{
    return std::is_same_v<TransferFunction, PPtrRemapper>;
}

// What a reference read from data (or remapped) names, resolved as the transfer asks.
inline Object* ResolveReference(int32_t instanceID, uint32_t transferFlags)
{
    return InstanceIDToObjectThreadSafe(instanceID, (transferFlags & kTransferThreadedLoading) != 0);
}
} // namespace GameObjectTransferDetail

template <class TransferFunction> void Component::Transfer(TransferFunction& transfer)
{
    EditorExtension::Transfer(transfer);
    if ((transfer.GetFlags() & kTransferOmitComponentLinks) != 0)
        return;
    PPtr<GameObject> owner(m_GameObject != nullptr ? m_GameObject->GetInstanceID() : 0);
    transfer.Transfer(owner, "m_GameObject", kComponentLinkMetaFlags);
    bool resolve = TransferFunction::IsReading();
    if constexpr (GameObjectTransferDetail::IsRemapper<TransferFunction>())
        resolve = transfer.IsWritingBack();
    if (resolve)
        m_GameObject = dynamic_pptr_cast<GameObject>(
            GameObjectTransferDetail::ResolveReference(owner.GetInstanceID(), transfer.GetFlags()));
}

template <class TransferFunction> void GameObject::TransferComponents(TransferFunction& transfer)
{
    using GameObjectTransferDetail::StoredComponent;
    dynamic_array<StoredComponent> stored(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
    {
        stored.reserve(m_Component.size());
        for (const ComponentPair& entry : m_Component)
            stored.push_back(StoredComponent(
                entry.classID,
                PPtr<Component>(entry.component != nullptr ? entry.component->GetInstanceID() : 0)));
    }
    transfer.Transfer(stored, "m_Component", kComponentLinkMetaFlags);

    bool resolve = TransferFunction::IsReading();
    // A component list missing from converted data keeps the components the object has.
    if constexpr (TransferFunction::IsReading())
        resolve = transfer.DidReadLastField();
    if constexpr (GameObjectTransferDetail::IsRemapper<TransferFunction>())
        resolve = transfer.IsWritingBack();
    if (!resolve)
        return;
    // Entries that do not resolve stay as null entries; the load repair removes them.
    m_Component.clear();
    m_Component.reserve(stored.size());
    for (const StoredComponent& entry : stored)
        m_Component.push_back(ComponentPair{
            entry.first, dynamic_pptr_cast<Component>(GameObjectTransferDetail::ResolveReference(
                             entry.second.GetInstanceID(), transfer.GetFlags()))});
}

template <class TransferFunction> void GameObject::Transfer(TransferFunction& transfer)
{
    EditorExtension::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    if ((transfer.GetFlags() & kTransferOmitComponentLinks) == 0)
        TransferComponents(transfer);
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Align();
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.Transfer(m_IsActive, "m_IsActive");
    if constexpr (TransferFunction::IsReading())
    {
        // Game objects stored before version 4 that come from a file are active.
        if (transfer.IsStoredVersionAtMost(3) && IsPersistent())
            m_IsActive = true;
        ValidateLoadedLayer();
    }
}
