/*
 * Hashes a buffer four bytes at a time into a running 32-bit word that starts as the seed, then
 * mixes in the tail and the length and scrambles the result.
 */
#include "Runtime/Core/Hash/MurmurHash2.h"

namespace
{
constexpr uint32_t kM = 0x5bd1e995u;
constexpr int kR = 24;

inline void Mix(uint32_t& h, uint32_t k)
{
    k *= kM;
    k ^= k >> kR;
    k *= kM;
    h *= kM;
    h ^= k;
}

inline uint32_t ReadLittleEndian32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
} // namespace

uint32_t MurmurHash2(const void* data, int32_t length, uint32_t seed)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A negative length hashes no bytes; it still enters the length step as given.
    int32_t remaining = length > 0 ? length : 0;
    uint32_t h = seed;

    while (remaining >= 4)
    {
        Mix(h, ReadLittleEndian32(p));
        p += 4;
        remaining -= 4;
    }

    uint32_t t = 0;
    // The 1 to 3 bytes left take the places a full little-endian read would give them.
    switch (remaining)
    {
    case 3:
        t ^= (uint32_t)p[2] << 16;
        [[fallthrough]];
    case 2:
        t ^= (uint32_t)p[1] << 8;
        [[fallthrough]];
    case 1:
        t ^= (uint32_t)p[0];
        break;
    default:
        break;
    }
    // Runs with t = 0 when there is no tail.
    Mix(h, t);
    Mix(h, (uint32_t)length);

    h ^= h >> 13;
    h *= kM;
    h ^= h >> 15;
    return h;
}
