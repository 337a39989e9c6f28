/*
 * Turns native failures into managed exceptions: a printf-style message goes into a fixed stack
 * buffer and is raised with a class looked up by name at that moment. Core library exceptions and
 * the engine's own exception have separate lookups, and both log an error and fall back to
 * System.Exception when the class is missing. Control does not come back from a raise, so the null
 * checks can hand on their pointer as valid once they return.
 */
#include "Runtime/Scripting/ScriptingExceptions.h"

#include <cstdio>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// vsnprintf never writes past the buffer: longer messages keep their first size - 1 bytes.
[[noreturn]] void RaiseFormatted(const zeptoc::Class* exceptionClass, const char* format, va_list args)
{
    // On the stack, so building the message needs no heap allocation; at 5120 bytes, the text
    // keeps at most 5119 characters. A null format gives an empty message.
    char buffer[kExceptionMessageBufferSize];
    vsnprintf(buffer, sizeof(buffer), format != nullptr ? format : "", args);
    zeptoc::RaiseException(exceptionClass, buffer);
}

const zeptoc::Class* CoreExceptionClass(const char* nameSpace, const char* className)
{
    const zeptoc::Class* klass = zeptoc::ClassFromName(zeptoc::GetCorlibImage(), nameSpace, className);
    // Being found is not enough: "System" with "String" names a real class, but it is no
    // exception, so it takes the fallback too. The null test must come first, since the subclass
    // test needs a class.
    if (klass == nullptr || !zeptoc::IsSubclassOf(klass, zeptoc::GetCoreClasses().exception))
    {
        ReportLogMessage(
            FormatString("Exception class %s.%s was not found; System.Exception is raised instead", nameSpace,
                         className)
                .c_str(),
            0, "", __LINE__, kLogModeError, 0, 0, nullptr);
        return zeptoc::GetCoreClasses().exception;
    }
    return klass;
}

[[noreturn]] void RaiseVexelExceptionV(const char* format, va_list args)
{
    // Looked up again for each raise instead of being cached, so no class pointer is held here
    // from one raise to the next.
    const zeptoc::Class* klass =
        zeptoc::ClassFromName(Scripting::GetFirstAssemblyImage(), "VexelEngine", "VexelException");
    if (klass == nullptr)
    {
        ReportLogMessage(
            "VexelEngine.VexelException was not found in the engine assembly; System.Exception is "
            "raised instead",
            0, "", __LINE__, kLogModeError, 0, 0, nullptr);
        klass = zeptoc::GetCoreClasses().exception;
    }
    RaiseFormatted(klass, format, args);
}
} // namespace

namespace Scripting
{
void RaiseManagedException(const char* nameSpace, const char* className, const char* format, va_list args)
{
    RaiseFormatted(CoreExceptionClass(nameSpace, className), format, args);
}

// The variadic functions only open their argument list and pass it on; formatting happens once, in
// RaiseFormatted.
void RaiseNullReferenceException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseManagedException("System", "NullReferenceException", format, args);
}

void RaiseArgumentException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseManagedException("System", "ArgumentException", format, args);
}

void RaiseSecurityException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseManagedException("System.Security", "SecurityException", format, args);
}

void RaiseVexelException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseVexelExceptionV(format, args);
}

void RaiseEngineException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    RaiseVexelExceptionV(format, args);
}

void RaiseNullExceptionForObject(ScriptingObjectPtr)
{
    // Uses the class the runtime already holds, so this path does no lookup by name and no
    // formatting.
    zeptoc::RaiseException(zeptoc::GetCoreClasses().nullReferenceException, "");
}

// Hands the pointer back, so the check can wrap an expression in place.
void* CheckNotNull(void* pointer)
{
    if (pointer == nullptr)
        RaiseNullReferenceException("(null)");
    return pointer;
}

const void* CheckNotNull(const void* pointer)
{
    if (pointer == nullptr)
        RaiseNullReferenceException("(null)");
    return pointer;
}
} // namespace Scripting

core::string FormatUnsupportedEnumMessage(ScriptingFieldPtr field)
{
    char* typeName = Scripting::GetTypeName(Scripting::GetFieldType(field));
    core::string message = FormatString("Unsupported enum type '%s' used for field '%s' in class '%s'",
                                        typeName, Scripting::GetFieldName(field),
                                        Scripting::GetClassName(Scripting::GetFieldParentClass(field)));
    // The type name is the caller's to free, unlike the field and class names. It is released only
    // after the message has been built from it.
    Scripting::FreeRuntimeMemory(typeName);
    return message;
}
