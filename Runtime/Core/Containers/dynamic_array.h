#pragma once
// The engine's growable array: one block of elements allocated with the array's memory label.
// It can also wrap storage it does not own (bit 63 of the capacity); such storage is never
// reallocated or freed, it is copied into owned storage the first time the array must grow.
// A growth that cannot be had (a byte size that does not fit in 64 bits, or a failed allocation) is
// reported and changes nothing: the old elements and storage stay, reserve and resize answer false,
// insert answers end(); push_back_slot and emplace_back, which have no element to return, throw
// std::bad_alloc like the throwing operator new.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Runtime/Core/Allocator/MemoryMacros.h"

// Reports a growth that cannot be had (its byte size does not fit, or the allocation failed).
void ReportDynamicArrayGrowthFailure(uint64_t count, uint64_t elementSize, bool overflows);

template <class T> class dynamic_array
{
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    dynamic_array() noexcept : dynamic_array(kMemDynamicArray) {}
    explicit dynamic_array(MemoryLabel label) noexcept
        : m_Data(nullptr), m_Label(label), m_Size(0), m_Capacity(0)
    {
    }
    // count value-initialised elements.
    dynamic_array(size_type count, MemoryLabel label) : dynamic_array(label)
    {
        resize_initialized(count, T());
    }
    dynamic_array(size_type count, const T& value, MemoryLabel label) : dynamic_array(label)
    {
        resize_initialized(count, value);
    }
    // The label is required so that a braced label alone never becomes a one-element list.
    dynamic_array(std::initializer_list<T> init, MemoryLabel label) : dynamic_array(label)
    {
        assign(init.begin(), init.end());
    }

    dynamic_array(const dynamic_array& other) : dynamic_array(other.m_Label)
    {
        assign(other.begin(), other.end());
    }
    dynamic_array(dynamic_array&& other) noexcept
        : m_Data(other.m_Data), m_Label(other.m_Label), m_Size(other.m_Size), m_Capacity(other.m_Capacity)
    {
        other.m_Data = nullptr;
        other.m_Size = 0;
        other.m_Capacity = 0;
    }

    ~dynamic_array() { release_storage(); }

    // Copying keeps this array's label.
    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    // Moving takes the other array's label with its storage: the block must be freed with it.
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this != &other)
        {
            release_storage();
            m_Data = other.m_Data;
            m_Label = other.m_Label;
            m_Size = other.m_Size;
            m_Capacity = other.m_Capacity;
            other.m_Data = nullptr;
            other.m_Size = 0;
            other.m_Capacity = 0;
        }
        return *this;
    }

    void swap(dynamic_array& other) noexcept
    {
        std::swap(m_Data, other.m_Data);
        std::swap(m_Label, other.m_Label);
        std::swap(m_Size, other.m_Size);
        std::swap(m_Capacity, other.m_Capacity);
    }

    // Element access.
    T* data() noexcept { return m_Data; }
    const T* data() const noexcept { return m_Data; }
    T& operator[](size_type i) noexcept { return m_Data[i]; }
    const T& operator[](size_type i) const noexcept { return m_Data[i]; }
    T& front() noexcept { return m_Data[0]; }
    const T& front() const noexcept { return m_Data[0]; }
    T& back() noexcept { return m_Data[m_Size - 1]; }
    const T& back() const noexcept { return m_Data[m_Size - 1]; }

    iterator begin() noexcept { return m_Data; }
    iterator end() noexcept { return m_Data + m_Size; }
    const_iterator begin() const noexcept { return m_Data; }
    const_iterator end() const noexcept { return m_Data + m_Size; }
    const_iterator cbegin() const noexcept { return m_Data; }
    const_iterator cend() const noexcept { return m_Data + m_Size; }

    // Size and storage.
    size_type size() const noexcept { return (size_type)m_Size; }
    bool empty() const noexcept { return m_Size == 0; }
    size_type capacity() const noexcept { return (size_type)(m_Capacity & kCapacityMask); }
    bool owns_data() const noexcept { return (m_Capacity & kNotOwnedBit) == 0; }
    MemoryLabel get_memory_label() const noexcept { return m_Label; }

    // Later allocations use the new label; storage already owned is moved into a block of that
    // label so that it is always released with the label it was allocated with.
    void set_memory_label(MemoryLabel label)
    {
        if (label == m_Label)
            return;
        if (m_Data == nullptr || !owns_data())
        {
            m_Label = label;
            return;
        }
        const size_type count = capacity();
        T* block = allocate(count, label);
        relocate(m_Data, m_Data + m_Size, block);
        FreeWithLabel(m_Data, m_Label);
        m_Data = block;
        m_Label = label;
    }

    // The most elements whose byte size fits in 64 bits and whose count fits in the capacity bits.
    static constexpr size_type max_size() noexcept
    {
        return (size_type)(kCapacityMask / sizeof(T));
    }

    bool reserve(size_type n)
    {
        if (capacity() >= n)
            return true;
        if (n > max_size())
        {
            ReportDynamicArrayGrowthFailure((uint64_t)n, sizeof(T), true);
            return false;
        }
        if (!owns_data())
        {
            // Wrapped storage is copied, never touched: it still belongs to its owner.
            T* block = allocate(n, m_Label);
            if (block == nullptr)
                return GrowthFailed(n);
            std::uninitialized_copy(m_Data, m_Data + m_Size, block);
            m_Data = block;
            m_Capacity = n;
            return true;
        }
        if (m_Data == nullptr)
        {
            T* block = allocate(n, m_Label);
            if (block == nullptr)
                return GrowthFailed(n);
            m_Data = block;
        }
        else if constexpr (std::is_trivially_copyable_v<T>)
        {
            // A failed reallocation leaves the old block as it was.
            T* block = static_cast<T*>(ReallocateWithLabel(m_Data, (uint64_t)n * sizeof(T), (int32_t)alignof(T),
                                                           m_Label, 0, "", __LINE__));
            if (block == nullptr)
                return GrowthFailed(n);
            m_Data = block;
        }
        else
        {
            // Objects that may point into themselves are moved one by one, not copied as bytes.
            T* block = allocate(n, m_Label);
            if (block == nullptr)
                return GrowthFailed(n);
            relocate(m_Data, m_Data + m_Size, block);
            FreeWithLabel(m_Data, m_Label);
            m_Data = block;
        }
        m_Capacity = n;
        return true;
    }

    void shrink_to_fit()
    {
        if (!owns_data() || m_Data == nullptr || capacity() == m_Size)
            return;
        if (m_Size == 0)
        {
            // A reallocation to zero bytes has no portable meaning; release the block instead.
            FreeWithLabel(m_Data, m_Label);
            m_Data = nullptr;
            m_Capacity = 0;
            return;
        }
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            T* block = static_cast<T*>(ReallocateWithLabel(m_Data, m_Size * sizeof(T), (int32_t)alignof(T),
                                                           m_Label, 0, "", __LINE__));
            if (block == nullptr)
                return; // the larger block stays
            m_Data = block;
        }
        else
        {
            T* block = allocate(m_Size, m_Label);
            if (block == nullptr)
                return;
            relocate(m_Data, m_Data + m_Size, block);
            FreeWithLabel(m_Data, m_Label);
            m_Data = block;
        }
        m_Capacity = m_Size;
    }

    // Destroys the elements, keeps the storage.
    void clear() noexcept
    {
        destroy(m_Data, m_Data + m_Size);
        m_Size = 0;
    }

    // Destroys the elements and releases owned storage; the array then owns nothing.
    void clear_dealloc() noexcept
    {
        release_storage();
        m_Size = 0;
        m_Capacity = 0;
    }

    // Wraps memory of someone else; it is never freed or reallocated by the array. Plain data only:
    // the elements in it are not the array's to destroy.
    void assign_external(T* first, T* last) noexcept
    {
        static_assert(std::is_trivially_copyable_v<T>, "only plain data can be wrapped");
        release_storage();
        m_Data = first;
        m_Size = (uint64_t)(last - first);
        m_Capacity = m_Size | kNotOwnedBit;
    }

    // Hands wrapped storage over to the array (it then frees it with its label), or marks the
    // storage as someone else's. The block must have been allocated with the array's label.
    void set_owns_data(bool owns) noexcept
    {
        if (owns)
            m_Capacity &= kCapacityMask;
        else
            m_Capacity |= kNotOwnedBit;
    }

    // Appends one element and returns it. For plain data it is left uninitialised for the
    // caller to fill; class types are default-constructed so that assigning to them is valid.
    T& push_back_slot()
    {
        grow_for_one_or_throw();
        T* slot = m_Data + m_Size;
        ::new (static_cast<void*>(slot)) T;
        ++m_Size;
        return *slot;
    }

    void push_back(const T& value)
    {
        if (m_Size < capacity())
        {
            ::new (static_cast<void*>(m_Data + m_Size)) T(value);
            ++m_Size;
            return;
        }
        // value may live in this array: copy it before the storage moves.
        T copy(value);
        if (!grow_for_one())
            return;
        ::new (static_cast<void*>(m_Data + m_Size)) T(std::move(copy));
        ++m_Size;
    }

    void push_back(T&& value)
    {
        if (m_Size < capacity())
        {
            ::new (static_cast<void*>(m_Data + m_Size)) T(std::move(value));
            ++m_Size;
            return;
        }
        T moved(std::move(value));
        if (!grow_for_one())
            return;
        ::new (static_cast<void*>(m_Data + m_Size)) T(std::move(moved));
        ++m_Size;
    }

    template <class... Args> T& emplace_back(Args&&... args)
    {
        if (m_Size < capacity())
        {
            T* slot = ::new (static_cast<void*>(m_Data + m_Size)) T(std::forward<Args>(args)...);
            ++m_Size;
            return *slot;
        }
        T made(std::forward<Args>(args)...);
        grow_for_one_or_throw();
        T* slot = ::new (static_cast<void*>(m_Data + m_Size)) T(std::move(made));
        ++m_Size;
        return *slot;
    }

    void pop_back() noexcept
    {
        --m_Size;
        m_Data[m_Size].~T();
    }

    // grow: double the capacity when that is more than n, instead of reserving exactly n.
    bool resize_initialized(size_type n, const T& value = T(), bool grow = false)
    {
        if (capacity() < n)
        {
            T copy(value);
            if (!reserve_for(n, grow))
                return false;
            std::uninitialized_fill(m_Data + m_Size, m_Data + n, copy);
        }
        else if (n > m_Size)
        {
            std::uninitialized_fill(m_Data + m_Size, m_Data + n, value);
        }
        else
        {
            destroy(m_Data + n, m_Data + m_Size);
        }
        m_Size = n;
        return true;
    }

    // New plain-data elements are left uninitialised; class types are default-constructed.
    bool resize_uninitialized(size_type n, bool grow = false)
    {
        if (capacity() < n && !reserve_for(n, grow))
            return false;
        if (n > m_Size)
        {
            for (T* p = m_Data + m_Size; p != m_Data + n; ++p)
                ::new (static_cast<void*>(p)) T;
        }
        else
        {
            destroy(m_Data + n, m_Data + m_Size);
        }
        m_Size = n;
        return true;
    }

    template <class It> void assign(It first, It last)
    {
        const size_type n = (size_type)std::distance(first, last);
        if (n > capacity())
        {
            // A range larger than the storage cannot lie inside it. Storage that cannot be had
            // leaves the array as it was.
            if (n > max_size())
            {
                ReportDynamicArrayGrowthFailure((uint64_t)n, sizeof(T), true);
                return;
            }
            T* block = allocate(n, m_Label);
            if (block == nullptr)
            {
                GrowthFailed(n);
                return;
            }
            release_storage();
            m_Data = block;
            m_Capacity = n;
            std::uninitialized_copy(first, last, m_Data);
            m_Size = n;
            return;
        }
        // Element-wise forward assignment also handles a range taken from this array.
        const size_type common = n < m_Size ? n : (size_type)m_Size;
        T* out = m_Data;
        for (size_type i = 0; i < common; ++i, ++first, ++out)
            *out = *first;
        if (n > m_Size)
            std::uninitialized_copy(first, last, out);
        else
            destroy(m_Data + n, m_Data + m_Size);
        m_Size = n;
    }

    void assign(std::initializer_list<T> init) { assign(init.begin(), init.end()); }

    iterator insert(const_iterator position, const T& value)
    {
        T copy(value);
        return insert(position, &copy, &copy + 1);
    }

    template <class It> iterator insert(const_iterator position, It first, It last)
    {
        const size_type index = (size_type)(position - m_Data);
        const size_type count = (size_type)std::distance(first, last);
        if (count == 0)
            return m_Data + index;
        if constexpr (std::is_pointer_v<It>)
        {
            // A range from this array would move under our feet: insert a copy of it instead.
            std::less<const T*> before;
            const T* from = &*first;
            if (m_Data != nullptr && !before(from, m_Data) && before(from, m_Data + m_Size))
            {
                dynamic_array<T> copy(kMemTempAlloc);
                copy.assign(first, last);
                return insert(m_Data + index, copy.begin(), copy.end());
            }
        }

        const size_type oldSize = m_Size;
        if (count > max_size() - oldSize)
        {
            ReportDynamicArrayGrowthFailure((uint64_t)oldSize + (uint64_t)count, sizeof(T), true);
            return end();
        }
        const size_type newSize = oldSize + count;
        if (newSize > capacity())
        {
            const size_type doubled = Doubled(capacity());
            if (!reserve(doubled > newSize ? doubled : newSize))
                return end();
        }

        // Shift the tail up by count, constructing where the slots are new and assigning otherwise.
        for (size_type i = oldSize; i > index; --i)
        {
            const size_type from = i - 1;
            const size_type to = from + count;
            if (to >= oldSize)
                ::new (static_cast<void*>(m_Data + to)) T(std::move(m_Data[from]));
            else
                m_Data[to] = std::move(m_Data[from]);
        }
        for (size_type k = 0; k < count; ++k, ++first)
        {
            const size_type at = index + k;
            if (at < oldSize)
                m_Data[at] = *first;
            else
                ::new (static_cast<void*>(m_Data + at)) T(*first);
        }
        m_Size = newSize;
        return m_Data + index;
    }

    iterator erase(const_iterator position) { return erase(position, position + 1); }

    iterator erase(const_iterator first, const_iterator last)
    {
        const size_type index = (size_type)(first - m_Data);
        const size_type count = (size_type)(last - first);
        if (count == 0)
            return m_Data + index;
        for (size_type i = index + count; i < m_Size; ++i)
            m_Data[i - count] = std::move(m_Data[i]);
        destroy(m_Data + m_Size - count, m_Data + m_Size);
        m_Size -= count;
        return m_Data + index;
    }

private:
    static constexpr uint64_t kNotOwnedBit = 1ull << 63;
    static constexpr uint64_t kCapacityMask = ~kNotOwnedBit;

    static T* allocate(size_type n, MemoryLabel label)
    {
        return static_cast<T*>(
            AllocateWithLabel((uint64_t)n * sizeof(T), (int32_t)alignof(T), label, 0, "", __LINE__));
    }

    static void destroy(T* first, T* last) noexcept
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
        {
            for (; first != last; ++first)
                first->~T();
        }
    }

    // Moves [first, last) into uninitialised storage at out and destroys the sources.
    static void relocate(T* first, T* last, T* out)
    {
        if constexpr (std::is_trivially_copyable_v<T>)
        {
            if (first != last)
                std::memcpy(static_cast<void*>(out), static_cast<const void*>(first),
                            (size_t)(last - first) * sizeof(T));
        }
        else
        {
            for (T* p = first; p != last; ++p, ++out)
            {
                ::new (static_cast<void*>(out)) T(std::move(*p));
                p->~T();
            }
        }
    }

    // Twice the capacity, or the most that fits.
    static size_type Doubled(size_type cap) { return cap > max_size() / 2 ? max_size() : 2 * cap; }

    bool GrowthFailed(size_type n)
    {
        ReportDynamicArrayGrowthFailure((uint64_t)n, sizeof(T), false);
        return false;
    }

    bool grow_for_one()
    {
        if (m_Size + 1 <= capacity())
            return true;
        const size_type cap = capacity();
        return reserve(cap == 0 ? 1 : Doubled(cap) > cap ? Doubled(cap) : cap + 1);
    }

    void grow_for_one_or_throw()
    {
        if (!grow_for_one())
            throw std::bad_alloc();
    }

    bool reserve_for(size_type n, bool grow)
    {
        const size_type doubled = Doubled(capacity());
        return reserve(grow && doubled > n ? doubled : n);
    }

    void release_storage() noexcept
    {
        if (owns_data())
        {
            destroy(m_Data, m_Data + m_Size);
            if (m_Data != nullptr)
                FreeWithLabel(m_Data, m_Label);
        }
        m_Data = nullptr;
    }

    T* m_Data;
    MemoryLabel m_Label;
    uint64_t m_Size;
    uint64_t m_Capacity;
};
