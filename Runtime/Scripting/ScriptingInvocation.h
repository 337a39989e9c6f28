#pragma once
// The call records through which the engine calls managed code. A managed exception is stored
// in the record, logged (mode 0x20104, the record's instance ID as context) unless logging is
// off, and then ends the program when script exceptions are fatal; otherwise the call returns
// null and the caller goes on.
#include <cstdint>

#include "Platform/Zeptoc/CallGate.h"
#include "Platform/Zeptoc/Ref.h"
#include "Runtime/Scripting/ScriptingArguments.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// On by default, as in the player: the first managed exception that reaches an invocation ends
// the program after it is logged. Tests switch it off.
void SetScriptExceptionsFatal(bool fatal);
bool GetScriptExceptionsFatal();

class Object;

class ScriptingInvocationNoArgs
{
public:
    ScriptingInvocationNoArgs() = default;
    explicit ScriptingInvocationNoArgs(ScriptingMethodHandle method) : m_Method(method) {}
    virtual ~ScriptingInvocationNoArgs() = default;
    ScriptingInvocationNoArgs(const ScriptingInvocationNoArgs&) = delete;
    ScriptingInvocationNoArgs& operator=(const ScriptingInvocationNoArgs&) = delete;

    // Slot 0: calls with an empty argument list.
    virtual ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exception);
    // Slot 1.
    virtual bool Check() { return true; }

    // The exception reaches the caller only through the record and the log.
    ScriptingObjectPtr InvokeDiscardingException();

    ScriptingMethodHandle m_Method;
    ScriptingObjectPtr m_Object = nullptr;
    int32_t m_LogContext = 0;
    bool m_LogException = true;
    ScriptingExceptionPtr m_Exception = nullptr;

protected:
    ScriptingObjectPtr InvokeWith(void** arguments, int32_t argumentCount, int32_t options,
                                  ScriptingExceptionPtr* exception);
};

class ScriptingInvocation : public ScriptingInvocationNoArgs
{
public:
    ScriptingInvocation() = default;
    explicit ScriptingInvocation(ScriptingMethodHandle method) : ScriptingInvocationNoArgs(method) {}
    // The method of that name (any parameter count) in the class of the assembly image.
    ScriptingInvocation(ScriptingImagePtr image, const char* nameSpace, const char* className,
                        const char* methodName);
    // The first method of that name (any parameter count) in the class or its bases.
    ScriptingInvocation(ScriptingClassPtr klass, const char* methodName);

    ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exception) override { return Invoke(exception, 0); }
    // Options bit 0: the arguments are managed objects the runtime converts to the parameters.
    ScriptingObjectPtr Invoke(ScriptingExceptionPtr* exception, int32_t options);
    // The argument count equals the method's parameter count.
    bool Check() override;

    // False when the call raised, else the returned boolean.
    bool InvokeReturningBool(ScriptingExceptionPtr* exception, int32_t options = 0);
    // Calls only when Check passes; null otherwise.
    ScriptingObjectPtr InvokeChecked();
    void AdjustArgumentCountToMethod();

    ScriptingArguments& Arguments() { return m_Arguments; }

private:
    ScriptingArguments m_Arguments;
};

// The per-frame calls' short path: a parameterless instance method that returns nothing and is not
// dispatched through a method table, whose native entry is called directly. Null for any other method.
using ParameterlessEntry = void (*)(zeptoc::Object* self);
ParameterlessEntry GetParameterlessEntry(ScriptingMethodPtr method);
// Calls it on the target with the invocation's exception handling (logged with the context, fatal
// while script exceptions are); false when it raised.
bool InvokeParameterlessEntry(ParameterlessEntry entry, ScriptingMethodPtr method, ScriptingObjectPtr target,
                              int32_t logContext);
// The raised exception's handling of the short path (out of line: exceptions are rare).
void HandleParameterlessEntryException(int32_t logContext);
// The same call with the target kept by a counted reference, for a thread whose release holds are
// all taken.
bool InvokeParameterlessEntryCounted(ParameterlessEntry entry, ScriptingMethodPtr method,
                                     ScriptingObjectPtr target, int32_t logContext);
[[gnu::always_inline]] inline bool InvokeParameterlessEntryInline(ParameterlessEntry entry, ScriptingMethodPtr method,
                                           ScriptingObjectPtr target, int32_t logContext)
{
    zeptoc::Object* self = ToManaged(target);
    // Kept for the call: a script that destroys its own object from here runs on to its end. The
    // gate's frame does that without the two atomic count changes of a reference or a hold of its
    // own, which would cost a short call as much as the rest of the gate.
    if (!zeptoc::ScopedManagedCall::CanKeepTarget()) [[unlikely]]
        return InvokeParameterlessEntryCounted(entry, method, target, logContext);
    // Only the rare exception reads it: a stack slot rather than a register saved around every call.
    volatile int32_t context = logContext;
    try
    {
        zeptoc::ScopedRecordedCall gate(method, self);
        entry(self);
        return true;
    }
    catch (...)
    {
        HandleParameterlessEntryException(context);
        return false;
    }
}

// Calls a static managed method with the managed wrapper of the engine object (null for none) as
// its only argument.
ScriptingObjectPtr InvokeStaticWithObjectArgument(ScriptingMethodHandle method, Object* object);
