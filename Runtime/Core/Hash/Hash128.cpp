/*
 * Writes two digits per byte; the 33rd char takes snprintf's last terminator.
 */
#include "Runtime/Core/Hash/Hash128.h"

#include <cstdio>

core::string Hash128ToString(const Hash128& hash)
{
    char text[33];
    for (int i = 0; i < 16; ++i)
        snprintf(text + 2 * i, 3, "%02hhx", hash.m_Bytes[i]);
    return core::string(text, 32);
}
