#pragma once
// The scripting manager stored in the main data file: the scripts of the build and the managed
// assemblies to open. Loading it opens the assemblies, fills the well-known classes, builds the
// native class table and hooks the managed stack trace into the log; afterwards it is where
// engine code looks up managed classes by namespace and name.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scripting/ScriptingManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class CodeManager : public ScriptingManager
{
public:
    static constexpr int32_t kClassID = ClassID::CodeManager;

    explicit CodeManager(MemoryLabel label);
    ~CodeManager() override;
    void PostLoadAwake(int32_t awakeMode) override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // The core library first, then each loaded assembly in order; the assembly name is not
    // consulted. Null when no image has the class.
    ScriptingClassPtr GetClass(const char* assemblyName, const char* nameSpace, const char* name) const;
    // Only the first assembly, namespace "VexelEngine". Logs when a required class is missing.
    ScriptingClassPtr GetEngineClass(const char* name, bool optional) const;
    // -1 when the image is not one of the manager's.
    int32_t GetAssemblyIndex(ScriptingImagePtr image) const;
    // Null for an index outside the list.
    ScriptingImagePtr GetAssemblyImage(int32_t index) const;
    int32_t GetAssemblyCount() const { return (int32_t)m_AssemblyImages.size(); }
    // Opens every named assembly (null for empty names and ones the runtime lacks), then lets the
    // managed library register its unhandled-exception handler.
    void LoadAssemblies();

    const dynamic_array<core::string>& GetAssemblyNames() const { return m_AssemblyNames; }
    // The builder fills the names in load order.
    void SetAssemblyNames(const dynamic_array<core::string>& names)
    {
        m_AssemblyNames.assign(names.begin(), names.end());
    }

    static void RegisterClass();
    static void RegisterClassCallbacks();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void InstallServices();
    void RemoveServices();

    dynamic_array<core::string> m_AssemblyNames;
    dynamic_array<ScriptingImagePtr> m_AssemblyImages;
};

template <class TransferFunction> void CodeManager::Transfer(TransferFunction& transfer)
{
    ScriptingManager::Transfer(transfer);
    transfer.SetVersion(2);
    TransferScripts(transfer, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
}

// The manager in manager-context slot 5; null before the main data is loaded.
CodeManager* GetCodeManager();
CodeManager* GetCodeManagerPtr();

// Process start: registers the internal calls, then starts the runtime with the folder of the
// managed data as both its configuration and data folder. False, the reason logged, when the
// runtime cannot start (the folder is missing).
bool InitializeScriptingRuntime(const char* configFolder, const char* dataFolder, int32_t argumentCount,
                                const char* const* arguments);
// The player's start: as above with the "Managed" folder of the data; prints
// "ZEPTOC intialization failed" and ends the process with status 1 when it fails.
void InitializeScriptingRuntimeOrExit(const char* managedFolder);
// Removes the log preprocessing callback and shuts the runtime down. After the engine's cleanup.
void CleanupScriptingRuntime();

// The layer that links the managed libraries installs the function that hands the runtime its list
// of assemblies (RegisterAllManagedAssemblies of the player); without one the runtime starts with the
// core library alone, as this library's own tests do.
using ManagedAssemblyListFunction = void (*)();
void SetManagedAssemblyListFunction(ManagedAssemblyListFunction function);
// Every internal-call registration function of the engine's bindings, in a fixed order.
void RegisterAllInternalCalls();
