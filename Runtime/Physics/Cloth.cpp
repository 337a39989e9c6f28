/*
 * Turns the mesh of a SkinnedMeshRenderer into particles, lets a kit cloth simulate them and
 * writes the result over the skinned vertices. Create builds the fabric and the cloth; after that
 * a frame runs Update, then StepClothScene, which calls ReadBack. Update hands the skinned pose to
 * the kit as constraints and remembers the vertex buffers that ReadBack later fills, so those
 * buffers must stay alive in between. m_VertexToParticle links the two sides, since several render
 * vertices may share one particle. Properties are stored in members first and reach the kit only
 * while a kit cloth exists.
 */
#include "Runtime/Physics/Cloth.h"

#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/CollisionMeshCooking.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"

namespace
{
// The largest finite float, used as "no limit". It passes std::isfinite, so Update compares
// against it explicitly, and doubling it overflows to infinity.
constexpr float kUnbounded = 3.4028235e38f;

// Shared range check of the property setters. With highInclusive false the upper bound is not
// tested at all and high is ignored. For a 0 to 1 range, -0.5 gives 0 and 1.5 gives 1, each after
// an error. The messages name 0 and 1 literally, so they suit only callers that pass those bounds.
float Clamped(const Cloth& cloth, float value, float low, float high, bool highInclusive = true)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up at
    // low.
    if (!(value >= low))
    {
        ErrorStringObject("value must be greater than or equal to 0", cloth.GetInstanceID());
        return low;
    }
    if (highInclusive && value > high)
    {
        ErrorStringObject("value must be smaller than or equal to 1", cloth.GetInstanceID());
        return high;
    }
    return value;
}
} // namespace

Cloth::Cloth(MemoryLabel label)
    : Component(label), m_Coefficients(label), m_CapsuleColliders(label), m_SphereColliders(label),
      m_Particles(label), m_Triangles(label), m_VertexToParticle(label), m_ParticleNormals(label)
{
}

// Unlike Release, this does not look for the renderer to clear its link; that happens in
// Deactivate, while the GameObject can still be asked.
Cloth::~Cloth()
{
    // Its GameObject may be gone already: only the kit objects are given back here.
    if (GetPhysicsSDK() == nullptr)
        return;
    if (m_Cloth != nullptr)
        m_Cloth->release();
    if (m_Fabric != nullptr)
        m_Fabric->release();
}

void Cloth::RegisterClass()
{
    // The parent class must have its type information before a child can be registered under its
    // ID.
    if (GetClassRTTI(Component::kClassID) == nullptr)
        Component::RegisterClass();
    RegisterClassRTTI(kClassID, Component::kClassID, "Cloth", (int32_t)sizeof(Cloth), &Produce, false);
}

Object* Cloth::Produce(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Cloth>(label, label);
}

void Cloth::Deactivate(int32_t operation)
{
    // Release finds the renderer through the GameObject, so it runs before the base class does its
    // own deactivation.
    Release();
    Component::Deactivate(operation);
}

// Looks the component up on every call instead of caching it, so a renderer added or removed later
// is noticed. The lookup is by exact class ID, which is what makes the static_cast valid.
SkinnedMeshRenderer* Cloth::GetRenderer() const
{
    GameObject* go = GetGameObject();
    return go != nullptr ? static_cast<SkinnedMeshRenderer*>(
                               go->FindComponentByExactClassID(SkinnedMeshRenderer::kClassID))
                         : nullptr;
}

// Gives the frame the particles live in: the renderer's root bone, or the GameObject's own
// Transform when there is no renderer, the bone index is past the end or the bone is null. Without
// a GameObject the result may be null.
Transform* Cloth::GetRootTransform() const
{
    SkinnedMeshRenderer* renderer = GetRenderer();
    if (renderer != nullptr && renderer->m_RootBoneIndex < renderer->m_Bones.size())
    {
        if (Transform* root = renderer->m_Bones[renderer->m_RootBoneIndex])
            return root;
    }
    return GetGameObject() != nullptr ? GetGameObject()->GetTransform() : nullptr;
}

// Can be called at any time and more than once, because the pointers are reset after release.
// Create uses it to start from nothing. The cloth goes before the fabric it was made from.
void Cloth::Release()
{
    if (m_Cloth != nullptr)
        m_Cloth->release();
    m_Cloth = nullptr;
    if (m_Fabric != nullptr)
        m_Fabric->release();
    m_Fabric = nullptr;
    if (SkinnedMeshRenderer* renderer = GetRenderer())
    {
        // The renderer may already point at another cloth; only a link to this one is cut.
        if (renderer->GetCloth() == this)
            renderer->SetCloth(nullptr);
    }
    // GetParticleCount reports 0 from here on. The coefficients stay, so a rebuild on the same
    // mesh can use them again.
    m_Particles.clear();
}

// Adds up the face normals around each particle and normalises the sums. It reads m_Particles as
// they are now, so ReadBack has to store the simulated positions before calling it. Each index in
// m_Triangles must be below the particle count.
void Cloth::ComputeParticleNormals()
{
    m_ParticleNormals.resize_initialized(m_Particles.size(), Vector3f());
    // The loop below accumulates, so entries kept from the previous call must go back to zero
    // first.
    for (Vector3f& n : m_ParticleNormals)
        n = Vector3f();
    for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
        const Vector3f& a = m_Particles[m_Triangles[t]];
        const Vector3f& b = m_Particles[m_Triangles[t + 1]];
        const Vector3f& c = m_Particles[m_Triangles[t + 2]];
        // The cross product is left unnormalised: its length is twice the triangle's area, so
        // larger triangles weigh more in the sum. For a = (0,0,0), b = (1,0,0), c = (0,1,0) it is
        // (0,0,1).
        const Vector3f n = Cross(b - a, c - a);
        for (size_t k = 0; k < 3; ++k)
            m_ParticleNormals[m_Triangles[t + k]] += n;
    }
    for (Vector3f& n : m_ParticleNormals)
    {
        const float l = Magnitude(n);
        // A particle without triangles, or whose face normals cancel out, gets a zero normal
        // instead of a division by almost zero.
        n = l > 1e-5f ? n / l : Vector3f();
    }
}

// Rebuilds everything from the renderer's current mesh. Each early return leaves m_Cloth null, and
// Update, ReadBack and the property code treat that as "nothing to simulate". Update calls this
// again when the mesh changes.
void Cloth::Create()
{
    Release();
    SkinnedMeshRenderer* renderer = GetRenderer();
    if (renderer == nullptr)
    {
        ErrorStringObject("Cannot initialize Cloth: Missing SkinnedMeshRenderer component", GetInstanceID());
        return;
    }
    // Linked before the remaining checks, so the renderer knows this cloth even if no kit cloth
    // can be made yet.
    renderer->SetCloth(this);
    Mesh* mesh = renderer->GetMesh();
    PhysicsKit::Physics* sdk = GetPhysicsSDK();
    if (mesh == nullptr || sdk == nullptr)
        return;
    Transform* root = GetRootTransform();
    m_RootPosition = root->GetWorldPosition();
    // Coefficients are stored per particle, so those of another mesh would land on the wrong
    // particles. For the same mesh they survive the rebuild.
    if (mesh->GetInstanceID() != m_MeshID || mesh->GetVertexCount() != m_MeshVertexCount)
        m_Coefficients.clear();
    // Recorded before the extraction can fail: Update compares against these values, so a mesh
    // that cannot be used is not tried again each frame.
    m_MeshID = mesh->GetInstanceID();
    m_MeshVertexCount = mesh->GetVertexCount();
    if (!ExtractCollisionMeshData(*mesh, m_Particles, m_Triangles, m_VertexToParticle))
    {
        ErrorStringObject("Cannot initialize Cloth: Unable to extract collision mesh", GetInstanceID());
        m_Particles.clear();
        return;
    }
    // Degenerate triangles go: the last one takes each one's place.
    for (size_t t = 0; t + 2 < m_Triangles.size();)
    {
        // With triangles (0,1,2), (3,3,4), (5,6,7), the middle one is overwritten by (5,6,7) and
        // the list shrinks from 9 to 6 indices. t does not advance, because the triangle moved in
        // has not been checked yet. If the degenerate triangle is itself the last, it is copied
        // onto itself and cut off.
        if (m_Triangles[t] == m_Triangles[t + 1] || m_Triangles[t + 1] == m_Triangles[t + 2] ||
            m_Triangles[t] == m_Triangles[t + 2])
        {
            const size_t last = m_Triangles.size() - 3;
            for (size_t k = 0; k < 3; ++k)
                m_Triangles[t + k] = m_Triangles[last + k];
            m_Triangles.resize_uninitialized(last);
            continue;
        }
        t += 3;
    }
    ComputeParticleNormals();
    m_Scene = GetOrCreateClothScene();
    if (m_Scene == nullptr)
        return;
    const Vector3f gravity = FromKit(m_Scene->getGravity());
    const ClothConstrainCoefficients unbounded = {kUnbounded, kUnbounded};
    // After a mesh change the list is empty, so each particle starts without a distance limit.
    m_Coefficients.resize_initialized(m_Particles.size(), unbounded);

    // A kit pose holds only position and rotation, so the root's scale has to be multiplied into
    // the particle positions.
    const Matrix3x3f scale = root->GetWorldScaleMatrix();
    dynamic_array<PhysicsKit::ClothParticle> particles(kMemTempAlloc);
    particles.resize_uninitialized(m_Particles.size());
    m_HasFixedParticles = false;
    bool anyFree = false;
    for (size_t i = 0; i < m_Particles.size(); ++i)
    {
        const Vector3f p = m_Particles[i];
        const Vector3f scaled(scale.Get(0, 0) * p.x + scale.Get(0, 1) * p.y + scale.Get(0, 2) * p.z,
                              scale.Get(1, 0) * p.x + scale.Get(1, 1) * p.y + scale.Get(1, 2) * p.z,
                              scale.Get(2, 0) * p.x + scale.Get(2, 1) * p.y + scale.Get(2, 2) * p.z);
        // A maxDistance of 0 gives the particle an inverse weight of 0, which the solver treats as
        // immovable; any positive limit gives 1.
        const bool free = m_Coefficients[i].maxDistance > 0.0f;
        particles[i] = PhysicsKit::ClothParticle(ToKit(scaled), free ? 1.0f : 0.0f);
        m_HasFixedParticles = m_HasFixedParticles || !free;
        anyFree = anyFree || free;
    }
    // With no free particle there is nothing to simulate. This is logged as plain information, not
    // as an error, and the renderer's vertices stay as skinned.
    if (!anyFree)
    {
        VEXEL_LOG_MODE(kLogModeLog, "All cloth particles are fixed so the Cloth component is not initialized",
                       GetInstanceID());
        m_Particles.clear();
        return;
    }
    PhysicsKit::ClothMeshDesc desc;
    desc.points = {(uint32_t)sizeof(PhysicsKit::ClothParticle), particles.data(), (uint32_t)particles.size()};
    // The weights are read out of the same particle array: the view starts at the first invWeight
    // and steps by a whole particle.
    desc.invMasses = {(uint32_t)sizeof(PhysicsKit::ClothParticle), &particles.data()->invWeight,
                      (uint32_t)particles.size()};
    // The stride of 6 bytes is three 16-bit indices, which the flag below announces; the count is
    // in triangles, not indices.
    desc.triangles = {6, m_Triangles.data(), (uint32_t)(m_Triangles.size() / 3)};
    desc.flags = PhysicsKit::MeshFlag::e16_BIT_INDICES;
    // The points are given in the root's frame, so gravity is turned from world space into that
    // frame too.
    const Vector3f localGravity = RotateVectorByQuat(Inverse(root->GetWorldRotation()), gravity);
    m_Fabric = PhysicsKit::ClothFabricCreate(*sdk, desc, ToKit(localGravity), true);
    if (m_Fabric == nullptr)
    {
        ErrorStringObject("Cannot initialize Cloth: Could not create PhysX PxClothFabric", GetInstanceID());
        m_Particles.clear();
        return;
    }
    // The cloth starts at the identity pose; the first Update moves it to the root's real pose
    // through the teleport path.
    m_Cloth = sdk->createCloth(PhysicsKit::Transform(), *m_Fabric, particles.data(), 0);
    if (m_Cloth == nullptr)
        return;
    // Colliders set before the cloth existed were only stored, so their shapes are made now.
    UpdateCollisionShapes();
    // StepClothScene finds its way back from the kit actor to this object through userData.
    m_Cloth->userData = this;
    m_Scene->addActor(*m_Cloth);
    // Until Update supplies a buffer, ReadBack has nowhere to write and returns early.
    m_OutputVertices = nullptr;
    m_OutputNormals = nullptr;
    const PhysicsKit::Bounds3 bounds = m_Cloth->getWorldBounds(1.0f);
    m_Bounds = AABB(FromKit(bounds.getCenter()), FromKit(bounds.getExtents()));
    // Makes the next Update place the particles at their skinned positions instead of simulating a
    // jump to them.
    m_Teleport = true;
    ApplyProperties();
}

// The list is kept even without a kit cloth; Create applies it later.
void Cloth::SetCapsuleColliders(const dynamic_array<PPtr<CapsuleCollider>>& colliders)
{
    m_CapsuleColliders = colliders;
    UpdateCollisionShapes();
}

void Cloth::SetSphereColliders(const dynamic_array<ClothSphereColliderPair>& pairs)
{
    m_SphereColliders = pairs;
    UpdateCollisionShapes();
}

// Rebuilds the whole set of collision spheres and capsules from both collider lists. Update calls
// it each time, because the colliders and the root move independently and the shapes are stored
// relative to the root.
void Cloth::UpdateCollisionShapes()
{
    if (m_Cloth == nullptr)
        return;
    Transform* root = GetRootTransform();
    if (root == nullptr)
        return;
    // The particles live in the root's frame without its scale; so do the spheres.
    Vector3f rootPosition;
    Quaternionf rootRotation;
    root->GetWorldPositionAndRotation(rootPosition, rootRotation);
    const PhysicsKit::Transform toLocal =
        PhysicsKit::Transform(ToKit(rootPosition), ToKit(rootRotation)).getInverse();
    dynamic_array<PhysicsKit::ClothCollisionSphere> spheres(kMemTempAlloc);
    dynamic_array<uint32_t> capsules(kMemTempAlloc);
    dynamic_array<SphereCollider*> seen(kMemTempAlloc);
    auto addSphere = [&](const Vector3f& centre, float radius)
    {
        PhysicsKit::ClothCollisionSphere sphere;
        sphere.pos = toLocal.transform(ToKit(centre));
        sphere.radius = radius;
        spheres.push_back(sphere);
        return (uint32_t)(spheres.size() - 1);
    };
    // A collider that is gone, or has no GameObject, is not valid; one named twice is one sphere.
    auto sphereIndex = [&](SphereCollider* collider) -> int64_t
    {
        if (collider == nullptr || collider->GetGameObject() == nullptr)
            return -1;
        // An index in seen is also the index of that collider's sphere. This holds only because
        // the pair loop runs before the capsule loop, whose spheres are not entered in seen.
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == collider)
                return (int64_t)i;
        seen.push_back(collider);
        return addSphere(collider->GetWorldCenter(), collider->GetWorldRadius());
    };
    // Pairs (A,B) and (B,C) give spheres A=0, B=1, C=2 and capsules 0-1 and 1-2. If only one
    // collider of a pair is valid, its sphere remains and no capsule is made.
    for (const ClothSphereColliderPair& pair : m_SphereColliders)
    {
        const int64_t first = sphereIndex(pair.first);
        const int64_t second = sphereIndex(pair.second);
        if (first >= 0 && second >= 0 && first != second)
        {
            capsules.push_back((uint32_t)first);
            capsules.push_back((uint32_t)second);
        }
    }
    // A capsule collider becomes two spheres of equal radius at its ends plus one index pair.
    // These spheres are not shared, so after the three above the first capsule takes indices 3 and
    // 4.
    for (const PPtr<CapsuleCollider>& reference : m_CapsuleColliders)
    {
        CapsuleCollider* collider = reference;
        if (collider == nullptr || collider->GetGameObject() == nullptr)
            continue;
        Vector3f a, b;
        collider->GetWorldEnds(a, b);
        const float radius = collider->GetWorldRadius();
        const uint32_t first = addSphere(a, radius);
        const uint32_t second = addSphere(b, radius);
        capsules.push_back(first);
        capsules.push_back(second);
    }
    // Also called with an empty list, so that colliders taken away disappear from the kit.
    m_Cloth->setCollisionSpheres(spheres.data(), (uint32_t)spheres.size());
    // The capsules are index pairs into that list: rebuilt with it.
    while (m_Cloth->getNbCollisionCapsules() != 0)
        m_Cloth->removeCollisionCapsule(m_Cloth->getNbCollisionCapsules() - 1);
    for (size_t i = 0; i + 1 < capsules.size(); i += 2)
        m_Cloth->addCollisionCapsule(capsules[i], capsules[i + 1]);
}

// Pushes all stored properties to the kit cloth at once. Setters may therefore be called in any
// order and before Create, which ends with this call.
void Cloth::ApplyProperties()
{
    if (m_Cloth == nullptr)
        return;
    // Configurations are read, changed and written back, so that settings other than the stiffness
    // keep their values.
    PhysicsKit::ClothStretchConfig bending =
        m_Cloth->getStretchConfig(PhysicsKit::ClothFabricPhaseType::eBENDING);
    bending.stiffness = m_BendingStiffness;
    m_Cloth->setStretchConfig(PhysicsKit::ClothFabricPhaseType::eBENDING, bending);
    for (PhysicsKit::ClothFabricPhaseType phase :
         {PhysicsKit::ClothFabricPhaseType::eVERTICAL, PhysicsKit::ClothFabricPhaseType::eHORIZONTAL})
    {
        PhysicsKit::ClothStretchConfig config = m_Cloth->getStretchConfig(phase);
        config.stiffness = m_StretchingStiffness;
        m_Cloth->setStretchConfig(phase, config);
    }
    PhysicsKit::ClothTetherConfig tether;
    // Tethers hold free particles to fixed ones, so without fixed particles they are switched off.
    // m_HasFixedParticles is worked out in Create only.
    tether.stiffness = m_UseTethers && m_HasFixedParticles ? 1.0f : 0.0f;
    tether.stretchLimit = 1.0f;
    m_Cloth->setTetherConfig(tether);
    // The kit's flag disables gravity, hence the negation.
    m_Cloth->setActorFlag(PhysicsKit::ActorFlag::eDISABLE_GRAVITY, !m_UseGravity);
    m_Cloth->setDampingCoefficient(PhysicsKit::Vec3(m_Damping, m_Damping, m_Damping));
    m_Cloth->setLinearInertiaScale(PhysicsKit::Vec3(m_InertiaScale, m_InertiaScale, m_InertiaScale));
    m_Cloth->setAngularInertiaScale(PhysicsKit::Vec3(m_InertiaScale, m_InertiaScale, m_InertiaScale));
    m_Cloth->setFrictionCoefficient(m_Friction);
    m_Cloth->setCollisionMassScale(m_CollisionMassScale);
    m_Cloth->setClothFlag(PhysicsKit::ClothFlag::eSWEPT_CONTACT, m_UseContinuousCollision);
    // One virtual particle per triangle, at its centre. Each entry is three particle indices and
    // an index into the weight table; the table has a single row of thirds, so that index is
    // always 0. Two triangles give 8 numbers and a count of 2.
    if (m_UseVirtualParticles)
    {
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
        {
            const uint32_t entry[4] = {m_Triangles[t], m_Triangles[t + 1], m_Triangles[t + 2], 0u};
            indices.insert(indices.end(), entry, entry + 4);
        }
        const PhysicsKit::Vec3 weight(1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f);
        m_Cloth->setVirtualParticles((uint32_t)(indices.size() / 4), indices.data(), 1, &weight);
    }
    else
        m_Cloth->setVirtualParticles(0, nullptr, 0, nullptr);
    m_Cloth->setSolverFrequency((float)m_SolverFrequency);
    m_Cloth->setSleepLinearVelocity(m_SleepThreshold);
}

void Cloth::SetBendingStiffness(float value)
{
    m_BendingStiffness = Clamped(*this, value, 0.0f, 1.0f);
    ApplyProperties();
}

// Does not use Clamped, because here 0 itself is reported as out of range. The negated test
// catches NaN as well.
void Cloth::SetStretchingStiffness(float value)
{
    if (!(value > 0.0f))
    {
        ErrorStringObject("value must be greater than 0", GetInstanceID());
        value = 0.0f;
    }
    else if (value > 1.0f)
    {
        ErrorStringObject("value must be smaller than or equal to 1", GetInstanceID());
        value = 1.0f;
    }
    m_StretchingStiffness = value;
    ApplyProperties();
}

void Cloth::SetUseTethers(bool value)
{
    m_UseTethers = value;
    ApplyProperties();
}

void Cloth::SetUseGravity(bool value)
{
    m_UseGravity = value;
    ApplyProperties();
}

void Cloth::SetDamping(float value)
{
    m_Damping = Clamped(*this, value, 0.0f, 1.0f);
    ApplyProperties();
}

// NaN and infinity are dropped without a message and the previous value stays. Finite values are
// not limited to a range.
void Cloth::SetInertiaScale(float value)
{
    if (std::isfinite(value))
        m_InertiaScale = value;
    ApplyProperties();
}

void Cloth::SetFriction(float value)
{
    m_Friction = Clamped(*this, value, 0.0f, 1.0f);
    ApplyProperties();
}

void Cloth::SetCollisionMassScale(float value)
{
    // Only the lower bound applies; the second 0 is ignored because the last argument is false.
    m_CollisionMassScale = Clamped(*this, value, 0.0f, 0.0f, false);
    ApplyProperties();
}

void Cloth::SetUseContinuousCollision(bool value)
{
    m_UseContinuousCollision = value;
    ApplyProperties();
}

void Cloth::SetUseVirtualParticles(bool value)
{
    m_UseVirtualParticles = value;
    ApplyProperties();
}

// The value is unsigned, so 0 is the only one that has to be corrected.
void Cloth::SetSolverFrequency(uint32_t value)
{
    if (value == 0)
    {
        ErrorStringObject("value must be greater than or equal to 1", GetInstanceID());
        value = 1;
    }
    m_SolverFrequency = value;
    ApplyProperties();
}

void Cloth::SetSleepThreshold(float value)
{
    m_SleepThreshold = Clamped(*this, value, 0.0f, 0.0f, false);
    ApplyProperties();
}

// Takes the freshly skinned pose as the target for the next step and stores where ReadBack must
// put the result. The stride is in bytes and serves both buffers, so it must be at least one
// Vector3f.
void Cloth::Update(Vector3f* positions, Vector3f* normals, int32_t vertexCount, int32_t stride)
{
    SkinnedMeshRenderer* renderer = GetRenderer();
    Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
    // A swapped mesh, or one whose vertex count changed, invalidates the particle mapping, so the
    // cloth is rebuilt before the buffer is used.
    if (mesh != nullptr && (mesh->GetInstanceID() != m_MeshID || mesh->GetVertexCount() != m_MeshVertexCount))
        Create();
    // A buffer whose size differs from the mapping would be indexed out of range further down.
    if (m_Cloth == nullptr || positions == nullptr || vertexCount <= 0 ||
        stride < (int32_t)sizeof(Vector3f) || (size_t)vertexCount != m_VertexToParticle.size())
        return;
    auto vertexAt = [stride](Vector3f* base, int32_t i)
    { return reinterpret_cast<Vector3f*>(reinterpret_cast<uint8_t*>(base) + (size_t)i * (size_t)stride); };
    Transform* root = GetRootTransform();
    Vector3f rootPosition;
    Quaternionf rootRotation;
    root->GetWorldPositionAndRotation(rootPosition, rootRotation);
    const PhysicsKit::Transform rootPose(ToKit(rootPosition), ToKit(rootRotation));
    // A target pose lets the kit carry the cloth there during the step, while setGlobalPose in the
    // teleport branch moves it at once.
    m_Cloth->setTargetPose(rootPose);

    // The skinned position of each particle: the last render vertex that maps to it.
    dynamic_array<Vector3f> skinned(kMemTempAlloc);
    skinned.resize_initialized(m_Particles.size(), Vector3f());
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        const Vector3f p = *vertexAt(positions, v);
        // A vertex that is not finite is skipped. If that is true of all vertices of a particle,
        // its position stays at the zero set above.
        if (IsFinite(p))
            skinned[m_VertexToParticle[(size_t)v]] = p;
    }
    // Outside a running game each Update snaps the cloth to the skinned pose.
    if (m_Teleport || !IsGameRunning())
    {
        m_Teleport = false;
        dynamic_array<PhysicsKit::ClothParticle> particles(kMemTempAlloc);
        // The inverse weights are set again here from the current coefficients. Apart from Create
        // this is the only place, so a maxDistance changed to or from 0 needs a teleport to alter
        // the weight. m_Coefficients must still have one entry per particle.
        for (size_t i = 0; i < skinned.size(); ++i)
            particles.push_back(PhysicsKit::ClothParticle(
                ToKit(skinned[i]), m_Coefficients[i].maxDistance > 0.0f ? 1.0f : 0.0f));
        // The same array serves as current and previous positions, so the particles start without
        // velocity.
        m_Cloth->setParticles(particles.data(), particles.data());
        m_Cloth->setGlobalPose(rootPose);
        m_Cloth->clearInterpolation();
    }
    const Vector3f rootScale = root->GetWorldScale();
    // Distances are single numbers, so a non-uniform scale is averaged: scale (1,2,3) gives 2, and
    // a maxDistance of 0.5 becomes a radius of 1.
    const float averageScale = (rootScale.x + rootScale.y + rootScale.z) / 3.0f;
    dynamic_array<PhysicsKit::ClothParticleMotionConstraint> motion(kMemTempAlloc);
    motion.resize_uninitialized(skinned.size());
    bool anyFinite = false;
    for (size_t i = 0; i < skinned.size(); ++i)
    {
        const float maxDistance = m_Coefficients[i].maxDistance;
        motion[i].pos = ToKit(skinned[i]);
        // An unlimited distance is passed on unscaled, since a scale above 1 would overflow it to
        // infinity.
        motion[i].radius =
            std::isfinite(maxDistance) && maxDistance < kUnbounded ? maxDistance * averageScale : kUnbounded;
        anyFinite = anyFinite || motion[i].radius < kUnbounded;
    }
    // The constraints are also set when only blending needs them: ReadBack takes the skinned
    // positions from them.
    if (anyFinite || m_Blend != 1.0f)
        m_Cloth->setMotionConstraints(motion.data());
    else if (m_Cloth->getNbMotionConstraints() != 0)
        m_Cloth->setMotionConstraints(nullptr);
    if (normals != nullptr)
    {
        dynamic_array<PhysicsKit::ClothParticleSeparationConstraint> separation(kMemTempAlloc);
        separation.resize_uninitialized(skinned.size());
        const float extent = Magnitude(mesh->GetLocalAABB().GetExtent());
        bool anySeparation = false;
        dynamic_array<Vector3f> particleNormals(kMemTempAlloc);
        particleNormals.resize_initialized(skinned.size(), Vector3f());
        for (int32_t v = 0; v < vertexCount; ++v)
            particleNormals[m_VertexToParticle[(size_t)v]] = *vertexAt(normals, v);
        for (size_t i = 0; i < skinned.size(); ++i)
        {
            // The sphere's size follows the allowed distance but is capped by the mesh's extent.
            // An unlimited maxDistance doubles to infinity, and the extent is used.
            const float d = std::min(extent, 2.0f * m_Coefficients[i].maxDistance);
            // The centre lies behind the skinned surface, against the normal. With maxDistance
            // 0.1, collisionSphereDistance 0.02, a larger extent and scale 1, d is 0.2: the centre
            // is 0.22 behind, the radius 0.2, so the particle may sink 0.02 behind the skin.
            separation[i].pos =
                ToKit(skinned[i] - particleNormals[i] * (m_Coefficients[i].collisionSphereDistance + d));
            separation[i].radius = d * averageScale;
            anySeparation = anySeparation || std::isfinite(separation[i].radius);
        }
        m_Cloth->setSeparationConstraints(anySeparation ? separation.data() : nullptr);
    }
    m_OutputVertices = positions;
    m_OutputNormals = normals;
    m_OutputStride = stride;
    m_OutputCount = vertexCount;
    UpdateCollisionShapes();
}

// Copies the simulated particles into m_Particles and from there into the buffers of the last
// Update. m_Particles no longer holds the mesh's own positions afterwards; Create extracts those
// again.
void Cloth::ReadBack()
{
    if (m_Cloth == nullptr || m_OutputVertices == nullptr)
        return;
    // Locked data must be unlocked again, so no return may be added between here and the unlock
    // below.
    PhysicsKit::ClothParticleData* data = m_Cloth->lockParticleData();
    if (data == nullptr)
        return;
    dynamic_array<PhysicsKit::ClothParticleMotionConstraint> motion(kMemTempAlloc);
    // Blending needs one constraint per particle; if m_Blend changed after Update set none, the
    // count differs and the simulated position is used as it is.
    const bool blend = m_Blend != 1.0f && m_Cloth->getNbMotionConstraints() == m_Particles.size();
    if (blend)
    {
        motion.resize_uninitialized(m_Particles.size());
        m_Cloth->getMotionConstraints(motion.data());
    }
    for (size_t i = 0; i < m_Particles.size(); ++i)
    {
        Vector3f p = FromKit(data->particles[i].pos);
        // With m_Blend at 0.25 the result is a quarter simulated and three quarters skinned.
        if (blend)
            p = p * m_Blend + FromKit(motion[i].pos) * (1.0f - m_Blend);
        m_Particles[i] = p;
    }
    for (int32_t v = 0; v < m_OutputCount; ++v)
        *reinterpret_cast<Vector3f*>(reinterpret_cast<uint8_t*>(m_OutputVertices) +
                                     (size_t)v * (size_t)m_OutputStride) =
            m_Particles[m_VertexToParticle[(size_t)v]];
    if (m_OutputNormals != nullptr)
    {
        // Recomputed from the positions just stored, blending included, so the normals match the
        // vertices written above.
        ComputeParticleNormals();
        for (int32_t v = 0; v < m_OutputCount; ++v)
            *reinterpret_cast<Vector3f*>(reinterpret_cast<uint8_t*>(m_OutputNormals) +
                                         (size_t)v * (size_t)m_OutputStride) =
                m_ParticleNormals[m_VertexToParticle[(size_t)v]];
    }
    data->unlock();
    const PhysicsKit::Bounds3 bounds = m_Cloth->getWorldBounds(1.0f);
    m_Bounds = AABB(FromKit(bounds.getCenter()), FromKit(bounds.getExtents()));
}

// Without a running game or with no time passed, nothing is simulated; fetchResults(true) only
// waits for results still outstanding. The read-back happens either way, so a pose snapped by
// Update still reaches the vertices.
void StepClothScene(PhysicsKit::Scene& scene, float dt)
{
    if (IsGameRunning() && dt > 0.0f)
        SimulateAndWait(scene, GetClothSceneCompletionTask(), dt);
    else
        scene.fetchResults(true);
    const uint32_t count = scene.getNbActors(PhysicsKit::ActorTypeSelectionFlag::eCLOTH);
    dynamic_array<PhysicsKit::Actor*> actors(kMemPhysics);
    actors.resize_uninitialized(count);
    scene.getActors(PhysicsKit::ActorTypeSelectionFlag::eCLOTH, actors.data(), count);
    for (PhysicsKit::Actor* actor : actors)
    {
        // Create stores the Cloth in userData; an actor without one is passed over.
        if (Cloth* cloth = static_cast<Cloth*>(actor->userData))
            cloth->ReadBack();
    }
}
