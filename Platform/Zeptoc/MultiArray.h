#pragma once
// Multi-dimensional managed arrays (int[,] and up): a rank-R array class of the element, the
// elements row-major from byte 32 like a one-dimensional array, the bounds after them. Every
// index is checked against its own dimension.
#include <array>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/ClassBuilder.h"

namespace zeptoc
{
template <class E, int32_t R> struct MultiArray : Array
{
    static_assert(R >= 2 && R <= 32, "multi-dimensional arrays have a rank of 2 to 32");

    static const Class* GetManagedClass()
    {
        const Class* element = detail::ClassOfType<E>();
        return element != nullptr ? GetArrayClass(element, R) : nullptr;
    }
    template <class... L> static Ref<MultiArray> New(L... lengths)
    {
        static_assert(sizeof...(L) == R, "one length per dimension");
        const int32_t all[] = {(int32_t)lengths...};
        return StaticRefCast<MultiArray>(NewMultiDimensionalArray(detail::ClassOfType<E>(), all, R));
    }

    // The element count of the whole array, and the length of one dimension.
    using Array::GetLength;
    int32_t GetLength(int32_t dimension) const { return GetArrayDimensionLength(this, dimension); }
    E* Data() { return static_cast<E*>(GetElements()); }
    // array[i, j, ...]
    template <class... I> E& At(I... indices)
    {
        static_assert(sizeof...(I) == R, "one index per dimension");
        const int32_t all[] = {(int32_t)indices...};
        return Data()[GetMultiDimensionalIndex(this, all, R)];
    }
};
} // namespace zeptoc
