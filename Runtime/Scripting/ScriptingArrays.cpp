// Array operations of the scripting interface.
#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace Scripting
{
uint32_t GetArrayLength(ScriptingArrayPtr array)
{
    // A null array counts as empty, so loops over an optional array need no test of their own.
    return array != nullptr ? array->GetLength() : 0;
}

uint32_t GetArrayLengthNoNullCheck(ScriptingArrayPtr array)
{
    return array->GetLength();
}

// Neither the index nor the array is checked. The elements follow the header at kElementsOffset:
// index 3 with 4-byte elements lies 12 bytes past it. The size must match the array's real element
// size, or the address falls inside another element.
void* GetArrayElementAddress(ScriptingArrayPtr array, uint32_t index, int32_t elementSize)
{
    return reinterpret_cast<char*>(array) + zeptoc::Array::kElementsOffset +
           (size_t)index * (size_t)elementSize;
}

ScriptingObjectPtr* GetArrayElementReferenceAddress(ScriptingArrayPtr array, uint32_t index)
{
    return static_cast<ScriptingObjectPtr*>(GetArrayElementAddress(array, index, (int32_t)sizeof(void*)));
}

// Valid only for arrays of references, as the slot is read as a pointer.
ScriptingObjectPtr GetArrayElementReference(ScriptingArrayPtr array, uint32_t index)
{
    return *GetArrayElementReferenceAddress(array, index);
}

void SetArrayElementReference(ScriptingArrayPtr array, uint32_t index, ScriptingObjectPtr value)
{
    // The array owns its elements: the stored value gains a reference, the old one loses one.
    zeptoc::SetArrayReference(array, index, ToManaged(value));
}

ScriptingArrayPtr NewArray(ScriptingClassPtr elementClass, int32_t, int64_t length)
{
    // The new array passes through KeepTransientAs because nothing managed refers to it yet.
    return zeptoc::KeepTransientAs(zeptoc::NewArray(elementClass, length));
}

ScriptingClassPtr GetArrayClass(ScriptingClassPtr elementClass, int32_t rank)
{
    return zeptoc::GetArrayClass(elementClass, rank);
}

int32_t GetArrayClassElementSize(ScriptingClassPtr arrayClass)
{
    // A class without an element class is not an array class and gives 0.
    return arrayClass->m_ElementClass != nullptr ? arrayClass->m_ElementClass->m_ValueSize : 0;
}

int32_t GetClassValueSize(ScriptingClassPtr klass)
{
    return klass->m_ValueSize;
}

ScriptingArrayPtr ObjectToArray(ScriptingObjectPtr object)
{
    // A plain cast with no type check; the caller must already know that the object is an array.
    return reinterpret_cast<ScriptingArrayPtr>(object);
}
} // namespace Scripting
