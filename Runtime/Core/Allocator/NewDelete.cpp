// The program's global operator new and delete, routed through the memory manager with label
// NewDelete. The bodies are always built (tests call them in builds that keep the C library's
// operators, such as the sanitizer builds); the global replacement only with VEXEL_REPLACE_NEW_DELETE.
#include "Runtime/Core/Allocator/NewDelete.h"

#include <new>

#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace
{
// Operator new must not return null: after the out-of-memory report, give the new-handler its chance
// as the language asks, then throw.
void* AllocateOrThrow(size_t size, size_t align, const char* file)
{
    // Each turn tries the allocation again after the handler had a chance to release memory. The
    // handler is fetched anew every time because it may have installed another one or removed
    // itself. A handler that returns without improving anything keeps the loop running, so it has
    // to free memory, change the handler, throw or end the program.
    for (;;)
    {
        void* block = AllocateWithLabel(size, (int32_t)align, kMemNewDelete, 0, file, 0);
        if (block != nullptr)
            return block;
        std::new_handler handler = std::get_new_handler();
        // With no handler installed nothing can change between attempts, so this is where the loop
        // gives up.
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

size_t NewAlignment(std::align_val_t align)
{
    // Raises small alignments to the 16 bytes the plain forms request: 8 becomes 16, while 64
    // stays 64.
    size_t value = (size_t)align;
    return value < 16 ? 16 : value;
}
} // namespace

void* VexelOperatorNew(size_t size)
{
    // Operator new must return a usable, non-null pointer even for zero bytes, so an empty request
    // is turned into one of 4 bytes.
    return AllocateOrThrow(size == 0 ? 4 : size, 16, "Overloaded New");
}

void* VexelOperatorNewArray(size_t size)
{
    return AllocateOrThrow(size == 0 ? 4 : size, 16, "Overloaded New[]");
}

void* VexelOperatorNewNothrow(size_t size) noexcept
{
    // Failure comes back as null from the allocation itself. AllocateOrThrow cannot be used as it
    // stands, since an exception leaving a noexcept function would terminate the program.
    return AllocateWithLabel(size, 16, kMemNewDelete, 0, "Overloaded New", 0);
}

void* VexelOperatorNewArrayNothrow(size_t size) noexcept
{
    return AllocateWithLabel(size, 16, kMemNewDelete, 0, "Overloaded New[]", 0);
}

void* VexelOperatorNewAligned(size_t size, std::align_val_t align)
{
    return AllocateOrThrow(size == 0 ? 4 : size, NewAlignment(align), "Overloaded New");
}

void* VexelOperatorNewArrayAligned(size_t size, std::align_val_t align)
{
    return AllocateOrThrow(size == 0 ? 4 : size, NewAlignment(align), "Overloaded New[]");
}

void* VexelOperatorNewAlignedNothrow(size_t size, std::align_val_t align) noexcept
{
    return AllocateWithLabel(size, (int32_t)NewAlignment(align), kMemNewDelete, 0, "Overloaded New", 0);
}

void* VexelOperatorNewArrayAlignedNothrow(size_t size, std::align_val_t align) noexcept
{
    return AllocateWithLabel(size, (int32_t)NewAlignment(align), kMemNewDelete, 0, "Overloaded New[]", 0);
}

void VexelOperatorDelete(void* block) noexcept
{
    // One release serves the single, array and aligned forms because they all allocate under this
    // same label. Changing the label in one of them means changing it here too.
    FreeWithLabel(block, kMemNewDelete);
}

#if defined(VEXEL_REPLACE_NEW_DELETE)

// The operators from here on replace the global ones for the whole program. New and delete must
// stay a matched set: a block from one of these must not reach the C library's delete, nor the
// other way round.
void* operator new(size_t size)
{
    return VexelOperatorNew(size);
}
void* operator new[](size_t size)
{
    return VexelOperatorNewArray(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return VexelOperatorNewNothrow(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return VexelOperatorNewArrayNothrow(size);
}
void* operator new(size_t size, std::align_val_t align)
{
    return VexelOperatorNewAligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align)
{
    return VexelOperatorNewArrayAligned(size, align);
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return VexelOperatorNewAlignedNothrow(size, align);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept
{
    return VexelOperatorNewArrayAlignedNothrow(size, align);
}

void operator delete(void* block) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete[](void* block) noexcept
{
    VexelOperatorDelete(block);
}
// The size is dropped because the release needs only the block and its label. It may also differ
// from what was requested, as a zero-byte new asked for 4.
void operator delete(void* block, size_t) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete[](void* block, size_t) noexcept
{
    VexelOperatorDelete(block);
}
// The language calls the nothrow forms of delete when a constructor throws after the matching
// nothrow new, so the memory is returned and does not leak.
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    VexelOperatorDelete(block);
}
// The alignment is not needed for the release either, so aligned blocks take the same path as the
// others.
void operator delete(void* block, std::align_val_t) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    VexelOperatorDelete(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    VexelOperatorDelete(block);
}

#endif
