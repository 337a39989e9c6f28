// The log sink: optional script stack trace, per-thread re-entry guard, console text with or
// without the location line.
#include "Runtime/Core/Logging/LogAssert.h"

#include <atomic>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/ScopedThreadFlag.h"

namespace
{
std::atomic<int32_t> gStackTraceLogType{kStackTraceLogScriptOnly};
std::atomic<LogPreprocessCallback> gPreprocessCallback{nullptr};

// Set while this thread is inside the dispatch step; a log made then is dropped. A plain
// thread_local needs no construction, so it works before main and on every thread.
thread_local bool tInsideLogDispatch = false;

// Console text of this size or less is composed without touching the heap.
constexpr size_t kLocalConsoleTextSize = 2048;

int32_t ConsoleKindForMode(uint32_t mode)
{
    if (mode & kLogMaskConsoleLog)
        return kConsoleLog;
    if (mode & kLogMaskConsoleWarning)
        return kConsoleWarning;
    if (mode & kLogMaskConsoleAssert)
        return kConsoleAssert;
    return kConsoleError;
}

void PrintWithKind(int32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintWithKind(int32_t kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteConsole(kind, format, args);
    va_end(args);
}

// The message, a line break and the trace. When the text does not fit the local buffer and no
// heap block can be had (the out-of-memory report itself), it is cut to the local buffer.
class ConsoleText
{
public:
    ConsoleText(const char* message, const char* trace) : m_Text(m_Local)
    {
        const size_t messageLength = strlen(message);
        const size_t traceLength = strlen(trace);
        size_t needed = messageLength + 1 + traceLength + 1;
        if (needed > kLocalConsoleTextSize)
        {
            void* block = AllocateWithLabel(needed, 16, kMemString, kAllocateOptionReturnNullIfOutOfMemory,
                                            "", __LINE__);
            if (block != nullptr)
                m_Text = static_cast<char*>(block);
            else
                needed = kLocalConsoleTextSize;
        }
        const size_t room = needed - 1;
        size_t at = messageLength < room ? messageLength : room;
        memcpy(m_Text, message, at);
        if (at < room)
            m_Text[at++] = '\n';
        const size_t traceCopy = traceLength < room - at ? traceLength : room - at;
        memcpy(m_Text + at, trace, traceCopy);
        at += traceCopy;
        m_Text[at] = '\0';
    }
    ~ConsoleText()
    {
        if (m_Text != m_Local)
            FreeWithLabel(m_Text, kMemString);
    }
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

    const char* Get() const { return m_Text; }

private:
    char* m_Text;
    char m_Local[kLocalConsoleTextSize];
};
} // namespace

void ReportLogMessage(const char* message, int32_t errorNumber, const char* file, int32_t line, uint32_t mode,
                      int32_t instanceID, int32_t identifier, void* extra)
{
    // Dispatch would drop it anyway; skip the hook's work too.
    if (tInsideLogDispatch)
        return;
    if (message == nullptr)
        message = "";
    if (file == nullptr)
        file = "";

    const LogPreprocessCallback preprocess = gPreprocessCallback.load(std::memory_order_acquire);
    if (preprocess != nullptr && GetStackTraceLogType() != kStackTraceLogFull)
    {
        const core::string messageCopy(message);
        core::string fileCopy(file);
        core::string strippedTrace;
        core::string trace;
        int32_t lineCopy = line;
        preprocess(messageCopy, strippedTrace, trace, errorNumber, fileCopy, lineCopy, mode, instanceID);
        ReportLogMessageDispatch(message, strippedTrace.c_str(), trace.c_str(), errorNumber, fileCopy.c_str(),
                                 lineCopy, mode, instanceID, identifier, extra);
        return;
    }
    ReportLogMessageDispatch(message, "", "", errorNumber, file, line, mode, instanceID, identifier, extra);
}

void ReportLogMessageDispatch(const char* message, const char* strippedTrace, const char* trace,
                              int32_t errorNumber, const char* file, int32_t line, uint32_t mode,
                              int32_t instanceID, int32_t identifier, void* extra)
{
    // The stripped trace, the instance ID, the identifier and the extra pointer travel with the
    // message but change nothing on the console.
    (void)strippedTrace;
    (void)instanceID;
    (void)identifier;
    (void)extra;

    if (tInsideLogDispatch)
        return;
    const ScopedThreadFlag insideDispatch(tInsideLogDispatch);

    if (message == nullptr)
        message = "";
    if (trace == nullptr)
        trace = "";
    if (file == nullptr)
        file = "";

    const int32_t kind = ConsoleKindForMode(mode);
    if (errorNumber != 0)
    {
        const ConsoleText text(message, trace);
        PrintWithKind(kind, "%s \n(Error: %i Filename: %s Line: %i)\n\n", text.Get(), errorNumber, file,
                      line);
    }
    else if (GetStackTraceLogType() != kStackTraceLogNone || (mode & kLogMaskAlwaysLocation) != 0)
    {
        const ConsoleText text(message, trace);
        PrintWithKind(kind, "%s \n(Filename: %s Line: %i)\n\n", text.Get(), file, line);
    }
    else
    {
        PrintWithKind(kind, "%s\n", message);
    }
}

void SetLogPreprocessCallback(LogPreprocessCallback hook)
{
    gPreprocessCallback.store(hook, std::memory_order_release);
}

void SetStackTraceLogType(int32_t type)
{
    gStackTraceLogType.store(type, std::memory_order_relaxed);
}

int32_t GetStackTraceLogType()
{
    return gStackTraceLogType.load(std::memory_order_relaxed);
}

void CleanupLogging()
{
    // The sink holds nothing that must be released.
}
