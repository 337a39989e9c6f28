#pragma once
// Text helpers on engine strings and C strings. Results are new engine strings; inputs are not changed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"

// "A".."Z" turned into "a".."z"; every other byte unchanged.
core::string ToLower(std::string_view text);
bool StartsWith(std::string_view text, std::string_view prefix);

// Bytewise comparison of unsigned bytes up to the first difference or NUL: negative, 0 or positive.
int CompareStrings(const char* a, const char* b);
// Bytewise comparison with "A".."Z" folded to lower case: negative, 0 or positive.
int CompareStringsIgnoreCase(const char* a, const char* b);

// a + separator + b; the separator only when both are non-empty.
core::string JoinWithSeparator(std::string_view a, std::string_view separator, std::string_view b);
core::string ConcatCStrings(const char* a, const char* b);
core::string ConcatStringAndCString(const core::string& a, const char* b);

long StringToLong(const char* text);
core::string IntToString(int32_t value);

// Optional sign, digits, optionally "." and more digits; no exponent, no spaces. consumedLength
// (when not null) receives the number of characters read.
float StringToFloatSimple(const char* text, int32_t* consumedLength);

// Without the leading and trailing characters that occur in characters.
core::string Trim(std::string_view text, std::string_view characters);

// The non-empty pieces between separators, in order.
dynamic_array<core::string> SplitString(const char* text, size_t length, char separator);
// Appends the non-empty pieces; once maximumPieces (above 0) is reached the last piece is the whole
// rest of the text, separators included. 0 or less means no limit.
void SplitStringMax(std::string_view text, char separator, dynamic_array<core::string>& pieces,
                    int32_t maximumPieces);

// Engine versions such as "3.1.4f2" packed as hexadecimal digits, so that they compare as numbers.
uint32_t VersionStringToNumber(const char* text);
