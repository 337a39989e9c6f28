// The native side of the object, component, behaviour, game-object, transform, coroutine and
// scriptable-object calls of the engine library. A receiver whose native object is gone raises the
// null-reference exception with an empty message.
#include "Runtime/Scripting/CoreObjectBindings.h"

#include <cstring>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Ref.h"
#include "Platform/Zeptoc/String.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/GameObject/ObjectDisplayString.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
using Managed = zeptoc::Object*;

// Turns a managed receiver into its native object, raising for a null receiver as for one whose
// native object is gone. The cached pointer is read as an Object before the downcast, because that
// is the type it stands for. T is not checked, so each binding must ask for the class its managed
// type belongs to.
template <class T> T& NativeOf(Managed self)
{
    void* native = self != nullptr ? Scripting::GetCachedNativePointer(ToScripting(self)) : nullptr;
    if (native == nullptr)
        Scripting::RaiseNullExceptionForObject(ToScripting(self));
    return *static_cast<T*>(static_cast<Object*>(native));
}

Managed WrapperOf(Object* object)
{
    return ToManaged(Scripting::GetManagedWrapper(object));
}

Managed TransformWrapper(GameObject* gameObject)
{
    return gameObject != nullptr ? WrapperOf(gameObject->GetTransform()) : nullptr;
}

// Works from the instance ID and not through NativeOf, so an object with ID 0 is ignored quietly
// instead of raising.
void ObjectDestroy(Managed object, float delay)
{
    const int32_t id = Scripting::GetInstanceIDOfManagedObject(ToScripting(object));
    if (id != 0)
        Scripting::DestroyFromScript(id, delay);
}

Managed ObjectGetName(Managed self)
{
    return Scripting::NewStringFromUtf8(NativeOf<Object>(self).GetName());
}

// Bypasses NativeOf, so an object whose native side is gone still yields text: the null pointer is
// handed to ToDisplayString instead of raising.
Managed ObjectToString(Managed self)
{
    void* native = Scripting::GetCachedNativePointer(ToScripting(self));
    const core::string text = ToDisplayString(static_cast<Object*>(native));
    return Scripting::NewStringFromUtf8(text.c_str());
}

Managed ComponentGetTransform(Managed self)
{
    GameObject* gameObject = NativeOf<Component>(self).GetGameObject();
    // A detached component raises here, while get_gameObject has no such check and hands the null
    // on.
    if (gameObject == nullptr)
        Scripting::RaiseEngineException("The component is not attached to any game object!");
    return TransformWrapper(gameObject);
}

Managed ComponentGetGameObject(Managed self)
{
    return WrapperOf(NativeOf<Component>(self).GetGameObject());
}

// The result goes into the word just before the marker the managed side passes.
void WriteResultSlot(void* marker, Managed value)
{
    // The slot is one pointer size below the marker: with 8-byte pointers, a marker at 0x1008
    // means a slot at 0x1000. It is assigned as a Ref, not as a raw pointer.
    auto* slot = reinterpret_cast<zeptoc::Ref<zeptoc::Object>*>(static_cast<char*>(marker) - sizeof(void*));
    *slot = value;
}

// Returns its result through the slot beside the marker instead of as a return value. It repeats
// the receiver check of NativeOf because the slot has to be written before the exception is
// raised.
void ComponentGetComponentFastPath(Managed self, Managed type, void* marker)
{
    void* native = self != nullptr ? Scripting::GetCachedNativePointer(ToScripting(self)) : nullptr;
    if (native == nullptr)
    {
        // The slot is cleared first because control does not come back from the raise; the code
        // below relies on that, as it uses the native pointer unchecked.
        WriteResultSlot(marker, nullptr);
        Scripting::RaiseNullExceptionForObject(ToScripting(self));
    }
    GameObject* owner = static_cast<Component*>(static_cast<Object*>(native))->GetGameObject();
    // A component without a game object gives null here, not an exception.
    WriteResultSlot(marker, owner != nullptr ? ToManaged(GetComponentByManagedType(*owner, ToScripting(type)))
                                             : nullptr);
}

bool BehaviourGetEnabled(Managed self)
{
    return NativeOf<Behaviour>(self).GetEnabled();
}

void BehaviourSetEnabled(Managed self, bool enabled)
{
    NativeOf<Behaviour>(self).SetEnabled(enabled);
}

// Starts the routine on the behaviour and returns a managed Coroutine that carries the native
// pointer. The receiver is resolved first, so a dead behaviour raises its own exception even when
// the routine is null too.
Managed StartCoroutine(Managed self, Managed routine)
{
    CodeBehaviour& behaviour = NativeOf<CodeBehaviour>(self);
    if (routine == nullptr)
        Scripting::RaiseNullReferenceException("routine is null");
    ScriptCoroutine* coroutine = behaviour.CreateCoroutine(ToScripting(routine), ScriptingMethodHandle());
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    // The caller gets null when no coroutine came back or the managed Coroutine class is
    // unavailable. The wrapper flag is then left unset, since no managed object refers to the
    // coroutine.
    if (coroutine == nullptr || common == nullptr || common->m_Coroutine == nullptr)
        return nullptr;
    ScriptingObjectPtr wrapper = Scripting::NewObject(common->m_Coroutine);
    if (wrapper == nullptr)
        return nullptr;
    // The native pointer goes into the first field, right after the object header. StopCoroutine
    // and ReleaseCoroutine read it at the same offset, so the managed class must keep a
    // pointer-sized field there.
    memcpy(reinterpret_cast<char*>(wrapper) + zeptoc::kObjectHeaderSize, &coroutine, sizeof(coroutine));
    // Set only once the wrapper holds the pointer, so the flag is not raised for a wrapper that
    // failed to be created.
    coroutine->SetHasManagedWrapper(true);
    return ToManaged(wrapper);
}

// Compares plain pointers, so that cancelling picks out one coroutine among the calls that share a
// behaviour and the Continue callback.
bool IsSameCoroutine(void* callUserData, void* userData)
{
    return callUserData == userData;
}

void StopCoroutine(Managed self, Managed routine)
{
    CodeBehaviour& behaviour = NativeOf<CodeBehaviour>(self);
    // A null routine is ignored here, while StartCoroutine raises for it.
    if (routine == nullptr)
        return;
    ScriptCoroutine* coroutine = nullptr;
    memcpy(&coroutine, reinterpret_cast<char*>(routine) + zeptoc::kObjectHeaderSize, sizeof(coroutine));
    // The pointer is null once ReleaseCoroutine has cleared the wrapper, and stopping then does
    // nothing. A coroutine started on another behaviour is left running.
    if (coroutine == nullptr || coroutine->GetBehaviour() != &behaviour)
        return;
    // Its pending wait goes first; the cancel's cleanup drops that reference.
    coroutine->Stop();
    // Pending calls are found by the behaviour's instance ID, the callback and the coroutine
    // pointer together; the behaviour's other coroutines keep theirs.
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->CancelCalls(behaviour.GetInstanceID(), &ScriptCoroutine::Continue, &IsSameCoroutine,
                             coroutine);
}

void StopAllCoroutines(Managed self)
{
    NativeOf<CodeBehaviour>(self).StopAllCoroutines();
}

// Ends the managed side's hold on a coroutine: takes the pointer out of the wrapper, then reports
// the release to the native side.
void ReleaseCoroutine(Managed self)
{
    if (self == nullptr)
        return;
    ScriptCoroutine* coroutine = nullptr;
    memcpy(&coroutine, reinterpret_cast<char*>(self) + zeptoc::kObjectHeaderSize, sizeof(coroutine));
    // The field is cleared before the release, so a later StopCoroutine on this wrapper reads null
    // and not a pointer that may be stale.
    memset(reinterpret_cast<char*>(self) + zeptoc::kObjectHeaderSize, 0, sizeof(coroutine));
    ScriptCoroutine::ReleaseFromManaged(coroutine);
}

Managed GameObjectGetComponent(Managed self, Managed type)
{
    // The receiver is resolved before the query runs, so a dead game object raises before a null
    // type can.
    return ToManaged(GetComponentByManagedType(NativeOf<GameObject>(self), ToScripting(type)));
}

// Follows the same slot protocol as the component version, but needs no owner lookup because the
// receiver is itself the game object searched.
void GameObjectGetComponentFastPath(Managed self, Managed type, void* marker)
{
    void* native = self != nullptr ? Scripting::GetCachedNativePointer(ToScripting(self)) : nullptr;
    if (native == nullptr)
    {
        WriteResultSlot(marker, nullptr);
        Scripting::RaiseNullExceptionForObject(ToScripting(self));
    }
    GameObject& gameObject = *static_cast<GameObject*>(static_cast<Object*>(native));
    WriteResultSlot(marker, ToManaged(GetComponentByManagedType(gameObject, ToScripting(type))));
}

Managed GameObjectGetTransform(Managed self)
{
    return TransformWrapper(&NativeOf<GameObject>(self));
}

void GameObjectSendMessage(Managed self, Managed methodName, Managed value, int32_t options)
{
    // The options change nothing: a message no script receives, active object or not, is not reported.
    (void)options;
    GameObject& gameObject = NativeOf<GameObject>(self);
    // The UTF-8 copy is a local, so the pointer passed below stays valid until the send returns.
    const core::string name =
        Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(methodName));
    Scripting::SendMessageToScripts(gameObject, name.c_str(), ToScripting(value));
}

Managed GameObjectAddComponent(Managed self, Managed type)
{
    return ToManaged(AddComponentByManagedType(&NativeOf<GameObject>(self), ToScripting(type)));
}

// Binds a new native object to the wrapper the managed side already made, instead of creating a
// wrapper. Until the bind, the wrapper has no native object from this call to resolve to.
void GameObjectCreate(Managed wrapper, Managed name)
{
    const core::string text = Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(name));
    // The test is on the managed name, not the converted text, so a null name reaches the creation
    // as null and stays distinct from an empty one.
    GameObject* gameObject = CreateGameObjectWithName(name != nullptr ? text.c_str() : nullptr);
    Scripting::BindManagedWrapper(ToScripting(wrapper), gameObject);
}

// The lookup yields a transform, so the result is the wrapper of its game object, or null when
// nothing is found.
Managed GameObjectFind(Managed name)
{
    const core::string text = Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(name));
    Transform* transform = FindGameObjectByPath(text.c_str());
    return transform != nullptr ? WrapperOf(transform->GetGameObject()) : nullptr;
}

// The vector comes back through the pointer. When the receiver is gone the exception comes first
// and the output is left unwritten.
void TransformGetPosition(Managed self, Vector3f* value)
{
    *value = NativeOf<Transform>(self).GetWorldPosition();
}

// The position is passed on as given, in world space; unlike the rotation setter, this one asks
// for no normalizing.
void TransformSetPosition(Managed self, const Vector3f* value)
{
    NativeOf<Transform>(self).SetWorldPosition(*value);
}

void TransformGetRotation(Managed self, Quaternionf* value)
{
    *value = NativeOf<Transform>(self).GetWorldRotation();
}

void TransformSetRotation(Managed self, const Quaternionf* value)
{
    // Scripts hand in any four floats: zero and non-finite become the identity, others unit length.
    NativeOf<Transform>(self).SetWorldRotationNormalized(*value);
}

Managed TransformGetChild(Managed self, int32_t index)
{
    Transform& transform = NativeOf<Transform>(self);
    // Both ends are checked because the index comes from a script: with 3 children, 0 to 2 pass,
    // while -1 and 3 raise.
    if (index < 0 || index >= transform.GetChildrenCount())
        Scripting::RaiseEngineException("Transform child out of bounds");
    return WrapperOf(transform.GetChild(index));
}

int32_t TransformGetChildCount(Managed self)
{
    return NativeOf<Transform>(self).GetChildrenCount();
}

// The managed object already exists here and is adopted by the native side, whereas
// CreateInstanceFromType starts from the type alone.
int32_t CreateScriptableObject(Managed self)
{
    return Scripting::AdoptConstructedScriptableObject(ToScripting(self));
}

Managed CreateInstanceFromType(Managed type)
{
    return ToManaged(Scripting::CreateScriptableObjectOfClass(ToScripting(type)));
}
} // namespace

// Ties each managed method to its native function by name. The text must match the managed
// namespace, class and method exactly, and the native parameters must match the managed
// declaration, so a change on one side needs the same change on the other. It has to run before
// scripts make these calls.
void RegisterCoreObjectBindings()
{
    RegisterInternalCall("VexelEngine.Object::Destroy", &ObjectDestroy);
    RegisterInternalCall("VexelEngine.Object::get_name", &ObjectGetName);
    RegisterInternalCall("VexelEngine.Object::ToString", &ObjectToString);
    RegisterInternalCall("VexelEngine.Component::get_transform", &ComponentGetTransform);
    RegisterInternalCall("VexelEngine.Component::get_gameObject", &ComponentGetGameObject);
    RegisterInternalCall("VexelEngine.Component::GetComponentFastPath", &ComponentGetComponentFastPath);
    RegisterInternalCall("VexelEngine.Behaviour::get_enabled", &BehaviourGetEnabled);
    RegisterInternalCall("VexelEngine.Behaviour::set_enabled", &BehaviourSetEnabled);
    // The managed name carries a suffix that the native function lacks, so the string, not the
    // function name, is what counts.
    RegisterInternalCall("VexelEngine.CodeBehaviour::StartCoroutine_Auto", &StartCoroutine);
    RegisterInternalCall("VexelEngine.CodeBehaviour::StopCoroutine_Auto", &StopCoroutine);
    RegisterInternalCall("VexelEngine.CodeBehaviour::StopAllCoroutines", &StopAllCoroutines);
    RegisterInternalCall("VexelEngine.Coroutine::ReleaseCoroutine", &ReleaseCoroutine);
    RegisterInternalCall("VexelEngine.GameObject::GetComponent", &GameObjectGetComponent);
    RegisterInternalCall("VexelEngine.GameObject::GetComponentFastPath", &GameObjectGetComponentFastPath);
    RegisterInternalCall("VexelEngine.GameObject::get_transform", &GameObjectGetTransform);
    RegisterInternalCall("VexelEngine.GameObject::SendMessage", &GameObjectSendMessage);
    RegisterInternalCall("VexelEngine.GameObject::Internal_AddComponentWithType", &GameObjectAddComponent);
    RegisterInternalCall("VexelEngine.GameObject::Internal_CreateGameObject", &GameObjectCreate);
    RegisterInternalCall("VexelEngine.GameObject::Find", &GameObjectFind);
    // These four pass their vector or quaternion by pointer, so the managed declarations must use
    // by-reference parameters.
    RegisterInternalCall("VexelEngine.Transform::INTERNAL_get_position", &TransformGetPosition);
    RegisterInternalCall("VexelEngine.Transform::INTERNAL_set_position", &TransformSetPosition);
    RegisterInternalCall("VexelEngine.Transform::INTERNAL_get_rotation", &TransformGetRotation);
    RegisterInternalCall("VexelEngine.Transform::INTERNAL_set_rotation", &TransformSetRotation);
    RegisterInternalCall("VexelEngine.Transform::GetChild", &TransformGetChild);
    RegisterInternalCall("VexelEngine.Transform::get_childCount", &TransformGetChildCount);
    RegisterInternalCall("VexelEngine.ScriptableObject::Internal_CreateScriptableObject",
                         &CreateScriptableObject);
    RegisterInternalCall("VexelEngine.ScriptableObject::CreateInstanceFromType", &CreateInstanceFromType);
}
