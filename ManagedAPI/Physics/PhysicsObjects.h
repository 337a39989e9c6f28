#pragma once
// The physics wrappers of "VexelEngine.dll": Collider and BoxCollider, the hit record of the collider
// ray test, and the Collision and ContactPoint records that the collision messages carry.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Array.h"

namespace VexelEngine
{
struct Collider;

// Filled by the collider ray test; the collider field is null unless it hit. Its layout is the
// native hit's (48 bytes) with the managed wrapper in the collider slot.
struct RaycastHit
{
    Vector3 m_Point;
    Vector3 m_Normal;
    int32_t m_FaceID;
    float m_Distance;
    Vector2 m_UV;
    Ref<Collider> m_Collider;

    Vector3 GetPoint() const { return m_Point; }
    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
    int32_t get_triangleIndex() const { return m_FaceID; }
    float get_distance() const { return m_Distance; }
    Ref<Collider> get_collider() const { return m_Collider; }
};
static_assert(sizeof(RaycastHit) == 48, "RaycastHit matches the native hit record");

struct Collider : Component
{
    bool Raycast(Ray ray, RaycastHit* hitInfo, float maxDistance);
    static bool INTERNAL_CALL_Internal_Raycast(Collider* self, Ray* ray, RaycastHit* hitInfo,
                                               float maxDistance);
};

struct BoxCollider : Collider
{
};

// One contact of a collision, seen from the receiving side.
struct ContactPoint
{
    Vector3 m_Point;
    Vector3 m_Normal;
    int32_t m_ThisColliderInstanceID;
    int32_t m_OtherColliderInstanceID;

    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
};
static_assert(sizeof(ContactPoint) == 32, "ContactPoint matches the native contact view");

// What OnCollisionEnter, Stay and Exit receive: the other side's rigid body (null when it has none)
// and collider, the relative velocity and the contacts.
struct Collision : zeptoc::Object
{
    uint64_t m_PassThrough64;
    int32_t m_PassThrough32;
    Vector3 m_RelativeVelocity;
    Ref<Component> m_Rigidbody;
    Ref<Collider> m_Collider;
    Ref<zeptoc::TypedArray<ContactPoint>> m_Contacts;

    Vector3 get_relativeVelocity() { return m_RelativeVelocity; }
    Ref<Component> get_rigidbody() { return m_Rigidbody; }
    Ref<Collider> get_collider() { return m_Collider; }
    Ref<zeptoc::TypedArray<ContactPoint>> get_contacts() { return m_Contacts; }
};

void RegisterPhysicsObjectClasses(zeptoc::Image* image);
// The natives of the classes above and the factory that makes the managed Collision for messages.
void RegisterPhysicsInternalCalls();
void InstallManagedCollisionFactory();
} // namespace VexelEngine
