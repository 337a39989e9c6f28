/*
 * Turns failed kit results and calls from the wrong thread into error log messages. A kit failure
 * is only logged, while the thread check also counts the failure and then aborts, unless a test
 * has switched the stop off.
 */
#include "Runtime/Audio/AudioResult.h"

#include <atomic>
#include <cstdlib>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/ThreadId.h"

namespace
{
std::atomic<bool> gMainThreadCheckStops{true};
std::atomic<int32_t> gMainThreadCheckFailures{0};
} // namespace

const char* AudioResultText(AudioKit::Result result)
{
    return (AudioKit::ErrorString)(result);
}

void ReportAudioResult(AudioKit::Result result, const char* source, int32_t line, const char* call,
                       int32_t instanceID)
{
    ReportLogMessage(
        FormatString("%s(%d) : Error executing %s (%s)", source, line, call, AudioResultText(result)).c_str(),
        0, "", line, kLogModeError, instanceID, 0, nullptr);
}

void CheckMainThread(const char* signature)
{
    if (CurrentThreadIsMainThread())
        return;
    // The line logged is the one below, not the caller's, so the signature is what leads to the
    // offending call.
    ReportLogMessage(FormatString("Function %s may only be called from main thread!", signature).c_str(), 0,
                     "", __LINE__, kLogModeError, 0, 0, nullptr);
    // Counted before the stop flag is read, so a test that lets the program go on can see the
    // failure.
    ++gMainThreadCheckFailures;
    // The sound layer is not locked: going on from another thread would corrupt it.
    if (gMainThreadCheckStops.load())
        std::abort();
}

void SetMainThreadCheckStopsForTests(bool stops)
{
    gMainThreadCheckStops.store(stops);
}

int32_t GetMainThreadCheckFailuresForTests()
{
    return gMainThreadCheckFailures.load();
}
