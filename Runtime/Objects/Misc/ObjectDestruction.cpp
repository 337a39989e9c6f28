#include "Runtime/Objects/Misc/ObjectDestruction.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Transform/Transform.h"

namespace
{
const char* const kDestroyedMultipleTimes = "Destroying object multiple times. Don't use DestroyImmediate on "
                                            "the same object in OnDisable or OnDestroy.";
const char* const kComponentImmediateForbidden =
    "Destroying components immediately is not permitted during physics trigger/contact, animation event "
    "callbacks or OnValidate. You must use Destroy instead.";
const char* const kGameObjectImmediateForbidden =
    "Destroying GameObjects immediately is not permitted during physics trigger/contact, animation event "
    "callbacks or OnValidate. You must use Destroy instead.";
const char* const kComponentWhileActivating =
    "Cannot destroy Component while GameObject is being activated or deactivated.";
const char* const kGameObjectWhileActivating =
    "Cannot destroy GameObject while it is being activated or deactivated.";

ScriptDestructionStartedQuery gScriptDestructionStarted = nullptr;

bool ScriptDestructionStarted(const Component* component)
{
    return gScriptDestructionStarted != nullptr && component->IsDerivedFromClassID(ClassID::CodeBehaviour) &&
           gScriptDestructionStarted(component);
}

bool StillAlive(int32_t instanceID, const Object* object)
{
    return Object::IDToPointer(instanceID) == object;
}

bool IsParentActivating(GameObject* go)
{
    Transform* transform = go->GetTransform();
    if (transform == nullptr || transform->GetParent() == nullptr)
        return false;
    GameObject* parent = transform->GetParent()->GetGameObject();
    return parent != nullptr && parent->IsActivating();
}

void UnlinkFromHierarchy(Transform& transform)
{
    transform.RemoveFromParent(false);
    while (transform.GetChildrenCount() > 0)
    {
        const int32_t before = transform.GetChildrenCount();
        Transform* child = transform.GetChild(before - 1);
        if (child != nullptr && child->GetParent() == &transform)
            child->RemoveFromParent(false);
        if (transform.GetChildrenCount() == before)
            transform.EraseChildEntry(child);
    }
}

void DestroyComponentChecked(Component* component, bool skipDependencyCheck)
{
    if (ScriptDestructionStarted(component))
    {
        ErrorString(kDestroyedMultipleTimes);
        return;
    }
    GameObject* go = component->GetGameObject();
    if (go == nullptr)
    {
        const int32_t instanceID = component->GetInstanceID();
        component->WillDestroyComponent();
        if (!StillAlive(instanceID, component))
            return;
        // A transform without a game object may still be linked: nothing may point at it once it
        // is freed.
        if (Transform* transform = dynamic_pptr_cast<Transform>(component))
            UnlinkFromHierarchy(*transform);
        DeleteObject(component);
        return;
    }
    if (IsDestroyImmediateForbidden())
    {
        ErrorStringObject(kComponentImmediateForbidden, component->GetInstanceID());
        return;
    }
    if (go->IsDestroying())
    {
        ErrorString(kDestroyedMultipleTimes);
        return;
    }
    if (go->IsActivating())
    {
        ErrorStringObject(kComponentWhileActivating, go->GetInstanceID());
        return;
    }
    if (!skipDependencyCheck)
    {
        core::string error;
        if (!CanRemoveComponent(component, &error))
        {
            ErrorStringObject(error.c_str(), component->GetInstanceID());
            return;
        }
    }
    // Without the dependency check a game object's transform would still be deleted while its
    // father and children point at it, and the game object would be left without one.
    if (skipDependencyCheck && component->GetClassID() == ClassID::Transform)
    {
        ErrorStringObject(
            FormatString("Can't destroy Transform component of '%s'. If you want to destroy the "
                         "game object, please call 'Destroy' on the game object instead. "
                         "Destroying the transform component is not allowed.",
                         go->GetName())
                .c_str(),
            component->GetInstanceID());
        return;
    }
    if (component->IsDerivedFromClassID(ClassID::RectTransform))
    {
        ErrorStringObject(
            FormatString("Can't destroy RectTransform component of '%s'. If you want to destroy the "
                         "game object, please call 'Destroy' on the game object instead. Destroying "
                         "the RectTransform component is not allowed.",
                         go->GetName())
                .c_str(),
            component->GetInstanceID());
        return;
    }

    const int32_t instanceID = component->GetInstanceID();
    if (go->IsActiveInHierarchy())
    {
        component->Deactivate(Component::kDeactivateDestroyComponent);
        if (!StillAlive(instanceID, component))
            return;
    }
    component->WillDestroyComponent();
    if (!StillAlive(instanceID, component))
        return;

    // The callbacks may have moved it; look the owner up again.
    go = component->GetGameObject();
    const int32_t index = go != nullptr ? go->GetComponentIndex(component) : -1;
    if (index == -1)
    {
        ErrorString("Component Removing internal failure");
        return;
    }
    go->RemoveComponentAtIndex(index);
    DeleteObject(component);
}

void DestroyGameObjectChecked(GameObject* go)
{
    if (IsDestroyImmediateForbidden())
    {
        ErrorStringObject(kGameObjectImmediateForbidden, go->GetInstanceID());
        return;
    }
    if (go->IsDestroying())
    {
        ErrorString(kDestroyedMultipleTimes);
        return;
    }
    if (go->IsActivating() || IsParentActivating(go))
    {
        ErrorStringObject(kGameObjectWhileActivating, go->GetInstanceID());
        return;
    }
    DestroyGameObjectHierarchy(go);
}

void DelayedDestroyCallback(Object* object, void*)
{
    DestroyObjectChecked(object, false);
}

constexpr int32_t kDelayedDestroyFlags = DelayedCallFixedStep | DelayedCallFrame | DelayedCallAtTeardown;

GameObject* ChildGameObject(Transform* transform, int32_t index)
{
    Transform* child = transform->GetChild(index);
    return child != nullptr ? child->GetGameObject() : nullptr;
}
} // namespace

void SetScriptDestructionStartedQuery(ScriptDestructionStartedQuery query)
{
    gScriptDestructionStarted = query;
}

void DestroyObjectChecked(Object* object, bool skipDependencyCheck)
{
    if (object == nullptr)
        return;
    if (Component* component = dynamic_pptr_cast<Component>(object))
        DestroyComponentChecked(component, skipDependencyCheck);
    else if (GameObject* go = dynamic_pptr_cast<GameObject>(object))
        DestroyGameObjectChecked(go);
    else
        DeleteObject(object);
}

void DestroyObjectDelayed(Object* object, float delay)
{
    if (object == nullptr)
        return;
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
    {
        DestroyObjectChecked(object, false);
        return;
    }
    manager->Schedule(&DelayedDestroyCallback, object->GetInstanceID(), nullptr, nullptr,
                      kDelayedDestroyFlags, delay, 0.0f);
}

void WillDestroyGameObjectHierarchy(GameObject* go, int32_t& counter)
{
    if (go->IsActivating())
    {
        ErrorStringObject(kGameObjectWhileActivating, go->GetInstanceID());
        return;
    }
    go->WillDestroyGameObject();
    counter += go->GetComponentCount() + 1;
    if (Transform* transform = go->GetTransform())
    {
        // A callback may change the children; index each time.
        for (int32_t i = 0; i < transform->GetChildrenCount(); ++i)
        {
            if (GameObject* child = ChildGameObject(transform, i))
                WillDestroyGameObjectHierarchy(child, counter);
        }
    }
}

void CollectHierarchyForDeletion(GameObject* go, DeletionBatch& batch)
{
    Transform* transform = go->GetTransform();
    if (go->IsActivating())
    {
        if (transform != nullptr)
            transform->RemoveFromParent(true);
        ErrorStringObject(kGameObjectWhileActivating, go->GetInstanceID());
        return;
    }
    if (transform != nullptr)
    {
        // A child that is skipped detaches itself, so only advance past children that stay.
        int32_t i = 0;
        while (i < transform->GetChildrenCount())
        {
            GameObject* child = ChildGameObject(transform, i);
            const int32_t before = transform->GetChildrenCount();
            if (child != nullptr)
                CollectHierarchyForDeletion(child, batch);
            if (transform->GetChildrenCount() == before)
                ++i;
        }
    }
    for (int32_t i = 0; i < go->GetComponentCount(); ++i)
    {
        if (Component* component = go->GetComponentAtIndex(i))
            AddToDeletionBatch(component, batch);
    }
    AddToDeletionBatch(go, batch);
}

void DestroyGameObjectHierarchy(GameObject* go)
{
    go->Deactivate(Component::kDeactivateDestroyGameObject);
    int32_t counter = 0;
    WillDestroyGameObjectHierarchy(go, counter);
    if (Transform* transform = go->GetTransform())
        transform->RemoveFromParent(true);
    if (counter == 0)
        return;
    DeletionBatch batch;
    BeginDeletionBatch(batch, counter);
    CollectHierarchyForDeletion(go, batch);
    SubmitDeletionBatch(batch);
}
