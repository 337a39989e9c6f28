#pragma once
// How the host shapes the kit's output for the whole process; set before a system starts.
//
// Headless (no display) the kit offers no driver, so a system starts on the null output. With a WAV
// path the kit offers no driver either and the null output writes the mix to that file (16-bit PCM at
// the mixer's rate, the mixer's channel count). The null output follows the clock: before an object
// call that reads or changes the mix, and whenever the mixer thread sees the clock move, the mix is
// brought up to the clock's time. On a virtual clock that advances only between frames this gives each
// frame exactly its own samples, mixed with the state of the end of the frame before, every run.
#include <cstdint>

namespace AudioKit
{
// Nanoseconds of a monotonic clock.
typedef uint64_t (*HostClock)();

struct HostOutputConfig
{
    // No SDL audio: no driver is offered.
    bool headless = false;
    // Empty: no file. Otherwise the null output writes this WAV file.
    const char* wavPath = nullptr;
    // Null: CLOCK_MONOTONIC.
    HostClock clock = nullptr;
};

// Copies the configuration (the path too). Main thread, while no system is initialised.
void SetHostOutputConfig(const HostOutputConfig& config);
// Restores the defaults (windowed, no file, the monotonic clock).
void ResetHostOutputConfig();
} // namespace AudioKit
