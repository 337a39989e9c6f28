// The class library over the C++ standard library: generic definitions and the collection,
// text and system classes that the engine's scripting interface and the game use.
#include <cstring>

#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/List.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Platform/Zeptoc/SystemLibrary.h"

namespace zeptoc
{
// Gives the open definition that RegisterClassLibrary stores in the core classes, so that call has
// to come first.
const Class* GetListDefinition()
{
    return GetCoreClasses().genericList;
}

void RaiseListIndexException()
{
    RaiseException(GetCoreClasses().argumentOutOfRangeException,
                   "Index was out of range. Must be non-negative and less than the size of the collection.");
}

void RaiseListChangedException()
{
    RaiseException(GetCoreClasses().invalidOperationException,
                   "Collection was modified; enumeration operation may not execute.");
}

namespace detail
{
// Static fields don't count, since they take no room in a value. A null class gives false.
bool HasInstanceFields(const Class* valueClass)
{
    if (valueClass == nullptr)
        return false;
    for (const Field* field : valueClass->m_Fields)
    {
        if (!field->IsStatic())
            return true;
    }
    return false;
}

// Goes field by field instead of using one memcmp over the whole value, because padding bytes may
// differ, references need Equals and floating-point fields need their own rule. Both pointers
// address unboxed values of valueClass; with no instance fields the result is true.
bool ValueFieldsEqual(const Class* valueClass, const void* a, const void* b)
{
    if (valueClass == nullptr)
        return false;
    const char* left = static_cast<const char*>(a);
    const char* right = static_cast<const char*>(b);
    for (const Field* field : valueClass->m_Fields)
    {
        if (field->IsStatic())
            continue;
        // Unboxed: the fields start where the header would end.
        const size_t offset = (size_t)(field->m_Offset - kObjectHeaderSize);
        const Class* type = field->m_Type->m_Class;
        if (type->IsReferenceType())
        {
            Object* x = *reinterpret_cast<Object* const*>(left + offset);
            Object* y = *reinterpret_cast<Object* const*>(right + offset);
            // The same reference on both sides, two nulls included, is equal without a call. The
            // null tests keep Equals from running with a null on either side.
            if (x != y && (x == nullptr || y == nullptr || !x->Equals(y)))
                return false;
        }
        else if (field->m_Type->m_Code == kTypeFloat32)
        {
            float x, y;
            memcpy(&x, left + offset, sizeof(x));
            memcpy(&y, right + offset, sizeof(y));
            // x != x holds only for NaN, so two NaNs count as equal, and 0.0 equals -0.0 although
            // their bytes differ.
            if (!(x == y || (x != x && y != y)))
                return false;
        }
        else if (field->m_Type->m_Code == kTypeFloat64)
        {
            double x, y;
            memcpy(&x, left + offset, sizeof(x));
            memcpy(&y, right + offset, sizeof(y));
            if (!(x == y || (x != x && y != y)))
                return false;
        }
        else if (!type->IsEnum() && !type->m_Fields.empty() && (type->m_Traits & kClassPrimitive) == 0)
        {
            // A nested struct recurses, so its own references and floats follow the same rules.
            if (!ValueFieldsEqual(type, left + offset, right + offset))
                return false;
        }
        else if (memcmp(left + offset, right + offset, (size_t)type->m_ValueSize) != 0)
        {
            return false;
        }
    }
    return true;
}
} // namespace detail

void RegisterClassLibrary(Image* corlib)
{
    // The core classes such as object and int32 must already be filled in, because
    // RegisterCollectionClasses uses their types in its method signatures.
    CoreClasses& core = GetMutableCoreClasses();
    core.genericList = NewGenericDefinition(corlib, "System.Collections.Generic", "List`1");
    core.genericList->m_Flags |= kTypeSerializable;
    RegisterCollectionClasses(corlib);
    RegisterSystemClasses(corlib);
}
} // namespace zeptoc
