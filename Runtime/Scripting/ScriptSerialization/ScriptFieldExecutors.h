#pragma once
// The executors of script field commands, one template per element type, instantiated for each
// transfer kind. They move a field's value between its managed form and the engine's native form of
// the same type and hand the native value to the kind's own Transfer, so a stored script object is laid
// out like a native class of those field types, and the kinds' own checks (stored counts against the
// remaining bytes, conversions of the matching reader, byte swapping) apply unchanged.
#include <cstring>
#include <type_traits>

#include "Platform/Zeptoc/Ref.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Gradient.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldValues.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"

namespace ScriptFieldDetail
{
template <class TF> constexpr bool kIsBuilder = std::is_same_v<TF, TypeTreeBuilder>;
template <class TF> constexpr bool kIsMatching = std::is_same_v<TF, TypeTreeMatchingReader>;
template <class TF> constexpr bool kIsRemapper = std::is_same_v<TF, PPtrRemapper>;
template <class TF> constexpr bool kIsWriter = std::is_same_v<TF, SequentialBinaryWriter>;
template <class TF>
constexpr bool kIsStreamReader =
    std::is_same_v<TF, SequentialBinaryReader> || std::is_same_v<TF, SwappedBinaryReader>;
template <class TF> constexpr bool kReads = kIsStreamReader<TF> || kIsMatching<TF>;

template <class TF> TF& TransferOf(ScriptTransferRunContext& context)
{
    return *static_cast<TF*>(context.transfer);
}

inline uint8_t* FieldAddress(const ScriptCommandData& data, const ScriptTransferRunContext& context)
{
    return static_cast<uint8_t*>(context.instance) + data.fieldOffset - (context.hasObjectHeader ? 0 : 16);
}

// A managed reference slot (a field or an array element): stores keep the reference counts right.
inline void StoreReference(void* slot, ScriptingObjectPtr value)
{
    *static_cast<zeptoc::Ref<zeptoc::Object>*>(slot) = zeptoc::Ref<zeptoc::Object>(ToManaged(value));
}
inline ScriptingObjectPtr LoadReference(const void* slot)
{
    return ToScripting(static_cast<const zeptoc::Ref<zeptoc::Object>*>(slot)->Get());
}

// Whether the value just transferred should reach the managed field.
template <class TF> bool ShouldApply(TF& transfer)
{
    if constexpr (kIsMatching<TF>)
        return transfer.DidReadLastField();
    else if constexpr (kIsRemapper<TF>)
        return transfer.IsWritingBack();
    else
        return kReads<TF>;
}

// 1- and 2-byte values are followed by the 4-byte alignment.
template <class T> constexpr bool kAlignsAfter = std::is_arithmetic_v<T> && sizeof(T) < 4;

// Text up to its first zero character, as the stored form keeps it.
inline void ManagedStringToNative(ScriptingObjectPtr string, core::string& text)
{
    if (string == nullptr)
    {
        text.clear();
        return;
    }
    const core::string converted =
        Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(string));
    text.assign(converted.c_str(), std::strlen(converted.c_str()));
}

// Whether a managed string holds exactly this ASCII text (false for any other text, which is then
// simply made anew).
inline bool ManagedStringIsAscii(ScriptingObjectPtr string, const core::string& text)
{
    if (string == nullptr)
        return false;
    const zeptoc::String* managed = reinterpret_cast<const zeptoc::String*>(string);
    const size_t length = std::strlen(text.c_str());
    if ((size_t)managed->GetLength() != length)
        return false;
    const char16_t* units = managed->GetChars();
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = (unsigned char)text[i];
        if (c >= 0x80 || units[i] != (char16_t)c)
            return false;
    }
    return true;
}

inline ScriptingObjectPtr NativeToManagedString(const core::string& text)
{
    return reinterpret_cast<ScriptingObjectPtr>(Scripting::NewStringFromUtf8(text.c_str()));
}

// Strings are immutable: a slot that already holds the same text keeps its string, so reading the
// same data again makes no new string.
inline void StoreString(void* slot, const core::string& text)
{
    if (!ManagedStringIsAscii(LoadReference(slot), text))
        StoreReference(slot, NativeToManagedString(text));
}

// A new object of klass whose parameterless constructor has run (a constructor's exception is logged).
inline ScriptingObjectPtr NewConstructed(ScriptingClassPtr klass)
{
    ScriptingObjectPtr object = Scripting::NewObject(klass);
    if (object != nullptr)
        Scripting::ConstructObject(object);
    return object;
}

// ---------------------------------------------------------------------------------------------
// Native element forms. Plain values are bit copies of the managed memory.

template <class T> struct NativeForm
{
    static void FromManaged(T& native, const void* managed, uint32_t)
    {
        std::memcpy(&native, managed, sizeof(T));
    }
    static void ToManaged(const T& native, void* managed, ScriptingClassPtr, uint32_t)
    {
        std::memcpy(managed, &native, sizeof(T));
    }
    static constexpr int32_t kManagedSize = (int32_t)sizeof(T);
};

template <> struct NativeForm<core::string>
{
    static void FromManaged(core::string& native, const void* managed, uint32_t)
    {
        ManagedStringToNative(LoadReference(managed), native);
    }
    static void ToManaged(const core::string& native, void* managed, ScriptingClassPtr, uint32_t)
    {
        StoreString(managed, native);
    }
    static constexpr int32_t kManagedSize = (int32_t)sizeof(void*);
};

template <> struct NativeForm<ScriptPPtr>
{
    static void FromManaged(ScriptPPtr& native, const void* managed, uint32_t)
    {
        native.instanceID = Scripting::GetInstanceIDOfManagedObject(LoadReference(managed));
    }
    // Arrays of references store through StoreScriptReference with the array as the owner.
    static void ToManaged(const ScriptPPtr& native, void* managed, ScriptingClassPtr klass, uint32_t flags)
    {
        StoreReference(managed, InstanceIDToScriptingObject(native.instanceID, klass, nullptr, flags));
    }
    static constexpr int32_t kManagedSize = (int32_t)sizeof(void*);
};

// The four engine classes whose managed wrapper holds, as its first field (right after the
// header), a pointer to one of these records; the wrapper's constructor makes the record.
template <class T>
constexpr bool kIsWrappedRecord = std::is_same_v<T, AnimationCurve> || std::is_same_v<T, Gradient> ||
                                  std::is_same_v<T, ScriptRectOffset> || std::is_same_v<T, ScriptGUIStyle>;

template <class T> T* WrappedRecordOf(ScriptingObjectPtr wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    T* record;
    std::memcpy(&record, reinterpret_cast<const uint8_t*>(wrapper) + 16, sizeof(record));
    return record;
}

// A wrapper whose constructor made no record: logged, and its value is not applied.
void ReportWrapperWithoutRecord(ScriptingClassPtr klass);
// Runs VexelEngine.GUIStyle's "InternalOnAfterDeserialize" on a style that was just filled.
void CallInternalOnAfterDeserialize(ScriptingObjectPtr style);

// The wrapper in the slot into native: a null slot, or a wrapper without a record, leaves the
// record's defaults.
template <class T> void CopyWrappedValueToNative(const void* slot, T& native)
{
    if (const T* record = WrappedRecordOf<T>(LoadReference(slot)))
        native = *record;
}
// native into the wrapper in the slot; a null slot first receives a new constructed wrapper.
template <class T> void CopyWrappedValueToManaged(ScriptingClassPtr klass, const T& native, void* slot)
{
    ScriptingObjectPtr wrapper = LoadReference(slot);
    if (wrapper == nullptr)
    {
        wrapper = NewConstructed(klass);
        if (wrapper == nullptr)
            return;
        StoreReference(slot, wrapper);
    }
    T* record = WrappedRecordOf<T>(wrapper);
    if (record == nullptr)
    {
        ReportWrapperWithoutRecord(klass);
        return;
    }
    *record = native;
}

template <class T> struct WrappedNativeForm
{
    static void FromManaged(T& native, const void* managed, uint32_t)
    {
        CopyWrappedValueToNative(managed, native);
    }
    static void ToManaged(const T& native, void* managed, ScriptingClassPtr klass, uint32_t)
    {
        CopyWrappedValueToManaged(klass, native, managed);
    }
    static constexpr int32_t kManagedSize = (int32_t)sizeof(void*);
};
template <> struct NativeForm<AnimationCurve> : WrappedNativeForm<AnimationCurve>
{
};
template <> struct NativeForm<Gradient> : WrappedNativeForm<Gradient>
{
};
template <> struct NativeForm<ScriptRectOffset> : WrappedNativeForm<ScriptRectOffset>
{
};
template <> struct NativeForm<ScriptGUIStyle> : WrappedNativeForm<ScriptGUIStyle>
{
};

// Plain values: the managed elements are the native ones, back to back.
template <class T>
constexpr bool kIsBitCopyElement =
    !std::is_same_v<T, core::string> && !std::is_same_v<T, ScriptPPtr> && !kIsWrappedRecord<T>;

template <class T>
void CopyManagedArrayToNative(dynamic_array<T>& native, const ManagedArrayRef& handle, uint32_t flags)
{
    const int32_t count = handle.count > 0 ? handle.count : 0;
    native.resize_initialized((size_t)count);
    if constexpr (kIsBitCopyElement<T>)
    {
        if (count > 0)
            std::memcpy(native.data(), Scripting::GetArrayElementAddress(handle.array, 0, (int32_t)sizeof(T)),
                        (size_t)count * sizeof(T));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        NativeForm<T>::FromManaged(
            native[(size_t)i],
            Scripting::GetArrayElementAddress(handle.array, (uint32_t)i, NativeForm<T>::kManagedSize), flags);
}

template <class T>
void CopyNativeArrayToManaged(const dynamic_array<T>& native, ManagedArrayRef& handle,
                              ScriptingClassPtr elementClass, uint32_t flags)
{
    const int32_t n = (int32_t)native.size();
    // An array of the same count is refilled in place; otherwise a new one of exactly n elements.
    if (handle.count != n || handle.array == nullptr)
    {
        handle.array = Scripting::NewArray(elementClass, 0, n);
        handle.count = n;
        if (handle.array == nullptr)
        {
            handle.count = -1;
            return;
        }
    }
    if constexpr (kIsBitCopyElement<T>)
    {
        if (n > 0)
            std::memcpy(Scripting::GetArrayElementAddress(handle.array, 0, (int32_t)sizeof(T)), native.data(),
                        (size_t)n * sizeof(T));
        return;
    }
    for (int32_t i = 0; i < n; ++i)
    {
        void* slot =
            Scripting::GetArrayElementAddress(handle.array, (uint32_t)i, NativeForm<T>::kManagedSize);
        if constexpr (std::is_same_v<T, ScriptPPtr>)
            StoreScriptReference(slot, reinterpret_cast<ScriptingObjectPtr>(handle.array),
                                 native[(size_t)i].instanceID, elementClass, flags);
        else
            NativeForm<T>::ToManaged(native[(size_t)i], slot, elementClass, flags);
    }
}

// ---------------------------------------------------------------------------------------------
// Single fields.

// The text of a reference node: "PPtr<$" + class name + ">", or "PPtr<$>" without a class.
inline void FormatReferenceTypeName(ScriptingClassPtr klass, core::string& out)
{
    out = "PPtr<$";
    if (klass != nullptr)
        out += Scripting::GetClassName(klass);
    out += ">";
}

// A script bool is stored as a byte; any non-zero byte read is true, stored as 1 (as native bools
// read), since the managed bool may hold no other value.
inline void NormaliseScriptBooleans(const ScriptCommandData& data, uint8_t* bytes, size_t count)
{
    if (data.targetTypeCode != zeptoc::kTypeBoolean)
        return;
    for (size_t i = 0; i < count; ++i)
        bytes[i] = bytes[i] != 0 ? 1 : 0;
}

// Numbers, booleans, characters and the engine value types: through a native copy, so that any
// alignment of the managed field is fine.
template <class TF, class T>
void ExecuteValueField(const ScriptCommandData& data, ScriptTransferRunContext& context)
{
    TF& transfer = TransferOf<TF>(context);
    T value{};
    uint8_t* address = context.instance != nullptr ? FieldAddress(data, context) : nullptr;
    if (address != nullptr)
        std::memcpy(&value, address, sizeof(T));
    transfer.Transfer(value, data.fieldName, (uint32_t)data.metaFlags);
    if constexpr (kAlignsAfter<T>)
        transfer.Align();
    if constexpr (kReads<TF>)
    {
        if constexpr (std::is_same_v<T, uint8_t>)
            NormaliseScriptBooleans(data, &value, 1);
        if (address != nullptr && ShouldApply(transfer))
            std::memcpy(address, &value, sizeof(T));
    }
}

template <class TF> void ExecuteStringField(const ScriptCommandData& data, ScriptTransferRunContext& context)
{
    TF& transfer = TransferOf<TF>(context);
    uint8_t* address = context.instance != nullptr ? FieldAddress(data, context) : nullptr;
    core::string text;
    if (address != nullptr && !kReads<TF>)
        ManagedStringToNative(LoadReference(address), text);
    transfer.Transfer(text, data.fieldName, (uint32_t)data.metaFlags);
    if constexpr (kReads<TF>)
    {
        if (address != nullptr && ShouldApply(transfer))
            StoreString(address, text);
    }
}

// An engine class held through its wrapper: its record goes through the kind's own transfer of the
// record, by way of a native copy.
template <class TF, class T>
void ExecuteWrappedField(const ScriptCommandData& data, ScriptTransferRunContext& context)
{
    TF& transfer = TransferOf<TF>(context);
    uint8_t* address = context.instance != nullptr ? FieldAddress(data, context) : nullptr;
    T record{};
    if (address != nullptr && !kReads<TF>)
        CopyWrappedValueToNative(address, record);
    transfer.Transfer(record, data.fieldName, (uint32_t)data.metaFlags);
    if constexpr (kReads<TF> || kIsRemapper<TF>)
    {
        if (address == nullptr || !ShouldApply(transfer))
            return;
        CopyWrappedValueToManaged(data.fieldClass, record, address);
        if constexpr (std::is_same_v<T, ScriptGUIStyle>)
            CallInternalOnAfterDeserialize(LoadReference(address));
    }
}

template <class TF>
void ExecuteReferenceField(const ScriptCommandData& data, ScriptTransferRunContext& context)
{
    TF& transfer = TransferOf<TF>(context);
    uint8_t* address = context.instance != nullptr ? FieldAddress(data, context) : nullptr;
    ScriptPPtr reference;
    if (address != nullptr)
        reference.instanceID = Scripting::GetInstanceIDOfManagedObject(LoadReference(address));
    core::string typeName;
    FormatReferenceTypeName(data.targetClass, typeName);
    ScriptPPtr::TypeNameScope scope(typeName.c_str());
    transfer.Transfer(reference, data.fieldName, (uint32_t)data.metaFlags);
    if constexpr (kReads<TF> || kIsRemapper<TF>)
    {
        if (address != nullptr && ShouldApply(transfer))
            StoreScriptReference(address, context.owner, reference.instanceID, data.targetClass,
                                 transfer.GetFlags());
    }
}

// ---------------------------------------------------------------------------------------------
// Arrays and lists: the field's array handle, then the element executor.

// Reads the list or array field into a handle; a null list is looked at through a new constructed
// list (stored only by the kinds that store back).
struct ArrayFieldAccess
{
    uint8_t* address = nullptr;
    ScriptingObjectPtr list = nullptr;
    int32_t itemsOffset = 0;
    int32_t sizeOffset = 0;
    int32_t versionOffset = 0;
};

bool OpenArrayField(const ScriptCommandData& data, const ScriptTransferRunContext& context,
                    ArrayFieldAccess& access, ManagedArrayRef& handle);
void StoreArrayField(const ArrayFieldAccess& access, const ManagedArrayRef& handle);

template <class TF> void ExecuteArrayField(const ScriptCommandData& data, ScriptTransferRunContext& context)
{
    TF& transfer = TransferOf<TF>(context);
    ArrayFieldAccess access;
    ManagedArrayRef handle;
    if (context.instance != nullptr)
        OpenArrayField(data, context, access, handle);
    if constexpr (!kReads<TF>)
    {
        // Writing and describing see a missing array as an empty one; the field stays as it is.
        if (handle.count == -1)
            handle = ManagedArrayRef{Scripting::NewArray(data.targetClass, 0, 0), 0};
    }
    data.elementExecutor(data, context, handle);
    if (access.address != nullptr && handle.count != -1)
    {
        if constexpr (kReads<TF>)
            StoreArrayField(access, handle);
        else if constexpr (kIsRemapper<TF>)
        {
            if (transfer.IsWritingBack())
                StoreArrayField(access, handle);
        }
    }
    (void)transfer;
}

// The type tree of an array field: a "vector" node holding "Array" with one element node. Unsigned
// bytes (and booleans) are aligned inside the vector after the array as well as after it.
template <class T>
void DescribeArray(TypeTreeBuilder& builder, const ScriptCommandData& data, bool alignInside)
{
    dynamic_array<T> none(kMemTempAlloc);
    builder.BeginField(data.fieldName, "vector", nullptr, (uint32_t)data.metaFlags);
    builder.BeginArrayField("Array", "Array", nullptr, kMetaNone);
    T element{};
    builder.Transfer(element, "data");
    if constexpr (std::is_same_v<T, core::string>)
        builder.Align();
    builder.EndArrayField();
    if (alignInside)
        builder.Align();
    builder.EndField();
}

// Plain elements straight into the managed array, in one read, after the count is checked against the
// bytes that remain; the array is reused when the count is unchanged.
template <class T>
void ReadPlainArrayInPlace(SequentialBinaryReader& reader, const ScriptCommandData& data,
                           ManagedArrayRef& handle)
{
    int32_t count = 0;
    reader.Transfer(count, "size");
    if (!reader.CheckStoredCount(count, sizeof(T), "array size"))
        count = 0;
    if (handle.count != count || handle.array == nullptr)
    {
        handle.array = Scripting::NewArray(data.targetClass, 0, count);
        handle.count = handle.array != nullptr ? count : -1;
    }
    if (handle.array != nullptr && count > 0)
    {
        void* elements = Scripting::GetArrayElementAddress(handle.array, 0, (int32_t)sizeof(T));
        reader.ReadRaw(elements, (size_t)count * sizeof(T));
        if constexpr (std::is_same_v<T, uint8_t>)
            NormaliseScriptBooleans(data, static_cast<uint8_t*>(elements), (size_t)count);
    }
    if constexpr (kAlignsAfter<T>)
        reader.Align();
}

template <class TF, class T>
void ExecuteArrayElements(const ScriptCommandData& data, ScriptTransferRunContext& context,
                          ManagedArrayRef& handle)
{
    TF& transfer = TransferOf<TF>(context);
    core::string typeName;
    if constexpr (std::is_same_v<T, ScriptPPtr>)
        FormatReferenceTypeName(data.targetClass, typeName);
    ScriptPPtr::TypeNameScope scope(typeName.c_str());
    const bool unsignedBytes = data.targetTypeCode == zeptoc::kTypeUInt8 ||
                               data.targetTypeCode == zeptoc::kTypeBoolean || (std::is_same_v<T, uint8_t>);
    if constexpr (kIsBuilder<TF>)
    {
        DescribeArray<T>(transfer, data, unsignedBytes);
        if constexpr (kAlignsAfter<T>)
            transfer.Align();
        return;
    }
    else
    {
        if constexpr (std::is_same_v<TF, SequentialBinaryReader> && kIsBitCopyElement<T>)
        {
            if (transfer.GetCursor().GetActiveResourceImage() == nullptr)
            {
                ReadPlainArrayInPlace<T>(transfer, data, handle);
                return;
            }
        }
        dynamic_array<T> native(kMemTempAlloc);
        if constexpr (!kReads<TF>)
            CopyManagedArrayToNative(native, handle, transfer.GetFlags());
        transfer.Transfer(native, data.fieldName, (uint32_t)data.metaFlags);
        if constexpr (kAlignsAfter<T>)
            transfer.Align();
        if constexpr (kReads<TF> && std::is_same_v<T, uint8_t>)
            NormaliseScriptBooleans(data, native.data(), native.size());
        if constexpr (kReads<TF> || kIsRemapper<TF>)
        {
            if (ShouldApply(transfer))
            {
                CopyNativeArrayToManaged(native, handle, data.targetClass, transfer.GetFlags());
                if constexpr (std::is_same_v<T, ScriptGUIStyle>)
                {
                    for (int32_t i = 0; handle.array != nullptr && i < handle.count; ++i)
                        CallInternalOnAfterDeserialize(
                            Scripting::GetArrayElementReference(handle.array, (uint32_t)i));
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Nested classes.

struct NestedFieldData
{
    bool hasObjectHeader;
    void* instance;
    ScriptingClassPtr klass;
    // The managed object whose memory holds instance (see ScriptTransferRunContext::owner).
    ScriptingObjectPtr owner;
};

// The value or object that a nested-class field holds; a null class field receives a new constructed
// object, in every kind.
NestedFieldData GetNestedFieldData(const ScriptCommandData& data, const ScriptTransferRunContext& context);

template <class TF>
void RunNestedCommands(const ScriptTransferCommand* first, int32_t count, TF& transfer,
                       const NestedFieldData& nested)
{
    ScriptCommandCursor cursor{first, first, first + count, count, count};
    ScriptTransferRunContext context{
        nested.hasObjectHeader, nested.instance, nested.klass, &cursor, &transfer, nested.owner};
    while (cursor.next != cursor.end)
    {
        const ScriptTransferCommand* command = cursor.next++;
        cursor.remaining = (int32_t)(cursor.end - cursor.next);
        command->executor(command->data, context);
    }
}

// Takes the N commands after the running one out of the outer run.
inline const ScriptTransferCommand* TakeFollowingCommands(const ScriptCommandData& data,
                                                          ScriptTransferRunContext& context)
{
    ScriptCommandCursor& cursor = *context.cursor;
    const ScriptTransferCommand* first = cursor.next;
    cursor.next += data.followingCount;
    cursor.remaining = (int32_t)(cursor.end - cursor.next);
    return first;
}

template <class TF>
void ExecuteNestedClassField(const ScriptCommandData& data, ScriptTransferRunContext& context)
{
    TF& transfer = TransferOf<TF>(context);
    const ScriptTransferCommand* first = TakeFollowingCommands(data, context);
    const NestedFieldData nested = GetNestedFieldData(data, context);
    if constexpr (kIsBuilder<TF>)
    {
        transfer.BeginField(data.fieldName, data.typeName, nullptr, (uint32_t)data.metaFlags);
        RunNestedCommands(first, data.followingCount, transfer, nested);
        transfer.EndField();
    }
    else if constexpr (kIsMatching<TF>)
    {
        TypeTreeConversionFunction conversion = nullptr;
        const int found = transfer.BeginField(data.fieldName, data.typeName, &conversion, true);
        if (found == TypeTreeMatchingReader::kNotFound)
            return;
        if (found > 0)
            RunNestedCommands(first, data.followingCount, transfer, nested);
        transfer.EndField();
    }
    else if constexpr (kIsRemapper<TF>)
    {
        transfer.PushMetaFlags((uint32_t)data.metaFlags);
        RunNestedCommands(first, data.followingCount, transfer, nested);
        transfer.PopMetaFlags();
    }
    else
    {
        RunNestedCommands(first, data.followingCount, transfer, nested);
    }
}

// Element index of an array of a serializable class: value elements in place, a null reference
// element replaced by a new constructed object stored into its slot.
NestedFieldData PrepareNestedElement(ManagedArrayRef& handle, ScriptingClassPtr elementClass, int32_t index);
// A stand-in element to describe the class by (value types: zeroed bytes; classes: an unconstructed object).
NestedFieldData DescriptionElement(ScriptingClassPtr elementClass, dynamic_array<uint8_t>& scratch);

// A stored element count before the managed array is made: counted against the remaining bytes.
template <class TF> bool ReadNestedCount(TF& reader, int32_t& count)
{
    reader.Transfer(count, "size");
    return reader.CheckStoredCount(count, 1, "array size");
}

template <class TF>
void ExecuteNestedClassArray(const ScriptCommandData& data, ScriptTransferRunContext& context,
                             ManagedArrayRef& handle)
{
    TF& transfer = TransferOf<TF>(context);
    const ScriptTransferCommand* first = TakeFollowingCommands(data, context);
    const int32_t n = data.followingCount;
    if constexpr (kIsBuilder<TF>)
    {
        dynamic_array<uint8_t> scratch(kMemTempAlloc);
        transfer.BeginField(data.fieldName, data.elementClassName, nullptr, (uint32_t)data.metaFlags);
        transfer.BeginArrayField("Array", "Array", nullptr, kMetaNone);
        transfer.BeginField("data", "Generic Code", nullptr, kMetaNone);
        RunNestedCommands(first, n, transfer, DescriptionElement(data.targetClass, scratch));
        transfer.EndField();
        transfer.EndArrayField();
        transfer.EndField();
    }
    else if constexpr (kIsWriter<TF>)
    {
        int32_t count = handle.count > 0 ? handle.count : 0;
        transfer.Transfer(count, "size");
        for (int32_t i = 0; i < count; ++i)
            RunNestedCommands(first, n, transfer, PrepareNestedElement(handle, data.targetClass, i));
    }
    else if constexpr (kIsStreamReader<TF>)
    {
        int32_t count = 0;
        if (!ReadNestedCount(transfer, count))
            return;
        if (count != handle.count || handle.array == nullptr)
            handle = ManagedArrayRef{Scripting::NewArray(data.targetClass, 0, count), count};
        if (handle.array == nullptr)
        {
            handle.count = -1;
            return;
        }
        for (int32_t i = 0; i < count; ++i)
            RunNestedCommands(first, n, transfer, PrepareNestedElement(handle, data.targetClass, i));
    }
    else if constexpr (kIsMatching<TF>)
    {
        TypeTreeConversionFunction conversion = nullptr;
        const int found = transfer.BeginField(data.fieldName, data.elementClassName, &conversion, true);
        if (found == TypeTreeMatchingReader::kNotFound)
            return;
        int32_t count = handle.count > 0 ? handle.count : 0;
        if (found > 0 && transfer.BeginArrayField("Array", "Array", count))
        {
            if (count < 0)
                count = 0;
            if (count != handle.count || handle.array == nullptr)
                handle = ManagedArrayRef{Scripting::NewArray(data.targetClass, 0, count), count};
            if (handle.array == nullptr)
                handle.count = -1;
            for (int32_t i = 0; handle.array != nullptr && i < count; ++i)
            {
                const NestedFieldData element = PrepareNestedElement(handle, data.targetClass, i);
                // Under the element class's name, which its renamed fields are registered under.
                const int stored = transfer.BeginField("data", data.elementClassName, &conversion, true);
                if (stored > 0)
                    RunNestedCommands(first, n, transfer, element);
                if (stored != TypeTreeMatchingReader::kNotFound)
                    transfer.EndField();
            }
            transfer.EndArrayField();
        }
        transfer.EndField();
    }
    else
    {
        transfer.PushMetaFlags((uint32_t)data.metaFlags);
        for (int32_t i = 0; i < handle.count; ++i)
            RunNestedCommands(first, n, transfer, PrepareNestedElement(handle, data.targetClass, i));
        transfer.PopMetaFlags();
    }
}

// ---------------------------------------------------------------------------------------------
// Serialization callbacks.

template <class TF> void ExecuteCallback(const ScriptCommandData& data, ScriptTransferRunContext& context)
{
    TF& transfer = TransferOf<TF>(context);
    bool run;
    if constexpr (kIsWriter<TF>)
        run = data.isBefore != 0;
    else if constexpr (kReads<TF>)
        run = data.isAfter != 0;
    else if constexpr (kIsRemapper<TF>)
        run = data.isBefore != 0 || transfer.IsWritingBack();
    else
        run = false;
    (void)transfer;
    // Value types would have to be boxed: their callbacks are not run here.
    if (!run || context.instance == nullptr || !context.hasObjectHeader)
        return;
    ScriptingInvocationNoArgs invocation(data.callback);
    invocation.m_Object = static_cast<ScriptingObjectPtr>(context.instance);
    invocation.InvokeDiscardingException();
}
} // namespace ScriptFieldDetail
