#pragma once
// The layer's own records behind the public classes, and the Bullet objects they own.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

namespace PhysicsKit
{
// ---- Memory and errors ---------------------------------------------------------------------------
void* KitAllocate(size_t size);
void KitFree(void* block);

template <class T> struct KitAllocator
{
    typedef T value_type;
    KitAllocator() = default;
    template <class U> KitAllocator(const KitAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* block = KitAllocate(n * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* p, size_t) { KitFree(p); }
    template <class U> bool operator==(const KitAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const KitAllocator<U>&) const { return false; }
};

template <class T> using KitVector = std::vector<T, KitAllocator<T>>;
template <class K, class V, class C = std::less<K>>
using KitMap = std::map<K, V, C, KitAllocator<std::pair<const K, V>>>;

template <class T, class... Args> T* KitNew(Args&&... args)
{
    void* block = KitAllocate(sizeof(T));
    return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <class T> void KitDelete(T* object)
{
    if (object != nullptr)
    {
        object->~T();
        KitFree(object);
    }
}

void ReportKitError(ErrorCode code, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
#define KIT_ERROR(code, ...) ::PhysicsKit::ReportKitError((code), __FILE__, __LINE__, __VA_ARGS__)

// ---- Conversions ---------------------------------------------------------------------------------
inline btVector3 ToBt(const Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}
inline Vec3 FromBt(const btVector3& v)
{
    return Vec3(v.x(), v.y(), v.z());
}
inline btQuaternion ToBt(const Quat& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Quat FromBt(const btQuaternion& q)
{
    return Quat(q.x(), q.y(), q.z(), q.w());
}
inline btTransform ToBt(const Transform& t)
{
    return btTransform(ToBt(t.q), ToBt(t.p));
}
inline Transform FromBt(const btTransform& t)
{
    return Transform(FromBt(t.getOrigin()), FromBt(t.getRotation()));
}
inline bool IsIdentity(const Transform& t)
{
    return t.p == Vec3() && t.q.x == 0.0f && t.q.y == 0.0f && t.q.z == 0.0f && t.q.w == 1.0f;
}

// ---- Meshes --------------------------------------------------------------------------------------
struct MeshImpl
{
    bool convex = false;
    KitVector<Vec3> vertices;
    // Convex: the hull's face planes (normal, distance), outward.
    KitVector<float> planes;
    // Triangle mesh: three 32-bit indices per triangle, the remap to the source triangles.
    KitVector<uint32_t> indices;
    KitVector<uint16_t> indices16;
    KitVector<uint32_t> remap;
    bool sixteenBit = false;
    Bounds3 bounds;
    // Bullet's view of the triangles, shared by every shape on the mesh.
    btTriangleIndexVertexArray* vertexArray = nullptr;
    btBvhTriangleMeshShape* bvhShape = nullptr;
    int32_t references = 1;
    TriangleMesh* triangleOwner = nullptr;
    ConvexMesh* convexOwner = nullptr;
};

struct MeshAccess
{
    static MeshImpl* Get(const ConvexMesh* mesh) { return mesh->m; }
    static MeshImpl* Get(const TriangleMesh* mesh) { return mesh->m; }
    static ConvexMesh* NewConvex(MeshImpl* impl);
    static TriangleMesh* NewTriangle(MeshImpl* impl);
    static void AddReference(MeshImpl* impl) { ++impl->references; }
    static void RemoveReference(MeshImpl* impl);
};

// ---- Shapes and actors ---------------------------------------------------------------------------
struct ShapeImpl
{
    Shape* owner = nullptr;
    GeometryHolder geometry;
    Transform localPose;
    FilterData simulationFilter;
    FilterData queryFilter;
    ShapeFlags flags = 0;
    float contactOffset = 0.02f;
    float restOffset = 0.0f;
    KitVector<Material*> materials;
    RigidActor* actor = nullptr;
    uint64_t serial = 0;
    // Bullet's shape for the geometry (the shape's own; user pointer = the kit shape).
    btCollisionShape* btShape = nullptr;
    btCollisionShape* scaledMeshShape = nullptr;
};

struct ShapeAccess
{
    static ShapeImpl* Get(const Shape* shape) { return shape->m; }
    static Shape* New(ShapeImpl* impl);
    static void Delete(Shape* shape);
};

// Makes the Bullet shape of a geometry; null when Bullet has none for it (height fields).
btCollisionShape* CreateBulletShape(const Geometry& geometry, ShapeImpl& shape);
void DestroyBulletShape(ShapeImpl& shape);

struct ClothImpl;

struct ActorImpl
{
    Actor* owner = nullptr;
    SceneImpl* scene = nullptr;
    uint32_t actorFlags = ActorFlag::eVISUALIZATION;
    uint64_t serial = 0;
    KitVector<Shape*> shapes;
    Transform pose;
    // Bullet's object: a btRigidBody for dynamic actors, a btCollisionObject for static ones.
    btCollisionObject* object = nullptr;
    btCompoundShape* compound = nullptr;
    btEmptyShape* emptyShape = nullptr;
    // Dynamic actors.
    float mass = 1.0f;
    Transform cmassLocalPose;
    Vec3 inertia = Vec3(1.0f, 1.0f, 1.0f);
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    uint32_t rigidBodyFlags = 0;
    bool hasKinematicTarget = false;
    Transform kinematicTarget;
    uint32_t positionIterations = 4;
    uint32_t velocityIterations = 1;
    float sleepThreshold = 5e-5f;
    float wakeCounter = 0.4f;
    bool sleeping = false;
    ClothImpl* cloth = nullptr;
    // Place in the physics object's list of live actors, and in its scene's list of actors.
    size_t registryIndex = 0;
    size_t sceneIndex = 0;
    // Place among the scene world's moving bodies; -1 out of it.
    int movingIndex = -1;
};

struct ActorAccess
{
    static ActorImpl* Get(const Actor* actor) { return actor->m; }
    static void Set(Actor* actor, ActorImpl* impl) { actor->m = impl; }
};

// Rebuilds the actor's Bullet object after its shapes, centre of mass or kind changed; re-adds it to
// its scene's world when it was there.
void RebuildActorObject(ActorImpl& actor);
// The world pose of Bullet's object from the actor pose, and back.
btTransform ObjectTransformOf(const ActorImpl& actor);
void SyncActorPoseFromObject(ActorImpl& actor);
void ApplyMassProperties(ActorImpl& actor);
// The kit shape behind a Bullet collision object's child (index -1 for an object with one shape).
Shape* ResolveShape(const btCollisionObject* object, int childIndex);
void DestroyActor(Actor* actor);
// Every live actor, so that releasing the physics object frees what callers left.
void RegisterActor(Actor* actor);
void DestroyRemainingActors();

struct SceneAccess
{
    static SceneImpl* Get(const Scene* scene) { return scene->m; }
};

struct MaterialAccess
{
    static void RemoveFromPhysics(Material* material);
    static Material* New() { return new (KitAllocate(sizeof(Material))) Material(); }
};

// Scene-side hooks the actor code calls.
void SceneAddObject(SceneImpl& scene, ActorImpl& actor);
void SceneRemoveObject(SceneImpl& scene, ActorImpl& actor);
// The shape's touching pairs become lost reports on the next step; cached filter decisions go.
void SceneForgetShape(SceneImpl& scene, Shape* shape, bool removed, bool actorRemoved, bool wake);
void SceneRefilterShape(SceneImpl& scene, Shape* shape);
Scene* SceneOwner(SceneImpl& scene);

// The closest hit of a convex shape swept from one pose to another (same rotation) among the world's
// shapes that accept() lets through.
struct SweepHit
{
    float fraction = 1.0f;
    Vec3 normal;
    Vec3 point;
    Shape* shape = nullptr;
    uint32_t triangleIndex = 0xFFFFFFFFu;
};
class SweepFilter
{
public:
    virtual ~SweepFilter() = default;
    virtual bool accept(Shape& shape, RigidActor& actor) = 0;
};
bool SceneSweepConvex(SceneImpl& scene, const btConvexShape& shape, const btTransform& from,
                      const btTransform& to, SweepFilter& filter, SweepHit& hit);
bool SceneIsSimulating(const SceneImpl& scene);
uint64_t NextSerial();

// The unit direction of a ray, worked out in double so that very long and very short directions keep
// it; false for a zero or non-finite direction.
bool UnitRayDirection(const Vec3& direction, Vec3& unit);
// Where a ray starts and how far it goes from there: one rule for every ray of the kit, the scene's
// walk of its bounds and each shape's own test alike. The start is where the ray (unit direction)
// first comes within radius of centre, found through the ray's nearest point to centre so that a far
// origin does not lose the position to rounding, or the origin itself when it is that near already.
struct RayStart
{
    // In the frame's coordinates, rounded once from the point worked out in double.
    Vec3 point;
    // Along the ray from the origin to that rounded point; 0 when the ray starts at its origin.
    double travelled = 0.0;
    // The length left from the point, rounded up and a float step longer: a test there never stops
    // short of a hit the ray reaches.
    float length = 0.0f;
};
// False when the ray's line never comes that near, or only behind its origin or past its length.
bool StartRayNear(const Vec3& origin, const Vec3& unit, float maxDist, const Vec3& centre, double radius,
                  const Transform& frame, RayStart& start);
// The distance from the origin of a hit t along the ray from the start, as the hit reports it; the ray
// reaches the hit when that is at most its length (a ray as long as a hit's distance reaches it).
bool RayReaches(const RayStart& start, float t, float maxDist, float& distance);

// Exact ray test in the geometry's own frame; the core of every query.
bool RaycastGeometryLocal(const Geometry& geometry, const Vec3& origin, const Vec3& dir, float maxDist,
                          HitFlags flags, RaycastHit& hit);

// Cloth step hook for the scene (after Bullet's soft-body step).
void ClothPostStep(ClothImpl& cloth, float dt);
// Steps every cloth actor of a scene (in the scene's own step).
void ClothStepScene(const KitVector<Actor*>& actors, const Vec3& gravity, float dt);
void ClothDestroy(ClothImpl* cloth);
} // namespace PhysicsKit

namespace PhysicsKit
{
struct KitFactory
{
    template <class T, class... Args> static T* Make(Args&&... args)
    {
        void* block = KitAllocate(sizeof(T));
        return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
    }
    template <class T> static void Free(T* object)
    {
        object->~T();
        KitFree(object);
    }
    static void SetImpl(Scene* scene, SceneImpl* impl) { scene->m = impl; }
};
} // namespace PhysicsKit
