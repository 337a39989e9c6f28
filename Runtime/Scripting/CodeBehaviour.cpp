/*
 * Ties a native component to one managed script instance and runs the script's methods at the
 * right moments. Rebind takes the class and method table from a reference-counted script cache and
 * creates or adopts the instance; ReleaseBinding drops these together. AddToManager links a list
 * node for each callback the script has, then runs Awake and OnEnable, and RemoveFromManager
 * undoes this with OnDisable. Per-frame calls pass through DispatchPerFrameMethod, which makes
 * sure Main and Start ran first, while engine messages arrive through HandleMessage. Script code
 * may destroy the behaviour during a call, so methods that go on afterwards hold a managed
 * reference and ask IsAlive before touching their own fields.
 */
#include "Runtime/Scripting/CodeBehaviour.h"

#include <cmath>
#include <cstring>

#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/Ref.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/Behaviours/FixedBehaviourManager.h"
#include "Runtime/Objects/Behaviours/LateBehaviourManager.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeConversions.h"

namespace
{
using ManagedRef = zeptoc::Ref<zeptoc::Object>;

bool IsEngineObjectClass(ScriptingClassPtr klass)
{
    // While the common classes are not resolved the answer is false, and SetInstance then holds
    // the instance by a plain GC handle instead of binding it as a wrapper.
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    return klass != nullptr && common != nullptr && common->m_Object != nullptr &&
           Scripting::IsSubclassOf(klass, common->m_Object);
}

// An instance without the wrapper layout has no pointer to lose: it counts as alive.
bool IsAlive(const ManagedRef& instance)
{
    if (instance.Get() == nullptr)
        return false;
    // For a wrapper class the native pointer decides: once it is null the instance counts as dead,
    // although the reference still keeps the managed object in memory.
    return !IsEngineObjectClass(instance->m_Class) ||
           Scripting::GetCachedNativePointer(ToScripting(instance.Get())) != nullptr;
}

void Warn(const core::string& text, int32_t instanceID)
{
    // The file name is empty and __LINE__ is the line of this helper, not of its caller, so the
    // text and the instance ID have to identify the case.
    ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeWarning, instanceID, 0, nullptr);
}

void Error(const core::string& text, int32_t instanceID)
{
    ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeError, instanceID, 0, nullptr);
}

BehaviourList& RenderObjectList()
{
    // Allocated on first use and not deleted, so a node that unlinks itself during static
    // destruction still finds a valid list.
    static BehaviourList* list = new BehaviourList();
    return *list;
}

const zeptoc::Class* BoxClassForCode(uint8_t code)
{
    // Covers just the three types ConvertNumber can handle. CallMethodWithArgument uses a null
    // answer as the sign that a pair of types has no direct conversion.
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    switch (code)
    {
    case zeptoc::kTypeInt32:
        return core.int32;
    case zeptoc::kTypeFloat32:
        return core.single;
    case zeptoc::kTypeFloat64:
        return core.doubleClass;
    default:
        return nullptr;
    }
}

// A numeric conversion between int32, single and double (to int32 through the runtime's helper, so
// NaN and out-of-range values are defined); null when the pair is not one of them.
ManagedRef ConvertNumber(zeptoc::Object* box, uint8_t from, uint8_t to)
{
    // Every source value is first widened to double, which holds each int32 and each single
    // exactly, so precision can be lost in the final step alone.
    const void* value = zeptoc::UnboxAddress(box);
    double number;
    if (from == zeptoc::kTypeInt32)
        number = (double)*static_cast<const int32_t*>(value);
    else if (from == zeptoc::kTypeFloat32)
        number = (double)*static_cast<const float*>(value);
    else if (from == zeptoc::kTypeFloat64)
        number = *static_cast<const double*>(value);
    else
        return nullptr;
    if (to == zeptoc::kTypeInt32)
    {
        // A single goes to the helper in its own type; int32 and double sources use the widened
        // number. A plain cast would be undefined for NaN or for a value such as 3e9, which is
        // beyond the int32 range.
        const int32_t converted = from == zeptoc::kTypeFloat32
                                      ? zeptoc::FloatToInteger<int32_t>(*static_cast<const float*>(value))
                                      : zeptoc::FloatToInteger<int32_t>(number);
        return zeptoc::Box(converted);
    }
    // This step may round: int32 16777217 becomes 16777217.0 as a double and then 16777216.0f,
    // because a single has 24 significant bits.
    if (to == zeptoc::kTypeFloat32)
        return zeptoc::Box((float)number);
    if (to == zeptoc::kTypeFloat64)
        return zeptoc::Box(number);
    return nullptr;
}
} // namespace

IMPLEMENT_OBJECT_TRANSFERS(CodeBehaviour)

BehaviourList& GetRenderObjectBehaviours()
{
    // The list runs from the latest enabled behaviour to the earliest, since AddToManager puts
    // each node at the front.
    return RenderObjectList();
}

bool CodeBehaviour::IsScriptClass(ScriptingClassPtr klass)
{
    // With neither base class known there is nothing to test against, so every class is accepted.
    // Otherwise descending from one of the two bases is enough, and a base that is not resolved is
    // left out of the test.
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || (common->m_CodeBehaviour == nullptr && common->m_ScriptableObject == nullptr))
        return true;
    return (common->m_CodeBehaviour != nullptr && Scripting::IsSubclassOf(klass, common->m_CodeBehaviour)) ||
           (common->m_ScriptableObject != nullptr &&
            Scripting::IsSubclassOf(klass, common->m_ScriptableObject));
}

// Each node is built with this behaviour as its owner and belongs to one kind of list, so the
// behaviour can be in several lists at once and leave each on its own.
CodeBehaviour::CodeBehaviour(MemoryLabel label)
    : Behaviour(label), m_UpdateNode(this), m_LateUpdateNode(this), m_FixedUpdateNode(this), m_GUINode(this),
      m_RenderObjectNode(this)
{
}

CodeBehaviour::~CodeBehaviour()
{
    // Repeats the releases of CleanupBeforeDestroy for an object that is deleted without it. After
    // a cleanup the filter, handle and cache fields are already empty and these steps do nothing.
    // The GUI state is the exception: it is freed here and not in the cleanup.
    ReleaseAudioFilter();
    if (m_PlainInstance != 0)
        Scripting::FreeGCHandle(m_PlainInstance);
    VexelDelete(m_GUIState, GetMemoryLabel());
    m_GUIState = nullptr;
    UnlinkAllNodes();
    if (m_ScriptCache != nullptr)
        m_ScriptCache->Release();
    m_ScriptCache = nullptr;
}

void CodeBehaviour::UnlinkAllNodes()
{
    // Called without asking which nodes are linked. A script without, say, LateUpdate never had
    // that node in a list, so this relies on RemoveFromList accepting an unlinked node.
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    m_GUINode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
}

void CodeBehaviour::CleanupBeforeDestroy()
{
    // The nodes go first, so that no manager list still leads to this behaviour while its instance
    // and methods are taken away below.
    UnlinkAllNodes();
    // The mixer thread reads the instance and its method while the filter lives: the filter goes first.
    ReleaseAudioFilter();
    if (m_PlainInstance != 0)
        Scripting::FreeGCHandle(m_PlainInstance);
    m_PlainInstance = 0;
    // Waits of a behaviour that is gone would only run their cleanups; stop them now.
    StopAllCoroutines();
    // The table was handed out by the cache, so the pointer is dropped before this behaviour gives
    // up its hold on that cache.
    m_Methods = nullptr;
    if (m_ScriptCache != nullptr)
        m_ScriptCache->Release();
    m_ScriptCache = nullptr;
    Behaviour::CleanupBeforeDestroy();
}

const char* CodeBehaviour::GetName() const
{
    // A component shares the name of its game object; m_Name serves objects without one. In that
    // case the returned pointer is into m_Name and holds only until the next SetName.
    return GetGameObject() != nullptr ? GetGameObject()->GetName() : m_Name.c_str();
}

void CodeBehaviour::SetName(const char* name)
{
    // Naming a component therefore renames the whole game object. Null is turned into an empty
    // name only for m_Name; the game object receives the pointer as given.
    if (GetGameObject() != nullptr)
        GetGameObject()->SetName(name);
    else
        m_Name = name != nullptr ? name : "";
}

int32_t CodeBehaviour::GetScriptKind() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetScriptKind() : kScriptKindNotBuilt;
}

ScriptingObjectPtr CodeBehaviour::GetInstance() const
{
    // The instance is held in one of two ways: as the cached wrapper of this object, or through
    // the GC handle in m_PlainInstance when its class has no wrapper layout. Null means that
    // nothing is bound.
    if (ScriptingObjectPtr wrapper = GetCachedScriptingObject())
        return wrapper;
    return m_PlainInstance != 0 ? Scripting::GetGCHandleTarget(m_PlainInstance) : nullptr;
}

void CodeBehaviour::SetInstance(ScriptingObjectPtr instance)
{
    // Both kinds of hold are dropped before a new one is taken, so at most one is set at a time
    // and GetInstance has a single answer. Passing null just clears the binding.
    if (GetCachedScriptingObject() != nullptr)
        SetCachedScriptingObject(nullptr);
    if (m_PlainInstance != 0)
        Scripting::FreeGCHandle(m_PlainInstance);
    m_PlainInstance = 0;
    if (instance == nullptr)
        return;
    // The class decides how the instance is held: a descendant of the engine's object class is
    // bound as the wrapper of this behaviour, any other class gets a GC handle that is freed on
    // release.
    if (IsEngineObjectClass(Scripting::GetObjectClass(instance)))
        Scripting::BindManagedWrapper(instance, this);
    else
        m_PlainInstance = Scripting::NewGCHandle(instance);
}

bool CodeBehaviour::IsInstanceAlive() const
{
    // The same rule as IsAlive, applied to the behaviour's own instance: a plain instance has no
    // native pointer to test, so a handle that still yields an object is enough.
    if (m_PlainInstance != 0)
        return GetInstance() != nullptr;
    ScriptingObjectPtr instance = GetInstance();
    return instance != nullptr && Scripting::GetCachedNativePointer(instance) != nullptr;
}

bool CodeBehaviour::IsTemplate() const
{
    // All three conditions must hold. A state machine script on an object that is not persistent
    // is therefore an ordinary behaviour. For a template, AddToManager, HandleMessage and the
    // per-frame dispatch return before calling into the script.
    return m_ScriptCache != nullptr && m_ScriptCache->IsStateMachine() &&
           !m_ScriptCache->IsSharedBetweenAnimators() && IsPersistent();
}

ScriptingClassPtr CodeBehaviour::GetManagedClass() const
{
    return m_ScriptCache != nullptr ? m_ScriptCache->GetClass() : nullptr;
}

core::string CodeBehaviour::GetScriptFullName() const
{
    // A runtime script made for a class may carry no names; the class then names it.
    CodeScript* script = FindScriptWithoutLoading();
    if (script != nullptr && !script->GetScriptClassName().empty())
        return script->GetFullClassName();
    ScriptingClassPtr klass = GetManagedClass();
    if (klass == nullptr)
        return core::string();
    const char* nameSpace = Scripting::GetClassNamespace(klass);
    // Namespace "Game" with class "Door" gives "Game.Door"; without a namespace the result is
    // plain "Door".
    if (nameSpace == nullptr || nameSpace[0] == '\0')
        return Scripting::GetClassName(klass);
    return core::string(nameSpace) + "." + Scripting::GetClassName(klass);
}

core::string CodeBehaviour::GetScriptClassName() const
{
    // A loaded script asset answers with its own name whatever that is; the bound class is asked
    // only when no asset is found.
    if (CodeScript* script = FindScriptWithoutLoading())
        return script->GetScriptClassName();
    ScriptingClassPtr klass = GetManagedClass();
    return klass != nullptr ? core::string(Scripting::GetClassName(klass)) : core::string();
}

CodeScript* CodeBehaviour::FindScriptWithoutLoading() const
{
    // Looks in two places and starts no read: first the map of live objects, under its lock, then
    // the objects the persistent manager has loaded but not yet integrated. The second step
    // matters during a load, when the script may exist but not be in the map.
    const int32_t id = m_Script.GetInstanceID();
    if (id == 0)
        return nullptr;
    Object::LockInstanceIDMap();
    Object* object = Object::IDToPointer(id);
    Object::UnlockInstanceIDMap();
    if (object == nullptr)
    {
        if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
            object = manager->FindLoadedObjectNotIntegrated(id);
    }
    // An ID that belongs to an object of another class also ends as null, so callers need no class
    // check.
    return ToCodeScript(object);
}

void CodeBehaviour::ReportMissingScript() const
{
    // Silent when a class is bound, so the early exits of SetScript and SetScriptClass can call it
    // without a test.
    if (m_ScriptCache == nullptr || m_ScriptCache->GetClass() == nullptr)
        Warn("The referenced script on this Behaviour is missing!", GetInstanceID());
}

// --------------------------------------------------------------------------------------------
// Binding

void CodeBehaviour::SetScript(const PPtr<CodeScript>& script, ScriptingObjectPtr instance)
{
    // The same script again changes nothing: the bound instance stays and the one passed in is not
    // adopted. The cache is tested as well because m_Script can hold an ID before anything was
    // bound to it.
    if (script.GetInstanceID() == m_Script.GetInstanceID() && m_ScriptCache != nullptr)
    {
        ReportMissingScript();
        return;
    }
    m_Script = script;
    const int32_t id = script.GetInstanceID();
    CodeScript* asset = ToCodeScript(PPtrDetail::Dereference(&id));
    // A script that cannot be resolved still goes through Rebind with a null class, so the
    // previous binding is dropped instead of living on under the new script ID.
    Rebind(asset != nullptr ? asset->GetManagedClass() : nullptr, instance, asset);
}

void CodeBehaviour::SetScriptClass(ScriptingClassPtr klass, ScriptingObjectPtr instance)
{
    if (klass == nullptr)
    {
        ReportMissingScript();
        return;
    }
    const char* name = Scripting::GetClassName(klass);
    // A class with a usable script asset is bound through SetScript, so that m_Script refers to
    // the asset. In the other cases the class is bound directly and m_Script stays as it was.
    CodeScript* script = FindCodeScriptForClass(klass);
    if (script == nullptr)
    {
        Rebind(klass, instance, nullptr);
        return;
    }
    if (IsValidScriptKind(script->GetScriptKind()))
    {
        // A valid kind alone is not enough: the asset may know its kind while its managed class is
        // not available, and then it cannot supply an instance.
        if (script->GetManagedClass() != nullptr)
        {
            SetScript(PPtr<CodeScript>(script->GetInstanceID()), instance);
            return;
        }
        Error(
            FormatString(
                "Instance of %s couldn't be created. All script needs to successfully compile first!", name),
            0);
    }
    else
    {
        Error(FormatString("Instance of %s couldn't be created. The the script class needs to derive from "
                           "ScriptableObject.",
                           name),
              0);
    }
    // Reached after either error. The class is still bound, and the kind check inside Rebind
    // decides whether an instance is made.
    Rebind(klass, instance, nullptr);
}

void CodeBehaviour::CopyScriptFrom(const CodeBehaviour& other)
{
    // The asset is preferred and the class is the fallback for a behaviour bound without one. No
    // instance is passed on, so the two behaviours do not end up sharing one.
    const int32_t id = other.m_Script.GetInstanceID();
    CodeScript* script = ToCodeScript(PPtrDetail::Dereference(&id));
    if (script != nullptr)
        SetScript(other.m_Script, nullptr);
    else
        SetScriptClass(other.GetManagedClass(), nullptr);
}

void CodeBehaviour::BindScriptForRead()
{
    // The script may come later in the load than this behaviour (in its file or in another file it
    // names): it is read now, so the instance and its fields are bound to it.
    CodeScript* script = FindScriptWithoutLoading();
    // The read is made only if the script is not loaded or has no class yet, and only for a
    // nonzero ID; otherwise the script already found is used.
    if ((script == nullptr || script->GetManagedClass() == nullptr) && m_Script.GetInstanceID() != 0)
    {
        if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
            script = ToCodeScript(manager->ReadObjectForReader(m_Script.GetInstanceID()));
    }
    ScriptingClassPtr klass = script != nullptr ? script->GetManagedClass() : nullptr;
    // Read again (a second load, a clone) with the same script: the instance stays and takes the fields.
    ScriptingObjectPtr current = GetInstance();
    // The instance and the cache are both compared with the class. If either belongs to another
    // class, keeping it would pair an instance with a method table that is not its own.
    if (current != nullptr && klass != nullptr && Scripting::GetObjectClass(current) == klass &&
        m_ScriptCache != nullptr && m_ScriptCache->GetClass() == klass)
        return;
    // If the script is still not found the class is null here, and Rebind replaces any old binding
    // with one that has no instance.
    Rebind(klass, nullptr, script);
}

void CodeBehaviour::ReleaseBinding()
{
    // The instance goes before the methods and the cache. The cache field is cleared before the
    // Release, so it never refers to a cache this behaviour no longer holds.
    SetInstance(nullptr);
    m_Methods = nullptr;
    CodeScriptCache* cache = m_ScriptCache;
    m_ScriptCache = nullptr;
    if (cache != nullptr)
        cache->Release();
}

void CodeBehaviour::Rebind(ScriptingClassPtr klass, ScriptingObjectPtr instance, CodeScript* script)
{
    // A registered behaviour leaves the managers while its old binding is intact, because
    // RemoveFromManager still calls OnDisable through the old instance and method table.
    const bool wasRegistered = IsAddedToManager();
    if (wasRegistered)
        RemoveFromManager();
    ReleaseBinding();

    // A script with a cache shares it, and the extra hold is taken with Retain. A cache from
    // Acquire gets no Retain here although ReleaseBinding releases both kinds alike, so Acquire
    // has to return it already held. It must also return one for a null class, since the cache is
    // used at once.
    if (script != nullptr && script->GetScriptCache() != nullptr)
    {
        m_ScriptCache = script->GetScriptCache();
        m_ScriptCache->Retain();
    }
    else
    {
        m_ScriptCache =
            CodeScriptCache::Acquire(script != nullptr ? script->GetManagedClass() : klass, GetInstanceID());
    }
    // From here on the cache's class counts, not the argument: with a script the class was taken
    // from the script.
    klass = m_ScriptCache->GetClass();
    const int32_t kind = m_ScriptCache->GetScriptKind();
    // For an invalid kind the cache is kept, so GetScriptKind can still tell the reason, but
    // m_Methods and the instance stay empty. The behaviour is not added back to the managers
    // either.
    if (!IsValidScriptKind(kind))
    {
        if (IsGameRunning())
        {
            const core::string name = GetScriptFullName();
            Warn(FormatString(GetScriptKindMessage(kind), name.empty() ? "Unknown" : name.c_str()),
                 GetInstanceID());
        }
        return;
    }
    m_Methods = m_ScriptCache->GetMethods();

    if (instance != nullptr)
    {
        // An instance passed in is bound as it is; its constructor is not run here.
        SetInstance(instance);
    }
    else
    {
        // Allocates without running the constructor, which follows separately once the instance is
        // bound.
        ScriptingObjectPtr created = Scripting::NewObject(klass);
        if (created == nullptr)
        {
            if (IsGameRunning())
                Warn(FormatString("The script behaviour '%s' could not be instantiated!",
                                  GetScriptFullName().c_str()),
                     GetInstanceID());
        }
        else
        {
            // Bound before its constructor runs, as a script expects of its component.
            ManagedRef keep(ToManaged(created));
            SetInstance(created);
            // A constructor that throws is logged and nothing more: the instance stays bound, and
            // a registered behaviour still goes back to the managers.
            ScriptingExceptionPtr exception = nullptr;
            Scripting::ConstructObjectWithException(created, &exception);
            if (exception != nullptr)
                LogScriptingException(exception, Scripting::GetInstanceIDOfManagedObject(created),
                                      core::string());
        }
    }
    // Asked a second time because OnDisable and the constructor ran in between and may have
    // switched the behaviour off. AddToManager also calls OnEnable on the new instance if its
    // object is active.
    if (wasRegistered && IsAddedToManager())
        AddToManager();
}

// --------------------------------------------------------------------------------------------
// Calling

bool CodeBehaviour::CallEntry(int32_t entry)
{
    // A script without the method counts as success, so false means that the method ran and threw.
    // CallAwake depends on this to switch off only the behaviours whose Awake failed.
    ScriptingMethodHandle method = GetMethod(entry);
    if (!method.IsValid())
        return true;
    return CallMethod(method);
}

bool CodeBehaviour::CallMethod(ScriptingMethodHandle method)
{
    ScriptingObjectPtr instance = GetInstance();
    // Nothing is called, and the result is still true, without an instance or for a method with
    // parameters, as no arguments could be supplied here.
    if (instance == nullptr || !method.IsValid() || method.method->GetParameterCount() != 0)
        return true;
    ScriptingInvocationNoArgs invocation(method);
    invocation.m_Object = instance;
    invocation.m_LogContext = GetInstanceID();
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
    return exception == nullptr;
}

bool CodeBehaviour::CallMethodByName(const char* name)
{
    // Unlike in CallEntry, a missing method gives false, so false here covers both a method that
    // was not found and one that threw.
    ScriptingMethodHandle method =
        Scripting::FindMethodInClassChain(GetManagedClass(), name, kScriptingMethodNoParameters);
    if (!method.IsValid())
        return false;
    return CallMethod(method);
}

ScriptingMethodHandle CodeBehaviour::FindMethodByName(const char* name) const
{
    // The search does not limit the parameter count, so a method found here may need an argument.
    // CallMethodWithArgument handles that case, whereas CallMethod would skip the method.
    if (GetInstance() == nullptr)
        return ScriptingMethodHandle();
    return Scripting::FindMethodInClassChain(GetManagedClass(), name, kScriptingMethodInstanceOnly);
}

ScriptingObjectPtr CodeBehaviour::CallMethodWithArgument(ScriptingMethodHandle method,
                                                         ScriptingObjectPtr argument,
                                                         ScriptingExceptionPtr* exception)
{
    *exception = nullptr;
    // First tries to pass the argument directly to the single parameter; if the types do not fit,
    // a managed helper makes the call by name. A null result may mean a void method, a null return
    // value or a call that was not made, so callers look at the exception, which was cleared
    // above.
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr || !method.IsValid())
        return nullptr;
    const int32_t count = method.method->GetParameterCount();
    ScriptingInvocation invocation(method);
    invocation.m_Object = instance;
    invocation.m_LogContext = GetInstanceID();
    // The exception is handed back and InvokeMethodOrCoroutine logs it; logging it here too would
    // report it twice.
    invocation.m_LogException = false;
    // A method without parameters is called even if an argument was given; the argument is then
    // ignored.
    if (count == 0)
        return invocation.Invoke(exception);
    const char* methodName = method.method->m_Name.c_str();
    // Null stands for "no argument", even where a parameter could take a null reference. With an
    // argument and a method of two parameters the text reads "with 1 parameter but the function
    // requires 2".
    if (argument == nullptr || count != 1)
    {
        const core::string header = FormatString("Failed to call function %s of class %s\n", methodName,
                                                 GetScriptClassName().c_str());
        const core::string reason =
            argument == nullptr
                ? FormatString("Calling function %s with no parameters but the function requires %d.",
                               methodName, count)
                : FormatString("Calling function %s with 1 parameter but the function requires %d.",
                               methodName, count);
        Error(header + reason, GetInstanceID());
        return nullptr;
    }

    const zeptoc::Type* parameter = method.method->m_ParameterTypes[0];
    zeptoc::Object* managedArgument = ToManaged(argument);
    const zeptoc::Class* argumentClass = managedArgument->m_Class;
    const uint8_t argumentCode = argumentClass->m_Type.m_Code;
    // A by-ref parameter gets a code of its own, so an int32 by reference does not pass for a
    // plain int32 below. It goes to the managed helper instead.
    const uint8_t code = parameter->m_ByRef ? (uint8_t)zeptoc::kTypeByRef : parameter->m_Code;
    ManagedRef converted;
    bool taken = false;
    // The range test relies on the primitive type codes lying between Boolean and Float64. The
    // argument must be a value type, since its box is opened below.
    if (code >= zeptoc::kTypeBoolean && code <= zeptoc::kTypeFloat64 && argumentClass->IsValueType())
    {
        if (argumentCode == code)
        {
            invocation.Arguments().AddPointer(zeptoc::UnboxAddress(managedArgument));
            taken = true;
        }
        else if (BoxClassForCode(code) != nullptr && BoxClassForCode(argumentCode) != nullptr)
        {
            // The converted box is kept in a variable of the whole method because the invocation
            // receives an address inside it, which has to stay valid until Invoke. A boxed int32 3
            // for a single parameter becomes a new box with 3.0f. A pair such as int32 to a byte
            // parameter has no conversion here and goes to the managed helper.
            converted = ConvertNumber(managedArgument, argumentCode, code);
            if (converted)
            {
                invocation.Arguments().AddPointer(zeptoc::UnboxAddress(converted.Get()));
                taken = true;
            }
        }
    }
    else if (code == zeptoc::kTypeString)
    {
        taken = argumentCode == zeptoc::kTypeString;
        if (taken)
            invocation.Arguments().AddObject(argument);
    }
    else if (code == zeptoc::kTypeValueType)
    {
        // A struct has to be of exactly the declared class, because the method reads the raw bytes
        // of the box as that type.
        taken = argumentClass == parameter->m_Class;
        if (taken)
            invocation.Arguments().AddPointer(zeptoc::UnboxAddress(managedArgument));
    }
    else if (code == zeptoc::kTypeClass || code == zeptoc::kTypeArray || code == zeptoc::kTypeGenericInstance)
    {
        // A reference needs no conversion if its class is the declared one or derives from it. A
        // parameter type without a class is left to the managed helper.
        taken = parameter->m_Class != nullptr && Scripting::IsSubclassOf(argumentClass, parameter->m_Class);
        if (taken)
            invocation.Arguments().AddObject(argument);
    }
    else if (code == zeptoc::kTypeObject)
    {
        // Any argument fits a parameter of type object; a boxed value is passed as the box itself.
        taken = true;
        invocation.Arguments().AddObject(argument);
    }
    if (taken)
        return invocation.Invoke(exception);

    // The managed side finds and converts by name.
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    // Without the helper the call is dropped: the result and the exception are both null.
    if (common == nullptr || !common->m_SetupCoroutine_InvokeMember.IsValid())
        return nullptr;
    ScriptingInvocation byName(common->m_SetupCoroutine_InvokeMember);
    byName.m_LogContext = GetInstanceID();
    byName.m_LogException = false;
    // The target instance is an ordinary first argument of the helper, followed by the method name
    // and the value, so m_Object is not set.
    byName.Arguments().AddObject(instance);
    byName.Arguments().AddString(methodName);
    byName.Arguments().AddObject(argument);
    return byName.Invoke(exception);
}

void CodeBehaviour::InvokeMethodOrCoroutine(ScriptingMethodHandle method, ScriptingObjectPtr argument)
{
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr)
        return;
    // The called method may destroy this behaviour. The reference keeps the managed instance, so
    // that IsAlive can be asked afterwards without reading this object.
    ManagedRef keep(ToManaged(instance));
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = CallMethodWithArgument(method, argument, &exception);
    if (exception != nullptr)
    {
        // The one place where such an exception is logged, as CallMethodWithArgument leaves it
        // silent. If script exceptions are set to be fatal it is then handled like an unhandled
        // one.
        LogScriptingException(exception, Scripting::GetInstanceIDOfManagedObject(instance), core::string());
        if (GetScriptExceptionsFatal())
            zeptoc::HandleUnhandledException(exception);
        return;
    }
    // Only a behaviour that is still alive may start a coroutine. Whether the returned object is
    // an enumerator is decided by the callee.
    if (result != nullptr && IsAlive(keep))
        StartCoroutineIfEnumerator(method, result);
}

// --------------------------------------------------------------------------------------------
// Life cycle

void CodeBehaviour::PostLoadAwake(int32_t awakeMode)
{
    // The messages a script can take depend on the methods of its bound class, see
    // GetSupportedMessageMask, so the owner renews its mask before anything else, even if there is
    // no instance.
    if (GameObject* owner = GetGameObject())
        owner->RefreshComponentMessageMask();
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr)
    {
        Behaviour::PostLoadAwake(awakeMode);
        return;
    }
    ManagedRef keep(ToManaged(instance));
    const bool active = IsGameObjectActiveInHierarchy();
    const bool isTemplate = IsTemplate();
    // Only for bit 0x10 of awakeMode. ResetAndAwakeNewObject passes 4, and 4 & 0x10 is 0, so a new
    // object does not get this callback.
    if ((awakeMode & 0x10) != 0 && active && !isTemplate &&
        HasMethod(kScriptMethodOnDidApplyAnimationProperties))
    {
        CallEntry(kScriptMethodOnDidApplyAnimationProperties);
        if (!IsAlive(keep))
            return;
    }
    // An enabled, active behaviour gets Awake and OnEnable from AddToManager, so neither is called
    // on this path.
    if (!isTemplate && GetEnabled() && active)
    {
        Behaviour::PostLoadAwake(awakeMode);
        return;
    }
    const int32_t kind = GetScriptKind();
    const bool scriptable = kind == kScriptKindScriptableObject || kind == kScriptKindReserved;
    // What is left is a component that is active but disabled, which gets Awake alone, and the
    // scriptable kinds, which get Awake and then OnEnable whether active or not. m_AwakeCalled
    // keeps a second load from repeating them.
    if (!m_AwakeCalled && !isTemplate && (active || scriptable))
    {
        CallAwake();
        if (!IsAlive(keep))
            return;
        if (scriptable)
        {
            CallEntry(kScriptMethodOnEnable);
            if (!IsAlive(keep))
                return;
        }
    }
    Behaviour::PostLoadAwake(awakeMode);
}

void CodeBehaviour::CallAwake()
{
    // Set before the call, so that an Awake which leads back here does not run twice. It is set
    // even if the script has no Awake, because OnDisable and OnDestroy are later called only for
    // behaviours that have it. The caller must have checked that there is an instance.
    m_AwakeCalled = true;
    if (!HasMethod(kScriptMethodAwake))
        return;
    ManagedRef keep(ToManaged(GetInstance()));
    // A failed Awake leaves the behaviour off: it is neither enabled nor updated.
    if (!CallMethod(GetMethod(kScriptMethodAwake)) && IsAlive(keep))
        SetEnabled(false);
}

void CodeBehaviour::StartCallback(Object* object, void*)
{
    // The cast is valid only after the class check; null and objects of another class are ignored.
    if (object != nullptr && object->IsDerivedFromClassID(kClassID))
        static_cast<CodeBehaviour*>(object)->EnsureStarted();
}

void CodeBehaviour::AddToManager()
{
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr || IsTemplate())
        return;
    ManagedRef keep(ToManaged(instance));
    if (HasMethod(kScriptMethodStart) || HasMethod(kScriptMethodMain))
    {
        // Start is delayed, not called here. The first per-frame, GUI or render call may come
        // earlier and start the behaviour itself; m_StartCalled makes the later of the two do
        // nothing.
        if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
            delayed->Schedule(&CodeBehaviour::StartCallback, GetInstanceID(), nullptr, nullptr, 7, -10.0f,
                              0.0f);
    }
    CodeScript* script = FindScriptWithoutLoading();
    // The execution order is stored in the script asset; a behaviour bound to a class alone uses
    // 0.
    const int32_t order = script != nullptr ? script->GetExecutionOrder() : 0;
    // A node is linked only if the script has the method, so a script without Update costs nothing
    // in that manager's loop.
    if (HasMethod(kScriptMethodUpdate) && HasBehaviourManager())
        GetBehaviourManager().AddBehaviour(m_UpdateNode, order);
    if (HasMethod(kScriptMethodFixedUpdate) && HasFixedBehaviourManager())
        GetFixedBehaviourManager().AddBehaviour(m_FixedUpdateNode, order);
    if (HasMethod(kScriptMethodLateUpdate) && HasLateBehaviourManager())
        GetLateBehaviourManager().AddBehaviour(m_LateUpdateNode, order);
    if (HasMethod(kScriptMethodOnRenderObject))
    {
        m_RenderObjectNode.RemoveFromList();
        BehaviourList& list = RenderObjectList();
        // Pushed to the front.
        BehaviourList front;
        // With the list at A, B and this node C, the local list goes from C to C, A, B and is then
        // moved back whole. The node was unlinked first, since it may already be in the list.
        front.PushBack(m_RenderObjectNode);
        front.SpliceBack(list);
        list.SpliceBack(front);
    }
    if (HasMethod(kScriptMethodOnGUI))
    {
        if (IIMGUI* imgui = GetIIMGUI())
            imgui->AddGUIBehaviour(m_GUINode);
    }

    // Awake runs after the nodes are linked, so a disable from inside it can take them out again
    // through RemoveFromManager.
    if (!m_AwakeCalled)
    {
        CallAwake();
        // An Awake that threw has switched the behaviour off, and one that succeeded may have done
        // so itself; in both cases OnEnable must not follow.
        if (!IsAlive(keep) || !GetEnabled())
            return;
    }
    if (HasMethod(kScriptMethodOnEnable) && IsGameObjectActiveInHierarchy())
    {
        CallEntry(kScriptMethodOnEnable);
        if (!IsAlive(keep))
            return;
    }
    // OnEnable may have disabled the behaviour again, so the filter is opened only if it is still
    // enabled. This call also creates the filter for a script that has the audio method.
    if (GetEnabled())
        SetAudioFilterBypass(false);
}

void CodeBehaviour::RemoveFromManager()
{
    // Unlinked before any script code runs, so OnDisable cannot be followed by another call from
    // these lists.
    UnlinkAllNodes();
    // The mixer stops calling the script before OnDisable runs.
    if (m_AudioFilter != nullptr)
        if (IAudio* audio = GetIAudio())
            audio->SetCustomFilterEnabled(m_AudioFilter, GetEnabled());
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr)
        return;
    ManagedRef keep(ToManaged(instance));
    // OnDisable is sent only to a behaviour that went through Awake. The two disable entries are
    // tested separately, since the first may destroy the behaviour.
    if (!IsTemplate() && m_AwakeCalled)
    {
        if (IsAlive(keep))
            CallEntry(kScriptMethodOnDisable);
        if (IsAlive(keep))
            CallEntry(kScriptMethodOnDisableInternal);
    }
    if (!IsAlive(keep))
        return;
    // The same condition under which AddToManager scheduled the call. A behaviour disabled before
    // its Start keeps m_StartCalled false and is scheduled again when it is next enabled.
    if (HasMethod(kScriptMethodStart) || HasMethod(kScriptMethodMain))
    {
        if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
            delayed->CancelCalls(GetInstanceID(), &CodeBehaviour::StartCallback, nullptr, nullptr);
    }
    SetAudioFilterBypass(true);
}

void CodeBehaviour::EnsureStarted()
{
    // Reached from the delayed call, the per-frame dispatch, the GUI and the render callback. The
    // flag is set before the script runs, so a Start that leads back here is not entered twice.
    if (m_StartCalled)
        return;
    m_StartCalled = true;
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr)
        return;
    ManagedRef keep(ToManaged(instance));
    // Main comes before Start, and Start is skipped if Main destroyed the behaviour. Both go
    // through InvokeMethodOrCoroutine, so either may be a coroutine.
    if (HasMethod(kScriptMethodMain))
        InvokeMethodOrCoroutine(GetMethod(kScriptMethodMain), nullptr);
    if (IsAlive(keep) && HasMethod(kScriptMethodStart))
        InvokeMethodOrCoroutine(GetMethod(kScriptMethodStart), nullptr);
}

template <int32_t Entry> [[gnu::always_inline]] inline void CodeBehaviour::DispatchPerFrameMethod()
{
    // Once per behaviour and frame. The common case (active, bound, started, no template, a direct
    // entry) tests plain fields and calls; everything else takes the full sequence below, which
    // checks the same things in their order. The active test goes first: its rare out-of-line
    // computation then keeps only this alive, which spares the call a saved register.
    const GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || !gameObject->IsActiveInHierarchy()) [[unlikely]]
        return DispatchPerFrameMethodInFull(Entry);
    // Reads the cached wrapper alone; an instance held by a GC handle looks like null here and is
    // found by the full sequence.
    const ScriptingObjectPtr instance = GetCachedScriptingObject();
    const CodeScriptCache* cache = m_ScriptCache;
    // A template has to be a state machine script, so excluding all state machine scripts excludes
    // templates without the further tests of IsTemplate. Other state machine scripts still run
    // through the full sequence.
    if (instance != nullptr && cache != nullptr && m_StartCalled && !cache->IsStateMachine()) [[likely]]
    {
        if (ParameterlessEntry direct = cache->GetPerFrameEntry(Entry)) [[likely]]
        {
            // Nothing of this object is read after the call, so no managed reference and no
            // IsAlive check are needed even if the script destroys it.
            InvokeParameterlessEntryInline(direct, m_Methods[Entry].method, instance, GetInstanceID());
            return;
        }
    }
    DispatchPerFrameMethodInFull(Entry);
}

void CodeBehaviour::DispatchPerFrameMethodInFull(int32_t entry)
{
    ScriptingObjectPtr instance = GetCachedScriptingObject();
    if (instance == nullptr && (instance = GetInstance()) == nullptr)
        return;
    if (IsTemplate())
        return;
    if (!m_StartCalled)
    {
        // Start may destroy the behaviour or leave it without a script cache, and the cache is
        // read below.
        ManagedRef keep(ToManaged(instance));
        EnsureStarted();
        if (!IsAlive(keep) || m_ScriptCache == nullptr)
            return;
    }
    // Tested after Start, which may have deactivated the game object.
    if (!IsGameObjectActiveInHierarchy())
        return;
    if (ParameterlessEntry direct = m_ScriptCache->GetPerFrameEntry(entry))
    {
        InvokeParameterlessEntryInline(direct, m_Methods[entry].method, instance, GetInstanceID());
        return;
    }
    const ScriptingMethodHandle method = GetMethod(entry);
    if (!method.IsValid())
        return;
    // For a method without a direct entry. Its return value is dropped, so an enumerator returned
    // from a per-frame method is not started as a coroutine, unlike one from a message or from
    // Start.
    ScriptingInvocationNoArgs invocation(method);
    invocation.m_Object = instance;
    invocation.m_LogContext = GetInstanceID();
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
}

void CodeBehaviour::Update()
{
    DispatchPerFrameMethod<kScriptMethodUpdate>();
}

void CodeBehaviour::FixedUpdate()
{
    DispatchPerFrameMethod<kScriptMethodFixedUpdate>();
}

void CodeBehaviour::LateUpdate()
{
    DispatchPerFrameMethod<kScriptMethodLateUpdate>();
}

void CodeBehaviour::Deactivate(int32_t operation)
{
    // Coroutines end with deactivation. RemoveFromManager does not stop them, so they outlast a
    // plain disable.
    StopAllCoroutines();
    Behaviour::Deactivate(operation);
}

void CodeBehaviour::WillDestroyComponent()
{
    // A script may ask for destruction from inside OnDisable or OnDestroy, which would lead back
    // here. The flag is set before the base class and the script run, so the second entry ends
    // with an error.
    if (m_Destroying)
    {
        Error("DestroyImmediate should not be called on the same game object when destroying a CodeBehaviour",
              0);
        return;
    }
    m_Destroying = true;
    Behaviour::WillDestroyComponent();
    ScriptingObjectPtr instance = GetInstance();
    // A behaviour that never had Awake gets no OnDestroy either.
    if (instance == nullptr || !m_AwakeCalled)
        return;
    ManagedRef keep(ToManaged(instance));
    const int32_t kind = GetScriptKind();
    // These kinds got their OnEnable from PostLoadAwake, not from a manager, so the matching
    // OnDisable is sent here. A component gets its own from RemoveFromManager.
    if (kind == kScriptKindScriptableObject || kind == kScriptKindReserved)
    {
        CallEntry(kScriptMethodOnDisable);
        if (IsAlive(keep))
            CallEntry(kScriptMethodOnDisableInternal);
    }
    if (IsAlive(keep))
        CallEntry(kScriptMethodOnDestroy);
}

bool CodeBehaviour::CallDisableBeforeUnload()
{
    ScriptingObjectPtr instance = GetInstance();
    // True means that the instance is still usable or that there was nothing to call; false means
    // that the disable callbacks destroyed it. OnDestroy is not sent on this path.
    if (FindScriptWithoutLoading() == nullptr || instance == nullptr)
        return true;
    ManagedRef keep(ToManaged(instance));
    const int32_t kind = GetScriptKind();
    if (kind == kScriptKindScriptableObject || kind == kScriptKindReserved)
    {
        CallEntry(kScriptMethodOnDisable);
        if (IsAlive(keep))
            CallEntry(kScriptMethodOnDisableInternal);
    }
    return IsAlive(keep);
}

// --------------------------------------------------------------------------------------------
// Messages and hooks

bool CodeBehaviour::CanHandleMessage(int32_t messageIndex) const
{
    // Message methods follow the fixed entries in the table: message 3 is at
    // kScriptMethodFixedCount + 3. A negative index must be refused, since -1 would land on the
    // last fixed entry.
    return GetInstance() != nullptr && messageIndex >= 0 && HasMethod(kScriptMethodFixedCount + messageIndex);
}

bool CodeBehaviour::CanHandleMessage(Object* receiver, int32_t messageIndex, MessageData&)
{
    // The cast relies on InitializeClass, which registers this function and the static
    // HandleMessage for the class ID of CodeBehaviour.
    return static_cast<CodeBehaviour*>(receiver)->CanHandleMessage(messageIndex);
}

void CodeBehaviour::HandleMessage(Object* receiver, int32_t messageIndex, MessageData& data)
{
    static_cast<CodeBehaviour*>(receiver)->HandleMessage(messageIndex, data);
}

void CodeBehaviour::HandleMessage(int32_t messageIndex, MessageData& data)
{
    ScriptingObjectPtr instance = GetInstance();
    if (IsTemplate() || instance == nullptr || !CanHandleMessage(messageIndex))
        return;
    const MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
    const MessageIdentifier message =
        registry != nullptr ? registry->GetMessage(messageIndex) : MessageIdentifier();
    // Being disabled does not block messages in general; only those marked to skip disabled
    // scripts stop here.
    if (!GetEnabled() && message.SkipsDisabledScripts())
        return;
    ManagedRef keep(ToManaged(instance));
    const ScriptingMethodHandle method = GetMethod(kScriptMethodFixedCount + messageIndex);
    ScriptingInvocation invocation(method);
    invocation.m_Object = instance;
    invocation.m_LogContext = GetInstanceID();
    const int32_t parameterType = message.m_ParameterType;
    // A script may declare the method without the parameter. The message data is then left out and
    // the method is called with no arguments.
    const bool takesArgument = method.method->GetParameterCount() == 1;
    if (takesArgument)
    {
        switch (parameterType)
        {
        case kMessageParameterNone:
            break;
        case kMessageParameterInt:
            invocation.Arguments().AddInt(data.GetData<int32_t>());
            break;
        case kMessageParameterBool:
            invocation.Arguments().AddBoolean(data.GetData<bool>());
            break;
        case kMessageParameterFloat:
            invocation.Arguments().AddFloat(data.GetData<float>());
            break;
        case kMessageParameterScriptingObject:
        {
            ScriptingObjectPtr object = data.GetScriptingObject();
            const zeptoc::Type* parameter = method.method->m_ParameterTypes[0];
            // The object must fit the declared class, otherwise the call is reported and dropped.
            // Null and a parameter of type object need no check.
            if (object != nullptr && parameter->m_Class != nullptr &&
                parameter->m_Code != zeptoc::kTypeObject &&
                !Scripting::IsSubclassOf(Scripting::GetObjectClass(object), parameter->m_Class))
            {
                Error(
                    FormatString("%s couldn't be called because the expected parameter %s doesn't match %s.",
                                 method.method->m_Name.c_str(), Scripting::GetClassName(parameter->m_Class),
                                 Scripting::GetClassName(Scripting::GetObjectClass(object))),
                    GetInstanceID());
                return;
            }
            invocation.Arguments().AddObject(object);
            break;
        }
        case kMessageParameterCollision:
        {
            // The physics module turns its record into the managed Collision; null without one.
            IPhysics* physics = GetIPhysics();
            const Collision* collision = data.GetData<Collision*>();
            invocation.Arguments().AddObject(physics != nullptr && collision != nullptr
                                                 ? physics->ConvertCollisionToManaged(*collision)
                                                 : nullptr);
            break;
        }
        case kMessageParameterCollision2D:
            // No 2D physics module exists in this build.
            invocation.Arguments().AddObject(nullptr);
            break;
        default:
            // Every other parameter type is taken as a pointer to a native object and passed as
            // its managed wrapper, so a new message with other data needs a case of its own above.
            invocation.Arguments().AddObject(Scripting::GetManagedWrapper(data.GetData<Object*>()));
            break;
        }
    }
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = invocation.Invoke(&exception);
    if (exception == nullptr && result != nullptr && IsAlive(keep))
        StartCoroutineIfEnumerator(method, result);
}

int32_t CodeBehaviour::GetSupportedMessageMask()
{
    if (GetInstance() == nullptr)
        return 0;
    const MessageHandlerRegistry* registry = GetMessageHandlerRegistry();
    if (registry == nullptr)
        return 0;
    struct Bit
    {
        const char* name;
        int32_t mask;
    };
    // Messages may share a bit: a script with OnCollisionEnter, OnCollisionExit or both gives 0x2,
    // and OnCollisionStay in addition makes it 0x3. Messages missing from this table add nothing
    // to the mask, though HandleMessage still delivers them.
    static const Bit kBits[] = {{"OnCollisionStay", 0x1},      {"OnCollisionEnter", 0x2},
                                {"OnCollisionExit", 0x2},      {"OnWillRenderObject", 0x10},
                                {"OnAnimatorMove", 0x40},      {"OnAnimatorIK", 0x80},
                                {"OnCollisionEnter2D", 0x100}, {"OnCollisionExit2D", 0x100},
                                {"OnCollisionStay2D", 0x100},  {"OnTriggerStay", 0x200}};
    int32_t mask = 0;
    for (int32_t index = 0; index < registry->GetMessageCount(); ++index)
    {
        if (!HasMethod(kScriptMethodFixedCount + index))
            continue;
        const char* name = registry->GetMessageName(index);
        for (const Bit& bit : kBits)
        {
            if (strcmp(bit.name, name) == 0)
                mask |= bit.mask;
        }
    }
    return mask;
}

void CodeBehaviour::CallRenderObject()
{
    ScriptingObjectPtr instance = GetInstance();
    if (instance == nullptr)
        return;
    ManagedRef keep(ToManaged(instance));
    // Start may run here for the first time and destroy or deactivate the behaviour, so the state
    // is tested after it and not before.
    EnsureStarted();
    if (IsAlive(keep) && HasMethod(kScriptMethodOnRenderObject) && IsGameObjectActiveInHierarchy())
        CallEntry(kScriptMethodOnRenderObject);
}

bool CodeBehaviour::DoGUI(int32_t layoutMode, int32_t skinMode)
{
    ScriptingObjectPtr instance = GetInstance();
    IIMGUI* imgui = GetIIMGUI();
    if (instance == nullptr || !HasMethod(kScriptMethodOnGUI) || imgui == nullptr)
        return false;
    ManagedRef keep(ToManaged(instance));
    // Copied before Start can run: afterwards this object may be gone, and its address is then
    // compared but not read.
    const int32_t instanceID = GetInstanceID();
    EnsureStarted();
    // Start may have destroyed this behaviour.
    if (!IsAlive(keep) || Object::IDToPointer(instanceID) != this)
        return false;
    return imgui->DoGUI(GetGUIState(), layoutMode, skinMode, instanceID);
}

ObjectGUIState& CodeBehaviour::GetGUIState()
{
    // Created on the first GUI call, so scripts without OnGUI carry no state. The destructor frees
    // it with the same memory label.
    if (m_GUIState == nullptr)
        m_GUIState = VexelNew<ObjectGUIState>(GetMemoryLabel());
    return *m_GUIState;
}

AudioKit::DSP* CodeBehaviour::GetAudioFilterDSP()
{
    IAudio* audio = GetIAudio();
    if (audio == nullptr)
        return nullptr;
    // The filter is made on first demand, for an active behaviour with an instance and the audio
    // method. Once it exists these conditions are not asked again, so a deactivated behaviour
    // still reaches its DSP to bypass it.
    if (m_AudioFilter == nullptr)
    {
        if (!HasMethod(kScriptMethodOnAudioFilterRead) || GetInstance() == nullptr ||
            !IsGameObjectActiveInHierarchy())
            return nullptr;
        m_AudioFilter = audio->CreateCustomFilter(this);
        if (m_AudioFilter == nullptr)
            return nullptr;
    }
    return audio->GetOrCreateCustomFilterDSP(m_AudioFilter);
}

AudioKit::DSP* CodeBehaviour::GetAudioFilterDSPIfCreated() const
{
    // The counterpart that creates nothing: null means that the audio module, the filter or its
    // DSP is not there.
    IAudio* audio = GetIAudio();
    return audio != nullptr && m_AudioFilter != nullptr ? audio->GetCustomFilterDSP(m_AudioFilter) : nullptr;
}

void CodeBehaviour::SetAudioFilterBypass(bool bypass)
{
    IAudio* audio = GetIAudio();
    if (audio == nullptr)
        return;
    // This may create the filter, which is why m_AudioFilter is read again afterwards. The
    // filter's enabled state follows GetEnabled and not the bypass argument.
    if (AudioKit::DSP* dsp = GetAudioFilterDSP())
        audio->SetDSPBypass(dsp, bypass);
    if (m_AudioFilter != nullptr)
        audio->SetCustomFilterEnabled(m_AudioFilter, GetEnabled());
}

void CodeBehaviour::ReleaseAudioFilter()
{
    // Makes a second release harmless, as when the destructor follows CleanupBeforeDestroy. The
    // field is cleared before the filter is destroyed, so nothing can fetch a filter that is going
    // away.
    if (m_AudioFilter == nullptr)
        return;
    AudioCustomFilter* filter = m_AudioFilter;
    m_AudioFilter = nullptr;
    // Releasing its DSP waits for a mix that is inside the filter's script.
    if (IAudio* audio = GetIAudio())
        audio->DestroyCustomFilter(filter);
}

// --------------------------------------------------------------------------------------------

void CodeBehaviour::RegisterClass()
{
    // The base class must be registered first, because the entry below names it as the parent. The
    // test avoids registering it twice.
    if (GetClassRTTI(Behaviour::kClassID) == nullptr)
        Behaviour::RegisterClass();
    RegisterClassRTTI(kClassID, Behaviour::kClassID, "CodeBehaviour", (int32_t)sizeof(CodeBehaviour),
                      &CodeBehaviour::Produce, false);
}

void CodeBehaviour::InitializeClass()
{
    RegisterMessageFallback(kClassID, &CodeBehaviour::HandleMessage, &CodeBehaviour::CanHandleMessage);
    RegisterRenamedField("GUISkin", "customStyles", "m_CustomStyles");
    RegisterRenamedField("CodeBehaviour", "m_EditorClassIdentifier", "m_ScriptingClassIdentifier");
}

Object* CodeBehaviour::Produce(MemoryLabel label, ObjectCreationMode)
{
    // The label is passed twice: once for the allocation itself and once as the constructor's
    // argument.
    return VexelNew<CodeBehaviour>(label, label);
}

// --------------------------------------------------------------------------------------------

ScriptingObjectPtr InstanceIDToManagedWrapper(int32_t instanceID, uint32_t transferFlags)
{
    // Without bit 0x800000 the ordinary lookup by ID is used. With it, the object is searched
    // under the map's lock and, if absent, found or loaded through the persistent manager's
    // thread-safe call.
    if ((transferFlags & 0x800000) == 0)
        return Scripting::GetManagedWrapperForInstanceID(instanceID);
    if (instanceID == 0)
        return nullptr;
    Object::LockInstanceIDMap();
    Object* object = Object::IDToPointer(instanceID);
    Object::UnlockInstanceIDMap();
    if (object == nullptr)
    {
        if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
            object = manager->FindOrLoadObjectThreadSafe(instanceID);
    }
    return Scripting::GetManagedWrapper(object);
}

ScriptingArrayPtr GetRequiredComponentTypes(ScriptingClassPtr klass)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    // Null for a null class or while the managed helper is not resolved. An exception from the
    // helper ends in a local variable and is not passed to the caller.
    if (klass == nullptr || common == nullptr ||
        !common->m_AttributeHelperEngine_GetRequiredComponents.IsValid())
        return nullptr;
    ScriptingInvocation invocation(common->m_AttributeHelperEngine_GetRequiredComponents);
    invocation.Arguments().AddObject(Scripting::GetSystemTypeOfClass(klass));
    ScriptingExceptionPtr exception = nullptr;
    return reinterpret_cast<ScriptingArrayPtr>(invocation.Invoke(&exception));
}

void ResetAndAwakeNewObject(Object& object)
{
    // Both resets come before the awake call, so the script's Awake and OnEnable see the final
    // field values.
    object.Reset();
    object.ResetFromContext();
    object.PostLoadAwake(4);
}

CodeScript* ToCodeScript(Object* object)
{
    // A checked downcast: null and objects of any other class give null, so results of ID lookups
    // can be passed in directly.
    return object != nullptr && object->IsDerivedFromClassID(CodeScript::kClassID)
               ? static_cast<CodeScript*>(object)
               : nullptr;
}
