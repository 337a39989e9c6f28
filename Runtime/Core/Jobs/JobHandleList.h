#pragma once
// Several parallel jobs, then one job that waits for all of them. While being filled the list sits in
// the group field of its holder handle (marked by a version no group ever has); ScheduleCombined
// replaces it by the handle of the waiting job.
#include <cstdint>

#include "Runtime/Core/Jobs/JobTypes.h"

struct JobHandleList
{
    // Group versions are always even, so an odd version can never be mistaken for a group's.
    static constexpr int32_t kHolderVersion = -1;

    int32_t m_Capacity;
    int32_t m_Count;
    int32_t m_Scheduled;
    int32_t m_Reserved;

    JobHandle* GetHandles() { return reinterpret_cast<JobHandle*>(this + 1); }

    static void Create(JobHandle& holder, int32_t capacity);
    static void AddParallelJob(JobHandle& holder, JobForEachFunction function, void* userData, int32_t count,
                               const JobHandle& dependency, JobFunction combine, int32_t flags);
    static void ScheduleCombined(JobHandle& holder, int32_t flags);

    static bool IsHeldIn(const JobHandle& handle)
    {
        return handle.m_Group != nullptr && handle.m_Version == kHolderVersion;
    }
    static JobHandleList* FromHandle(const JobHandle& handle)
    {
        return reinterpret_cast<JobHandleList*>(handle.m_Group);
    }
    // Waits for every handle in the list, which stays allocated.
    static void WaitForHandles(JobHandleList& list);
};

// The combined job: waits for each handle in turn, then frees the list (label TempJobAlloc).
void WaitAndFreeHandleList(void* list);
