#pragma once
// Managed exceptions: the exception object (class, message, inner exception, stack text) and
// the C++ exception that carries it through native frames up to the invocation that catches.
#include <cstdint>

#include "Platform/Zeptoc/Ref.h"
#include "Platform/Zeptoc/String.h"

namespace zeptoc
{
class Class;
struct Image;

// System.Exception and every class derived from it.
struct Exception : Object
{
    Ref<String> m_Message;
    Ref<Exception> m_InnerException;
    // The shadow stack at the raise, innermost frame first.
    Ref<String> m_StackTrace;
    int32_t m_HResult;

    Ref<String> GetMessage() const { return m_Message; }
    Ref<Exception> GetInnerException() const { return m_InnerException; }
    Ref<String> GetStackTrace() const { return m_StackTrace; }
    // System.Exception.ToString: type, message, inner exception and stack text.
    Ref<String> ToStringImpl();
};

// What a raise throws. It never derives from std::exception, so that generic C++ handlers in
// native code do not swallow a managed exception on its way to the managed caller.
class ManagedException
{
public:
    explicit ManagedException(Ref<Exception> exception)
        : m_Exception(static_cast<Ref<Exception>&&>(exception))
    {
    }
    Exception* Get() const { return m_Exception.Get(); }
    // True when the exception is of the class or derives from it.
    bool Is(const Class* klass) const;
    const Ref<Exception>& GetRef() const { return m_Exception; }

private:
    Ref<Exception> m_Exception;
};

// A new exception of the class (which must derive from System.Exception) with the message;
// null message keeps the class's default text.
Ref<Exception> NewException(const Class* exceptionClass, const char* utf8Message,
                            Ref<Exception> inner = nullptr);
// Records the stack text when it has none yet, then throws.
[[noreturn]] void Raise(Ref<Exception> exception);
[[noreturn]] void RaiseException(const Class* exceptionClass, const char* utf8Message);
// By namespace and name in the core library; an unknown class raises System.Exception with
// the message (and logs the missing class).
[[noreturn]] void RaiseException(const char* nameSpace, const char* name, const char* utf8Message);

[[noreturn]] void RaiseNullReferenceException(const char* utf8Message = nullptr);
[[noreturn]] void RaiseArgumentException(const char* utf8Message = nullptr);
[[noreturn]] void RaiseIndexOutOfRangeException(const char* utf8Message = nullptr);
[[noreturn]] void RaiseInvalidCastException(const char* utf8Message = nullptr);
[[noreturn]] void RaiseOverflowException(const char* utf8Message = nullptr);

// The text a class gives when no message was passed ("Object reference not set to an instance
// of an object." for null references).
const char* GetDefaultExceptionMessage(const Class* exceptionClass);
// Registers System.Exception and the exception classes the runtime raises into the core library.
void RegisterCoreExceptionClasses(Image* corlib);
} // namespace zeptoc
