/*
 * Logs a growth that dynamic_array has refused, keeping the message text out of its templates.
 */
#include "Runtime/Core/Containers/dynamic_array.h"

#include "Runtime/Core/Logging/LogAssert.h"

void ReportDynamicArrayGrowthFailure(uint64_t count, uint64_t elementSize, bool overflows)
{
    // True when count exceeds max_size(), found before allocating; false when the allocation
    // returned null. From insert, count includes the elements already held.
    if (overflows)
        ErrorString(FormatString("dynamic_array: %llu elements of %llu bytes do not fit in memory; the array is "
                                 "left as it was",
                                 (unsigned long long)count, (unsigned long long)elementSize)
                        .c_str());
    else
        ErrorString(FormatString("dynamic_array: could not grow to %llu elements of %llu bytes; the array is "
                                 "left as it was",
                                 (unsigned long long)count, (unsigned long long)elementSize)
                        .c_str());
}
