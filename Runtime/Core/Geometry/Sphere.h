/*
 * Plain value type: a default sphere has radius 0, and no radius is checked.
 */
#pragma once
// Sphere as centre and radius.
#include "Runtime/Core/Math/Vector3.h"

struct Sphere
{
    Vector3f m_Center;
    float m_Radius = 0.0f;

    constexpr Sphere() = default;
    constexpr Sphere(const Vector3f& center, float radius) : m_Center(center), m_Radius(radius) {}
};
