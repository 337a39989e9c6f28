// The kit against the behaviour the engine relies on, through its own interface only.
#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

namespace PhysicsKit::PhysicsKitTesting
{
namespace
{
// Drives the kit through its public interface and checks what it answers: simulation steps and
// their reports, ray and overlap queries, cooked meshes, cloth, forces and character controllers.
// The KitTest fixture builds a foundation, a physics object and a material for each test, and the
// test makes its own scene, which the box helpers and Step then use. Two dispatchers run the
// step's tasks, one on the calling thread and one on four workers. A recorder copies the reports
// that fetchResults delivers, and an allocator and an error sink count blocks and messages.
class TestAllocator : public AllocatorCallback
{
public:
    void* allocate(size_t size, const char*, const char*, int) override
    {
        ++live;
        // aligned_alloc wants a size that is a multiple of the alignment, so 17 bytes become 32
        // while 16 stay 16.
        return std::aligned_alloc(16, (size + 15) & ~size_t(15));
    }
    void deallocate(void* ptr) override
    {
        if (ptr != nullptr)
            --live;
        std::free(ptr);
    }
    // Blocks handed out and not given back yet.
    std::atomic<int> live{0};
};

// Messages are copied into strings, so they outlive the call. Tests clear just the list they are
// about to count, after which equal indexes in the two lists need not belong to one report.
class TestErrors : public ErrorCallback
{
public:
    void reportError(ErrorCode code, const char* message, const char*, int) override
    {
        codes.push_back(code);
        messages.push_back(message);
    }
    std::vector<ErrorCode> codes;
    std::vector<std::string> messages;
};

// Runs every task at once on the calling thread.
class InlineDispatcher : public CpuDispatcher
{
public:
    // Releasing a task starts the one waiting for it, which comes back into this method before the
    // first call returns. The whole step is therefore over by the time simulate returns, and
    // fetchResults finds it finished.
    void submitTask(BaseTask& task) override
    {
        ++submitted;
        task.run();
        task.release();
    }
    uint32_t getWorkerCount() const override { return 0; }
    int submitted = 0;
};

// Four worker threads taking tasks from one queue.
class ThreadDispatcher : public CpuDispatcher
{
public:
    ThreadDispatcher()
    {
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([this] { Work(); });
    }
    // The flag is set under the lock, so a worker between testing its condition and going to sleep
    // cannot miss it. The joins come before the queue and the mutex are destroyed, as the workers
    // still use both.
    ~ThreadDispatcher() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        for (std::thread& t : threads)
            t.join();
    }
    void submitTask(BaseTask& task) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The queue holds a bare pointer, so the task has to stay alive until a worker has
            // released it.
            queue.push_back(&task);
        }
        wake.notify_one();
    }
    uint32_t getWorkerCount() const override { return 4; }

private:
    // A worker leaves only when the queue is empty, so tasks still queued at shutdown are run
    // first.
    void Work()
    {
        for (;;)
        {
            BaseTask* task;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return quit || !queue.empty(); });
                if (queue.empty())
                    return;
                task = queue.front();
                queue.pop_front();
            }
            // Run and release happen with the mutex unlocked. Release may submit the step's next
            // task, which locks the same mutex, and a std::mutex must not be locked twice by one
            // thread.
            task->run();
            task->release();
        }
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<BaseTask*> queue;
    bool quit = false;
    std::vector<std::thread> threads;
};

// Keeps copies of what the callbacks receive. The header is stored once per pair, so contacts,
// headers and points share an index until a test clears only some of them.
class Recorder : public SimulationEventCallback
{
public:
    void onConstraintBreak(ConstraintInfo*, uint32_t) override {}
    void onWake(Actor**, uint32_t) override {}
    void onSleep(Actor**, uint32_t) override {}
    void onContact(const ContactPairHeader& header, const ContactPair* pairs, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            contacts.push_back(pairs[i]);
            headers.push_back(header);
            // The points lie in an array of the scene that the next step clears, hence the copy. A
            // pair without points still adds an empty entry, which keeps the indexes equal.
            points.emplace_back(pairs[i].contactPoints, pairs[i].contactPoints + pairs[i].contactCount);
        }
    }
    void onTrigger(TriggerPair* pairs, uint32_t count) override
    {
        triggers.insert(triggers.end(), pairs, pairs + count);
    }
    std::vector<ContactPair> contacts;
    std::vector<ContactPairHeader> headers;
    std::vector<std::vector<ContactPairPoint>> points;
    std::vector<TriggerPair> triggers;
};

// Decides pairs for the test scenes. The value 99 in word0 of either side is this file's own mark
// for a pair that must not exist, and it returns before any flags are set.
FilterFlags ReportingShader(FilterObjectAttributes a0, FilterData f0, FilterObjectAttributes a1,
                            FilterData f1, PairFlags& flags, const void*, uint32_t)
{
    if (f0.word0 == 99 || f1.word0 == 99)
        return FilterFlag::eSUPPRESS;
    if (((a0 | a1) & FilterObjectFlag::eTRIGGER) != 0)
    {
        // Persisting touches are left out for triggers, so a passage through one gives exactly two
        // reports, one on entry and one on exit.
        flags = PairFlag::eNOTIFY_TOUCH_FOUND | PairFlag::eNOTIFY_TOUCH_LOST;
        return FilterFlag::eDEFAULT;
    }
    flags = PairFlag::eCONTACT_DEFAULT | PairFlag::eNOTIFY_TOUCH_FOUND | PairFlag::eNOTIFY_TOUCH_PERSISTS |
            PairFlag::eNOTIFY_TOUCH_LOST | PairFlag::eNOTIFY_CONTACT_POINTS;
    return FilterFlag::eDEFAULT;
}

class Stream : public OutputStream, public InputStream
{
public:
    uint32_t write(const void* src, uint32_t count) override
    {
        bytes.insert(bytes.end(), (const uint8_t*)src, (const uint8_t*)src + count);
        return count;
    }
    uint32_t read(void* dest, uint32_t count) override
    {
        // At the end of the bytes the caller gets fewer than it asked for, down to 0. The position
        // never passes the size, so the subtraction cannot wrap.
        const uint32_t n = std::min<uint32_t>(count, (uint32_t)(bytes.size() - position));
        // An empty vector may hand out a null pointer, which memcpy must not get even for a length
        // of 0.
        if (n > 0)
            std::memcpy(dest, bytes.data() + position, n);
        position += n;
        return n;
    }
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

class KitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        foundation = createFoundation(kVersion, allocator, errors);
        ASSERT_NE(foundation, nullptr);
        physics = createPhysics(kVersion, *foundation, TolerancesScale());
        ASSERT_NE(physics, nullptr);
        material = physics->createMaterial(0.6f, 0.6f, 0.0f);
    }
    // Goes in the reverse order of creation, since the scene belongs to the physics object and
    // that one to the foundation. A test that releases its scene itself has to set the member back
    // to null.
    void TearDown() override
    {
        if (scene != nullptr)
            scene->release();
        physics->release();
        foundation->release();
    }
    // Returns the scene without storing it. The caller assigns it to the member, because
    // StaticBox, DynamicBox and Step work on that. The dispatcher is passed by address and has to
    // outlive the scene.
    Scene* MakeScene(CpuDispatcher& dispatcher)
    {
        SceneDesc desc(physics->getTolerancesScale());
        desc.gravity = Vec3(0, -9.81f, 0);
        desc.cpuDispatcher = &dispatcher;
        desc.filterShader = &ReportingShader;
        desc.simulationEventCallback = &recorder;
        return physics->createScene(desc);
    }
    RigidStatic* StaticBox(const Vec3& at, const Vec3& half, ShapeFlags flags = 11)
    {
        // The sizes given to both box helpers are half extents: a box at height 0 with a half
        // height of 0.5 has its top at 0.5.
        RigidStatic* actor = physics->createRigidStatic(Transform(at));
        actor->createShape(BoxGeometry(half), *material, flags);
        scene->addActor(*actor);
        return actor;
    }
    RigidDynamic* DynamicBox(const Vec3& at, const Vec3& half)
    {
        RigidDynamic* actor = physics->createRigidDynamic(Transform(at));
        actor->createShape(BoxGeometry(half), *material);
        // The inertia is worked out from the attached shapes, so this has to follow createShape.
        RigidBodyExt::setMassAndUpdateInertia(*actor, 1.0f);
        scene->addActor(*actor);
        return actor;
    }
    // One step is 0.02 s, so 50 of them make a second. A failed assertion in here returns from
    // this helper only, and the test that called it goes on.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            scene->simulate(0.02f);
            ASSERT_TRUE(scene->fetchResults(true));
        }
    }

    // The foundation gets these two by reference. They live as long as the fixture, and TearDown
    // has released the foundation by the time they are destroyed.
    TestAllocator allocator;
    TestErrors errors;
    Foundation* foundation = nullptr;
    Physics* physics = nullptr;
    Material* material = nullptr;
    Scene* scene = nullptr;
    InlineDispatcher inlineDispatcher;
    Recorder recorder;
};

TEST_F(KitTest, FallingBoxRestsOnStaticBoxAndReportsTouchOnce)
{
    scene = MakeScene(inlineDispatcher);
    StaticBox(Vec3(0, 0, 0), Vec3(5, 0.5f, 5));
    RigidDynamic* box = DynamicBox(Vec3(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f));
    // The box falls 4 units, which takes about 0.9 s or 45 steps. The rest of the 6 s is for it to
    // settle and fall asleep with its centre at 0.5 + 0.5 = 1.
    Step(300);
    EXPECT_NEAR(box->getGlobalPose().p.y, 1.0f, 1e-3f);
    EXPECT_TRUE(box->isSleeping());
    int found = 0;
    for (const ContactPair& pair : recorder.contacts)
        found += (pair.events & PairFlag::eNOTIFY_TOUCH_FOUND) != 0 ? 1 : 0;
    // Counted over all 300 steps: a touch that flickered while the box settled would be found more
    // than once.
    EXPECT_EQ(found, 1);
    ASSERT_FALSE(recorder.points.empty());
    ASSERT_FALSE(recorder.points[0].empty());
    // The normal points toward shape 0.
    const bool dynamicFirst = recorder.contacts[0].shapes[0]->getActor() == box;
    // Normals run from shape 1 to shape 0. With the falling box as shape 0 that is up, with the
    // floor as shape 0 it is down, and the order of the two is not fixed here.
    EXPECT_NEAR(recorder.points[0][0].normal.y, dynamicFirst ? 1.0f : -1.0f, 1e-3f);
    // Lifting it loses the touch.
    recorder.contacts.clear();
    // The box is asleep at this point, and PhaseReports leaves the state of a resting pair alone.
    // The lost touch below therefore also shows that the move woke the box.
    box->setGlobalPose(Transform(Vec3(0, 4, 0)));
    Step();
    ASSERT_EQ(recorder.contacts.size(), 1u);
    EXPECT_EQ(recorder.contacts[0].events, (uint32_t)PairFlag::eNOTIFY_TOUCH_LOST);
    // Two tasks per step.
    EXPECT_EQ(inlineDispatcher.submitted, 2 * 301);
}

TEST_F(KitTest, TriggerReportsFoundAndLostAndNeverCollides)
{
    scene = MakeScene(inlineDispatcher);
    StaticBox(Vec3(0, 0, 0), Vec3(2, 0.5f, 2), ShapeFlag::eSCENE_QUERY_SHAPE | ShapeFlag::eTRIGGER_SHAPE);
    RigidDynamic* box = DynamicBox(Vec3(0, 2, 0), Vec3(0.25f, 0.25f, 0.25f));
    // The box meets the trigger's top at 0.5 after falling 1.25 units, about 25 steps, and has
    // left its underside at -0.5 after 2.75 units, about 37 steps. Sixty steps cover the entry and
    // the exit.
    Step(60);
    EXPECT_LT(box->getGlobalPose().p.y, -1.0f);
    ASSERT_EQ(recorder.triggers.size(), 2u);
    EXPECT_EQ(recorder.triggers[0].status, (uint32_t)PairFlag::eNOTIFY_TOUCH_FOUND);
    EXPECT_EQ(recorder.triggers[0].otherActor, box);
    EXPECT_EQ(recorder.triggers[1].status, (uint32_t)PairFlag::eNOTIFY_TOUCH_LOST);
    // PhaseFilterContacts notes a trigger touch and takes its points out before the solver runs,
    // so nothing reaches the contact callback.
    EXPECT_TRUE(recorder.contacts.empty());
}

TEST_F(KitTest, SuppressedPairsAndStaticPairsNeverForm)
{
    scene = MakeScene(inlineDispatcher);
    RigidStatic* floor = StaticBox(Vec3(0, 0, 0), Vec3(5, 0.5f, 5));
    Shape* shape;
    floor->getShapes(&shape, 1);
    // The mark is set after the floor has joined the scene, so the change has to reach a shape
    // that is already simulated.
    shape->setSimulationFilterData(FilterData(99, 0, 0, 0));
    // This box overlaps the floor, but both are static and must give no report. It ends at x = 1,
    // clear of the falling box, which spans 2.5 to 3.5.
    StaticBox(Vec3(0, 0.5f, 0), Vec3(1, 1, 1));
    RigidDynamic* box = DynamicBox(Vec3(3, 3, 0), Vec3(0.5f, 0.5f, 0.5f));
    Step(100);
    // Two seconds of free fall are about 19.6 units, so a box that met nothing is far below this
    // bound.
    EXPECT_LT(box->getGlobalPose().p.y, -5.0f);
    EXPECT_TRUE(recorder.contacts.empty());
}

TEST_F(KitTest, DetachedShapeReportsLostWithRemovedFlag)
{
    scene = MakeScene(inlineDispatcher);
    RigidStatic* floor = StaticBox(Vec3(0, 0, 0), Vec3(5, 0.5f, 5));
    // The box starts 0.1 above the floor and lands within the 30 steps, so there is a touch to
    // lose.
    DynamicBox(Vec3(0, 1.1f, 0), Vec3(0.5f, 0.5f, 0.5f));
    Step(30);
    Shape* shape;
    floor->getShapes(&shape, 1);
    recorder.contacts.clear();
    // The shape goes between two steps. The report of the lost touch waits until the next
    // fetchResults, which delivers reports of removed shapes ahead of the step's own, so it is the
    // first one recorded.
    floor->detachShape(*shape);
    Step();
    ASSERT_FALSE(recorder.contacts.empty());
    EXPECT_EQ(recorder.contacts[0].events, (uint32_t)PairFlag::eNOTIFY_TOUCH_LOST);
    // Which of the two flags is set depends on the order of the shapes in the pair, so either is
    // accepted.
    EXPECT_NE(recorder.contacts[0].flags &
                  (ContactPairFlag::eREMOVED_SHAPE_0 | ContactPairFlag::eREMOVED_SHAPE_1),
              0u);
}

TEST_F(KitTest, RemovedBodyReportsTheLostTouchesOfItsOwnPairsOnly)
{
    scene = MakeScene(inlineDispatcher);
    StaticBox(Vec3(0, 0, 0), Vec3(10, 0.5f, 10));
    // A row of five boxes side by side on the floor.
    std::vector<RigidDynamic*> row;
    // The centres are 1 apart and the boxes 1 wide, so neighbours meet face to face. At height 1
    // they also stand exactly on the floor's top at 0.5.
    for (int i = 0; i < 5; ++i)
        row.push_back(DynamicBox(Vec3((float)i * 1.0f, 1.0f, 0), Vec3(0.5f, 0.5f, 0.5f)));
    // The touching pairs of actors, followed through every report.
    std::set<std::pair<const Actor*, const Actor*>> touching;
    // Replays the recorded reports on the set of touching pairs and, if asked, collects the lost
    // ones. Contacts and headers are read by one index and therefore cleared together.
    auto follow = [&](std::set<std::pair<const Actor*, const Actor*>>* lost)
    {
        for (size_t i = 0; i < recorder.contacts.size(); ++i)
        {
            const Actor* a0 = recorder.headers[i].actors[0];
            const Actor* a1 = recorder.headers[i].actors[1];
            // Ordering the two addresses gives a pair the same key whichever actor the report
            // names first.
            const auto key = std::make_pair(std::min(a0, a1), std::max(a0, a1));
            if ((recorder.contacts[i].events & PairFlag::eNOTIFY_TOUCH_FOUND) != 0)
                touching.insert(key);
            if ((recorder.contacts[i].events & PairFlag::eNOTIFY_TOUCH_LOST) != 0)
            {
                touching.erase(key);
                if (lost != nullptr)
                    lost->insert(key);
            }
        }
        recorder.contacts.clear();
        recorder.headers.clear();
    };
    for (int i = 0; i < 10; ++i)
    {
        Step();
        follow(nullptr);
    }
    // A neighbour's pairs are decided again; its touches stay with it.
    Shape* neighbour;
    row[3]->getShapes(&neighbour, 1);
    // Any value other than 99 gives the same decision as before. The touches should outlast the
    // new decision without being reported as lost.
    neighbour->setSimulationFilterData(FilterData(1, 0, 0, 0));
    for (int i = 0; i < 10; ++i)
    {
        Step();
        follow(nullptr);
    }
    for (RigidDynamic* removed : {row[2], row[3]})
    {
        // Gathered before the removal. When row[3] has its turn, its touch with row[2] has already
        // left the set, so it is not expected a second time.
        std::set<std::pair<const Actor*, const Actor*>> expected;
        for (const auto& pair : touching)
            if (pair.first == removed || pair.second == removed)
                expected.insert(pair);
        // The floor at least.
        ASSERT_FALSE(expected.empty());
        scene->removeActor(*removed, false);
        Step();
        std::set<std::pair<const Actor*, const Actor*>> lost;
        follow(&lost);
        // Equality of the sets fails on a missing report as well as on one that belongs to a pair
        // of other actors.
        EXPECT_EQ(lost, expected);
    }
    // Put back, the boxes find their touches again: no pair of theirs was left behind.
    scene->addActor(*row[2]);
    scene->addActor(*row[3]);
    Step();
    follow(nullptr);
    int withThem = 0;
    for (const auto& pair : touching)
        withThem +=
            pair.first == row[2] || pair.second == row[2] || pair.first == row[3] || pair.second == row[3]
                ? 1
                : 0;
    // Each of the two boxes with the floor and the two with each other make three. Touches with
    // the outer neighbours may add to that.
    EXPECT_GE(withThem, 3);
}

// Actors taken out in any order leave exactly the others in the scene, still simulated; each can come
// back.
TEST_F(KitTest, ActorsRemovedInAnyOrderLeaveTheOthersSimulated)
{
    scene = MakeScene(inlineDispatcher);
    StaticBox(Vec3(0, -0.5f, 0), Vec3(50, 0.5f, 50));
    std::vector<RigidDynamic*> bodies;
    // Five layers of eight boxes with gaps of 0.5, the lowest starting 2.5 above the floor. The
    // steps of this test let them fall less than 1 unit, so a body that is simulated is still
    // falling whenever its height is compared.
    for (int i = 0; i < 40; ++i)
        bodies.push_back(
            DynamicBox(Vec3((float)(i % 8) * 1.5f, 3.0f + (float)(i / 8) * 1.5f, 0), Vec3(0.5f, 0.5f, 0.5f)));
    Step();
    std::set<Actor*> left(bodies.begin(), bodies.end());
    // Every third, then from the back, then the first.
    std::vector<RigidDynamic*> order;
    for (size_t i = 0; i < bodies.size(); i += 3)
        order.push_back(bodies[i]);
    // The condition tests the index before lowering it, so the unsigned counter reaches 0 without
    // wrapping. This round adds the even indexes that are not multiples of three, from 38 down to
    // 2; 27 bodies are removed in all and 13 stay.
    for (size_t i = bodies.size(); i-- > 0;)
        if (i % 3 != 0 && i % 2 == 0)
            order.push_back(bodies[i]);
    for (RigidDynamic* body : order)
    {
        scene->removeActor(*body);
        left.erase(body);
        std::vector<Actor*> listed(scene->getNbActors(ActorTypeSelectionFlag::eRIGID_DYNAMIC));
        // The returned count and the set comparison work together: the right number of entries
        // with the right set leaves no room for an actor listed twice.
        ASSERT_EQ(
            scene->getActors(ActorTypeSelectionFlag::eRIGID_DYNAMIC, listed.data(), (uint32_t)listed.size()),
            (uint32_t)left.size());
        EXPECT_EQ(std::set<Actor*>(listed.begin(), listed.end()), left);
    }
    std::vector<Vec3> before;
    for (RigidDynamic* body : bodies)
        before.push_back(body->getGlobalPose().p);
    Step(10);
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        const bool in = left.count(bodies[i]) != 0;
        SCOPED_TRACE(i);
        if (in)
        {
            EXPECT_LT(bodies[i]->getGlobalPose().p.y, before[i].y);
        }
        else
        {
            // Compared exactly, since a body outside the scene must not be touched by a step at
            // all.
            EXPECT_EQ(bodies[i]->getGlobalPose().p, before[i]);
        }
    }
    // Back in, and out again from the middle.
    for (RigidDynamic* body : order)
        scene->addActor(*body);
    EXPECT_EQ(scene->getNbActors(ActorTypeSelectionFlag::eRIGID_DYNAMIC), (uint32_t)bodies.size());
    // Body 20 was taken out and put back with others added after it, so it is not last in the
    // world's list. Its removal has to move another body into its slot.
    scene->removeActor(*bodies[20]);
    Step(10);
    EXPECT_EQ(scene->getNbActors(ActorTypeSelectionFlag::eRIGID_DYNAMIC), (uint32_t)bodies.size() - 1);
    // Body 0 was the first to be removed. Falling again shows that coming back made it part of the
    // simulation, not just of the listing.
    EXPECT_LT(bodies[0]->getGlobalPose().p.y, before[0].y);
    scene->addActor(*bodies[20]);
}

TEST_F(KitTest, ThreadedStepsGiveTheSamePosesBitForBit)
{
    // Builds the same pile in a new scene and returns seven floats per box, position and rotation.
    // Only the dispatcher differs between the two calls.
    auto run = [this](CpuDispatcher& dispatcher)
    {
        scene = MakeScene(dispatcher);
        StaticBox(Vec3(0, 0, 0), Vec3(10, 0.5f, 10));
        std::vector<RigidDynamic*> boxes;
        // Boxes 0.6 wide stand 0.7 apart in five columns, each 0.6 higher than the one before.
        // They drop at different times and collide, so a difference in the order of solving would
        // show in the poses.
        for (int i = 0; i < 20; ++i)
            boxes.push_back(
                DynamicBox(Vec3((float)(i % 5) * 0.7f, 2.0f + (float)i * 0.6f, (float)(i / 5) * 0.3f),
                           Vec3(0.3f, 0.3f, 0.3f)));
        Step(120);
        std::vector<float> poses;
        for (RigidDynamic* box : boxes)
        {
            const Transform pose = box->getGlobalPose();
            poses.insert(poses.end(), {pose.p.x, pose.p.y, pose.p.z, pose.q.x, pose.q.y, pose.q.z, pose.q.w});
        }
        // The scene goes before the dispatcher it uses can be destroyed, and the null keeps
        // TearDown from releasing it again.
        scene->release();
        scene = nullptr;
        return poses;
    };
    ThreadDispatcher threads;
    const std::vector<float> a = run(inlineDispatcher);
    const std::vector<float> b = run(threads);
    ASSERT_EQ(a.size(), b.size());
    // Comparing bytes is stricter than comparing floats: 0 and -0 would count as different.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

TEST_F(KitTest, RaycastsReportExactDistancesAndFilter)
{
    scene = MakeScene(inlineDispatcher);
    StaticBox(Vec3(0, 0, 0), Vec3(1, 1, 1));
    StaticBox(Vec3(5, 0, 0), Vec3(1, 1, 1));
    RaycastBuffer buffer;
    // The ray starts at x = -10 and the first box's face is at -1, which gives 9. The second box
    // lies behind it on the same line, so this also shows that the nearest hit is the one
    // returned.
    ASSERT_TRUE(scene->raycast(Vec3(-10, 0.5f, 0), Vec3(1, 0, 0), kMaxFloat, buffer));
    EXPECT_FLOAT_EQ(buffer.block.distance, 9.0f);
    EXPECT_EQ(buffer.block.normal, Vec3(-1, 0, 0));
    EXPECT_EQ(buffer.block.faceIndex, 0xFFFFFFFFu);
    // A ray shorter than the gap misses; invalid rays report nothing.
    EXPECT_FALSE(scene->raycast(Vec3(-10, 0.5f, 0), Vec3(1, 0, 0), 8.5f, buffer));
    // A direction without length, a NaN origin and a negative length are each turned down with a
    // plain false.
    EXPECT_FALSE(scene->raycast(Vec3(-10, 0.5f, 0), Vec3(0, 0, 0), 100.0f, buffer));
    EXPECT_FALSE(scene->raycast(Vec3(NAN, 0.5f, 0), Vec3(1, 0, 0), 100.0f, buffer));
    EXPECT_FALSE(scene->raycast(Vec3(-10, 0.5f, 0), Vec3(1, 0, 0), -1.0f, buffer));
    // All touching hits, one per shape.
    RaycastHit touches[8];
    RaycastBuffer all(touches, 8);
    ASSERT_TRUE(scene->raycast(Vec3(-10, 0.5f, 0), Vec3(1, 0, 0), 100.0f, all, HitFlag::eDEFAULT,
                               QueryFilterData(FilterData(), QueryFlag::eSTATIC | QueryFlag::eNO_BLOCK)));
    // Without a blocking hit the first box does not end the ray, so the one behind it is found
    // too. The buffer has room for eight, which shows that two is the true number and not the
    // limit.
    EXPECT_EQ(all.nbTouches, 2u);
    EXPECT_FALSE(all.hasBlock);
}

// The shape road (one geometry) and the scene road (its walk, blocking or touching) answer a ray
// alike at its end: a ray as long as a hit's distance reaches it, one a float step shorter does not.
TEST_F(KitTest, ARayAsLongAsItsHitsDistanceReachesItOnBothRoads)
{
    scene = MakeScene(inlineDispatcher);
    struct Case
    {
        Vec3 origin;
        Vec3 dir;
        Transform pose;
        Vec3 half;
    };
    std::vector<Case> cases = {
        // A face at z = 9, for a ray from the origin along +z.
        {Vec3(0, 0, 0), Vec3(0, 0, 1), Transform(Vec3(0, 0, 10)), Vec3(1, 1, 1)},
        {Vec3(0, 0, -1000), Vec3(0, 0, 1), Transform(Vec3(0, 0, 10)), Vec3(1, 1, 1)},
        {Vec3(0.25f, 0, 0), Vec3(0, 0, 1), Transform(Vec3(0, 0, 4.5f)), Vec3(0.5f, 2, 1.5f)},
    };
    // A fixed seed makes the sequence repeat from run to run. The multiplication wraps at 32 bits
    // by the rules of unsigned arithmetic.
    uint32_t seed = 12345;
    auto next = [&seed]()
    {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the quotient stays below 1 and is not rounded
        // up to it.
        return (float)(seed >> 8) / (float)(1u << 24);
    };
    for (int i = 0; i < 200; ++i)
    {
        const Vec3 at(next() * 40 - 20, next() * 40 - 20, next() * 40 - 20);
        Quat q(next() - 0.5f, next() - 0.5f, next() - 0.5f, next() - 0.5f);
        const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // A pose needs a rotation of length 1, and the four random parts have any length up to 1.
        q = Quat(q.x / l, q.y / l, q.z / l, q.w / l);
        const Vec3 half(0.2f + next() * 3, 0.2f + next() * 3, 0.2f + next() * 3);
        // Aimed at a point near the middle, from up to 1000 m away.
        const Vec3 origin(next() * 2000 - 1000, next() * 2000 - 1000, next() * 2000 - 1000);
        const Vec3 aim = at + Vec3(next() - 0.5f, next() - 0.5f, next() - 0.5f) * 0.3f;
        // The direction is the plain difference of two points, not of unit length, unlike in the
        // three cases above.
        cases.push_back({origin, aim - origin, Transform(at, q), half});
    }
    RaycastHit touches[4];
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        RigidStatic* box = physics->createRigidStatic(c.pose);
        box->createShape(BoxGeometry(c.half), *material);
        scene->addActor(*box);
        RaycastHit hit;
        ASSERT_EQ(GeometryQuery::raycast(c.origin, c.dir, BoxGeometry(c.half), c.pose, kMaxFloat,
                                         HitFlag::eDEFAULT, 1, &hit),
                  1u);
        // The hit of an unlimited ray supplies the length that the loop below tries again, once as
        // it is and once a single float lower.
        const float length = hit.distance;
        if (i < 3)
        {
            // Only the first three cases have a distance that can be written down exactly: 9, 1009
            // and 3.
            EXPECT_EQ(length, (c.pose.p.z - c.half.z) - c.origin.z);
        }
        // nextafter toward 0 gives the largest float below the length, so 9 becomes about
        // 8.999999. No ray between the two could be tested.
        for (const float ray : {length, std::nextafter(length, 0.0f)})
        {
            const bool reaches = ray == length;
            SCOPED_TRACE(reaches);
            RaycastHit shapeHit;
            const uint32_t shapeHits = GeometryQuery::raycast(c.origin, c.dir, BoxGeometry(c.half), c.pose,
                                                              ray, HitFlag::eDEFAULT, 1, &shapeHit);
            RaycastBuffer block;
            const bool blocked = scene->raycast(c.origin, c.dir, ray, block);
            RaycastBuffer all(touches, 4);
            scene->raycast(c.origin, c.dir, ray, all, HitFlag::eDEFAULT,
                           QueryFilterData(FilterData(), QueryFlag::eSTATIC | QueryFlag::eNO_BLOCK));
            EXPECT_EQ(shapeHits, reaches ? 1u : 0u);
            EXPECT_EQ(blocked, reaches);
            EXPECT_EQ(all.nbTouches, reaches ? 1u : 0u);
            // The distances are compared only when all three queries hit. Otherwise touches[0]
            // could still hold the hit of an earlier pass.
            if (reaches && shapeHits == 1 && blocked && all.nbTouches == 1)
            {
                EXPECT_EQ(shapeHit.distance, length);
                EXPECT_EQ(block.block.distance, length);
                EXPECT_EQ(touches[0].distance, length);
            }
        }
        // Removed before the next case, so that a ray has just one box it can meet.
        scene->removeActor(*box);
        box->release();
    }
}

// A static box at the end of the float range: the scene's bounds reach it without becoming infinite,
// so every other box stays in sight of the rays, before the first step and after it.
TEST_F(KitTest, ABoxAtTheEndOfTheFloatRangeLeavesTheOtherBoxesInSight)
{
    scene = MakeScene(inlineDispatcher);
    StaticBox(Vec3(0, 0, 10), Vec3(1, 1, 1));
    // Floats of this size are far more than 1 apart, so adding the half extent changes nothing and
    // the box's faces stay finite.
    StaticBox(Vec3(0, 0, kMaxFloat), Vec3(1, 1, 1));
    for (int stepped = 0; stepped < 2; ++stepped)
    {
        SCOPED_TRACE(stepped);
        if (stepped)
            Step();
        // The longer ray runs as far as the remote box as well, and still has to return the near
        // face at 10 - 1 = 9.
        for (const float length : {100.0f, kMaxFloat})
        {
            RaycastBuffer buffer;
            ASSERT_TRUE(scene->raycast(Vec3(0, 0, 0), Vec3(0, 0, 1), length, buffer));
            EXPECT_EQ(buffer.block.distance, 9.0f);
            EXPECT_EQ(buffer.block.normal, Vec3(0, 0, -1));
        }
        // The far box itself, from near it.
        RaycastBuffer far;
        ASSERT_TRUE(scene->raycast(Vec3(0, 0, 3e38f), Vec3(0, 0, 1), kMaxFloat, far));
        // The largest float is about 3.403e38, so from 3e38 the distance is about 4e37. The bounds
        // are wide because floats are coarse out there.
        EXPECT_GT(far.block.distance, 3e37f);
        EXPECT_LT(far.block.distance, 5e37f);
    }
}

TEST_F(KitTest, GeometryRaycastFromInsideReportsDistanceZero)
{
    RaycastHit hit;
    // The origin is the centre of the box, so the ray already touches it before moving.
    EXPECT_EQ(GeometryQuery::raycast(Vec3(0, 0, 0), Vec3(0, 1, 0), BoxGeometry(Vec3(1, 1, 1)), Transform(),
                                     10.0f, HitFlag::eDEFAULT, 1, &hit),
              1u);
    EXPECT_EQ(hit.distance, 0.0f);
    // Rotated box: 90 degrees about Z turns the half extent 2 along X into Y.
    const Transform pose(Vec3(0, 10, 0), Quat(0, 0, 0.70710678f, 0.70710678f));
    ASSERT_EQ(GeometryQuery::raycast(Vec3(0, 0, 0), Vec3(0, 1, 0), BoxGeometry(Vec3(2, 1, 1)), pose,
                                     kMaxFloat, HitFlag::eDEFAULT, 1, &hit),
              1u);
    // The box's centre is at height 10 and the turned half extent is 2, so the lower face is at 8
    // and, in the bounds below, the upper one at 12.
    EXPECT_NEAR(hit.distance, 8.0f, 1e-5f);
    const Bounds3 bounds = GeometryQuery::getWorldBounds(BoxGeometry(Vec3(2, 1, 1)), pose, 1.0f);
    EXPECT_NEAR(bounds.maximum.y, 12.0f, 1e-5f);
    EXPECT_NEAR(bounds.maximum.x, 1.0f, 1e-5f);
}

TEST_F(KitTest, OverlapStopsWhenTheCallersBufferIsFull)
{
    scene = MakeScene(inlineDispatcher);
    for (int i = 0; i < 5; ++i)
        StaticBox(Vec3((float)i, 0, 0), Vec3(0.4f, 0.4f, 0.4f));
    OverlapHit hits[3];
    OverlapBuffer buffer(hits, 3);
    scene->overlap(BoxGeometry(Vec3(10, 1, 1)), Transform(), buffer);
    // The query covers all five boxes, so three is the size of the buffer and not the number of
    // overlaps.
    EXPECT_EQ(buffer.nbTouches, 3u);
    OverlapHit more[8];
    OverlapBuffer wide(more, 8);
    // The small box spans 1.9 to 2.1 and meets only the one at x = 2, which covers 1.6 to 2.4. Its
    // neighbours end at 1.4 and begin at 2.6.
    scene->overlap(BoxGeometry(Vec3(0.1f, 0.1f, 0.1f)), Transform(Vec3(2, 0, 0)), wide);
    EXPECT_EQ(wide.nbTouches, 1u);
}

TEST_F(KitTest, CookedMeshesRoundTripAndBadBytesAreRefused)
{
    Cooking* cooking = createCooking(kVersion, *foundation, CookingParams(TolerancesScale()));
    const Vec3 points[] = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {0, 1, 0}};
    // Two triangles make up a square at height 0. The third names vertex 1 twice and so has no
    // area.
    const uint16_t triangles[] = {0, 2, 1, 0, 3, 2, 1, 1, 2};
    TriangleMeshDesc desc;
    desc.points = {sizeof(Vec3), points, 4};
    // Six bytes are the distance from one triangle to the next, three 16-bit indices, which the
    // flag on the next line has to agree with.
    desc.triangles = {6, triangles, 3};
    desc.flags = MeshFlag::e16_BIT_INDICES;
    Stream stream;
    ASSERT_TRUE(cooking->cookTriangleMesh(desc, stream));
    TriangleMesh* mesh = physics->createTriangleMesh(stream);
    ASSERT_NE(mesh, nullptr);
    // The degenerate third triangle is gone; the remap names the source triangles.
    ASSERT_EQ(mesh->getNbTriangles(), 2u);
    EXPECT_EQ(mesh->getTrianglesRemap()[1], 1u);
    RaycastHit hit;
    ASSERT_EQ(GeometryQuery::raycast(Vec3(0.5f, 5, 0.5f), Vec3(0, -1, 0), TriangleMeshGeometry(mesh),
                                     Transform(), 100.0f, HitFlag::eDEFAULT | HitFlag::eUV, 1, &hit),
              1u);
    // The ray starts at height 5 and the square lies at 0.
    EXPECT_FLOAT_EQ(hit.distance, 5.0f);
    EXPECT_LT(hit.faceIndex, 2u);
    mesh->release();

    // Every truncation and a flipped byte are refused.
    for (size_t cut = 0; cut < stream.bytes.size(); cut += 7)
    {
        Stream shorter;
        shorter.bytes.assign(stream.bytes.begin(), stream.bytes.begin() + (long)cut);
        // The lengths tried are 0, 7, 14 and so on, all below the full size, so a complete mesh
        // does not slip in among them.
        EXPECT_EQ(physics->createTriangleMesh(shorter), nullptr) << cut;
    }
    Stream damaged;
    damaged.bytes = stream.bytes;
    // One flipped bit leaves the length as it was, so only a look at the content can tell the
    // damage.
    damaged.bytes[30] ^= 0x40;
    EXPECT_EQ(physics->createTriangleMesh(damaged), nullptr);

    ConvexMeshDesc convex;
    convex.points = {sizeof(Vec3), points, 5};
    // The five points come without faces: the four corners of the square and a tip above its
    // middle, and the hull has to keep them all.
    convex.flags = ConvexFlag::eCOMPUTE_CONVEX;
    Stream hull;
    ASSERT_TRUE(cooking->cookConvexMesh(convex, hull));
    ConvexMesh* pyramid = physics->createConvexMesh(hull);
    ASSERT_NE(pyramid, nullptr);
    EXPECT_EQ(pyramid->getNbVertices(), 5u);
    pyramid->release();
    // Four coplanar points span no volume.
    convex.points.count = 4;
    // With the count at 4 the tip is left out and only the flat square remains. The refused cook
    // must also leave its stream empty.
    Stream flat;
    EXPECT_FALSE(cooking->cookConvexMesh(convex, flat));
    EXPECT_TRUE(flat.bytes.empty());
    cooking->release();
}

// A body flung out of the float range stops simulating with one line, and stays where it stopped.
TEST_F(KitTest, ABodyThatLeavesTheFloatRangeStopsWithOneLine)
{
    scene = MakeScene(inlineDispatcher);
    StaticBox(Vec3(0, 0, 0), Vec3(5, 0.5f, 5));
    // The largest float is about 3.403e38. At a speed of 3e38 a step of 0.02 s adds 6e36, so the
    // second step would pass the limit and three are enough to see the body stop.
    RigidDynamic* runaway = DynamicBox(Vec3(0, 10, 3.3e38f), Vec3(0.5f, 0.5f, 0.5f));
    runaway->setLinearVelocity(Vec3(0, 0, 3e38f));
    RigidDynamic* other = DynamicBox(Vec3(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f));
    // Cleared after the scene is set up, so that the counts below cover the steps alone.
    errors.messages.clear();
    Step(3);
    const Transform stopped = runaway->getGlobalPose();
    EXPECT_TRUE(stopped.isValid());
    // With the three steps before, this makes 129, about 2.6 s, in which the other box falls 4
    // units and settles at height 1.
    Step(126);
    // Has to match the text in KitWorld::UpdateAabb letter for letter, or the count below is 0.
    const std::string line = "Scene::simulate: a body left the float range and stops simulating";
    EXPECT_EQ(std::count(errors.messages.begin(), errors.messages.end(), line), 1);
    EXPECT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(runaway->getGlobalPose().p, stopped.p);
    // The rest of the scene goes on.
    EXPECT_NEAR(other->getGlobalPose().p.y, 1.0f, 1e-2f);
}

TEST_F(KitTest, MaterialsCombinePerContact)
{
    EXPECT_FLOAT_EQ(CombineMaterialValues(0.2f, 0.6f, CombineMode::eAVERAGE, CombineMode::eAVERAGE), 0.4f);
    EXPECT_FLOAT_EQ(CombineMaterialValues(0.2f, 0.6f, CombineMode::eMIN, CombineMode::eAVERAGE), 0.2f);
    // When the two modes differ, the stronger one decides: multiply over min gives 0.2 x 0.6 =
    // 0.12, while max over multiply gives 0.6.
    EXPECT_FLOAT_EQ(CombineMaterialValues(0.2f, 0.6f, CombineMode::eMIN, CombineMode::eMULTIPLY), 0.12f);
    EXPECT_FLOAT_EQ(CombineMaterialValues(0.2f, 0.6f, CombineMode::eMAX, CombineMode::eMULTIPLY), 0.6f);
    // A bouncy pair bounces, a frictionless slope lets a box slide.
    scene = MakeScene(inlineDispatcher);
    Material* bouncy = physics->createMaterial(0, 0, 1);
    // The ball's material has restitution 0. The maximum of 1 and 0 makes the contact fully
    // elastic; an average of 0.5 would bring the ball back to only about a quarter of its drop.
    bouncy->setRestitutionCombineMode(CombineMode::eMAX);
    RigidStatic* floor = physics->createRigidStatic(Transform());
    floor->createShape(BoxGeometry(Vec3(5, 0.5f, 5)), *bouncy);
    scene->addActor(*floor);
    RigidDynamic* ball = physics->createRigidDynamic(Transform(Vec3(0, 3, 0)));
    ball->createShape(SphereGeometry(0.25f), *material);
    RigidBodyExt::setMassAndUpdateInertia(*ball, 1.0f);
    scene->addActor(*ball);
    float highest = 0.0f;
    bool landed = false;
    for (int i = 0; i < 150; ++i)
    {
        Step();
        const float y = ball->getGlobalPose().p.y;
        // Heights count only after the first landing, or the start at 3 would satisfy the test.
        // The ball's centre is at 0.75 when it touches the floor, so 1 is passed only close to the
        // ground.
        landed = landed || y < 1.0f;
        if (landed)
            highest = std::max(highest, y);
    }
    EXPECT_GT(highest, 2.0f);
}

TEST_F(KitTest, KinematicBodyReachesItsTargetAndPushes)
{
    scene = MakeScene(inlineDispatcher);
    RigidDynamic* body = physics->createRigidDynamic(Transform());
    body->createShape(BoxGeometry(Vec3(0.5f, 0.5f, 0.5f)), *material);
    body->setRigidBodyFlag(RigidBodyFlag::eKINEMATIC, true);
    body->setActorFlag(ActorFlag::eDISABLE_GRAVITY, true);
    scene->addActor(*body);
    body->setKinematicTarget(Transform(Vec3(1, 0, 0)));
    Step();
    // PhaseSolve copies the target into the pose, which is why the tolerance can be so tight
    // although the body crosses a whole unit in one step.
    EXPECT_NEAR(body->getGlobalPose().p.x, 1.0f, 1e-6f);
    Transform target;
    // The step has used the target up. To keep moving, a kinematic body needs a new one before the
    // next step.
    EXPECT_FALSE(body->getKinematicTarget(target));
    EXPECT_NEAR(body->getGlobalPose().p.y, 0.0f, 1e-6f);
}

TEST_F(KitTest, BadArgumentsAreReportedAndLeaveStateAlone)
{
    scene = MakeScene(inlineDispatcher);
    RigidStatic* actor = StaticBox(Vec3(1, 2, 3), Vec3(1, 1, 1));
    errors.codes.clear();
    actor->setGlobalPose(Transform(Vec3(NAN, 0, 0)));
    EXPECT_EQ(actor->getGlobalPose().p, Vec3(1, 2, 3));
    EXPECT_EQ(actor->createShape(BoxGeometry(Vec3(0, 1, 1)), *material), nullptr);
    scene->simulate(0.0f);
    // The refused simulate started no step. Even a blocking fetch returns false at once instead of
    // waiting, and reports no error of its own.
    EXPECT_FALSE(scene->fetchResults(true));
    // One error each for the NaN pose, the box without thickness and the time of 0.
    EXPECT_EQ(errors.codes.size(), 3u);
    // A tiny box keeps its size: its margin stays below its half extent.
    Shape* shape = actor->createShape(BoxGeometry(Vec3(1.2e-7f, 1.2e-7f, 1.2e-7f)), *material);
    ASSERT_NE(shape, nullptr);
    shape->setContactOffset(0.01f);
    shape->setRestOffset(0.0f);
    EXPECT_FLOAT_EQ(shape->getContactOffset(), 0.01f);
    shape->setLocalPose(Transform(Vec3(0, 5, 0)));
    EXPECT_EQ(shape->getLocalPose().p, Vec3(0, 5, 0));
}
} // namespace

namespace
{
TEST_F(KitTest, ClothDrapesOverACollisionSphereAndItsTethersHold)
{
    // A 6 x 6 sheet of 0.2 spacing above a sphere, its first row held.
    std::vector<ClothParticle> particles;
    std::vector<uint16_t> triangles;
    const int side = 6;
    // Thirty-six particles at height 1, from -0.5 to 0.5 along x and z. A weight of 0 in the first
    // row marks the particles that must not move.
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            particles.push_back(ClothParticle(
                Vec3((float)column * 0.2f - 0.5f, 1.0f, (float)row * 0.2f - 0.5f), row == 0 ? 0.0f : 1.0f));
    for (int row = 0; row + 1 < side; ++row)
        for (int column = 0; column + 1 < side; ++column)
        {
            // The four corners of one square: a and b in this row, c and d below them in the next.
            // The 25 squares give 50 triangles.
            const uint16_t a = (uint16_t)(row * side + column), b = (uint16_t)(a + 1),
                           c = (uint16_t)(a + side), d = (uint16_t)(c + 1);
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    ClothMeshDesc desc;
    desc.points = {sizeof(ClothParticle), particles.data(), (uint32_t)particles.size()};
    // The weights are read out of the particle array itself: the pointer starts at the first
    // weight, and the step to the next is a whole particle.
    desc.invMasses = {sizeof(ClothParticle), &particles[0].invWeight, (uint32_t)particles.size()};
    desc.triangles = {6, triangles.data(), (uint32_t)(triangles.size() / 3)};
    desc.flags = MeshFlag::e16_BIT_INDICES;
    ClothFabric* fabric = ClothFabricCreate(*physics, desc, Vec3(0, -1, 0));
    ASSERT_NE(fabric, nullptr);
    // One tether for each particle that is not held: 36 - 6 = 30.
    EXPECT_EQ(fabric->getNbTethers(), (uint32_t)(side * side - side));
    // An index past the particles is refused.
    std::vector<uint16_t> bad = triangles;
    // The sheet has 36 particles, so 99 points past the end of the array.
    bad[4] = 99;
    desc.triangles.data = bad.data();
    EXPECT_EQ(ClothFabricCreate(*physics, desc, Vec3(0, -1, 0)), nullptr);

    scene = MakeScene(inlineDispatcher);
    Cloth* cloth = physics->createCloth(Transform(), *fabric, particles.data(), 0);
    ASSERT_NE(cloth, nullptr);
    cloth->setTetherConfig(ClothTetherConfig{1.0f, 1.0f});
    cloth->setSolverFrequency(300.0f);
    // The top of the sphere is at 0.6 + 0.3 = 0.9, a little below the sheet, so the cloth comes to
    // rest on it after a short fall.
    const ClothCollisionSphere sphere{Vec3(0, 0.6f, 0.2f), 0.3f};
    cloth->setCollisionSpheres(&sphere, 1);
    scene->addActor(*cloth);
    EXPECT_EQ(scene->getNbActors(ActorTypeSelectionFlag::eCLOTH), 1u);
    for (int i = 0; i < 120; ++i)
        Step();
    ClothParticleData* data = cloth->lockParticleData();
    ASSERT_NE(data, nullptr);
    // The data can be held once at a time. A second lock returns null until unlock is called.
    EXPECT_EQ(cloth->lockParticleData(), nullptr);
    bool sagged = false;
    for (int i = 0; i < side * side; ++i)
    {
        const Vec3 p = data->particles[i].pos;
        EXPECT_GE((p - sphere.pos).magnitude(), sphere.radius - 1e-4f) << i;
        if (i < side)
        {
            // Held particles are compared exactly, as no part of the solver may move them. The
            // others get a small tolerance against the sphere above.
            EXPECT_EQ(p, particles[(size_t)i].pos) << i;
        }
        sagged = sagged || p.y < 0.8f;
    }
    // The pointer is not used past this point, and the cloth is unlocked before it is taken out
    // and released.
    data->unlock();
    EXPECT_TRUE(sagged);
    const Bounds3 bounds = cloth->getWorldBounds(1.0f);
    EXPECT_LT(bounds.minimum.y, 0.8f);
    scene->removeActor(*cloth);
    cloth->release();
    fabric->release();
}
// The same torque on two bodies whose inertia differs by 2: the heavier one turns half as fast, for
// a torque held over steps and for an impulse alike.
TEST_F(KitTest, TorqueTurnsABodyByTheInverseOfItsInertia)
{
    scene = MakeScene(inlineDispatcher);
    for (ForceMode mode : {ForceMode::eFORCE, ForceMode::eIMPULSE})
    {
        SCOPED_TRACE((int)mode);
        RigidDynamic* light = DynamicBox(Vec3(-3, 0, 0), Vec3(0.5f, 0.5f, 0.5f));
        RigidDynamic* heavy = DynamicBox(Vec3(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f));
        for (RigidDynamic* body : {light, heavy})
        {
            // Without gravity and damping only the torque acts, and at 6 units apart the two boxes
            // do not touch. The expected speeds follow from torque, time and inertia alone.
            body->setActorFlag(ActorFlag::eDISABLE_GRAVITY, true);
            body->setAngularDamping(0.0f);
        }
        light->setMassSpaceInertiaTensor(Vec3(1, 1, 1));
        heavy->setMassSpaceInertiaTensor(Vec3(2, 2, 2));
        for (int i = 0; i < 10; ++i)
        {
            // PhaseSolve clears the forces at the end of a step, so a held torque has to be added
            // again before each one. An impulse acts once and is given in the first step only.
            if (mode == ForceMode::eFORCE || i == 0)
            {
                light->addTorque(Vec3(0, 0, 0.5f), mode);
                heavy->addTorque(Vec3(0, 0, 0.5f), mode);
            }
            Step();
        }
        const float fast = light->getAngularVelocity().z;
        const float slow = heavy->getAngularVelocity().z;
        // Also keeps the division on the next line away from 0.
        EXPECT_GT(fast, 0.05f);
        EXPECT_NEAR(slow / fast, 0.5f, 1e-4f);
        // A torque held for 10 steps of 0.02 s on inertia 1: 0.5 x 0.2 = 0.1 rad/s.
        if (mode == ForceMode::eFORCE)
        {
            EXPECT_NEAR(fast, 0.1f, 1e-4f);
        }
        // The second mode puts its boxes in the same places, so the first pair has to be gone by
        // then.
        light->release();
        heavy->release();
    }
}
namespace
{
// Lists hits in the order they are reported, repeats included, so a test looks for an entry and
// does not count them.
struct HitLog : UserControllerHitReport
{
    void onShapeHit(const ControllerShapeHit& hit) override { shapes.push_back(hit.shape); }
    void onControllerHit(const ControllersHit& hit) override { others.push_back(hit.other); }
    void onObstacleHit(const ControllerObstacleHit&) override {}
    std::vector<Shape*> shapes;
    std::vector<Controller*> others;
};

// Answers no for each pair of controllers, which lets them pass through one another.
struct RefuseAll : ControllerFilterCallback
{
    bool filter(const Controller&, const Controller&) override { return false; }
};
} // namespace

// A capsule walking +x over flat ground climbs a step lower than its step offset, is stopped by one
// higher than it and by a wall, and names what it hit.
TEST_F(KitTest, ControllerClimbsAStepOfItsOffsetAndStopsAtAWall)
{
    scene = MakeScene(inlineDispatcher);
    ControllerManager* manager = createControllerManager(*scene);
    ASSERT_NE(manager, nullptr);
    // Ground top at y = 0; a 0.3 step from x = 2; a wall from x = 6 up to y = 3.
    StaticBox(Vec3(0, -0.5f, 0), Vec3(20, 0.5f, 20));
    // The step spans x = 2 to 6 with its top at 0.3, and the wall stands directly behind it from 6
    // to 8.
    RigidStatic* step = StaticBox(Vec3(4, 0.15f, 0), Vec3(2, 0.15f, 5));
    RigidStatic* wall = StaticBox(Vec3(7, 1.5f, 0), Vec3(1, 1.5f, 5));
    HitLog log;
    CapsuleControllerDesc desc;
    desc.radius = 0.3f;
    desc.height = 1.0f;
    desc.stepOffset = 0.4f;
    desc.material = material;
    desc.reportCallback = &log;
    // Height of the capsule's centre above the ground: half of the straight part, 0.5, plus the
    // radius, 0.3, plus the gap the controller keeps.
    const float standing = 0.8f + kControllerGap;
    desc.position = Vec3(0, standing, 0);
    Controller* walker = manager->createController(desc);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(manager->getNbControllers(), 1u);
    ASSERT_NE(walker->getActor(), nullptr);

    ControllerFilters filters;
    uint32_t flags = 0;
    bool climbed = false;
    // A hundred moves of 0.1 would lead to x = 10, so the wall is what ends the walk. The small
    // downward part of a move keeps the capsule in contact with the ground.
    for (int i = 0; i < 100; ++i)
    {
        flags = walker->move(Vec3(0.1f, -0.05f, 0), 0.001f, 0.02f, filters);
        // Between 2.4 and 5 the capsule stands wholly on the step and has not reached the wall.
        // The flag limits the check to the first such move, and testing it after the loop shows
        // that the check did run.
        if (walker->getPosition().x > 2.4f && walker->getPosition().x < 5.0f && !climbed)
        {
            EXPECT_NEAR(walker->getPosition().y, 0.3f + standing, 2e-3f);
            EXPECT_NE(flags & ControllerCollisionFlag::eCOLLISION_DOWN, 0u);
            climbed = true;
        }
    }
    EXPECT_TRUE(climbed);
    // At the wall: its face at x = 6 less the radius and the gap.
    EXPECT_NEAR(walker->getPosition().x, 6.0f - 0.3f - kControllerGap, 1e-3f);
    EXPECT_NEAR(walker->getPosition().y, 0.3f + standing, 2e-3f);
    EXPECT_NE(flags & ControllerCollisionFlag::eCOLLISION_SIDES, 0u);
    EXPECT_NE(std::find(log.shapes.begin(), log.shapes.end(),
                        [&]
                        {
                            Shape* s = nullptr;
                            wall->getShapes(&s, 1);
                            return s;
                        }()),
              log.shapes.end());
    (void)step;

    // A step higher than the offset is a wall.
    walker->setPosition(Vec3(0, standing, 3));
    // Now 0.2 against a step of 0.3. The walk starts again at x = 0, and 30 moves would cover 3
    // units, past the step's edge at 2.
    walker->setStepOffset(0.2f);
    for (int i = 0; i < 30; ++i)
        flags = walker->move(Vec3(0.1f, -0.05f, 0), 0.001f, 0.02f, filters);
    EXPECT_NEAR(walker->getPosition().x, 2.0f - 0.3f - kControllerGap, 2e-3f);
    EXPECT_NEAR(walker->getPosition().y, standing, 2e-3f);
    EXPECT_NE(flags & ControllerCollisionFlag::eCOLLISION_SIDES, 0u);

    // Another controller in the way stops it, unless the controller filter lets it through.
    desc.position = Vec3(-3, standing, -3);
    desc.reportCallback = nullptr;
    Controller* blocker = manager->createController(desc);
    ASSERT_NE(blocker, nullptr);
    walker->setPosition(Vec3(-5, standing, -3));
    walker->setStepOffset(0.4f);
    log.others.clear();
    // Fifteen moves of 0.1 would lead from -5 to -3.5. The two radii of 0.3 and the gap stop the
    // walker just short of -3.6.
    for (int i = 0; i < 15; ++i)
        walker->move(Vec3(0.1f, 0, 0), 0.001f, 0.02f, filters);
    EXPECT_NEAR(walker->getPosition().x, -3.0f - 0.6f - kControllerGap, 2e-3f);
    ASSERT_FALSE(log.others.empty());
    EXPECT_EQ(log.others.front(), blocker);
    RefuseAll refuse;
    // The filters keep the address only, so the callback has to live through the moves below. With
    // it, the same 15 moves bring the walker past the blocker's centre at -3.
    filters.mCCTFilterCallback = &refuse;
    for (int i = 0; i < 15; ++i)
        walker->move(Vec3(0.1f, 0, 0), 0.001f, 0.02f, filters);
    EXPECT_GT(walker->getPosition().x, -3.0f);

    // Bad input is refused and changes nothing.
    const Vec3 before = walker->getPosition();
    // A refused move returns no collision flags. The position is compared after both bad calls, so
    // neither may have changed it.
    EXPECT_EQ(walker->move(Vec3(NAN, 0, 0), 0.001f, 0.02f, filters), 0u);
    EXPECT_FALSE(walker->setPosition(Vec3(INFINITY, 0, 0)));
    EXPECT_EQ(walker->getPosition(), before);
    desc.radius = 0.0f;
    EXPECT_EQ(manager->createController(desc), nullptr);
    // The manager was made for the scene, so it has to go before TearDown releases that.
    manager->release();
}
// A free cloth whose frame turns a quarter about Y in one step: with angular inertia scale 1 its
// particles keep their world place (so they turn back in the frame), with 0 they turn with the frame.
TEST_F(KitTest, ClothAngularInertiaScaleSharesTheFramesTurn)
{
    scene = MakeScene(inlineDispatcher);
    std::vector<ClothParticle> particles = {ClothParticle(Vec3(1, 0, 0), 1.0f),
                                            ClothParticle(Vec3(2, 0, 0), 1.0f),
                                            ClothParticle(Vec3(1, 0, 1), 1.0f)};
    const std::vector<uint16_t> triangles = {0, 1, 2};
    ClothMeshDesc desc;
    desc.points = {sizeof(ClothParticle), particles.data(), (uint32_t)particles.size()};
    desc.invMasses = {sizeof(ClothParticle), &particles[0].invWeight, (uint32_t)particles.size()};
    desc.triangles = {6, triangles.data(), 1};
    desc.flags = MeshFlag::e16_BIT_INDICES;
    ClothFabric* fabric = ClothFabricCreate(*physics, desc, Vec3(0, -1, 0));
    ASSERT_NE(fabric, nullptr);
    // Both parts are the sine and cosine of 45 degrees, half the angle of a turn by 90 about Y.
    const Quat quarter(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    for (float scale : {0.0f, 1.0f})
    {
        SCOPED_TRACE(scale);
        Cloth* cloth = physics->createCloth(Transform(), *fabric, particles.data(), 0);
        ASSERT_NE(cloth, nullptr);
        cloth->setActorFlag(ActorFlag::eDISABLE_GRAVITY, true);
        cloth->setLinearInertiaScale(Vec3(1, 1, 1));
        cloth->setAngularInertiaScale(Vec3(scale, scale, scale));
        scene->addActor(*cloth);
        // The frame covers the whole turn in the single step that follows. Gravity is off, so the
        // turn alone can change the particles' place in the frame.
        cloth->setTargetPose(Transform(Vec3(), quarter));
        Step();
        ClothParticleData* data = cloth->lockParticleData();
        ASSERT_NE(data, nullptr);
        // In the frame: unchanged when it turns with the frame, turned back by a quarter when not.
        const Vec3 expected = scale == 0.0f ? particles[0].pos : quarter.rotateInv(particles[0].pos);
        // Particle 0 starts at (1, 0, 0). With scale 0 it stays there, with scale 1 the inverse
        // quarter turn takes it to (0, 0, 1), so x and z tell the two apart.
        EXPECT_NEAR(data->particles[0].pos.x, expected.x, 1e-3f);
        EXPECT_NEAR(data->particles[0].pos.z, expected.z, 1e-3f);
        data->unlock();
        scene->removeActor(*cloth);
        cloth->release();
    }
    // Both passes share the fabric, so it is released after the second cloth is gone.
    fabric->release();
}
// A height field is made from the kit's allocator and given back to it; a shape refuses a height-field
// geometry without one.
TEST_F(KitTest, AHeightFieldIsMadeAndGivenBackThroughTheKitsAllocator)
{
    // The fixture's own blocks are already counted here, so the test compares against this number
    // and not against 0.
    const int before = allocator.live.load();
    HeightFieldDesc desc;
    desc.nbRows = 4;
    desc.nbColumns = 4;
    HeightField* field = physics->createHeightField(desc);
    ASSERT_NE(field, nullptr);
    HeightField* other = physics->createHeightField(desc);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(field, other);
    // One block for each field. An allocation that went past the kit's allocator would leave the
    // count too low.
    EXPECT_EQ(allocator.live.load(), before + 2);
    other->release();
    field->release();
    EXPECT_EQ(allocator.live.load(), before);
    RigidStatic* actor = physics->createRigidStatic(Transform());
    errors.codes.clear();
    // The geometry names no height field. The shape is refused with a null result and a single
    // error.
    EXPECT_EQ(actor->createShape(HeightFieldGeometry(), *material), nullptr);
    EXPECT_EQ(errors.codes.size(), 1u);
    // The actor joined no scene, and this test makes none, so it is released by hand.
    actor->release();
}
} // namespace
} // namespace PhysicsKit::PhysicsKitTesting
