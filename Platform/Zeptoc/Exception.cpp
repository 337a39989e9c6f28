/*
 * Creates, throws and prints managed exceptions, and registers their classes. The helpers for
 * particular exceptions all end in RaiseException, which lets NewException build the object and
 * Raise throw it as a C++ ManagedException. Default messages and HResults are found by walking
 * from the class up through its parents, so a class without its own inherits them.
 * System.Exception has to be registered before anything is raised: without it RaiseException
 * prints to stderr and aborts.
 */
#include "Platform/Zeptoc/Exception.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
// Keyed by the class name without its namespace, so classes of the same name in different
// namespaces share one text.
struct DefaultMessage
{
    const char* name;
    const char* message;
};

// The order of the entries doesn't matter, as no name occurs twice and the search goes class by
// class. SystemException and Exception are left out, so a class such as
// TypeInitializationException, with no entry on its whole parent chain, gets the generic text that
// names its type.
const DefaultMessage kDefaultMessages[] = {
    {"NullReferenceException", "Object reference not set to an instance of an object."},
    {"IndexOutOfRangeException", "Index was outside the bounds of the array."},
    {"InvalidCastException", "Specified cast is not valid."},
    {"OverflowException", "Arithmetic operation resulted in an overflow."},
    {"ArithmeticException", "Overflow or underflow in the arithmetic operation."},
    {"OutOfMemoryException", "Insufficient memory to continue the execution of the program."},
    {"ArgumentNullException", "Value cannot be null."},
    {"ArgumentOutOfRangeException", "Specified argument was out of the range of valid values."},
    {"ArgumentException", "Value does not fall within the expected range."},
    {"InvalidOperationException", "Operation is not valid due to the current state of the object."},
    {"NotSupportedException", "Specified method is not supported."},
    {"MissingMethodException", "Attempted to access a missing method."},
    {"TargetParameterCountException", "Parameter count mismatch."},
    {"SecurityException", "Security error."},
    {"ArrayTypeMismatchException", "Attempted to access an element as a type incompatible with the array."},
    {"DivideByZeroException", "Attempted to divide by zero."},
    {"FormatException", "One of the identified items was in an invalid format."},
    {"KeyNotFoundException", "The given key was not present in the dictionary."},
    {"FileNotFoundException", "Unable to find the specified file."},
    {"IOException", "I/O error occurred."},
    {"ObjectDisposedException", "Cannot access a disposed object."},
    {"NotImplementedException", "The method or operation is not implemented."},
    {"StackOverflowException", "Operation caused a stack overflow."},
};

// Zero means "not set", so the nearest class with a nonzero value decides. A class that derives
// from ArgumentException and sets none reports 0x80070057.
int32_t HResultOf(const Class* klass)
{
    for (; klass != nullptr; klass = klass->m_Parent)
    {
        if (klass->m_HResult != 0)
            return klass->m_HResult;
    }
    return 0;
}

// The derived classes add no fields, so they keep the parent's instance size. They copy its vtable
// as it is at this moment, which is why System.Exception must have its ToString override before
// the first call.
Class* AddExceptionClass(Image* corlib, const char* nameSpace, const char* name, const Class* parent,
                         uint32_t hresult)
{
    Class* klass = NewClass(corlib, nameSpace, name);
    klass->m_Parent = parent;
    klass->m_InstanceSize = parent->m_InstanceSize;
    klass->m_Flags |= kTypeSerializable;
    // The codes have the top bit set and become negative as int32_t: 0x80131501 is stored as
    // -2146233087.
    klass->m_HResult = (int32_t)hresult;
    klass->m_VTable.assign(parent->m_VTable.begin(), parent->m_VTable.end());
    CompleteClass(klass, kTypeClass);
    return klass;
}

} // namespace

const char* GetDefaultExceptionMessage(const Class* exceptionClass)
{
    // The whole table is searched for one class before moving to its parent, so the most derived
    // match wins: a subclass of FormatException with no entry gets that class's text, whatever
    // comes earlier in the table.
    for (const Class* klass = exceptionClass; klass != nullptr; klass = klass->m_Parent)
    {
        for (const DefaultMessage& entry : kDefaultMessages)
        {
            if (klass->m_Name == entry.name)
                return entry.message;
        }
    }
    if (exceptionClass != nullptr)
    {
        // The returned pointer refers to this buffer, which the next generic message on the same
        // thread overwrites. Callers must copy the text first, as NewException does by making a
        // managed string from it.
        static thread_local core::string tText;
        tText = FormatString("Exception of type '%s' was thrown.", exceptionClass->GetFullName().c_str());
        return tText.c_str();
    }
    return "";
}

Ref<Exception> NewException(const Class* exceptionClass, const char* utf8Message, Ref<Exception> inner)
{
    const CoreClasses& core = GetCoreClasses();
    // Null, or a class that isn't an exception, falls back to System.Exception, so callers can
    // pass a failed lookup. The message and HResult below then belong to the fallback class.
    if (exceptionClass == nullptr || !IsSubclassOf(exceptionClass, core.exception))
        exceptionClass = core.exception;
    Ref<Exception> exception = StaticRefCast<Exception>(NewObject(exceptionClass));
    // Only a null message selects the default; an empty string stays the message.
    exception->m_Message =
        NewStringFromUtf8(utf8Message != nullptr ? utf8Message : GetDefaultExceptionMessage(exceptionClass));
    exception->m_InnerException = std::move(inner);
    exception->m_HResult = HResultOf(exceptionClass);
    return exception;
}

void Raise(Ref<Exception> exception)
{
    // Throwing null becomes a NullReferenceException. That call comes back here with a real object
    // and throws, so this function doesn't go on past it.
    if (!exception)
        RaiseNullReferenceException();
    // Captured on the first raise only. An exception that is raised again keeps the trace of where
    // it first occurred.
    if (!exception->m_StackTrace)
        exception->m_StackTrace = NewStringFromUtf8(CaptureStackTrace().c_str());
    throw ManagedException(std::move(exception));
}

void RaiseException(const Class* exceptionClass, const char* utf8Message)
{
    // Has to come before NewException, whose fallback class would itself be null at this point.
    if (GetCoreClasses().exception == nullptr)
    {
        // Programmer error: nothing can carry the exception before the core library exists.
        fprintf(stderr, "Zeptoc: an exception (%s) was raised before the runtime started\n",
                utf8Message != nullptr ? utf8Message : "");
        abort();
    }
    Raise(NewException(exceptionClass, utf8Message));
}

void RaiseException(const char* nameSpace, const char* name, const char* utf8Message)
{
    // Looks in the core library's image alone. The name of an exception class that lives in
    // another image isn't found and ends as System.Exception, with an error in the log and the
    // caller's message kept.
    const Class* klass = ClassFromName(GetCorlibImage(), nameSpace, name);
    if (klass == nullptr || !IsSubclassOf(klass, GetCoreClasses().exception))
    {
        ReportLogMessage(
            FormatString("Zeptoc: exception class %s.%s was not found; System.Exception is raised instead",
                         nameSpace != nullptr ? nameSpace : "", name != nullptr ? name : "")
                .c_str(),
            0, "", __LINE__, kLogModeError, 0, 0, nullptr);
        klass = GetCoreClasses().exception;
    }
    RaiseException(klass, utf8Message);
}

// Null as the message gives the class's default text. If the class entry is still null while
// System.Exception is already registered, NewException raises System.Exception instead; both
// points hold for the four helpers below as well.
void RaiseNullReferenceException(const char* utf8Message)
{
    RaiseException(GetCoreClasses().nullReferenceException, utf8Message);
}

void RaiseArgumentException(const char* utf8Message)
{
    RaiseException(GetCoreClasses().argumentException, utf8Message);
}

void RaiseIndexOutOfRangeException(const char* utf8Message)
{
    RaiseException(GetCoreClasses().indexOutOfRangeException, utf8Message);
}

void RaiseInvalidCastException(const char* utf8Message)
{
    RaiseException(GetCoreClasses().invalidCastException, utf8Message);
}

void RaiseOverflowException(const char* utf8Message)
{
    RaiseException(GetCoreClasses().overflowException, utf8Message);
}

Ref<String> Exception::ToStringImpl()
{
    // "Namespace.Class: message", the inner exception after " ---> ", then the stack text.
    core::string text = m_Class->GetFullName();
    const core::string message = StringToUtf8(m_Message.Get());
    // With an empty message the text is just the class name, without a dangling colon.
    if (!message.empty())
    {
        text += ": ";
        text += message;
    }
    if (m_InnerException)
    {
        text += " ---> ";
        // The inner text comes complete with its own inner exception and trace, so a chain nests
        // from the outside in: "System.Exception: a ---> System.IO.IOException: b", then the end
        // marker, then the outer trace.
        text += StringToUtf8(m_InnerException->ToString().Get());
        text += "\n  --- End of inner exception stack trace ---";
    }
    // Raise fills in the trace, so an exception that was created but never raised prints without
    // one.
    const core::string trace = StringToUtf8(m_StackTrace.Get());
    if (!trace.empty())
    {
        text += '\n';
        text += trace;
        // Trims the line breaks at the end of the trace. This happens only when there is a trace,
        // so a line break that ends a message printed without one is kept.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
    }
    return NewStringFromUtf8(text.c_str(), text.size());
}

// Each parent must be registered before its children, because AddExceptionClass reads the parent's
// size and vtable at once. System.Exception goes through ClassBuilder, since it alone declares
// fields and methods; the rest differ in name, parent and HResult.
void RegisterCoreExceptionClasses(Image* corlib)
{
    CoreClasses& core = GetMutableCoreClasses();
    ClassBuilder<Exception> exception(corlib, "System", "Exception");
    exception.Flags(kTypeSerializable)
        .HResult((int32_t)0x80131500)
        .Field("_message", &Exception::m_Message, kFieldPrivate)
        .Field("_innerException", &Exception::m_InnerException, kFieldPrivate)
        .Field("_stackTraceString", &Exception::m_StackTrace, kFieldPrivate)
        .Field("_HResult", &Exception::m_HResult, kFieldPrivate)
        .Method<&Exception::GetMessage>("get_Message")
        .Method<&Exception::GetInnerException>("get_InnerException")
        .Method<&Exception::GetStackTrace>("get_StackTrace")
        .Override<&Exception::ToStringImpl>("ToString");
    // From here on RaiseException can throw instead of aborting, though classes not yet registered
    // are replaced by System.Exception.
    core.exception = exception.Get();

    core.systemException = AddExceptionClass(corlib, "System", "SystemException", core.exception, 0x80131501);
    core.nullReferenceException =
        AddExceptionClass(corlib, "System", "NullReferenceException", core.systemException, 0x80004003);
    core.argumentException =
        AddExceptionClass(corlib, "System", "ArgumentException", core.systemException, 0x80070057);
    // Has the same HResult as NullReferenceException, so code that looks at the number alone can't
    // tell the two apart.
    core.argumentNullException =
        AddExceptionClass(corlib, "System", "ArgumentNullException", core.argumentException, 0x80004003);
    core.argumentOutOfRangeException = AddExceptionClass(corlib, "System", "ArgumentOutOfRangeException",
                                                         core.argumentException, 0x80131502);
    core.indexOutOfRangeException =
        AddExceptionClass(corlib, "System", "IndexOutOfRangeException", core.systemException, 0x80131508);
    core.invalidCastException =
        AddExceptionClass(corlib, "System", "InvalidCastException", core.systemException, 0x80004002);
    core.invalidOperationException =
        AddExceptionClass(corlib, "System", "InvalidOperationException", core.systemException, 0x80131509);
    // Registered ahead of OverflowException and DivideByZeroException, which derive from it; a
    // handler for ArithmeticException therefore catches both.
    core.arithmeticException =
        AddExceptionClass(corlib, "System", "ArithmeticException", core.systemException, 0x80070216);
    core.overflowException =
        AddExceptionClass(corlib, "System", "OverflowException", core.arithmeticException, 0x80131516);
    core.outOfMemoryException =
        AddExceptionClass(corlib, "System", "OutOfMemoryException", core.systemException, 0x8007000E);
    core.notSupportedException =
        AddExceptionClass(corlib, "System", "NotSupportedException", core.systemException, 0x80131515);
    // This class and MissingMemberException are kept in local variables, as they are needed here
    // just as links in the chain above MissingMethodException. Later code can still find them by
    // name.
    Class* memberAccess =
        AddExceptionClass(corlib, "System", "MemberAccessException", core.systemException, 0x8013151A);
    Class* missingMember =
        AddExceptionClass(corlib, "System", "MissingMemberException", memberAccess, 0x80131512);
    core.missingMethodException =
        AddExceptionClass(corlib, "System", "MissingMethodException", missingMember, 0x80131513);
    // Derives directly from System.Exception, so a handler for SystemException doesn't catch it.
    core.targetParameterCountException = AddExceptionClass(
        corlib, "System.Reflection", "TargetParameterCountException", core.exception, 0x8002800E);
    core.securityException =
        AddExceptionClass(corlib, "System.Security", "SecurityException", core.systemException, 0x8013150A);
    core.arrayTypeMismatchException =
        AddExceptionClass(corlib, "System", "ArrayTypeMismatchException", core.systemException, 0x80131503);
    core.divideByZeroException =
        AddExceptionClass(corlib, "System", "DivideByZeroException", core.arithmeticException, 0x80020012);
    core.formatException = AddExceptionClass(corlib, "System", "FormatException", core.systemException, 0x80131537);
    core.typeInitializationException =
        AddExceptionClass(corlib, "System", "TypeInitializationException", core.systemException, 0x80131534);
    core.keyNotFoundException = AddExceptionClass(corlib, "System.Collections.Generic", "KeyNotFoundException",
                                                  core.systemException, 0x80131577);
    core.ioException = AddExceptionClass(corlib, "System.IO", "IOException", core.systemException, 0x80131620);
    // The results of this and the next two calls are dropped, as these classes get no entry in
    // CoreClasses. They can be raised through the RaiseException that takes a namespace and a
    // name.
    AddExceptionClass(corlib, "System.IO", "FileNotFoundException", core.ioException, 0x80070002);
    AddExceptionClass(corlib, "System", "ObjectDisposedException", core.invalidOperationException, 0x80131622);
    AddExceptionClass(corlib, "System", "NotImplementedException", core.systemException, 0x80004001);
    core.stackOverflowException =
        AddExceptionClass(corlib, "System", "StackOverflowException", core.systemException, 0x800703E9);
}
} // namespace zeptoc
