// Placeholder sink until the real one lands: prints the bare message.
#include <cstdio>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Written and read back only by the two accessors below; the printing functions in this sink do
// not consult it.
int32_t gStackTraceLogType = 1;
}

// The text goes in as an argument to "%s", so percent signs inside a message print as they stand.
// The other parameters are accepted to match the declared signature and dropped.
void ReportLogMessage(const char* message, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, void*)
{
    fprintf(stdout, "%s\n", message);
}
void ReportLogMessageDispatch(const char* message, const char*, const char*, int32_t, const char*, int32_t, uint32_t,
                              int32_t, int32_t, void*)
{
    fprintf(stdout, "%s\n", message);
}
// This sink keeps no record of earlier messages, so a repeated message prints again and
// ClearLogOnceSet has nothing to empty.
void ReportLogMessageOnce(const core::string& message, uint32_t mode, int32_t instanceID)
{
    ReportLogMessage(message.c_str(), 0, "", 0, mode, instanceID, 0, nullptr);
}
void ClearLogOnceSet() {}
void SetLogPreprocessCallback(LogPreprocessCallback) {}
void SetConsolePrinterHook(ConsolePrinterHook) {}
void SetStackTraceLogType(int32_t type) { gStackTraceLogType = type; }
int32_t GetStackTraceLogType() { return gStackTraceLogType; }
// Adds no line break, so the format must bring its own. The call uses up args; a caller may only
// va_end it afterwards.
void WriteConsole(int32_t, const char* format, va_list args) { vfprintf(stdout, format, args); }
// One body per printer, because a "..." list cannot be handed on directly and has to become a
// va_list first.
#define VEXEL_STUB_PRINT(name)                                                                                 \
    void name(const char* format, ...)                                                                         \
    {                                                                                                          \
        va_list a;                                                                                             \
        va_start(a, format);                                                                                   \
        vfprintf(stdout, format, a);                                                                           \
        va_end(a);                                                                                             \
    }
VEXEL_STUB_PRINT(PrintToConsole)
VEXEL_STUB_PRINT(PrintConsoleLog)
VEXEL_STUB_PRINT(PrintConsoleWarning)
VEXEL_STUB_PRINT(PrintConsoleAssert)
VEXEL_STUB_PRINT(PrintConsoleError)
void PrintLinesToConsole(const char* text, int32_t) { fprintf(stdout, "%s\n", text); }
void CleanupLogging() {}
core::string FormatStringV(const char* format, va_list args)
{
    // vsnprintf stops at the buffer's size, so a result keeps at most 10239 characters plus the
    // terminator; longer text is cut without notice.
    char buf[10240];
    vsnprintf(buf, sizeof(buf), format, args);
    return core::string(buf);
}
core::string FormatString(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    // The string is complete before va_end, since FormatStringV reads the arguments during this
    // call.
    core::string s = FormatStringV(format, a);
    va_end(a);
    return s;
}
