#pragma once
// Text helpers on engine strings and C strings.
#include <cstdint>

// Bytewise comparison with "A".."Z" folded to lower case: negative, 0 or positive.
int CompareStringsIgnoreCase(const char* a, const char* b);
