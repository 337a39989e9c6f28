#pragma once
// What every native of an internal call does at its boundary: the receiver rule, wrappers of
// results, strings both ways and the native record that owner classes keep in their first field.
#include <cstring>

#include "Platform/Zeptoc/Object.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"

namespace InternalCalls
{
using Managed = zeptoc::Object*;

// The receiver's native object; a null wrapper or a gone object raises the null-reference exception
// with an empty message.
template <class T> T& NativeOf(Managed self)
{
    void* native = self != nullptr ? Scripting::GetCachedNativePointer(ToScripting(self)) : nullptr;
    if (native == nullptr)
        Scripting::RaiseNullExceptionForObject(ToScripting(self));
    return *static_cast<T*>(static_cast<Object*>(native));
}

// An object argument taken by its cached pointer: null for a null wrapper or a gone object.
template <class T> T* NativeOrNull(Managed wrapper)
{
    void* native = wrapper != nullptr ? Scripting::GetCachedNativePointer(ToScripting(wrapper)) : nullptr;
    return static_cast<T*>(static_cast<Object*>(native));
}

inline Managed WrapperOf(Object* object)
{
    return ToManaged(Scripting::GetManagedWrapper(object));
}

inline core::string Utf8Of(Managed string)
{
    return Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(string));
}

inline Managed NewString(const char* text)
{
    return ToManaged(reinterpret_cast<ScriptingObjectPtr>(Scripting::NewStringFromUtf8(text)));
}

inline Managed NewString(const core::string& text)
{
    return ToManaged(reinterpret_cast<ScriptingObjectPtr>(
        Scripting::NewStringFromUtf8WithLength(text.c_str(), text.size())));
}

// Owner classes (gradients, culling groups, keyboards, web objects, operations) keep their native
// record in the first word after the header.
template <class T> T* RecordOf(Managed self)
{
    T* record = nullptr;
    if (self != nullptr)
        memcpy(&record, reinterpret_cast<char*>(self) + zeptoc::kObjectHeaderSize, sizeof(record));
    return record;
}
template <class T> void SetRecord(Managed self, T* record)
{
    memcpy(reinterpret_cast<char*>(self) + zeptoc::kObjectHeaderSize, &record, sizeof(record));
}
} // namespace InternalCalls
