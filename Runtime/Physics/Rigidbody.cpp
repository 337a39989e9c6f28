/*
 * Ties a component to one dynamic physics actor and keeps the two in step. Mass, drag,
 * constraints, gravity and the kinematic flag live in fields, so they survive without an actor and
 * are pushed to a new one; velocity, pose and centre of mass live on the actor only. Waking on an
 * active object creates the actor and deactivation releases it, cleaning up the colliders whose
 * shapes sit on it. Setters that affect mass or constraints funnel into UpdateMassAndInertia,
 * which recomputes the tensor and then lets ApplyConstraints zero the frozen axes. The
 * interpolation record follows the actor's life and is linked in the physics manager while it
 * exists.
 */
#include "Runtime/Physics/Rigidbody.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"

namespace
{
// Callers test this before they test for an actor, so a bad value is reported even when there is
// no actor to receive it. A false result means the caller must return without writing anything.
bool CheckFinite(const Rigidbody& body, const Vector3f& v, const char* what)
{
    if (IsFinite(v))
        return true;
    ErrorStringObject(FormatString("%s assign attempt for '%s' is not valid. Input is { %f, %f, %f }.", what,
                                   body.GetName(), (double)v.x, (double)v.y, (double)v.z)
                          .c_str(),
                      body.GetInstanceID());
    return false;
}

// Takes the X bit and derives Y and Z by shifting, so one function serves both the position bits
// (from 2) and the rotation bits (from 16). With constraints 10 and xBit 2, bits 2 and 8 are set
// and 4 is not, so (3, 4, 5) becomes (0, 4, 0).
Vector3f Frozen(Vector3f v, int32_t constraints, int32_t xBit)
{
    if ((constraints & xBit) != 0)
        v.x = 0.0f;
    if ((constraints & (xBit << 1)) != 0)
        v.y = 0.0f;
    if ((constraints & (xBit << 2)) != 0)
        v.z = 0.0f;
    return v;
}

// The colliders whose shapes sit on the actor.
int32_t CollectColliders(PhysicsKit::RigidActor& actor, Collider** out, int32_t capacity)
{
    PhysicsKit::Shape* shapes[64];
    // At most 64 shapes are looked at. Shapes without userData are skipped, so the result can be
    // smaller than the shape count.
    const uint32_t count = actor.getShapes(shapes, 64);
    int32_t written = 0;
    for (uint32_t i = 0; i < count && written < capacity; ++i)
    {
        if (Collider* collider = static_cast<Collider*>(shapes[i]->userData))
            out[written++] = collider;
    }
    return written;
}
} // namespace

void WakeUpIfPossible(PhysicsKit::RigidActor* actor)
{
    if (actor == nullptr || actor->getScene() == nullptr)
        return;
    PhysicsKit::RigidDynamic* dynamic = actor->isRigidDynamic();
    if (dynamic != nullptr && (dynamic->getRigidBodyFlags() & PhysicsKit::RigidBodyFlag::eKINEMATIC) == 0)
        dynamic->wakeUp();
}

Rigidbody::Rigidbody(MemoryLabel label) : Component(label) {}

Rigidbody::~Rigidbody()
{
    // The actor can only be released while the SDK exists. If the SDK is already gone,
    // ReleaseActor is skipped and the record is freed below without being unlinked; otherwise
    // ReleaseActor has already cleared it.
    if (GetPhysicsSDK() != nullptr)
        ReleaseActor(false);
    VexelDelete(m_InterpolationRecord, kMemPhysics);
}

void Rigidbody::RegisterClass()
{
    // The parent has to be known first, because its class ID is passed as the base in the
    // registration below.
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    RegisterClassRTTI(kClassID, Component::kClassID, "Rigidbody", (int32_t)sizeof(Rigidbody), &Produce,
                      false);
}

Object* Rigidbody::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Rigidbody>(label, label);
}

void Rigidbody::PostLoadAwake(int32_t awakeMode)
{
    Component::PostLoadAwake(awakeMode);
    // An inactive object gets no actor. Until one exists, setters such as SetMass only store their
    // value, while SetVelocity and SetPosition have nowhere to keep theirs and drop it.
    if (IsGameObjectActiveInHierarchy())
        CreateActor(true);
}

void Rigidbody::Deactivate(int32_t operation)
{
    // Colliders are created again only when this component alone is being destroyed; for other
    // operations they are just cleaned up along with the actor.
    ReleaseActor(operation == kDeactivateDestroyComponent);
    Component::Deactivate(operation);
}

void Rigidbody::SetSupportedMessageMask(int32_t mask)
{
    Component::SetSupportedMessageMask(mask);
    if (m_Actor == nullptr)
        return;
    Collider* colliders[64];
    const int32_t count = CollectColliders(*m_Actor, colliders, 64);
    // Bit 0 of the mask selects the larger flag set and bit 1 the smaller. Bit 0 wins when both
    // are set, and with neither no flags are requested.
    const uint32_t bits = (mask & 1) != 0 ? 0x21C00u : ((mask & 2) != 0 ? 0x21400u : 0u);
    for (int32_t i = 0; i < count; ++i)
    {
        PhysicsKit::Shape* shape = colliders[i]->GetShape();
        if ((mask & (1 << 9)) != 0 && HasPhysicsManager())
            GetPhysicsManager().PromoteTriggerPairsToStay(colliders[i]);
        PhysicsKit::FilterData data = shape->getSimulationFilterData();
        const uint32_t own = colliders[i]->GetGameObject()->GetSupportedMessageMask();
        const uint32_t ownBits = (own & 1) != 0 ? 0x21C00u : ((own & 2) != 0 ? 0x21400u : 0u);
        // Keeps the low byte and replaces everything above it. Taking the larger number works as a
        // union, because 0x21C00 contains every bit of 0x21400. With body mask 2, collider mask 1
        // and a low byte of 0x05, the result is 0x21C05, so neither object loses messages the
        // other does not need.
        const uint32_t word0 = (data.word0 & 0xFFu) | (bits > ownBits ? bits : ownBits);
        // Writes the filter data back only on a real change, which spares the kit a needless
        // update.
        if (word0 != data.word0)
        {
            data.word0 = word0;
            shape->setSimulationFilterData(data);
        }
    }
}

void Rigidbody::CreateActor(bool inScene)
{
    PhysicsKit::Physics* sdk = GetPhysicsSDK();
    // m_InScene counts only while there is an actor, since ReleaseActor does not reset it. A call
    // with the other inScene value replaces the existing actor.
    if (sdk == nullptr || (m_Actor != nullptr && m_InScene == inScene))
        return;
    const int32_t iterations = HasPhysicsManager() ? GetPhysicsManager().GetSolverIterationCount() : 6;
    const float sleep = HasPhysicsManager() ? GetPhysicsManager().GetSleepThreshold() : 0.005f;
    // The new actor is made before the old one is touched, so if creation fails the body keeps the
    // actor it had.
    PhysicsKit::RigidDynamic* actor = sdk->createRigidDynamic(PhysicsKit::Transform());
    if (actor == nullptr)
        return;
    actor->setSolverIterationCounts((uint32_t)iterations, 1);
    actor->setSleepThreshold(sleep);
    actor->userData = this;
    if (Transform* transform = GetGameObject() != nullptr ? GetGameObject()->GetTransform() : nullptr)
    {
        Vector3f position;
        Quaternionf rotation;
        transform->GetWorldPositionAndRotation(position, rotation);
        const PhysicsKit::Transform pose(ToKit(position), ToKit(rotation));
        // An invalid transform is not passed on; the actor then stays at the default pose it was
        // created with.
        if (pose.isValid())
            actor->setGlobalPose(pose, false);
    }
    if (m_Actor != nullptr)
    {
        // Rebuild path: everything that lives only on the old actor must be read before
        // ReleaseActor destroys it. The fields need no such copy.
        const PhysicsKit::Transform cmass = m_Actor->getCMassLocalPose();
        const PhysicsKit::Vec3 inertia = m_Actor->getMassSpaceInertiaTensor();
        const Vector3f velocity = GetVelocity(), angular = GetAngularVelocity();
        uint32_t positionIterations, velocityIterations;
        m_Actor->getSolverIterationCounts(positionIterations, velocityIterations);
        const float threshold = m_Actor->getSleepThreshold();
        ReleaseActor(true);
        m_Actor = actor;
        m_InScene = inScene;
        // Each of these three setters clears m_AutomaticMass. Calling them on a body with
        // automatic mass would switch it to manual values merely because its actor was rebuilt.
        if (!m_AutomaticMass)
        {
            SetCenterOfMass(FromKit(cmass.p));
            SetInertiaTensorRotation(FromKit(cmass.q));
            SetInertiaTensor(FromKit(inertia));
        }
        SetVelocity(velocity);
        SetAngularVelocity(angular);
        actor->setSolverIterationCounts(positionIterations, velocityIterations);
        actor->setSleepThreshold(threshold);
        const bool kinematic = m_IsKinematic;
        m_IsKinematic = !kinematic;
        SetIsKinematic(kinematic);
        SetMass(m_Mass);
        actor->setLinearDamping(m_Drag);
        actor->setAngularDamping(m_AngularDrag);
        const bool gravity = m_UseGravity;
        m_UseGravity = !gravity;
        SetUseGravity(gravity);
        // Passing the unchanged value with an actor present goes straight to UpdateMassAndInertia,
        // so the new actor gets its mass properties recomputed.
        SetConstraints(m_Constraints);
    }
    else
    {
        m_Actor = actor;
        m_InScene = inScene;
        // Starts with a unit tensor about the default centre, the same tensor UpdateMassAndInertia
        // falls back to when no solid shape is attached.
        actor->setMassSpaceInertiaTensor(PhysicsKit::Vec3(1, 1, 1));
        actor->setMass(m_Mass);
        actor->setLinearDamping(m_Drag);
        actor->setAngularDamping(m_AngularDrag);
        // The kit's flag disables gravity, hence the negation here and in SetUseGravity.
        actor->setActorFlag(PhysicsKit::ActorFlag::eDISABLE_GRAVITY, !m_UseGravity);
        actor->setRigidBodyFlag(PhysicsKit::RigidBodyFlag::eKINEMATIC, m_IsKinematic);
    }
    if (inScene)
    {
        // The actor enters the scene only after its pose, mass and flags are set, so no step sees
        // it half configured.
        if (PhysicsKit::Scene* scene = GetPhysicsScene())
            scene->addActor(*actor);
        if (HasPhysicsManager())
            GetPhysicsManager().AddActiveBody(this);
        if (GetGameObject() != nullptr)
            SetSupportedMessageMask(GetGameObject()->GetSupportedMessageMask());
    }
    // Comes last because it decides from m_Actor and m_InScene. After a rebuild it also makes a
    // fresh record, as ReleaseActor deleted the old one.
    UpdateInterpolationRecord();
}

void Rigidbody::ReleaseActor(bool reattach)
{
    if (m_Actor != nullptr)
    {
        Collider* colliders[64];
        // The list must be taken now: it is read from the actor's shapes, and is needed again
        // after the actor is gone.
        const int32_t count = CollectColliders(*m_Actor, colliders, 64);
        for (int32_t i = 0; i < count; ++i)
            colliders[i]->Cleanup();
        if (m_InScene && m_Actor->getScene() != nullptr)
            m_Actor->getScene()->removeActor(*m_Actor, true);
        m_Actor->release();
        m_Actor = nullptr;
        if (HasPhysicsManager())
            GetPhysicsManager().RemoveActiveBody(this);
        if (reattach)
        {
            for (int32_t i = 0; i < count; ++i)
            {
                // Only colliders that are active and enabled come back; the rest stay cleaned up.
                // By this point m_Actor is null, so the colliders cannot attach to the released
                // actor.
                if (colliders[i]->IsGameObjectActiveInHierarchy() && colliders[i]->GetEnabled())
                    colliders[i]->Create(nullptr);
            }
        }
    }
    // Stands outside the actor test so that a record is freed even if no actor is left. Unlinking
    // comes before the delete, or the manager's list would keep a pointer to freed memory.
    if (m_InterpolationRecord != nullptr)
    {
        if (HasPhysicsManager())
            GetPhysicsManager().UnlinkInterpolation(m_InterpolationRecord);
        VexelDelete(m_InterpolationRecord, kMemPhysics);
        m_InterpolationRecord = nullptr;
    }
    m_AppliedCollisionDetectionMode = m_CollisionDetectionMode;
    m_AppliedDetectCollisions = m_DetectCollisions;
}

void Rigidbody::SetMass(float mass)
{
    if (!std::isfinite(mass))
    {
        ErrorStringObject("Mass must be a finite number.", GetInstanceID());
        return;
    }
    // Clamps to the range 1e-7 to 1e9, so zero and negative input become 1e-7 instead of being
    // refused. NaN and infinity never get here.
    m_Mass = mass < 1e-7f ? 1e-7f : (mass > 1e9f ? 1e9f : mass);
    if (m_Actor == nullptr)
        return;
    // Automatic mass also recomputes the inertia for the new mass; manual mass properties keep
    // their tensor and change the mass alone.
    if (m_AutomaticMass)
        UpdateMassAndInertia();
    else
        m_Actor->setMass(m_Mass);
}

void Rigidbody::SetDrag(float drag)
{
    // Negative or non-finite drag is ignored without a message and the old value stays. Zero is
    // valid, and there is no upper limit.
    if (!std::isfinite(drag) || drag < 0.0f)
        return;
    m_Drag = drag;
    if (m_Actor != nullptr)
        m_Actor->setLinearDamping(drag);
}

void Rigidbody::SetAngularDrag(float drag)
{
    if (!std::isfinite(drag) || drag < 0.0f)
        return;
    m_AngularDrag = drag;
    if (m_Actor != nullptr)
        m_Actor->setAngularDamping(drag);
}

// The wake test looks for bits that are set now and absent from the new value. Going from 18 to 16
// leaves 18 & ~16 = 2, so the body wakes; going from 16 to 18 leaves 0, so it does not.
void Rigidbody::SetConstraints(int32_t constraints)
{
    // An unchanged value is not a no-op: CreateActor and SetIsKinematic rely on it to refresh the
    // actor's mass properties.
    if (constraints == m_Constraints && m_Actor != nullptr)
    {
        UpdateMassAndInertia();
        return;
    }
    // Clearing a freeze wakes the body; setting one does not.
    if ((m_Constraints & ~constraints) != 0)
        WakeUpIfPossible(m_Actor);
    m_Constraints = constraints;
    // With automatic mass on a non-kinematic body, the tensor is rebuilt before the freezes are
    // applied, which is how an axis that is no longer frozen gets its inertia back.
    UpdateMassAndInertia();
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    if (m_Actor == nullptr)
        return;
    // Compares with the flag on the actor, not with the field, which has just been overwritten and
    // would always match.
    const bool current = (m_Actor->getRigidBodyFlags() & PhysicsKit::RigidBodyFlag::eKINEMATIC) != 0;
    if (current == kinematic)
        return;
    Transform* transform = GetGameObject() != nullptr ? GetGameObject()->GetTransform() : nullptr;
    // The order differs between the branches so that the recreate message goes out while the actor
    // is flagged kinematic in both directions: the flag is raised before it, and lowered after it.
    if (kinematic)
    {
        m_Actor->setRigidBodyFlag(PhysicsKit::RigidBodyFlag::eKINEMATIC, true);
        if (m_InScene && transform != nullptr)
            transform->SendMessageToHierarchy(kForceRecreateCollider);
    }
    else
    {
        if (m_InScene && transform != nullptr)
            transform->SendMessageToHierarchy(kForceRecreateCollider);
        m_Actor->setRigidBodyFlag(PhysicsKit::RigidBodyFlag::eKINEMATIC, false);
    }
    UpdateInterpolationRecord();
    SetConstraints(m_Constraints);
    UpdateMassAndInertia();
    // Reads the flag back so that the field reflects what the actor really holds, even if the kit
    // did not take the change.
    m_IsKinematic = (m_Actor->getRigidBodyFlags() & PhysicsKit::RigidBodyFlag::eKINEMATIC) != 0;
    m_StatusBits &= ~1;
    if (!m_IsKinematic)
        WakeUpIfPossible(m_Actor);
}

void Rigidbody::SetUseGravity(bool useGravity)
{
    // Must run before the field is overwritten, as it detects the change from off to on. A
    // sleeping body would otherwise stay asleep and not start to fall.
    if (useGravity && !m_UseGravity)
        WakeUpIfPossible(m_Actor);
    if (m_Actor != nullptr)
        m_Actor->setActorFlag(PhysicsKit::ActorFlag::eDISABLE_GRAVITY, !useGravity);
    m_UseGravity = useGravity;
}

void Rigidbody::ForEachCollider(void (*function)(Collider&))
{
    if (m_Actor == nullptr)
        return;
    // Works on a copy of the pointers because the callback may recreate shapes, which would
    // disturb a walk over the actor's own list.
    Collider* colliders[64];
    const int32_t count = CollectColliders(*m_Actor, colliders, 64);
    for (int32_t i = 0; i < count; ++i)
        function(*colliders[i]);
}

void Rigidbody::SetCollisionDetectionMode(int32_t mode)
{
    if (mode == m_AppliedCollisionDetectionMode)
        return;
    // Both fields are stored before the colliders are recreated, so anything that asks for the
    // mode during the rebuild sees the new one.
    m_CollisionDetectionMode = mode;
    m_AppliedCollisionDetectionMode = mode;
    ForEachCollider([](Collider& collider) { collider.Recreate(); });
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    if (detect == m_AppliedDetectCollisions)
        return;
    m_DetectCollisions = detect;
    m_AppliedDetectCollisions = detect;
    ForEachCollider([](Collider& collider) { collider.Recreate(); });
}

void Rigidbody::SetCenterOfMass(const Vector3f& centre)
{
    if (!CheckFinite(*this, centre, "centerOfMass") || m_Actor == nullptr)
        return;
    // Ends automatic mass for good, as nothing in the class sets the flag back to true. From here
    // UpdateMassAndInertia leaves a non-kinematic body's centre and tensor alone.
    m_AutomaticMass = false;
    PhysicsKit::Transform pose = m_Actor->getCMassLocalPose();
    pose.p = ToKit(centre);
    m_Actor->setCMassLocalPose(pose);
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    m_AutomaticMass = false;
    const PhysicsKit::Quat q = ToKit(rotation);
    if (!q.isSane())
    {
        ErrorStringObject("Rotation quaternions must be unit length.", GetInstanceID());
        return;
    }
    PhysicsKit::Transform pose = m_Actor->getCMassLocalPose();
    pose.q = q;
    m_Actor->setCMassLocalPose(pose);
}

void Rigidbody::SetInertiaTensor(const Vector3f& inertia)
{
    m_AutomaticMass = false;
    const float epsilon = 1.1920929e-7f;
    // Every axis must be strictly above epsilon. Zero stands for an axis that cannot turn, and
    // ApplyConstraints is what writes it.
    if (!IsFinite(inertia) || !(inertia.x > epsilon && inertia.y > epsilon && inertia.z > epsilon))
    {
        ErrorStringObject("Inertia tensor must be larger then zero in all coordinates.", GetInstanceID());
        return;
    }
    if (m_Actor != nullptr)
        m_Actor->setMassSpaceInertiaTensor(ToKit(inertia));
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (!CheckFinite(*this, velocity, "velocity") || m_Actor == nullptr)
        return;
    // Frozen axes are zeroed before the write, so setting a velocity cannot move the body along an
    // axis held by the constraints.
    m_Actor->setLinearVelocity(ToKit(Frozen(velocity, m_Constraints, kFreezePositionX)), true);
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (!CheckFinite(*this, velocity, "angularVelocity") || m_Actor == nullptr)
        return;
    m_Actor->setAngularVelocity(ToKit(Frozen(velocity, m_Constraints, kFreezeRotationX)), true);
}

void Rigidbody::MarkTeleported()
{
    // Without a record there is nothing to mark, and a new record already starts with the flag
    // set.
    if (m_InterpolationRecord != nullptr)
        m_InterpolationRecord->teleported = 1;
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    if (!CheckFinite(*this, position, "position") || m_Actor == nullptr)
        return;
    PhysicsKit::Transform pose = m_Actor->getGlobalPose();
    pose.p = ToKit(position);
    if (m_IsKinematic)
    {
        if (m_InScene)
        {
            PhysicsKit::Transform target;
            // Builds on a target that is already pending, falling back to the current pose.
            // SetRotation followed by SetPosition therefore ends with both changes, because each
            // replaces only its own half of the target.
            if (!m_Actor->getKinematicTarget(target))
                target = m_Actor->getGlobalPose();
            target.p = pose.p;
            m_Actor->setKinematicTarget(target);
        }
        m_StatusBits &= ~1;
    }
    else
        MarkTeleported();
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (m_Actor == nullptr)
        return;
    const PhysicsKit::Quat q = ToKit(rotation);
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Accepts lengths within 0.01 of one: 1.005 passes, while 1.02 and the all-zero quaternion are
    // refused. The negated comparison also rejects NaN. An accepted value is stored as given,
    // without being normalized.
    if (!q.isFinite() || !(std::fabs(length - 1.0f) < 0.01f))
    {
        ErrorStringObject("Rotation quaternions must be unit length.", GetInstanceID());
        return;
    }
    PhysicsKit::Transform pose = m_Actor->getGlobalPose();
    pose.q = q;
    if (m_IsKinematic)
    {
        if (m_InScene)
        {
            PhysicsKit::Transform target;
            if (!m_Actor->getKinematicTarget(target))
                target = m_Actor->getGlobalPose();
            target.q = q;
            m_Actor->setKinematicTarget(target);
        }
        m_StatusBits &= ~1;
    }
    else
        MarkTeleported();
    m_Actor->setGlobalPose(pose, true);
}

void Rigidbody::SetInterpolation(uint8_t mode)
{
    m_Interpolation = mode;
    UpdateInterpolationRecord();
}

Vector3f Rigidbody::GetVelocity() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getLinearVelocity()) : Vector3f();
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getAngularVelocity()) : Vector3f();
}

Vector3f Rigidbody::GetPosition() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getGlobalPose().p) : Vector3f();
}

Quaternionf Rigidbody::GetRotation() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getGlobalPose().q) : Quaternionf::identity();
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getCMassLocalPose().p) : Vector3f();
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    return m_Actor != nullptr ? FromKit(m_Actor->getMassSpaceInertiaTensor()) : Vector3f();
}

bool Rigidbody::IsSleeping() const
{
    return m_Actor != nullptr && m_Actor->isSleeping();
}

void Rigidbody::WakeUp()
{
    WakeUpIfPossible(m_Actor);
}

void Rigidbody::UpdateMassAndInertia()
{
    if (m_Actor == nullptr)
        return;
    // A kinematic body takes just the mass; its tensor, centre and frozen axes are left as they
    // are.
    if (m_IsKinematic)
    {
        m_Actor->setMass(m_Mass);
        return;
    }
    if (!m_AutomaticMass)
        return;
    PhysicsKit::Shape* shapes[64];
    const uint32_t count = m_Actor->getShapes(shapes, 64);
    bool solid = false;
    // Triggers do not count as solid. A body carrying nothing but triggers takes the fallback
    // below, as does one with no shapes.
    for (uint32_t i = 0; i < count; ++i)
        solid = solid || (shapes[i]->getFlags() & PhysicsKit::ShapeFlag::eTRIGGER_SHAPE) == 0;
    if (solid && PhysicsKit::RigidBodyExt::setMassAndUpdateInertia(*m_Actor, m_Mass))
    {
        // Has to follow the recompute, which overwrites the tensor and with it the zeros that hold
        // the frozen axes.
        if (m_Constraints != 0)
            ApplyConstraints();
        return;
    }
    // Fallback for when there is no solid shape or the kit could not compute a tensor: the centre
    // returns to the actor's origin with unit inertia, while the rotation of the mass frame is
    // kept.
    m_Actor->setMass(m_Mass);
    PhysicsKit::Transform cmass = m_Actor->getCMassLocalPose();
    cmass.p = PhysicsKit::Vec3();
    m_Actor->setCMassLocalPose(cmass);
    m_Actor->setMassSpaceInertiaTensor(PhysicsKit::Vec3(1, 1, 1));
    if (m_Constraints != 0)
        ApplyConstraints();
}

void Rigidbody::ApplyConstraints()
{
    if (m_Actor == nullptr || m_Constraints == 0)
        return;
    // Removes motion already under way along frozen axes; a kinematic body's velocities are not
    // written.
    if (!m_IsKinematic)
        m_Actor->setLinearVelocity(ToKit(Frozen(GetVelocity(), m_Constraints, kFreezePositionX)), false);
    if ((m_Constraints & kFreezeRotation) != 0)
    {
        // Zero inertia is infinite inertia: a frozen axis never turns.
        PhysicsKit::Vec3 inertia = m_Actor->getMassSpaceInertiaTensor();
        // This only ever lowers inertia to zero. Clearing a bit does not restore the axis here;
        // that takes the recompute in UpdateMassAndInertia.
        if ((m_Constraints & kFreezeRotationX) != 0 && inertia.x > 0.0f)
            inertia.x = 0.0f;
        if ((m_Constraints & kFreezeRotationY) != 0 && inertia.y > 0.0f)
            inertia.y = 0.0f;
        if ((m_Constraints & kFreezeRotationZ) != 0 && inertia.z > 0.0f)
            inertia.z = 0.0f;
        m_Actor->setMassSpaceInertiaTensor(inertia);
        if (!m_IsKinematic)
            m_Actor->setAngularVelocity(ToKit(Frozen(GetAngularVelocity(), m_Constraints, kFreezeRotationX)),
                                        false);
    }
}

void Rigidbody::UpdateInterpolationRecord()
{
    // A record exists only while interpolation is on and an actor is in the scene. Losing one of
    // these conditions unlinks and deletes it.
    if (m_Interpolation == 0 || !m_InScene || m_Actor == nullptr)
    {
        if (m_InterpolationRecord != nullptr)
        {
            if (HasPhysicsManager())
                GetPhysicsManager().UnlinkInterpolation(m_InterpolationRecord);
            VexelDelete(m_InterpolationRecord, kMemPhysics);
            m_InterpolationRecord = nullptr;
        }
        return;
    }
    // Changing between two non-zero modes keeps the current record along with its stored previous
    // pose.
    if (m_InterpolationRecord != nullptr)
        return;
    m_InterpolationRecord = VexelNew<InterpolationRecord>(kMemPhysics);
    m_InterpolationRecord->body = this;
    if (HasPhysicsManager())
        GetPhysicsManager().LinkInterpolation(m_InterpolationRecord);
}
