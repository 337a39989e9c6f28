#pragma once
// The rigid-body record (class 54): one dynamic kit actor carrying the colliders of its GameObject
// and of those below it. The class is not registered in the player, so no scene holds one; code
// (and the tests) make records and drive them through the same kit layer and step.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Math/Quaternion.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Objects/GameObject/Component.h"

class Rigidbody;
class Collider;

// Linked into the physics manager's interpolation list while the body interpolates.
struct InterpolationRecord
{
    InterpolationRecord* next = nullptr;
    InterpolationRecord* previous = nullptr;
    Vector3f previousPosition;
    Quaternionf previousRotation = Quaternionf::identity();
    Rigidbody* body = nullptr;
    int32_t teleported = 1;
};

class Rigidbody : public Component
{
public:
    static constexpr int32_t kClassID = 54;
    // Constraint bits.
    static constexpr int32_t kFreezePositionX = 2, kFreezePositionY = 4, kFreezePositionZ = 8;
    static constexpr int32_t kFreezeRotationX = 16, kFreezeRotationY = 32, kFreezeRotationZ = 64;
    static constexpr int32_t kFreezePosition = 14, kFreezeRotation = 112;

    explicit Rigidbody(MemoryLabel label);
    ~Rigidbody() override;
    int32_t GetClassID() const override { return kClassID; }
    void PostLoadAwake(int32_t awakeMode) override;
    void Deactivate(int32_t operation) override;
    void SetSupportedMessageMask(int32_t mask) override;

    void CreateActor(bool inScene);
    void ReleaseActor(bool reattach);
    PhysicsKit::RigidDynamic* GetActor() const { return m_Actor; }
    bool IsInScene() const { return m_InScene; }

    void SetMass(float mass);
    float GetMass() const { return m_Mass; }
    void SetDrag(float drag);
    void SetAngularDrag(float drag);
    void SetConstraints(int32_t constraints);
    int32_t GetConstraints() const { return m_Constraints; }
    void SetIsKinematic(bool kinematic);
    bool GetIsKinematic() const { return m_IsKinematic; }
    void SetUseGravity(bool useGravity);
    bool GetUseGravity() const { return m_UseGravity; }
    void SetCollisionDetectionMode(int32_t mode);
    int32_t GetCollisionDetectionMode() const { return m_CollisionDetectionMode; }
    void SetDetectCollisions(bool detect);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetCenterOfMass(const Vector3f& centre);
    void SetInertiaTensorRotation(const Quaternionf& rotation);
    void SetInertiaTensor(const Vector3f& inertia);
    bool GetAutomaticMassProperties() const { return m_AutomaticMass; }
    // Non-finite values are refused with an error.
    void SetVelocity(const Vector3f& velocity);
    void SetAngularVelocity(const Vector3f& velocity);
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetInterpolation(uint8_t mode);
    uint8_t GetInterpolation() const { return m_Interpolation; }

    Vector3f GetVelocity() const;
    Vector3f GetAngularVelocity() const;
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    Vector3f GetCenterOfMass() const;
    Vector3f GetInertiaTensor() const;
    bool IsSleeping() const;
    void WakeUp();

    void UpdateMassAndInertia();
    void ApplyConstraints();
    InterpolationRecord* GetInterpolationRecord() const { return m_InterpolationRecord; }
    int32_t GetStatusBits() const { return m_StatusBits; }
    void ClearStatusBit0() { m_StatusBits &= ~1; }
    void MarkTeleported();

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    void UpdateInterpolationRecord();
    void ForEachCollider(void (*function)(Collider&));

    PhysicsKit::RigidDynamic* m_Actor = nullptr;
    float m_Mass = 1.0f;
    float m_Drag = 0.0f;
    float m_AngularDrag = 0.05f;
    bool m_InScene = false;
    bool m_AutomaticMass = true;
    bool m_UseGravity = true;
    bool m_IsKinematic = false;
    int32_t m_Constraints = 0;
    int32_t m_CollisionDetectionMode = 0;
    int32_t m_AppliedCollisionDetectionMode = 0;
    bool m_DetectCollisions = true;
    bool m_AppliedDetectCollisions = true;
    uint8_t m_Interpolation = 0;
    int32_t m_StatusBits = 0;
    InterpolationRecord* m_InterpolationRecord = nullptr;
};

// Wakes a dynamic, non-kinematic actor that is in a scene; null is accepted.
void WakeUpIfPossible(PhysicsKit::RigidActor* actor);
