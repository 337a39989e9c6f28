#pragma once
// Managed one-dimensional arrays: bounds pointer at byte 16, element count (32-bit value in a
// pointer-size slot) at byte 24, contiguous elements from byte 32. Reference elements are
// owned by the array.
#include <cstdint>
#include <cstring>

#include "Platform/Zeptoc/Ref.h"

namespace zeptoc
{
class Class;

struct Array : Object
{
    void* m_Bounds;
    uintptr_t m_Length;

    uint32_t GetLength() const { return (uint32_t)m_Length; }
    void* GetElements() { return reinterpret_cast<char*>(this) + kElementsOffset; }
    const void* GetElements() const { return reinterpret_cast<const char*>(this) + kElementsOffset; }

    static constexpr int32_t kLengthOffset = 24;
    static constexpr int32_t kElementsOffset = 32;
};

// One dimension of a multi-dimensional array; m_Bounds points to one per dimension (null for a
// one-dimensional array). The elements are stored row-major, the last index varying fastest.
struct ArrayBounds
{
    uintptr_t m_Length;
    intptr_t m_LowerBound;
};

// A new array of length zeroed elements. A negative length raises System.OverflowException.
Ref<Array> NewArray(const Class* elementClass, int64_t length);
// A new multi-dimensional array (rank 2 to 32) of zeroed elements, lower bounds 0. A negative
// length raises OverflowException; more elements than an array holds OutOfMemoryException.
Ref<Array> NewMultiDimensionalArray(const Class* elementClass, const int32_t* lengths, int32_t rank);
// 1 for a one-dimensional array.
int32_t GetArrayRank(const Array* array);
// The length of one dimension; a dimension outside the rank raises IndexOutOfRangeException.
int32_t GetArrayDimensionLength(const Array* array, int32_t dimension);
// The element index of a multi-dimensional position: each index is checked against its own
// dimension (IndexOutOfRangeException), so a row cannot run into the next.
uint32_t GetMultiDimensionalIndex(const Array* array, const int32_t* indices, int32_t count);
const Class* GetArrayElementClass(const Array* array);
// Stores a reference element, taking a reference to the new value and dropping the old one.
void SetArrayReference(Array* array, uint32_t index, Object* value);
// Raises System.NullReferenceException for a null array, else System.IndexOutOfRangeException.
[[noreturn]] void RaiseArrayIndexFailure(const Array* array);
// Raises System.IndexOutOfRangeException when index is outside the array (a null array raises the
// null-reference exception first). In line: element access on hot paths costs one comparison.
inline void CheckArrayIndex(const Array* array, int64_t index)
{
    if (array == nullptr || (uint64_t)index >= array->GetLength()) [[unlikely]]
        RaiseArrayIndexFailure(array);
}

// An array whose elements have the C++ type E: a primitive, a registered value type, or Ref<U>
// for reference elements. It adds no fields, only typed access.
template <class E> struct TypedArray : Array
{
    E* Data() { return static_cast<E*>(GetElements()); }
    const E* Data() const { return static_cast<const E*>(GetElements()); }
    // Bounds-checked, as managed element access is.
    E& At(int64_t index)
    {
        CheckArrayIndex(this, index);
        return Data()[index];
    }
};
} // namespace zeptoc
