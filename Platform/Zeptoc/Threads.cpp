/*
 * Tracks which native threads are attached to the runtime and creates the root domain on first
 * demand. The registry owns the thread records and guards its list and domain with one lock, while
 * each thread caches its own record in a thread-local next to the epoch it attached in. A cached
 * record counts only while that epoch equals the registry's, so looking up the current thread
 * takes no lock.
 */
#include "Platform/Zeptoc/Threads.h"

#include <algorithm>
#include <atomic>

#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace zeptoc
{
namespace
{
struct ThreadRegistry
{
    Mutex m_Lock;
    Domain* m_RootDomain = nullptr;
    core::string m_RootDomainName = "ZEPTOC Root Domain";
    dynamic_array<RuntimeThread*> m_Threads{kMemManaged};
    // Bumped by DetachAllThreads so that records of earlier runs are not trusted.
    std::atomic<uint64_t> m_Epoch{1};
};

// Allocated on first use and not deleted here, so it outlives static destruction.
ThreadRegistry& GetRegistry()
{
    static ThreadRegistry* registry = VexelNew<ThreadRegistry>(kMemManaged);
    return *registry;
}

thread_local RuntimeThread* tCurrent = nullptr;
// Zero never matches a fresh registry, whose epoch starts at 1, so an unattached thread reads as
// having no record.
thread_local uint64_t tEpoch = 0;
} // namespace

void SetRootDomainName(const char* name)
{
    ThreadRegistry& registry = GetRegistry();
    ScopedMutexLock lock(registry.m_Lock);
    registry.m_RootDomainName = name != nullptr ? name : "";
    // A domain that already exists is renamed too; otherwise GetRootDomain picks up the stored
    // name on creation.
    if (registry.m_RootDomain != nullptr)
        registry.m_RootDomain->m_Name = registry.m_RootDomainName;
}

Domain* GetRootDomain()
{
    ThreadRegistry& registry = GetRegistry();
    ScopedMutexLock lock(registry.m_Lock);
    if (registry.m_RootDomain == nullptr)
    {
        registry.m_RootDomain = VexelNew<Domain>(kMemManaged);
        registry.m_RootDomain->m_Name = registry.m_RootDomainName;
    }
    return registry.m_RootDomain;
}

RuntimeThread* GetCurrentThread()
{
    // Only this thread writes its own record pointer; the epoch tells whether it is still valid.
    return tEpoch == GetRegistry().m_Epoch.load(std::memory_order_acquire) ? tCurrent : nullptr;
}

RuntimeThread* AttachThread(Domain* domain)
{
    ThreadRegistry& registry = GetRegistry();
    ScopedMutexLock lock(registry.m_Lock);
    // A repeated attach returns the existing record and ignores the domain argument. A thread
    // attached in epoch 1 gets a new record once DetachAllThreads has moved the epoch to 2.
    if (tCurrent != nullptr && tEpoch == registry.m_Epoch)
        return tCurrent;
    RuntimeThread* thread = VexelNew<RuntimeThread>(kMemManaged);
    thread->m_ThreadId = pthread_self();
    thread->m_Domain = domain;
    registry.m_Threads.push_back(thread);
    tCurrent = thread;
    tEpoch = registry.m_Epoch;
    return thread;
}

bool DetachThread(RuntimeThread* thread)
{
    ThreadRegistry& registry = GetRegistry();
    {
        ScopedMutexLock lock(registry.m_Lock);
        // The pointer is only compared, not dereferenced, so a stale record is refused without
        // being read.
        if (thread == nullptr || thread != tCurrent || tEpoch != registry.m_Epoch)
        {
            ReportLogMessage("Zeptoc: a thread can only detach itself", 0, "", __LINE__, kLogModeError, 0, 0,
                             nullptr);
            return false;
        }
        auto it = std::find(registry.m_Threads.begin(), registry.m_Threads.end(), thread);
        if (it != registry.m_Threads.end())
            registry.m_Threads.erase(it, it + 1);
        tCurrent = nullptr;
        VexelDelete(thread, kMemManaged);
    }
    // Runs after the inner block has released m_Lock.
    ReleaseAllTransients();
    return true;
}

int32_t GetAttachedThreadCount()
{
    ThreadRegistry& registry = GetRegistry();
    ScopedMutexLock lock(registry.m_Lock);
    return (int32_t)registry.m_Threads.size();
}

void DetachAllThreads()
{
    ThreadRegistry& registry = GetRegistry();
    ScopedMutexLock lock(registry.m_Lock);
    for (RuntimeThread* thread : registry.m_Threads)
        VexelDelete(thread, kMemManaged);
    registry.m_Threads.clear();
    // Other threads' thread-locals are out of reach here; the epoch bump below invalidates them
    // instead.
    tCurrent = nullptr;
    registry.m_Epoch.fetch_add(1, std::memory_order_acq_rel);
}
} // namespace zeptoc
