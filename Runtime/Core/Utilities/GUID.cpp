/*
 * Creates random 128-bit identifiers and converts them to and from 32 hex digits. Generation draws
 * 16 bytes from the kernel and overwrites the version and variant bits. Both text functions treat
 * the value as four 32-bit words with the lowest digit first, so they must change together.
 */
#include "Runtime/Core/Utilities/GUID.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/HexUtility.h"

namespace
{
bool FillRandom(uint8_t* out, size_t count)
{
    size_t done = 0;
    while (done < count)
    {
        // getrandom may deliver fewer bytes than asked or be interrupted, so the loop continues
        // from the bytes already filled.
        ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}
} // namespace

GUID GUID::Generate()
{
    uint8_t bytes[16];
    if (!FillRandom(bytes, sizeof(bytes)))
    {
        ErrorString(
            FormatString("GUID generation failed: no random bytes from the system (%s)", strerror(errno))
                .c_str());
        return GUID();
    }
    // RFC 4122 version 4 (random) and variant 10xx bits, as a platform UUID carries them.
    bytes[6] = (uint8_t)((bytes[6] & 0x0F) | 0x40);
    bytes[8] = (uint8_t)((bytes[8] & 0x3F) | 0x80);
    GUID guid;
    std::memcpy(guid.m_Data, bytes, sizeof(bytes));
    return guid;
}

core::string GUIDToString(const GUID& guid)
{
    char text[32];
    for (int word = 0; word < 4; ++word)
    {
        uint32_t value = guid.m_Data[word];
        for (int digit = 0; digit < 8; ++digit)
        {
            // Lowest four bits first: the word 0x12345678 is written as "87654321".
            text[word * 8 + digit] = kHexDigits[value & 0xF];
            value >>= 4;
        }
    }
    return core::string(text, 32);
}

bool StringToGUID(const char* text, GUID& guid)
{
    if (text == nullptr || strlen(text) != 32)
        return false;
    uint32_t words[4];
    for (int word = 0; word < 4; ++word)
    {
        uint32_t value = 0;
        // Reads each group backwards to undo that order, so "87654321" gives 0x12345678 again.
        for (int digit = 7; digit >= 0; --digit)
        {
            const int v = HexDigitValue(text[word * 8 + digit]);
            if (v < 0)
                return false;
            value = (value << 4) | (uint32_t)v;
        }
        words[word] = value;
    }
    // Copied only after all 32 digits have parsed, so a failed call leaves guid unchanged.
    std::memcpy(guid.m_Data, words, sizeof(words));
    return true;
}
