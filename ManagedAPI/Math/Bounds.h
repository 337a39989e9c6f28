#pragma once
// VexelEngine.Bounds (an axis-aligned box as centre and extents, half the size) and VexelEngine.Ray
// (origin and a normalised direction). The box queries are the engine's, on copies passed by address.
#include <cstdint>

#include "ManagedAPI/Math/Vectors.h"

namespace VexelEngine
{
struct Ray
{
    Vector3 m_Origin;
    Vector3 m_Direction;

    constexpr Ray() = default;
    // A direction of length 0.00001 or less becomes zero.
    Ray(Vector3 origin, Vector3 direction) : m_Origin(origin), m_Direction(Vector3::Normalize(direction)) {}

    Vector3 GetDirection() const { return m_Direction; }

    zeptoc::Ref<zeptoc::String> ToString() const;
};

struct Bounds
{
    Vector3 m_Center;
    Vector3 m_Extents;

    constexpr Bounds() = default;
    Bounds(Vector3 center, Vector3 size) : m_Center(center), m_Extents(size * 0.5f) {}

    Vector3 GetCenter() const { return m_Center; }
    void SetCenter(Vector3 value) { m_Center = value; }
    Vector3 GetExtents() const { return m_Extents; }
    void SetExtents(Vector3 value) { m_Extents = value; }
    Vector3 GetSize() const { return m_Extents * 2.0f; }
    void SetSize(Vector3 value) { m_Extents = value * 0.5f; }
    Vector3 GetMin() const { return m_Center - m_Extents; }
    Vector3 GetMax() const { return m_Center + m_Extents; }

    void SetMinMax(Vector3 min, Vector3 max)
    {
        m_Extents = (max - min) * 0.5f;
        m_Center = min + m_Extents;
    }
    void SetMin(Vector3 value) { SetMinMax(value, GetMax()); }
    void SetMax(Vector3 value) { SetMinMax(GetMin(), value); }
    void EncapsulatePoint(Vector3 point)
    {
        SetMinMax(Vector3::ComponentMin(GetMin(), point), Vector3::ComponentMax(GetMax(), point));
    }
    void EncapsulateBounds(Bounds other)
    {
        EncapsulatePoint(other.m_Center - other.m_Extents);
        EncapsulatePoint(other.m_Center + other.m_Extents);
    }
    void Expand(float amount)
    {
        amount *= 0.5f;
        m_Extents = m_Extents + Vector3(amount, amount, amount);
    }
    void Expand(Vector3 amount) { m_Extents = m_Extents + amount * 0.5f; }

    // Touching boxes intersect; any NaN gives false.
    bool Intersects(Bounds other) const
    {
        const Vector3 min = GetMin(), max = GetMax();
        const Vector3 otherMin = other.GetMin(), otherMax = other.GetMax();
        return min.x <= otherMax.x && max.x >= otherMin.x && min.y <= otherMax.y && max.y >= otherMin.y &&
               min.z <= otherMax.z && max.z >= otherMin.z;
    }

    bool Contains(Vector3 point) const;
    float SqrDistance(Vector3 point) const;
    bool IntersectRay(Ray ray) const;
    // The entry distance (negative from inside the box); 0 when the ray misses.
    bool IntersectRay(Ray ray, float* distance) const;
    Vector3 ClosestPoint(Vector3 point) const;

    // The natives' entries, each value by address.
    static bool INTERNAL_CALL_Internal_Contains(Bounds* bounds, Vector3* point);
    static float INTERNAL_CALL_Internal_SqrDistance(Bounds* bounds, Vector3* point);
    static bool INTERNAL_CALL_Internal_IntersectRay(Ray* ray, Bounds* bounds, float* distance);
    static Vector3 INTERNAL_CALL_Internal_GetClosestPoint(Bounds* bounds, Vector3* point);

    static bool AlmostEqual(Bounds a, Bounds b)
    {
        return a.m_Center == b.m_Center && a.m_Extents == b.m_Extents;
    }

    int32_t GetHashCode() const { return m_Center.GetHashCode() ^ (m_Extents.GetHashCode() << 2); }
    bool Equals(zeptoc::Object* other) const;
    zeptoc::Ref<zeptoc::String> ToString() const;
    // Vector3::ToStringWithFormat applied to the centre and the extents.
    zeptoc::Ref<zeptoc::String> ToStringWithFormat(zeptoc::Ref<zeptoc::String> format) const;
};

inline bool operator==(Bounds a, Bounds b)
{
    return Bounds::AlmostEqual(a, b);
}
inline bool operator!=(Bounds a, Bounds b)
{
    return !Bounds::AlmostEqual(a, b);
}
} // namespace VexelEngine
