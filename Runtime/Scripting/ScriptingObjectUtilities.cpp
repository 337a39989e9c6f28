/*
 * Links native objects with their managed counterparts and carries out creation and destruction
 * asked for by scripts. A wrapper request tries the object's cached wrapper first, then makes one
 * from the class ID and binds it under the instance-ID map's lock. The three ways to make a
 * scriptable object meet in CreateScriptObject and differ in whether they supply a script, a class
 * or an existing managed instance. Destruction is queued by instance ID, not by pointer, so the
 * object may vanish before the call is due.
 */
#include "Runtime/Scripting/ScriptingObjectUtilities.h"

#include <limits>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"

namespace
{
constexpr int32_t kDestroyFlags = 0x43;

// The object may be gone by the time the queued call runs; it then arrives as null and there is
// nothing left to destroy.
void DestroyCallback(Object* object, void*)
{
    if (object != nullptr)
        DestroyObjectChecked(object, false);
}

// Disabling a behaviour can run script code that changes the component list, so the count is read
// again on every pass and each entry is tested for null.
void DisableBehavioursOfGameObject(GameObject& gameObject)
{
    for (int32_t i = 0; i < gameObject.GetComponentCount(); ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->IsDerivedFromClassID(ClassID::Behaviour))
            static_cast<Behaviour*>(component)->SetEnabled(false);
    }
}

// Allocate, register, bind to the script or class, then Reset, ResetFromContext, PostLoadAwake(4).
CodeBehaviour* CreateScriptObject(CodeScript* script, ScriptingClassPtr klass, ScriptingObjectPtr instance)
{
    CodeBehaviour* behaviour =
        static_cast<CodeBehaviour*>(CodeBehaviour::Produce(kMemBaseObject, kCreateObjectDefault));
    Object::AllocateAndRegisterInstanceID(behaviour);
    // When a script is given, klass is ignored. The instance is null when the managed object does
    // not exist yet; AdoptConstructedScriptableObject is the caller that passes one.
    if (script != nullptr)
        behaviour->SetScript(PPtr<CodeScript>(script->GetInstanceID()), instance);
    else
        behaviour->SetScriptClass(klass, instance);
    ResetAndAwakeNewObject(*behaviour);
    return behaviour;
}
} // namespace

namespace Scripting
{
ScriptingObjectPtr GetManagedWrapper(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (ScriptingObjectPtr cached = object->GetCachedScriptingObject())
        return cached;
    // This test must stay below the cache lookup: a script component that is already bound still
    // returns its instance, and only an unbound one gives null.
    if (object->GetCachedClassID() == ClassID::CodeBehaviour)
        return nullptr;
    ScriptingObjectPtr wrapper = NewWrapperForClassID(object->GetCachedClassID());
    if (wrapper == nullptr)
        return nullptr;
    // The result of the binding is returned, not the new wrapper, because another thread may have
    // bound the object since the cache was read.
    return BindManagedWrapper(wrapper, object);
}

ScriptingObjectPtr BindManagedWrapper(ScriptingObjectPtr wrapper, Object* object)
{
    if (wrapper == nullptr || object == nullptr)
        return object != nullptr ? object->GetCachedScriptingObject() : nullptr;
    Object::LockInstanceIDMap();
    // Looked up again under the lock, since the caller's own check ran without it. A wrapper that
    // comes too late is left unwritten and the one already bound is returned.
    if (ScriptingObjectPtr bound = object->GetCachedScriptingObject())
    {
        Object::UnlockInstanceIDMap();
        return bound;
    }
    // The wrapper receives its native pointer and instance ID before the object's cache is set, so
    // the cache is not given a half-filled wrapper.
    SetCachedNativePointer(wrapper, object);
    SetInstanceIDOfManagedObject(wrapper, object->GetInstanceID());
    object->SetCachedScriptingObject(wrapper);
    Object::UnlockInstanceIDMap();
    return wrapper;
}

ScriptingObjectPtr GetManagedWrapperForInstanceID(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    return Scripting::GetManagedWrapper(PPtrDetail::Dereference(&instanceID));
}

void DestroyFromScript(int32_t instanceID, float delay)
{
    Object* object = PPtrDetail::Dereference(&instanceID);
    if (object == nullptr)
        return;
    // An endless delay is never due: nothing to queue (the call queue takes finite times only).
    if (delay == std::numeric_limits<float>::infinity())
        return;
    // Written as a negation so that NaN counts as now: every comparison with NaN is false, and the
    // negation makes it true. Delays of 0 and -1 also mean now, while 0.5 does not.
    const bool now = !(delay > 0.0f);
    if (now)
    {
        if (object->IsDerivedFromClassID(ClassID::Behaviour))
            static_cast<Behaviour*>(object)->SetEnabled(false);
        // A disabling script may have destroyed it meanwhile.
        object = PPtrDetail::Dereference(&instanceID);
        // When the target is a component this stays null, so the game object that holds it and its
        // other components are left enabled.
        GameObject* gameObject = dynamic_pptr_cast<GameObject>(object);
        if (gameObject != nullptr)
        {
            DisableBehavioursOfGameObject(*gameObject);
            if (Transform* transform = gameObject->GetTransform())
            {
                // Covers direct children only; their own children are not visited in this step.
                for (int32_t i = 0; i < transform->GetChildrenCount(); ++i)
                {
                    Transform* child = transform->GetChild(i);
                    if (child != nullptr && child->GetGameObject() != nullptr)
                        DisableBehavioursOfGameObject(*child->GetGameObject());
                }
            }
        }
    }
    DelayedCallManager* delayed = GetDelayedCallManagerPtr();
    if (delayed == nullptr)
        return;
    // Immediate requests pass exactly 0, so a negative or NaN delay never reaches the queue: -1
    // becomes 0, while 2.5 is passed on as it is.
    delayed->Schedule(&DestroyCallback, instanceID, nullptr, nullptr, kDestroyFlags, now ? 0.0f : delay,
                      0.0f);
}

// A null type and a type without a class both give null, with no message logged.
ScriptingObjectPtr CreateScriptableObjectOfClass(ScriptingObjectPtr systemType)
{
    ScriptingClassPtr klass = systemType != nullptr ? ClassFromSystemType(systemType) : nullptr;
    if (klass == nullptr)
        return nullptr;
    return CreateScriptObject(nullptr, klass, nullptr)->GetInstance();
}

// Three things can fail, each with its own error and a null result: no script of that name, a
// script of another kind, and a script without a managed class. The kind is tested before the
// class, so a script of the wrong kind reports that first.
ScriptingObjectPtr CreateScriptableObjectByName(const core::string& className)
{
    CodeScript* script = FindCodeScriptByClassName(className);
    if (script == nullptr)
    {
        ErrorString(
            FormatString("Instance of %s couldn't be created because there is no script with that name.",
                         className.c_str())
                .c_str());
        return nullptr;
    }
    if (script->GetScriptKind() != kScriptKindScriptableObject)
    {
        ErrorString(
            FormatString("Instance of %s couldn't be created. The the script class needs to derive from "
                         "ScriptableObject.",
                         className.c_str())
                .c_str());
        return nullptr;
    }
    if (script->GetManagedClass() == nullptr)
    {
        ErrorString(FormatString(
                        "Instance of %s couldn't be created. All script needs to successfully compile first!",
                        className.c_str())
                        .c_str());
        return nullptr;
    }
    return CreateScriptObject(script, nullptr, nullptr)->GetInstance();
}

int32_t AdoptConstructedScriptableObject(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return 0;
    // A non-zero ID means the object already has its native part. That ID is returned, without the
    // warning and without making a second native object.
    if (const int32_t existing = GetInstanceIDOfManagedObject(object))
        return existing;
    ScriptingClassPtr klass = GetObjectClass(object);
    const char* nameSpace = GetClassNamespace(klass);
    const bool hasNamespace = nameSpace != nullptr && nameSpace[0] != '\0';
    WarningString(
        FormatString("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead "
                     "of new %s.",
                     hasNamespace ? nameSpace : "", hasNamespace ? "." : "", GetClassName(klass),
                     GetClassName(klass))
            .c_str());
    // Hands over the object under construction as the instance, so the new native part is tied to
    // this one.
    return CreateScriptObject(nullptr, klass, object)->GetInstanceID();
}
} // namespace Scripting
