// Transform: local setters and the change notification, detaching from the father, the repair
// after loading, and the lookup of transforms by path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/Objects/GameObject/MergeTransformInto.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Tests/TransformTestFixture.h"
#include "Tests/Support/LogCapture.h"

using TransformTests::Strings;
using TransformTests::TransformFixture;

namespace
{
// The change masks in these tests combine bits: 0x1 for position, 0x2 for rotation, 0x8 for scale,
// 0x20 for a new father, 0x40 for a refresh after loading, and 0x100 when the change comes from an
// ancestor.
class TransformTest : public TransformFixture
{
};

TEST_F(TransformTest, NewTransformHasIdentityValuesAndAllChangesPending)
{
    Transform* t =
        static_cast<Transform*>(ProduceObject(ClassID::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    // Position, rotation and scale are all pending: 0x1 + 0x2 + 0x8 = 0x0B.
    EXPECT_EQ(t->GetPendingChangeMask(), 0x0B);
    EXPECT_EQ(t->GetChildrenCount(), 0);
    EXPECT_EQ(t->GetParent(), nullptr);
    EXPECT_FALSE(t->IsWorldMatrixValid());
    EXPECT_FALSE(t->HasChangeListener());
    EXPECT_EQ(t->GetChildren().get_memory_label(), kMemTransform);
    // Reset without a GameObject announces nothing: the pending changes stay.
    t->Reset();
    EXPECT_EQ(t->GetPendingChangeMask(), 0x0B);
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity());
    EXPECT_EQ(t->GetLocalScale(), Vector3f::one);
}

TEST_F(TransformTest, ListenerFlagFollowsTheGameObjectsReceivers)
{
    Transform* quiet = MakeTransform("Quiet");
    Transform* listening = MakeTransform("Listening", true);
    EXPECT_FALSE(quiet->HasChangeListener());
    EXPECT_EQ(quiet->GetSupportedMessageMask(), 0);
    EXPECT_TRUE(listening->HasChangeListener());
    EXPECT_EQ(listening->GetSupportedMessageMask(), 8);
    // The listener flag is the bit 8 of this mask; 0x7 sets the three bits below it, so the
    // transform no longer counts as listened to.
    listening->SetSupportedMessageMask(0x7);
    EXPECT_FALSE(listening->HasChangeListener());
}

TEST_F(TransformTest, SettingTheCurrentValueSendsNothingAndKeepsTheCache)
{
    Transform* t = MakeTransform("T", true);
    t->SetLocalPosition(Vector3f(1, 2, 3));
    // Fills the cache, so that the checks of IsWorldMatrixValid can tell whether a setter dropped
    // it.
    t->GetWorldMatrix();
    ASSERT_TRUE(t->IsWorldMatrixValid());
    TakeMessages();

    t->SetLocalPosition(Vector3f(1, 2, 3));
    t->SetLocalRotation(Quaternionf::identity());
    // SetLocalTRS normalises before it compares: (0, 0, 0, 2) becomes the identity, which is the
    // current rotation.
    t->SetLocalTRS(Vector3f(1, 2, 3), Quaternionf(0, 0, 0, 2), Vector3f::one);
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_TRUE(t->IsWorldMatrixValid());
}

TEST_F(TransformTest, ChangesReachTheTransformAndItsChildrenWithTheAncestorBit)
{
    struct Case
    {
        const char* what;
        int32_t parentPending;
        int32_t firstChildPending;
        Strings expected;
    };
    // The sent mask joins the new change with what was pending. In the second row P sends 0x1 |
    // 0x8 = 0x9, and its children get 0x9 | 0x100 = 0x109. In the third, A joins its own 0x2 with
    // the 0x1 from P to 0x3, while B, with nothing pending, gets 0x101.
    const Case cases[] = {
        {"plain",
         0,
         0,
         {"P OnTransformChanged 0x1", "A OnTransformChanged 0x101", "B OnTransformChanged 0x101"}},
        {"parent scale pending",
         0x08,
         0,
         {"P OnTransformChanged 0x9", "A OnTransformChanged 0x109", "B OnTransformChanged 0x109"}},
        // A transform with its own pending change never reports 0x100 for itself.
        {"child rotation pending",
         0,
         0x02,
         {"P OnTransformChanged 0x1", "A OnTransformChanged 0x3", "B OnTransformChanged 0x101"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row builds a new hierarchy at position zero, so that the move to (5, 0, 0) is a
        // real change; setting an equal value would send nothing.
        Transform* p = MakeTransform("P", true);
        Transform* a = MakeTransform("A", true, p);
        MakeTransform("B", true, p);
        p->AddPendingChangeMask(c.parentPending);
        a->AddPendingChangeMask(c.firstChildPending);
        TakeMessages();
        p->SetLocalPosition(Vector3f(5, 0, 0));
        EXPECT_EQ(TakeMessages(), c.expected);
        // Sending uses up the pending bits, so the next change does not report them again.
        EXPECT_EQ(p->GetPendingChangeMask(), 0);
        EXPECT_EQ(a->GetPendingChangeMask(), 0);
    }
}

TEST_F(TransformTest, LocalSettersAnnounceWhatChanged)
{
    Transform* t = MakeTransform("T", true);
    TakeMessages();
    t->SetLocalRotation(Quaternionf(0, 0, 0, 3));
    // Stored as given.
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf(0, 0, 0, 3));
    // The stored (0, 0, 0, 3) differs from the normalised identity, so rotation counts as changed
    // along with position: 0x2 | 0x1 = 0x3.
    t->SetLocalTRS(Vector3f(1, 0, 0), Quaternionf(0, 0, 0, 3), Vector3f::one);
    // Normalised, scale unchanged.
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity());
    // The position is the same as before, yet the message says 0xb: with a new scale SetLocalTRS
    // reports position and rotation too. A receiver should read the bits as what may have changed.
    // The zero quaternion is accepted without a failure.
    t->SetLocalTRS(Vector3f(1, 0, 0), Quaternionf(0, 0, 0, 0), Vector3f(2, 2, 2));
    EXPECT_EQ(t->GetScaleKind(), 1);
    t->Reset();
    EXPECT_EQ(t->GetScaleKind(), 0);
    EXPECT_EQ(TakeMessages(), (Strings{"T OnTransformChanged 0x2", "T OnTransformChanged 0x3",
                                       "T OnTransformChanged 0xb", "T OnTransformChanged 0xb"}));
}

TEST_F(TransformTest, ScaleKinds)
{
    struct Case
    {
        Vector3f scale;
        int32_t kind;
    };
    // The kind is 0 for no scale, 1 for uniform and 2 for non-uniform, with 4 added when an odd
    // number of axes is negative. So (-1, -1, 1) gives 2, since two mirrored axes cancel out, and
    // (1, 1, -1) gives 2 + 4 = 6. A negative scale equal on all axes also gives 6, not 5. The
    // tolerance lets 1.00009 pass as 1 but not 1.0002.
    const Case cases[] = {
        {{1, 1, 1}, 0},       {{1.00009f, 1, 0.99995f}, 0},
        {{2, 2, 2}, 1},       {{-2, -2, -2}, 6},
        {{-1, -1, -1}, 6},    {{1, 2, 3}, 2},
        {{1, 1, -1}, 6},      {{-1, -1, 1}, 2},
        {{1, 1.0002f, 1}, 2}, {{0, 0, 0}, 1},
        {{-1, 2, 3}, 6},
    };
    Transform* t = MakeTransform("T");
    for (const Case& c : cases)
    {
        // The same transform takes all the scales in turn, so the kind has to be computed afresh
        // and must not keep a bit of the row before.
        t->SetLocalTRS(Vector3f::zero, Quaternionf::identity(), c.scale);
        EXPECT_EQ(t->GetScaleKind(), c.kind) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }
}

TEST_F(TransformTest, PostLoadAwakeRefreshesOnlyAfterLoading)
{
    Transform* p = MakeTransform("P", true);
    Transform* c = MakeTransform("C", true, p);
    // Caches the child's matrix; the two awakes below differ in whether they drop it.
    c->GetWorldMatrix();
    TakeMessages();

    // Becoming active changes no local values, so nothing is announced and the cache stays.
    p->PostLoadAwake(kActivateFromInsideActiveHierarchy);
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_TRUE(c->IsWorldMatrixValid());

    p->PostLoadAwake(kDefaultAwakeFromLoad);
    // 0x4b is position, rotation and scale, 0x0b, with the loading bit 0x40. The child gets the
    // same with 0x100 added, and the whole subtree loses its cached matrices.
    EXPECT_EQ(TakeMessages(), (Strings{"P OnTransformChanged 0x4b", "C OnTransformChanged 0x14b"}));
    EXPECT_FALSE(c->IsWorldMatrixValid());
}

TEST_F(TransformTest, RemoveFromParentAnnouncesAroundTheDetachAndForgetsTheFather)
{
    Transform* father = MakeTransform("Father", true);
    Transform* sibling = MakeTransform("Sibling", true, father);
    Transform* child = MakeTransform("Child", true, father);
    MakeTransform("Grandchild", true, child);
    Transform* last = MakeTransform("Last", true, father);
    // Moves the father away from the origin, so that the child's world position differs before and
    // after the detach: 10 + 1 = 11, then 1.
    father->SetLocalPosition(Vector3f(10, 0, 0));
    child->SetLocalPosition(Vector3f(1, 0, 0));
    EXPECT_EQ(child->GetWorldPosition(), Vector3f(11, 0, 0));
    TakeMessages();

    child->RemoveFromParent(true);
    // First the whole subtree hears that the father is about to change. After the detach each
    // transform gets its two messages before its children get theirs, and the old father comes
    // last; the siblings get nothing. The grandchild's 0x121 is 0x100 | 0x20 | 0x1, so descendants
    // also see the position bit, which the child itself does not.
    EXPECT_EQ(TakeMessages(),
              (Strings{"Child OnBeforeTransformParentChanged", "Grandchild OnBeforeTransformParentChanged",
                       "Child OnTransformChanged 0x20", "Child OnTransformParentChanged",
                       "Grandchild OnTransformChanged 0x121", "Grandchild OnTransformParentChanged",
                       "Father OnTransformChildrenChanged"}));
    EXPECT_EQ(child->GetParent(), nullptr);
    // The remaining children close up and keep their order.
    EXPECT_EQ(father->GetChildrenCount(), 2);
    EXPECT_EQ(father->GetChild(0), sibling);
    EXPECT_EQ(father->GetChild(1), last);
    // A detached transform that stays alive is a root.
    EXPECT_EQ(child->GetWorldPosition(), Vector3f(1, 0, 0));
    // The matrix is cached, so this shows that the detach dropped it. The local position is kept,
    // which is why the world position jumps from 11 to 1.
    EXPECT_EQ(child->GetWorldMatrix().GetPosition(), Vector3f(1, 0, 0));

    // Without a father nothing happens.
    child->RemoveFromParent(true);
    EXPECT_EQ(TakeMessages(), Strings{});
}

TEST_F(TransformTest, RemoveFromParentWithoutMessagesStillDropsTheStaleMatrices)
{
    Transform* father = MakeTransform("Father", true);
    Transform* child = MakeTransform("Child", true, father);
    father->SetLocalPosition(Vector3f(10, 0, 0));
    // Caches a matrix that includes the father's offset; this is the one that must not survive the
    // detach.
    EXPECT_EQ(child->GetWorldMatrix().GetPosition(), Vector3f(10, 0, 0));
    TakeMessages();

    child->RemoveFromParent(false);
    EXPECT_EQ(TakeMessages(), Strings{});
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(father->GetChildrenCount(), 0);
    // The argument false silences the messages but not the invalidation; with the old cache this
    // would still be (10, 0, 0).
    EXPECT_EQ(child->GetWorldMatrix().GetPosition(), Vector3f(0, 0, 0));
}

TEST_F(TransformTest, DetachingFromAnInactiveFatherReactivatesTheChild)
{
    Transform* father = MakeTransform("Father");
    Transform* child = MakeTransform("Child", false, father);
    // The child is not deactivated itself: it is inactive in the hierarchy just because its father
    // is.
    father->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);
    ASSERT_FALSE(child->GetGameObject()->IsActiveInHierarchy());
    child->RemoveFromParent(true);
    // As a root it no longer depends on the old father, so the detach has to bring it back.
    EXPECT_TRUE(child->GetGameObject()->IsActiveInHierarchy());
}

TEST_F(TransformTest, SendMessageToHierarchyIsDepthFirstInChildOrder)
{
    Transform* root = MakeTransform("Root", true);
    Transform* a = MakeTransform("A", true, root);
    MakeTransform("A1", true, a);
    MakeTransform("B", true, root);
    TakeMessages();
    root->SendMessageToHierarchy(kOnTransformChildrenChanged);
    // A transform gets the message before its children, and a subtree is finished before the next
    // sibling starts: A1 comes before B.
    EXPECT_EQ(TakeMessages(), (Strings{"Root OnTransformChildrenChanged", "A OnTransformChildrenChanged",
                                       "A1 OnTransformChildrenChanged", "B OnTransformChildrenChanged"}));
}

TEST_F(TransformTest, ChildEntriesAreFoundAndErasedWithoutMessages)
{
    Transform* father = MakeTransform("Father", true);
    Transform* a = MakeTransform("A", true, father);
    Transform* b = MakeTransform("B", true, father);
    Transform* stranger = MakeTransform("Stranger");
    TakeMessages();
    EXPECT_EQ(father->FindChildEntry(b) - father->GetChildrenInternal().begin(), 1);
    // A transform that is not a child gives the end of the list, so a caller has to compare with
    // end() before it uses the result.
    EXPECT_EQ(father->FindChildEntry(stranger), father->GetChildrenInternal().end());
    // Erasing a transform that is not in the list changes nothing.
    father->EraseChildEntry(stranger);
    father->EraseChildEntry(a);
    EXPECT_EQ(father->GetChildrenCount(), 1);
    EXPECT_EQ(father->GetChild(0), b);
    EXPECT_EQ(TakeMessages(), Strings{});
}

// ------------------------------------------------------------------------------------------
// Repair after loading

TEST_F(TransformTest, CheckConsistencyRepairsLoadedChildLists)
{
    Transform* t = MakeTransform("T");
    Transform* a = MakeTransform("A");
    Transform* b = MakeTransform("B");
    // The links are set by hand to imitate loaded data: child a is listed twice, and the null
    // entry stands for a child that failed to load.
    a->SetParentInternal(t);
    b->SetParentInternal(t);
    Transform::TransformList& children = t->GetChildrenInternal();
    children.push_back(a);
    children.push_back(b);
    children.push_back(a);
    children.push_back(nullptr);

    LogCapture log;
    t->CheckConsistency();
    // The first entry of a child wins: a, b, a, null becomes a, b.
    ASSERT_EQ(t->GetChildrenCount(), 2);
    EXPECT_EQ(t->GetChild(0), a);
    EXPECT_EQ(t->GetChild(1), b);
    // One line for each kind of damage.
    EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform child is linked multiple times to parent; removed "
                             "extraneous links from parent"));
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform child can't be loaded"));
}

TEST_F(TransformTest, CheckConsistencyRepairsBrokenFatherLinks)
{
    Transform* t = MakeTransform("T");
    Transform* other = MakeTransform("Other");
    Transform* foreign = MakeTransform("Foreign");
    Transform* orphan = MakeTransform("Orphan");
    Transform* unlisted = MakeTransform("Unlisted");
    // Foreign ends up in two lists but names Other as its father, and the father a child names
    // decides: T has to drop the entry.
    foreign->SetParentInternal(other);
    other->GetChildrenInternal().push_back(foreign);
    t->GetChildrenInternal().push_back(foreign);
    // Listed here but naming no father: the list that names it claims it.
    t->GetChildrenInternal().push_back(orphan);
    // Names a father that does not list it: appended there, without messages.
    unlisted->SetParentInternal(t);

    LogCapture log;
    // The order matters for the result. T's list is Foreign, Orphan; this check appends Unlisted,
    // and the check of T then removes Foreign, which leaves Orphan, Unlisted.
    unlisted->CheckConsistency();
    t->CheckConsistency();
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform child has another parent"));
    // Just the foreign child is worth a message; adopting Orphan and listing Unlisted are silent
    // repairs.
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    ASSERT_EQ(t->GetChildrenCount(), 2);
    EXPECT_EQ(t->GetChild(0), orphan);
    EXPECT_EQ(t->GetChild(1), unlisted);
    EXPECT_EQ(orphan->GetParent(), t);
    EXPECT_EQ(foreign->GetParent(), other);
}

TEST_F(TransformTest, CheckConsistencyMakesLoadedValuesUsable)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Transform* t = MakeTransform("T");
    // Stores the values as they are, without the comparison and normalising of the setters, as a
    // loader would.
    t->SetLocalValuesInternal(Vector3f(inf, 2, -inf), Quaternionf(0, 0, 0, 0), Vector3f(nan, 1, 1));
    t->CheckConsistency();
    // Repaired component by component: the infinite ones become 0 and the finite 2 stays.
    EXPECT_EQ(t->GetLocalPosition(), Vector3f(0, 2, 0));
    // A zero quaternion has no length to divide by, so it becomes the identity.
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf::identity());
    EXPECT_EQ(t->GetLocalScale(), Vector3f(0, 1, 1));
    // Worked out again from the repaired scale (0, 1, 1), which is non-uniform.
    EXPECT_EQ(t->GetScaleKind(), 2);

    t->SetLocalValuesInternal(Vector3f::zero, Quaternionf(0, 0, 3, 4), Vector3f::one);
    t->CheckConsistency();
    // The length of (0, 0, 3, 4) is 5, so the result is 3 / 5 and 4 / 5.
    EXPECT_EQ(t->GetLocalRotation(), Quaternionf(0, 0, 0.6f, 0.8f));
}

// Corrupted data could link fathers in a ring; every world-space walk would then never end.
TEST_F(TransformTest, CheckConsistencyBreaksFatherRings)
{
    Transform* a = MakeTransform("A");
    Transform* b = MakeTransform("B");
    Transform* c = MakeTransform("C");
    // A and B name each other as father and list each other as child, a complete ring of two.
    a->SetParentInternal(b);
    b->SetParentInternal(a);
    b->GetChildrenInternal().push_back(a);
    a->GetChildrenInternal().push_back(b);
    // C hangs below the ring; it is not part of it.
    c->SetParentInternal(a);
    a->GetChildrenInternal().push_back(c);

    LogCapture log;
    // The walk up from C gets into the ring but never returns to C. C is therefore not its own
    // ancestor, so it keeps its father and logs nothing.
    c->CheckConsistency();
    EXPECT_EQ(log.Lines().size(), 0u);
    // A is checked first and loses its father, which opens the ring. B's check then finds a chain
    // that ends at A and leaves it alone.
    a->CheckConsistency();
    b->CheckConsistency();
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform is its own ancestor; detached from its parent"));
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), a);
    // The cut removes both sides of the link: A's father and A's entry in B's list.
    EXPECT_EQ(b->GetChildrenCount(), 0);
    EXPECT_EQ(c->GetParent(), a);
    EXPECT_EQ(c->GetWorldPosition(), Vector3f::zero);

    Transform* self = MakeTransform("Self");
    // The shortest ring: a transform that is its own father.
    self->SetParentInternal(self);
    self->GetChildrenInternal().push_back(self);
    self->CheckConsistency();
    EXPECT_EQ(self->GetParent(), nullptr);
    EXPECT_EQ(self->GetChildrenCount(), 0);
}

// The loader checks its whole queue at once. A chain 100,000 deep keeps every link (each
// transform walking its own chain to the root would take depth squared steps), and a ring with a
// tail below it is cut once, at the ring's member that is checked first, as that member's own check
// would cut it.
TEST_F(TransformTest, LoadQueueKeepsADeepChainAndCutsARingOnce)
{
    constexpr int kDepth = 100000;
    std::vector<Transform*> chain;
    chain.reserve(kDepth);
    chain.push_back(MakeTransform("root"));
    // Each new link is attached while it still has no children, so the walk that invalidates its
    // subtree visits one transform and the chain is built in linear time.
    for (int i = 1; i < kDepth; ++i)
        chain.push_back(MakeTransform("link", false, chain.back()));
    // tail -> r1 -> r2 -> r3 -> r1
    Transform* r1 = MakeTransform("R1");
    Transform* r2 = MakeTransform("R2", false, r1);
    Transform* r3 = MakeTransform("R3", false, r2);
    // Closed without AttachTransform: its walk down the subtree would not end.
    r1->SetParentInternal(r3);
    r3->GetChildrenInternal().push_back(r1);
    Transform* tail = MakeTransform("Tail", false, r1);

    PostLoadQueue queue(kMemTempAlloc);
    // The deepest first: its own walk would be the longest.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        queue.Add(**it);
    // Following the fathers, the ring is R1, R3, R2 and back to R1. Tail comes first but lies
    // outside it, so it is not cut; R2 is the first member checked and loses its father.
    for (Transform* t : {tail, r2, r3, r1})
        queue.Add(*t);
    LogCapture log;
    queue.CheckConsistency();

    // One line for the whole queue: the chain caused none, and the ring was not reported again for
    // R3 and R1.
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("CheckConsistency: Transform is its own ancestor; detached from its parent"));
    EXPECT_EQ(r2->GetParent(), nullptr);
    // R2 has left R1's list, while Tail, which hangs there too, stays.
    EXPECT_EQ(r1->GetChildrenCount(), 1);
    EXPECT_EQ(r1->GetChild(0), tail);
    EXPECT_EQ(r3->GetParent(), r2);
    EXPECT_EQ(r1->GetParent(), r3);
    EXPECT_EQ(tail->GetParent(), r1);
    for (int i = 1; i < kDepth; ++i)
    {
        if (chain[i]->GetParent() != chain[i - 1] || chain[i - 1]->GetChildrenCount() != 1)
        {
            // Stops at the first broken link, as one fault could otherwise report up to 99,999
            // failures.
            ADD_FAILURE() << "link " << i << " was changed";
            break;
        }
    }
    EXPECT_EQ(chain[0]->GetParent(), nullptr);
    // Unlinked again: the fixture deactivates each game object in turn, which down a chain this
    // deep would take depth squared steps.
    for (Transform* t : chain)
    {
        t->SetParentInternal(nullptr);
        t->GetChildrenInternal().clear();
    }

    // Outside the loader's queue a transform still checks its own chain.
    r2->SetParentInternal(tail);
    tail->GetChildrenInternal().push_back(r2);
    // Following the fathers, the ring is now Tail, R1, R3, R2 and back to Tail. Here the transform
    // that is checked is the one cut.
    tail->CheckConsistency();
    EXPECT_EQ(tail->GetParent(), nullptr);
}

// ------------------------------------------------------------------------------------------
// Paths

TEST_F(TransformTest, TransformPathRunsFromTheHighestAncestorBelowStopAt)
{
    Transform* root = MakeTransform("Root");
    Transform* mid = MakeTransform("Mid", false, root);
    Transform* leaf = MakeTransform("Leaf", false, mid);
    Transform* elsewhere = MakeTransform("Elsewhere");
    EXPECT_EQ(GetTransformPath(*leaf, nullptr), "Root/Mid/Leaf");
    // The transform to stop at is not part of the path itself, so stopping at the leaf below gives
    // an empty path.
    EXPECT_EQ(GetTransformPath(*leaf, root), "Mid/Leaf");
    EXPECT_EQ(GetTransformPath(*leaf, mid), "Leaf");
    EXPECT_EQ(GetTransformPath(*leaf, leaf), "");
    // A transform that is not an ancestor is never met on the way up, so the path runs to the root
    // as with nullptr.
    EXPECT_EQ(GetTransformPath(*leaf, elsewhere), "Root/Mid/Leaf");
}

TEST_F(TransformTest, FindGameObjectByPathMatchesWholeNames)
{
    Transform* ab = MakeTransform("Ab");
    Transform* c = MakeTransform("c", false, ab);
    Transform* nested = MakeTransform("Nested", false, c);
    Transform* other = MakeTransform("Other");
    // A GameObject named Ab that has a father.
    MakeTransform("Ab", false, other);
    Transform* tagged = MakeTransform("Tagged");
    // A tagged GameObject has to be found by name just like an untagged one.
    tagged->GetGameObject()->SetTag(5);

    struct Case
    {
        const char* path;
        Transform* expected;
    };
    // A path is compared name by name, so Abc does not match Ab, and Ab/d fails at its second
    // name. One slash at the end is ignored. Ab gives the root, although the child of Other has
    // the same name and is reached through its full path.
    const Case cases[] = {
        {"Ab", ab},
        {"/Ab", ab},
        {"Abc", nullptr},
        {"Ab/c", c},
        {"/Ab/c/Nested", nested},
        {"Ab/c/", c},
        {"Abc/c", nullptr},
        {"Ab/d", nullptr},
        {"", nullptr},
        {"/", nullptr},
        {"Tagged", tagged},
        {"/Other/Ab", other->GetChild(0)},
    };
    for (const Case& row : cases)
        EXPECT_EQ(FindGameObjectByPath(row.path), row.expected) << row.path;
}

TEST_F(TransformTest, FindGameObjectByPathWithALeadingSlashSkipsNonRoots)
{
    Transform* other = MakeTransform("Other");
    Transform* childAb = MakeTransform("Ab", false, other);
    // The leading slash allows just roots as the first name; without it an object at any depth may
    // start the path.
    EXPECT_EQ(FindGameObjectByPath("/Ab"), nullptr);
    EXPECT_EQ(FindGameObjectByPath("Ab"), childAb);
}

TEST_F(TransformTest, FindGameObjectByPathSearchesActiveObjectsOnly)
{
    Transform* root = MakeTransform("Root");
    MakeTransform("Hidden", false, root)->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);
    // A second root with the same name. The search must not end at the first Root, whose Hidden is
    // inactive, but go on to this one.
    Transform* shadow = MakeTransform("Root");
    Transform* hidden = MakeTransform("Hidden", false, shadow);
    EXPECT_EQ(FindGameObjectByPath("Root/Hidden"), hidden);
    // Makes its child inactive in the hierarchy too, so neither Hidden can be found any more.
    shadow->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_EQ(FindGameObjectByPath("Root/Hidden"), nullptr);
}

TEST_F(TransformTest, FindChildByPath)
{
    Transform* p = MakeTransform("P");
    Transform* a = MakeTransform("A", false, p);
    Transform* b = MakeTransform("B", false, p);
    Transform* a1 = MakeTransform("A1", false, a);
    // A second child A further on holds what the first lacks.
    Transform* a2 = MakeTransform("A", false, p);
    Transform* deep = MakeTransform("Deep", false, a2);
    // B is inactive from here on, which separates the rows with activeOnly true from those with
    // false.
    b->GetGameObject()->Deactivate(Component::kDeactivateActivityChanged);

    struct Case
    {
        Transform* from;
        const char* path;
        bool activeOnly;
        Transform* expected;
    };
    // An empty path gives the transform itself, and ".." gives its father, or nullptr at a root. A
    // leading slash starts at the roots, so /P/A/A1 works from anywhere. The name ..x is an
    // ordinary name and not a step up. For A/Deep the first A has no child Deep, so the search
    // goes back and tries the second A.
    const Case cases[] = {
        {a, "", true, a},
        {a, "..", true, p},
        {p, "..", true, nullptr},
        {p, "../A", true, nullptr},
        // Below the father the search no longer looks at activity.
        {a, "../B", true, b},
        {p, "B", true, nullptr},
        {p, "B", false, b},
        {p, "A/A1", true, a1},
        {p, "A/Deep", true, deep},
        {p, "A/Missing", true, nullptr},
        {a1, "../../B", false, b},
        {a1, "/P/A/A1", true, a1},
        {p, "..x", true, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->FindChildByPath(c.path, c.activeOnly), c.expected)
            << c.from->GetName() << " " << c.path;
}

TEST_F(TransformTest, FindChildByPathGivesUpBeyondTheNestingLimit)
{
    Transform* p = MakeTransform("P");
    MakeTransform("x", false, p);
    // Every "x/.." pair nests the search two levels deeper and comes back to P.
    auto path = [](int pairs)
    {
        std::string text;
        for (int i = 0; i < pairs; ++i)
            text += "x/../";
        return text + "x";
    };
    // 999 pairs nest 1998 levels deep and still succeed, 1000 pairs nest 2000 and fail, so the
    // limit lies there. Both paths name the same existing child x, so the nullptr comes from the
    // depth alone.
    EXPECT_NE(p->FindChildByPath(path(999).c_str(), false), nullptr);
    EXPECT_EQ(p->FindChildByPath(path(1000).c_str(), false), nullptr);
}
} // namespace

namespace
{
// Every transform reaches a root within the number of transforms, and each one's father lists it.
void ExpectSoundHierarchy(const std::vector<Transform*>& all, const char* name)
{
    for (Transform* transform : all)
    {
        const Transform* walk = transform;
        size_t steps = 0;
        // In a sound hierarchy of n transforms, the walk reaches nullptr after at most n steps.
        // The bound allows one more, so a ring ends the loop with walk not null and fails the
        // check instead of hanging.
        while (walk != nullptr && steps <= all.size())
        {
            walk = walk->GetParent();
            ++steps;
        }
        EXPECT_EQ(walk, nullptr) << name << ": " << transform->GetName() << " is its own ancestor";
        if (Transform* father = transform->GetParent())
        {
            // The father link alone is not enough: a child missing from its father's list would be
            // skipped by every walk downwards.
            EXPECT_NE(father->FindChildEntry(transform), father->GetChildrenInternal().end())
                << name << ": " << transform->GetName();
        }
    }
}
} // namespace

// Damaged data may put the two transforms that are merged into one chain, at any distance.
TEST_F(TransformTest, MergingTransformsNeverMakesAFatherRing)
{
    struct Case
    {
        const char* name;
        // Fathers by index into {P, S, X, D}: -1 for none. S is merged into D.
        int fathers[4];
        // The expected fathers of P, X and D afterwards.
        int expected[3];
    };
    // In the second row S is under P, X under S and D under X. D cannot simply take the place of S
    // and adopt X, because X is its own father; so X moves up to P and D stays below X. In the
    // last row nothing stands in the way: D goes under P and X under D.
    const Case cases[] = {
        // The source's chain runs through the destination: D -> X -> S.
        {"source below destination", {-1, 2, 3, -1}, {-1, 3, -1}},
        // The destination's chain runs through the source: P -> S -> X -> D.
        {"destination below source", {-1, 0, 1, 2}, {-1, 0, 2}},
        // The direct cases, handled before.
        {"source the destination's father", {-1, 0, -1, 1}, {-1, -1, 0}},
        {"destination the source's father", {-1, 3, -1, 0}, {-1, -1, 0}},
        // Apart: the destination takes the source's place, X follows it.
        {"unrelated", {-1, 0, 1, -1}, {-1, 3, 0}},
    };
    for (const Case& c : cases)
    {
        Transform* all[4] = {MakeTransform("P"), MakeTransform("S"), MakeTransform("X"), MakeTransform("D")};
        // The links are made from the indices in the row; none of the rows starts with a ring,
        // which AttachTransform could not walk.
        for (int i = 0; i < 4; ++i)
        {
            if (c.fathers[i] >= 0)
                AttachTransform(all[i], all[c.fathers[i]]);
        }
        MergeTransformInto(all[1], all[3], false);
        // S is left out, as it has been merged into D; the last loop checks that no list of a kept
        // transform still holds it.
        const std::vector<Transform*> kept = {all[0], all[2], all[3]};
        ExpectSoundHierarchy(kept, c.name);
        for (size_t i = 0; i < kept.size(); ++i)
        {
            // The position in expected follows kept, which is P, X, D, but the value is an index
            // into all, where S still counts: 2 means X and 3 means D.
            const int father = c.expected[i];
            EXPECT_EQ(kept[i]->GetParent(), father >= 0 ? all[father] : nullptr)
                << c.name << ": " << kept[i]->GetName();
        }
        for (Transform* transform : kept)
            EXPECT_EQ(transform->FindChildEntry(all[1]), transform->GetChildrenInternal().end()) << c.name;
    }
}
