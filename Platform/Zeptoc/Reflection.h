#pragma once
// Reflection of the class library: System.Attribute and attribute instances with their
// arguments, the class's own attributes as a typed array, reflective calls by name with
// binding flags, and enumerations with their member names.
#include <cstdint>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/String.h"

namespace zeptoc
{
struct Attribute : Object
{
};

// An attribute instance on a class: made at registration with its arguments, kept for the
// process. Also enters the attribute's class into the class's attribute classes.
void AddClassAttribute(Class* klass, Ref<Object> attribute);
// The attributes of klass that are attributeClass or derive from it, in declaration order, as
// an array whose element class is attributeClass (attributeClass null: System.Attribute). With
// inherit the base classes' follow.
Ref<Array> GetCustomAttributes(const Class* klass, const Class* attributeClass, bool inherit);
template <class A> Ref<TypedArray<Ref<A>>> GetCustomAttributes(const Class* klass, bool inherit = false)
{
    return StaticRefCast<TypedArray<Ref<A>>>(GetCustomAttributes(klass, ClassOf<A>::s_Class, inherit));
}

// System.Reflection.BindingFlags.
enum BindingFlags : uint32_t
{
    kBindingIgnoreCase = 1,
    kBindingDeclaredOnly = 2,
    kBindingInstance = 4,
    kBindingStatic = 8,
    kBindingPublic = 16,
    kBindingNonPublic = 32,
    kBindingFlattenHierarchy = 64,
    kBindingInvokeMethod = 256,
};

// Type.InvokeMember for methods: finds the method of that name on klass (and its bases unless
// DeclaredOnly) that the flags admit and that takes the arguments (converted as
// InvokeConverting does), and calls it on target (null for static methods). No method raises
// MissingMethodException; an exception of the method is raised wrapped in
// System.Reflection.TargetInvocationException, the method's own as its inner exception.
Ref<Object> InvokeMember(const Class* klass, const char* name, uint32_t bindingFlags, Object* target,
                         Array* arguments);

// Enumerations: the member of that value ("Red"), the members of a [Flags] enumeration joined by
// ", ", or the number when no member matches.
core::string GetEnumName(const Class* enumClass, int64_t value);
// Enum.Parse: a member name (or names joined by ',' for any enumeration, or a number) to its
// value. A null name raises ArgumentNullException; an empty or unknown one ArgumentException.
int64_t ParseEnum(const Class* enumClass, const String* text, bool ignoreCase);
void AddEnumMember(Class* enumClass, const char* name, int64_t value);
template <class E> Ref<String> EnumToString(E value)
{
    return NewStringFromUtf8(GetEnumName(ClassOf<E>::s_Class, (int64_t)value).c_str());
}
template <class E> E EnumParse(const String* text, bool ignoreCase = false)
{
    return (E)ParseEnum(ClassOf<E>::s_Class, text, ignoreCase);
}

// System.FlagsAttribute marks an enumeration whose values combine.
constexpr uint32_t kEnumFlags = 1u << 0;
void SetEnumIsFlags(Class* enumClass);

void RegisterReflectionClasses(Image* corlib);
} // namespace zeptoc
