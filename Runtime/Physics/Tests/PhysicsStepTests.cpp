// The step through the real layer: resting, contact and trigger reports as engine messages, and
// the same poses bit for bit whatever the run and the worker count.
#include <cstring>

#include "Runtime/Physics/Tests/PhysicsTestFixture.h"

namespace PhysicsTests
{
namespace
{
class PhysicsStepTest : public PhysicsFixture
{
};

// Bits for ListenerMask(), which PhysicsListener hands back as its supported messages; they can be
// combined with |.
constexpr int32_t kCollisionEnterExit = 2;
constexpr int32_t kCollisionStay = 1;
constexpr int32_t kTriggerStay = 1 << 9;
} // namespace

TEST_F(PhysicsStepTest, DroppedBoxRestsOnTheStaticBoxAndReportsEnterOnceThenExitWhenLifted)
{
    // The stay bit is left out, which is why the count of OnCollisionStay must remain zero below.
    ListenerMask() = kCollisionEnterExit;
    StaticBox("Floor", Vector3f(0, 0, 0), Vector3f(10, 1, 10), true);
    Rigidbody* box = DynamicBox("Box", Vector3f(0, 5, 0), Vector3f(1, 1, 1), true);
    // At 0.02 per step this is 6 seconds, enough to fall, settle and go to sleep.
    Step(300);
    // The floor's top is at 0.5: the centre rests 0.5 above it.
    EXPECT_NEAR(box->GetGameObject()->GetTransform()->GetWorldPosition().y, 1.0f, 1e-3f);
    EXPECT_TRUE(box->IsSleeping());
    // One touching pair yields two messages, one for each GameObject with a listener.
    EXPECT_EQ(Count("OnCollisionEnter", "Box"), 1);
    EXPECT_EQ(Count("OnCollisionEnter", "Floor"), 1);
    EXPECT_EQ(Count("OnCollisionStay"), 0);
    EXPECT_EQ(Count("OnCollisionExit"), 0);

    // Each side sees the other's velocity minus its own, and normals pointing away from the other.
    const Received* onBox = First("OnCollisionEnter", "Box");
    const Received* onFloor = First("OnCollisionEnter", "Floor");
    ASSERT_NE(onBox, nullptr);
    ASSERT_NE(onFloor, nullptr);
    EXPECT_FLOAT_EQ(onFloor->view.relativeVelocity.y, -onBox->view.relativeVelocity.y);
    // An empty contact list would let the loop below pass without checking anything.
    ASSERT_FALSE(onBox->view.contacts.empty());
    // The loop uses one index for both lists, so their lengths must agree first.
    ASSERT_EQ(onBox->view.contacts.size(), onFloor->view.contacts.size());
    const Collider* boxCollider = box->GetGameObject()->QueryComponent<Collider>();
    for (size_t i = 0; i < onBox->view.contacts.size(); ++i)
    {
        EXPECT_NEAR(onBox->view.contacts[i].normal.y, 1.0f, 1e-4f);
        EXPECT_NEAR(onFloor->view.contacts[i].normal.y, -1.0f, 1e-4f);
        // The entry was recorded when the boxes first touched, so the point is only held to be
        // near the floor's top.
        EXPECT_NEAR(onBox->view.contacts[i].point.y, 0.5f, 0.05f);
        // The two views swap roles: the box's collider is "this" on its own side and "other" on
        // the floor's.
        EXPECT_EQ(onBox->view.contacts[i].thisColliderInstanceID, boxCollider->GetInstanceID());
        EXPECT_EQ(onFloor->view.contacts[i].otherColliderInstanceID, boxCollider->GetInstanceID());
    }
    // The other side of the box's view is the floor's collider (no body: a static actor).
    EXPECT_EQ(onBox->view.first, nullptr);
    EXPECT_EQ(onFloor->view.first, box);

    // The box is asleep here; moving it back to its starting height must still break the contact
    // within a single step.
    box->SetPosition(Vector3f(0, 5, 0));
    Step();
    EXPECT_EQ(Count("OnCollisionExit", "Box"), 1);
    EXPECT_EQ(Count("OnCollisionExit", "Floor"), 1);
}

TEST_F(PhysicsStepTest, StayListenersGetStayWhileTheBodyMoves)
{
    ListenerMask() = kCollisionStay | kCollisionEnterExit;
    StaticBox("Floor", Vector3f(0, 0, 0), Vector3f(10, 1, 10), true);
    // The resting height is 1.0 (floor top 0.5 plus half size 0.5), so the box starts with a gap
    // of 0.05 and lands during the first 20 steps.
    Rigidbody* box = DynamicBox("Box", Vector3f(0, 1.05f, 0), Vector3f(1, 1, 1), true);
    Step(20);
    // Drops the landing messages, so the counts below cover the sliding steps alone.
    Log().clear();
    box->SetVelocity(Vector3f(2, 0, 0));
    Step(3);
    EXPECT_EQ(Count("OnCollisionEnter"), 0);
    // One stay message per step and side: three steps give three for the box and three for the
    // floor.
    EXPECT_EQ(Count("OnCollisionStay", "Box"), 3);
    EXPECT_EQ(Count("OnCollisionStay", "Floor"), 3);
    // The sliding box sees the floor move back against it; the floor sees the box go forward.
    const Received* onBox = First("OnCollisionStay", "Box");
    const Received* onFloor = First("OnCollisionStay", "Floor");
    ASSERT_NE(onBox, nullptr);
    ASSERT_NE(onFloor, nullptr);
    // The floor's velocity minus the box's is about -2 at first; the looser bound leaves room for
    // friction.
    EXPECT_LT(onBox->view.relativeVelocity.x, -1.0f);
    EXPECT_FLOAT_EQ(onFloor->view.relativeVelocity.x, -onBox->view.relativeVelocity.x);
}

struct TriggerCase
{
    // Also becomes the suffix of the generated test name, so it may hold only letters and digits
    // and must be unique.
    const char* name;
    int32_t mask;
    // Whether stay messages are expected with this mask.
    bool stays;
};

class PhysicsTriggerTest : public PhysicsFixture, public ::testing::WithParamInterface<TriggerCase>
{
};

TEST_P(PhysicsTriggerTest, TriggerReportsEnterAndExitAndStayOnlyWithAListener)
{
    // The EnterExit case runs with a mask of 0 and still expects enter and exit: only stay depends
    // on the listener's mask.
    ListenerMask() = GetParam().mask;
    BoxCollider* trigger = StaticBox("Trigger", Vector3f(0, 0, 0), Vector3f(4, 1, 4), true);
    trigger->SetIsTrigger(true);
    // The lower face starts at 1.75 and the trigger's top is at 0.5, so the overlap begins during
    // the steps and not at creation.
    Rigidbody* ball = DynamicBox("Ball", Vector3f(0, 2, 0), Vector3f(0.5f, 0.5f, 0.5f));
    Step(60);
    // It fell through: triggers never collide.
    EXPECT_LT(ball->GetPosition().y, -2.0f);
    EXPECT_EQ(Count("OnTriggerEnter", "Trigger"), 1);
    EXPECT_EQ(Count("OnTriggerExit", "Trigger"), 1);
    // Compares two booleans, so the case without the bit also proves that no stay message arrived.
    EXPECT_EQ(Count("OnTriggerStay", "Trigger") > 0, GetParam().stays);
    const Received* enter = First("OnTriggerEnter", "Trigger");
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->other, ball->GetGameObject()->QueryComponent<Collider>());
    // Both counts are unsigned, so a sum of zero means that each map is empty after the exit.
    EXPECT_EQ(manager->GetTriggerStayPairCount() + manager->GetEnteredTriggerPairCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Listeners, PhysicsTriggerTest,
                         ::testing::Values(TriggerCase{"EnterExit", 0, false},
                                           TriggerCase{"Stay", kTriggerStay, true}),
                         [](const ::testing::TestParamInfo<TriggerCase>& info) { return info.param.name; });

TEST_F(PhysicsStepTest, DeactivatedColliderLeavesBothTriggerPairMaps)
{
    ListenerMask() = kTriggerStay;
    BoxCollider* trigger = StaticBox("Trigger", Vector3f(0, 0, 0), Vector3f(4, 4, 4), true);
    trigger->SetIsTrigger(true);
    Rigidbody* inside = DynamicBox("Inside", Vector3f(0, 0, 0), Vector3f(0.5f, 0.5f, 0.5f));
    // Without gravity the body stays inside the trigger, and the pair lives until the test removes
    // it.
    inside->SetUseGravity(false);
    Step(2);
    ASSERT_EQ(manager->GetTriggerStayPairCount(), 1u);
    // The baseline for the last check: a pair left behind would add stay messages in the two later
    // steps.
    const int staysBefore = Count("OnTriggerStay");
    EXPECT_GT(staysBefore, 0);
    // The pair sits in the stay map: deactivating must take it out, or the next step reads it.
    inside->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_EQ(manager->GetTriggerStayPairCount(), 0u);
    EXPECT_EQ(manager->GetEnteredTriggerPairCount(), 0u);
    DestroyObjectChecked(inside->GetGameObject(), false);
    Step(2);
    EXPECT_EQ(Count("OnTriggerStay"), staysBefore);
}

TEST_F(PhysicsStepTest, DisablingAColliderRemovesItsActorAndEnablingBringsItBack)
{
    BoxCollider* floor = StaticBox("Floor", Vector3f(0, 0, 0), Vector3f(10, 1, 10));
    ASSERT_NE(floor->GetShape(), nullptr);
    // Asks the scene itself, so an actor left behind would show even after the collider had
    // dropped its shape.
    EXPECT_EQ(GetPhysicsScene()->getNbActors(PhysicsKit::ActorTypeSelectionFlag::eRIGID_STATIC), 1u);
    floor->SetEnabled(false);
    EXPECT_EQ(floor->GetShape(), nullptr);
    EXPECT_EQ(GetPhysicsScene()->getNbActors(PhysicsKit::ActorTypeSelectionFlag::eRIGID_STATIC), 0u);
    floor->SetEnabled(true);
    EXPECT_NE(floor->GetShape(), nullptr);
    Rigidbody* box = DynamicBox("Box", Vector3f(0, 3, 0), Vector3f(1, 1, 1));
    // The box coming to rest at 1.0 shows that the enabled floor collides again, not merely that
    // it has a shape.
    Step(200);
    EXPECT_NEAR(box->GetPosition().y, 1.0f, 1e-3f);
}

namespace
{
class PhysicsWorkerTest : public PhysicsFixture
{
protected:
    // SetUp reads this, so a new m_Workers takes effect only with the next SetUp.
    int32_t WorkerCount() const override { return m_Workers; }

    // Twenty spinning boxes falling into a pile; their poses after the steps.
    std::vector<float> Pile()
    {
        StaticBox("Floor", Vector3f(0, 0, 0), Vector3f(20, 1, 20));
        std::vector<Rigidbody*> bodies;
        // Box 5, for example, starts at (0.8, 5.5, 0.35). Rows are closer in z than the box size
        // of 0.6, but each box starts 0.7 above the one before, so none overlap at the start.
        for (int i = 0; i < 20; ++i)
        {
            bodies.push_back(DynamicBox(
                "Box", Vector3f((float)(i % 4) * 0.8f, 2.0f + (float)i * 0.7f, (float)(i / 4) * 0.35f),
                Vector3f(0.6f, 0.6f, 0.6f)));
            bodies.back()->SetAngularVelocity(Vector3f(0.1f * (float)i, 0.2f, 0.0f));
        }
        Step(150);
        std::vector<float> poses;
        for (Rigidbody* body : bodies)
        {
            const Vector3f p = body->GetGameObject()->GetTransform()->GetWorldPosition();
            const Quaternionf q = body->GetGameObject()->GetTransform()->GetWorldRotation();
            // Seven floats per body, with y second; the checks on the result rely on this layout.
            poses.insert(poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        return poses;
    }

    int32_t m_Workers = 0;
};
} // namespace

TEST_F(PhysicsWorkerTest, APileGivesTheSamePosesBitForBitInTwoRunsAndOnOneOrFourWorkers)
{
    std::vector<float> reference;
    // The first two passes compare two runs on one worker, the third compares four workers with
    // one.
    for (int32_t workers : {1, 1, 4})
    {
        // The test framework has already run SetUp with 0 workers, so that world is taken down
        // first. The last pass leaves its world for the framework's own TearDown.
        TearDown();
        m_Workers = workers;
        SetUp();
        const std::vector<float> poses = Pile();
        ASSERT_EQ(poses.size(), 140u);
        if (reference.empty())
        {
            reference = poses;
            continue;
        }
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would count as
        // different.
        EXPECT_EQ(std::memcmp(poses.data(), reference.data(), poses.size() * sizeof(float)), 0) << workers;
    }
    // Every box landed on the floor (top 0.5, half size 0.3) or on another box.
    for (size_t i = 1; i < reference.size(); i += 7)
    {
        // Lying flat on the floor puts the centre at 0.8, so 0.75 leaves a little slack; the upper
        // bound of 2.0 is the lowest starting height.
        EXPECT_GT(reference[i], 0.75f);
        EXPECT_LT(reference[i], 2.0f);
    }
}
} // namespace PhysicsTests
