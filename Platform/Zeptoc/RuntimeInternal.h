#pragma once
// Declarations shared between the runtime's own files; not for engine code.
#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/Runtime.h"

namespace zeptoc
{
struct SystemType : Object
{
    const Class* m_TypeClass;
};

void ReleaseArrayObject(Object* object);
// NewArray without zeroing the elements, for buffers whose used part is tracked elsewhere; elements
// that are or hold references are zeroed all the same.
Ref<Array> NewArrayUninitialized(const Class* elementClass, int64_t length);
CoreClasses& GetMutableCoreClasses();
// Registers the classes of the core library into a fresh image.
void RegisterCoreLibrary(Image* corlib);
// The class library on top of the core classes (ClassLibrary.cpp and its neighbours).
void RegisterClassLibrary(Image* corlib);
// Array classes of rank above 1 live here; dropped with the runtime (classes are retired).
dynamic_array<Class*>& GetMultiRankArrayClasses();
} // namespace zeptoc
