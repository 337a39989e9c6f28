/*
 * Destroys objects on request after checking that the moment allows it. DestroyObjectChecked sends
 * components and GameObjects to their own checks and deletes other objects directly;
 * DestroyObjectDelayed reaches the same entry later through the delayed call manager. A GameObject
 * goes with its subtree in two walks: the first announces the destruction and counts objects, the
 * second gathers them into a batch that is submitted for deletion. Callbacks run along the way and
 * may destroy or move things, so liveness, indices and child counts are looked up again after
 * them.
 */
#include "Runtime/Objects/Misc/ObjectDestruction.h"

#include "Runtime/Core/Containers/dynamic_array.h"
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

// With no query installed, or for a component that is not a CodeBehaviour, the answer is no and
// the other checks decide.
bool ScriptDestructionStarted(const Component* component)
{
    return gScriptDestructionStarted != nullptr && component->IsDerivedFromClassID(ClassID::CodeBehaviour) &&
           gScriptDestructionStarted(component);
}

// Compares the pointer without following it, so it can be asked about an object that a callback
// has already freed. The ID has to be read before that callback.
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
    // Works from the last child. An entry that is null or names a child with another parent does
    // not go away through RemoveFromParent, so an unchanged count makes the entry itself be
    // erased; without that the loop would not end.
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
    // With no game object there is no component list to update and no activation state to test, so
    // the component goes from its callback straight to unlinking and deletion.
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

    // Read while the component still exists: both callbacks below may destroy it, and StillAlive
    // needs the ID afterwards.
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
    // Taken out of the list first, so the game object does not hold a pointer to a deleted
    // component.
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

// The manager resolves the ID before calling, so the object exists here. The checks are made at
// this later time, not when the delay was requested.
void DelayedDestroyCallback(Object* object, void*)
{
    DestroyObjectChecked(object, false);
}

// Either phase can run the call, and it is timed from the smaller of their clocks. The teardown
// flag makes ClearAll carry it out even when its delay has not passed.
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
    // Without a manager there is nothing to wait on, so the delay is dropped and the destruction
    // is attempted at once.
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
    {
        DestroyObjectChecked(object, false);
        return;
    }
    // The instance ID is stored rather than the pointer, so an object destroyed earlier by other
    // means makes the call lapse. A delay of 0 still waits for a manager run, and a NaN or
    // infinite delay is refused there, leaving the object alive.
    manager->Schedule(&DelayedDestroyCallback, object->GetInstanceID(), nullptr, nullptr,
                      kDelayedDestroyFlags, delay, 0.0f);
}

namespace
{
// One level of a destroy walk, kept on the heap: a hierarchy may be far deeper than the thread's
// stack.
struct DestroyWalkFrame
{
    // Kept beside the transform since FinishCollect needs it after the children are done, and a
    // GameObject without a transform still gets a frame.
    GameObject* gameObject;
    Transform* transform;
    int32_t nextChild;
    // Children count before the child being collected; -1 while none is.
    int32_t countBeforeChild;
};

// Parent first. False (and the subtree is skipped) for a GameObject that is being activated.
bool WillDestroyOne(GameObject* go, int32_t& counter)
{
    if (go->IsActivating())
    {
        ErrorStringObject(kGameObjectWhileActivating, go->GetInstanceID());
        return false;
    }
    go->WillDestroyGameObject();
    // One is added for the GameObject itself: with 3 components the sum grows by 4. The sum sizes
    // the deletion batch, and a sum above 0 shows that the root was accepted.
    counter += go->GetComponentCount() + 1;
    return true;
}

// Before the children. False for a GameObject that is being activated: it detaches itself and
// stays alive with its subtree.
bool BeginCollect(GameObject* go)
{
    if (!go->IsActivating())
        return true;
    if (Transform* transform = go->GetTransform())
        transform->RemoveFromParent(true);
    ErrorStringObject(kGameObjectWhileActivating, go->GetInstanceID());
    return false;
}

// After the children: the components, then the GameObject itself.
void FinishCollect(GameObject* go, DeletionBatch& batch)
{
    for (int32_t i = 0; i < go->GetComponentCount(); ++i)
    {
        if (Component* component = go->GetComponentAtIndex(i))
            AddToDeletionBatch(component, batch);
    }
    AddToDeletionBatch(go, batch);
}
} // namespace

void WillDestroyGameObjectHierarchy(GameObject* go, int32_t& counter)
{
    if (!WillDestroyOne(go, counter))
        return;
    dynamic_array<DestroyWalkFrame> stack(kMemTempAlloc);
    stack.push_back(DestroyWalkFrame{go, go->GetTransform(), 0, -1});
    while (!stack.empty())
    {
        DestroyWalkFrame& top = stack.back();
        // A callback may change the children; index each time.
        if (top.transform == nullptr || top.nextChild >= top.transform->GetChildrenCount())
        {
            stack.pop_back();
            continue;
        }
        // nextChild moves on before the child's callback runs and before push_back, which may move
        // the stack's storage and leave top dangling.
        GameObject* child = ChildGameObject(top.transform, top.nextChild++);
        if (child != nullptr && WillDestroyOne(child, counter))
            stack.push_back(DestroyWalkFrame{child, child->GetTransform(), 0, -1});
    }
}

void CollectHierarchyForDeletion(GameObject* go, DeletionBatch& batch)
{
    if (!BeginCollect(go))
        return;
    dynamic_array<DestroyWalkFrame> stack(kMemTempAlloc);
    stack.push_back(DestroyWalkFrame{go, go->GetTransform(), 0, -1});
    while (!stack.empty())
    {
        DestroyWalkFrame& top = stack.back();
        // A child that is skipped detaches itself, so only advance past children that stay.
        if (top.countBeforeChild >= 0)
        {
            // With 3 children and nextChild at 1, a child that stays leaves the count at 3 and
            // nextChild becomes 2. One that detaches leaves 2, and nextChild stays at 1, since
            // that slot now holds a child not yet visited.
            if (top.transform->GetChildrenCount() == top.countBeforeChild)
                ++top.nextChild;
            top.countBeforeChild = -1;
        }
        if (top.transform == nullptr || top.nextChild >= top.transform->GetChildrenCount())
        {
            // Copied out because pop_back ends the life of the frame top refers to.
            GameObject* done = top.gameObject;
            stack.pop_back();
            FinishCollect(done, batch);
            continue;
        }
        GameObject* child = ChildGameObject(top.transform, top.nextChild);
        top.countBeforeChild = top.transform->GetChildrenCount();
        if (child != nullptr && BeginCollect(child))
            stack.push_back(DestroyWalkFrame{child, child->GetTransform(), 0, -1});
    }
}

void DestroyGameObjectHierarchy(GameObject* go)
{
    // Deactivation comes first, while the hierarchy is still whole; the announcing walk then
    // follows, and nothing is collected until both have run.
    go->Deactivate(Component::kDeactivateDestroyGameObject);
    int32_t counter = 0;
    WillDestroyGameObjectHierarchy(go, counter);
    // The root alone is unlinked here, so the surviving parent keeps no pointer to it; links
    // inside the subtree stay because the collecting walk follows them.
    if (Transform* transform = go->GetTransform())
        transform->RemoveFromParent(true);
    // An accepted root adds at least 1, so 0 means it was refused as being activated and nothing
    // may be deleted.
    if (counter == 0)
        return;
    DeletionBatch batch;
    BeginDeletionBatch(batch, counter);
    CollectHierarchyForDeletion(go, batch);
    SubmitDeletionBatch(batch);
}
