/*
 * Supplies a monotonic tick count and converts ticks to nanoseconds. An installed tick source
 * takes the place of the system clock for every later read, while the conversion keeps using the
 * cached platform ratio, so a replacement should count in nanoseconds too.
 */
#include "Runtime/Core/Threads/TimeBase.h"

#include <atomic>
#include <time.h>

namespace
{
TimeBaseRatio gRatio = {0, 0};
bool gRatioFetched = false;
std::atomic<TimeBaseTickSource> gTickSource{nullptr};

// The monotonic clock counts in nanoseconds, so one tick is one nanosecond.
TimeBaseRatio FetchPlatformRatio()
{
    return TimeBaseRatio{1, 1};
}

uint64_t MonotonicTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}
} // namespace

uint64_t GetTimeBaseTicks()
{
    TimeBaseTickSource source = gTickSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : MonotonicTicks();
}

uint64_t TicksToNanoseconds(uint64_t ticks, TimeBaseRatio ratio)
{
    if (ratio.denominator == 0)
        return 0;
    // Multiplying first keeps precision: 10 ticks at 125/3 give 1250 / 3 = 416, where dividing
    // first would give 375. The product has to fit in 64 bits.
    return ticks * ratio.numerator / ratio.denominator;
}

uint64_t TicksToNanoseconds(uint64_t ticks)
{
    // Fetched without a lock: every thread fetches the same constant ratio.
    if (!__atomic_load_n(&gRatioFetched, __ATOMIC_ACQUIRE))
    {
        TimeBaseRatio ratio = FetchPlatformRatio();
        __atomic_store_n(&gRatio.numerator, ratio.numerator, __ATOMIC_RELAXED);
        __atomic_store_n(&gRatio.denominator, ratio.denominator, __ATOMIC_RELAXED);
        // Stored last with release, so a thread that reads true with acquire also sees both ratio
        // fields.
        __atomic_store_n(&gRatioFetched, true, __ATOMIC_RELEASE);
    }
    TimeBaseRatio ratio = {__atomic_load_n(&gRatio.numerator, __ATOMIC_RELAXED),
                           __atomic_load_n(&gRatio.denominator, __ATOMIC_RELAXED)};
    return TicksToNanoseconds(ticks, ratio);
}

void SetTimeBaseTickSource(TimeBaseTickSource source)
{
    gTickSource.store(source, std::memory_order_release);
}

bool IsTimeBaseTickSourceReplaced()
{
    return gTickSource.load(std::memory_order_acquire) != nullptr;
}
