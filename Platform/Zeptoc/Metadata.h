#pragma once
// Class, field, method and image records. They are built by registration when the runtime
// starts and stay valid for the rest of the process (a runtime shutdown retires them, it never
// frees them, because objects of the old classes may still be released later).
#include <atomic>
#include <cstdint>
#include <typeinfo>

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
    // Attribute instances with their arguments, in declaration order (each kept for the process);
    // their classes are in m_Attributes as well.
    dynamic_array<Object*> m_AttributeObjects;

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
    // Slot in the method tables of the class and its subclasses; -1 when not virtual.
    int32_t m_Slot = -1;
    // The virtual method that introduced the slot (itself for a new slot): a table entry with
    // another root belongs to an unrelated class.
    const Method* m_SlotRoot = nullptr;
    // The typed native entry, R (*)(Object* self, Parameters...) for instance methods and
    // R (*)(Parameters...) for static ones, and the C++ type of that pointer. C++ callers use
    // it without boxing; a caller checks the type before the call when it was not compiled
    // against the same declaration.
    void* m_Native = nullptr;
    const std::type_info* m_NativeType = nullptr;

    bool IsStatic() const { return (m_Flags & kMethodStatic) != 0; }
    int32_t GetParameterCount() const { return (int32_t)m_ParameterTypes.size(); }
};

using ReleaseFunction = void (*)(Object* object);
// A class's own Finalize body; the runtime runs the base class's after it.
using FinalizeFunction = void (*)(Object* object);
// The static constructor; runs once, before first use.
using StaticConstructor = void (*)();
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
    // Instances (or values) hold references in their fields; value types with it are copied and
    // destroyed by their C++ functions and scanned by the liveness scan.
    kClassHasReferences = 1u << 7,
    kClassGenericInstance = 1u << 8,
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
    FinalizeFunction m_Finalize = nullptr;
    // Value types holding references: copy-construct into raw storage, and destroy in place.
    void (*m_CopyValue)(void* destination, const void* source) = nullptr;
    void (*m_DestroyValue)(void* value) = nullptr;
    // The method table: the implementation for each virtual slot, inherited ones first.
    dynamic_array<const Method*> m_VTable{kMemManaged};
    // Generic instances: the generic definition and the type arguments.
    const Class* m_GenericDefinition = nullptr;
    dynamic_array<const Class*> m_GenericArguments{kMemManaged};
    // Attribute instances on the class itself, in declaration order (each kept for the process).
    dynamic_array<Object*> m_AttributeObjects{kMemManaged};
    StaticConstructor m_StaticConstructor = nullptr;
    // 0 not run, 1 running, 2 done; see RunClassConstructor.
    mutable std::atomic<int32_t> m_StaticState{0};
    // A generic definition's instances, made on first use (GetGenericInstance).
    mutable dynamic_array<const Class*> m_GenericInstances{kMemManaged};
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

// Runs the class's static constructor (and its parent's first) when it has not run yet. Once per
// process; a second thread waits until the first has finished, and a recursive use from the
// constructor itself goes on (as managed code does). An exception of the constructor is raised
// wrapped in System.TypeInitializationException, and again at every later use.
void RunClassConstructor(const Class* klass);
inline void EnsureClassInitialized(const Class* klass)
{
    if (klass != nullptr && klass->m_StaticState.load(std::memory_order_acquire) != 2)
        RunClassConstructor(klass);
}

// The implementation of a virtual slot in a class, or null when out of range.
inline const Method* GetVirtualMethod(const Class* klass, int32_t slot)
{
    return slot >= 0 && (size_t)slot < klass->m_VTable.size() ? klass->m_VTable[slot] : nullptr;
}
// Gives method a virtual slot in klass: the slot of an inherited virtual method of the same
// name and parameter types, or a new one (always a new one with newSlot).
void AssignVirtualSlot(Class* klass, Method* method, bool newSlot);

// True when a value of the type is or holds a reference.
bool TypeHoldsReferences(const Type* type);

// The instance of a generic definition for the type arguments, made on first use: describe
// fills in the new record's fields and methods. The instance keeps the definition's image,
// namespace and name ("List`1"); only GetTypeFullName adds the arguments.
using DescribeGenericInstance = void (*)(Class* instance);
const Class* GetGenericInstance(const Class* definition, const Class* const* arguments, int32_t count,
                                DescribeGenericInstance describe);
// A generic definition of the core library or another image ("List`1" with one parameter).
Class* NewGenericDefinition(Image* image, const char* nameSpace, const char* name);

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
