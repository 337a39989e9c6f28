#pragma once
// Runs short functions (jobs) on a pool of "VexelWorker" threads. Jobs are submitted in groups; a
// group completes when all its jobs have run, may name another group as its dependency, and is
// waited for through a JobHandle. A thread that waits for a group runs that group's jobs itself
// instead of blocking. Everything is lock-free; workers sleep on a counting semaphore when idle, and
// a submission enters the kernel only when a worker sleeps.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Jobs/JobGroup.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Jobs/LockFreeQueue.h"
#include "Runtime/Core/Jobs/LockFreeStack.h"
#include "Runtime/Core/Jobs/WorkerSemaphore.h"

class Thread;
struct JobThreadCache;

class JobScheduler
{
public:
    static constexpr int32_t kMaxWorkers = 128;
    // A parallel job has at most this many nodes per thread, and its indices are claimed in about
    // this many chunks per thread.
    static constexpr int32_t kParallelNodesPerThread = 1;
    static constexpr int32_t kParallelChunksPerThread = 8;
    // An idle worker polls this many times, each up to this many pauses, before it sleeps: long
    // enough to catch the next group of a burst, short enough not to keep a processor from other
    // threads when the work has ended. After the first few polls it yields the processor before
    // each poll. Some 30 microseconds in all on current processors when nothing else runs.
    static constexpr int32_t kIdlePolls = 16;
    static constexpr int32_t kPausingIdlePolls = 4;
    static constexpr int32_t kPausesPerIdlePoll = 64;
    static constexpr int32_t kPausesPerLook = 16;
    // Threads other than the workers that get a free-node cache of their own (the main thread and a
    // few more); any further thread uses the shared free stacks directly.
    static constexpr int32_t kOtherThreadCaches = 7;

    explicit JobScheduler(int32_t workerCount);
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    // False when the scheduler's own nodes could not be allocated (logged); it must not be used.
    bool IsValid() const { return m_Sentinel != nullptr; }
    int32_t GetWorkerCount() const { return m_WorkerCount; }
    JobGroup* GetSentinel() const { return m_Sentinel; }

    // A group of count chained jobs (their functions still to be filled in) with the given
    // dependency; null when nodes cannot be obtained (logged).
    JobGroup* MakeGroup(int32_t count, JobGroup* dependency, int32_t dependencyVersion);
    JobNode* GetFirstJob(JobGroup* group) const;
    JobNode* GetNextJob(JobNode* job) const;
    // Hands a made group over; the result is the group's handle.
    JobHandle SubmitGroup(JobGroup* group, int32_t kind);
    // Enqueues a chain of holders of one-job groups (already marked queued) on the worker queue.
    void EnqueueWorkerChain(JobGroupHolder* first, JobGroupHolder* last, int32_t jobCount);

    void WaitForGroup(JobGroup* group, int32_t version);
    bool ExecuteJobFromStack();
    bool ExecuteGroupFromQueue();
    bool ExecuteMainQueueGroup();
    void WakeWorkers(int32_t count);

    // Stops and joins the workers, then runs whatever is left so that nothing is lost.
    void Shutdown();

private:
    static void* WorkerLoop(void* scheduler);
    int32_t StartGroup(JobGroup* group, uint32_t firstJob, uint32_t version, uint32_t decrement);
    bool ExecuteJob(JobNode* job, uint32_t newVersion, uint32_t decrement);
    void RunStackedJob(JobNode* job);
    void StartDequeuedGroup(JobGroupHolder* holder);
    // True when this call completed the group.
    bool RunParallelIndices(const JobNode& job, uint32_t newVersion);
    void CompleteGroup(JobGroup* group, uint32_t newVersion);
    bool NothingToRun() const;
    JobNode* TakeJobOfGroup(JobGroup* group, int32_t version);
    void SleepUntilWoken();
    JobThreadCache* GetThreadCache();
    void WaitUntilComplete(JobGroup* group, int32_t version);
    void DrainOneQueuedGroup();
    // A dequeued holder: its group's jobs, if still listed, go onto the job stack.
    void MoveQueuedGroupToStack(JobGroupHolder* holder);
    void ClearQueuedBit(JobGroup* group);
    void ReleaseGroupAndNodes(JobGroup* group, JobNode* firstJob);

    LockFreeStack<JobNode>* m_JobStack;
    LockFreeQueue* m_WorkerQueue;
    LockFreeQueue* m_MainQueue;
    JobGroup* m_Sentinel;
    int32_t m_SentinelVersion;
    int32_t m_WorkerCount;
    int32_t m_StartedWorkers;
    Thread* m_Threads;
    WorkerSemaphore m_WorkerSemaphore;
    std::atomic<int32_t> m_QuitState;
    // Free-node caches, handed out to threads in the order they first need one.
    JobThreadCache* m_ThreadCaches;
    int32_t m_ThreadCacheCount;
    std::atomic<int32_t> m_ThreadCachesUsed;
    // Tells this scheduler's cache bindings from those a thread kept from an earlier scheduler.
    uint64_t m_Generation;
};

// Submission. The handle is in/out: a group it still holds is waited for first; on return it holds
// the new group. flags: kJobSubmitNoDefaultDependency plus the submit kind; callers pass 0 or 1.
// Without a scheduler the jobs run at once on the calling thread.
void SubmitJob(JobHandle& handle, JobFunction function, void* userData, int32_t flags = 0);
void SubmitJobAfter(JobHandle& handle, JobFunction function, void* userData, const JobHandle& dependency,
                    int32_t flags = 0);
// One group of independent jobs; count 0 submits nothing and leaves the handle unchanged.
void SubmitJobBatch(JobHandle& handle, const JobBatchEntry* jobs, int32_t count, int32_t flags = 0);
void SubmitJobBatch(JobHandle& handle, const JobBatchEntry* jobs, int32_t count, const JobHandle& dependency,
                    int32_t flags);
// count jobs with indices 0 to count - 1, then combine (may be null) once after all of them.
void SubmitParallelJob(JobHandle& handle, JobForEachFunction function, void* userData, int32_t count,
                       JobFunction combine, int32_t flags = 0);
void SubmitParallelJobAfter(JobHandle& handle, JobForEachFunction function, void* userData, int32_t count,
                            const JobHandle& dependency, JobFunction combine, int32_t flags = 0);

// Waits (running the group's jobs meanwhile), then clears the handle. Any thread may wait.
void WaitForJobCompletion(JobHandle& handle);
// Runs one stacked job or starts one queued group on the calling thread.
bool ExecuteOneJob();
// Runs one main-queue group; the player loop calls it.
bool ExecuteOneMainQueueJob();
int32_t GetJobWorkerCount();
// Group holders made since the scheduler was created, queue ends included. They are recycled, not
// freed, so the count stops growing once submissions are steady; 0 without a scheduler.
int32_t GetJobGroupHoldersMade();

// workerCount -1: processors - 1; at most 128 either way.
void CreateJobScheduler(int32_t workerCount = -1);
void DestroyJobScheduler();
bool JobSchedulerExists();
JobScheduler* GetJobScheduler();
