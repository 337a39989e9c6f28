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

Ref<Array> AllocateArray(const Class* elementClass, int64_t length, bool zeroed)
{
    if (length < 0)
        RaiseOverflowException("Arithmetic operation resulted in an overflow.");
    if (elementClass == nullptr)
        RaiseArgumentException("The element type of an array cannot be null.");
    const Class* arrayClass = GetArrayClass(elementClass, 1);
    const uint64_t elementSize = (uint64_t)elementClass->m_ValueSize;
    // The count is kept as a 32-bit value; anything that large is out of memory anyway. Elements of
    // size 0 (System.Void) take no bytes, so only the count limits them.
    if ((uint64_t)length > UINT32_MAX ||
        (elementSize != 0 && (uint64_t)length > (UINT64_MAX - Array::kElementsOffset) / elementSize))
        RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    const uint64_t bytes = (uint64_t)Array::kElementsOffset + (uint64_t)length * elementSize;
    void* memory = AllocateManaged(bytes);
    memset(memory, 0, zeroed ? (size_t)bytes : (size_t)Array::kElementsOffset);
    Array* array = new (memory) Array();
    array->m_Class = arrayClass;
    array->m_RefCount.store(1, std::memory_order_relaxed);
    array->m_Flags = 0;
    array->m_Bounds = nullptr;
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
    const bool holdsReferences = elementClass == nullptr || elementClass->IsReferenceType() ||
                                 (elementClass->m_Traits & kClassHasReferences) != 0;
    return AllocateArray(elementClass, length, holdsReferences);
}

const Class* GetArrayElementClass(const Array* array)
{
    return array != nullptr ? array->m_Class->m_ElementClass : nullptr;
}

void SetArrayReference(Array* array, uint32_t index, Object* value)
{
    Object** slot = static_cast<Object**>(array->GetElements()) + index;
    Retain(value);
    Object* old = *slot;
    *slot = value;
    Release(old);
}

void CheckArrayIndex(const Array* array, int64_t index)
{
    if (array == nullptr)
        RaiseNullReferenceException();
    if (index < 0 || (uint64_t)index >= array->GetLength())
        RaiseIndexOutOfRangeException();
}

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
