#pragma once
// The processor's spin-wait hint: lets a sibling hardware thread run while this one polls.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

// Asks for a cache line in a state that allows writing, ahead of the stores: a line another
// processor wrote last then costs one transfer instead of a read and an invalidation. A hint only.
inline void PrefetchForWrite(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    // Processors without the instruction take it as a no-op.
    __asm__ __volatile__("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}
