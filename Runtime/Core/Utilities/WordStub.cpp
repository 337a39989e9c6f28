// Placeholder until the real text helpers land.
#include "Runtime/Core/Utilities/Word.h"

// Folds ASCII capitals by adding 32, then subtracts the first differing bytes; "ABC" and "abc"
// give 0. Neither pointer may be null.
int CompareStringsIgnoreCase(const char* a, const char* b)
{
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; };
    while (*a && fold((unsigned char)*a) == fold((unsigned char)*b))
    {
        ++a;
        ++b;
    }
    return (int)fold((unsigned char)*a) - (int)fold((unsigned char)*b);
}
