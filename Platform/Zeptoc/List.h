#pragma once
// System.Collections.Generic.List<T>: a C++ template whose instances are generic instances of
// the core library's "List`1". Its fields are laid out as engine code reads them: a static
// empty array first, then the items array, the int32 size and the version counter (bumped by
// every change, also by native code that fills a list).
#include <algorithm>
#include <functional>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Interfaces.h"
#include "Platform/Zeptoc/String.h"

namespace zeptoc
{
const Class* GetListDefinition();
[[noreturn]] void RaiseListIndexException();
[[noreturn]] void RaiseListChangedException();

namespace detail
{
// The managed default equality of two values of a value type: field by field, references by
// Equals, nested values in turn.
bool ValueFieldsEqual(const Class* valueClass, const void* a, const void* b);

// Whether the value type's class lists an instance field to compare.
bool HasInstanceFields(const Class* valueClass);

// Managed equality of two elements: values by value, strings by text, objects by Equals.
template <class T> bool ElementEquals(const T& a, const T& b)
{
    if constexpr (IsRef<T>::value)
    {
        Object* x = a.Get();
        Object* y = b.Get();
        if (x == y)
            return true;
        if (x == nullptr || y == nullptr)
            return false;
        return x->Equals(y);
    }
    else if constexpr (std::is_class_v<T> && std::is_trivially_copyable_v<T>)
    {
        // A plain value type: field by field, never its raw bytes (padding, -0 against 0, NaN).
        // One whose class lists no field has only its bytes.
        const Class* valueClass = ClassOfType<T>();
        if (HasInstanceFields(valueClass))
            return ValueFieldsEqual(valueClass, &a, &b);
        return memcmp(&a, &b, sizeof(T)) == 0;
    }
    else if constexpr (std::is_trivially_copyable_v<T> && !std::is_floating_point_v<T>)
        return memcmp(&a, &b, sizeof(T)) == 0;
    else if constexpr (requires { a == b; })
        return a == b;
    else
        return ValueFieldsEqual(ClassOfType<T>(), &a, &b); // a value type holding references
}
} // namespace detail

template <class T> struct List : Object
{
    Ref<TypedArray<T>> m_Items;
    int32_t m_Size;
    int32_t m_Version;

    static const Class* GetManagedClass()
    {
        const Class* argument = detail::ClassOfType<T>();
        return GetGenericInstance(GetListDefinition(), &argument, 1, &Describe);
    }
    static Ref<List> New(int32_t capacity = 0)
    {
        Ref<List> list = StaticRefCast<List>(NewObject(GetManagedClass()));
        if (capacity < 0)
            RaiseException(GetCoreClasses().argumentOutOfRangeException, nullptr);
        if (capacity > 0)
            list->m_Items = StaticRefCast<TypedArray<T>>(NewArray(detail::ClassOfType<T>(), capacity));
        return list;
    }

    int32_t get_Count() const { return m_Size; }
    int32_t get_Capacity() const { return m_Items ? (int32_t)m_Items.Get()->GetLength() : 0; }
    T* Data() { return m_Items ? m_Items.Get()->Data() : nullptr; }

    void Add(T item)
    {
        if (m_Size == get_Capacity())
            Grow(m_Size + 1);
        Data()[m_Size] = std::move(item);
        ++m_Size;
        ++m_Version;
    }
    T get_Item(int32_t index)
    {
        CheckIndex(index);
        return Data()[index];
    }
    void set_Item(int32_t index, T item)
    {
        CheckIndex(index);
        Data()[index] = std::move(item);
        ++m_Version;
    }
    void Insert(int32_t index, T item)
    {
        if (index < 0 || index > m_Size)
            RaiseListIndexException();
        if (m_Size == get_Capacity())
            Grow(m_Size + 1);
        T* data = Data();
        std::move_backward(data + index, data + m_Size, data + m_Size + 1);
        data[index] = std::move(item);
        ++m_Size;
        ++m_Version;
    }
    void RemoveAt(int32_t index)
    {
        CheckIndex(index);
        T* data = Data();
        std::move(data + index + 1, data + m_Size, data + index);
        --m_Size;
        data[m_Size] = T{};
        ++m_Version;
    }
    int32_t IndexOf(T item)
    {
        T* data = Data();
        for (int32_t i = 0; i < m_Size; ++i)
        {
            if (detail::ElementEquals(data[i], item))
                return i;
        }
        return -1;
    }
    bool Contains(T item) { return IndexOf(std::move(item)) >= 0; }
    bool Remove(T item)
    {
        const int32_t index = IndexOf(std::move(item));
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }
    void Clear()
    {
        T* data = Data();
        for (int32_t i = 0; i < m_Size; ++i)
            data[i] = T{};
        m_Size = 0;
        ++m_Version;
    }
    Ref<TypedArray<T>> ToArray()
    {
        Ref<TypedArray<T>> array = StaticRefCast<TypedArray<T>>(NewArray(detail::ClassOfType<T>(), m_Size));
        T* data = Data();
        for (int32_t i = 0; i < m_Size; ++i)
            array.Get()->Data()[i] = data[i];
        return array;
    }
    // Sorts with a C++ comparison (less); stable, as a managed caller may expect of small lists.
    // The sort orders indices and moves the elements only once it has finished, so a comparison
    // that throws leaves every element where it was. A comparison that changes the list raises
    // InvalidOperationException and leaves the list as the comparison left it.
    template <class Less> void Sort(Less less)
    {
        if (m_Size < 2)
        {
            ++m_Version;
            return;
        }
        // Managed code in the comparison may replace the items array: the sort keeps its own.
        const Ref<TypedArray<T>> items = m_Items;
        const int32_t size = m_Size;
        const int32_t version = m_Version;
        T* data = items.Get()->Data();
        dynamic_array<int32_t> order(kMemTempAlloc);
        order.resize_uninitialized((size_t)size);
        for (int32_t i = 0; i < size; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t a, int32_t b) { return less(data[a], data[b]); });
        if (m_Items.Get() != items.Get() || m_Size != size || m_Version != version)
            RaiseListChangedException();
        // Element i becomes data[order[i]]: one cycle at a time, each element moved once.
        for (int32_t start = 0; start < size; ++start)
        {
            if (order[start] < 0)
                continue;
            T held = std::move(data[start]);
            int32_t at = start;
            for (;;)
            {
                const int32_t from = order[at];
                order[at] = -1;
                if (from == start)
                {
                    data[at] = std::move(held);
                    break;
                }
                data[at] = std::move(data[from]);
                at = from;
            }
        }
        ++m_Version;
    }
    // IEnumerable.GetEnumerator: the elements boxed, in order; a change while enumerating
    // raises InvalidOperationException.
    Ref<IEnumerator> GetEnumerator()
    {
        return NewListEnumeratorObject(this, [](Object* self, int32_t index) -> Ref<Object>
                                       { return detail::BoxResult(T(static_cast<List*>(self)->Data()[index])); });
    }
    void Reverse()
    {
        T* data = Data();
        if (data != nullptr)
            std::reverse(data, data + m_Size);
        ++m_Version;
    }

private:
    void CheckIndex(int32_t index) const
    {
        if (index < 0 || index >= m_Size)
            RaiseListIndexException();
    }
    void Grow(int32_t needed)
    {
        int32_t capacity = get_Capacity() == 0 ? 4 : get_Capacity();
        while (capacity < needed)
        {
            if (capacity > INT32_MAX / 2)
            {
                capacity = needed;
                break;
            }
            capacity *= 2;
        }
        Ref<TypedArray<T>> items = StaticRefCast<TypedArray<T>>(NewArray(detail::ClassOfType<T>(), capacity));
        T* from = Data();
        for (int32_t i = 0; i < m_Size; ++i)
            items.Get()->Data()[i] = std::move(from[i]);
        m_Items = std::move(items);
    }

    static inline Object* s_EmptyArray = nullptr;

    static void Describe(Class* instance)
    {
        const Class* element = detail::ClassOfType<T>();
        ClassBuilder<List, Object> builder(instance);
        AddStaticField(instance, "_emptyArray", &GetArrayClass(element, 1)->m_Type, &s_EmptyArray,
                       kFieldPrivate | kFieldStatic | kFieldInitOnly);
        builder.Interface(ClassOf<IEnumerable>::s_Class)
            .Interface(ClassOf<ICollection>::s_Class)
            .Field("_items", &List::m_Items, kFieldPrivate)
            .Field("_size", &List::m_Size, kFieldPrivate)
            .Field("_version", &List::m_Version, kFieldPrivate)
            .template Method<&List::get_Count>("get_Count")
            .template Method<&List::get_Capacity>("get_Capacity")
            .template Method<&List::Add>("Add")
            .template Method<&List::get_Item>("get_Item")
            .template Method<&List::set_Item>("set_Item")
            .template Method<&List::Insert>("Insert")
            .template Method<&List::RemoveAt>("RemoveAt")
            .template Method<&List::IndexOf>("IndexOf")
            .template Method<&List::Contains>("Contains")
            .template Method<&List::Remove>("Remove")
            .template Method<&List::Clear>("Clear")
            .template Method<&List::ToArray>("ToArray")
            .template Method<&List::GetEnumerator>("GetEnumerator");
    }
};
} // namespace zeptoc
