#pragma once
// The scene's own records, shared by its parts: the world subclass (SceneWorld.cpp), sleeping
// (SceneActivation.cpp), the pair caches and filter decisions (ScenePairs.cpp), adding and removing actors
// (SceneActors.cpp), the step and its reports (SceneSimulation.cpp), the scene object itself (Scene.cpp)
// and the queries (SceneQueries.cpp).
#include <atomic>
#include <unordered_map>

#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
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
inline PairKey KeyOf(const Shape* a, const Shape* b)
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

constexpr int kStepPhaseCount = 2;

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

struct StepTask : LightCpuTask
{
    SceneImpl* scene = nullptr;
    int32_t phase = 0;
    void run() override;
    void release() override;
    const char* getName() const override { return "PhysicsKit.Step"; }
};

inline ActorImpl* ActorOfObject(const btCollisionObject* object)
{
    return static_cast<ActorImpl*>(object->getUserPointer());
}

inline bool IsMovingBody(const ActorImpl& actor)
{
    return actor.owner->getType() == ActorType::eRIGID_DYNAMIC &&
           (actor.rigidBodyFlags & RigidBodyFlag::eKINEMATIC) == 0;
}

// ---- Pairs (ScenePairs.cpp) ------------------------------------------------------------------------
void LinkShapes(SceneImpl& scene, Shape* a, Shape* b);
void UnlinkShape(SceneImpl& scene, Shape* from, Shape* other);
// A pair stays linked while it has a decision or a touch.
void UnlinkIfUnused(SceneImpl& scene, Shape* a, Shape* b);
// The filter shader's decision for a shape pair, made once and kept until a shape is refiltered or
// forgotten.
const PairDecision& Decide(SceneImpl& scene, Shape* a, Shape* b);
// Static-static pairs never form; other pairs exist when some shape pair of the two actors survives
// the filter shader.
btOverlapFilterCallback* CreateOverlapFilter(SceneImpl& scene);
// Compound children pair only when their two shapes do: the scene whose step is colliding decides.
extern SceneImpl* gChildPairScene;
bool ChildShapePair(const btCollisionShape* a, const btCollisionShape* b);

// ---- Contacts (SceneWorld.cpp) ---------------------------------------------------------------------
// Each contact takes its friction and restitution from the two shapes' materials.
bool ContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                  const btCollisionObjectWrapper* wrap1, int, int);
} // namespace PhysicsKit
