// Class, field and method queries of the scripting interface.
#include <cstring>

#include "Platform/Zeptoc/Invoke.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace Scripting
{
namespace
{
// The match follows inheritance: an attribute whose class derives from attributeClass counts as
// well.
bool HasAttribute(const dynamic_array<const zeptoc::Class*>& attributes, ScriptingClassPtr attributeClass)
{
    for (const zeptoc::Class* attribute : attributes)
    {
        if (zeptoc::IsSubclassOf(attribute, attributeClass))
            return true;
    }
    return false;
}

// A parameterCount of -1 accepts any number of parameters; any other value must match exactly, so
// asking for 1 passes over an overload that takes 2. Generic definitions are refused even when
// name and count fit.
bool IsCandidate(const zeptoc::Method* method, const char* name, int32_t parameterCount)
{
    return method->m_Name == name &&
           (parameterCount == -1 || method->GetParameterCount() == parameterCount) &&
           !method->m_IsGenericDefinition;
}

// Each flag set in the filter can only refuse more methods. Static-only and instance-only together
// therefore refuse everything, since a method is one or the other.
bool IsRefused(const zeptoc::Method* method, int32_t filter)
{
    const bool instance = !method->IsStatic();
    return ((filter & kScriptingMethodStaticOnly) != 0 && instance) ||
           ((filter & kScriptingMethodInstanceOnly) != 0 && !instance) ||
           ((filter & kScriptingMethodNoParameters) != 0 && method->GetParameterCount() > 0);
}
} // namespace

// The pointer belongs to the class's own string and must not be freed, unlike the copy that
// GetTypeName hands out.
const char* GetClassName(ScriptingClassPtr klass)
{
    return klass->m_Name.c_str();
}

const char* GetClassNamespace(ScriptingClassPtr klass)
{
    return klass->m_Namespace.c_str();
}

// A class without an image gives an empty string, not null, so the result can be used as a C
// string in either case.
const char* GetClassAssemblyName(ScriptingClassPtr klass)
{
    return klass->m_Image != nullptr ? klass->m_Image->m_Name.c_str() : "";
}

ScriptingImagePtr GetClassImage(ScriptingClassPtr klass)
{
    return klass->m_Image;
}

ScriptingImagePtr GetCorlibImage()
{
    return zeptoc::GetCorlibImage();
}

ScriptingClassPtr ClassFromName(ScriptingImagePtr image, const char* nameSpace, const char* name)
{
    return zeptoc::ClassFromName(image, nameSpace, name);
}

ScriptingClassPtr GetParentClass(ScriptingClassPtr klass)
{
    return klass->m_Parent;
}

ScriptingClassPtr GetDeclaringClass(ScriptingClassPtr klass)
{
    return klass->m_DeclaringClass;
}

ScriptingClassPtr GetElementClass(ScriptingClassPtr klass)
{
    return klass->m_ElementClass;
}

uint32_t GetClassFlags(ScriptingClassPtr klass)
{
    return klass->m_Flags;
}

bool IsValueType(ScriptingClassPtr klass)
{
    return klass->IsValueType();
}

bool IsEnum(ScriptingClassPtr klass)
{
    return klass->IsEnum();
}

bool IsAbstract(ScriptingClassPtr klass)
{
    return (klass->m_Flags & zeptoc::kTypeAbstract) != 0;
}

bool IsGenericClass(ScriptingClassPtr klass)
{
    return (klass->m_Traits & zeptoc::kClassGeneric) != 0;
}

bool IsInterfaceOrGenericParameter(ScriptingClassPtr klass)
{
    return (klass->m_Flags & zeptoc::kTypeInterface) != 0 ||
           klass->m_Type.m_Code == zeptoc::kTypeGenericParameter ||
           klass->m_Type.m_Code == zeptoc::kTypeGenericMethodParameter;
}

bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr parent)
{
    return zeptoc::IsSubclassOf(klass, parent);
}

bool ClassHasAttribute(ScriptingClassPtr klass, ScriptingClassPtr attributeClass)
{
    return HasAttribute(klass->m_Attributes, attributeClass);
}

int32_t GetClassInstanceSize(ScriptingClassPtr klass)
{
    return klass->m_InstanceSize;
}

// Points into the class itself, so it is valid only as long as the class is and is not the
// caller's to free.
ScriptingTypePtr GetClassType(ScriptingClassPtr klass)
{
    return &klass->m_Type;
}

ScriptingObjectPtr GetSystemTypeOfClass(ScriptingClassPtr klass)
{
    return ToScripting(zeptoc::GetSystemTypeObject(klass));
}

ScriptingClassPtr ClassFromSystemType(ScriptingObjectPtr systemType)
{
    return zeptoc::ClassFromSystemTypeObject(ToManaged(systemType));
}

ScriptingClassPtr ClassFromType(ScriptingTypePtr type)
{
    return type->m_Class;
}

// Both array kinds give their element class, and other types give their own class. Only one step
// is taken: if the element class is itself an array, that array class is returned.
ScriptingClassPtr ClassOrElementClassFromType(ScriptingTypePtr type)
{
    if (type->m_Code == zeptoc::kTypeArray || type->m_Code == zeptoc::kTypeMultiDimensionalArray)
        return type->m_Class->m_ElementClass;
    return type->m_Class;
}

uint8_t GetTypeCode(ScriptingTypePtr type)
{
    return type->m_Code;
}

// The caller owns the returned block and must release it with FreeRuntimeMemory, because it comes
// from the runtime's allocator and not from new or malloc. The one extra byte carries the
// terminating zero, which the memcpy brings along.
char* GetTypeName(ScriptingTypePtr type)
{
    const core::string name = zeptoc::GetTypeFullName(type);
    char* copy = static_cast<char*>(zeptoc::AllocateManaged(name.size() + 1));
    memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

void FreeRuntimeMemory(void* block)
{
    if (block != nullptr)
        zeptoc::FreeManaged(block);
}

// The name alone is not enough, since another image may define its own List`1; only the core
// library's counts. The test for a null image keeps a class without one from matching if the core
// library image were null too.
bool IsGenericList(ScriptingClassPtr klass)
{
    return klass != nullptr && klass->m_Name == "List`1" && klass->m_Image != nullptr &&
           klass->m_Image == zeptoc::GetCorlibImage();
}

// The field is picked by position, not by name: it is the second entry in m_Fields. The result
// thus depends on the field order of the core library's List`1, and must be rechecked if that
// order changes.
ScriptingFieldPtr GetListItemsField(ScriptingClassPtr klass)
{
    if (!IsGenericList(klass) || klass->m_Fields.size() < 2)
        return nullptr;
    return klass->m_Fields[1];
}

int32_t GetGenericArgumentCount(ScriptingClassPtr klass)
{
    return klass != nullptr ? (int32_t)klass->m_GenericArguments.size() : 0;
}

// Valid indices run from 0 to the count less one: with two arguments, 0 and 1 give a class, while
// -1 and 2 give null. A null class is accepted too, in line with GetGenericArgumentCount returning
// 0 for it.
ScriptingClassPtr GetGenericArgument(ScriptingClassPtr klass, int32_t index)
{
    if (klass == nullptr || index < 0 || index >= (int32_t)klass->m_GenericArguments.size())
        return nullptr;
    return klass->m_GenericArguments[index];
}

ScriptingClassPtr GetGenericDefinition(ScriptingClassPtr klass)
{
    return klass != nullptr ? klass->m_GenericDefinition : nullptr;
}

// Appends to the caller's array without clearing it, and does not walk up to m_Parent. A caller
// that wants the parents' fields has to repeat the call along GetParentClass.
void GetClassFields(ScriptingClassPtr klass, dynamic_array<ScriptingFieldPtr>& fields)
{
    for (const zeptoc::Field* field : klass->m_Fields)
        fields.push_back(field);
}

const char* GetFieldName(ScriptingFieldPtr field)
{
    return field->m_Name.c_str();
}

uint32_t GetFieldFlags(ScriptingFieldPtr field)
{
    return field->m_Flags;
}

int32_t GetFieldOffset(ScriptingFieldPtr field)
{
    return field->m_Offset;
}

ScriptingTypePtr GetFieldType(ScriptingFieldPtr field)
{
    return field->m_Type;
}

ScriptingClassPtr GetFieldParentClass(ScriptingFieldPtr field)
{
    return field->m_Parent;
}

// The class argument is unused; only the attributes stored on the field decide.
bool FieldHasAttribute(ScriptingClassPtr, ScriptingFieldPtr field, ScriptingClassPtr attributeClass)
{
    return HasAttribute(field->m_Attributes, attributeClass);
}

// The low four bits are compared as one number, not tested as separate flags, because other access
// levels can share bits with the public value. The mask drops the higher bits, so a public field
// that carries further flags still matches.
bool IsPublicField(uint32_t fieldFlags)
{
    return (fieldFlags & 0xF) == zeptoc::kFieldPublic;
}

// Appends like GetClassFields, without clearing the array or visiting parents. Generic definitions
// are included here, although FindMethodWithFilter never returns them.
void GetClassMethods(ScriptingClassPtr klass, dynamic_array<ScriptingMethodHandle>& methods)
{
    for (const zeptoc::Method* method : klass->m_Methods)
        methods.push_back(ScriptingMethodHandle{method, 0});
}

// Searches from klass upwards, so a method declared in a derived class hides one of the same name
// and count in a parent. Within one class the first fitting entry of m_Methods wins, which matters
// for overloads when parameterCount is -1. A null class or name gives null.
ScriptingMethodPtr FindMethodWithFilter(ScriptingClassPtr klass, const char* name, int32_t parameterCount,
                                        int32_t filter)
{
    if (name == nullptr)
        return nullptr;
    // The this-class-only flag is left out of this mask because it limits the walk up the parents
    // and says nothing about a single method.
    const bool filtered = (filter & (kScriptingMethodInstanceOnly | kScriptingMethodStaticOnly |
                                     kScriptingMethodNoParameters)) != 0;
    for (ScriptingClassPtr at = klass; at != nullptr; at = at->m_Parent)
    {
        for (const zeptoc::Method* method : at->m_Methods)
        {
            if (IsCandidate(method, name, parameterCount) && (!filtered || !IsRefused(method, filter)))
                return method;
        }
        // Tested after the class's own methods have been searched, so klass itself is always
        // covered before the walk stops.
        if ((filter & kScriptingMethodThisClassOnly) != 0)
            return nullptr;
    }
    return nullptr;
}

// A miss is reported as a handle whose method is null, so callers must look at the method inside
// the handle.
ScriptingMethodHandle FindMethod(ScriptingClassPtr klass, const char* name, int32_t parameterCount)
{
    return ScriptingMethodHandle{FindMethodWithFilter(klass, name, parameterCount, 0), 0};
}

// A missing class and a missing method both end in a handle without a method. The -1 accepts any
// parameter count, so among overloads the first one declared is returned.
ScriptingMethodHandle FindMethodInAssembly(ScriptingImagePtr image, const char* nameSpace,
                                           const char* className, const char* methodName)
{
    ScriptingClassPtr klass = zeptoc::ClassFromName(image, nameSpace, className);
    if (klass == nullptr)
        return ScriptingMethodHandle{};
    return FindMethod(klass, methodName, -1);
}

const char* GetMethodName(ScriptingMethodPtr method)
{
    return method->m_Name.c_str();
}

ScriptingClassPtr GetMethodClass(ScriptingMethodPtr method)
{
    return method->m_Class;
}

int32_t GetMethodParameterCount(ScriptingMethodPtr method)
{
    return method->GetParameterCount();
}

ScriptingTypePtr GetMethodReturnType(ScriptingMethodPtr method)
{
    return method->m_ReturnType;
}

// The middle argument is ignored. An index outside the parameter list gives null, so for a method
// with no parameters every index does.
ScriptingTypePtr GetMethodParameterType(ScriptingMethodPtr method, int32_t, int32_t index)
{
    if (index < 0 || index >= method->GetParameterCount())
        return nullptr;
    return method->m_ParameterTypes[index];
}

bool IsInstanceMethod(ScriptingMethodPtr method)
{
    return !method->IsStatic();
}

bool MethodHasAttribute(ScriptingMethodPtr method, int32_t, ScriptingClassPtr attributeClass)
{
    return HasAttribute(method->m_Attributes, attributeClass);
}

ScriptingMethodHandle MakeMethodHandle(ScriptingMethodPtr method)
{
    return ScriptingMethodHandle{method, 0};
}

// Resolution starts from the object's actual class, not from the class that declares the method,
// so an override is found. The object must not be null, as its class is read without a test.
ScriptingMethodHandle ResolveVirtualMethod(ScriptingObjectPtr object, ScriptingMethodPtr method)
{
    return ScriptingMethodHandle{zeptoc::ResolveVirtualMethod(ToManaged(object)->m_Class, method), 0};
}
} // namespace Scripting
