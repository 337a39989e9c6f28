/*
 * Answers the device's queries from one atomic API value, the online processor count and the tick
 * clock.
 */
#include "Runtime/GfxDevice/PlatformQueries.h"

#include <atomic>

#include "Runtime/Core/Jobs/ProcessorCount.h"
#include "Runtime/Core/Threads/TimeBase.h"

namespace
{
std::atomic<int32_t> gSelectedRenderingAPI{0};
} // namespace

int32_t GetSelectedRenderingAPI()
{
    return gSelectedRenderingAPI.load();
}

void SetSelectedRenderingAPI(int32_t api)
{
    gSelectedRenderingAPI.store(api);
}

int32_t GetProcessorCount()
{
    return GetOnlineProcessorCount();
}

double GetMonotonicTimeSeconds()
{
    static const uint64_t first = GetTimeBaseTicks();
    const uint64_t now = GetTimeBaseTicks();
    // Ticks are unsigned, so a tick source that now reads lower than the first reading would wrap
    // to a huge time.
    if (now < first)
        return 0.0;
    return (double)TicksToNanoseconds(now - first) / 1000000000.0;
}
