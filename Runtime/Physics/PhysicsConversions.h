/*
 * Copies vectors and quaternions component by component between the engine's math types and the
 * kit's, with no change of axes or units. The IsFinite tests fail on NaN or infinity in any
 * component, of position or rotation alike.
 */
#pragma once
// The engine's math types and the kit's.
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector3.h"

inline PhysicsKit::Vec3 ToKit(const Vector3f& v)
{
    return PhysicsKit::Vec3(v.x, v.y, v.z);
}
inline PhysicsKit::Quat ToKit(const Quaternionf& q)
{
    return PhysicsKit::Quat(q.x, q.y, q.z, q.w);
}
inline Vector3f FromKit(const PhysicsKit::Vec3& v)
{
    return Vector3f(v.x, v.y, v.z);
}
inline Quaternionf FromKit(const PhysicsKit::Quat& q)
{
    return Quaternionf(q.x, q.y, q.z, q.w);
}
inline bool IsFinite(const Vector3f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFinite(const PhysicsKit::Transform& t)
{
    return t.p.isFinite() && t.q.isFinite();
}
