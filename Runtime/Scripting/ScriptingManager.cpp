/*
 * Keeps the lookups between native class IDs and managed classes, and the list of script caches by
 * key hash. RebuildClassTables fills both class tables from one walk over the registry; before it
 * runs, lookups by ID give null and lookups by class give -1. The cache list is separate, is
 * shared under its own lock, and links both ways: the manager lists a cache and the cache points
 * back to the manager.
 */
#include "Runtime/Scripting/ScriptingManager.h"

#include <algorithm>
#include <functional>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The engine namespaces a native class's managed counterpart may live in, in search order.
const char* const kEngineNamespaces[] = {"VexelEngine", "VexelEngine.Audio",
                                         "VexelEngine.Experimental.Director"};

// The managed class of the engine assembly named like the native class, when it is an engine
// object class.
ScriptingClassPtr FindEngineManagedClass(int32_t classID, ScriptingClassPtr managedObject)
{
    if (managedObject == nullptr)
        return nullptr;
    const char* name = ClassIDToString(classID);
    if (name[0] == '\0')
        return nullptr;
    for (const char* nameSpace : kEngineNamespaces)
    {
        ScriptingClassPtr klass = GetManagedClass("VexelEngine.dll", nameSpace, name);
        // The first namespace that has the name decides. If that class is not an engine object,
        // the answer is null and later namespaces are not tried.
        if (klass != nullptr)
            return Scripting::IsSubclassOf(klass, managedObject) ? klass : nullptr;
    }
    return nullptr;
}
} // namespace

ScriptingManager::ScriptingManager(MemoryLabel label)
    : GlobalGameManager(label), m_ClassIDToManagedClass(kMemScriptManager),
      m_SortedClassTable(kMemScriptManager)
{
}

ScriptingManager::~ScriptingManager()
{
    m_SortedClassTable.clear_dealloc();
    {
        // The table's references go with it; holders keep their caches.
        ScopedMutexLock lock(GetScriptCacheTableLock());
        core::map<int32_t, CodeScriptCache*, kMemScriptManager> caches;
        caches.swap(m_ScriptCaches);
        for (auto& entry : caches)
        {
            // Cleared before the reference is dropped, so a cache that other holders keep alive
            // does not point back to a destroyed manager. fetch_sub returns the count before the
            // subtraction, so 1 means the table held the last reference.
            entry.second->m_ListedIn = nullptr;
            if (entry.second->m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
                VexelDelete(entry.second, kMemScriptManager);
        }
    }
    m_ClassIDToManagedClass.clear_dealloc();
    m_Scripts.clear();
}

void ScriptingManager::RebuildClassTables()
{
    dynamic_array<int32_t> classIDs(kMemTempAlloc);
    FindAllDerivedClasses(ClassID::Object, classIDs, false);
    // Indexed directly by ID, so the last and highest ID sets the size: a list ending in 320 needs
    // 321 slots. IDs without a class keep the null they start with.
    const size_t count = classIDs.empty() ? 1 : (size_t)classIDs.back() + 1;
    m_ClassIDToManagedClass.clear();
    m_ClassIDToManagedClass.resize_initialized(count, nullptr);

    m_SortedClassTable.clear();

    const ScriptingClassPtr managedObject = GetManagedClass("VexelEngine.dll", "VexelEngine", "Object");
    // Ascending IDs: a base class (lower ID or not) is looked up on its own when needed.
    for (int32_t classID : classIDs)
    {
        ScriptingClassPtr own = FindEngineManagedClass(classID, managedObject);
        ScriptingClassPtr klass = own;
        // Climbs to the nearest base that has a managed class. If 30 has none and its base 20 has
        // K, slot 30 gets K. Object itself is tried last, and a missing or self-referring base
        // ends the climb.
        for (int32_t base = classID; klass == nullptr && base != ClassID::Object;)
        {
            const int32_t next = GetBaseClassID(base);
            if (next == base || next < 0)
                break;
            base = next;
            klass = FindEngineManagedClass(base, managedObject);
        }
        m_ClassIDToManagedClass[(size_t)classID] = klass;
        // Only a class's own match is listed, never an inherited one. In the example above K is
        // paired with 20 alone, so the reverse lookup does not answer 30.
        if (own != nullptr)
            m_SortedClassTable.push_back({own, classID});
    }
    // Stable: of several IDs sharing a class the lowest stays first, and is kept.
    std::stable_sort(m_SortedClassTable.begin(), m_SortedClassTable.end(),
                     [](const ManagedClassEntry& a, const ManagedClassEntry& b)
                     { return std::less<ScriptingClassPtr>()(a.klass, b.klass); });
    // Needs the sort before it, as only neighbours are compared: (A,4), (A,9), (B,2) becomes
    // (A,4), (B,2).
    auto last = std::unique(m_SortedClassTable.begin(), m_SortedClassTable.end(),
                            [](const ManagedClassEntry& a, const ManagedClassEntry& b)
                            { return a.klass == b.klass; });
    m_SortedClassTable.resize_uninitialized((size_t)(last - m_SortedClassTable.begin()));
}

int32_t ScriptingManager::ClassIDForManagedClass(ScriptingClassPtr klass) const
{
    // Must use the same ordering as the sort in RebuildClassTables, or the binary search would
    // miss entries. The result is the first entry not below the class, so equality is still
    // tested.
    auto it = std::lower_bound(m_SortedClassTable.begin(), m_SortedClassTable.end(), klass,
                               [](const ManagedClassEntry& entry, ScriptingClassPtr value)
                               { return std::less<ScriptingClassPtr>()(entry.klass, value); });
    return it != m_SortedClassTable.end() && it->klass == klass ? it->classID : -1;
}

ScriptingObjectPtr ScriptingManager::CreateManagedInstance(ScriptingClassPtr klass) const
{
    return klass != nullptr ? Scripting::NewObject(klass) : nullptr;
}

// Adds no reference for the caller, who must take one before releasing the table lock if the cache
// is to be kept.
CodeScriptCache* ScriptingManager::FindScriptCache(int32_t keyHash) const
{
    auto it = m_ScriptCaches.find(keyHash);
    return it != m_ScriptCaches.end() ? it->second : nullptr;
}

void ScriptingManager::RegisterScriptCache(CodeScriptCache* cache)
{
    auto it = m_ScriptCaches.find((int32_t)cache->GetKeyHash());
    // The first cache listed under a hash stays. The newcomer is then left unlisted, and its
    // m_ListedIn is not touched.
    if (it != m_ScriptCaches.end() && it->second != nullptr)
        return;
    m_ScriptCaches[(int32_t)cache->GetKeyHash()] = cache;
    cache->m_ListedIn = this;
}

void ScriptingManager::DropUnusedScriptCache(int32_t keyHash, CodeScriptCache* cache)
{
    auto it = m_ScriptCaches.find(keyHash);
    // Compares the pointer as well as the hash, so a cache that lost its place to another with the
    // same hash cannot remove that other's entry.
    if (it == m_ScriptCaches.end() || it->second != cache)
        return;
    m_ScriptCaches.erase(it);
    cache->m_ListedIn = nullptr;
}

ScriptingClassPtr ScriptingManager::GetManagedClassForClassID(int32_t classID) const
{
    // Accepts the -1 that ClassIDForManagedClass gives for no match, and answers null for it.
    if (classID < 0 || (size_t)classID >= m_ClassIDToManagedClass.size())
        return nullptr;
    return m_ClassIDToManagedClass[(size_t)classID];
}
