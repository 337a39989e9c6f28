#include "Runtime/Core/Allocator/StackAllocator.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/MemoryManager.h"

namespace
{
constexpr uint64_t kGrowthStep = 1048576;
} // namespace

StackAllocator::StackAllocator(uint64_t bufferSize, const char* name, MemoryManager* manager)
    : BaseAllocator(name), m_Buffer(nullptr), m_BufferSize(0), m_Top(nullptr), m_TopEnd(nullptr),
      m_BufferEnd(nullptr), m_OverflowBytes(0), m_PeakOverflowBytes(0), m_Manager(manager)
{
    char* buffer = static_cast<char*>(malloc((size_t)bufferSize));
    SetBuffer(buffer, buffer != nullptr ? bufferSize : 0);
}

void StackAllocator::SetBuffer(char* buffer, uint64_t size)
{
    std::atomic_ref<char*>(m_Buffer).store(buffer, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(m_BufferSize).store(size, std::memory_order_relaxed);
    m_ReservedBytes.store(size, std::memory_order_relaxed);
    // Only an empty stack changes its buffer.
    m_TopEnd = buffer;
    m_BufferEnd = buffer + size;
}

void StackAllocator::PopReleased(void* top)
{
    do
        top = HeaderOf(top)->previousTop;
    while (top != nullptr && IsReleased(top));
    m_Top = top;
    m_TopEnd = top != nullptr ? static_cast<char*>(top) + SizeOf(top) : m_Buffer;
}

void* StackAllocator::FirstLiveAtOrBelow(void* block)
{
    while (block != nullptr && IsReleased(block))
        block = HeaderOf(block)->previousTop;
    return block;
}

void StackAllocator::ReturnFromCursor(void* top, uint64_t usedDelta, uint64_t peakUsed, int32_t countDelta)
{
    // The cursor's top may have been released through the label meanwhile; its end is read from
    // the header, which a shrink in place may have changed.
    top = FirstLiveAtOrBelow(top);
    m_Top = top;
    m_TopEnd = top != nullptr ? static_cast<char*>(top) + SizeOf(top) : m_Buffer;
    m_Cursor = false;
    // Modular, like the counters themselves: releases of older blocks make the delta "negative".
    const uint64_t used = m_UsedBytes.load(std::memory_order_relaxed) + usedDelta;
    m_UsedBytes.store(used, std::memory_order_relaxed);
    uint64_t peak = m_PeakBytes.load(std::memory_order_relaxed);
    peak = peakUsed > peak ? peakUsed : peak;
    peak = used > peak ? used : peak;
    m_PeakBytes.store(peak, std::memory_order_relaxed);
    AddCount(countDelta);
}

StackAllocator::~StackAllocator()
{
    free(m_Buffer);
}

BaseAllocator* StackAllocator::OverflowAllocator() const
{
    return (m_Manager ? *m_Manager : MemoryManager::Get()).GetAllocator(kMemTempJobAlloc);
}

void* StackAllocator::AllocateInOverflow(uint64_t size, int32_t align, int32_t options)
{
    BaseAllocator* overflow = OverflowAllocator();
    if (overflow == nullptr)
        return nullptr;
    void* block = overflow->AllocateWithOptions(size, (int32_t)AlignUp((uint64_t)align, 16), options);
    if (block == nullptr)
        return nullptr;
    m_OverflowBytes += overflow->GetPtrSize(block);
    // What spills while a cursor holds the stack says nothing about the room it needs: no growth.
    if (m_OverflowBytes > m_PeakOverflowBytes && !m_Cursor)
        m_PeakOverflowBytes = m_OverflowBytes;
    return block;
}

bool StackAllocator::TryDeallocateOutside(void* block)
{
    // Only what went to the overflow allocator is handed to it; anything else is not ours.
    BaseAllocator* overflow = OverflowAllocator();
    if (overflow == nullptr || !overflow->Contains(block))
        return false;
    // Through the overflow allocator's checked release, so that a block released twice is refused
    // there instead of being released again; the counter is changed only for a block really released.
    uint64_t size = overflow->GetPtrSize(block);
    if (!overflow->TryDeallocate(block))
        return false;
    // A block that another thread's stack spilled is not in this counter; it must not wrap.
    m_OverflowBytes -= size < m_OverflowBytes ? size : m_OverflowBytes;
    return true;
}

void* StackAllocator::Reallocate(void* block, uint64_t size, int32_t align)
{
    if (block == nullptr)
        return Allocate(size, align);
    if (align <= 0)
        return nullptr;
    uint64_t a = (uint64_t)align;
    if (!InBuffer(block))
    {
        BaseAllocator* overflow = OverflowAllocator();
        if (overflow == nullptr || !overflow->Contains(block))
            return nullptr;
        uint64_t oldSize = overflow->GetPtrSize(block);
        void* moved = overflow->Reallocate(block, size, (int32_t)AlignUp(a, 16));
        if (moved == nullptr)
            return nullptr;
        m_OverflowBytes = m_OverflowBytes - oldSize + overflow->GetPtrSize(moved);
        if (m_OverflowBytes > m_PeakOverflowBytes)
            m_PeakOverflowBytes = m_OverflowBytes;
        return moved;
    }
    if (m_Top == nullptr || block > m_Top || IsReleased(block))
        return nullptr;

    int64_t freeBytes =
        (int64_t)m_BufferSize - (int64_t)(AlignUp((uintptr_t)m_TopEnd, a) - (uintptr_t)m_Buffer);
    if (freeBytes < 0)
        freeBytes = 0;
    uint64_t oldSize = SizeOf(block);
    bool fits = (oldSize >= size || block == m_Top) && IsAligned((uintptr_t)block, a) &&
                (uint64_t)freeBytes + oldSize > size && size <= kMaxBlockSize;
    if (fits)
    {
        Header* header = HeaderOf(block);
        header->sizeWord = (uint32_t)(size << 1) | (header->sizeWord & 1);
        if (block == m_Top)
            m_TopEnd = static_cast<char*>(block) + size;
        SubtractFrom(m_UsedBytes, oldSize);
        AddUsed(size);
        return block;
    }
    void* moved = Allocate(size, align);
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, block, oldSize < size ? oldSize : size);
    TryDeallocate(block);
    return moved;
}

bool StackAllocator::Contains(const void* block) const
{
    if (ContainsInStack(block))
        return true;
    BaseAllocator* overflow = OverflowAllocator();
    return overflow != nullptr && overflow->Contains(block);
}

uint64_t StackAllocator::GetPtrSize(const void* block) const
{
    if (InBuffer(block))
        return SizeOf(block);
    // Spilled blocks carry the overflow allocator's header, not ours.
    BaseAllocator* overflow = OverflowAllocator();
    return overflow != nullptr && overflow->Contains(block) ? overflow->GetPtrSize(block) : 0;
}

void StackAllocator::FrameMaintenance(bool)
{
    if (m_Top != nullptr || m_OverflowBytes != 0 || m_PeakOverflowBytes == 0)
        return;
    uint64_t wanted = m_BufferSize + m_PeakOverflowBytes;
    uint64_t newSize = 1;
    while (newSize < wanted)
        newSize = newSize <= kGrowthStep ? newSize * 2 : newSize + kGrowthStep;
    char* buffer = static_cast<char*>(malloc((size_t)newSize));
    if (buffer == nullptr)
        return;
    free(m_Buffer);
    SetBuffer(buffer, newSize);
    m_OverflowBytes = 0;
    m_PeakOverflowBytes = 0;
}

bool StackAllocator::SetBufferSize(uint64_t size)
{
    if (m_Top != nullptr || size == 0)
        return false;
    char* buffer = static_cast<char*>(realloc(m_Buffer, (size_t)size));
    if (buffer == nullptr)
        return false;
    SetBuffer(buffer, size);
    return true;
}
