#pragma once
// The calling thread's binding of the last TLS allocator it asked, by allocator identifier (never
// reused, unlike an address), so the hot path needs no key lookup. A thread with no allocator of its
// own is cached under the identifier's complement, so that a match always carries an allocator.
#include <atomic>
#include <cstdint>

struct TLSAllocatorCache
{
    int32_t allocatorIdentifier; // 0 before the first ask; ~identifier: the thread has none
    void* threadAllocator;       // never null under a positive identifier
};
extern constinit thread_local TLSAllocatorCache gTLSAllocatorCache;

// The identifier of the process manager's thread temporary allocator while its allocators are set
// up, kNoThreadTempAllocator otherwise: the inline TempAlloc path of the entry points serves a thread
// only through it. Identifiers start at 1, so -1 is in no cache (neither 0 nor a complement ~id <= -2).
constexpr int32_t kNoThreadTempAllocator = -1;
extern constinit std::atomic<int32_t> gProcessThreadTempAllocatorIdentifier;
