#pragma once
// Cloth: the vertices of a skinned mesh simulated as a kit cloth in the separate cloth scene. The
// class (183) is not registered in the player; code and tests make it, and the skinned renderer's
// update reaches it through the physics module.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/Component.h"

class CapsuleCollider;
class Mesh;
class SkinnedMeshRenderer;
class SphereCollider;
class Transform;

struct ClothConstrainCoefficients
{
    // 0 fixes the particle to its skinned position.
    float maxDistance;
    float collisionSphereDistance;
};

// Each valid collider of a pair is one collision sphere; two distinct valid ones also make a capsule.
struct ClothSphereColliderPair
{
    PPtr<SphereCollider> first;
    PPtr<SphereCollider> second;
};

class Cloth : public Component
{
public:
    static constexpr int32_t kClassID = 183;
    explicit Cloth(MemoryLabel label);
    ~Cloth() override;
    int32_t GetClassID() const override { return kClassID; }
    void Deactivate(int32_t operation) override;

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

    void Create();
    void Release();
    // Freshly skinned positions (and normals, or null) of the renderer's vertices, in the root bone's
    // frame; the read-back writes the simulated positions into the same buffer.
    void Update(Vector3f* positions, Vector3f* normals, int32_t vertexCount, int32_t stride);
    void ReadBack();

    // Out-of-range values are corrected after an error.
    void SetBendingStiffness(float value);
    void SetStretchingStiffness(float value);
    void SetUseTethers(bool value);
    void SetUseGravity(bool value);
    void SetDamping(float value);
    void SetInertiaScale(float value);
    void SetFriction(float value);
    void SetCollisionMassScale(float value);
    void SetUseContinuousCollision(bool value);
    void SetUseVirtualParticles(bool value);
    void SetSolverFrequency(uint32_t value);
    void SetSleepThreshold(float value);
    void SetBlend(float value) { m_Blend = value; }
    uint32_t GetSolverFrequency() const { return m_SolverFrequency; }
    float GetBendingStiffness() const { return m_BendingStiffness; }
    // One entry per particle; a mesh change resets them.
    dynamic_array<ClothConstrainCoefficients>& GetCoefficients() { return m_Coefficients; }
    void SetTeleport() { m_Teleport = true; }
    // The colliders the particles stay out of; the kit's shapes follow at once and at every update.
    void SetCapsuleColliders(const dynamic_array<PPtr<CapsuleCollider>>& colliders);
    void SetSphereColliders(const dynamic_array<ClothSphereColliderPair>& pairs);
    const dynamic_array<PPtr<CapsuleCollider>>& GetCapsuleColliders() const { return m_CapsuleColliders; }
    const dynamic_array<ClothSphereColliderPair>& GetSphereColliders() const { return m_SphereColliders; }

    PhysicsKit::Cloth* GetKitCloth() const { return m_Cloth; }
    uint32_t GetParticleCount() const { return (uint32_t)m_Particles.size(); }
    const dynamic_array<uint16_t>& GetVertexToParticle() const { return m_VertexToParticle; }
    const AABB& GetBounds() const { return m_Bounds; }

private:
    SkinnedMeshRenderer* GetRenderer() const;
    Transform* GetRootTransform() const;
    void ApplyProperties();
    void ComputeParticleNormals();
    void UpdateCollisionShapes();

    float m_BendingStiffness = 0.0f;
    float m_StretchingStiffness = 1.0f;
    bool m_UseTethers = true;
    bool m_UseGravity = true;
    float m_Damping = 0.0f;
    float m_InertiaScale = 1.0f;
    float m_Friction = 0.5f;
    float m_CollisionMassScale = 0.0f;
    bool m_UseContinuousCollision = false;
    bool m_UseVirtualParticles = false;
    uint32_t m_SolverFrequency = 120;
    float m_SleepThreshold = 0.1f;
    float m_Blend = 1.0f;
    dynamic_array<ClothConstrainCoefficients> m_Coefficients;
    dynamic_array<PPtr<CapsuleCollider>> m_CapsuleColliders;
    dynamic_array<ClothSphereColliderPair> m_SphereColliders;

    PhysicsKit::Cloth* m_Cloth = nullptr;
    PhysicsKit::ClothFabric* m_Fabric = nullptr;
    PhysicsKit::Scene* m_Scene = nullptr;
    int32_t m_MeshID = 0;
    uint32_t m_MeshVertexCount = 0;
    dynamic_array<Vector3f> m_Particles;
    dynamic_array<uint16_t> m_Triangles;
    dynamic_array<uint16_t> m_VertexToParticle;
    dynamic_array<Vector3f> m_ParticleNormals;
    Vector3f* m_OutputVertices = nullptr;
    Vector3f* m_OutputNormals = nullptr;
    int32_t m_OutputStride = 0;
    int32_t m_OutputCount = 0;
    bool m_Teleport = true;
    bool m_HasFixedParticles = false;
    AABB m_Bounds;
    Vector3f m_RootPosition;
};

// One frame's step of the cloth scene and the read-back of every cloth in it.
void StepClothScene(PhysicsKit::Scene& scene, float dt);
