/*
 * Works out once per managed class what the engine needs to call a script: whether the class can
 * be a script at all, and which of its methods answer the fixed callbacks and the registered
 * messages. Acquire finds the shared cache in the manager's table by a hash of the class's full
 * name, or builds and lists a new one; Release deletes it when just the table still holds it. Both
 * run under one table lock. Build settles the kind first, then fills the method slots, and logs
 * methods whose signature does not fit instead of binding them. Serialization commands are made
 * later, on first request, without that lock.
 */
#include "Runtime/Scripting/CodeScriptCache.h"

#include <map>
#include <string_view>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/MurmurHash2.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/Messages/MessageHandlerRegistry.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingClassRegistry.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
constexpr uint32_t kKeyHashSeed = 0xd00dd00d;

// The position is the slot in m_Methods, so the order has to match the kScriptMethod constants,
// and Build relies on it by number as well: 0 to 2 are the per-frame methods, and 21
// (OnStateEnter) onwards are the state-machine callbacks. "Start" stands at 4 and 10 and "Main" at
// 5 and 11, because a coroutine version fills just one slot of each pair.
const char* const kFixedMethodNames[kScriptMethodFixedCount] = {"Update",
                                                                "LateUpdate",
                                                                "FixedUpdate",
                                                                "Awake",
                                                                "Start",
                                                                "Main",
                                                                "OnRenderObject",
                                                                "OnEnable",
                                                                "OnDisable",
                                                                "OnDisableINTERNAL",
                                                                "Start",
                                                                "Main",
                                                                "OnRenderImage",
                                                                "OnDrawGizmos",
                                                                "OnGUI",
                                                                "OnValidate",
                                                                "OnSerializeNetworkView",
                                                                "OnNetworkInstantiate",
                                                                "OnDestroy",
                                                                "OnAudioFilterRead",
                                                                "OnDidApplyAnimationProperties",
                                                                "OnStateEnter",
                                                                "OnStateExit",
                                                                "OnStateUpdate",
                                                                "OnStateMove",
                                                                "OnStateIK",
                                                                "OnStateMachineEnter",
                                                                "OnStateMachineExit"};

// An engine class of the well-known table, or by name before the table exists (tests).
ScriptingClassPtr EngineClass(ScriptingClassPtr WellKnownManagedClasses::*member, const char* name)
{
    // Once the table exists its member is the answer, even a null one; the lookup by name is not
    // tried as a second chance.
    if (const WellKnownManagedClasses* common = GetCommonScriptingClasses())
        return common->*member;
    return Scripting::GetClass("VexelEngine.dll", "VexelEngine", name);
}

ScriptingClassPtr CoreClass(ScriptingClassPtr WellKnownManagedClasses::*member, const char* nameSpace,
                            const char* name)
{
    if (const WellKnownManagedClasses* common = GetCommonScriptingClasses())
        return common->*member;
    return Scripting::ClassFromName(Scripting::GetCorlibImage(), nameSpace, name);
}

bool ReturnsEnumerator(ScriptingMethodPtr method)
{
    // The declared return type has to be IEnumerator itself. A method declared to return a class
    // that implements it does not count as a coroutine.
    const ScriptingClassPtr enumerator =
        CoreClass(&WellKnownManagedClasses::m_IEnumerator, "System.Collections", "IEnumerator");
    return enumerator != nullptr && method->m_ReturnType != nullptr &&
           method->m_ReturnType->m_Class == enumerator;
}

// Declared as System.Object, or the expected type is the declared one or derives from it.
bool ParameterAccepts(ScriptingMethodPtr method, int32_t index, ScriptingClassPtr expected)
{
    // The index is not checked here, so callers compare the parameter count first. A by-reference
    // parameter is refused even when it is declared as System.Object.
    const zeptoc::Type* type = method->m_ParameterTypes[(size_t)index];
    if (type->m_ByRef)
        return false;
    if (type->m_Code == zeptoc::kTypeObject)
        return true;
    // The declared type may be wider than what is passed: a parameter declared as a base class of
    // RenderTexture accepts a RenderTexture. When the expected class is null, just a System.Object
    // parameter fits.
    return expected != nullptr && type->m_Class != nullptr &&
           Scripting::IsSubclassOf(expected, type->m_Class);
}

void ReportScriptError(const core::string& text, int32_t requestingInstanceID)
{
    // Reporting also works before the manager exists; 0 then takes the place of its instance ID.
    const ScriptingManager* manager = GetCodeManager();
    ReportLogMessage(text.c_str(), 0, "", __LINE__, kLogModeScriptCompileError, requestingInstanceID,
                     manager != nullptr ? manager->GetInstanceID() : 0, nullptr);
}

// The fixed-signature check: false (and logged) when the method does not fit.
bool CheckSignature(ScriptingClassPtr klass, ScriptingMethodPtr method, const ScriptingClassPtr* expected,
                    const char* const* expectedNames, int32_t expectedCount, int32_t requestingInstanceID)
{
    const char* className = Scripting::GetClassName(klass);
    // The count comes first, which keeps the index in the loop below within the method's parameter
    // list. Both arrays must hold at least expectedCount elements.
    if (method->GetParameterCount() != expectedCount)
    {
        core::string text = FormatString("Script error (%s): %s.\n", className, method->m_Name.c_str());
        ReportScriptError(FormatString("%sThe function must have exactly %i parameters.\n%s", text.c_str(),
                                       expectedCount, "The function will be ignored."),
                          requestingInstanceID);
        return false;
    }
    for (int32_t i = 0; i < expectedCount; ++i)
    {
        if (ParameterAccepts(method, i, expected[i]))
            continue;
        // One report covers the whole signature: the first parameter that does not fit ends the
        // check, and the text lists the full expected list, for example "Single[] and Int32".
        core::string text = FormatString("Script error(%s): %s.\n", className, method->m_Name.c_str());
        text += "The function parameters have to be of type: ";
        for (int32_t j = 0; j < expectedCount; ++j)
        {
            if (j != 0)
                text += " and ";
            text += expectedNames[j];
        }
        text += ".\nThe function will be ignored.";
        ReportScriptError(text, requestingInstanceID);
        return false;
    }
    return true;
}

// The first method of the name in the class or its bases below the stop class (which is not
// searched); state-machine callbacks are looked up only there.
ScriptingMethodPtr FindStateMachineMethod(ScriptingClassPtr klass, const char* name)
{
    // Stopping below StateMachineBehaviour means a callback that the script's own classes do not
    // declare leaves its slot empty, even if the engine's base class has a method of that name.
    ScriptingClassPtr stop =
        EngineClass(&WellKnownManagedClasses::m_StateMachineBehaviour, "StateMachineBehaviour");
    ScriptingMethodHandle found = Scripting::FindMethodBelowClass(name, klass, stop);
    return found.method;
}
} // namespace

// Gives the format text for a kind that cannot be used, and null for the other kinds, so test the
// result before formatting. The texts take the class name as their one argument, except the one
// for kScriptKindNoClass, which has no placeholder.
const char* GetScriptKindMessage(int32_t kind)
{
    switch (kind)
    {
    case kScriptKindNotBuilt:
        return "The class named '%s' is not yet initialized!";
    case kScriptKindNotDerived:
        return "The class named '%s' is not derived from CodeBehaviour or ScriptableObject!";
    case kScriptKindMissing:
        return "The class named '%s' does not exist!";
    case kScriptKindAbstract:
        return "The class named '%s' is abstract. The script class can't be abstract!";
    case kScriptKindInterface:
        return "The class named '%s' is an interface. The script can't be an interface!";
    case kScriptKindGeneric:
        return "The class named '%s' is generic. Generic CodeBehaviours are not supported!";
    case kScriptKindNoClass:
        return "The referenced script on this Behaviour is missing!";
    default:
        return nullptr;
    }
}

// Acquire holds this lock from the table lookup to the registration, and Release from the
// decrement to the deletion. Without that, a cache could be handed out by one thread while another
// is deleting it.
Mutex& GetScriptCacheTableLock()
{
    // Made on first use and kept: caches may be released during the process's exit.
    static Mutex* lock = new Mutex();
    return *lock;
}

core::string CodeScriptCache::MakeKeyText(ScriptingClassPtr klass)
{
    // Null classes share this one key, and so share one listed cache of kind kScriptKindNoClass.
    if (klass == nullptr)
        return "ClassNotFound";
    core::string nested = Scripting::GetClassName(klass);
    // Walks outwards and puts each enclosing class in front: C inside B inside A goes from "C" to
    // "B+C" to "A+B+C". Nested classes of the same simple name in different outer classes
    // therefore get different keys.
    for (ScriptingClassPtr outer = Scripting::GetDeclaringClass(klass); outer != nullptr;
         outer = Scripting::GetDeclaringClass(outer))
        nested = core::string(Scripting::GetClassName(outer)) + "+" + nested;
    return FormatString("%s:%s:%s", Scripting::GetClassAssemblyName(klass),
                        Scripting::GetClassNamespace(klass), nested.c_str());
}

CodeScriptCache::CodeScriptCache(ScriptingClassPtr klass, uint32_t keyHash)
    : m_Class(klass), m_Methods(kMemDynamicArray), m_KeyHash(keyHash)
{
}

CodeScriptCache::~CodeScriptCache()
{
    // Still null when no one asked for the commands, and deleting null does nothing. Pointers
    // handed out by GetTransferCommands end here, so they may be used just while a reference to
    // the cache is held.
    delete m_TransferCommands.load(std::memory_order_acquire);
}

// Returns a cache with one reference for the caller, who must give it back with Release. The
// instance ID matters when the cache is built: signature errors are logged against the script that
// asked first, and later requests for the listed cache log nothing.
CodeScriptCache* CodeScriptCache::Acquire(ScriptingClassPtr klass, int32_t requestingInstanceID)
{
    const core::string key = MakeKeyText(klass);
    const uint32_t hash = MurmurHash2(key.data(), (int32_t)key.size(), kKeyHashSeed);
    // Held through Build as well, so two threads asking for the same class do not both build and
    // list a cache.
    ScopedMutexLock lock(GetScriptCacheTableLock());
    CodeManager* manager = GetCodeManager();
    CodeScriptCache* listed = manager != nullptr ? manager->FindScriptCache((int32_t)hash) : nullptr;
    // Two key texts may share a hash: a listed cache only serves its own class.
    if (listed != nullptr && listed->m_Class == klass)
    {
        listed->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
        return listed;
    }
    CodeScriptCache* cache = VexelNew<CodeScriptCache>(kMemScriptManager, klass, hash);
    cache->Build(requestingInstanceID);
    // A cache stays unlisted when there is no manager, or when another class already has the slot
    // of this hash. It then belongs to its holders alone, and the next Acquire for the class
    // builds another one.
    if (manager != nullptr && listed == nullptr)
    {
        // This reference is the table's own, on top of the caller's. Release counts on it when it
        // treats a listed cache with one reference left as unused.
        cache->m_RefCount.fetch_add(1, std::memory_order_acq_rel);
        manager->RegisterScriptCache(cache);
    }
    return cache;
}

void CodeScriptCache::Retain()
{
    // Takes no lock, so the caller must already hold a reference; that keeps the count above the
    // point where Release deletes the cache.
    m_RefCount.fetch_add(1, std::memory_order_acq_rel);
}

void CodeScriptCache::Release()
{
    ScopedMutexLock lock(GetScriptCacheTableLock());
    // The reference that remains means different things. A listed cache going from 2 to 1 is held
    // by the table alone and is deleted, while an unlisted one going from 2 to 1 still has a
    // holder and stays until it reaches 0.
    const int32_t remaining = m_RefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (remaining > 1 || (remaining == 1 && m_ListedIn == nullptr))
        return;
    if (remaining == 1)
    {
        // Only the table holds it: it goes with that reference.
        m_ListedIn->DropUnusedScriptCache((int32_t)m_KeyHash, this);
        // The last reference was the table's, and the entry has just been dropped, so the count is
        // settled here before the deletion.
        m_RefCount.store(0, std::memory_order_release);
    }
    else if (m_ListedIn != nullptr)
    {
        // The entry has to leave the table before the memory is freed, or a later lookup of this
        // hash would return a dangling pointer.
        m_ListedIn->DropUnusedScriptCache((int32_t)m_KeyHash, this);
    }
    VexelDelete(this, kMemScriptManager);
}

ScriptClassCache* CodeScriptCache::GetTransferCommands()
{
    // The acquire load pairs with the release half of the exchange below, so a thread that sees
    // the pointer also sees the finished object behind it.
    ScriptClassCache* table = m_TransferCommands.load(std::memory_order_acquire);
    if (table != nullptr || m_Class == nullptr)
        return table;
    ScriptClassCache* made = new ScriptClassCache(m_Class);
    // Threads that arrive together may each make a table, but one pointer is published. On failure
    // the exchange writes the winner's pointer into table, which is what gets returned after the
    // spare is deleted.
    if (m_TransferCommands.compare_exchange_strong(table, made, std::memory_order_acq_rel))
        return made;
    // Another thread published first.
    delete made;
    return table;
}

// Runs once, from Acquire, before the cache is visible to other threads, so the plain fields are
// written without atomics.
void CodeScriptCache::Build(int32_t requestingInstanceID)
{
    ScriptingClassPtr klass = m_Class;
    if (klass == nullptr)
    {
        m_Kind = kScriptKindNoClass;
        return;
    }
    const ScriptingClassPtr behaviourClass =
        EngineClass(&WellKnownManagedClasses::m_CodeBehaviour, "CodeBehaviour");
    const ScriptingClassPtr scriptableClass =
        EngineClass(&WellKnownManagedClasses::m_ScriptableObject, "ScriptableObject");
    // The first test that matches decides the kind: an abstract class derived from CodeBehaviour
    // is reported as abstract, and a class that is both abstract and generic also counts as
    // abstract.
    if (Scripting::IsAbstract(klass))
        m_Kind = kScriptKindAbstract;
    else if (Scripting::IsGenericClass(klass))
        m_Kind = kScriptKindGeneric;
    else if (behaviourClass == nullptr && scriptableClass == nullptr)
        m_Kind = kScriptKindBehaviour; // no engine library to tell: any class may be a script
    else if (behaviourClass != nullptr && Scripting::IsSubclassOf(klass, behaviourClass))
        m_Kind = kScriptKindBehaviour;
    else if (scriptableClass != nullptr && Scripting::IsSubclassOf(klass, scriptableClass))
        m_Kind = kScriptKindScriptableObject;
    else
        m_Kind = kScriptKindNotDerived;
    // For a kind that is not valid m_Methods stays empty, so code that indexes it has to check the
    // kind first.
    if (!IsValidScriptKind(m_Kind))
        return;

    const MessageHandlerRegistry* messages = GetMessageHandlerRegistry();
    const int32_t messageCount = messages != nullptr ? messages->GetMessageCount() : 0;
    // Fixed callbacks come first, then one slot per registered message: with 28 fixed names,
    // message 2 is at index 30. The size is settled here, so a message registered after the build
    // has no slot in this cache. Slots start as empty handles and stay so when no method fits.
    m_Methods.resize_initialized((size_t)(kScriptMethodFixedCount + messageCount), ScriptingMethodHandle());

    // The instance methods by name, a derived class's replacing its base's.
    const ScriptingClassPtr root = EngineClass(&WellKnownManagedClasses::m_Object, "Object");
    // Holds the class first and its bases after it, up to and including the engine's Object. If
    // that class is not available, the walk goes on until there is no parent.
    dynamic_array<ScriptingClassPtr> chain(kMemTempAlloc);
    for (ScriptingClassPtr at = klass; at != nullptr; at = Scripting::GetParentClass(at))
    {
        chain.push_back(at);
        if (at == root)
            break;
    }
    std::map<std::string_view, ScriptingMethodPtr> byName;
    // Runs from the outermost base down to index 0, the class itself, so a later assignment
    // replaces the base's method of the same name. Testing before decrementing lets the unsigned
    // index stop after 0.
    for (size_t i = chain.size(); i-- > 0;)
    {
        for (const zeptoc::Method* method : chain[i]->m_Methods)
        {
            // Names starting with a dot are constructors such as ".ctor". The keys are views into
            // the methods' own names, which outlive this local map. Names alone are compared, so
            // of two overloads in one class the later in the list is kept.
            if (!method->IsStatic() && !method->m_Name.empty() && method->m_Name[0] != '.')
                byName[std::string_view(method->m_Name.c_str(), method->m_Name.size())] = method;
        }
    }
    auto find = [&byName](const char* name) -> ScriptingMethodPtr
    {
        auto it = byName.find(name);
        return it != byName.end() ? it->second : nullptr;
    };

    const char* className = Scripting::GetClassName(klass);
    const ScriptingClassPtr renderTexture =
        EngineClass(&WellKnownManagedClasses::m_RenderTexture, "RenderTexture");
    const ScriptingClassPtr bitStream = EngineClass(&WellKnownManagedClasses::m_BitStream, "BitStream");
    const ScriptingClassPtr messageInfo =
        EngineClass(&WellKnownManagedClasses::m_NetworkMessageInfo, "NetworkMessageInfo");
    const ScriptingClassPtr animator = EngineClass(&WellKnownManagedClasses::m_Animator, "Animator");
    const ScriptingClassPtr stateInfo =
        EngineClass(&WellKnownManagedClasses::m_AnimatorStateInfo, "AnimatorStateInfo");
    // Has no lookup by name. Until the well-known table exists this is null, and then a parameter
    // in its place fits just when it is declared as System.Object.
    const ScriptingClassPtr playable = GetCommonScriptingClasses() != nullptr
                                           ? GetCommonScriptingClasses()->m_AnimatorControllerPlayable
                                           : nullptr;
    const ScriptingClassPtr int32Class =
        CoreClass(&WellKnownManagedClasses::m_SystemInt32, "System", "Int32");
    const ScriptingClassPtr singleClass =
        CoreClass(&WellKnownManagedClasses::m_SystemSingle, "System", "Single");
    const ScriptingClassPtr singleArray =
        singleClass != nullptr ? Scripting::GetArrayClass(singleClass, 1) : nullptr;

    for (int32_t entry = 0; entry < kScriptMethodFixedCount; ++entry)
    {
        const char* name = kFixedMethodNames[entry];
        // State-machine callbacks are searched below StateMachineBehaviour, while the other names
        // come from the map, which reaches up to the engine's Object.
        ScriptingMethodPtr method = entry >= 21 ? FindStateMachineMethod(klass, name) : find(name);
        if (method == nullptr)
            continue;
        bool keep = true;
        const int32_t count = method->GetParameterCount();
        if (entry == kScriptMethodOnRenderImage)
        {
            const ScriptingClassPtr types[] = {renderTexture, renderTexture};
            const char* names[] = {"RenderTexture", "RenderTexture"};
            keep = CheckSignature(klass, method, types, names, 2, requestingInstanceID);
        }
        else if (entry == kScriptMethodOnSerializeNetworkView)
        {
            const ScriptingClassPtr types[] = {bitStream, messageInfo};
            const char* names[] = {"BitStream", "NetworkMessageInfo"};
            // The one-parameter form is tried first because CheckSignature logs as it fails. A
            // method taking just a BitStream is kept silently; one taking a single unrelated type
            // goes on to the check and is reported as needing exactly 2 parameters.
            keep = (count == 1 && ParameterAccepts(method, 0, bitStream)) ||
                   CheckSignature(klass, method, types, names, 2, requestingInstanceID);
        }
        else if (entry == kScriptMethodOnNetworkInstantiate)
        {
            const char* names[] = {"NetworkMessageInfo"};
            keep = CheckSignature(klass, method, &messageInfo, names, 1, requestingInstanceID);
        }
        else if (entry == kScriptMethodOnAudioFilterRead)
        {
            const ScriptingClassPtr types[] = {singleArray, int32Class};
            const char* names[] = {"Single[]", "Int32"};
            keep = CheckSignature(klass, method, types, names, 2, requestingInstanceID);
        }
        else if (entry >= 21 && entry <= 25)
        {
            const ScriptingClassPtr types[] = {animator, stateInfo, int32Class, playable};
            const char* names[] = {"Animator", "AnimatorStateInfo", "Int32", "AnimatorControllerPlayable"};
            // The count decides how much of the list is compared: 3 parameters leave out the
            // AnimatorControllerPlayable, 4 include it.
            if (count == 3 || count == 4)
                keep = CheckSignature(klass, method, types, names, count, requestingInstanceID);
        }
        else if (entry >= 26)
        {
            const ScriptingClassPtr types[] = {animator, int32Class, playable};
            const char* names[] = {"Animator", "Int32", "AnimatorControllerPlayable"};
            if (count == 2 || count == 3)
                keep = CheckSignature(klass, method, types, names, count, requestingInstanceID);
        }
        else if (count != 0)
        {
            ReportScriptError(
                FormatString("Script error (%s): %s() can not take parameters.", className, name),
                requestingInstanceID);
            keep = false;
        }
        else if (ReturnsEnumerator(method))
        {
            // A coroutine Start or Main fills its first slot and is left out of the plain one
            // without a report, while a version that does not return an enumerator fills both. An
            // empty plain slot beside a filled one thus marks a coroutine. For other callbacks,
            // such as Update, returning an enumerator is logged and the method is dropped.
            keep = entry == kScriptMethodStart || entry == kScriptMethodMain;
            if (!keep && entry != kScriptMethodStartPlain && entry != kScriptMethodMainPlain)
                ReportScriptError(
                    FormatString("Script error (%s): %s() can not be a coroutine.", className, name),
                    requestingInstanceID);
        }
        if (keep)
            m_Methods[(size_t)entry] = Scripting::MakeMethodHandle(method);
    }

    // Slots 0 to 2 are Update, LateUpdate and FixedUpdate. The checks above have already dropped
    // versions with parameters or an enumerator result, so a method found here takes no arguments.
    for (int32_t entry = 0; entry < 3; ++entry)
        m_PerFrameEntries[entry] = GetParameterlessEntry(m_Methods[(size_t)entry].method);

    for (int32_t index = 0; index < messageCount; ++index)
    {
        const MessageIdentifier message = messages->GetMessage(index);
        // The slot is left empty rather than removed, which keeps the later messages at their
        // registry index.
        if (!message.SendsToScripts())
            continue;
        ScriptingMethodPtr method = find(message.m_Name);
        if (method == nullptr)
            continue;
        const int32_t count = method->GetParameterCount();
        bool keep = true;
        // A method without parameters is kept for any message, even one that carries a value; the
        // checks below concern methods that declare some.
        if (count >= 2)
        {
            ReportScriptError(FormatString("Script error: %s\nThe message must have 0 or 1 parameters.\nThe "
                                           "message will be ignored.",
                                           message.m_Name),
                              requestingInstanceID);
            keep = false;
        }
        else if (count == 1 && message.m_ParameterType == kMessageParameterNone)
        {
            ReportScriptError(FormatString("Script error: %s\nThe message may not have any parameters.\nThe "
                                           "message will be ignored.",
                                           message.m_Name),
                              requestingInstanceID);
            keep = false;
        }
        else if (count == 1)
        {
            const zeptoc::Type* parameter = method->m_ParameterTypes[0];
            // A by-reference parameter counts as having no class, so the class comparisons below
            // refuse it.
            const ScriptingClassPtr declared = parameter->m_ByRef ? nullptr : parameter->m_Class;
            const int32_t code = message.m_ParameterType;
            core::string expected;
            if (parameter->m_Code == zeptoc::kTypeObject && !parameter->m_ByRef)
                keep = true;
            else if (message.m_ScriptParameterName != nullptr)
            {
                expected = message.m_ScriptParameterName;
                // The class must match exactly here, so a base class is refused, unlike in the
                // fixed callbacks. The null test is needed because a by-reference parameter and an
                // engine class that is not found would otherwise compare equal.
                keep = declared != nullptr &&
                       declared == Scripting::GetEngineClass(message.m_ScriptParameterName, true);
            }
            else if (code == kMessageParameterCollision2D)
            {
                expected = "Collision2D";
                keep = declared != nullptr &&
                       declared == EngineClass(&WellKnownManagedClasses::m_Collision2D, "Collision2D");
            }
            else if (code == kMessageParameterCollision)
            {
                expected = "Collision";
                keep = declared != nullptr &&
                       declared == EngineClass(&WellKnownManagedClasses::m_Collision, "Collision");
            }
            else if (code == kMessageParameterScriptingObject)
                keep = true;
            else if (code == kMessageParameterBool)
            {
                expected = "Boolean";
                // Simple values are matched by type code without conversion: a method taking an
                // Int32 is refused for a message that sends a float.
                keep = parameter->m_Code == zeptoc::kTypeBoolean && !parameter->m_ByRef;
            }
            else if (code == kMessageParameterInt)
            {
                expected = "Int32";
                keep = parameter->m_Code == zeptoc::kTypeInt32 && !parameter->m_ByRef;
            }
            else if (code == kMessageParameterFloat)
            {
                expected = "Single";
                keep = parameter->m_Code == zeptoc::kTypeFloat32 && !parameter->m_ByRef;
            }
            else if (code > 0 && code < kMessageParameterInt)
            {
                expected = ClassIDToString(code);
                // Codes in this range are native class IDs. The parameter may be the message's
                // class or one derived from it, the opposite direction to ParameterAccepts. A
                // managed class without a native ID, or no class at all, gives a negative number
                // and is refused.
                const int32_t declaredID =
                    declared != nullptr ? Scripting::NativeClassIDForManagedClass(declared) : -1;
                keep = declaredID >= 0 && IsDerivedFromClassID(declaredID, code);
            }
            else
                keep = false;
            if (!keep)
            {
                ReportScriptError(
                    FormatString("Script error: %s\nThis message parameter has to be of type: %s\nThe "
                                 "message will be ignored.",
                                 message.m_Name, expected.c_str()),
                    requestingInstanceID);
            }
        }
        if (keep)
            m_Methods[(size_t)(kScriptMethodFixedCount + index)] = Scripting::MakeMethodHandle(method);
    }

    const ScriptingClassPtr stateMachine =
        EngineClass(&WellKnownManagedClasses::m_StateMachineBehaviour, "StateMachineBehaviour");
    const ScriptingClassPtr shared = EngineClass(&WellKnownManagedClasses::m_SharedBetweenAnimatorsAttribute,
                                                 "SharedBetweenAnimatorsAttribute");
    // With the engine class not found, each flag is false instead of the lookup failing. Both are
    // set just for valid kinds, since Build has returned before this for the others.
    m_IsStateMachine = stateMachine != nullptr && Scripting::IsSubclassOf(klass, stateMachine);
    m_SharedBetweenAnimators = shared != nullptr && Scripting::ClassHasAttribute(klass, shared);
}
