#pragma once
// Lenient UTF-8 and UTF-16 conversion for managed strings: nothing is ever refused.
#include <cstddef>
#include <cstdint>

namespace zeptoc
{
// UTF-8 to UTF-16. A malformed or cut-off sequence becomes one U+FFFD per offending byte; code
// points above U+FFFF become surrogate pairs. The output needs room for one unit per input byte.
// Returns the units written.
int32_t ConvertUtf8ToUtf16(const char* text, size_t byteCount, char16_t* output);

// UTF-16 to UTF-8. A valid surrogate pair becomes one four-byte sequence; an unpaired surrogate
// is encoded as the three-byte sequence of its own value. The output needs room for four bytes
// per unit (three suffice). Returns the bytes written.
size_t ConvertUtf16ToUtf8(const char16_t* units, size_t unitCount, char* output);
} // namespace zeptoc
