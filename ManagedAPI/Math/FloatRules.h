#pragma once
// The float rules every value type shares: a float's hash is its bit pattern, and exact equality
// (boxed Equals) lets NaN equal NaN and 0 equal -0.
#include <bit>
#include <cstdint>

namespace VexelEngine
{
inline int32_t FloatHash(float value)
{
    return std::bit_cast<int32_t>(value);
}

inline bool FloatEqualsExact(float a, float b)
{
    return a == b || (a != a && b != b);
}

// The float just below 1e-10: vectors closer than this (squared) are equal under ==.
constexpr float kVectorEqualitySquaredDistance = 9.9999994e-11f;
// Lengths at or below this normalise to zero.
constexpr float kNormalizeMinimumLength = 0.00001f;
} // namespace VexelEngine
