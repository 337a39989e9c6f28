/*
 * Collects the handles of parallel jobs in one block, header first and handles behind it, and then
 * replaces them by a single job that waits for them all. Create puts the list into the holder,
 * AddParallelJob submits a job at once and keeps its handle, and ScheduleCombined passes the list
 * to WaitAndFreeHandleList, which frees it. The calls must come in that order on the same holder.
 */
#include "Runtime/Core/Jobs/JobHandleList.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"

static_assert(sizeof(JobHandleList) % alignof(JobHandle) == 0, "handles follow the list header");

void JobHandleList::Create(JobHandle& holder, int32_t capacity)
{
    // Finishes what the holder still refers to and clears it, so a failed allocation below leaves
    // an empty holder, and later AddParallelJob calls wait for their jobs on the spot.
    WaitForJobCompletion(holder);
    if (capacity < 0)
    {
        ErrorString(FormatString("JobHandleList::Create: capacity %d is negative", capacity).c_str());
        capacity = 0;
    }
    void* memory =
        VEXEL_MALLOC(kMemTempJobAlloc, sizeof(JobHandleList) + sizeof(JobHandle) * (uint64_t)capacity);
    if (memory == nullptr)
    {
        ErrorString("JobHandleList::Create: out of memory");
        return;
    }
    JobHandleList* list = new (memory) JobHandleList;
    list->m_Capacity = capacity;
    list->m_Count = 0;
    list->m_Scheduled = 0;
    list->m_Reserved = 0;
    holder.m_Group = reinterpret_cast<JobGroup*>(list);
    holder.m_Version = kHolderVersion;
}

void JobHandleList::AddParallelJob(JobHandle& holder, JobForEachFunction function, void* userData,
                                   int32_t count, const JobHandle& dependency, JobFunction combine,
                                   int32_t flags)
{
    JobHandle handle;
    SubmitParallelJobAfter(handle, function, userData, count, dependency, combine, flags);
    if (!IsHeldIn(holder))
    {
        // No list to keep the handle in: the job still runs, it is just waited for here.
        ErrorString("JobHandleList::AddParallelJob: the holder holds no JobHandleList");
        WaitForJobCompletion(handle);
        return;
    }
    JobHandleList* list = FromHandle(holder);
    if (list->m_Count >= list->m_Capacity)
    {
        ErrorString(
            FormatString("JobHandleList::AddParallelJob: the list is full (%d handles)", list->m_Capacity)
                .c_str());
        WaitForJobCompletion(handle);
        return;
    }
    list->GetHandles()[list->m_Count++] = handle;
}

void JobHandleList::ScheduleCombined(JobHandle& holder, int32_t flags)
{
    if (!IsHeldIn(holder))
    {
        ErrorString("JobHandleList::ScheduleCombined: the holder holds no JobHandleList");
        return;
    }
    JobHandleList* list = FromHandle(holder);
    // SubmitJob first waits on the handle it is given: a holder that still held the list would
    // make it wait for the handles and free the list before the job that needs it is submitted.
    holder.Clear();
    list->m_Scheduled = 1;
    SubmitJob(holder, &WaitAndFreeHandleList, list, flags);
}

void JobHandleList::WaitForHandles(JobHandleList& list)
{
    JobHandle* handles = list.GetHandles();
    for (int32_t i = 0; i < list.m_Count; ++i)
        WaitForJobCompletion(handles[i]);
}

void WaitAndFreeHandleList(void* data)
{
    JobHandleList* list = static_cast<JobHandleList*>(data);
    // Each wait can run jobs of the awaited group on this thread, so a worker here helps instead
    // of just blocking.
    JobHandleList::WaitForHandles(*list);
    list->~JobHandleList();
    VEXEL_FREE(kMemTempJobAlloc, list);
}
