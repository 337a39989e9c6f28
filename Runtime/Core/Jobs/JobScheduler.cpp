#include "Runtime/Core/Jobs/JobScheduler.h"

#include <sched.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Jobs/CpuPause.h"
#include "Runtime/Core/Jobs/JobHandleList.h"
#include "Runtime/Core/Jobs/ProcessorCount.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Threads/ThreadId.h"

// What else a free node of this kind is written with once reused: a holder's group.
static void PrefetchReusedParts(const JobNode&) {}
static void PrefetchReusedParts(const JobGroupHolder& holder)
{
    if (const JobGroup* group = holder.m_Group.load(std::memory_order_relaxed))
        PrefetchForWrite(group);
}

// Free nodes of one kind that one thread keeps. What the thread frees is kept for its own next
// allocations and handed to the shared free stack a chain at a time; when it has nothing kept, the
// thread takes the shared stack whole. A submitting thread and the workers that free its nodes thus
// meet on the shared heads about once per chain instead of once per node. A taken chain is fetched
// a few nodes ahead of its use. Only the owning thread touches it, except when the scheduler, alone,
// hands everything back at destruction.
template <class Node> struct JobFreeCache
{
    static constexpr int32_t kChainLength = 32;
    // How many nodes ahead of the next allocation a taken chain is fetched.
    static constexpr int32_t kFetchAhead = 4;

    Node* m_Freed = nullptr;
    Node* m_FreedLast = nullptr;
    int32_t m_FreedCount = 0;
    // What is left of a chain taken from the shared stack.
    uint32_t m_Taken = 0;
    // A node of that chain up to kFetchAhead nodes after m_Taken, already asked for (0: the end),
    // and how far ahead it is.
    uint32_t m_Ahead = 0;
    int32_t m_AheadDistance = 0;

    Node* Pop(LockFreeStack<Node>& shared, const JobNodeRegistry& registry)
    {
        if (Node* node = m_Freed)
        {
            const uint32_t next = node->m_NextIndex.load(std::memory_order_relaxed);
            m_Freed = next != 0 ? static_cast<Node*>(registry.Get(next)) : nullptr;
            if (--m_FreedCount == 0)
                m_FreedLast = nullptr;
            return node;
        }
        if (m_Taken == 0)
        {
            m_Taken = shared.TakeAll();
            m_Ahead = m_Taken;
            m_AheadDistance = 0;
        }
        if (m_Taken == 0)
            return nullptr;
        Node* node = static_cast<Node*>(registry.Get(m_Taken));
        m_Taken = node->m_NextIndex.load(std::memory_order_relaxed);
        if (m_Ahead != 0)
            --m_AheadDistance;
        // Nodes taken from the shared stack were last written by other threads: fetch them a few
        // allocations ahead, so that submissions do not wait for them. Each step reads a node
        // asked for at an earlier one; two steps while the distance grows.
        for (int32_t step = 0; step < 2 && m_Ahead != 0 && m_AheadDistance < kFetchAhead; ++step)
        {
            Node* ahead = static_cast<Node*>(registry.Get(m_Ahead));
            if (m_AheadDistance >= 0)
                PrefetchReusedParts(*ahead);
            m_Ahead = ahead->m_NextIndex.load(std::memory_order_relaxed);
            ++m_AheadDistance;
            if (m_Ahead != 0)
                PrefetchForWrite(registry.Get(m_Ahead));
        }
        return node;
    }

    void Push(Node* node, LockFreeStack<Node>& shared)
    {
        node->m_NextIndex.store(m_Freed != nullptr ? m_Freed->m_NodeIndex : 0, std::memory_order_relaxed);
        if (m_Freed == nullptr)
            m_FreedLast = node;
        m_Freed = node;
        if (++m_FreedCount >= kChainLength)
            FlushFreed(shared);
    }

    void FlushFreed(LockFreeStack<Node>& shared)
    {
        if (m_Freed != nullptr)
            shared.PushChain(m_Freed, m_FreedLast);
        m_Freed = nullptr;
        m_FreedLast = nullptr;
        m_FreedCount = 0;
    }

    void FlushAll(LockFreeStack<Node>& shared, const JobNodeRegistry& registry)
    {
        FlushFreed(shared);
        while (m_Taken != 0)
        {
            Node* node = static_cast<Node*>(registry.Get(m_Taken));
            m_Taken = node->m_NextIndex.load(std::memory_order_relaxed);
            shared.Push(node);
        }
    }
};

// One thread's caches, on cache lines of their own.
struct alignas(64) JobThreadCache
{
    JobFreeCache<JobNode> m_Jobs;
    JobFreeCache<JobGroupHolder> m_Holders;
};

namespace
{
// Process-wide recycling of groups and job nodes; exists from CreateJobScheduler until after the
// scheduler is gone.
struct JobFreeLists
{
    JobNodeRegistry* jobRegistry = nullptr;
    JobNodeRegistry* holderRegistry = nullptr;
    LockFreeStack<JobGroupHolder>* groupFreeStack = nullptr;
    LockFreeStack<JobNode>* jobFreeStack = nullptr;
};

JobFreeLists gFreeLists;
JobScheduler* gJobScheduler = nullptr;

// The cache a thread was given, and by which scheduler.
struct JobCacheBinding
{
    uint64_t generation = 0;
    JobThreadCache* cache = nullptr;
};
thread_local JobCacheBinding tJobCacheBinding;
std::atomic<uint64_t> gNextSchedulerGeneration{1};

JobNode* GetJobNode(uint32_t index)
{
    return static_cast<JobNode*>(gFreeLists.jobRegistry->Get(index));
}

// cache: the calling thread's, or null to use the shared free stacks.
JobNode* AllocateJobNode(JobThreadCache* cache)
{
    JobNode* reused = cache != nullptr ? cache->m_Jobs.Pop(*gFreeLists.jobFreeStack, *gFreeLists.jobRegistry)
                                       : gFreeLists.jobFreeStack->Pop();
    if (reused != nullptr)
        return reused;
    JobNode* job = VexelNew<JobNode>(kMemThread);
    if (job == nullptr)
        return nullptr;
    job->m_NextIndex.store(0, std::memory_order_relaxed);
    job->m_NodeIndex = gFreeLists.jobRegistry->Register(job);
    if (job->m_NodeIndex == 0)
    {
        VexelDelete(job, kMemThread);
        return nullptr;
    }
    return job;
}

// A holder without a group: queue dummies.
JobGroupHolder* AllocateHolder()
{
    JobGroupHolder* holder = VexelNew<JobGroupHolder>(kMemThread);
    if (holder == nullptr)
        return nullptr;
    holder->m_NextIndex.store(0, std::memory_order_relaxed);
    holder->m_Group.store(nullptr, std::memory_order_relaxed);
    holder->m_Payload[0].store(0, std::memory_order_relaxed);
    holder->m_Payload[1].store(0, std::memory_order_relaxed);
    holder->m_NodeIndex = gFreeLists.holderRegistry->Register(holder);
    if (holder->m_NodeIndex == 0)
    {
        VexelDelete(holder, kMemThread);
        return nullptr;
    }
    return holder;
}

void FreeJobNode(JobThreadCache* cache, JobNode* job)
{
    if (cache != nullptr)
        cache->m_Jobs.Push(job, *gFreeLists.jobFreeStack);
    else
        gFreeLists.jobFreeStack->Push(job);
}

// A holder that keeps its group: reused from the free stack or made new with a zero head.
JobGroupHolder* AllocateHolderWithGroup(JobThreadCache* cache)
{
    JobGroupHolder* reused = cache != nullptr
                                 ? cache->m_Holders.Pop(*gFreeLists.groupFreeStack, *gFreeLists.holderRegistry)
                                 : gFreeLists.groupFreeStack->Pop();
    if (reused != nullptr)
        return reused;
    JobGroup* group = VexelNew<JobGroup>(kMemThread);
    if (group == nullptr)
        return nullptr;
    group->m_Head.store(0, std::memory_order_relaxed);
    group->m_Pending.store(0, std::memory_order_relaxed);
    group->m_LastJob = nullptr;
    group->m_CompletionFunction = nullptr;
    group->m_CompletionData = nullptr;
    group->m_DependencyGroup = nullptr;
    group->m_DependencyVersion = 0;
    group->m_Kind.store(0, std::memory_order_relaxed);
    group->m_ParallelNext.store(0, std::memory_order_relaxed);
    group->m_ParallelDone.store(0, std::memory_order_relaxed);
    group->m_ParallelCount = 0;
    group->m_ParallelChunk = 1;
    JobGroupHolder* holder = AllocateHolder();
    if (holder == nullptr)
    {
        VexelDelete(group, kMemThread);
        return nullptr;
    }
    holder->m_Group.store(group, std::memory_order_relaxed);
    group->m_Holder = holder;
    return holder;
}

void FreeHolder(JobThreadCache* cache, JobGroupHolder* holder)
{
    if (cache != nullptr)
        cache->m_Holders.Push(holder, *gFreeLists.groupFreeStack);
    else
        gFreeLists.groupFreeStack->Push(holder);
}

LockFreeQueue* CreateQueue()
{
    JobGroupHolder* dummy = AllocateHolder();
    if (dummy == nullptr)
        return nullptr;
    LockFreeQueue* queue = VexelNew<LockFreeQueue>(kMemThread, *gFreeLists.holderRegistry, dummy);
    if (queue == nullptr)
        VexelDelete(dummy, kMemThread);
    return queue;
}

void DestroyQueue(LockFreeQueue* queue)
{
    if (queue == nullptr)
        return;
    // The dummy's group pointer is stale: that group travels with another holder.
    VexelDelete(queue->GetDummy(), kMemThread);
    VexelDelete(queue, kMemThread);
}

bool CreateFreeLists()
{
    gFreeLists.jobRegistry = VexelNew<JobNodeRegistry>(kMemThread);
    gFreeLists.holderRegistry = VexelNew<JobNodeRegistry>(kMemThread);
    if (gFreeLists.jobRegistry == nullptr || gFreeLists.holderRegistry == nullptr)
        return false;
    gFreeLists.groupFreeStack =
        VexelNew<LockFreeStack<JobGroupHolder>>(kMemThread, *gFreeLists.holderRegistry);
    gFreeLists.jobFreeStack = VexelNew<LockFreeStack<JobNode>>(kMemThread, *gFreeLists.jobRegistry);
    return gFreeLists.groupFreeStack != nullptr && gFreeLists.jobFreeStack != nullptr;
}

void DestroyFreeLists()
{
    if (gFreeLists.groupFreeStack != nullptr)
    {
        while (JobGroupHolder* holder = gFreeLists.groupFreeStack->Pop())
        {
            VexelDelete(holder->m_Group.load(std::memory_order_relaxed), kMemThread);
            VexelDelete(holder, kMemThread);
        }
    }
    if (gFreeLists.jobFreeStack != nullptr)
    {
        while (JobNode* job = gFreeLists.jobFreeStack->Pop())
            VexelDelete(job, kMemThread);
    }
    VexelDelete(gFreeLists.groupFreeStack, kMemThread);
    VexelDelete(gFreeLists.jobFreeStack, kMemThread);
    VexelDelete(gFreeLists.jobRegistry, kMemThread);
    VexelDelete(gFreeLists.holderRegistry, kMemThread);
    gFreeLists = JobFreeLists();
}

int32_t ClampWorkerCount(int32_t workerCount)
{
    if (workerCount < 0)
        workerCount = GetOnlineProcessorCount() - 1;
    if (workerCount < 0)
        return 0;
    return workerCount > JobScheduler::kMaxWorkers ? JobScheduler::kMaxWorkers : workerCount;
}
} // namespace

JobScheduler::JobScheduler(int32_t workerCount)
    : m_JobStack(nullptr), m_WorkerQueue(nullptr), m_MainQueue(nullptr), m_Sentinel(nullptr),
      m_SentinelVersion(0), m_WorkerCount(ClampWorkerCount(workerCount)), m_StartedWorkers(0),
      m_Threads(nullptr), m_QuitState(0), m_ThreadCaches(nullptr), m_ThreadCacheCount(0), m_ThreadCachesUsed(0),
      m_Generation(gNextSchedulerGeneration.fetch_add(1, std::memory_order_relaxed))
{
    m_JobStack = VexelNew<LockFreeStack<JobNode>>(kMemThread, *gFreeLists.jobRegistry);
    m_WorkerQueue = CreateQueue();
    m_MainQueue = CreateQueue();
    JobGroupHolder* sentinelHolder = AllocateHolderWithGroup(nullptr);
    if (m_JobStack == nullptr || m_WorkerQueue == nullptr || m_MainQueue == nullptr ||
        sentinelHolder == nullptr)
    {
        ErrorString("JobScheduler: could not allocate the scheduler's queues");
        if (sentinelHolder != nullptr)
            gFreeLists.groupFreeStack->Push(sentinelHolder);
        m_WorkerCount = 0;
        return;
    }
    // An empty group with no dependency; as a dependency it stands for none, and its handle reads
    // as complete.
    m_Sentinel = sentinelHolder->m_Group.load(std::memory_order_relaxed);
    m_Sentinel->m_DependencyGroup = nullptr;
    m_Sentinel->m_Pending.store(0, std::memory_order_relaxed);
    m_SentinelVersion = (int32_t)GroupHeadVersion(m_Sentinel->m_Head.load(std::memory_order_relaxed));

    m_ThreadCacheCount = m_WorkerCount + kOtherThreadCaches;
    m_ThreadCaches = new JobThreadCache[m_ThreadCacheCount];
    if (m_WorkerCount > 0)
        m_Threads = new Thread[m_WorkerCount];
    for (int32_t i = 0; i < m_WorkerCount; ++i)
    {
        m_Threads[i].SetName("VexelWorker");
        if (!m_Threads[i].Start(&JobScheduler::WorkerLoop, this, 0, -1))
        {
            ErrorString(
                FormatString("JobScheduler: could not start worker %d of %d", i, m_WorkerCount).c_str());
            break;
        }
        ++m_StartedWorkers;
    }
}

JobScheduler::~JobScheduler()
{
    Shutdown();
    if (m_Sentinel != nullptr)
        gFreeLists.groupFreeStack->Push(m_Sentinel->m_Holder);
    m_Sentinel = nullptr;
    // Every thread is done with the scheduler: what the caches keep goes back to the free stacks,
    // which free it.
    const int32_t usedCaches = m_ThreadCachesUsed.load(std::memory_order_acquire);
    for (int32_t i = 0; i < m_ThreadCacheCount && i < usedCaches; ++i)
    {
        m_ThreadCaches[i].m_Jobs.FlushAll(*gFreeLists.jobFreeStack, *gFreeLists.jobRegistry);
        m_ThreadCaches[i].m_Holders.FlushAll(*gFreeLists.groupFreeStack, *gFreeLists.holderRegistry);
    }
    delete[] m_ThreadCaches;
    m_ThreadCaches = nullptr;
    DestroyQueue(m_WorkerQueue);
    DestroyQueue(m_MainQueue);
    VexelDelete(m_JobStack, kMemThread);
}

void* JobScheduler::WorkerLoop(void* data)
{
    JobScheduler* scheduler = static_cast<JobScheduler*>(data);
    WorkerSemaphore& semaphore = scheduler->m_WorkerSemaphore;
    // A worker counts as a spinner from when it finds no work until it finds some again or sleeps.
    semaphore.BeginSpinning();
    bool spinning = true;
    int32_t idlePolls = 0;
    while (scheduler->m_QuitState.load(std::memory_order_acquire) == 0)
    {
        JobNode* job = scheduler->m_JobStack->Pop();
        JobGroupHolder* holder = job == nullptr ? scheduler->m_WorkerQueue->Dequeue() : nullptr;
        if (job != nullptr || holder != nullptr)
        {
            if (spinning)
            {
                // Wakes may have been spared because this worker was polling: what it leaves it
                // passes on, before it is busy for who knows how long.
                spinning = false;
                semaphore.EndSpinning();
                if (!scheduler->NothingToRun())
                    scheduler->WakeWorkers(1);
            }
            if (job != nullptr)
                scheduler->RunStackedJob(job);
            else
                scheduler->StartDequeuedGroup(holder);
            idlePolls = 0;
            continue;
        }
        if (!spinning)
        {
            spinning = true;
            semaphore.BeginSpinning();
        }
        // Work comes in bursts (a frame submits many small groups): a worker that just ran out polls
        // for a short while, reading only, before it goes to sleep, so the next group does not wait
        // for a wake-up through the kernel. Only polls that saw nothing count: a worker that saw work
        // and lost it to another thread is in the middle of a burst.
        if (idlePolls < kIdlePolls)
        {
            // Every look takes the cache lines that submitters write: look only every few pauses.
            // Later polls also give the processor to any other thread that is ready to run, so
            // that a busy or pinned machine's submitting thread does not wait for an idle worker.
            if (idlePolls >= kPausingIdlePolls)
                sched_yield();
            int32_t spin = 0;
            while (spin < kPausesPerIdlePoll && scheduler->NothingToRun())
            {
                for (int32_t pause = 0; pause < kPausesPerLook; ++pause)
                    CpuPause();
                spin += kPausesPerLook;
            }
            idlePolls = spin < kPausesPerIdlePoll ? 0 : idlePolls + 1;
            continue;
        }
        idlePolls = 0;
        scheduler->SleepUntilWoken();
    }
    if (spinning)
        semaphore.EndSpinning();
    return nullptr;
}

void JobScheduler::SleepUntilWoken()
{
    // A sleeping worker keeps no nodes from the threads that need them.
    if (JobThreadCache* cache = GetThreadCache())
    {
        cache->m_Jobs.FlushFreed(*gFreeLists.jobFreeStack);
        cache->m_Holders.FlushFreed(*gFreeLists.groupFreeStack);
    }
    // Work published before PrepareWait is seen by this look; work published after it finds this
    // worker counted as a sleeper and wakes it (WorkerSemaphore).
    m_WorkerSemaphore.PrepareWait();
    if (m_QuitState.load(std::memory_order_seq_cst) != 0 || !NothingToRun())
        m_WorkerSemaphore.CancelWait();
    else
        m_WorkerSemaphore.CommitWait();
}

JobThreadCache* JobScheduler::GetThreadCache()
{
    JobCacheBinding& binding = tJobCacheBinding;
    if (binding.generation != m_Generation)
    {
        binding.generation = m_Generation;
        const int32_t slot = m_ThreadCachesUsed.fetch_add(1, std::memory_order_acq_rel);
        binding.cache = slot < m_ThreadCacheCount ? &m_ThreadCaches[slot] : nullptr;
    }
    return binding.cache;
}

void JobScheduler::Shutdown()
{
    if (m_QuitState.exchange(1, std::memory_order_seq_cst) == 1)
        return;
    // A worker that counts itself as a sleeper after this sees the quit state instead.
    m_WorkerSemaphore.WakeAll();
    for (int32_t i = 0; i < m_WorkerCount; ++i)
        m_Threads[i].Join(true);
    delete[] m_Threads;
    m_Threads = nullptr;
    if (m_Sentinel == nullptr)
        return;

    while (ExecuteMainQueueGroup())
    {
    }
    // Whatever was submitted but never waited for still runs, and every group goes back to the free
    // stack so that its memory is released.
    while (ExecuteJobFromStack() || ExecuteGroupFromQueue() || ExecuteMainQueueGroup())
    {
    }
}

bool JobScheduler::NothingToRun() const
{
    return m_JobStack->IsEmpty() && m_WorkerQueue->IsEmpty();
}

JobGroup* JobScheduler::MakeGroup(int32_t count, JobGroup* dependency, int32_t dependencyVersion)
{
    JobThreadCache* cache = GetThreadCache();
    JobGroupHolder* holder = AllocateHolderWithGroup(cache);
    if (holder == nullptr)
    {
        ErrorString("JobScheduler: could not allocate a job group");
        return nullptr;
    }
    JobGroup* group = holder->m_Group.load(std::memory_order_relaxed);
    group->m_Holder = holder;
    holder->m_NextIndex.store(0, std::memory_order_relaxed);

    JobNode* first = nullptr;
    JobNode* last = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        JobNode* job = AllocateJobNode(cache);
        if (job == nullptr)
        {
            ErrorString(FormatString("JobScheduler: could not allocate %d job nodes", count).c_str());
            if (first != nullptr)
                gFreeLists.jobFreeStack->PushChain(first, last);
            FreeHolder(cache, holder);
            return nullptr;
        }
        job->m_Group = group;
        job->m_Function = nullptr;
        job->m_UserData = nullptr;
        job->m_Index = 0;
        job->m_NextIndex.store(0, std::memory_order_relaxed);
        if (last != nullptr)
            last->m_NextIndex.store(job->m_NodeIndex, std::memory_order_relaxed);
        else
            first = job;
        last = job;
    }

    group->m_Pending.store((uint32_t)count, std::memory_order_relaxed);
    group->m_LastJob = last;
    group->m_CompletionFunction = nullptr;
    group->m_CompletionData = nullptr;
    group->m_DependencyGroup = dependency;
    group->m_DependencyVersion = dependencyVersion;
    group->m_Kind.store(0, std::memory_order_relaxed);
    group->m_ParallelNext.store(0, std::memory_order_relaxed);
    group->m_ParallelDone.store(0, std::memory_order_relaxed);
    group->m_ParallelCount = 0;
    group->m_ParallelChunk = 1;
    const uint64_t head = group->m_Head.load(std::memory_order_relaxed);
    group->m_Head.store(PackGroupHead(first != nullptr ? first->m_NodeIndex : 0, GroupHeadVersion(head)),
                        std::memory_order_relaxed);
    return group;
}

JobNode* JobScheduler::GetFirstJob(JobGroup* group) const
{
    const uint32_t first = GroupHeadFirstJob(group->m_Head.load(std::memory_order_relaxed));
    return first != 0 ? GetJobNode(first) : nullptr;
}

JobNode* JobScheduler::GetNextJob(JobNode* job) const
{
    const uint32_t next = job->m_NextIndex.load(std::memory_order_relaxed);
    return next != 0 ? GetJobNode(next) : nullptr;
}

JobHandle JobScheduler::SubmitGroup(JobGroup* group, int32_t kind)
{
    JobHandle handle;
    if (group == nullptr || group->m_LastJob == nullptr)
        return handle;
    const uint64_t head = group->m_Head.load(std::memory_order_relaxed);
    const uint32_t version = GroupHeadVersion(head);
    const int32_t count = (int32_t)group->m_Pending.load(std::memory_order_relaxed);
    group->m_Kind.store(kind, std::memory_order_relaxed);
    handle.m_Group = group;
    handle.m_Version = (int32_t)(version + 2);
    // Once published the group may complete and be reused at any moment: nothing below reads it.
    if (kind == kJobSubmitStacked)
    {
        JobNode* first = GetJobNode(GroupHeadFirstJob(head));
        JobNode* last = group->m_LastJob;
        group->m_Head.store(PackGroupHead(0, version + 1), std::memory_order_release);
        m_JobStack->PushChain(first, last);
        WakeWorkers(count);
        return handle;
    }
    // Nobody else touches the count of a group that is not yet published: no locked operation.
    group->m_Pending.store((uint32_t)count | kJobGroupQueuedBit, std::memory_order_relaxed);
    if (kind == kJobSubmitMainQueue)
    {
        m_MainQueue->Enqueue(group->m_Holder);
        return handle;
    }
    m_WorkerQueue->Enqueue(group->m_Holder);
    WakeWorkers(count);
    return handle;
}

void JobScheduler::EnqueueWorkerChain(JobGroupHolder* first, JobGroupHolder* last, int32_t jobCount)
{
    m_WorkerQueue->EnqueueChain(first, last);
    WakeWorkers(jobCount);
}

void JobScheduler::WakeWorkers(int32_t count)
{
    // Workers that are awake poll and find the work themselves; only sleepers need a signal. The
    // submitter wakes one at most, which takes a job and, seeing more, wakes the next (WorkerLoop):
    // a kernel call costs the submitter more than a few tiny jobs, and a woken worker arrives late
    // anyway, when the submitter's own wait may already have run the jobs.
    m_WorkerSemaphore.Wake(count < 1 ? count : 1);
}

bool JobScheduler::ExecuteJobFromStack()
{
    JobNode* job = m_JobStack->Pop();
    if (job == nullptr)
        return false;
    RunStackedJob(job);
    return true;
}

void JobScheduler::RunStackedJob(JobNode* job)
{
    const uint32_t version = GroupHeadVersion(job->m_Group->m_Head.load(std::memory_order_acquire));
    ExecuteJob(job, version + 1, 1);
}

bool JobScheduler::ExecuteGroupFromQueue()
{
    JobGroupHolder* holder = m_WorkerQueue->Dequeue();
    if (holder == nullptr)
        return false;
    StartDequeuedGroup(holder);
    return true;
}

void JobScheduler::StartDequeuedGroup(JobGroupHolder* holder)
{
    // The queue hands back a different node than was enqueued: it carries the group from now on.
    JobGroup* group = holder->m_Group.load(std::memory_order_relaxed);
    group->m_Holder = holder;
    const uint64_t head = group->m_Head.load(std::memory_order_acquire);
    const uint32_t first = GroupHeadFirstJob(head);
    if (first != 0)
        StartGroup(group, first, GroupHeadVersion(head), kJobGroupQueuedBit | 1);
    else
        ClearQueuedBit(group);
}

void JobScheduler::ClearQueuedBit(JobGroup* group)
{
    // Whoever brings pending, queued bit included, to exactly 0 recycles the group; here that waits
    // for the thread that completed it to have stored the final version.
    if (group->m_Pending.fetch_add(kJobGroupQueuedBit, std::memory_order_acq_rel) + kJobGroupQueuedBit != 0)
        return;
    while ((GroupHeadVersion(group->m_Head.load(std::memory_order_acquire)) & 1) != 0)
        CpuPause();
    FreeHolder(GetThreadCache(), group->m_Holder);
}

int32_t JobScheduler::StartGroup(JobGroup* group, uint32_t firstJob, uint32_t version, uint32_t decrement)
{
    uint64_t expected = PackGroupHead(firstJob, version);
    if (group->m_Head.compare_exchange_strong(expected, PackGroupHead(0, version + 1),
                                              std::memory_order_acq_rel, std::memory_order_acquire))
    {
        JobNode* first = GetJobNode(firstJob);
        int32_t result = 1;
        if (first != group->m_LastJob)
        {
            const int32_t rest =
                (int32_t)(group->m_Pending.load(std::memory_order_relaxed) & ~kJobGroupQueuedBit) - 1;
            m_JobStack->PushChain(GetNextJob(first), group->m_LastJob);
            result = -1;
            // Workers that went to sleep since the submission would not see the rest.
            WakeWorkers(rest);
        }
        ExecuteJob(first, version + 2, decrement);
        return result;
    }
    // Another thread took the list.
    if ((decrement & kJobGroupQueuedBit) != 0)
        ClearQueuedBit(group);
    return 0;
}

void JobScheduler::CompleteGroup(JobGroup* group, uint32_t newVersion)
{
    if (group->m_CompletionFunction != nullptr)
        group->m_CompletionFunction(group->m_CompletionData);
    group->m_Head.store(PackGroupHead(0, newVersion), std::memory_order_release);
}

bool JobScheduler::RunParallelIndices(const JobNode& job, uint32_t newVersion)
{
    JobGroup& group = *job.m_Group;
    const uint32_t count = group.m_ParallelCount;
    const uint32_t chunk = group.m_ParallelChunk;
    // Claimed past the end by a node that found nothing left: the counter only grows, by at most
    // one chunk per node, so it cannot wrap.
    for (uint32_t first = group.m_ParallelNext.fetch_add(chunk, std::memory_order_relaxed); first < count;
         first = group.m_ParallelNext.fetch_add(chunk, std::memory_order_relaxed))
    {
        const uint32_t end = count - first < chunk ? count : first + chunk;
        for (uint32_t index = first; index < end; ++index)
            job.m_ForEachFunction(job.m_UserData, index);
        // Whoever finishes the last index completes the group, without waiting for nodes that found
        // nothing left or have not even been taken yet (a descheduled worker, a full job stack).
        const uint32_t ran = end - first;
        if (group.m_ParallelDone.fetch_add(ran, std::memory_order_acq_rel) + ran == count)
        {
            CompleteGroup(&group, newVersion);
            return true;
        }
    }
    return false;
}

bool JobScheduler::ExecuteJob(JobNode* job, uint32_t newVersion, uint32_t decrement)
{
    JobGroup* group = job->m_Group;
    if (group->m_DependencyGroup != nullptr && group->m_DependencyGroup != m_Sentinel)
        WaitUntilComplete(group->m_DependencyGroup, group->m_DependencyVersion);

    // A parallel group completes with its last index, which may come before its last node: then the
    // group is complete but not yet free, and is recycled only when that node is done below. Its
    // nodes therefore read it safely until then.
    const bool parallel = (job->m_Index & kJobParallelBit) != 0;
    bool completed = false;
    if (parallel)
        completed = RunParallelIndices(*job, newVersion);
    else
        job->m_Function(job->m_UserData);

    JobThreadCache* cache = GetThreadCache();
    const uint32_t remaining = group->m_Pending.fetch_sub(decrement, std::memory_order_acq_rel) - decrement;
    if ((remaining & ~kJobGroupQueuedBit) == 0)
    {
        // While the queued bit is still set a dequeuer may be adopting a new holder right now.
        JobGroupHolder* holder = remaining == 0 ? group->m_Holder : nullptr;
        // Complete: from here on the group may be recycled by a dequeuer and must not be touched.
        if (!parallel)
        {
            CompleteGroup(group, newVersion);
            completed = true;
        }
        if (remaining == 0)
            FreeHolder(cache, holder);
    }
    // The node of the last job is recycled too, or every group would lose one.
    FreeJobNode(cache, job);
    return completed;
}

bool JobScheduler::ExecuteMainQueueGroup()
{
    JobGroupHolder* holder = m_MainQueue->Dequeue();
    if (holder == nullptr)
        return false;
    JobGroup* group = holder->m_Group.load(std::memory_order_relaxed);
    group->m_Holder = holder;
    uint64_t head = group->m_Head.load(std::memory_order_acquire);
    const uint32_t first = GroupHeadFirstJob(head);
    const uint32_t version = GroupHeadVersion(head);
    if (first == 0 || !group->m_Head.compare_exchange_strong(head, PackGroupHead(0, version + 1),
                                                             std::memory_order_acq_rel))
    {
        ClearQueuedBit(group);
        return true;
    }
    // Every job of a main-queue group runs here; the first one also clears the queued bit.
    JobNode* last = group->m_LastJob;
    JobNode* job = GetJobNode(first);
    uint32_t decrement = kJobGroupQueuedBit | 1;
    for (;;)
    {
        JobNode* next = job != last ? GetNextJob(job) : nullptr;
        ExecuteJob(job, version + 2, decrement);
        if (next == nullptr)
            break;
        job = next;
        decrement = 1;
    }
    return true;
}

void JobScheduler::WaitForGroup(JobGroup* group, int32_t version)
{
    WaitUntilComplete(group, version);
    // Without workers nobody else dequeues: each wait retires one queued group.
    if (m_WorkerCount == 0)
        DrainOneQueuedGroup();
}

void JobScheduler::WaitUntilComplete(JobGroup* group, int32_t version)
{
    if (group == nullptr)
        return;
    const uint32_t complete = (uint32_t)version;
    const uint32_t running = complete - 1;
    const uint32_t pending = complete - 2;
    for (;;)
    {
        const uint64_t head = group->m_Head.load(std::memory_order_acquire);
        const uint32_t current = GroupHeadVersion(head);
        if (current != pending && current != running)
            return;

        if (group->m_Kind.load(std::memory_order_relaxed) == kJobSubmitMainQueue)
        {
            // Only the main thread runs these; elsewhere the waiter can only wait.
            if (!(CurrentThreadIsMainThread() && ExecuteMainQueueGroup()))
                CpuPause();
            continue;
        }
        if (current == pending)
        {
            const uint32_t first = GroupHeadFirstJob(head);
            if (first == 0)
                continue;
            const int32_t started = StartGroup(group, first, current, 1);
            // The group's holder stays queued until a dequeuer clears its bit. A waiter that runs
            // groups faster than the workers dequeue would grow the queue, and with it the number
            // of groups, without end: for each group it took it tries once to retire a queued
            // one. The try fails only when another thread dequeued one at that very moment or the
            // queue looked empty (an enqueue half done, at worst).
            if (started != 0 && m_WorkerCount != 0)
            {
                if (JobGroupHolder* holder = m_WorkerQueue->TryDequeue())
                    MoveQueuedGroupToStack(holder);
            }
            if (started == 1)
                return;
            continue;
        }
        JobNode* job = TakeJobOfGroup(group, version);
        if (job == nullptr)
        {
            // The awaited jobs run elsewhere and may themselves wait for a main-queue group, which
            // only this thread can run: run it rather than wait for each other for ever.
            if (!(CurrentThreadIsMainThread() && ExecuteMainQueueGroup()))
                CpuPause();
            continue;
        }
        if (ExecuteJob(job, complete, 1))
            return;
    }
}

JobNode* JobScheduler::TakeJobOfGroup(JobGroup* group, int32_t version)
{
    const uint32_t running = (uint32_t)version - 1;
    JobNode* keptFirst = nullptr;
    JobNode* keptLast = nullptr;
    int32_t kept = 0;
    JobNode* found = nullptr;
    while (JobNode* job = m_JobStack->Pop())
    {
        if (job->m_Group == group &&
            GroupHeadVersion(group->m_Head.load(std::memory_order_acquire)) == running)
        {
            found = job;
            break;
        }
        job->m_NextIndex.store(0, std::memory_order_relaxed);
        if (keptLast != nullptr)
            keptLast->m_NextIndex.store(job->m_NodeIndex, std::memory_order_relaxed);
        else
            keptFirst = job;
        keptLast = job;
        ++kept;
    }
    if (kept != 0)
    {
        m_JobStack->PushChain(keptFirst, keptLast);
        WakeWorkers(kept);
    }
    return found;
}

void JobScheduler::DrainOneQueuedGroup()
{
    if (JobGroupHolder* holder = m_WorkerQueue->Dequeue())
        MoveQueuedGroupToStack(holder);
}

void JobScheduler::MoveQueuedGroupToStack(JobGroupHolder* holder)
{
    JobGroup* group = holder->m_Group.load(std::memory_order_relaxed);
    group->m_Holder = holder;
    uint64_t head = group->m_Head.load(std::memory_order_acquire);
    const uint32_t first = GroupHeadFirstJob(head);
    if (first != 0 && group->m_Head.compare_exchange_strong(
                          head, PackGroupHead(0, GroupHeadVersion(head) + 1), std::memory_order_acq_rel))
    {
        const int32_t count = (int32_t)(group->m_Pending.load(std::memory_order_relaxed) & ~kJobGroupQueuedBit);
        m_JobStack->PushChain(GetJobNode(first), group->m_LastJob);
        WakeWorkers(count);
    }
    ClearQueuedBit(group);
}

// ---------------------------------------------------------------------------------------------
// Submission and waiting.

namespace
{
// What one submission asks for: count jobs of one function (or of a batch), then combine once.
struct JobGroupRequest
{
    int32_t count = 0;
    JobFunction function = nullptr;
    JobForEachFunction forEach = nullptr;
    const JobBatchEntry* entries = nullptr;
    void* userData = nullptr;
    JobFunction combine = nullptr;
};

void RunRequestHere(const JobGroupRequest& request)
{
    for (int32_t i = 0; i < request.count; ++i)
    {
        if (request.entries != nullptr)
            request.entries[i].m_Function(request.entries[i].m_UserData);
        else if (request.forEach != nullptr)
            request.forEach(request.userData, (uint32_t)i);
        else
            request.function(request.userData);
    }
    if (request.combine != nullptr)
        request.combine(request.userData);
}

void ResolveDependency(JobScheduler& scheduler, const JobHandle* dependency, int32_t flags, JobGroup*& group,
                       int32_t& version)
{
    if (dependency != nullptr && dependency->IsValid())
    {
        if (!JobHandleList::IsHeldIn(*dependency))
        {
            group = dependency->m_Group;
            version = dependency->m_Version;
            return;
        }
        // A list still being filled is no group; honour the order by waiting for what it holds.
        ErrorString("SubmitJob: the dependency handle holds a JobHandleList that was never scheduled");
        JobHandleList::WaitForHandles(*JobHandleList::FromHandle(*dependency));
    }
    group = (flags & kJobSubmitNoDefaultDependency) != 0 ? nullptr : scheduler.GetSentinel();
    version = 0;
}

void SubmitRequest(JobHandle& handle, JobGroupRequest request, const JobHandle* dependency, int32_t flags)
{
    WaitForJobCompletion(handle);
    if (request.count < 0)
    {
        ErrorString(FormatString("SubmitJob: job count %d is negative", request.count).c_str());
        request.count = 0;
    }
    if (request.count == 0)
    {
        // The combine step often releases the user data; without jobs it still runs once, as a job
        // of its own so that the dependency is honoured.
        if (request.combine == nullptr)
            return;
        request.count = 1;
        request.function = request.combine;
        request.forEach = nullptr;
        request.entries = nullptr;
        request.combine = nullptr;
    }

    JobScheduler* scheduler = gJobScheduler;
    if (scheduler == nullptr)
    {
        RunRequestHere(request);
        return;
    }
    JobGroup* dependencyGroup = nullptr;
    int32_t dependencyVersion = 0;
    ResolveDependency(*scheduler, dependency, flags, dependencyGroup, dependencyVersion);
    // A parallel job gets a few nodes per thread that share out its indices in chunks (small enough
    // that the threads finish together), not one node per index.
    int32_t nodeCount = request.count;
    uint32_t chunk = 1;
    if (request.forEach != nullptr)
    {
        const int32_t threads = scheduler->GetWorkerCount() + 1;
        const int32_t nodes = threads * JobScheduler::kParallelNodesPerThread;
        nodeCount = request.count < nodes ? request.count : nodes;
        const int64_t chunks = (int64_t)threads * JobScheduler::kParallelChunksPerThread;
        chunk = (uint32_t)((request.count + chunks - 1) / chunks);
    }
    JobGroup* group = scheduler->MakeGroup(nodeCount, dependencyGroup, dependencyVersion);
    if (group == nullptr)
    {
        // Nothing is lost: the jobs run here, in order after their dependency.
        if (dependencyGroup != scheduler->GetSentinel())
            scheduler->WaitForGroup(dependencyGroup, dependencyVersion);
        RunRequestHere(request);
        return;
    }

    if (request.forEach != nullptr)
    {
        group->m_ParallelCount = (uint32_t)request.count;
        group->m_ParallelChunk = chunk;
    }
    JobNode* job = scheduler->GetFirstJob(group);
    for (int32_t i = 0; i < nodeCount; ++i, job = scheduler->GetNextJob(job))
    {
        if (request.entries != nullptr)
        {
            job->m_Function = request.entries[i].m_Function;
            job->m_UserData = request.entries[i].m_UserData;
        }
        else if (request.forEach != nullptr)
        {
            job->m_ForEachFunction = request.forEach;
            job->m_UserData = request.userData;
            job->m_Index = kJobParallelBit;
        }
        else
        {
            job->m_Function = request.function;
            job->m_UserData = request.userData;
        }
    }
    group->m_CompletionFunction = request.combine;
    group->m_CompletionData = request.userData;
    handle = scheduler->SubmitGroup(group, flags & ~kJobSubmitNoDefaultDependency);
}
} // namespace

void SubmitJob(JobHandle& handle, JobFunction function, void* userData, int32_t flags)
{
    JobGroupRequest request;
    request.count = 1;
    request.function = function;
    request.userData = userData;
    SubmitRequest(handle, request, nullptr, flags);
}

void SubmitJobAfter(JobHandle& handle, JobFunction function, void* userData, const JobHandle& dependency,
                    int32_t flags)
{
    JobGroupRequest request;
    request.count = 1;
    request.function = function;
    request.userData = userData;
    SubmitRequest(handle, request, &dependency, flags);
}

void SubmitJobBatch(JobHandle& handle, const JobBatchEntry* jobs, int32_t count, int32_t flags)
{
    SubmitJobBatch(handle, jobs, count, JobHandle(), flags);
}

void SubmitJobBatch(JobHandle& handle, const JobBatchEntry* jobs, int32_t count, const JobHandle& dependency,
                    int32_t flags)
{
    if (count <= 0 || jobs == nullptr)
        return;
    JobGroupRequest request;
    request.count = count;
    request.entries = jobs;
    SubmitRequest(handle, request, &dependency, flags);
}

void SubmitParallelJob(JobHandle& handle, JobForEachFunction function, void* userData, int32_t count,
                       JobFunction combine, int32_t flags)
{
    SubmitParallelJobAfter(handle, function, userData, count, JobHandle(), combine, flags);
}

void SubmitParallelJobAfter(JobHandle& handle, JobForEachFunction function, void* userData, int32_t count,
                            const JobHandle& dependency, JobFunction combine, int32_t flags)
{
    JobGroupRequest request;
    request.count = count;
    request.forEach = function;
    request.userData = userData;
    request.combine = combine;
    SubmitRequest(handle, request, &dependency, flags);
}

void WaitForJobCompletion(JobHandle& handle)
{
    if (!handle.IsValid())
        return;
    if (JobHandleList::IsHeldIn(handle))
    {
        // Waiting on a list that was never scheduled: wait for everything in it and release it.
        JobHandleList* list = JobHandleList::FromHandle(handle);
        handle.Clear();
        WaitAndFreeHandleList(list);
        return;
    }
    // Without a scheduler the group no longer exists; nothing can be pending.
    if (gJobScheduler != nullptr)
        gJobScheduler->WaitForGroup(handle.m_Group, handle.m_Version);
    handle.Clear();
}

bool ExecuteOneJob()
{
    JobScheduler* scheduler = gJobScheduler;
    if (scheduler == nullptr)
        return false;
    return scheduler->ExecuteJobFromStack() || scheduler->ExecuteGroupFromQueue();
}

bool ExecuteOneMainQueueJob()
{
    JobScheduler* scheduler = gJobScheduler;
    return scheduler != nullptr && scheduler->ExecuteMainQueueGroup();
}

int32_t GetJobWorkerCount()
{
    return gJobScheduler != nullptr ? gJobScheduler->GetWorkerCount() : 0;
}

int32_t GetJobGroupHoldersMade()
{
    return gFreeLists.holderRegistry != nullptr ? (int32_t)gFreeLists.holderRegistry->GetCount() : 0;
}

void CreateJobScheduler(int32_t workerCount)
{
    if (gJobScheduler != nullptr)
    {
        ErrorString("CreateJobScheduler: the job scheduler already exists");
        return;
    }
    if (!CreateFreeLists())
    {
        ErrorString("CreateJobScheduler: could not allocate the job free lists");
        DestroyFreeLists();
        return;
    }
    JobScheduler* scheduler = new JobScheduler(workerCount);
    if (!scheduler->IsValid())
    {
        delete scheduler;
        DestroyFreeLists();
        return;
    }
    gJobScheduler = scheduler;
}

void DestroyJobScheduler()
{
    JobScheduler* scheduler = gJobScheduler;
    if (scheduler == nullptr)
        return;
    // Leftover work still runs inside Shutdown and may reach the scheduler through the globals.
    scheduler->Shutdown();
    gJobScheduler = nullptr;
    delete scheduler;
    DestroyFreeLists();
}

bool JobSchedulerExists()
{
    return gJobScheduler != nullptr;
}

JobScheduler* GetJobScheduler()
{
    return gJobScheduler;
}
