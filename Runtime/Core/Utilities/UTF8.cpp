/*
 * Turns UTF-8 bytes into UTF-16 code units, one unit per sequence. The lead byte looks up how many
 * bytes follow; the sequence is checked against the legal byte ranges and then summed up, with the
 * marker bits taken off in one subtraction. The two tables are indexed by the same count of
 * trailing bytes, so they must be changed together.
 */
#include "Runtime/Core/Utilities/UTF8.h"

namespace
{
const UTF16Char kReplacementCharacter = 0xFFFD;

// Number of bytes that follow a lead byte; 4 and 5 mark lead bytes no legal sequence has.
const uint8_t kTrailingBytes[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5,
};

// What the lead and trailing bytes' marker bits add up to, per sequence length.
const uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

// Reads the sequence from its last byte back to its second, falling through the cases so that
// longer sequences share the tests of shorter ones. The caller must make sure that length bytes
// are readable. Lengths 5 and 6, which the table gives for leads from F8 up, end in the default
// case.
bool IsLegalSequence(const uint8_t* source, int length)
{
    const uint8_t* p = source + length;
    uint8_t a;
    switch (length)
    {
    default:
        return false;
    case 4:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 3:
        if ((a = *--p) < 0x80 || a > 0xBF)
            return false;
        [[fallthrough]];
    case 2:
        if ((a = *--p) > 0xBF)
            return false;
        // The second byte's range depends on the lead byte (no overlong forms, no values past U+10FFFF).
        switch (*source)
        {
        // E0 80 80 would spell NUL in three bytes; requiring A0 or more after E0 refuses such
        // overlong forms.
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            if (a < 0x80)
                return false;
        }
        [[fallthrough]];
    case 1:
        // Refuses a stray trailing byte used as a lead, and C0 and C1, whose two-byte forms could
        // only be overlong.
        if (*source >= 0x80 && *source < 0xC2)
            return false;
    }
    return *source <= 0xF4;
}
} // namespace

// Null or empty input succeeds with count 0. NUL bytes inside the input are converted like other
// characters, and no terminator is written. After a failure the output may already hold some
// units, but the count says 0.
bool ConvertUTF8ToUTF16(const char* utf8, size_t byteCount, UTF16Char* output, int32_t& outputCount)
{
    outputCount = 0;
    if (utf8 == nullptr || byteCount == 0)
        return true;
    const uint8_t* source = (const uint8_t*)utf8;
    const uint8_t* end = source + byteCount;
    UTF16Char* out = output;
    while (source < end)
    {
        const int extra = kTrailingBytes[*source];
        // Must come before the legality check, which reads all extra + 1 bytes.
        if (extra >= end - source)
            break; // cut off by the end of the input: keep what was converted
        if (!IsLegalSequence(source, extra + 1))
        {
            outputCount = 0;
            return false;
        }
        uint32_t ch = 0;
        for (int i = 0; i <= extra; ++i)
        {
            ch += *source++;
            if (i < extra)
                ch <<= 6;
        }
        // C3 A9 sums to (C3 << 6) + A9 = 3169 hexadecimal; minus 3080 that leaves E9, the code
        // point of e with an acute accent.
        ch -= kOffsets[extra];
        // No surrogate pairs are made: the four bytes of U+1F600 give a single U+FFFD.
        if (ch > 0xFFFF || (ch >= 0xD800 && ch <= 0xDFFF))
            *out++ = kReplacementCharacter;
        else
            *out++ = (UTF16Char)ch;
    }
    outputCount = (int32_t)(out - output);
    return true;
}
