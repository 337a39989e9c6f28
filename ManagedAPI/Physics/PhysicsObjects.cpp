/*
 * Sends the collider ray test from the managed wrapper to its native function, and describes the
 * physics types to the runtime. Raycast hands its arguments to INTERNAL_CALL_Internal_Raycast,
 * which goes through the stub to the function that PhysicsBindings.cpp registers under the same
 * name. The classes registered here are also the ones the collision factory compares against
 * before it makes a Collision.
 */
#include "ManagedAPI/Physics/PhysicsObjects.h"

namespace VexelEngine
{
namespace
{
// The & parameters are passed as pointers, and the collider itself is listed first because the
// managed method is static.
InternalCallStub sColliderRaycast("VexelEngine.Collider::INTERNAL_CALL_Internal_Raycast(VexelEngine.Collider,"
                                  "VexelEngine.Ray&,VexelEngine.RaycastHit&,System.Single)");
} // namespace

// The native function takes the ray by address, so it gets a stack copy that lives until the call
// returns. It writes to hitInfo at once, hit or miss, so hitInfo must not be null.
bool Collider::Raycast(Ray ray, RaycastHit* hitInfo, float maxDistance)
{
    Ray local = ray;
    return INTERNAL_CALL_Internal_Raycast(this, &local, hitInfo, maxDistance);
}

bool Collider::INTERNAL_CALL_Internal_Raycast(Collider* self, Ray* ray, RaycastHit* hitInfo,
                                              float maxDistance)
{
    return CallInternal<bool>(sColliderRaycast, static_cast<zeptoc::Object*>(self), ray, hitInfo,
                              maxDistance);
}

// Component must be registered before this runs, as it is the parent given to Collider.
void RegisterPhysicsObjectClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    ClassBuilder<RaycastHit> hit(image, ns, "RaycastHit");
    ClassBuilder<ContactPoint> contact(image, ns, "ContactPoint");
    ClassBuilder<Collider, Component> collider(image, ns, "Collider");
    // Follows Collider, its parent; it adds no members, so it needs no further description below.
    ClassBuilder<BoxCollider, Collider> box(image, ns, "BoxCollider");
    ClassBuilder<Collision> collision(image, ns, "Collision");

    // All five classes exist by now, so a field such as m_Collider can refer to a class created
    // after RaycastHit.
    hit.Field("m_Point", &RaycastHit::m_Point, zeptoc::kFieldPrivate)
        .Field("m_Normal", &RaycastHit::m_Normal, zeptoc::kFieldPrivate)
        .Field("m_FaceID", &RaycastHit::m_FaceID, zeptoc::kFieldPrivate)
        .Field("m_Distance", &RaycastHit::m_Distance, zeptoc::kFieldPrivate)
        .Field("m_UV", &RaycastHit::m_UV, zeptoc::kFieldPrivate)
        .Field("m_Collider", &RaycastHit::m_Collider, zeptoc::kFieldPrivate)
        .Method<&RaycastHit::GetPoint>("GetPoint")
        .Method<&RaycastHit::get_point>("get_point")
        .Method<&RaycastHit::get_normal>("get_normal")
        .Method<&RaycastHit::get_triangleIndex>("get_triangleIndex")
        .Method<&RaycastHit::get_distance>("get_distance")
        .Method<&RaycastHit::get_collider>("get_collider");
    contact.Field("m_Point", &ContactPoint::m_Point, zeptoc::kFieldPrivate)
        .Field("m_Normal", &ContactPoint::m_Normal, zeptoc::kFieldPrivate)
        .Field("m_ThisColliderInstanceID", &ContactPoint::m_ThisColliderInstanceID, zeptoc::kFieldPrivate)
        .Field("m_OtherColliderInstanceID", &ContactPoint::m_OtherColliderInstanceID, zeptoc::kFieldPrivate)
        .Method<&ContactPoint::get_point>("get_point")
        .Method<&ContactPoint::get_normal>("get_normal");
    collider.Method<&Collider::Raycast>("Raycast").Method<&Collider::INTERNAL_CALL_Internal_Raycast>(
        "INTERNAL_CALL_Internal_Raycast");
    // The two pass-through values are registered as fields without a getter, as are the instance
    // IDs of ContactPoint.
    collision.Field("m_PassThrough64", &Collision::m_PassThrough64, zeptoc::kFieldPrivate)
        .Field("m_PassThrough32", &Collision::m_PassThrough32, zeptoc::kFieldPrivate)
        .Field("m_RelativeVelocity", &Collision::m_RelativeVelocity, zeptoc::kFieldPrivate)
        .Field("m_Rigidbody", &Collision::m_Rigidbody, zeptoc::kFieldPrivate)
        .Field("m_Collider", &Collision::m_Collider, zeptoc::kFieldPrivate)
        .Field("m_Contacts", &Collision::m_Contacts, zeptoc::kFieldPrivate)
        .Method<&Collision::get_relativeVelocity>("get_relativeVelocity")
        .Method<&Collision::get_rigidbody>("get_rigidbody")
        .Method<&Collision::get_collider>("get_collider")
        .Method<&Collision::get_contacts>("get_contacts");
}

} // namespace VexelEngine
