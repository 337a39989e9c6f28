// Method invocation of the scripting interface: every call catches.
#include "Platform/Zeptoc/Invoke.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace Scripting
{
namespace
{
// Turns counted references into the raw pointers the interface returns. Each is handed to the
// transient roots first; otherwise the object could be freed when the reference dies at the end of
// this function. Without an exception slot a raised exception is simply released, so the caller is
// not told of it.
ScriptingObjectPtr Finish(zeptoc::Ref<zeptoc::Object> result, zeptoc::Ref<zeptoc::Exception> raised,
                          ScriptingExceptionPtr* exception)
{
    if (exception != nullptr)
        *exception = zeptoc::KeepTransientAs(std::move(raised));
    return ToScripting(zeptoc::KeepTransient(std::move(result)));
}
} // namespace

ScriptingObjectPtr InvokeMethod(ScriptingMethodPtr method, ScriptingObjectPtr target, void** arguments,
                                ScriptingExceptionPtr* exception, int32_t argumentCount)
{
    // Cleared up front, so the slot holds no exception from an earlier call while this one runs.
    if (exception != nullptr)
        *exception = nullptr;
    zeptoc::Ref<zeptoc::Exception> raised;
    zeptoc::Ref<zeptoc::Object> result =
        zeptoc::Invoke(method, ToManaged(target), arguments, argumentCount, raised);
    return Finish(std::move(result), std::move(raised), exception);
}

ScriptingObjectPtr InvokeMethodWithArguments(ScriptingMethodPtr method, ScriptingObjectPtr target,
                                             void** arguments, int32_t argumentCount,
                                             ScriptingExceptionPtr* exception, int32_t options)
{
    // Plain calls take entries as they are; only the option bit selects the converting path.
    if ((options & kScriptingInvokeConvertArguments) == 0)
        return InvokeMethod(method, target, arguments, exception, argumentCount);
    if (exception != nullptr)
        *exception = nullptr;
    zeptoc::Ref<zeptoc::Exception> raised;
    // The same array is read differently here: each entry must itself be a managed object pointer.
    // Passing the address of a native value, as a plain call may, would make the runtime read that
    // value as an object.
    zeptoc::Ref<zeptoc::Object> result =
        zeptoc::InvokeConverting(method, ToManaged(target),
                                 reinterpret_cast<zeptoc::Object* const*>(arguments), argumentCount, raised);
    return Finish(std::move(result), std::move(raised), exception);
}
} // namespace Scripting
