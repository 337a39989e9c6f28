#pragma once
// Boxing of primitive and value types: the value is copied to byte 16 of a new object of its
// class. Unboxing checks the class and raises System.InvalidCastException on a mismatch.
#include "Platform/Zeptoc/Ref.h"

namespace zeptoc
{
class Class;

Ref<Object> BoxValue(const Class* valueClass, const void* value);
inline void* UnboxAddress(Object* box)
{
    return reinterpret_cast<char*>(box) + kObjectHeaderSize;
}
// The payload of a box of exactly valueClass (an enumeration also unboxes as its underlying
// type and back). Null raises System.NullReferenceException, another class InvalidCastException.
void* UnboxChecked(Object* box, const Class* valueClass);
} // namespace zeptoc
