// Placeholder over the C library until the real memory manager lands.
#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"

void* AllocateWithLabel(uint64_t size, int32_t align, MemoryLabel, int32_t, const char*, int32_t)
{
    void* p = nullptr;
    // posix_memalign accepts only powers of two that are multiples of the pointer size, so
    // requests such as 1 or 4 would fail without this floor.
    if (align < 16)
        align = 16;
    // A request for zero bytes becomes one byte, because posix_memalign may answer zero with null,
    // which callers would read as failure. The pointer in p counts only when the call returns 0.
    if (posix_memalign(&p, (size_t)align, size ? size : 1) != 0)
        return nullptr;
    return p;
}
void FreeWithLabel(void* block, MemoryLabel) { free(block); }
void* ReallocateWithLabel(void* block, uint64_t size, int32_t, MemoryLabel, int32_t, const char*, int32_t)
{
    // When realloc cannot grow the block it returns null and leaves the old one allocated, so the
    // caller must not overwrite its only pointer with the result.
    return realloc(block, size);
}
void* NewWithLabel(uint64_t size, MemoryLabel label, bool, int32_t align, const char* file, int32_t line)
{
    return AllocateWithLabel(size, align, label, 0, file, line);
}
void DeleteWithLabel(void* block, MemoryLabel label, bool) { FreeWithLabel(block, label); }

MemoryManager& MemoryManager::Get()
{
    static MemoryManager m;
    return m;
}
void MemoryManager::ThreadInitialize(uint64_t) {}
void MemoryManager::ThreadCleanup() {}
void MemoryManager::FrameMaintenance(bool) {}
void MemoryManager::ThreadTempAllocatorFrameMaintenance() {}
void MemoryManager::SetThreadTempAllocatorSize(uint64_t) {}
