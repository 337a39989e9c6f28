/*
 * Links one-job groups into a chain that Flush gives to the scheduler in a single enqueue.
 * SubmitJob fills in the handle at once, but a chained job reaches the workers only at a flush: at
 * the limit, on request or from the destructor. The chain ends and the count are plain fields, so
 * threads must not use one batch at the same time.
 */
#include "Runtime/Core/Jobs/JobSubmitBatch.h"

#include "Runtime/Core/Jobs/JobHandleList.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"

JobSubmitBatch::JobSubmitBatch(int32_t flags, int32_t batchLimit)
    : m_Flags(flags), m_Limit(batchLimit), m_First(nullptr), m_Last(nullptr), m_PendingCount(0)
{
    // With 8 workers the limit becomes 8; with none it becomes 1, so each chained job is flushed
    // at once.
    if (m_Limit == kWorkerCountLimit)
    {
        const int32_t workers = GetJobWorkerCount();
        m_Limit = workers > 1 ? workers : 1;
    }
}

JobSubmitBatch::~JobSubmitBatch()
{
    Flush();
}

void JobSubmitBatch::SubmitJob(JobHandle& handle, JobFunction function, void* userData,
                               const JobHandle& dependency)
{
    // The handle is overwritten below, so the job it still names must finish first.
    WaitForJobCompletion(handle);
    JobScheduler* scheduler = GetJobScheduler();
    JobGroup* group = nullptr;
    if (scheduler != nullptr)
    {
        // A valid dependency held in a handle list leaves group null, and the job bypasses the
        // batch.
        if (dependency.IsValid() && !JobHandleList::IsHeldIn(dependency))
            group = scheduler->MakeGroup(1, dependency.m_Group, dependency.m_Version);
        else if (!dependency.IsValid())
            group = scheduler->MakeGroup(
                1, (m_Flags & kJobSubmitNoDefaultDependency) != 0 ? nullptr : scheduler->GetSentinel(), 0);
    }
    if (group == nullptr)
    {
        // No scheduler, no nodes, or an odd dependency: the ordinary path copes with all of them.
        ::SubmitJobAfter(handle, function, userData, dependency, m_Flags);
        return;
    }

    JobNode* job = scheduler->GetFirstJob(group);
    job->m_Function = function;
    job->m_UserData = userData;
    group->m_Kind.store(kJobSubmitQueued, std::memory_order_relaxed);
    group->m_Pending.fetch_or(kJobGroupQueuedBit, std::memory_order_relaxed);
    JobGroupHolder* holder = group->m_Holder;
    if (m_Last != nullptr)
        m_Last->m_NextIndex.store(holder->m_NodeIndex, std::memory_order_release);
    else
        m_First = holder;
    m_Last = holder;
    handle.m_Group = group;
    // Completion is two versions on: a head at version 4 gives a handle that waits for 6.
    handle.m_Version = (int32_t)(GroupHeadVersion(group->m_Head.load(std::memory_order_relaxed)) + 2);
    ++m_PendingCount;
    // A negative limit such as kUnlimited never flushes here.
    if (m_Limit >= 0 && m_PendingCount >= m_Limit)
        Flush();
}

void JobSubmitBatch::Flush()
{
    if (m_PendingCount == 0)
        return;
    JobScheduler* scheduler = GetJobScheduler();
    if (scheduler == nullptr)
    {
        // The groups went with the scheduler that made them.
        ErrorString(FormatString("JobSubmitBatch::Flush: %d jobs outlived the job scheduler", m_PendingCount)
                        .c_str());
    }
    else
    {
        // Every pending group holds one job.
        scheduler->EnqueueWorkerChain(m_First, m_Last, m_PendingCount);
    }
    // Also reset without a scheduler, so that the destructor does not report the same jobs again.
    m_First = nullptr;
    m_Last = nullptr;
    m_PendingCount = 0;
}
