/*
 * Keeps a GameObject's component list, cached active state, message mask and active-list link in
 * step as components, flags and parents change. Activation has two stages: ActivateHierarchy walks
 * the transforms, deactivating components at once but queueing those to awaken, and
 * SetActiveRecursive runs the queue when the walk is over. The hierarchy state is computed on
 * demand up the parents and cached, so code that changes an own flag or a parent must have it
 * recomputed. Messages are dispatched by the class ID stored in each list entry, through the
 * shared handler registry.
 */
#include "Runtime/Objects/GameObject/GameObject.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/ComponentRequirement.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"

// Starts inactive with the hierarchy state not computed, so the first IsActiveInHierarchy call
// works it out.
GameObject::GameObject(MemoryLabel label)
    : EditorExtension(label), m_Component(label), m_Layer(0), m_Tag(0), m_IsActive(false),
      m_IsActiveCached(kActiveStateNotComputed), m_IsDestroying(false), m_IsActivating(false),
      m_SupportedMessages(0)
{
}

GameObject::~GameObject()
{
    // A GameObject deleted while still linked must not leave its node in a list.
    m_ActiveListNode.Unlink();
}

// ---------------------------------------------------------------------------------------------
// Names and flags

void GameObject::SetName(const char* name)
{
    // A null name is stored as the empty string.
    m_Name.AssignWithLabel(name != nullptr ? name : "", GetMemoryLabel());
}

void GameObject::Reset()
{
    EditorExtension::Reset();
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::SetHideFlags(int32_t flags)
{
    StoreHideFlags(flags);
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].component)
            component->SetHideFlags(flags);
    }
}

bool GameObject::SetLayer(uint32_t layer)
{
    // The parameter is unsigned, so a caller's -1 arrives as 4294967295 and is refused as well.
    // The old layer is kept on refusal.
    if (layer >= kLayerCount)
    {
        ErrorStringObject(FormatString("Layer %u of game object '%s' is out of range; layers are 0 to 31.",
                                       layer, GetName())
                              .c_str(),
                          GetInstanceID());
        return false;
    }
    m_Layer = layer;
    return true;
}

void GameObject::ValidateLoadedLayer()
{
    // Transfer reads straight into m_Layer and so bypasses the check in SetLayer; this is the
    // matching check for loaded data.
    if (m_Layer < kLayerCount)
        return;
    ErrorStringObject(
        FormatString("Layer %u of game object '%s' read from data is out of range; it is set to 0.", m_Layer,
                     GetName())
            .c_str(),
        GetInstanceID());
    m_Layer = 0;
}

void GameObject::SetTag(uint16_t tag)
{
    if (tag == m_Tag)
        return;
    m_Tag = tag;
    // An object outside the lists needs no move: UpdateActiveLists picks the list from the new tag
    // when it next links it.
    if (m_ActiveListNode.IsInList())
        UpdateActiveLists();
}

void GameObject::CopySettingsFrom(const GameObject& source)
{
    m_Layer = source.m_Layer;
    m_Tag = source.m_Tag;
    m_IsActive = source.m_IsActive;
    SetName(source.GetName());
    // The cached value was worked out from the old active flag. No component is awakened or
    // deactivated here; the next query just recomputes the state.
    m_IsActiveCached = kActiveStateNotComputed;
}

// ---------------------------------------------------------------------------------------------
// Queries

Component* GameObject::FindComponentByExactClassID(int32_t classID) const
{
    for (const ComponentPair& entry : m_Component)
    {
        if (entry.classID == classID)
            return entry.component;
    }
    return nullptr;
}

Component* GameObject::FindComponentOfType(int32_t classID) const
{
    for (const ComponentPair& entry : m_Component)
    {
        if (::IsDerivedFromClassID(entry.classID, classID))
            return entry.component;
    }
    return nullptr;
}

Component* GameObject::GetTransformComponent() const
{
    for (const ComponentPair& entry : m_Component)
    {
        // Compares the two exact IDs, which avoids a class hierarchy lookup in a query that the
        // parent walks repeat at each step.
        if (entry.classID == ClassID::Transform || entry.classID == ClassID::RectTransform)
            return entry.component;
    }
    return nullptr;
}

Transform* GameObject::GetTransform() const
{
    // Relies on RectTransform deriving from Transform, since both classes are accepted by the
    // search.
    return static_cast<Transform*>(GetTransformComponent());
}

int32_t GameObject::CountComponentsDerivedFrom(int32_t classID) const
{
    int32_t count = 0;
    for (const ComponentPair& entry : m_Component)
    {
        if (::IsDerivedFromClassID(entry.classID, classID))
            ++count;
    }
    return count;
}

Component* GameObject::FindConflictingComponent(int32_t classID) const
{
    const dynamic_array<int32_t>& conflicts = GetConflictingComponentClasses(classID);
    if (conflicts.empty())
        return nullptr;
    for (const ComponentPair& entry : m_Component)
    {
        // Components form the outer loop, so list order decides which conflict is reported, not
        // rule order. The rules under 54, for instance, name 50, 53 and 230; the first component
        // deriving from one of them is returned.
        for (int32_t conflicting : conflicts)
        {
            if (::IsDerivedFromClassID(entry.classID, conflicting))
                return entry.component;
        }
    }
    return nullptr;
}

int32_t GameObject::GetComponentIndex(const Component* component) const
{
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (m_Component[i].component == component)
            return (int32_t)i;
    }
    return -1;
}

Component* GameObject::FindComponentInParents(int32_t classID) const
{
    if (Component* own = FindComponentByExactClassID(classID))
        return own;
    Transform* transform = GetTransform();
    for (Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        GameObject* owner = parent->GetGameObject();
        // A transform without a GameObject is passed over and the climb goes on to its parent.
        if (owner == nullptr)
            continue;
        if (Component* found = owner->FindComponentByExactClassID(classID))
            return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Attaching and detaching

void GameObject::AddComponentInternal(Component* component)
{
    if (component == nullptr)
        return;
    // The entry and the back reference are in place before the awake call, so awake code can
    // already reach the GameObject and find the component in its list.
    m_Component.push_back(ComponentPair{component->GetClassID(), component});
    component->SetHideFlags(GetHideFlags());
    component->SetGameObjectInternal(this);
    component->PostLoadAwake(IsActiveInHierarchy() ? kActivateFromInsideActiveHierarchy
                                                   : kDefaultAwakeFromLoad);
    // Sent after the awake call and with the component already listed, so the new component can
    // receive the message about itself.
    SendMessage(kOnDidAddComponent, component, ClassID::Component);
    RefreshComponentMessageMask();
}

void GameObject::AttachComponentNoNotify(Component* component)
{
    if (component == nullptr)
        return;
    m_Component.push_back(ComponentPair{component->GetClassID(), component});
    component->SetGameObjectInternal(this);
}

void GameObject::RemoveComponentAtIndex(int32_t index)
{
    // GetComponentIndex answers -1 for an unknown component; as unsigned that is 4294967295, so it
    // is refused here together with indices past the end.
    if ((uint32_t)index >= (uint32_t)m_Component.size())
    {
        ErrorStringObject(
            FormatString("Component index %d is out of range (the game object has %d components)", index,
                         (int32_t)m_Component.size())
                .c_str(),
            GetInstanceID());
        return;
    }
    // Read before the erase, which moves later entries into this slot. The component is detached
    // but not freed.
    Component* component = m_Component[index].component;
    m_Component.erase(m_Component.begin() + index);
    if (component != nullptr)
        component->SetGameObjectInternal(nullptr);
    // The removed component has left the list, so it is the message's data and not one of its
    // receivers.
    SendMessage(kOnDidRemoveComponent, component, ClassID::Component);
    RefreshComponentMessageMask();
}

// The index must be valid, as there is no range check. The message mask is left as it was until
// the next refresh.
void GameObject::EraseEntryNoNotify(int32_t index)
{
    m_Component.erase(m_Component.begin() + index);
}

// ---------------------------------------------------------------------------------------------
// Activation

bool GameObject::ComputeActiveInHierarchy() const
{
    // Up to the nearest ancestor whose state is known, then down again, without recursion. Each
    // GameObject caches its own flag on the way up, so a father ring ends the climb.
    dynamic_array<const GameObject*> chain(kMemTempAlloc);
    // Stands for the missing parent of a root, so a root's state depends on its own flag alone.
    bool parentActive = true;
    const GameObject* go = this;
    for (;;)
    {
        // A provisional value from the own flag, corrected on the way down. A persistent object
        // counts as inactive whatever its flag says.
        go->m_IsActiveCached = (go->m_IsActive && !go->IsPersistent()) ? 1 : 0;
        chain.push_back(go);
        Transform* transform = go->GetTransform();
        Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
        const GameObject* parentGO = parent != nullptr ? parent->GetGameObject() : nullptr;
        if (parentGO == nullptr)
            break;
        if (parentGO->m_IsActiveCached != kActiveStateNotComputed)
        {
            parentActive = parentGO->m_IsActiveCached != 0;
            break;
        }
        go = parentGO;
    }
    // Runs from the topmost link down to this object. With own flags 1, 0, 1 from this object up
    // to the root, the root gets 1, its child 0, and this object 1 and 0, which is 0. The
    // decrement inside the test lets the unsigned index stop at zero without wrapping.
    for (size_t i = chain.size(); i-- > 0;)
    {
        const GameObject* link = chain[i];
        link->m_IsActiveCached = (link->m_IsActiveCached != 0 && parentActive) ? 1 : 0;
        parentActive = link->m_IsActiveCached != 0;
    }
    return m_IsActiveCached != 0;
}

void GameObject::Activate()
{
    // This query also caches the old state, which BeginActivation compares with the new one. Under
    // an inactive parent the own flag is still set below, but the state stays 0, so no component
    // is awakened.
    if (IsActiveInHierarchy())
        return;
    m_IsActive = true;
    SetActiveRecursive(Component::kDeactivateActivityChanged);
}

void GameObject::Deactivate(int32_t operation)
{
    // Must run before the flag is cleared: it caches the old state 1, and the walk then sees the
    // change to 0 and deactivates the components.
    if (IsActiveInHierarchy())
    {
        m_IsActive = false;
        SetActiveRecursive(operation);
    }
    else
    {
        // Already inactive through a parent or its own flag, so there is nothing to deactivate;
        // the cleared flag keeps it inactive when the parent becomes active again.
        m_IsActive = false;
    }
}

bool GameObject::RefreshActivation()
{
    // With no computed state there is nothing outdated to correct; the next query will climb the
    // new parents.
    if (m_IsActiveCached == kActiveStateNotComputed)
        return false;
    SetActiveRecursive(Component::kDeactivateActivityChanged);
    return true;
}

void GameObject::SetActiveRecursive(int32_t operation)
{
    // The queue runs after the walk has cleared its m_IsActivating marks, so awake code that
    // switches one of these objects is not refused by BeginActivation on their account.
    PostLoadQueue queue(kMemTempAlloc);
    ActivateHierarchy(operation, queue);
    queue.RunPostLoadCalls(kActivateFromInsideActiveHierarchy, false);
}

namespace
{
// The saved position of one GameObject in the walk: the next child to visit, and the results of
// BeginActivation kept until FinishActivation needs them.
struct ActivationFrame
{
    GameObject* gameObject;
    int32_t nextChild;
    bool nowActive;
    bool changed;
};
} // namespace

namespace
{
// Main thread only, as activation is.
uint64_t gActivationVisits = 0;
} // namespace

uint64_t GameObject::GetActivationVisitCount()
{
    return gActivationVisits;
}

bool GameObject::BeginActivation(bool& nowActive, bool& changed)
{
    ++gActivationVisits;
    if (m_IsActivating)
    {
        ErrorStringObject("GameObject is already being activated or deactivated.", GetInstanceID());
        return false;
    }
    m_IsActivating = true;
    if (m_IsActiveCached != kActiveStateNotComputed)
    {
        const bool wasActive = m_IsActiveCached != 0;
        // Forces a fresh computation. In a walk the parent has been through this step before its
        // children, so the climb ends at the parent's new value after one step instead of going up
        // to the root.
        m_IsActiveCached = kActiveStateNotComputed;
        nowActive = IsActiveInHierarchy();
        changed = wasActive != nowActive;
    }
    else
    {
        nowActive = IsActiveInHierarchy();
        // There is no old state to compare with, so this counts as a change and FinishActivation
        // does its component work for either result.
        changed = true;
    }
    return true;
}

void GameObject::FinishActivation(int32_t operation, bool nowActive, bool changed, PostLoadQueue& queue)
{
    if (changed)
    {
        // The size is read again at each step, so a list that shrinks during a Deactivate call is
        // not read past its end.
        for (size_t i = 0; i < m_Component.size(); ++i)
        {
            Component* component = m_Component[i].component;
            if (component == nullptr)
                continue;
            if (nowActive)
            {
                // The back reference is set again before queueing, so the component knows its
                // GameObject when its awake call runs.
                component->SetGameObjectInternal(this);
                queue.Add(*component);
            }
            else
            {
                component->Deactivate(operation);
            }
        }
        if (nowActive)
            UpdateActiveLists();
        else
            m_ActiveListNode.Unlink();
    }
    // Cleared for unchanged objects too; a mark left behind would make BeginActivation refuse this
    // object from then on.
    m_IsActivating = false;
}

void GameObject::ActivateHierarchy(int32_t operation, PostLoadQueue& queue)
{
    dynamic_array<ActivationFrame> stack(kMemTempAlloc);
    ActivationFrame root{this, 0, false, false};
    if (!BeginActivation(root.nowActive, root.changed))
        return;
    stack.push_back(root);
    // For A with children B and C the order is begin A, begin B, finish B, begin C, finish C,
    // finish A. States are thus settled from the top down, while component work is done from the
    // bottom up.
    while (!stack.empty())
    {
        ActivationFrame& top = stack.back();
        // Children first, whether or not their parent changed: they recompute from scratch.
        Transform* transform = top.gameObject->GetTransform();
        if (transform != nullptr && top.nextChild < transform->GetChildrenCount())
        {
            // The position advances before the child is tested, so a null or refused child is
            // skipped and not tried again.
            GameObject* child = transform->GetChild(top.nextChild++)->GetGameObject();
            ActivationFrame frame{child, 0, false, false};
            if (child != nullptr && child->BeginActivation(frame.nowActive, frame.changed))
                stack.push_back(frame);
            // Goes back to fetch the top frame anew, because push_back may move the stack's
            // storage and leave the reference dangling.
            continue;
        }
        // Copied because pop_back removes the element that the reference names.
        const ActivationFrame done = top;
        stack.pop_back();
        done.gameObject->FinishActivation(operation, done.nowActive, done.changed, queue);
    }
}

void GameObject::WillDestroyGameObject()
{
    // Set before the components are told, so a mask refresh they cause leaves the mask at 0.
    m_IsDestroying = true;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].component)
            component->WillDestroyComponent();
    }
}

// ---------------------------------------------------------------------------------------------
// Message interest and dispatch

void GameObject::PostLoadAwake(int32_t)
{
    RefreshComponentMessageMask();
    UpdateActiveLists();
}

void GameObject::RefreshComponentMessageMask()
{
    const int32_t oldMask = m_SupportedMessages;
    m_SupportedMessages = 0;
    // An object being destroyed keeps the mask 0 set above, and its components are not asked or
    // told.
    if (m_IsDestroying)
        return;
    int32_t mask = 0;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].component)
            mask |= component->GetSupportedMessageMask();
    }
    m_SupportedMessages = mask;
    if (mask == oldMask)
        return;
    // A second pass is needed because the combined mask is known after all components have
    // answered: masks 1 and 6 give 7, and each component is then handed 7.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].component)
            component->SetSupportedMessageMask(mask);
    }
}

void GameObject::UpdateActiveLists()
{
    // The node may still sit in the list of an old tag, and an inactive object must be in neither
    // list, so unlinking comes before both tests.
    m_ActiveListNode.Unlink();
    if (!IsActiveInHierarchy())
        return;
    GameObjectListNode* sentinel = GetActiveGameObjectList(
        m_Tag != kUntaggedTag ? kTaggedActiveGameObjects : kUntaggedActiveGameObjects);
    // Without a list to join, the object simply stays unlinked.
    if (sentinel == nullptr)
        return;
    // The node has to carry its owner before it is linked, so that a walk over the list can get
    // from node to GameObject.
    m_ActiveListNode.m_Owner = this;
    m_ActiveListNode.InsertAfter(*sentinel);
}

void GameObject::SendMessage(const MessageIdentifier& message, MessageData& data)
{
    const MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
    if (registry == nullptr)
        return;
    const int32_t messageID = message.m_MessageID;
    // Read before any handler runs: afterwards this object may be gone, and the check below needs
    // the ID without touching its memory.
    const int32_t instanceID = GetInstanceID();
    // The count is re-read every step: a handler may add components, which are then reached too.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        // The class test uses the stored ID, so components whose class ignores the message are not
        // touched at all.
        const int32_t classID = m_Component[i].classID;
        if (!registry->IsSupported(messageID, classID))
            continue;
        Component* component = m_Component[i].component;
        if (component == nullptr)
            continue;
        registry->GetHandlerRow(classID)->HandleMessage(component, messageID, data);
        // A handler may have destroyed this game object: destruction takes it out of the ID map
        // at once, while the delete thread may free its memory at any time after. (A game object
        // that was never registered cannot be told apart and is taken as alive.)
        if (instanceID != 0 && Object::IDToPointer(instanceID) != this)
            return;
    }
}

bool GameObject::HasMessageReceiver(const MessageIdentifier& message) const
{
    const MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
    if (registry == nullptr)
        return false;
    const int32_t messageID = message.m_MessageID;
    for (const ComponentPair& entry : m_Component)
    {
        if (entry.component == nullptr || !registry->IsSupported(messageID, entry.classID))
            continue;
        // Class support is not enough here; the registry is also asked about this particular
        // component.
        if (registry->WillHandleMessage(entry.component, entry.classID, messageID))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Class registration

void GameObject::RegisterClass()
{
    // The base class has to be registered before a class that names it as parent; the test avoids
    // registering it a second time.
    if (GetClassRTTI(EditorExtension::kClassID) == nullptr)
        EditorExtension::RegisterClass();
    RegisterClassRTTI(kClassID, EditorExtension::kClassID, "GameObject", (int32_t)sizeof(GameObject),
                      &Produce, false);
}

void GameObject::InitializeClass()
{
    CreateActiveGameObjectLists();
}

void GameObject::CleanupClass()
{
    DestroyActiveGameObjectLists();
    CleanupMessageHandlerRegistry();
}

Object* GameObject::Produce(MemoryLabel label, ObjectCreationMode)
{
    // The label is passed twice: once for the allocation itself and once as the constructor's
    // argument, which hands it on to the component list.
    return VexelNew<GameObject>(label, label);
}

bool IsGameRunning()
{
    return true;
}
