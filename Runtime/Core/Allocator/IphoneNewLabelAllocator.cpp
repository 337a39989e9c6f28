/*
 * Serves each request from thread pages when they accept the size and alignment, and otherwise
 * from the C library, recording the block's start in the bitmap. Release and lookup run in the
 * same order: the pages answer first, and only an address outside them is looked up in the bitmap.
 * A block reaches free only after its bitmap entry has been cleared.
 */
#include "Runtime/Core/Allocator/IphoneNewLabelAllocator.h"

#include "Runtime/Core/Allocator/AllocatorUtility.h"
#include "Runtime/Core/Allocator/HeapBlockHeader.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

IphoneNewLabelAllocator::IphoneNewLabelAllocator(const char* name) : BaseAllocator(name) {}

IphoneNewLabelAllocator::~IphoneNewLabelAllocator()
{
    m_Bitmap.ReleaseAll();
}

namespace
{
void* SystemAllocate(uint64_t size, int32_t align)
{
    if ((size >> 62) != 0)
        return nullptr;
    // malloc already aligns every block to max_align_t (16 on the 64-bit targets), and is the faster
    // call; posix_memalign is only needed beyond that.
    if ((size_t)align <= alignof(std::max_align_t))
        return malloc((size_t)size);
    // posix_memalign takes powers of two only; a multiple of 16 that is not one gets the next one.
    size_t systemAlign = (size_t)align;
    // For example, 48 has a floor log of 5, so it becomes 1 << 6 = 64, which also satisfies the
    // 48-byte request's minimum.
    if (!IsPowerOfTwo(systemAlign))
        systemAlign = (size_t)1 << (FloorLog2(systemAlign) + 1);
    void* block = nullptr;
    if (posix_memalign(&block, systemAlign, (size_t)size) != 0)
        return nullptr;
    return block;
}
} // namespace

bool IphoneNewLabelAllocator::Register(void* block)
{
    return m_Bitmap.Set(block, [](NoUsage&) {}) == AddressBitmapTables::kSetDone;
}

void* IphoneNewLabelAllocator::Allocate(uint64_t size, int32_t align)
{
    if (Pages::Serves(size, align))
    {
        if (void* block = m_Pages.Allocate(size))
            return block;
    }
    void* block = SystemAllocate(size, align);
    if (block == nullptr)
        return nullptr;
    // An unrecorded block could never be recognised for release, so it goes straight back and the
    // allocation fails.
    if (!Register(block))
    {
        free(block);
        return nullptr;
    }
    return block;
}

void* IphoneNewLabelAllocator::Reallocate(void* block, uint64_t size, int32_t align)
{
    // A block that is not live here is refused before anything is allocated or read.
    if (block != nullptr && !Contains(block))
        return nullptr;
    if (size == 0)
    {
        Deallocate(block);
        return nullptr;
    }
    // A new block, then the copy: the old one stays valid when the new one cannot be had.
    void* moved = Allocate(size, align);
    if (moved == nullptr)
        return nullptr;
    if (block != nullptr)
    {
        // For a system block this is the usable size, which may exceed what was requested; the
        // smaller of the two sizes bounds the copy.
        uint64_t oldSize = GetPtrSize(block);
        memcpy(moved, block, (size_t)(oldSize < size ? oldSize : size));
        Deallocate(block);
    }
    return moved;
}

void IphoneNewLabelAllocator::Deallocate(void* block)
{
    TryDeallocate(block);
}

bool IphoneNewLabelAllocator::TryDeallocate(void* block)
{
    if (block == nullptr)
        return true;
    // kNotInPages alone leads on to the bitmap; an address inside the pages that is not live is
    // refused here and never reaches free.
    Pages::Answer released = m_Pages.Release(block);
    if (released != Pages::kNotInPages)
        return released == Pages::kYes;
    // Cleared before free: afterwards malloc may hand the same address to another thread, whose
    // Register must find the entry unset. A second release fails here.
    if (!m_Bitmap.Clear(block, [](NoUsage&) {}))
        return false;
    free(block);
    return true;
}

bool IphoneNewLabelAllocator::Contains(const void* block) const
{
    if (block == nullptr)
        return false;
    Pages::Answer live = m_Pages.IsLive(block);
    if (live != Pages::kNotInPages)
        return live == Pages::kYes;
    return m_Bitmap.Test(block);
}

uint64_t IphoneNewLabelAllocator::GetPtrSize(const void* block) const
{
    Pages::Answer live = block != nullptr ? m_Pages.IsLive(block) : Pages::kNotInPages;
    if (live != Pages::kNotInPages)
        return live == Pages::kYes ? HeapBlockHeader::GetSize(block) : 0;
    if (!Contains(block))
        return 0;
    return malloc_usable_size(const_cast<void*>(block));
}
