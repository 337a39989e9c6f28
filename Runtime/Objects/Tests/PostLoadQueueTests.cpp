// The post-load queue: which bucket each kind of object waits in, the awake order of the general pass
// and of the instance-ID pass, script behaviours by execution order, and destroyed entries.
#include <gtest/gtest.h>

#include <map>

#include "Runtime/Objects/BaseClasses/GameManager.h"

#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace GameObjectTests
{

namespace
{
// Execution orders by instance ID, shared between the tests and ExecutionOrderOf. The hook is a
// bare function pointer, so the map has to be reachable without an object.
std::map<int32_t, int32_t>& ExecutionOrders()
{
    static std::map<int32_t, int32_t> orders;
    return orders;
}
int32_t ExecutionOrderOf(int32_t instanceID)
{
    auto found = ExecutionOrders().find(instanceID);
    // An ID with no entry counts as order 0, the same as a behaviour registered with 0.
    return found != ExecutionOrders().end() ? found->second : 0;
}

class PostLoadQueueTest : public GameObjectFixture
{
protected:
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        // The map outlives each test, so it is emptied before the hook that reads it is installed.
        ExecutionOrders().clear();
        SetScriptExecutionOrderFunction(&ExecutionOrderOf);
    }
    void TearDown() override
    {
        // The hook is global too; it is taken out before the base fixture dismantles the objects.
        SetScriptExecutionOrderFunction(nullptr);
        GameObjectFixture::TearDown();
    }

    // A behaviour with a preassigned ID on a game object of its own, named for the awake record.
    CodeBehaviour* MakeBehaviour(const char* name, int32_t instanceID, int32_t executionOrder)
    {
        GameObject* go = MakeBareGameObject(name);
        CodeBehaviour* behaviour = Produce<CodeBehaviour>(instanceID);
        go->AddComponentInternal(behaviour);
        // Filed under the ID the object ended up with, not under the parameter, because
        // HierarchyWakesByKind passes 0 and leaves the choice of ID to Produce.
        ExecutionOrders()[behaviour->GetInstanceID()] = executionOrder;
        return behaviour;
    }
    // Hands over the recorded events and empties the record, so each expectation sees only what
    // happened since the last call.
    static std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events = Events();
        Events().clear();
        return events;
    }
};
} // namespace

TEST_F(PostLoadQueueTest, HierarchyWakesByKind)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child");
    Attach(child, root);
    MeshRenderer* renderer = Add<MeshRenderer>(child);
    CodeBehaviour* late = MakeBehaviour("Late", 0, 0);
    CodeBehaviour* early = MakeBehaviour("Early", 0, -100);
    // Building the hierarchy may leave events behind; the record starts empty for the pass.
    Events().clear();

    PostLoadQueue queue(kMemTempAlloc);
    // Added in an order unlike the awake order.
    for (Object* object : std::initializer_list<Object*>{late, root->GetTransform(), early, renderer, child,
                                                         child->GetTransform(), root})
        queue.Add(*object);
    EXPECT_EQ(queue.GetSize(), 7);
    // A transform without a father waits in bucket 7, after the game objects and components. One
    // with a father shares bucket 6 with them.
    EXPECT_EQ(PostLoadQueue::ChooseBucket(*root->GetTransform()), 7);
    EXPECT_EQ(PostLoadQueue::ChooseBucket(*child->GetTransform()), 6);
    EXPECT_EQ(PostLoadQueue::ChooseBucket(*root), 6);
    // Inside a bucket the entries keep the order of the Add calls. Of the seven objects, renderer,
    // child, the child's transform and root land here in that order, so index 0 is the renderer
    // and index 3 is root.
    ASSERT_EQ(queue.GetBucket(6).size(), 4u);
    EXPECT_EQ(queue.GetBucket(6)[0].object, renderer);
    EXPECT_EQ(queue.GetBucket(6)[3].object, root);

    // The number passed in reappears at the end of each event. Early wakes before Late although it
    // was added later, since -100 sorts before 0. The game objects and transforms leave no line in
    // the record.
    queue.RunPostLoadCalls(8, false);
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"Awake Child.MeshRenderer 8", "Awake Early.CodeBehaviour 8",
                                        "Awake Late.CodeBehaviour 8"}));

    // In instance-ID order the bucket of game objects and components is sorted.
    queue.AwakeAllInIDOrder();
    const dynamic_array<PostLoadQueue::Entry>& sorted = queue.GetBucket(6);
    // Strictly less, so a duplicated entry would fail as well as a wrong order.
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LT(sorted[i - 1].instanceID, sorted[i].instanceID);
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"Awake Child.MeshRenderer 3", "Awake Early.CodeBehaviour 3",
                                        "Awake Late.CodeBehaviour 3"}));
}

TEST_F(PostLoadQueueTest, EqualExecutionOrdersDifferBetweenThePasses)
{
    // Fixed IDs make the order by ID known in advance: 20004, 20010, 20020. First has the highest
    // ID but the lowest execution order, so the two criteria pull in opposite directions.
    CodeBehaviour* low = MakeBehaviour("Low", 20004, 0);
    CodeBehaviour* high = MakeBehaviour("High", 20010, 0);
    CodeBehaviour* first = MakeBehaviour("First", 20020, -100);
    Events().clear();

    PostLoadQueue general(kMemTempAlloc);
    general.Add(*low);
    general.Add(*high);
    general.Add(*first);
    // First leads because of its order -100. Low and High tie at 0, and High comes out before Low,
    // the reverse of both their IDs and the order they were added in.
    general.RunPostLoadCalls(3, false);
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"Awake First.CodeBehaviour 3", "Awake High.CodeBehaviour 3",
                                        "Awake Low.CodeBehaviour 3"}));

    PostLoadQueue byID(kMemTempAlloc);
    byID.Add(*high);
    byID.Add(*first);
    byID.Add(*low);
    // Here execution orders play no part: the result is plain ascending ID, which puts First with
    // 20020 last in spite of its -100. The Add order above matches neither result.
    byID.AwakeAllInIDOrder();
    EXPECT_EQ(TakeEvents(),
              (std::vector<std::string>{"Awake Low.CodeBehaviour 3", "Awake High.CodeBehaviour 3",
                                        "Awake First.CodeBehaviour 3"}));
}

TEST_F(PostLoadQueueTest, DestroyedObjectsAreSkippedAndBucketsClear)
{
    MeshRenderer* gone = Produce<MeshRenderer>();
    BoxCollider* kept = Produce<BoxCollider>();
    PostLoadQueue queue(kMemTempAlloc);
    queue.Add(*gone);
    queue.Add(*kept);
    // Deleted after Add, so the queue was given an entry for an object that no longer exists when
    // the passes run. Both passes must step over it and still reach the collider.
    DeleteObject(gone);
    Events().clear();
    queue.RunPostLoadCalls(8, false);
    // A component without a game object is recorded with its class name in both halves of the
    // event.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake BoxCollider.BoxCollider 8"}));
    queue.AwakeAllInIDOrder();
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake BoxCollider.BoxCollider 3"}));

    // Both objects were in bucket 6, so clearing that one bucket empties the whole queue.
    queue.ClearBucket(6);
    EXPECT_EQ(queue.GetSize(), 0);
    queue.Add(*kept);
    // -1 and kBucketCount are the nearest indices outside the valid range. Both calls are ignored,
    // and the entry just added stays.
    queue.ClearBucket(-1);
    queue.ClearBucket(PostLoadQueue::kBucketCount);
    EXPECT_EQ(queue.GetSize(), 1);
    queue.Clear();
    EXPECT_EQ(queue.GetSize(), 0);
    // A bucket index past the end wakes nothing and leaves no event.
    queue.AwakeBucketInIDOrder(99, 3);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(PostLoadQueueTest, RegisterObjectsPutsPreassignedObjectsIntoTheMap)
{
    // Created with this flag, the object gets its ID but is not entered in the map from IDs to
    // pointers, as the null lookup below shows.
    Object* made = ProduceObject(ClassID::MeshFilter, 30002, kMemBaseObject, kCreateObjectFromNonMainThread);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Object::IDToPointer(30002), nullptr);
    PostLoadQueue queue(kMemTempAlloc);
    queue.Add(*made);
    // Enters the queued objects under their preassigned IDs. It comes before the awake call, so
    // that by then the object can be found by its ID.
    queue.RegisterObjects();
    EXPECT_EQ(Object::IDToPointer(30002), made);
    // The second argument is the number the event ends with, as in the passes over the whole
    // queue.
    queue.AwakeBucketInIDOrder(PostLoadQueue::ChooseBucket(*made), 3);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"Awake MeshFilter.MeshFilter 3"}));
}

namespace
{
// Classes the engine does not have yet but whose IDs keep their place in the awake order.
using Class50 = StandIn<50, RecordingComponentBase, false>;
using Class53 = StandIn<53, RecordingComponentBase, false>;
using Class54 = StandIn<54, RecordingComponentBase, false>;
using DerivedFrom53 = StandIn<57, RecordingComponentBase, false>;
using Class95 = StandIn<95, RecordingComponentBase, false>;
using Class156 = StandIn<156, RecordingComponentBase, false>;
using Class223 = StandIn<223, RecordingComponentBase, false>;
using RectTransform = ObjectTests::TestClass<ClassID::RectTransform, Transform, false>;
using Manager = ObjectTests::TestClass<ObjectTests::kFieldlessGlobalManagerClassID, GlobalGameManager, false>;
using Asset = ObjectTests::TestClass<ClassID::TextAsset, NamedObject, false>;

// Extends the queue fixture with classes for the buckets that the ordinary test classes do not
// reach. They come in through the virtual registration hook, so the inherited SetUp needs no
// change.
class PostLoadQueueBucketTest : public PostLoadQueueTest
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        // One callback, hung on Class50, registers the whole set; the other classes in the table
        // need none of their own.
        RegisterClassCallbacks(Class50::kClassID, &RegisterBucketClasses, nullptr, nullptr, nullptr);
    }
    static void RegisterBucketClasses()
    {
        // Manager names this class as its base in the table below, so it has to be registered
        // first.
        GlobalGameManager::RegisterClass();
        // Another test class may already have brought NamedObject in; the lookup avoids
        // registering it a second time.
        if (GetClassRTTI(NamedObject::kClassID) == nullptr)
            NamedObject::RegisterClass();
        // A base goes before the class that derives from it: Class53 comes ahead of DerivedFrom53,
        // which refers to it by class ID.
        const ObjectTests::TestClassInfo classes[] = {
            ObjectTests::Info<Class50>(ClassID::Component, "Class50", false),
            ObjectTests::Info<Class53>(ClassID::Component, "Class53", false),
            ObjectTests::Info<Class54>(ClassID::Component, "Class54", false),
            ObjectTests::Info<DerivedFrom53>(Class53::kClassID, "DerivedFrom53", false),
            ObjectTests::Info<Class95>(ClassID::Component, "Class95", false),
            ObjectTests::Info<Class156>(ClassID::Component, "Class156", false),
            ObjectTests::Info<Class223>(ClassID::Component, "Class223", false),
            ObjectTests::Info<RectTransform>(ClassID::Transform, "RectTransform", false),
            ObjectTests::Info<Manager>(ClassID::GlobalGameManager, "Manager", false),
            ObjectTests::Info<Asset>(NamedObject::kClassID, "TextAsset", false),
        };
        for (const ObjectTests::TestClassInfo& info : classes)
            RegisterClassRTTI(info.classID, info.baseClassID, info.name, info.size, info.factory,
                              info.isAbstract);
    }
};
} // namespace

TEST_F(PostLoadQueueBucketTest, EveryKindHasItsBucket)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child");
    Attach(child, root);
    struct Case
    {
        Object* object;
        int32_t bucket;
    };
    // The expected bucket for each kind. Derivation counts: DerivedFrom53 has ID 57 but waits in 5
    // with its base. The more specific kind wins: RectTransform goes to 3 although it is a
    // Transform. Classes 50 and 54 share bucket 4, and the two transforms differ only in having a
    // father or not.
    const Case cases[] = {
        {Produce<Manager>(), 0},       {Produce<Asset>(), 1},         {Produce<Class223>(), 2},
        {Produce<RectTransform>(), 3}, {Produce<Class50>(), 4},       {Produce<Class54>(), 4},
        {Produce<Class53>(), 5},       {Produce<DerivedFrom53>(), 5}, {root, 6},
        {child->GetTransform(), 6},    {Produce<MeshRenderer>(), 6},  {root->GetTransform(), 7},
        {Produce<Class95>(), 8},       {Produce<Class156>(), 9},      {Produce<CodeBehaviour>(), 10},
    };
    PostLoadQueue queue(kMemTempAlloc);
    for (const Case& test : cases)
    {
        // Stops before the dereference below if a class could not be produced.
        ASSERT_NE(test.object, nullptr);
        // All rows fail on the same source line; the class name in the trace tells which one it
        // was.
        SCOPED_TRACE(test.object->GetClassName());
        EXPECT_EQ(PostLoadQueue::ChooseBucket(*test.object), test.bucket);
        queue.Add(*test.object);
    }
    // Checks where Add really put the objects, not only what ChooseBucket says. Bucket 6 should
    // hold three, 4 and 5 two each, and the other buckets one each.
    for (int32_t bucket = 0; bucket < PostLoadQueue::kBucketCount; ++bucket)
    {
        size_t expected = 0;
        for (const Case& test : cases)
            expected += test.bucket == bucket ? 1 : 0;
        EXPECT_EQ(queue.GetBucket(bucket).size(), expected) << "bucket " << bucket;
    }
}

TEST_F(PostLoadQueueTest, ReserveMakesRoomOnlyInTheBucketsTheObjectsGoTo)
{
    GameObject* root = MakeGameObject("Root");
    CodeBehaviour* first = MakeBehaviour("First", 0, 0);
    CodeBehaviour* second = MakeBehaviour("Second", 0, 0);
    // The null entry is counted in the 5 passed to Reserve; it must be skipped without taking up
    // room.
    Object* objects[] = {root, root->GetTransform(), first, second, nullptr};
    // Works out to 1 in bucket 6 for the game object, 1 in bucket 7 for its transform, 2 in bucket
    // 10 for the behaviours and 0 elsewhere.
    size_t expected[PostLoadQueue::kBucketCount] = {};
    for (Object* object : objects)
    {
        if (object != nullptr)
            ++expected[PostLoadQueue::ChooseBucket(*object)];
    }

    PostLoadQueue queue(kMemTempAlloc);
    queue.Reserve(objects, 5);
    // The capacity must match exactly. A bucket that none of the objects go to stays at 0, so no
    // memory is taken for it.
    for (int32_t bucket = 0; bucket < PostLoadQueue::kBucketCount; ++bucket)
        EXPECT_EQ(queue.GetBucket(bucket).capacity(), expected[bucket]) << "bucket " << bucket;
    // Reserve only makes room; the objects themselves still have to be added.
    EXPECT_EQ(queue.GetSize(), 0);
}
} // namespace GameObjectTests
