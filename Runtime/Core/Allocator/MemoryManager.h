#pragma once
// The one allocator front of the process: routes each memory label to its allocator, serves requests
// from a fallback allocator before its allocators exist and after they are torn down, finds the owner
// of a block released under the wrong label, and prints the out-of-memory report.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Threads/Mutex.h"

class BaseAllocator;
class StackAllocator;
template <class T> class TLSAllocator;
template <class LLAlloc> class ThreadPageHeap;
struct LowLevelAllocator;

class MemoryManager
{
public:
    static constexpr int32_t kMaxAllocators = 16;
    static constexpr int32_t kCustomSlotCount = 512;
    static constexpr uint32_t kLabelTemporary = 1u << 1;
    // The label's allocator is one of the general heaps, or the new/delete allocator: both have
    // small-block pages that the manager calls directly.
    static constexpr uint32_t kLabelGeneralHeap = 1u << 2;
    static constexpr uint32_t kLabelNewDeleteHeap = 1u << 3;
    // Room for the fallback allocator and the allocators of the set-up, carved in creation order.
    static constexpr size_t kArenaBytes = 48 * 1024;

    // The process's manager, constructed on first use (static initialisers allocate before main).
    static MemoryManager& Get()
    {
        if (s_Instance == nullptr)
            return CreateInstance();
        return *s_Instance;
    }

    // Tests may build a manager of their own on storage of their own; Get() keeps the process's one.
    MemoryManager();
    ~MemoryManager();
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    void* Allocate(uint64_t size, int32_t align, MemoryLabel label, int32_t options = 0,
                   const char* file = "", int32_t line = 0);
    void Deallocate(void* block, MemoryLabel label);
    void* Reallocate(void* block, uint64_t size, int32_t align, MemoryLabel label, int32_t options = 0,
                     const char* file = "", int32_t line = 0);

    // The label's allocator (the custom slot for labels above 114); null for a label that names none.
    BaseAllocator* GetAllocator(MemoryLabel label) const;
    BaseAllocator* GetAllocatorContaining(const void* block);

    // Gives the calling thread its temporary stack allocator; every engine thread calls it first.
    void ThreadInitialize(uint64_t size = 0);
    // The reverse; called last by every engine thread and by the main thread at shutdown.
    void ThreadCleanup();
    void FrameMaintenance(bool cleanup);
    void ThreadTempAllocatorFrameMaintenance();
    void SetThreadTempAllocatorSize(uint64_t size);

    void InitializeDefaultAllocators();
    void ReportOutOfMemory(uint64_t size, int32_t align, MemoryLabel label, int32_t line, const char* file);
    // Appends "Memory overview" and one line per listed allocator to a text of `capacity` bytes.
    void AppendMemoryOverview(char* text, size_t capacity) const;
    void OnCollectorPauseBegin() {}
    void OnCollectorPauseEnd() {}

    // Custom labels: an allocator put in a free slot is reached through the label 115 + slot.
    MemoryLabel AddCustomAllocator(BaseAllocator* allocator);
    bool RemoveCustomAllocator(MemoryLabel label);

    bool IsActive() const { return __atomic_load_n(&m_IsActive, __ATOMIC_RELAXED); }
    bool AllocatorsCreated() const { return m_AllocatorsCreated; }
    int32_t GetAllocatorCount() const { return m_AllocatorCount; }
    BaseAllocator* GetListedAllocator(int32_t index) const
    {
        return index >= 0 && index < m_AllocatorCount ? m_Allocators[index] : nullptr;
    }
    BaseAllocator* GetFallbackAllocator() const { return m_FallbackAllocator; }
    BaseAllocator* GetThreadTempAllocator() const;
    bool IsTemporaryLabel(MemoryLabel label) const
    {
        return label >= 0 && label < kMemLabelCount && (m_Labels[label].flags & kLabelTemporary) != 0;
    }

private:
    struct LabelEntry
    {
        BaseAllocator* allocator;
        uint32_t flags;
    };

    static MemoryManager& CreateInstance();
    static MemoryManager* s_Instance;

    // The common cases of Allocate and Deallocate, inlined into them and into the engine's entry points
    // (defined with the manager): a small block of a label served by a heap with pages (null: ask
    // Allocate), and the release of one (false: ask Deallocate). `labelPages` is a manager's
    // m_LabelPages, or the entry points' copy of the process manager's.
    friend void* AllocateWithLabelThroughManager(uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                                                 const char* file, int32_t line);
    friend void FreeWithLabelThroughManager(void* block, MemoryLabel label);
    static void* AllocateInPages(ThreadPageHeap<LowLevelAllocator>* const* labelPages, uint64_t size, int32_t align,
                                 MemoryLabel label);
    static bool ReleaseInPages(ThreadPageHeap<LowLevelAllocator>* const* labelPages, void* block, MemoryLabel label);

    // The allocator that serves a label; labels that name none are served as Default.
    BaseAllocator* RoutingAllocator(MemoryLabel label) const;
    // The full paths, taken when the page paths above decline.
    void* AllocateThroughAllocator(uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                                   const char* file, int32_t line);
    void DeallocateThroughAllocator(void* block, MemoryLabel label);
    void ReleaseThroughOwner(void* block);
    BaseAllocator* ReleasableOwner(const void* block);
    static void ReportRefusedRelease(const char* operation, const void* block, const BaseAllocator* owner);
    void* TakeArena(size_t bytes);
    template <class T, class... Args> T* CreateInArena(Args&&... args);
    void AddToList(BaseAllocator* allocator);

    int32_t m_AllocatorCount;
    bool m_AllocatorsCreated;
    bool m_IsActive;
    TLSAllocator<StackAllocator>* m_ThreadTempAllocator;
    BaseAllocator* m_FallbackAllocator;
    BaseAllocator* m_Allocators[kMaxAllocators];
    Mutex m_CustomSlotMutex;
    uintptr_t m_CustomSlots[kCustomSlotCount];
    int32_t m_FirstFreeCustomSlot;
    LabelEntry m_Labels[kMemLabelCount];
    // The small-block pages of each label's heap (general or new/delete) while the manager is active,
    // null otherwise: the page paths need this one load to know whether and where to go.
    ThreadPageHeap<LowLevelAllocator>* m_LabelPages[kMemLabelCount];
    void PublishLabelPages(bool active);

    // Allocator objects cannot come from a heap: none exists while they are made.
    TLSAllocator<StackAllocator>* m_CreatedThreadTempAllocator;
    size_t m_ArenaUsed;
    alignas(64) unsigned char m_Arena[kArenaBytes];
};

// The leak report. While the accounting is on, every block allocated and released through the
// manager is counted under its label (the temporary labels excepted); a snapshot taken before a piece
// of work and the report after it name each label with more live blocks than at the snapshot. Switch
// it on before that work allocates: releases of older blocks are counted too.
struct MemoryLabelSnapshot
{
    int64_t liveBlocks[kMemLabelCount];
};
void SetMemoryLabelAccounting(bool on);
void TakeMemoryLabelSnapshot(MemoryLabelSnapshot& snapshot);
// One line "<label name> (<label>): <n> blocks not released" per such label.
void AppendMemoryLeakReport(char* text, size_t capacity, const MemoryLabelSnapshot& since);
