#pragma once
// The lists through which the optional modules (audio, physics, text rendering, immediate-mode
// GUI) are created and destroyed. The modules fill them from the generated module registration
// list, which the early pass runs once.
#include "Runtime/Core/Misc/CallbackArray.h"

class StaticInitCleanupTable;

typedef void (*ModuleRegistrationListFunction)();

class ModuleInitCallbacks
{
public:
    enum ListIndex
    {
        kModuleInitialize = 0, // run by engine initialisation right after the early pass
        kModuleRegistered = 1, // every module adds an empty entry; never run
        kModuleCleanup = 2,    // run at engine clean-up
        kModuleEarly = 3,      // run by the early pass
        kModuleListCount = 4,
    };

    ModuleInitCallbacks() : m_Lists{}, m_EarlyPassDone(false) {}

    // The process-wide lists, created on first use.
    static ModuleInitCallbacks& Get();

    // The generated module registration list; set by the start-up code that owns it.
    static void SetModuleRegistrationList(ModuleRegistrationListFunction function);
    static ModuleRegistrationListFunction GetModuleRegistrationList();

    // The early pass, once per process: the registration list, the start-up registry's
    // initialisation pass, then the early list. Later calls return at once.
    static void RunEarlyInitialize();
    // Run the early pass first, then list 0 or list 2.
    static void RunInitializeCallbacks();
    static void RunCleanupCallbacks();

    // The early pass of these lists with the given registration list and start-up table.
    void RunEarlyPass(ModuleRegistrationListFunction registrationList, StaticInitCleanupTable& table);
    bool IsEarlyPassDone() const { return m_EarlyPassDone; }

    CallbackArray& GetList(ListIndex index) { return m_Lists[index]; }
    CallbackArray& GetInitializeList() { return m_Lists[kModuleInitialize]; }
    CallbackArray& GetRegisteredList() { return m_Lists[kModuleRegistered]; }
    CallbackArray& GetCleanupList() { return m_Lists[kModuleCleanup]; }
    CallbackArray& GetEarlyList() { return m_Lists[kModuleEarly]; }

private:
    CallbackArray m_Lists[kModuleListCount];
    bool m_EarlyPassDone;
};
