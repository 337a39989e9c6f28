/*
 * Hashes a buffer to 128 bits. Both hash pointers are in and out: they bring the seeds and receive
 * the result. Inputs under 192 bytes go through SpookyShort, which keeps four 64-bit words and
 * takes 32 bytes a turn; longer ones run twelve words over 96-byte blocks with Mix and finish with
 * End. The two paths compute different values, so moving the limit changes the hash of the lengths
 * in between.
 */
#include "Runtime/Core/Hash/SpookyHash.h"

#include <cstring>

namespace
{
// Starts the state words the two seeds do not fill, and is added in place of data when the short
// path has no tail bytes.
constexpr uint64_t kConst = 0xdeadbeefdeadbeefull;
constexpr size_t kNumVars = 12;
constexpr size_t kBlockSize = kNumVars * 8; // 96
constexpr size_t kBufSize = 2 * kBlockSize; // 192: the short path below this length

// k must be 1 to 63, since a shift by 64 is undefined.
inline uint64_t Rot64(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// Unaligned little-endian reads; memcpy keeps them well-defined on every target.
inline uint64_t Read64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t Read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The rounds keep the published layout: one line per state word.
// clang-format off
inline void Mix(const uint64_t* d, uint64_t* s)
{
    // Line i adds d[i] to s[i] and carries it into the words around it, with indices wrapping at
    // 12. The order matters: each line reads words that the line before has just changed.
    s[0] += d[0];    s[2] ^= s[10];  s[11] ^= s[0];  s[0] = Rot64(s[0], 11);   s[11] += s[1];
    s[1] += d[1];    s[3] ^= s[11];  s[0] ^= s[1];   s[1] = Rot64(s[1], 32);   s[0] += s[2];
    s[2] += d[2];    s[4] ^= s[0];   s[1] ^= s[2];   s[2] = Rot64(s[2], 43);   s[1] += s[3];
    s[3] += d[3];    s[5] ^= s[1];   s[2] ^= s[3];   s[3] = Rot64(s[3], 31);   s[2] += s[4];
    s[4] += d[4];    s[6] ^= s[2];   s[3] ^= s[4];   s[4] = Rot64(s[4], 17);   s[3] += s[5];
    s[5] += d[5];    s[7] ^= s[3];   s[4] ^= s[5];   s[5] = Rot64(s[5], 28);   s[4] += s[6];
    s[6] += d[6];    s[8] ^= s[4];   s[5] ^= s[6];   s[6] = Rot64(s[6], 39);   s[5] += s[7];
    s[7] += d[7];    s[9] ^= s[5];   s[6] ^= s[7];   s[7] = Rot64(s[7], 57);   s[6] += s[8];
    s[8] += d[8];    s[10] ^= s[6];  s[7] ^= s[8];   s[8] = Rot64(s[8], 55);   s[7] += s[9];
    s[9] += d[9];    s[11] ^= s[7];  s[8] ^= s[9];   s[9] = Rot64(s[9], 54);   s[8] += s[10];
    s[10] += d[10];  s[0] ^= s[8];   s[9] ^= s[10];  s[10] = Rot64(s[10], 22); s[9] += s[11];
    s[11] += d[11];  s[1] ^= s[9];   s[10] ^= s[11]; s[11] = Rot64(s[11], 46); s[10] += s[0];
}

// One pass without input: each word is rotated once and feeds its neighbours. A single pass
// spreads a change only partly, so End repeats it.
inline void EndPartial(uint64_t* h)
{
    h[11] += h[1];  h[2] ^= h[11];  h[1] = Rot64(h[1], 44);
    h[0] += h[2];   h[3] ^= h[0];   h[2] = Rot64(h[2], 15);
    h[1] += h[3];   h[4] ^= h[1];   h[3] = Rot64(h[3], 34);
    h[2] += h[4];   h[5] ^= h[2];   h[4] = Rot64(h[4], 21);
    h[3] += h[5];   h[6] ^= h[3];   h[5] = Rot64(h[5], 38);
    h[4] += h[6];   h[7] ^= h[4];   h[6] = Rot64(h[6], 33);
    h[5] += h[7];   h[8] ^= h[5];   h[7] = Rot64(h[7], 10);
    h[6] += h[8];   h[9] ^= h[6];   h[8] = Rot64(h[8], 13);
    h[7] += h[9];   h[10] ^= h[7];  h[9] = Rot64(h[9], 38);
    h[8] += h[10];  h[11] ^= h[8];  h[10] = Rot64(h[10], 53);
    h[9] += h[11];  h[0] ^= h[9];   h[11] = Rot64(h[11], 42);
    h[10] += h[0];  h[1] ^= h[10];  h[0] = Rot64(h[0], 54);
}

// The last block is only added to the state, not passed to Mix; the three passes then spread it
// before the caller takes h[0] and h[1].
inline void End(const uint64_t* d, uint64_t* h)
{
    for (size_t i = 0; i < kNumVars; ++i)
        h[i] += d[i];
    EndPartial(h);
    EndPartial(h);
    EndPartial(h);
}

// Takes no data itself: SpookyShort adds input to the words around each call. Every word is
// rotated three times.
inline void ShortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h2 = Rot64(h2, 50);  h2 += h3;  h0 ^= h2;
    h3 = Rot64(h3, 52);  h3 += h0;  h1 ^= h3;
    h0 = Rot64(h0, 30);  h0 += h1;  h2 ^= h0;
    h1 = Rot64(h1, 41);  h1 += h2;  h3 ^= h1;
    h2 = Rot64(h2, 54);  h2 += h3;  h0 ^= h2;
    h3 = Rot64(h3, 48);  h3 += h0;  h1 ^= h3;
    h0 = Rot64(h0, 38);  h0 += h1;  h2 ^= h0;
    h1 = Rot64(h1, 37);  h1 += h2;  h3 ^= h1;
    h2 = Rot64(h2, 62);  h2 += h3;  h0 ^= h2;
    h3 = Rot64(h3, 34);  h3 += h0;  h1 ^= h3;
    h0 = Rot64(h0, 5);   h0 += h1;  h2 ^= h0;
    h1 = Rot64(h1, 36);  h1 += h2;  h3 ^= h1;
}

// Finishes on h0 and h1, the two words SpookyShort returns, so both depend on all four.
inline void ShortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h3 ^= h2;  h2 = Rot64(h2, 15);  h3 += h2;
    h0 ^= h3;  h3 = Rot64(h3, 52);  h0 += h3;
    h1 ^= h0;  h0 = Rot64(h0, 26);  h1 += h0;
    h2 ^= h1;  h1 = Rot64(h1, 51);  h2 += h1;
    h3 ^= h2;  h2 = Rot64(h2, 28);  h3 += h2;
    h0 ^= h3;  h3 = Rot64(h3, 9);   h0 += h3;
    h1 ^= h0;  h0 = Rot64(h0, 47);  h1 += h0;
    h2 ^= h1;  h1 = Rot64(h1, 54);  h2 += h1;
    h3 ^= h2;  h2 = Rot64(h2, 32);  h3 += h2;
    h0 ^= h3;  h3 = Rot64(h3, 25);  h0 += h3;
    h1 ^= h0;  h0 = Rot64(h0, 63);  h1 += h0;
}

// clang-format on

void SpookyShort(const uint8_t* p, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    size_t remainder = length % 32;
    uint64_t a = *hash1;
    uint64_t b = *hash2;
    uint64_t c = kConst;
    uint64_t d = kConst;

    // Up to 15 bytes go straight to the tail. Length 50 takes one 32-byte turn, then the 16-byte
    // step, and leaves 2 bytes for the switch; lengths 16 to 31 skip the loop.
    if (length > 15)
    {
        const uint8_t* end = p + (length / 32) * 32;
        for (; p < end; p += 32)
        {
            c += Read64(p);
            d += Read64(p + 8);
            ShortMix(a, b, c, d);
            // The second half goes in after the mix, and is stirred by the next ShortMix or by
            // ShortEnd.
            a += Read64(p + 16);
            b += Read64(p + 24);
        }
        if (remainder >= 16)
        {
            c += Read64(p);
            d += Read64(p + 8);
            ShortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // length is below 192 here, so it fits the top byte of the added word; the tail bytes are
    // added below it, p[14] at bits 48 to 55.
    d += ((uint64_t)length) << 56;
    // Bytes 0 to 7 go to c and the rest to d, each at its little-endian place. A case falls
    // through to the lower bytes until a wider read takes what is left at once, as case 12 does
    // with 4 and 8 bytes.
    switch (remainder)
    {
    case 15:
        d += ((uint64_t)p[14]) << 48;
        [[fallthrough]];
    case 14:
        d += ((uint64_t)p[13]) << 40;
        [[fallthrough]];
    case 13:
        d += ((uint64_t)p[12]) << 32;
        [[fallthrough]];
    case 12:
        d += Read32(p + 8);
        c += Read64(p);
        break;
    case 11:
        d += ((uint64_t)p[10]) << 16;
        [[fallthrough]];
    case 10:
        d += ((uint64_t)p[9]) << 8;
        [[fallthrough]];
    case 9:
        d += (uint64_t)p[8];
        [[fallthrough]];
    case 8:
        c += Read64(p);
        break;
    case 7:
        c += ((uint64_t)p[6]) << 48;
        [[fallthrough]];
    case 6:
        c += ((uint64_t)p[5]) << 40;
        [[fallthrough]];
    case 5:
        c += ((uint64_t)p[4]) << 32;
        [[fallthrough]];
    case 4:
        c += Read32(p);
        break;
    case 3:
        c += ((uint64_t)p[2]) << 16;
        [[fallthrough]];
    case 2:
        c += ((uint64_t)p[1]) << 8;
        [[fallthrough]];
    case 1:
        c += (uint64_t)p[0];
        break;
    case 0:
        c += kConst;
        d += kConst;
        break;
    }
    ShortEnd(a, b, c, d);
    *hash1 = a;
    *hash2 = b;
}
} // namespace

void SpookyHash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2)
{
    const uint8_t* p = static_cast<const uint8_t*>(message);
    if (length < kBufSize)
    {
        SpookyShort(p, length, hash1, hash2);
        return;
    }

    uint64_t h[kNumVars];
    // The two seeds and kConst repeat every three words, four copies of each.
    h[0] = h[3] = h[6] = h[9] = *hash1;
    h[1] = h[4] = h[7] = h[10] = *hash2;
    h[2] = h[5] = h[8] = h[11] = kConst;

    uint64_t block[kNumVars];
    const size_t wholeBlocks = length / kBlockSize;
    for (size_t n = 0; n < wholeBlocks; ++n, p += kBlockSize)
    {
        // Copied because the message may not be aligned for 64-bit words.
        std::memcpy(block, p, kBlockSize);
        Mix(block, h);
    }

    // The last partial block, zero padded, with its length in the final byte.
    const size_t remainder = length - wholeBlocks * kBlockSize;
    // remainder is at most 95, so the final byte is free for it and no data is overwritten. 200
    // bytes give two whole blocks and remainder 8; 192 bytes give remainder 0 and an all-zero
    // block, and End still runs.
    uint8_t last[kBlockSize];
    std::memcpy(last, p, remainder);
    std::memset(last + remainder, 0, kBlockSize - remainder);
    last[kBlockSize - 1] = (uint8_t)remainder;
    std::memcpy(block, last, kBlockSize);
    End(block, h);

    *hash1 = h[0];
    *hash2 = h[1];
}
