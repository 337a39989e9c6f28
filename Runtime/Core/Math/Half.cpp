#include "Runtime/Core/Math/Half.h"

#include "Runtime/Core/Math/FloatConversion.h"

void BuildFloatToHalfTables(HalfConverter& converter)
{
    for (int i = 0; i < 256; ++i)
    {
        const int e = i - 127;
        uint16_t base;
        uint8_t shift;
        if (e < -24)
        {
            // Too small for a half: signed zero.
            base = 0;
            shift = 24;
        }
        else if (e <= -15)
        {
            // Subnormal halves.
            base = (uint16_t)(0x0400 >> (-e - 14));
            shift = (uint8_t)(-e - 1);
        }
        else if (e <= 15)
        {
            base = (uint16_t)((e + 15) << 10);
            shift = 13;
        }
        else if (e <= 127)
        {
            // Overflow to infinity.
            base = 0x7C00;
            shift = 24;
        }
        else
        {
            // Float infinity and NaN keep their upper mantissa bits.
            base = 0x7C00;
            shift = 13;
        }
        converter.m_Base[i] = base;
        converter.m_Shift[i] = shift;
    }
    converter.m_TablesBuilt = true;
}

void HalfConverter::FloatToHalf(const float* in, uint16_t* out)
{
    if (!m_TablesBuilt)
        BuildFloatToHalfTables(*this);
    const uint32_t bits = FloatToBits(*in);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    *out = (uint16_t)(m_Base[exponent] | ((bits >> 16) & 0x8000) | ((bits & 0x7FFFFF) >> m_Shift[exponent]));
}

HalfConverter& GetHalfConverter()
{
    // Built inside the static's initialiser, so racing first users never write the tables twice.
    static HalfConverter converter = []
    {
        HalfConverter c;
        BuildFloatToHalfTables(c);
        return c;
    }();
    return converter;
}

uint16_t FloatToHalf(float value)
{
    uint16_t half;
    GetHalfConverter().FloatToHalf(&value, &half);
    return half;
}
