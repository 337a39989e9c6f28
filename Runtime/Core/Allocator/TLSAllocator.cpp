/*
 * Gives each thread its own T behind one allocator object. A call finds the calling thread's T
 * through the thread-local cache, or else the pthread key, and forwards to it without a lock. A
 * table under a mutex lists the bound allocators for the sums and the owner search, which look
 * across threads. ThreadInitialize must run on a thread before it can allocate, and ThreadCleanup
 * on that same thread destroys its allocator.
 */
#include "Runtime/Core/Allocator/TLSAllocator.h"

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Logging/LogAssert.h"

// Identifier 0 matches neither an instance's identifier nor its complement, so a thread's first
// lookup goes to the key.
constinit thread_local TLSAllocatorCache gTLSAllocatorCache = {0, nullptr};
constinit std::atomic<int32_t> gProcessThreadTempAllocatorIdentifier{kNoThreadTempAllocator};

namespace
{
std::atomic<int32_t> gTLSAllocatorInstances{0};
}

template <class T>
TLSAllocator<T>::TLSAllocator(const char* name, MemoryManager* manager)
    : BaseAllocator(name), m_KeyValid(false), m_Manager(manager)
{
    if (gTLSAllocatorInstances.fetch_add(1) != 0)
        ReportLogMessage("Only one instance of the TLS allocator is allowed because of TLS implementation", 0,
                         "", __LINE__, kLogModeError, 0, 0, nullptr);
    for (T*& entry : m_ThreadTable)
        entry = nullptr;
    // No key destructor is registered: a thread's allocator is destroyed only through
    // ThreadCleanup. Without a valid key, lookups find nothing and allocations return null.
    m_KeyValid = pthread_key_create(&m_Key, nullptr) == 0;
}

template <class T> TLSAllocator<T>::~TLSAllocator()
{
    if (m_KeyValid)
        pthread_key_delete(m_Key);
    gTLSAllocatorInstances.fetch_sub(1);
}

template <class T> MemoryManager& TLSAllocator<T>::Manager() const
{
    return m_Manager ? *m_Manager : MemoryManager::Get();
}

template <class T> void* TLSAllocator<T>::Reallocate(void* block, uint64_t size, int32_t align)
{
    T* allocator = GetCurrentAllocator();
    return allocator ? allocator->T::Reallocate(block, size, align) : nullptr;
}

template <class T> bool TLSAllocator<T>::Contains(const void* block) const
{
    T* allocator = GetCurrentAllocator();
    if (allocator == nullptr)
        return false;
    if (allocator->ContainsInStack(block))
        return true;
    // A full stack spills into the job allocator, so a block outside the buffer may still be this
    // thread's.
    BaseAllocator* jobs = Manager().GetAllocator(kMemTempJobAlloc);
    return jobs != nullptr && jobs->Contains(block);
}

template <class T> uint64_t TLSAllocator<T>::GetPtrSize(const void* block) const
{
    T* allocator = GetCurrentAllocator();
    return allocator ? allocator->GetPtrSize(block) : 0;
}

// The sums walk the table under its lock so that no thread's allocator is destroyed mid-read.
template <class T> uint64_t TLSAllocator<T>::GetUsedBytes() const
{
    ScopedMutexLock lock(m_TableMutex);
    uint64_t total = 0;
    for (T* entry : m_ThreadTable)
        if (entry)
            total += entry->GetUsedBytes();
    return total;
}

template <class T> uint64_t TLSAllocator<T>::GetReservedBytes() const
{
    ScopedMutexLock lock(m_TableMutex);
    uint64_t total = 0;
    for (T* entry : m_ThreadTable)
        if (entry)
            total += entry->GetReservedBytes();
    return total;
}

template <class T> uint64_t TLSAllocator<T>::GetOverheadBytes() const
{
    ScopedMutexLock lock(m_TableMutex);
    uint64_t total = 0;
    for (T* entry : m_ThreadTable)
        if (entry)
            total += entry->GetOverheadBytes();
    return total;
}

template <class T> int32_t TLSAllocator<T>::GetListedThreadCount() const
{
    ScopedMutexLock lock(m_TableMutex);
    int32_t count = 0;
    for (T* entry : m_ThreadTable)
        if (entry)
            ++count;
    return count;
}

template <class T> bool TLSAllocator<T>::AnyThreadStackHolds(const void* block) const
{
    // Under the lock no listed allocator can be destroyed while its buffer is looked at.
    ScopedMutexLock lock(m_TableMutex);
    for (T* entry : m_ThreadTable)
        if (entry && entry->BufferHolds(block))
            return true;
    return false;
}

template <class T> void TLSAllocator<T>::ThreadInitialize(BaseAllocator* threadAllocator)
{
    if (!m_KeyValid || threadAllocator == nullptr)
        return;
    T* allocator = static_cast<T*>(threadAllocator);
    pthread_setspecific(m_Key, allocator);
    // Replaces a complement cached by an earlier lookup: with identifier 3, a cached -4 would keep
    // GetCurrentAllocator returning null without asking the key.
    gTLSAllocatorCache = {m_AllocatorIdentifier, allocator};
    ScopedMutexLock lock(m_TableMutex);
    // Takes the first free slot. With all 128 in use the thread still has its allocator, but the
    // sums and the owner search do not see it.
    for (T*& entry : m_ThreadTable)
    {
        if (entry == nullptr)
        {
            entry = allocator;
            break;
        }
    }
}

template <class T> void TLSAllocator<T>::ThreadCleanup()
{
    T* allocator = GetCurrentAllocator();
    if (allocator == nullptr)
        return;
    // Unbinding comes before destruction, so that later lookups on this thread give null.
    pthread_setspecific(m_Key, nullptr);
    gTLSAllocatorCache = {~m_AllocatorIdentifier, nullptr};
    {
        // Once the slot is cleared under the lock, no walk of the table can still be reading the
        // allocator.
        ScopedMutexLock lock(m_TableMutex);
        for (T*& entry : m_ThreadTable)
        {
            if (entry == allocator)
            {
                entry = nullptr;
                break;
            }
        }
    }
    // The destructor is called by hand because the storage goes back to the manager under the
    // label kMemManager.
    allocator->~T();
    Manager().Deallocate(allocator, kMemManager);
}

template <class T> void TLSAllocator<T>::FrameMaintenance(bool cleanup)
{
    T* allocator = GetCurrentAllocator();
    if (allocator)
        allocator->FrameMaintenance(cleanup);
}

// The member bodies are only in this file, so another T needs its own line here.
template class TLSAllocator<StackAllocator>;
