#pragma once
// Class, field, method and image records. They are built by registration when the runtime
// starts and stay valid for the rest of the process (a runtime shutdown retires them, it never
// frees them, because objects of the old classes may still be released later).
#include <atomic>
#include <cstdint>

#include "Platform/Zeptoc/Ref.h"
#include "Platform/Zeptoc/ZeptocCodes.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"

namespace zeptoc
{
class Class;
struct Image;
struct Method;

// A type descriptor: the element-type code and its class. Every class owns its value form and
// its by-reference form (out and ref parameters).
struct Type
{
    uint8_t m_Code;
    bool m_ByRef;
    const Class* m_Class;
};

struct Field
{
    core::string m_Name;
    uint32_t m_Flags;
    // From the object's start, header included. Unused for static fields.
    int32_t m_Offset;
    // Storage of a static field.
    void* m_StaticAddress;
    const Type* m_Type;
    const Class* m_Parent;
    dynamic_array<const Class*> m_Attributes;

    bool IsStatic() const { return (m_Flags & kFieldStatic) != 0; }
};

// Calls the native form of a method. Arguments follow the invocation convention: for value
// parameters the address of the value, for reference parameters the object itself, for out and
// ref parameters the address of the caller's slot. The result is boxed; null for void.
using Invoker = Ref<Object> (*)(const Method& method, Object* target, void** arguments);

struct Method
{
    core::string m_Name;
    const Class* m_Class;
    uint32_t m_Flags;
    dynamic_array<const Type*> m_ParameterTypes;
    const Type* m_ReturnType;
    // Null for abstract and interface methods: calls are dispatched on the target's class.
    Invoker m_Invoker;
    bool m_IsGenericDefinition;
    dynamic_array<const Class*> m_Attributes;
    // "Namespace.Class:Method (ParameterTypes)", the form stack traces print.
    core::string m_DisplayName;

    bool IsStatic() const { return (m_Flags & kMethodStatic) != 0; }
    int32_t GetParameterCount() const { return (int32_t)m_ParameterTypes.size(); }
};

using ReleaseFunction = void (*)(Object* object);
// Runs the storage initialiser of a new, zeroed instance (the C++ constructor of its type).
using InitializeFunction = void (*)(void* memory);

enum ClassTraits : uint32_t
{
    kClassValueType = 1u << 0,
    kClassEnum = 1u << 1,
    kClassGeneric = 1u << 2,
    kClassGenericParameter = 1u << 3,
    kClassGenericMethodParameter = 1u << 4,
    kClassArray = 1u << 5,
    kClassPrimitive = 1u << 6,
};

class Class
{
public:
    Image* m_Image = nullptr;
    core::string m_Namespace;
    core::string m_Name;
    const Class* m_Parent = nullptr;
    const Class* m_DeclaringClass = nullptr;
    // An enumeration's underlying type; an array's element.
    const Class* m_ElementClass = nullptr;
    dynamic_array<const Class*> m_Interfaces{kMemManaged};
    dynamic_array<Field*> m_Fields{kMemManaged};
    dynamic_array<Method*> m_Methods{kMemManaged};
    dynamic_array<const Class*> m_Attributes{kMemManaged};
    uint32_t m_Flags = 0;
    uint32_t m_Traits = 0;
    int32_t m_InstanceSize = kObjectHeaderSize;
    // Bytes one value takes in a field or an array element.
    int32_t m_ValueSize = 8;
    int32_t m_Rank = 0;
    // Result code of an exception class (0 when it has none of its own).
    int32_t m_HResult = 0;
    Type m_Type = {};
    Type m_ByRefType = {};
    InitializeFunction m_Initialize = nullptr;
    ReleaseFunction m_Release = nullptr;
    // Made on first use under the metadata lock, read without it.
    mutable std::atomic<const Class*> m_ArrayClass{nullptr};
    mutable std::atomic<Object*> m_SystemType{nullptr};

    bool IsValueType() const { return (m_Traits & kClassValueType) != 0; }
    bool IsEnum() const { return (m_Traits & kClassEnum) != 0; }
    bool IsInterface() const { return (m_Flags & kTypeInterface) != 0; }
    bool IsReferenceType() const { return !IsValueType(); }
    // "Namespace.Name", or the name alone without a namespace.
    core::string GetFullName() const;
};

struct Image
{
    core::string m_Name;
    dynamic_array<Class*> m_Classes{kMemManaged};
};

// True when klass is parent, derives from it, or implements it.
bool IsSubclassOf(const Class* klass, const Class* parent);
// The class of that namespace and name in one image, or null.
Class* ClassFromName(const Image* image, const char* nameSpace, const char* name);
// The class of one-dimensional (rank 1) or multi-dimensional arrays of element; made on first use.
const Class* GetArrayClass(const Class* element, int32_t rank);
// The reflection object of a class, made on first use and kept by the class.
Object* GetSystemTypeObject(const Class* klass);
const Class* ClassFromSystemTypeObject(const Object* typeObject);
// Full type name as the language prints it ("System.Int32", "VexelEngine.Vector3[]").
core::string GetTypeFullName(const Type* type);

// Registration. A new class is entered into its image at once, so later registrations (and
// its own fields) can name it.
Class* NewClass(Image* image, const char* nameSpace, const char* name);
Field* AddField(Class* klass, const char* name, const Type* type, int32_t offset, uint32_t flags);
Field* AddStaticField(Class* klass, const char* name, const Type* type, void* address, uint32_t flags);
Method* AddMethod(Class* klass, const char* name, uint32_t flags, const Type* returnType,
                  const dynamic_array<const Type*>& parameterTypes, Invoker invoker);
// Finishes a class's description: its type descriptors and value size. Run by every builder.
void CompleteClass(Class* klass, uint8_t typeCode);
} // namespace zeptoc

namespace zeptoc
{
// A new instance with zeroed fields; no managed constructor runs. Value types give a zeroed
// box. Interfaces, arrays and strings cannot be made this way and raise.
Ref<Object> NewObject(const Class* klass);
} // namespace zeptoc
