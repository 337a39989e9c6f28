#include "Runtime/Core/Jobs/ProcessorCount.h"

#include <sched.h>
#include <unistd.h>

int32_t GetOnlineProcessorCount()
{
    // The processors this process may run on: a process pinned to two of eight processors gets two,
    // so the job scheduler does not start workers that can only take turns with each other.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
    {
        const int count = CPU_COUNT(&allowed);
        if (count >= 1)
            return count;
    }
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // The query can fail in odd containers; one processor is always there.
    if (count < 1)
        return 1;
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)count;
}
