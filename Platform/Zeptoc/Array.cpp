/*
 * Creates, indexes and releases managed arrays, each a single block: a 32-byte header, the
 * elements padded to 8 bytes and, for higher ranks, one ArrayBounds per dimension. The creating
 * functions all go through AllocateArray, which starts the reference count at 1 for the returned
 * Ref. Reference slots own what they hold: SetArrayReference swaps ownership and
 * ReleaseArrayObject drops it. Such slots must therefore be null or valid from the start, which is
 * why those arrays are always zeroed.
 */
#include "Platform/Zeptoc/Array.h"

#include <cstring>
#include <new>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/RuntimeInternal.h"

namespace zeptoc
{
namespace
{
bool HasReferenceElements(const Class* arrayClass)
{
    return arrayClass->m_ElementClass != nullptr && arrayClass->m_ElementClass->IsReferenceType();
}

Ref<Array> AllocateArray(const Class* elementClass, int64_t length, bool zeroed, int32_t rank = 1)
{
    if (length < 0)
        RaiseOverflowException("Arithmetic operation resulted in an overflow.");
    if (elementClass == nullptr)
        RaiseArgumentException("The element type of an array cannot be null.");
    const Class* arrayClass = GetArrayClass(elementClass, rank);
    const uint64_t elementSize = (uint64_t)elementClass->m_ValueSize;
    // The count is kept as a 32-bit value; anything that large is out of memory anyway. Elements of
    // size 0 (System.Void) take no bytes, so only the count limits them.
    if ((uint64_t)length > UINT32_MAX ||
        (elementSize != 0 && (uint64_t)length > (UINT64_MAX - Array::kElementsOffset) / elementSize))
        RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    // The bounds of a multi-dimensional array follow its elements in the same block.
    const uint64_t boundsBytes = rank > 1 ? (uint64_t)rank * sizeof(ArrayBounds) : 0;
    // Rounding up to 8 keeps the bounds behind the elements aligned: three 2-byte elements take 8
    // bytes, not 6, so the bounds start at 40.
    const uint64_t elementBytes = ((uint64_t)length * elementSize + 7) & ~(uint64_t)7;
    const uint64_t bytes = (uint64_t)Array::kElementsOffset + elementBytes + boundsBytes;
    void* memory = AllocateManaged(bytes);
    // Without zeroing, only the header is cleared and the elements hold stray bytes until the
    // caller fills them.
    memset(memory, 0, zeroed ? (size_t)bytes : (size_t)Array::kElementsOffset);
    Array* array = new (memory) Array();
    array->m_Class = arrayClass;
    array->m_RefCount.store(1, std::memory_order_relaxed);
    array->m_Flags = 0;
    array->m_Bounds = rank > 1 ? static_cast<char*>(memory) + Array::kElementsOffset + elementBytes : nullptr;
    array->m_Length = (uintptr_t)length;
    return Ref<Array>::Adopt(array);
}
} // namespace

Ref<Array> NewArray(const Class* elementClass, int64_t length)
{
    return AllocateArray(elementClass, length, true);
}

Ref<Array> NewArrayUninitialized(const Class* elementClass, int64_t length)
{
    // Elements with references are zeroed regardless, or the first store or release would treat
    // stray bytes as an object. A null class is let through so that AllocateArray raises for it
    // instead of being dereferenced here.
    const bool holdsReferences = elementClass == nullptr || elementClass->IsReferenceType() ||
                                 (elementClass->m_Traits & kClassHasReferences) != 0;
    return AllocateArray(elementClass, length, holdsReferences);
}

const Class* GetArrayElementClass(const Array* array)
{
    return array != nullptr ? array->m_Class->m_ElementClass : nullptr;
}

// Does not check the array or the index; the caller must. Retaining before releasing keeps an
// object alive when it is stored over itself, and the slot already holds the new value when
// Release runs.
void SetArrayReference(Array* array, uint32_t index, Object* value)
{
    Object** slot = static_cast<Object**>(array->GetElements()) + index;
    Retain(value);
    Object* old = *slot;
    *slot = value;
    Release(old);
}

Ref<Array> NewMultiDimensionalArray(const Class* elementClass, const int32_t* lengths, int32_t rank)
{
    if (rank < 2 || rank > 32 || lengths == nullptr)
        RaiseArgumentException("A multi-dimensional array has a rank of 2 to 32.");
    // Testing after each factor keeps the product within 64 bits, as count stays below 2^32 and a
    // length below 2^31. 65536 by 65536 is 2^32 and raises. A zero length gives an empty array,
    // though a negative length after it still raises.
    uint64_t count = 1;
    for (int32_t i = 0; i < rank; ++i)
    {
        if (lengths[i] < 0)
            RaiseOverflowException("Arithmetic operation resulted in an overflow.");
        count *= (uint64_t)lengths[i];
        if (count > UINT32_MAX)
            RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    }
    Ref<Array> array = AllocateArray(elementClass, (int64_t)count, true, rank);
    ArrayBounds* bounds = static_cast<ArrayBounds*>(array->m_Bounds);
    for (int32_t i = 0; i < rank; ++i)
        bounds[i] = ArrayBounds{(uintptr_t)lengths[i], 0};
    return array;
}

int32_t GetArrayRank(const Array* array)
{
    if (array == nullptr)
        RaiseNullReferenceException();
    return array->m_Class->m_Rank > 1 ? array->m_Class->m_Rank : 1;
}

int32_t GetArrayDimensionLength(const Array* array, int32_t dimension)
{
    const int32_t rank = GetArrayRank(array);
    if (dimension < 0 || dimension >= rank)
        RaiseIndexOutOfRangeException();
    // Here m_Bounds is null, so the length must come from the header.
    if (rank == 1)
        return (int32_t)array->GetLength();
    return (int32_t) static_cast<const ArrayBounds*>(array->m_Bounds)[dimension].m_Length;
}

// Folds the indices row by row: in a 3 by 4 array, {2, 1} gives 0 * 3 + 2 = 2, then 2 * 4 + 1 = 9.
// {0, 5} raises although 5 is below 12. The result stays below the element count, so the final
// cast loses nothing.
uint32_t GetMultiDimensionalIndex(const Array* array, const int32_t* indices, int32_t count)
{
    const int32_t rank = GetArrayRank(array);
    if (count != rank)
        RaiseArgumentException("Indices length does not match the array rank.");
    if (rank == 1)
    {
        CheckArrayIndex(array, indices[0]);
        return (uint32_t)indices[0];
    }
    const ArrayBounds* bounds = static_cast<const ArrayBounds*>(array->m_Bounds);
    uint64_t index = 0;
    for (int32_t i = 0; i < rank; ++i)
    {
        const int64_t at = (int64_t)indices[i] - (int64_t)bounds[i].m_LowerBound;
        if (at < 0 || (uint64_t)at >= (uint64_t)bounds[i].m_Length)
            RaiseIndexOutOfRangeException();
        index = index * bounds[i].m_Length + (uint64_t)at;
    }
    return (uint32_t)index;
}

void RaiseArrayIndexFailure(const Array* array)
{
    if (array == nullptr)
        RaiseNullReferenceException();
    RaiseIndexOutOfRangeException();
}

// The elements live in the block itself, so they are released before it is freed. The length is
// the product of all dimensions, so one loop covers any rank.
void ReleaseArrayObject(Object* object)
{
    Array* array = static_cast<Array*>(object);
    if (HasReferenceElements(array->m_Class))
    {
        Object** elements = static_cast<Object**>(array->GetElements());
        for (uint32_t i = 0, count = array->GetLength(); i < count; ++i)
            Release(elements[i]);
    }
    else if (const Class* element = array->m_Class->m_ElementClass;
             element != nullptr && element->m_DestroyValue != nullptr)
    {
        // Value types holding references release theirs.
        char* at = static_cast<char*>(array->GetElements());
        for (uint32_t i = 0, count = array->GetLength(); i < count; ++i)
            element->m_DestroyValue(at + (size_t)i * (size_t)element->m_ValueSize);
    }
    FreeManaged(object);
}
} // namespace zeptoc
