#pragma once
// The single log sink. Callers format first (FormatString), then report with mode bits.
#include <cstdarg>
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

enum LogMode : uint32_t
{
    kLogModeError = 1,
    kLogModeAssert = 2,
    kLogModeLog = 4,
    kLogModeErrorLimit = 0x11,
    kLogModeErrorWithLocation = 0x100,
    kLogModeWarning = 0x200,
    kLogModeScriptCompileError = 0x804,
    kLogModeScriptError = 0x4100,
    kLogModeScriptWarning = 0x4200,
    kLogModeScriptLog = 0x4400,
    kLogModeGraveError = 0x8011,
    kLogModeManagedException = 0x20104,
    kLogModeErrorNoStackTrace = 0x40001,
    kLogModeScriptOther = 0x204000,
};

// Mode masks the sink tests, in this order, to choose the console kind; other bits only travel along.
constexpr uint32_t kLogMaskConsoleLog = 0x404;
constexpr uint32_t kLogMaskConsoleWarning = 0x280;
constexpr uint32_t kLogMaskConsoleAssert = 0x200002;
// Any of these bits prints the location line whatever the stack-trace log type.
constexpr uint32_t kLogMaskAlwaysLocation = 0x300;
// Read by the scripting layer's preprocess hook: no file-and-line note, no script stack trace.
constexpr uint32_t kLogModeNoFileLineNote = 0x4000;
constexpr uint32_t kLogModeNoScriptStackTrace = 0x40000;

enum StackTraceLogType : int32_t
{
    kStackTraceLogNone = 0,
    kStackTraceLogScriptOnly = 1,
    kStackTraceLogFull = 2,
};

// FormatString works in a buffer of this size; longer results keep their first size - 1 characters.
constexpr int32_t kFormatStringBufferSize = 10240;
// PrintLinesToConsole's line length for -1.
constexpr int32_t kDefaultConsoleLineLength = 1023;

// Console kinds handed to the console printer hook.
enum LogConsoleKind : int32_t
{
    kConsoleError = 0,
    kConsoleAssert = 1,
    kConsoleWarning = 2,
    kConsoleLog = 3,
    kConsolePlain = 5,
};

void ReportLogMessage(const char* message, int32_t errorNumber, const char* file, int32_t line, uint32_t mode,
                      int32_t instanceID, int32_t identifier, void* extra);
void ReportLogMessageDispatch(const char* message, const char* strippedTrace, const char* trace,
                              int32_t errorNumber, const char* file, int32_t line, uint32_t mode,
                              int32_t instanceID, int32_t identifier, void* extra);
void ReportLogMessageOnce(const core::string& message, uint32_t mode, int32_t instanceID);
void ClearLogOnceSet();

typedef void (*LogPreprocessCallback)(const core::string& message, core::string& strippedTrace,
                                      core::string& trace, int32_t errorNumber, core::string& file,
                                      int32_t& line, uint32_t mode, int32_t instanceID);
typedef int32_t (*ConsolePrinterHook)(int32_t kind, const char* format, va_list args);

void SetLogPreprocessCallback(LogPreprocessCallback hook);
void SetConsolePrinterHook(ConsolePrinterHook hook);
void SetStackTraceLogType(int32_t type);
int32_t GetStackTraceLogType();

void WriteConsole(int32_t kind, const char* format, va_list args);
void PrintToConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintConsoleWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintConsoleAssert(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintConsoleError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PrintLinesToConsole(const char* text, int32_t maxLineLength = -1);
void CleanupLogging();

core::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
core::string FormatStringV(const char* format, va_list args);

// Convenience forms used across the engine: file "" and the caller's line, as the sink expects.
#define VEXEL_LOG_MODE(mode, message, instanceID)                                                            \
    ReportLogMessage((message), 0, "", __LINE__, (mode), (instanceID), 0, nullptr)
#define ErrorString(message) VEXEL_LOG_MODE(kLogModeError, (message), 0)
#define ErrorStringObject(message, instanceID) VEXEL_LOG_MODE(kLogModeError, (message), (instanceID))
#define WarningString(message) VEXEL_LOG_MODE(kLogModeWarning, (message), 0)
#define WarningStringObject(message, instanceID) VEXEL_LOG_MODE(kLogModeWarning, (message), (instanceID))
#define LogString(message) VEXEL_LOG_MODE(kLogModeLog, (message), 0)
