#include "Runtime/Core/Allocator/ThreadRecordRegistry.h"

#include <atomic>

#include "Runtime/Core/Allocator/AllocatorUtility.h"

namespace ThreadRecordRegistry
{
constinit thread_local CachedRecord t_Records[kSlots] = {};

namespace
{
struct SlotEntry
{
    uint64_t identity;
    ThreadRecordOwner* owner;
};

// Guards the slot table; also held while an exiting thread hands a record back, so that the heap
// cannot unregister (and go away) in the middle of it.
constinit AllocatorSpinLock gLock;
constinit SlotEntry gSlots[kSlots] = {};
constinit thread_local bool t_Exiting = false;

struct ExitHook
{
    bool armed = false;
    ~ExitHook()
    {
        t_Exiting = true;
        for (int slot = 0; slot < kSlots; ++slot)
        {
            CachedRecord& cached = t_Records[slot];
            if (cached.identity == 0)
                continue;
            {
                AllocatorSpinLockScope lock(gLock);
                if (gSlots[slot].identity == cached.identity)
                    gSlots[slot].owner->ReleaseThreadRecord(cached.record);
            }
            cached = {0, nullptr};
        }
    }
};
thread_local ExitHook t_ExitHook;
} // namespace

int Register(ThreadRecordOwner* owner, uint64_t identity)
{
    AllocatorSpinLockScope lock(gLock);
    for (int slot = 0; slot < kSlots; ++slot)
    {
        if (gSlots[slot].identity == 0)
        {
            gSlots[slot] = {identity, owner};
            return slot;
        }
    }
    return -1;
}

void Unregister(int slot)
{
    if (slot < 0)
        return;
    AllocatorSpinLockScope lock(gLock);
    gSlots[slot] = {0, nullptr};
}

bool Remember(int slot, uint64_t identity, void* record)
{
    if (t_Exiting)
        return false;
    t_ExitHook.armed = true; // constructs the hook, so that it runs when this thread exits
    t_Records[slot] = {identity, record};
    return true;
}

uint64_t NewIdentity()
{
    static constinit std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace ThreadRecordRegistry
