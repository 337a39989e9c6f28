#pragma once
// The handles of the scripting interface. Engine code treats them as opaque; they are the
// managed runtime's own records.
#include <cstdint>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/String.h"
#include "Platform/Zeptoc/Threads.h"
#include "Runtime/Objects/Scripting/ScriptingHooks.h"

using ScriptingMethodPtr = const zeptoc::Method*;
using ScriptingFieldPtr = const zeptoc::Field*;
using ScriptingTypePtr = const zeptoc::Type*;
using ScriptingImagePtr = const zeptoc::Image*;
using ScriptingDomainPtr = zeptoc::Domain*;
using ScriptingThreadPtr = zeptoc::RuntimeThread*;
using ScriptingStringPtr = zeptoc::String*;
using ScriptingArrayPtr = zeptoc::Array*;
using ScriptingExceptionPtr = zeptoc::Exception*;

// A method and a tag that travels with it (always 0 here). A null method means "none".
struct ScriptingMethodHandle
{
    ScriptingMethodPtr method = nullptr;
    uint64_t tag = 0;

    bool IsValid() const { return method != nullptr; }
};

inline zeptoc::Object* ToManaged(ScriptingObjectPtr object)
{
    return reinterpret_cast<zeptoc::Object*>(object);
}
inline ScriptingObjectPtr ToScripting(zeptoc::Object* object)
{
    return reinterpret_cast<ScriptingObjectPtr>(object);
}
