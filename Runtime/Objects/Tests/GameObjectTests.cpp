// GameObject and Component: the component list, activation and its callback order, the active
// lists, message interest and dispatch, and the services built on them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Objects/GameObject/ActiveGameObjectLists.h"
#include "Runtime/Objects/GameObject/FindMainCamera.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/GameObject/HierarchyPath.h"
#include "Runtime/Objects/GameObject/ObjectDisplayString.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Tests/Support/LogCapture.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace GameObjectTests
{

namespace
{
using Strings = std::vector<std::string>;

// One handler call. The class name is copied into a string, so the record stays readable after a
// hook has destroyed the component it came from.
struct Delivery
{
    std::string receiver;
    int32_t value;
};
// Handlers are plain functions without a captured context, so what they record goes into globals;
// SetUp empties this one so that no test sees another's deliveries.
std::vector<Delivery> gDeliveries;
// Run by the OnLayersChanged handler once per delivery, when set.
std::function<void(Component&)> gOnDelivery;

// The message value is read as an int32_t, so a sender has to pass kMessageParameterInt data for
// the recorded value to mean anything.
void RecordLayersChanged(Object* receiver, int32_t, MessageData& data)
{
    Component& component = *static_cast<Component*>(receiver);
    gDeliveries.push_back({component.GetClassName(), data.GetData<int32_t>()});
    // The hook runs last, after the record is stored, because it may destroy the component;
    // nothing here may touch the component once the hook returns.
    if (gOnDelivery)
        gOnDelivery(component);
}

// The pointers are compared for identity and not followed, so an entry may outlive its component.
std::vector<Component*> gAdded;
std::vector<Component*> gRemoved;
// The receiver is the listening BoxCollider, while the message data carries the component that was
// added; the test is interested in the latter.
void RecordDidAdd(Object*, int32_t, MessageData& data)
{
    gAdded.push_back(data.GetData<Component*>());
}
void RecordDidRemove(Object*, int32_t, MessageData& data)
{
    gRemoved.push_back(data.GetData<Component*>());
}

// OnTransformChanged listened to by MeshFilter: Transforms then ask for the mask bit 8. Runs the hook
// below, when set.
std::function<void(Component&)> gOnTransformChanged;
void IgnoreTransformChanged(Object* receiver, int32_t, MessageData&)
{
    if (gOnTransformChanged)
        gOnTransformChanged(*static_cast<Component*>(receiver));
}

// Ties the globals above to one test at a time: the handlers are registered here, write to the
// globals, and SetUp and TearDown clear them around each test.
class GameObjectTest : public GameObjectFixture
{
protected:
    void SetUp() override
    {
        // The records are emptied before the base set-up runs, so anything sent during it would
        // already count for the new test.
        gDeliveries.clear();
        gOnDelivery = nullptr;
        gAdded.clear();
        gRemoved.clear();
        GameObjectFixture::SetUp();
    }
    void TearDown() override
    {
        // Both hooks go before the base tear-down. Their lambdas may hold pointers or references
        // to locals of a test that has ended, and a message sent while objects are torn down would
        // otherwise run them.
        gOnDelivery = nullptr;
        gOnTransformChanged = nullptr;
        GameObjectFixture::TearDown();
    }
    // Tests depend on which classes have a row here: MeshRenderer and Camera take
    // kOnLayersChanged, BoxCollider hears of added and removed components, and MeshFilter takes
    // kOnTransformChanged. A new row can change the counts and message masks that tests expect.
    void RegisterHandlers() override
    {
        // Registered on the abstract base: MeshRenderer receives it through Renderer's row.
        RegisterMessageHandler(ClassID::Renderer, kOnLayersChanged, &RecordLayersChanged, 0);
        RegisterMessageHandler(ClassID::Camera, kOnLayersChanged, &RecordLayersChanged, 0);
        // The parameter type is ClassID::Component because the data is a component pointer, which
        // is how RecordDidAdd and RecordDidRemove read it.
        RegisterMessageHandler(ClassID::BoxCollider, kOnDidAddComponent, &RecordDidAdd, ClassID::Component);
        RegisterMessageHandler(ClassID::BoxCollider, kOnDidRemoveComponent, &RecordDidRemove,
                               ClassID::Component);
        RegisterMessageHandler(ClassID::MeshFilter, kOnTransformChanged, &IgnoreTransformChanged,
                               kMessageParameterInt);
    }

    // Builds a GameObject with its own active flag off, no hide flags and a Transform. The
    // component names are a variable list that ends at nullptr.
    static GameObject* MakeInactive(const char* name)
    {
        return CreateGameObjectWithComponentsEx(name, false, 0, "Transform", nullptr);
    }

    // Returns the names in list order, so a test can check both membership and the order of
    // linking. An empty list gives an empty vector.
    static Strings ActiveListNames(int32_t list)
    {
        Strings names;
        ForEachActiveGameObject(list,
                                [&names](GameObject& go)
                                {
                                    names.push_back(go.GetName());
                                    // Returning true keeps the walk going to the next GameObject.
                                    return true;
                                });
        return names;
    }
};

// ---------------------------------------------------------------------------------------------
// Component list and queries

TEST_F(GameObjectTest, QueriesScanTheListInOrder)
{
    // MakeGameObject supplies the Transform at index 0, so the components added here take indices
    // 1, 2 and 3.
    GameObject* go = MakeGameObject("Ship");
    MeshRenderer* renderer = Add<MeshRenderer>(go);
    BoxCollider* first = Add<BoxCollider>(go);
    BoxCollider* second = Add<BoxCollider>(go);

    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "MeshRenderer", "BoxCollider", "BoxCollider"}));
    EXPECT_EQ(go->FindComponentByExactClassID(ClassID::BoxCollider), first);
    // Collider is a base class and no component has exactly that class, so the exact search finds
    // nothing where FindComponentOfType accepts the derived BoxCollider.
    EXPECT_EQ(go->FindComponentByExactClassID(ClassID::Collider), nullptr);
    EXPECT_EQ(go->FindComponentOfType(ClassID::Collider), first);
    EXPECT_EQ(go->FindComponentOfType(ClassID::Renderer), renderer);
    EXPECT_EQ(go->CountComponentsDerivedFrom(ClassID::Collider), 2);
    // The Transform counts too: one Transform, one MeshRenderer and two BoxColliders make 4.
    EXPECT_EQ(go->CountComponentsDerivedFrom(ClassID::Component), 4);
    EXPECT_EQ(go->GetComponentIndex(second), 3);
    EXPECT_EQ(go->GetTransform(), go->GetComponentAtIndex(0));
    EXPECT_EQ(go->QueryComponent<MeshRenderer>(), renderer);

    // A bare GameObject has no Transform, so each query has to cope with an empty component list.
    GameObject* bare = MakeBareGameObject("Empty");
    EXPECT_EQ(bare->GetComponentCount(), 0);
    EXPECT_EQ(bare->FindComponentOfType(ClassID::Component), nullptr);
    EXPECT_EQ(bare->GetTransform(), nullptr);
    EXPECT_EQ(bare->CountComponentsDerivedFrom(ClassID::Component), 0);
    // This component belongs to the other GameObject, and the index of a component that is not in
    // the list is -1.
    EXPECT_EQ(bare->GetComponentIndex(first), -1);
}

TEST_F(GameObjectTest, FindComponentInParentsWalksUpTheTransforms)
{
    // Root holds the Camera, Middle the MeshFilter and Leaf neither, so the searches from Leaf
    // have to climb two levels and one level.
    GameObject* root = MakeGameObject("Root");
    GameObject* middle = MakeGameObject("Middle");
    GameObject* leaf = MakeGameObject("Leaf");
    Attach(middle, root);
    Attach(leaf, middle);
    Camera* camera = Add<Camera>(root);
    MeshFilter* filter = Add<MeshFilter>(middle);

    EXPECT_EQ(leaf->FindComponentInParents(ClassID::Camera), camera);
    EXPECT_EQ(leaf->FindComponentInParents(ClassID::MeshFilter), filter);
    // The search goes up and not down: the MeshFilter sits on a child of Root and is not found
    // from there.
    EXPECT_EQ(root->FindComponentInParents(ClassID::MeshFilter), nullptr);
    // Exact class only.
    EXPECT_EQ(leaf->FindComponentInParents(ClassID::Behaviour), nullptr);
}

TEST_F(GameObjectTest, AttachingPassesHideFlagsAwakesAndAnnounces)
{
    GameObject* go = MakeGameObject("Ship");
    BoxCollider* listener = Add<BoxCollider>(go);
    // Setting the flags on the GameObject hands them on to components that are already attached;
    // the filter attached further down has to pick them up on joining.
    go->SetHideFlags(kHideFlagsEngineInternal);
    EXPECT_EQ(listener->GetHideFlags(), kHideFlagsEngineInternal);

    // Creating the listener may have left records of its own, so both are cleared to leave what
    // the next attachment causes.
    Events().clear();
    gAdded.clear();
    MeshFilter* filter =
        static_cast<MeshFilter*>(ProduceObject(ClassID::MeshFilter, 0, kMemBaseObject, kCreateObjectDefault));
    // Called directly instead of through the Add helper, so the effects checked below come from
    // the attachment itself.
    go->AddComponentInternal(filter);
    EXPECT_EQ(filter->GetGameObject(), go);
    EXPECT_EQ(filter->GetHideFlags(), kHideFlagsEngineInternal);
    // The number is the awake mode, 8 here because the GameObject is active; the inactive one
    // further down gives 0.
    EXPECT_EQ(Events(), (Strings{"Awake Ship.MeshFilter 8"}));
    // Recorded by the BoxCollider, which was attached first and hears of each component that joins
    // its GameObject.
    EXPECT_EQ(gAdded, (std::vector<Component*>{filter}));
    // MeshFilter listens to OnTransformChanged, so the Transform now asks for bit 8.
    EXPECT_EQ(go->GetSupportedMessageMask(), Transform::kSupportsTransformChanged);
    EXPECT_TRUE(go->GetTransform()->HasChangeListener());

    // An inactive GameObject awakes with mode 0.
    GameObject* inactive = MakeInactive("Off");
    // Creating the GameObject is not what is tested, so its events are dropped first.
    Events().clear();
    inactive->AddComponentInternal(Produce<MeshFilter>());
    EXPECT_EQ(Events(), (Strings{"Awake Off.MeshFilter 0"}));
}

TEST_F(GameObjectTest, RemovingAnEntryDetachesAndAnnounces)
{
    // Transform, BoxCollider and MeshFilter: the collider is there to hear of the removal, and the
    // filter is what gives the mask its bit.
    GameObject* go = MakeGameObject("Ship");
    Add<BoxCollider>(go);
    MeshFilter* filter = Add<MeshFilter>(go);
    gRemoved.clear();

    go->RemoveComponentAtIndex(go->GetComponentIndex(filter));
    // Removal detaches the component without deleting it. The caller owns it from then on, which
    // is why the test deletes the filter itself below.
    EXPECT_EQ(filter->GetGameObject(), nullptr);
    EXPECT_EQ(gRemoved, (std::vector<Component*>{filter}));
    EXPECT_EQ(ClassNames(go), (Strings{"Transform", "BoxCollider"}));
    // The filter was the one listener to OnTransformChanged, so the mask has to be worked out
    // again on removal and falls back to 0.
    EXPECT_EQ(go->GetSupportedMessageMask(), 0);
    DeleteObject(filter);

    LogCapture log;
    // Two components are left, so index 7 is past the end: the call logs an error and leaves the
    // list as it was.
    go->RemoveComponentAtIndex(7);
    EXPECT_TRUE(log.Contains("Component index 7 is out of range"));
    EXPECT_EQ(go->GetComponentCount(), 2);
}

TEST_F(GameObjectTest, ComponentNamesFollowTheGameObject)
{
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    // An attached component answers with its GameObject's name, and setting the name through the
    // component renames the GameObject.
    EXPECT_STREQ(filter->GetName(), "Ship");
    filter->SetName("Hull");
    EXPECT_STREQ(go->GetName(), "Hull");

    // Without a GameObject there is no name to share: the component answers with its class name,
    // and SetName has no effect.
    MeshFilter* detached = Produce<MeshFilter>();
    EXPECT_STREQ(detached->GetName(), "MeshFilter");
    detached->SetName("Ignored");
    EXPECT_STREQ(detached->GetName(), "MeshFilter");
    // A detached component's messages go nowhere.
    detached->SendMessage(kOnLayersChanged, 1, kMessageParameterInt);
    EXPECT_TRUE(gDeliveries.empty());
}

TEST_F(GameObjectTest, ResetCopyAndLayerRange)
{
    GameObject* go = MakeGameObject("Ship");
    // Layer 31 is the highest that is accepted. The mask has one bit per layer, so 1 shifted left
    // by 31 gives 0x80000000, which needs an unsigned type.
    EXPECT_TRUE(go->SetLayer(31));
    go->SetTag(3);
    EXPECT_EQ(go->GetLayerMask(), 0x80000000u);

    GameObject* copy = MakeBareGameObject("Copy");
    // Layer, tag and name all come across, so the copy loses the name it was made with.
    copy->CopySettingsFrom(*go);
    EXPECT_EQ(copy->GetLayer(), 31u);
    EXPECT_EQ(copy->GetTag(), 3);
    EXPECT_STREQ(copy->GetName(), "Ship");
    EXPECT_TRUE(copy->IsSelfActive());

    LogCapture log;
    // A layer out of range is refused as a whole: the call returns false, logs, and keeps the
    // earlier layer 31 instead of clamping to it.
    EXPECT_FALSE(go->SetLayer(32));
    EXPECT_TRUE(log.Contains("Layer 32 of game object 'Ship' is out of range"));
    EXPECT_EQ(go->GetLayer(), 31u);

    // Reset puts layer and tag back to 0 but leaves the name alone.
    go->Reset();
    EXPECT_EQ(go->GetLayer(), 0u);
    EXPECT_EQ(go->GetTag(), 0);
    EXPECT_STREQ(go->GetName(), "Ship");
}

// ---------------------------------------------------------------------------------------------
// Activation

TEST_F(GameObjectTest, ActivatingAParentActivatesItsChildrenAndAwakesAfterwards)
{
    // Both start inactive, so activating the child first sets its own flag without making it
    // active in the hierarchy. Activating the parent then has to bring the child along.
    GameObject* parent = MakeInactive("Parent");
    GameObject* child = MakeInactive("Child");
    Attach(child, parent);
    Add<MeshFilter>(parent);
    Add<MeshFilter>(child);
    child->Activate();
    // Own flag set, but the parent is inactive.
    EXPECT_TRUE(child->IsSelfActive());
    EXPECT_FALSE(child->IsActiveInHierarchy());

    // Adding the filters to inactive GameObjects has already recorded awakes with mode 0, which
    // must not mix with those of the activation.
    Events().clear();
    gOnDelivery = nullptr;
    parent->Activate();
    EXPECT_TRUE(parent->IsActiveInHierarchy());
    EXPECT_TRUE(child->IsActiveInHierarchy());
    // Nothing is awoken during the recursion; the queue then runs children's entries first, as
    // they were collected.
    EXPECT_EQ(Events(), (Strings{"Awake Child.MeshFilter 8", "Awake Parent.MeshFilter 8"}));

    Events().clear();
    // A second Activate on an active GameObject changes nothing, so no component is awoken twice.
    parent->Activate();
    EXPECT_TRUE(Events().empty());
}

TEST_F(GameObjectTest, DeactivatingAHierarchyReachesTheDeepestFirst)
{
    GameObject* a = MakeInactive("A");
    GameObject* b = MakeInactive("B");
    GameObject* c = MakeInactive("C");
    Attach(b, a);
    Attach(c, b);
    // Activated from the top down, so each GameObject has an active parent by the time its own
    // turn comes and becomes active at once.
    for (GameObject* go : {a, b, c})
    {
        Add<MeshFilter>(go);
        Add<Camera>(go);
        go->Activate();
    }
    ASSERT_TRUE(c->IsActiveInHierarchy());

    Events().clear();
    a->Deactivate(Component::kDeactivateActivityChanged);
    // Children come before their parent, and within one GameObject the components follow list
    // order. The number is the operation passed to Deactivate, 0 for a change of activity;
    // destruction gives 2 in the deep hierarchy test.
    EXPECT_EQ(Events(),
              (Strings{"Deactivate C.MeshFilter 0", "Deactivate C.Camera 0", "Deactivate B.MeshFilter 0",
                       "Deactivate B.Camera 0", "Deactivate A.MeshFilter 0", "Deactivate A.Camera 0"}));
    EXPECT_FALSE(c->IsActiveInHierarchy());
    // Deactivate clears the own flag on the GameObject it was called on and not on those below, so
    // c would become active again together with its ancestors.
    EXPECT_TRUE(c->IsSelfActive());
    EXPECT_FALSE(a->IsSelfActive());
    EXPECT_TRUE(ActiveListNames(kUntaggedActiveGameObjects).empty());

    // Deactivating what is already inactive only clears the own flag.
    Events().clear();
    // b became inactive along with a, so there is nothing left to deactivate and its components
    // are not called a second time.
    b->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(b->IsSelfActive());
}

TEST_F(GameObjectTest, PersistentGameObjectsAreNeverActive)
{
    GameObject* go = MakeInactive("Prefab");
    go->SetIsPersistent(true);
    // The own flag is still set for a persistent GameObject, but it does not become active in the
    // hierarchy and joins no active list.
    go->Activate();
    EXPECT_TRUE(go->IsSelfActive());
    EXPECT_FALSE(go->IsActiveInHierarchy());
    EXPECT_TRUE(ActiveListNames(kUntaggedActiveGameObjects).empty());
    go->SetIsPersistent(false);
}

TEST_F(GameObjectTest, ReenteringActivationIsRefused)
{
    GameObject* go = MakeGameObject("Ship");
    Add<MeshFilter>(go);
    int32_t reentries = 0;
    // Runs from inside Deactivate, while the GameObject is marked as changing. The nested Activate
    // is refused with a logged error, or it would work on a state that is half changed.
    DeactivateHook() = [&reentries](Component& component)
    {
        ++reentries;
        component.GetGameObject()->Activate();
    };

    LogCapture log;
    go->Deactivate(Component::kDeactivateActivityChanged);
    // The lambda refers to a local of this test, so it is removed as soon as the call it was meant
    // for is over.
    DeactivateHook() = nullptr;
    EXPECT_EQ(reentries, 1);
    EXPECT_TRUE(log.Contains("GameObject is already being activated or deactivated."));
    // The outer pass finished: the flag is released and the GameObject left its list.
    EXPECT_FALSE(go->IsActivating());
    EXPECT_FALSE(go->IsActiveInHierarchy());
    EXPECT_TRUE(ActiveListNames(kUntaggedActiveGameObjects).empty());
}

// ---------------------------------------------------------------------------------------------
// Active lists and the main camera

TEST_F(GameObjectTest, ActiveListsFollowTagAndActivity)
{
    GameObject* first = MakeGameObject("First");
    GameObject* second = MakeGameObject("Second");
    GameObject* tagged = MakeGameObject("Tagged");
    // SetTag on an active GameObject moves it from the untagged list to the tagged one, so it has
    // to show up in exactly one of them.
    tagged->SetTag(GameObject::kMainCameraTag);
    EXPECT_EQ(ActiveListNames(kUntaggedActiveGameObjects), (Strings{"First", "Second"}));
    EXPECT_EQ(ActiveListNames(kTaggedActiveGameObjects), (Strings{"Tagged"}));

    first->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_EQ(ActiveListNames(kUntaggedActiveGameObjects), (Strings{"Second"}));
    first->Activate();
    // Relinked as the newest member.
    EXPECT_EQ(ActiveListNames(kUntaggedActiveGameObjects), (Strings{"Second", "First"}));

    // An inactive GameObject changing its tag joins no list.
    second->Deactivate(Component::kDeactivateActivityChanged);
    second->SetTag(7);
    EXPECT_EQ(ActiveListNames(kTaggedActiveGameObjects), (Strings{"Tagged"}));

    // Deleting a linked GameObject leaves no dangling node behind.
    DeleteObject(tagged);
    EXPECT_TRUE(ActiveListNames(kTaggedActiveGameObjects).empty());
}

TEST_F(GameObjectTest, FindMainCameraTakesTheFirstEnabledTaggedCamera)
{
    EXPECT_EQ(FindMainCamera(), nullptr);
    GameObject* untagged = MakeGameObject("Untagged");
    // A camera alone is not enough: its GameObject needs the main camera tag.
    Add<Camera>(untagged);
    EXPECT_EQ(FindMainCamera(), nullptr);

    // Early, Other and Late join the tagged list in that order. Early has the right tag but a
    // disabled camera, and Other an enabled camera but tag 2, so the search has to check both tag
    // and enabled state and go on to Late.
    GameObject* early = MakeGameObject("Early");
    early->SetTag(GameObject::kMainCameraTag);
    Add<Camera>(early)->SetEnabled(false);
    GameObject* other = MakeGameObject("Other");
    other->SetTag(2);
    Add<Camera>(other);
    GameObject* late = MakeGameObject("Late");
    late->SetTag(GameObject::kMainCameraTag);
    Camera* enabled = Add<Camera>(late);

    EXPECT_EQ(FindMainCamera(), enabled);
    late->Deactivate(Component::kDeactivateActivityChanged);
    // With Late out of the list the one camera left with the tag is the disabled one, which is not
    // used as a fallback.
    EXPECT_EQ(FindMainCamera(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Message dispatch

TEST_F(GameObjectTest, SendMessageReachesHandlingClassesOnly)
{
    GameObject* go = MakeGameObject("Ship");
    // Has no handler for kOnLayersChanged and must be passed over; the other two are reached in
    // list order.
    Add<MeshFilter>(go);
    Add<MeshRenderer>(go);
    Add<Camera>(go);

    go->SendMessage(kOnLayersChanged, 5, kMessageParameterInt);
    // An assertion that stops the test, because the lines below index into the records.
    ASSERT_EQ(gDeliveries.size(), 2u);
    EXPECT_EQ(gDeliveries[0].receiver, "MeshRenderer");
    EXPECT_EQ(gDeliveries[0].value, 5);
    EXPECT_EQ(gDeliveries[1].receiver, "Camera");

    gDeliveries.clear();
    // No class here has a handler for this message, so it reaches nobody and HasMessageReceiver
    // answers false.
    go->SendMessage(kOnPreCull);
    EXPECT_TRUE(gDeliveries.empty());

    EXPECT_TRUE(go->HasMessageReceiver(kOnLayersChanged));
    EXPECT_FALSE(go->HasMessageReceiver(kOnPreCull));
    EXPECT_FALSE(MakeGameObject("Plain")->HasMessageReceiver(kOnLayersChanged));
}

// A handler that destroys the game object the message walks: the walk stops there, and nothing of
// the freed objects is read again (with the delete thread freeing them at once, or later).
TEST_F(GameObjectTest, HandlersMayDestroyWhatTheMessageWalks)
{
    struct Case
    {
        const char* name;
        bool deleteThread;
    };
    // Both runs expect the same results: whether memory is freed at once or later on the thread
    // must not change where a walk stops or when an ID stops resolving.
    for (const Case& c : {Case{"on the main thread", false}, Case{"with the delete thread", true}})
    {
        SCOPED_TRACE(c.name);
        if (c.deleteThread)
        {
            ASSERT_TRUE(StartBatchDeleteThread());
        }
        gDeliveries.clear();

        // SendMessage: the renderer's handler destroys its own game object; the camera after it
        // is not reached.
        GameObject* ship = MakeGameObject("Ship");
        Add<MeshRenderer>(ship);
        Add<Camera>(ship);
        // The ID is taken while the object lives. Afterwards the pointer must not be used, and
        // looking up the ID is how the test sees that the object is gone.
        const int32_t shipID = ship->GetInstanceID();
        gOnDelivery = [](Component& component)
        {
            if (component.GetClassID() == ClassID::MeshRenderer)
                DestroyObjectChecked(component.GetGameObject(), false);
        };
        ship->SendMessage(kOnLayersChanged, 1, kMessageParameterInt);
        // The single record is the renderer's, stored before its hook destroyed the GameObject.
        EXPECT_EQ(gDeliveries.size(), 1u);
        EXPECT_EQ(Object::IDToPointer(shipID), nullptr);

        // SendMessageToHierarchy: the first child's handler destroys the root, the second child
        // goes with it and is not reached.
        gDeliveries.clear();
        // Each of the three has a Camera, so without the destruction there would be three
        // deliveries. The walk reaches Root, then First, whose hook destroys Root and everything
        // under it, which leaves two.
        GameObject* root = MakeGameObject("Root");
        GameObject* first = MakeGameObject("First");
        GameObject* second = MakeGameObject("Second");
        for (GameObject* go : {root, first, second})
            Add<Camera>(go);
        Attach(first, root);
        Attach(second, root);
        const int32_t rootID = root->GetInstanceID();
        gOnDelivery = [root, first](Component& component)
        {
            if (component.GetGameObject() == first)
                DestroyObjectChecked(root, false);
        };
        root->GetTransform()->SendMessageToHierarchy(kOnLayersChanged);
        EXPECT_EQ(gDeliveries.size(), 2u);
        EXPECT_EQ(Object::IDToPointer(rootID), nullptr);
        gOnDelivery = nullptr;

        // SendTransformChanged: a child's listener destroys the root while the change walks down.
        GameObject* top = MakeGameObject("Top");
        GameObject* left = MakeGameObject("Left");
        GameObject* right = MakeGameObject("Right");
        for (GameObject* go : {top, left, right})
            Add<MeshFilter>(go);
        // Attached before the hook is installed, so transform changes caused by the attaching are
        // not recorded.
        Attach(left, top);
        Attach(right, top);
        const int32_t topID = top->GetInstanceID();
        std::vector<std::string> changed;
        gOnTransformChanged = [&changed, top, left](Component& component)
        {
            // The name is copied before the destruction below, which takes the component and its
            // GameObject with it.
            changed.push_back(component.GetGameObject()->GetName());
            if (component.GetGameObject() == left)
                DestroyObjectChecked(top, false);
        };
        // The change is announced to Top first and then to its children. Left destroys Top, so
        // Right goes with it and is missing from the list.
        top->GetTransform()->SetLocalPosition(Vector3f(1, 2, 3));
        gOnTransformChanged = nullptr;
        EXPECT_EQ(changed, (Strings{"Top", "Left"}));
        EXPECT_EQ(Object::IDToPointer(topID), nullptr);

        if (c.deleteThread)
            StopBatchDeleteThread();
    }
}

// The walks down a hierarchy do not recurse: 200,000 levels would overflow the thread's stack.
TEST_F(GameObjectTest, HierarchyWalksReachTheBottomOfAVeryDeepHierarchy)
{
    constexpr int32_t kLevels = 200000;
    std::vector<Transform*> chain;
    chain.reserve(kLevels);
    for (int32_t i = 0; i < kLevels; ++i)
    {
        Transform* transform = static_cast<Transform*>(
            ProduceObject(ClassID::Transform, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(transform, nullptr);
        if (!chain.empty())
        {
            // The chain is linked by hand, so both sides have to be set: the parent pointer of the
            // new Transform and the child list of the one above.
            transform->SetParentInternal(chain.back());
            chain.back()->GetChildrenInternal().push_back(transform);
        }
        chain.push_back(transform);
    }
    // The other levels keep their initial local transform, so the bottom ends up at the very
    // position given to the top, (4, 5, 6).
    chain.front()->SetLocalPosition(Vector3f(4, 5, 6));
    EXPECT_FALSE(chain.back()->IsWorldMatrixValid());
    // Reading the position brings the world matrix up to date, so the invalidation below has
    // something to undo at the bottom.
    EXPECT_EQ(chain.back()->GetWorldPosition(), Vector3f(4, 5, 6));

    MessageData data;
    // These Transforms have no GameObject, so no component can receive the message; what is tested
    // is that the walk gets through the levels.
    chain.front()->SendMessageToHierarchy(kOnLayersChanged, data);
    chain.front()->InvalidateWorldMatricesInHierarchy();
    EXPECT_FALSE(chain.back()->IsWorldMatrixValid());
}

// Activation and both destroy walks go down a 200,000-level chain of GameObjects without
// recursion, and keep their order: the deepest first.
TEST_F(GameObjectTest, ActivationAndDestructionReachTheBottomOfAVeryDeepHierarchy)
{
    constexpr int32_t kLevels = 200000;
    std::vector<GameObject*> chain;
    chain.reserve(kLevels);
    for (int32_t i = 0; i < kLevels; ++i)
    {
        GameObject* go = MakeInactive(i == 0 ? "Top" : (i == kLevels - 1 ? "Bottom" : "Link"));
        ASSERT_NE(go, nullptr);
        if (!chain.empty())
            Attach(go, chain.back());
        // With the top left inactive this sets own flags and activates nothing, so the one
        // Activate on the top further down has to carry all the levels in a single walk.
        if (i > 0)
            go->Activate();
        chain.push_back(go);
    }
    // Just the two ends have a MeshFilter, so two events are enough to show that the bottom is
    // handled before the top.
    Add<MeshFilter>(chain.front());
    Add<MeshFilter>(chain.back());
    GameObject* bottom = chain.back();
    EXPECT_FALSE(bottom->IsActiveInHierarchy());

    Events().clear();
    chain.front()->Activate();
    EXPECT_TRUE(bottom->IsActiveInHierarchy());
    EXPECT_EQ(Events(), (Strings{"Awake Bottom.MeshFilter 8", "Awake Top.MeshFilter 8"}));

    Events().clear();
    chain.front()->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_FALSE(bottom->IsActiveInHierarchy());
    EXPECT_EQ(Events(), (Strings{"Deactivate Bottom.MeshFilter 0", "Deactivate Top.MeshFilter 0"}));

    // Activated again so that destruction finds active GameObjects and has to deactivate them on
    // its way.
    chain.front()->Activate();
    const int32_t bottomID = bottom->GetInstanceID();
    const int32_t middleID = chain[kLevels / 2]->GetInstanceID();
    Events().clear();
    DestroyObjectChecked(chain.front(), false);
    // Destruction uses the same deepest-first order as Deactivate but passes operation 2 in place
    // of 0.
    EXPECT_EQ(Events(), (Strings{"Deactivate Bottom.MeshFilter 2", "Deactivate Top.MeshFilter 2"}));
    EXPECT_EQ(Object::IDToPointer(bottomID), nullptr);
    EXPECT_EQ(Object::IDToPointer(middleID), nullptr);
}

TEST_F(GameObjectTest, ComponentsAddedByAHandlerAreReachedInTheSamePass)
{
    GameObject* go = MakeGameObject("Ship");
    Add<Camera>(go);
    // Runs while the message is walking the component list. The renderer is appended behind the
    // Camera, so a walk that had fixed its end beforehand would miss it. The class test keeps the
    // renderer's own delivery from adding another.
    gOnDelivery = [](Component& component)
    {
        if (component.GetClassID() == ClassID::Camera)
            Add<MeshRenderer>(component.GetGameObject());
    };
    go->SendMessage(kOnLayersChanged, 1, kMessageParameterInt);
    gOnDelivery = nullptr;
    ASSERT_EQ(gDeliveries.size(), 2u);
    EXPECT_EQ(gDeliveries[1].receiver, "MeshRenderer");
}

TEST_F(GameObjectTest, MessagesToOneObjectAndToAllActiveGameObjects)
{
    GameObject* on = MakeGameObject("On");
    MeshRenderer* renderer = Add<MeshRenderer>(on);
    GameObject* off = MakeGameObject("Off");
    Add<Camera>(off);
    // Its Camera would handle the message, so the single delivery below shows that inactive
    // GameObjects are left out.
    off->Deactivate(Component::kDeactivateActivityChanged);

    MessageData data;
    data.SetData<int32_t>(9, kMessageParameterInt);
    SendMessageToAllActiveGameObjects(kOnLayersChanged, data);
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].receiver, "MeshRenderer");

    gDeliveries.clear();
    SendMessageToObject(renderer, kOnLayersChanged, data);
    // Addressed to one object, the message does not spread to its neighbours: the Transform has no
    // handler, and the renderer beside it is not called again. A null object is ignored.
    SendMessageToObject(on->GetTransform(), kOnLayersChanged, data);
    SendMessageToObject(nullptr, kOnLayersChanged, data);
    ASSERT_EQ(gDeliveries.size(), 1u);
    EXPECT_EQ(gDeliveries[0].value, 9);
}

TEST_F(GameObjectTest, DestructionKeepsTheMaskAtZero)
{
    GameObject* go = MakeGameObject("Ship");
    Add<MeshFilter>(go);
    EXPECT_EQ(go->GetSupportedMessageMask(), Transform::kSupportsTransformChanged);
    // Marks the GameObject as being destroyed but leaves it in memory, so its state in that phase
    // can be checked.
    go->WillDestroyGameObject();
    EXPECT_TRUE(go->IsDestroying());
    // A refresh normally works the mask out from the components; during destruction it has to stay
    // 0 so that no message is asked for again.
    go->RefreshComponentMessageMask();
    EXPECT_EQ(go->GetSupportedMessageMask(), 0);

    // A refused addition returns null and gives its reason through this string.
    core::string error;
    EXPECT_EQ(AddComponentWithRequirements(go, ClassID::BoxCollider, nullptr, &error), nullptr);
    EXPECT_STREQ(error.c_str(), "Can't add component to object that is being destroyed.");
}

// ---------------------------------------------------------------------------------------------
// Repair and text services

TEST_F(GameObjectTest, DisplayStringsAndHierarchyPaths)
{
    GameObject* a = MakeGameObject("A");
    GameObject* b = MakeGameObject("B");
    GameObject* c = MakeGameObject("Player");
    Attach(b, a);
    Attach(c, b);
    MeshFilter* filter = Add<MeshFilter>(c);

    EXPECT_STREQ(ToDisplayString(c->GetTransform()).c_str(), "Player (VexelEngine.Transform)");
    EXPECT_STREQ(ToDisplayString(c).c_str(), "Player (VexelEngine.GameObject)");
    EXPECT_STREQ(ToDisplayString(nullptr).c_str(), "null");

    // A component's path is that of its GameObject, with the names joined from the root downwards.
    EXPECT_STREQ(GetHierarchyPath(filter).c_str(), "A/B/Player");
    EXPECT_STREQ(GetHierarchyPath(a).c_str(), "A");
    EXPECT_STREQ(GetHierarchyPath(nullptr).c_str(), "");
    // A bare GameObject has no Transform to walk up from, so its path is empty; the formatted form
    // is then empty too, not a label around empty quotes.
    EXPECT_STREQ(GetHierarchyPath(MakeBareGameObject("Bare")).c_str(), "");
    EXPECT_STREQ(FormatSceneHierarchyPath(c).c_str(), "Scene hierarchy path \"A/B/Player\"");
    EXPECT_STREQ(FormatSceneHierarchyPath(MakeBareGameObject("Bare")).c_str(), "");
}

TEST_F(GameObjectTest, CreatedGameObjectsAreActiveAndNamed)
{
    // A null name gives the default name, and the GameObject comes with a Transform and is active
    // straight away.
    GameObject* go = CreateGameObjectWithName(nullptr);
    EXPECT_STREQ(go->GetName(), "New Game Object");
    EXPECT_TRUE(go->IsActiveInHierarchy());
    EXPECT_EQ(ClassNames(go), (Strings{"Transform"}));

    GameObject* hidden = CreateGameObjectWithComponentsEx("Probe", false, kHideFlagsEngineInternal,
                                                          "Transform", "Camera", nullptr);
    EXPECT_FALSE(hidden->IsSelfActive());
    EXPECT_EQ(ClassNames(hidden), (Strings{"Transform", "Camera"}));
    // The hide flags given at creation reach the components as well; index 1 is the Camera, behind
    // the Transform.
    EXPECT_EQ(hidden->GetComponentAtIndex(1)->GetHideFlags(), kHideFlagsEngineInternal);
}
} // namespace
} // namespace GameObjectTests
