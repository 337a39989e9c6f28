#pragma once
// PhysicsKit: our stand-in for the rigid-body physics kit the engine was written against (foundation,
// physics, scenes, actors, shapes, materials, scene and geometry queries, cooking, cloth), written as
// a layer over Bullet (single precision). Bullet does the broad phase, the narrow phase, the solver
// and the soft-body particles; this layer adds what the engine relies on and Bullet lacks: the pair
// filter shader, per-shape filter data and flags, touch and trigger reports per shape pair, steps run
// as tasks on the caller's dispatcher, material combine modes, energy-based sleeping with a wake
// counter, its own exact ray tests, and a versioned cooked-mesh format of its own.
//
// Character controllers are capsules moved by sweeps of the scene (below).
//
// Left out: articulations, joints and constraint-break reports (no engine code makes a joint: the
// joint components that the physics step's break reports serve are not part of this engine, so
// onConstraintBreak is never called), sleep and wake reports (onWake and onSleep are never called;
// the engine ignores them), contact modification, particles, GPU dispatch, general sweeps,
// scene-query caches, multiple clients, and the serialization registry. The vehicle SDK, batch
// queries, the tire-friction table and height fields exist as empty objects: they are created and
// released where the physics manager and module say, but no engine code drives them (no wheel
// component makes a vehicle, so the step's suspension ray casts through the batch query never run;
// the module's height-field creation has no caller, and height fields are never hit and never collide).
//
// Threads: every object is used from one thread at a time; the step's tasks run one after another on
// the dispatcher's threads, so a step's result does not depend on the number of workers.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace PhysicsKit
{
// Makes and frees the kit's objects; nothing outside the kit constructs them.
struct KitFactory;

constexpr uint32_t kVersion = 0x03030100;
constexpr float kMaxFloat = 3.4028235e38f;

// ---- Math ----------------------------------------------------------------------------------------
struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vec3() = default;
    constexpr Vec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    Vec3 operator+(const Vec3& o) const { return Vec3(x + o.x, y + o.y, z + o.z); }
    Vec3 operator-(const Vec3& o) const { return Vec3(x - o.x, y - o.y, z - o.z); }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const { return Vec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    float magnitude() const { return std::sqrt(dot(*this)); }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

struct Quat
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    Quat() = default;
    constexpr Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    Quat operator*(const Quat& q) const
    {
        return Quat(w * q.x + q.w * x + y * q.z - q.y * z, w * q.y + q.w * y + z * q.x - q.z * x,
                    w * q.z + q.w * z + x * q.y - q.x * y, w * q.w - x * q.x - y * q.y - z * q.z);
    }
    Quat getConjugate() const { return Quat(-x, -y, -z, w); }
    Vec3 rotate(const Vec3& v) const
    {
        const Vec3 u(x, y, z);
        const Vec3 t = u.cross(v) * 2.0f;
        return v + t * w + u.cross(t);
    }
    Vec3 rotateInv(const Vec3& v) const { return getConjugate().rotate(v); }
    bool isFinite() const
    {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
    }
    bool isSane() const
    {
        const float l = x * x + y * y + z * z + w * w;
        return isFinite() && std::fabs(l - 1.0f) < 1e-2f;
    }
};

// A rigid pose: rotation then translation.
struct Transform
{
    Quat q;
    Vec3 p;
    Transform() = default;
    explicit Transform(const Vec3& position) : p(position) {}
    Transform(const Vec3& position, const Quat& rotation) : q(rotation), p(position) {}
    Vec3 transform(const Vec3& v) const { return q.rotate(v) + p; }
    Vec3 transformInv(const Vec3& v) const { return q.rotateInv(v - p); }
    Transform operator*(const Transform& o) const { return Transform(transform(o.p), q * o.q); }
    Transform getInverse() const { return Transform(q.rotateInv(-p), q.getConjugate()); }
    bool isValid() const { return p.isFinite() && q.isSane(); }
};

struct Bounds3
{
    Vec3 minimum, maximum;
    // Halved first, so that bounds reaching the end of the float range keep a finite centre and size.
    Vec3 getCenter() const { return minimum * 0.5f + maximum * 0.5f; }
    Vec3 getExtents() const { return maximum * 0.5f - minimum * 0.5f; }
};

struct TolerancesScale
{
    float length = 1.0f;
    float mass = 1000.0f;
    float speed = 10.0f;
};

// ---- Foundation callbacks ------------------------------------------------------------------------
class AllocatorCallback
{
public:
    virtual ~AllocatorCallback() = default;
    // 16-byte aligned blocks, from any thread.
    virtual void* allocate(size_t size, const char* typeName, const char* file, int line) = 0;
    virtual void deallocate(void* ptr) = 0;
};

enum ErrorCode : int32_t
{
    eNO_ERROR = 0,
    eDEBUG_INFO = 1,
    eDEBUG_WARNING = 2,
    eINVALID_PARAMETER = 4,
    eINVALID_OPERATION = 8,
    eOUT_OF_MEMORY = 16,
    eINTERNAL_ERROR = 32,
    eABORT = 64,
    ePERF_WARNING = 128,
    eMASK_ALL = -1,
};

class ErrorCallback
{
public:
    virtual ~ErrorCallback() = default;
    virtual void reportError(ErrorCode code, const char* message, const char* file, int line) = 0;
};

class Foundation
{
public:
    // Errors whose code is not in the mask are not reported.
    void setErrorLevel(int32_t mask) { m_ErrorLevel = mask; }
    int32_t getErrorLevel() const { return m_ErrorLevel; }
    AllocatorCallback& getAllocatorCallback() const { return *m_Allocator; }
    ErrorCallback& getErrorCallback() const { return *m_ErrorCallback; }
    void release();

private:
    friend Foundation* createFoundation(uint32_t, AllocatorCallback&, ErrorCallback&);
    Foundation(AllocatorCallback& allocator, ErrorCallback& errors)
        : m_Allocator(&allocator), m_ErrorCallback(&errors)
    {
    }
    AllocatorCallback* m_Allocator;
    ErrorCallback* m_ErrorCallback;
    int32_t m_ErrorLevel = eMASK_ALL;
};

// One foundation per process; null for another version or while one exists.
Foundation* createFoundation(uint32_t version, AllocatorCallback& allocator, ErrorCallback& errors);
Foundation* getFoundation();

// ---- Tasks ---------------------------------------------------------------------------------------
class TaskManager;

class BaseTask
{
public:
    virtual ~BaseTask() = default;
    virtual void run() = 0;
    virtual const char* getName() const = 0;
    virtual void addReference() = 0;
    virtual void removeReference() = 0;
    virtual int32_t getReference() const = 0;
    // Called by the dispatcher once run() has returned.
    virtual void release() = 0;
    TaskManager* getTaskManager() const { return mTm; }

protected:
    TaskManager* mTm = nullptr;
};

// A task with a reference count: it is submitted when the count drops to zero, and releasing it
// removes one reference from its continuation.
class LightCpuTask : public BaseTask
{
public:
    // Count 1, the continuation gains a reference.
    void setContinuation(TaskManager& tm, BaseTask* continuation);
    void addReference() override { mRefCount.fetch_add(1, std::memory_order_acq_rel); }
    void removeReference() override;
    int32_t getReference() const override { return mRefCount.load(std::memory_order_acquire); }
    void release() override;

protected:
    BaseTask* mCont = nullptr;
    std::atomic<int32_t> mRefCount{0};
};

class CpuDispatcher
{
public:
    virtual ~CpuDispatcher() = default;
    // Runs the task once (on any thread), then calls its release().
    virtual void submitTask(BaseTask& task) = 0;
    virtual uint32_t getWorkerCount() const = 0;
};

class TaskManager
{
public:
    explicit TaskManager(CpuDispatcher* dispatcher) : m_Dispatcher(dispatcher) {}
    CpuDispatcher* getCpuDispatcher() const { return m_Dispatcher; }
    // Without a dispatcher the task runs at once on the calling thread.
    void submit(BaseTask& task);

private:
    CpuDispatcher* m_Dispatcher;
};

// ---- Filtering -----------------------------------------------------------------------------------
struct FilterData
{
    uint32_t word0 = 0, word1 = 0, word2 = 0, word3 = 0;
    FilterData() = default;
    FilterData(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
        : word0(w0), word1(w1), word2(w2), word3(w3)
    {
    }
    bool operator==(const FilterData& o) const
    {
        return word0 == o.word0 && word1 == o.word1 && word2 == o.word2 && word3 == o.word3;
    }
};

namespace FilterObjectFlag
{
enum : uint32_t
{
    eRIGID_STATIC = 0,
    eRIGID_DYNAMIC = 1,
    eKINEMATIC = 0x10,
    eTRIGGER = 0x20,
};
}
typedef uint32_t FilterObjectAttributes;

namespace FilterFlag
{
enum : uint32_t
{
    eDEFAULT = 0,
    eKILL = 1,
    eSUPPRESS = 2,
};
}
typedef uint32_t FilterFlags;

namespace PairFlag
{
enum : uint32_t
{
    eSOLVE_CONTACT = 1,
    eMODIFY_CONTACTS = 2,
    eNOTIFY_TOUCH_FOUND = 4,
    eNOTIFY_TOUCH_PERSISTS = 8,
    eNOTIFY_TOUCH_LOST = 16,
    eNOTIFY_CONTACT_POINTS = 512,
    eDETECT_DISCRETE_CONTACT = 1024,
    eDETECT_CCD_CONTACT = 2048,
    eCONTACT_DEFAULT = eSOLVE_CONTACT | eDETECT_DISCRETE_CONTACT,
    eTRIGGER_DEFAULT = eNOTIFY_TOUCH_FOUND | eNOTIFY_TOUCH_LOST | eDETECT_DISCRETE_CONTACT,
};
}
typedef uint32_t PairFlags;

// Decides a new pair once: its filter flags (suppress or kill drop it) and its pair flags.
typedef FilterFlags (*SimulationFilterShader)(FilterObjectAttributes attributes0, FilterData filterData0,
                                              FilterObjectAttributes attributes1, FilterData filterData1,
                                              PairFlags& pairFlags, const void* constantBlock,
                                              uint32_t constantBlockSize);
// Triggers report found and lost, every other pair is solved.
FilterFlags DefaultSimulationFilterShader(FilterObjectAttributes attributes0, FilterData filterData0,
                                          FilterObjectAttributes attributes1, FilterData filterData1,
                                          PairFlags& pairFlags, const void* constantBlock,
                                          uint32_t constantBlockSize);

// ---- Geometry ------------------------------------------------------------------------------------
enum class GeometryType : int32_t
{
    eSPHERE = 0,
    ePLANE = 1,
    eCAPSULE = 2,
    eBOX = 3,
    eCONVEXMESH = 4,
    eTRIANGLEMESH = 5,
    eHEIGHTFIELD = 6,
    eINVALID = -1,
};

class ConvexMesh;
class TriangleMesh;
class HeightField;

class Geometry
{
public:
    GeometryType getType() const { return mType; }

protected:
    explicit Geometry(GeometryType type) : mType(type) {}
    GeometryType mType;
};

class BoxGeometry : public Geometry
{
public:
    BoxGeometry() : Geometry(GeometryType::eBOX) {}
    explicit BoxGeometry(const Vec3& h) : Geometry(GeometryType::eBOX), halfExtents(h) {}
    bool isValid() const;
    Vec3 halfExtents;
};

class SphereGeometry : public Geometry
{
public:
    SphereGeometry() : Geometry(GeometryType::eSPHERE) {}
    explicit SphereGeometry(float r) : Geometry(GeometryType::eSPHERE), radius(r) {}
    bool isValid() const;
    float radius = 0.0f;
};

// Along the X axis: two hemispheres halfHeight from the centre.
class CapsuleGeometry : public Geometry
{
public:
    CapsuleGeometry() : Geometry(GeometryType::eCAPSULE) {}
    CapsuleGeometry(float r, float hh) : Geometry(GeometryType::eCAPSULE), radius(r), halfHeight(hh) {}
    bool isValid() const;
    float radius = 0.0f;
    float halfHeight = 0.0f;
};

struct MeshScale
{
    Vec3 scale = Vec3(1.0f, 1.0f, 1.0f);
    Quat rotation;
};

class ConvexMeshGeometry : public Geometry
{
public:
    ConvexMeshGeometry() : Geometry(GeometryType::eCONVEXMESH) {}
    explicit ConvexMeshGeometry(ConvexMesh* mesh, const MeshScale& s = MeshScale())
        : Geometry(GeometryType::eCONVEXMESH), scale(s), convexMesh(mesh)
    {
    }
    bool isValid() const;
    MeshScale scale;
    ConvexMesh* convexMesh = nullptr;
};

class TriangleMeshGeometry : public Geometry
{
public:
    TriangleMeshGeometry() : Geometry(GeometryType::eTRIANGLEMESH) {}
    explicit TriangleMeshGeometry(TriangleMesh* mesh, const MeshScale& s = MeshScale())
        : Geometry(GeometryType::eTRIANGLEMESH), scale(s), triangleMesh(mesh)
    {
    }
    bool isValid() const;
    MeshScale scale;
    TriangleMesh* triangleMesh = nullptr;
};

class HeightFieldGeometry : public Geometry
{
public:
    HeightFieldGeometry() : Geometry(GeometryType::eHEIGHTFIELD) {}
    HeightField* heightField = nullptr;
};

// Any geometry by value.
class GeometryHolder
{
public:
    GeometryHolder() { storeAny(BoxGeometry()); }
    explicit GeometryHolder(const Geometry& geometry) { storeAny(geometry); }
    GeometryType getType() const { return any().getType(); }
    const Geometry& any() const { return *reinterpret_cast<const Geometry*>(m_Bytes); }
    const BoxGeometry& box() const { return *reinterpret_cast<const BoxGeometry*>(m_Bytes); }
    const SphereGeometry& sphere() const { return *reinterpret_cast<const SphereGeometry*>(m_Bytes); }
    const CapsuleGeometry& capsule() const { return *reinterpret_cast<const CapsuleGeometry*>(m_Bytes); }
    const ConvexMeshGeometry& convexMesh() const
    {
        return *reinterpret_cast<const ConvexMeshGeometry*>(m_Bytes);
    }
    const TriangleMeshGeometry& triangleMesh() const
    {
        return *reinterpret_cast<const TriangleMeshGeometry*>(m_Bytes);
    }
    void storeAny(const Geometry& geometry);

private:
    alignas(8) unsigned char m_Bytes[64] = {};
};

// ---- Materials -----------------------------------------------------------------------------------
enum class CombineMode : int32_t
{
    eAVERAGE = 0,
    eMIN = 1,
    eMULTIPLY = 2,
    eMAX = 3,
};

namespace MaterialFlag
{
enum : uint32_t
{
    eDISABLE_FRICTION = 1,
    eDISABLE_STRONG_FRICTION = 2,
};
}

class Material
{
public:
    void setStaticFriction(float value);
    float getStaticFriction() const { return m_StaticFriction; }
    void setDynamicFriction(float value);
    float getDynamicFriction() const { return m_DynamicFriction; }
    void setRestitution(float value);
    float getRestitution() const { return m_Restitution; }
    void setFrictionCombineMode(CombineMode mode) { m_FrictionCombine = mode; }
    CombineMode getFrictionCombineMode() const { return m_FrictionCombine; }
    void setRestitutionCombineMode(CombineMode mode) { m_RestitutionCombine = mode; }
    CombineMode getRestitutionCombineMode() const { return m_RestitutionCombine; }
    void setFlag(uint32_t flag, bool value) { m_Flags = value ? (m_Flags | flag) : (m_Flags & ~flag); }
    void setFlags(uint32_t flags) { m_Flags = flags; }
    uint32_t getFlags() const { return m_Flags; }
    void release();
    void* userData = nullptr;

private:
    friend class Physics;
    friend struct MaterialAccess;
    Material() = default;
    float m_StaticFriction = 0.0f;
    float m_DynamicFriction = 0.0f;
    float m_Restitution = 0.0f;
    CombineMode m_FrictionCombine = CombineMode::eAVERAGE;
    CombineMode m_RestitutionCombine = CombineMode::eAVERAGE;
    uint32_t m_Flags = 0;
    uint32_t m_Index = 0;
};

// The per-contact values of two materials: the higher-numbered combine mode of the two wins.
float CombineMaterialValues(float a, float b, CombineMode modeA, CombineMode modeB);

// ---- Shapes and actors ---------------------------------------------------------------------------
namespace ShapeFlag
{
enum : uint32_t
{
    eSIMULATION_SHAPE = 1,
    eSCENE_QUERY_SHAPE = 2,
    eTRIGGER_SHAPE = 4,
    eVISUALIZATION = 8,
};
}
typedef uint32_t ShapeFlags;

class RigidActor;
class Scene;
struct ShapeImpl;

class Shape
{
public:
    GeometryType getGeometryType() const;
    const GeometryHolder& getGeometry() const;
    bool getBoxGeometry(BoxGeometry& out) const;
    bool getCapsuleGeometry(CapsuleGeometry& out) const;
    bool getSphereGeometry(SphereGeometry& out) const;
    bool getTriangleMeshGeometry(TriangleMeshGeometry& out) const;
    bool getConvexMeshGeometry(ConvexMeshGeometry& out) const;
    // Refused (reported) when the type differs from the shape's or the geometry is not valid.
    void setGeometry(const Geometry& geometry);

    void setLocalPose(const Transform& pose);
    Transform getLocalPose() const;
    void setSimulationFilterData(const FilterData& data);
    FilterData getSimulationFilterData() const;
    void setQueryFilterData(const FilterData& data);
    FilterData getQueryFilterData() const;
    void setFlags(ShapeFlags flags);
    void setFlag(uint32_t flag, bool value);
    ShapeFlags getFlags() const;
    // Negative or non-finite offsets, or a rest offset not below the contact offset, are refused.
    void setContactOffset(float offset);
    float getContactOffset() const;
    void setRestOffset(float offset);
    float getRestOffset() const;
    void setMaterials(Material* const* materials, uint16_t count);
    uint16_t getNbMaterials() const;
    uint32_t getMaterials(Material** buffer, uint32_t size) const;
    RigidActor* getActor() const;
    // The order shapes were created in, process-wide; stable between runs.
    uint64_t getSerial() const;
    void* userData = nullptr;

private:
    friend struct ShapeAccess;
    Shape() = default;
    ShapeImpl* m = nullptr;
};

enum class ActorType : int32_t
{
    eRIGID_STATIC = 0,
    eRIGID_DYNAMIC = 1,
    eCLOTH = 4,
};

namespace ActorTypeSelectionFlag
{
enum : uint32_t
{
    eRIGID_STATIC = 1,
    eRIGID_DYNAMIC = 2,
    eCLOTH = 32,
};
}

namespace ActorFlag
{
enum : uint32_t
{
    eVISUALIZATION = 1,
    eDISABLE_GRAVITY = 2,
    eSEND_SLEEP_NOTIFIES = 4,
    eDISABLE_SIMULATION = 8,
};
}

namespace RigidBodyFlag
{
enum : uint32_t
{
    eKINEMATIC = 1,
    eUSE_KINEMATIC_TARGET_FOR_SCENE_QUERIES = 2,
    eENABLE_CCD = 4,
};
}

enum class ForceMode : int32_t
{
    eFORCE = 0,
    eIMPULSE = 1,
    eVELOCITY_CHANGE = 2,
    eACCELERATION = 3,
};

struct ActorImpl;
class RigidDynamic;
class Cloth;

class Actor
{
    friend struct KitFactory;

public:
    ActorType getType() const { return mType; }
    Scene* getScene() const;
    void setActorFlag(uint32_t flag, bool value);
    uint32_t getActorFlags() const;
    // Removes the actor from its scene (its touching pairs are reported lost) and frees it.
    void release();
    void* userData = nullptr;

protected:
    explicit Actor(ActorType type) : mType(type) {}
    ~Actor() = default;
    ActorType mType;
    ActorImpl* m = nullptr;
    friend struct ActorAccess;
};

class RigidActor : public Actor
{
public:
    Transform getGlobalPose() const;
    // A non-finite or unnormalised pose is refused (reported).
    void setGlobalPose(const Transform& pose, bool autowake = true);
    // An exclusive shape on this actor, or null when the geometry is not valid.
    Shape* createShape(const Geometry& geometry, Material& material, ShapeFlags flags = 11);
    Shape* createShape(const Geometry& geometry, Material* const* materials, uint16_t count,
                       ShapeFlags flags);
    // Detaches and frees the shape; its touching pairs are reported lost on the next step.
    void detachShape(Shape& shape, bool wakeOnLostTouch = true);
    uint32_t getNbShapes() const;
    uint32_t getShapes(Shape** buffer, uint32_t size, uint32_t start = 0) const;
    RigidDynamic* isRigidDynamic()
    {
        return mType == ActorType::eRIGID_DYNAMIC ? (RigidDynamic*)this : nullptr;
    }

protected:
    using Actor::Actor;
};

class RigidStatic : public RigidActor
{
    friend struct KitFactory;

private:
    friend class Physics;
    RigidStatic() : RigidActor(ActorType::eRIGID_STATIC) {}
};

class RigidDynamic : public RigidActor
{
    friend struct KitFactory;

public:
    void setMass(float mass);
    float getMass() const;
    void setCMassLocalPose(const Transform& pose);
    Transform getCMassLocalPose() const;
    // A zero component is an infinite inertia about that axis.
    void setMassSpaceInertiaTensor(const Vec3& inertia);
    Vec3 getMassSpaceInertiaTensor() const;
    void setLinearVelocity(const Vec3& velocity, bool autowake = true);
    Vec3 getLinearVelocity() const;
    void setAngularVelocity(const Vec3& velocity, bool autowake = true);
    Vec3 getAngularVelocity() const;
    void setLinearDamping(float damping);
    float getLinearDamping() const;
    void setAngularDamping(float damping);
    float getAngularDamping() const;
    void setRigidBodyFlag(uint32_t flag, bool value);
    uint32_t getRigidBodyFlags() const;
    // Kinematic bodies only: the pose to reach by the end of the next step.
    void setKinematicTarget(const Transform& target);
    bool getKinematicTarget(Transform& target) const;
    void setSolverIterationCounts(uint32_t positionIterations, uint32_t velocityIterations = 1);
    void getSolverIterationCounts(uint32_t& positionIterations, uint32_t& velocityIterations) const;
    // Mass-normalised kinetic energy below which the body counts down its wake counter.
    void setSleepThreshold(float threshold);
    float getSleepThreshold() const;
    void setWakeCounter(float seconds);
    float getWakeCounter() const;
    bool isSleeping() const;
    void wakeUp();
    void putToSleep();
    void addForce(const Vec3& force, ForceMode mode = ForceMode::eFORCE, bool autowake = true);
    // About the centre of mass, in world axes; turns each axis by the inverse of the inertia there.
    void addTorque(const Vec3& torque, ForceMode mode = ForceMode::eFORCE, bool autowake = true);

private:
    friend class Physics;
    RigidDynamic() : RigidActor(ActorType::eRIGID_DYNAMIC) {}
};

namespace RigidBodyExt
{
// Mass from the simulation shapes: centre of mass and inertia from their volumes, scaled to the
// mass. False (and unchanged) without simulation shapes or for a mass that is not positive.
bool setMassAndUpdateInertia(RigidDynamic& body, float mass, const Vec3* massLocalPose = nullptr);
} // namespace RigidBodyExt

// ---- Reports -------------------------------------------------------------------------------------
struct ContactPairPoint
{
    Vec3 position;
    float separation = 0.0f;
    // Points the way shape 0 moves to leave shape 1.
    Vec3 normal;
    uint32_t internalFaceIndex0 = 0xFFFFFFFFu;
    Vec3 impulse;
    uint32_t internalFaceIndex1 = 0xFFFFFFFFu;
};

namespace ContactPairFlag
{
enum : uint32_t
{
    eREMOVED_SHAPE_0 = 1,
    eREMOVED_SHAPE_1 = 2,
    eACTOR_PAIR_HAS_FIRST_TOUCH = 4,
    eACTOR_PAIR_LOST_TOUCH = 8,
    eINTERNAL_HAS_IMPULSES = 16,
    eINTERNAL_CONTACTS_ARE_FLIPPED = 32,
};
}

struct ContactPair
{
    Shape* shapes[2] = {nullptr, nullptr};
    uint32_t flags = 0;
    // PairFlag notify bits: touch found, persists, lost.
    uint32_t events = 0;
    uint32_t contactCount = 0;
    const ContactPairPoint* contactPoints = nullptr;
    // Copies up to bufferSize points; the count copied.
    uint32_t extractContacts(ContactPairPoint* buffer, uint32_t bufferSize) const;
};

namespace ContactPairHeaderFlag
{
enum : uint32_t
{
    eREMOVED_ACTOR_0 = 1,
    eREMOVED_ACTOR_1 = 2,
};
}

struct ContactPairHeader
{
    RigidActor* actors[2] = {nullptr, nullptr};
    uint32_t flags = 0;
};

namespace TriggerPairFlag
{
enum : uint32_t
{
    eREMOVED_SHAPE_TRIGGER = 1,
    eREMOVED_SHAPE_OTHER = 2,
};
}

struct TriggerPair
{
    Shape* triggerShape = nullptr;
    RigidActor* triggerActor = nullptr;
    Shape* otherShape = nullptr;
    RigidActor* otherActor = nullptr;
    // PairFlag eNOTIFY_TOUCH_FOUND or eNOTIFY_TOUCH_LOST.
    uint32_t status = 0;
    uint32_t flags = 0;
};

struct ConstraintInfo
{
    void* constraint = nullptr;
    void* externalReference = nullptr;
    uint32_t type = 0;
};

// Called inside fetchResults, on the thread that calls it.
class SimulationEventCallback
{
public:
    virtual ~SimulationEventCallback() = default;
    virtual void onConstraintBreak(ConstraintInfo* constraints, uint32_t count) = 0;
    virtual void onWake(Actor** actors, uint32_t count) = 0;
    virtual void onSleep(Actor** actors, uint32_t count) = 0;
    virtual void onContact(const ContactPairHeader& header, const ContactPair* pairs, uint32_t count) = 0;
    virtual void onTrigger(TriggerPair* pairs, uint32_t count) = 0;
};

// ---- Queries -------------------------------------------------------------------------------------
namespace HitFlag
{
enum : uint32_t
{
    ePOSITION = 1,
    eNORMAL = 2,
    eDISTANCE = 4,
    eUV = 8,
    eMESH_BOTH_SIDES = 128,
    eDEFAULT = ePOSITION | eNORMAL | eDISTANCE,
};
}
typedef uint32_t HitFlags;

namespace QueryFlag
{
enum : uint32_t
{
    eSTATIC = 1,
    eDYNAMIC = 2,
    ePREFILTER = 4,
    ePOSTFILTER = 8,
    eANY_HIT = 16,
    eNO_BLOCK = 32,
};
}

enum class QueryHitType : int32_t
{
    eNONE = 0,
    eTOUCH = 1,
    eBLOCK = 2,
};

struct QueryHit
{
    RigidActor* actor = nullptr;
    Shape* shape = nullptr;
    uint32_t faceIndex = 0xFFFFFFFFu;
};

struct RaycastHit : QueryHit
{
    HitFlags flags = 0;
    Vec3 position;
    Vec3 normal;
    float distance = 0.0f;
    float u = 0.0f, v = 0.0f;
};

struct OverlapHit : QueryHit
{
};

struct QueryFilterData
{
    FilterData data;
    uint32_t flags = QueryFlag::eSTATIC | QueryFlag::eDYNAMIC;
    QueryFilterData() = default;
    QueryFilterData(const FilterData& d, uint32_t f) : data(d), flags(f) {}
};

class QueryFilterCallback
{
public:
    virtual ~QueryFilterCallback() = default;
    virtual QueryHitType preFilter(const FilterData& filterData, const Shape* shape, const RigidActor* actor,
                                   HitFlags& queryFlags) = 0;
    virtual QueryHitType postFilter(const FilterData& filterData, const QueryHit& hit) = 0;
};

// One blocking hit and a buffer of touching hits. A full touch buffer is handed to processTouches
// (return false to stop the query), and so is what is left at the end.
template <class HitType> class HitCallback
{
public:
    HitCallback(HitType* touchBuffer, uint32_t touchCount) : touches(touchBuffer), maxNbTouches(touchCount) {}
    virtual ~HitCallback() = default;
    virtual bool processTouches(const HitType* buffer, uint32_t count) = 0;
    virtual void finalizeQuery() {}
    bool hasAnyHits() const { return hasBlock || nbTouches > 0; }

    HitType block;
    bool hasBlock = false;
    HitType* touches;
    uint32_t maxNbTouches;
    uint32_t nbTouches = 0;
};

template <class HitType> class HitBuffer : public HitCallback<HitType>
{
public:
    explicit HitBuffer(HitType* touchBuffer = nullptr, uint32_t touchCount = 0)
        : HitCallback<HitType>(touchBuffer, touchCount)
    {
    }
    // A full buffer ends the query.
    bool processTouches(const HitType*, uint32_t) override { return false; }
};

typedef HitCallback<RaycastHit> RaycastCallback;
typedef HitBuffer<RaycastHit> RaycastBuffer;
typedef HitCallback<OverlapHit> OverlapCallback;
typedef HitBuffer<OverlapHit> OverlapBuffer;

namespace GeometryQuery
{
// Ray test against one geometry at a pose. At most one hit (maxHits 0 gives none); a ray that starts
// inside a solid reports distance 0. Face index: the cooked triangle's index for meshes, else
// 0xFFFFFFFF. A non-finite or zero direction, a non-finite origin, or a NaN or negative distance
// reports nothing.
uint32_t raycast(const Vec3& origin, const Vec3& unitDir, const Geometry& geometry, const Transform& pose,
                 float maxDist, HitFlags hitFlags, uint32_t maxHits, RaycastHit* rayHits,
                 bool anyHit = false);
// Box enclosing the geometry at the pose, its extents scaled by inflation about the centre.
Bounds3 getWorldBounds(const Geometry& geometry, const Transform& pose, float inflation = 1.01f);
bool overlap(const Geometry& geometry0, const Transform& pose0, const Geometry& geometry1,
             const Transform& pose1);
} // namespace GeometryQuery

// ---- Scene ---------------------------------------------------------------------------------------
namespace SceneFlag
{
enum : uint32_t
{
    eENABLE_ACTIVETRANSFORMS = 2,
    eENABLE_CCD = 4,
    eADAPTIVE_FORCE = 16,
};
}

struct SceneDesc
{
    explicit SceneDesc(const TolerancesScale& scale);
    bool isValid() const;

    Vec3 gravity;
    SimulationEventCallback* simulationEventCallback = nullptr;
    SimulationFilterShader filterShader = nullptr;
    const void* filterShaderData = nullptr;
    uint32_t filterShaderDataSize = 0;
    CpuDispatcher* cpuDispatcher = nullptr;
    uint32_t flags = 0;
    uint32_t staticStructure = 1;
    uint32_t dynamicStructure = 1;
    uint32_t dynamicTreeRebuildRateHint = 100;
    uint32_t solverBatchSize = 128;
    uint32_t nbContactDataBlocks = 0;
    uint32_t maxNbContactDataBlocks = 65536;
    uint32_t contactReportStreamBufferSize = 8192;
    uint32_t ccdMaxPasses = 1;
    float bounceThresholdVelocity;
    float frictionOffsetThreshold;
    float contactCorrelationDistance;
    float wakeCounterResetValue = 0.4f;
};

class BatchQuery;
struct BatchQueryDesc
{
    uint32_t maxRaycastHits = 0;
    void* userRaycastResultBuffer = nullptr;
    void* userRaycastHitBuffer = nullptr;
    void* preFilterShader = nullptr;
    void* postFilterShader = nullptr;
};

struct SceneImpl;

class Scene
{
    friend struct KitFactory;

public:
    void addActor(Actor& actor);
    void removeActor(Actor& actor, bool wakeOnLostTouch = true);
    // Starts one step of elapsedTime seconds as tasks on the scene's dispatcher; the completion task
    // (optional) runs after the last of them. Refused while a step runs or for a time that is not
    // positive and finite.
    void simulate(float elapsedTime, BaseTask* completionTask = nullptr, void* scratchBlock = nullptr,
                  uint32_t scratchBlockSize = 0, bool controlSimulation = true);
    bool checkResults(bool block = false);
    // Waits (when asked) for the step, then delivers its reports to the event callback on this thread.
    // False when no step has finished.
    bool fetchResults(bool block = false, uint32_t* errorState = nullptr);

    void setGravity(const Vec3& gravity);
    Vec3 getGravity() const;
    void setBounceThresholdVelocity(float velocity);
    float getBounceThresholdVelocity() const;
    void setSimulationEventCallback(SimulationEventCallback* callback, uint32_t client = 0);
    SimulationEventCallback* getSimulationEventCallback(uint32_t client = 0) const;
    uint32_t getFlags() const;
    TaskManager* getTaskManager() const;

    uint32_t getNbActors(uint32_t types) const;
    uint32_t getActors(uint32_t types, Actor** buffer, uint32_t size, uint32_t start = 0) const;

    // Closest blocking hit and the touching hits (one per shape). A ray longer than the scene is cut
    // at the scene's bounds.
    bool raycast(const Vec3& origin, const Vec3& unitDir, float distance, RaycastCallback& hits,
                 HitFlags hitFlags = HitFlag::eDEFAULT, const QueryFilterData& filterData = QueryFilterData(),
                 QueryFilterCallback* filterCall = nullptr, const void* cache = nullptr) const;
    // Shapes overlapping the geometry at the pose, as touching hits (blocking hits become touches).
    bool overlap(const Geometry& geometry, const Transform& pose, OverlapCallback& hits,
                 const QueryFilterData& filterData = QueryFilterData(),
                 QueryFilterCallback* filterCall = nullptr) const;

    BatchQuery* createBatchQuery(const BatchQueryDesc& desc);
    void release();

private:
    friend struct SceneAccess;
    Scene() = default;
    SceneImpl* m = nullptr;
};

// ---- Meshes and cooking --------------------------------------------------------------------------
class InputStream
{
public:
    virtual ~InputStream() = default;
    // Bytes copied, fewer at the end of the data.
    virtual uint32_t read(void* dest, uint32_t count) = 0;
};

class OutputStream
{
public:
    virtual ~OutputStream() = default;
    virtual uint32_t write(const void* src, uint32_t count) = 0;
};

struct BoundedData
{
    uint32_t stride = 0;
    const void* data = nullptr;
    uint32_t count = 0;
};

namespace ConvexFlag
{
enum : uint32_t
{
    e16_BIT_INDICES = 1,
    eCOMPUTE_CONVEX = 4,
};
}

struct ConvexMeshDesc
{
    BoundedData points;
    BoundedData polygons;
    BoundedData indices;
    uint32_t flags = 0;
    uint16_t vertexLimit = 256;
};

namespace MeshFlag
{
enum : uint32_t
{
    eFLIPNORMALS = 1,
    e16_BIT_INDICES = 2,
};
}

struct TriangleMeshDesc
{
    BoundedData points;
    BoundedData triangles;
    uint32_t flags = 0;
    const uint16_t* materialIndices = nullptr;
    float convexEdgeThreshold = 0.001f;
};

struct MeshImpl;

class ConvexMesh
{
public:
    uint32_t getNbVertices() const;
    const Vec3* getVertices() const;
    uint32_t getNbPolygons() const;
    Bounds3 getLocalBounds() const;
    void release();

private:
    friend struct MeshAccess;
    ConvexMesh() = default;
    MeshImpl* m = nullptr;
};

class TriangleMesh
{
public:
    uint32_t getNbVertices() const;
    const Vec3* getVertices() const;
    uint32_t getNbTriangles() const;
    // Three indices per triangle, 16 or 32 bits each.
    const void* getTriangles() const;
    bool has16BitTriangleIndices() const;
    // For each cooked triangle, its index in the source description.
    const uint32_t* getTrianglesRemap() const;
    Bounds3 getLocalBounds() const;
    void release();

private:
    friend struct MeshAccess;
    TriangleMesh() = default;
    MeshImpl* m = nullptr;
};

enum class Platform : int32_t
{
    eCONSOLE = 0,
    ePC = 1,
    eXENON = 2,
    eARM = 3,
};

struct CookingParams
{
    explicit CookingParams(const TolerancesScale& sc) : scale(sc) {}
    Platform targetPlatform = Platform::ePC;
    float skinWidth = 0.025f;
    float areaTestEpsilon = 0.06f;
    bool suppressTriangleMeshRemapTable = false;
    bool buildTriangleAdjacencies = false;
    TolerancesScale scale;
    uint32_t meshPreprocessParams = 0;
    float meshWeldTolerance = 0.0f;
    uint32_t meshCookingHint = 0;
    float meshSizePerformanceTradeOff = 0.55f;
};

class Cooking
{
    friend struct KitFactory;

public:
    // A hull of at most the vertex limit from the points; false (and nothing written) for fewer than
    // four points that span a volume, or for non-finite points.
    bool cookConvexMesh(const ConvexMeshDesc& desc, OutputStream& stream,
                        uint32_t* condition = nullptr) const;
    // False for an index at or past the point count or a non-finite point.
    bool cookTriangleMesh(const TriangleMeshDesc& desc, OutputStream& stream) const;
    const CookingParams& getParams() const { return m_Params; }
    void setParams(const CookingParams& params) { m_Params = params; }
    void release();

private:
    friend Cooking* createCooking(uint32_t, Foundation&, const CookingParams&);
    explicit Cooking(const CookingParams& params) : m_Params(params) {}
    CookingParams m_Params;
};

Cooking* createCooking(uint32_t version, Foundation& foundation, const CookingParams& params);

// ---- Cloth ---------------------------------------------------------------------------------------
struct ClothParticle
{
    Vec3 pos;
    float invWeight = 1.0f;
    ClothParticle() = default;
    ClothParticle(const Vec3& p, float w) : pos(p), invWeight(w) {}
};

struct ClothMeshDesc
{
    BoundedData points;
    BoundedData invMasses;
    BoundedData triangles;
    uint32_t flags = 0;
};

enum class ClothFabricPhaseType : int32_t
{
    eINVALID = 0,
    eVERTICAL = 1,
    eHORIZONTAL = 2,
    eBENDING = 3,
    eSHEARING = 4,
};

struct ClothStretchConfig
{
    float stiffness = 1.0f;
    float stiffnessMultiplier = 1.0f;
    float compressionLimit = 1.0f;
    float stretchLimit = 1.0f;
};

struct ClothTetherConfig
{
    float stiffness = 1.0f;
    float stretchLimit = 1.0f;
};

struct ClothParticleMotionConstraint
{
    Vec3 pos;
    float radius = 0.0f;
};

typedef ClothParticleMotionConstraint ClothParticleSeparationConstraint;

struct ClothCollisionSphere
{
    Vec3 pos;
    float radius = 0.0f;
};

namespace ClothFlag
{
enum : uint32_t
{
    eGPU = 1,
    eSWEPT_CONTACT = 2,
    eSCENE_COLLISION = 4,
};
}

struct FabricImpl;

// Constraint phases built from a triangle mesh: stretch (vertical, horizontal), shearing and bending
// edges, and a geodesic tether from each free particle to its nearest fixed one.
class ClothFabric
{
    friend struct KitFactory;

public:
    uint32_t getNbParticles() const;
    uint32_t getNbPhases() const;
    ClothFabricPhaseType getPhaseType(uint32_t phase) const;
    uint32_t getNbTethers() const;
    void release();

private:
    friend struct FabricAccess;
    ClothFabric() = default;
    FabricImpl* m = nullptr;
};

// Null when the description has no particles or a triangle index is out of range.
ClothFabric* ClothFabricCreate(class Physics& physics, const ClothMeshDesc& desc, const Vec3& gravityDir,
                               bool useGeodesicTether = true);

struct ClothImpl;

// The particle data a lock gives; unlock() writes current positions back.
class ClothParticleData
{
public:
    ClothParticle* particles = nullptr;
    ClothParticle* previousParticles = nullptr;
    void unlock();

private:
    friend struct ClothAccess;
    ClothImpl* m_Owner = nullptr;
};

class Cloth : public Actor
{
    friend struct KitFactory;

public:
    uint32_t getNbParticles() const;
    ClothFabric* getFabric() const;
    void setStretchConfig(ClothFabricPhaseType type, const ClothStretchConfig& config);
    ClothStretchConfig getStretchConfig(ClothFabricPhaseType type) const;
    void setTetherConfig(const ClothTetherConfig& config);
    ClothTetherConfig getTetherConfig() const;
    void setDampingCoefficient(const Vec3& damping);
    Vec3 getDampingCoefficient() const;
    void setLinearInertiaScale(const Vec3& scale);
    void setAngularInertiaScale(const Vec3& scale);
    Vec3 getLinearInertiaScale() const;
    void setFrictionCoefficient(float friction);
    float getFrictionCoefficient() const;
    void setCollisionMassScale(float scale);
    float getCollisionMassScale() const;
    void setClothFlag(uint32_t flag, bool value);
    uint32_t getClothFlags() const;
    // indices: four per virtual particle (three particles and a weight-table index).
    void setVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount,
                             const Vec3* weights);
    uint32_t getNbVirtualParticles() const;
    void setSolverFrequency(float frequency);
    float getSolverFrequency() const;
    void setSleepLinearVelocity(float threshold);
    float getSleepLinearVelocity() const;
    bool isSleeping() const;
    void wakeUp();
    // One per particle, or null to clear.
    void setMotionConstraints(const ClothParticleMotionConstraint* constraints);
    uint32_t getNbMotionConstraints() const;
    bool getMotionConstraints(ClothParticleMotionConstraint* out) const;
    void setSeparationConstraints(const ClothParticleSeparationConstraint* constraints);
    uint32_t getNbSeparationConstraints() const;
    void setCollisionSpheres(const ClothCollisionSphere* spheres, uint32_t count);
    uint32_t getNbCollisionSpheres() const;
    void addCollisionCapsule(uint32_t first, uint32_t second);
    void removeCollisionCapsule(uint32_t index);
    uint32_t getNbCollisionCapsules() const;
    void setParticles(const ClothParticle* current, const ClothParticle* previous);
    void setGlobalPose(const Transform& pose);
    Transform getGlobalPose() const;
    void setTargetPose(const Transform& pose);
    void clearInterpolation();
    // Null while the particles are locked already.
    ClothParticleData* lockParticleData();
    Bounds3 getWorldBounds(float inflation = 1.01f) const;

private:
    friend class Physics;
    friend struct ClothAccess;
    Cloth() : Actor(ActorType::eCLOTH) {}
};

// ---- Character controllers -----------------------------------------------------------------------
// A capsule standing along +Y that is moved by sweeps, not simulated: it slides along what it hits,
// climbs steps up to its step offset and stays a small gap (kControllerGap) off every surface. Its
// actor is a kinematic body with one scene-query capsule, so queries see it and other controllers
// stop at it; it takes no part in contacts. Moves run on the caller's thread between steps.
class Controller;

constexpr float kControllerGap = 0.01f;

namespace ControllerCollisionFlag
{
enum : uint32_t
{
    eCOLLISION_SIDES = 1,
    eCOLLISION_UP = 2,
    eCOLLISION_DOWN = 4,
};
}

struct ControllerHit
{
    Controller* controller = nullptr;
    Vec3 worldPos;
    Vec3 worldNormal;
    // The move's unit direction and the length asked for in the phase that hit.
    Vec3 dir;
    float length = 0.0f;
};

struct ControllerShapeHit : ControllerHit
{
    Shape* shape = nullptr;
    RigidActor* actor = nullptr;
    uint32_t triangleIndex = 0xFFFFFFFFu;
};

struct ControllersHit : ControllerHit
{
    Controller* other = nullptr;
};

struct ControllerObstacleHit : ControllerHit
{
    const void* userData = nullptr;
};

// Called inside Controller::move, once per hit of each phase.
class UserControllerHitReport
{
public:
    virtual ~UserControllerHitReport() = default;
    virtual void onShapeHit(const ControllerShapeHit& hit) = 0;
    virtual void onControllerHit(const ControllersHit& hit) = 0;
    virtual void onObstacleHit(const ControllerObstacleHit& hit) = 0;
};

// Whether two controllers block each other.
class ControllerFilterCallback
{
public:
    virtual ~ControllerFilterCallback() = default;
    virtual bool filter(const Controller& a, const Controller& b) = 0;
};

struct ControllerFilters
{
    // The query filter data handed to the pre-filter; its flags choose static and dynamic actors.
    const FilterData* mFilterData = nullptr;
    QueryFilterCallback* mFilterCallback = nullptr;
    uint32_t mFilterFlags = QueryFlag::eSTATIC | QueryFlag::eDYNAMIC | QueryFlag::ePREFILTER;
    ControllerFilterCallback* mCCTFilterCallback = nullptr;
};

struct CapsuleControllerDesc
{
    // The capsule's centre.
    Vec3 position;
    // Only +Y is supported.
    Vec3 upDirection = Vec3(0.0f, 1.0f, 0.0f);
    // Cosine of the steepest slope that still counts as ground.
    float slopeLimit = 0.707f;
    float contactOffset = 0.1f;
    float stepOffset = 0.5f;
    float radius = 0.0f;
    // The cylinder between the two hemispheres.
    float height = 0.0f;
    Material* material = nullptr;
    UserControllerHitReport* reportCallback = nullptr;
    void* userData = nullptr;
    bool isValid() const;
};

struct ControllerImpl;

class Controller
{
    friend struct KitFactory;

public:
    // Moves by disp: up by the step offset (when it moves sideways), across with sliding, then down
    // again; the flags say what it touched. minDist: shorter remaining moves are dropped.
    uint32_t move(const Vec3& disp, float minDist, float elapsedTime, const ControllerFilters& filters);
    // Puts the centre there without a sweep; false for a position that is not finite.
    bool setPosition(const Vec3& position);
    Vec3 getPosition() const;
    Vec3 getFootPosition() const;
    RigidDynamic* getActor() const;
    void setStepOffset(float offset);
    float getStepOffset() const;
    float getRadius() const;
    float getHeight() const;
    void* getUserData() const;
    void setUserData(void* userData);
    void release();

private:
    friend struct ControllerAccess;
    Controller() = default;
    ControllerImpl* m = nullptr;
};

struct ControllerManagerImpl;

class ControllerManager
{
    friend struct KitFactory;

public:
    // Null (reported) for a description that is not valid.
    Controller* createController(const CapsuleControllerDesc& desc);
    uint32_t getNbControllers() const;
    Controller* getController(uint32_t index) const;
    void purgeControllers();
    // Releases every controller with it.
    void release();

private:
    friend struct ControllerAccess;
    friend ControllerManager* createControllerManager(Scene& scene);
    ControllerManager() = default;
    ControllerManagerImpl* m = nullptr;
};
ControllerManager* createControllerManager(Scene& scene);

// ---- Empty objects -------------------------------------------------------------------------------
// Created and released so the callers' lifecycles hold, but nothing drives them. The physics manager
// makes the batch query and the tire-friction table with each scene and releases them with it; they
// would serve the wheel vehicles' suspension ray casts and updates of the fixed step, which run only
// while vehicles exist, and no engine component makes one. The vehicle SDK is opened at start-up and
// closed at shut-down. The physics module's height-field creation has no caller in the engine.

class BatchQuery
{
public:
    void release();
};

class VehicleDrivableSurfaceToTireFrictionPairs
{
public:
    static VehicleDrivableSurfaceToTireFrictionPairs* allocate(uint32_t maxTireTypes,
                                                               uint32_t maxSurfaceTypes);
    void setup(uint32_t tireTypes, uint32_t surfaceTypes, const Material** materials,
               const void* surfaceTypeIDs);
    uint32_t getNbTireTypes() const { return m_TireTypes; }
    void release();

private:
    uint32_t m_TireTypes = 0;
    uint32_t m_SurfaceTypes = 0;
};

struct HeightFieldDesc
{
    uint32_t nbRows = 0;
    uint32_t nbColumns = 0;
};

class HeightField
{
public:
    void release();
};

bool initVehicleSDK(class Physics& physics);
void closeVehicleSDK();

// ---- Physics -------------------------------------------------------------------------------------
class Physics
{
public:
    Scene* createScene(const SceneDesc& desc);
    // At the pose; null for a pose that is not valid.
    RigidStatic* createRigidStatic(const Transform& pose);
    RigidDynamic* createRigidDynamic(const Transform& pose);
    Material* createMaterial(float staticFriction, float dynamicFriction, float restitution);
    uint32_t getNbMaterials() const;
    uint32_t getMaterials(Material** buffer, uint32_t size, uint32_t start = 0) const;
    // From cooked bytes; null (reported) for bytes that are not a sound cooked mesh.
    ConvexMesh* createConvexMesh(InputStream& stream);
    TriangleMesh* createTriangleMesh(InputStream& stream);
    HeightField* createHeightField(const HeightFieldDesc& desc);
    Cloth* createCloth(const Transform& globalPose, ClothFabric& fabric, const ClothParticle* particles,
                       uint32_t flags);
    const TolerancesScale& getTolerancesScale() const { return m_Scale; }
    Foundation& getFoundation() const { return *m_Foundation; }
    void release();

private:
    friend Physics* createPhysics(uint32_t, Foundation&, const TolerancesScale&, bool, void*);
    friend struct MaterialAccess;
    Physics(Foundation& foundation, const TolerancesScale& scale) : m_Foundation(&foundation), m_Scale(scale)
    {
    }
    Foundation* m_Foundation;
    TolerancesScale m_Scale;
    Material** m_Materials = nullptr;
    uint32_t m_MaterialCount = 0;
    uint32_t m_MaterialCapacity = 0;
};

// Null for another version or a physics object that exists already.
Physics* createPhysics(uint32_t version, Foundation& foundation, const TolerancesScale& scale,
                       bool trackOutstandingAllocations = false, void* profileZoneManager = nullptr);
Physics* getPhysics();
bool initExtensions(Physics& physics);
void closeExtensions();
} // namespace PhysicsKit
