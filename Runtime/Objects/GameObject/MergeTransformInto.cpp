#include "Runtime/Objects/GameObject/MergeTransformInto.h"

#include "Runtime/Objects/Transform/RectTransform.h"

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
            if (destination->GetParent() != nullptr || TransformChainContains(parent, destination))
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
        if (TransformChainContains(destination, child))
        {
            // The destination lies below this child: under the destination it would be its own
            // ancestor. It takes the source's place in the source's old father instead.
            Transform* father =
                oldParent != nullptr && !TransformChainContains(oldParent, child) ? oldParent : nullptr;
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
