#include "ManagedAPI/Math/ScalarMath.h"

namespace VexelEngine
{
float ScalarMath::Round(float f)
{
    // In double, where the fraction of every float is exact.
    const double value = f;
    double integral = 0.0;
    const double fraction = std::modf(value, &integral);
    const bool even = std::fmod(integral, 2.0) == 0.0;
    if (value >= 0.0)
    {
        if (fraction != 0.5)
            return (float)std::floor(value + 0.5);
        return (float)(even ? integral : integral + 1.0);
    }
    // Negative values and NaN.
    if (fraction != -0.5)
        return (float)std::ceil(value - 0.5);
    return (float)(even ? integral : integral - 1.0);
}

float ScalarMath::LerpAngle(float a, float b, float t)
{
    float delta = Repeat(b - a, 360.0f);
    if (delta > 180.0f)
        delta -= 360.0f;
    return Clamp01(t) * delta + a;
}
} // namespace VexelEngine
