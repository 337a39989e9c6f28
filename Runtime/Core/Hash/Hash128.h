#pragma once
// A 128-bit hash value: 16 bytes, also seen as two 64-bit words. A new value is all zero.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

struct Hash128
{
    union
    {
        uint8_t m_Bytes[16];
        uint64_t m_U64[2];
    };

    Hash128() : m_U64{0, 0} {}
    Hash128(uint64_t word0, uint64_t word1) : m_U64{word0, word1} {}

    bool operator==(const Hash128& other) const
    {
        return m_U64[0] == other.m_U64[0] && m_U64[1] == other.m_U64[1];
    }
    bool operator!=(const Hash128& other) const { return !(*this == other); }
};

static_assert(sizeof(Hash128) == 16, "Hash128 is stored as 16 bytes");

// 32 lower-case hexadecimal digits: the 16 bytes in memory order.
core::string Hash128ToString(const Hash128& hash);
