// The engine's allocation entry points: each goes to the process's memory manager.
#include "Runtime/Core/Allocator/MemoryMacros.h"

#include "Runtime/Core/Allocator/MemoryManager.h"

// AllocateWithLabelThroughManager and FreeWithLabelThroughManager are defined with the manager, so
// that its small-block path is inlined into them.

void* ReallocateWithLabel(void* block, uint64_t size, int32_t align, MemoryLabel label, int32_t options,
                          const char* file, int32_t line)
{
    return MemoryManager::Get().Reallocate(block, size, align, label, options, file, line);
}

void* NewWithLabel(uint64_t size, MemoryLabel label, bool, int32_t align, const char* file, int32_t line)
{
    return MemoryManager::Get().Allocate(size, align, label, 0, file, line);
}

void DeleteWithLabel(void* block, MemoryLabel label, bool)
{
    MemoryManager::Get().Deallocate(block, label);
}
