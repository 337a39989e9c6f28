// The classes of the core library ("mscorlib.dll") that the runtime itself needs: the root
// object, value-type roots, primitives, strings, arrays, reflection types and exceptions. The
// rest of the class library registers on top of these.
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/Reflection.h"
#include "Platform/Zeptoc/Text.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/RuntimeInternal.h"

namespace zeptoc
{
namespace
{
// Serves as m_Release for String and the primitives, whose instances hold no references to other
// objects, so freeing the memory is the whole job. A class with reference fields needs a different
// release function.
void ReleasePlain(Object* object)
{
    FreeManaged(object);
}

// Sets up a class without ClassBuilder. The parent's vtable is copied, not shared, so methods
// added to the parent later don't show up here until the table is copied again, as
// RegisterCoreLibrary does in its loop.
Class* AddRootClass(Image* corlib, const char* name, const Class* parent, uint32_t flags, uint32_t traits)
{
    Class* klass = NewClass(corlib, "System", name);
    klass->m_Parent = parent;
    klass->m_Flags |= flags;
    klass->m_Traits |= traits;
    klass->m_InstanceSize = kObjectHeaderSize;
    if (parent != nullptr)
        klass->m_VTable.assign(parent->m_VTable.begin(), parent->m_VTable.end());
    CompleteClass(klass, kTypeClass);
    return klass;
}

// The size is that of the bare value; an instance adds the object header, so an Int32 object takes
// kObjectHeaderSize + 4 bytes. The valueType class must exist already, because its vtable is read
// here.
Class* AddPrimitive(Image* corlib, const char* name, uint8_t code, int32_t size, const Class* valueType)
{
    Class* klass = NewClass(corlib, "System", name);
    klass->m_Parent = valueType;
    klass->m_Flags |= kTypeSealed | kTypeSerializable;
    klass->m_Traits |= kClassValueType | kClassPrimitive;
    klass->m_InstanceSize = kObjectHeaderSize + size;
    klass->m_Release = &ReleasePlain;
    klass->m_Type.m_Code = code;
    klass->m_VTable.assign(valueType->m_VTable.begin(), valueType->m_VTable.end());
    CompleteClass(klass, code);
    // Void passes size 0 and so gets no value field. For the others the field has the class's own
    // type and sits directly behind the header.
    if (size > 0)
        AddField(klass, "m_value", &klass->m_Type, kObjectHeaderSize, kFieldPrivate);
    return klass;
}
} // namespace

void RegisterCoreLibrary(Image* corlib)
{
    CoreClasses& core = GetMutableCoreClasses();
    // Clears pointers left by an earlier registration. From here on the order matters, since later
    // steps read the entries that earlier ones fill in.
    core = CoreClasses{};

    ClassBuilder<Object> object(corlib, "System", "Object");
    object.Flags(kTypeSerializable);
    core.object = object.Get();
    core.valueType = AddRootClass(corlib, "ValueType", core.object, kTypeAbstract | kTypeSerializable, 0);
    core.enumClass = AddRootClass(corlib, "Enum", core.valueType, kTypeAbstract | kTypeSerializable, 0);

    core.voidClass = AddPrimitive(corlib, "Void", kTypeVoid, 0, core.valueType);
    core.boolean = AddPrimitive(corlib, "Boolean", kTypeBoolean, 1, core.valueType);
    core.charClass = AddPrimitive(corlib, "Char", kTypeChar, 2, core.valueType);
    core.sbyte = AddPrimitive(corlib, "SByte", kTypeInt8, 1, core.valueType);
    core.byte = AddPrimitive(corlib, "Byte", kTypeUInt8, 1, core.valueType);
    core.int16 = AddPrimitive(corlib, "Int16", kTypeInt16, 2, core.valueType);
    core.uint16 = AddPrimitive(corlib, "UInt16", kTypeUInt16, 2, core.valueType);
    core.int32 = AddPrimitive(corlib, "Int32", kTypeInt32, 4, core.valueType);
    core.uint32 = AddPrimitive(corlib, "UInt32", kTypeUInt32, 4, core.valueType);
    core.int64 = AddPrimitive(corlib, "Int64", kTypeInt64, 8, core.valueType);
    core.uint64 = AddPrimitive(corlib, "UInt64", kTypeUInt64, 8, core.valueType);
    core.single = AddPrimitive(corlib, "Single", kTypeFloat32, 4, core.valueType);
    core.doubleClass = AddPrimitive(corlib, "Double", kTypeFloat64, 8, core.valueType);
    core.intPtr = AddPrimitive(corlib, "IntPtr", kTypeIntPtr, 8, core.valueType);
    core.uintPtr = AddPrimitive(corlib, "UIntPtr", kTypeUIntPtr, 8, core.valueType);

    // String is put together by hand because its length varies: m_InstanceSize covers just the
    // part before the characters. Its two fields need Int32 and Char to be registered first.
    Class* string = NewClass(corlib, "System", "String");
    string->m_Parent = core.object;
    string->m_Flags |= kTypeSealed | kTypeSerializable;
    string->m_InstanceSize = String::kCharsOffset;
    string->m_Release = &ReleasePlain;
    string->m_VTable.assign(core.object->m_VTable.begin(), core.object->m_VTable.end());
    CompleteClass(string, kTypeString);
    AddField(string, "m_stringLength", &core.int32->m_Type, String::kLengthOffset, kFieldPrivate);
    AddField(string, "m_firstChar", &core.charClass->m_Type, String::kCharsOffset, kFieldPrivate);
    // No ClassBuilder is used for String, so the link from the C++ type to its class is set here,
    // before the methods below name String in their signatures.
    ClassOf<String>::s_Class = string;
    core.string = string;
    // System.Object's virtual methods name Boolean, Int32 and String: added once those exist,
    // then given to the classes made so far (parents come before their children).
    object.Virtual<&Object::ToStringImpl>("ToString")
        .Virtual<&Object::EqualsImpl>("Equals")
        .Virtual<&Object::GetHashCodeImpl>("GetHashCode");
    // Enum, for example, copies from ValueType, which has just received Object's three methods.
    // The assignment replaces the whole table, so it has to run before String registers its own
    // versions below, or those would be lost.
    for (Class* klass : corlib->m_Classes)
    {
        if (klass != core.object && klass->m_Parent != nullptr)
            klass->m_VTable.assign(klass->m_Parent->m_VTable.begin(), klass->m_Parent->m_VTable.end());
    }
    RegisterMethod<&String::EqualsImpl>(string, "Equals", kMethodPublic | kMethodVirtual);
    RegisterMethod<&String::GetHashCodeImpl>(string, "GetHashCode", kMethodPublic | kMethodVirtual);
    RegisterMethod<&String::ToStringImpl>(string, "ToString", kMethodPublic | kMethodVirtual);
    RegisterMethod<&String::get_Chars>(string, "get_Chars");

    // Made after the loop, so the copied vtable already holds Object's methods. AddRootClass sets
    // a header-only size, which is then replaced by the offset of the first element.
    core.array = AddRootClass(corlib, "Array", core.object, kTypeAbstract | kTypeSerializable, 0);
    core.array->m_InstanceSize = Array::kElementsOffset;
    core.array->m_Release = &ReleaseArrayObject;
    ClassOf<Array>::s_Class = core.array;

    ClassBuilder<SystemType> type(corlib, "System", "Type");
    core.type = type.Get();

    // The delegate classes have a field of array type, and the exception classes have String and
    // Int32 fields, so both come after those types. Until RegisterCoreExceptionClasses has set
    // core.exception, RaiseException aborts the process instead of throwing.
    RegisterDelegateClasses(corlib);

    RegisterValueOverrides(corlib);
    RegisterCoreExceptionClasses(corlib);
    RegisterReflectionClasses(corlib);
    RegisterClassLibrary(corlib);
}
} // namespace zeptoc
