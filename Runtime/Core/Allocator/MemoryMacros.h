#pragma once
// The engine's allocation entry points. Every block names a memory label and an alignment;
// the same label is given when the block is released.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocatorCache.h"

enum AllocateOptions : int32_t
{
    kAllocateOptionNone = 0,
    kAllocateOptionReturnNullIfOutOfMemory = 1,
};

// The full paths through the memory manager.
void* AllocateWithLabelThroughManager(uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                                      const char* file, int32_t line);
void FreeWithLabelThroughManager(void* block, MemoryLabel label);

// TempAlloc is served inline when the block fits in the thread's stack and released inline when it
// is the top: the same answers and counters as the manager's path, which takes everything else
// (spills, other labels, blocks below the top, threads without a stack). The thread's cache matches
// the process manager's temporary allocator only while it holds the thread's stack (see
// TLSAllocatorCache), so a match needs no null test.
inline void* AllocateWithLabel(uint64_t size, int32_t align, MemoryLabel label, int32_t options = 0,
                               const char* file = "", int32_t line = 0)
{
    // The manager serves alignments up to 16, and size 0, as 16 and 1.
    if (label == kMemTempAlloc && align <= 16 && size != 0)
    {
        const TLSAllocatorCache& cache = gTLSAllocatorCache;
        if (cache.allocatorIdentifier == gProcessThreadTempAllocatorIdentifier.load(std::memory_order_relaxed))
        {
            if (void* block = static_cast<StackAllocator*>(cache.threadAllocator)->AllocateInBuffer(size, 16))
                return block;
        }
    }
    return AllocateWithLabelThroughManager(size, align, label, options, file, line);
}

inline void FreeWithLabel(void* block, MemoryLabel label)
{
    if (label == kMemTempAlloc)
    {
        const TLSAllocatorCache& cache = gTLSAllocatorCache;
        if (cache.allocatorIdentifier == gProcessThreadTempAllocatorIdentifier.load(std::memory_order_relaxed) &&
            static_cast<StackAllocator*>(cache.threadAllocator)->TryReleaseTop(block))
            return;
    }
    FreeWithLabelThroughManager(block, label);
}
void* ReallocateWithLabel(void* block, uint64_t size, int32_t align, MemoryLabel label, int32_t options = 0,
                          const char* file = "", int32_t line = 0);
void* NewWithLabel(uint64_t size, MemoryLabel label, bool flag, int32_t align, const char* file, int32_t line);
void DeleteWithLabel(void* block, MemoryLabel label, bool flag);

#define VEXEL_MALLOC(label, size) AllocateWithLabel((size), 16, (label), 0, "", __LINE__)
#define VEXEL_MALLOC_ALIGNED(label, size, align) AllocateWithLabel((size), (align), (label), 0, "", __LINE__)
#define VEXEL_MALLOC_NULL(label, size)                                                                         \
    AllocateWithLabel((size), 16, (label), kAllocateOptionReturnNullIfOutOfMemory, "", __LINE__)
#define VEXEL_REALLOC(label, block, size) ReallocateWithLabel((block), (size), 16, (label), 0, "", __LINE__)
#define VEXEL_FREE(label, block) FreeWithLabel((block), (label))

// Labelled construction of engine objects: VexelNew<T>(label, args...) / VexelDelete(p, label).
template <class T, class... Args>
T* VexelNewAligned(MemoryLabel label, int32_t align, const char* file, int32_t line, Args&&... args)
{
    void* mem = NewWithLabel(sizeof(T), label, true, align < (int32_t)alignof(T) ? (int32_t)alignof(T) : align, file,
                             line);
    if (mem == nullptr)
        return nullptr;
    try
    {
        return new (mem) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        DeleteWithLabel(mem, label, true);
        throw;
    }
}

template <class T, class... Args> T* VexelNew(MemoryLabel label, Args&&... args)
{
    return VexelNewAligned<T>(label, 16, "", 0, std::forward<Args>(args)...);
}

template <class T> void VexelDelete(T* object, MemoryLabel label)
{
    if (object == nullptr)
        return;
    object->~T();
    DeleteWithLabel(const_cast<void*>(static_cast<const volatile void*>(object)), label, true);
}
