/*
 * Keeps a kit shape in step with each active, enabled collider: geometry, pose, flags, material
 * and filter data. Create, written per collider type, works out the scaled size and hands a
 * geometry to CreateWithRigidbody, which puts the shape on the nearest Rigidbody's actor or on a
 * static actor of its own. The actor's userData tells these apart: it is null for the static one,
 * and GetRigidbody, Cleanup and SetSupportedMessageMask rely on that. Later changes adjust the
 * live shape where possible; a change of the attached body leads to a rebuild.
 */
#include "Runtime/Physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/HierarchyPath.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
constexpr const char* kCouldNotCreateActor =
    "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";
constexpr const char* kNonFiniteMessage =
    "Infinity or NaN floating point numbers appear when calculating the transform matrix for a Collider. ";
constexpr float kMinHalfExtent = 1.1920929e-7f;

// Notification request of word 0 from a message mask: stay wants found, persists and lost.
uint32_t NotificationBits(int32_t mask)
{
    // Bit 0 wins when both bits are set. The results leave the low 8 bits clear, because callers
    // store the layer there: layer 5 with bit 0 set gives 0x21C05.
    if ((mask & 1) != 0)
        return 0x21C00u;
    if ((mask & 2) != 0)
        return 0x21400u;
    return 0u;
}

void OnLayersChangedHandler(Object* receiver, int32_t, MessageData&)
{
    static_cast<Collider*>(receiver)->OnLayerChanged();
}

void ForceRecreateHandler(Object* receiver, int32_t, MessageData&)
{
    static_cast<Collider*>(receiver)->ForceRecreate();
}

// The message carries the change mask as an int, which is why it is registered with an int
// parameter.
void TransformChangedHandler(Object* receiver, int32_t, MessageData& data)
{
    static_cast<Collider*>(receiver)->TransformChanged(data.GetData<int32_t>());
}

// Kit poses cannot hold scale. The collider types multiply it into their geometry and centre
// instead.
PhysicsKit::Transform WorldPoseNoScale(const Transform& transform)
{
    Vector3f position;
    Quaternionf rotation;
    transform.GetWorldPositionAndRotation(position, rotation);
    return PhysicsKit::Transform(ToKit(position), ToKit(rotation));
}
} // namespace

// Stops at the first value that is NaN or infinite and reports it with the object's path in the
// hierarchy. Callers keep their old state when this returns false.
bool CheckColliderValuesFinite(const Collider& collider, const float* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (!std::isfinite(values[i]))
        {
            const core::string path = FormatSceneHierarchyPath(collider.GetGameObject());
            ErrorStringObject((core::string(kNonFiniteMessage) + path).c_str(), collider.GetInstanceID());
            return false;
        }
    }
    return true;
}

Collider::Collider(MemoryLabel label) : Component(label), m_IgnoredColliders(label)
{
    // Without a physics manager the member keeps its initial value. CreateShape passes the offset
    // on only if it is above 0.
    if (HasPhysicsManager())
        m_ContactOffset = GetPhysicsManager().GetDefaultContactOffset();
}

Collider::~Collider()
{
    // A collider deleted without being deactivated still gives its shape back.
    if (GetPhysicsSDK() != nullptr)
        Cleanup();
}

void Collider::RegisterClass()
{
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    // Registered without a producer, so only the concrete collider types can be made by class ID.
    RegisterClassRTTI(kClassID, Component::kClassID, "Collider", (int32_t)sizeof(Collider), nullptr, true);
}

void Collider::InitializeClass()
{
    // Tools that send no messages (the data builder) start without message IDs.
    if (kOnTransformChanged.m_MessageID < 0)
        return;
    // Registered once on the base class; the handlers need nothing more than a Collider.
    RegisterMessageHandler(kClassID, kOnLayersChanged, &OnLayersChangedHandler, 0);
    RegisterMessageHandler(kClassID, kForceRecreateCollider, &ForceRecreateHandler, 0);
    RegisterMessageHandler(kClassID, kOnTransformChanged, &TransformChangedHandler, kMessageParameterInt);
}

void Collider::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &Collider::RegisterClass, &Collider::InitializeClass, nullptr, nullptr);
}

// Brings the shape in line with the stored fields after loading. An inactive or disabled collider
// loses its shape; an active one has its shape updated or, if it has none, created.
void Collider::PostLoadAwake(int32_t awakeMode)
{
    Component::PostLoadAwake(awakeMode);
    GameObject* go = GetGameObject();
    if (go == nullptr || !go->IsActiveInHierarchy() || !m_Enabled)
    {
        Cleanup();
        return;
    }
    if (m_Shape != nullptr)
    {
        // Passing the member to its own setter looks idle, but the setter also writes the material
        // to the existing kit shape.
        SetMaterial(m_Material);
        SetIsTrigger(m_IsTrigger);
    }
    // Does nothing when a shape already exists, so both cases can run through here.
    CreateIfNeeded();
    UpdateRigidbodyMass();
}

// Removes each trace of this collider held elsewhere: its shape, its entries in other colliders'
// ignore lists and its trigger pairs.
void Collider::Deactivate(int32_t operation)
{
    Cleanup();
    for (Collider* other : m_IgnoredColliders)
    {
        // Erasing from its own list while looping over it would invalidate the loop; that list is
        // cleared as a whole afterwards.
        if (other == this)
            continue;
        // The ignore lists are sorted by pointer, which makes the binary search possible. Whoever
        // adds entries has to keep that order, since IgnoresCollider depends on it too.
        auto it = std::lower_bound(other->m_IgnoredColliders.begin(), other->m_IgnoredColliders.end(), this);
        if (it != other->m_IgnoredColliders.end() && *it == this)
            other->m_IgnoredColliders.erase(it);
    }
    m_IgnoredColliders.clear();
    if (HasPhysicsManager())
        GetPhysicsManager().RemoveTriggerPairsOf(this);
    Component::Deactivate(operation);
}

// Returns the body the shape hangs on right now, not the one the hierarchy would suggest;
// TransformChanged compares the two. Null means no shape or a static actor.
Rigidbody* Collider::GetRigidbody() const
{
    if (m_Shape == nullptr || m_Shape->getActor() == nullptr)
        return nullptr;
    return static_cast<Rigidbody*>(m_Shape->getActor()->userData);
}

// Searches the collider's own GameObject first and then its ancestors, nearest first. An inactive
// owner is passed over but the climb goes on. The body given as ignore is treated as absent, so
// one further up can be found.
Rigidbody* Collider::FindAttachedRigidbody(const Rigidbody* ignore) const
{
    GameObject* go = GetGameObject();
    if (go == nullptr)
        return nullptr;
    if (go->IsActiveInHierarchy())
    {
        Rigidbody* body = static_cast<Rigidbody*>(go->FindComponentByExactClassID(Rigidbody::kClassID));
        if (body != nullptr && body != ignore)
            return body;
    }
    Transform* transform = go->GetTransform();
    for (Transform* parent = transform != nullptr ? transform->GetParent() : nullptr; parent != nullptr;
         parent = parent->GetParent())
    {
        GameObject* owner = parent->GetGameObject();
        if (owner == nullptr || !owner->IsActiveInHierarchy())
            continue;
        Rigidbody* body = static_cast<Rigidbody*>(owner->FindComponentByExactClassID(Rigidbody::kClassID));
        if (body != nullptr && body != ignore)
            return body;
    }
    return nullptr;
}

// Needs a GameObject. This is the plain pose; box, sphere and capsule have their own versions that
// add the centre.
PhysicsKit::Transform Collider::GetShapeToWorld() const
{
    const Transform* transform = GetGameObject()->GetTransform();
    return WorldPoseNoScale(*transform);
}

// Expresses the shape's pose in the body's frame. With no rotation, a body at x = 5 and a collider
// at x = 7 give a local x of 2. pose is written only on success, so a caller can keep the old one
// after a failure.
bool Collider::CalculateRelativePose(const Transform& bodyTransform, PhysicsKit::Transform& pose) const
{
    const PhysicsKit::Transform relative = WorldPoseNoScale(bodyTransform).getInverse() * GetShapeToWorld();
    if (!IsFinite(relative))
    {
        const core::string path = FormatSceneHierarchyPath(GetGameObject());
        ErrorStringObject((core::string(kNonFiniteMessage) + path).c_str(), GetInstanceID());
        return false;
    }
    pose = relative;
    return true;
}

// Uses the poses held by the kit, which can differ from the Transform. Requires a shape.
PhysicsKit::Transform Collider::GetShapeWorldPose() const
{
    return m_Shape->getActor()->getGlobalPose() * m_Shape->getLocalPose();
}

// Expects finite dimensions and any old shape already removed; the Create methods see to both. On
// failure the collider is left without a shape.
void Collider::CreateWithRigidbody(const PhysicsKit::Geometry& geometry, const Rigidbody* ignore)
{
    PhysicsKit::Physics* sdk = GetPhysicsSDK();
    if (sdk == nullptr)
        return;
    Rigidbody* body = FindAttachedRigidbody(ignore);
    if (body != nullptr)
    {
        // The body may not have an actor yet, so it is asked to make one before the pointer is
        // fetched.
        body->CreateActor(true);
        PhysicsKit::RigidDynamic* actor = body->GetActor();
        if (actor == nullptr)
        {
            ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
            return;
        }
        const int32_t mode = body->GetCollisionDetectionMode();
        // Both continuous modes switch the flag on; nothing here turns it off again.
        if (mode == 1 || mode == 2)
            actor->setRigidBodyFlag(PhysicsKit::RigidBodyFlag::eENABLE_CCD, true);
        PhysicsKit::Shape* shape = CreateShape(geometry, *actor, mode, !body->GetDetectCollisions());
        if (shape == nullptr)
            return;
        PhysicsKit::Transform pose;
        Transform* bodyTransform = body->GetGameObject()->GetTransform();
        // If the pose is not finite, the error is logged and the shape keeps its default local
        // pose.
        if (bodyTransform != nullptr && CalculateRelativePose(*bodyTransform, pose))
            shape->setLocalPose(pose);
        // A new solid shape changes how the mass is spread. Triggers and other shapes without the
        // simulation flag do not count, nor do kinematic bodies.
        if (body->GetAutomaticMassProperties() &&
            (shape->getFlags() & PhysicsKit::ShapeFlag::eSIMULATION_SHAPE) != 0 && !body->GetIsKinematic())
            PhysicsKit::RigidBodyExt::setMassAndUpdateInertia(*actor, body->GetMass());
        return;
    }
    // Made at the identity pose; the real one is set below, before the actor enters the scene.
    PhysicsKit::RigidStatic* actor = sdk->createRigidStatic(PhysicsKit::Transform());
    if (actor == nullptr)
    {
        ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
        return;
    }
    if (CreateShape(geometry, *actor, 0, false) == nullptr)
    {
        // An actor without a shape would belong to nobody, so it is released here.
        actor->release();
        return;
    }
    // Works on m_Shape, which CreateShape has set by now. Placing the actor first means the scene
    // never sees it at the origin.
    FetchPoseFromTransform();
    if (PhysicsKit::Scene* scene = GetPhysicsScene())
        scene->addActor(*actor);
    // Runs the message handling for the new static shape, including the promotion of its trigger
    // pairs. It must follow CreateShape, as it returns early without a shape.
    SetSupportedMessageMask(GetGameObject()->GetSupportedMessageMask());
}

// Creates the shape on the given actor, static or dynamic, and fills in material, filter words,
// flags and offsets. Returns null if no material can be found or the kit refuses the shape;
// m_Shape is then left as it was.
PhysicsKit::Shape* Collider::CreateShape(const PhysicsKit::Geometry& geometry, PhysicsKit::RigidActor& actor,
                                         int32_t collisionDetectionMode, bool detectionDisabled)
{
    PhysicsKit::Material* material = nullptr;
    if (PhysicMaterial* physicMaterial = m_Material.Get())
        material = physicMaterial->GetKitMaterial();
    // A missing material, or one without a kit object, falls back to the default material.
    if (material == nullptr)
        material = GetDefaultKitMaterial();
    if (material == nullptr)
        return nullptr;
    if (PhysicsKit::Foundation* foundation = PhysicsKit::getFoundation())
        foundation->setErrorLevel(PhysicsKit::eMASK_ALL);
    PhysicsKit::Shape* shape = actor.createShape(geometry, *material, 11);
    if (shape == nullptr)
        return nullptr;
    shape->userData = this;
    // Set before UpdateShapeFlags is called, because that works on the member.
    m_Shape = shape;

    GameObject* go = GetGameObject();
    // Contacts are reported if either the collider's own object or the body's object listens, so
    // both masks are combined.
    int32_t mask = go->GetSupportedMessageMask();
    if (Rigidbody* body = static_cast<Rigidbody*>(actor.userData))
        mask |= body->GetGameObject() != nullptr ? body->GetGameObject()->GetSupportedMessageMask() : 0;
    const uintptr_t address = (uintptr_t)this;
    // Word 0 holds the layer in its low 8 bits and the notification request above. Words 1 and 3
    // hold the low and high halves of this collider's address.
    const uint32_t word0 = (go->GetLayer() & 0xFFu) | NotificationBits(mask);
    const bool dynamic = actor.getType() == PhysicsKit::ActorType::eRIGID_DYNAMIC;
    const uint32_t ccd = collisionDetectionMode == 2 ? 12u : (collisionDetectionMode == 1 ? 4u : 0u);
    // Word 2 combines the detection mode, static or dynamic, and disabled detection. A plain
    // static collider gives 1; a dynamic one in mode 2 with detection disabled gives 12 + 2 + 16 =
    // 30. The query data leaves this word at 0.
    const uint32_t simWord2 = ccd | (dynamic ? 2u : 1u) | (detectionDisabled ? 16u : 0u);
    shape->setSimulationFilterData(
        PhysicsKit::FilterData(word0, (uint32_t)address, simWord2, (uint32_t)((uint64_t)address >> 32)));
    shape->setQueryFilterData(
        PhysicsKit::FilterData(word0, (uint32_t)address, 0, (uint32_t)((uint64_t)address >> 32)));
    UpdateShapeFlags();
    shape->setRestOffset(0.0f);
    // With an offset of 0 or less the kit's own default stays in place.
    if (m_ContactOffset > 0.0f)
        shape->setContactOffset(m_ContactOffset);
    return shape;
}

// Derives the flags from m_IsTrigger, the geometry type and the actor's kinematic flag at the time
// of the call, so the result goes stale if one of them changes afterwards.
void Collider::UpdateShapeFlags()
{
    if (m_Shape == nullptr)
        return;
    PhysicsKit::ShapeFlags flags = m_Shape->getFlags();
    if (m_IsTrigger)
    {
        // The mask clears the lowest three bits first, which removes the simulation flag: a shape
        // cannot be a trigger and solid at once. Queries still find it.
        flags = (flags & 0xF8u) | PhysicsKit::ShapeFlag::eSCENE_QUERY_SHAPE |
                PhysicsKit::ShapeFlag::eTRIGGER_SHAPE;
    }
    else
    {
        PhysicsKit::RigidActor* actor = m_Shape->getActor();
        const PhysicsKit::GeometryType type = m_Shape->getGeometryType();
        bool simulation = true;
        if (PhysicsKit::RigidDynamic* dynamic = actor->isRigidDynamic())
        {
            const bool kinematic =
                (dynamic->getRigidBodyFlags() & PhysicsKit::RigidBodyFlag::eKINEMATIC) != 0;
            // Triangle meshes and height fields are not simulated on a moving, non-kinematic body.
            // They can still be found by queries.
            if ((type == PhysicsKit::GeometryType::eTRIANGLEMESH ||
                 type == PhysicsKit::GeometryType::eHEIGHTFIELD) &&
                !kinematic)
                simulation = false;
        }
        flags &=
            ~(uint32_t)(PhysicsKit::ShapeFlag::eTRIGGER_SHAPE | PhysicsKit::ShapeFlag::eSIMULATION_SHAPE);
        flags |= PhysicsKit::ShapeFlag::eSCENE_QUERY_SHAPE |
                 (simulation ? PhysicsKit::ShapeFlag::eSIMULATION_SHAPE : 0u);
    }
    m_Shape->setFlags(flags);
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (m_Shape == nullptr)
        return;
    UpdateShapeFlags();
    // Switching between trigger and solid changes which shapes count towards the body's mass.
    UpdateRigidbodyMass();
}

// Stores the material even without a shape; CreateShape reads it later. With a shape the kit
// material is written each time, even if the value is unchanged, which PostLoadAwake relies on.
void Collider::SetMaterial(PPtr<PhysicMaterial> material)
{
    if (!SupportsMaterial())
        ErrorStringObject(
            FormatString("Setting the Material property is not supported for Colliders of type %s.",
                         GetClassName())
                .c_str(),
            GetInstanceID());
    if (material != m_Material)
        m_Material = material;
    if (m_Shape == nullptr)
        return;
    PhysicsKit::Material* kitMaterial = nullptr;
    if (PhysicMaterial* physicMaterial = m_Material.Get())
        kitMaterial = physicMaterial->GetKitMaterial();
    if (kitMaterial == nullptr)
        kitMaterial = GetDefaultKitMaterial();
    if (kitMaterial != nullptr)
        m_Shape->setMaterials(&kitMaterial, 1);
}

// NaN, infinity, 0 and negative values are refused with an error and the old offset stays.
void Collider::SetContactOffset(float offset)
{
    if (!std::isfinite(offset) || offset <= 0.0f)
    {
        ErrorStringObject("The contact offset must be greater than zero", GetInstanceID());
        return;
    }
    m_ContactOffset = offset;
    if (m_Shape != nullptr)
        m_Shape->setContactOffset(offset);
}

void Collider::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    m_Enabled = enabled;
    // Enabling and disabling share this path: the old shape goes in either case, and
    // CreateIfNeeded makes a new one only if the collider is now enabled and its object active.
    Cleanup();
    CreateIfNeeded();
}

// Does nothing without a shape, so it can be called repeatedly. The shape must be attached to an
// actor.
void Collider::Cleanup()
{
    if (m_Shape == nullptr)
        return;
    PhysicsKit::Shape* shape = m_Shape;
    m_Shape = nullptr;
    PhysicsKit::RigidActor* actor = shape->getActor();
    // A body's actor belongs to the Rigidbody and may carry other shapes, so only this shape is
    // detached. A static actor was made for this collider alone and is released along with it.
    if (actor->userData != nullptr)
        actor->detachShape(*shape, true);
    else
        actor->release();
}

// Replaces an existing shape and never makes a first one, unlike ForceRecreate.
void Collider::Recreate()
{
    if (m_Shape == nullptr)
        return;
    Cleanup();
    Create(nullptr);
}

void Collider::CreateIfNeeded()
{
    GameObject* go = GetGameObject();
    if (m_Shape == nullptr && go != nullptr && go->IsActiveInHierarchy() && m_Enabled)
        Create(nullptr);
}

// Unlike CreateIfNeeded this goes ahead when a shape exists; the Create methods here remove the
// old one themselves.
void Collider::ForceRecreate()
{
    GameObject* go = GetGameObject();
    if (go != nullptr && go->IsActiveInHierarchy() && m_Enabled)
        Create(nullptr);
}

void Collider::OnLayerChanged()
{
    if (m_Shape == nullptr)
        return;
    const uint32_t layer = GetGameObject()->GetLayer() & 0xFFu;
    const uintptr_t address = (uintptr_t)this;
    PhysicsKit::FilterData simulation = m_Shape->getSimulationFilterData();
    PhysicsKit::FilterData query = m_Shape->getQueryFilterData();
    // Only the low byte is replaced, so the notification request survives: 0x21C05 moved to layer
    // 9 becomes 0x21C09.
    simulation.word0 = (simulation.word0 & 0xFFFFFF00u) | layer;
    query.word0 = simulation.word0;
    simulation.word1 = query.word1 = (uint32_t)address;
    simulation.word3 = query.word3 = (uint32_t)((uint64_t)address >> 32);
    m_Shape->setSimulationFilterData(simulation);
    m_Shape->setQueryFilterData(query);
}

// Updates the notification request when the set of messages the object listens to changes. A shape
// on a Rigidbody is left alone here, since its word 0 was built from the masks of both objects.
void Collider::SetSupportedMessageMask(int32_t mask)
{
    Component::SetSupportedMessageMask(mask);
    if (m_Shape == nullptr || m_Shape->getActor()->userData != nullptr)
        return;
    // Bit 9 of the mask means that trigger pairs already recorded for this collider have to be
    // promoted as well.
    if ((mask & (1 << 9)) != 0 && HasPhysicsManager())
        GetPhysicsManager().PromoteTriggerPairsToStay(this);
    PhysicsKit::FilterData simulation = m_Shape->getSimulationFilterData();
    const uint32_t word0 = NotificationBits(mask) | (simulation.word0 & 0xFFu);
    // Avoids writing filter data to the kit when nothing changed.
    if (word0 == simulation.word0)
        return;
    simulation.word0 = word0;
    m_Shape->setSimulationFilterData(simulation);
}

void Collider::TransformChanged(int32_t changeMask)
{
    if ((changeMask & kParentChanged) != 0 && m_Shape != nullptr)
    {
        // A new parent can mean a different Rigidbody, or none. The shape cannot move between
        // actors, so it is rebuilt on the right one. If the body is the same, the shape stays.
        if (GetRigidbody() != FindAttachedRigidbody(nullptr))
            Recreate();
    }
}

// Moves the whole actor, so it is meant only for a collider with its own static actor; on a body
// it would move the body. An invalid pose is ignored and the old one stays.
void Collider::FetchPoseFromTransform()
{
    if (m_Shape == nullptr)
        return;
    const PhysicsKit::Transform pose = GetShapeToWorld();
    if (!pose.isValid())
        return;
    m_Shape->getActor()->setGlobalPose(pose, true);
}

AABB Collider::GetBounds() const
{
    if (m_Shape == nullptr)
    {
        const Transform* transform = GetGameObject() != nullptr ? GetGameObject()->GetTransform() : nullptr;
        // Without a shape the bounds are an empty box at the object's position, or at the origin
        // if there is no GameObject.
        return AABB(transform != nullptr ? transform->GetWorldPosition() : Vector3f(), Vector3f());
    }
    // The factor of 1 asks for the bounds without enlargement.
    const PhysicsKit::Bounds3 bounds =
        PhysicsKit::GeometryQuery::getWorldBounds(m_Shape->getGeometry().any(), GetShapeWorldPose(), 1.0f);
    return AABB(FromKit(bounds.getCenter()), FromKit(bounds.getExtents()));
}

// Tests the ray against this collider's shape alone, without going through the scene. Without a
// shape it reports a miss.
bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const
{
    if (m_Shape == nullptr)
        return false;
    // The kit expects a finite length, so infinity becomes its largest value.
    if (maxDistance == INFINITY)
        maxDistance = PhysicsKit::kMaxFloat;
    PhysicsKit::RaycastHit kitHit;
    const uint32_t flags = PhysicsKit::HitFlag::ePOSITION | PhysicsKit::HitFlag::eNORMAL |
                           PhysicsKit::HitFlag::eDISTANCE | PhysicsKit::HitFlag::eUV;
    const uint32_t count = PhysicsKit::GeometryQuery::raycast(
        ToKit(ray.m_Origin), ToKit(ray.m_Direction), m_Shape->getGeometry().any(), GetShapeWorldPose(),
        maxDistance, flags, 1, &kitHit, false);
    // A hit at distance 0, as when the ray starts inside the shape, counts as a miss.
    if (count != 1 || !(kitHit.distance > 0.0f))
        return false;
    // The geometry query knows neither shape nor actor, so they are filled in before the
    // conversion.
    kitHit.shape = m_Shape;
    kitHit.actor = m_Shape->getActor();
    ConvertRaycastHit(kitHit, hit);
    hit.barycentric = Vector2f(kitHit.u, kitHit.v);
    hit.collider = const_cast<Collider*>(this);
    return true;
}

bool Collider::IgnoresCollider(const Collider* other) const
{
    // Works only because the list is sorted by pointer; Deactivate keeps that order when it
    // erases.
    return std::binary_search(m_IgnoredColliders.begin(), m_IgnoredColliders.end(),
                              const_cast<Collider*>(other));
}

void Collider::UpdateRigidbodyMass()
{
    // A collider on a static actor has no body, so nothing happens for it.
    if (Rigidbody* body = GetRigidbody())
        body->UpdateMassAndInertia();
}

// ---- Box -----------------------------------------------------------------------------------------
BoxCollider::BoxCollider(MemoryLabel label)
    : Collider(label), m_Size(1.0f, 1.0f, 1.0f), m_Center(0.0f, 0.0f, 0.0f)
{
}

IMPLEMENT_OBJECT_TRANSFERS(BoxCollider)

void BoxCollider::RegisterClass()
{
    if (GetClassRTTI(Collider::kClassID) == nullptr)
        Collider::RegisterClass();
    RegisterClassRTTI(kClassID, Collider::kClassID, "BoxCollider", (int32_t)sizeof(BoxCollider), &Produce,
                      false);
}

Object* BoxCollider::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<BoxCollider>(label, label);
}

void BoxCollider::Reset()
{
    Collider::Reset();
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    m_Size = Vector3f(1.0f, 1.0f, 1.0f);
}

// Fits the box to the renderer's local bounds. The bounds hold half sizes, hence the doubling: an
// extent of (0.5, 1, 0.5) gives a size of (1, 2, 1). Without a renderer, or if its bounds are
// empty, it becomes a unit cube at the origin.
void BoxCollider::ResetFromContext()
{
    Collider::ResetFromContext();
    AABB bounds;
    GameObject* go = GetGameObject();
    Renderer* renderer = go != nullptr ? go->QueryComponent<Renderer>() : nullptr;
    if (renderer != nullptr)
    {
        // Refreshed first, since the bounds read next may be out of date.
        renderer->UpdateLocalAABB();
        bounds = renderer->GetLocalBounds();
        if (bounds.GetExtent() != Vector3f(0.0f, 0.0f, 0.0f))
        {
            SetSize(bounds.GetExtent() * 2.0f);
            SetCenter(bounds.GetCenter());
            return;
        }
    }
    SetSize(Vector3f(1.0f, 1.0f, 1.0f));
    SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
}

void BoxCollider::PostLoadAwake(int32_t awakeMode)
{
    // Loading writes the fields directly, so an existing shape still has the old geometry. Calling
    // the setters with the same values pushes them to the kit, as SetSize updates the geometry
    // even when the size is unchanged.
    if (m_Shape != nullptr)
    {
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Collider::PostLoadAwake(awakeMode);
}

// Combines the object's world scale, the extra scale and the size. Only the diagonal of the scale
// matrix is used. Mirroring is removed by the absolute value: size 2 with scale -3 gives 3.
Vector3f BoxCollider::GetHalfExtents(const Vector3f& scale) const
{
    Vector3f world(1.0f, 1.0f, 1.0f);
    if (const Transform* transform = GetGameObject() != nullptr ? GetGameObject()->GetTransform() : nullptr)
    {
        const Matrix3x3f m = transform->GetWorldScaleMatrix();
        world = Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
    }
    const Vector3f h(std::fabs(world.x * scale.x * m_Size.x * 0.5f),
                     std::fabs(world.y * scale.y * m_Size.y * 0.5f),
                     std::fabs(world.z * scale.z * m_Size.z * 0.5f));
    // A flat box keeps a tiny thickness instead of 0. With this argument order std::max returns a
    // NaN unchanged, so the finite check in the callers still sees it.
    return Vector3f(std::max(h.x, kMinHalfExtent), std::max(h.y, kMinHalfExtent),
                    std::max(h.z, kMinHalfExtent));
}

// The old shape goes before the checks, so a failed check leaves the collider without a shape
// instead of with an outdated one.
void BoxCollider::Create(const Rigidbody* ignore)
{
    if (GetPhysicsSDK() == nullptr)
        return;
    if (m_Shape != nullptr)
        Cleanup();
    const Vector3f h = GetHalfExtents(Vector3f(1.0f, 1.0f, 1.0f));
    const float values[3] = {h.x, h.y, h.z};
    if (!CheckColliderValuesFinite(*this, values, 3))
        return;
    // A pose that is not finite leaves the collider without a shape.
    if (!IsFinite(GetShapeToWorld()))
    {
        const core::string path = FormatSceneHierarchyPath(GetGameObject());
        ErrorStringObject((core::string(kNonFiniteMessage) + path).c_str(), GetInstanceID());
        return;
    }
    CreateWithRigidbody(PhysicsKit::BoxGeometry(ToKit(h)), ignore);
}

// Changes the size of the existing shape in place; the pose is handled by the callers. If the new
// size is not finite, the old geometry stays.
void BoxCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    const Vector3f h = GetHalfExtents(Vector3f(1.0f, 1.0f, 1.0f));
    const float values[3] = {h.x, h.y, h.z};
    if (CheckColliderValuesFinite(*this, values, 3))
        m_Shape->setGeometry(PhysicsKit::BoxGeometry(ToKit(h)));
}

PhysicsKit::Transform BoxCollider::GetShapeToWorld() const
{
    const Transform* transform = GetGameObject()->GetTransform();
    PhysicsKit::Transform pose = WorldPoseNoScale(*transform);
    // The centre is a local point, so TransformPoint applies scale and rotation to it: with scale
    // 2, a centre of (1,0,0) lies 2 units from the object.
    pose.p = ToKit(transform->TransformPoint(m_Center));
    return pose;
}

// Differs from the base version in that it logs an error when the pose is not finite.
void BoxCollider::FetchPoseFromTransform()
{
    if (m_Shape == nullptr)
        return;
    const PhysicsKit::Transform pose = GetShapeToWorld();
    if (!IsFinite(pose))
    {
        const core::string path = FormatSceneHierarchyPath(GetGameObject());
        ErrorStringObject((core::string(kNonFiniteMessage) + path).c_str(), GetInstanceID());
        return;
    }
    m_Shape->getActor()->setGlobalPose(pose, true);
}

void BoxCollider::TransformChanged(int32_t changeMask)
{
    // The base class may rebuild the shape on another body, or fail to, so m_Shape is tested only
    // after this call.
    Collider::TransformChanged(changeMask);
    if (m_Shape == nullptr)
        return;
    if ((changeMask & kScaleChanged) != 0)
        ScaleChanged();
    Rigidbody* body = GetRigidbody();
    if (body == nullptr)
    {
        // A static actor carries the pose itself; on a body only the shape's local pose may
        // change.
        FetchPoseFromTransform();
        return;
    }
    PhysicsKit::Transform pose;
    Transform* bodyTransform = body->GetGameObject()->GetTransform();
    if (bodyTransform != nullptr && CalculateRelativePose(*bodyTransform, pose))
    {
        m_Shape->setLocalPose(pose);
        // A sleeping body would not react to a shape that moved, so it is woken. Kinematic bodies
        // and those outside the scene are left alone.
        if (body->IsInScene() && !body->GetIsKinematic())
            WakeUpIfPossible(body->GetActor());
    }
    // If body and collider share a GameObject, moving it does not shift the shape within the body,
    // so the mass update is skipped unless the scale or the collider itself changed.
    if ((changeMask & kScaleChanged) != 0 || (changeMask & kChangedByCollider) != 0 ||
        body->GetGameObject() != GetGameObject())
        UpdateRigidbodyMass();
}

void BoxCollider::SetSize(const Vector3f& size)
{
    const float values[3] = {size.x, size.y, size.z};
    if (!CheckColliderValuesFinite(*this, values, 3))
        return;
    if (!(size == m_Size))
        m_Size = size;
    // Runs even if the size is the same, because PostLoadAwake uses this to refresh the geometry.
    ScaleChanged();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    const float values[3] = {center.x, center.y, center.z};
    if (!CheckColliderValuesFinite(*this, values, 3))
        return;
    if (!(center == m_Center))
        m_Center = center;
    // Follows the same path as a moved Transform, so the new centre reaches either the static
    // actor or the shape's local pose.
    if (m_Shape != nullptr)
        TransformChanged((int32_t)0x80000003u);
}

// ---- Capsule shape operations --------------------------------------------------------------------
void Collider::FollowTransformChange(int32_t changeMask)
{
    if (m_Shape == nullptr)
        return;
    if ((changeMask & kScaleChanged) != 0)
        ScaleChanged();
    Rigidbody* body = GetRigidbody();
    if (body == nullptr)
    {
        FetchPoseFromTransform();
        return;
    }
    PhysicsKit::Transform pose;
    Transform* bodyTransform = body->GetGameObject()->GetTransform();
    if (bodyTransform != nullptr && CalculateRelativePose(*bodyTransform, pose))
    {
        m_Shape->setLocalPose(pose);
        if (body->IsInScene() && !body->GetIsKinematic())
            WakeUpIfPossible(body->GetActor());
    }
    UpdateRigidbodyMass();
}

// ---- Sphere --------------------------------------------------------------------------------------
SphereCollider::SphereCollider(MemoryLabel label) : Collider(label) {}

IMPLEMENT_OBJECT_TRANSFERS(SphereCollider)

void SphereCollider::RegisterClass()
{
    if (GetClassRTTI(Collider::kClassID) == nullptr)
        Collider::RegisterClass();
    RegisterClassRTTI(kClassID, Collider::kClassID, "SphereCollider", (int32_t)sizeof(SphereCollider),
                      &Produce, false);
}

Object* SphereCollider::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<SphereCollider>(label, label);
}

void SphereCollider::Reset()
{
    Collider::Reset();
    m_Radius = 0.5f;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

float SphereCollider::GetWorldRadius() const
{
    const Vector3f scale = GetGameObject()->GetTransform()->GetWorldScale();
    // A sphere cannot be stretched, so the axis with the largest absolute scale decides: radius
    // 0.5 with scale (1,-3,2) gives 1.5.
    const float largest = std::max(std::fabs(scale.x), std::max(std::fabs(scale.y), std::fabs(scale.z)));
    // Keeps the radius above 0 for a zero scale or radius.
    return std::max(std::fabs(m_Radius * largest), 1e-5f);
}

// Requires a GameObject, as does GetWorldRadius; Cloth checks for one before calling either.
Vector3f SphereCollider::GetWorldCenter() const
{
    return GetGameObject()->GetTransform()->TransformPoint(m_Center);
}

PhysicsKit::Transform SphereCollider::GetShapeToWorld() const
{
    PhysicsKit::Transform pose = WorldPoseNoScale(*GetGameObject()->GetTransform());
    pose.p = ToKit(GetWorldCenter());
    return pose;
}

// Same order as for the box: remove the old shape, check radius and pose, then attach the new one.
// A failed check leaves no shape.
void SphereCollider::Create(const Rigidbody* ignore)
{
    if (GetPhysicsSDK() == nullptr)
        return;
    if (m_Shape != nullptr)
        Cleanup();
    const float radius = GetWorldRadius();
    if (!CheckColliderValuesFinite(*this, &radius, 1))
        return;
    if (!IsFinite(GetShapeToWorld()))
    {
        const core::string path = FormatSceneHierarchyPath(GetGameObject());
        ErrorStringObject((core::string(kNonFiniteMessage) + path).c_str(), GetInstanceID());
        return;
    }
    CreateWithRigidbody(PhysicsKit::SphereGeometry(radius), ignore);
}

void SphereCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    const float radius = GetWorldRadius();
    if (CheckColliderValuesFinite(*this, &radius, 1))
        m_Shape->setGeometry(PhysicsKit::SphereGeometry(radius));
}

void SphereCollider::TransformChanged(int32_t changeMask)
{
    Collider::TransformChanged(changeMask);
    // Tests m_Shape itself, so it is fine if the base call just rebuilt the shape or ended without
    // one.
    FollowTransformChange(changeMask);
}

void SphereCollider::SetRadius(float radius)
{
    // An unchanged radius ends here, unlike BoxCollider::SetSize, which refreshes the geometry
    // anyway.
    if (!CheckColliderValuesFinite(*this, &radius, 1) || radius == m_Radius)
        return;
    m_Radius = radius;
    ScaleChanged();
    // Comes after the geometry change, since the mass properties are computed from the new shape.
    UpdateRigidbodyMass();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    const float values[3] = {center.x, center.y, center.z};
    if (!CheckColliderValuesFinite(*this, values, 3))
        return;
    m_Center = center;
    FollowTransformChange(0);
}

// ---- Capsule -------------------------------------------------------------------------------------
CapsuleCollider::CapsuleCollider(MemoryLabel label) : Collider(label) {}

IMPLEMENT_OBJECT_TRANSFERS(CapsuleCollider)

void CapsuleCollider::RegisterClass()
{
    if (GetClassRTTI(Collider::kClassID) == nullptr)
        Collider::RegisterClass();
    RegisterClassRTTI(kClassID, Collider::kClassID, "CapsuleCollider", (int32_t)sizeof(CapsuleCollider),
                      &Produce, false);
}

Object* CapsuleCollider::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<CapsuleCollider>(label, label);
}

void CapsuleCollider::Reset()
{
    Collider::Reset();
    m_Radius = 0.5f;
    m_Height = 2.0f;
    m_Direction = 1;
    m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

float CapsuleCollider::GetWorldRadius() const
{
    return CapsuleColliderGetDimensions(*GetGameObject()->GetTransform(), m_Radius, m_Height, m_Direction,
                                        Vector3f(1.0f, 1.0f, 1.0f))
        .radius;
}

PhysicsKit::Transform CapsuleCollider::GetShapeToWorld() const
{
    const Transform& transform = *GetGameObject()->GetTransform();
    PhysicsKit::Transform pose = WorldPoseNoScale(transform);
    // The kit's capsule lies along X. Multiplying on the right applies the axis rotation first, in
    // the object's own frame, and the object's rotation after it.
    pose.q = pose.q * ToKit(CapsuleColliderAxisRotation(m_Direction));
    pose.p = ToKit(transform.TransformPoint(m_Center));
    return pose;
}

// Gives the centres of the two end spheres, not the outermost tips; those lie one radius further
// out. Cloth builds its collision spheres from them.
void CapsuleCollider::GetWorldEnds(Vector3f& first, Vector3f& second) const
{
    const CapsuleDimensions d = CapsuleColliderGetDimensions(
        *GetGameObject()->GetTransform(), m_Radius, m_Height, m_Direction, Vector3f(1.0f, 1.0f, 1.0f));
    const PhysicsKit::Transform pose = GetShapeToWorld();
    // The kit's capsules lie along X of the shape's pose.
    const PhysicsKit::Vec3 axis = pose.q.rotate(PhysicsKit::Vec3(d.length * 0.5f, 0.0f, 0.0f));
    first = FromKit(pose.p - axis);
    second = FromKit(pose.p + axis);
}

void CapsuleCollider::Create(const Rigidbody* ignore)
{
    if (GetPhysicsSDK() == nullptr)
        return;
    if (m_Shape != nullptr)
        Cleanup();
    const CapsuleDimensions d = CapsuleColliderGetDimensions(
        *GetGameObject()->GetTransform(), m_Radius, m_Height, m_Direction, Vector3f(1.0f, 1.0f, 1.0f));
    const float values[2] = {d.radius, d.length};
    if (!CheckColliderValuesFinite(*this, values, 2))
        return;
    if (!IsFinite(GetShapeToWorld()))
    {
        const core::string path = FormatSceneHierarchyPath(GetGameObject());
        ErrorStringObject((core::string(kNonFiniteMessage) + path).c_str(), GetInstanceID());
        return;
    }
    // The kit takes half the length of the straight part, without the round ends.
    CreateWithRigidbody(PhysicsKit::CapsuleGeometry(d.radius, d.length * 0.5f), ignore);
}

// Radius and length are recomputed together, since the length depends on the radius.
void CapsuleCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    const CapsuleDimensions d = CapsuleColliderGetDimensions(
        *GetGameObject()->GetTransform(), m_Radius, m_Height, m_Direction, Vector3f(1.0f, 1.0f, 1.0f));
    const float values[2] = {d.radius, d.length};
    if (CheckColliderValuesFinite(*this, values, 2))
        m_Shape->setGeometry(PhysicsKit::CapsuleGeometry(d.radius, d.length * 0.5f));
}

void CapsuleCollider::TransformChanged(int32_t changeMask)
{
    Collider::TransformChanged(changeMask);
    FollowTransformChange(changeMask);
}

void CapsuleCollider::SetRadius(float radius)
{
    if (!CheckColliderValuesFinite(*this, &radius, 1) || radius == m_Radius)
        return;
    m_Radius = radius;
    ScaleChanged();
    UpdateRigidbodyMass();
}

void CapsuleCollider::SetHeight(float height)
{
    // The height is the overall height including both round ends; the length of the straight part
    // follows from it in CapsuleColliderGetDimensions.
    if (!CheckColliderValuesFinite(*this, &height, 1) || height == m_Height)
        return;
    m_Height = height;
    ScaleChanged();
    UpdateRigidbodyMass();
}

// Values outside 0 to 2 are ignored without a message.
void CapsuleCollider::SetDirection(int32_t direction)
{
    if (direction < 0 || direction > 2 || direction == m_Direction)
        return;
    m_Direction = direction;
    // Another axis may be scaled differently, so the size is renewed first; the call after it
    // turns the shape to the new axis.
    ScaleChanged();
    FollowTransformChange(0);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    const float values[3] = {center.x, center.y, center.z};
    if (!CheckColliderValuesFinite(*this, values, 3))
        return;
    m_Center = center;
    FollowTransformChange(0);
}

// Works out radius and straight length under scale. The length axis scales the height, and the
// larger of the other two scales the radius. Radius 0.5, height 2, direction 1 and scale (1,2,1)
// give radius 0.5, overall height 4 and length 4 - 1 = 3.
CapsuleDimensions CapsuleColliderGetDimensions(const Transform& transform, float radius, float height,
                                               int32_t direction, const Vector3f& scale)
{
    const Matrix3x3f m = transform.GetWorldScaleMatrix();
    const Vector3f s(m.Get(0, 0) * scale.x, m.Get(1, 1) * scale.y, m.Get(2, 2) * scale.z);
    const float axes[3] = {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
    // An invalid direction counts as 1, the Y axis.
    const int32_t d = direction < 0 || direction > 2 ? 1 : direction;
    // Adding 1 and 2 modulo 3 picks the two remaining axes: for d = 1 these are 2 and 0.
    const float across = std::max(axes[(d + 1) % 3], axes[(d + 2) % 3]);
    CapsuleDimensions result;
    result.radius = std::max(radius * across, 1e-5f);
    // If the round ends alone exceed the height, the length would turn negative. It stops at 1e-5,
    // so the capsule becomes almost a sphere and is then taller than its height says.
    result.length = std::max(std::max(std::fabs(height * axes[d]), 1e-5f) - 2.0f * result.radius, 1e-5f);
    return result;
}

// Rotation that takes the kit's X axis to the chosen one: 90 degrees about Y for direction 2, -90
// degrees about Z for direction 1, none otherwise. X ends up on -Z or -Y, which makes no
// difference to the symmetric shape but decides which end GetWorldEnds returns first.
Quaternionf CapsuleColliderAxisRotation(int32_t direction)
{
    if (direction == 2)
        return Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    if (direction == 1)
        return Quaternionf(0.0f, 0.0f, -0.70710677f, 0.70710677f);
    return Quaternionf::identity();
}
