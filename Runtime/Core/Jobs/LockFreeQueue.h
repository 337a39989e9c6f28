#pragma once
// First in, first out, without locks, for group holders: a counted head (compare-and-swap) and a tail
// (atomic exchange) with one dummy node always present. A dequeue hands back the old dummy carrying
// the payload of the node behind it, which becomes the new dummy; the caller adopts the returned node.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Jobs/JobGroup.h"
#include "Runtime/Core/Jobs/JobNodeRegistry.h"

class LockFreeQueue
{
public:
    LockFreeQueue(const JobNodeRegistry& registry, JobGroupHolder* dummy);
    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    void Enqueue(JobGroupHolder* holder) { EnqueueChain(holder, holder); }
    // first ... last must already be linked through m_NextIndex, with nothing after last.
    void EnqueueChain(JobGroupHolder* first, JobGroupHolder* last);
    // Null when empty.
    JobGroupHolder* Dequeue() { return DequeueAttempts(-1); }
    // One try: null also when another dequeuer took the first holder at the same moment (the
    // queue shrank by one either way).
    JobGroupHolder* TryDequeue() { return DequeueAttempts(1); }
    // A hint for pollers, reading only: true when nothing was queued at the moment of the read.
    // Enqueues and this read are sequentially consistent: workers that go to sleep rely on it
    // (WorkerSemaphore).
    bool IsEmpty() const;
    // The current dummy, for whoever tears the queue down.
    JobGroupHolder* GetDummy() const;

private:
    // attempts < 0: until the queue is seen empty.
    JobGroupHolder* DequeueAttempts(int32_t attempts);

    // The registry beside the head, which dequeuers read with it: beside the tail, which every
    // enqueue writes, it would take every idle dequeuer's copy of that line with each enqueue.
    alignas(64) std::atomic<uint64_t> m_Head;
    const JobNodeRegistry* m_Registry;
    alignas(64) std::atomic<JobGroupHolder*> m_Tail;
};
