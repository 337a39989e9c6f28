/*
 * Numbers allocators from one atomic counter, starting at 1, and frees deleted allocators and
 * owned blocks.
 */
#include "Runtime/Core/Allocator/BaseAllocator.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
std::atomic<int32_t> gNextAllocatorIdentifier{1};
}

BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name), m_AllocatorIdentifier(gNextAllocatorIdentifier.fetch_add(1)), m_AllocationCount(0),
      m_UsedBytes(0), m_ReservedBytes(0), m_PeakBytes(0), m_OverheadBytes(0)
{
}

void BaseAllocator::operator delete(void* block) noexcept
{
    FreeWithLabel(block, kMemNewDelete);
}

bool BaseAllocator::TryDeallocate(void* block)
{
    // A foreign block is left alone and reported as false, so a caller can ask another allocator.
    if (!Contains(block))
        return false;
    Deallocate(block);
    return true;
}
