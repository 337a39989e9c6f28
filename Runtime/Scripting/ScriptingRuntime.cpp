// Runtime start and stop, handles, collection, domains, threads and the liveness scan of the
// scripting interface.
#include <cstring>

#include "Platform/Zeptoc/HandleTable.h"
#include "Platform/Zeptoc/Liveness.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/Threads.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/Transform/RectTransform.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"

namespace
{
ScriptingGCHandle HookNewGCHandle(ScriptingObjectPtr object)
{
    return zeptoc::NewStrongHandle(ToManaged(object));
}

void HookFreeGCHandle(ScriptingGCHandle handle)
{
    if (handle <= UINT32_MAX)
        zeptoc::FreeHandle((uint32_t)handle);
}

void HookSetCachedNativePointer(ScriptingObjectPtr object, Object* native)
{
    if (object != nullptr)
        memcpy(reinterpret_cast<char*>(object) + kScriptingWrapperCachedPtrOffset, &native, sizeof(native));
}

void HookSetInstanceID(ScriptingObjectPtr object, int32_t instanceID)
{
    if (object != nullptr)
        memcpy(reinterpret_cast<char*>(object) + kScriptingWrapperInstanceIDOffset, &instanceID,
               sizeof(instanceID));
}

const zeptoc::AssemblyRegistration* gAssemblies = nullptr;
int32_t gAssemblyCount = 0;

// The managed static "VexelEngine.RectTransform::SendReapplyDrivenProperties" (of
// "VexelEngine.dll") with the transform's wrapper. Looked up on every call: the managed classes
// are registered after the runtime starts, and a build without that class simply has no one to
// tell. An exception it raises is handled (and logged) by the invocation.
void HookReapplyDrivenProperties(RectTransform& rectTransform)
{
    ScriptingClassPtr klass = Scripting::GetClass("VexelEngine.dll", "VexelEngine", "RectTransform");
    if (klass == nullptr)
        return;
    ScriptingMethodPtr method =
        Scripting::FindMethodWithFilter(klass, "SendReapplyDrivenProperties", 1, kScriptingMethodStaticOnly);
    if (method == nullptr)
        return;
    InvokeStaticWithObjectArgument(Scripting::MakeMethodHandle(method), &rectTransform);
}

const ScriptingHooks kObjectModelHooks = {&HookNewGCHandle, &HookFreeGCHandle, &HookSetCachedNativePointer,
                                          &HookSetInstanceID};
} // namespace

namespace Scripting
{
struct LivenessState
{
    zeptoc::LivenessState* m_State;
    LivenessReportCallback m_Report;
    void* m_UserData;
};

namespace
{
void ForwardLivenessReport(zeptoc::Object** objects, int32_t count, void* userData)
{
    LivenessState* state = static_cast<LivenessState*>(userData);
    if (state->m_Report == nullptr)
        return;
    // The two pointer types name the same objects.
    static_assert(sizeof(zeptoc::Object*) == sizeof(ScriptingObjectPtr));
    state->m_Report(reinterpret_cast<ScriptingObjectPtr*>(objects), count, state->m_UserData);
}
} // namespace

bool StartRuntime(const char* managedFolder, const char* configFolder, int32_t argumentCount,
                  const char* const* arguments)
{
    zeptoc::RuntimeOptions options;
    options.managedFolder = managedFolder;
    options.configFolder = configFolder;
    options.argumentCount = argumentCount;
    options.arguments = arguments;
    options.rootDomainName = "ZEPTOC Root Domain";
    options.assemblies = gAssemblies;
    options.assemblyCount = gAssemblyCount;
    if (!zeptoc::Initialize(options))
        return false;
    SetScriptingHooks(&kObjectModelHooks);
    RectTransform::SetReapplyDrivenPropertiesHook(&HookReapplyDrivenProperties);
    return true;
}

void SetManagedAssemblies(const zeptoc::AssemblyRegistration* assemblies, int32_t count)
{
    gAssemblies = count > 0 ? assemblies : nullptr;
    gAssemblyCount = assemblies != nullptr && count > 0 ? count : 0;
}

void StopRuntime()
{
    // A report kept from a stack overflow still holds its exception: out before the runtime goes.
    LogDeferredScriptingException();
    SetLogPreprocessCallback(nullptr);
    RectTransform::SetReapplyDrivenPropertiesHook(nullptr);
    SetScriptingHooks(nullptr);
    zeptoc::Shutdown();
    ClearInternalCalls();
    ResetStackTracePostprocessing();
    // The assemblies were this runtime's: a bare runtime started next must not register them.
    SetManagedAssemblies(nullptr, 0);
}

ScriptingObjectPtr GetGCHandleTarget(ScriptingGCHandle handle)
{
    if (handle > UINT32_MAX)
        return nullptr;
    // A free on another thread cannot release the object under the caller: the calling
    // thread's transient list holds a reference until its next collection.
    return ToScripting(zeptoc::KeepTransient(zeptoc::GetHandleTargetRetained((uint32_t)handle)));
}

void CollectGarbage()
{
    // The frame's collection runs on an unwound stack: a report kept from a stack overflow goes now.
    LogDeferredScriptingException();
    zeptoc::CollectGarbage();
}

ScriptingDomainPtr GetRootDomain()
{
    return zeptoc::GetRootDomain();
}

ScriptingThreadPtr GetCurrentThread()
{
    return zeptoc::GetCurrentThread();
}

ScriptingThreadPtr AttachThread(ScriptingDomainPtr domain)
{
    return zeptoc::AttachThread(domain);
}

void DetachThread(ScriptingThreadPtr thread)
{
    zeptoc::DetachThread(thread);
}

LivenessState* BeginLivenessCalculation(ScriptingClassPtr filterClass, int32_t maxCount,
                                        LivenessReportCallback report, void* userData, LivenessHook afterHook,
                                        LivenessHook beforeHook)
{
    LivenessState* state = VexelNew<LivenessState>(kMemManaged);
    state->m_Report = report;
    state->m_UserData = userData;
    state->m_State =
        zeptoc::BeginLiveness(filterClass, maxCount, &ForwardLivenessReport, state, afterHook, beforeHook);
    return state;
}

void CalculateLivenessFromStatics(LivenessState* state)
{
    zeptoc::MarkLivenessFromStatics(state->m_State);
}

void CalculateLivenessFromRoot(ScriptingObjectPtr root, LivenessState* state)
{
    zeptoc::MarkLivenessFromRoot(ToManaged(root), state->m_State);
}

void EndLivenessCalculation(LivenessState* state)
{
    zeptoc::EndLiveness(state->m_State);
    VexelDelete(state, kMemManaged);
}
} // namespace Scripting
