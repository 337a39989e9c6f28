#pragma once
// The scheduler's nodes: ready jobs, the groups they belong to, and the holders that carry groups
// through queues and the free stack. Nodes link to each other by registry number (JobNodeRegistry).
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Jobs/JobTypes.h"

// Bit 31 of a job's index: a parallel job, called as function(user data, index & 0x7FFFFFFF).
const uint32_t kJobParallelBit = 0x80000000u;
// Bit 31 of a group's pending count: set while the group waits in a queue.
const uint32_t kJobGroupQueuedBit = 0x80000000u;

struct JobNode
{
    std::atomic<uint32_t> m_NextIndex;
    uint32_t m_NodeIndex;
    // The parallel bit of m_Index says which one is set.
    union
    {
        JobFunction m_Function;
        JobForEachFunction m_ForEachFunction;
    };
    void* m_UserData;
    uint32_t m_Index;
    JobGroup* m_Group;
};

struct JobGroupHolder
{
    std::atomic<uint32_t> m_NextIndex;
    uint32_t m_NodeIndex;
    std::atomic<JobGroup*> m_Group;
    std::atomic<uintptr_t> m_Payload[2];
};

// Version protocol: with v the version at submission (always even), v means pending (jobs in the
// list), v + 1 running (list taken), v + 2 complete. A reused group keeps counting.
struct JobGroup
{
    // First job number in the high half, version in the low half.
    std::atomic<uint64_t> m_Head;
    std::atomic<uint32_t> m_Pending;
    JobNode* m_LastJob;
    JobFunction m_CompletionFunction;
    void* m_CompletionData;
    JobGroupHolder* m_Holder;
    JobGroup* m_DependencyGroup;
    int32_t m_DependencyVersion;
    std::atomic<int32_t> m_Kind;
    // A parallel job: its nodes (fewer than its indices) claim the indices in chunks from
    // m_ParallelNext until all m_ParallelCount are claimed, so every index runs exactly once, and add
    // what they ran to m_ParallelDone; the node that brings it to m_ParallelCount completes (and
    // combines) the group, hence after every index. On a cache line of their own: the claims would
    // otherwise slow down every thread that reads the head.
    alignas(64) std::atomic<uint32_t> m_ParallelNext;
    std::atomic<uint32_t> m_ParallelDone;
    uint32_t m_ParallelCount;
    uint32_t m_ParallelChunk;
};

inline uint64_t PackGroupHead(uint32_t firstJob, uint32_t version)
{
    return (uint64_t)firstJob << 32 | version;
}
inline uint32_t GroupHeadFirstJob(uint64_t head)
{
    return (uint32_t)(head >> 32);
}
inline uint32_t GroupHeadVersion(uint64_t head)
{
    return (uint32_t)head;
}
