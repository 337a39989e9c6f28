#include "Runtime/Objects/Transform/Transform.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Transform/TransformMath.h"

Transform::Transform(MemoryLabel label)
    : Component(label), m_LocalRotation(Quaternionf::identity()), m_LocalPosition(Vector3f::zero),
      m_LocalScale(Vector3f::one), m_HasChangeListener(0), m_CachedTransformType(0), m_WorldMatrixValid(0),
      m_PendingChangeMask(kPositionRotationScale), m_ScaleKind(0), m_Children(kMemTransform),
      m_Father(nullptr)
{
}

Transform::~Transform() {}

void Transform::UpdateScaleKind()
{
    m_ScaleKind = (uint8_t)TransformMath::ClassifyScale(m_LocalScale);
}

void Transform::SetLocalValuesInternal(const Vector3f& position, const Quaternionf& rotation,
                                       const Vector3f& scale)
{
    m_LocalPosition = position;
    m_LocalRotation = rotation;
    m_LocalScale = scale;
    UpdateScaleKind();
}

void Transform::SetLocalPosition(const Vector3f& position)
{
    if (position == m_LocalPosition)
        return;
    m_LocalPosition = position;
    SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    if (rotation == m_LocalRotation)
        return;
    m_LocalRotation = rotation;
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    const Quaternionf normalized = TransformMath::NormalizeSafe(rotation);
    const bool scaleUnchanged = scale == m_LocalScale;
    if (normalized == m_LocalRotation && position == m_LocalPosition && scaleUnchanged)
        return;
    m_LocalRotation = normalized;
    m_LocalPosition = position;
    if (scaleUnchanged)
    {
        UpdateScaleKind();
        SendTransformChanged(kPositionChanged | kRotationChanged);
    }
    else
    {
        m_LocalScale = scale;
        UpdateScaleKind();
        SendTransformChanged(kPositionRotationScale);
    }
}

namespace
{
// One level of an iterative hierarchy walk: a walk may be far deeper than the thread's stack.
struct HierarchyWalkFrame
{
    Transform* transform;
    int32_t instanceID;
    int32_t childMask;
    size_t nextChild;
    // The walk's message count when this transform was last known alive.
    uint32_t checkedAt;
    // This transform's subtree had its activation recomputed by a refresh in the walk.
    bool activationRefreshed;
};

// A message handler may destroy what the walk is visiting. Destruction takes an object out of the
// ID map at once (its memory may go later, on the delete thread), so a transform is alive while
// its ID still maps to it; it is not dereferenced otherwise. A transform that was never
// registered cannot be told apart and counts as alive.
bool StillRegistered(const HierarchyWalkFrame& frame)
{
    return frame.instanceID == 0 || Object::IDToPointer(frame.instanceID) == frame.transform;
}

// The next child of the walk's top frame, after dropping the frames that are finished or whose
// transform a handler destroyed since the last check; null when the walk is over. The top frame
// stays on the stack, so the caller may still read it before pushing the child.
Transform* NextChildInWalk(dynamic_array<HierarchyWalkFrame>& stack, uint32_t messages)
{
    while (!stack.empty())
    {
        HierarchyWalkFrame& top = stack.back();
        if (top.checkedAt != messages)
        {
            if (!StillRegistered(top))
            {
                stack.pop_back();
                continue;
            }
            top.checkedAt = messages;
        }
        // Re-read each time: a handler may change the hierarchy.
        if (top.nextChild >= (size_t)top.transform->GetChildrenCount())
        {
            stack.pop_back();
            continue;
        }
        return top.transform->GetChild((int32_t)top.nextChild++);
    }
    return nullptr;
}
} // namespace

bool Transform::AnnounceOwnChange(int32_t mask, int32_t& childMask, bool& activationRefreshed)
{
    const int32_t oldPending = m_PendingChangeMask;
    int32_t combined = mask | oldPending;
    // Pending changes are this transform's own: it did not only move with an ancestor.
    if (oldPending != 0)
        combined &= ~kChangedByAncestor;
    m_PendingChangeMask = 0;
    m_WorldMatrixValid = 0;
    childMask = mask | oldPending | kChangedByAncestor | kPositionChanged;

    GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || (m_HasChangeListener == 0 && (combined & kParentChanged) == 0))
        return false;
    // Read before the messages: a handler may free this transform.
    const int32_t instanceID = GetInstanceID();
    const bool parentChanged = (combined & kParentChanged) != 0;
    if (m_HasChangeListener != 0)
        gameObject->SendMessage(kOnTransformChanged, combined, kMessageParameterInt);
    if (parentChanged)
    {
        // The first handler may have destroyed the game object and this transform with it.
        if (instanceID != 0 && Object::IDToPointer(instanceID) != this)
            return true;
        if (!activationRefreshed)
            activationRefreshed = gameObject->RefreshActivation();
        gameObject->SendMessage(kOnTransformParentChanged);
    }
    return true;
}

void Transform::SendTransformChanged(int32_t mask)
{
    const int32_t instanceID = GetInstanceID();
    int32_t childMask = 0;
    uint32_t messages = 0;
    bool activationRefreshed = false;
    if (AnnounceOwnChange(mask, childMask, activationRefreshed))
    {
        if (instanceID != 0 && Object::IDToPointer(instanceID) != this)
            return;
    }
    if (m_Children.empty())
        return;

    // Parent first, then the children in order.
    dynamic_array<HierarchyWalkFrame> stack(kMemTempAlloc);
    stack.push_back(HierarchyWalkFrame{this, instanceID, childMask, 0, messages, activationRefreshed});
    while (Transform* child = NextChildInWalk(stack, messages))
    {
        const int32_t parentMask = stack.back().childMask;
        bool refreshed = stack.back().activationRefreshed;
        // Read before the messages: the handlers may free the child.
        const int32_t childID = child->GetInstanceID();
        int32_t grandChildMask = 0;
        const uint32_t before = messages;
        if (child->AnnounceOwnChange(parentMask, grandChildMask, refreshed))
            ++messages;
        // A child that sent a message is checked before its own children are read.
        stack.push_back(HierarchyWalkFrame{child, childID, grandChildMask, 0, before, refreshed});
    }
}

void Transform::SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data)
{
    dynamic_array<HierarchyWalkFrame> stack(kMemTempAlloc);
    uint32_t messages = 0;
    auto visit = [&](Transform* transform)
    {
        // Read before the message: the handlers may free the transform.
        const int32_t instanceID = transform->GetInstanceID();
        if (GameObject* gameObject = transform->GetGameObject())
        {
            gameObject->SendMessage(message, data);
            ++messages;
        }
        // Checked before the children are read.
        stack.push_back(HierarchyWalkFrame{transform, instanceID, 0, 0, messages - 1u, false});
    };
    visit(this);
    while (Transform* child = NextChildInWalk(stack, messages))
        visit(child);
}

void Transform::InvalidateWorldMatricesInHierarchy()
{
    // No message is sent: the hierarchy cannot change under the walk.
    dynamic_array<Transform*> pending(kMemTempAlloc);
    pending.push_back(this);
    while (!pending.empty())
    {
        Transform* transform = pending.back();
        pending.pop_back();
        transform->m_WorldMatrixValid = 0;
        for (Transform* child : transform->m_Children)
            pending.push_back(child);
    }
}

void Transform::Reset()
{
    Component::Reset();
    m_LocalRotation = Quaternionf::identity();
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
    UpdateScaleKind();
    m_WorldMatrixValid = 0;
    if (GetGameObject() != nullptr)
        SendTransformChanged(kPositionRotationScale);
}

void Transform::PostLoadAwake(int32_t awakeMode)
{
    Component::PostLoadAwake(awakeMode);
    if (awakeMode != kDefaultAwakeFromLoad)
        return;
    InvalidateWorldMatricesInHierarchy();
    UpdateScaleKind();
    SendTransformChanged(kPositionRotationScale | kChangedByLayout);
}

int32_t Transform::GetSupportedMessageMask()
{
    GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr && gameObject->HasMessageReceiver(kOnTransformChanged))
        return kSupportsTransformChanged;
    return 0;
}

void Transform::SetSupportedMessageMask(int32_t mask)
{
    m_HasChangeListener = (uint8_t)(mask & kSupportsTransformChanged);
}

Transform::TransformList::iterator Transform::FindChildEntry(const Transform* child)
{
    for (TransformList::iterator it = m_Children.begin(); it != m_Children.end(); ++it)
    {
        if (*it == child)
            return it;
    }
    return m_Children.end();
}

void Transform::EraseChildEntry(const Transform* child)
{
    TransformList::iterator found = FindChildEntry(child);
    if (found != m_Children.end())
        m_Children.erase(found);
}

void Transform::RemoveFromParent(bool sendMessages)
{
    Transform* oldFather = m_Father;
    if (oldFather == nullptr)
        return;
    GameObject* gameObject = GetGameObject();
    const bool notify = sendMessages && gameObject != nullptr;
    if (notify)
        SendMessageToHierarchy(kOnBeforeTransformParentChanged);

    oldFather->EraseChildEntry(this);
    // A detached transform is a root: callers that keep it alive (a hierarchy destroyed around a
    // GameObject whose activation is in progress) must not reach the old father through it.
    m_Father = nullptr;

    if (notify)
    {
        SendTransformChanged(kParentChanged);
        if (GameObject* fatherObject = oldFather->GetGameObject())
            fatherObject->SendMessage(kOnTransformChildrenChanged);
    }
    else
    {
        // The cached world matrices were relative to the old father.
        InvalidateWorldMatricesInHierarchy();
    }
}

void Transform::RegisterClass()
{
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    RegisterClassRTTI(kClassID, Component::kClassID, "Transform", (int32_t)sizeof(Transform), &Produce,
                      false);
}

Object* Transform::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Transform>(label, label);
}
