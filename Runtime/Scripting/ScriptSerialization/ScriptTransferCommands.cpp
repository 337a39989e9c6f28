/*
 * Turns the fields of a managed script class into a flat list of transfer commands and runs that
 * list on an instance. TransferScriptFields is the way in: it takes a list from the class cache,
 * or builds one for this call, and hands it to RunScriptTransferCommands. The builder walks the
 * base classes first, filters each field, picks a stored form for it and appends an executor with
 * its data; a nested class is built the same way one level deeper, and its commands follow the
 * command that owns them. The ScriptFieldDetail functions near the end find, create and store the
 * managed arrays, lists and nested objects that the data is moved through. Executors are typed by
 * transfer kind, so a list must be run with the kind it was built for.
 */
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Serialize/PersistentManagerInterface.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldExecutors.h"

using namespace ScriptFieldDetail;

namespace
{
// Bit of transferFlags that sends InstanceIDToScriptingObject through the locked ID lookup and the
// thread-safe load instead of the ordinary dereference.
constexpr uint32_t kTransferThreadedLoad = 0x800000;

// The stored forms a single value can take. Several managed types share one: a bool is UInt8 and a
// char is UInt16, told apart only by their meta flags. None means there is no direct form, and the
// callers of SelectElement then try to store the type field by field. A new kind needs a case in
// both SingleExecutor and ElementExecutor, which otherwise return null for it.
enum class ElementKind
{
    None,
    SInt8,
    UInt8,
    SInt16,
    UInt16,
    SInt32,
    UInt32,
    SInt64,
    UInt64,
    Float,
    Double,
    String,
    Vector3,
    Vector2,
    Vector4,
    Rect,
    Quaternion,
    Matrix,
    Bounds,
    Color,
    Color32,
    LayerMask,
    Reference,
};

// What SelectElement found. The meta flags are added to those of the field, and touchesReferences
// lets a references-only build drop values that cannot hold an object reference.
struct Selection
{
    ElementKind kind = ElementKind::None;
    int32_t metaFlags = 0;
    bool touchesReferences = false;
};

// Gives 0 for a null class, so a class that could not be resolved needs no check by the caller.
int32_t ClassTypeCode(ScriptingClassPtr klass)
{
    return klass != nullptr ? Scripting::GetTypeCode(Scripting::GetClassType(klass)) : 0;
}

// Joins namespace and name with a dot: class Mode in namespace Game gives "Game.Mode", and without
// a namespace just "Mode".
core::string FullTypeName(ScriptingClassPtr klass)
{
    core::string name;
    const char* nameSpace = Scripting::GetClassNamespace(klass);
    if (nameSpace != nullptr && nameSpace[0] != '\0')
    {
        name = nameSpace;
        name += ".";
    }
    name += Scripting::GetClassName(klass);
    return name;
}

// The element type of a field or of an array's elements; logs an enumeration it cannot store.
Selection SelectElement(ScriptingClassPtr klass, int32_t typeCode, const CommonScriptingClasses& common,
                        const char* fieldName, ScriptingClassPtr declaringClass)
{
    Selection s;
    // Primitives and strings are settled by type code alone, before the class is looked at, so
    // these cases work with a null klass too.
    switch (typeCode)
    {
    case zeptoc::kTypeBoolean:
        s.kind = ElementKind::UInt8;
        s.metaFlags = kScriptBooleanMetaFlag;
        return s;
    case zeptoc::kTypeChar:
        s.kind = ElementKind::UInt16;
        s.metaFlags = kScriptCharMetaFlag;
        return s;
    case zeptoc::kTypeInt8:
        s.kind = ElementKind::SInt8;
        return s;
    case zeptoc::kTypeUInt8:
        s.kind = ElementKind::UInt8;
        return s;
    case zeptoc::kTypeInt16:
        s.kind = ElementKind::SInt16;
        return s;
    case zeptoc::kTypeUInt16:
        s.kind = ElementKind::UInt16;
        return s;
    case zeptoc::kTypeInt32:
        s.kind = ElementKind::SInt32;
        return s;
    case zeptoc::kTypeUInt32:
        s.kind = ElementKind::UInt32;
        return s;
    case zeptoc::kTypeInt64:
        s.kind = ElementKind::SInt64;
        return s;
    case zeptoc::kTypeUInt64:
        s.kind = ElementKind::UInt64;
        return s;
    case zeptoc::kTypeFloat32:
        s.kind = ElementKind::Float;
        return s;
    case zeptoc::kTypeFloat64:
        s.kind = ElementKind::Double;
        return s;
    case zeptoc::kTypeString:
        s.kind = ElementKind::String;
        return s;
    default:
        break;
    }
    if (klass == nullptr)
        return s;
    // Matched by identity, not by inheritance or name. This has to come before the
    // serializable-class path in the callers, which would otherwise store these types as nested
    // classes with their managed fields.
    const struct
    {
        ScriptingClassPtr klass;
        ElementKind kind;
    } valueTypes[] = {
        {common.m_Vector3, ElementKind::Vector3},       {common.m_Vector2, ElementKind::Vector2},
        {common.m_Vector4, ElementKind::Vector4},       {common.m_Rect, ElementKind::Rect},
        {common.m_Quaternion, ElementKind::Quaternion}, {common.m_Matrix4x4, ElementKind::Matrix},
        {common.m_Bounds, ElementKind::Bounds},         {common.m_Color, ElementKind::Color},
        {common.m_Color32, ElementKind::Color32},       {common.m_LayerMask, ElementKind::LayerMask}};
    for (const auto& entry : valueTypes)
    {
        if (entry.klass != nullptr && entry.klass == klass)
        {
            s.kind = entry.kind;
            return s;
        }
    }
    // An enumeration is stored as its underlying integer. Only int and byte are accepted: an enum
    // based on long logs the error and leaves the kind at None.
    if (Scripting::IsEnum(klass))
    {
        const int32_t underlying = ClassTypeCode(Scripting::GetElementClass(klass));
        if (underlying == zeptoc::kTypeInt32)
            s.kind = ElementKind::SInt32;
        else if (underlying == zeptoc::kTypeUInt8)
            s.kind = ElementKind::UInt8;
        else
            ErrorString(FormatString("Unsupported enum type '%s' used for field '%s' in class '%s'",
                                     FullTypeName(klass).c_str(), fieldName,
                                     declaringClass != nullptr ? Scripting::GetClassName(declaringClass) : "")
                            .c_str());
        return s;
    }
    // The engine classes that wrap a native record (curves, gradients, rect offsets, GUI styles)
    // have no managed counterpart in this runtime yet and are not stored.
    if (typeCode == zeptoc::kTypeClass && common.m_Object != nullptr &&
        Scripting::IsSubclassOf(klass, common.m_Object))
    {
        // A class derived from common.m_Object is stored as a reference, not by its contents. Any
        // other class keeps None here, so its fields may be stored inline by the caller.
        s.kind = ElementKind::Reference;
        s.touchesReferences = true;
    }
    return s;
}

// Maps a kind to the executor for a field that holds one value, with the native type that fixes
// the stored layout. Strings and references have executors of their own. Returns null for None,
// which the caller has ruled out before asking.
template <class TF> ScriptCommandExecutor SingleExecutor(ElementKind kind)
{
    switch (kind)
    {
    case ElementKind::SInt8:
        return &ExecuteValueField<TF, int8_t>;
    case ElementKind::UInt8:
        return &ExecuteValueField<TF, uint8_t>;
    case ElementKind::SInt16:
        return &ExecuteValueField<TF, int16_t>;
    case ElementKind::UInt16:
        return &ExecuteValueField<TF, uint16_t>;
    case ElementKind::SInt32:
        return &ExecuteValueField<TF, int32_t>;
    case ElementKind::UInt32:
        return &ExecuteValueField<TF, uint32_t>;
    case ElementKind::SInt64:
        return &ExecuteValueField<TF, int64_t>;
    case ElementKind::UInt64:
        return &ExecuteValueField<TF, uint64_t>;
    case ElementKind::Float:
        return &ExecuteValueField<TF, float>;
    case ElementKind::Double:
        return &ExecuteValueField<TF, double>;
    case ElementKind::String:
        return &ExecuteStringField<TF>;
    case ElementKind::Vector3:
        return &ExecuteValueField<TF, Vector3f>;
    case ElementKind::Vector2:
        return &ExecuteValueField<TF, Vector2f>;
    case ElementKind::Vector4:
        return &ExecuteValueField<TF, Vector4f>;
    case ElementKind::Rect:
        return &ExecuteValueField<TF, ScriptRectf>;
    case ElementKind::Quaternion:
        return &ExecuteValueField<TF, Quaternionf>;
    case ElementKind::Matrix:
        return &ExecuteValueField<TF, Matrix4x4f>;
    case ElementKind::Bounds:
        return &ExecuteValueField<TF, AABB>;
    case ElementKind::Color:
        return &ExecuteValueField<TF, ColorRGBA>;
    case ElementKind::Color32:
        return &ExecuteValueField<TF, PackedColorRGBA>;
    case ElementKind::LayerMask:
        return &ExecuteValueField<TF, ScriptBitField>;
    case ElementKind::Reference:
        return &ExecuteReferenceField<TF>;
    case ElementKind::None:
        break;
    }
    return nullptr;
}

// The same mapping for the elements of an array or list. Strings and references go through the
// common template here, as core::string and ScriptPPtr. Keep the native types in step with
// SingleExecutor, or a value would be laid out differently in an array than in a plain field.
template <class TF> ScriptElementExecutor ElementExecutor(ElementKind kind)
{
    switch (kind)
    {
    case ElementKind::SInt8:
        return &ExecuteArrayElements<TF, int8_t>;
    case ElementKind::UInt8:
        return &ExecuteArrayElements<TF, uint8_t>;
    case ElementKind::SInt16:
        return &ExecuteArrayElements<TF, int16_t>;
    case ElementKind::UInt16:
        return &ExecuteArrayElements<TF, uint16_t>;
    case ElementKind::SInt32:
        return &ExecuteArrayElements<TF, int32_t>;
    case ElementKind::UInt32:
        return &ExecuteArrayElements<TF, uint32_t>;
    case ElementKind::SInt64:
        return &ExecuteArrayElements<TF, int64_t>;
    case ElementKind::UInt64:
        return &ExecuteArrayElements<TF, uint64_t>;
    case ElementKind::Float:
        return &ExecuteArrayElements<TF, float>;
    case ElementKind::Double:
        return &ExecuteArrayElements<TF, double>;
    case ElementKind::String:
        return &ExecuteArrayElements<TF, core::string>;
    case ElementKind::Vector3:
        return &ExecuteArrayElements<TF, Vector3f>;
    case ElementKind::Vector2:
        return &ExecuteArrayElements<TF, Vector2f>;
    case ElementKind::Vector4:
        return &ExecuteArrayElements<TF, Vector4f>;
    case ElementKind::Rect:
        return &ExecuteArrayElements<TF, ScriptRectf>;
    case ElementKind::Quaternion:
        return &ExecuteArrayElements<TF, Quaternionf>;
    case ElementKind::Matrix:
        return &ExecuteArrayElements<TF, Matrix4x4f>;
    case ElementKind::Bounds:
        return &ExecuteArrayElements<TF, AABB>;
    case ElementKind::Color:
        return &ExecuteArrayElements<TF, ColorRGBA>;
    case ElementKind::Color32:
        return &ExecuteArrayElements<TF, PackedColorRGBA>;
    case ElementKind::LayerMask:
        return &ExecuteArrayElements<TF, ScriptBitField>;
    case ElementKind::Reference:
        return &ExecuteArrayElements<TF, ScriptPPtr>;
    case ElementKind::None:
        break;
    }
    return nullptr;
}

// What the builder knows of one field while it decides on it. BuildScriptTransferCommands fills it
// and IsSerializableScriptField replaces metaFlags. The name is a borrowed pointer that FieldData
// passes on to the command, so it must outlive the command list.
struct ScriptFieldInfo
{
    ScriptingFieldPtr field;
    ScriptingClassPtr fieldClass;
    ScriptingTypePtr type;
    int32_t typeCode;
    uint32_t flags;
    const char* name;
    uint16_t key;
    int32_t metaFlags;
    int32_t depth;
};

void Append(ScriptTransferCommandList& list, ScriptCommandExecutor executor, const ScriptCommandData& data)
{
    ScriptTransferCommand command;
    command.executor = executor;
    command.data = data;
    list.commands.push_back(command);
}

// Copies the commands of a nested class behind the command that owns them. That command finds them
// by position and followingCount, so nothing may be appended between the two.
void AppendAll(ScriptTransferCommandList& list, const ScriptTransferCommandList& from)
{
    for (const ScriptTransferCommand& command : from.commands)
        list.commands.push_back(command);
}

// Starts the data of a command for one field. The target class and code first repeat those of the
// field itself; the array path overwrites them with those of the element. Members not named here
// keep their value-initialised state.
ScriptCommandData FieldData(const ScriptFieldInfo& info)
{
    ScriptCommandData data{};
    data.field = info.field;
    data.fieldName = info.name;
    data.typeName = info.fieldClass != nullptr ? Scripting::GetClassName(info.fieldClass) : "";
    data.fieldClass = info.fieldClass;
    data.typeCode = info.typeCode;
    data.fieldOffset = Scripting::GetFieldOffset(info.field);
    data.metaFlags = info.metaFlags;
    data.targetClass = info.fieldClass;
    data.targetTypeCode = info.typeCode;
    return data;
}

// Logs at most once per list. The flag is also carried between lists, by AddScriptFieldCommands
// for nested classes and by ScriptClassCache for the lists of one class, because a cycle can reach
// the limit along many paths.
void ReportDepthLimit(ScriptTransferCommandList& list, ScriptingClassPtr klass)
{
    if (list.depthErrorReported)
        return;
    list.depthErrorReported = true;
    const char* nameSpace = Scripting::GetClassNamespace(klass);
    const core::string where = nameSpace != nullptr && nameSpace[0] != '\0'
                                   ? FormatString("%s::%s", nameSpace, Scripting::GetClassName(klass))
                                   : core::string(Scripting::GetClassName(klass));
    ErrorString(
        FormatString("Serialization depth limit exceeded at '%s'. There may be an object composition cycle "
                     "in one or more of your serialized classes.",
                     where.c_str())
            .c_str());
}

// Decides whether a field is stored. It also sets the field's meta flags and may log the depth
// error, so it has to run before AddScriptFieldCommands uses the info.
bool IsSerializableScriptField(ScriptTransferCommandList& list, ScriptingClassPtr klass, int32_t depth,
                               ScriptFieldInfo& info, const CommonScriptingClasses& common)
{
    info.metaFlags = kScriptFieldMetaFlag;
    // These flags win over the attributes tested at the end: a static, read-only or non-serialized
    // field stays out even if it is marked for storing.
    if ((info.flags & (zeptoc::kFieldStatic | zeptoc::kFieldInitOnly | zeptoc::kFieldNotSerialized)) != 0)
        return false;
    if (info.typeCode == zeptoc::kTypeClass && info.fieldClass != nullptr)
    {
        if (common.m_SystemMulticastDelegate != nullptr &&
            Scripting::IsSubclassOf(info.fieldClass, common.m_SystemMulticastDelegate))
            return false;
        // A field of its own declaring class, such as Node.next in Node, would nest into itself
        // without end. Engine objects are let through because they are stored as references.
        // Longer cycles, such as A holding B holding A, are not seen here and run into the depth
        // limit below.
        if (info.fieldClass == Scripting::GetFieldParentClass(info.field) &&
            !(common.m_Object != nullptr && Scripting::IsSubclassOf(info.fieldClass, common.m_Object)))
            return false;
    }
    // At the limit the fields that could lead deeper are dropped, that is classes, arrays and
    // lists, while numbers, strings and structs are still considered. Since the test goes by type
    // code, an engine object reference is dropped at this depth as well.
    if (depth >= kScriptMaxSerializationDepth &&
        (info.typeCode == zeptoc::kTypeClass || IsArrayOrListClass(info.fieldClass)))
    {
        ReportDepthLimit(list, klass);
        return false;
    }
    if (std::strchr(info.name, '.') != nullptr)
        return false;
    // Public fields are stored by default; others need the attribute on the class or on the field.
    // klass is the level of the hierarchy being walked, not the root class, so the fields of a
    // base class are judged by that base class.
    return Scripting::IsPublicField(info.flags) ||
           (common.m_SerializePrivateVariables != nullptr &&
            Scripting::ClassHasAttribute(klass, common.m_SerializePrivateVariables)) ||
           (common.m_SerializeField != nullptr &&
            Scripting::FieldHasAttribute(klass, info.field, common.m_SerializeField));
}

// Adds a call to OnBeforeSerialize or OnAfterDeserialize if the class implements the callback
// interface, and adds nothing if the interface or the method cannot be found.
template <class TF>
void AddSerializationCallbackCommand(const ScriptCommandBuildContext& context,
                                     ScriptTransferCommandList& list, bool before)
{
    const CommonScriptingClasses& common = *context.common;
    ScriptingClassPtr receiver = common.m_ISerializationCallbackReceiver;
    if (receiver == nullptr || !Scripting::IsSubclassOf(context.klass, receiver))
        return;
    ScriptingMethodHandle method = before ? common.m_ISerializationCallbackReceiver_OnBeforeSerialize
                                          : common.m_ISerializationCallbackReceiver_OnAfterDeserialize;
    // Falls back to a lookup by name, with no parameters, when the common classes hold no handle
    // for the method.
    if (!method.IsValid())
        method = Scripting::FindMethod(receiver, before ? "OnBeforeSerialize" : "OnAfterDeserialize", 0);
    if (!method.IsValid())
        return;
    // The class's own implementation, found on an instance that is never constructed.
    ScriptingObjectPtr probe = Scripting::NewObject(context.klass);
    if (probe == nullptr)
        return;
    // The interface method has no body to call, so it is resolved through the type of a real
    // object. The probe serves that purpose alone and is not kept in the command.
    const ScriptingMethodHandle resolved = Scripting::ResolveVirtualMethod(probe, method.method);
    if (!resolved.IsValid())
        return;
    // Both callbacks share one executor; the two flags tell it which of them this command stands
    // for.
    ScriptCommandData data{};
    data.callback = resolved;
    data.isBefore = before ? 1 : 0;
    data.isAfter = before ? 0 : 1;
    Append(list, &ExecuteCallback<TF>, data);
}

// Adds the command for an array or list field. Elements with a direct form need one command with
// an element executor; elements of a serializable class need that command plus the commands of the
// class.
template <class TF>
void AddScriptArrayFieldCommand(const ScriptCommandBuildContext& context, ScriptTransferCommandList& list,
                                const ScriptFieldInfo& info)
{
    const bool referencesOnly = (context.key & kScriptKeyReferencesOnly) != 0;
    // Both containers are reduced to their element class, so int[] and List<int> are handled alike
    // from here on.
    ScriptingClassPtr element = Scripting::IsGenericList(info.fieldClass)
                                    ? Scripting::GetGenericArgument(info.fieldClass, 0)
                                    : Scripting::GetElementClass(info.fieldClass);
    if (element == nullptr)
        return;
    const int32_t elementCode = ClassTypeCode(element);
    ScriptCommandData data = FieldData(info);
    // The target now describes the element, while fieldClass still names the container.
    // OpenArrayField relies on that to tell a list from a plain array.
    data.targetClass = element;
    data.targetTypeCode = elementCode;
    const Selection selection = SelectElement(element, elementCode, *context.common, info.name,
                                              Scripting::GetFieldParentClass(info.field));
    if (selection.kind != ElementKind::None)
    {
        if (referencesOnly && !selection.touchesReferences)
            return;
        data.metaFlags |= selection.metaFlags;
        data.elementExecutor = ElementExecutor<TF>(selection.kind);
        Append(list, &ExecuteArrayField<TF>, data);
        return;
    }
    // An array of arrays ends here: for int[][] the element is itself an array, neither a value
    // type nor a class, so the field gets no command.
    if ((elementCode != zeptoc::kTypeValueType && elementCode != zeptoc::kTypeClass) ||
        !IsSerializableScriptClass(element))
        return;
    // The element class is its own root and lies one level deeper, which is what makes the depth
    // limit end a cycle that passes through arrays.
    ScriptTransferCommandList nested;
    BuildScriptTransferCommands<TF>(
        ScriptCommandBuildContext{element, element, context.common, context.depth + 1, context.key}, nested,
        nullptr, false);
    // With no reference inside, a references-only transfer has nothing to visit. In a full
    // transfer the command is kept even when the element class has no stored fields.
    if (referencesOnly && nested.commands.empty())
        return;
    data.elementExecutor = &ExecuteNestedClassArray<TF>;
    data.followingCount = (int32_t)nested.commands.size();
    data.elementClassName = Scripting::GetClassName(element);
    Append(list, &ExecuteArrayField<TF>, data);
    AppendAll(list, nested);
}

// Adds the commands for one accepted field, trying in turn an array or list, a value with a direct
// form, and a serializable class or struct. A field that fits none of these is left out without a
// message from here.
template <class TF>
void AddScriptFieldCommands(const ScriptCommandBuildContext& context, ScriptTransferCommandList& list,
                            const ScriptFieldInfo& info)
{
    if (IsArrayOrListClass(info.fieldClass))
    {
        AddScriptArrayFieldCommand<TF>(context, list, info);
        return;
    }
    const bool referencesOnly = (context.key & kScriptKeyReferencesOnly) != 0;
    ScriptCommandData data = FieldData(info);
    const Selection selection = SelectElement(info.fieldClass, info.typeCode, *context.common, info.name,
                                              Scripting::GetFieldParentClass(info.field));
    if (selection.kind != ElementKind::None)
    {
        if (referencesOnly && !selection.touchesReferences)
            return;
        data.metaFlags |= selection.metaFlags;
        Append(list, SingleExecutor<TF>(selection.kind), data);
        return;
    }
    if ((info.typeCode != zeptoc::kTypeValueType && info.typeCode != zeptoc::kTypeClass) ||
        !IsSerializableScriptClass(info.fieldClass))
        return;
    ScriptTransferCommandList nested;
    // The flag goes down into the nested build and comes back afterwards, so that sibling fields
    // leading into the same cycle do not each log the error.
    nested.depthErrorReported = list.depthErrorReported;
    BuildScriptTransferCommands<TF>(ScriptCommandBuildContext{info.fieldClass, info.fieldClass,
                                                              context.common, context.depth + 1, context.key},
                                    nested, nullptr, false);
    if (nested.depthErrorReported)
        list.depthErrorReported = true;
    if (referencesOnly && nested.commands.empty())
        return;
    // Counts the commands at every level below, not just the direct fields. A struct with an int
    // and an inner struct of two ints, without callbacks, yields 1 + (1 + 2) = 4 commands, so its
    // own command says 4 and the inner one says 2.
    data.followingCount = (int32_t)nested.commands.size();
    Append(list, &ExecuteNestedClassField<TF>, data);
    AppendAll(list, nested);
}
} // namespace

// ---------------------------------------------------------------------------------------------

bool IsArrayOrListClass(ScriptingClassPtr klass)
{
    // Accepts null and returns false for it; IsSerializableScriptField passes the field's class
    // without checking it.
    return klass != nullptr &&
           (ClassTypeCode(klass) == zeptoc::kTypeArray || Scripting::IsGenericList(klass));
}

// Tells whether a class may be stored field by field: it must carry the serializable flag, be
// concrete, and come from a script assembly.
bool IsSerializableScriptClass(ScriptingClassPtr klass)
{
    if (klass == nullptr || (Scripting::GetClassFlags(klass) & zeptoc::kTypeSerializable) == 0)
        return false;
    // Null fields and elements of the class get a new instance during a transfer, which an
    // abstract class or an interface cannot provide.
    if (Scripting::IsAbstract(klass) || Scripting::IsInterfaceOrGenericParameter(klass))
        return false;
    ScriptingImagePtr image = Scripting::GetClassImage(klass);
    // Core library types are left out even if they carry the serializable flag.
    if (image == nullptr || image == Scripting::GetCorlibImage())
        return false;
    // With the scripting manager loaded only its assemblies count; before that any loaded one.
    if (CodeManager* manager = GetCodeManagerPtr())
        if (manager->GetAssemblyCount() > 0)
            return manager->GetAssemblyIndex(image) >= 0;
    return true;
}

// Appends the commands for one class in the order before-callback, base class fields, own fields,
// after-callback. For C derived from B derived from m_CodeBehaviour that is B's fields and then
// C's. The order of the list is the order of the stored data, so changing it changes the format.
template <class TF>
void BuildScriptTransferCommands(const ScriptCommandBuildContext& context, ScriptTransferCommandList& list,
                                 void*, bool isBaseClass)
{
    const CommonScriptingClasses& common = *context.common;
    // Skipped for base levels, so that an object gets each callback once, around all of its
    // fields, and resolved on the most derived class.
    if (!isBaseClass)
        AddSerializationCallbackCommand<TF>(context, list, true);
    ScriptingClassPtr parent = Scripting::GetParentClass(context.klass);
    // The walk stops below the engine and system base types, whose own fields are not script data.
    // The depth stays the same because a base class is part of the same object, not a nested one.
    if (parent != nullptr && parent != common.m_CodeBehaviour && parent != common.m_ScriptableObject &&
        parent != common.m_SystemObject && parent != zeptoc::GetCoreClasses().object &&
        parent != zeptoc::GetCoreClasses().valueType)
        BuildScriptTransferCommands<TF>(
            ScriptCommandBuildContext{parent, context.rootClass, context.common, context.depth, context.key},
            list, nullptr, true);

    dynamic_array<ScriptingFieldPtr> fields(kMemTempAlloc);
    Scripting::GetClassFields(context.klass, fields);
    for (ScriptingFieldPtr field : fields)
    {
        ScriptFieldInfo info;
        info.field = field;
        info.type = Scripting::GetFieldType(field);
        info.fieldClass = Scripting::ClassFromType(info.type);
        info.typeCode = Scripting::GetTypeCode(info.type);
        info.flags = Scripting::GetFieldFlags(field);
        info.name = Scripting::GetFieldName(field);
        info.key = context.key;
        info.metaFlags = 0;
        info.depth = context.depth;
        if (IsSerializableScriptField(list, context.klass, context.depth, info, common))
            AddScriptFieldCommands<TF>(context, list, info);
    }
    if (!isBaseClass)
        AddSerializationCallbackCommand<TF>(context, list, false);
}

// Treats the whole list as one nested run. hasObjectHeader tells whether instance points to a
// managed object or to the bare bytes of a struct inside other memory, which matters when field
// offsets are applied.
template <class TF>
void RunScriptTransferCommands(const ScriptTransferCommandList& list, TF& transfer, bool hasObjectHeader,
                               void* instance, ScriptingClassPtr klass)
{
    RunNestedCommands(list.commands.data(), (int32_t)list.commands.size(), transfer,
                      NestedFieldData{hasObjectHeader, instance, klass});
}

// Transfers the script fields of one instance; a null instance or class does nothing. The cache is
// optional and is used only if it belongs to exactly this class.
template <class TF>
void TransferScriptFields(TF& transfer, ScriptingObjectPtr instance, ScriptingClassPtr klass,
                          ScriptClassCache* cache)
{
    if (instance == nullptr || klass == nullptr)
        return;
    if (cache != nullptr && cache->GetClass() == klass)
    {
        if (const ScriptTransferCommandList* list = cache->GetCommands<TF>())
            RunScriptTransferCommands(*list, transfer, true, instance, klass);
        // Returns even if the cache gave no list. That happens when the managed classes are not
        // loaded, and GetCommands has logged it already.
        return;
    }
    const CommonScriptingClasses* common = GetCommonScriptingClasses();
    if (common == nullptr)
    {
        ErrorString("Script fields cannot be transferred before the managed classes are loaded.");
        return;
    }
    // Without a matching cache the list is built for this one call and discarded, so the full
    // reflection walk is repeated each time.
    ScriptTransferCommandList list;
    BuildScriptTransferCommands<TF>(
        ScriptCommandBuildContext{klass, klass, common, 0, ScriptTransferKey<TF>()}, list, nullptr, false);
    RunScriptTransferCommands(list, transfer, true, instance, klass);
}

// The cache owns its lists, and pointers handed out by GetCommands end here, so no transfer may
// still be running on them. Slots that were never filled are null, which delete ignores.
ScriptClassCache::~ScriptClassCache()
{
    for (std::atomic<ScriptTransferCommandList*>& slot : m_Lists)
        delete slot.load();
}

// Returns the list for this transfer kind, building it on first use without a lock. A null result
// leaves the slot empty, so a later call tries again once the managed classes are loaded.
template <class TF> const ScriptTransferCommandList* ScriptClassCache::GetCommands()
{
    constexpr uint16_t key = ScriptTransferKey<TF>();
    std::atomic<ScriptTransferCommandList*>& slot = m_Lists[SlotOfKey(key)];
    // The acquire pairs with the release in the exchange below, so a thread that sees the pointer
    // also sees the finished commands behind it.
    if (ScriptTransferCommandList* list = slot.load(std::memory_order_acquire))
        return list;
    const CommonScriptingClasses* common = GetCommonScriptingClasses();
    if (common == nullptr)
    {
        ErrorString("Script fields cannot be transferred before the managed classes are loaded.");
        return nullptr;
    }
    ScriptTransferCommandList* built = new ScriptTransferCommandList(kMemScriptingNativeRuntime);
    // Carries the flag over from lists built earlier for other transfer kinds, so that one faulty
    // class is not reported again for each of them.
    built->depthErrorReported = m_DepthErrorReported.load();
    BuildScriptTransferCommands<TF>(ScriptCommandBuildContext{m_Class, m_Class, common, 0, key}, *built,
                                    nullptr, false);
    if (built->depthErrorReported)
        m_DepthErrorReported.store(true);
    ScriptTransferCommandList* expected = nullptr;
    // Two threads may build the same list at once. The first to exchange wins; for the other,
    // expected now holds the winner's list, so it deletes its own and returns that one. A
    // published list is not replaced, which keeps pointers already handed out valid.
    if (!slot.compare_exchange_strong(expected, built, std::memory_order_acq_rel))
    {
        delete built;
        return expected;
    }
    return built;
}

// ---------------------------------------------------------------------------------------------

ScriptingObjectPtr GetManagedWrapper(Object* object)
{
    return Scripting::GetManagedWrapper(object);
}

// Turns a stored instance ID into the managed object for it, loading the native object if needed.
// ID 0 is the null reference.
ScriptingObjectPtr InstanceIDToScriptingObject(int32_t instanceID, ScriptingClassPtr, void*,
                                               uint32_t transferFlags)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = nullptr;
    if ((transferFlags & kTransferThreadedLoad) != 0)
    {
        // The lock covers just the map lookup and is released before the load, so loading does not
        // run while this function holds the map.
        Object::LockInstanceIDMap();
        object = Object::IDToPointer(instanceID);
        Object::UnlockInstanceIDMap();
        if (object == nullptr)
            if (PersistentManagerInterface* manager = GetPersistentManagerPtr())
                object = manager->FindOrLoadObjectThreadSafe(instanceID);
    }
    else
    {
        object = PPtrDetail::Dereference(&instanceID);
    }
    return GetManagedWrapper(object);
}

namespace ScriptFieldDetail
{
// Finds the array behind an array or list field. On success access says where to store the result
// and handle holds the array with its element count. When there is no array yet, handle is left as
// the caller passed it. On failure the address is cleared and false is returned.
bool OpenArrayField(const ScriptCommandData& data, const ScriptTransferRunContext& context,
                    ArrayFieldAccess& access, ManagedArrayRef& handle)
{
    access.address = FieldAddress(data, context);
    ScriptingObjectPtr value = LoadReference(access.address);
    if (!Scripting::IsGenericList(data.fieldClass))
    {
        // For a plain array access.list is not touched; StoreArrayField takes a null list as the
        // sign of this case.
        if (value != nullptr)
        {
            ScriptingArrayPtr array = Scripting::ObjectToArray(value);
            handle = ManagedArrayRef{array, (int32_t)Scripting::GetArrayLength(array)};
        }
        return true;
    }
    ScriptingFieldPtr items = Scripting::GetListItemsField(data.fieldClass);
    // The size and version fields are taken by position, index 2 and 3 of the list class, hence
    // the need for at least four fields.
    if (items == nullptr || data.fieldClass->m_Fields.size() < 4)
    {
        access.address = nullptr;
        return false;
    }
    access.itemsOffset = Scripting::GetFieldOffset(items);
    access.sizeOffset = Scripting::GetFieldOffset(data.fieldClass->m_Fields[2]);
    access.versionOffset = Scripting::GetFieldOffset(data.fieldClass->m_Fields[3]);
    // A null list field gets a new, constructed list. It is not linked to the field yet;
    // StoreArrayField does that at its end.
    access.list = value != nullptr ? value : NewConstructed(data.fieldClass);
    if (access.list == nullptr)
    {
        access.address = nullptr;
        return false;
    }
    uint8_t* list = reinterpret_cast<uint8_t*>(access.list);
    ScriptingObjectPtr array = LoadReference(list + access.itemsOffset);
    if (array != nullptr)
    {
        int32_t size;
        std::memcpy(&size, list + access.sizeOffset, sizeof(size));
        const int32_t length = (int32_t)Scripting::GetArrayLength(Scripting::ObjectToArray(array));
        // The count is the list's size, not the capacity of its array, and is clamped to the
        // array's bounds. With an array of 8, a size of 5 gives 5, a size of 12 gives 8 and a size
        // of -1 gives 0.
        handle =
            ManagedArrayRef{Scripting::ObjectToArray(array), size < 0 ? 0 : (size > length ? length : size)};
    }
    return true;
}

// Writes the array back after a transfer, using the places that OpenArrayField found; it must not
// be called after that function has failed, as the address is then null.
void StoreArrayField(const ArrayFieldAccess& access, const ManagedArrayRef& handle)
{
    ScriptingObjectPtr array = reinterpret_cast<ScriptingObjectPtr>(handle.array);
    // An array refilled in place is already where it belongs.
    auto store = [](void* slot, ScriptingObjectPtr value)
    {
        // References go through StoreReference instead of a plain copy, while the size and version
        // below are bare integers and can be copied as bytes.
        if (LoadReference(slot) != value)
            StoreReference(slot, value);
    };
    if (access.list == nullptr)
    {
        store(access.address, array);
        return;
    }
    uint8_t* list = reinterpret_cast<uint8_t*>(access.list);
    store(list + access.itemsOffset, array);
    std::memcpy(list + access.sizeOffset, &handle.count, sizeof(handle.count));
    // A managed List counts its changes in this field, and enumerators compare it to notice that
    // the list was altered under them.
    int32_t version;
    std::memcpy(&version, list + access.versionOffset, sizeof(version));
    ++version;
    std::memcpy(list + access.versionOffset, &version, sizeof(version));
    // Comes last, so a newly made list becomes visible in the field with its array and size
    // already in place.
    store(access.address, access.list);
}

// Gives the memory that the commands of a nested class or struct field work on.
NestedFieldData GetNestedFieldData(const ScriptCommandData& data, const ScriptTransferRunContext& context)
{
    const bool valueType = data.typeCode == zeptoc::kTypeValueType;
    // With no instance there is no field to read. A struct then has a null address, and a class
    // gets an unconstructed object that is not linked to anything.
    if (context.instance == nullptr)
        return NestedFieldData{true, valueType ? nullptr : Scripting::NewObject(data.fieldClass),
                               data.fieldClass};
    uint8_t* address = FieldAddress(data, context);
    // A struct lies inside its owner, so its fields are reached in place and there is no object
    // header to account for.
    if (valueType)
        return NestedFieldData{false, address, data.fieldClass};
    ScriptingObjectPtr object = LoadReference(address);
    if (object == nullptr)
    {
        // A null reference is replaced by a constructed object in the owner itself. This happens
        // whatever the direction of the transfer, so writing an instance also fills its null
        // nested fields.
        object = NewConstructed(data.fieldClass);
        StoreReference(address, object);
    }
    return NestedFieldData{true, object, data.fieldClass};
}

// Does for an array element what GetNestedFieldData does for a field: a struct is used in place, a
// null class element is created and stored in the array. The index must lie inside the array, as
// it is not checked here.
NestedFieldData PrepareNestedElement(ManagedArrayRef& handle, ScriptingClassPtr elementClass, int32_t index)
{
    if (Scripting::IsValueType(elementClass))
    {
        const int32_t size = Scripting::GetClassValueSize(elementClass);
        return NestedFieldData{false, Scripting::GetArrayElementAddress(handle.array, (uint32_t)index, size),
                               elementClass};
    }
    ScriptingObjectPtr element = Scripting::GetArrayElementReference(handle.array, (uint32_t)index);
    if (element == nullptr)
    {
        element = NewConstructed(elementClass);
        Scripting::SetArrayElementReference(handle.array, (uint32_t)index, element);
    }
    return NestedFieldData{true, element, elementClass};
}

// Provides one element to work on when there is no array to take it from. A struct lives in
// scratch as zeroed bytes of its value size, so the caller must keep scratch alive and unresized
// while the result is in use. A class gets an object whose constructor is not run.
NestedFieldData DescriptionElement(ScriptingClassPtr elementClass, dynamic_array<uint8_t>& scratch)
{
    if (Scripting::IsValueType(elementClass))
    {
        scratch.resize_initialized((size_t)Scripting::GetClassValueSize(elementClass), 0);
        return NestedFieldData{false, scratch.data(), elementClass};
    }
    return NestedFieldData{true, Scripting::NewObject(elementClass), elementClass};
}
} // namespace ScriptFieldDetail

// The templates are defined in this source file, so other files can link only against the kinds
// instantiated here.
#define VEXEL_SCRIPT_TRANSFER_KIND(TF)                                                                       \
    template void TransferScriptFields<TF>(TF&, ScriptingObjectPtr, ScriptingClassPtr, ScriptClassCache*);   \
    template void BuildScriptTransferCommands<TF>(const ScriptCommandBuildContext&,                          \
                                                  ScriptTransferCommandList&, void*, bool);                  \
    template void RunScriptTransferCommands<TF>(const ScriptTransferCommandList&, TF&, bool, void*,          \
                                                ScriptingClassPtr);                                          \
    template const ScriptTransferCommandList* ScriptClassCache::GetCommands<TF>();

// A new transfer kind needs its own line in this list, or its callers fail to link.
VEXEL_SCRIPT_TRANSFER_KIND(SequentialBinaryWriter)
VEXEL_SCRIPT_TRANSFER_KIND(SequentialBinaryReader)
VEXEL_SCRIPT_TRANSFER_KIND(SwappedBinaryReader)
VEXEL_SCRIPT_TRANSFER_KIND(PPtrRemapper)
VEXEL_SCRIPT_TRANSFER_KIND(TypeTreeBuilder)
VEXEL_SCRIPT_TRANSFER_KIND(TypeTreeMatchingReader)
