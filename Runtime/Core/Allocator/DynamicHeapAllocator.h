/*
 * Serves a request in stages: the front pool of the list chosen by size, then that list's other
 * pools, then a new pool, and last a block of its own from LLAlloc. Freeing and resizing first
 * find the owner, searching the pools' address ranges and then the large blocks. Allocate,
 * TryDeallocate and Reallocate take the one mutex on entry only when locking is on, and the list
 * helpers take it again inside, so its holder must be able to lock it repeatedly.
 */
#pragma once
// Pools managed by TLSF heaps, most recently successful pool first, plus separately obtained large
// blocks. The memory manager's fallback allocator is one, so it must work before anything else does:
// it allocates nothing but from its low-level allocator and logs only to the console.
#include <cstring>
#include <ctime>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/HeapBlockHeader.h"
#include "Runtime/Core/Allocator/LowLevelAllocator.h"
#include "Runtime/Core/Allocator/tlsf.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/ThreadId.h"

// LLAlloc must offer static Malloc and Free; pool memory, list nodes and large blocks all come
// from it. With locking off, allocating and freeing must stay on the main thread, because Contains
// and GetPtrSize skip the mutex there.
template <class LLAlloc> class DynamicHeapAllocator : public BaseAllocator
{
public:
    // Node of a circular list: the head's previous is the last pool, and a lone pool points to
    // itself both ways. The node is allocated apart from the memory it describes, so the two are
    // freed separately.
    struct PoolElement
    {
        PoolElement* previous;
        PoolElement* next;
        tlsf_t tlsfPool;
        void* memory;
        uint32_t size;
        uint32_t allocationCount;

        bool Contains(const void* block) const
        {
            const char* p = static_cast<const char*>(block);
            const char* start = static_cast<const char*>(memory);
            return p >= start && p < start + size;
        }
    };

    // Record of one large block. Callers hold userPointer, but LLAlloc::Free must be given
    // allocation, the address that Malloc returned.
    struct LargeAllocation
    {
        LargeAllocation* next;
        void* allocation;
        void* userPointer;
        uint64_t rawSize;
        uint64_t size;
    };

    // Seconds to wait after the i-th failed large-block request; a test may shorten it.
    typedef void (*SleepFunction)(double seconds);

    DynamicHeapAllocator(uint32_t poolSize, uint64_t splitSize, bool useLocking, void* lowLevelAllocator,
                         const char* name)
        : BaseAllocator(name), m_LowLevelAllocator(lowLevelAllocator), m_SplitSize(splitSize),
          m_SmallPools(nullptr), m_LargePools(nullptr), m_UseLocking(useLocking), m_PoolSize(poolSize),
          m_LargeAllocations(nullptr), m_Sleep(&DefaultSleep)
    {
    }

    ~DynamicHeapAllocator() override
    {
        ScopedMutexLock lock(m_Mutex);
        ReleasePools(m_SmallPools);
        ReleasePools(m_LargePools);
        while (m_LargeAllocations != nullptr)
        {
            LargeAllocation* large = m_LargeAllocations;
            m_LargeAllocations = large->next;
            LLAlloc::Free(large->allocation);
            LLAlloc::Free(large);
        }
    }

    void SetSleepFunction(SleepFunction sleep) { m_Sleep = sleep; }

    void* Allocate(uint64_t size, int32_t align) override
    {
        if (align <= 0)
            return nullptr;
        OptionalLock lock(*this, m_UseLocking);
        uint64_t adjusted = AdjustedSize(size, (uint64_t)align);
        if (adjusted == 0)
            return nullptr;
        // A reference to the list head, so that moving or adding a pool below is seen through it.
        // The adjusted size decides: with a split of 256, a request for 250 at alignment 16
        // becomes 256 and goes to the large pools.
        PoolElement*& pools = m_SplitSize > adjusted ? m_SmallPools : m_LargePools;

        void* block = nullptr;
        if (size < m_PoolSize && pools != nullptr)
            block = tlsf_allocate_aligned(pools->tlsfPool, (size_t)align, (size_t)adjusted);

        // Only requests below a quarter of the pool size may search further or open a pool. With 1
        // MB pools, a 300 KB request tries the front pool alone and then becomes a large
        // allocation, while a 100 KB one goes on through the list.
        if (block == nullptr && size < m_PoolSize / 4)
        {
            if (pools != nullptr)
            {
                // From the last pool to the first; the one that serves moves to the front.
                PoolElement* pool = pools->previous;
                for (;;)
                {
                    block = tlsf_allocate_aligned(pool->tlsfPool, (size_t)align, (size_t)adjusted);
                    if (block != nullptr)
                    {
                        MoveToFront(pools, pool);
                        break;
                    }
                    if (pool == pools)
                        break;
                    pool = pool->previous;
                }
            }
            if (block == nullptr && m_PoolSize > 2 * size)
                block = AllocateFromNewPool(pools, size, (size_t)align, (size_t)adjusted);
        }

        if (block != nullptr)
        {
            // The serving pool is at the front by now, whether it was there already, was moved or
            // is new, so the right count goes up.
            pools->allocationCount++;
            AddUsed(tlsf_block_bytes(block));
        }
        else
        {
            block = AllocateLarge(size, (uint64_t)align);
            if (block == nullptr)
                return nullptr;
        }
        AddCount(1);
        return block;
    }

    // Ignores a block that this allocator does not own. TryDeallocate must stay overridden here:
    // the base version calls Deallocate, and the two would call each other without end.
    void Deallocate(void* block) override { TryDeallocate(block); }

    bool TryDeallocate(void* block) override
    {
        if (block == nullptr)
            return true;
        OptionalLock lock(*this, m_UseLocking);
        PoolElement** list = nullptr;
        PoolElement* pool = FindPool(block, &list);
        if (pool != nullptr)
        {
            // The block's size must be read before tlsf_release gives the block up.
            SubtractFrom(m_UsedBytes, tlsf_block_bytes(block));
            AddCount(-1);
            pool->allocationCount--;
            tlsf_release(pool->tlsfPool, block);
            if (pool->allocationCount == 0)
            {
                // An empty pool goes back at once. Its heap is disposed of while its memory still
                // exists, and the node goes last because its fields are read until then.
                Unlink(*list, pool);
                tlsf_dispose(pool->tlsfPool);
                LLAlloc::Free(pool->memory);
                SubtractFrom(m_ReservedBytes, pool->size);
                LLAlloc::Free(pool);
            }
            return true;
        }
        LargeAllocation** link = &m_LargeAllocations;
        while (*link != nullptr && (*link)->userPointer != block)
            link = &(*link)->next;
        LargeAllocation* large = *link;
        if (large == nullptr)
            return false;
        // Undoes the bookkeeping of AllocateLarge, where reserved bytes hold only the requested
        // size and the rest is overhead. If 1000 bytes needed 1040 raw, this takes off 1000 used,
        // 1000 reserved and 40 overhead.
        SubtractFrom(m_UsedBytes, large->size);
        SubtractFrom(m_ReservedBytes, large->size);
        SubtractFrom(m_OverheadBytes, large->rawSize - large->size);
        AddCount(-1);
        *link = large->next;
        LLAlloc::Free(large->allocation);
        LLAlloc::Free(large);
        return true;
    }

    // Tries to resize within the pool, else allocates, copies and frees. If that fails it returns
    // null and the old block stays valid; null is also the result for size 0, but then the block
    // has been freed.
    void* Reallocate(void* block, uint64_t size, int32_t align) override
    {
        if (block == nullptr)
            return Allocate(size, align);
        if (size == 0)
        {
            Deallocate(block);
            return nullptr;
        }
        if (align <= 0)
            return nullptr;
        OptionalLock lock(*this, m_UseLocking);
        uint64_t oldSize;
        PoolElement* pool = FindPool(block, nullptr);
        if (pool != nullptr)
        {
            oldSize = tlsf_block_bytes(block);
            uint64_t request = AlignUp(size, (uint64_t)align);
            void* resized = tlsf_resize(pool->tlsfPool, block, (size_t)align, (size_t)request);
            if (resized != nullptr)
            {
                // Subtracting first keeps the peak right: growing from 100 to 150 bytes must not
                // count as 250 in use.
                SubtractFrom(m_UsedBytes, oldSize);
                AddUsed(tlsf_block_bytes(resized));
                return resized;
            }
        }
        else
        {
            LargeAllocation* large = FindLarge(block);
            if (large == nullptr)
                return nullptr; // not ours: its size is unknown, so it cannot be moved safely
            oldSize = large->size;
        }
        // The new size picks the list afresh, so a block may move between small pools, large pools
        // and an allocation of its own.
        void* moved = Allocate(size, align);
        if (moved == nullptr)
            return nullptr;
        memcpy(moved, block, oldSize < size ? oldSize : size);
        TryDeallocate(block);
        return moved;
    }

    bool Contains(const void* block) const override
    {
        // Even with locking off, a thread other than the main one must lock, as the main thread
        // may be relinking the pools.
        OptionalLock lock(*this, m_UseLocking || !CurrentThreadIsMainThread());
        return FindPool(block, nullptr) != nullptr || FindLarge(block) != nullptr;
    }

    // For a pool block this is the heap's block size, which can exceed the size asked for. Any
    // other pointer is taken for a large block and its header is read, so the block must come from
    // this allocator.
    uint64_t GetPtrSize(const void* block) const override
    {
        OptionalLock lock(*this, m_UseLocking || !CurrentThreadIsMainThread());
        if (FindPool(block, nullptr) != nullptr)
            return tlsf_block_bytes(block);
        return HeapBlockHeader::GetSize(block);
    }

    bool CheckIntegrity() override
    {
        ScopedMutexLock lock(m_Mutex);
        CheckPools(m_SmallPools);
        CheckPools(m_LargePools);
        return true;
    }

    // For tests and diagnostics: pools of the two lists, front first.
    const PoolElement* GetSmallPools() const { return m_SmallPools; }
    const PoolElement* GetLargePools() const { return m_LargePools; }
    int32_t GetPoolCount() const { return CountPools(m_SmallPools) + CountPools(m_LargePools); }
    int32_t GetLargeAllocationCount() const
    {
        int32_t count = 0;
        for (LargeAllocation* large = m_LargeAllocations; large != nullptr; large = large->next)
            ++count;
        return count;
    }

private:
    class OptionalLock
    {
    public:
        OptionalLock(const DynamicHeapAllocator& owner, bool lock) : m_Mutex(lock ? &owner.m_Mutex : nullptr)
        {
            if (m_Mutex)
                m_Mutex->Lock();
        }
        ~OptionalLock()
        {
            if (m_Mutex)
                m_Mutex->Unlock();
        }
        OptionalLock(const OptionalLock&) = delete;
        OptionalLock& operator=(const OptionalLock&) = delete;

    private:
        Mutex* m_Mutex;
    };

    static void DefaultSleep(double seconds)
    {
        timespec ts{(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
        nanosleep(&ts, nullptr);
    }

    // The size asked of a TLSF heap: a multiple of the alignment, then of the granularity of its size
    // class, so that any free block of the class found fits. 0 when the size cannot be served.
    static uint64_t AdjustedSize(uint64_t size, uint64_t align)
    {
        // Refusing sizes from 2^62 up leaves room for the rounding below to stay within 64 bits.
        if ((size >> 62) != 0)
            return 0;
        uint64_t adjusted = AlignUp(size, align);
        // Gives 32 steps per power of two. 5000 bytes at alignment 16 become 5008, whose step is 1
        // << (12 - 5) = 128, giving 5120. Size 0 stays 0, so Allocate returns null for it.
        if (adjusted > 32)
            adjusted = AlignUp(adjusted, (uint64_t)1 << (FloorLog2(adjusted) - 5));
        return adjusted;
    }

    void* AllocateFromNewPool(PoolElement*& pools, uint64_t size, size_t align, size_t adjusted)
    {
        uint64_t trySize = m_PoolSize;
        void* memory = LLAlloc::Malloc((size_t)trySize);
        // Settles for a smaller pool when memory is short, but not for one of twice the request or
        // less. For 100,000 bytes, a pool of 1,048,576 is retried at 524,288 and 262,144, then
        // given up.
        while (memory == nullptr && trySize / 2 > 2 * size)
        {
            trySize /= 2;
            memory = LLAlloc::Malloc((size_t)trySize);
        }
        if (memory == nullptr)
            return nullptr;
        tlsf_t heap = tlsf_create(memory, (size_t)trySize);
        PoolElement* pool = heap ? static_cast<PoolElement*>(LLAlloc::Malloc(sizeof(PoolElement))) : nullptr;
        if (pool == nullptr)
        {
            LLAlloc::Free(memory);
            return nullptr;
        }
        AddTo(m_ReservedBytes, trySize);
        pool->tlsfPool = heap;
        pool->memory = memory;
        pool->size = (uint32_t)trySize;
        pool->allocationCount = 0;
        {
            // Taken even when locking is off, to keep the pool lists consistent for Contains and
            // GetPtrSize on other threads.
            ScopedMutexLock listLock(m_Mutex);
            PushFront(pools, pool);
        }
        return tlsf_allocate_aligned(heap, align, adjusted);
    }

    void* AllocateLarge(uint64_t size, uint64_t align)
    {
        uint64_t rawSize = HeapBlockHeader::RawSize(size, align);
        if (rawSize == 0)
            return nullptr;
        void* raw = nullptr;
        // Five tries with growing pauses of 0.05, 0.1, 0.15 and 0.2 seconds, half a second in all,
        // during which memory may be freed elsewhere.
        for (int attempt = 1; attempt <= 5; ++attempt)
        {
            raw = LLAlloc::Malloc((size_t)rawSize);
            if (raw != nullptr)
                break;
            if (attempt < 5)
            {
                PrintToConsole(
                    "DynamicHeapAllocator allocation probe %d failed - Could not get memory for large "
                    "allocation %llu.\n",
                    attempt, (unsigned long long)size);
                m_Sleep(attempt * 0.05);
            }
            else
            {
                PrintToConsole(
                    "DynamicHeapAllocator out of memory - Could not get memory for large allocation %llu!\n",
                    (unsigned long long)size);
                return nullptr;
            }
        }
        LargeAllocation* large = static_cast<LargeAllocation*>(LLAlloc::Malloc(sizeof(LargeAllocation)));
        if (large == nullptr)
        {
            LLAlloc::Free(raw);
            return nullptr;
        }
        large->allocation = raw;
        large->rawSize = rawSize;
        large->size = size;
        AddTo(m_ReservedBytes, size);
        {
            ScopedMutexLock listLock(m_Mutex);
            large->next = m_LargeAllocations;
            m_LargeAllocations = large;
        }
        large->userPointer = HeapBlockHeader::Write(raw, size, align);
        AddUsed(size);
        AddTo(m_OverheadBytes, rawSize - size);
        return large->userPointer;
    }

    // The ring has no null end, hence the loop back to the head. listOut, if given, receives the
    // address of the head field itself, so the caller can unlink from the right list.
    PoolElement* FindPool(const void* block, PoolElement*** listOut) const
    {
        PoolElement* const* lists[2] = {&m_SmallPools, &m_LargePools};
        for (PoolElement* const* list : lists)
        {
            PoolElement* head = *list;
            if (head == nullptr)
                continue;
            PoolElement* pool = head;
            do
            {
                if (pool->Contains(block))
                {
                    if (listOut)
                        *listOut = const_cast<PoolElement**>(list);
                    return pool;
                }
                pool = pool->next;
            } while (pool != head);
        }
        return nullptr;
    }

    // Matches only the exact pointer handed out, unlike PoolElement::Contains, which accepts any
    // address in the pool's range.
    LargeAllocation* FindLarge(const void* block) const
    {
        for (LargeAllocation* large = m_LargeAllocations; large != nullptr; large = large->next)
            if (large->userPointer == block)
                return large;
        return nullptr;
    }

    void PushFront(PoolElement*& head, PoolElement* pool)
    {
        if (head == nullptr)
        {
            pool->previous = pool;
            pool->next = pool;
        }
        else
        {
            pool->next = head;
            pool->previous = head->previous;
            head->previous->next = pool;
            head->previous = pool;
        }
        head = pool;
    }

    // The pool's own links are left as they were; PushFront overwrites them when the pool is put
    // back.
    void Unlink(PoolElement*& head, PoolElement* pool)
    {
        ScopedMutexLock listLock(m_Mutex);
        if (pool->next == pool)
        {
            head = nullptr;
            return;
        }
        pool->previous->next = pool->next;
        pool->next->previous = pool->previous;
        if (head == pool)
            head = pool->next;
    }

    void MoveToFront(PoolElement*& head, PoolElement* pool)
    {
        if (head == pool)
            return;
        // Held across both steps, as between them the pool is in no list.
        ScopedMutexLock listLock(m_Mutex);
        Unlink(head, pool);
        PushFront(head, pool);
    }

    void ReleasePools(PoolElement*& head)
    {
        while (head != nullptr)
        {
            PoolElement* pool = head;
            Unlink(head, pool);
            tlsf_dispose(pool->tlsfPool);
            LLAlloc::Free(pool->memory);
            LLAlloc::Free(pool);
        }
    }

    static void CheckPools(PoolElement* head)
    {
        if (head == nullptr)
            return;
        PoolElement* pool = head;
        do
        {
            tlsf_verify(pool->tlsfPool);
            tlsf_walk_blocks(pool->tlsfPool, &IgnoreBlock, nullptr);
            pool = pool->next;
        } while (pool != head);
    }
    static void IgnoreBlock(void*, size_t, bool, void*) {}

    static int32_t CountPools(const PoolElement* head)
    {
        if (head == nullptr)
            return 0;
        int32_t count = 0;
        const PoolElement* pool = head;
        do
        {
            ++count;
            pool = pool->next;
        } while (pool != head);
        return count;
    }

    void* m_LowLevelAllocator;
    uint64_t m_SplitSize;
    PoolElement* m_SmallPools;
    PoolElement* m_LargePools;
    mutable Mutex m_Mutex;
    bool m_UseLocking;
    uint64_t m_PoolSize;
    LargeAllocation* m_LargeAllocations;
    SleepFunction m_Sleep;
};

extern template class DynamicHeapAllocator<LowLevelAllocator>;
