/*
 * Resolves the project's assembly names to managed images and answers class lookups from them,
 * then offers those lookups to the rest of the engine. Loading a manager makes it the serving one:
 * free functions in hook tables forward to it through a single file-level pointer. Images come
 * next, because the well-known classes and class tables filled afterwards are found in them.
 * Destroying the serving manager withdraws the hooks again. The functions at the end start and
 * stop the managed runtime itself.
 */
#include "Runtime/Scripting/CodeManager.h"

#include <cstdlib>

#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingComponentHooks.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
constexpr int32_t kCodeManagerContextSlot = 5;

// The loaded manager whose lookups the scripting interface forwards to.
const CodeManager* gServingManager = nullptr;

// The forwarders use gServingManager without a null check, so their table may be installed only
// while that pointer is set; InstallServices sets it first.
ScriptingClassPtr ServeGetClass(const char* assemblyName, const char* nameSpace, const char* name)
{
    return gServingManager->GetClass(assemblyName, nameSpace, name);
}

ScriptingClassPtr ServeGetEngineClass(const char* name, bool optional)
{
    return gServingManager->GetEngineClass(name, optional);
}

ScriptingClassPtr ServeGetManagedClassForClassID(int32_t classID)
{
    return gServingManager->GetManagedClassForClassID(classID);
}

ScriptingImagePtr ServeGetFirstAssemblyImage()
{
    return gServingManager->GetAssemblyImage(0);
}

const ScriptingManagerHooks kServingHooks = {&ServeGetClass, &ServeGetEngineClass,
                                             &ServeGetManagedClassForClassID, &ServeGetFirstAssemblyImage};

// The serialization layer's questions about script components; nothing is loaded to answer them.
CodeBehaviour* AsCodeBehaviour(Object& object)
{
    return object.IsDerivedFromClassID(CodeBehaviour::kClassID) ? static_cast<CodeBehaviour*>(&object)
                                                                : nullptr;
}

const char* ServeScriptClassNameOfBehaviour(Object& object)
{
    // The name lives as long as the script does; the message that asks copies it at once.
    CodeBehaviour* behaviour = AsCodeBehaviour(object);
    CodeScript* script = behaviour != nullptr ? behaviour->FindScriptWithoutLoading() : nullptr;
    // A script with an empty class name gets the same answer as no script at all: null.
    return script != nullptr && !script->GetScriptClassName().empty() ? script->GetScriptClassName().c_str()
                                                                      : nullptr;
}

// The read that follows binds the script and makes the instance (CodeBehaviour::BindScriptForRead).
void ServeSetBehaviourScript(Object& object, int32_t scriptInstanceID, Object*)
{
    // Objects that are not script components are ignored. Only the instance ID is wrapped in a
    // reference here; the script object passed along is not used.
    if (CodeBehaviour* behaviour = AsCodeBehaviour(object))
        behaviour->SetScript(PPtr<CodeScript>(scriptInstanceID));
}

void ServeCopyBehaviourScript(Object& copy, Object& source)
{
    CodeBehaviour* to = AsCodeBehaviour(copy);
    CodeBehaviour* from = AsCodeBehaviour(source);
    if (to != nullptr && from != nullptr)
        to->CopyScriptFrom(*from);
}

const SerializeScriptHooks kSerializeHooks = {&ServeScriptClassNameOfBehaviour, &ServeSetBehaviourScript,
                                              &ServeCopyBehaviourScript};
} // namespace

IMPLEMENT_OBJECT_TRANSFERS(CodeManager)

CodeManager::CodeManager(MemoryLabel label)
    : ScriptingManager(label), m_AssemblyNames(kMemScriptManager), m_AssemblyImages(kMemScriptManager)
{
}

// Services go first: the hooks read this manager's image list, and the published common classes
// are a member of it, so neither may outlive the arrays and the object.
CodeManager::~CodeManager()
{
    RemoveServices();
    m_AssemblyImages.clear_dealloc();
    m_AssemblyNames.clear_dealloc();
}

void CodeManager::PostLoadAwake(int32_t awakeMode)
{
    ScriptingManager::PostLoadAwake(awakeMode);
    // The lookups go through this manager from here on: the unhandled-exception hook and the
    // well-known classes already search its assemblies.
    InstallServices();
    LoadAssemblies();
    FillWellKnownManagedClasses(m_CommonClasses);
    // Publishes the address of a member, not a copy, which is why RemoveServices has to clear it
    // before this manager is gone.
    SetCommonScriptingClasses(&m_CommonClasses);
    RebuildClassTables();
    SetLogPreprocessCallback(&ExtractLogMessageStackTrace);
}

void CodeManager::LoadAssemblies()
{
    // Images stay parallel to the names, with null where a name is empty: names {"A", "", "B"}
    // leave slot 1 null and B's image at index 2. Skipping the slot instead of dropping it keeps
    // assembly indices valid. A repeated load starts over from an all-null list.
    m_AssemblyImages.clear();
    m_AssemblyImages.resize_initialized(m_AssemblyNames.size(), nullptr);
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (m_AssemblyNames[i].empty())
            continue;
        Scripting::GetRootDomain();
        m_AssemblyImages[i] = zeptoc::FindImage(m_AssemblyNames[i].c_str());
    }

    // The managed library registers its handler of unhandled exceptions here, when it has one.
    ScriptingClassPtr handler = GetClass("", "VexelEngine", "UnhandledExceptionHandler");
    // Both the class and the method are optional; lacking either, the load goes on without a
    // handler.
    ScriptingMethodHandle method =
        handler != nullptr ? Scripting::FindMethod(handler, "RegisterUECatcher", 0) : ScriptingMethodHandle();
    if (method.IsValid())
    {
        ScriptingInvocation invocation(method);
        // An exception raised by the registration is dropped, so it cannot interrupt loading.
        invocation.InvokeDiscardingException();
    }
}

// The assembly name is ignored. The core library is searched first, then the images in list order,
// and the first match wins: a class with the same namespace and name in images 1 and 3 is always
// taken from image 1. Null when nothing matches.
ScriptingClassPtr CodeManager::GetClass(const char*, const char* nameSpace, const char* name) const
{
    if (ScriptingImagePtr corlib = Scripting::GetCorlibImage())
    {
        if (ScriptingClassPtr klass = Scripting::ClassFromName(corlib, nameSpace, name))
            return klass;
    }
    for (ScriptingImagePtr image : m_AssemblyImages)
    {
        if (image == nullptr)
            continue;
        if (ScriptingClassPtr klass = Scripting::ClassFromName(image, nameSpace, name))
            return klass;
    }
    return nullptr;
}

// Looks only in image 0, so the engine library has to be the first assembly name. With an empty
// list the image passed on is null.
ScriptingClassPtr CodeManager::GetEngineClass(const char* name, bool optional) const
{
    return Scripting::EngineClassFromImage(GetAssemblyImage(0), name, optional);
}

// The index also fits m_AssemblyNames, as the two lists run in parallel; -1 means the image is not
// among them.
int32_t CodeManager::GetAssemblyIndex(ScriptingImagePtr image) const
{
    for (size_t i = 0; i < m_AssemblyImages.size(); ++i)
    {
        if (m_AssemblyImages[i] == image)
            return (int32_t)i;
    }
    return -1;
}

ScriptingImagePtr CodeManager::GetAssemblyImage(int32_t index) const
{
    // The negative test must precede the cast, which would turn -1 into a huge unsigned value. The
    // -1 of GetAssemblyIndex therefore yields null here.
    if (index < 0 || (size_t)index >= m_AssemblyImages.size())
        return nullptr;
    return m_AssemblyImages[(size_t)index];
}

// The manager loaded last takes over the lookups; destroying an earlier one afterwards finds
// another manager in gServingManager and leaves these hooks in place.
void CodeManager::InstallServices()
{
    gServingManager = this;
    SetScriptingManagerHooks(&kServingHooks);
    SetSerializeScriptHooks(&kSerializeHooks);
    InstallScriptingComponentHooks();
}

void CodeManager::RemoveServices()
{
    // Compared by address on its own, apart from the serving check below, so another manager's
    // published classes are kept.
    if (GetCommonScriptingClasses() == &m_CommonClasses)
        SetCommonScriptingClasses(nullptr);
    // A manager that was never loaded (the data builder's) leaves the loaded one's services alone.
    if (gServingManager != this)
        return;
    gServingManager = nullptr;
    SetScriptingManagerHooks(nullptr);
    SetSerializeScriptHooks(nullptr);
    RemoveScriptingComponentHooks();
    SetLogPreprocessCallback(nullptr);
}

void CodeManager::RegisterClass()
{
    // Each class is registered only if it has no type information yet, so it does not matter
    // whether another module registered it earlier. The parent is handled before the class that
    // names it.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "CodeManager", (int32_t)sizeof(CodeManager),
                      &CodeManager::Produce, false);
    // The stored script set names its element type through the script asset's registered name.
    if (GetClassRTTI(CodeScript::kClassID) == nullptr)
        CodeScript::RegisterClass();
    // Script components name their script asset and are loaded with it.
    if (GetClassRTTI(CodeBehaviour::kClassID) == nullptr)
        CodeBehaviour::RegisterClass();
}

void CodeManager::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &CodeManager::RegisterClass, nullptr, nullptr, nullptr);
}

Object* CodeManager::Produce(MemoryLabel label, ObjectCreationMode)
{
    // The first label goes to the allocation, the second to the constructor.
    return VexelNew<CodeManager>(label, label);
}

CodeManager* GetCodeManager()
{
    GameManager* manager = GetGameManagerFromContext(kCodeManagerContextSlot);
    // The exact class ID is compared before the downcast; an empty slot or a manager of another
    // class gives null.
    if (manager == nullptr || manager->GetClassID() != CodeManager::kClassID)
        return nullptr;
    return static_cast<CodeManager*>(manager);
}

CodeManager* GetCodeManagerPtr()
{
    return GetCodeManager();
}

namespace
{
// Optional; it has to be set before InitializeScriptingRuntime, which calls it once per start.
ManagedAssemblyListFunction gManagedAssemblyList = nullptr;
} // namespace

void SetManagedAssemblyListFunction(ManagedAssemblyListFunction function)
{
    gManagedAssemblyList = function;
}

// Internal calls and the assembly list are registered before the runtime starts. Mind the order of
// the folders: this function takes the configuration folder first, StartRuntime the data folder.
bool InitializeScriptingRuntime(const char* configFolder, const char* dataFolder, int32_t argumentCount,
                                const char* const* arguments)
{
    RegisterAllInternalCalls();
    if (gManagedAssemblyList != nullptr)
        gManagedAssemblyList();
    // The runtime refuses to start without its data folder; that is reported, not hidden.
    return Scripting::StartRuntime(dataFolder, configFolder, argumentCount, arguments);
}

// One folder serves as both configuration and data folder. On failure the process ends with exit
// code 1, so a caller that gets control back has a started runtime.
void InitializeScriptingRuntimeOrExit(const char* managedFolder)
{
    const char* const arguments[] = {""};
    if (!InitializeScriptingRuntime(managedFolder, managedFolder, 1, arguments))
    {
        PrintToConsole("   %s\n", "ZEPTOC intialization failed");
        exit(1);
    }
}

void CleanupScriptingRuntime()
{
    Scripting::StopRuntime();
}
