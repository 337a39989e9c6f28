/*
 * Decodes UTF-8 to UTF-16 and encodes UTF-16 to UTF-8, each in one forward pass that neither
 * allocates nor fails. Both functions write into a buffer the caller has sized and add no
 * terminator. Surrogate values pass through in both directions as three-byte sequences, so a lone
 * D800 survives a round trip as ED A0 80.
 */
#include "Platform/Zeptoc/Unicode.h"

namespace zeptoc
{
namespace
{
constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}
} // namespace

int32_t ConvertUtf8ToUtf16(const char* text, size_t byteCount, char16_t* output)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    int32_t written = 0;
    size_t at = 0;
    while (at < byteCount)
    {
        const unsigned char lead = in[at];
        if (lead < 0x80)
        {
            output[written++] = lead;
            ++at;
            continue;
        }
        int32_t extra;
        uint32_t codePoint;
        // The smallest code point that needs this length; a lower result is an overlong form and
        // gets replaced. C0 80 decodes to 0, below 0x80, so it yields two replacements.
        uint32_t minimum;
        if ((lead & 0xE0) == 0xC0)
        {
            extra = 1;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            extra = 2;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            extra = 3;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        }
        else
        {
            output[written++] = kReplacement;
            ++at;
            continue;
        }
        // The last byte needed is at + extra, which must lie below byteCount. With E2 82 as the
        // whole input, 0 + 2 >= 2 holds and each byte gives its own replacement.
        if (at + (size_t)extra >= byteCount)
        {
            // Cut off by the end of the input.
            output[written++] = kReplacement;
            ++at;
            continue;
        }
        bool valid = true;
        for (int32_t i = 1; i <= extra; ++i)
        {
            if (!IsContinuation(in[at + i]))
            {
                valid = false;
                break;
            }
            codePoint = (codePoint << 6) | (in[at + i] & 0x3F);
        }
        if (!valid || codePoint < minimum || codePoint > 0x10FFFF)
        {
            // Skips just the lead, so characters right after it still decode: E2 41 42 gives FFFD,
            // then A and B.
            output[written++] = kReplacement;
            ++at;
            continue;
        }
        at += (size_t)extra + 1;
        if (codePoint >= 0x10000)
        {
            // F0 9F 98 80 decodes to 0x1F600; less 0x10000 that is 0xF600, whose upper ten bits
            // give D83D and lower ten DE00.
            codePoint -= 0x10000;
            output[written++] = (char16_t)(0xD800 + (codePoint >> 10));
            output[written++] = (char16_t)(0xDC00 + (codePoint & 0x3FF));
        }
        else
        {
            output[written++] = (char16_t)codePoint;
        }
    }
    return written;
}

size_t ConvertUtf16ToUtf8(const char16_t* units, size_t unitCount, char* output)
{
    size_t written = 0;
    for (size_t i = 0; i < unitCount; ++i)
    {
        uint32_t codePoint = units[i];
        // The i + 1 test comes before the read of the next unit, so a high surrogate at the end
        // stays inside the input and is encoded alone.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < unitCount && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
        {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (codePoint < 0x80)
        {
            output[written++] = (char)codePoint;
        }
        else if (codePoint < 0x800)
        {
            output[written++] = (char)(0xC0 | (codePoint >> 6));
            output[written++] = (char)(0x80 | (codePoint & 0x3F));
        }
        else if (codePoint < 0x10000)
        {
            output[written++] = (char)(0xE0 | (codePoint >> 12));
            output[written++] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
            output[written++] = (char)(0x80 | (codePoint & 0x3F));
        }
        else
        {
            output[written++] = (char)(0xF0 | (codePoint >> 18));
            output[written++] = (char)(0x80 | ((codePoint >> 12) & 0x3F));
            output[written++] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
            output[written++] = (char)(0x80 | (codePoint & 0x3F));
        }
    }
    return written;
}
} // namespace zeptoc
