#pragma once
// VexelEngine.ScalarMath: clamps, interpolation and rounding on single-precision floats.
#include <bit>
#include <cmath>
#include <cstdint>

#include "Platform/Zeptoc/Object.h"

namespace VexelEngine
{
// Where Epsilon comes from: the smallest normal float when denormals are flushed to zero (as
// they are here), else the smallest subnormal. Static classes: never instantiated.
struct ScalarMathInternal : zeptoc::Object
{
    static constexpr float kFloatMinNormal = std::bit_cast<float>(0x00800000u);
    static constexpr float kFloatMinDenormal = std::bit_cast<float>(0x00000001u);
    static constexpr bool kIsFlushToZeroEnabled = true;

    static inline float FloatMinNormal = kFloatMinNormal;
    static inline float FloatMinDenormal = kFloatMinDenormal;
    static inline bool IsFlushToZeroEnabled = kIsFlushToZeroEnabled;
};

struct ScalarMath : zeptoc::Object
{
    // Constant-initialised, so it holds its value before any code can read it.
    static inline float Epsilon = ScalarMathInternal::kIsFlushToZeroEnabled
                                      ? ScalarMathInternal::kFloatMinNormal
                                      : ScalarMathInternal::kFloatMinDenormal;

    static float Sin(float f) { return std::sin(f); }
    static float Cos(float f) { return std::cos(f); }
    static float Sqrt(float f) { return std::sqrt(f); }
    static float Floor(float f) { return std::floor(f); }
    static float Atan2(float y, float x) { return std::atan2(y, x); }
    static float Pow(float base, float power) { return std::pow(base, power); }

    static float Abs(float f) { return std::fabs(f); }
    // Negation wraps: the most negative int stays itself.
    static int32_t AbsInt(int32_t value) { return value < 0 ? (int32_t)(0u - (uint32_t)value) : value; }
    static float Min(float a, float b) { return a < b ? a : b; }
    static float Max(float a, float b) { return a > b ? a : b; }
    static int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
    static int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }

    // Halves go to the even neighbour.
    static float Round(float f);

    // min is tested first, so with min > max values below min give min and values above max give max.
    static float Clamp(float value, float min, float max)
    {
        if (value < min)
            return min;
        if (value > max)
            return max;
        return value;
    }
    // NaN stays NaN: a later float-to-integer conversion decides what it becomes.
    static float Clamp01(float x)
    {
        if (x < 0.0f)
            return 0.0f;
        return x > 1.0f ? 1.0f : x;
    }
    static float Lerp(float a, float b, float t) { return (b - a) * Clamp01(t) + a; }
    // Degrees along the shorter way round; the result is not wrapped into any range.
    static float LerpAngle(float a, float b, float t);
    static float Repeat(float t, float length) { return t - Floor(t / length) * length; }
    static bool Approximately(float a, float b)
    {
        return Abs(b - a) < Max(0.000001f * Max(Abs(a), Abs(b)), Epsilon * 8.0f);
    }
};
} // namespace VexelEngine
