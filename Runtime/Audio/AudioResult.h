#pragma once
// Kit results: 0 is success; a failure outside start-up is logged as an error naming the engine
// source, the line, the literal call and the kit's text, and the caller goes on.
#include <cstdint>

#include "Platform/AudioKit/AudioKit.h"

// The kit's text of a result ("Unknown error." above 95).
const char* AudioResultText(AudioKit::Result result);
// "%s(%d) : Error executing %s (%s)" as an error (log mode 1) with the object's instance ID.
void ReportAudioResult(AudioKit::Result result, const char* source, int32_t line, const char* call,
                       int32_t instanceID = 0);

// Runs a kit call, logs its failure by the convention and yields its result.
#define AUDIO_CHECK(source, call) AudioCheckResult((call), source, __LINE__, #call, 0)
#define AUDIO_CHECK_TEXT(source, call, text) AudioCheckResult((call), source, __LINE__, text, 0)
inline AudioKit::Result AudioCheckResult(AudioKit::Result result, const char* source, int32_t line,
                                         const char* call, int32_t instanceID)
{
    if (result != AudioKit::kOK)
        ReportAudioResult(result, source, line, call, instanceID);
    return result;
}

// Main-thread rule of the sound layer: on another thread the error "Function %s may only be called
// from main thread!" is logged with the signature and the program stops.
void CheckMainThread(const char* signature);
// Tests: instead of stopping, the check only logs and counts.
void SetMainThreadCheckStopsForTests(bool stops);
int32_t GetMainThreadCheckFailuresForTests();
