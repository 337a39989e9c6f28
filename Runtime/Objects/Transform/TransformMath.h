#pragma once
// Small value helpers shared by the transform units: scale classification, safe normalisation and
// the guarded reciprocal of a scale. Plain functions, no state.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector3.h"

namespace TransformMath
{
constexpr float kScaleTolerance = 1e-4f;
constexpr float kMinRotationLength = 1e-5f;
constexpr float kMinInvertibleScale = 1e-5f;

// 0 no scale, 1 uniform, 2 non-uniform; 6 (with bit 4) when an odd number of axes are negative.
inline int32_t ClassifyScale(const Vector3f& scale)
{
    if (std::fabs(scale.x - scale.y) <= kScaleTolerance && std::fabs(scale.y - scale.z) <= kScaleTolerance)
    {
        if (std::fabs(scale.x - 1.0f) <= kScaleTolerance)
            return 0;
        return scale.x < 0.0f ? 6 : 1;
    }
    return scale.x * scale.y * scale.z < 0.0f ? 6 : 2;
}

// A length below 1e-5, or a component that is not finite, gives the identity.
inline Quaternionf NormalizeSafe(const Quaternionf& q)
{
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return Quaternionf::identity();
    const float length = Magnitude(q);
    if (!(length >= kMinRotationLength))
        return Quaternionf::identity();
    if (std::isinf(length))
    {
        // Finite components whose squares overflow: scaled down by the largest one first.
        const float largest =
            std::fmax(std::fmax(std::fabs(q.x), std::fabs(q.y)), std::fmax(std::fabs(q.z), std::fabs(q.w)));
        const Quaternionf scaled = q / largest;
        return scaled / Magnitude(scaled);
    }
    return q / length;
}

// 1 / s, or 0 for |s| <= 1e-5 so that a flat axis maps to 0 instead of dividing by zero.
inline float InverseScaleComponent(float s)
{
    return std::fabs(s) <= kMinInvertibleScale ? 0.0f : 1.0f / s;
}
inline Vector3f InverseScale(const Vector3f& scale)
{
    return Vector3f(InverseScaleComponent(scale.x), InverseScaleComponent(scale.y),
                    InverseScaleComponent(scale.z));
}

// Infinite or NaN: every exponent bit set.
inline bool HasAllExponentBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x7f800000u) == 0x7f800000u;
}
} // namespace TransformMath
