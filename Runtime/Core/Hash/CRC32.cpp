#include "Runtime/Core/Hash/CRC32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so eight bytes are folded
// with eight independent lookups. Built at compile time, so they are complete before any code runs.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables MakeCrc32Tables()
{
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        tables[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFFu];
    return tables;
}

constexpr Crc32Tables kCrc32Tables = MakeCrc32Tables();
static_assert(kCrc32Tables[0][1] == 0x77073096u && kCrc32Tables[0][128] == 0xEDB88320u &&
                  kCrc32Tables[0][255] == 0x2D02EF8Du,
              "standard reflected CRC-32 table");

uint32_t Crc32Tabled(uint32_t crc, const uint8_t* p, size_t length)
{
    const auto& t = kCrc32Tables;
    for (; length >= 8; p += 8, length -= 8)
    {
        uint32_t lo, hi;
        memcpy(&lo, p, 4); // the byte order of the lookups below is that of a little-endian load
        memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; length != 0; --length)
        crc = t[0][(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
// Carry-less multiply folding (the published method for reflected CRCs): four 128-bit lanes each
// stand for the data seen so far, multiplied forward by x^512 (or x^128 for one lane) modulo the
// polynomial with the constants below, and the next data is added. Every step keeps the lanes
// congruent to the data they replace, so the CRC of the last lane's 16 bytes, computed from zero and
// continued over the tail, is exactly the CRC of the whole input.
[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i Fold(__m128i lane, __m128i k, __m128i next)
{
    __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

inline __m128i Load(const uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

[[gnu::target("pclmul,sse2")]] uint32_t Crc32Folded(uint32_t crc, const uint8_t* p, size_t length)
{
    // {x^(512+32) mod P, x^(512-32) mod P} and {x^(128+32) mod P, x^(128-32) mod P}, bit-reflected.
    const __m128i fold4 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i fold1 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);

    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128((int)crc));
    __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
    p += 64;
    length -= 64;
    for (; length >= 64; p += 64, length -= 64)
    {
        x0 = Fold(x0, fold4, Load(p));
        x1 = Fold(x1, fold4, Load(p + 16));
        x2 = Fold(x2, fold4, Load(p + 32));
        x3 = Fold(x3, fold4, Load(p + 48));
    }
    x1 = Fold(x0, fold1, x1);
    x2 = Fold(x1, fold1, x2);
    x3 = Fold(x2, fold1, x3);
    for (; length >= 16; p += 16, length -= 16)
        x3 = Fold(x3, fold1, Load(p));

    uint8_t lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x3);
    return Crc32Tabled(Crc32Tabled(0, lane, 16), p, length);
}

bool HasCarrylessMultiply()
{
    static const bool has = __builtin_cpu_supports("pclmul");
    return has;
}
#endif
} // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
#if defined(__x86_64__)
    if (length >= 64 && HasCarrylessMultiply())
        return Crc32Folded(crc, p, length);
#endif
    return Crc32Tabled(crc, p, length);
}
