#pragma once
// Alignment arithmetic shared by the allocators. Alignments are multiples of 16 but not always powers
// of two (the manager keeps 48 as 48), so the slow division is kept for the rare odd case.
#include <cstdint>

inline bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

inline uint64_t AlignUp(uint64_t value, uint64_t align)
{
    if (IsPowerOfTwo(align))
        return (value + align - 1) & ~(align - 1);
    return (value + align - 1) / align * align;
}

inline uint64_t AlignDown(uint64_t value, uint64_t align)
{
    if (IsPowerOfTwo(align))
        return value & ~(align - 1);
    return value / align * align;
}

inline bool IsAligned(uint64_t value, uint64_t align)
{
    if (IsPowerOfTwo(align))
        return (value & (align - 1)) == 0;
    return value % align == 0;
}

inline uint64_t FloorLog2(uint64_t value) { return 63 - (uint64_t)__builtin_clzll(value); }

// True when a + b would not fit in 64 bits.
inline bool AddOverflows(uint64_t a, uint64_t b) { return a + b < a; }
