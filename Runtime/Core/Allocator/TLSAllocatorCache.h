#pragma once
// The calling thread's binding of the last TLS allocator it asked, by allocator identifier (never
// reused, unlike an address), so the hot path needs no key lookup.
#include <atomic>
#include <cstdint>

struct TLSAllocatorCache
{
    int32_t allocatorIdentifier;
    void* threadAllocator;
};
extern constinit thread_local TLSAllocatorCache gTLSAllocatorCache;

// The identifier of the process manager's thread temporary allocator while its allocators are set
// up, 0 otherwise: the inline TempAlloc path of the entry points serves a thread only through it.
extern constinit std::atomic<int32_t> gProcessThreadTempAllocatorIdentifier;
