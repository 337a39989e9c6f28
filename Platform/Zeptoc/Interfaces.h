#pragma once
// C++ stand-ins of the core library's interface types, for parameter and result types (a method
// declared as returning IEnumerator returns Ref<IEnumerator>). No object has them as its class;
// their records are the interfaces registered with the collection classes.
#include "Platform/Zeptoc/Ref.h"

namespace zeptoc
{
struct IEnumerable : Object
{
};
struct IEnumerator : Object
{
};
struct IDisposable : Object
{
};
struct ICollection : Object
{
};
struct IList : Object
{
};
struct IDictionary : Object
{
};

// A list's enumerator (Collections.cpp): read gives the element at an index, boxed.
Ref<IEnumerator> NewListEnumeratorObject(Object* list, Ref<Object> (*read)(Object* list, int32_t index));
} // namespace zeptoc
