#pragma once
// Job functions and the handle through which a submitted group is waited for.
#include <cstdint>

typedef void (*JobFunction)(void* userData);
typedef void (*JobForEachFunction)(void* userData, uint32_t index);

struct JobGroup;

// Submission flags: the submit kind, plus a bit that drops the default dependency.
enum JobSubmitFlags : int32_t
{
    // Queued for the workers, which start the group.
    kJobSubmitQueued = 0,
    // The jobs go onto the ready stack at once.
    kJobSubmitStacked = 1,
    kJobSubmitNoDefaultDependency = 2,
    // Only the main thread runs the group (ExecuteOneMainQueueJob).
    kJobSubmitMainQueue = 4,
};

// A group and the version it reaches when complete. A cleared handle (null group) needs no waiting;
// a handle of a group that has since been reused reads as complete.
struct JobHandle
{
    JobGroup* m_Group = nullptr;
    int32_t m_Version = 0;

    bool IsValid() const { return m_Group != nullptr; }
    void Clear()
    {
        m_Group = nullptr;
        m_Version = 0;
    }
};

// One entry of SubmitJobBatch.
struct JobBatchEntry
{
    JobFunction m_Function;
    void* m_UserData;
};
