// Behaviour registration with the update managers and the managers' passes: execution order,
// joining and leaving during a pass, and the lists' safety when a manager goes first.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/Objects/Behaviours/BaseBehaviourManager.h"
#include "Runtime/Objects/Behaviours/BehaviourManager.h"
#include "Runtime/Objects/Behaviours/FixedBehaviourManager.h"
#include "Runtime/Objects/Behaviours/LateBehaviourManager.h"
#include "Runtime/Objects/Behaviours/UpdateManager.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace GameObjectTests
{

namespace
{
using Strings = std::vector<std::string>;

// Shared log of calls, one entry per call such as "Update A". The order of entries is what most
// tests compare.
Strings gCalls;

// A script component in miniature: joins the three managers with its own key.
class TestBehaviour : public Behaviour
{
public:
    static constexpr int32_t kClassID = 290;

    // Each node is given its owner, so a manager walking a list can get from the node to the
    // behaviour. There is one node per manager, as the behaviour sits in three lists at once.
    explicit TestBehaviour(MemoryLabel label)
        : Behaviour(label), m_UpdateNode(this), m_FixedNode(this), m_LateNode(this)
    {
    }
    int32_t GetClassID() const override { return kClassID; }

    void Update() override { Call("Update"); }
    void FixedUpdate() override { Call("FixedUpdate"); }
    void LateUpdate() override { Call("LateUpdate"); }

    void AddToManager() override
    {
        ++adds;
        // The flag is already set when the concrete class joins.
        EXPECT_TRUE(IsAddedToManager());
        // The key is read at this moment. Changing it later has no effect on the lists until the
        // behaviour joins again.
        GetBehaviourManager().AddBehaviour(m_UpdateNode, key);
        GetFixedBehaviourManager().AddBehaviour(m_FixedNode, key);
        GetLateBehaviourManager().AddBehaviour(m_LateNode, key);
    }
    void RemoveFromManager() override
    {
        ++removes;
        // The counterpart of the check on joining: the flag is already cleared when the concrete
        // class is told to leave.
        EXPECT_FALSE(IsAddedToManager());
        // A node unlinks itself without the manager or the key, so a key changed since joining
        // does no harm here.
        m_UpdateNode.RemoveFromList();
        m_FixedNode.RemoveFromList();
        m_LateNode.RemoveFromList();
    }

    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // The label is given twice: once to the allocation and once as the constructor's argument.
        return VexelNew<TestBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "TestBehaviour", (int32_t)sizeof(TestBehaviour),
                          &Produce, false);
    }

    // Smaller keys run earlier. It must be set before the behaviour joins, which Make takes care
    // of.
    int32_t key = 0;
    int32_t adds = 0;
    int32_t removes = 0;
    // Run after the call is recorded: (the call's name).
    std::function<void(const std::string&)> onCall;
    // The nodes are part of the object, so they have to leave their lists before the behaviour's
    // memory is freed.
    BehaviourListNode m_UpdateNode;
    BehaviourListNode m_FixedNode;
    BehaviourListNode m_LateNode;

private:
    void Call(const std::string& what)
    {
        // Logged before the callback runs, so a behaviour that disables itself from its own
        // callback still appears in that pass. The name in the entry is the one given to the
        // GameObject in Make.
        gCalls.push_back(what + " " + GetName());
        if (onCall)
            onCall(what);
    }
};

class BehaviourTest : public GameObjectFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        // Without this registration ProduceObject in Make could not create the class by its ID.
        RegisterClassCallbacks(TestBehaviour::kClassID, &TestBehaviour::RegisterClass, nullptr, nullptr,
                               nullptr);
    }
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        gCalls.clear();
    }

    // A behaviour with that key on a new active GameObject of that name.
    static TestBehaviour* Make(const char* name, int32_t key = 0)
    {
        GameObject* go = MakeGameObject(name);
        // The key is read by AddToManager, which runs inside the add: set it on a detached one.
        TestBehaviour* behaviour = static_cast<TestBehaviour*>(
            ProduceObject(TestBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        behaviour->key = key;
        // Joining the managers happens inside this call, because the GameObject is active and the
        // behaviour enabled.
        go->AddComponentInternal(behaviour);
        return behaviour;
    }

    // Runs one pass of each manager, fixed first, then update, then late, and returns only the
    // calls of this frame. The fourth manager runs as well, but TestBehaviour never joins it and
    // so adds no entries.
    static Strings Frame()
    {
        gCalls.clear();
        GetFixedBehaviourManager().Update();
        GetBehaviourManager().Update();
        GetLateBehaviourManager().Update();
        GetUpdateManager().Update();
        return gCalls;
    }
    // Runs only the update manager, so the log holds no fixed or late calls.
    static Strings UpdatePass()
    {
        gCalls.clear();
        GetBehaviourManager().Update();
        return gCalls;
    }
};

TEST_F(BehaviourTest, ClassInitCreatesTheFourManagersAndCleanupDeletesThem)
{
    EXPECT_TRUE(HasBehaviourManager());
    EXPECT_TRUE(HasFixedBehaviourManager());
    EXPECT_TRUE(HasLateBehaviourManager());
    EXPECT_TRUE(HasUpdateManager());
    // Behaviour itself cannot be produced; only classes derived from it can.
    EXPECT_EQ(ProduceObject(Behaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
}

TEST_F(BehaviourTest, SmallerKeysRunFirstEveryFrameWhateverTheAddOrder)
{
    // Added in the order 0, -100, 10, so neither the order of adding nor its reverse gives the
    // expected -100, 0, 10.
    Make("Zero", 0);
    Make("Minus100", -100);
    Make("Ten", 10);
    const Strings expected = {"FixedUpdate Minus100", "FixedUpdate Zero", "FixedUpdate Ten",
                              "Update Minus100",      "Update Zero",      "Update Ten",
                              "LateUpdate Minus100",  "LateUpdate Zero",  "LateUpdate Ten"};
    // Repeated because a pass moves nodes between lists; an order that was right only once would
    // show up in a later frame.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Frame(), expected) << "frame " << frame;
}

TEST_F(BehaviourTest, WithinAKeyTheOrderOfJoiningHoldsFromPassToPass)
{
    Make("A");
    Make("B");
    Make("C");
    EXPECT_EQ(UpdatePass(), (Strings{"Update A", "Update B", "Update C"}));
    EXPECT_EQ(UpdatePass(), (Strings{"Update A", "Update B", "Update C"}));
}

TEST_F(BehaviourTest, DisablingDuringAPassIsSafe)
{
    struct Case
    {
        const char* what;
        // Which behaviour A disables from its Update: 0 itself, 1 B (still waiting), 2 C.
        int target;
        Strings firstPass;
        Strings secondPass;
    };
    const Case cases[] = {
        {"itself", 0, {"Update A", "Update B", "Update C"}, {"Update B", "Update C"}},
        {"a later one", 1, {"Update A", "Update C"}, {"Update A", "Update C"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Fresh behaviours for each case, as the ones from the case before may be disabled.
        TestBehaviour* a = Make("A");
        TestBehaviour* b = Make("B");
        TestBehaviour* c3 = Make("C");
        TestBehaviour* targets[] = {a, b, c3};
        TestBehaviour* target = targets[c.target];
        // Captures the pointer by value, since the callback outlives this statement and is run
        // from the passes below.
        a->onCall = [target](const std::string& what)
        {
            if (what == "Update")
                target->SetEnabled(false);
        };
        // When A disables itself its call is already logged, so it shows in the first pass only.
        // When it disables B, B has not had its turn and is missing from both.
        EXPECT_EQ(UpdatePass(), c.firstPass);
        EXPECT_EQ(UpdatePass(), c.secondPass);
        EXPECT_FALSE(target->IsAddedToManager());
        a->onCall = nullptr;
        // Takes this round's behaviours out of the managers; otherwise they would also run in the
        // passes of the next case.
        for (TestBehaviour* behaviour : targets)
            behaviour->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);
    }
}

TEST_F(BehaviourTest, DisablingOneThatAlreadyRanLeavesTheRestOfThePass)
{
    TestBehaviour* a = Make("A");
    Make("B");
    TestBehaviour* c = Make("C");
    c->onCall = [a](const std::string& what)
    {
        if (what == "Update")
            a->SetEnabled(false);
    };
    // A had its turn before C disabled it, so the first pass is complete and only the second lacks
    // A.
    EXPECT_EQ(UpdatePass(), (Strings{"Update A", "Update B", "Update C"}));
    EXPECT_EQ(UpdatePass(), (Strings{"Update B", "Update C"}));
}

// What destroying a component does to it, from another behaviour's Update.
TEST_F(BehaviourTest, DestroyingAWaitingBehaviourDuringAPassIsSafe)
{
    TestBehaviour* a = Make("A");
    TestBehaviour* b = Make("B");
    Make("C");
    // Captures b by reference, so the null written below is seen by later calls and the
    // destruction happens once.
    a->onCall = [&b](const std::string& what)
    {
        if (what != "Update" || b == nullptr)
            return;
        GameObject* go = b->GetGameObject();
        // Leaves the managers first, while the object is whole, then is detached from its
        // GameObject, and is deleted last. Deleting before the nodes are unlinked would leave the
        // running pass with links into freed memory.
        b->Deactivate(Component::kDeactivateDestroyComponent);
        b->WillDestroyComponent();
        go->RemoveComponentAtIndex(go->GetComponentIndex(b));
        DeleteObject(b);
        b = nullptr;
    };
    // The fixed pass ran before the destruction, so B appears there and nowhere after it.
    EXPECT_EQ(Frame(), (Strings{"FixedUpdate A", "FixedUpdate B", "FixedUpdate C", "Update A", "Update C",
                                "LateUpdate A", "LateUpdate C"}));
    EXPECT_EQ(UpdatePass(), (Strings{"Update A", "Update C"}));
}

TEST_F(BehaviourTest, EnabledDuringUpdateJoinsLateUpdateTheSameFrameAndUpdateTheNext)
{
    TestBehaviour* a = Make("A");
    TestBehaviour* b = Make("B");
    // Disabled before the first frame, so B starts out in none of the lists.
    b->SetEnabled(false);
    a->onCall = [b](const std::string& what)
    {
        if (what == "Update")
            b->SetEnabled(true);
    };
    // B joins the three managers while the update pass is running. The fixed pass is over and the
    // running pass does not pick up newcomers, but the late pass has yet to start and includes B.
    EXPECT_EQ(Frame(), (Strings{"FixedUpdate A", "Update A", "LateUpdate A", "LateUpdate B"}));
    a->onCall = nullptr;
    EXPECT_EQ(Frame(), (Strings{"FixedUpdate A", "FixedUpdate B", "Update A", "Update B", "LateUpdate A",
                                "LateUpdate B"}));
}

TEST_F(BehaviourTest, ReaddingAWaitingNodeDefersItToTheNextPass)
{
    TestBehaviour* a = Make("A");
    TestBehaviour* b = Make("B");
    a->onCall = [b](const std::string& what)
    {
        // Goes to the manager directly and skips AddToManager. The node is still waiting in this
        // pass, and adding it again moves it to the newcomers instead of linking it twice.
        if (what == "Update")
            GetBehaviourManager().AddBehaviour(b->m_UpdateNode, b->key);
    };
    EXPECT_EQ(UpdatePass(), (Strings{"Update A"}));
    a->onCall = nullptr;
    EXPECT_EQ(UpdatePass(), (Strings{"Update A", "Update B"}));
}

TEST_F(BehaviourTest, DisableAndEnableWithinAFrameMovesBehindItsKey)
{
    TestBehaviour* a = Make("A");
    Make("B");
    Make("Early", -5);
    // Leaving and rejoining puts A at the end of its own key. It now runs behind B, while Early
    // with key -5 still runs before both.
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_EQ(UpdatePass(), (Strings{"Update Early", "Update B", "Update A"}));
    EXPECT_EQ(UpdatePass(), (Strings{"Update Early", "Update B", "Update A"}));
}

TEST_F(BehaviourTest, SetEnabledWithTheStoredValueCallsNothing)
{
    TestBehaviour* a = Make("A");
    // A precondition for the counts below: adding the component registered it exactly once.
    ASSERT_EQ(a->adds, 1);
    a->SetEnabled(true);
    EXPECT_EQ(a->adds, 1);
    EXPECT_EQ(a->removes, 0);
    a->SetEnabled(false);
    // The second call repeats the stored value, so the count of removals must stay at one.
    a->SetEnabled(false);
    EXPECT_EQ(a->removes, 1);
    EXPECT_FALSE(a->GetEnabled());
}

TEST_F(BehaviourTest, RegisteredExactlyWhileEnabledAndActive)
{
    TestBehaviour* a = Make("A");
    GameObject* go = a->GetGameObject();
    // Deactivating the GameObject unregisters the behaviour but leaves its own enabled switch
    // alone.
    go->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_FALSE(a->IsAddedToManager());
    EXPECT_EQ(a->removes, 1);

    // Enabling on an inactive GameObject stores the switch only.
    a->SetEnabled(false);
    a->SetEnabled(true);
    EXPECT_FALSE(a->IsAddedToManager());
    EXPECT_EQ(a->adds, 1);
    EXPECT_EQ(UpdatePass(), Strings{});

    go->Activate();
    EXPECT_TRUE(a->IsAddedToManager());
    // Activation sees the switch stored as enabled and registers the behaviour again, the second
    // join in total.
    EXPECT_EQ(a->adds, 2);
    EXPECT_EQ(UpdatePass(), Strings{"Update A"});

    // Deactivate on an unregistered behaviour does nothing.
    a->SetEnabled(false);
    // Taken after the disable, so the comparison below covers only the Deactivate call.
    const int32_t removes = a->removes;
    a->Deactivate(Component::kDeactivateDestroyComponent);
    EXPECT_EQ(a->removes, removes);
}

TEST_F(BehaviourTest, PostLoadAwakeRegistersByEnabledAndActivity)
{
    TestBehaviour* detached = static_cast<TestBehaviour*>(
        ProduceObject(TestBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Enabled, but without a GameObject it cannot be active, so loading must not register it.
    detached->PostLoadAwake(kDefaultAwakeFromLoad);
    EXPECT_FALSE(detached->IsAddedToManager());
    EXPECT_EQ(detached->adds, 0);
    // Inactive state removes a registered behaviour.
    TestBehaviour* a = Make("A");
    // The argument stands for activity, not for the enabled switch. The switch stays on, which is
    // why the PostLoadAwake below can register the behaviour again.
    a->UpdateManagerRegistration(false);
    EXPECT_FALSE(a->IsAddedToManager());
    EXPECT_FALSE(a->m_UpdateNode.IsInList());
    a->PostLoadAwake(kActivateFromInsideActiveHierarchy);
    EXPECT_TRUE(a->IsAddedToManager());
}

TEST_F(BehaviourTest, KeysAreCreatedOnFirstUseAndKept)
{
    TestBehaviour* a = Make("A", 7);
    BehaviourManager& manager = GetBehaviourManager();
    EXPECT_TRUE(manager.HasKey(7));
    // A new node counts as pending until the lists are integrated, and only then as active.
    EXPECT_EQ(manager.GetPendingCount(7), 1u);
    manager.IntegrateLists();
    EXPECT_EQ(manager.GetPendingCount(7), 0u);
    EXPECT_EQ(manager.GetActiveCount(7), 1u);
    a->SetEnabled(false);
    // The entry for the key stays even when its last behaviour has left, so it can be empty.
    EXPECT_TRUE(manager.HasKey(7));
    EXPECT_EQ(manager.GetActiveCount(7), 0u);
}

// A behaviour that still exists when its manager is deleted (engine shutdown) can still leave it:
// the nodes were cut loose, not left pointing into freed list heads.
TEST(BehaviourManagerLifetimeTest, NodesOutlivingTheirManagerUnlinkSafely)
{
    // A minimal manager whose passes do nothing; the test only needs its lists and its
    // destruction.
    class CountingManager : public BaseBehaviourManager
    {
    public:
        void Update() override {}
    };
    // Declared outside the inner block so that both nodes outlive the manager. They have no
    // behaviour behind them, as only the links matter.
    BehaviourListNode first;
    BehaviourListNode second;
    {
        CountingManager manager;
        manager.AddBehaviour(first, 3);
        manager.AddBehaviour(second, 3);
        manager.IntegrateLists();
        // Moves the second node from the active list of key 3 to the pending list of key -1. The
        // manager is then destroyed with one node in each kind of list, so both have to be cut
        // loose.
        manager.AddBehaviour(second, -1);
        EXPECT_EQ(manager.GetActiveCount(3), 1u);
        EXPECT_EQ(manager.GetPendingCount(-1), 1u);
    }
    EXPECT_FALSE(first.IsInList());
    EXPECT_FALSE(second.IsInList());
    // Leaving again with no list to leave must do nothing, as a behaviour destroyed after its
    // manager would do the same.
    first.RemoveFromList();
    second.RemoveFromList();
}
} // namespace
} // namespace GameObjectTests
