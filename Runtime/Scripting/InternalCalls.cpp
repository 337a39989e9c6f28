#include "Runtime/Scripting/InternalCalls.h"

#include <cstring>
#include <functional>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
using InternalCallTable =
    core::map<core::string, InternalCallFunction, kMemScriptingNativeRuntime, std::less<>>;

InternalCallTable& GetTable()
{
    static InternalCallTable* table = VexelNew<InternalCallTable>(kMemScriptingNativeRuntime);
    return *table;
}

core::vector<InternalCallRegistration, kMemScriptingNativeRuntime>& GetAddedRegistrations()
{
    static auto* registrations = VexelNew<core::vector<InternalCallRegistration, kMemScriptingNativeRuntime>>(
        kMemScriptingNativeRuntime);
    return *registrations;
}

core::vector<core::string, kMemScriptingNativeRuntime>& GetConflicts()
{
    static auto* conflicts =
        VexelNew<core::vector<core::string, kMemScriptingNativeRuntime>>(kMemScriptingNativeRuntime);
    return *conflicts;
}

// Constant-initialised, so slots constructed by any unit's static initialisers find it ready.
InternalCallStub* gFirstStub = nullptr;

// The stubs' cached lookups stay while the runtime is stopped (an object that outlived it may still
// finalize through one) and are dropped when the next one starts: its table may bind another
// native to a stub's name.
void ForgetResolvedStubs()
{
    for (InternalCallStub* stub = gFirstStub; stub != nullptr; stub = stub->m_Next)
        stub->m_Function.store(nullptr, std::memory_order_release);
}

// Registrations end with the runtime however it is stopped (zeptoc::Shutdown alone, as the managed
// library's tests do): a stand-in a test registers does not answer for the next runtime's calls.
void TieRegistrationsToTheRuntime()
{
    static const bool tied = (zeptoc::AddShutdownCallback(&ClearInternalCalls),
                              zeptoc::AddStartCallback(&ForgetResolvedStubs), true);
    (void)tied;
}

InternalCallFunction Find(std::string_view name)
{
    const InternalCallTable& table = GetTable();
    auto it = table.find(name);
    return it != table.end() ? it->second : nullptr;
}
} // namespace

void RegisterInternalCall(const char* name, InternalCallFunction function)
{
    if (name == nullptr)
        return;
    TieRegistrationsToTheRuntime();
    InternalCallFunction& entry = GetTable()[core::string(name)];
    if (entry != nullptr && entry != function)
        GetConflicts().push_back(core::string(name));
    entry = function;
}

int32_t GetInternalCallConflictCount()
{
    return (int32_t)GetConflicts().size();
}

const char* GetInternalCallConflict(int32_t index)
{
    const auto& conflicts = GetConflicts();
    return index >= 0 && index < (int32_t)conflicts.size() ? conflicts[(size_t)index].c_str() : nullptr;
}

InternalCallStub::InternalCallStub(const char* signature) : m_Signature(signature), m_Next(gFirstStub)
{
    gFirstStub = this;
}

InternalCallStub* GetFirstInternalCallStub()
{
    return gFirstStub;
}

void AddInternalCallRegistration(InternalCallRegistration registration)
{
    if (registration == nullptr)
        return;
    auto& added = GetAddedRegistrations();
    bool known = false;
    for (InternalCallRegistration existing : added)
        known = known || existing == registration;
    if (!known)
        added.push_back(registration);
    // Also when known: the table may have been emptied by a runtime stop since.
    registration();
}

void RunAddedInternalCallRegistrations()
{
    for (InternalCallRegistration registration : GetAddedRegistrations())
        registration();
}

InternalCallFunction LookupInternalCall(const char* signature, int32_t* lookupCount)
{
    int32_t lookups = 0;
    InternalCallFunction function = nullptr;
    if (signature != nullptr)
    {
        ++lookups;
        function = Find(signature);
        const char* parenthesis = strchr(signature, '(');
        if (function == nullptr && parenthesis != nullptr)
        {
            ++lookups;
            function = Find(std::string_view(signature, (size_t)(parenthesis - signature)));
        }
    }
    if (lookupCount != nullptr)
        *lookupCount = lookups;
    return function;
}

int32_t GetInternalCallCount()
{
    return (int32_t)GetTable().size();
}

void ClearInternalCalls()
{
    GetTable().clear();
    GetConflicts().clear();
}

InternalCallFunction ResolveInternalCallStubSlow(InternalCallStub& stub)
{
    InternalCallFunction function = stub.m_Function.load(std::memory_order_acquire);
    if (function != nullptr)
        return function;
    TieRegistrationsToTheRuntime();
    function = LookupInternalCall(stub.m_Signature);
    if (function == nullptr)
    {
        zeptoc::RaiseException(
            zeptoc::GetCoreClasses().missingMethodException,
            FormatString("No native function is registered for the internal call %s", stub.m_Signature)
                .c_str());
    }
    stub.m_Function.store(function, std::memory_order_release);
    return function;
}
