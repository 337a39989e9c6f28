#pragma once
// Hexadecimal text of byte buffers: two digits per byte, high digit first.
#include <cstddef>

#include "Runtime/Core/Containers/String.h"

// Lower-case digits, indexed by nibble value.
inline constexpr char kHexDigits[] = "0123456789abcdef";

// Lower-case digits.
core::string BytesToHexString(const void* data, size_t length);

// Reads byteCount bytes from 2 * byteCount characters; digits and A-F in either case are understood,
// other characters are not checked. Text shorter than 2 * byteCount characters is refused: false,
// nothing written.
bool HexStringToBytes(const char* text, size_t byteCount, void* bytes);

// Value of one hexadecimal digit (either case), or -1 for any other character.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
