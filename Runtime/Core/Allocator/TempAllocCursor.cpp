/*
 * Serves the cursor's slow paths: finding the thread's stack when the cache does not name it,
 * passing requests on to the label's entry points, and popping released blocks.
 */
#include "Runtime/Core/Allocator/TempAllocCursor.h"

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"

StackAllocator* TempAllocCursor::FindThreadStack()
{
    MemoryManager& manager = MemoryManager::Get();
    if (!manager.IsActive())
        return nullptr;
    BaseAllocator* temporary = manager.GetThreadTempAllocator();
    if (temporary == nullptr)
        return nullptr;
    return static_cast<TLSAllocator<StackAllocator>*>(temporary)->GetCurrentAllocator();
}

void* TempAllocCursor::AllocateElsewhere(StackAllocator* shortStack, uint64_t size, int32_t align,
                                         int32_t options)
{
    void* block = AllocateWithLabel(size, align, kMemTempAlloc, options, "", __LINE__);
    // The spill has already raised the stack's overflow bytes; noting them as the peak here is
    // what makes the stack grow later.
    if (shortStack != nullptr && block != nullptr)
        shortStack->NoteCursorShortfall();
    return block;
}

void TempAllocCursor::ReleaseElsewhere(void* block)
{
    FreeWithLabel(block, kMemTempAlloc);
}

TempAllocCursor::TopAndEnd TempAllocCursor::PopReleased(void* below, const char* buffer)
{
    void* top = StackAllocator::FirstLiveAtOrBelow(below);
    // A live top of 20 bytes at 0x1010 ends at 0x1024, so the next header may start at 0x1030.
    const uintptr_t end = top != nullptr ? (uintptr_t) static_cast<char*>(top) + StackAllocator::SizeOf(top)
                                         : (uintptr_t)buffer;
    return {top, AlignTo16(end)};
}
