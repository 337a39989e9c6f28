#pragma once
// Intrusive strong reference to a managed object. One pointer wide and null when zeroed, so it
// can be a field of a managed object or an array element.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "Platform/Zeptoc/Object.h"

namespace zeptoc
{
[[noreturn]] void RaiseNullReferenceException(const char* utf8Message);

template <class T> class Ref
{
public:
    Ref() noexcept : m_Ptr(nullptr) {}
    Ref(std::nullptr_t) noexcept : m_Ptr(nullptr) {}
    // Takes a new reference.
    Ref(T* pointer) noexcept : m_Ptr(pointer) { Retain(AsObject(m_Ptr)); }
    Ref(const Ref& other) noexcept : m_Ptr(other.m_Ptr) { Retain(AsObject(m_Ptr)); }
    Ref(Ref&& other) noexcept : m_Ptr(other.m_Ptr) { other.m_Ptr = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) noexcept : m_Ptr(other.Get())
    {
        Retain(AsObject(m_Ptr));
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(Ref<U>&& other) noexcept : m_Ptr(other.Detach())
    {
    }
    ~Ref() { Release(AsObject(m_Ptr)); }

    Ref& operator=(const Ref& other) noexcept
    {
        Ref(other).Swap(*this);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept
    {
        Ref(std::move(other)).Swap(*this);
        return *this;
    }
    Ref& operator=(std::nullptr_t) noexcept
    {
        Ref().Swap(*this);
        return *this;
    }

    // Wraps a pointer that already carries the reference this Ref is to own.
    static Ref Adopt(T* pointer) noexcept
    {
        Ref ref;
        ref.m_Ptr = pointer;
        return ref;
    }
    // Gives up ownership without releasing.
    T* Detach() noexcept
    {
        T* pointer = m_Ptr;
        m_Ptr = nullptr;
        return pointer;
    }

    T* Get() const noexcept { return m_Ptr; }
    // Managed dereference: a null reference raises System.NullReferenceException.
    T* operator->() const
    {
        if (m_Ptr == nullptr)
            RaiseNullReferenceException(nullptr);
        return m_Ptr;
    }
    T& operator*() const
    {
        if (m_Ptr == nullptr)
            RaiseNullReferenceException(nullptr);
        return *m_Ptr;
    }
    explicit operator bool() const noexcept { return m_Ptr != nullptr; }
    void Swap(Ref& other) noexcept { std::swap(m_Ptr, other.m_Ptr); }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.m_Ptr == b.m_Ptr; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.m_Ptr == nullptr; }

private:
    static Object* AsObject(T* pointer) noexcept { return pointer; }

    T* m_Ptr;
};

static_assert(sizeof(Ref<Object>) == sizeof(void*), "a reference field is one pointer");

// The same pointer as another managed type; the caller knows the object's class.
template <class T, class U> Ref<T> StaticRefCast(Ref<U> ref) noexcept
{
    return Ref<T>::Adopt(static_cast<T*>(ref.Detach()));
}
} // namespace zeptoc
