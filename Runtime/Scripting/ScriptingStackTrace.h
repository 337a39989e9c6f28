#pragma once
// Managed stack traces for the console: the trace attached to log messages of the main thread
// and the texts of a managed exception, both through VexelEngine.StackTraceUtility.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ScriptingTypes.h"

struct ExceptionStrings
{
    core::string message;
    core::string strippedStackTrace;
    core::string stackTrace;
    int32_t errorNumber = 0;
    core::string file;
    int32_t line = 0;
};

void ExtractExceptionStrings(ScriptingExceptionPtr exception, ExceptionStrings& strings);
// Runs the managed post-processing; leaves output unchanged when that is missing or fails.
void PostprocessStackTrace(const char* stackTrace, core::string& output);
// The runtime stopped: its next start sets the project folder again on its first post-processing.
void ResetStackTracePostprocessing();
// The log sink's preprocess callback (install with SetLogPreprocessCallback).
void ExtractLogMessageStackTrace(const core::string& message, core::string& strippedStackTrace,
                                 core::string& stackTrace, int32_t errorNumber, core::string& file,
                                 int32_t& line, uint32_t mode, int32_t instanceID);
// Logs the exception with mode 0x20104; a non-empty extra text goes directly before the message.
// Caught too near the stack's end for the managed extraction (a stack overflow), it is kept and
// logged once the stack has unwound: by the next invocation or log that has room, or by the frame's
// collection. While script exceptions are fatal it is logged at once from its own texts.
void LogScriptingException(ScriptingExceptionPtr exception, int32_t instanceID,
                           const core::string& extraText);
// Logs the kept exception when there is one and the stack has room again.
void LogDeferredScriptingException();
