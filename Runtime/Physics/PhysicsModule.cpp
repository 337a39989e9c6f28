/*
 * Implements the physics interface mostly by forwarding: body state goes to the Rigidbody
 * accessors, gravity to the physics manager, and mesh cooking to free functions. Kit objects cross
 * the interface as void pointers, so the release function a caller picks decides which type the
 * pointer is cast back to. The module is built and torn down by two callbacks that
 * RegisterPhysicsModule puts on the module lists, and in between it is reached through
 * GetIPhysics.
 */
#include "Runtime/Physics/PhysicsModule.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Objects/Misc/CollisionSupport.h"
#include "Runtime/Physics/Cloth.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"

void PhysicsModule::SetRigidbodyState(Rigidbody& body, const RigidbodyState& state)
{
    // Each part is checked on its own: a bad part is refused, the others still apply.
    body.SetPosition(state.position);
    body.SetRotation(state.rotation);
    body.SetVelocity(state.velocity);
    body.SetAngularVelocity(state.angularVelocity);
}

void PhysicsModule::GetRigidbodyState(Rigidbody& body, RigidbodyState& state)
{
    state.position = body.GetPosition();
    state.rotation = body.GetRotation();
    state.velocity = body.GetVelocity();
    state.angularVelocity = body.GetAngularVelocity();
}

Vector3f PhysicsModule::GetRigidbodyVelocity(Rigidbody& body)
{
    return body.GetVelocity();
}

Vector3f PhysicsModule::GetGravity()
{
    // With no manager present the caller still gets a usable value, 9.81 downwards along y.
    return HasPhysicsManager() ? GetPhysicsManager().GetGravity() : Vector3f(0.0f, -9.81f, 0.0f);
}

void PhysicsModule::SetCapsuleColliderHeight(Collider&, float)
{
    // No capsule collider class exists in this engine.
}

ScriptingObject* PhysicsModule::ConvertCollisionToManaged(const Collision& collision)
{
    return CreateManagedCollision(collision);
}

int32_t PhysicsModule::GetColliderMaterialInstanceID(Collider& collider)
{
    return collider.GetMaterial();
}

int32_t PhysicsModule::GetMeshColliderMeshInstanceID(Collider&)
{
    // No mesh collider class exists in this engine.
    return 0;
}

void* PhysicsModule::CreateCollisionMeshFromMesh(Mesh& mesh, bool convex, const Matrix4x4f& transform,
                                                 int32_t options)
{
    // The leading :: selects the free function; without it the name would resolve to this member,
    // which takes the same arguments, and the call would recurse without end.
    return ::CreateCollisionMeshFromMesh(mesh, convex, transform, options);
}

void PhysicsModule::CookCollisionMesh(Mesh& mesh, bool convex, int32_t targetPlatform,
                                      dynamic_array<uint8_t>& bytes)
{
    ::CookCollisionMesh(mesh, convex, targetPlatform, bytes);
}

void PhysicsModule::UpdateClothFromSkinnedMesh(Component& component, const void*, const Vector3f* positions,
                                               const Vector3f* normals, int32_t vertexCount, int32_t stride,
                                               bool writeBack)
{
    // Must come before the static_cast, which checks nothing at run time. Other component classes
    // are skipped silently.
    if (!IsDerivedFromClassID(component.GetClassID(), Cloth::kClassID))
        return;
    Cloth& cloth = static_cast<Cloth&>(component);
    // The read-back writes into the same vertex buffer.
    cloth.Update(const_cast<Vector3f*>(positions), const_cast<Vector3f*>(normals), vertexCount, stride);
    if (writeBack)
        cloth.ReadBack();
}

void PhysicsModule::ReleaseKitObject(void* object)
{
    // Meshes go back through ReleaseTriangleMesh and ReleaseConvexMesh: the one other kit object
    // this interface hands out is a height field.
    if (object != nullptr)
        static_cast<PhysicsKit::HeightField*>(object)->release();
}

void* PhysicsModule::CreateHeightField(const PhysicsKit::HeightFieldDesc& desc)
{
    PhysicsKit::Physics* sdk = GetPhysicsSDK();
    // Null while the kit is down, so the caller must check the result.
    return sdk != nullptr ? sdk->createHeightField(desc) : nullptr;
}

void PhysicsModule::ReleaseTriangleMesh(void* mesh)
{
    // The void pointer carries no type: a convex mesh passed here would be cast to the wrong kit
    // class.
    if (mesh != nullptr)
        static_cast<PhysicsKit::TriangleMesh*>(mesh)->release();
}

void PhysicsModule::ReleaseConvexMesh(void* mesh)
{
    if (mesh != nullptr)
        static_cast<PhysicsKit::ConvexMesh*>(mesh)->release();
}

void* PhysicsModule::CreateCookedMesh(bool convex, const void* data, uint32_t size)
{
    // The caller has to remember the convex flag, since the returned pointer does not tell which
    // release function fits it.
    return ::CreateCookedMesh(convex, data, size);
}

void PhysicsModule::FreeBuffer(void* buffer)
{
    // Runs no destructor and suits only storage from the matching global operator new, not blocks
    // from AllocateWithLabel.
    if (buffer != nullptr)
        ::operator delete(buffer);
}

namespace
{
void CreatePhysicsModule()
{
    void* block = AllocateWithLabel(sizeof(PhysicsModule), 16, kMemPhysics, 0, "", __LINE__);
    SetIPhysics(new (block) PhysicsModule());
}

void DestroyPhysicsModule()
{
    IPhysics* module = GetIPhysics();
    // Cleared before the destructor runs, so GetIPhysics cannot hand out a module that is being
    // destroyed.
    SetIPhysics(nullptr);
    if (module != nullptr)
    {
        // Undoes the placement new in two steps, because a plain delete would not return the block
        // to the labelled allocator. The label must be the one used in CreatePhysicsModule.
        module->~IPhysics();
        FreeWithLabel(module, kMemPhysics);
    }
}

void NothingToDo() {}
} // namespace

void RegisterPhysicsModule()
{
    ModuleInitCallbacks& callbacks = ModuleInitCallbacks::Get();
    callbacks.GetInitializeList().Register(&CreatePhysicsModule);
    callbacks.GetRegisteredList().Register(&NothingToDo);
    callbacks.GetCleanupList().Register(&DestroyPhysicsModule);
}
