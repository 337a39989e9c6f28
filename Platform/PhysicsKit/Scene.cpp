// Scenes: creation and release of Bullet's world and its parts, and the scene's settings. The world,
// sleeping, pairs, actors, the step and the queries live in the Scene*.cpp files beside this one.
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>

#include <cmath>

#include "Platform/PhysicsKit/SceneInternal.h"

namespace PhysicsKit
{
// ---- Scene ---------------------------------------------------------------------------------------
SceneDesc::SceneDesc(const TolerancesScale& scale)
    : gravity(0.0f, 0.0f, 0.0f), bounceThresholdVelocity(0.2f * scale.speed),
      frictionOffsetThreshold(0.04f * scale.length), contactCorrelationDistance(0.025f * scale.length)
{
}

// Rejects a description whose numbers would poison the step. The finite tests catch NaN and
// infinity, and the strict comparisons catch zero: a tolerance scale with speed 0 gives a bounce
// threshold of 0.2 * 0 = 0, which is refused.
bool SceneDesc::isValid() const
{
    return gravity.isFinite() && cpuDispatcher != nullptr && std::isfinite(bounceThresholdVelocity) &&
           bounceThresholdVelocity > 0.0f && std::isfinite(wakeCounterResetValue) &&
           wakeCounterResetValue > 0.0f;
}

// Returns null, with nothing allocated, when the description is invalid. Otherwise the parts are
// built in dependency order, since the dispatcher needs the configuration, the broadphase needs
// the pair cache and the world needs them all. Scene::release() takes them down again.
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
    // The cache comes from Bullet's aligned allocator by placement new, so it must be destroyed by
    // an explicit destructor call and btAlignedFree, never by delete.
    impl->pairCache = new (btAlignedAlloc(sizeof(KitPairCache), 16)) KitPairCache();
    impl->broadphase = new btDbvtBroadphase(impl->pairCache);
    impl->solver = new btSequentialImpulseConstraintSolver();
    impl->world = new KitWorld(*impl, impl->dispatcher, impl->broadphase, impl->solver, impl->configuration);
    // Static boxes are refreshed when they move, not every step.
    impl->world->setForceUpdateAllAabbs(false);
    impl->overlapFilter = CreateOverlapFilter(*impl);
    impl->world->getPairCache()->setOverlapFilterCallback(impl->overlapFilter);
    impl->world->setGravity(ToBt(desc.gravity));
    // Raw memory for the step's tasks: each one is constructed in place below and needs its own
    // destructor call before the block is freed.
    impl->tasks = (StepTask*)KitAllocate(sizeof(StepTask) * kStepPhaseCount);
    for (int i = 0; i < kStepPhaseCount; ++i)
    {
        new (&impl->tasks[i]) StepTask();
        impl->tasks[i].scene = impl;
        impl->tasks[i].phase = i;
    }
    // Both hooks are globals of Bullet, shared by all scenes in the process. Setting them again
    // for a further scene changes nothing, as the functions are the same.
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
    // removeActor() refuses to work while a step runs, and the loop below ends only when the list
    // is empty, so a running step has to be finished first.
    if (m->simulating)
        fetchResults(true);
    while (!m->actors.empty())
    {
        Actor* actor = m->actors.back();
        removeActor(*actor, false);
    }
    // The global must not keep pointing at a scene that is about to be freed.
    if (gChildPairScene == m)
        gChildPairScene = nullptr;
    for (int i = 0; i < kStepPhaseCount; ++i)
        m->tasks[i].~StepTask();
    KitFree(m->tasks);
    // The world goes before its parts because its destructor still uses the broadphase and
    // dispatcher to clean up. The broadphase does not own a pair cache handed to it, so that is
    // destroyed separately.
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

void Scene::setGravity(const Vec3& gravity)
{
    // A bad value leaves the old gravity in force. A good one goes both to the description, which
    // getGravity() reads, and to Bullet's world.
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
    // Written as a negated test so that NaN is refused along with zero, negative and infinite
    // values.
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

// The second argument is ignored: a scene holds one callback, and setting another replaces it.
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

BatchQuery* Scene::createBatchQuery(const BatchQueryDesc&)
{
    return KitNew<BatchQuery>();
}
} // namespace PhysicsKit
