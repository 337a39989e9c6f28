#pragma once
// Small helpers the game's managed C++ uses to make objects, arrays and texts as managed code
// would: every object goes through the runtime, so counting, exceptions and labels hold.
#include <cstdint>

#include "Platform/Zeptoc/ClassBuilder.h"

namespace Game
{
template <class T> using Ref = zeptoc::Ref<T>;
template <class E> using Array = zeptoc::TypedArray<E>;
template <class E> using ArrayRef = zeptoc::Ref<zeptoc::TypedArray<E>>;

// A new instance of a registered game class with its fields zeroed; the caller runs its .ctor.
template <class T> Ref<T> NewInstance()
{
    return zeptoc::StaticRefCast<T>(zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class));
}

// A managed array of `length` zeroed elements (E a primitive, a value type or a Ref).
template <class E> ArrayRef<E> NewArray(int64_t length)
{
    return zeptoc::StaticRefCast<Array<E>>(zeptoc::NewArray(zeptoc::detail::ClassOfType<E>(), length));
}

inline Ref<zeptoc::String> NewText(const char* utf8)
{
    return zeptoc::NewStringFromUtf8(utf8);
}
} // namespace Game
