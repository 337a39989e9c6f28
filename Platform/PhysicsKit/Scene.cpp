// Scenes: Bullet's world driven step by step as tasks, the pair filter shader, touch and trigger
// reports per shape pair, energy-based sleeping, material combining and the scene queries.
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <cmath>
#include <limits>
#include <thread>
#include <unordered_map>

#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
namespace
{
// Drops one partner from a key's list of partners, and the key with its last one; order is not kept.
template <class Map, class Key> void ErasePartner(Map& partners, Key from, Key other)
{
    auto found = partners.find(from);
    if (found == partners.end())
        return;
    auto& list = found->second;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == other)
        {
            list[i] = list.back();
            list.pop_back();
            break;
        }
    if (list.empty())
        partners.erase(found);
}

struct PairKey
{
    uint64_t first;
    uint64_t second;
    bool operator<(const PairKey& o) const { return first != o.first ? first < o.first : second < o.second; }
    bool operator==(const PairKey& o) const { return first == o.first && second == o.second; }
};

struct PairKeyHash
{
    size_t operator()(const PairKey& key) const
    {
        return (size_t)(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
    }
};

// The shape with the lower serial comes first, so a pair has one key and one order between runs.
PairKey KeyOf(const Shape* a, const Shape* b)
{
    const uint64_t sa = a->getSerial(), sb = b->getSerial();
    return sa < sb ? PairKey{sa, sb} : PairKey{sb, sa};
}

struct PairDecision
{
    Shape* shapes[2];
    bool suppressed;
    // Reported as a trigger pair (no contact is solved).
    bool trigger;
    bool solve;
    PairFlags flags;
};

struct TouchRecord
{
    Shape* shapes[2];
    RigidActor* actors[2];
    PairFlags flags;
    bool trigger;
    bool touching;
    bool touchingNow;
    // Index of the first contact point of this step and their count.
    uint32_t firstPoint;
    uint32_t pointCount;
};

struct PendingContact
{
    ContactPairHeader header;
    ContactPair pair;
};
} // namespace

class KitWorld;
struct StepTask;

// Bullet's pair cache, with each proxy's partners kept beside it: taking a body out visits its own
// pairs, not every pair of the scene.
class KitPairCache : public btHashedOverlappingPairCache
{
public:
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override
    {
        const int before = getNumOverlappingPairs();
        btBroadphasePair* pair = btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
        if (pair != nullptr && getNumOverlappingPairs() > before)
        {
            m_Partners[proxy0].push_back(proxy1);
            m_Partners[proxy1].push_back(proxy0);
        }
        return pair;
    }

    void* removeOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1,
                                btDispatcher* dispatcher) override
    {
        if (findPair(proxy0, proxy1) == nullptr)
            return nullptr;
        Unlink(proxy0, proxy1);
        Unlink(proxy1, proxy0);
        return btHashedOverlappingPairCache::removeOverlappingPair(proxy0, proxy1, dispatcher);
    }

    // The proxy a removal from the world destroys next: its pairs are cleaned as they are removed then,
    // so the cleaning Bullet asks for first would only find them twice.
    void SetLeavingProxy(btBroadphaseProxy* proxy) { m_Leaving = proxy; }

    void cleanProxyFromPairs(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override
    {
        if (proxy == m_Leaving)
            return;
        auto found = m_Partners.find(proxy);
        if (found == m_Partners.end())
            return;
        for (btBroadphaseProxy* other : found->second)
            if (btBroadphasePair* pair = findPair(proxy, other))
                cleanOverlappingPair(*pair, dispatcher);
    }

    void removeOverlappingPairsContainingProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override
    {
        auto found = m_Partners.find(proxy);
        if (found == m_Partners.end())
            return;
        // Every partner listed has its pair in the cache: each goes without being looked for first.
        const KitVector<btBroadphaseProxy*> partners = std::move(found->second);
        m_Partners.erase(found);
        for (btBroadphaseProxy* other : partners)
        {
            Unlink(other, proxy);
            btHashedOverlappingPairCache::removeOverlappingPair(proxy, other, dispatcher);
        }
    }

private:
    void Unlink(btBroadphaseProxy* from, btBroadphaseProxy* other) { ErasePartner(m_Partners, from, other); }

    std::unordered_map<btBroadphaseProxy*, KitVector<btBroadphaseProxy*>, std::hash<btBroadphaseProxy*>,
                       std::equal_to<btBroadphaseProxy*>,
                       KitAllocator<std::pair<btBroadphaseProxy* const, KitVector<btBroadphaseProxy*>>>>
        m_Partners;
    btBroadphaseProxy* m_Leaving = nullptr;
};

struct SceneImpl
{
    Scene* owner = nullptr;
    SceneDesc desc = SceneDesc(TolerancesScale());
    TaskManager* taskManager = nullptr;
    btDefaultCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    KitPairCache* pairCache = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    KitWorld* world = nullptr;
    btOverlapFilterCallback* overlapFilter = nullptr;
    KitVector<Actor*> actors;

    // Looked up, never walked in order: hashed.
    std::unordered_map<PairKey, PairDecision, PairKeyHash, std::equal_to<PairKey>,
                       KitAllocator<std::pair<const PairKey, PairDecision>>>
        decisions;
    KitMap<PairKey, TouchRecord> touches;
    // Each shape's partners in decisions or touches, so that forgetting a shape costs its own pairs.
    std::unordered_map<Shape*, KitVector<Shape*>, std::hash<Shape*>, std::equal_to<Shape*>,
                       KitAllocator<std::pair<Shape* const, KitVector<Shape*>>>>
        partners;
    KitVector<ContactPairPoint> stepPoints;
    // Reports of the step that fetchResults delivers.
    KitVector<PendingContact> contactReports;
    KitVector<TriggerPair> triggerReports;
    // Lost touches of removed shapes, delivered by the next fetchResults.
    KitVector<PendingContact> removedContactReports;
    KitVector<TriggerPair> removedTriggerReports;

    float stepTime = 0.0f;
    bool simulating = false;
    std::atomic<bool> stepFinished{false};
    StepTask* tasks = nullptr;
};

namespace
{
constexpr int kStepPhaseCount = 2;
} // namespace

// The world's step split into its phases, so that each runs as one task.
class KitWorld : public btDiscreteDynamicsWorld
{
public:
    KitWorld(SceneImpl& scene, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
             btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), m_Scene(scene)
    {
    }

    void PhaseCollide(float dt);
    void PhaseFilterContacts();
    void PhaseSolve(float dt);
    void PhaseReports(float dt);

    // Bullet's own update takes a moving body whose box spans more than 1e6 m (one that crosses that in a
    // step) out of the simulation without a word, so it froze where it was: here any finite box is kept.
    void UpdateAabb(btCollisionObject* object);
    void updateAabbs() override;

    // Bullet finds a moving body it takes out by walking its list of them: each body's place is kept.
    void addRigidBody(btRigidBody* body, int group, int mask) override;
    void removeRigidBody(btRigidBody* body) override;
    void removeCollisionObject(btCollisionObject* object) override;

protected:
    void updateActivationState(btScalar dt) override;

private:
    void RemoveFromCollisionWorld(btCollisionObject* object);

    SceneImpl& m_Scene;
};

void KitWorld::UpdateAabb(btCollisionObject* object)
{
    btVector3 lo, hi;
    object->getCollisionShape()->getAabb(object->getWorldTransform(), lo, hi);
    if (getDispatchInfo().m_useContinuous && object->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
        !object->isStaticOrKinematicObject())
    {
        // The box covers the last step's motion too.
        btVector3 lo2, hi2;
        object->getCollisionShape()->getAabb(object->getInterpolationWorldTransform(), lo2, hi2);
        lo.setMin(lo2);
        hi.setMax(hi2);
    }
    const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold,
                              gContactBreakingThreshold);
    lo -= threshold;
    hi += threshold;
    const bool finite = std::isfinite(lo.x()) && std::isfinite(lo.y()) && std::isfinite(lo.z()) &&
                        std::isfinite(hi.x()) && std::isfinite(hi.y()) && std::isfinite(hi.z());
    if (finite)
    {
        m_broadphasePairCache->setAabb(object->getBroadphaseHandle(), lo, hi, m_dispatcher1);
        return;
    }
    if (object->getActivationState() != DISABLE_SIMULATION)
    {
        object->setActivationState(DISABLE_SIMULATION);
        KIT_ERROR(eINVALID_OPERATION, "Scene::simulate: a body left the float range and stops simulating");
    }
}

void KitWorld::addRigidBody(btRigidBody* body, int group, int mask)
{
    btDiscreteDynamicsWorld::addRigidBody(body, group, mask);
    ActorImpl* actor = static_cast<ActorImpl*>(body->getUserPointer());
    const int last = m_nonStaticRigidBodies.size() - 1;
    if (actor != nullptr && last >= 0 && m_nonStaticRigidBodies[last] == body)
        actor->movingIndex = last;
}

void KitWorld::removeRigidBody(btRigidBody* body)
{
    ActorImpl* actor = static_cast<ActorImpl*>(body->getUserPointer());
    const int index = actor != nullptr ? actor->movingIndex : -1;
    if (index < 0 || index >= m_nonStaticRigidBodies.size() || m_nonStaticRigidBodies[index] != body)
    {
        m_nonStaticRigidBodies.remove(body);
        RemoveFromCollisionWorld(body);
        return;
    }
    // As Bullet's own removal: the last body takes the place.
    const int last = m_nonStaticRigidBodies.size() - 1;
    m_nonStaticRigidBodies.swap(index, last);
    m_nonStaticRigidBodies.pop_back();
    if (index < last)
    {
        if (ActorImpl* moved = static_cast<ActorImpl*>(m_nonStaticRigidBodies[index]->getUserPointer()))
            moved->movingIndex = index;
    }
    actor->movingIndex = -1;
    RemoveFromCollisionWorld(body);
}

void KitWorld::removeCollisionObject(btCollisionObject* object)
{
    if (btRigidBody* body = btRigidBody::upcast(object))
        removeRigidBody(body);
    else
        RemoveFromCollisionWorld(object);
}

void KitWorld::RemoveFromCollisionWorld(btCollisionObject* object)
{
    m_Scene.pairCache->SetLeavingProxy(object->getBroadphaseHandle());
    btCollisionWorld::removeCollisionObject(object);
    m_Scene.pairCache->SetLeavingProxy(nullptr);
}

void KitWorld::updateAabbs()
{
    for (int i = 0; i < m_collisionObjects.size(); ++i)
    {
        btCollisionObject* object = m_collisionObjects[i];
        if (m_forceUpdateAllAabbs || object->isActive())
            UpdateAabb(object);
    }
}

struct StepTask : LightCpuTask
{
    SceneImpl* scene = nullptr;
    int32_t phase = 0;
    void run() override;
    void release() override;
    const char* getName() const override { return "PhysicsKit.Step"; }
};

namespace
{
ActorImpl* ActorOfObject(const btCollisionObject* object)
{
    return static_cast<ActorImpl*>(object->getUserPointer());
}

FilterObjectAttributes AttributesOf(const ActorImpl& actor, const ShapeImpl& shape)
{
    FilterObjectAttributes attributes = FilterObjectFlag::eRIGID_STATIC;
    if (actor.owner->getType() == ActorType::eRIGID_DYNAMIC)
    {
        attributes = FilterObjectFlag::eRIGID_DYNAMIC;
        if ((actor.rigidBodyFlags & RigidBodyFlag::eKINEMATIC) != 0)
            attributes |= FilterObjectFlag::eKINEMATIC;
    }
    if ((shape.flags & ShapeFlag::eTRIGGER_SHAPE) != 0)
        attributes |= FilterObjectFlag::eTRIGGER;
    return attributes;
}

bool IsMovingBody(const ActorImpl& actor)
{
    return actor.owner->getType() == ActorType::eRIGID_DYNAMIC &&
           (actor.rigidBodyFlags & RigidBodyFlag::eKINEMATIC) == 0;
}

void LinkShapes(SceneImpl& scene, Shape* a, Shape* b)
{
    scene.partners[a].push_back(b);
    scene.partners[b].push_back(a);
}

void UnlinkShape(SceneImpl& scene, Shape* from, Shape* other)
{
    ErasePartner(scene.partners, from, other);
}

// A pair stays linked while it has a decision or a touch.
void UnlinkIfUnused(SceneImpl& scene, Shape* a, Shape* b)
{
    const PairKey key = KeyOf(a, b);
    if (scene.decisions.count(key) != 0 || scene.touches.count(key) != 0)
        return;
    UnlinkShape(scene, a, b);
    UnlinkShape(scene, b, a);
}

const PairDecision& Decide(SceneImpl& scene, Shape* a, Shape* b)
{
    const PairKey key = KeyOf(a, b);
    auto found = scene.decisions.find(key);
    if (found != scene.decisions.end())
        return found->second;
    if (a->getSerial() > b->getSerial())
        std::swap(a, b);
    const ShapeImpl& sa = *ShapeAccess::Get(a);
    const ShapeImpl& sb = *ShapeAccess::Get(b);
    const ActorImpl& aa = *ActorAccess::Get(sa.actor);
    const ActorImpl& ab = *ActorAccess::Get(sb.actor);
    PairDecision decision = {{a, b}, true, false, false, 0};
    const bool triggerA = (sa.flags & ShapeFlag::eTRIGGER_SHAPE) != 0;
    const bool triggerB = (sb.flags & ShapeFlag::eTRIGGER_SHAPE) != 0;
    const bool takesPartA = triggerA || (sa.flags & ShapeFlag::eSIMULATION_SHAPE) != 0;
    const bool takesPartB = triggerB || (sb.flags & ShapeFlag::eSIMULATION_SHAPE) != 0;
    // Two triggers never pair, nor does a shape that is neither simulated nor a trigger; at least
    // one side must move on its own.
    if (takesPartA && takesPartB && !(triggerA && triggerB) && (IsMovingBody(aa) || IsMovingBody(ab)))
    {
        PairFlags flags = 0;
        SimulationFilterShader shader =
            scene.desc.filterShader != nullptr ? scene.desc.filterShader : &DefaultSimulationFilterShader;
        const FilterFlags result =
            shader(AttributesOf(aa, sa), sa.simulationFilter, AttributesOf(ab, sb), sb.simulationFilter,
                   flags, scene.desc.filterShaderData, scene.desc.filterShaderDataSize);
        if ((result & (FilterFlag::eKILL | FilterFlag::eSUPPRESS)) == 0)
        {
            decision.suppressed = false;
            decision.flags = flags;
            decision.trigger = triggerA || triggerB;
            decision.solve = !decision.trigger && (flags & PairFlag::eSOLVE_CONTACT) != 0;
        }
    }
    // Touches exist only for decided pairs, and outlive them only until the shape is refiltered.
    if (scene.touches.count(key) == 0)
        LinkShapes(scene, a, b);
    return scene.decisions.emplace(key, decision).first->second;
}

// Static-static pairs never form; other pairs exist when some shape pair of the two actors survives
// the filter shader.
class OverlapFilter : public btOverlapFilterCallback
{
public:
    explicit OverlapFilter(SceneImpl& scene) : m_Scene(scene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        const ActorImpl* a = ActorOfObject(static_cast<btCollisionObject*>(proxy0->m_clientObject));
        const ActorImpl* b = ActorOfObject(static_cast<btCollisionObject*>(proxy1->m_clientObject));
        if (a == nullptr || b == nullptr || a == b || (!IsMovingBody(*a) && !IsMovingBody(*b)))
            return false;
        for (Shape* sa : a->shapes)
        {
            for (Shape* sb : b->shapes)
            {
                if (!Decide(m_Scene, sa, sb).suppressed)
                    return true;
            }
        }
        return false;
    }

private:
    SceneImpl& m_Scene;
};

// The kit shape of a contact's side: the wrapper of the shape itself, or of the mesh a triangle
// belongs to.
Shape* ShapeOfWrapper(const btCollisionObjectWrapper* wrapper)
{
    for (const btCollisionObjectWrapper* w = wrapper; w != nullptr; w = w->m_parent)
    {
        if (w->getCollisionShape() != nullptr && w->getCollisionShape()->getUserPointer() != nullptr)
            return static_cast<Shape*>(w->getCollisionShape()->getUserPointer());
    }
    return ResolveShape(wrapper->getCollisionObject(), -1);
}

float FrictionOf(const Material* a, const Material* b, bool moving)
{
    if (((a->getFlags() | b->getFlags()) & MaterialFlag::eDISABLE_FRICTION) != 0)
        return 0.0f;
    if (moving)
        return CombineMaterialValues(a->getDynamicFriction(), b->getDynamicFriction(),
                                     a->getFrictionCombineMode(), b->getFrictionCombineMode());
    return CombineMaterialValues(a->getStaticFriction(), b->getStaticFriction(), a->getFrictionCombineMode(),
                                 b->getFrictionCombineMode());
}

// Each contact takes its friction and restitution from the two shapes' materials; a contact that
// slides uses the dynamic frictions, one at rest the static ones.
bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                  const btCollisionObjectWrapper* wrap1, int, int)
{
    Shape* s0 = ShapeOfWrapper(wrap0);
    Shape* s1 = ShapeOfWrapper(wrap1);
    if (s0 == nullptr || s1 == nullptr)
        return false;
    const ShapeImpl& a = *ShapeAccess::Get(s0);
    const ShapeImpl& b = *ShapeAccess::Get(s1);
    if (a.materials.empty() || b.materials.empty())
        return false;
    btVector3 velocity(0, 0, 0);
    if (const btRigidBody* body = btRigidBody::upcast(wrap0->getCollisionObject()))
        velocity +=
            body->getVelocityInLocalPoint(point.getPositionWorldOnA() - body->getCenterOfMassPosition());
    if (const btRigidBody* body = btRigidBody::upcast(wrap1->getCollisionObject()))
        velocity -=
            body->getVelocityInLocalPoint(point.getPositionWorldOnB() - body->getCenterOfMassPosition());
    const btVector3 tangential = velocity - point.m_normalWorldOnB * velocity.dot(point.m_normalWorldOnB);
    const bool moving = tangential.length2() > 1e-6f;
    point.m_combinedFriction = FrictionOf(a.materials[0], b.materials[0], moving);
    point.m_combinedRestitution = CombineMaterialValues(
        a.materials[0]->getRestitution(), b.materials[0]->getRestitution(),
        a.materials[0]->getRestitutionCombineMode(), b.materials[0]->getRestitutionCombineMode());
    return true;
}

// Compound children pair only when their two shapes do.
SceneImpl* gChildPairScene = nullptr;
bool ChildShapePair(const btCollisionShape* a, const btCollisionShape* b)
{
    if (gChildPairScene == nullptr || a->getUserPointer() == nullptr || b->getUserPointer() == nullptr)
        return true;
    Shape* sa = static_cast<Shape*>(a->getUserPointer());
    Shape* sb = static_cast<Shape*>(b->getUserPointer());
    if (sa->getActor() == sb->getActor())
        return false;
    return !Decide(*gChildPairScene, sa, sb).suppressed;
}
} // namespace

// ---- Step phases ---------------------------------------------------------------------------------
void KitWorld::PhaseCollide(float dt)
{
    gChildPairScene = &m_Scene;
    // Kinematic bodies move to their targets over the step: their velocities say so to the solver.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        ActorImpl* actor = ActorOfObject(body);
        if (actor == nullptr || (actor->rigidBodyFlags & RigidBodyFlag::eKINEMATIC) == 0)
            continue;
        btVector3 linear(0, 0, 0), angular(0, 0, 0);
        if (actor->hasKinematicTarget)
        {
            const btTransform target = ToBt(actor->kinematicTarget * actor->cmassLocalPose);
            btTransformUtil::calculateVelocity(body->getWorldTransform(), target, dt, linear, angular);
        }
        body->setLinearVelocity(linear);
        body->setAngularVelocity(angular);
    }
    applyGravity();
    predictUnconstraintMotion(dt);
    btDispatcherInfo& info = getDispatchInfo();
    info.m_timeStep = dt;
    info.m_stepCount = 0;
    info.m_debugDraw = nullptr;
    createPredictiveContacts(dt);
    performDiscreteCollisionDetection();
}

namespace
{
// The two shapes of every point of a manifold, when neither object is a compound.
bool ManifoldShapes(const btPersistentManifold& manifold, Shape*& s0, Shape*& s1)
{
    const ActorImpl* a0 = ActorOfObject(manifold.getBody0());
    const ActorImpl* a1 = ActorOfObject(manifold.getBody1());
    if (a0 == nullptr || a1 == nullptr || a0->compound != nullptr || a1->compound != nullptr)
        return false;
    s0 = ResolveShape(manifold.getBody0(), -1);
    s1 = ResolveShape(manifold.getBody1(), -1);
    return true;
}

bool Notifies(const PairDecision& decision)
{
    return (decision.flags & (PairFlag::eNOTIFY_TOUCH_FOUND | PairFlag::eNOTIFY_TOUCH_PERSISTS |
                              PairFlag::eNOTIFY_TOUCH_LOST)) != 0;
}

TouchRecord& NoteTouch(SceneImpl& scene, const PairDecision& decision, bool trigger)
{
    TouchRecord& record = scene.touches[KeyOf(decision.shapes[0], decision.shapes[1])];
    if (!record.touchingNow)
    {
        record.shapes[0] = decision.shapes[0];
        record.shapes[1] = decision.shapes[1];
        record.flags = decision.flags;
        record.trigger = trigger;
        record.touchingNow = true;
        record.pointCount = 0;
    }
    return record;
}
} // namespace

void KitWorld::PhaseFilterContacts()
{
    // Contacts of suppressed, trigger and detect-only pairs leave the manifolds before the solver
    // sees them; the touching trigger pairs are noted for the reports.
    for (auto& entry : m_Scene.touches)
        entry.second.touchingNow = false;
    btDispatcher* dispatcher = getDispatcher();
    const int manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        // Bullet does not refresh a pair with no awake side: its points are as they were.
        if (manifold->getNumContacts() == 0 ||
            (!manifold->getBody0()->isActive() && !manifold->getBody1()->isActive()))
            continue;
        Shape* fixed0 = nullptr;
        Shape* fixed1 = nullptr;
        const bool simple = ManifoldShapes(*manifold, fixed0, fixed1);
        if (simple)
        {
            if (fixed0 == nullptr || fixed1 == nullptr)
            {
                manifold->clearManifold();
                continue;
            }
            // A solved pair keeps every point: nothing to look at point by point.
            const PairDecision& decision = Decide(m_Scene, fixed0, fixed1);
            if (!decision.suppressed && decision.solve)
                continue;
        }
        for (int j = manifold->getNumContacts() - 1; j >= 0; --j)
        {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            Shape* s0 = simple ? fixed0 : ResolveShape(manifold->getBody0(), point.m_index0);
            Shape* s1 = simple ? fixed1 : ResolveShape(manifold->getBody1(), point.m_index1);
            if (s0 == nullptr || s1 == nullptr || s0->getActor() == s1->getActor())
            {
                manifold->removeContactPoint(j);
                continue;
            }
            const PairDecision& decision = Decide(m_Scene, s0, s1);
            if (decision.suppressed)
            {
                manifold->removeContactPoint(j);
                continue;
            }
            if (decision.solve)
                continue;
            if (point.getDistance() <= 0.0f)
                NoteTouch(m_Scene, decision, decision.trigger);
            manifold->removeContactPoint(j);
        }
    }
    // The step's solver runs as many iterations as the most demanding awake body asks for.
    uint32_t iterations = 0;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        const ActorImpl* actor = ActorOfObject(m_nonStaticRigidBodies[i]);
        if (actor != nullptr && m_nonStaticRigidBodies[i]->isActive() &&
            actor->positionIterations > iterations)
            iterations = actor->positionIterations;
    }
    if (iterations > 0)
        getSolverInfo().m_numIterations = (int)iterations;
    getSolverInfo().m_restitutionVelocityThreshold = m_Scene.desc.bounceThresholdVelocity;
}

void KitWorld::PhaseSolve(float dt)
{
    calculateSimulationIslands();
    getSolverInfo().m_timeStep = dt;
    solveConstraints(getSolverInfo());
    integrateTransforms(dt);
    updateActions(dt);
    updateActivationState(dt);
    clearForces();
    // Kinematic bodies end the step on their targets.
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        ActorImpl* actor = ActorOfObject(body);
        if (actor == nullptr || !actor->hasKinematicTarget)
            continue;
        actor->pose = actor->kinematicTarget;
        actor->hasKinematicTarget = false;
        body->setWorldTransform(ToBt(actor->pose * actor->cmassLocalPose));
        body->setInterpolationWorldTransform(body->getWorldTransform());
    }
}

void KitWorld::updateActivationState(btScalar dt)
{
    const float reset = m_Scene.desc.wakeCounterResetValue;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
    {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        ActorImpl* actor = ActorOfObject(body);
        // A body that left the float range stays out of the simulation: its box update stopped it.
        if (actor == nullptr || body->getActivationState() == DISABLE_SIMULATION)
            continue;
        if ((actor->rigidBodyFlags & RigidBodyFlag::eKINEMATIC) != 0)
        {
            body->forceActivationState(ACTIVE_TAG);
            actor->sleeping = false;
            continue;
        }
        if (body->getActivationState() == ISLAND_SLEEPING)
        {
            actor->sleeping = true;
            actor->wakeCounter = 0.0f;
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
            continue;
        }
        if (actor->sleeping)
        {
            // Woken by a touching body.
            actor->sleeping = false;
            actor->wakeCounter = reset;
            body->forceActivationState(ACTIVE_TAG);
            continue;
        }
        // Mass-normalised kinetic energy: linear part plus the rotation about the principal axes.
        const btVector3 v = body->getLinearVelocity();
        const btVector3 w = body->getWorldTransform().getBasis().transpose() * body->getAngularVelocity();
        const Vec3 inertia = actor->inertia;
        const float mass = actor->mass > 0.0f ? actor->mass : 1.0f;
        const float energy =
            0.5f * v.length2() +
            0.5f * (inertia.x * w.x() * w.x() + inertia.y * w.y() * w.y() + inertia.z * w.z() * w.z()) / mass;
        if (energy >= actor->sleepThreshold)
            actor->wakeCounter = reset;
        else
            actor->wakeCounter = actor->wakeCounter > dt ? actor->wakeCounter - dt : 0.0f;
        // The island sleeps on the next step when none of its bodies wants to stay awake.
        body->forceActivationState(actor->wakeCounter > 0.0f ? ACTIVE_TAG : WANTS_DEACTIVATION);
    }
}

void KitWorld::PhaseReports(float)
{
    SceneImpl& scene = m_Scene;
    scene.stepPoints.clear();
    scene.contactReports.clear();
    scene.triggerReports.clear();
    btDispatcher* dispatcher = getDispatcher();
    const int manifolds = dispatcher->getNumManifolds();
    // Solved pairs touch when a point lies within their contact offsets. Only pairs that report
    // are followed; their points are gathered when they ask for them.
    struct PointSource
    {
        PairKey key;
        ContactPairPoint point;
    };
    KitVector<PointSource> sources;
    for (int i = 0; i < manifolds; ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        // Bullet does not refresh a pair with no awake side: its points are as they were.
        if (manifold->getNumContacts() == 0 ||
            (!manifold->getBody0()->isActive() && !manifold->getBody1()->isActive()))
            continue;
        Shape* fixed0 = nullptr;
        Shape* fixed1 = nullptr;
        const bool simple = ManifoldShapes(*manifold, fixed0, fixed1);
        if (simple && (fixed0 == nullptr || fixed1 == nullptr || !Notifies(Decide(scene, fixed0, fixed1))))
            continue;
        for (int j = 0; j < manifold->getNumContacts(); ++j)
        {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            Shape* s0 = simple ? fixed0 : ResolveShape(manifold->getBody0(), point.m_index0);
            Shape* s1 = simple ? fixed1 : ResolveShape(manifold->getBody1(), point.m_index1);
            if (s0 == nullptr || s1 == nullptr)
                continue;
            const float offset = ShapeAccess::Get(s0)->contactOffset + ShapeAccess::Get(s1)->contactOffset;
            if (point.getDistance() > offset)
                continue;
            const PairDecision& decision = Decide(scene, s0, s1);
            if (!Notifies(decision))
                continue;
            TouchRecord& record = NoteTouch(scene, decision, false);
            if ((record.flags & PairFlag::eNOTIFY_CONTACT_POINTS) == 0)
                continue;
            // Bullet's normal points from body 1 to body 0; the report's from shape 1 to shape 0.
            const bool flipped = record.shapes[0] != s0;
            ContactPairPoint out;
            out.position = FromBt((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
            out.separation = point.getDistance();
            out.normal = FromBt(flipped ? -point.m_normalWorldOnB : point.m_normalWorldOnB);
            out.impulse = out.normal * point.getAppliedImpulse();
            sources.push_back(PointSource{KeyOf(s0, s1), out});
        }
    }
    std::stable_sort(sources.begin(), sources.end(),
                     [](const PointSource& a, const PointSource& b) { return a.key < b.key; });
    scene.stepPoints.reserve(sources.size());
    for (const PointSource& source : sources)
    {
        TouchRecord& record = scene.touches[source.key];
        if (record.pointCount == 0)
            record.firstPoint = (uint32_t)scene.stepPoints.size();
        ++record.pointCount;
        scene.stepPoints.push_back(source.point);
    }

    for (auto it = scene.touches.begin(); it != scene.touches.end();)
    {
        TouchRecord& record = it->second;
        const bool was = record.touching;
        // A pair at rest (no awake body on either side) keeps its state and reports nothing.
        const ActorImpl* a0 = ActorAccess::Get(ShapeAccess::Get(record.shapes[0])->actor);
        const ActorImpl* a1 = ActorAccess::Get(ShapeAccess::Get(record.shapes[1])->actor);
        const bool awake = (IsMovingBody(*a0) && !a0->sleeping) || (IsMovingBody(*a1) && !a1->sleeping);
        if (!awake)
            record.touchingNow = was;
        const bool now = record.touchingNow;
        uint32_t events = 0;
        if (now && !was)
            events = PairFlag::eNOTIFY_TOUCH_FOUND;
        else if (now && was)
            events = awake ? (uint32_t)PairFlag::eNOTIFY_TOUCH_PERSISTS : 0u;
        else if (!now && was)
            events = PairFlag::eNOTIFY_TOUCH_LOST;
        events &= record.flags;
        if (events != 0)
        {
            RigidActor* a0 = ShapeAccess::Get(record.shapes[0])->actor;
            RigidActor* a1 = ShapeAccess::Get(record.shapes[1])->actor;
            if (record.trigger)
            {
                const bool firstIsTrigger =
                    (ShapeAccess::Get(record.shapes[0])->flags & ShapeFlag::eTRIGGER_SHAPE) != 0;
                TriggerPair pair;
                pair.triggerShape = firstIsTrigger ? record.shapes[0] : record.shapes[1];
                pair.triggerActor = firstIsTrigger ? a0 : a1;
                pair.otherShape = firstIsTrigger ? record.shapes[1] : record.shapes[0];
                pair.otherActor = firstIsTrigger ? a1 : a0;
                pair.status = events & (PairFlag::eNOTIFY_TOUCH_FOUND | PairFlag::eNOTIFY_TOUCH_LOST);
                if (pair.status != 0)
                    scene.triggerReports.push_back(pair);
            }
            else
            {
                PendingContact report;
                report.header.actors[0] = a0;
                report.header.actors[1] = a1;
                report.pair.shapes[0] = record.shapes[0];
                report.pair.shapes[1] = record.shapes[1];
                report.pair.events = events;
                report.pair.flags = ContactPairFlag::eINTERNAL_HAS_IMPULSES;
                if (now && record.pointCount > 0)
                {
                    report.pair.contactCount = record.pointCount;
                    // Resolved to an address when delivered: the point array may still grow.
                    report.pair.contactPoints =
                        reinterpret_cast<const ContactPairPoint*>((uintptr_t)record.firstPoint);
                }
                scene.contactReports.push_back(report);
            }
        }
        record.touching = now;
        record.pointCount = 0;
        if (!now)
        {
            Shape* s0 = record.shapes[0];
            Shape* s1 = record.shapes[1];
            it = scene.touches.erase(it);
            UnlinkIfUnused(scene, s0, s1);
        }
        else
            ++it;
    }
}

void StepTask::run()
{
    // Two tasks: the collision pass (with the contact filter), then the solver (with the reports).
    // Each hand-over to a worker costs a wake-up; fewer, larger tasks keep the step near Bullet's own.
    KitWorld& world = *scene->world;
    if (phase == 0)
    {
        world.PhaseCollide(scene->stepTime);
        world.PhaseFilterContacts();
        return;
    }
    world.PhaseSolve(scene->stepTime);
    ClothStepScene(scene->actors, scene->desc.gravity, scene->stepTime);
    world.PhaseReports(scene->stepTime);
}

void StepTask::release()
{
    SceneImpl* owner = scene;
    const bool last = phase == kStepPhaseCount - 1;
    LightCpuTask::release();
    // Only once the task is done with: the caller may set it up for the next step (or free it) as soon
    // as it sees the step finished.
    if (last)
        owner->stepFinished.store(true, std::memory_order_release);
}

// ---- Scene ---------------------------------------------------------------------------------------
SceneDesc::SceneDesc(const TolerancesScale& scale)
    : gravity(0.0f, 0.0f, 0.0f), bounceThresholdVelocity(0.2f * scale.speed),
      frictionOffsetThreshold(0.04f * scale.length), contactCorrelationDistance(0.025f * scale.length)
{
}

bool SceneDesc::isValid() const
{
    return gravity.isFinite() && cpuDispatcher != nullptr && std::isfinite(bounceThresholdVelocity) &&
           bounceThresholdVelocity > 0.0f && std::isfinite(wakeCounterResetValue) &&
           wakeCounterResetValue > 0.0f;
}

Scene* Physics::createScene(const SceneDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Physics::createScene: the scene description is not valid");
        return nullptr;
    }
    SceneImpl* impl = KitNew<SceneImpl>();
    impl->desc = desc;
    impl->taskManager = KitNew<TaskManager>(desc.cpuDispatcher);
    impl->configuration = new btDefaultCollisionConfiguration();
    impl->dispatcher = new btCollisionDispatcher(impl->configuration);
    impl->pairCache = new (btAlignedAlloc(sizeof(KitPairCache), 16)) KitPairCache();
    impl->broadphase = new btDbvtBroadphase(impl->pairCache);
    impl->solver = new btSequentialImpulseConstraintSolver();
    impl->world = new KitWorld(*impl, impl->dispatcher, impl->broadphase, impl->solver, impl->configuration);
    // Static boxes are refreshed when they move, not every step.
    impl->world->setForceUpdateAllAabbs(false);
    impl->overlapFilter = new OverlapFilter(*impl);
    impl->world->getPairCache()->setOverlapFilterCallback(impl->overlapFilter);
    impl->world->setGravity(ToBt(desc.gravity));
    impl->tasks = (StepTask*)KitAllocate(sizeof(StepTask) * kStepPhaseCount);
    for (int i = 0; i < kStepPhaseCount; ++i)
    {
        new (&impl->tasks[i]) StepTask();
        impl->tasks[i].scene = impl;
        impl->tasks[i].phase = i;
    }
    gContactAddedCallback = &ContactAdded;
    gCompoundChildShapePairCallback = &ChildShapePair;
    Scene* scene = KitFactory::Make<Scene>();
    KitFactory::SetImpl(scene, impl);
    impl->owner = scene;
    return scene;
}

Scene* SceneOwner(SceneImpl& scene)
{
    return scene.owner;
}

bool SceneIsSimulating(const SceneImpl& scene)
{
    return scene.simulating;
}

void Scene::release()
{
    if (m->simulating)
        fetchResults(true);
    while (!m->actors.empty())
    {
        Actor* actor = m->actors.back();
        removeActor(*actor, false);
    }
    if (gChildPairScene == m)
        gChildPairScene = nullptr;
    for (int i = 0; i < kStepPhaseCount; ++i)
        m->tasks[i].~StepTask();
    KitFree(m->tasks);
    delete m->world;
    delete m->overlapFilter;
    delete m->solver;
    delete m->broadphase;
    m->pairCache->~KitPairCache();
    btAlignedFree(m->pairCache);
    delete m->dispatcher;
    delete m->configuration;
    KitDelete(m->taskManager);
    KitDelete(m);
    KitFactory::Free(this);
}

void SceneAddObject(SceneImpl& scene, ActorImpl& actor)
{
    btCollisionObject* object = actor.object;
    if (object == nullptr)
        return;
    if (object->getBroadphaseHandle() != nullptr)
    {
        scene.world->UpdateAabb(object);
        return;
    }
    if (btRigidBody* body = btRigidBody::upcast(object))
    {
        scene.world->addRigidBody(body, 1, -1);
        ApplyMassProperties(actor);
        if (actor.sleeping)
            body->forceActivationState(ISLAND_SLEEPING);
    }
    else
    {
        scene.world->addCollisionObject(object, 1, -1);
        // As Bullet keeps its static bodies: pairs of a static and a sleeping body are not collided.
        object->setActivationState(ISLAND_SLEEPING);
    }
}

void SceneRemoveObject(SceneImpl& scene, ActorImpl& actor)
{
    btCollisionObject* object = actor.object;
    if (object == nullptr || object->getBroadphaseHandle() == nullptr)
        return;
    if (btRigidBody* body = btRigidBody::upcast(object))
        scene.world->removeRigidBody(body);
    else
        scene.world->removeCollisionObject(object);
}

namespace
{
// The shape's partners, in pair-key order so that what follows from them is the same every run.
KitVector<Shape*> PartnersOf(SceneImpl& scene, Shape* shape)
{
    KitVector<Shape*> partners;
    auto found = scene.partners.find(shape);
    if (found != scene.partners.end())
        partners = found->second;
    std::sort(partners.begin(), partners.end(),
              [](const Shape* a, const Shape* b) { return a->getSerial() < b->getSerial(); });
    return partners;
}
} // namespace

void SceneRefilterShape(SceneImpl& scene, Shape* shape)
{
    for (Shape* other : PartnersOf(scene, shape))
    {
        scene.decisions.erase(KeyOf(shape, other));
        UnlinkIfUnused(scene, shape, other);
    }
    // The broad phase asks again for the shape's actor.
    ActorImpl& actor = *ActorAccess::Get(shape->getActor());
    if (actor.object != nullptr && actor.object->getBroadphaseHandle() != nullptr)
    {
        scene.world->getPairCache()->cleanProxyFromPairs(actor.object->getBroadphaseHandle(),
                                                         scene.dispatcher);
        scene.world->getPairCache()->removeOverlappingPairsContainingProxy(
            actor.object->getBroadphaseHandle(), scene.dispatcher);
        scene.world->UpdateAabb(actor.object);
    }
}

void SceneForgetShape(SceneImpl& scene, Shape* shape, bool removed, bool actorRemoved, bool wake)
{
    auto found = scene.partners.find(shape);
    if (found == scene.partners.end())
        return;
    const KitVector<Shape*> partners = std::move(found->second);
    scene.partners.erase(found);
    // The touching pairs report their loss in pair-key order, so that what follows is the same every run.
    KitVector<Shape*> touching;
    if (!scene.touches.empty())
    {
        for (Shape* partner : partners)
            if (scene.touches.count(KeyOf(shape, partner)) != 0)
                touching.push_back(partner);
        std::sort(touching.begin(), touching.end(),
                  [](const Shape* a, const Shape* b) { return a->getSerial() < b->getSerial(); });
    }
    for (Shape* partner : touching)
    {
        auto it = scene.touches.find(KeyOf(shape, partner));
        TouchRecord& record = it->second;
        const int side = record.shapes[0] == shape ? 0 : 1;
        RigidActor* a0 = ShapeAccess::Get(record.shapes[0])->actor;
        RigidActor* a1 = ShapeAccess::Get(record.shapes[1])->actor;
        if (record.touching && (record.flags & PairFlag::eNOTIFY_TOUCH_LOST) != 0)
        {
            if (record.trigger)
            {
                const bool firstIsTrigger =
                    (ShapeAccess::Get(record.shapes[0])->flags & ShapeFlag::eTRIGGER_SHAPE) != 0;
                TriggerPair pair;
                pair.triggerShape = firstIsTrigger ? record.shapes[0] : record.shapes[1];
                pair.triggerActor = firstIsTrigger ? a0 : a1;
                pair.otherShape = firstIsTrigger ? record.shapes[1] : record.shapes[0];
                pair.otherActor = firstIsTrigger ? a1 : a0;
                pair.status = PairFlag::eNOTIFY_TOUCH_LOST;
                if (removed)
                    pair.flags = (side == 0) == firstIsTrigger
                                     ? (uint32_t)TriggerPairFlag::eREMOVED_SHAPE_TRIGGER
                                     : (uint32_t)TriggerPairFlag::eREMOVED_SHAPE_OTHER;
                scene.removedTriggerReports.push_back(pair);
            }
            else
            {
                PendingContact report;
                report.header.actors[0] = a0;
                report.header.actors[1] = a1;
                if (actorRemoved)
                    report.header.flags = side == 0 ? (uint32_t)ContactPairHeaderFlag::eREMOVED_ACTOR_0
                                                    : (uint32_t)ContactPairHeaderFlag::eREMOVED_ACTOR_1;
                report.pair.shapes[0] = record.shapes[0];
                report.pair.shapes[1] = record.shapes[1];
                report.pair.events = PairFlag::eNOTIFY_TOUCH_LOST;
                if (removed)
                    report.pair.flags = side == 0 ? (uint32_t)ContactPairFlag::eREMOVED_SHAPE_0
                                                  : (uint32_t)ContactPairFlag::eREMOVED_SHAPE_1;
                scene.removedContactReports.push_back(report);
            }
        }
        if (wake)
        {
            RigidActor* other = side == 0 ? a1 : a0;
            if (RigidDynamic* body = other->isRigidDynamic())
                body->wakeUp();
        }
        scene.touches.erase(it);
    }
    for (Shape* partner : partners)
    {
        scene.decisions.erase(KeyOf(shape, partner));
        UnlinkShape(scene, partner, shape);
    }
}

void Scene::addActor(Actor& actor)
{
    ActorImpl& impl = *ActorAccess::Get(&actor);
    if (m->simulating)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::addActor: not allowed while the scene simulates");
        return;
    }
    if (impl.scene != nullptr)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::addActor: the actor is in a scene already");
        return;
    }
    impl.scene = m;
    impl.sceneIndex = m->actors.size();
    m->actors.push_back(&actor);
    if (actor.getType() == ActorType::eCLOTH)
        return;
    SceneAddObject(*m, impl);
}

void Scene::removeActor(Actor& actor, bool wakeOnLostTouch)
{
    ActorImpl& impl = *ActorAccess::Get(&actor);
    if (impl.scene != m)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::removeActor: the actor is not in this scene");
        return;
    }
    if (m->simulating)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::removeActor: not allowed while the scene simulates");
        return;
    }
    for (Shape* shape : impl.shapes)
        SceneForgetShape(*m, shape, false, true, wakeOnLostTouch);
    if (actor.getType() != ActorType::eCLOTH)
    {
        if (RigidDynamic* body = static_cast<RigidActor&>(actor).isRigidDynamic())
            SyncActorPoseFromObject(impl), (void)body;
        SceneRemoveObject(*m, impl);
    }
    // The last actor takes the removed one's place: the scene's list keeps no order.
    Actor* last = m->actors.back();
    m->actors[impl.sceneIndex] = last;
    ActorAccess::Get(last)->sceneIndex = impl.sceneIndex;
    m->actors.pop_back();
    impl.scene = nullptr;
}

void Scene::simulate(float elapsedTime, BaseTask* completionTask, void*, uint32_t, bool)
{
    if (m->simulating)
    {
        KIT_ERROR(eINVALID_OPERATION, "Scene::simulate: a step is running; call fetchResults first");
        return;
    }
    if (!(std::isfinite(elapsedTime) && elapsedTime > 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER, "Scene::simulate: the time must be positive and finite");
        return;
    }
    m->stepTime = elapsedTime;
    m->simulating = true;
    m->stepFinished.store(false, std::memory_order_release);
    // Each phase waits for the one before; the last releases the completion task.
    for (int i = kStepPhaseCount - 1; i >= 0; --i)
        m->tasks[i].setContinuation(*m->taskManager,
                                    i + 1 < kStepPhaseCount ? &m->tasks[i + 1] : completionTask);
    for (int i = 1; i < kStepPhaseCount; ++i)
        m->tasks[i].removeReference();
    m->tasks[0].removeReference();
}

bool Scene::checkResults(bool block)
{
    if (!m->simulating)
        return false;
    while (!m->stepFinished.load(std::memory_order_acquire))
    {
        if (!block)
            return false;
        std::this_thread::yield();
    }
    return true;
}

bool Scene::fetchResults(bool block, uint32_t* errorState)
{
    if (errorState != nullptr)
        *errorState = 0;
    if (!checkResults(block))
        return false;
    m->simulating = false;
    SimulationEventCallback* callback = m->desc.simulationEventCallback;
    if (callback == nullptr)
    {
        m->removedContactReports.clear();
        m->removedTriggerReports.clear();
        return true;
    }
    for (const PendingContact& report : m->removedContactReports)
        callback->onContact(report.header, &report.pair, 1);
    m->removedContactReports.clear();
    if (!m->removedTriggerReports.empty())
    {
        KitVector<TriggerPair> pairs;
        pairs.swap(m->removedTriggerReports);
        callback->onTrigger(pairs.data(), (uint32_t)pairs.size());
    }
    for (PendingContact& report : m->contactReports)
    {
        if (report.pair.contactCount > 0)
            report.pair.contactPoints = m->stepPoints.data() + (uintptr_t)report.pair.contactPoints;
        else
            report.pair.contactPoints = nullptr;
    }
    // Pairs of one actor pair go out together, in the order they were found.
    size_t first = 0;
    KitVector<ContactPair> group;
    while (first < m->contactReports.size())
    {
        size_t last = first + 1;
        while (last < m->contactReports.size() &&
               m->contactReports[last].header.actors[0] == m->contactReports[first].header.actors[0] &&
               m->contactReports[last].header.actors[1] == m->contactReports[first].header.actors[1])
            ++last;
        group.clear();
        for (size_t i = first; i < last; ++i)
            group.push_back(m->contactReports[i].pair);
        callback->onContact(m->contactReports[first].header, group.data(), (uint32_t)group.size());
        first = last;
    }
    m->contactReports.clear();
    if (!m->triggerReports.empty())
        callback->onTrigger(m->triggerReports.data(), (uint32_t)m->triggerReports.size());
    m->triggerReports.clear();
    return true;
}

void Scene::setGravity(const Vec3& gravity)
{
    if (!gravity.isFinite())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Scene::setGravity: the gravity is not finite");
        return;
    }
    m->desc.gravity = gravity;
    m->world->setGravity(ToBt(gravity));
}

Vec3 Scene::getGravity() const
{
    return m->desc.gravity;
}

void Scene::setBounceThresholdVelocity(float velocity)
{
    if (!(std::isfinite(velocity) && velocity > 0.0f))
    {
        KIT_ERROR(eINVALID_PARAMETER,
                  "Scene::setBounceThresholdVelocity: the velocity must be positive and finite");
        return;
    }
    m->desc.bounceThresholdVelocity = velocity;
}

float Scene::getBounceThresholdVelocity() const
{
    return m->desc.bounceThresholdVelocity;
}

void Scene::setSimulationEventCallback(SimulationEventCallback* callback, uint32_t)
{
    m->desc.simulationEventCallback = callback;
}

SimulationEventCallback* Scene::getSimulationEventCallback(uint32_t) const
{
    return m->desc.simulationEventCallback;
}

uint32_t Scene::getFlags() const
{
    return m->desc.flags;
}

TaskManager* Scene::getTaskManager() const
{
    return m->taskManager;
}

namespace
{
bool TypeSelected(const Actor* actor, uint32_t types)
{
    switch (actor->getType())
    {
    case ActorType::eRIGID_STATIC:
        return (types & ActorTypeSelectionFlag::eRIGID_STATIC) != 0;
    case ActorType::eRIGID_DYNAMIC:
        return (types & ActorTypeSelectionFlag::eRIGID_DYNAMIC) != 0;
    case ActorType::eCLOTH:
        return (types & ActorTypeSelectionFlag::eCLOTH) != 0;
    }
    return false;
}
} // namespace

uint32_t Scene::getNbActors(uint32_t types) const
{
    uint32_t count = 0;
    for (const Actor* actor : m->actors)
        count += TypeSelected(actor, types) ? 1 : 0;
    return count;
}

uint32_t Scene::getActors(uint32_t types, Actor** buffer, uint32_t size, uint32_t start) const
{
    uint32_t index = 0, written = 0;
    for (Actor* actor : m->actors)
    {
        if (!TypeSelected(actor, types))
            continue;
        if (index++ < start)
            continue;
        if (written == size)
            break;
        buffer[written++] = actor;
    }
    return written;
}

BatchQuery* Scene::createBatchQuery(const BatchQueryDesc&)
{
    return KitNew<BatchQuery>();
}

// ---- Scene queries -------------------------------------------------------------------------------
namespace
{
Transform ShapeWorldPose(const Shape* shape)
{
    const ShapeImpl& s = *ShapeAccess::Get(shape);
    return s.actor->getGlobalPose() * s.localPose;
}

bool ActorSelected(const ActorImpl& actor, uint32_t queryFlags)
{
    const bool dynamic = actor.owner->getType() == ActorType::eRIGID_DYNAMIC;
    return (queryFlags & (dynamic ? QueryFlag::eDYNAMIC : QueryFlag::eSTATIC)) != 0;
}

// The pre-filter's answer for one shape, or the default (blocking) without one.
QueryHitType PreFilter(const QueryFilterData& filterData, QueryFilterCallback* callback, const Shape* shape,
                       const RigidActor* actor, HitFlags& flags)
{
    if ((filterData.flags & QueryFlag::ePREFILTER) == 0 || callback == nullptr)
        return (filterData.flags & QueryFlag::eNO_BLOCK) != 0 ? QueryHitType::eTOUCH : QueryHitType::eBLOCK;
    QueryHitType type = callback->preFilter(filterData.data, shape, actor, flags);
    if (type == QueryHitType::eBLOCK && (filterData.flags & QueryFlag::eNO_BLOCK) != 0)
        type = QueryHitType::eTOUCH;
    return type;
}

struct RayCandidates : btBroadphaseRayCallback
{
    // The caller's ray: each shape is tested with it as the shape road tests it.
    const Vec3* origin = nullptr;
    const Vec3* dir = nullptr;
    float maxDist = 0.0f;
    // From the caller's origin to the start of Bullet's segment, along the same unit direction, and how
    // far that segment goes on past a distance.
    double offset = 0.0;
    double margin = 0.0;
    HitFlags hitFlags = 0;
    const QueryFilterData* filterData = nullptr;
    QueryFilterCallback* filterCall = nullptr;
    RaycastCallback* hits = nullptr;
    bool stopped = false;

    bool process(const btBroadphaseProxy* proxy) override
    {
        if (stopped)
            return false;
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const ActorImpl* actor = ActorOfObject(object);
        if (actor == nullptr || !ActorSelected(*actor, filterData->flags))
            return true;
        RigidActor* rigid = static_cast<RigidActor*>(actor->owner);
        for (Shape* shape : actor->shapes)
        {
            const ShapeImpl& s = *ShapeAccess::Get(shape);
            if ((s.flags & ShapeFlag::eSCENE_QUERY_SHAPE) == 0)
                continue;
            HitFlags flags = hitFlags;
            const QueryHitType pre = PreFilter(*filterData, filterCall, shape, rigid, flags);
            if (pre == QueryHitType::eNONE)
                continue;
            // Touches beyond the closest block are never reported, so the block bounds the search.
            const float limit = hits->hasBlock ? hits->block.distance : maxDist;
            RaycastHit hit;
            if (GeometryQuery::raycast(*origin, *dir, s.geometry.any(), ShapeWorldPose(shape), limit, flags,
                                       1, &hit) == 0)
                continue;
            hit.actor = rigid;
            hit.shape = shape;
            QueryHitType type = pre;
            if ((filterData->flags & QueryFlag::ePOSTFILTER) != 0 && filterCall != nullptr)
            {
                type = filterCall->postFilter(filterData->data, hit);
                if (type == QueryHitType::eBLOCK && (filterData->flags & QueryFlag::eNO_BLOCK) != 0)
                    type = QueryHitType::eTOUCH;
            }
            if (type == QueryHitType::eBLOCK)
            {
                if (!hits->hasBlock || hit.distance < hits->block.distance)
                {
                    hits->block = hit;
                    hits->hasBlock = true;
                    m_lambda_max = (float)std::min((double)hit.distance - offset + margin,
                                                   (double)std::numeric_limits<float>::max());
                    if ((filterData->flags & QueryFlag::eANY_HIT) != 0)
                    {
                        stopped = true;
                        return false;
                    }
                }
            }
            else if (type == QueryHitType::eTOUCH && hits->maxNbTouches > 0)
            {
                if (hits->nbTouches == hits->maxNbTouches)
                {
                    if (!hits->processTouches(hits->touches, hits->nbTouches))
                    {
                        stopped = true;
                        return false;
                    }
                    hits->nbTouches = 0;
                }
                hits->touches[hits->nbTouches++] = hit;
            }
        }
        return true;
    }
};

// The part [enter, exit] of the ray inside the box; false when it misses.
bool ClipToBox(const Vec3& origin, const Vec3& dir, const double lo[3], const double hi[3], double& enter,
               double& exit)
{
    const double o[3] = {origin.x, origin.y, origin.z};
    const double d[3] = {dir.x, dir.y, dir.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        if (d[axis] == 0.0)
        {
            if (o[axis] < lo[axis] || o[axis] > hi[axis])
                return false;
            continue;
        }
        double t0 = (lo[axis] - o[axis]) / d[axis];
        double t1 = (hi[axis] - o[axis]) / d[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        enter = t0 > enter ? t0 : enter;
        exit = t1 < exit ? t1 : exit;
        if (enter > exit)
            return false;
    }
    return true;
}

// A point of the ray in float, kept within the float range.
Vec3 PointAlong(const Vec3& from, const Vec3& dir, double t)
{
    const double limit = std::numeric_limits<float>::max();
    auto along = [&](float o, float d)
    { return (float)std::max(-limit, std::min(limit, (double)o + d * t)); };
    return Vec3(along(from.x, dir.x), along(from.y, dir.y), along(from.z, dir.z));
}
} // namespace

bool Scene::raycast(const Vec3& origin, const Vec3& unitDir, float distance, RaycastCallback& hits,
                    HitFlags hitFlags, const QueryFilterData& filterData, QueryFilterCallback* filterCall,
                    const void*) const
{
    hits.hasBlock = false;
    hits.nbTouches = 0;
    // The direction is made unit once, here: the clipping and the distances all go along it.
    Vec3 dir;
    if (!origin.isFinite() || !unitDir.isFinite() || !UnitRayDirection(unitDir, dir) ||
        std::isnan(distance) || distance < 0.0f)
    {
        KIT_ERROR(eINVALID_PARAMETER, "Scene::raycast: the ray is not valid");
        return false;
    }
    if (m->actors.empty())
        return false;
    // Bullet sees only the part of the ray inside the scene's bounds, padded in double: a body near the
    // float range's end must not make them infinite.
    btVector3 boundsLo, boundsHi;
    m->broadphase->getBroadphaseAabb(boundsLo, boundsHi);
    const double limit = std::numeric_limits<float>::max();
    double lo[3], hi[3], middle[3], half[3], margin = 0.0;
    for (int axis = 0; axis < 3; ++axis)
    {
        const double pad = ((double)boundsHi[axis] - boundsLo[axis]) * 1e-4 + 1e-3;
        margin = std::max(margin, pad);
        lo[axis] = std::max(-limit, (double)boundsLo[axis] - pad);
        hi[axis] = std::min(limit, (double)boundsHi[axis] + pad);
        middle[axis] = (lo[axis] + hi[axis]) * 0.5;
        half[axis] = (hi[axis] - lo[axis]) * 0.5;
    }
    // A far origin first moves up to the bounds' sphere, by the rule each shape's test follows too.
    RayStart start;
    if (!StartRayNear(origin, dir, distance, Vec3((float)middle[0], (float)middle[1], (float)middle[2]),
                      std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]) * 1.001 + 1e-3,
                      Transform(), start))
        return false;
    // Bullet's walk misses a box the segment only touches at its end: the segment goes on a little past
    // the ray, and each shape's own test keeps to the ray's length.
    double enter = 0.0, exit = (double)start.length + margin;
    if (!ClipToBox(start.point, dir, lo, hi, enter, exit))
        return false;
    const Vec3 from = PointAlong(start.point, dir, enter);
    const Vec3 to = PointAlong(start.point, dir, exit);
    RayCandidates candidates;
    candidates.origin = &origin;
    candidates.dir = &dir;
    candidates.maxDist = distance;
    candidates.offset = start.travelled + enter;
    candidates.margin = margin;
    candidates.hitFlags = hitFlags;
    candidates.filterData = &filterData;
    candidates.filterCall = filterCall;
    candidates.hits = &hits;
    // Along an axis the ray does not move on, Bullet's own stand-in (1e18) would end the ray's slab at
    // 1e18 m: the largest float keeps it open to any box ahead.
    const btVector3 direction = ToBt(dir);
    const float open = std::numeric_limits<float>::max();
    candidates.m_rayDirectionInverse.setValue(direction.x() == 0.0f ? open : 1.0f / direction.x(),
                                              direction.y() == 0.0f ? open : 1.0f / direction.y(),
                                              direction.z() == 0.0f ? open : 1.0f / direction.z());
    candidates.m_signs[0] = candidates.m_rayDirectionInverse.x() < 0.0f;
    candidates.m_signs[1] = candidates.m_rayDirectionInverse.y() < 0.0f;
    candidates.m_signs[2] = candidates.m_rayDirectionInverse.z() < 0.0f;
    // Past the bounds too: a box at their edge (one at the end of the float range) is only touched there.
    candidates.m_lambda_max = (float)std::min(exit - enter + margin, limit);
    m->broadphase->rayTest(ToBt(from), ToBt(to), candidates);
    if (hits.hasBlock && hits.nbTouches > 0)
    {
        // Touches behind the block are dropped.
        uint32_t kept = 0;
        for (uint32_t i = 0; i < hits.nbTouches; ++i)
        {
            if (hits.touches[i].distance <= hits.block.distance)
                hits.touches[kept++] = hits.touches[i];
        }
        hits.nbTouches = kept;
    }
    if (hits.nbTouches > 0 && !candidates.stopped)
    {
        hits.processTouches(hits.touches, hits.nbTouches);
    }
    hits.finalizeQuery();
    return hits.hasAnyHits();
}

namespace
{
struct OverlapCandidates : btBroadphaseAabbCallback
{
    const Geometry* geometry = nullptr;
    const Transform* pose = nullptr;
    const QueryFilterData* filterData = nullptr;
    QueryFilterCallback* filterCall = nullptr;
    OverlapCallback* hits = nullptr;
    bool stopped = false;

    bool process(const btBroadphaseProxy* proxy) override
    {
        if (stopped)
            return false;
        const ActorImpl* actor = ActorOfObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (actor == nullptr || !ActorSelected(*actor, filterData->flags))
            return true;
        RigidActor* rigid = static_cast<RigidActor*>(actor->owner);
        for (Shape* shape : actor->shapes)
        {
            const ShapeImpl& s = *ShapeAccess::Get(shape);
            if ((s.flags & ShapeFlag::eSCENE_QUERY_SHAPE) == 0)
                continue;
            HitFlags flags = 0;
            QueryHitType type = PreFilter(*filterData, filterCall, shape, rigid, flags);
            if (type == QueryHitType::eNONE)
                continue;
            if (!GeometryQuery::overlap(*geometry, *pose, s.geometry.any(), ShapeWorldPose(shape)))
                continue;
            OverlapHit hit;
            hit.actor = rigid;
            hit.shape = shape;
            if ((filterData->flags & QueryFlag::ePOSTFILTER) != 0 && filterCall != nullptr)
                type = filterCall->postFilter(filterData->data, hit);
            if (type == QueryHitType::eNONE)
                continue;
            if (hits->maxNbTouches == 0)
            {
                hits->block = hit;
                hits->hasBlock = true;
                stopped = true;
                return false;
            }
            if (hits->nbTouches == hits->maxNbTouches)
            {
                const bool go = hits->processTouches(hits->touches, hits->nbTouches);
                if (!go)
                {
                    stopped = true;
                    return false;
                }
                hits->nbTouches = 0;
            }
            hits->touches[hits->nbTouches++] = hit;
            if (hits->nbTouches == hits->maxNbTouches)
            {
                // A buffer that cannot take more ends the query once it is full.
                const bool go = hits->processTouches(hits->touches, hits->nbTouches);
                if (!go)
                {
                    stopped = true;
                    return false;
                }
                hits->nbTouches = 0;
            }
        }
        return true;
    }
};
} // namespace

bool Scene::overlap(const Geometry& geometry, const Transform& pose, OverlapCallback& hits,
                    const QueryFilterData& filterData, QueryFilterCallback* filterCall) const
{
    hits.hasBlock = false;
    hits.nbTouches = 0;
    if (!pose.isValid())
    {
        KIT_ERROR(eINVALID_PARAMETER, "Scene::overlap: the pose is not valid");
        return false;
    }
    const Bounds3 bounds = GeometryQuery::getWorldBounds(geometry, pose, 1.0f);
    OverlapCandidates candidates;
    candidates.geometry = &geometry;
    candidates.pose = &pose;
    candidates.filterData = &filterData;
    candidates.filterCall = filterCall;
    candidates.hits = &hits;
    m->broadphase->aabbTest(ToBt(bounds.minimum), ToBt(bounds.maximum), candidates);
    hits.finalizeQuery();
    return hits.hasAnyHits();
}
namespace
{
struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback
{
    SweepCallback(const btVector3& from, const btVector3& to, SweepFilter& f)
        : btCollisionWorld::ClosestConvexResultCallback(from, to), filter(f)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return object != nullptr && object->getUserPointer() != nullptr;
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        const ActorImpl* actor = static_cast<const ActorImpl*>(result.m_hitCollisionObject->getUserPointer());
        if (actor == nullptr || actor->owner == nullptr || actor->owner->getType() == ActorType::eCLOTH)
            return 1.0f;
        const int child = result.m_localShapeInfo != nullptr && actor->shapes.size() > 1
                              ? result.m_localShapeInfo->m_triangleIndex
                              : -1;
        Shape* shape = ResolveShape(result.m_hitCollisionObject, child);
        if (shape == nullptr || !filter.accept(*shape, *static_cast<RigidActor*>(actor->owner)))
            return 1.0f;
        hitShape = shape;
        triangle = result.m_localShapeInfo != nullptr && actor->shapes.size() == 1
                       ? (uint32_t)result.m_localShapeInfo->m_triangleIndex
                       : 0xFFFFFFFFu;
        return btCollisionWorld::ClosestConvexResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    SweepFilter& filter;
    Shape* hitShape = nullptr;
    uint32_t triangle = 0xFFFFFFFFu;
};
} // namespace

bool SceneSweepConvex(SceneImpl& scene, const btConvexShape& shape, const btTransform& from,
                      const btTransform& to, SweepFilter& filter, SweepHit& hit)
{
    hit = SweepHit();
    SweepCallback callback(from.getOrigin(), to.getOrigin(), filter);
    scene.world->convexSweepTest(&shape, from, to, callback, 0.0f);
    if (!callback.hasHit() || callback.hitShape == nullptr)
        return false;
    hit.fraction = callback.m_closestHitFraction;
    btVector3 normal = callback.m_hitNormalWorld;
    hit.normal = FromBt(normal.safeNormalize());
    hit.point = FromBt(callback.m_hitPointWorld);
    hit.shape = callback.hitShape;
    hit.triangleIndex = callback.triangle;
    return true;
}
} // namespace PhysicsKit
