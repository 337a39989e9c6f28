/*
 * Checks ComputeMD5Digest against known digests, then checks that the incremental calls MD5Init,
 * MD5Update and MD5Final, run in that order, end at the same result. Digests are compared as
 * lowercase hex text, so a failed check prints readable values.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Hash/MD5.h"

namespace
{
std::string Hex(const uint8_t digest[16])
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i)
    {
        // The high nibble comes first, as in the reference strings: byte 0xd4 becomes 'd' (13) and
        // then '4'.
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}
} // namespace

// The test suite of RFC 1321, appendix A.5.
TEST(MD5Tests, DigestsOfTheReferenceSuite)
{
    const struct
    {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
    {
        uint8_t digest[16];
        // The length leaves out the terminating zero, so the empty message is passed with size 0.
        ComputeMD5Digest(c.message, std::string(c.message).size(), digest);
        EXPECT_EQ(Hex(digest), c.digest) << '"' << c.message << '"';
    }
}

// Feeding in pieces that straddle the 64-byte blocks gives the digest of the whole.
TEST(MD5Tests, PiecewiseUpdatesMatchOneUpdate)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += (char)('a' + i % 26);
    uint8_t whole[16];
    ComputeMD5Digest(text.data(), text.size(), whole);
    // With pieces of 7, the tenth covers bytes 63 to 69 and crosses the first block boundary; the
    // last holds 6 bytes.
    for (size_t piece : {1u, 7u, 63u, 64u, 65u})
    {
        MD5State md5;
        MD5Init(md5);
        for (size_t at = 0; at < text.size(); at += piece)
            MD5Update(md5, text.data() + at, std::min(piece, text.size() - at));
        uint8_t digest[16];
        MD5Final(md5, digest);
        EXPECT_EQ(Hex(digest), Hex(whole)) << "pieces of " << piece;
    }
}
