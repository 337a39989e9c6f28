/*
 * Compares the hash functions and the hex helpers with fixed answers, so that a change in any
 * result shows up even when the function still looks reasonable. Most inputs come from one
 * generated byte message, cut to lengths on both sides of the points where an algorithm changes
 * its path. Where a function has faster paths or takes unaligned input, its result is also
 * compared with a simple reference or with an aligned copy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Hash/HashFunctions.h"
#include "Runtime/Core/Hash/MurmurHash2.h"
#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/Core/Utilities/HexUtility.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The message that published test tables use: byte i = i + 128.
std::vector<uint8_t> TestMessage(size_t length)
{
    std::vector<uint8_t> bytes(length);
    // The cast wraps: byte 0 is 128, byte 127 is 255 and byte 128 starts again at 0.
    for (size_t i = 0; i < length; ++i)
        bytes[i] = (uint8_t)(i + 128);
    return bytes;
}

// Begin, update and end must run in this order; the value between begin and end is a running
// state, not a finished CRC.
uint32_t Crc32Of(const void* data, size_t length)
{
    return Crc32End(Crc32Update(Crc32Begin(), data, length));
}
} // namespace

TEST(HashCrc32, CheckValueOfDigits)
{
    // The customary check value for this CRC-32: it fails if the polynomial, the bit order or
    // either inversion is wrong.
    EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
}

TEST(HashCrc32, KnownValues)
{
    struct Case
    {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc32Of(c.text, strlen(c.text)), c.crc) << c.text;
}

TEST(HashCrc32, UpdatesChainAcrossSplits)
{
    const std::vector<uint8_t> message = TestMessage(1000);
    const uint32_t whole = Crc32Of(message.data(), message.size());
    // Splits at 0 and 1000 make one of the updates empty, which must leave the state unchanged. A
    // split at 7 makes the second update start off an eight-byte boundary.
    for (size_t split : {0u, 1u, 7u, 500u, 999u, 1000u})
    {
        uint32_t crc = Crc32Begin();
        crc = Crc32Update(crc, message.data(), split);
        crc = Crc32Update(crc, message.data() + split, message.size() - split);
        EXPECT_EQ(Crc32End(crc), whole) << "split at " << split;
    }
}

// The fast paths (eight bytes at a time, and carry-less multiply folding from 64 bytes on) against
// the bit-at-a-time definition, at every length around their boundaries and every alignment.
TEST(HashCrc32, FastPathsMatchTheBitwiseDefinition)
{
    // The highest offset is 7 and the longest length 4096, so the last read ends at 4103, inside
    // the 4112 bytes.
    std::vector<uint8_t> bytes(4096 + 16);
    // A xorshift generator with a fixed start gives the same bytes in each run. The start must not
    // be 0, because zero would only ever produce zero.
    uint32_t x = 2463534242u;
    for (uint8_t& b : bytes)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    // Works on the raw state, without the inversions of begin and end, so it is compared with
    // Crc32Update rather than Crc32Of. The term 0u - (crc & 1u) is all ones when the low bit is
    // set and zero otherwise, which applies the polynomial without a branch.
    auto bitwise = [](uint32_t crc, const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc;
    };
    std::vector<size_t> lengths;
    // Covers all lengths up to 300, and with them the remainders left after the wide steps; the
    // longer ones keep the folding loop running.
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {511u, 512u, 513u, 1000u, 4095u, 4096u})
        lengths.push_back(n);
    // Eight offsets cover the possible positions of the data against an eight-byte word. The
    // varied start values stand for a state in the middle of a message.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t n : lengths)
            for (uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u})
                ASSERT_EQ(Crc32Update(start, bytes.data() + offset, n), bitwise(start, bytes.data() + offset, n))
                    << "length " << n << " offset " << offset << " start " << start;
}

TEST(HashStringFNV1a, EmptyTextIsStillMixed)
{
    // 0x811c9dc5 is the FNV-1a offset basis, which a plain FNV-1a returns for empty text. This
    // function has to mix further even without a byte.
    EXPECT_NE(HashStringFNV1a(""), 0x811c9dc5u);
    EXPECT_EQ(HashStringFNV1a(""), 0x5902879eu);
}

// ASCII text hashes the same whether char is signed or not. Only bytes from 0x80 up, as in the
// last case, show the difference, so that case pins the result on platforms with either kind of
// char.
TEST(HashStringFNV1a, KnownValuesWithSignedBytes)
{
    struct Case
    {
        const char* text;
        uint32_t hash;
    };
    // "\xc3\xa9t\xc3\xa9" would give 0x54e1d48f if bytes were read as unsigned.
    const Case cases[] = {
        {"a", 0xd94aa0cfu},
        {"m_Name", 0x2f47bd23u},
        {"_MainTex", 0x8922029cu},
        {"\xc3\xa9t\xc3\xa9", 0xe8e3898fu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HashStringFNV1a(c.text), c.hash) << c.text;
    EXPECT_NE(HashStringFNV1a("\xc3\xa9t\xc3\xa9"), 0x54e1d48fu);
}

TEST(HashMurmurHash2, KnownAnswers)
{
    struct Case
    {
        int32_t length;
        uint32_t seed;
        uint32_t hash;
    };
    // MurmurHash2A over the byte i = i + 128 message.
    const Case cases[] = {
        {0, 0x00000000u, 0x00000000u},  {1, 0x00000000u, 0x9c3f87f9u},  {2, 0x00000000u, 0xf2f1962fu},
        {3, 0x00000000u, 0x52d362a0u},  {4, 0x00000000u, 0x976b922du},  {5, 0x00000000u, 0x1b564c6fu},
        {7, 0x00000000u, 0xfb0d9439u},  {8, 0x00000000u, 0xe825ccb3u},  {9, 0x00000000u, 0xd8506534u},
        {31, 0x00000000u, 0x01a9b19cu}, {64, 0x00000000u, 0xd0aab3cfu}, {255, 0x00000000u, 0x07cc1629u},
        {0, 0x9747b28cu, 0xe37c4f59u},  {1, 0x9747b28cu, 0x6e6d59a3u},  {2, 0x9747b28cu, 0xc526bbacu},
        {3, 0x9747b28cu, 0x8c0063ddu},  {4, 0x9747b28cu, 0x49d2c587u},  {5, 0x9747b28cu, 0xdaf14823u},
        {7, 0x9747b28cu, 0xfb5988ceu},  {8, 0x9747b28cu, 0xff87305eu},  {9, 0x9747b28cu, 0xf18d9af1u},
        {31, 0x9747b28cu, 0xa3ca1102u}, {64, 0x9747b28cu, 0x8c8b2a5du}, {255, 0x9747b28cu, 0x18bea9b2u},
        {0, 0xd00dd00du, 0xe4263f0fu},  {1, 0xd00dd00du, 0xd9b38918u},  {2, 0xd00dd00du, 0xa8456792u},
        {3, 0xd00dd00du, 0x84aca2d1u},  {4, 0xd00dd00du, 0x63fac7bcu},  {5, 0xd00dd00du, 0x814df833u},
        {7, 0xd00dd00du, 0xe8812b19u},  {8, 0xd00dd00du, 0x19137a3fu},  {9, 0xd00dd00du, 0x58f9a32au},
        {31, 0xd00dd00du, 0xd91594a8u}, {64, 0xd00dd00du, 0xf911b64fu}, {255, 0xd00dd00du, 0x27cb04c4u},
    };
    const std::vector<uint8_t> message = TestMessage(256);
    // Lengths 4, 8 and 64 are whole four-byte words, and the others leave a tail of one to three
    // bytes: 31 is 7 * 4 + 3 and 255 is 63 * 4 + 3. The three seeds run over the same lengths.
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash2(message.data(), c.length, c.seed), c.hash)
            << "length " << c.length << " seed " << std::hex << c.seed;
}

// The tail and the length are mixed in even when both are 0, and each such step multiplies the
// hash again. With seed 0 this cannot be seen, as the state stays 0 throughout, so a non-zero seed
// is used.
TEST(HashMurmurHash2, EmptyInputGoesThroughTailAndLengthSteps)
{
    // One mix of the seed alone would be seed * m ^ 0, then the final avalanche.
    const uint32_t m = 0x5bd1e995u;
    uint32_t once = 0x9747b28cu * m;
    once ^= once >> 13;
    once *= m;
    once ^= once >> 15;
    EXPECT_NE(MurmurHash2("", 0, 0x9747b28cu), once);
    EXPECT_EQ(MurmurHash2("", 0, 0x9747b28cu), 0xe37c4f59u);
}

TEST(HashSpookyHash128, PublishedShortValues)
{
    // Bob Jenkins's published table: low 32 bits of the 128-bit hash with both seeds 0.
    const uint32_t published[16] = {0x6bf50919, 0x70de1d26, 0xa2b37298, 0x35bc5fbf, 0x8223b279, 0x5bcb315e,
                                    0x53fe88a1, 0xf9f1a233, 0xee193982, 0x54f86f29, 0xc8772d36, 0x9ed60886,
                                    0x5f23d1da, 0x1ed9f474, 0xf2ef0c89, 0x83ec01f9};
    const std::vector<uint8_t> message = TestMessage(16);
    for (size_t length = 0; length < 16; ++length)
    {
        // h1 and h2 carry the seeds in and the hash out. They have to be set again for each
        // length, or one result would seed the next.
        uint64_t h1 = 0, h2 = 0;
        SpookyHash128(message.data(), length, &h1, &h2);
        EXPECT_EQ((uint32_t)h1, published[length]) << "length " << length;
    }
}

TEST(HashSpookyHash128, KnownAnswersAcrossBothPaths)
{
    struct Case
    {
        size_t length;
        uint64_t h1;
        uint64_t h2;
    };
    // Seeds 0, 0. 191 is the last length of the short path, 192 the first of the long one.
    const Case zeroSeeds[] = {
        {0, 0x232706fc6bf50919ull, 0x8b72ee65b4e851c7ull},
        {1, 0xa3bf77d970de1d26ull, 0x7585c07813503b1bull},
        {15, 0x68e09c3383ec01f9ull, 0x03fc84b7e6beb112ull},
        {16, 0x8d4789b8f274736cull, 0x571fc8b06e34f05dull},
        {31, 0xf99c41b7027bca7cull, 0xb7f22776b43a1e77ull},
        {32, 0x8382f14fe5cfc8b6ull, 0x97bee62a5b8d415eull},
        {33, 0x423ca0e2ce01d9d7ull, 0x5791311efe0e909dull},
        {100, 0xd9368b96de4a961full, 0xe3ecc48683324f30ull},
        {191, 0x57067b56e13d9e19ull, 0x2f4af0dc8be304d6ull},
        {192, 0x246ed6ee77e012bdull, 0xd3aeed226839e477ull},
        {193, 0x2cc90c582d05114cull, 0x8d535d63e790b65cull},
        {287, 0xae8b1714c22c642dull, 0x40c6aadcaa589c12ull},
        {288, 0x4371099947880140ull, 0x34556b92bc6745a9ull},
        {511, 0x7195ceb7cc1c8250ull, 0x2e1729409b8fd713ull},
    };
    // Seeds 0x0123456789abcdef, 0xfedcba9876543210.
    const Case givenSeeds[] = {
        {0, 0x9650bc819f542799ull, 0xf0d126948b81e07full},
        {12, 0x19961abee7d78e80ull, 0x7d50b521ceed4142ull},
        {191, 0x00048f3f2814b6bcull, 0x714bbb0e1a7162dcull},
        {192, 0x1d58c9181e4d0353ull, 0xf9be7682ec7143c3ull},
        {300, 0xd15499d426d39739ull, 0xa67a2acc9484efe9ull},
    };
    // Lengths 15, 16, 31, 32 and 33 surround the 16 and 32-byte steps; 287 and 288 surround the
    // third 96-byte block of the long path.
    const std::vector<uint8_t> message = TestMessage(512);
    for (const Case& c : zeroSeeds)
    {
        uint64_t h1 = 0, h2 = 0;
        SpookyHash128(message.data(), c.length, &h1, &h2);
        EXPECT_EQ(h1, c.h1) << "length " << c.length;
        EXPECT_EQ(h2, c.h2) << "length " << c.length;
    }
    for (const Case& c : givenSeeds)
    {
        // Non-zero seeds that differ from each other also reveal seeds that are dropped or
        // exchanged.
        uint64_t h1 = 0x0123456789abcdefull, h2 = 0xfedcba9876543210ull;
        SpookyHash128(message.data(), c.length, &h1, &h2);
        EXPECT_EQ(h1, c.h1) << "length " << c.length;
        EXPECT_EQ(h2, c.h2) << "length " << c.length;
    }
}

TEST(HashSpookyHash128, UnalignedInputGivesTheSameHash)
{
    const std::vector<uint8_t> message = TestMessage(300);
    std::vector<uint8_t> shifted(301);
    // Moving the message on by one byte gives the same data at an odd address, for two lengths on
    // the short path (20 and 191) and two on the long one.
    memcpy(shifted.data() + 1, message.data(), message.size());
    for (size_t length : {20u, 191u, 192u, 300u})
    {
        uint64_t a1 = 7, a2 = 9, b1 = 7, b2 = 9;
        SpookyHash128(message.data(), length, &a1, &a2);
        SpookyHash128(shifted.data() + 1, length, &b1, &b2);
        EXPECT_EQ(a1, b1);
        EXPECT_EQ(a2, b2);
    }
}

TEST(HashHash128, NewValueIsZeroAndPrintsBytesInMemoryOrder)
{
    Hash128 zero;
    EXPECT_EQ(zero.m_U64[0], 0u);
    EXPECT_EQ(zero.m_U64[1], 0u);
    EXPECT_EQ(Hash128ToString(zero), "00000000000000000000000000000000");

    Hash128 hash;
    for (int i = 0; i < 16; ++i)
        hash.m_Bytes[i] = (uint8_t)(i * 17);
    EXPECT_EQ(Hash128ToString(hash), "00112233445566778899aabbccddeeff");
}

TEST(HashHexUtility, BytesToHexAndBack)
{
    const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    const core::string text = BytesToHexString(bytes, sizeof(bytes));
    EXPECT_EQ(text, "000fa5ff10");

    uint8_t back[sizeof(bytes)] = {};
    // The size counts bytes, not characters: 5 here consumes ten digits. 0x00 and 0x0f show that
    // leading zeros are kept.
    ASSERT_TRUE(HexStringToBytes(text.c_str(), sizeof(back), back));
    EXPECT_EQ(memcmp(back, bytes, sizeof(bytes)), 0);
    EXPECT_EQ(BytesToHexString(bytes, 0), "");
}

TEST(HashHexUtility, ReadsEitherLetterCase)
{
    uint8_t out[3] = {};
    ASSERT_TRUE(HexStringToBytes("aBcD0F", 3, out));
    EXPECT_EQ(out[0], 0xab);
    EXPECT_EQ(out[1], 0xcd);
    EXPECT_EQ(out[2], 0x0f);
}

TEST(HashHexUtility, RefusesTextShorterThanTheBytes)
{
    LogCapture capture;
    uint8_t out[4] = {1, 2, 3, 4};
    // Four bytes need eight digits and there are six. The refusal must come before the first
    // store, since three bytes could have been converted; the comparison below would notice them.
    EXPECT_FALSE(HexStringToBytes("abcdef", 4, out));
    EXPECT_FALSE(HexStringToBytes(nullptr, 1, out));
    EXPECT_TRUE(capture.Contains("HexStringToBytes"));
    const uint8_t untouched[4] = {1, 2, 3, 4};
    EXPECT_EQ(memcmp(out, untouched, 4), 0);
}
