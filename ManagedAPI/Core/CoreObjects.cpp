/*
 * Carries calls on the managed engine wrappers over to the native engine and registers those
 * wrapper classes in an image. Most methods do nothing but pass the wrapper and their arguments
 * through CallInternal, using a stub that holds the native function's name, and wrap any returned
 * object with Adopt. Equality and child enumeration are worked out here instead, from the instance
 * ID, the cached native pointer and a running index. Registration has to come before use, because
 * the code creates and tests objects through the registered classes.
 */
#include "ManagedAPI/Core/CoreObjects.h"

namespace VexelEngine
{
namespace
{
// Each string is a lookup key, so a misspelt one still compiles and fails only when its stub is
// first called. Nothing compares the signature with the C++ arguments either: a changed parameter
// must be changed both here and in the CallInternal call.
InternalCallStub sDestroy("VexelEngine.Object::Destroy(VexelEngine.Object,System.Single)");
InternalCallStub sGetName("VexelEngine.Object::get_name()");
InternalCallStub sToString("VexelEngine.Object::ToString()");
InternalCallStub sComponentTransform("VexelEngine.Component::get_transform()");
InternalCallStub sComponentGameObject("VexelEngine.Component::get_gameObject()");
InternalCallStub sComponentFastPath("VexelEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)");
InternalCallStub sGetEnabled("VexelEngine.Behaviour::get_enabled()");
InternalCallStub sSetEnabled("VexelEngine.Behaviour::set_enabled(System.Boolean)");
InternalCallStub
    sStartCoroutine("VexelEngine.CodeBehaviour::StartCoroutine_Auto(System.Collections.IEnumerator)");
InternalCallStub sStopCoroutine("VexelEngine.CodeBehaviour::StopCoroutine_Auto(VexelEngine.Coroutine)");
InternalCallStub sStopAllCoroutines("VexelEngine.CodeBehaviour::StopAllCoroutines()");
InternalCallStub sGameObjectGetComponent("VexelEngine.GameObject::GetComponent(System.Type)");
InternalCallStub
    sGameObjectFastPath("VexelEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
InternalCallStub sGameObjectTransform("VexelEngine.GameObject::get_transform()");
InternalCallStub sSendMessage(
    "VexelEngine.GameObject::SendMessage(System.String,System.Object,VexelEngine.SendMessageOptions)");
InternalCallStub sAddComponent("VexelEngine.GameObject::Internal_AddComponentWithType(System.Type)");
InternalCallStub sCreateGameObject(
    "VexelEngine.GameObject::Internal_CreateGameObject(VexelEngine.GameObject,System.String)");
InternalCallStub sFind("VexelEngine.GameObject::Find(System.String)");
InternalCallStub sGetPosition("VexelEngine.Transform::INTERNAL_get_position(VexelEngine.Vector3&)");
InternalCallStub sSetPosition("VexelEngine.Transform::INTERNAL_set_position(VexelEngine.Vector3&)");
InternalCallStub sGetRotation("VexelEngine.Transform::INTERNAL_get_rotation(VexelEngine.Quaternion&)");
InternalCallStub sSetRotation("VexelEngine.Transform::INTERNAL_set_rotation(VexelEngine.Quaternion&)");
InternalCallStub sGetChild("VexelEngine.Transform::GetChild(System.Int32)");
InternalCallStub sChildCount("VexelEngine.Transform::get_childCount()");
InternalCallStub sCreateScriptableObject(
    "VexelEngine.ScriptableObject::Internal_CreateScriptableObject(VexelEngine.ScriptableObject)");
InternalCallStub sCreateInstanceFromType("VexelEngine.ScriptableObject::CreateInstanceFromType(System.Type)");
InternalCallStub sReleaseCoroutine("VexelEngine.Coroutine::ReleaseCoroutine()");

// Gives the plain object pointer of an internal call its wrapper type. The cast is unchecked, so T
// must match what the named native function returns.
template <class T> Ref<T> Adopt(zeptoc::Object* object)
{
    return Ref<T>(static_cast<T*>(object));
}
} // namespace

// A wrapper can outlive its native object; a null cached pointer is the sign of that. Null itself
// raises an exception, so callers that allow null, such as Exists and CompareBaseObjects, test for
// it first.
bool Object::IsNativeObjectAlive(Object* object)
{
    if (object == nullptr)
        zeptoc::RaiseNullReferenceException();
    return object->m_CachedPtr != nullptr;
}

// Behind Equals and both equality operators. Two wrappers are compared by instance ID, not by
// address, so two separate wrappers with ID 42 are equal.
bool Object::CompareBaseObjects(Object* a, Object* b)
{
    if (a == nullptr && b == nullptr)
        return true;
    // The cached pointers play no part here: two non-null wrappers with the same ID are equal even
    // if the native object is gone.
    if (a != nullptr && b != nullptr)
        return a->m_InstanceID == b->m_InstanceID;
    // A wrapper whose native object is gone equals null.
    return !IsNativeObjectAlive(a != nullptr ? a : b);
}

// An object of any class outside the engine hierarchy is compared as null: the result is false
// while this wrapper's native object is alive and true once it is gone.
bool Object::EqualsImpl(zeptoc::Object* other)
{
    Object* engineOther =
        zeptoc::IsInstanceOf(other, zeptoc::ClassOf<Object>::s_Class) ? static_cast<Object*>(other) : nullptr;
    return CompareBaseObjects(this, engineOther);
}

// The receiver is cast to the plain object type because CallInternal builds the native function's
// type from the argument types as written. The same holds for the casts in the methods below.
Ref<zeptoc::String> Object::ToStringImpl()
{
    return Adopt<zeptoc::String>(
        CallInternal<zeptoc::Object*>(sToString, static_cast<zeptoc::Object*>(this)));
}

Ref<zeptoc::String> Object::get_name()
{
    return Adopt<zeptoc::String>(CallInternal<zeptoc::Object*>(sGetName, static_cast<zeptoc::Object*>(this)));
}

// A static call, so the object may be null and is passed on unchecked. The delay must stay a float
// to match System.Single in the stub; DestroyNow comes through here with 0.
void Object::Destroy(Object* object, float delay)
{
    CallInternal<void>(sDestroy, static_cast<zeptoc::Object*>(object), delay);
}

Ref<Transform> Component::get_transform()
{
    return Adopt<Transform>(
        CallInternal<zeptoc::Object*>(sComponentTransform, static_cast<zeptoc::Object*>(this)));
}

Ref<GameObject> Component::get_gameObject()
{
    return Adopt<GameObject>(
        CallInternal<zeptoc::Object*>(sComponentGameObject, static_cast<zeptoc::Object*>(this)));
}

// Takes two internal calls: one for the owning game object, one for the lookup on it. The generic
// version uses the fast path instead.
Ref<Component> Component::GetComponent(zeptoc::Object* type)
{
    Ref<GameObject> owner = get_gameObject();
    return owner->GetComponent(type);
}

// Returns nothing: the result arrives in the caller's memory, in the word before the address
// passed. That address must therefore be the marker of a ComponentLookupSlot that lives until the
// call returns, as in the generic GetComponent.
void Component::GetComponentFastPath(zeptoc::Object* type, intptr_t resultMarker)
{
    CallInternal<void>(sComponentFastPath, static_cast<zeptoc::Object*>(this), type, (void*)resultMarker);
}

bool Behaviour::get_enabled()
{
    return CallInternal<bool>(sGetEnabled, static_cast<zeptoc::Object*>(this));
}

void Behaviour::set_enabled(bool enabled)
{
    CallInternal<void>(sSetEnabled, static_cast<zeptoc::Object*>(this), enabled);
}

Ref<Coroutine> CodeBehaviour::StartCoroutine(Ref<zeptoc::IEnumerator> routine)
{
    return Adopt<Coroutine>(CallInternal<zeptoc::Object*>(sStartCoroutine, static_cast<zeptoc::Object*>(this),
                                                          (zeptoc::Object*)routine.Get()));
}

// Takes the Coroutine wrapper that StartCoroutine returned, not the enumerator it was started
// with.
void CodeBehaviour::StopCoroutine(Coroutine* routine)
{
    CallInternal<void>(sStopCoroutine, static_cast<zeptoc::Object*>(this),
                       static_cast<zeptoc::Object*>(routine));
}

void CodeBehaviour::StopAllCoroutines()
{
    CallInternal<void>(sStopAllCoroutines, static_cast<zeptoc::Object*>(this));
}

// Registered as the constructor, so the managed wrapper already exists here; the internal call
// receives it together with the name.
void GameObject::Construct(Ref<zeptoc::String> name)
{
    Internal_CreateGameObject(this, name);
}

Ref<Component> GameObject::GetComponent(zeptoc::Object* type)
{
    return Adopt<Component>(
        CallInternal<zeptoc::Object*>(sGameObjectGetComponent, static_cast<zeptoc::Object*>(this), type));
}

// Same contract as Component's fast path: the caller passes the marker's address and reads the
// result from the slot.
void GameObject::GetComponentFastPath(zeptoc::Object* type, intptr_t resultMarker)
{
    CallInternal<void>(sGameObjectFastPath, static_cast<zeptoc::Object*>(this), type, (void*)resultMarker);
}

Ref<Transform> GameObject::get_transform()
{
    return Adopt<Transform>(
        CallInternal<zeptoc::Object*>(sGameObjectTransform, static_cast<zeptoc::Object*>(this)));
}

// The options go over as int32_t, the enum's underlying type, so that the function type built from
// the arguments has a plain integer there.
void GameObject::SendMessage(Ref<zeptoc::String> methodName, Ref<zeptoc::Object> value,
                             SendMessageOptions options)
{
    CallInternal<void>(sSendMessage, static_cast<zeptoc::Object*>(this),
                       static_cast<zeptoc::Object*>(methodName.Get()), value.Get(), (int32_t)options);
}

// Passes on whatever component comes back. AddComponent<T> checks its class afterwards and returns
// null if it is not a T.
Ref<Component> GameObject::Internal_AddComponentWithType(zeptoc::Object* type)
{
    return Adopt<Component>(
        CallInternal<zeptoc::Object*>(sAddComponent, static_cast<zeptoc::Object*>(this), type));
}

void GameObject::Internal_CreateGameObject(GameObject* self, Ref<zeptoc::String> name)
{
    CallInternal<void>(sCreateGameObject, static_cast<zeptoc::Object*>(self),
                       static_cast<zeptoc::Object*>(name.Get()));
}

Ref<GameObject> GameObject::Find(Ref<zeptoc::String> name)
{
    return Adopt<GameObject>(CallInternal<zeptoc::Object*>(sFind, static_cast<zeptoc::Object*>(name.Get())));
}

// The four INTERNAL_ methods pass the struct by address, as the & in their stub signatures shows.
// The pointer must be valid for the whole call; the value methods below supply a local for it.
void Transform::INTERNAL_get_position(Vector3* value)
{
    CallInternal<void>(sGetPosition, static_cast<zeptoc::Object*>(this), value);
}

void Transform::INTERNAL_set_position(Vector3* value)
{
    CallInternal<void>(sSetPosition, static_cast<zeptoc::Object*>(this), value);
}

void Transform::INTERNAL_get_rotation(Quaternion* value)
{
    CallInternal<void>(sGetRotation, static_cast<zeptoc::Object*>(this), value);
}

void Transform::INTERNAL_set_rotation(Quaternion* value)
{
    CallInternal<void>(sSetRotation, static_cast<zeptoc::Object*>(this), value);
}

Vector3 Transform::get_position()
{
    // Zeroed first, so the result is defined even if the call writes nothing.
    Vector3 value{};
    INTERNAL_get_position(&value);
    return value;
}

// The value is already the caller's copy, so nothing done through the pointer can reach the
// caller's own vector.
void Transform::set_position(Vector3 value)
{
    Vector3 local = value;
    INTERNAL_set_position(&local);
}

Quaternion Transform::get_rotation()
{
    Quaternion value{};
    INTERNAL_get_rotation(&value);
    return value;
}

void Transform::set_rotation(Quaternion value)
{
    Quaternion local = value;
    INTERNAL_set_rotation(&local);
}

// The index is not checked on this side; the enumerator below compares it with get_childCount
// first.
Ref<Transform> Transform::GetChild(int32_t index)
{
    return Adopt<Transform>(
        CallInternal<zeptoc::Object*>(sGetChild, static_cast<zeptoc::Object*>(this), index));
}

int32_t Transform::get_childCount()
{
    return CallInternal<int32_t>(sChildCount, static_cast<zeptoc::Object*>(this));
}

// Hands out the enumerator as its interface. It keeps a reference to this transform, since every
// step asks the transform again.
Ref<zeptoc::IEnumerator> Transform::GetEnumerator()
{
    Ref<TransformChildEnumerator> enumerator = zeptoc::StaticRefCast<TransformChildEnumerator>(
        zeptoc::NewObject(zeptoc::ClassOf<TransformChildEnumerator>::s_Class));
    enumerator->m_Outer = Ref<Transform>(this);
    // The position before the first child. MoveNext adds one before it compares, so a start at 0
    // would skip the first child.
    enumerator->m_CurrentIndex = -1;
    return zeptoc::StaticRefCast<zeptoc::IEnumerator>(Ref<zeptoc::Object>(std::move(enumerator)));
}

// With three children the index goes 0, 1, 2 with true, then 3 with false. If only one child is
// left after the first step, the next one compares 1 with 1 and ends the walk.
bool TransformChildEnumerator::MoveNext()
{
    const int32_t count = m_Outer->get_childCount();
    ++m_CurrentIndex;
    return m_CurrentIndex < count;
}

// Valid only after MoveNext has returned true: the index goes to GetChild as it stands, and before
// the first step that is -1.
Ref<zeptoc::Object> TransformChildEnumerator::get_Current()
{
    return Ref<zeptoc::Object>(m_Outer->GetChild(m_CurrentIndex));
}

// Registered as the constructor: the wrapper already exists and is handed to the internal call.
// The returned number is not used.
void ScriptableObject::Construct()
{
    CallInternal<int32_t>(sCreateScriptableObject, static_cast<zeptoc::Object*>(this));
}

// Creates from a type object. The generic version calls this and then casts the result with a
// check.
Ref<ScriptableObject> ScriptableObject::CreateInstance(zeptoc::Object* type)
{
    return Adopt<ScriptableObject>(CallInternal<zeptoc::Object*>(sCreateInstanceFromType, type));
}

// Runs as the class's finalizer. The internal call is given the wrapper, not m_Ptr, so the wrapper
// must still hold its native record at this point.
void Coroutine::Finalize()
{
    CallInternal<void>(sReleaseCoroutine, static_cast<zeptoc::Object*>(this));
}

// Works in three stages: the enum and Object in full, then a builder for each remaining class,
// then the members of those classes. A new class needs its builder in the second stage, after its
// base, and its members in the third.
void RegisterCoreObjectClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    // SendMessage has a parameter of this type, so it is registered ahead of the methods.
    ClassBuilder<SendMessageOptions>(image, ns, "SendMessageOptions")
        .EnumMember("RequireReceiver", SendMessageOptions::RequireReceiver)
        .EnumMember("DontRequireReceiver", SendMessageOptions::DontRequireReceiver);

    // Every class first, so that methods can name classes registered after their own.
    // Object's overrides come before its subclasses copy its method table.
    ClassBuilder<Object> object(image, ns, "Object");
    // Equals and GetHashCode are overridden together and both rest on the instance ID, so wrappers
    // with equal IDs also share a hash code. The op_ names are those .NET gives to operators: ==,
    // != and the conversion, here to bool through Exists.
    object.Field("m_InstanceID", &Object::m_InstanceID, zeptoc::kFieldPrivate)
        .Field("m_CachedPtr", &Object::m_CachedPtr, zeptoc::kFieldPrivate)
        .Override<&Object::EqualsImpl>("Equals")
        .Override<&Object::GetHashCodeImpl>("GetHashCode")
        .Override<&Object::ToStringImpl>("ToString")
        .Method<&Object::GetInstanceID>("GetInstanceID")
        .Method<&Object::GetCachedPointer>("GetCachedPtr")
        .Method<&Object::get_name>("get_name")
        .Method<&Object::IsNativeObjectAlive>("IsNativeObjectAlive")
        .Method<&Object::CompareBaseObjects>("CompareBaseObjects")
        .Method<&Object::Equal>("op_Equality")
        .Method<&Object::NotEqual>("op_Inequality")
        .Method<&Object::Exists>("op_Implicit")
        .Method<&Object::Destroy>("Destroy");
    // Bases come before the classes built on them: Component before Behaviour and Transform,
    // Behaviour before CodeBehaviour, YieldInstruction before the waits.
    ClassBuilder<Component, Object> component(image, ns, "Component");
    ClassBuilder<Behaviour, Component> behaviour(image, ns, "Behaviour");
    ClassBuilder<CodeBehaviour, Behaviour> codeBehaviour(image, ns, "CodeBehaviour");
    ClassBuilder<GameObject, Object> gameObject(image, ns, "GameObject");
    ClassBuilder<Transform, Component> transform(image, ns, "Transform");
    ClassBuilder<TransformChildEnumerator> enumerator(image, ns, "TransformChildEnumerator");
    ClassBuilder<ScriptableObject, Object> scriptable(image, ns, "ScriptableObject");
    ClassBuilder<YieldInstruction> yield(image, ns, "YieldInstruction");
    ClassBuilder<WaitForSeconds, YieldInstruction> waitForSeconds(image, ns, "WaitForSeconds");
    ClassBuilder<WaitForFixedUpdate, YieldInstruction> waitForFixedUpdate(image, ns, "WaitForFixedUpdate");
    ClassBuilder<WaitForEndOfFrame, YieldInstruction> waitForEndOfFrame(image, ns, "WaitForEndOfFrame");
    ClassBuilder<Coroutine, YieldInstruction> coroutine(image, ns, "Coroutine");
    ClassBuilder<AsyncOperation, YieldInstruction> asyncOperation(image, ns, "AsyncOperation");

    // The cast picks the overload that takes a type object; GetComponent is also a template, so
    // its bare name would be ambiguous. GameObject and ScriptableObject need the same below.
    component.Method<&Component::get_transform>("get_transform")
        .Method<&Component::get_gameObject>("get_gameObject")
        .Method<static_cast<Ref<Component> (Component::*)(zeptoc::Object*)>(&Component::GetComponent)>(
            "GetComponent")
        .Method<&Component::GetComponentFastPath>("GetComponentFastPath");
    behaviour.Method<&Behaviour::get_enabled>("get_enabled").Method<&Behaviour::set_enabled>("set_enabled");
    codeBehaviour.Method<&CodeBehaviour::StartCoroutine>("StartCoroutine")
        .Method<&CodeBehaviour::StopCoroutine>("StopCoroutine")
        .Method<&CodeBehaviour::StopAllCoroutines>("StopAllCoroutines");
    gameObject.Method<&GameObject::Construct>(".ctor")
        .Method<static_cast<Ref<Component> (GameObject::*)(zeptoc::Object*)>(&GameObject::GetComponent)>(
            "GetComponent")
        .Method<&GameObject::GetComponentFastPath>("GetComponentFastPath")
        .Method<&GameObject::get_transform>("get_transform")
        .Method<&GameObject::SendMessage>("SendMessage")
        .Method<&GameObject::Internal_AddComponentWithType>("Internal_AddComponentWithType")
        .Method<&GameObject::Internal_CreateGameObject>("Internal_CreateGameObject")
        .Method<&GameObject::Find>("Find");
    transform.Method<&Transform::INTERNAL_get_position>("INTERNAL_get_position")
        .Method<&Transform::INTERNAL_set_position>("INTERNAL_set_position")
        .Method<&Transform::INTERNAL_get_rotation>("INTERNAL_get_rotation")
        .Method<&Transform::INTERNAL_set_rotation>("INTERNAL_set_rotation")
        .Method<&Transform::get_position>("get_position")
        .Method<&Transform::set_position>("set_position")
        .Method<&Transform::get_rotation>("get_rotation")
        .Method<&Transform::set_rotation>("set_rotation")
        .Method<&Transform::GetChild>("GetChild")
        .Method<&Transform::get_childCount>("get_childCount")
        .Method<&Transform::GetEnumerator>("GetEnumerator");
    // The interface is declared along with the three methods that carry it out; managed code gets
    // this object as an IEnumerator from GetEnumerator.
    enumerator.Interface(zeptoc::ClassOf<zeptoc::IEnumerator>::s_Class)
        .Field("m_Outer", &TransformChildEnumerator::m_Outer, zeptoc::kFieldPrivate)
        .Field("m_CurrentIndex", &TransformChildEnumerator::m_CurrentIndex, zeptoc::kFieldPrivate)
        .Method<&TransformChildEnumerator::MoveNext>("MoveNext")
        .Method<&TransformChildEnumerator::get_Current>("get_Current")
        .Method<&TransformChildEnumerator::Reset>("Reset");
    // CreateInstance is static, so the cast names an ordinary function pointer, unlike the member
    // pointers above.
    scriptable.Method<&ScriptableObject::Construct>(".ctor")
        .Method<static_cast<Ref<ScriptableObject> (*)(zeptoc::Object*)>(&ScriptableObject::CreateInstance)>(
            "CreateInstance");
    waitForSeconds.Field("m_Seconds", &WaitForSeconds::m_Seconds, zeptoc::kFieldPrivate)
        .Method<&WaitForSeconds::Construct>(".ctor");
    // Of the classes registered here, only this one has a finalizer; AsyncOperation holds a native
    // pointer too, but registers just the field.
    coroutine.Field("m_Ptr", &Coroutine::m_Ptr, zeptoc::kFieldPrivate).Finalizer<&Coroutine::Finalize>();
    asyncOperation.Field("m_Ptr", &AsyncOperation::m_Ptr, zeptoc::kFieldPrivate);
}
} // namespace VexelEngine
