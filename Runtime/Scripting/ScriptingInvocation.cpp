/*
 * Carries calls from the engine into managed code by two routes. A call record gathers method,
 * target and arguments, and its Invoke overloads end in InvokeWith, which makes the call, stores
 * the exception, logs it and applies the fatal setting. The short route calls a method's native
 * entry directly, and its catch handler repeats the same log-then-fatal steps. Both read one
 * process-wide flag, so switching it changes the outcome of either route.
 */
#include "Runtime/Scripting/ScriptingInvocation.h"

#include <atomic>
#include <cstring>

#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include <typeinfo>

namespace
{
// Atomic because calls on different threads may read it while it is being set. Relaxed order is
// enough, as no other data is published through it.
std::atomic<bool> gScriptExceptionsFatal{true};
} // namespace

void SetScriptExceptionsFatal(bool fatal)
{
    gScriptExceptionsFatal.store(fatal, std::memory_order_relaxed);
}

bool GetScriptExceptionsFatal()
{
    return gScriptExceptionsFatal.load(std::memory_order_relaxed);
}

ScriptingObjectPtr ScriptingInvocationNoArgs::InvokeWith(void** arguments, int32_t argumentCount,
                                                         int32_t options, ScriptingExceptionPtr* exception)
{
    ScriptingExceptionPtr raised = nullptr;
    // Cleared before the call, so a record used again does not still show the exception of its
    // previous call.
    m_Exception = nullptr;
    ScriptingObjectPtr result = Scripting::InvokeMethodWithArguments(m_Method.method, m_Object, arguments,
                                                                     argumentCount, &raised, options);
    // The caller's slot and the record are filled before logging and before the fatal step, which
    // may not return. A call without an exception writes null here.
    if (exception != nullptr)
        *exception = raised;
    // Unwinding from a stack overflow: its report goes as soon as there is stack for it.
    LogDeferredScriptingException();
    if (raised == nullptr)
        return result;
    m_Exception = raised;
    // Logging comes before the fatal step, or the program could end without a report of the
    // exception.
    if (m_LogException)
        LogScriptingException(raised, m_LogContext, core::string());
    if (GetScriptExceptionsFatal())
        zeptoc::HandleUnhandledException(raised);
    return nullptr;
}

ScriptingObjectPtr ScriptingInvocationNoArgs::Invoke(ScriptingExceptionPtr* exception)
{
    return InvokeWith(nullptr, 0, 0, exception);
}

// Goes through the virtual Invoke, so a record with arguments still passes them. The local slot is
// dropped, and null may mean a raise or simply a null result; m_Exception tells the two apart.
ScriptingObjectPtr ScriptingInvocationNoArgs::InvokeDiscardingException()
{
    ScriptingExceptionPtr exception = nullptr;
    return Invoke(&exception);
}

ScriptingInvocation::ScriptingInvocation(ScriptingImagePtr image, const char* nameSpace,
                                         const char* className, const char* methodName)
    : ScriptingInvocationNoArgs(Scripting::FindMethodInAssembly(image, nameSpace, className, methodName))
{
}

ScriptingInvocation::ScriptingInvocation(ScriptingClassPtr klass, const char* methodName)
    : ScriptingInvocationNoArgs(
          Scripting::MakeMethodHandle(Scripting::FindMethodWithFilter(klass, methodName, -1, 0)))
{
}

ScriptingObjectPtr ScriptingInvocation::Invoke(ScriptingExceptionPtr* exception, int32_t options)
{
    const int32_t count = m_Arguments.GetCount();
    // A local copy, so redirecting an entry to a converted byte leaves the record's own pointers
    // alone and a second Invoke starts from the original arguments. The converted bytes live in
    // this frame because the callee reads them through these pointers until InvokeWith returns.
    void* pointers[ScriptingArguments::kMaxArguments];
    memcpy(pointers, m_Arguments.GetArgumentPointers(), sizeof(pointers));
    uint8_t converted[ScriptingArguments::kMaxArguments];
    ScriptingMethodPtr method = m_Method.method;
    // With the convert option the entries are managed objects, not pointers to values, so they
    // must not be rewritten here.
    if ((options & kScriptingInvokeConvertArguments) == 0 && method != nullptr)
    {
        // An integer given for a boolean parameter is converted by value; reading its first byte
        // would make 256 false.
        const int32_t checked = count < method->GetParameterCount() ? count : method->GetParameterCount();
        for (int32_t i = 0; i < checked; ++i)
        {
            const zeptoc::Type* type = method->m_ParameterTypes[i];
            const ScriptingArguments::Kind kind = m_Arguments.GetKind(i);
            // A by-reference boolean is left alone, since the callee would then write to the
            // temporary byte and not to the caller's value.
            if (type->m_ByRef || type->m_Code != zeptoc::kTypeBoolean)
                continue;
            if (kind == ScriptingArguments::kInt)
            {
                int32_t value;
                memcpy(&value, &m_Arguments.GetValue(i), sizeof(value));
                converted[i] = value != 0 ? 1 : 0;
                pointers[i] = &converted[i];
            }
            else if (kind == ScriptingArguments::kInt64)
            {
                // The whole value is compared: 4294967296 has its low 32 bits clear but still
                // becomes 1.
                converted[i] = m_Arguments.GetValue(i) != 0 ? 1 : 0;
                pointers[i] = &converted[i];
            }
        }
    }
    return InvokeWith(pointers, count, options, exception);
}

// A missing method fails before its parameter count is read. The count is all that is compared;
// argument types are not.
bool ScriptingInvocation::Check()
{
    return ScriptingInvocationNoArgs::Check() && m_Method.method != nullptr &&
           m_Arguments.GetCount() == m_Method.method->GetParameterCount();
}

bool ScriptingInvocation::InvokeReturningBool(ScriptingExceptionPtr* exception, int32_t options)
{
    ScriptingExceptionPtr raised = nullptr;
    ScriptingObjectPtr result = Invoke(&raised, options);
    if (exception != nullptr)
        *exception = raised;
    if (raised != nullptr || result == nullptr)
        return false;
    zeptoc::Object* box = ToManaged(result);
    // Only an exact boolean box is read. A method returning the integer 1 answers false, as does
    // one that returns nothing, so false alone does not prove that the script answered no.
    if (box->m_Class != zeptoc::GetCoreClasses().boolean)
        return false;
    return *static_cast<const uint8_t*>(zeptoc::UnboxAddress(box)) != 0;
}

ScriptingObjectPtr ScriptingInvocation::InvokeChecked()
{
    if (!Check())
        return nullptr;
    ScriptingExceptionPtr exception = nullptr;
    return Invoke(&exception);
}

// Only trims: three arguments for a method of one parameter become one. Too few are not padded, so
// Check still refuses them.
void ScriptingInvocation::AdjustArgumentCountToMethod()
{
    if (m_Method.method != nullptr && m_Arguments.GetCount() > m_Method.method->GetParameterCount())
        m_Arguments.SetCount(m_Method.method->GetParameterCount());
}

ParameterlessEntry GetParameterlessEntry(ScriptingMethodPtr method)
{
    // Each condition guards the direct call. A virtual method would bypass an override, and the
    // recorded native type must match exactly, because calling a function through a different
    // pointer type is undefined. The null test on the type comes before it is dereferenced.
    if (method == nullptr || method->IsStatic() || method->m_Native == nullptr ||
        method->m_NativeType == nullptr || method->GetParameterCount() != 0 ||
        (method->m_Flags & zeptoc::kMethodVirtual) != 0 ||
        *method->m_NativeType != typeid(ParameterlessEntry))
        return nullptr;
    return reinterpret_cast<ParameterlessEntry>(method->m_Native);
}

bool InvokeParameterlessEntry(ParameterlessEntry entry, ScriptingMethodPtr method, ScriptingObjectPtr target,
                              int32_t logContext)
{
    return InvokeParameterlessEntryInline(entry, method, target, logContext);
}

bool InvokeParameterlessEntryCounted(ParameterlessEntry entry, ScriptingMethodPtr method,
                                     ScriptingObjectPtr target, int32_t logContext)
{
    try
    {
        // Declared before the gate, so it is destroyed after it: the target outlives the managed
        // call frame, on a normal return and while an exception unwinds.
        const zeptoc::Ref<zeptoc::Object> keep(ToManaged(target));
        zeptoc::ScopedManagedCall gate(method);
        entry(ToManaged(target));
        return true;
    }
    catch (...)
    {
        HandleParameterlessEntryException(logContext);
        return false;
    }
}

// Must be called from inside a catch block, because the rethrow below needs an exception in
// flight; without one the program terminates.
void HandleParameterlessEntryException(int32_t logContext)
{
    ScriptingExceptionPtr raised = nullptr;
    try
    {
        throw;
    }
    catch (zeptoc::ManagedException& exception)
    {
        // The raw pointer is used after this catch block has ended, so the exception object is
        // kept by a transient root and not just by the native exception that carried it.
        raised = zeptoc::KeepTransientAs(zeptoc::Ref<zeptoc::Exception>(exception.Get()));
    }
    catch (...)
    {
        // Only managed exceptions are meant to leave a script; anything else is reported as one.
        raised = zeptoc::KeepTransientAs(zeptoc::NewException(zeptoc::GetCoreClasses().exception,
                                                              "A native exception escaped a script method"));
    }
    LogScriptingException(raised, logContext, core::string());
    if (GetScriptExceptionsFatal())
        zeptoc::HandleUnhandledException(raised);
}

ScriptingObjectPtr InvokeStaticWithObjectArgument(ScriptingMethodHandle method, Object* object)
{
    const ComponentScriptingHooks& hooks = GetComponentScriptingHooks();
    ScriptingInvocation invocation(method);
    // A null object, or no wrapper hook installed, still adds one null argument, so the argument
    // count stays at one.
    invocation.Arguments().AddObject(
        object != nullptr && hooks.getManagedWrapper != nullptr ? hooks.getManagedWrapper(object) : nullptr);
    ScriptingExceptionPtr exception = nullptr;
    return invocation.Invoke(&exception);
}
