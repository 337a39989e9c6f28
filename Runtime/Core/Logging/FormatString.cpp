// printf formatting into engine strings, cut to a fixed buffer.
#include <cstdio>

#include "Runtime/Core/Logging/LogAssert.h"

core::string FormatStringV(const char* format, va_list args)
{
    if (format == nullptr)
        return core::string();
    char buffer[kFormatStringBufferSize];
    const int written = vsnprintf(buffer, sizeof(buffer), format, args);
    // A negative result is a formatting error, and the buffer is not used.
    if (written < 0)
        return core::string();
    // vsnprintf returns the length the whole text would have had: 12000 is cut to 10239, which
    // leaves room for the terminator.
    const size_t length = (size_t)written < sizeof(buffer) - 1 ? (size_t)written : sizeof(buffer) - 1;
    return core::string(buffer, length);
}

core::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    core::string result = FormatStringV(format, args);
    va_end(args);
    return result;
}
