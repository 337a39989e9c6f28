/*
 * Routes container memory through AllocateWithLabel and FreeWithLabel; the label is part of the
 * type, so allocators carry no state and each block is freed under its own label.
 */
#pragma once
// Standard-container allocator bound to one memory label (alignment 16).
#include <cstddef>
#include <type_traits>

#include "Runtime/Core/Allocator/MemoryMacros.h"

template <class T, MemoryLabel Label, int Align = 16> class stl_allocator
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    // Needed because std::allocator_traits can rebind by itself only when the remaining template
    // parameters are types, and Label and Align are values.
    template <class U> struct rebind
    {
        using other = stl_allocator<U, Label, Align>;
    };

    stl_allocator() noexcept = default;
    template <class U> stl_allocator(const stl_allocator<U, Label, Align>&) noexcept {}

    T* allocate(size_type n)
    {
        // The stricter alignment wins: with Align 16, char gets 16 and a type aligned to 32 gets
        // 32.
        void* p = AllocateWithLabel(n * sizeof(T), Align > (int)alignof(T) ? Align : (int)alignof(T), Label,
                                    0, "", __LINE__);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_type) noexcept { FreeWithLabel(p, Label); }

    template <class U> bool operator==(const stl_allocator<U, Label, Align>&) const noexcept { return true; }
    template <class U> bool operator!=(const stl_allocator<U, Label, Align>&) const noexcept { return false; }
};
