#pragma once
// Float to IEEE 754 half conversion through two 256-entry tables indexed by the float's exponent.
// The mantissa is truncated, not rounded.
#include <cstdint>

class HalfConverter
{
public:
    uint16_t m_Base[256];
    uint8_t m_Shift[256];
    bool m_TablesBuilt = false;

    // Builds the tables first when they are not built yet.
    void FloatToHalf(const float* in, uint16_t* out);
};

void BuildFloatToHalfTables(HalfConverter& converter);

// The process-wide converter, built on first use (safely, from any thread).
HalfConverter& GetHalfConverter();

// Through the process-wide converter.
uint16_t FloatToHalf(float value);
