// The step: its two phases run as tasks (the collision pass with the contact filter, then the solver
// with the touch and trigger reports), and fetchResults delivers the reports.
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <algorithm>
#include <thread>

#include "Platform/PhysicsKit/SceneInternal.h"

namespace PhysicsKit
{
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
} // namespace PhysicsKit
