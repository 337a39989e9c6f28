#pragma once
// Fixed-size elements handed out from large blocks ("bubbles") through an intrusive free list, for
// objects that are created and destroyed often. A pool's memory only grows: bubbles go back to the
// allocator in the destructor alone. A pool made thread-safe takes a lock around every allocation
// and release; any other pool is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <new>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Threads/Mutex.h"

class MemoryPool
{
public:
    // Elements are at least 8 bytes (each free one holds the next pointer); the bubble size is rounded
    // up to a multiple of 4096 and to at least one element. The name is kept as given (a literal, or
    // text that outlives the pool); null reads as "".
    MemoryPool(bool threadSafe, const char* name, int32_t elementSize, int32_t bubbleSize, MemoryLabel label,
               int32_t alignment = 16);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // An element, or null (logged) when size exceeds the element size or no bubble could be added.
    void* Allocate(size_t size);
    void* AllocateElement() { return Allocate((size_t)m_ElementSize); }
    // Pushes the element back on the front of the free list: last freed, first reused. Null is ignored.
    void Deallocate(void* element);

    int32_t GetElementSize() const { return m_ElementSize; }
    int32_t GetBubbleSize() const { return m_BubbleSize; }
    int32_t GetElementsPerBubble() const { return m_ElementsPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }
    MemoryLabel GetMemoryLabel() const { return m_Label; }
    const char* GetName() const { return m_Name; }
    bool IsThreadSafe() const { return m_ThreadSafe; }

private:
    void* AllocateUnlocked(size_t size);
    void DeallocateUnlocked(void* element);
    void AddBubble();

    int32_t m_ElementSize;
    int32_t m_BubbleSize;
    int32_t m_ElementsPerBubble;
    dynamic_array<void*> m_Bubbles;
    void* m_FreeList;
    bool m_MayGrow;
    int32_t m_Alignment;
    MemoryLabel m_Label;
    const char* m_Name;
    bool m_ThreadSafe;
    Mutex m_Mutex;
};

// Adds a pool to the process-wide list (label PoolAlloc). The list's clean-up in the shut-down pass
// destroys every registered pool, so a registered pool must have been allocated with label PoolAlloc
// (VexelNew<MemoryPool>(kMemPoolAlloc, ...)) and is owned by the list from then on.
void RegisterMemoryPool(MemoryPool* pool);

// The registered list's life, run by the start-up and shut-down passes; tests may call them directly.
void InitializeRegisteredMemoryPools();
void CleanupRegisteredMemoryPools();
size_t GetRegisteredMemoryPoolCount();
// The first registered pool of that name, or null.
MemoryPool* FindRegisteredMemoryPool(const char* name);

// A node container's allocator over one pool: single elements that fit come from the pool's free
// list, so a set that keeps erasing and inserting allocates nothing once the pool holds its peak.
// Anything else (arrays, larger types) goes to the pool's label. The pool outlives the container.
template <class T> class memory_pool_allocator
{
public:
    using value_type = T;

    explicit memory_pool_allocator(MemoryPool* pool) noexcept : m_Pool(pool) {}
    template <class U>
    memory_pool_allocator(const memory_pool_allocator<U>& other) noexcept : m_Pool(other.m_Pool)
    {
    }

    T* allocate(std::size_t n)
    {
        void* p = FitsPool(n) ? m_Pool->AllocateElement()
                              : AllocateWithLabel(n * sizeof(T), alignof(T) > 16 ? (int)alignof(T) : 16,
                                                  m_Pool->GetMemoryLabel(), 0, "", __LINE__);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (FitsPool(n))
            m_Pool->Deallocate(p);
        else
            FreeWithLabel(p, m_Pool->GetMemoryLabel());
    }

    template <class U> bool operator==(const memory_pool_allocator<U>& o) const noexcept
    {
        return m_Pool == o.m_Pool;
    }
    template <class U> bool operator!=(const memory_pool_allocator<U>& o) const noexcept
    {
        return m_Pool != o.m_Pool;
    }

private:
    template <class U> friend class memory_pool_allocator;
    bool FitsPool(std::size_t n) const
    {
        return n == 1 && sizeof(T) <= (std::size_t)m_Pool->GetElementSize() && alignof(T) <= 16;
    }
    MemoryPool* m_Pool;
};
