#pragma once
// Collects one-job groups and hands them to the workers together, in one enqueue.
#include <cstdint>

#include "Runtime/Core/Jobs/JobTypes.h"

struct JobGroupHolder;

class JobSubmitBatch
{
public:
    static constexpr int32_t kUnlimited = -1;
    static constexpr int32_t kWorkerCountLimit = -2;

    // batchLimit: kUnlimited, kWorkerCountLimit (the worker count, at least 1), or a count at which
    // the batch flushes by itself.
    JobSubmitBatch(int32_t flags, int32_t batchLimit);
    ~JobSubmitBatch();
    JobSubmitBatch(const JobSubmitBatch&) = delete;
    JobSubmitBatch& operator=(const JobSubmitBatch&) = delete;

    void SubmitJob(JobHandle& handle, JobFunction function, void* userData,
                   const JobHandle& dependency = JobHandle());
    void Flush();
    int32_t GetPendingCount() const { return m_PendingCount; }

private:
    int32_t m_Flags;
    int32_t m_Limit;
    JobGroupHolder* m_First;
    JobGroupHolder* m_Last;
    int32_t m_PendingCount;
};
