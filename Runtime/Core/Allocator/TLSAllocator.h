#pragma once
// Routes to the calling thread's own allocator (its temporary stack), found through a thread-specific
// key. Each instance has a key of its own, so a manager built by a test does not disturb the
// process's threads; the instance count is still checked because engine code expects one.
#include <atomic>
#include <pthread.h>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocatorCache.h"
#include "Runtime/Core/Threads/Mutex.h"

class MemoryManager;


template <class T> class TLSAllocator : public BaseAllocator
{
public:
    static constexpr int32_t kMaxThreads = 128;

    // `manager` provides the job allocator that Contains asks as well; null means the process's one.
    explicit TLSAllocator(const char* name, MemoryManager* manager = nullptr);
    ~TLSAllocator() override;

    // Here, with the stack's own fast paths, so that the memory manager's calls inline down to them.
    void* Allocate(uint64_t size, int32_t align) override
    {
        T* allocator = GetCurrentAllocator();
        return allocator ? allocator->T::Allocate(size, align) : nullptr;
    }
    void* AllocateWithOptions(uint64_t size, int32_t align, int32_t options) override
    {
        T* allocator = GetCurrentAllocator();
        return allocator ? allocator->T::AllocateWithOptions(size, align, options) : nullptr;
    }
    void* Reallocate(void* block, uint64_t size, int32_t align) override;
    void Deallocate(void* block) override { TryDeallocate(block); }
    bool TryDeallocate(void* block) override
    {
        T* allocator = GetCurrentAllocator();
        return allocator ? allocator->T::TryDeallocate(block) : false;
    }
    bool Contains(const void* block) const override;
    uint64_t GetPtrSize(const void* block) const override;
    bool IsAssigned() const override { return GetCurrentAllocator() != nullptr; }

    uint64_t GetUsedBytes() const override;
    uint64_t GetReservedBytes() const override;
    uint64_t GetOverheadBytes() const override;

    // Binds `threadAllocator` (a T) to the calling thread; it belongs to this allocator from then on.
    void ThreadInitialize(BaseAllocator* threadAllocator) override;
    // Unbinds and destroys the calling thread's allocator.
    void ThreadCleanup() override;
    void FrameMaintenance(bool cleanup) override;

    T* GetCurrentAllocator() const
    {
        TLSAllocatorCache& cache = gTLSAllocatorCache;
        if (cache.allocatorIdentifier == m_AllocatorIdentifier)
            return static_cast<T*>(cache.threadAllocator);
        if (cache.allocatorIdentifier == ~m_AllocatorIdentifier)
            return nullptr;
        T* allocator = m_KeyValid ? static_cast<T*>(pthread_getspecific(m_Key)) : nullptr;
        cache = {allocator != nullptr ? m_AllocatorIdentifier : ~m_AllocatorIdentifier, allocator};
        return allocator;
    }
    int32_t GetListedThreadCount() const;
    // Whether the block lies in the buffer of any listed thread's stack, the calling thread's or
    // another's; for the owner search only (it takes the table lock).
    bool AnyThreadStackHolds(const void* block) const;

private:
    MemoryManager& Manager() const;

    T* m_ThreadTable[kMaxThreads];
    pthread_key_t m_Key;
    bool m_KeyValid;
    mutable Mutex m_TableMutex;
    MemoryManager* m_Manager;
};

class StackAllocator;
extern template class TLSAllocator<StackAllocator>;
