#pragma once
// UTF-8 to UTF-16 conversion, lenient: code points above U+FFFF and surrogate code points become
// U+FFFD; malformed UTF-8 fails with count 0; a sequence cut off by the end of the input ends the
// conversion with what was converted so far. The output needs room for one unit per input byte.
#include <cstddef>
#include <cstdint>

typedef uint16_t UTF16Char;

bool ConvertUTF8ToUTF16(const char* utf8, size_t byteCount, UTF16Char* output, int32_t& outputCount);

// The spelling some callers use.
inline bool ConvertUTF8toUTF16(const char* utf8, size_t byteCount, UTF16Char* output, int32_t& outputCount)
{
    return ConvertUTF8ToUTF16(utf8, byteCount, output, outputCount);
}
