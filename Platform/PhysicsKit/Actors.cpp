// Actors and shapes: the kit's records and the Bullet collision object each actor keeps in line.
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
namespace
{
// The type tag decides the downcast, so it must match the real object. A height field only needs a
// non-null pointer, and an unknown type is refused, which keeps both createShape and setGeometry
// from storing it.
bool GeometryValid(const Geometry& geometry)
{
    switch (geometry.getType())
    {
    case GeometryType::eBOX:
        return static_cast<const BoxGeometry&>(geometry).isValid();
    case GeometryType::eSPHERE:
        return static_cast<const SphereGeometry&>(geometry).isValid();
    case GeometryType::eCAPSULE:
        return static_cast<const CapsuleGeometry&>(geometry).isValid();
    case GeometryType::eCONVEXMESH:
        return static_cast<const ConvexMeshGeometry&>(geometry).isValid();
    case GeometryType::eTRIANGLEMESH:
        return static_cast<const TriangleMeshGeometry&>(geometry).isValid();
    case GeometryType::eHEIGHTFIELD:
        return static_cast<const HeightFieldGeometry&>(geometry).heightField != nullptr;
    default:
        return false;
    }
}

// Bullet rounds every convex by its margin; the default (4 cm) would swell small shapes, so the
// margin stays well below the smallest extent.
float MarginFor(float smallestHalfExtent)
{
    // A tenth of the half extent, capped at 0.04. A half extent of 0.1 gives 0.01, while 1.0 would
    // give 0.1 and is cut to 0.04; the cap takes over from 0.4 upwards.
    const float margin = smallestHalfExtent * 0.1f;
    return margin < 0.04f ? margin : 0.04f;
}

// Takes one count on the mesh for each shape that uses it, so the mesh data outlives the Bullet
// shapes built on it. Types other than convex and triangle meshes are passed over.
void AddMeshReference(const Geometry& geometry)
{
    if (geometry.getType() == GeometryType::eCONVEXMESH)
        MeshAccess::AddReference(
            MeshAccess::Get(static_cast<const ConvexMeshGeometry&>(geometry).convexMesh));
    else if (geometry.getType() == GeometryType::eTRIANGLEMESH)
        MeshAccess::AddReference(
            MeshAccess::Get(static_cast<const TriangleMeshGeometry&>(geometry).triangleMesh));
}

// Must be given the geometry the shape has stored, before it is overwritten, so that it releases
// exactly the mesh AddMeshReference counted.
void RemoveMeshReference(const Geometry& geometry)
{
    if (geometry.getType() == GeometryType::eCONVEXMESH)
        MeshAccess::RemoveReference(
            MeshAccess::Get(static_cast<const ConvexMeshGeometry&>(geometry).convexMesh));
    else if (geometry.getType() == GeometryType::eTRIANGLEMESH)
        MeshAccess::RemoveReference(
            MeshAccess::Get(static_cast<const TriangleMeshGeometry&>(geometry).triangleMesh));
}
} // namespace

// Returns a newly allocated shape that the caller owns and later frees through DestroyBulletShape.
// The user pointer is left unset: callers point it at the Shape afterwards. The result is not null
// for any type, since the default case also allocates.
btCollisionShape* CreateBulletShape(const Geometry& geometry, ShapeImpl& shape)
{
    switch (geometry.getType())
    {
    case GeometryType::eBOX:
    {
        const Vec3 h = static_cast<const BoxGeometry&>(geometry).halfExtents;
        // Bullet takes half extents here as well. Setting the margin afterwards makes the box
        // recompute its inner core, so the outer faces stay at h.
        btBoxShape* box = new btBoxShape(ToBt(h));
        const float smallest = std::min(h.x, std::min(h.y, h.z));
        box->setMargin(MarginFor(smallest));
        return box;
    }
    case GeometryType::eSPHERE:
        return new btSphereShape(static_cast<const SphereGeometry&>(geometry).radius);
    case GeometryType::eCAPSULE:
    {
        const CapsuleGeometry& capsule = static_cast<const CapsuleGeometry&>(geometry);
        // Bullet wants the full distance between the two cap centres, hence the doubling; the caps
        // add a radius at either end. The X variant is needed because the kit's capsule lies along
        // X, as ShapeMass also assumes.
        return new btCapsuleShapeX(capsule.radius, capsule.halfHeight * 2.0f);
    }
    case GeometryType::eCONVEXMESH:
    {
        const ConvexMeshGeometry& convex = static_cast<const ConvexMeshGeometry&>(geometry);
        const MeshImpl& mesh = *MeshAccess::Get(convex.convexMesh);
        KitVector<btScalar> coords;
        coords.reserve(mesh.vertices.size() * 3);
        for (const Vec3& v : mesh.vertices)
        {
            const Vec3 s = convex.scale.rotation.rotate(
                Vec3(v.x * convex.scale.scale.x, v.y * convex.scale.scale.y, v.z * convex.scale.scale.z));
            coords.push_back(s.x);
            coords.push_back(s.y);
            coords.push_back(s.z);
        }
        const Bounds3 bounds = mesh.bounds;
        const Vec3 e = bounds.getExtents();
        // Smallest extent times smallest scale is a cautious lower bound, since the two may belong
        // to different axes. Extents (1, 2, 0.5) with scale (0.1, 1, 1) give 0.05, although the
        // thinnest side is really 0.1. The absolute values keep a mirrored, negative scale from
        // producing a negative margin.
        const float smallest =
            std::min(e.x, std::min(e.y, e.z)) *
            std::min(std::fabs(convex.scale.scale.x),
                     std::min(std::fabs(convex.scale.scale.y), std::fabs(convex.scale.scale.z)));
        const float margin = MarginFor(smallest);
        // The hull shrunk by the margin, so that the rounded shape keeps the cooked size.
        btConvexHullComputer computer;
        computer.compute(coords.data(), 3 * sizeof(btScalar), (int)mesh.vertices.size(), margin,
                         margin * 0.5f);
        btConvexHullShape* hull = new btConvexHullShape();
        // Fewer than four vertices cannot enclose a volume, which happens when the hull
        // computation yields nothing usable. The scaled points are then used as they are, with no
        // margin, because they have not been shrunk to make room for one.
        if (computer.vertices.size() >= 4)
        {
            // Passing false puts off the bounding box update for each point; the single
            // recalcLocalAabb below does it once for both branches.
            for (int i = 0; i < computer.vertices.size(); ++i)
                hull->addPoint(computer.vertices[i], false);
            hull->setMargin(margin);
        }
        else
        {
            for (size_t i = 0; i + 2 < coords.size(); i += 3)
                hull->addPoint(btVector3(coords[i], coords[i + 1], coords[i + 2]), false);
            hull->setMargin(0.0f);
        }
        hull->recalcLocalAabb();
        return hull;
    }
    case GeometryType::eTRIANGLEMESH:
    {
        const TriangleMeshGeometry& tri = static_cast<const TriangleMeshGeometry&>(geometry);
        // The wrapper only borrows the mesh's shared bvhShape and does not free it. The reference
        // counted for this shape is what keeps that tree alive.
        MeshImpl& mesh = *MeshAccess::Get(tri.triangleMesh);
        // A wrapper of its own per shape, so the wrapper's user pointer names this shape.
        return new btScaledBvhTriangleMeshShape(mesh.bvhShape, ToBt(tri.scale.scale));
    }
    default:
        (void)shape;
        return new btEmptyShape();
    }
}

// Deletes only the Bullet shape; the mesh reference is handled by the callers. Clearing the
// pointer makes a second call do nothing.
void DestroyBulletShape(ShapeImpl& shape)
{
    delete shape.btShape;
    shape.btShape = nullptr;
}

// ---- Shape ---------------------------------------------------------------------------------------
Shape* ShapeAccess::New(ShapeImpl* impl)
{
    // The memory comes from the kit's allocator and the object is constructed in place, so Delete
    // must mirror it with an explicit destructor call and KitFree, not with delete.
    void* block = KitAllocate(sizeof(Shape));
    Shape* shape = new (block) Shape();
    // Record and public object point at each other: methods reach their data through m, and kit
    // code gets back to the Shape through owner.
    shape->m = impl;
    impl->owner = shape;
    return shape;
}

// Does not take the shape out of its actor's list; callers do that or clear the list themselves.
// The geometry is read from the record, so the mesh reference has to be dropped before the record
// is freed.
void ShapeAccess::Delete(Shape* shape)
{
    ShapeImpl* impl = shape->m;
    RemoveMeshReference(impl->geometry.any());
    DestroyBulletShape(*impl);
    KitDelete(impl);
    shape->~Shape();
    KitFree(shape);
}

GeometryType Shape::getGeometryType() const
{
    return m->geometry.getType();
}

// The reference points into the shape's own record: a later setGeometry changes what it shows, and
// it ends with the shape.
const GeometryHolder& Shape::getGeometry() const
{
    return m->geometry;
}

// This and the four typed getters after it copy the geometry only if the type matches. On false
// the output keeps whatever the caller had in it.
bool Shape::getBoxGeometry(BoxGeometry& out) const
{
    if (m->geometry.getType() != GeometryType::eBOX)
        return false;
    out = m->geometry.box();
    return true;
}

bool Shape::getCapsuleGeometry(CapsuleGeometry& out) const
{
    if (m->geometry.getType() != GeometryType::eCAPSULE)
        return false;
    out = m->geometry.capsule();
    return true;
}

bool Shape::getSphereGeometry(SphereGeometry& out) const
{
    if (m->geometry.getType() != GeometryType::eSPHERE)
        return false;
    out = m->geometry.sphere();
    return true;
}

bool Shape::getTriangleMeshGeometry(TriangleMeshGeometry& out) const
{
    if (m->geometry.getType() != GeometryType::eTRIANGLEMESH)
        return false;
    out = m->geometry.triangleMesh();
    return true;
}

bool Shape::getConvexMeshGeometry(ConvexMeshGeometry& out) const
{
    if (m->geometry.getType() != GeometryType::eCONVEXMESH)
        return false;
    out = m->geometry.convexMesh();
    return true;
}

// Both checks come before any change, so a refused geometry leaves the shape as it was. The type
// is fixed for life; only the dimensions, the scale or the mesh can be replaced.
void Shape::setGeometry(const Geometry& geometry)
{
    if (geometry.getType() != m->geometry.getType())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Shape::setGeometry: the geometry type of a shape cannot change");
        return;
    }
    if (!GeometryValid(geometry))
    {
        KIT_ERROR(eINVALID_PARAMETER, "Shape::setGeometry: the geometry is not valid");
        return;
    }
    // The new mesh is counted before the old one is released. If both are the same mesh with a
    // single user, the count goes 1, 2, 1; the other order would pass through 0.
    AddMeshReference(geometry);
    RemoveMeshReference(m->geometry.any());
    m->geometry.storeAny(geometry);
    DestroyBulletShape(*m);
    m->btShape = CreateBulletShape(geometry, *m);
    // The Bullet shape is a new object, so its link back to this Shape has to be set again.
    m->btShape->setUserPointer(this);
    // The actor's Bullet object, or its compound, still holds the shape just deleted, so the
    // rebuild has to follow at once.
    if (m->actor != nullptr)
        RebuildActorObject(*ActorAccess::Get(m->actor));
}

void Shape::setLocalPose(const Transform& pose)
{
    if (!pose.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Shape::setLocalPose: the pose is not valid");
        return;
    }
    // Storing the pose is not enough: it is baked into the compound's child transform or, for a
    // static actor with one shape, into the position of the Bullet object. Both are derived again
    // by the rebuild.
    m->localPose = pose;
    if (m->actor != nullptr)
        RebuildActorObject(*ActorAccess::Get(m->actor));
}

Transform Shape::getLocalPose() const
{
    return m->localPose;
}

// Pairs that already exist were decided with the old data, so the scene is asked to judge this
// shape again. Outside a scene there are no pairs and storing is enough.
void Shape::setSimulationFilterData(const FilterData& data)
{
    m->simulationFilter = data;
    if (m->actor != nullptr && ActorAccess::Get(m->actor)->scene != nullptr)
        SceneRefilterShape(*ActorAccess::Get(m->actor)->scene, this);
}

FilterData Shape::getSimulationFilterData() const
{
    return m->simulationFilter;
}

void Shape::setQueryFilterData(const FilterData& data)
{
    // Unlike the simulation data, this needs no refiltering of the scene's pairs.
    m->queryFilter = data;
}

FilterData Shape::getQueryFilterData() const
{
    return m->queryFilter;
}

// Trigger and simulation exclude each other, and a request for both is refused with the old flags
// kept.
void Shape::setFlags(ShapeFlags flags)
{
    if ((flags & ShapeFlag::eTRIGGER_SHAPE) != 0 && (flags & ShapeFlag::eSIMULATION_SHAPE) != 0)
    {
        KIT_ERROR(eINVALID_PARAMETER, "Shape::setFlags: a shape cannot be a trigger and a simulation shape");
        return;
    }
    const ShapeFlags old = m->flags;
    m->flags = flags;
    // Only these two bits affect which pairs exist, so a change in any other flag skips the
    // refilter and is merely stored.
    const uint32_t pairBits = ShapeFlag::eTRIGGER_SHAPE | ShapeFlag::eSIMULATION_SHAPE;
    if ((old & pairBits) != (flags & pairBits) && m->actor != nullptr &&
        ActorAccess::Get(m->actor)->scene != nullptr)
        SceneRefilterShape(*ActorAccess::Get(m->actor)->scene, this);
}

// Goes through setFlags, so the exclusion applies to the combined result. To turn a simulation
// shape into a trigger, clear eSIMULATION_SHAPE first; setting eTRIGGER_SHAPE while the other is
// still on is refused.
void Shape::setFlag(uint32_t flag, bool value)
{
    setFlags(value ? (m->flags | flag) : (m->flags & ~flag));
}

ShapeFlags Shape::getFlags() const
{
    return m->flags;
}

void Shape::setContactOffset(float offset)
{
    // The contact offset must stay strictly above the rest offset, and each setter checks against
    // the other's current value, so order matters when both change. Going from contact 0.02 and
    // rest 0 to 0.1 and 0.05 needs the contact offset first; going back needs the rest offset
    // first.
    if (!(std::isfinite(offset) && offset >= 0.0f && offset > m->restOffset))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "Shape::setContactOffset: the offset must be finite, not negative and above "
                  "the rest offset");
        return;
    }
    m->contactOffset = offset;
}

float Shape::getContactOffset() const
{
    return m->contactOffset;
}

void Shape::setRestOffset(float offset)
{
    // A negative rest offset is allowed; only the contact offset has to be zero or more.
    if (!(std::isfinite(offset) && offset < m->contactOffset))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "Shape::setRestOffset: the offset must be finite and below the contact offset");
        return;
    }
    m->restOffset = offset;
}

float Shape::getRestOffset() const
{
    return m->restOffset;
}

void Shape::setMaterials(Material* const* materials, uint16_t count)
{
    if (count == 0 || materials == nullptr)
    {
        KIT_ERROR(eINVALID_PARAMETER, "Shape::setMaterials: a shape needs at least one material");
        return;
    }
    // The whole list is checked before anything is assigned, so one null entry leaves the previous
    // materials in place.
    for (uint16_t i = 0; i < count; ++i)
    {
        if (materials[i] == nullptr)
        {
            KIT_ERROR(eINVALID_PARAMETER, "Shape::setMaterials: null material");
            return;
        }
    }
    m->materials.assign(materials, materials + count);
}

uint16_t Shape::getNbMaterials() const
{
    return (uint16_t)m->materials.size();
}

// Copies no more than size entries and returns how many were copied, not how many exist. Compare
// with getNbMaterials to notice a buffer that was too small.
uint32_t Shape::getMaterials(Material** buffer, uint32_t size) const
{
    uint32_t written = 0;
    for (; written < size && written < m->materials.size(); ++written)
        buffer[written] = m->materials[written];
    return written;
}

RigidActor* Shape::getActor() const
{
    return m->actor;
}

uint64_t Shape::getSerial() const
{
    return m->serial;
}

// ---- Actors --------------------------------------------------------------------------------------
Scene* Actor::getScene() const
{
    // The actor stores the scene's internal record, which is translated to the public Scene here.
    // Null means the actor is in no scene.
    return m->scene != nullptr ? SceneOwner(*m->scene) : nullptr;
}

// Flags are stored for any actor, but gravity on a dynamic body also lives in Bullet and must be
// pushed there. The comparison is exact, so pass eDISABLE_GRAVITY alone: combined with another bit
// it would be stored without reaching the body.
void Actor::setActorFlag(uint32_t flag, bool value)
{
    m->actorFlags = value ? (m->actorFlags | flag) : (m->actorFlags & ~flag);
    if (flag == ActorFlag::eDISABLE_GRAVITY && mType == ActorType::eRIGID_DYNAMIC)
        ApplyMassProperties(*m);
}

uint32_t Actor::getActorFlags() const
{
    return m->actorFlags;
}

// DestroyActor frees memory without telling the scene, so the actor has to leave its scene first.
// The pointer is dead after this call.
void Actor::release()
{
    if (m->scene != nullptr)
        SceneOwner(*m->scene)->removeActor(*this, true);
    DestroyActor(this);
}

namespace
{
// Shared by both actor kinds; the pose must have been validated by the caller. The actor starts in
// no scene and with no shapes.
template <class T> T* NewActor(const Transform& pose)
{
    ActorImpl* impl = KitNew<ActorImpl>();
    T* actor = KitFactory::Make<T>();
    ActorAccess::Set(actor, impl);
    impl->owner = actor;
    impl->pose = pose;
    impl->serial = NextSerial();
    impl->emptyShape = new btEmptyShape();
    // Needs the owner, the pose and the empty shape set above: it asks the owner for its type,
    // places the Bullet object by the pose and gives an actor without shapes the empty one.
    RebuildActorObject(*impl);
    RegisterActor(actor);
    return actor;
}
} // namespace

RigidStatic* Physics::createRigidStatic(const Transform& pose)
{
    if (!pose.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "createRigidStatic: the pose is not valid");
        return nullptr;
    }
    return NewActor<RigidStatic>(pose);
}

RigidDynamic* Physics::createRigidDynamic(const Transform& pose)
{
    if (!pose.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "createRigidDynamic: the pose is not valid");
        return nullptr;
    }
    return NewActor<RigidDynamic>(pose);
}

namespace
{
// Every registered actor that has not been destroyed yet. It is created on first use, and each
// actor remembers its own position in it.
KitVector<Actor*>* gLiveActors = nullptr;
} // namespace

void RegisterActor(Actor* actor)
{
    if (gLiveActors == nullptr)
        gLiveActors = KitNew<KitVector<Actor*>>();
    // The size before the push is the index the actor is about to get, so this line has to come
    // first.
    ActorAccess::Get(actor)->registryIndex = gLiveActors->size();
    gLiveActors->push_back(actor);
}

// Destroys what callers left behind. The loop ends because DestroyActor removes the actor from the
// list; each one is taken out of its scene first, as release does.
void DestroyRemainingActors()
{
    while (gLiveActors != nullptr && !gLiveActors->empty())
    {
        Actor* actor = gLiveActors->back();
        if (ActorImpl* impl = ActorAccess::Get(actor); impl->scene != nullptr)
            SceneOwner(*impl->scene)->removeActor(*actor, false);
        DestroyActor(actor);
    }
    KitDelete(gLiveActors);
    gLiveActors = nullptr;
}

// Frees an actor with everything it owns. It must already be out of its scene, which release and
// DestroyRemainingActors see to.
void DestroyActor(Actor* actor)
{
    ActorImpl* impl = ActorAccess::Get(actor);
    // The entry is compared with the actor itself, so one that was not registered cannot push out
    // another that happens to hold that index.
    if (gLiveActors != nullptr && impl->registryIndex < gLiveActors->size() &&
        (*gLiveActors)[impl->registryIndex] == actor)
    {
        // Removal in constant time: the last entry moves into the gap and learns its new index.
        // Destroying A in [A, B, C] leaves [C, B] with C at 0. If the actor is itself the last, it
        // is written over itself and then popped.
        Actor* last = gLiveActors->back();
        (*gLiveActors)[impl->registryIndex] = last;
        ActorAccess::Get(last)->registryIndex = impl->registryIndex;
        gLiveActors->pop_back();
    }
    if (impl->cloth != nullptr)
        ClothDestroy(impl->cloth);
    for (Shape* shape : impl->shapes)
        ShapeAccess::Delete(shape);
    impl->shapes.clear();
    // Deleting null does nothing, so an actor that has no object or no compound needs no special
    // case.
    delete impl->object;
    delete impl->compound;
    delete impl->emptyShape;
    KitDelete(impl);
    KitFactory::Free(actor);
}

// The simulation moves the Bullet object of a dynamic body, so the stored pose is refreshed from
// it first. This updates the record even though the method is const. Other actors do not move by
// themselves and return the stored pose.
Transform RigidActor::getGlobalPose() const
{
    if (mType == ActorType::eRIGID_DYNAMIC)
        SyncActorPoseFromObject(*m);
    return m->pose;
}

void RigidActor::setGlobalPose(const Transform& pose, bool autowake)
{
    if (!pose.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidActor::setGlobalPose: the pose is not valid");
        return;
    }
    m->pose = pose;
    // Without a Bullet object there is nothing to place, so the stored pose is all that changes.
    if (m->object == nullptr)
        return;
    m->object->setWorldTransform(ObjectTransformOf(*m));
    if (btRigidBody* body = btRigidBody::upcast(m->object))
    {
        // Bullet keeps a second transform for interpolation. If it kept the old place, a
        // teleported body could be treated as having travelled the distance.
        body->setInterpolationWorldTransform(body->getWorldTransform());
        if (autowake && m->scene != nullptr)
            isRigidDynamic()->wakeUp();
    }
    if (m->scene != nullptr)
        SceneAddObject(*m->scene, *m); // refreshes the broad-phase box of an object already added
}

Shape* RigidActor::createShape(const Geometry& geometry, Material& material, ShapeFlags flags)
{
    Material* materials[1] = {&material};
    return createShape(geometry, materials, 1, flags);
}

// Everything is checked before the first allocation, so a null result leaves the actor unchanged.
// On success the actor owns the new shape; detachShape or the actor's destruction frees it.
Shape* RigidActor::createShape(const Geometry& geometry, Material* const* materials, uint16_t count,
                               ShapeFlags flags)
{
    if (!GeometryValid(geometry))
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidActor::createShape: the geometry is not valid");
        return nullptr;
    }
    if (count == 0 || materials == nullptr || materials[0] == nullptr)
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidActor::createShape: a shape needs a material");
        return nullptr;
    }
    if ((flags & ShapeFlag::eTRIGGER_SHAPE) != 0 && (flags & ShapeFlag::eSIMULATION_SHAPE) != 0)
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "RigidActor::createShape: a shape cannot be a trigger and a simulation shape");
        return nullptr;
    }
    ShapeImpl* impl = KitNew<ShapeImpl>();
    impl->geometry.storeAny(geometry);
    AddMeshReference(geometry);
    impl->flags = flags;
    impl->materials.assign(materials, materials + count);
    impl->actor = this;
    impl->serial = NextSerial();
    impl->btShape = CreateBulletShape(geometry, *impl);
    Shape* shape = ShapeAccess::New(impl);
    // This can only happen now, because the Bullet shape is created before the public Shape that
    // it has to name.
    impl->btShape->setUserPointer(shape);
    m->shapes.push_back(shape);
    // Comes after the push so that the new shape is counted: a second shape, for example, turns a
    // directly used shape into a compound of two.
    RebuildActorObject(*m);
    return shape;
}

// Detaching also destroys the shape, so the caller's reference must not be used afterwards. A
// shape of another actor is refused without any change.
void RigidActor::detachShape(Shape& shape, bool wakeOnLostTouch)
{
    auto it = std::find(m->shapes.begin(), m->shapes.end(), &shape);
    if (it == m->shapes.end())
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidActor::detachShape: the shape is not attached to this actor");
        return;
    }
    // The scene must drop what it remembers about the shape while the pointer is still valid, so
    // this precedes the deletion.
    if (m->scene != nullptr)
        SceneForgetShape(*m->scene, &shape, true, false, wakeOnLostTouch);
    m->shapes.erase(it);
    ShapeAccess::Delete(&shape);
    // Gives the Bullet object a collision shape without the deleted one. Later shapes move down
    // one place, so the compound's child numbers have to be made anew to match the list.
    RebuildActorObject(*m);
}

uint32_t RigidActor::getNbShapes() const
{
    return (uint32_t)m->shapes.size();
}

// Reads the list in pages: with five shapes, size 2 and start 4, one pointer is written and 1 is
// returned. A start past the end returns 0.
uint32_t RigidActor::getShapes(Shape** buffer, uint32_t size, uint32_t start) const
{
    uint32_t written = 0;
    for (uint32_t i = start; i < m->shapes.size() && written < size; ++i)
        buffer[written++] = m->shapes[i];
    return written;
}

// Finds the kit's shape behind a Bullet hit. A child index counts only when the actor has a
// compound, whose children are added in the order of the shape list. Any other index, such as a
// triangle number or -1, falls back to the first shape.
Shape* ResolveShape(const btCollisionObject* object, int childIndex)
{
    // The object's user pointer holds the actor's record, while a Bullet shape's user pointer
    // holds a Shape; the two must not be confused.
    const ActorImpl* actor = static_cast<const ActorImpl*>(object->getUserPointer());
    if (actor == nullptr || actor->shapes.empty())
        return nullptr;
    if (actor->compound != nullptr && childIndex >= 0 && (size_t)childIndex < actor->shapes.size())
        return actor->shapes[(size_t)childIndex];
    return actor->shapes[0];
}

// ---- The Bullet object ---------------------------------------------------------------------------
namespace
{
// The frame Bullet's object sits at, relative to the actor: the centre of mass for bodies, the one
// shape's pose for a static actor with a single shape.
Transform ObjectFrameOf(const ActorImpl& actor)
{
    if (actor.owner->getType() == ActorType::eRIGID_DYNAMIC)
        return actor.cmassLocalPose;
    // Putting the object where the shape is makes the shape's relative pose the identity, which
    // lets RebuildActorObject use it directly and skip the compound.
    if (actor.shapes.size() == 1)
        return ShapeAccess::Get(actor.shapes[0])->localPose;
    return Transform();
}
} // namespace

// Multiplies the actor's pose by the object's frame, so it takes the object's place from the
// record. SyncActorPoseFromObject goes the opposite way.
btTransform ObjectTransformOf(const ActorImpl& actor)
{
    return ToBt(actor.pose * ObjectFrameOf(actor));
}

void SyncActorPoseFromObject(ActorImpl& actor)
{
    if (actor.object == nullptr)
        return;
    const Transform objectPose = FromBt(actor.object->getWorldTransform());
    // Undoes the product in ObjectTransformOf. With no rotation and the centre of mass one unit
    // up, an object at height 5 means an actor at height 4. The result holds only if the object
    // was placed with the frame the actor has now.
    actor.pose = objectPose * ObjectFrameOf(actor).getInverse();
}

// Brings the Bullet object into line with the actor's shapes, poses and mass. The object is
// created on the first call and reused later, so pointers to it stay valid; only the compound is
// replaced. Cloth has no such object and is skipped.
void RebuildActorObject(ActorImpl& actor)
{
    if (actor.owner->getType() == ActorType::eCLOTH)
        return;
    SceneImpl* scene = actor.scene;
    const bool dynamic = actor.owner->getType() == ActorType::eRIGID_DYNAMIC;
    // The latest pose of a moving body is in Bullet, and it would be lost when the transform is
    // written again below.
    if (dynamic && actor.object != nullptr)
        SyncActorPoseFromObject(actor);
    // The object leaves the scene while its collision shape is swapped and is added again at the
    // end, so the scene does not work with the shape being replaced.
    if (scene != nullptr && actor.object != nullptr)
        SceneRemoveObject(*scene, actor);

    const Transform frame = ObjectFrameOf(actor);
    const Transform frameInverse = frame.getInverse();
    btCollisionShape* collisionShape = actor.emptyShape;
    // A compound does not own its children, so the shapes' own Bullet shapes survive this. The
    // object points at the deleted compound until setCollisionShape below.
    delete actor.compound;
    actor.compound = nullptr;
    if (actor.shapes.size() == 1)
    {
        ShapeImpl& shape = *ShapeAccess::Get(actor.shapes[0]);
        // The shape's pose seen from the Bullet object. It is the identity for a static actor's
        // only shape, but for a body only if the shape sits exactly at the centre of mass.
        const Transform child = frameInverse * shape.localPose;
        if (IsIdentity(child))
            collisionShape = shape.btShape;
    }
    // Reached with several shapes, or with one that is offset from the object. An actor without
    // shapes keeps the empty shape, because Bullet objects need some collision shape.
    if (collisionShape == actor.emptyShape && !actor.shapes.empty())
    {
        actor.compound = new btCompoundShape(false, (int)actor.shapes.size());
        // The order must follow the shape list, because ResolveShape uses the child index directly
        // as an index into it.
        for (Shape* shape : actor.shapes)
            actor.compound->addChildShape(ToBt(frameInverse * ShapeAccess::Get(shape)->localPose),
                                          ShapeAccess::Get(shape)->btShape);
        collisionShape = actor.compound;
    }

    if (actor.object == nullptr)
    {
        if (dynamic)
        {
            // The null is the motion state: without one, Bullet keeps the transform in the body
            // itself, which is where the kit reads and writes it.
            btRigidBody::btRigidBodyConstructionInfo info(actor.mass, nullptr, collisionShape,
                                                          ToBt(actor.inertia));
            info.m_startWorldTransform = ObjectTransformOf(actor);
            btRigidBody* body = new btRigidBody(info);
            body->setActivationState(ACTIVE_TAG);
            actor.object = body;
        }
        else
        {
            actor.object = new btCollisionObject();
            actor.object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
        }
        actor.object->setUserPointer(&actor);
        // This flag makes Bullet call its global contact-added callback for contact points of this
        // object.
        actor.object->setCollisionFlags(actor.object->getCollisionFlags() |
                                        btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    }
    actor.object->setCollisionShape(collisionShape);
    actor.object->setWorldTransform(ObjectTransformOf(actor));
    if (dynamic)
    {
        btRigidBody* body = static_cast<btRigidBody*>(actor.object);
        body->setInterpolationWorldTransform(body->getWorldTransform());
        // The mass is applied again because the continuous collision values are derived from the
        // size of the shape just set.
        ApplyMassProperties(actor);
    }
    if (scene != nullptr)
        SceneAddObject(*scene, actor);
}

// Copies mass, inertia, damping, gravity and continuous collision settings from the record into
// the Bullet body. The record is the authority, so setters change it first and then call this. A
// static object is not a rigid body and is left alone.
void ApplyMassProperties(ActorImpl& actor)
{
    btRigidBody* body = btRigidBody::upcast(actor.object);
    if (body == nullptr)
        return;
    const bool kinematic = (actor.rigidBodyFlags & RigidBodyFlag::eKINEMATIC) != 0;
    // Both kind bits are cleared first, so a body that stops being kinematic does not keep the old
    // mark.
    int flags = body->getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (kinematic)
    {
        // Zero mass means infinite to Bullet, so neither forces nor contacts push a kinematic
        // body. The record keeps the real mass for when the flag is taken off again.
        body->setMassProps(0.0f, btVector3(0, 0, 0));
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    }
    else
    {
        body->setMassProps(actor.mass, ToBt(actor.inertia));
    }
    // setMassProps marks a zero mass static: a kinematic body is not.
    body->setCollisionFlags(flags);
    // The inertia given above is in the body's own axes; this derives the world-space form from it
    // and the current rotation.
    body->updateInertiaTensor();
    body->setDamping(actor.linearDamping, actor.angularDamping);
    // Two steps are needed: the flag keeps the world from giving the body its own gravity, and the
    // zero vector below removes what it already had.
    const bool noGravity = (actor.actorFlags & ActorFlag::eDISABLE_GRAVITY) != 0;
    body->setFlags(noGravity ? (body->getFlags() | BT_DISABLE_WORLD_GRAVITY)
                             : (body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY));
    const Vec3 gravity = actor.scene != nullptr ? SceneOwner(*actor.scene)->getGravity() : Vec3();
    // Bullet turns this acceleration into a force using the body's mass, so the mass has to be set
    // before.
    body->setGravity(noGravity ? btVector3(0, 0, 0) : ToBt(gravity));
    if ((actor.rigidBodyFlags & RigidBodyFlag::eENABLE_CCD) != 0)
    {
        btVector3 center;
        btScalar radius = 0.0f;
        body->getCollisionShape()->getBoundingSphere(center, radius);
        // The sweep starts only for steps longer than half the bounding radius, and uses a sphere
        // smaller than the shape. A radius of 0.5 gives a threshold of 0.25 and a sphere of 0.2.
        body->setCcdMotionThreshold(radius * 0.5f);
        body->setCcdSweptSphereRadius(radius * 0.4f);
    }
    else
    {
        // A threshold of zero switches the sweep off, so the sphere radius left from earlier does
        // not matter.
        body->setCcdMotionThreshold(0.0f);
    }
}

// ---- Rigid dynamic -------------------------------------------------------------------------------
namespace
{
// Not null for a RigidDynamic, since NewActor builds its rigid body before returning. The setters
// below use the result unchecked for that reason.
btRigidBody* BodyOf(const ActorImpl* actor)
{
    return btRigidBody::upcast(actor->object);
}

// Reports the error itself under the name of the calling method, so callers only need to return on
// false.
bool CheckFinite(const Vec3& v, const char* what)
{
    if (v.isFinite())
        return true;
    KIT_ERROR(eINVALID_PARAMETER, "RigidDynamic::%s: the value is not finite", what);
    return false;
}
} // namespace

// Changes the mass alone; the inertia stays as it was. RigidBodyExt::setMassAndUpdateInertia is
// the way to derive both from the shapes.
void RigidDynamic::setMass(float mass)
{
    if (!(std::isfinite(mass) && mass >= 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidDynamic::setMass: the mass must be finite and not negative");
        return;
    }
    m->mass = mass;
    ApplyMassProperties(*m);
}

float RigidDynamic::getMass() const
{
    return m->mass;
}

void RigidDynamic::setCMassLocalPose(const Transform& pose)
{
    if (!pose.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidDynamic::setCMassLocalPose: the pose is not valid");
        return;
    }
    SyncActorPoseFromObject(*m);
    m->cmassLocalPose = pose;
    RebuildActorObject(*m);
}

Transform RigidDynamic::getCMassLocalPose() const
{
    return m->cmassLocalPose;
}

// The three values are moments about the axes of the centre-of-mass frame, which is also the frame
// of the Bullet body.
void RigidDynamic::setMassSpaceInertiaTensor(const Vec3& inertia)
{
    if (!CheckFinite(inertia, "setMassSpaceInertiaTensor") || inertia.x < 0.0f || inertia.y < 0.0f ||
        inertia.z < 0.0f)
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "RigidDynamic::setMassSpaceInertiaTensor: components must not be negative");
        return;
    }
    m->inertia = inertia;
    ApplyMassProperties(*m);
}

Vec3 RigidDynamic::getMassSpaceInertiaTensor() const
{
    return m->inertia;
}

void RigidDynamic::setLinearVelocity(const Vec3& velocity, bool autowake)
{
    if (!CheckFinite(velocity, "setLinearVelocity"))
        return;
    BodyOf(m)->setLinearVelocity(ToBt(velocity));
    // A zero velocity does not wake the body, so stopping one that sleeps leaves it asleep.
    // Outside a scene the velocity is still stored in the Bullet body.
    if (autowake && m->scene != nullptr && !(velocity == Vec3()))
        wakeUp();
}

Vec3 RigidDynamic::getLinearVelocity() const
{
    return FromBt(BodyOf(m)->getLinearVelocity());
}

void RigidDynamic::setAngularVelocity(const Vec3& velocity, bool autowake)
{
    if (!CheckFinite(velocity, "setAngularVelocity"))
        return;
    BodyOf(m)->setAngularVelocity(ToBt(velocity));
    if (autowake && m->scene != nullptr && !(velocity == Vec3()))
        wakeUp();
}

Vec3 RigidDynamic::getAngularVelocity() const
{
    return FromBt(BodyOf(m)->getAngularVelocity());
}

void RigidDynamic::setLinearDamping(float damping)
{
    if (!(std::isfinite(damping) && damping >= 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "RigidDynamic::setLinearDamping: the damping must be finite and not negative");
        return;
    }
    m->linearDamping = damping;
    // The record keeps the value as given while the body receives at most 1: after
    // setLinearDamping(3) the getter returns 3. Bullet takes both dampings in one call, so the
    // angular one is passed along.
    BodyOf(m)->setDamping(btMin(m->linearDamping, 1.0f), btMin(m->angularDamping, 1.0f));
}

float RigidDynamic::getLinearDamping() const
{
    return m->linearDamping;
}

void RigidDynamic::setAngularDamping(float damping)
{
    if (!(std::isfinite(damping) && damping >= 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "RigidDynamic::setAngularDamping: the damping must be finite and not negative");
        return;
    }
    m->angularDamping = damping;
    BodyOf(m)->setDamping(btMin(m->linearDamping, 1.0f), btMin(m->angularDamping, 1.0f));
}

float RigidDynamic::getAngularDamping() const
{
    return m->angularDamping;
}

void RigidDynamic::setRigidBodyFlag(uint32_t flag, bool value)
{
    const uint32_t old = m->rigidBodyFlags;
    m->rigidBodyFlags = value ? (old | flag) : (old & ~flag);
    // A repeated call with the same value ends here, so marking a kinematic body kinematic again
    // does not throw away its target.
    if (m->rigidBodyFlags == old)
        return;
    // Switching in either direction drops the pending target and stops the body, so no motion from
    // the old mode carries over into the new one.
    if (flag == RigidBodyFlag::eKINEMATIC)
    {
        m->hasKinematicTarget = false;
        BodyOf(m)->setLinearVelocity(btVector3(0, 0, 0));
        BodyOf(m)->setAngularVelocity(btVector3(0, 0, 0));
    }
    // Runs for every changed flag, because the kinematic and continuous collision bits both take
    // effect there. It also precedes the refilter, which then sees the body in its new state.
    ApplyMassProperties(*m);
    if (m->scene != nullptr && flag == RigidBodyFlag::eKINEMATIC)
    {
        // The pair filter sees kinematic bodies apart: their pairs are decided again.
        for (Shape* shape : m->shapes)
            SceneRefilterShape(*m->scene, shape);
        wakeUp();
    }
}

uint32_t RigidDynamic::getRigidBodyFlags() const
{
    return m->rigidBodyFlags;
}

void RigidDynamic::setKinematicTarget(const Transform& target)
{
    if ((m->rigidBodyFlags & RigidBodyFlag::eKINEMATIC) == 0)
    {
        KIT_ERROR(eINVALID_OPERATION, "RigidDynamic::setKinematicTarget: the body is not kinematic");
        return;
    }
    if (!target.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidDynamic::setKinematicTarget: the pose is not valid");
        return;
    }
    // The target is only recorded: this method does not move the body. A second call replaces the
    // first target.
    m->kinematicTarget = target;
    m->hasKinematicTarget = true;
    wakeUp();
}

bool RigidDynamic::getKinematicTarget(Transform& target) const
{
    // False leaves the output untouched. It means no target has been set since the body last
    // changed mode or that none is pending.
    if (!m->hasKinematicTarget)
        return false;
    target = m->kinematicTarget;
    return true;
}

void RigidDynamic::setSolverIterationCounts(uint32_t positionIterations, uint32_t velocityIterations)
{
    // At least one position iteration is required, while zero velocity iterations are accepted.
    // Both stop at 255.
    if (positionIterations < 1 || positionIterations > 255 || velocityIterations > 255)
    {
        KIT_ERROR(eINVALID_PARAMETER, "RigidDynamic::setSolverIterationCounts: counts must be in 1..255");
        return;
    }
    m->positionIterations = positionIterations;
    m->velocityIterations = velocityIterations;
}

void RigidDynamic::getSolverIterationCounts(uint32_t& positionIterations, uint32_t& velocityIterations) const
{
    positionIterations = m->positionIterations;
    velocityIterations = m->velocityIterations;
}

void RigidDynamic::setSleepThreshold(float threshold)
{
    if (!(std::isfinite(threshold) && threshold >= 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "RigidDynamic::setSleepThreshold: the threshold must be finite and not negative");
        return;
    }
    m->sleepThreshold = threshold;
}

float RigidDynamic::getSleepThreshold() const
{
    return m->sleepThreshold;
}

void RigidDynamic::setWakeCounter(float seconds)
{
    if (!(std::isfinite(seconds) && seconds >= 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "RigidDynamic::setWakeCounter: the counter must be finite and not negative");
        return;
    }
    // In a scene, a positive value also goes through wakeUp, which raises it to at least 0.4:
    // passing 0.1 leaves 0.4, passing 2 leaves 2. Zero is just stored and does not put the body to
    // sleep.
    m->wakeCounter = seconds;
    if (seconds > 0.0f)
        wakeUp();
}

float RigidDynamic::getWakeCounter() const
{
    return m->wakeCounter;
}

bool RigidDynamic::isSleeping() const
{
    // Answers from the kit's own flag, not from Bullet's activation state, so whatever changes one
    // must keep the other in step, as wakeUp and putToSleep do.
    return m->sleeping;
}

void RigidDynamic::wakeUp()
{
    if (m->scene == nullptr)
        return;
    const float reset = 0.4f;
    // Only ever raises the counter, so a longer time set through setWakeCounter survives.
    if (m->wakeCounter < reset)
        m->wakeCounter = reset;
    m->sleeping = false;
    // The forced form sets the state even where the ordinary setter would refuse. The timer is
    // cleared as well, or Bullet could count the rest gathered before against the body.
    BodyOf(m)->forceActivationState(ACTIVE_TAG);
    BodyOf(m)->setDeactivationTime(0.0f);
}

// Velocity and gathered forces are cleared so that nothing left over moves the body when it wakes.
// Unlike wakeUp, this also works outside a scene.
void RigidDynamic::putToSleep()
{
    m->wakeCounter = 0.0f;
    m->sleeping = true;
    btRigidBody* body = BodyOf(m);
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->clearForces();
    body->forceActivationState(ISLAND_SLEEPING);
}

void RigidDynamic::addForce(const Vec3& force, ForceMode mode, bool autowake)
{
    if (!CheckFinite(force, "addForce"))
        return;
    btRigidBody* body = BodyOf(m);
    switch (mode)
    {
    case ForceMode::eFORCE:
        body->applyCentralForce(ToBt(force));
        break;
    case ForceMode::eACCELERATION:
        // Bullet divides a force by the mass, so multiplying here cancels that: an acceleration of
        // 3 on a mass of 2 is applied as a force of 6.
        body->applyCentralForce(ToBt(force * m->mass));
        break;
    case ForceMode::eIMPULSE:
        body->applyCentralImpulse(ToBt(force));
        break;
    case ForceMode::eVELOCITY_CHANGE:
        // Added straight to the velocity, so the mass plays no part and the effect is immediate,
        // whereas the two force modes gather until the next step.
        body->setLinearVelocity(body->getLinearVelocity() + ToBt(force));
        break;
    }
    if (autowake)
        wakeUp();
}

void RigidDynamic::addTorque(const Vec3& torque, ForceMode mode, bool autowake)
{
    if (!CheckFinite(torque, "addTorque"))
        return;
    btRigidBody* body = BodyOf(m);
    switch (mode)
    {
    case ForceMode::eFORCE:
        body->applyTorque(ToBt(torque));
        break;
    case ForceMode::eACCELERATION:
    {
        // The inertia about the body's own axes: the Bullet body's frame is the centre-of-mass frame.
        const btMatrix3x3& basis = body->getWorldTransform().getBasis();
        // The inertia is three numbers only along the body's axes, so the torque is turned into
        // them, scaled per axis and turned back. The transpose serves as the inverse because the
        // basis is a rotation. Unrotated, a request of 2 about z with an inertia of 3 becomes a
        // torque of 6.
        const btVector3 local = basis.transpose() * ToBt(torque);
        body->applyTorque(
            basis * btVector3(local.x() * m->inertia.x, local.y() * m->inertia.y, local.z() * m->inertia.z));
        break;
    }
    case ForceMode::eIMPULSE:
        body->applyTorqueImpulse(ToBt(torque));
        break;
    case ForceMode::eVELOCITY_CHANGE:
        body->setAngularVelocity(body->getAngularVelocity() + ToBt(torque));
        break;
    }
    if (autowake)
        wakeUp();
}

// ---- Mass from shapes ----------------------------------------------------------------------------
namespace
{
// Volume, centre and the inertia (per unit density) about the centre, in the shape's frame.
struct MassOfShape
{
    // At unit density the volume is also the mass, so one factor, the real density, later scales
    // both members.
    float volume = 0.0f;
    Vec3 inertia;
};

MassOfShape ShapeMass(const Geometry& geometry)
{
    MassOfShape result;
    switch (geometry.getType())
    {
    case GeometryType::eBOX:
    {
        const Vec3 h = static_cast<const BoxGeometry&>(geometry).halfExtents;
        result.volume = 8.0f * h.x * h.y * h.z;
        // For half extents of 1 the volume is 8 and k is 8/3, giving 16/3 on each axis. That
        // equals the textbook m(a² + b²)/12 with full sides of 2: 8 × 8 / 12.
        const float k = result.volume / 3.0f;
        result.inertia =
            Vec3(k * (h.y * h.y + h.z * h.z), k * (h.x * h.x + h.z * h.z), k * (h.x * h.x + h.y * h.y));
        break;
    }
    case GeometryType::eSPHERE:
    {
        const float r = static_cast<const SphereGeometry&>(geometry).radius;
        result.volume = 4.0f / 3.0f * (float)M_PI * r * r * r;
        // A solid sphere has two fifths of mass times radius squared about any axis through its
        // centre.
        const float i = 0.4f * result.volume * r * r;
        result.inertia = Vec3(i, i, i);
        break;
    }
    case GeometryType::eCAPSULE:
    {
        const CapsuleGeometry& c = static_cast<const CapsuleGeometry&>(geometry);
        // h is the length of the cylinder between the caps, which together form one full sphere.
        const float r = c.radius, h = c.halfHeight * 2.0f;
        const float cylinder = (float)M_PI * r * r * h;
        const float sphere = 4.0f / 3.0f * (float)M_PI * r * r * r;
        result.volume = cylinder + sphere;
        const float along = cylinder * r * r * 0.5f + sphere * 0.4f * r * r;
        // The caps sit half of h away from the middle, which adds the h² and h·r terms to the
        // sphere's own inertia. With h at 0 the cylinder vanishes and both values shrink to those
        // of a plain sphere.
        const float across = cylinder * (3.0f * r * r + h * h) / 12.0f +
                             sphere * (0.4f * r * r + h * h * 0.25f + 3.0f * h * r / 8.0f);
        result.inertia = Vec3(along, across, across);
        break;
    }
    default:
    {
        // Meshes: their bounding box stands in for the solid.
        const Bounds3 b = GeometryQuery::getWorldBounds(geometry, Transform(), 1.0f);
        const Vec3 h = b.getExtents();
        result.volume = 8.0f * h.x * h.y * h.z;
        const float k = result.volume / 3.0f;
        result.inertia =
            Vec3(k * (h.y * h.y + h.z * h.z), k * (h.x * h.x + h.z * h.z), k * (h.x * h.x + h.y * h.y));
        break;
    }
    }
    return result;
}
} // namespace

// Works in two passes over the simulation shapes: the first finds the volume and the centre, the
// second sums the inertia about that centre. Every part gets the same density. On false nothing in
// the body has changed.
bool RigidBodyExt::setMassAndUpdateInertia(RigidDynamic& body, float mass, const Vec3* massLocalPose)
{
    ActorImpl& actor = *ActorAccess::Get(&body);
    if (!(std::isfinite(mass) && mass > 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER, "setMassAndUpdateInertia: the mass must be positive and finite");
        return false;
    }
    float volume = 0.0f;
    Vec3 centre;
    for (Shape* shape : actor.shapes)
    {
        const ShapeImpl& s = *ShapeAccess::Get(shape);
        // Shapes that take no part in simulation, such as triggers, add no mass. The second pass
        // must skip the same ones or the density would not fit.
        if ((s.flags & ShapeFlag::eSIMULATION_SHAPE) == 0)
            continue;
        const MassOfShape part = ShapeMass(s.geometry.any());
        volume += part.volume;
        centre += s.localPose.p * part.volume;
    }
    // Written as a negation so that a volume that is not a number is refused along with zero. This
    // also covers an actor without simulation shapes.
    if (!(volume > 0.0f))
        return false;
    // The caller's centre wins if given; otherwise it is the mean weighted by volume. Volume 1 at
    // x = 0 and volume 3 at x = 4 give 12 / 4 = 3.
    centre = massLocalPose != nullptr ? *massLocalPose : centre * (1.0f / volume);
    // Inertia about the centre in the actor frame (parallel axes), kept as its diagonal.
    float ixx = 0, iyy = 0, izz = 0;
    // Spreads the requested mass over the whole volume: mass 8 over volume 4 is density 2, so a
    // part of volume 1 weighs 2.
    const float density = mass / volume;
    for (Shape* shape : actor.shapes)
    {
        const ShapeImpl& s = *ShapeAccess::Get(shape);
        if ((s.flags & ShapeFlag::eSIMULATION_SHAPE) == 0)
            continue;
        const MassOfShape part = ShapeMass(s.geometry.any());
        const float m = part.volume * density;
        // Rotate the diagonal into the actor frame: |R|^2 weights are exact for the diagonal terms.
        const Vec3 axes[3] = {s.localPose.q.rotate(Vec3(1, 0, 0)), s.localPose.q.rotate(Vec3(0, 1, 0)),
                              s.localPose.q.rotate(Vec3(0, 0, 1))};
        const Vec3 local = part.inertia * density;
        const float li[3] = {local.x, local.y, local.z};
        // Each moment counts towards an actor axis by the square of its direction's component
        // there. For a shape turned 90 degrees about z, its x axis points along y, so its first
        // moment goes entirely into iyy.
        for (int k = 0; k < 3; ++k)
        {
            ixx += li[k] * axes[k].x * axes[k].x;
            iyy += li[k] * axes[k].y * axes[k].y;
            izz += li[k] * axes[k].z * axes[k].z;
        }
        // Moving the reference point adds mass times squared distance from each axis. A part of
        // mass 2 lying 3 units away along y adds 18 to ixx and izz and nothing to iyy.
        const Vec3 d = s.localPose.p - centre;
        ixx += m * (d.y * d.y + d.z * d.z);
        iyy += m * (d.x * d.x + d.z * d.z);
        izz += m * (d.x * d.x + d.y * d.y);
    }
    // The record is filled in before the centre is set, because that call rebuilds the Bullet
    // object and reads the mass and inertia from here.
    actor.mass = mass;
    actor.inertia = Vec3(ixx, iyy, izz);
    body.setCMassLocalPose(Transform(centre, actor.cmassLocalPose.q));
    ApplyMassProperties(actor);
    return true;
}
} // namespace PhysicsKit
