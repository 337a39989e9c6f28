/*
 * Stateless inline helpers for float bits, comparisons, interpolation and byte order; memcpy does
 * the bit casts, which avoids aliasing trouble.
 */
#pragma once
// Small float helpers shared by the math records. Everything is exact IEEE arithmetic: no
// approximations, so results match on every machine.
#include <cmath>
#include <cstdint>
#include <cstring>

inline uint32_t FloatToBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

inline float BitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

inline float Abs(float f)
{
    return std::fabs(f);
}

inline bool IsFinite(float f)
{
    // All exponent bits set means infinity or NaN.
    return (FloatToBits(f) & 0x7F800000u) != 0x7F800000u;
}

inline bool IsNaN(float f)
{
    return f != f;
}

inline float FloatMin(float a, float b)
{
    // A NaN on either side fails the comparison, so b is returned; FloatMax does likewise.
    return a < b ? a : b;
}

inline float FloatMax(float a, float b)
{
    return a > b ? a : b;
}

inline float Clamp(float v, float lo, float hi)
{
    // A NaN v fails both tests and comes back unchanged.
    return v < lo ? lo : (v > hi ? hi : v);
}

inline float Clamp01(float v)
{
    return Clamp(v, 0.0f, 1.0f);
}

inline float Lerp(float from, float to, float t)
{
    return from + (to - from) * t;
}

inline uint32_t SwapBytes32(uint32_t v)
{
    // Reverses the bytes: 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline uint16_t SwapBytes16(uint16_t v)
{
    return (uint16_t)((v >> 8) | (v << 8));
}

constexpr float kPI = 3.1415927f;
constexpr float kInfinity = __builtin_huge_valf();
