#pragma once
// File time stamp of 8 bytes: high seconds, fraction, low seconds. A new value is all zero.
#include <cstdint>

struct DateTime
{
    uint16_t m_HighSeconds;
    uint16_t m_Fraction;
    uint32_t m_LowSeconds;

    DateTime() : m_HighSeconds(0), m_Fraction(0), m_LowSeconds(0) {}
    // Seconds keep bits 0-47; the fraction is zero.
    explicit DateTime(uint64_t seconds)
        : m_HighSeconds((uint16_t)(seconds >> 32)), m_Fraction(0), m_LowSeconds((uint32_t)seconds)
    {
    }

    bool operator==(const DateTime& other) const
    {
        return m_HighSeconds == other.m_HighSeconds && m_Fraction == other.m_Fraction &&
               m_LowSeconds == other.m_LowSeconds;
    }
    bool operator!=(const DateTime& other) const { return !(*this == other); }
};

static_assert(sizeof(DateTime) == 8, "DateTime is stored as 8 bytes");
