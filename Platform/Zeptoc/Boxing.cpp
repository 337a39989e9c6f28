/*
 * Copies values into new heap objects and hands back their address again after a class check;
 * unboxing copies nothing, so the address is only good while the box lives.
 */
#include "Platform/Zeptoc/Boxing.h"

#include <cstring>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Metadata.h"

namespace zeptoc
{
Ref<Object> BoxValue(const Class* valueClass, const void* value)
{
    if (valueClass == nullptr)
        return nullptr;
    if (!valueClass->IsValueType())
    {
        // A reference "boxes" to itself.
        return Ref<Object>(*static_cast<Object* const*>(value));
    }
    Ref<Object> box = NewObject(valueClass);
    if (valueClass->m_CopyValue != nullptr)
        valueClass->m_CopyValue(UnboxAddress(box.Get()), value); // counts the references it holds
    else
        memcpy(UnboxAddress(box.Get()), value, (size_t)valueClass->m_ValueSize);
    return box;
}

void* UnboxChecked(Object* box, const Class* valueClass)
{
    if (box == nullptr)
        RaiseNullReferenceException();
    const Class* boxed = box->m_Class;
    const bool sameClass = boxed == valueClass;
    // An enum and its underlying type unbox as each other, both ways. Two enums over the same type
    // do not match, since neither is the other's m_ElementClass.
    const bool enumAndUnderlying = (boxed->IsEnum() && boxed->m_ElementClass == valueClass) ||
                                   (valueClass->IsEnum() && valueClass->m_ElementClass == boxed);
    if (!sameClass && !enumAndUnderlying)
        RaiseInvalidCastException();
    return UnboxAddress(box);
}
} // namespace zeptoc
