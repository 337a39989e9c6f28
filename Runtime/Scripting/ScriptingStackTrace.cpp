#include "Runtime/Scripting/ScriptingStackTrace.h"

#include <cstring>

#include "Platform/Zeptoc/CallGate.h"
#include "Platform/Zeptoc/Object.h"
#include "Platform/Zeptoc/Threads.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Logging/ScopedThreadFlag.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
constexpr const char* kPlaceholderFile = "currently not available on zeptoc";

// Set on a runtime's first post-processing, cleared when the runtime stops (the next one starts
// with the engine library's folder empty again); written on the main thread.
bool gProjectFolderSet = false;
// The managed trace extraction may itself log; that log must not extract again.
thread_local bool tExtractingLogTrace = false;

// Stack the managed extraction needs above the call gate's limit: nearer the stack's end the gate
// refuses the extraction's own calls (a stack overflow is caught just there).
constexpr uintptr_t kManagedCallStackRoom = 64 * 1024;

bool HasStackForManagedCalls()
{
    const uintptr_t limit = zeptoc::detail::tCallStackLimit;
    if (limit == 0 || limit == UINTPTR_MAX)
        return true;
    const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return frame >= limit && frame - limit >= kManagedCallStackRoom;
}

// An exception caught with too little stack left to extract its texts; logged once the stack has
// unwound. One per thread; plain data, so no thread-exit destructor runs for it.
struct DeferredException
{
    zeptoc::Exception* exception; // holds a reference
    int32_t instanceID;
    char extraText[256];
};
thread_local constinit DeferredException tDeferred = {nullptr, 0, {}};

const WellKnownManagedClasses* Table()
{
    return GetCommonScriptingClasses();
}

// Without the managed helper the exception's own texts are used, so that nothing is lost.
void ExceptionStringsFromFields(ScriptingExceptionPtr exception, ExceptionStrings& strings)
{
    if (exception == nullptr)
        return;
    strings.message = Scripting::GetClassName(exception->m_Class);
    const core::string message = Scripting::ManagedStringToUtf8(exception->m_Message.Get());
    if (!message.empty())
    {
        strings.message += ": ";
        strings.message += message;
    }
    strings.stackTrace = Scripting::ManagedStringToUtf8(exception->m_StackTrace.Get());
}
} // namespace

void PostprocessStackTrace(const char* stackTrace, core::string& output)
{
    const WellKnownManagedClasses* table = Table();
    if (!gProjectFolderSet)
    {
        gProjectFolderSet = true;
        if (table != nullptr && table->m_StackTraceUtility_SetProjectFolder.IsValid())
        {
            void* arguments[1] = {Scripting::NewStringFromUtf8("ZEPTOCTOBEIMPLEMENTED")};
            ScriptingExceptionPtr exception = nullptr;
            Scripting::InvokeMethod(table->m_StackTraceUtility_SetProjectFolder.method, nullptr, arguments,
                                    &exception, 1);
            if (exception != nullptr)
                LogScriptingException(exception, 0, core::string());
        }
    }
    if (table == nullptr || !table->m_StackTraceUtility_PostprocessStacktrace.IsValid())
        return;
    uint8_t keepFrames = 1;
    void* arguments[2] = {Scripting::NewStringFromUtf8(stackTrace), &keepFrames};
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = Scripting::InvokeMethod(
        table->m_StackTraceUtility_PostprocessStacktrace.method, nullptr, arguments, &exception, 2);
    if (exception != nullptr)
    {
        PrintToConsole("Failed to postprocess stacktrace\n");
        return;
    }
    output = Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(result));
}

void ResetStackTracePostprocessing()
{
    gProjectFolderSet = false;
}

void ExtractExceptionStrings(ScriptingExceptionPtr exception, ExceptionStrings& strings)
{
    strings.message.clear();
    strings.strippedStackTrace.clear();
    strings.stackTrace.clear();
    const WellKnownManagedClasses* table = Table();
    if (table != nullptr && table->m_StackTraceUtility_ExtractStringFromExceptionInternal.IsValid())
    {
        ScriptingObjectPtr messageSlot = nullptr;
        ScriptingObjectPtr traceSlot = nullptr;
        void* arguments[3] = {exception, &messageSlot, &traceSlot};
        ScriptingExceptionPtr second = nullptr;
        Scripting::InvokeMethod(table->m_StackTraceUtility_ExtractStringFromExceptionInternal.method, nullptr,
                                arguments, &second, 3);
        if (second != nullptr)
        {
            core::string error =
                "Couldn't extract exception string from exception (another exception of class '";
            error += Scripting::GetClassName(second->m_Class);
            error += "' was thrown while processing the stack trace)";
            ReportLogMessage(error.c_str(), 0, "", __LINE__, kLogModeError, 0, 0, nullptr);
            return;
        }
        // The runtime keeps what it wrote to the out parameters as transient references of this
        // thread and drops them itself: this caller owns no reference to release.
        if (messageSlot != nullptr)
            strings.message =
                Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(messageSlot));
        if (traceSlot != nullptr)
            strings.stackTrace =
                Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(traceSlot));
    }
    else
    {
        ExceptionStringsFromFields(exception, strings);
    }
    PostprocessStackTrace(strings.stackTrace.c_str(), strings.strippedStackTrace);
    strings.errorNumber = 0;
    strings.file = kPlaceholderFile;
    strings.line = -1;
}

void LogScriptingException(ScriptingExceptionPtr exception, int32_t instanceID, const core::string& extraText)
{
    ExceptionStrings strings;
    if (!HasStackForManagedCalls())
    {
        // Near the stack's end (a stack overflow): the managed extraction would be refused here.
        if (!GetScriptExceptionsFatal() && tDeferred.exception == nullptr && exception != nullptr)
        {
            zeptoc::Retain(exception);
            tDeferred.exception = exception;
            tDeferred.instanceID = instanceID;
            const size_t length = extraText.size() < sizeof(tDeferred.extraText) - 1
                                      ? extraText.size()
                                      : sizeof(tDeferred.extraText) - 1;
            memcpy(tDeferred.extraText, extraText.c_str(), length);
            tDeferred.extraText[length] = '\0';
            return;
        }
        // The process ends right after this, or one waits already: the exception's own texts, now.
        ExceptionStringsFromFields(exception, strings);
        strings.strippedStackTrace = strings.stackTrace;
        strings.file = kPlaceholderFile;
        strings.line = -1;
    }
    else
    {
        LogDeferredScriptingException();
        ExtractExceptionStrings(exception, strings);
    }
    if (!extraText.empty())
        strings.message = extraText + strings.message;
    ReportLogMessageDispatch(strings.message.c_str(), strings.strippedStackTrace.c_str(),
                             strings.stackTrace.c_str(), strings.errorNumber, strings.file.c_str(),
                             strings.line, kLogModeManagedException, instanceID, 0, nullptr);
}

void LogDeferredScriptingException()
{
    if (tDeferred.exception == nullptr || !HasStackForManagedCalls())
        return;
    zeptoc::Exception* exception = tDeferred.exception;
    tDeferred.exception = nullptr;
    const core::string extraText(tDeferred.extraText);
    LogScriptingException(exception, tDeferred.instanceID, extraText);
    zeptoc::Release(exception);
}

void ExtractLogMessageStackTrace(const core::string&, core::string& strippedStackTrace,
                                 core::string& stackTrace, int32_t, core::string& file, int32_t& line,
                                 uint32_t mode, int32_t)
{
    // Near the stack's end the message goes without a managed trace (the gate would refuse it).
    if (!CurrentThreadIsMainThread() || tExtractingLogTrace || !HasStackForManagedCalls())
        return;
    if ((mode & kLogModeNoScriptStackTrace) != 0 || Scripting::GetCurrentThread() == nullptr)
        return;
    ScriptingClassPtr utility = Scripting::GetClass("", "VexelEngine", "StackTraceUtility");
    if (utility == nullptr)
        return;
    ScriptingMethodHandle extract = Scripting::FindMethod(utility, "ExtractStackTrace", 0);
    if (!extract.IsValid())
        return;

    const ScopedThreadFlag extracting(tExtractingLogTrace);
    ScriptingExceptionPtr exception = nullptr;
    ScriptingObjectPtr result = Scripting::InvokeMethod(extract.method, nullptr, nullptr, &exception, 0);
    if (exception != nullptr)
    {
        PrintToConsole("Failed to extract zeptoc stacktrace from Log message\n");
        return;
    }
    stackTrace = Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(result));
    if (stackTrace.empty())
        return;
    if ((mode & kLogModeNoFileLineNote) == 0)
        stackTrace = FormatString("%s\n[%s line %d]", stackTrace.c_str(), file.c_str(), line);
    PostprocessStackTrace(stackTrace.c_str(), strippedStackTrace);
}
