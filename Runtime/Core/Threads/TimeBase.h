#pragma once
// The machine's tick counter and its conversion to nanoseconds.
#include <cstdint>

struct TimeBaseRatio
{
    uint32_t numerator;
    uint32_t denominator;
};

// The current value of the monotonic tick counter.
uint64_t GetTimeBaseTicks();
uint64_t TicksToNanoseconds(uint64_t ticks);
// ticks * numerator / denominator in unsigned 64-bit arithmetic; 0 when the denominator is 0.
uint64_t TicksToNanoseconds(uint64_t ticks, TimeBaseRatio ratio);

// Tests and deterministic headless runs replace the clock; null restores the monotonic clock.
typedef uint64_t (*TimeBaseTickSource)();
void SetTimeBaseTickSource(TimeBaseTickSource source);
// True while a replacement clock is set (tests, deterministic headless runs).
bool IsTimeBaseTickSourceReplaced();
