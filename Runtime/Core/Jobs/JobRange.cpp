/*
 * Chooses how many jobs a number of items is worth and cuts the items into consecutive ranges that
 * cover each item once. SplitIntoJobRanges takes the count from CalculateJobCount, which asks for
 * the current worker count, and passes it to SplitIntoJobRangesByCount.
 */
#include "Runtime/Core/Jobs/JobRange.h"

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
const int32_t kMaxJobCount = 16;
}

int32_t CalculateJobCountForWorkers(int32_t workerCount, int32_t itemCount, int32_t minimumItemsPerJob)
{
    // Tested before the item count, so without workers even 0 items give 1 job;
    // SplitIntoJobRangesByCount then still makes no range.
    if (workerCount <= 0)
        return 1;
    if (itemCount <= 0)
        return 0;
    // A minimum of 0 would divide by zero; every item may then be a job of its own.
    const int64_t minimum = minimumItemsPerJob > 0 ? minimumItemsPerJob : 1;
    int64_t jobs = ((int64_t)itemCount + minimum - 1) / minimum;
    const int64_t byWorkers = 2 * (int64_t)workerCount + 2;
    if (jobs > byWorkers)
        jobs = byWorkers;
    return jobs > kMaxJobCount ? kMaxJobCount : (int32_t)jobs;
}

int32_t CalculateJobCount(int32_t itemCount, int32_t minimumItemsPerJob)
{
    return CalculateJobCountForWorkers(GetJobWorkerCount(), itemCount, minimumItemsPerJob);
}

int32_t SplitIntoJobRanges(JobRange* ranges, int32_t itemCount, int32_t minimumItemsPerJob)
{
    return SplitIntoJobRangesByCount(ranges, itemCount, CalculateJobCount(itemCount, minimumItemsPerJob));
}

int32_t SplitIntoJobRangesByCount(JobRange* ranges, int32_t itemCount, int32_t jobCount)
{
    if (itemCount <= 0 || jobCount <= 0)
        return 0;
    const int64_t perJob = ((int64_t)itemCount + jobCount - 1) / jobCount;
    // Rounding perJob up can use up the items early: 9 items for 6 jobs give perJob 2 and 5
    // ranges, the last starting at 8 with 1 item.
    const int32_t count = (int32_t)(((int64_t)itemCount + perJob - 1) / perJob);
    for (int32_t i = 0; i < count; ++i)
    {
        const int64_t start = (int64_t)i * perJob;
        ranges[i].m_StartIndex = (uint64_t)start;
        ranges[i].m_ItemCount = (uint64_t)(i + 1 < count ? perJob : itemCount - start);
        ranges[i].m_TotalRanges = (uint64_t)count;
    }
    return count;
}

void JobBlockPacker::ReportZeroCapacity()
{
    ErrorString("JobBlockPacker::AddItems: a block capacity of 0 cannot hold any items");
}
