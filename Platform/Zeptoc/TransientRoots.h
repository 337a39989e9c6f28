#pragma once
// References held for engine code. Objects the runtime hands out as plain pointers (new
// objects, strings and arrays, call results, exceptions) have no owner on the engine side; the
// calling thread's transient list keeps them alive until its next collection, the stand-in for
// a collector scanning native stacks. Engine code that keeps an object longer takes a handle.
#include "Platform/Zeptoc/Ref.h"

namespace zeptoc
{
// Moves the reference into the calling thread's list and returns the plain pointer.
Object* KeepTransient(Ref<Object> object);
template <class T> T* KeepTransientAs(Ref<T> object)
{
    return static_cast<T*>(KeepTransient(Ref<Object>(std::move(object))));
}
// Drops the calling thread's transient references.
void ReleaseTransients();
int32_t GetTransientCount();
} // namespace zeptoc
