/*
 * Matches managed classes with native class IDs and scripts, finds methods by name and delivers
 * named messages to a game object's scripts. The class searches climb from the derived class
 * towards its bases, so the nearest match wins. The script searches share one walk over the
 * manager's set that also prunes it, so even a lookup can change the set. Message delivery runs
 * managed code that may destroy the receiver, so it holds an instance ID and resolves it again at
 * each step.
 */
#include "Runtime/Scripting/ScriptingClassRegistry.h"

#include <cstring>

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
// Once the table of common classes exists its member is returned as it is, even if null; the
// search by name serves only the time before that.
ScriptingClassPtr EngineClass(ScriptingClassPtr WellKnownManagedClasses::*member, const char* name)
{
    if (const WellKnownManagedClasses* common = GetCommonScriptingClasses())
        return common->*member;
    return Scripting::GetClass("VexelEngine.dll", "VexelEngine", name);
}

// Walks the set in ID order; IDs that no longer resolve are erased on the way.
template <class Match> CodeScript* FindInScriptSet(ScriptingManager& manager, Match&& match)
{
    ScriptReferenceSet& scripts = manager.GetScripts();
    for (auto it = scripts.begin(); it != scripts.end();)
    {
        int32_t id = it->GetInstanceID();
        CodeScript* script = ToCodeScript(PPtrDetail::Dereference(&id));
        if (script == nullptr)
        {
            // Erase already returns the next element, so the loop must not advance again.
            it = scripts.erase(it);
            continue;
        }
        if (match(*script))
            return script;
        ++it;
    }
    return nullptr;
}
} // namespace

namespace Scripting
{
int32_t NativeClassIDForManagedClass(ScriptingClassPtr klass)
{
    const ScriptingClassPtr root = EngineClass(&WellKnownManagedClasses::m_Object, "Object");
    const ScriptingClassPtr behaviourClass =
        EngineClass(&WellKnownManagedClasses::m_CodeBehaviour, "CodeBehaviour");
    const ScriptingClassPtr scriptableClass =
        EngineClass(&WellKnownManagedClasses::m_ScriptableObject, "ScriptableObject");
    if (root == nullptr)
        return -1;
    // Climbs while the class still derives from the engine's root object; a null class never
    // enters the loop and gives -1.
    for (ScriptingClassPtr at = klass; at != nullptr && Scripting::IsSubclassOf(at, root);
         at = GetParentClass(at))
    {
        const char* name = GetClassName(at);
        // ScriptableObject is looked up under the CodeBehaviour name, so both script families
        // resolve to the same native class. The namespace is compared too, so a game class of that
        // name is not renamed.
        if (strcmp(name, "ScriptableObject") == 0 && strcmp(GetClassNamespace(at), "VexelEngine") == 0)
            name = "CodeBehaviour";
        const int32_t classID = StringToClassID(name);
        if (classID < 0)
            continue;
        const bool isScript = (behaviourClass != nullptr && Scripting::IsSubclassOf(at, behaviourClass)) ||
                              (scriptableClass != nullptr && Scripting::IsSubclassOf(at, scriptableClass));
        // Both sides must agree on being a script. A script class named "Camera" may find the
        // native camera's ID, but that is no CodeBehaviour, so the climb goes on until
        // CodeBehaviour itself matches.
        if (isScript == IsDerivedFromClassID(classID, ClassID::CodeBehaviour))
            return classID;
    }
    return -1;
}

// Tells whether methods themselves must be tested. The this-class-only flag limits the climb, not
// the method, so 8 alone gives false while 9 gives true.
bool HasMethodFilter(int32_t filter)
{
    return (filter &
            (kScriptingMethodInstanceOnly | kScriptingMethodStaticOnly | kScriptingMethodNoParameters)) != 0;
}

// Each flag can only reject. Instance-only and static-only together (3) therefore reject every
// method.
bool MethodPassesFilter(int32_t filter, bool isInstanceMethod, int32_t parameterCount)
{
    if ((filter & kScriptingMethodInstanceOnly) != 0 && !isInstanceMethod)
        return false;
    if ((filter & kScriptingMethodStaticOnly) != 0 && isInstanceMethod)
        return false;
    if ((filter & kScriptingMethodNoParameters) != 0 && parameterCount > 0)
        return false;
    return true;
}

ScriptingMethodHandle FindMethodInClassChain(ScriptingClassPtr klass, const char* name, int32_t filter)
{
    for (ScriptingClassPtr at = klass; at != nullptr; at = GetParentClass(at))
    {
        // Methods declared in the class come before those of its bases, so an override or a hiding
        // method is found first.
        for (const zeptoc::Method* method : at->m_Methods)
        {
            if (method->m_Name == name &&
                MethodPassesFilter(filter, !method->IsStatic(), method->GetParameterCount()))
                return MakeMethodHandle(method);
        }
        if ((filter & kScriptingMethodThisClassOnly) != 0)
            break;
    }
    return ScriptingMethodHandle();
}

ScriptingMethodHandle FindMethodBelowClass(const char* name, ScriptingClassPtr klass, ScriptingClassPtr stop)
{
    for (ScriptingClassPtr at = klass; at != nullptr && at != stop; at = GetParentClass(at))
    {
        // The this-class-only flag keeps each search to one class; without it the inner search
        // would climb past the stop class.
        ScriptingMethodHandle method = FindMethodInClassChain(at, name, kScriptingMethodThisClassOnly);
        if (method.IsValid())
            return method;
    }
    return ScriptingMethodHandle();
}

bool SendMessageToScripts(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument)
{
    if (!gameObject.IsActiveInHierarchy() || gameObject.GetComponentCount() == 0)
        return false;
    // The ID outlives the object, whereas the reference passed in may dangle after any receiver
    // has run.
    int32_t id = gameObject.GetInstanceID();
    bool received = false;
    // The count is read again at every step: a receiver may add or remove components.
    for (int32_t i = 0;; ++i)
    {
        GameObject* owner = static_cast<GameObject*>(PPtrDetail::DereferenceAs(&id, ClassID::GameObject));
        if (owner == nullptr)
            return true;
        if (i >= owner->GetComponentCount())
            break;
        Component* component = owner->GetComponentAtIndex(i);
        if (component == nullptr || component->GetCachedClassID() != ClassID::CodeBehaviour)
            continue;
        CodeBehaviour* behaviour = static_cast<CodeBehaviour*>(component);
        // A script component without a managed instance has nothing to call the method on.
        if (behaviour->GetInstance() == nullptr)
            continue;
        ScriptingMethodHandle method = behaviour->FindMethodByName(methodName);
        if (!method.IsValid())
            continue;
        behaviour->InvokeMethodOrCoroutine(method, argument);
        // Tested before the loop touches the object again. The method did run, so the message
        // counts as received.
        if (Object::IDToPointer(id) == nullptr)
            return true;
        received = true;
    }
    return received;
}
} // namespace Scripting

CodeScript* FindCodeScriptForClass(ScriptingManager& manager, ScriptingClassPtr klass)
{
    // Without this test a null class would match the first script whose own managed class is null.
    if (klass == nullptr)
        return nullptr;
    return FindInScriptSet(manager,
                           [klass](CodeScript& script) { return script.GetManagedClass() == klass; });
}

CodeScript* FindCodeScriptByClassName(ScriptingManager& manager, const core::string& name)
{
    return FindInScriptSet(manager,
                           [&name](CodeScript& script) { return script.GetScriptClassName() == name; });
}

CodeScript* FindCodeScriptForClass(ScriptingClassPtr klass)
{
    CodeManager* manager = GetCodeManager();
    return manager != nullptr ? FindCodeScriptForClass(*manager, klass) : nullptr;
}

CodeScript* FindCodeScriptByClassName(const core::string& name)
{
    CodeManager* manager = GetCodeManager();
    return manager != nullptr ? FindCodeScriptByClassName(*manager, name) : nullptr;
}
