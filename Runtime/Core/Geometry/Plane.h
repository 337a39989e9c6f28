#pragma once
// Plane a*x + b*y + c*z + d = 0; a point is in front ("inside") when its signed distance is >= 0.
#include "Runtime/Core/Math/Vector3.h"

struct Plane
{
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    constexpr Plane() = default;
    constexpr Plane(float inA, float inB, float inC, float inD) : a(inA), b(inB), c(inC), d(inD) {}

    void SetABCD(float inA, float inB, float inC, float inD)
    {
        a = inA;
        b = inB;
        c = inC;
        d = inD;
    }
    // The plane through point with the given normal.
    void SetNormalAndPosition(const Vector3f& normal, const Vector3f& point)
    {
        a = normal.x;
        b = normal.y;
        c = normal.z;
        d = -Dot(normal, point);
    }

    Vector3f GetNormal() const { return Vector3f(a, b, c); }
    float GetDistanceToPoint(const Vector3f& p) const { return a * p.x + b * p.y + c * p.z + d; }
};
