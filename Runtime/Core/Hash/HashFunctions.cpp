/*
 * Folds a zero-terminated string into 32 bits, one byte at a time.
 */
#include "Runtime/Core/Hash/HashFunctions.h"

uint32_t HashStringFNV1a(const char* text)
{
    uint32_t h = 0x811c9dc5u;
    for (const char* p = text; *p != '\0'; ++p)
    {
        // Bytes 0x80-0xFF enter sign-extended (0xFFFFFF80..0xFFFFFFFF).
        const uint32_t b = (uint32_t)(int32_t)(int8_t)*p;
        h = (h ^ b) * 0x01000193u;
    }
    // An empty string gets this mix too.
    h += h << 13;
    h ^= h >> 7;
    h += h << 3;
    h ^= h >> 17;
    h += h << 5;
    return h;
}
