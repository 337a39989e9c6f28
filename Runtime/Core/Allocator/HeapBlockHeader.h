#pragma once
// The header in front of a heap block: one 64-bit word just before the user pointer, bit 0 = an
// alignment gap lies before the word, bits 1-63 = the requested size. A gap is filled with 0xAA and
// its last 4 bytes hold its length, so the raw block can be found again from the user pointer.
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Allocator/AllocatorUtility.h"

namespace HeapBlockHeader
{
constexpr uint64_t kHeaderSize = 8;

// Bytes to obtain from below for a block of `size` at `align`; 0 when that does not fit in 64 bits.
inline uint64_t RawSize(uint64_t size, uint64_t align)
{
    if (AddOverflows(size, align + kHeaderSize) || (size >> 62) != 0)
        return 0;
    return size + align - 1 + kHeaderSize;
}

inline uint64_t GapFor(const void* raw, uint64_t align)
{
    uint64_t afterWord = (uint64_t)(uintptr_t)raw + kHeaderSize;
    if (IsPowerOfTwo(align))
        return (align - 1) & (0 - afterWord);
    return (align - afterWord % align) % align;
}

// Writes the header into a raw block and returns the user pointer.
inline void* Write(void* raw, uint64_t size, uint64_t align)
{
    uint64_t gap = GapFor(raw, align);
    uint8_t* bytes = static_cast<uint8_t*>(raw);
    uint8_t* user = bytes + kHeaderSize + gap;
    uint64_t word = size << 1;
    if (gap != 0)
    {
        memset(bytes, 0xAA, gap);
        uint32_t gap32 = (uint32_t)gap;
        memcpy(bytes + gap - 4, &gap32, 4);
        word |= 1;
    }
    memcpy(user - kHeaderSize, &word, 8);
    return user;
}

inline uint64_t ReadWord(const void* user)
{
    uint64_t word;
    memcpy(&word, static_cast<const uint8_t*>(user) - kHeaderSize, 8);
    return word;
}

inline uint64_t GetSize(const void* user)
{
    return ReadWord(user) >> 1;
}

inline uint64_t GetGap(const void* user)
{
    if ((ReadWord(user) & 1) == 0)
        return 0;
    uint32_t gap32;
    memcpy(&gap32, static_cast<const uint8_t*>(user) - kHeaderSize - 4, 4);
    return gap32;
}

inline void* GetRaw(void* user)
{
    return static_cast<uint8_t*>(user) - kHeaderSize - GetGap(user);
}
} // namespace HeapBlockHeader
