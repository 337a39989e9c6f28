#include "Runtime/Objects/GameObject/MergeTransformInto.h"

#include "Runtime/Objects/Transform/RectTransform.h"

namespace
{
// Whether target is start or one of its fathers. Safe on damaged data whose father chain loops:
// the fast walker meets the slow one once it has passed every transform it can reach.
bool ChainContains(const Transform* start, const Transform* target)
{
    const Transform* slow = start;
    const Transform* fast = start;
    while (fast != nullptr)
    {
        if (fast == target)
            return true;
        fast = fast->GetParent();
        if (fast == nullptr)
            return false;
        if (fast == target)
            return true;
        fast = fast->GetParent();
        slow = slow->GetParent();
        if (fast == slow)
            return false;
    }
    return false;
}
} // namespace

void MergeTransformInto(Transform* source, Transform* destination, bool copyValues)
{
    if (source == nullptr || destination == nullptr || source == destination)
        return;

    const Quaternionf rotation = source->GetLocalRotation();
    const Vector3f position = source->GetLocalPosition();
    const Vector3f scale = source->GetLocalScale();

    destination->SetChangeListener(source->HasChangeListener());

    // Damaged data may make one of the two the other's father; such a link would be left
    // pointing at the deleted source.
    if (destination->GetParent() == source)
    {
        source->EraseChildEntry(destination);
        destination->SetParentInternal(nullptr);
    }
    if (source->GetParent() == destination)
    {
        destination->EraseChildEntry(source);
        source->SetParentInternal(nullptr);
    }

    Transform* const oldParent = source->GetParent();
    if (Transform* parent = oldParent)
    {
        source->SetParentInternal(nullptr);
        Transform::TransformList::iterator entry = parent->FindChildEntry(source);
        if (entry != parent->GetChildrenInternal().end())
        {
            // In the source's place the destination would become its own ancestor when the
            // source's father chain runs through it.
            if (destination->GetParent() != nullptr || ChainContains(parent, destination))
            {
                parent->EraseChildEntry(source);
            }
            else
            {
                *entry = destination;
                destination->SetParentInternal(parent);
            }
        }
    }

    Transform::TransformList& children = source->GetChildrenInternal();
    Transform::TransformList& destinationChildren = destination->GetChildrenInternal();
    for (size_t i = 0; i < children.size(); ++i)
    {
        Transform* child = children[i];
        if (child == nullptr || child == destination ||
            destination->FindChildEntry(child) != destinationChildren.end())
            continue;
        if (ChainContains(destination, child))
        {
            // The destination lies below this child: under the destination it would be its own
            // ancestor. It takes the source's place in the source's old father instead.
            Transform* father =
                oldParent != nullptr && !ChainContains(oldParent, child) ? oldParent : nullptr;
            child->SetParentInternal(father);
            if (father != nullptr && father->FindChildEntry(child) == father->GetChildrenInternal().end())
                father->GetChildrenInternal().push_back(child);
            continue;
        }
        child->SetParentInternal(destination);
        destinationChildren.push_back(child);
    }
    children.clear();

    if (!copyValues)
        return;
    destination->SetLocalValuesInternal(position, destination->GetLocalRotation(),
                                        destination->GetLocalScale());
    destination->AddPendingChangeMask(Transform::kPositionChanged);
    if (destination->GetClassID() == ClassID::RectTransform)
        static_cast<RectTransform*>(destination)->SetAnchoredPosition(Vector2f(position.x, position.y));
    // The layout may have moved the position again; only rotation and scale are taken here.
    destination->SetLocalValuesInternal(destination->GetLocalPosition(), rotation, scale);
    destination->AddPendingChangeMask(Transform::kRotationChanged | Transform::kScaleChanged);
    destination->UpdateScaleKind();
}
