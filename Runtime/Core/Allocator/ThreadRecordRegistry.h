#pragma once
// Which thread-page heaps exist, and which record of each the calling thread uses, so that a heap
// finds the calling thread's record with one thread-local load and a thread that exits can hand its
// records back to heaps that still exist. A heap that finds no free slot (more than kSlots heaps at
// once) simply serves every block from its C-library path.
#include <cstdint>

class ThreadRecordOwner
{
public:
    // Called from a thread that exits, with the record it used; never after the owner unregistered.
    virtual void ReleaseThreadRecord(void* record) = 0;

protected:
    ~ThreadRecordOwner() = default;
};

namespace ThreadRecordRegistry
{
constexpr int kSlots = 16;

struct CachedRecord
{
    uint64_t identity; // the heap's identity (never reused, unlike its address); 0 = none
    void* record;      // never null under a non-zero identity
};
extern constinit thread_local CachedRecord t_Records[kSlots];

// A slot for a heap of this identity, or -1 when every slot is taken.
int Register(ThreadRecordOwner* owner, uint64_t identity);
// After this no exiting thread calls the owner any more.
void Unregister(int slot);
// Remembers the calling thread's record for the heap in `slot`; false (nothing remembered) once the
// thread has started to exit, when a record taken now would never be handed back. `record` is not null.
bool Remember(int slot, uint64_t identity, void* record);
uint64_t NewIdentity();
} // namespace ThreadRecordRegistry
