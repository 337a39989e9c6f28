#include "Runtime/Core/Jobs/LockFreeQueue.h"

#include "Runtime/Core/Jobs/CpuPause.h"

LockFreeQueue::LockFreeQueue(const JobNodeRegistry& registry, JobGroupHolder* dummy)
    : m_Head(NextHead(0, dummy->m_NodeIndex)), m_Registry(&registry), m_Tail(dummy)
{
    dummy->m_NextIndex.store(0, std::memory_order_relaxed);
}

void LockFreeQueue::EnqueueChain(JobGroupHolder* first, JobGroupHolder* last)
{
    last->m_NextIndex.store(0, std::memory_order_relaxed);
    JobGroupHolder* previous = m_Tail.exchange(last, std::memory_order_acq_rel);
    // Until this store the chain is cut here and dequeuers see the queue end early; the caller wakes
    // workers only afterwards, so nothing is missed.
    // Sequentially consistent, like IsEmpty: workers that go to sleep rely on it (WorkerSemaphore).
    previous->m_NextIndex.store(first->m_NodeIndex, std::memory_order_seq_cst);
}

JobGroupHolder* LockFreeQueue::DequeueAttempts(int32_t attempts)
{
    uint64_t head = m_Head.load(std::memory_order_acquire);
    int32_t backOff = 1;
    for (;;)
    {
        JobGroupHolder* dummy = static_cast<JobGroupHolder*>(m_Registry->Get(HeadIndex(head)));
        const uint32_t nextIndex = dummy->m_NextIndex.load(std::memory_order_acquire);
        JobGroupHolder* next =
            nextIndex != 0 ? static_cast<JobGroupHolder*>(m_Registry->Get(nextIndex)) : nullptr;
        if (next == nullptr)
        {
            // Empty, unless the head moved while we looked.
            const uint64_t again = m_Head.load(std::memory_order_acquire);
            if (again == head || attempts == 1)
                return nullptr;
            head = again;
            continue;
        }
        // Read the payload before the swap: once the head moves, another dequeuer may take next.
        JobGroup* group = next->m_Group.load(std::memory_order_relaxed);
        const uintptr_t payload0 = next->m_Payload[0].load(std::memory_order_relaxed);
        const uintptr_t payload1 = next->m_Payload[1].load(std::memory_order_relaxed);
        // Strong: a single try must not fail without another dequeuer's success.
        if (m_Head.compare_exchange_strong(head, NextHead(head, nextIndex), std::memory_order_acq_rel,
                                           std::memory_order_acquire))
        {
            dummy->m_Group.store(group, std::memory_order_relaxed);
            dummy->m_Payload[0].store(payload0, std::memory_order_relaxed);
            dummy->m_Payload[1].store(payload1, std::memory_order_relaxed);
            dummy->m_NextIndex.store(0, std::memory_order_relaxed);
            return dummy;
        }
        if (--attempts == 0)
            return nullptr;
        // Lost to another dequeuer: wait longer each time, so that idle workers rushing at one new
        // group do not keep the head's cache line bouncing between them.
        for (int32_t i = 0; i < backOff; ++i)
            CpuPause();
        backOff = backOff < 64 ? backOff * 2 : 64;
    }
}

bool LockFreeQueue::IsEmpty() const
{
    const uint64_t head = m_Head.load(std::memory_order_seq_cst);
    const JobGroupHolder* dummy = static_cast<const JobGroupHolder*>(m_Registry->Get(HeadIndex(head)));
    return dummy->m_NextIndex.load(std::memory_order_seq_cst) == 0;
}

JobGroupHolder* LockFreeQueue::GetDummy() const
{
    return static_cast<JobGroupHolder*>(m_Registry->Get(HeadIndex(m_Head.load(std::memory_order_acquire))));
}
