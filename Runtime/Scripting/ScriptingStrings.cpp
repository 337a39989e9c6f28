// String operations of the scripting interface.
#include "Platform/Zeptoc/String.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace Scripting
{
// New strings pass through KeepTransientAs before they are returned, so a caller such as
// PostprocessStackTrace uses the raw pointer as an argument right away and releases nothing.
ScriptingStringPtr NewStringFromUtf8(const char* text)
{
    return zeptoc::KeepTransientAs(zeptoc::NewStringFromUtf8(text));
}

ScriptingStringPtr NewStringFromUtf8WithLength(const char* text, size_t byteLength)
{
    return zeptoc::KeepTransientAs(zeptoc::NewStringFromUtf8(text, byteLength));
}

core::string ManagedStringToUtf8(ScriptingStringPtr string)
{
    return zeptoc::StringToUtf8(string);
}
} // namespace Scripting
