/*
 * Defines small float value types whose arithmetic lives in static methods, with free operators
 * that forward to them. Two notions of equality run side by side: operator== accepts vectors whose
 * squared distance is below a shared threshold, while Equals compares component by component and
 * is the one to pair with GetHashCode. Lengths, normalisation and approximate comparison are all
 * built from the same squared sums. Text formatting, boxed equality and look rotation are only
 * declared here.
 */
#pragma once
// VexelEngine.Vector2, Vector3, Vector4 and Quaternion: fixed-layout float records passed by value.
// The arithmetic is inline and allocates nothing; each operation keeps its written evaluation order
// (the code is built without contraction), so results are exact across machines.
#include <cmath>
#include <cstdint>

#include "ManagedAPI/Math/FloatRules.h"
#include "Platform/Zeptoc/Ref.h"
#include "Platform/Zeptoc/String.h"

namespace VexelEngine
{
// Declared ahead because Vector2::ToVector3 returns a Vector3; its body has to wait until that
// type is complete.
struct Vector3;

struct Vector2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float inX, float inY) : x(inX), y(inY) {}

    // Computed on each call, never stored.
    static Vector2 Zero() { return Vector2(0.0f, 0.0f); }
    static Vector2 One() { return Vector2(1.0f, 1.0f); }
    static Vector2 Up() { return Vector2(0.0f, 1.0f); }
    static Vector2 Right() { return Vector2(1.0f, 0.0f); }

    static Vector2 Add(Vector2 a, Vector2 b) { return Vector2(a.x + b.x, a.y + b.y); }
    static Vector2 Subtract(Vector2 a, Vector2 b) { return Vector2(a.x - b.x, a.y - b.y); }
    // Flips the sign of each component, so 0 becomes -0, which subtracting from zero would not
    // give.
    static Vector2 Negate(Vector2 a) { return Vector2(-a.x, -a.y); }
    static Vector2 MultiplyByScalar(Vector2 a, float s) { return Vector2(a.x * s, a.y * s); }
    // The scalar-first form of the same product, behind s * a.
    static Vector2 ScalarMultiply(float s, Vector2 a) { return Vector2(a.x * s, a.y * s); }
    // No test for zero: it gives infinities or NaN.
    static Vector2 DivideByScalar(Vector2 a, float s) { return Vector2(a.x / s, a.y / s); }

    float GetLength() const { return std::sqrt(x * x + y * y); }
    // Avoids the square root; enough for comparing lengths, as long as the other side is squared
    // too.
    float GetSquaredLength() const { return x * x + y * y; }
    static float SquaredLengthOf(Vector2 a) { return a.x * a.x + a.y * a.y; }

    static bool AlmostEqual(Vector2 a, Vector2 b)
    {
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        // Compares squared distance with a squared threshold, so no root is needed. The test is
        // strict, and a NaN component makes it false, so such a vector is not equal even to
        // itself; the same holds for infinities, since infinity minus infinity is NaN.
        return dx * dx + dy * dy < kVectorEqualitySquaredDistance;
    }

    static Vector3 ToVector3(Vector2 a);

    // The shift makes the order of the components matter, so swapped x and y normally hash
    // differently. Two vectors that are only approximately equal under operator== can have
    // different hashes.
    int32_t GetHashCode() const { return FloatHash(x) ^ (FloatHash(y) << 2); }
    bool Equals(zeptoc::Object* other) const;
    zeptoc::Ref<zeptoc::String> ToString() const;
};

struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}

    static Vector3 Zero() { return Vector3(0.0f, 0.0f, 0.0f); }
    static Vector3 One() { return Vector3(1.0f, 1.0f, 1.0f); }
    static Vector3 Up() { return Vector3(0.0f, 1.0f, 0.0f); }
    static Vector3 Back() { return Vector3(0.0f, 0.0f, -1.0f); }

    static Vector3 Add(Vector3 a, Vector3 b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }
    static Vector3 Subtract(Vector3 a, Vector3 b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
    static Vector3 MultiplyByScalar(Vector3 a, float s) { return Vector3(a.x * s, a.y * s, a.z * s); }
    static Vector3 ScalarMultiply(float s, Vector3 a) { return Vector3(a.x * s, a.y * s, a.z * s); }
    static Vector3 DivideByScalar(Vector3 a, float s) { return Vector3(a.x / s, a.y / s, a.z / s); }

    // The parentheses fix the order of the additions. Float addition is not associative, so
    // regrouping the terms can change the last bits of the result.
    static float Dot(Vector3 a, Vector3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
    static float GetLengthOf(Vector3 a) { return std::sqrt((a.x * a.x + a.y * a.y) + a.z * a.z); }
    float GetSquaredLength() const { return (x * x + y * y) + z * z; }
    static float SquaredLengthOf(Vector3 a) { return (a.x * a.x + a.y * a.y) + a.z * a.z; }

    // Each component divided by the length (not multiplied by its reciprocal); a length at or
    // below 0.00001, or NaN, gives zero.
    static Vector3 Normalize(Vector3 a)
    {
        // For (3, 0, 4) the length is 5 and the result is (0.6, 0, 0.8). If the squares overflow
        // to infinity, the length is infinite too, and finite components come out as zero rather
        // than as a unit vector.
        const float m = GetLengthOf(a);
        if (m > kNormalizeMinimumLength)
            return Vector3(a.x / m, a.y / m, a.z / m);
        // NaN lands here as well, because every comparison with NaN is false; writing the test the
        // other way round would let it through to the division.
        return Vector3(0.0f, 0.0f, 0.0f);
    }
    // Changes this vector and returns a copy, so a further call chained on the result does not
    // alter the original.
    Vector3 NormalizeInPlace()
    {
        *this = Normalize(*this);
        return *this;
    }
    // Leaves this vector as it is, unlike NormalizeInPlace.
    Vector3 GetNormalized() const { return Normalize(*this); }

    // On a tie or NaN the second operand wins.
    static Vector3 ComponentMin(Vector3 a, Vector3 b)
    {
        // Works per component, so the result can mix both inputs: (1, 5, 2) and (3, 4, 2) give (1,
        // 4, 2). The operand order matters for NaN: with a.x NaN and b.x 1 the result is 1, but
        // swapped it is NaN.
        return Vector3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
    }
    static Vector3 ComponentMax(Vector3 a, Vector3 b)
    {
        // Keeps the same rule as ComponentMin: of 0 and -0, which compare equal, the second is
        // returned.
        return Vector3(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
    }

    static bool AlmostEqual(Vector3 a, Vector3 b)
    {
        return SquaredLengthOf(Subtract(a, b)) < kVectorEqualitySquaredDistance;
    }

    // Each component is shifted differently, so that equal components do not simply cancel out in
    // the XOR.
    int32_t GetHashCode() const { return FloatHash(x) ^ (FloatHash(y) << 2) ^ (FloatHash(z) >> 2); }
    bool Equals(zeptoc::Object* other) const;
    zeptoc::Ref<zeptoc::String> ToString() const;
    // Each component in the caller's numeric format first, then the three texts composed.
    zeptoc::Ref<zeptoc::String> ToStringWithFormat(zeptoc::Ref<zeptoc::String> format) const;
};

// Defined outside the class, so it needs inline to let several source files include this header.
// The added z is 0.
inline Vector3 Vector2::ToVector3(Vector2 a)
{
    return Vector3(a.x, a.y, 0.0f);
}

struct Vector4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    static float Dot(Vector4 a, Vector4 b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }
    // Adds from left to right like Dot, so SquaredLengthOf(a) and Dot(a, a) give the same value.
    static float SquaredLengthOf(Vector4 a) { return ((a.x * a.x + a.y * a.y) + a.z * a.z) + a.w * a.w; }
    static Vector4 Subtract(Vector4 a, Vector4 b)
    {
        return Vector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w);
    }
    static bool AlmostEqual(Vector4 a, Vector4 b)
    {
        // All four differences, w included, share a single threshold.
        return SquaredLengthOf(Subtract(a, b)) < kVectorEqualitySquaredDistance;
    }

    int32_t GetHashCode() const
    {
        return FloatHash(x) ^ (FloatHash(y) << 2) ^ (FloatHash(z) >> 2) ^ (FloatHash(w) >> 1);
    }
    bool Equals(zeptoc::Object* other) const;
    zeptoc::Ref<zeptoc::String> ToString() const;
};

// w is the scalar part. Rotations are built by the engine (look rotation, transforms); there is
// no product, inverse or Euler conversion here.
struct Quaternion
{
    // A default quaternion is all zeros, not the identity rotation (0, 0, 0, 1).
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    // The rotation that looks along forward with (0, 1, 0) as up, built by the engine.
    static Quaternion LookRotation(Vector3 forward);
    // Takes addresses because the native does; both must point to live values for the length of
    // the call.
    static Quaternion INTERNAL_CALL_LookRotation(Vector3* forward, Vector3* up);

    // Goes through Vector4, so a quaternion and a Vector4 with the same components share a hash.
    int32_t GetHashCode() const { return Vector4(x, y, z, w).GetHashCode(); }
    bool Equals(zeptoc::Object* other) const;
    zeptoc::Ref<zeptoc::String> ToString() const;
};

inline Vector2 operator+(Vector2 a, Vector2 b)
{
    return Vector2::Add(a, b);
}
inline Vector2 operator-(Vector2 a, Vector2 b)
{
    return Vector2::Subtract(a, b);
}
inline Vector2 operator-(Vector2 a)
{
    return Vector2::Negate(a);
}
inline Vector2 operator*(Vector2 a, float s)
{
    return Vector2::MultiplyByScalar(a, s);
}
inline Vector2 operator*(float s, Vector2 a)
{
    return Vector2::ScalarMultiply(s, a);
}
inline Vector2 operator/(Vector2 a, float s)
{
    return Vector2::DivideByScalar(a, s);
}
// Approximate, and therefore not transitive: a == b and b == c do not imply a == c. Avoid it where
// a container needs strict equality.
inline bool operator==(Vector2 a, Vector2 b)
{
    return Vector2::AlmostEqual(a, b);
}
// The exact negation of operator==, so it is true when a component is NaN.
inline bool operator!=(Vector2 a, Vector2 b)
{
    return !Vector2::AlmostEqual(a, b);
}

inline Vector3 operator+(Vector3 a, Vector3 b)
{
    return Vector3::Add(a, b);
}
inline Vector3 operator-(Vector3 a, Vector3 b)
{
    return Vector3::Subtract(a, b);
}
inline Vector3 operator*(Vector3 a, float s)
{
    return Vector3::MultiplyByScalar(a, s);
}
inline Vector3 operator*(float s, Vector3 a)
{
    return Vector3::ScalarMultiply(s, a);
}
inline Vector3 operator/(Vector3 a, float s)
{
    return Vector3::DivideByScalar(a, s);
}
// Uses the distance between the vectors, so small differences in several components add up and can
// exceed the threshold together.
inline bool operator==(Vector3 a, Vector3 b)
{
    return Vector3::AlmostEqual(a, b);
}
inline bool operator!=(Vector3 a, Vector3 b)
{
    return !Vector3::AlmostEqual(a, b);
}

inline Vector4 operator-(Vector4 a, Vector4 b)
{
    return Vector4::Subtract(a, b);
}
inline bool operator==(Vector4 a, Vector4 b)
{
    return Vector4::AlmostEqual(a, b);
}
inline bool operator!=(Vector4 a, Vector4 b)
{
    return !Vector4::AlmostEqual(a, b);
}
} // namespace VexelEngine
