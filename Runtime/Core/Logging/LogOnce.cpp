/*
 * Reports a message only if its key is new to a shared set: the result of the insert decides
 * whether ReportLogMessage is called.
 */
#include "Runtime/Core/Logging/LogOnce.h"

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
constinit RuntimeStatic<LogOnceSet> gLogMessages(kMemUtility, 16);

// The comma expression runs Initialize during static initialisation; the constant only gives that
// call a place to happen.
[[maybe_unused]] const bool gLogMessagesRegistered =
    (gLogMessages.Initialize("LogMessages", "", kRuntimeStaticCreateInStartupPass, 0), true);
} // namespace

RuntimeStatic<LogOnceSet>& GetLogMessagesStatic()
{
    return gLogMessages;
}

void ReportLogMessageOnce(const core::string& message, uint32_t mode, int32_t instanceID)
{
    // While the set does not exist, messages skip the check and are reported each time.
    if (LogOnceSet* logged = gLogMessages.Get())
    {
        LogOnceKey key{core::basic_labelled_string<kMemUtility>(message.data(), message.size()), mode,
                       instanceID};
        if (!logged->insert(std::move(key)).second)
            return;
    }
    ReportLogMessage(message.c_str(), 0, "", 0, mode, instanceID, 0, nullptr);
}

void ClearLogOnceSet()
{
    if (LogOnceSet* logged = gLogMessages.Get())
        logged->clear();
}
