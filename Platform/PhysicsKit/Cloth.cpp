// Cloth over Bullet's soft body: Bullet integrates the particles and solves the fabric's edges; this
// layer adds what the soft body lacks: fabric phases with their own stiffness, geodesic tethers to
// the fixed particles, motion and separation constraints, collision spheres and capsules (virtual
// particles included), inertia scale, solver frequency, sleeping, teleport and the locked read-back.
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>

#include <cstring>
#include <queue>

#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
// Edges are stored flat, two particle indices each, so entries 2e and 2e+1 form edge e and the
// list length stays even.
struct FabricPhase
{
    ClothFabricPhaseType type;
    KitVector<uint32_t> pairs;
};

// Shared, reference-counted data behind a ClothFabric. Per-particle lists are indexed by particle
// number, which is also the node index in the soft body of each cloth made from the fabric.
struct FabricImpl
{
    ClothFabric* owner = nullptr;
    uint32_t particles = 0;
    KitVector<Vec3> restPositions;
    KitVector<float> invMasses;
    // Three particle indices for each triangle, all checked against the particle count before they
    // get here.
    KitVector<uint32_t> triangles;
    KitVector<FabricPhase> phases;
    // Per particle: its anchor among the fixed particles (or -1) and the rest length to it.
    KitVector<int32_t> tetherAnchors;
    KitVector<float> tetherLengths;
    // Starts at one for whoever created the fabric; createCloth adds one for each cloth.
    int32_t references = 1;
};

struct FabricAccess
{
    static FabricImpl* Get(const ClothFabric* fabric) { return fabric->m; }
    static ClothFabric* New(FabricImpl* impl)
    {
        ClothFabric* fabric = KitFactory::Make<ClothFabric>();
        fabric->m = impl;
        impl->owner = fabric;
        return fabric;
    }
    // Drops one reference and frees both the handle and the data at zero. For example, create
    // gives 1, createCloth 2, ClothFabric::release 1, ClothDestroy 0. Until then the handle stays
    // allocated, which lets Cloth::getFabric return it after the creator has let go. The handle
    // goes first because its address is read from the data.
    static void Release(FabricImpl* impl)
    {
        if (--impl->references > 0)
            return;
        KitFactory::Free(impl->owner);
        KitDelete(impl);
    }
};

// State of one cloth actor. Particle positions live in the body's nodes and are relative to pose,
// not to the world; the constraints and collision spheres are compared with them directly and so
// use that same frame.
struct ClothImpl
{
    Cloth* owner = nullptr;
    FabricImpl* fabric = nullptr;
    // The body keeps a pointer to this, so it must outlive the body; ClothDestroy deletes the body
    // before this structure.
    btSoftBodyWorldInfo worldInfo;
    btSoftBody* body = nullptr;
    // Indexed by the numeric value of the phase type, as is stretch, and not by the phase's
    // position in the fabric. Slots without a phase stay null.
    btSoftBody::Material* phaseMaterials[5] = {};
    ClothStretchConfig stretch[5];
    ClothTetherConfig tether;
    Vec3 damping;
    Vec3 linearInertia = Vec3(1, 1, 1);
    Vec3 angularInertia = Vec3(1, 1, 1);
    float friction = 0.0f;
    float collisionMassScale = 0.0f;
    uint32_t flags = 0;
    float solverFrequency = 60.0f;
    float sleepVelocity = 0.0f;
    // Seconds spent in an unbroken run below sleepVelocity, not a limit.
    float sleepTime = 0.0f;
    bool sleeping = false;
    KitVector<ClothParticleMotionConstraint> motion;
    KitVector<ClothParticleSeparationConstraint> separation;
    KitVector<ClothCollisionSphere> spheres;
    // Two sphere indices per capsule. They are stored unchecked and may outlast the spheres they
    // name, so ClothPostStep tests them on each use.
    KitVector<uint32_t> capsules;
    // Four numbers per virtual particle: three node indices, then an index into virtualWeights.
    KitVector<uint32_t> virtualIndices;
    KitVector<Vec3> virtualWeights;
    // The frame the node positions are expressed in at present; target is the frame the next step
    // moves to. Equal values mean the frame stands still.
    Transform pose;
    Transform target;
    // While set, ClothStep does nothing, so the copies in lockCurrent and lockPrevious cannot fall
    // behind the simulation.
    bool locked = false;
    ClothParticleData lockData;
    KitVector<ClothParticle> lockCurrent;
    KitVector<ClothParticle> lockPrevious;
};

struct ClothAccess
{
    static ClothImpl* Get(const Cloth* cloth) { return ActorAccess::Get(cloth)->cloth; }
    static void SetOwner(ClothParticleData& data, ClothImpl* impl) { data.m_Owner = impl; }
};

namespace
{
float Length(const Vec3& a, const Vec3& b)
{
    return (a - b).magnitude();
}

// Reads one corner's index from the caller's buffer, where a stride of 0 means tightly packed
// triangles. With 16-bit indices and no stride, triangle 2, corner 1 is at byte 2 * 6 + 2 = 14.
// The copy through memcpy allows any alignment, and the size_t product keeps large meshes from
// wrapping at 32 bits. The index is not range-checked here; the caller does that.
bool ReadIndex(const BoundedData& triangles, bool sixteen, uint32_t triangle, int corner, uint32_t& out)
{
    const uint32_t size = sixteen ? 2 : 4;
    const uint32_t stride = triangles.stride != 0 ? triangles.stride : 3 * size;
    const uint8_t* at =
        static_cast<const uint8_t*>(triangles.data) + (size_t)triangle * stride + corner * size;
    if (sixteen)
    {
        uint16_t value;
        std::memcpy(&value, at, 2);
        out = value;
    }
    else
        std::memcpy(&out, at, 4);
    return true;
}
} // namespace

// Copies and checks the mesh, sorts its edges into three phases and finds a tether anchor for each
// particle that can have one. A failure logs an error, frees what was built and returns null. The
// result holds one reference, to be given back through release.
ClothFabric* ClothFabricCreate(Physics&, const ClothMeshDesc& desc, const Vec3& gravityDir,
                               bool useGeodesicTether)
{
    if (desc.points.data == nullptr || desc.points.count == 0 || desc.triangles.data == nullptr)
    {
        KIT_ERROR(eINVALID_PARAMETER, "ClothFabricCreate: the description has no particles or triangles");
        return nullptr;
    }
    FabricImpl* impl = KitNew<FabricImpl>();
    impl->particles = desc.points.count;
    const uint32_t stride = desc.points.stride != 0 ? desc.points.stride : (uint32_t)sizeof(Vec3);
    for (uint32_t i = 0; i < desc.points.count; ++i)
    {
        Vec3 p;
        std::memcpy(&p, static_cast<const uint8_t*>(desc.points.data) + (size_t)i * stride, sizeof(Vec3));
        // Without an inverse mass list every particle weighs 1 and none is fixed, so no tethers
        // arise.
        float invMass = 1.0f;
        if (desc.invMasses.data != nullptr)
            std::memcpy(&invMass,
                        static_cast<const uint8_t*>(desc.invMasses.data) +
                            (size_t)i * (desc.invMasses.stride != 0 ? desc.invMasses.stride : 4),
                        4);
        // Negative inverse masses are refused along with infinities and NaN; zero is valid and
        // marks a fixed particle.
        if (!p.isFinite() || !std::isfinite(invMass) || invMass < 0.0f)
        {
            KitDelete(impl);
            KIT_ERROR(eINVALID_PARAMETER, "ClothFabricCreate: particle %u is not finite", i);
            return nullptr;
        }
        impl->restPositions.push_back(p);
        impl->invMasses.push_back(invMass);
    }
    const bool sixteen = (desc.flags & MeshFlag::e16_BIT_INDICES) != 0;
    for (uint32_t t = 0; t < desc.triangles.count; ++t)
    {
        for (int k = 0; k < 3; ++k)
        {
            uint32_t index;
            ReadIndex(desc.triangles, sixteen, t, k, index);
            if (index >= impl->particles)
            {
                // The count is copied out first because the error message needs it after impl has
                // been freed.
                const uint32_t count = impl->particles;
                KitDelete(impl);
                KIT_ERROR(eINVALID_PARAMETER, "ClothFabricCreate: triangle %u uses particle %u of %u", t,
                          index, count);
                return nullptr;
            }
            impl->triangles.push_back(index);
        }
    }
    // Edges: those along gravity stretch vertically, the others horizontally; the two far corners
    // of neighbouring triangles bend.
    KitMap<std::pair<uint32_t, uint32_t>, uint32_t> edges;
    FabricPhase vertical{ClothFabricPhaseType::eVERTICAL, {}},
        horizontal{ClothFabricPhaseType::eHORIZONTAL, {}}, bending{ClothFabricPhaseType::eBENDING, {}};
    const float gravityLength = gravityDir.magnitude();
    // With a zero gravity direction, negative y serves as down, which avoids a division by zero.
    const Vec3 down = gravityLength > 0.0f ? gravityDir * (1.0f / gravityLength) : Vec3(0, -1, 0);
    for (size_t t = 0; t + 2 < impl->triangles.size(); t += 3)
    {
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t a = impl->triangles[t + (size_t)k], b = impl->triangles[t + (size_t)(k + 1) % 3];
            const uint32_t opposite = impl->triangles[t + (size_t)(k + 2) % 3];
            const std::pair<uint32_t, uint32_t> key(std::min(a, b), std::max(a, b));
            auto found = edges.find(key);
            // A second triangle on a known edge adds a bending pair instead of another stretch
            // pair. Triangles (0,1,2) and (2,1,3) share edge 1-2, stored with opposite corner 0;
            // the second brings corner 3, so 0-3 becomes the pair. A repeated triangle has the
            // same opposite corner and adds nothing.
            if (found != edges.end())
            {
                if (found->second != opposite)
                {
                    bending.pairs.push_back(found->second);
                    bending.pairs.push_back(opposite);
                }
                continue;
            }
            edges.emplace(key, opposite);
            const Vec3 d = impl->restPositions[b] - impl->restPositions[a];
            const float l = d.magnitude();
            // 0.7071 is the cosine of 45 degrees, so an edge within 45 degrees of the gravity line
            // is vertical, whichever way it points. An edge (3,4,0) with down along negative y has
            // length 5 and dot size 4, above 3.54, so it is vertical; (4,3,0) gives 3 and is
            // horizontal. Zero-length edges count as horizontal.
            FabricPhase& phase = l > 0.0f && std::fabs(d.dot(down)) >= 0.7071f * l ? vertical : horizontal;
            phase.pairs.push_back(key.first);
            phase.pairs.push_back(key.second);
        }
    }
    // All three phases are stored even when empty; createCloth relies on there being exactly
    // three.
    impl->phases.push_back(vertical);
    impl->phases.push_back(horizontal);
    impl->phases.push_back(bending);
    // Tethers: each free particle to its nearest fixed particle, along the cloth (geodesic) or
    // straight.
    impl->tetherAnchors.assign(impl->particles, -1);
    impl->tetherLengths.assign(impl->particles, 0.0f);
    if (useGeodesicTether)
    {
        // Dijkstra's search started from all fixed particles at once. Each particle ends with the
        // shortest path along mesh edges to any of them, and inherits the anchor of the neighbour
        // it was reached through. On a chain with unit edges and particle 0 fixed, particle 2 gets
        // anchor 0 and length 2, even if the rest shape is folded and the two lie closer.
        KitVector<KitVector<std::pair<uint32_t, float>>> neighbours(impl->particles);
        for (const auto& edge : edges)
        {
            const float l =
                Length(impl->restPositions[edge.first.first], impl->restPositions[edge.first.second]);
            neighbours[edge.first.first].push_back({edge.first.second, l});
            neighbours[edge.first.second].push_back({edge.first.first, l});
        }
        typedef std::pair<float, uint32_t> Item;
        // std::greater turns the queue into a min-heap, so the nearest open particle comes out
        // first.
        std::priority_queue<Item, KitVector<Item>, std::greater<Item>> open;
        KitVector<float> distance(impl->particles, kMaxFloat);
        for (uint32_t i = 0; i < impl->particles; ++i)
        {
            if (impl->invMasses[i] == 0.0f)
            {
                distance[i] = 0.0f;
                impl->tetherAnchors[i] = (int32_t)i;
                open.push({0.0f, i});
            }
        }
        while (!open.empty())
        {
            const Item item = open.top();
            open.pop();
            // A particle is queued again whenever its distance shrinks, and the older entry stays
            // in the queue; this skips such outdated entries.
            if (item.first > distance[item.second])
                continue;
            for (const auto& next : neighbours[item.second])
            {
                const float d = item.first + next.second;
                if (d < distance[next.first])
                {
                    distance[next.first] = d;
                    impl->tetherAnchors[next.first] = impl->tetherAnchors[item.second];
                    open.push({d, next.first});
                }
            }
        }
        // Particles with no path to a fixed one keep anchor -1, and their distance of kMaxFloat is
        // replaced by 0.
        for (uint32_t i = 0; i < impl->particles; ++i)
            impl->tetherLengths[i] = impl->tetherAnchors[i] >= 0 ? distance[i] : 0.0f;
    }
    else
    {
        // Compares each particle with every fixed one, so the cost grows with their product. On
        // equal distances the lowest index wins, because the test is strict.
        for (uint32_t i = 0; i < impl->particles; ++i)
        {
            float best = kMaxFloat;
            for (uint32_t j = 0; j < impl->particles; ++j)
            {
                if (impl->invMasses[j] != 0.0f)
                    continue;
                const float d = Length(impl->restPositions[i], impl->restPositions[j]);
                if (d < best)
                {
                    best = d;
                    impl->tetherAnchors[i] = (int32_t)j;
                }
            }
            impl->tetherLengths[i] = impl->tetherAnchors[i] >= 0 ? best : 0.0f;
        }
    }
    return FabricAccess::New(impl);
}

uint32_t ClothFabric::getNbParticles() const
{
    return m->particles;
}

uint32_t ClothFabric::getNbPhases() const
{
    return (uint32_t)m->phases.size();
}

ClothFabricPhaseType ClothFabric::getPhaseType(uint32_t phase) const
{
    return phase < m->phases.size() ? m->phases[phase].type : ClothFabricPhaseType::eINVALID;
}

// Counts only free particles with an anchor; fixed particles have one too, usually themselves, but
// are not tethered.
uint32_t ClothFabric::getNbTethers() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m->particles; ++i)
        count += m->tetherAnchors[i] >= 0 && m->invMasses[i] != 0.0f ? 1 : 0;
    return count;
}

// Gives up the caller's reference; clothes that use the fabric keep it alive through their own.
void ClothFabric::release()
{
    FabricAccess::Release(m);
}

// ---- Cloth actor ---------------------------------------------------------------------------------
Cloth* Physics::createCloth(const Transform& globalPose, ClothFabric& fabric, const ClothParticle* particles,
                            uint32_t flags)
{
    FabricImpl* f = FabricAccess::Get(&fabric);
    if (!globalPose.isValid() || particles == nullptr)
    {
        KIT_ERROR(eINVALID_PARAMETER, "createCloth: the pose or the particles are not valid");
        return nullptr;
    }
    ClothImpl* impl = KitNew<ClothImpl>();
    impl->fabric = f;
    // Balanced by the Release in ClothDestroy.
    ++f->references;
    impl->pose = impl->target = globalPose;
    impl->flags = flags;
    impl->worldInfo.m_gravity.setValue(0, 0, 0);
    impl->worldInfo.m_sparsesdf.Initialize();
    KitVector<btVector3> positions;
    KitVector<btScalar> masses;
    for (uint32_t i = 0; i < f->particles; ++i)
    {
        positions.push_back(ToBt(particles[i].pos));
        // Bullet takes masses and treats a mass of 0 as immovable, so an inverse weight of 0 or
        // less pins the particle. An inverse weight of 0.5 becomes mass 2.
        masses.push_back(particles[i].invWeight > 0.0f ? 1.0f / particles[i].invWeight : 0.0f);
    }
    impl->body = new btSoftBody(&impl->worldInfo, (int)f->particles, positions.data(), masses.data());
    // Each phase gets its own material so that its links share one stiffness. appendLink takes a
    // link's rest length from the nodes' present distance, so the particles passed here set it,
    // not the fabric's rest positions.
    for (int p = 0; p < 3; ++p)
    {
        btSoftBody::Material* material = impl->body->appendMaterial();
        material->m_kLST = 1.0f;
        impl->phaseMaterials[(int)f->phases[(size_t)p].type] = material;
        for (size_t e = 0; e + 1 < f->phases[(size_t)p].pairs.size(); e += 2)
            impl->body->appendLink((int)f->phases[(size_t)p].pairs[e], (int)f->phases[(size_t)p].pairs[e + 1],
                                   material);
    }
    impl->body->m_cfg.kDP = 0.0f;
    impl->body->m_cfg.piterations = 1;
    // Clears Bullet's collision flags for this body; collision with the cloth's spheres and
    // capsules is done in ClothPostStep.
    impl->body->m_cfg.collisions = 0;
    ActorImpl* actor = KitNew<ActorImpl>();
    Cloth* cloth = KitFactory::Make<Cloth>();
    ActorAccess::Set(cloth, actor);
    actor->owner = cloth;
    actor->serial = NextSerial();
    actor->cloth = impl;
    impl->owner = cloth;
    RegisterActor(cloth);
    // Lets ClothParticleData::unlock find its way back to this cloth.
    ClothAccess::SetOwner(impl->lockData, impl);
    return cloth;
}

// Accepts null. The body goes first because it points into impl's worldInfo, and the fabric
// reference is dropped while impl can still be read.
void ClothDestroy(ClothImpl* impl)
{
    if (impl == nullptr)
        return;
    delete impl->body;
    FabricAccess::Release(impl->fabric);
    KitDelete(impl);
}

namespace
{
// Pushes p out of a sphere of radius r about c (a collision) or keeps it inside (a motion bound).
void KeepOutside(btVector3& p, const btVector3& c, float r)
{
    const btVector3 d = p - c;
    const float l = d.length();
    // A point at distance 1 from the centre of a sphere of radius 2 moves out along the same line
    // to distance 2. At the centre there is no direction to follow, so it goes straight up in y. A
    // radius of 0 or less never pushes.
    if (l < r)
        p = l > 1e-9f ? c + d * (r / l) : c + btVector3(0, r, 0);
}

// The mirror of KeepOutside: only points beyond r move, back along the line to c. With r of 0 the
// point lands on c itself.
void KeepInside(btVector3& p, const btVector3& c, float r)
{
    const btVector3 d = p - c;
    const float l = d.length();
    if (l > r)
        p = c + (l > 0.0f ? d * (r / l) : btVector3(0, 0, 0));
}

// The closest point of the capsule's axis and the radius there.
void CapsuleAt(const ClothCollisionSphere& a, const ClothCollisionSphere& b, const btVector3& p,
               btVector3& centre, float& radius)
{
    const btVector3 pa = ToBt(a.pos), pb = ToBt(b.pos);
    const btVector3 ab = pb - pa;
    const float l2 = ab.length2();
    // Projects p on the axis and clamps to its ends, giving rounded caps. The radius blends along
    // the way: with radius 1 at x = 0 and radius 3 at x = 4, a point above x = 1 has t = 0.25 and
    // radius 1.5. If both spheres coincide, t is 0 and the first one's radius is used.
    float t = l2 > 0.0f ? (p - pa).dot(ab) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    centre = pa + ab * t;
    radius = a.radius + (b.radius - a.radius) * t;
}
} // namespace

// Corrects node positions after Bullet's solve, in a fixed order: tethers, collision, virtual
// particles, separation, motion. Each pass runs once and may undo part of an earlier one, so the
// motion bound, being last, wins any conflict.
void ClothPostStep(ClothImpl& c, float dt)
{
    btSoftBody& body = *c.body;
    const int n = body.m_nodes.size();
    FabricImpl& f = *c.fabric;
    // Tethers: a free particle never strays further from its anchor than the rest length allows.
    if (c.tether.stiffness > 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const int32_t anchor = f.tetherAnchors[(size_t)i];
            if (anchor < 0 || anchor == i || body.m_nodes[i].m_im == 0.0f)
                continue;
            const float limit = f.tetherLengths[(size_t)i] * c.tether.stretchLimit;
            btVector3& p = body.m_nodes[i].m_x;
            const btVector3 a = body.m_nodes[anchor].m_x;
            const float l = (p - a).length();
            // Removes the stiffness's share of the excess length. With limit 2, distance 2.5 and
            // stiffness 1 the particle lands at 2; with stiffness 0.5 it lands at 2.25. Distances
            // below the limit are left alone, so a tether only pulls.
            if (l > limit && l > 0.0f)
                p = p + (a - p) * ((l - limit) / l * c.tether.stiffness);
        }
    }
    // Collision spheres and capsules push particles (and the triangles' virtual particles) out.
    auto collide = [&c](btVector3& p)
    {
        for (const ClothCollisionSphere& sphere : c.spheres)
            KeepOutside(p, ToBt(sphere.pos), sphere.radius);
        for (size_t k = 0; k + 1 < c.capsules.size(); k += 2)
        {
            // Spheres can be replaced after a capsule was added, so a capsule naming a sphere that
            // does not exist is passed over.
            if (c.capsules[k] >= c.spheres.size() || c.capsules[k + 1] >= c.spheres.size())
                continue;
            btVector3 centre;
            float radius;
            CapsuleAt(c.spheres[c.capsules[k]], c.spheres[c.capsules[k + 1]], p, centre, radius);
            KeepOutside(p, centre, radius);
        }
    };
    for (int i = 0; i < n; ++i)
        collide(body.m_nodes[i].m_x);
    for (size_t v = 0; v + 4 <= c.virtualIndices.size(); v += 4)
    {
        const uint32_t i0 = c.virtualIndices[v], i1 = c.virtualIndices[v + 1], i2 = c.virtualIndices[v + 2];
        const uint32_t w = c.virtualIndices[v + 3];
        if (i0 >= (uint32_t)n || i1 >= (uint32_t)n || i2 >= (uint32_t)n || w >= c.virtualWeights.size())
            continue;
        const Vec3 weights = c.virtualWeights[w];
        // The virtual particle is the weighted sum of three nodes and has no state of its own. Its
        // push is added in full to all three, so with weights that sum to 1 it moves by exactly
        // that push.
        const btVector3 before = body.m_nodes[(int)i0].m_x * weights.x +
                                 body.m_nodes[(int)i1].m_x * weights.y +
                                 body.m_nodes[(int)i2].m_x * weights.z;
        btVector3 after = before;
        collide(after);
        const btVector3 push = after - before;
        if (push.length2() > 0.0f)
        {
            body.m_nodes[(int)i0].m_x += push;
            body.m_nodes[(int)i1].m_x += push;
            body.m_nodes[(int)i2].m_x += push;
        }
    }
    // Separation keeps a particle outside its sphere; motion keeps it inside its own (radius 0 pins).
    if (c.separation.size() == (size_t)n)
        for (int i = 0; i < n; ++i)
            KeepOutside(body.m_nodes[i].m_x, ToBt(c.separation[(size_t)i].pos),
                        c.separation[(size_t)i].radius);
    if (c.motion.size() == (size_t)n)
        for (int i = 0; i < n; ++i)
            KeepInside(body.m_nodes[i].m_x, ToBt(c.motion[(size_t)i].pos),
                       std::max(0.0f, c.motion[(size_t)i].radius));
    // Velocities follow the corrected positions; a cloth that stays still falls asleep.
    float fastest = 0.0f;
    // A step of zero length gives zero velocities instead of a division by zero.
    const float inverse = dt > 0.0f ? 1.0f / dt : 0.0f;
    for (int i = 0; i < n; ++i)
    {
        btSoftBody::Node& node = body.m_nodes[i];
        // m_q holds the position at the start of the step, so the velocity includes the
        // corrections above. Without this the next prediction would drive particles back into what
        // they were pushed out of.
        node.m_v = (node.m_x - node.m_q) * inverse;
        fastest = std::max(fastest, node.m_v.length());
    }
    // A threshold of 0 disables sleep. Otherwise 0.4 seconds of consecutive slow steps, about 24
    // at 60 steps a second, are needed, and one faster step restarts the count. A sleeping cloth
    // is no longer stepped, so only wakeUp ends the sleep.
    if (c.sleepVelocity > 0.0f && fastest < c.sleepVelocity)
    {
        c.sleepTime += dt;
        c.sleeping = c.sleepTime >= 0.4f;
    }
    else
        c.sleepTime = 0.0f;
}

// Advances one cloth: moves its frame, passes the settings to Bullet, runs the solve and then the
// corrections. Sleeping and locked clothes are left untouched, frame included.
void ClothStep(ClothImpl& c, const Vec3& sceneGravity, float dt)
{
    if (c.sleeping || c.locked)
        return;
    btSoftBody& body = *c.body;
    // The frame moves to its target: the particles keep their world place in the share the inertia
    // scales say (the linear one for the frame's move, the angular one for its turn), and move with the
    // frame for the rest.
    const Transform toTarget = c.target.getInverse() * c.pose;
    for (int i = 0; i < body.m_nodes.size(); ++i)
    {
        btSoftBody::Node& node = body.m_nodes[i];
        const Vec3 p = FromBt(node.m_x);
        const Vec3 turned = toTarget.q.rotate(p) - p;
        const Vec3 moved = toTarget.p;
        const btVector3 shift(moved.x * c.linearInertia.x + turned.x * c.angularInertia.x,
                              moved.y * c.linearInertia.y + turned.y * c.angularInertia.y,
                              moved.z * c.linearInertia.z + turned.z * c.angularInertia.z);
        // Current and previous positions shift together, so their difference, and any velocity
        // read from it, does not change with the frame.
        node.m_x += shift;
        node.m_q += shift;
    }
    c.pose = c.target;
    const bool gravity = (ActorAccess::Get(c.owner)->actorFlags & ActorFlag::eDISABLE_GRAVITY) == 0;
    // Gravity is turned into the cloth's frame because the nodes are stored there; this has to
    // follow the update of the pose.
    c.worldInfo.m_gravity = gravity ? ToBt(c.pose.q.rotateInv(sceneGravity)) : btVector3(0, 0, 0);
    // Bullet has one damping factor for the body, so the three axes are averaged: (0.1, 0.2, 0.3)
    // gives 0.2.
    body.m_cfg.kDP = std::min(1.0f, std::max(0.0f, (c.damping.x + c.damping.y + c.damping.z) / 3.0f));
    body.m_cfg.kDF = c.friction;
    // The solver frequency is iterations per second of simulated time.
    body.m_cfg.piterations = std::max(1, (int)std::lround(c.solverFrequency * dt));
    for (int p = 1; p <= 3; ++p)
    {
        if (c.phaseMaterials[p] != nullptr)
            c.phaseMaterials[p]->m_kLST = std::min(1.0f, std::max(0.0f, c.stretch[p].stiffness));
    }
    // Settings must be in place by now. predictMotion saves the starting positions in m_q, which
    // ClothPostStep subtracts to get velocities, so that call has to come after all three.
    body.predictMotion(dt);
    body.solveConstraints();
    body.integrateMotion();
    ClothPostStep(c, dt);
}

void ClothStepScene(const KitVector<Actor*>& actors, const Vec3& gravity, float dt)
{
    for (Actor* actor : actors)
    {
        if (actor->getType() == ActorType::eCLOTH)
            ClothStep(*ActorAccess::Get(actor)->cloth, gravity, dt);
    }
}

namespace
{
ClothImpl& ImplOf(const Cloth* cloth)
{
    return *ActorAccess::Get(cloth)->cloth;
}

// Returns a finite value unchanged, whatever its size. Anything else is logged and becomes 0, so
// the setters using this overwrite the old value instead of keeping it.
float CheckUnit(float value, const char* what)
{
    if (!std::isfinite(value))
    {
        KIT_ERROR(eINVALID_PARAMETER, "Cloth::%s: the value is not finite", what);
        return 0.0f;
    }
    return value;
}
} // namespace

uint32_t Cloth::getNbParticles() const
{
    return (uint32_t)ImplOf(this).body->m_nodes.size();
}

ClothFabric* Cloth::getFabric() const
{
    return ImplOf(this).fabric->owner;
}

// Types outside 1 to 4 are ignored. The stiffness is kept as given and limited to 0..1 only when
// ClothStep copies it, so a stored 1.5 is read back as 1.5.
void Cloth::setStretchConfig(ClothFabricPhaseType type, const ClothStretchConfig& config)
{
    const int index = (int)type;
    if (index < 1 || index > 4)
        return;
    ImplOf(this).stretch[index] = config;
    ImplOf(this).stretch[index].stiffness = CheckUnit(config.stiffness, "setStretchConfig");
}

ClothStretchConfig Cloth::getStretchConfig(ClothFabricPhaseType type) const
{
    const int index = (int)type;
    return index >= 1 && index <= 4 ? ImplOf(this).stretch[index] : ClothStretchConfig();
}

// A stiffness of 0 or less switches the tether pass off.
void Cloth::setTetherConfig(const ClothTetherConfig& config)
{
    ImplOf(this).tether = config;
}

ClothTetherConfig Cloth::getTetherConfig() const
{
    return ImplOf(this).tether;
}

// A vector that is not finite is dropped silently and the old value stays; the inertia scales
// behave the same way.
void Cloth::setDampingCoefficient(const Vec3& damping)
{
    if (damping.isFinite())
        ImplOf(this).damping = damping;
}

Vec3 Cloth::getDampingCoefficient() const
{
    return ImplOf(this).damping;
}

void Cloth::setLinearInertiaScale(const Vec3& scale)
{
    if (scale.isFinite())
        ImplOf(this).linearInertia = scale;
}

void Cloth::setAngularInertiaScale(const Vec3& scale)
{
    if (scale.isFinite())
        ImplOf(this).angularInertia = scale;
}

Vec3 Cloth::getLinearInertiaScale() const
{
    return ImplOf(this).linearInertia;
}

void Cloth::setFrictionCoefficient(float friction)
{
    ImplOf(this).friction = CheckUnit(friction, "setFrictionCoefficient");
}

float Cloth::getFrictionCoefficient() const
{
    return ImplOf(this).friction;
}

void Cloth::setCollisionMassScale(float scale)
{
    ImplOf(this).collisionMassScale = CheckUnit(scale, "setCollisionMassScale");
}

float Cloth::getCollisionMassScale() const
{
    return ImplOf(this).collisionMassScale;
}

// flag is a bit mask, so several flags can be set or cleared at once.
void Cloth::setClothFlag(uint32_t flag, bool value)
{
    ClothImpl& c = ImplOf(this);
    c.flags = value ? (c.flags | flag) : (c.flags & ~flag);
}

uint32_t Cloth::getClothFlags() const
{
    return ImplOf(this).flags;
}

// Replaces the whole set with copies of the arrays. indices must hold four entries per virtual
// particle; a count of 0 or a null array leaves the set empty.
void Cloth::setVirtualParticles(uint32_t count, const uint32_t* indices, uint32_t weightCount,
                                const Vec3* weights)
{
    ClothImpl& c = ImplOf(this);
    c.virtualIndices.clear();
    c.virtualWeights.clear();
    if (count == 0 || indices == nullptr || weights == nullptr)
        return;
    c.virtualIndices.assign(indices, indices + (size_t)count * 4);
    c.virtualWeights.assign(weights, weights + weightCount);
}

uint32_t Cloth::getNbVirtualParticles() const
{
    return (uint32_t)(ImplOf(this).virtualIndices.size() / 4);
}

// Values below 1 and non-finite ones are ignored without an error.
void Cloth::setSolverFrequency(float frequency)
{
    if (std::isfinite(frequency) && frequency >= 1.0f)
        ImplOf(this).solverFrequency = frequency;
}

float Cloth::getSolverFrequency() const
{
    return ImplOf(this).solverFrequency;
}

void Cloth::setSleepLinearVelocity(float threshold)
{
    if (std::isfinite(threshold) && threshold >= 0.0f)
        ImplOf(this).sleepVelocity = threshold;
}

float Cloth::getSleepLinearVelocity() const
{
    return ImplOf(this).sleepVelocity;
}

bool Cloth::isSleeping() const
{
    return ImplOf(this).sleeping;
}

// Also clears the slow-motion timer, so the cloth needs the full quiet time again before it can
// sleep.
void Cloth::wakeUp()
{
    ImplOf(this).sleeping = false;
    ImplOf(this).sleepTime = 0.0f;
}

// Reads one constraint per particle from the array; null removes them all. Either way the cloth
// wakes, since a sleeping one would not be stepped and so would not respond.
void Cloth::setMotionConstraints(const ClothParticleMotionConstraint* constraints)
{
    ClothImpl& c = ImplOf(this);
    if (constraints == nullptr)
        c.motion.clear();
    else
        c.motion.assign(constraints, constraints + c.body->m_nodes.size());
    wakeUp();
}

uint32_t Cloth::getNbMotionConstraints() const
{
    return (uint32_t)ImplOf(this).motion.size();
}

// out needs room for getNbMotionConstraints entries. With no constraints it is left untouched and
// the result is false.
bool Cloth::getMotionConstraints(ClothParticleMotionConstraint* out) const
{
    const ClothImpl& c = ImplOf(this);
    if (c.motion.empty())
        return false;
    std::memcpy(out, c.motion.data(), c.motion.size() * sizeof(ClothParticleMotionConstraint));
    return true;
}

void Cloth::setSeparationConstraints(const ClothParticleSeparationConstraint* constraints)
{
    ClothImpl& c = ImplOf(this);
    if (constraints == nullptr)
        c.separation.clear();
    else
        c.separation.assign(constraints, constraints + c.body->m_nodes.size());
}

uint32_t Cloth::getNbSeparationConstraints() const
{
    return (uint32_t)ImplOf(this).separation.size();
}

void Cloth::setCollisionSpheres(const ClothCollisionSphere* spheres, uint32_t count)
{
    ClothImpl& c = ImplOf(this);
    c.spheres.clear();
    if (spheres != nullptr)
        c.spheres.assign(spheres, spheres + count);
}

uint32_t Cloth::getNbCollisionSpheres() const
{
    return (uint32_t)ImplOf(this).spheres.size();
}

// The indices refer to the sphere list and are not checked here, so capsules may be added before
// their spheres.
void Cloth::addCollisionCapsule(uint32_t first, uint32_t second)
{
    ImplOf(this).capsules.push_back(first);
    ImplOf(this).capsules.push_back(second);
}

// Capsules after the removed one move down by one index. With three capsules, removing number 1
// erases entries 2 and 3, and the old number 2 becomes number 1. An index past the end does
// nothing.
void Cloth::removeCollisionCapsule(uint32_t index)
{
    ClothImpl& c = ImplOf(this);
    if ((size_t)index * 2 + 1 < c.capsules.size())
        c.capsules.erase(c.capsules.begin() + (long)index * 2, c.capsules.begin() + (long)index * 2 + 2);
}

uint32_t Cloth::getNbCollisionCapsules() const
{
    return (uint32_t)(ImplOf(this).capsules.size() / 2);
}

// Either array may be null to leave those positions alone, but velocities are cleared in every
// case. Arrays need one entry per particle; their weights are not used.
void Cloth::setParticles(const ClothParticle* current, const ClothParticle* previous)
{
    btSoftBody& body = *ImplOf(this).body;
    for (int i = 0; i < body.m_nodes.size(); ++i)
    {
        if (current != nullptr)
            body.m_nodes[i].m_x = ToBt(current[i].pos);
        if (previous != nullptr)
            body.m_nodes[i].m_q = ToBt(previous[i].pos);
        body.m_nodes[i].m_v.setZero();
    }
    wakeUp();
}

// Teleports: with pose and target equal, the next step finds no frame motion and applies no
// inertia shift, so the particles travel with the frame.
void Cloth::setGlobalPose(const Transform& pose)
{
    if (!pose.isValid())
        return;
    ImplOf(this).pose = ImplOf(this).target = pose;
}

Transform Cloth::getGlobalPose() const
{
    return ImplOf(this).pose;
}

// Only records the goal; ClothStep performs the move and applies the inertia scales.
void Cloth::setTargetPose(const Transform& pose)
{
    if (pose.isValid())
        ImplOf(this).target = pose;
}

void Cloth::clearInterpolation()
{
    btSoftBody& body = *ImplOf(this).body;
    for (int i = 0; i < body.m_nodes.size(); ++i)
    {
        body.m_nodes[i].m_q = body.m_nodes[i].m_x;
        body.m_nodes[i].m_v.setZero();
    }
}

// Copies the particles out and stops stepping until unlock. A second call before then returns
// null. The returned object belongs to the cloth, and its arrays are reused by the next lock, so
// the caller must not free or keep them.
ClothParticleData* Cloth::lockParticleData()
{
    ClothImpl& c = ImplOf(this);
    if (c.locked)
        return nullptr;
    c.locked = true;
    const int n = c.body->m_nodes.size();
    c.lockCurrent.resize((size_t)n);
    c.lockPrevious.resize((size_t)n);
    for (int i = 0; i < n; ++i)
    {
        const btSoftBody::Node& node = c.body->m_nodes[i];
        c.lockCurrent[(size_t)i] = ClothParticle(FromBt(node.m_x), node.m_im);
        c.lockPrevious[(size_t)i] = ClothParticle(FromBt(node.m_q), node.m_im);
    }
    c.lockData.particles = c.lockCurrent.data();
    c.lockData.previousParticles = c.lockPrevious.data();
    return &c.lockData;
}

// Writes both sets of positions back, replacing any change made to the nodes during the lock;
// edited weights are not copied. Calling it when nothing is locked has no effect.
void ClothParticleData::unlock()
{
    ClothImpl* c = m_Owner;
    if (c == nullptr || !c->locked)
        return;
    for (int i = 0; i < c->body->m_nodes.size(); ++i)
    {
        c->body->m_nodes[i].m_x = ToBt(c->lockCurrent[(size_t)i].pos);
        c->body->m_nodes[i].m_q = ToBt(c->lockPrevious[(size_t)i].pos);
    }
    c->locked = false;
}

// Transforms each particle to world space before taking the extremes, which gives a tighter box
// than transforming a local one. inflation is a factor about the centre: 1 keeps the box exact,
// and 1.1 turns a width of 2 into 2.2.
Bounds3 Cloth::getWorldBounds(float inflation) const
{
    const ClothImpl& c = ImplOf(this);
    Vec3 lo(kMaxFloat, kMaxFloat, kMaxFloat), hi(-kMaxFloat, -kMaxFloat, -kMaxFloat);
    for (int i = 0; i < c.body->m_nodes.size(); ++i)
    {
        const Vec3 p = c.pose.transform(FromBt(c.body->m_nodes[i].m_x));
        lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    // Without particles lo and hi would still be inverted, so the box collapses to the cloth's
    // position.
    if (c.body->m_nodes.size() == 0)
        lo = hi = c.pose.p;
    const Vec3 centre = (lo + hi) * 0.5f, extents = (hi - lo) * (0.5f * inflation);
    return Bounds3{centre - extents, centre + extents};
}
} // namespace PhysicsKit
