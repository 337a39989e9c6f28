/*
 * Mirrors console text into the system log: InstallPlatformConsolePrinter probes standard output
 * once and, when the position query fails, registers SystemLogPrinter, which maps each message
 * kind to a log priority.
 */
#include "Classes/Vexel/ConsolePrinter.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
int SystemLogPriority(int32_t kind)
{
    switch (kind)
    {
    case kConsoleError:
        return LOG_ERR;
    case kConsoleAssert:
        return LOG_CRIT;
    case kConsoleWarning:
        return LOG_WARNING;
    default:
        return LOG_NOTICE;
    }
}

int32_t SystemLogPrinter(int32_t kind, const char* format, va_list args)
{
    // vsyslog uses up the list it is given, so it gets a copy and the caller's args stay usable
    // for the output that follows.
    va_list copy;
    va_copy(copy, args);
    vsyslog(LOG_USER | SystemLogPriority(kind), format, copy);
    va_end(copy);
    // Non-zero: the text still goes on to standard output.
    return 1;
}
} // namespace

bool InstallPlatformConsolePrinter()
{
    fputc('\n', stdout);
    fflush(stdout);
    if (ftell(stdout) >= 0)
        return false;
    SetConsolePrinterHook(&SystemLogPrinter);
    return true;
}
