#pragma once
// The one allocator front of the process: routes each memory label to its allocator.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"

class MemoryManager
{
public:
    static MemoryManager& Get();

    // Gives the calling thread its temporary stack allocator; every engine thread calls it first.
    void ThreadInitialize(uint64_t size = 0);
    // The reverse; called last by every engine thread and by the main thread at shutdown.
    void ThreadCleanup();
    void FrameMaintenance(bool cleanup);
    void ThreadTempAllocatorFrameMaintenance();
    void SetThreadTempAllocatorSize(uint64_t size);
};
