/*
 * Declares an implementation of the physics interface that adds no data members, so the state it
 * works on lives in the objects passed in or in the physics manager. Meshes and height fields are
 * created and released through it as void pointers, which leaves callers to pair each creation
 * with the right release. RegisterPhysicsModule has to run before the module initialize list does,
 * or the object is never created.
 */
#pragma once
// The physics module: the one object the rest of the engine reaches physics through (IPhysics).
#include "Runtime/Core/Misc/ModuleInterfaces.h"

class PhysicsModule : public IPhysics
{
public:
    void SetRigidbodyState(Rigidbody& body, const RigidbodyState& state) override;
    void GetRigidbodyState(Rigidbody& body, RigidbodyState& state) override;
    Vector3f GetRigidbodyVelocity(Rigidbody& body) override;
    Vector3f GetGravity() override;
    void SetCapsuleColliderHeight(Collider& capsule, float height) override;
    ScriptingObject* ConvertCollisionToManaged(const Collision& collision) override;
    int32_t GetColliderMaterialInstanceID(Collider& collider) override;
    int32_t GetMeshColliderMeshInstanceID(Collider& collider) override;
    void* CreateCollisionMeshFromMesh(Mesh& mesh, bool convex, const Matrix4x4f& transform,
                                      int32_t options) override;
    void CookCollisionMesh(Mesh& mesh, bool convex, int32_t targetPlatform,
                           dynamic_array<uint8_t>& bytes) override;
    // Positions and normals are const here, yet their buffer is written to when writeBack is true.
    void UpdateClothFromSkinnedMesh(Component& cloth, const void* vertexData, const Vector3f* positions,
                                    const Vector3f* normals, int32_t vertexCount, int32_t stride,
                                    bool writeBack) override;
    void ReleaseKitObject(void* object) override;
    void* CreateHeightField(const PhysicsKit::HeightFieldDesc& desc) override;
    void ReleaseTriangleMesh(void* mesh) override;
    void ReleaseConvexMesh(void* mesh) override;
    void* CreateCookedMesh(bool convex, const void* data, uint32_t size) override;
    void FreeBuffer(void* buffer) override;
};

// Appends the module's creation and destruction to the module callback lists.
void RegisterPhysicsModule();
