/*
 * Converts bytes to hexadecimal text and back, one nibble per character. Decoding checks that
 * enough characters are there, not that they are digits.
 */
#include "Runtime/Core/Utilities/HexUtility.h"

#include <cstdint>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Unchecked characters still give a value in 0-15, never more than one nibble.
inline uint8_t NibbleOf(char c)
{
    // Tested from the highest range down, since 'a' > 'A' > '0' in ASCII. The mask bounds strays:
    // 'G' gives (6 + 10) & 0xF = 0.
    if (c >= 'a')
        return (uint8_t)((c - 'a' + 10) & 0xF);
    if (c >= 'A')
        return (uint8_t)((c - 'A' + 10) & 0xF);
    return (uint8_t)((c - '0') & 0xF);
}
} // namespace

core::string BytesToHexString(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    core::string text(length * 2, '\0');
    for (size_t i = 0; i < length; ++i)
    {
        text[2 * i] = kHexDigits[p[i] >> 4];
        text[2 * i + 1] = kHexDigits[p[i] & 0xF];
    }
    return text;
}

bool HexStringToBytes(const char* text, size_t byteCount, void* bytes)
{
    const size_t needed = byteCount * 2;
    // strnlen looks at no more than needed characters, so longer text passes and its rest is
    // ignored.
    if (text == nullptr || strnlen(text, needed) < needed)
    {
        ErrorString(
            FormatString("HexStringToBytes: text has fewer than %zu hexadecimal digits", needed).c_str());
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(bytes);
    for (size_t i = 0; i < byteCount; ++i)
        out[i] = (uint8_t)((NibbleOf(text[2 * i]) << 4) | NibbleOf(text[2 * i + 1]));
    return true;
}
