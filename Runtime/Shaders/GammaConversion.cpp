/*
 * Piecewise curves that switch to a plain power from 1 upwards, so brighter values are not
 * clamped; gamma 0.5 gives about 0.214 linear.
 */
#include "Runtime/Shaders/GammaConversion.h"

#include <cmath>

float GammaToLinearSpace(float c)
{
    if (c <= 0.04045f)
        return c / 12.92f;
    if (c < 1.0f)
        return std::pow((c + 0.055f) / 1.055f, 2.4f);
    return std::pow(c, 2.2f);
}

float LinearToGammaSpace(float v)
{
    if (v <= 0.0f)
        return 0.0f;
    if (v <= 0.0031308f)
        return 12.92f * v;
    if (v < 1.0f)
        return 1.055f * std::pow(v, 0.41666f) - 0.055f;
    return std::pow(v, 0.45454547f);
}
