/*
 * Runs the module callback lists around a one-time early pass. Both the initialise and clean-up
 * entry points go through that pass first, so their lists are filled even if nothing ran it
 * before; the done flag turns repeats into a plain return.
 */
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"

#include "Runtime/Core/Misc/RuntimeStatic.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

namespace
{
constinit RuntimeStatic<ModuleInitCallbacks> gModuleInitCallbacks(kMemManager, 16);
ModuleRegistrationListFunction gModuleRegistrationList = nullptr;

// The comma expression exists for its side effect: Initialize runs during static initialisation
// and the bool just holds true.
[[maybe_unused]] const bool gModuleInitCallbacksRegistered =
    (gModuleInitCallbacks.Initialize("", "", kRuntimeStaticCreateOnFirstUse, 0), true);
} // namespace

ModuleInitCallbacks& ModuleInitCallbacks::Get()
{
    return *gModuleInitCallbacks.GetOrCreate();
}

void ModuleInitCallbacks::SetModuleRegistrationList(ModuleRegistrationListFunction function)
{
    gModuleRegistrationList = function;
}

ModuleRegistrationListFunction ModuleInitCallbacks::GetModuleRegistrationList()
{
    return gModuleRegistrationList;
}

void ModuleInitCallbacks::RunEarlyPass(ModuleRegistrationListFunction registrationList,
                                       StaticInitCleanupTable& table)
{
    if (m_EarlyPassDone)
        return;
    // Set first so that a call from inside the pass cannot start it again.
    m_EarlyPassDone = true;
    // A null list is skipped, yet the pass still counts as done, so the function must be set
    // before the first run.
    if (registrationList != nullptr)
        registrationList();
    table.RunInitialize();
    m_Lists[kModuleEarly].Invoke();
}

void ModuleInitCallbacks::RunEarlyInitialize()
{
    Get().RunEarlyPass(gModuleRegistrationList, StaticInitCleanupRegistry::Get());
}

void ModuleInitCallbacks::RunInitializeCallbacks()
{
    RunEarlyInitialize();
    Get().m_Lists[kModuleInitialize].Invoke();
}

void ModuleInitCallbacks::RunCleanupCallbacks()
{
    RunEarlyInitialize();
    Get().m_Lists[kModuleCleanup].Invoke();
}
