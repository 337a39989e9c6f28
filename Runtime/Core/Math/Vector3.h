/*
 * Supplies the three-component vector arithmetic that the quaternion and lighting code builds on.
 * Small inline functions layer on one another: squared length uses the dot product, length takes
 * its root, and the normalising functions divide by it. Components are plain consecutive floats,
 * also reachable by index or pointer. Operations return new values except for Set and the compound
 * assignments.
 */
#pragma once
// Three-component float vector: positions, directions, scales and box extents.
#include <cmath>

#include "Runtime/Core/Math/TransferMetaFlags.h"

struct Vector3f
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3f() = default;
    constexpr Vector3f(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}
    // Reads three consecutive floats, so v must point to at least that many; explicit prevents a
    // pointer from silently turning into a vector.
    explicit Vector3f(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

    float* GetPtr() { return &x; }
    const float* GetPtr() const { return &x; }
    // The index must be 0 to 2.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }

    void Set(float inX, float inY, float inZ)
    {
        x = inX;
        y = inY;
        z = inZ;
    }

    Vector3f& operator+=(const Vector3f& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3f& operator-=(const Vector3f& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    Vector3f& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3f& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    // Exact per-component comparison; use a distance test for computed values.
    bool operator==(const Vector3f& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3f& v) const { return !(*this == v); }

    static const char* GetTypeString() { return "Vector3f"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Set before the components are passed, unlike in Vector2f and Vector4f, which add no such
        // flag.
        transfer.AddMetaFlag(kMathMetaFlowMappingStyle);
        transfer.Transfer(x, "x", kMathMetaNone);
        transfer.Transfer(y, "y", kMathMetaNone);
        transfer.Transfer(z, "z", kMathMetaNone);
    }

    // Only declared here because the class is still incomplete inside its own body; the inline
    // constexpr definitions follow it and can live in a header without duplicate symbols.
    static const Vector3f zero;
    static const Vector3f one;
    static const Vector3f xAxis;
    static const Vector3f yAxis;
    static const Vector3f zAxis;
};

inline constexpr Vector3f Vector3f::zero = Vector3f(0.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::one = Vector3f(1.0f, 1.0f, 1.0f);
inline constexpr Vector3f Vector3f::xAxis = Vector3f(1.0f, 0.0f, 0.0f);
inline constexpr Vector3f Vector3f::yAxis = Vector3f(0.0f, 1.0f, 0.0f);
inline constexpr Vector3f Vector3f::zAxis = Vector3f(0.0f, 0.0f, 1.0f);

inline Vector3f operator+(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3f operator-(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3f operator-(const Vector3f& a)
{
    return Vector3f(-a.x, -a.y, -a.z);
}
inline Vector3f operator*(const Vector3f& a, float s)
{
    return Vector3f(a.x * s, a.y * s, a.z * s);
}
inline Vector3f operator*(float s, const Vector3f& a)
{
    return Vector3f(a.x * s, a.y * s, a.z * s);
}
inline Vector3f operator/(const Vector3f& a, float s)
{
    return Vector3f(a.x / s, a.y / s, a.z / s);
}

// Component-wise product.
inline Vector3f Scale(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x * b.x, a.y * b.y, a.z * b.z);
}
inline float Dot(const Vector3f& a, const Vector3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3f Cross(const Vector3f& a, const Vector3f& b)
{
    // Order matters: swapping the arguments negates the result. Cross(xAxis, yAxis) is zAxis, and
    // parallel inputs give zero.
    return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float SqrMagnitude(const Vector3f& a)
{
    return Dot(a, a);
}
inline float Magnitude(const Vector3f& a)
{
    return std::sqrt(SqrMagnitude(a));
}
inline Vector3f Normalize(const Vector3f& a)
{
    // Has no length test, so a zero vector gives NaNs; NormalizeSafe covers that case.
    return a / Magnitude(a);
}
// Zero-length input gives the zero vector instead of NaNs.
inline Vector3f NormalizeSafe(const Vector3f& a, const Vector3f& fallback = Vector3f::zero)
{
    const float len = Magnitude(a);
    // The limit also catches very short vectors: (0, 0, 1e-6) returns the fallback. A NaN length
    // fails the comparison and returns it too. The fallback is passed back as given, not
    // normalised.
    return len > 1e-5f ? a / len : fallback;
}
inline Vector3f Abs(const Vector3f& a)
{
    return Vector3f(std::fabs(a.x), std::fabs(a.y), std::fabs(a.z));
}
inline Vector3f Min(const Vector3f& a, const Vector3f& b)
{
    // Picks per component, so the result may equal neither input: (1, 5, 0) and (2, 3, 0) give (1,
    // 3, 0). When a component is NaN the comparison fails and b's is taken.
    return Vector3f(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}
inline Vector3f Max(const Vector3f& a, const Vector3f& b)
{
    return Vector3f(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}
inline Vector3f Lerp(const Vector3f& from, const Vector3f& to, float t)
{
    // t is not clamped: between 2 and 6, t = 0.25 gives 3 and t = 1.5 gives 8. At t = 1 rounding
    // can leave the result slightly off to.
    return from + (to - from) * t;
}
