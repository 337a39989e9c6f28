#include "Runtime/Core/Jobs/ProcessorCount.h"

#include <unistd.h>

int32_t GetOnlineProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // The query can fail in odd containers; one processor is always there.
    if (count < 1)
        return 1;
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)count;
}
