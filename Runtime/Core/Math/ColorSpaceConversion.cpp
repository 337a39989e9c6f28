/*
 * Keeps one process-wide query pointer and calls it on each request, so the colour space itself is
 * not remembered here.
 */
#include "Runtime/Core/Math/ColorSpaceConversion.h"

#include <atomic>

namespace
{
std::atomic<ActiveColorSpaceQuery> g_ActiveColorSpaceQuery{nullptr};
}

void SetActiveColorSpaceQuery(ActiveColorSpaceQuery query)
{
    g_ActiveColorSpaceQuery.store(query, std::memory_order_release);
}

int GetActiveColorSpace()
{
    // One load serves both the null test and the call.
    const ActiveColorSpaceQuery query = g_ActiveColorSpaceQuery.load(std::memory_order_acquire);
    return query != nullptr ? query() : kUninitializedColorSpace;
}
