/*
 * Places 2D rectangles inside their father's rectangle and keeps the Transform's local position in
 * step. A layout setter stores its value and calls UpdateRect, which moves the local position to
 * the pivot, refreshes the cached m_Rect and, if that changed, updates RectTransform children and
 * sends dimension messages. Outside moves travel the other way, through OnTransformChanged into
 * the anchored position. The kChangedByLayout bit keeps a layout move from being written back.
 */
#include "Runtime/Objects/Transform/RectTransform.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"

namespace
{
// The manager-context slot of the CodeManager: without it there is no managed side to tell.
constexpr int32_t kCodeManagerContextSlot = 5;

RectTransform::ReapplyDrivenPropertiesHook gReapplyDrivenPropertiesHook = nullptr;

bool CompareApproximately(float a, float b)
{
    // The 8e-5 floor rules up to magnitude 80, the relative part above it: near 1000 the margin is
    // about 0.001. NaN matches nothing, not even itself.
    const float tolerance = std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 8e-5f);
    return std::fabs(a - b) < tolerance;
}

bool CompareApproximatelyVector2(const Vector2f& a, const Vector2f& b)
{
    return CompareApproximately(a.x, b.x) && CompareApproximately(a.y, b.y);
}

RectTransform* AsRectTransform(Transform* transform)
{
    return dynamic_pptr_cast<RectTransform>(transform);
}

void HandleTransformChanged(Object* receiver, int32_t, MessageData& data)
{
    static_cast<RectTransform*>(receiver)->OnTransformChanged(data.GetData<int32_t>());
}
} // namespace

void RectTransform::SetReapplyDrivenPropertiesHook(ReapplyDrivenPropertiesHook hook)
{
    gReapplyDrivenPropertiesHook = hook;
}

RectTransform::RectTransform(MemoryLabel label) : Transform(label)
{
    SetLayoutDefaults();
    SetChangeListener(true);
}

RectTransform::~RectTransform() {}

void RectTransform::SetLayoutDefaults()
{
    m_AnchorMin = Vector2f(0.5f, 0.5f);
    m_AnchorMax = Vector2f(0.5f, 0.5f);
    m_AnchoredPosition = Vector2f(0.0f, 0.0f);
    m_SizeDelta = Vector2f(100.0f, 100.0f);
    m_Pivot = Vector2f(0.5f, 0.5f);
}

void RectTransform::SetLayoutValuesInternal(const Vector2f& anchorMin, const Vector2f& anchorMax,
                                            const Vector2f& anchoredPosition, const Vector2f& sizeDelta,
                                            const Vector2f& pivot)
{
    m_AnchorMin = anchorMin;
    m_AnchorMax = anchorMax;
    m_AnchoredPosition = anchoredPosition;
    m_SizeDelta = sizeDelta;
    m_Pivot = pivot;
}

void RectTransform::SetSupportedMessageMask(int32_t)
{
    // The mask is ignored because Transform's version could clear the flag, and plain moves would
    // then no longer reach OnTransformChanged.
    SetChangeListener(true);
}

RectTransform::Rect RectTransform::GetRectInParentSpace()
{
    Rect parent;
    // Without a RectTransform father the parent stays a zero rectangle, so the anchors have no
    // effect and the anchored position counts from the father's origin.
    if (RectTransform* father = AsRectTransform(GetParent()))
        parent = father->GetRect();
    const float minX = parent.x + parent.width * m_AnchorMin.x;
    const float minY = parent.y + parent.height * m_AnchorMin.y;
    const float maxX = parent.x + parent.width * m_AnchorMax.x;
    const float maxY = parent.y + parent.height * m_AnchorMax.y;

    Rect r;
    // With a parent at x -200 and width 400, anchors 0 and 1, pivot 0.5, position 0 and size delta
    // -20, x is -190 and the width 380: an inset of 10 on both sides.
    r.x = minX + m_AnchoredPosition.x - m_SizeDelta.x * m_Pivot.x;
    r.y = minY + m_AnchoredPosition.y - m_SizeDelta.y * m_Pivot.y;
    r.width = maxX - minX + m_SizeDelta.x;
    r.height = maxY - minY + m_SizeDelta.y;
    return r;
}

RectTransform::Rect RectTransform::GetRect()
{
    // All zeros stands for "not computed yet", so a rectangle that really is empty is recomputed
    // on each call. That can move the Transform and send its change message.
    if (m_Rect.x == 0.0f && m_Rect.y == 0.0f && m_Rect.width == 0.0f && m_Rect.height == 0.0f)
        RecalculateRect();
    return m_Rect;
}

int32_t RectTransform::RecalculateRect()
{
    const Rect r = GetRectInParentSpace();
    const float pivotX = r.x + r.width * m_Pivot.x;
    const float pivotY = r.y + r.height * m_Pivot.y;

    int32_t result = 0;
    const Vector3f& local = GetLocalPosition();
    if (local.x != pivotX || local.y != pivotY)
    {
        SetLocalPositionInternal(Vector3f(pivotX, pivotY, local.z));
        AddPendingChangeMask(kPositionChanged);
        // SetLocalPositionInternal announces nothing, so this call invalidates the world matrices.
        // The layout bit makes OnTransformChanged ignore the move.
        SendTransformChanged(kPositionChanged | kChangedByLayout);
        result |= kLocalPositionMoved;
    }

    Rect own;
    own.x = r.x - pivotX;
    own.y = r.y - pivotY;
    own.width = r.width;
    own.height = r.height;
    if (own != m_Rect)
    {
        m_Rect = own;
        result |= kRectChanged;
    }
    return result;
}

void RectTransform::UpdateRect()
{
    // A move alone stops here: children are laid out from m_Rect, which is relative to the pivot
    // and does not depend on where the pivot lies.
    if ((RecalculateRect() & kRectChanged) == 0)
        return;
    UpdateChildRects();
    if (GameObject* gameObject = GetGameObject())
        gameObject->SendMessage(kOnRectTransformDimensionsChange);
}

void RectTransform::UpdateChildRects()
{
    // By index: the messages may reach handlers that change the hierarchy.
    for (int32_t i = 0; i < GetChildrenCount(); ++i)
    {
        RectTransform* child = AsRectTransform(GetChild(i));
        // Nothing below a plain Transform depends on this rectangle, so its subtree is skipped.
        if (child == nullptr)
            continue;
        if ((child->RecalculateRect() & kRectChanged) == 0)
            continue;
        child->UpdateChildRects();
        if (GameObject* gameObject = child->GetGameObject())
            gameObject->SendMessage(kOnRectTransformDimensionsChange);
    }
}

void RectTransform::SetAnchoredPosition(const Vector2f& value)
{
    if (CompareApproximatelyVector2(value, m_AnchoredPosition))
        return;
    m_AnchoredPosition = value;
    UpdateRect();
}

void RectTransform::SetSizeDelta(const Vector2f& value)
{
    if (CompareApproximatelyVector2(value, m_SizeDelta))
        return;
    m_SizeDelta = value;
    UpdateRect();
}

void RectTransform::SetPivot(const Vector2f& value)
{
    if (CompareApproximatelyVector2(value, m_Pivot))
        return;
    m_Pivot = value;
    UpdateRect();
}

void RectTransform::OnTransformChanged(int32_t mask)
{
    if ((mask & kParentChanged) != 0)
    {
        // A new father keeps the anchored position and recomputes the local one; writing back here
        // would do the reverse.
        UpdateRect();
        return;
    }
    if ((mask & kPositionChanged) == 0 || (mask & kChangedByLayout) != 0)
        return;
    const Rect r = GetRectInParentSpace();
    const Vector3f& local = GetLocalPosition();
    const Vector2f pivotPoint(r.x + r.width * m_Pivot.x, r.y + r.height * m_Pivot.y);
    // The pivot point moves one for one with the anchored position, so the difference is added:
    // with local x 25, pivot point 10 and anchored x 4, the new value is 19.
    SetAnchoredPosition(Vector2f(local.x, local.y) + m_AnchoredPosition - pivotPoint);
}

void RectTransform::PostLoadAwake(int32_t awakeMode)
{
    Transform::PostLoadAwake(awakeMode);
    UpdateRect();
    SendReapplyDrivenProperties();
}

void RectTransform::Reset()
{
    // Must run before the defaults: when attached, it announces the zeroed position, which the
    // handler may write into m_AnchoredPosition.
    Transform::Reset();
    SetLayoutDefaults();
}

void RectTransform::Deactivate(int32_t operation)
{
    Transform::Deactivate(operation);
    if (operation == kDeactivateDestroyComponent)
        SendMessageToHierarchy(kOnRectTransformRemoved);
    SendReapplyDrivenProperties();
}

void RectTransform::SendReapplyDrivenProperties()
{
    if (gReapplyDrivenPropertiesHook == nullptr ||
        GetGameManagerFromContext(kCodeManagerContextSlot) == nullptr)
        return;
    gReapplyDrivenPropertiesHook(*this);
}

void RectTransform::RegisterClass()
{
    if (GetClassRTTI(Transform::kClassID) == nullptr)
        Transform::RegisterClass();
    RegisterClassRTTI(kClassID, Transform::kClassID, "RectTransform", (int32_t)sizeof(RectTransform),
                      &Produce, false);
}

void RectTransform::InitializeClass()
{
    // HandleTransformChanged casts its receiver unchecked and reads an int, so the class and
    // parameter type given here must match it.
    RegisterMessageHandler(kClassID, kOnTransformChanged, &HandleTransformChanged, kMessageParameterInt);
}

void RectTransform::CleanupClass() {}

Object* RectTransform::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<RectTransform>(label, label);
}
