/*
 * Implements the out-of-line part of the managed semantics: raising the standard exceptions,
 * run-time casts, checked array stores and the basic Object methods. The public Object methods
 * dispatch through CallVirtual, and the Impl versions here are the defaults that run when a class
 * does not override them.
 */
#include "Platform/Zeptoc/Managed.h"

#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
void RaiseCastException(const Class* from, const Class* to)
{
    // The temporary name strings live until the end of this full expression, so their c_str
    // pointers stay valid while the message is formatted.
    RaiseInvalidCastException(FormatString("Unable to cast object of type '%s' to type '%s'.",
                                           from != nullptr ? GetTypeFullName(&from->m_Type).c_str() : "",
                                           to != nullptr ? GetTypeFullName(&to->m_Type).c_str() : "")
                                  .c_str());
}

void RaiseDivideByZeroException()
{
    RaiseException(GetCoreClasses().divideByZeroException, nullptr);
}

void RaiseArrayTypeMismatchException()
{
    RaiseException(GetCoreClasses().arrayTypeMismatchException, nullptr);
}

Object* CastToClass(Object* object, const Class* klass)
{
    if (object != nullptr && !IsSubclassOf(object->m_Class, klass))
        RaiseCastException(object->m_Class, klass);
    return object;
}

void StoreArrayReference(Array* array, int64_t index, Object* value)
{
    CheckArrayIndex(array, index);
    const Class* element = array->m_Class->m_ElementClass;
    // An array of value types holds no object pointers, so even a null store is refused here. For
    // reference elements null passes, but an Object stored into a String array does not.
    if (element == nullptr || !element->IsReferenceType())
        RaiseArrayTypeMismatchException();
    if (value != nullptr && !IsSubclassOf(value->m_Class, element))
        RaiseArrayTypeMismatchException();
    SetArrayReference(array, (uint32_t)index, value);
}

bool ManagedException::Is(const Class* klass) const
{
    return IsInstanceOf(m_Exception.Get(), klass);
}

Ref<String> Object::ToString()
{
    return CallVirtual<&Object::ToStringImpl>(this);
}

bool Object::Equals(Object* other)
{
    return CallVirtual<&Object::EqualsImpl>(this, other);
}

int32_t Object::GetHashCode()
{
    return CallVirtual<&Object::GetHashCodeImpl>(this);
}

Ref<String> Object::ToStringImpl()
{
    return NewStringFromUtf8(GetTypeFullName(&m_Class->m_Type).c_str());
}

bool Object::EqualsImpl(Object* other)
{
    return this == other;
}

int32_t Object::GetHashCodeImpl()
{
    // Objects do not move: the address (16-byte aligned) mixed down to 32 bits.
    const uint64_t address = (uint64_t)reinterpret_cast<uintptr_t>(this) >> 4;
    // Folding in the upper half lets high address bits count: 0x100000000010 shifts to
    // 0x10000000001, and 1 ^ 0x100 gives 0x101.
    return (int32_t)(uint32_t)(address ^ (address >> 32));
}
} // namespace zeptoc
