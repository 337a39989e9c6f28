#pragma once
// What the boxed Equals of every value type starts with: the other object's payload when it is a
// box of exactly that value type.
#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/ClassBuilder.h"

namespace VexelEngine
{
template <class T> const T* UnboxedAs(zeptoc::Object* object)
{
    const zeptoc::Class* klass = zeptoc::ClassOf<T>::s_Class;
    if (object == nullptr || klass == nullptr || object->m_Class != klass)
        return nullptr;
    return static_cast<const T*>(zeptoc::UnboxAddress(object));
}
} // namespace VexelEngine
