#pragma once
// VexelEngine.Color (four float channels, nominally 0 to 1) and VexelEngine.Color32 (four bytes; as
// one little-endian word r is the lowest byte).
#include <cstdint>

#include "ManagedAPI/Math/FloatRules.h"
#include "ManagedAPI/Math/ScalarMath.h"
#include "ManagedAPI/Math/Vectors.h"

namespace VexelEngine
{
struct Color
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float inR, float inG, float inB, float inA) : r(inR), g(inG), b(inB), a(inA) {}
    static Color FromRGB(float inR, float inG, float inB) { return Color(inR, inG, inB, 1.0f); }

    static Color Red() { return Color(1.0f, 0.0f, 0.0f, 1.0f); }
    static Color Green() { return Color(0.0f, 1.0f, 0.0f, 1.0f); }
    static Color Blue() { return Color(0.0f, 0.0f, 1.0f, 1.0f); }
    static Color White() { return Color(1.0f, 1.0f, 1.0f, 1.0f); }
    static Color Black() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
    static Color Grey() { return Color(0.5f, 0.5f, 0.5f, 1.0f); }
    static Color Yellow() { return Color(1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f); }

    // t is clamped to 0..1 first; alpha is interpolated too.
    static Color Lerp(Color from, Color to, float t)
    {
        t = ScalarMath::Clamp01(t);
        return Color(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                     from.a + (to.a - from.a) * t);
    }
    static Color MultiplyByScalar(Color c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }
    Vector4 ToVector4() const { return Vector4(r, g, b, a); }

    int32_t GetHashCode() const { return ToVector4().GetHashCode(); }
    bool Equals(zeptoc::Object* other) const;
    zeptoc::Ref<zeptoc::String> ToString() const;
};

inline Color operator*(Color c, float s)
{
    return Color::MultiplyByScalar(c, s);
}

struct Color32
{
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;

    constexpr Color32() = default;
    constexpr Color32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}

    // Each channel clamped to 0..1, times 255, truncated toward zero: 1.0 gives 255, 0.999 gives
    // 254, negative values and NaN give 0.
    static Color32 FromColor(Color c);

    zeptoc::Ref<zeptoc::String> ToString() const;
};
} // namespace VexelEngine
