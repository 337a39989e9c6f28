#include "Runtime/Core/Allocator/MemoryManager.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Runtime/Core/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Core/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Core/Allocator/VexelDefaultAllocator.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
using DefaultAllocator = VexelDefaultAllocator<LowLevelAllocator>;
using FallbackAllocator = DynamicHeapAllocator<LowLevelAllocator>;
using ThreadTempAllocator = TLSAllocator<StackAllocator>;

constexpr size_t kArenaAlign = 64;
constexpr size_t ArenaSlot(size_t bytes)
{
    return (bytes + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
}
constexpr size_t kArenaNeeded =
    ArenaSlot(sizeof(FallbackAllocator)) + 4 * ArenaSlot(sizeof(DefaultAllocator)) +
    ArenaSlot(sizeof(ThreadTempAllocator)) + ArenaSlot(sizeof(ThreadsafeLinearAllocator)) +
    ArenaSlot(sizeof(IphoneNewLabelAllocator));
static_assert(kArenaNeeded <= MemoryManager::kArenaBytes, "the allocator arena is too small");

constexpr uint64_t kMainThreadTempSize = 1048576;
constexpr uint64_t kWorkerThreadTempSize = 65536;
constexpr int32_t kJobBlockSize = 262144;
constexpr int32_t kJobMaxBlocks = 64;
constexpr size_t kReportLineBytes = 10240;
constexpr size_t kReportBytes = 16384;

alignas(MemoryManager) unsigned char gManagerStorage[sizeof(MemoryManager)];

// The process manager's label pages (its m_LabelPages), where the entry points reach them without
// loading the manager: all null until it is made and set up, and after it is torn down.
constinit ThreadPageHeap<LowLevelAllocator>* gProcessLabelPages[kMemLabelCount] = {};

// 1-16 give 16, 17-32 give 32, 48 stays 48.
// 0 for an alignment too large to round: every allocator refuses it.
int32_t RoundAlignment(int32_t align)
{
    if (align < 1)
        align = 1;
    int64_t rounded = (((int64_t)align - 1) | 15) + 1;
    return rounded > INT32_MAX ? 0 : (int32_t)rounded;
}

void AppendText(char* text, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
void AppendText(char* text, size_t capacity, const char* format, ...)
{
    char line[kReportLineBytes];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    size_t used = strlen(text);
    if (used + 1 < capacity)
        snprintf(text + used, capacity - used, "%s", line);
}

// The leak report's counters: blocks allocated minus blocks released per label, kept only while the
// accounting is on (off, each allocation pays one load). Temporary labels are left out: their blocks
// live for a frame at most, and the job allocator is the hottest path there is.
constinit std::atomic<bool> gLabelAccounting{false};
constinit std::atomic<int64_t> gLabelLiveBlocks[kMemLabelCount] = {};

inline void CountLabelBlock(MemoryLabel label, int64_t delta)
{
    if (!gLabelAccounting.load(std::memory_order_relaxed))
        return;
    if ((uint32_t)label >= (uint32_t)kMemLabelCount || label == kMemTempAlloc || label == kMemTempJobAlloc ||
        label == kMemTempOverflow)
        return;
    gLabelLiveBlocks[label].fetch_add(delta, std::memory_order_relaxed);
}
} // namespace

void SetMemoryLabelAccounting(bool on)
{
    gLabelAccounting.store(on, std::memory_order_relaxed);
}

void TakeMemoryLabelSnapshot(MemoryLabelSnapshot& snapshot)
{
    for (int32_t label = 0; label < kMemLabelCount; ++label)
        snapshot.liveBlocks[label] = gLabelLiveBlocks[label].load(std::memory_order_relaxed);
}

void AppendMemoryLeakReport(char* text, size_t capacity, const MemoryLabelSnapshot& since)
{
    MemoryLabelSnapshot now;
    TakeMemoryLabelSnapshot(now);
    for (int32_t label = 0; label < kMemLabelCount; ++label)
        if (now.liveBlocks[label] > since.liveBlocks[label])
            AppendText(text, capacity, "%s (%d): %lld blocks not released\n", GetMemoryLabelName(label), label,
                       (long long)(now.liveBlocks[label] - since.liveBlocks[label]));
}

MemoryManager* MemoryManager::s_Instance = nullptr;

MemoryManager& MemoryManager::CreateInstance()
{
    // No lock: the first allocation happens on the main thread before any other thread exists.
    s_Instance = new (gManagerStorage) MemoryManager();
    return *s_Instance;
}

MemoryManager::MemoryManager()
    : m_AllocatorCount(0), m_AllocatorsCreated(false), m_IsActive(false), m_ThreadTempAllocator(nullptr),
      m_FallbackAllocator(nullptr), m_FirstFreeCustomSlot(0), m_CreatedThreadTempAllocator(nullptr),
      m_ArenaUsed(0)
{
    for (BaseAllocator*& allocator : m_Allocators)
        allocator = nullptr;
    for (int32_t i = 0; i < kCustomSlotCount; ++i)
        m_CustomSlots[i] = (uintptr_t)(i + 1);
    m_FallbackAllocator =
        CreateInArena<FallbackAllocator>(1048576u, (uint64_t)0, true, nullptr, "ALLOC_FALLBACK");
    for (LabelEntry& entry : m_Labels)
        entry = {m_FallbackAllocator, 0};
    PublishLabelPages(false);
}

MemoryManager::~MemoryManager()
{
    // Only managers that tests build are ever destroyed; the process's one lives to the end.
    if (m_ThreadTempAllocator != nullptr)
        m_ThreadTempAllocator->ThreadCleanup();
    PublishLabelPages(false);
    __atomic_store_n(&m_IsActive, false, __ATOMIC_RELAXED);
    for (int32_t i = m_AllocatorCount - 1; i >= 0; --i)
        m_Allocators[i]->~BaseAllocator();
    m_AllocatorCount = 0;
    if (m_CreatedThreadTempAllocator != nullptr)
        m_CreatedThreadTempAllocator->~TLSAllocator();
    m_FallbackAllocator->~BaseAllocator();
}

void* MemoryManager::TakeArena(size_t bytes)
{
    size_t slot = ArenaSlot(bytes);
    if (m_ArenaUsed + slot > kArenaBytes)
        return nullptr;
    void* memory = m_Arena + m_ArenaUsed;
    m_ArenaUsed += slot;
    return memory;
}

template <class T, class... Args> T* MemoryManager::CreateInArena(Args&&... args)
{
    void* memory = TakeArena(sizeof(T));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}

void MemoryManager::AddToList(BaseAllocator* allocator)
{
    if (allocator != nullptr && m_AllocatorCount < kMaxAllocators)
        m_Allocators[m_AllocatorCount++] = allocator;
}

void MemoryManager::InitializeDefaultAllocators()
{
    if (m_AllocatorsCreated)
        return;
    BaseAllocator* defaultAllocator = CreateInArena<DefaultAllocator>("ALLOC_DEFAULT");
    AddToList(defaultAllocator);
    for (LabelEntry& entry : m_Labels)
        entry.allocator = defaultAllocator;

    m_CreatedThreadTempAllocator = CreateInArena<ThreadTempAllocator>("ALLOC_TEMP_THREAD", this);
    m_ThreadTempAllocator = m_CreatedThreadTempAllocator;
    m_Labels[kMemTempAlloc] = {m_ThreadTempAllocator, kLabelTemporary};
    if (s_Instance == this)
        gProcessThreadTempAllocatorIdentifier.store(m_ThreadTempAllocator->GetAllocatorIdentifier(),
                                                    std::memory_order_relaxed);

    BaseAllocator* jobAllocator =
        CreateInArena<ThreadsafeLinearAllocator>(kJobBlockSize, kJobMaxBlocks, "ALLOC_TEMP_JOB", this);
    AddToList(jobAllocator);
    m_Labels[kMemTempJobAlloc] = {jobAllocator, kLabelTemporary};
    m_Labels[kMemTempOverflow].flags |= kLabelTemporary;

    BaseAllocator* newDelete = CreateInArena<IphoneNewLabelAllocator>("IOS new_delete");
    AddToList(newDelete);
    m_Labels[kMemNewDelete].allocator = newDelete;

    BaseAllocator* gameObjects = CreateInArena<DefaultAllocator>("ALLOC_GAMEOBJECT");
    AddToList(gameObjects);
    m_Labels[kMemBaseObject].allocator = gameObjects;

    BaseAllocator* gfx = CreateInArena<DefaultAllocator>("ALLOC_GFX");
    AddToList(gfx);
    for (MemoryLabel label : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry,
                              kMemBatchedGeometry, kMemTexture})
        m_Labels[label].allocator = gfx;

    BaseAllocator* profiler = CreateInArena<DefaultAllocator>("ALLOC_PROFILER");
    AddToList(profiler);
    for (MemoryLabel label : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
        m_Labels[label].allocator = profiler;

    for (LabelEntry& entry : m_Labels)
        if (entry.allocator == defaultAllocator || entry.allocator == gameObjects || entry.allocator == gfx ||
            entry.allocator == profiler)
            entry.flags |= kLabelGeneralHeap;
    m_Labels[kMemNewDelete].flags |= kLabelNewDeleteHeap;

    m_AllocatorsCreated = true;
    __atomic_store_n(&m_IsActive, true, __ATOMIC_RELEASE);
    PublishLabelPages(true);
}

// Set after the manager turns active and cleared before it turns inactive, so that a page path that
// finds pages finds those of an allocator that the manager has not torn down.
void MemoryManager::PublishLabelPages(bool active)
{
    for (int32_t label = 0; label < kMemLabelCount; ++label)
    {
        const LabelEntry& entry = m_Labels[label];
        ThreadPageHeap<LowLevelAllocator>* pages = nullptr;
        if (active && (entry.flags & kLabelGeneralHeap) != 0)
            pages = &static_cast<DefaultAllocator*>(entry.allocator)->PageHeap();
        else if (active && (entry.flags & kLabelNewDeleteHeap) != 0)
            pages = &static_cast<IphoneNewLabelAllocator*>(entry.allocator)->PageHeap();
        __atomic_store_n(&m_LabelPages[label], pages, __ATOMIC_RELEASE);
        if (s_Instance == this)
            __atomic_store_n(&gProcessLabelPages[label], pages, __ATOMIC_RELEASE);
    }
}

BaseAllocator* MemoryManager::GetAllocator(MemoryLabel label) const
{
    if (label >= 0 && label < kMemLabelCount)
        return m_Labels[label].allocator;
    int64_t slot = (int64_t)label - kMemFirstCustomLabel;
    if (slot < 0 || slot >= kCustomSlotCount)
        return nullptr;
    uintptr_t value = __atomic_load_n(&m_CustomSlots[slot], __ATOMIC_ACQUIRE);
    return value > (uintptr_t)kCustomSlotCount ? reinterpret_cast<BaseAllocator*>(value) : nullptr;
}

BaseAllocator* MemoryManager::RoutingAllocator(MemoryLabel label) const
{
    if (label >= 0 && label < kMemLabelCount)
        return m_Labels[label].allocator;
    BaseAllocator* allocator = GetAllocator(label);
    return allocator ? allocator : m_Labels[kMemDefault].allocator;
}

BaseAllocator* MemoryManager::GetThreadTempAllocator() const
{
    return m_ThreadTempAllocator;
}

// The small blocks of the heaps with pages come first, called directly so that their path is inlined.
// The pages serve alignments up to 16 as 16, as the rounding in AllocateThroughAllocator would.
static_assert(DefaultAllocator::kMaxPageBlockSize == ThreadPageHeap<LowLevelAllocator>::kMaxSize);
[[gnu::always_inline]] inline void* MemoryManager::AllocateInPages(ThreadPageHeap<LowLevelAllocator>* const* labelPages,
                                                                   uint64_t size, int32_t align, MemoryLabel label)
{
    if ((uint32_t)label >= (uint32_t)kMemLabelCount || size - 1 >= DefaultAllocator::kMaxPageBlockSize || align > 16)
        return nullptr;
    ThreadPageHeap<LowLevelAllocator>* pages = __atomic_load_n(&labelPages[label], __ATOMIC_ACQUIRE);
    if (pages == nullptr)
        return nullptr;
    return pages->AllocateCommon(size);
}

[[gnu::always_inline]] inline bool MemoryManager::ReleaseInPages(ThreadPageHeap<LowLevelAllocator>* const* labelPages,
                                                                  void* block, MemoryLabel label)
{
    if ((uint32_t)label >= (uint32_t)kMemLabelCount)
        return false;
    ThreadPageHeap<LowLevelAllocator>* pages = __atomic_load_n(&labelPages[label], __ATOMIC_ACQUIRE);
    // A null block is in no page: the page map declines it.
    if (pages == nullptr)
        return false;
    return pages->ReleaseCommon(block);
}

void* MemoryManager::Allocate(uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                              const char* file, int32_t line)
{
    void* block = AllocateInPages(m_LabelPages, size, align, label);
    if (block == nullptr)
        block = AllocateThroughAllocator(size, align, label, options, file, line);
    if (block != nullptr)
        CountLabelBlock(label, 1);
    return block;
}

[[gnu::noinline]] void* MemoryManager::AllocateThroughAllocator(uint64_t size, int32_t align, MemoryLabel label,
                                                                int32_t options, const char* file, int32_t line)
{
    if (size == 0)
        size = 1;
    align = RoundAlignment(align);
    if (!IsActive())
        return m_FallbackAllocator->Allocate(size, align);
    if (label == kMemTempAlloc)
    {
        if (m_ThreadTempAllocator != nullptr)
        {
            void* block = m_ThreadTempAllocator->ThreadTempAllocator::AllocateWithOptions(size, align, options);
            if (block != nullptr)
                return block;
        }
        label = kMemDefault;
    }
    // The options only matter to allocators that spill back through this manager.
    BaseAllocator* allocator = RoutingAllocator(label);
    void* block = options == 0 ? allocator->Allocate(size, align) : allocator->AllocateWithOptions(size, align, options);
    if (block != nullptr)
        return block;
    if ((options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
        ReportOutOfMemory(size, align, label, line, file);
    return nullptr;
}

namespace
{
// Taken with the same arguments as the entry points, so that those end in a jump here.
[[gnu::noinline]] void* AllocateWithLabelAnyway(uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                                                const char* file, int32_t line)
{
    return MemoryManager::Get().Allocate(size, align, label, options, file, line);
}
[[gnu::noinline]] void FreeWithLabelAnyway(void* block, MemoryLabel label)
{
    MemoryManager::Get().Deallocate(block, label);
}
} // namespace

void* AllocateWithLabelThroughManager(uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                                      const char* file, int32_t line)
{
    // Before the first allocation there is no manager yet and no pages: the full path makes it.
    if (void* block = MemoryManager::AllocateInPages(gProcessLabelPages, size, align, label))
    {
        CountLabelBlock(label, 1);
        return block;
    }
    return AllocateWithLabelAnyway(size, align, label, options, file, line);
}

void MemoryManager::Deallocate(void* block, MemoryLabel label)
{
    if (block == nullptr)
        return;
    CountLabelBlock(label, -1);
    if (ReleaseInPages(m_LabelPages, block, label))
        return;
    DeallocateThroughAllocator(block, label);
}

void FreeWithLabelThroughManager(void* block, MemoryLabel label)
{
    if (MemoryManager::ReleaseInPages(gProcessLabelPages, block, label))
        CountLabelBlock(label, -1);
    else
        FreeWithLabelAnyway(block, label);
}

// A block that is not a live page block of the label's heap: asked of the label's allocator again
// (which answers no for a page block that is not live) and then of its owner.
[[gnu::noinline]] void MemoryManager::DeallocateThroughAllocator(void* block, MemoryLabel label)
{
    if (block == nullptr)
        return;
    if (!IsActive())
    {
        ReleaseThroughOwner(block);
        return;
    }
    if (label == kMemTempAlloc)
    {
        if (m_ThreadTempAllocator != nullptr &&
            m_ThreadTempAllocator->ThreadTempAllocator::TryDeallocate(block))
            return;
        label = kMemDefault;
    }
    // Every label asks its allocator first; 99 and 100 as well, so that a block released under them
    // that is not theirs is never read as one of theirs.
    if (RoutingAllocator(label)->TryDeallocate(block))
        return;
    ReleaseThroughOwner(block);
}

void MemoryManager::ReleaseThroughOwner(void* block)
{
    BaseAllocator* owner = GetAllocatorContaining(block);
    // The owner's checked release: a block it no longer holds (a second release) or cannot release
    // from this thread (another thread's temporary stack) is refused, never released again.
    if (owner != nullptr)
    {
        if (!owner->TryDeallocate(block))
            ReportRefusedRelease("FreeWithLabel", block, owner);
        return;
    }
    // Nobody's block (released twice, never allocated here, static memory): passing it to the C
    // library would corrupt its heap. Once the allocators are torn down, their blocks come back silently.
    if (IsActive())
        ReportRefusedRelease("FreeWithLabel", block, nullptr);
}

// The owner a block can be released or moved through by the calling thread; null when there is none
// (nothing owns it, or it lies in the temporary stack of another thread, which only that thread uses).
BaseAllocator* MemoryManager::ReleasableOwner(const void* block)
{
    BaseAllocator* owner = GetAllocatorContaining(block);
    if (owner != nullptr && owner == m_ThreadTempAllocator && !m_ThreadTempAllocator->Contains(block))
        return nullptr;
    return owner;
}

void MemoryManager::ReportRefusedRelease(const char* operation, const void* block, const BaseAllocator* owner)
{
    if (owner != nullptr)
        ErrorString(FormatString("%s: block %p of %s is not live (released twice, or another thread's temporary "
                                 "memory); it is left alone",
                                 operation, block, owner->GetName())
                        .c_str());
    else
        ErrorString(FormatString("%s: block %p belongs to no allocator (released twice, or never allocated "
                                 "through the memory manager); it is left alone",
                                 operation, block)
                        .c_str());
}

void* MemoryManager::Reallocate(void* block, uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                                const char* file, int32_t line)
{
    if (block == nullptr)
        return Allocate(size, align, label, options, file, line);
    if (size == 0)
    {
        Deallocate(block, label);
        return nullptr;
    }
    align = RoundAlignment(align);
    if (!IsActive())
        return m_FallbackAllocator->Reallocate(block, size, align);

    if (label == kMemTempAlloc || IsTemporaryLabel(label))
    {
        BaseAllocator* temporary = label == kMemTempAlloc ? m_ThreadTempAllocator : RoutingAllocator(label);
        void* moved = temporary ? temporary->Reallocate(block, size, align) : nullptr;
        if (moved != nullptr)
            return moved;
        label = kMemDefault;
    }

    BaseAllocator* allocator = RoutingAllocator(label);
    if (allocator->Contains(block))
    {
        void* moved = allocator->Reallocate(block, size, align);
        if (moved == nullptr && (options & kAllocateOptionReturnNullIfOutOfMemory) == 0)
            ReportOutOfMemory(size, align, label, line, file);
        return moved;
    }

    // Found before anything is allocated: a block that this thread cannot release is not moved.
    BaseAllocator* owner = ReleasableOwner(block);
    if (owner == nullptr)
    {
        ReportRefusedRelease("ReallocateWithLabel", block, GetAllocatorContaining(block));
        return nullptr;
    }
    void* moved = Allocate(size, align, label, options, file, line);
    if (moved == nullptr)
        return nullptr;
    uint64_t oldSize = owner->GetPtrSize(block);
    memcpy(moved, block, (size_t)(oldSize < size ? oldSize : size));
    // The new block was counted; the old one goes here, past Deallocate.
    CountLabelBlock(label, -1);
    if (!owner->TryDeallocate(block))
        ReportRefusedRelease("ReallocateWithLabel", block, owner);
    return moved;
}

BaseAllocator* MemoryManager::GetAllocatorContaining(const void* block)
{
    for (int32_t i = 0; i < m_AllocatorCount; ++i)
    {
        BaseAllocator* allocator = m_Allocators[i];
        if (allocator->IsAssigned() && allocator->Contains(block))
            return allocator;
    }
    if (m_FallbackAllocator->Contains(block))
        return m_FallbackAllocator;
    {
        ScopedMutexLock lock(m_CustomSlotMutex);
        for (uintptr_t value : m_CustomSlots)
        {
            if (value > (uintptr_t)kCustomSlotCount &&
                reinterpret_cast<BaseAllocator*>(value)->Contains(block))
                return reinterpret_cast<BaseAllocator*>(value);
        }
    }
    // Every thread's stack: a temporary block released on the wrong thread is still found, so that
    // it is refused instead of reaching the C library.
    if (m_ThreadTempAllocator != nullptr &&
        (m_ThreadTempAllocator->Contains(block) || m_ThreadTempAllocator->AnyThreadStackHolds(block)))
        return m_ThreadTempAllocator;
    return nullptr;
}

MemoryLabel MemoryManager::AddCustomAllocator(BaseAllocator* allocator)
{
    if (allocator == nullptr || (uintptr_t)allocator <= (uintptr_t)kCustomSlotCount)
        return -1;
    ScopedMutexLock lock(m_CustomSlotMutex);
    int32_t slot = m_FirstFreeCustomSlot;
    if (slot >= kCustomSlotCount)
        return -1;
    m_FirstFreeCustomSlot = (int32_t)m_CustomSlots[slot];
    __atomic_store_n(&m_CustomSlots[slot], (uintptr_t)allocator, __ATOMIC_RELEASE);
    return kMemFirstCustomLabel + slot;
}

bool MemoryManager::RemoveCustomAllocator(MemoryLabel label)
{
    int64_t slot = (int64_t)label - kMemFirstCustomLabel;
    if (slot < 0 || slot >= kCustomSlotCount)
        return false;
    ScopedMutexLock lock(m_CustomSlotMutex);
    if (m_CustomSlots[slot] <= (uintptr_t)kCustomSlotCount)
        return false;
    __atomic_store_n(&m_CustomSlots[slot], (uintptr_t)m_FirstFreeCustomSlot, __ATOMIC_RELEASE);
    m_FirstFreeCustomSlot = (int32_t)slot;
    return true;
}

void MemoryManager::ThreadInitialize(uint64_t size)
{
    uint64_t defaultSize = kWorkerThreadTempSize;
    if (CurrentThreadIsMainThread() && !m_AllocatorsCreated)
    {
        InitializeDefaultAllocators();
        defaultSize = kMainThreadTempSize;
    }
    if (m_ThreadTempAllocator == nullptr || m_ThreadTempAllocator->GetCurrentAllocator() != nullptr)
        return; // before set-up or after teardown there is nothing to bind; a second call keeps the stack
    if (size == 0)
        size = defaultSize;
    void* memory = Allocate(sizeof(StackAllocator), 16, kMemManager);
    if (memory == nullptr)
        return;
    StackAllocator* stack = new (memory) StackAllocator(size, "ALLOC_TEMP_THREAD", this);
    m_ThreadTempAllocator->ThreadInitialize(stack);
    if (m_ThreadTempAllocator->GetCurrentAllocator() != stack)
    {
        stack->~StackAllocator();
        Deallocate(memory, kMemManager);
    }
}

void MemoryManager::ThreadCleanup()
{
    for (int32_t i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->ThreadCleanup();
    if (m_ThreadTempAllocator != nullptr)
        m_ThreadTempAllocator->ThreadCleanup();
    if (!CurrentThreadIsMainThread() || m_ThreadTempAllocator == nullptr)
        return;
    m_ThreadTempAllocator = nullptr;
    if (s_Instance == this)
        gProcessThreadTempAllocatorIdentifier.store(kNoThreadTempAllocator, std::memory_order_relaxed);
    PublishLabelPages(false);
    __atomic_store_n(&m_IsActive, false, __ATOMIC_RELEASE);
    for (int32_t i = m_AllocatorCount - 1; i >= 0; --i)
    {
        m_Allocators[i]->~BaseAllocator();
        m_Allocators[i] = nullptr;
    }
    m_AllocatorCount = 0;
    for (LabelEntry& entry : m_Labels)
        entry = {m_FallbackAllocator, 0};
}

void MemoryManager::FrameMaintenance(bool cleanup)
{
    if (m_ThreadTempAllocator != nullptr)
        m_ThreadTempAllocator->FrameMaintenance(cleanup);
    for (int32_t i = 0; i < m_AllocatorCount; ++i)
        m_Allocators[i]->FrameMaintenance(cleanup);
}

void MemoryManager::ThreadTempAllocatorFrameMaintenance()
{
    if (m_ThreadTempAllocator != nullptr)
        m_ThreadTempAllocator->FrameMaintenance(false);
}

void MemoryManager::SetThreadTempAllocatorSize(uint64_t size)
{
    StackAllocator* stack = m_ThreadTempAllocator ? m_ThreadTempAllocator->GetCurrentAllocator() : nullptr;
    if (stack == nullptr)
        return;
    if (!stack->IsEmpty())
    {
        ErrorString("SetThreadTempAllocatorSize: the thread's temporary allocator still holds live blocks");
        return;
    }
    if (!stack->SetBufferSize(size))
        ErrorString(
            FormatString("SetThreadTempAllocatorSize: could not resize the thread's temporary allocator to "
                         "%llu bytes",
                         (unsigned long long)size)
                .c_str());
}

void MemoryManager::AppendMemoryOverview(char* text, size_t capacity) const
{
    AppendText(text, capacity, "Memory overview\n\n");
    for (int32_t i = 0; i < m_AllocatorCount; ++i)
    {
        const BaseAllocator* allocator = m_Allocators[i];
        AppendText(text, capacity, "[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n", allocator->GetName(),
                   (size_t)allocator->GetUsedBytes(), (size_t)allocator->GetPeakBytes(),
                   (size_t)allocator->GetReservedBytes());
    }
}

void MemoryManager::ReportOutOfMemory(uint64_t size, int32_t align, MemoryLabel label, int32_t line,
                                      const char* file)
{
    // Built on the stack: the heap is what just failed.
    char text[kReportBytes];
    text[0] = '\0';
    AppendText(text, sizeof(text), "Could not allocate memory: System out of memory!\n");
    AppendText(text, sizeof(text), "Trying to allocate: %zuB with %d alignment. MemoryLabel: %s\n",
               (size_t)size, align, GetMemoryLabelName(label));
    AppendText(text, sizeof(text), "Allocation happend at: Line:%d in %s\n", line, file ? file : "");
    AppendMemoryOverview(text, sizeof(text));
    PrintToConsole("%s", text);
    ReportLogMessage(text, 0, "", 0, kLogModeGraveError, 0, 0, nullptr);
}
