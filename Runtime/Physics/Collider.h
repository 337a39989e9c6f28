#pragma once
// Colliders: the component that gives its GameObject one kit shape while it is enabled and active
// in the hierarchy (class 56, abstract), and its box form (class 65). Without a rigid body above it
// the shape sits on a static kit actor of its own at the collider's world pose.
#include <cstdint>

#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Ray.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class Rigidbody;
class Transform;

class Collider : public Component
{
public:
    static constexpr int32_t kClassID = ClassID::Collider;
    static constexpr int16_t kSerializedVersion = 1;
    // Change-mask bits of OnTransformChanged.
    static constexpr int32_t kParentChanged = 0x20;
    static constexpr int32_t kScaleChanged = 8;
    static constexpr int32_t kChangedByCollider = (int32_t)0x80000000u;

    explicit Collider(MemoryLabel label);
    ~Collider() override;
    int32_t GetClassID() const override { return kClassID; }
    void PostLoadAwake(int32_t awakeMode) override;
    void SetSupportedMessageMask(int32_t mask) override;
    void Deactivate(int32_t operation) override;

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    virtual bool SupportsMaterial() const { return true; }
    virtual bool SupportsIsTrigger() const { return true; }
    // Makes the shape (removing one first); a rigid body to ignore is skipped when looking for one.
    virtual void Create(const Rigidbody* ignore) = 0;
    virtual void ScaleChanged() = 0;
    // Shape to world without scale.
    virtual PhysicsKit::Transform GetShapeToWorld() const;
    virtual void TransformChanged(int32_t changeMask);
    virtual void FetchPoseFromTransform();

    void SetEnabled(bool enabled);
    bool GetEnabled() const { return m_Enabled; }
    void SetIsTrigger(bool trigger);
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetMaterial(PPtr<PhysicMaterial> material);
    int32_t GetMaterial() const { return m_Material.GetInstanceID(); }
    void SetContactOffset(float offset);
    float GetContactOffset() const { return m_ContactOffset; }

    PhysicsKit::Shape* GetShape() const { return m_Shape; }
    // The rigid body whose actor carries the shape; null without a shape or on a static actor.
    Rigidbody* GetRigidbody() const;
    Rigidbody* FindAttachedRigidbody(const Rigidbody* ignore) const;
    AABB GetBounds() const;
    // The ray against this collider's shape alone; false without a shape or from inside it.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;
    bool IgnoresCollider(const Collider* other) const;
    void UpdateRigidbodyMass();

    void Cleanup();
    void Recreate();
    void CreateIfNeeded();
    void ForceRecreate();
    void OnLayerChanged();

    static void RegisterClass();
    static void InitializeClass();
    static void RegisterClassCallbacksEntry();

protected:
    // Makes the shape on the body's actor or on a new static actor.
    void CreateWithRigidbody(const PhysicsKit::Geometry& geometry, const Rigidbody* ignore);
    PhysicsKit::Shape* CreateShape(const PhysicsKit::Geometry& geometry, PhysicsKit::RigidActor& actor,
                                   int32_t collisionDetectionMode, bool detectionDisabled);
    bool CalculateRelativePose(const Transform& bodyTransform, PhysicsKit::Transform& pose) const;
    void UpdateShapeFlags();
    // The shape's world pose: its actor's pose composed with its local pose.
    PhysicsKit::Transform GetShapeWorldPose() const;
    // After a Transform change: new scale, then the static actor's pose or the pose on the body.
    void FollowTransformChange(int32_t changeMask);

    PPtr<PhysicMaterial> m_Material;
    PhysicsKit::Shape* m_Shape = nullptr;
    bool m_IsTrigger = false;
    bool m_Enabled = true;
    dynamic_array<Collider*> m_IgnoredColliders;
    float m_ContactOffset = 0.0f;
};

class BoxCollider : public Collider
{
public:
    static constexpr int32_t kClassID = ClassID::BoxCollider;
    static constexpr int16_t kSerializedVersion = 2;

    explicit BoxCollider(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    void PostLoadAwake(int32_t awakeMode) override;
    void Reset() override;
    void ResetFromContext() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override;
    PhysicsKit::Transform GetShapeToWorld() const override;
    void TransformChanged(int32_t changeMask) override;
    void FetchPoseFromTransform() override;

    // Non-finite values are refused with an error; the box keeps its last valid state.
    void SetSize(const Vector3f& size);
    const Vector3f& GetSize() const { return m_Size; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetCenter() const { return m_Center; }
    Vector3f GetHalfExtents(const Vector3f& scale) const;

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    Vector3f m_Size;
    Vector3f m_Center;
};

// The sphere and capsule forms. The player registers neither class; the cloth's collider lists name
// them, and code (the test player's scripts) makes them.
class SphereCollider : public Collider
{
public:
    static constexpr int32_t kClassID = 135;

    explicit SphereCollider(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    void Reset() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override;
    PhysicsKit::Transform GetShapeToWorld() const override;
    void TransformChanged(int32_t changeMask) override;

    // Non-finite values are refused with an error.
    void SetRadius(float radius);
    float GetRadius() const { return m_Radius; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetCenter() const { return m_Center; }
    // max(|radius x the largest |world scale||, 1e-5).
    float GetWorldRadius() const;
    Vector3f GetWorldCenter() const;

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    float m_Radius = 0.5f;
    Vector3f m_Center;
};

class CapsuleCollider : public Collider
{
public:
    static constexpr int32_t kClassID = 136;

    explicit CapsuleCollider(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    void Reset() override;

    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    void Create(const Rigidbody* ignore) override;
    void ScaleChanged() override;
    PhysicsKit::Transform GetShapeToWorld() const override;
    void TransformChanged(int32_t changeMask) override;

    void SetRadius(float radius);
    float GetRadius() const { return m_Radius; }
    void SetHeight(float height);
    float GetHeight() const { return m_Height; }
    // 0 X, 1 Y, 2 Z; other values are refused.
    void SetDirection(int32_t direction);
    int32_t GetDirection() const { return m_Direction; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetCenter() const { return m_Center; }
    // The world centres of the two end spheres, half the cylinder length either side of the centre.
    void GetWorldEnds(Vector3f& first, Vector3f& second) const;
    float GetWorldRadius() const;

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);

private:
    float m_Radius = 0.5f;
    float m_Height = 2.0f;
    int32_t m_Direction = 1;
    Vector3f m_Center;
};

// Capsule shape operations for a capsule record (radius, height, direction 0 X, 1 Y, 2 Z).
struct CapsuleDimensions
{
    float radius;
    float length;
};
CapsuleDimensions CapsuleColliderGetDimensions(const Transform& transform, float radius, float height,
                                               int32_t direction, const Vector3f& scale);
Quaternionf CapsuleColliderAxisRotation(int32_t direction);

// Reports the message and logs; true when every value is finite.
bool CheckColliderValuesFinite(const Collider& collider, const float* values, int32_t count);

template <class TransferFunction> void Collider::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    if (SupportsMaterial())
        transfer.Transfer(m_Material, "m_Material", 2048);
    if (SupportsIsTrigger())
        transfer.Transfer(m_IsTrigger, "m_IsTrigger", 2048);
    transfer.Transfer(m_Enabled, "m_Enabled", 257);
    transfer.Align();
}

template <class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Align();
    Vector3f size = m_Size;
    Vector3f center = m_Center;
    bool fromExtents = false;
    if constexpr (TransferFunction::IsReading())
    {
        // Older data keeps half sizes.
        if (transfer.IsStoredVersionAtMost(1))
        {
            transfer.Transfer(size, "m_Extents", 2048);
            fromExtents = true;
        }
    }
    if (!fromExtents)
        transfer.Transfer(size, "m_Size", 2048);
    transfer.Transfer(center, "m_Center");
    if constexpr (TransferFunction::IsReading())
    {
        if (fromExtents)
            size = size * 2.0f;
        const float values[6] = {size.x, size.y, size.z, center.x, center.y, center.z};
        if (CheckColliderValuesFinite(*this, values, 6))
        {
            m_Size = size;
            m_Center = center;
        }
    }
}

template <class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
    float radius = m_Radius;
    Vector3f center = m_Center;
    transfer.Transfer(radius, "m_Radius", 2048);
    transfer.Transfer(center, "m_Center");
    if constexpr (TransferFunction::IsReading())
    {
        const float values[4] = {radius, center.x, center.y, center.z};
        if (CheckColliderValuesFinite(*this, values, 4))
        {
            m_Radius = radius;
            m_Center = center;
        }
    }
}

template <class TransferFunction> void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
    float radius = m_Radius, height = m_Height;
    int32_t direction = m_Direction;
    Vector3f center = m_Center;
    transfer.Transfer(radius, "m_Radius", 2048);
    transfer.Transfer(height, "m_Height", 2048);
    transfer.Transfer(direction, "m_Direction", 2048);
    transfer.Transfer(center, "m_Center");
    if constexpr (TransferFunction::IsReading())
    {
        const float values[5] = {radius, height, center.x, center.y, center.z};
        if (CheckColliderValuesFinite(*this, values, 5))
        {
            m_Radius = radius;
            m_Height = height;
            m_Center = center;
        }
        if (direction >= 0 && direction <= 2)
            m_Direction = direction;
    }
}
