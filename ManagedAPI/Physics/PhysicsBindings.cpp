// The native side of the physics wrappers: the collider ray test, and the managed Collision that
// the collision messages carry, made from the receiving side's view of the native record.
#include <cstring>

#include "ManagedAPI/Physics/PhysicsObjects.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Objects/Misc/CollisionSupport.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace VexelEngine
{
namespace
{
// Turns a native object into its managed wrapper. The leading :: matters here: ::Object, ::Ray,
// ::RaycastHit and ::Collider are the engine's native types, while the same names without it are
// the wrappers of this namespace.
zeptoc::Object* WrapperOf(::Object* object)
{
    return ToManaged(Scripting::GetManagedWrapper(object));
}

// Serves Collider::Raycast. A null self, or a wrapper with no native object behind it, raises
// before the ray is read; a miss returns false and leaves the fields of hitInfo other than the
// collider as the caller had them.
bool ColliderRaycast(zeptoc::Object* self, Ray* ray, RaycastHit* hitInfo, float maxDistance)
{
    // Cleared before anything can fail, so a reused record doesn't keep the collider of an earlier
    // hit.
    hitInfo->m_Collider = nullptr;
    void* native = self != nullptr ? Scripting::GetCachedNativePointer(ToScripting(self)) : nullptr;
    if (native == nullptr)
        Scripting::RaiseNullExceptionForObject(ToScripting(self));
    // The cached pointer is a void*, so it goes through ::Object first; a direct cast to
    // ::Collider would skip any base class offset.
    const ::Collider& collider = *static_cast<::Collider*>(static_cast<::Object*>(native));
    const ::Ray nativeRay(Vector3f(ray->m_Origin.x, ray->m_Origin.y, ray->m_Origin.z),
                          Vector3f(ray->m_Direction.x, ray->m_Direction.y, ray->m_Direction.z));
    ::RaycastHit hit = {};
    if (!collider.Raycast(nativeRay, hit, maxDistance))
        return false;
    hitInfo->m_Point = Vector3(hit.point.x, hit.point.y, hit.point.z);
    hitInfo->m_Normal = Vector3(hit.normal.x, hit.normal.y, hit.normal.z);
    hitInfo->m_FaceID = (int32_t)hit.faceID;
    hitInfo->m_Distance = hit.distance;
    hitInfo->m_UV = Vector2(hit.barycentric.x, hit.barycentric.y);
    // The ray is tested against this one collider, so self is already the wrapper to report.
    hitInfo->m_Collider = Ref<VexelEngine::Collider>(static_cast<VexelEngine::Collider*>(self));
    return true;
}

// Picks one class through a pointer to member, and gives null while there is no common class set.
ScriptingClassPtr CommonClass(ScriptingClassPtr WellKnownManagedClasses::*member)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    return common != nullptr ? common->*member : nullptr;
}

ScriptingObjectPtr MakeManagedCollision(const CollisionView& view)
{
    const ScriptingClassPtr collisionClass = CommonClass(&WellKnownManagedClasses::m_Collision);
    const ScriptingClassPtr contactClass = CommonClass(&WellKnownManagedClasses::m_ContactPoint);
    // Without the runtime's classes (stopped, or a library without them) no message gets one.
    if (collisionClass != zeptoc::ClassOf<Collision>::s_Class ||
        contactClass != zeptoc::ClassOf<ContactPoint>::s_Class)
        return nullptr;
    // Both allocations can throw; the catch below turns a managed exception into a null result for
    // the native caller.
    try
    {
        Ref<Collision> collision = zeptoc::StaticRefCast<Collision>(zeptoc::NewObject(collisionClass));
        Ref<zeptoc::TypedArray<ContactPoint>> contacts =
            zeptoc::StaticRefCast<zeptoc::TypedArray<ContactPoint>>(
                zeptoc::NewArray(contactClass, (int64_t)view.contacts.size()));
        // ContactPoint holds no references, so its records can be written straight into the
        // array's storage. With no contacts the array has length 0 and the loop doesn't run.
        ContactPoint* out = contacts->Data();
        for (size_t i = 0; i < view.contacts.size(); ++i)
        {
            const CollisionContactPoint& in = view.contacts[i];
            out[i].m_Point = Vector3(in.point.x, in.point.y, in.point.z);
            out[i].m_Normal = Vector3(in.normal.x, in.normal.y, in.normal.z);
            out[i].m_ThisColliderInstanceID = in.thisColliderInstanceID;
            out[i].m_OtherColliderInstanceID = in.otherColliderInstanceID;
        }
        collision->m_PassThrough64 = view.passThrough64;
        collision->m_PassThrough32 = view.passThrough32;
        collision->m_RelativeVelocity =
            Vector3(view.relativeVelocity.x, view.relativeVelocity.y, view.relativeVelocity.z);
        collision->m_Rigidbody = Ref<Component>(static_cast<Component*>(WrapperOf(view.first)));
        // Unlike view.first, which is cast to Component untested, this wrapper is checked, and
        // m_Collider stays null if it is no Collider.
        zeptoc::Object* collider = WrapperOf(view.second);
        if (zeptoc::IsInstanceOf(collider, zeptoc::ClassOf<VexelEngine::Collider>::s_Class))
            collision->m_Collider = Ref<VexelEngine::Collider>(static_cast<VexelEngine::Collider*>(collider));
        collision->m_Contacts = std::move(contacts);
        // The caller gets a bare pointer, so the reference is moved into KeepTransient instead of
        // being dropped on return.
        return ToScripting(zeptoc::KeepTransient(Ref<zeptoc::Object>(std::move(collision))));
    }
    catch (zeptoc::ManagedException&)
    {
        return nullptr;
    }
}
} // namespace

void RegisterPhysicsInternalCalls()
{
    // Registered without a parameter list, while the stub in PhysicsObjects.cpp spells one out;
    // class and method name have to agree in both.
    RegisterInternalCall("VexelEngine.Collider::INTERNAL_CALL_Internal_Raycast", &ColliderRaycast);
}

void InstallManagedCollisionFactory()
{
    SetManagedCollisionFactory(&MakeManagedCollision);
}
} // namespace VexelEngine
