#include "Runtime/Objects/Transform/Transform.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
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

void Transform::SendTransformChanged(int32_t mask)
{
    const int32_t oldPending = m_PendingChangeMask;
    int32_t combined = mask | oldPending;
    // Pending changes are this transform's own: it did not only move with an ancestor.
    if (oldPending != 0)
        combined &= ~kChangedByAncestor;
    m_PendingChangeMask = 0;
    m_WorldMatrixValid = 0;

    GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr && (m_HasChangeListener != 0 || (combined & kParentChanged) != 0))
    {
        if (m_HasChangeListener != 0)
            gameObject->SendMessage(kOnTransformChanged, combined, kMessageParameterInt);
        if ((combined & kParentChanged) != 0)
        {
            gameObject->RefreshActivation();
            gameObject->SendMessage(kOnTransformParentChanged);
        }
    }

    // By index, re-reading the count: a handler may change the hierarchy.
    const int32_t childMask = mask | oldPending | kChangedByAncestor | kPositionChanged;
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->SendTransformChanged(childMask);
}

void Transform::SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data)
{
    if (GameObject* gameObject = GetGameObject())
        gameObject->SendMessage(message, data);
    for (size_t i = 0; i < m_Children.size(); ++i)
        m_Children[i]->SendMessageToHierarchy(message, data);
}

void Transform::InvalidateWorldMatricesInHierarchy()
{
    m_WorldMatrixValid = 0;
    for (Transform* child : m_Children)
        child->InvalidateWorldMatricesInHierarchy();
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
