// The repair a GameObject runs on itself after loading, and the reduction of its transforms to one.
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/GameObject/MergeTransformInto.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
// A class ID without a class here whose unloadable entries are dropped without a message.
constexpr int32_t kSilentlyDroppedClassID = 17;

// Null maps to 0, which lets empty entries be compared by ID like the others.
int32_t InstanceIDOf(const Component* component)
{
    return component != nullptr ? component->GetInstanceID() : 0;
}

bool IsTransformClass(int32_t classID)
{
    return classID == ClassID::Transform || classID == ClassID::RectTransform;
}
} // namespace

// Clears the pointers to dying that holder keeps. The dying object is only compared by address and
// never read. Matching entries of a GameObject stay in its list with a null component, and
// CheckConsistency erases them later.
void GameObject::UnlinkHalfReadObject(Object& holder, const Object& dying)
{
    if (&holder == &dying)
        return;
    if (GameObject* gameObject = dynamic_pptr_cast<GameObject>(&holder))
    {
        for (ComponentPair& entry : gameObject->m_Component)
        {
            if (entry.component == &dying)
                entry.component = nullptr;
        }
        return;
    }
    Component* component = dynamic_pptr_cast<Component>(&holder);
    if (component == nullptr)
        return;
    if (component->GetGameObject() == &dying)
        component->SetGameObjectInternal(nullptr);
    // A Transform is also a Component, so its owner link was handled above and its hierarchy links
    // follow here. A matching child slot becomes null but is not removed, so the child count stays
    // the same.
    if (Transform* transform = dynamic_pptr_cast<Transform>(component))
    {
        if (transform->GetParent() == &dying)
            transform->SetParentInternal(nullptr);
        for (Transform*& child : transform->GetChildrenInternal())
        {
            if (child == &dying)
                child = nullptr;
        }
    }
}

// Repairs the component list in an order that matters. Class IDs are refreshed after the
// unloadable entries are gone and before the transforms are checked, because EnsureUniqueTransform
// picks transforms by stored class ID and casts on the strength of it. After an erase the index
// stays put, since the next entry has moved into that slot.
void GameObject::CheckConsistency()
{
    EditorExtension::CheckConsistency();
    const int32_t instanceID = GetInstanceID();

    // Several entries naming the same component (two null entries count as the same).
    for (int32_t i = 0; i < (int32_t)m_Component.size(); ++i)
    {
        const int32_t id = InstanceIDOf(m_Component[i].component);
        for (int32_t j = i + 1; j < (int32_t)m_Component.size();)
        {
            // The entry at i is the one that stays. Only later ones with the same ID go, so the
            // first occurrence keeps its place in the list.
            if (InstanceIDOf(m_Component[j].component) != id)
            {
                ++j;
                continue;
            }
            ErrorStringObject(
                FormatString("Object %s (named '%s') has multiple entries of the same %s component. "
                             "Removing it!",
                             GetClassName(), GetName(), ClassIDToString(m_Component[i].classID))
                    .c_str(),
                instanceID);
            EraseEntryNoNotify(j);
        }
    }

    // Entries whose component could not be loaded.
    for (int32_t i = 0; i < (int32_t)m_Component.size();)
    {
        const int32_t id = InstanceIDOf(m_Component[i].component);
        if (IsObjectAvailable(id))
        {
            ++i;
            continue;
        }
        if (m_Component[i].classID == kSilentlyDroppedClassID)
            DeleteObjectByInstanceID(id);
        else
            ErrorStringObject(
                FormatString("Component %s could not be loaded when loading game object. Cleaning up!",
                             ClassIDToString(m_Component[i].classID))
                    .c_str(),
                instanceID);
        EraseEntryNoNotify(i);
    }

    // The stored class IDs follow the components.
    for (ComponentPair& entry : m_Component)
    {
        // A null entry keeps its stored class ID, which is all the next loop has to name it by in
        // its message.
        if (entry.component != nullptr)
            entry.classID = entry.component->GetClassID();
    }

    // Back references.
    for (int32_t i = 0; i < (int32_t)m_Component.size();)
    {
        Component* component = m_Component[i].component;
        if (component == nullptr)
        {
            ErrorStringObject(FormatString("Failed to load component (%s)! Removing it!",
                                           ClassIDToString(m_Component[i].classID))
                                  .c_str(),
                              instanceID);
            EraseEntryNoNotify(i);
            continue;
        }
        GameObject* owner = component->GetGameObject();
        if (owner == this)
        {
            ++i;
            continue;
        }
        if (owner == nullptr)
        {
            component->SetGameObjectInternal(this);
            ErrorStringObject(FormatString("Component (%s) has a broken GameObject reference. Fixing!",
                                           component->GetClassName())
                                  .c_str(),
                              instanceID);
            ++i;
            continue;
        }
        // It belongs to another GameObject: hidden, left alive, no longer listed here.
        ErrorStringObject(
            FormatString("Failed to load component (%s)! Removing it!", component->GetClassName()).c_str(),
            instanceID);
        component->SetHideFlags(kHideFlagsEngineInternal);
        EraseEntryNoNotify(i);
    }

    // False has two meanings here. A persistent object was left as it was, while on any other
    // object the extra transforms have already been merged, so the message depends on
    // IsPersistent.
    if (!EnsureUniqueTransform(false, false))
    {
        if (IsPersistent())
            ErrorStringObject(
                "Prefab has multiple Transform components! Removing them automatically would not be "
                "safe.",
                instanceID);
        else
            ErrorStringObject("GameObject has multiple Transform components! Merged into single one.",
                              instanceID);
    }
}

// Walks the list once and keeps one surviving transform at keptIndex, merging each further one
// into it or letting it take over. The result is true when at most one transform was found,
// including when none was found and one had to be added.
bool GameObject::EnsureUniqueTransform(bool keepPlainTransform, bool force)
{
    int32_t found = 0;
    int32_t keptIndex = -1;
    bool kindsMet = false;
    for (int32_t i = 0; i < (int32_t)m_Component.size();)
    {
        Component* component = m_Component[i].component;
        if (component == nullptr || !IsTransformClass(m_Component[i].classID))
        {
            ++i;
            continue;
        }
        ++found;
        Transform* transform = static_cast<Transform*>(component);
        if (keptIndex == -1)
        {
            keptIndex = i++;
            continue;
        }
        // Leaves before the first merge, so without force a persistent object keeps its transforms
        // and their order untouched.
        if (!force && IsPersistent())
            return false;

        Transform* kept = static_cast<Transform*>(m_Component[keptIndex].component);
        const bool sameKind = m_Component[i].classID == m_Component[keptIndex].classID;
        // The choice between the two kinds is made once. After that, further transforms go into
        // the survivor whatever their kind. The merge has to come before the delete because it
        // reads from the transform that is about to go.
        if (sameKind || kindsMet)
        {
            MergeTransformInto(transform, kept, false);
            RemoveComponentAtIndex(i);
            DeleteObject(transform);
            continue;
        }
        kindsMet = true;
        // With keepPlainTransform false the RectTransform wins from either position: standing
        // first it absorbs the later one here, standing second it absorbs the earlier one below.
        if (m_Component[keptIndex].classID == ClassID::RectTransform && !keepPlainTransform)
        {
            MergeTransformInto(transform, kept, true);
            RemoveComponentAtIndex(i);
            DeleteObject(transform);
            continue;
        }
        // The later transform survives; the earlier one's entry goes, so it moves up by one.
        MergeTransformInto(kept, transform, true);
        RemoveComponentAtIndex(keptIndex);
        DeleteObject(kept);
        // With a Transform at 0, another component at 1 and a RectTransform at i = 2, removing
        // entry 0 puts the survivor at 1, which is i - 1. Index 2 is then already the next
        // unvisited entry, so i is not advanced.
        keptIndex = i - 1;
    }

    if (keptIndex == -1)
    {
        // The add calls this method again. That inner call finds the new transform, so the
        // recursion stops there.
        ErrorStringObject("Transform component could not be found on game object. Adding one!",
                          GetInstanceID());
        // Placed first by the add itself.
        AddComponentUnchecked(this, ClassID::Transform, nullptr, nullptr, nullptr);
        return true;
    }
    if (keptIndex != 0)
    {
        // The transform belongs at index 0. This is a swap and not a shift, so the former first
        // entry lands where the transform was.
        const ComponentPair first = m_Component[0];
        m_Component[0] = m_Component[keptIndex];
        m_Component[keptIndex] = first;
    }
    // Counts the transforms met, not those left, so a list that has just been reduced to one still
    // reports false.
    return found <= 1;
}
