#pragma once
// The base of the scripting manager: the scripts of the build, the table of well-known managed
// classes and the native class ID -> managed class table.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingTypes.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/SerializeTraits.h"

using ScriptReference = PPtr<CodeScript>;
// Ordered by instance ID.
using ScriptReferenceSet = core::set<ScriptReference, kMemScriptManager>;

// The script set as the transfer kinds see it: an array of references whose stored type is "set".
struct ScriptReferenceArray
{
    dynamic_array<ScriptReference> m_Entries{kMemTempAlloc};
};

template <> struct SerializeTraits<ScriptReferenceArray, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = ScriptReference;
    static const char* GetTypeString() { return "set"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = true;

    static size_t Size(const ScriptReferenceArray& data) { return data.m_Entries.size(); }
    static ScriptReference* Data(ScriptReferenceArray& data) { return data.m_Entries.data(); }
    static void Resize(ScriptReferenceArray& data, size_t count, MemoryLabel)
    {
        // A temporary: it stays under its own label.
        data.m_Entries.resize_uninitialized(count);
    }
};

class ScriptingManager : public GlobalGameManager
{
public:
    explicit ScriptingManager(MemoryLabel label);
    ~ScriptingManager() override;

    // Appended operations, in slot order.
    // Rebuilds the native class ID -> managed class table from the class registry and the engine
    // assembly.
    virtual void RebuildClassTables();
    // Answers false in the player.
    virtual bool IsEditorScriptingManager() const { return false; }

    const ScriptReferenceSet& GetScripts() const { return m_Scripts; }
    ScriptReferenceSet& GetScripts() { return m_Scripts; }
    // The builder fills the set; a repeated reference is kept once.
    void AddScript(ScriptReference script) { m_Scripts.insert(script); }
    void ClearScripts() { m_Scripts.clear(); }

    const WellKnownManagedClasses& GetCommonClasses() const { return m_CommonClasses; }
    // Null for IDs outside the table and for classes that nothing managed stands for.
    ScriptingClassPtr GetManagedClassForClassID(int32_t classID) const;
    // The class ID a managed class stands for itself (not through a base); -1 for none. One binary
    // search over the sorted class table.
    int32_t ClassIDForManagedClass(ScriptingClassPtr klass) const;
    // A new zeroed instance without constructor; null for null.
    ScriptingObjectPtr CreateManagedInstance(ScriptingClassPtr klass) const;

    // The script-cache table; every operation runs under GetScriptCacheTableLock. The table holds
    // one reference to each listed cache.
    CodeScriptCache* FindScriptCache(int32_t keyHash) const;
    // Lists the cache (whose table reference the caller added) when its hash is free.
    void RegisterScriptCache(CodeScriptCache* cache);
    // Removes the entry of the hash when it is that cache; the caller drops the reference.
    void DropUnusedScriptCache(int32_t keyHash, CodeScriptCache* cache);
    size_t GetScriptCacheCount() const { return m_ScriptCaches.size(); }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The base classes store no fields; the script set is transferred by the derived manager.
        GlobalGameManager::Transfer(transfer);
    }

protected:
    // The script set through one transfer kind, as an array of references typed "set". Readers
    // replace the set (a field the stored data lacks leaves it as it was).
    template <class TransferFunction> void TransferScripts(TransferFunction& transfer, const char* name);

    ScriptReferenceSet m_Scripts;
    WellKnownManagedClasses m_CommonClasses;
    dynamic_array<ScriptingClassPtr> m_ClassIDToManagedClass;
    struct ManagedClassEntry
    {
        ScriptingClassPtr klass;
        int32_t classID;
    };
    // Ordered by class pointer, one entry per class (its lowest ID).
    dynamic_array<ManagedClassEntry> m_SortedClassTable;
    core::map<int32_t, CodeScriptCache*, kMemScriptManager> m_ScriptCaches;
};

template <class TransferFunction>
void ScriptingManager::TransferScripts(TransferFunction& transfer, const char* name)
{
    ScriptReferenceArray scripts;
    scripts.m_Entries.assign(m_Scripts.begin(), m_Scripts.end());
    transfer.Transfer(scripts, name);
    if constexpr (!TransferFunction::IsWriting())
    {
        // Readers and the remapper may have changed the entries; the set stays ordered by ID.
        m_Scripts.clear();
        m_Scripts.insert(scripts.m_Entries.begin(), scripts.m_Entries.end());
    }
}
