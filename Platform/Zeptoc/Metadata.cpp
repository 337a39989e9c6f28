/*
 * Builds and queries the run-time descriptions of classes, fields and methods. Registration
 * creates a class with NewClass, appends members to it, and uses CompleteClass to derive its type
 * records and value size from its traits and sizes. Array classes, generic instances and type
 * objects are created on first request under a lock and then shared, so equal requests give the
 * same pointer and the code compares classes by address. Casts, virtual calls and the liveness
 * scan rest on these records, and RunClassConstructor controls when static constructors run.
 */
#include "Platform/Zeptoc/Metadata.h"

#include <cstring>
#include <mutex>

#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
// Gives "Namespace.Name", or the bare name without a leading dot when the namespace is empty.
// Declaring class and generic arguments are left out; GetTypeFullName adds those.
core::string Class::GetFullName() const
{
    if (m_Namespace.empty())
        return m_Name;
    core::string full = m_Namespace;
    full += '.';
    full += m_Name;
    return full;
}

namespace
{
// Parameter types are compared by address, so both methods must point at the same Type records,
// such as the m_Type inside a class. The return type is not compared.
bool SameParameters(const Method* a, const Method* b)
{
    if (a->m_Name != b->m_Name || a->m_ParameterTypes.size() != b->m_ParameterTypes.size())
        return false;
    for (size_t i = 0; i < a->m_ParameterTypes.size(); ++i)
    {
        if (a->m_ParameterTypes[i] != b->m_ParameterTypes[i])
            return false;
    }
    return true;
}

// One recursive lock serves all classes. A static constructor can trigger another class's
// constructor on the same thread, and with one lock per class two threads could each wait for the
// other's class.
std::recursive_mutex& GetClassConstructorLock()
{
    // Lives for the whole process, like the classes it guards.
    static std::recursive_mutex* lock = new std::recursive_mutex();
    return *lock;
}

// A class goes from not run to running, then to done or failed. Failed is final: the constructor
// is not tried again.
constexpr int32_t kStaticNotRun = 0;
constexpr int32_t kStaticRunning = 1;
constexpr int32_t kStaticDone = 2;
constexpr int32_t kStaticFailed = 3;
} // namespace

// The inherited methods must already be in klass->m_VTable, since an override is found by
// searching it. Without a match, or with newSlot set, the method is appended: a table of 5 entries
// gives it slot 5.
void AssignVirtualSlot(Class* klass, Method* method, bool newSlot)
{
    method->m_Flags |= kMethodVirtual;
    if (!newSlot)
    {
        for (size_t slot = 0; slot < klass->m_VTable.size(); ++slot)
        {
            const Method* inherited = klass->m_VTable[slot];
            if (inherited != nullptr && SameParameters(inherited, method))
            {
                // A differing C++ signature is reported, but the override still takes the slot.
                // The check is possible only when both methods recorded their native type.
                if (inherited->m_NativeType != nullptr && method->m_NativeType != nullptr &&
                    *inherited->m_NativeType != *method->m_NativeType)
                {
                    ReportLogMessage(FormatString("Zeptoc: %s overrides %s with another C++ signature",
                                                  method->m_DisplayName.c_str(),
                                                  inherited->m_DisplayName.c_str())
                                         .c_str(),
                                     0, "", __LINE__, kLogModeError, 0, 0, nullptr);
                }
                method->m_Slot = (int32_t)slot;
                // The root is the method that first introduced the slot. If A declares it and B
                // and then C override it, C's root is A's method, not B's.
                method->m_SlotRoot = inherited->m_SlotRoot != nullptr ? inherited->m_SlotRoot : inherited;
                klass->m_VTable[slot] = method;
                return;
            }
        }
    }
    method->m_Slot = (int32_t)klass->m_VTable.size();
    method->m_SlotRoot = method;
    klass->m_VTable.push_back(method);
}

// Runs the parent's constructor first, then the class's own, at most once per class. Other threads
// wait on the lock until the outcome is known.
void RunClassConstructor(const Class* klass)
{
    if (klass == nullptr)
        return;
    std::unique_lock<std::recursive_mutex> lock(GetClassConstructorLock());
    // Returning while running breaks cycles: if A's constructor uses B and B's uses A, the inner
    // call for A returns at once and B sees A's statics as far as they have been set.
    const int32_t state = klass->m_StaticState.load(std::memory_order_acquire);
    // Running: this thread is inside the constructor (others wait on the lock above).
    if (state == kStaticDone || state == kStaticRunning)
        return;
    // Later uses of a failed class raise a new exception with the same message but without the
    // original one as its inner exception.
    if (state == kStaticFailed)
    {
        lock.unlock();
        RaiseException("System", "TypeInitializationException",
                       FormatString("The type initializer for '%s' threw an exception.",
                                    klass->GetFullName().c_str())
                           .c_str());
    }
    // Must be stored before the parent or the constructor runs, or a nested request for this class
    // would start it a second time.
    klass->m_StaticState.store(kStaticRunning, std::memory_order_release);
    try
    {
        if (klass->m_Parent != nullptr)
            RunClassConstructor(klass->m_Parent);
        if (klass->m_StaticConstructor != nullptr)
            klass->m_StaticConstructor();
    }
    catch (ManagedException& managed)
    {
        // A parent's failure arrives here too, so the derived class also becomes failed and its
        // exception wraps the parent's, which in turn wraps the original.
        klass->m_StaticState.store(kStaticFailed, std::memory_order_release);
        Ref<Exception> inner = managed.GetRef();
        // Released before the wrapper exception is created. The mutex is recursive, so in a nested
        // call this gives up one level and the outer call still holds it.
        lock.unlock();
        const Class* wrapper = ClassFromName(GetCorlibImage(), "System", "TypeInitializationException");
        Raise(NewException(wrapper,
                           FormatString("The type initializer for '%s' threw an exception.",
                                        klass->GetFullName().c_str())
                               .c_str(),
                           std::move(inner)));
    }
    catch (...)
    {
        // Exceptions that are not managed also leave the class failed, but pass on unwrapped.
        klass->m_StaticState.store(kStaticFailed, std::memory_order_release);
        throw;
    }
    klass->m_StaticState.store(kStaticDone, std::memory_order_release);
}

// Tells the liveness scan which fields to follow. A struct with an int and a String field holds
// references if its class carries kClassHasReferences; one with two ints does not. By-reference
// types answer false even when they refer to an object slot. A true answer for a value type also
// guarantees that m_Class is set.
bool TypeHoldsReferences(const Type* type)
{
    if (type == nullptr || type->m_ByRef)
        return false;
    if (IsReferenceTypeCode(type->m_Code))
        return true;
    return type->m_Class != nullptr && type->m_Class->IsValueType() &&
           (type->m_Class->m_Traits & kClassHasReferences) != 0;
}

Class* NewGenericDefinition(Image* image, const char* nameSpace, const char* name)
{
    Class* klass = NewClass(image, nameSpace, name);
    klass->m_Traits |= kClassGeneric;
    return klass;
}

// Returns the one instance for these arguments, creating it on first use. A count of 0 is accepted
// with null arguments; a missing definition, a negative count or missing arguments give null.
const Class* GetGenericInstance(const Class* definition, const Class* const* arguments, int32_t count,
                                DescribeGenericInstance describe)
{
    if (definition == nullptr || count < 0 || (count > 0 && arguments == nullptr))
        return nullptr;
    // Recursive: describing List<List<int>> makes List<int>.
    static std::recursive_mutex* lock = new std::recursive_mutex();
    std::lock_guard<std::recursive_mutex> guard(*lock);
    for (const Class* instance : definition->m_GenericInstances)
    {
        // The count is compared first, which keeps the loop from reading past the instance's own
        // argument list.
        bool same = (int32_t)instance->m_GenericArguments.size() == count;
        for (int32_t i = 0; same && i < count; ++i)
            same = instance->m_GenericArguments[i] == arguments[i];
        if (same)
            return instance;
    }
    Class* instance = VexelNew<Class>(kMemManaged);
    instance->m_Image = definition->m_Image;
    instance->m_Namespace = definition->m_Namespace;
    instance->m_Name = definition->m_Name;
    instance->m_DeclaringClass = definition->m_DeclaringClass;
    instance->m_Flags = definition->m_Flags;
    instance->m_Traits = kClassGenericInstance;
    instance->m_GenericDefinition = definition;
    for (int32_t i = 0; i < count; ++i)
        instance->m_GenericArguments.push_back(arguments[i]);
    // The callback fills in the members. The arguments are set before it runs, so it can read them
    // from the instance.
    if (describe != nullptr)
        describe(instance);
    // Set a second time because the callback may have assigned m_Traits as a whole.
    instance->m_Traits |= kClassGenericInstance;
    // Has to follow the callback, which may be what turns the instance into a value type and sets
    // its type codes.
    if (!instance->IsValueType())
    {
        // Value-type instances keep code 17: engine code reads them inline.
        instance->m_Type.m_Code = kTypeGenericInstance;
        instance->m_ByRefType.m_Code = kTypeGenericInstance;
    }
    definition->m_GenericInstances.push_back(instance);
    return instance;
}

// A class counts as its own subclass. Interfaces are searched just when parent is one, and through
// recursion: if Derived extends Base, Base implements IFoo and IFoo extends IBar, then asking for
// IBar succeeds at Base by way of IFoo. Null on either side gives false.
bool IsSubclassOf(const Class* klass, const Class* parent)
{
    if (klass == nullptr || parent == nullptr)
        return false;
    for (const Class* at = klass; at != nullptr; at = at->m_Parent)
    {
        if (at == parent)
            return true;
        if (parent->IsInterface())
        {
            for (const Class* implemented : at->m_Interfaces)
            {
                if (IsSubclassOf(implemented, parent))
                    return true;
            }
        }
    }
    return false;
}

// A linear search in registration order, so with duplicate names the first one registered is
// found. A null namespace means the same as an empty one.
Class* ClassFromName(const Image* image, const char* nameSpace, const char* name)
{
    if (image == nullptr || name == nullptr)
        return nullptr;
    if (nameSpace == nullptr)
        nameSpace = "";
    for (Class* klass : image->m_Classes)
    {
        if (klass->m_Name == name && klass->m_Namespace == nameSpace)
            return klass;
    }
    return nullptr;
}

// Rank 1 is cached on the element class and can be answered without the lock. Higher ranks share
// one list that is searched under the lock. A null element or a rank below 1 gives null.
const Class* GetArrayClass(const Class* element, int32_t rank)
{
    if (element == nullptr || rank < 1)
        return nullptr;
    if (rank == 1)
    {
        if (const Class* cached = element->m_ArrayClass.load(std::memory_order_acquire))
            return cached;
    }
    ScopedMutexLock lock(GetMetadataLock());
    if (rank == 1)
    {
        // Looked up again because another thread may have created the class between the first test
        // and taking the lock; a second class for the same array would break comparison by
        // address.
        if (const Class* cached = element->m_ArrayClass.load(std::memory_order_acquire))
            return cached;
    }
    else
    {
        for (Class* klass : GetMultiRankArrayClasses())
        {
            if (klass->m_ElementClass == element && klass->m_Rank == rank)
                return klass;
        }
    }
    Class* klass = VexelNew<Class>(kMemManaged);
    klass->m_Image = element->m_Image;
    klass->m_Namespace = element->m_Namespace;
    klass->m_Name = element->m_Name;
    klass->m_Name += '[';
    // Adds one comma less than the rank: rank 1 gives "[]", rank 3 gives "[,,]".
    for (int32_t i = 1; i < rank; ++i)
        klass->m_Name += ',';
    klass->m_Name += ']';
    klass->m_Parent = GetCoreClasses().array;
    klass->m_ElementClass = element;
    klass->m_Rank = rank;
    klass->m_Traits = kClassArray;
    klass->m_Flags = kTypePublic | kTypeSealed | kTypeSerializable;
    // Covers the part before the elements; their storage depends on the length and is not
    // included.
    klass->m_InstanceSize = Array::kElementsOffset;
    klass->m_Release = &ReleaseArrayObject;
    // Arrays declare no methods here, so they take over the parent's virtual methods unchanged.
    // m_Parent must be set before this copy.
    klass->m_VTable.assign(klass->m_Parent->m_VTable.begin(), klass->m_Parent->m_VTable.end());
    CompleteClass(klass, rank == 1 ? kTypeArray : kTypeMultiDimensionalArray);
    // The release store comes last, so a thread that reads the cached pointer without the lock
    // sees a fully built class.
    if (rank == 1)
        element->m_ArrayClass.store(klass, std::memory_order_release);
    else
        GetMultiRankArrayClasses().push_back(klass);
    return klass;
}

// Each class has one type object, so type objects can be compared by address. It is created on
// first request with the same check, lock and second check as the array classes.
Object* GetSystemTypeObject(const Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    if (Object* cached = klass->m_SystemType.load(std::memory_order_acquire))
        return cached;
    ScopedMutexLock lock(GetMetadataLock());
    if (Object* cached = klass->m_SystemType.load(std::memory_order_acquire))
        return cached;
    const Class* typeClass = GetCoreClasses().type;
    void* memory = AllocateManaged((uint64_t)typeClass->m_InstanceSize);
    SystemType* type = new (memory) SystemType();
    type->m_Class = typeClass;
    // Owned by the class for the rest of the process.
    type->m_RefCount.store(1, std::memory_order_relaxed);
    // Set before the pointer is published, since ClassFromSystemTypeObject reads it without a
    // lock.
    type->m_TypeClass = klass;
    klass->m_SystemType.store(type, std::memory_order_release);
    return type;
}

const Class* ClassFromSystemTypeObject(const Object* typeObject)
{
    // The class test has to come before the cast: m_TypeClass exists just in SystemType, and
    // another object would be read as if it had one.
    if (typeObject == nullptr || !IsSubclassOf(typeObject->m_Class, GetCoreClasses().type))
        return nullptr;
    return static_cast<const SystemType*>(typeObject)->m_TypeClass;
}

// Builds the name by recursion. An array takes its element's name first, so an array of int arrays
// becomes "System.Int32[][]", and a by-reference int becomes "System.Int32&". A null type or one
// without a class gives an empty string.
core::string GetTypeFullName(const Type* type)
{
    if (type == nullptr || type->m_Class == nullptr)
        return core::string();
    const Class* klass = type->m_Class;
    core::string name;
    if ((klass->m_Traits & kClassArray) != 0)
    {
        name = GetTypeFullName(&klass->m_ElementClass->m_Type);
        name += '[';
        for (int32_t i = 1; i < klass->m_Rank; ++i)
            name += ',';
        name += ']';
    }
    else
    {
        if (klass->m_DeclaringClass != nullptr)
        {
            name = klass->m_DeclaringClass->GetFullName();
            name += '/';
            name += klass->m_Name;
        }
        else
        {
            name = klass->GetFullName();
        }
        if (!klass->m_GenericArguments.empty())
        {
            // "System.Collections.Generic.List`1[System.Int32]"
            name += '[';
            for (size_t i = 0; i < klass->m_GenericArguments.size(); ++i)
            {
                if (i != 0)
                    name += ',';
                name += GetTypeFullName(&klass->m_GenericArguments[i]->m_Type);
            }
            name += ']';
        }
    }
    if (type->m_ByRef)
        name += '&';
    return name;
}

// The class starts as a public plain class with usable type records; code that later changes its
// traits or size has to call CompleteClass again. Without an image it is created but cannot be
// found by name.
Class* NewClass(Image* image, const char* nameSpace, const char* name)
{
    Class* klass = VexelNew<Class>(kMemManaged);
    klass->m_Image = image;
    klass->m_Namespace = nameSpace != nullptr ? nameSpace : "";
    klass->m_Name = name != nullptr ? name : "";
    klass->m_Flags = kTypePublic;
    CompleteClass(klass, kTypeClass);
    if (image != nullptr)
    {
        // Must run before the class is added, or it would find itself. A duplicate is still added
        // and returned, so its registration can go on, but lookups keep finding the earlier one.
        if (ClassFromName(image, nameSpace, name) != nullptr)
        {
            ReportLogMessage(
                FormatString("Zeptoc: class %s is registered twice in %s; the first stays visible",
                             klass->GetFullName().c_str(), image->m_Name.c_str())
                    .c_str(),
                0, "", __LINE__, kLogModeError, 0, 0, nullptr);
        }
        image->m_Classes.push_back(klass);
    }
    return klass;
}

// The offset of an instance field counts from the start of the object, header included. The type
// is kept as a pointer and must outlive the field. The new field goes to the end of the list,
// where the attribute functions below look for it.
Field* AddField(Class* klass, const char* name, const Type* type, int32_t offset, uint32_t flags)
{
    Field* field = VexelNew<Field>(kMemManaged);
    field->m_Name = name;
    field->m_Flags = flags;
    field->m_Offset = offset;
    field->m_StaticAddress = nullptr;
    field->m_Type = type;
    field->m_Parent = klass;
    field->m_Attributes.set_memory_label(kMemManaged);
    field->m_AttributeObjects.set_memory_label(kMemManaged);
    klass->m_Fields.push_back(field);
    return field;
}

// The offset stays 0 because the value is found through its address. With a null address the
// liveness scan skips the field.
Field* AddStaticField(Class* klass, const char* name, const Type* type, void* address, uint32_t flags)
{
    Field* field = AddField(klass, name, type, 0, flags | kFieldStatic);
    field->m_StaticAddress = address;
    return field;
}

// Records the method without giving it a virtual slot; AssignVirtualSlot does that. The class
// needs its final name first, because the display name is built here once, for example
// "Game.Player:Move (System.Int32,System.Single)".
Method* AddMethod(Class* klass, const char* name, uint32_t flags, const Type* returnType,
                  const dynamic_array<const Type*>& parameterTypes, Invoker invoker)
{
    Method* method = VexelNew<Method>(kMemManaged);
    method->m_Name = name;
    method->m_Class = klass;
    method->m_Flags = flags;
    method->m_ParameterTypes.set_memory_label(kMemManaged);
    method->m_ParameterTypes.assign(parameterTypes.begin(), parameterTypes.end());
    method->m_ReturnType = returnType;
    method->m_Invoker = invoker;
    method->m_IsGenericDefinition = false;
    method->m_Attributes.set_memory_label(kMemManaged);
    method->m_DisplayName = klass->GetFullName();
    method->m_DisplayName += ':';
    method->m_DisplayName += name;
    method->m_DisplayName += " (";
    for (size_t i = 0; i < parameterTypes.size(); ++i)
    {
        if (i != 0)
            method->m_DisplayName += ',';
        method->m_DisplayName += GetTypeFullName(parameterTypes[i]);
    }
    method->m_DisplayName += ')';
    klass->m_Methods.push_back(method);
    return method;
}

// Derives values from the class as it is now, so it must follow changes to the traits, element
// class or instance size.
void CompleteClass(Class* klass, uint8_t typeCode)
{
    // A primitive keeps the code already in m_Type, whatever the caller passes.
    if ((klass->m_Traits & kClassPrimitive) != 0)
        typeCode = klass->m_Type.m_Code;
    klass->m_Type = Type{typeCode, false, klass};
    klass->m_ByRefType = Type{typeCode, true, klass};
    // An enumeration takes the size of its underlying type. Another value type takes its instance
    // size without the header, so header + 12 bytes gives 12. References occupy one pointer.
    if (klass->IsEnum() && klass->m_ElementClass != nullptr)
        klass->m_ValueSize = klass->m_ElementClass->m_ValueSize;
    else if (klass->IsValueType())
        klass->m_ValueSize = klass->m_InstanceSize - kObjectHeaderSize;
    else
        klass->m_ValueSize = (int32_t)sizeof(void*);
}

Class* RegisterInterface(Image* image, const char* nameSpace, const char* name)
{
    Class* klass = NewClass(image, nameSpace, name);
    klass->m_Flags |= kTypeInterface | kTypeAbstract;
    return klass;
}

// Interface methods have no body, hence the abstract flag and the null invoker.
Method* AddInterfaceMethod(Class* interfaceClass, const char* name, const Type* returnType,
                           const dynamic_array<const Type*>& parameters)
{
    return AddMethod(interfaceClass, name, kMethodPublic | kMethodVirtual | kMethodAbstract, returnType,
                     parameters, nullptr);
}

namespace detail
{
// Returns the object type instead of null, so registration can continue with a usable type after
// the error is logged.
const Type* UnregisteredType(const char* cppName)
{
    ReportLogMessage(
        FormatString(
            "Zeptoc: the C++ type %s has no registered managed class; it is described as System.Object",
            cppName)
            .c_str(),
        0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    return &GetCoreClasses().object->m_Type;
}

Class* BeginClass(Image* image, const char* nameSpace, const char* name)
{
    return NewClass(image, nameSpace, name);
}

void RaiseAbstractCall(const Method* method)
{
    RaiseException(GetCoreClasses().missingMethodException,
                   FormatString("Cannot invoke the abstract method %s.",
                                method != nullptr ? method->m_DisplayName.c_str() : "(unregistered)")
                       .c_str());
}

void RaiseVirtualTargetError(const Object* self, const Method* declared)
{
    // The null test comes first, so a call on null raises the null reference exception even when
    // the method is abstract or unregistered.
    if (self == nullptr)
        RaiseNullReferenceException();
    RaiseAbstractCall(declared);
}

// Both arguments must be non-null, as they are dereferenced without a test.
const Method* ResolveVirtualCallSlow(const Object* self, const Method* declared)
{
    // A slot number has meaning only within the declaring class's hierarchy. In an unrelated class
    // the same index could hold a different method, so the class is checked before the lookup.
    if (!IsSubclassOf(self->m_Class, declared->m_Class))
        RaiseCastException(self->m_Class, declared->m_Class);
    const Method* run = GetVirtualMethod(self->m_Class, declared->m_Slot);
    if (run == nullptr || run->m_Native == nullptr)
        RaiseAbstractCall(declared);
    return run;
}

void ReportNothingOverridden(const Class* klass, const char* name)
{
    ReportLogMessage(FormatString("Zeptoc: %s.%s overrides no inherited virtual method; it gets a slot of its own",
                                  klass->GetFullName().c_str(), name)
                         .c_str(),
                     0, "", __LINE__, kLogModeError, 0, 0, nullptr);
}

// Applies to the method added last, so it must be called before the next AddMethod on this class.
// With no methods it does nothing.
void ApplyLastMethodAttribute(Class* klass, const Class* attribute)
{
    if (!klass->m_Methods.empty())
        klass->m_Methods.back()->m_Attributes.push_back(attribute);
}

void ApplyLastFieldAttribute(Class* klass, const Class* attribute)
{
    if (!klass->m_Fields.empty())
        klass->m_Fields.back()->m_Attributes.push_back(attribute);
}

void AddLastFieldAttributeObject(Class* klass, Ref<Object> attribute)
{
    if (klass->m_Fields.empty() || !attribute)
        return;
    Field* field = klass->m_Fields.back();
    // The class is listed beside the object, so a search by attribute class finds it too. It has
    // to be read before Detach below empties the reference.
    field->m_Attributes.push_back(attribute->m_Class);
    // Kept for the process, like the field record that holds it.
    field->m_AttributeObjects.push_back(attribute.Detach());
}
} // namespace detail
} // namespace zeptoc
