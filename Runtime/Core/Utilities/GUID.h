#pragma once
// A 128-bit identifier: four 32-bit words holding the bytes in the order the generator hands them out.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

struct GUID
{
    uint32_t m_Data[4];

    GUID() : m_Data{0, 0, 0, 0} {}
    GUID(uint32_t a, uint32_t b, uint32_t c, uint32_t d) : m_Data{a, b, c, d} {}

    bool operator==(const GUID& other) const
    {
        return m_Data[0] == other.m_Data[0] && m_Data[1] == other.m_Data[1] && m_Data[2] == other.m_Data[2] &&
               m_Data[3] == other.m_Data[3];
    }
    bool operator!=(const GUID& other) const { return !(*this == other); }

    // A new random (version 4) UUID. Logs and returns the all-zero GUID if the system has no randomness.
    static GUID Generate();
};

static_assert(sizeof(GUID) == 16, "GUID is stored as 16 bytes");

// 32 lower-case hexadecimal digits: per word, eight digits from its lowest four bits to its highest.
core::string GUIDToString(const GUID& guid);

// The inverse of GUIDToString. Refuses (false, guid unchanged) text that is not exactly 32 hexadecimal
// digits.
bool StringToGUID(const char* text, GUID& guid);
