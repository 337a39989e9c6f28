/*
 * Formats a fixed message about a full callback array and logs it as an error.
 */
#include "Runtime/Core/Misc/CallbackArray.h"

#include "Runtime/Core/Logging/LogAssert.h"

void ReportCallbackRegistrationFailed()
{
    core::string message = FormatString("Callback registration failed. Increase kMaxCallback.");
    ReportLogMessage(message.c_str(), 0, "", __LINE__, kLogModeErrorLimit, 0, 0, nullptr);
}
