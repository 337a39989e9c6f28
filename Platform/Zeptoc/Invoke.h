#pragma once
// Invocation of managed methods from native code. Every call catches: a managed exception (and
// any C++ exception escaping native code, turned into a managed one) comes back in exception.
#include <cstdint>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Metadata.h"

namespace zeptoc
{
// arguments follow the invocation convention (Metadata.h). argumentCount, when not -1, is how
// many the caller supplied; fewer than the method takes raises TargetParameterCountException
// instead of reading past them. A null target of an instance method raises
// NullReferenceException. Abstract methods dispatch on the target's class.
Ref<Object> Invoke(const Method* method, Object* target, void** arguments, int32_t argumentCount,
                   Ref<Exception>& exception);

// The same with managed objects as arguments, converted to the parameter types: boxes of value
// types are unboxed (an integer box passed for a boolean parameter becomes its != 0 test), and
// null gives a zero value. Other mismatches raise ArgumentException.
Ref<Object> InvokeConverting(const Method* method, Object* target, Object* const* arguments,
                             int32_t argumentCount, Ref<Exception>& exception);

// The method the class uses for a virtual or interface method: the nearest override with the
// same name and parameter types; the method itself when there is none or it is not virtual.
const Method* ResolveVirtualMethod(const Class* objectClass, const Method* method);
} // namespace zeptoc
