// Physics: 1,000 ray casts through the ray-test service against a scene of 500 static box colliders,
// against a loop over the same 500 boxes; and steps of 1,000 resting and 200 falling boxes through
// the physics kit layer against the same boxes in a plain Bullet world. Both sides of each pair run
// in the same benchmark, turn by turn; the stepping pair runs on all processors and pinned to two.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <sched.h>

#include <cmath>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsCallbacks.h"
#include "Runtime/Physics/PhysicsManager.h"

namespace
{
constexpr int kBoxes = 500;
constexpr int kRays = 1000;

// The object system with the physics classes, the kit started and the manager in its slot.
struct PhysicsWorld
{
    // The class callbacks are registered before `InitializeClasses` and `CallClassInitCallbacks`,
    // so those calls find the full set. A class that a benchmark creates has to be added to this
    // list above them.
    PhysicsWorld()
    {
        MemoryManager::Get().ThreadInitialize();
        InitializeObjectSystem();
        InitializeBuiltinMessages();
        RegisterBuiltinMessages();
        InitializeManagerContext();
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::GameObject, &GameObject::RegisterClass, &GameObject::InitializeClass,
                               nullptr, &GameObject::CleanupClass);
        RegisterClassCallbacks(ClassID::Component, &Component::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Transform, &Transform::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        PhysicsManager::RegisterClassCallbacksEntry();
        Collider::RegisterClassCallbacksEntry();
        RegisterClassCallbacks(BoxCollider::kClassID, &BoxCollider::RegisterClass, nullptr, nullptr, nullptr);
        InitializeClasses();
        CreateMessageHandlerRegistry();
        CallClassInitCallbacks();
        FinalizeMessageHandlers();
        // No scene is loaded here, so the manager is made, given its instance ID, put in its slot
        // and woken by hand.
        PhysicsManager* manager = static_cast<PhysicsManager*>(
            Object::AllocateAndRegisterInstanceID(VexelNew<PhysicsManager>(kMemBaseObject, kMemBaseObject)));
        SetManagerInContext(kManagerPhysicsManager, manager);
        manager->PostLoadAwake(0);
    }
};

// Built on the first call and kept until the program ends. Benchmarks can be filtered on the
// command line, so each one reaches this through its own setup and doesn't rely on another having
// run first.
PhysicsWorld& GetPhysicsWorld()
{
    static PhysicsWorld world;
    return world;
}

// Deterministic pseudo-random numbers in [0, 1).
struct Numbers
{
    // The fixed seed gives the same sequence in each run. The unsigned arithmetic wraps at 32
    // bits, which the generator relies on.
    uint32_t state = 12345u;
    float Next()
    {
        state = state * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is
        // 16777215 / 16777216, just below 1. Converting all 32 bits could round up to 1.
        return (float)(state >> 8) / 16777216.0f;
    }
};

struct BoxScene
{
    std::vector<BoxCollider*> colliders;
    std::vector<PhysicsKit::BoxGeometry> geometries;
    std::vector<PhysicsKit::Transform> poses;
    std::vector<Ray> rays;

    BoxScene()
    {
        // Comes first because the game objects and colliders below need the registered classes and
        // the physics manager.
        GetPhysicsWorld();
        Numbers n;
        for (int i = 0; i < kBoxes; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("Box", "Transform", nullptr);
            go->GetTransform()->SetWorldPosition(
                Vector3f(n.Next() * 200 - 100, n.Next() * 200 - 100, n.Next() * 200 - 100));
            BoxCollider* box = static_cast<BoxCollider*>(
                AddComponentUnchecked(go, BoxCollider::kClassID, nullptr, nullptr, nullptr));
            box->SetSize(Vector3f(1 + n.Next() * 4, 1 + n.Next() * 4, 1 + n.Next() * 4));
            colliders.push_back(box);
            PhysicsKit::BoxGeometry geometry;
            // Size and pose are read back from the kit's own shape and actor after `SetSize`, so
            // the brute-force loop tests the boxes as the kit holds them and not a second copy of
            // the input numbers.
            box->GetShape()->getBoxGeometry(geometry);
            geometries.push_back(geometry);
            poses.push_back(box->GetShape()->getActor()->getGlobalPose());
        }
        for (int i = 0; i < kRays; ++i)
        {
            // Taking off 0.5 lets directions point to all sides. The origins lie within 20 units
            // of the centre, while the boxes spread out to 100, so rays start inside the field of
            // boxes.
            Vector3f direction(n.Next() - 0.5f, n.Next() - 0.5f, n.Next() - 0.5f);
            direction = Normalize(direction);
            rays.push_back(
                Ray(Vector3f(n.Next() * 40 - 20, n.Next() * 40 - 20, n.Next() * 40 - 20), direction));
        }
    }
};

BoxScene& GetBoxScene()
{
    static BoxScene scene;
    return scene;
}

// The scene is fetched before the timed loop, so building it is not measured. In each turn the
// service answers all the rays first and the brute-force loop answers the same rays after it.
void RaycastsAgainstBruteForce(benchmark::State& state)
{
    BoxScene& scene = GetBoxScene();
    IRaycast* service = GetIRaycast();
    double engine = 0, brute = 0;
    int hitsEngine = 0, hitsBrute = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (const Ray& ray : scene.rays)
        {
            RaycastHit hit;
            hitsEngine += service->Raycast(ray, -1, 0, hit, INFINITY) ? 1 : 0;
        }
        engine += BenchSecondsSince(start);
        start = std::chrono::steady_clock::now();
        // The same question by testing every box: the closest hit past the origin.
        for (const Ray& ray : scene.rays)
        {
            // Infinity stands for no hit yet, so the test for a closer hit needs no special first
            // case.
            float best = INFINITY;
            for (size_t b = 0; b < scene.geometries.size(); ++b)
            {
                PhysicsKit::RaycastHit hit;
                // A hit counts only at a distance above 0, so a box reported at the ray's very
                // origin neither counts nor hides a box further on.
                if (PhysicsKit::GeometryQuery::raycast(
                        PhysicsKit::Vec3(ray.m_Origin.x, ray.m_Origin.y, ray.m_Origin.z),
                        PhysicsKit::Vec3(ray.m_Direction.x, ray.m_Direction.y, ray.m_Direction.z),
                        scene.geometries[b], scene.poses[b], PhysicsKit::kMaxFloat, 15, 1, &hit) == 1 &&
                    hit.distance > 0.0f && hit.distance < best)
                    best = hit.distance;
            }
            // Counts rays and not boxes: a ray that passes through three boxes adds 1, as it does
            // for the service.
            hitsBrute += best < INFINITY ? 1 : 0;
        }
        brute += BenchSecondsSince(start);
    }
    // The totals over all turns are compared, not which box was hit. The check also uses the
    // results of both loops, so their work can't be dropped as unused.
    if (hitsEngine != hitsBrute)
        state.SkipWithError("the two sides disagree on the hits");
    // Microseconds for one pass over the 1000 rays, which is the same number as nanoseconds for
    // one ray.
    state.counters["engine_us"] = engine * 1e6 / (double)state.iterations();
    state.counters["brute_us"] = brute * 1e6 / (double)state.iterations();
    RecordBenchRatio("1000 ray casts, 500 boxes / brute force", engine / brute, {0.2, true});
}
BENCHMARK(RaycastsAgainstBruteForce)->Unit(benchmark::kMillisecond);

// ---- Stepping ------------------------------------------------------------------------------------
constexpr int kResting = 1000;
constexpr int kFalling = 200;
// With 60 steps between relaunches the boxes get 1.2 s of fall, about 7 m. The lowest row needs
// about 0.9 s for its 4 m, so the measured steps hold free fall as well as impacts.
constexpr float kStep = 0.02f;
// The falling boxes start again from their heights every so many steps.
constexpr int kRelaunchEvery = 60;

// Rows of 32, 1.5 m apart, so boxes 1 m wide don't touch: box 33 sits at x = -22.5, z = -22.5. The
// height of 1 puts the underside at 0.5, exactly on the floor's top, so these boxes start at rest.
PhysicsKit::Vec3 RestingPosition(int i)
{
    return PhysicsKit::Vec3((float)(i % 32) * 1.5f - 24.0f, 1.0f, (float)(i / 32) * 1.5f - 24.0f);
}

// Ten layers of 20 boxes, from 5 m to 18.5 m high. They start at x = 40, clear of the resting
// boxes, which end at 22.5, so the two groups don't meet at the start.
PhysicsKit::Vec3 FallingPosition(int i)
{
    return PhysicsKit::Vec3((float)(i % 20) * 2.0f + 40.0f, 5.0f + (float)(i / 20) * 1.5f, 0.0f);
}

// The kit scene: the engine's job workers run the step's tasks.
struct KitPile
{
    // There is no destructor to release this. The user of the pile does it, and must do so before
    // the job scheduler that serves the scene's dispatcher is destroyed.
    PhysicsKit::Scene* scene = nullptr;
    std::vector<PhysicsKit::RigidDynamic*> falling;
    int steps = 0;

    KitPile()
    {
        GetPhysicsWorld();
        PhysicsKit::Physics* sdk = GetPhysicsSDK();
        PhysicsKit::SceneDesc desc(sdk->getTolerancesScale());
        desc.gravity = PhysicsKit::Vec3(0, -9.81f, 0);
        desc.cpuDispatcher = &GetPhysxJobDispatcher();
        scene = sdk->createScene(desc);
        PhysicsKit::Material* material = GetDefaultKitMaterial();
        PhysicsKit::RigidStatic* floor = sdk->createRigidStatic(PhysicsKit::Transform());
        // The extents are half sizes, so the floor's top is at y = 0.5. `BulletPile` has to use
        // the same numbers for the two worlds to stay comparable.
        floor->createShape(PhysicsKit::BoxGeometry(PhysicsKit::Vec3(100, 0.5f, 100)), *material);
        scene->addActor(*floor);
        for (int i = 0; i < kResting + kFalling; ++i)
        {
            const bool resting = i < kResting;
            PhysicsKit::RigidDynamic* body = sdk->createRigidDynamic(
                PhysicsKit::Transform(resting ? RestingPosition(i) : FallingPosition(i - kResting)));
            // The shape is attached before the mass is set, because the inertia depends on the
            // shape.
            body->createShape(PhysicsKit::BoxGeometry(PhysicsKit::Vec3(0.5f, 0.5f, 0.5f)), *material);
            PhysicsKit::RigidBodyExt::setMassAndUpdateInertia(*body, 1.0f);
            // Bullet's defaults on the other side: ten iterations.
            body->setSolverIterationCounts(10, 1);
            // Half of 0.1 squared is 0.005: the kinetic energy per kilogram at 0.1 m/s, which is
            // the linear sleeping threshold given to Bullet.
            body->setSleepThreshold(0.005f);
            scene->addActor(*body);
            if (!resting)
                falling.push_back(body);
        }
    }

    void Step()
    {
        // The counter is raised first, so the 60th call relaunches before it steps. `BulletPile`
        // counts the same way, and both piles therefore relaunch in the same step.
        if (++steps % kRelaunchEvery == 0)
        {
            for (size_t i = 0; i < falling.size(); ++i)
            {
                falling[i]->setGlobalPose(PhysicsKit::Transform(FallingPosition((int)i)));
                // Without clearing the velocities a relaunched box would carry on with the speed
                // it had gained in the fall before.
                falling[i]->setLinearVelocity(PhysicsKit::Vec3());
                falling[i]->setAngularVelocity(PhysicsKit::Vec3());
            }
        }
        SimulateAndWait(*scene, GetMainSceneCompletionTask(), kStep);
    }
};

// The same boxes in a plain Bullet world.
struct BulletPile
{
    // The order of these members matters: each takes the address of earlier ones, and as members
    // are destroyed in reverse, the world goes before the solver, broadphase, dispatcher and
    // configuration it points to.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape floorShape{btVector3(100, 0.5f, 100)};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<btRigidBody*> bodies;
    std::vector<btRigidBody*> falling;
    int steps = 0;

    BulletPile()
    {
        world.setGravity(btVector3(0, -9.81f, 0));
        // A mass of 0 makes the body static in Bullet. With no motion state, a body takes its pose
        // from the construction info, which is why the boxes below set their start transform
        // there.
        btRigidBody::btRigidBodyConstructionInfo floorInfo(0, nullptr, &floorShape);
        bodies.push_back(new btRigidBody(floorInfo));
        world.addRigidBody(bodies.back());
        btVector3 inertia;
        // All the boxes share one shape and a mass of 1, so the inertia is computed once.
        boxShape.calculateLocalInertia(1.0f, inertia);
        for (int i = 0; i < kResting + kFalling; ++i)
        {
            const bool resting = i < kResting;
            const PhysicsKit::Vec3 p = resting ? RestingPosition(i) : FallingPosition(i - kResting);
            btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &boxShape, inertia);
            info.m_startWorldTransform.setOrigin(btVector3(p.x, p.y, p.z));
            btRigidBody* body = new btRigidBody(info);
            body->setSleepingThresholds(0.1f, 0.1f);
            world.addRigidBody(body);
            bodies.push_back(body);
            if (!resting)
                falling.push_back(body);
        }
    }
    ~BulletPile()
    {
        // The world holds plain pointers, so each body is taken out before it is deleted. This
        // runs before the members are destroyed, while the world and the shapes still exist.
        for (btRigidBody* body : bodies)
        {
            world.removeRigidBody(body);
            delete body;
        }
    }

    void Step()
    {
        if (++steps % kRelaunchEvery == 0)
        {
            for (size_t i = 0; i < falling.size(); ++i)
            {
                const PhysicsKit::Vec3 p = FallingPosition((int)i);
                btTransform pose;
                pose.setIdentity();
                pose.setOrigin(btVector3(p.x, p.y, p.z));
                falling[i]->setWorldTransform(pose);
                falling[i]->setLinearVelocity(btVector3(0, 0, 0));
                falling[i]->setAngularVelocity(btVector3(0, 0, 0));
                // Bullet doesn't move a sleeping body, and a new transform or velocity doesn't
                // wake it. A box that fell asleep on the floor would otherwise hang at its start
                // height.
                falling[i]->activate(true);
            }
        }
        // With 0 substeps Bullet makes one step of exactly the time given. Otherwise it would cut
        // 0.02 s into its own fixed steps of 1/60 s, and the two sides would do different amounts
        // of work.
        world.stepSimulation(kStep, 0);
    }
};

void SteppingAgainstBullet(benchmark::State& state)
{
    const int cpus = (int)state.range(0);
    cpu_set_t saved;
    // The mask is saved so that it can be put back at the end; otherwise the benchmarks that
    // follow would stay pinned.
    sched_getaffinity(0, sizeof(saved), &saved);
    if (cpus > 0)
    {
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        int taken = 0;
        for (int c = 0; c < CPU_SETSIZE && taken < cpus; ++c)
        {
            // Takes only processors this thread may already use: from a mask of 4, 5 and 6 with a
            // count of 2 it picks 4 and 5.
            if (CPU_ISSET(c, &saved))
            {
                CPU_SET(c, &pinned);
                ++taken;
            }
        }
        // Two processors then get one worker, which leaves the other for the calling thread.
        sched_setaffinity(0, sizeof(pinned), &pinned);
    }
    // Workers made after the pinning inherit it.
    CreateJobScheduler(cpus > 0 ? cpus - 1 : -1);
    // The same sleeping rule on both sides: 0.4 s below the threshold.
    gDeactivationTime = 0.4f;
    {
        // This block ends before the scheduler is destroyed, so neither pile outlives the workers.
        KitPile kit;
        BulletPile bullet;
        double kitSeconds = 0, bulletSeconds = 0;
        for (auto _ : state)
        {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i)
                kit.Step();
            kitSeconds += BenchSecondsSince(start);
            start = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i)
                bullet.Step();
            bulletSeconds += BenchSecondsSince(start);
        }
        // One turn makes ten steps, hence the extra 10 in the divisor. Ten divides 60, so a
        // relaunch falls on the last step of every sixth turn.
        state.counters["layer_ms_per_step"] = kitSeconds * 1e3 / ((double)state.iterations() * 10);
        state.counters["bullet_ms_per_step"] = bulletSeconds * 1e3 / ((double)state.iterations() * 10);
        RecordBenchRatio(cpus > 0 ? "stepping 1200 boxes, 2 CPUs / plain Bullet"
                                  : "stepping 1200 boxes / plain Bullet",
                         kitSeconds / bulletSeconds, {1.2, true});
        kit.scene->release();
    }
    DestroyJobScheduler();
    sched_setaffinity(0, sizeof(saved), &saved);
}
// Real time is used because the workers' share of a step would not show in the calling thread's
// processor time.
BENCHMARK(SteppingAgainstBullet)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// ---- Adding and removing ------------------------------------------------------------------------
constexpr int kPileBoxes = 1000;

// A pile of 1,000 overlapping boxes, added to a scene, stepped once so every pair of neighbours
// exists, then removed: taking a box out costs its own pairs, so the removal stays near the adding.
void RemovalAgainstAdding(benchmark::State& state)
{
    GetPhysicsWorld();
    CreateJobScheduler(-1);
    PhysicsKit::Physics* sdk = GetPhysicsSDK();
    PhysicsKit::SceneDesc desc(sdk->getTolerancesScale());
    desc.gravity = PhysicsKit::Vec3(0, -9.81f, 0);
    desc.cpuDispatcher = &GetPhysxJobDispatcher();
    PhysicsKit::Scene* scene = sdk->createScene(desc);
    PhysicsKit::Material* material = GetDefaultKitMaterial();
    std::vector<PhysicsKit::RigidDynamic*> boxes;
    // The bodies are made once, outside the timed loop, so the times cover only adding and
    // removing. Box 123 lands at (2.25, 0.75, 1.5).
    for (int i = 0; i < kPileBoxes; ++i)
    {
        // 10 x 10 x 10 boxes of 1 m, 0.75 m apart: each overlaps its neighbours.
        const PhysicsKit::Vec3 at((float)(i % 10) * 0.75f, (float)(i / 100) * 0.75f,
                                  (float)(i / 10 % 10) * 0.75f);
        PhysicsKit::RigidDynamic* body = sdk->createRigidDynamic(PhysicsKit::Transform(at));
        body->createShape(PhysicsKit::BoxGeometry(PhysicsKit::Vec3(0.5f, 0.5f, 0.5f)), *material);
        PhysicsKit::RigidBodyExt::setMassAndUpdateInertia(*body, 1.0f);
        boxes.push_back(body);
    }
    double adding = 0, removing = 0;
    uint32_t inScene = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        for (PhysicsKit::RigidDynamic* body : boxes)
            scene->addActor(*body);
        adding += BenchSecondsSince(start);
        // The step and the count below are left out of both times. The step has to come before the
        // removal, since the pairs whose cost is being measured arise in it.
        SimulateAndWait(*scene, GetMainSceneCompletionTask(), kStep);
        inScene = scene->getNbActors(PhysicsKit::ActorTypeSelectionFlag::eRIGID_DYNAMIC);
        start = std::chrono::steady_clock::now();
        for (PhysicsKit::RigidDynamic* body : boxes)
            scene->removeActor(*body, false);
        removing += BenchSecondsSince(start);
        // The step moved them apart: the next turn starts from the same pile.
        for (int i = 0; i < kPileBoxes; ++i)
        {
            // Repeats the positions used at creation, so the two formulas must be changed
            // together. The velocities are cleared too, because the overlapping boxes were pushed
            // apart.
            boxes[i]->setGlobalPose(PhysicsKit::Transform(PhysicsKit::Vec3(
                (float)(i % 10) * 0.75f, (float)(i / 100) * 0.75f, (float)(i / 10 % 10) * 0.75f)));
            boxes[i]->setLinearVelocity(PhysicsKit::Vec3());
            boxes[i]->setAngularVelocity(PhysicsKit::Vec3());
        }
    }
    if (inScene != (uint32_t)kPileBoxes)
        state.SkipWithError("the pile was not in the scene");
    state.counters["add_ms"] = adding * 1e3 / (double)state.iterations();
    state.counters["remove_ms"] = removing * 1e3 / (double)state.iterations();
    RecordBenchRatio("removing 1000 piled boxes / adding them", removing / adding, {1.5, true});
    // The last turn left the bodies outside the scene, so they are released one by one. The scene
    // follows, and then the scheduler its dispatcher uses.
    for (PhysicsKit::RigidDynamic* body : boxes)
        body->release();
    scene->release();
    DestroyJobScheduler();
}
// Ten turns: one turn is too short to read through the noise of a busy machine.
BENCHMARK(RemovalAgainstAdding)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
} // namespace

int main(int argc, char** argv)
{
    RecordMainThread();
    MemoryManager::Get().ThreadInitialize();
    return RunBenchmarksAndPrintRatios(argc, argv);
}
