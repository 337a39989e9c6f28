#pragma once
// The interface behind every memory label, with the counters that the memory overview prints.
#include <atomic>
#include <cstdint>

class BaseAllocator
{
public:
    explicit BaseAllocator(const char* name);
    virtual ~BaseAllocator() {}
    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    // Allocators that are ever deleted go back under the label that operator new uses.
    static void operator delete(void* block) noexcept;

    virtual void* Allocate(uint64_t size, int32_t align) = 0;
    // Allocate with the memory manager's options (bit 0: null without the out-of-memory report); only
    // the temporary allocators, whose overflow goes back through the manager, have a use for them.
    virtual void* AllocateWithOptions(uint64_t size, int32_t align, int32_t options)
    {
        (void)options;
        return Allocate(size, align);
    }
    virtual void* Reallocate(void* block, uint64_t size, int32_t align) = 0;
    virtual void Deallocate(void* block) = 0;
    virtual bool TryDeallocate(void* block);
    virtual bool Contains(const void* block) const = 0;
    virtual uint64_t GetPtrSize(const void* block) const = 0;
    virtual bool IsAssigned() const { return true; }
    virtual bool CheckIntegrity() { return true; }

    virtual uint64_t GetUsedBytes() const { return m_UsedBytes.load(std::memory_order_relaxed); }
    virtual uint64_t GetReservedBytes() const { return m_ReservedBytes.load(std::memory_order_relaxed); }
    virtual uint64_t GetPeakBytes() const { return m_PeakBytes.load(std::memory_order_relaxed); }
    virtual uint64_t GetOverheadBytes() const { return m_OverheadBytes.load(std::memory_order_relaxed); }
    virtual int32_t GetAllocationCount() const { return m_AllocationCount.load(std::memory_order_relaxed); }

    virtual void ThreadInitialize(BaseAllocator* threadAllocator) { (void)threadAllocator; }
    virtual void ThreadCleanup() {}
    virtual void FrameMaintenance(bool cleanup) { (void)cleanup; }

    const char* GetName() const { return m_Name; }
    int32_t GetAllocatorIdentifier() const { return m_AllocatorIdentifier; }

protected:
    // Counters change under the owning allocator's lock (or on its one thread); the relaxed atomics
    // only make the overview's reads from other threads well defined.
    static void AddTo(std::atomic<uint64_t>& counter, uint64_t value)
    {
        counter.store(counter.load(std::memory_order_relaxed) + value, std::memory_order_relaxed);
    }
    static void SubtractFrom(std::atomic<uint64_t>& counter, uint64_t value)
    {
        counter.store(counter.load(std::memory_order_relaxed) - value, std::memory_order_relaxed);
    }
    void AddUsed(uint64_t bytes)
    {
        uint64_t used = m_UsedBytes.load(std::memory_order_relaxed) + bytes;
        m_UsedBytes.store(used, std::memory_order_relaxed);
        if (used > m_PeakBytes.load(std::memory_order_relaxed))
            m_PeakBytes.store(used, std::memory_order_relaxed);
    }
    void AddCount(int32_t delta)
    {
        m_AllocationCount.store(m_AllocationCount.load(std::memory_order_relaxed) + delta,
                                std::memory_order_relaxed);
    }

    const char* m_Name;
    int32_t m_AllocatorIdentifier;
    std::atomic<int32_t> m_AllocationCount;
    std::atomic<uint64_t> m_UsedBytes;
    std::atomic<uint64_t> m_ReservedBytes;
    std::atomic<uint64_t> m_PeakBytes;
    std::atomic<uint64_t> m_OverheadBytes;
};
