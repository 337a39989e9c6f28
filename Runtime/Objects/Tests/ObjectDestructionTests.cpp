/*
 * Tests DestroyObjectChecked: what it deletes at once, what it refuses with a console message, and
 * what state a refusal leaves behind. Most tests build a small hierarchy, note instance IDs,
 * destroy something and then look the IDs up again, because the pointers are no longer usable by
 * then. The fixtures build on each other: the base one resets the global destruction switches, one
 * adds RectTransform, and one adds a DelayedCallManager so that DestroyObjectDelayed has a queue
 * to wait in.
 */
#include <gtest/gtest.h>
#include <string>

#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Objects/Transform/RectTransform.h"
#include "Tests/Support/LogCapture.h"

namespace GameObjectTests
{
namespace
{
// Matched as a part of the logged line, so text around it does not matter.
const char* const kMultipleTimes = "Destroying object multiple times. Don't use DestroyImmediate on the same "
                                   "object in OnDisable or OnDestroy.";

class ObjectDestructionTest : public GameObjectFixture
{
protected:
    void TearDown() override
    {
        // Both settings are global and would carry over into the next test. Resetting them here
        // also covers a test that stops early on a failed ASSERT, as TearDown still runs then.
        SetDestroyImmediateForbidden(false);
        SetScriptDestructionStartedQuery(nullptr);
        GameObjectFixture::TearDown();
    }
};

TEST_F(ObjectDestructionTest, DestroyingInsideADeepChainRecomputesEachActivationOnce)
{
    // 20,000 levels: refreshing every descendant's whole subtree would visit about 200 million.
    constexpr int32_t kDepth = 20000;
    GameObject* root = MakeGameObject("Root");
    GameObject* parent = root;
    GameObject* first = nullptr;
    // The parent moves down one level per step and ends as the deepest link, while first stays on
    // the top link, the one destroyed below.
    for (int32_t i = 0; i < kDepth; ++i)
    {
        GameObject* link = MakeGameObject("Link");
        Attach(link, parent);
        parent = link;
        if (first == nullptr)
            first = link;
    }
    const int32_t firstID = first->GetInstanceID();
    const int32_t lastID = parent->GetInstanceID();
    // The chain has to be active at the start, or there would be no deactivation walk to count.
    ASSERT_TRUE(parent->IsActiveInHierarchy());
    Events().clear();
    // The counter keeps running, so only the difference is judged. With 20,000 links the limit is
    // 2 * 20,000 + 2 = 40,002 visits, which leaves room for two passes over the chain but not for
    // a pass per link.
    const uint64_t before = GameObject::GetActivationVisitCount();
    DestroyObjectChecked(first, false);
    // The deactivation walk and one refresh after the parent change, each over the subtree.
    EXPECT_LE(GameObject::GetActivationVisitCount() - before, 2u * (uint64_t)kDepth + 2u);
    EXPECT_EQ(Object::IDToPointer(firstID), nullptr);
    EXPECT_EQ(Object::IDToPointer(lastID), nullptr);
    EXPECT_EQ(root->GetTransform()->GetChildrenCount(), 0);
}

TEST_F(ObjectDestructionTest, NullDoesNothing)
{
    LogCapture log;
    DestroyObjectChecked(nullptr, false);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ObjectDestructionTest, ComponentAloneIsDeletedAtOnceOnTheMainThread)
{
    // With the batch delete thread not running, the object must be gone by the time the call
    // returns, which is why its ID can be checked right after.
    ASSERT_FALSE(IsBatchDeleteThreadRunning());
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    const int32_t filterID = filter->GetInstanceID();
    Events().clear();

    DestroyObjectChecked(filter, false);
    EXPECT_EQ(Object::IDToPointer(filterID), nullptr);
    EXPECT_EQ(ClassNames(go), (std::vector<std::string>{"Transform"}));
    // The event ends in 1 when a component is destroyed by itself. When its game object is
    // destroyed, as in GameObjectTakesItsHierarchyWithItAndLeavesItsParent, it ends in 2.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Deactivate Ship.MeshFilter 1"}));
}

TEST_F(ObjectDestructionTest, InactiveComponentIsNotDeactivated)
{
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    // Deactivating comes before the events are cleared, so whatever it records does not count and
    // the list shows the destruction alone.
    go->Deactivate(Component::kDeactivateActivityChanged);
    Events().clear();
    const int32_t filterID = filter->GetInstanceID();
    DestroyObjectChecked(filter, false);
    EXPECT_EQ(Object::IDToPointer(filterID), nullptr);
    EXPECT_TRUE(Events().empty());
}

// Skipping the dependency check does not let a game object's transform go: its father and
// children would be left pointing at freed memory.
TEST_F(ObjectDestructionTest, TransformIsRefusedWithOrWithoutTheDependencyCheck)
{
    for (bool skip : {false, true})
    {
        SCOPED_TRACE(skip);
        GameObject* parent = MakeGameObject("Parent");
        GameObject* go = MakeGameObject("Ship");
        GameObject* child = MakeGameObject("Child");
        Attach(go, parent);
        Attach(child, go);
        Transform* transform = go->GetTransform();
        LogCapture log;
        DestroyObjectChecked(transform, skip);
        EXPECT_TRUE(log.Contains("Can't destroy Transform component of 'Ship'.")) << log.Text();
        // A refusal has to leave the links whole in both directions: the game object still finds
        // its transform, the parent still lists it, and the child still points up to it.
        EXPECT_EQ(go->GetTransform(), transform);
        EXPECT_EQ(Object::IDToPointer(transform->GetInstanceID()), transform);
        EXPECT_EQ(parent->GetTransform()->GetChild(0), transform);
        EXPECT_EQ(child->GetTransform()->GetParent(), transform);
    }
}

// A transform without a game object is deleted, but unlinked first.
TEST_F(ObjectDestructionTest, ALinkedTransformWithoutAGameObjectIsUnlinkedBeforeItGoes)
{
    GameObject* parent = MakeGameObject("Parent");
    GameObject* child = MakeGameObject("Child");
    Transform* loose =
        static_cast<Transform*>(ProduceObject(ClassID::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(loose, nullptr);
    // The links are made by hand, since Attach works on game objects and this transform has none.
    // Each link needs both halves, the parent pointer and the entry in the parent's child list.
    loose->SetParentInternal(parent->GetTransform());
    parent->GetTransform()->GetChildrenInternal().push_back(loose);
    child->GetTransform()->SetParentInternal(loose);
    loose->GetChildrenInternal().push_back(child->GetTransform());
    const int32_t looseID = loose->GetInstanceID();

    DestroyObjectChecked(loose, true);
    EXPECT_EQ(Object::IDToPointer(looseID), nullptr);
    EXPECT_EQ(parent->GetTransform()->GetChildrenCount(), 0);
    // The child outlives its parent here and ends up without one, instead of being deleted along
    // with it.
    EXPECT_EQ(child->GetTransform()->GetParent(), nullptr);
}

TEST_F(ObjectDestructionTest, ImmediateDestructionIsRefusedWhileForbidden)
{
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    // The switch blocks components and game objects alike, but each has its own message, so both
    // are tried.
    SetDestroyImmediateForbidden(true);
    LogCapture log;
    DestroyObjectChecked(filter, false);
    EXPECT_TRUE(
        log.Contains("Destroying components immediately is not permitted during physics trigger/contact, "
                     "animation event callbacks or OnValidate. You must use Destroy instead."));
    DestroyObjectChecked(go, false);
    EXPECT_TRUE(
        log.Contains("Destroying GameObjects immediately is not permitted during physics trigger/contact, "
                     "animation event callbacks or OnValidate. You must use Destroy instead."));
    // Two components means the Transform and the MeshFilter are both still there. The game object
    // must not be marked as being destroyed either, or the later attempt would be refused as a
    // repeat.
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_FALSE(go->IsDestroying());

    SetDestroyImmediateForbidden(false);
    const int32_t goID = go->GetInstanceID();
    DestroyObjectChecked(go, false);
    EXPECT_EQ(Object::IDToPointer(goID), nullptr);
}

TEST_F(ObjectDestructionTest, DestroyingWhileBeingDestroyedIsRefused)
{
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    // This starts the destruction without deleting anything, so the game object and its component
    // can still be passed in and must both be refused.
    go->WillDestroyGameObject();
    LogCapture log;
    DestroyObjectChecked(filter, false);
    DestroyObjectChecked(go, false);
    int32_t matches = 0;
    // Lines are counted rather than searched once, because each of the two refused calls has to
    // log its own message: one for the component and one for the game object.
    for (const CapturedConsoleLine& line : log.Lines())
        matches += line.text.find(kMultipleTimes) != std::string::npos ? 1 : 0;
    EXPECT_EQ(matches, 2);
    EXPECT_EQ(go->GetComponentCount(), 2);
}

// Ignores its argument and says yes for whatever it is asked. That lets the test tell a component
// that was asked, and so refused, from one that was not.
bool AlwaysStarted(const Component*)
{
    return true;
}

TEST_F(ObjectDestructionTest, AScriptWhoseDestructionStartedIsRefused)
{
    GameObject* go = MakeGameObject("Ship");
    CodeBehaviour* script = Add<CodeBehaviour>(go);
    MeshFilter* filter = Add<MeshFilter>(go);
    SetScriptDestructionStartedQuery(&AlwaysStarted);
    LogCapture log;
    DestroyObjectChecked(script, false);
    EXPECT_TRUE(log.Contains(kMultipleTimes));
    // Transform, CodeBehaviour and MeshFilter: the refused script is still attached.
    EXPECT_EQ(go->GetComponentCount(), 3);
    // Only script components are asked.
    const int32_t filterID = filter->GetInstanceID();
    DestroyObjectChecked(filter, false);
    EXPECT_EQ(Object::IDToPointer(filterID), nullptr);
    SetScriptDestructionStartedQuery(nullptr);
}

// The outer call deactivates the component, and the hook deletes it during that step. The outer
// call must then notice that its target is gone and stop without logging a removal failure.
TEST_F(ObjectDestructionTest, ComponentDestroyedFromItsOwnDeactivateEndsTheOuterDestructionSilently)
{
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    const int32_t filterID = filter->GetInstanceID();
    DeactivateHook() = [go](Component& component)
    {
        DeactivateHook() = nullptr;
        // The component leaves the game object's list before it is deleted, so the list never
        // holds a pointer to freed memory.
        go->RemoveComponentAtIndex(go->GetComponentIndex(&component));
        DeleteObject(&component);
    };
    LogCapture log;
    DestroyObjectChecked(filter, false);
    EXPECT_EQ(Object::IDToPointer(filterID), nullptr);
    EXPECT_FALSE(log.Contains("Component Removing internal failure"));
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(ObjectDestructionTest, GameObjectTakesItsHierarchyWithItAndLeavesItsParent)
{
    GameObject* parent = MakeGameObject("Parent");
    GameObject* go = MakeGameObject("Ship");
    GameObject* child = MakeGameObject("Gun");
    Attach(go, parent);
    Attach(child, go);
    MeshFilter* filter = Add<MeshFilter>(child);
    // The IDs cover the object itself, its child, and the child's component and transform, so a
    // part of the subtree left alive would show up.
    const int32_t ids[] = {go->GetInstanceID(), child->GetInstanceID(), filter->GetInstanceID(),
                           child->GetTransform()->GetInstanceID()};
    Events().clear();

    DestroyObjectChecked(go, false);
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    EXPECT_EQ(parent->GetTransform()->GetChildrenCount(), 0);
    // One event is expected although transforms are destroyed too: only the MeshFilter reports its
    // deactivation.
    EXPECT_EQ(Events(), (std::vector<std::string>{"Deactivate Gun.MeshFilter 2"}));
}

TEST_F(ObjectDestructionTest, PlainObjectIsDeletedAtOnce)
{
    GameObject* go = MakeBareGameObject("Bare");
    // Produced directly and never added to a game object, so there is no owner to remove it from.
    MeshFilter* filter =
        static_cast<MeshFilter*>(ProduceObject(ClassID::MeshFilter, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(filter, nullptr);
    const int32_t ids[] = {go->GetInstanceID(), filter->GetInstanceID()};
    DestroyObjectChecked(filter, false);
    DestroyObjectChecked(go, true);
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
}
// Adds the RectTransform class to what the base fixture registers, so that a game object can be
// created with one by name.
class RectTransformDestructionTest : public ObjectDestructionTest
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::RectTransform, &RectTransform::RegisterClass, nullptr, nullptr,
                               nullptr);
    }
};

TEST_F(RectTransformDestructionTest, RectTransformIsAlwaysRefused)
{
    GameObject* go = CreateGameObjectWithComponents("Panel", "RectTransform", nullptr);
    ASSERT_NE(go, nullptr);
    Component* rect = go->GetTransformComponent();
    ASSERT_NE(rect, nullptr);
    ASSERT_TRUE(rect->IsDerivedFromClassID(ClassID::RectTransform));
    // The refusal does not depend on the dependency check: skipping it gives the same message and
    // leaves the component in place.
    for (bool skip : {false, true})
    {
        LogCapture log;
        DestroyObjectChecked(rect, skip);
        EXPECT_TRUE(
            log.Contains("Can't destroy RectTransform component of 'Panel'. If you want to destroy the game "
                         "object, please call 'Destroy' on the game object instead. Destroying the "
                         "RectTransform component is not allowed."))
            << skip;
        EXPECT_EQ(go->GetTransformComponent(), rect);
    }
}

// Provides a DelayedCallManager in the manager context, which the delayed tests drive by hand
// through Update.
class DelayedDestructionTest : public ObjectDestructionTest
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        // The manager's base classes are registered along with it, from GameManager downwards.
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::DelayedCallManager, &DelayedCallManager::RegisterClass, nullptr,
                               nullptr, nullptr);
    }
    void SetUp() override
    {
        ObjectDestructionTest::SetUp();
        // The context has to exist before a manager can be placed in it, and the classes must be
        // set up by the base SetUp before ProduceObject can create one.
        InitializeManagerContext();
        m_Manager = static_cast<DelayedCallManager*>(
            ProduceObject(ClassID::DelayedCallManager, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(m_Manager, nullptr);
        SetManagerInContext(kManagerDelayedCallManager, m_Manager);
    }
    void TearDown() override
    {
        // Waiting calls are dropped before the base teardown starts, and the manager context is
        // cleaned up only after it.
        m_Manager->ClearAll();
        ObjectDestructionTest::TearDown();
        CleanupManagerContext();
    }
    DelayedCallManager* m_Manager = nullptr;
};

TEST_F(DelayedDestructionTest, TheDelayedPathSucceedsAfterAForbiddenCallback)
{
    GameObject* go = MakeGameObject("Ship");
    const int32_t goID = go->GetInstanceID();
    SetDestroyImmediateForbidden(true);
    {
        LogCapture log;
        DestroyObjectChecked(go, false);
        EXPECT_TRUE(log.Contains("Destroying GameObjects immediately is not permitted"));
    }
    // Queuing is allowed even while immediate destruction is forbidden. A delay of zero still does
    // not destroy on the spot: the call waits in the queue, hence the count of 1, until Update
    // runs.
    DestroyObjectDelayed(go, 0.0f);
    EXPECT_EQ(m_Manager->GetCallCount(), 1u);
    SetDestroyImmediateForbidden(false);

    m_Manager->Update(DelayedCallFrame);
    EXPECT_EQ(Object::IDToPointer(goID), nullptr);
}

// The delayed call is still queued when the object is destroyed directly. Update must cope with
// the missing object and log nothing.
TEST_F(DelayedDestructionTest, NothingHappensWhenTheObjectIsGoneFirst)
{
    GameObject* go = MakeGameObject("Ship");
    DestroyObjectDelayed(go, 0.0f);
    DestroyObjectChecked(go, false);
    LogCapture log;
    m_Manager->Update(DelayedCallFrame);
    EXPECT_TRUE(log.Lines().empty());
}
} // namespace
} // namespace GameObjectTests
