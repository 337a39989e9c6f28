#pragma once
// Raising managed exceptions from native code called by scripts. Raising never returns: it
// unwinds the native frames up to the managed caller.
#include <cstdarg>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// Messages longer than this less one byte are cut.
constexpr int32_t kExceptionMessageBufferSize = 5120;

namespace Scripting
{
// The class of that namespace and name in the core library.
[[noreturn]] void RaiseManagedException(const char* nameSpace, const char* className, const char* format,
                                        va_list args);
[[noreturn]] void RaiseNullReferenceException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// VexelEngine.VexelException, from the scripting manager's first loaded assembly.
[[noreturn]] void RaiseVexelException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseEngineException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A null-reference exception with an empty message; the object is not read.
[[noreturn]] void RaiseNullExceptionForObject(ScriptingObjectPtr object);

// Null raises System.NullReferenceException with "(null)".
void* CheckNotNull(void* pointer);
const void* CheckNotNull(const void* pointer);
} // namespace Scripting

// "Unsupported enum type '%s' used for field '%s' in class '%s'".
core::string FormatUnsupportedEnumMessage(ScriptingFieldPtr field);
