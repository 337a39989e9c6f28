#pragma once
// The engine-object wrappers of "VexelEngine.dll": Object (instance ID and cached native pointer after
// the header), Component, Behaviour, CodeBehaviour (the base of every script), GameObject, Transform,
// ScriptableObject, with their internal-call stubs; the yield classes a coroutine returns; and the
// generic component helpers the game uses.
#include <cstdint>

#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Interfaces.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/InternalCalls.h"

namespace VexelEngine
{
using zeptoc::Ref;

enum class SendMessageOptions : int32_t
{
    RequireReceiver = 0,
    DontRequireReceiver = 1,
};

struct GameObject;
struct Transform;
struct Coroutine;

// A stub's call through its own cached slot: resolved on first use by the full signature, the name
// before "(" as fallback; a name registered under neither raises MissingMethodException.
template <class R, class... A> R CallInternal(InternalCallStub& stub, A... arguments)
{
    using Function = R (*)(A...);
    return reinterpret_cast<Function>(ResolveInternalCallStub(stub))(arguments...);
}

struct Object : zeptoc::Object
{
    int32_t m_InstanceID;
    int32_t m_Padding;
    void* m_CachedPtr;

    int32_t GetInstanceID() { return m_InstanceID; }
    intptr_t GetCachedPointer() { return (intptr_t)m_CachedPtr; }
    bool EqualsImpl(zeptoc::Object* other);
    int32_t GetHashCodeImpl() { return m_InstanceID; }
    Ref<zeptoc::String> ToStringImpl();
    Ref<zeptoc::String> get_name();

    static bool IsNativeObjectAlive(Object* object);
    static bool CompareBaseObjects(Object* a, Object* b);
    static bool Equal(Object* a, Object* b) { return CompareBaseObjects(a, b); }
    static bool NotEqual(Object* a, Object* b) { return !CompareBaseObjects(a, b); }
    static bool Exists(Object* object) { return object != nullptr && IsNativeObjectAlive(object); }
    static void Destroy(Object* object, float delay);
    static void DestroyNow(Object* object) { Destroy(object, 0.0f); }
};

struct Component : Object
{
    Ref<Transform> get_transform();
    Ref<GameObject> get_gameObject();
    Ref<Component> GetComponent(zeptoc::Object* type);
    void GetComponentFastPath(zeptoc::Object* type, intptr_t resultMarker);
    template <class T> Ref<T> GetComponent();
};

struct Behaviour : Component
{
    bool get_enabled();
    void set_enabled(bool enabled);
};

struct CodeBehaviour : Behaviour
{
    Ref<Coroutine> StartCoroutine(Ref<zeptoc::IEnumerator> routine);
    void StopCoroutine(Coroutine* routine);
    void StopAllCoroutines();
};

struct GameObject : Object
{
    void Construct(Ref<zeptoc::String> name);
    Ref<Component> GetComponent(zeptoc::Object* type);
    void GetComponentFastPath(zeptoc::Object* type, intptr_t resultMarker);
    Ref<Transform> get_transform();
    void SendMessage(Ref<zeptoc::String> methodName, Ref<zeptoc::Object> value, SendMessageOptions options);
    Ref<Component> Internal_AddComponentWithType(zeptoc::Object* type);
    static void Internal_CreateGameObject(GameObject* self, Ref<zeptoc::String> name);
    static Ref<GameObject> Find(Ref<zeptoc::String> name);
    template <class T> Ref<T> GetComponent();
    template <class T> Ref<T> AddComponent();
};

struct Transform : Component
{
    void INTERNAL_get_position(Vector3* value);
    void INTERNAL_set_position(Vector3* value);
    void INTERNAL_get_rotation(Quaternion* value);
    void INTERNAL_set_rotation(Quaternion* value);
    Vector3 get_position();
    void set_position(Vector3 value);
    Quaternion get_rotation();
    void set_rotation(Quaternion value);
    Ref<Transform> GetChild(int32_t index);
    int32_t get_childCount();
    Ref<zeptoc::IEnumerator> GetEnumerator();
};

// The enumerator of a transform's children; the count is read again at every step.
struct TransformChildEnumerator : zeptoc::Object
{
    Ref<Transform> m_Outer;
    int32_t m_CurrentIndex;

    bool MoveNext();
    Ref<zeptoc::Object> get_Current();
    void Reset() { m_CurrentIndex = -1; }
};

struct ScriptableObject : Object
{
    void Construct();
    static Ref<ScriptableObject> CreateInstance(zeptoc::Object* type);
    template <class T> static Ref<T> CreateInstance();
};

struct YieldInstruction : zeptoc::Object
{
};
struct WaitForSeconds : YieldInstruction
{
    float m_Seconds;
    void Construct(float seconds) { m_Seconds = seconds; }
};
struct WaitForFixedUpdate : YieldInstruction
{
};
struct WaitForEndOfFrame : YieldInstruction
{
};
// A running coroutine; its first field is the native record.
struct Coroutine : YieldInstruction
{
    void* m_Ptr;
    void Finalize();
};
// Its first field is the native operation.
struct AsyncOperation : YieldInstruction
{
    void* m_Ptr;
};

// A null receiver never gets here: calls go through Ref's checked dereference.
// The two-word record the fast path writes into: the result, then the marker whose address is passed.
struct ComponentLookupSlot
{
    Ref<zeptoc::Object> result;
    void* marker;
};

template <class T> Ref<T> Component::GetComponent()
{
    zeptoc::Object* type = zeptoc::GetSystemTypeObject(zeptoc::ClassOf<T>::s_Class);
    ComponentLookupSlot slot{nullptr, nullptr};
    GetComponentFastPath(type, (intptr_t)&slot.marker);
    return zeptoc::StaticRefCast<T>(std::move(slot.result));
}

template <class T> Ref<T> GameObject::GetComponent()
{
    zeptoc::Object* type = zeptoc::GetSystemTypeObject(zeptoc::ClassOf<T>::s_Class);
    ComponentLookupSlot slot{nullptr, nullptr};
    GetComponentFastPath(type, (intptr_t)&slot.marker);
    return zeptoc::StaticRefCast<T>(std::move(slot.result));
}

template <class T> Ref<T> GameObject::AddComponent()
{
    Ref<Component> added =
        Internal_AddComponentWithType(zeptoc::GetSystemTypeObject(zeptoc::ClassOf<T>::s_Class));
    if (!zeptoc::IsInstanceOf(added.Get(), zeptoc::ClassOf<T>::s_Class))
        return nullptr;
    return zeptoc::StaticRefCast<T>(std::move(added));
}

template <class T> Ref<T> ScriptableObject::CreateInstance()
{
    Ref<ScriptableObject> made = CreateInstance(zeptoc::GetSystemTypeObject(zeptoc::ClassOf<T>::s_Class));
    return zeptoc::CastChecked<T>(made);
}

void RegisterCoreObjectClasses(zeptoc::Image* image);
void RegisterStackTraceClasses(zeptoc::Image* image);
void RegisterAttributeHelperClasses(zeptoc::Image* image);
} // namespace VexelEngine
