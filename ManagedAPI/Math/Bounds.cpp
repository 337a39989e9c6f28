/*
 * Sends the box queries to the engine and does exact comparison and text output for boxes and rays
 * locally. A public query copies the box, passes addresses to its INTERNAL_CALL entry, and that
 * entry calls the native through CallInternal with the matching stub.
 */
#include "ManagedAPI/Math/Bounds.h"

#include "ManagedAPI/Math/ValueTypeBoxes.h"
#include "ManagedAPI/Math/ValueTypeInternalCalls.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
using zeptoc::Ref;

Ref<zeptoc::String> Ray::ToString() const
{
    return zeptoc::Format(zeptoc::NewString(u"Ray(origin {0}, direction {1})").Get(), m_Origin, m_Direction);
}

// The box and the point are copied into locals and passed by address.
bool Bounds::Contains(Vector3 point) const
{
    Bounds box = *this;
    return INTERNAL_CALL_Internal_Contains(&box, &point);
}

float Bounds::SqrDistance(Vector3 point) const
{
    // The copy is needed because this method is const while the entry takes a non-const pointer.
    Bounds box = *this;
    return INTERNAL_CALL_Internal_SqrDistance(&box, &point);
}

bool Bounds::IntersectRay(Ray ray) const
{
    // The engine call has a distance output, so the short overload supplies a local and discards
    // it.
    float distance = 0.0f;
    return IntersectRay(ray, &distance);
}

bool Bounds::IntersectRay(Ray ray, float* distance) const
{
    Bounds box = *this;
    // The ray goes before the box here, unlike the point queries, which pass the box first.
    return INTERNAL_CALL_Internal_IntersectRay(&ray, &box, distance);
}

Vector3 Bounds::ClosestPoint(Vector3 point) const
{
    Bounds box = *this;
    return INTERNAL_CALL_Internal_GetClosestPoint(&box, &point);
}

bool Bounds::INTERNAL_CALL_Internal_Contains(Bounds* bounds, Vector3* point)
{
    return CallInternal<&Natives::Bounds_Contains>(Stubs::BoundsContains, bounds, point);
}

float Bounds::INTERNAL_CALL_Internal_SqrDistance(Bounds* bounds, Vector3* point)
{
    return CallInternal<&Natives::Bounds_SqrDistance>(Stubs::BoundsSqrDistance, bounds, point);
}

bool Bounds::INTERNAL_CALL_Internal_IntersectRay(Ray* ray, Bounds* bounds, float* distance)
{
    return CallInternal<&Natives::Bounds_IntersectRay>(Stubs::BoundsIntersectRay, ray, bounds, distance);
}

Vector3 Bounds::INTERNAL_CALL_Internal_GetClosestPoint(Bounds* bounds, Vector3* point)
{
    return CallInternal<&Natives::Bounds_GetClosestPoint>(Stubs::BoundsGetClosestPoint, bounds, point);
}

bool Bounds::Equals(zeptoc::Object* other) const
{
    // A null result means that other holds no Bounds, which counts as unequal.
    const Bounds* o = UnboxedAs<Bounds>(other);
    if (o == nullptr)
        return false;
    const Vector3 c = o->m_Center, e = o->m_Extents;
    return FloatEqualsExact(m_Center.x, c.x) && FloatEqualsExact(m_Center.y, c.y) &&
           FloatEqualsExact(m_Center.z, c.z) && FloatEqualsExact(m_Extents.x, e.x) &&
           FloatEqualsExact(m_Extents.y, e.y) && FloatEqualsExact(m_Extents.z, e.z);
}

// Prints extents, not size: a box built with size (2, 4, 6) shows extents of 1, 2 and 3.
Ref<zeptoc::String> Bounds::ToString() const
{
    return zeptoc::Format(zeptoc::NewString(u"Bounds(centre {0}, extents {1})").Get(), m_Center, m_Extents);
}

Ref<zeptoc::String> Bounds::ToStringWithFormat(Ref<zeptoc::String> format) const
{
    // The format is applied to each vector first; the outer call only inserts the two finished
    // strings.
    return zeptoc::Format(zeptoc::NewString(u"Bounds(centre {0}, extents {1})").Get(),
                          m_Center.ToStringWithFormat(format), m_Extents.ToStringWithFormat(format));
}
} // namespace VexelEngine
