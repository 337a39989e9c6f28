/*
 * Tests how renderers enter and leave the renderer scene, when visibility messages are sent, how
 * sorting keys are packed, and how material lists and property blocks behave. A new or re-enabled
 * renderer is only queued; a flush gives it a node, and its handle is that node's index. Removal
 * fills the hole with the last node, so another renderer's handle can change. Under the lock a
 * removal merely marks the node, and ApplyPendingRemovals closes the gaps once the lock is off.
 * Tests that need handles therefore flush first.
 */
#include <algorithm>
#include <random>

#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"
#include "Tests/Support/LogCapture.h"

using RendererTests::Messages;
using RendererTests::RendererFixture;
using RendererTests::TestBoxRenderer;

namespace
{
class RendererSceneRegistrationTests : public RendererFixture
{
};

TEST_F(RendererSceneRegistrationTests, EntersAtTheNextFlushAndLeavesWhenDisabledOrDestroyed)
{
    TestBoxRenderer* renderer = MakeRenderer("a");
    // Adding only queues it.
    EXPECT_EQ(renderer->GetSceneHandle(), kInvalidSceneHandle);
    EXPECT_TRUE(renderer->IsPendingUpdate());
    FlushPendingRendererUpdates();
    // Asserted, because the rest of the test means nothing if the renderer never entered. The
    // first node of an empty scene has index 0.
    ASSERT_EQ(renderer->GetSceneHandle(), 0);
    EXPECT_EQ(GetRendererScene().GetNodeCount(), 1);

    // Leaving is immediate and needs no flush, while enabling again only queues the renderer.
    renderer->SetEnabled(false);
    EXPECT_EQ(renderer->GetSceneHandle(), kInvalidSceneHandle);
    EXPECT_EQ(GetRendererScene().GetNodeCount(), 0);
    renderer->SetEnabled(true);
    FlushPendingRendererUpdates();
    EXPECT_EQ(renderer->GetSceneHandle(), 0);

    // An inactive GameObject takes it out; activating queues it again.
    GameObject* go = renderer->GetGameObject();
    go->Deactivate(Component::kDeactivateActivityChanged);
    EXPECT_EQ(renderer->GetSceneHandle(), kInvalidSceneHandle);
    go->Activate();
    EXPECT_TRUE(renderer->IsPendingUpdate());
    FlushPendingRendererUpdates();
    EXPECT_EQ(renderer->GetSceneHandle(), 0);

    DestroyObjectChecked(go, true);
    EXPECT_EQ(GetRendererScene().GetNodeCount(), 0);
    // A destroyed renderer must not stay in the pending queue, or the next flush would reach freed
    // memory.
    EXPECT_FALSE(Renderer::HasPendingUpdates());
}

TEST_F(RendererSceneRegistrationTests, CullingRecordFollowsTheTransformLazily)
{
    TestBoxRenderer* renderer = MakeRenderer("a");
    // Moved before the flush, so the record is built from this position when the renderer enters.
    renderer->GetGameObject()->GetTransform()->SetWorldPosition(Vector3f(3.0f, 0.0f, 0.0f));
    FlushPendingRendererUpdates();
    RendererScene& scene = GetRendererScene();
    EXPECT_EQ(scene.GetCullingRecord(0).worldBounds.GetCenter(), Vector3f(3.0f, 0.0f, 0.0f));
    renderer->GetGameObject()->GetTransform()->SetWorldPosition(Vector3f(0.0f, 5.0f, 0.0f));
    // Queued once however often it changes.
    renderer->SetBoundsDirty();
    EXPECT_EQ(scene.GetDirtyCount(), 1u);
    // The move has only queued the renderer. The record keeps the old centre until
    // ApplyDirtyRenderers recomputes it, so code that reads bounds has to apply the queue first.
    EXPECT_EQ(scene.GetCullingRecord(0).worldBounds.GetCenter(), Vector3f(3.0f, 0.0f, 0.0f));
    scene.ApplyDirtyRenderers();
    EXPECT_EQ(scene.GetCullingRecord(0).worldBounds.GetCenter(), Vector3f(0.0f, 5.0f, 0.0f));
    EXPECT_EQ(scene.GetCullingRecord(0).worldBounds.GetExtent(), Vector3f(0.5f, 0.5f, 0.5f));
}

TEST_F(RendererSceneRegistrationTests, RemovingHandleTwoOfSixMovesNodeFive)
{
    std::vector<TestBoxRenderer*> renderers;
    for (int i = 0; i < 6; ++i)
        renderers.push_back(MakeRenderer(("r" + std::to_string(i)).c_str()));
    FlushPendingRendererUpdates();
    // Renderers enter in the order they were queued, so r0 to r5 get handles 0 to 5. The numbers
    // below depend on this.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(renderers[i]->GetSceneHandle(), i);
    renderers[2]->SetEnabled(false);
    EXPECT_EQ(renderers[2]->GetSceneHandle(), -1);
    // Node 5 is the last and fills hole 2, so the handle stored in r5 has to change from 5 to 2.
    // The others keep theirs.
    EXPECT_EQ(renderers[5]->GetSceneHandle(), 2);
    renderers.erase(renderers.begin() + 2);
    ExpectConsistentHandles(renderers);
    // The last one moves nothing.
    // renderers: r0 r1 r3 r4 r5 at handles 0 1 3 4 2; r4 holds the last node.
    renderers[3]->SetEnabled(false);
    // After the erase, index 2 of the vector is r3 and index 4 is r5; both keep their handles
    // because r4 held the last node.
    EXPECT_EQ(renderers[2]->GetSceneHandle(), 3);
    EXPECT_EQ(renderers[4]->GetSceneHandle(), 2);
    EXPECT_EQ(GetRendererScene().GetNodeCount(), 4);
}

// Any sequence of adds and removes, some under the lock, keeps handles and nodes pointing at each
// other, and removed renderers at -1.
TEST_F(RendererSceneRegistrationTests, RandomAddsAndRemovesKeepHandlesConsistent)
{
    // The seed is fixed, so a failing sequence comes back on every run.
    std::mt19937 random(27);
    std::vector<TestBoxRenderer*> all;
    for (int i = 0; i < 40; ++i)
        all.push_back(MakeRenderer(("r" + std::to_string(i)).c_str()));
    FlushPendingRendererUpdates();
    RendererScene& scene = GetRendererScene();
    for (int step = 0; step < 400; ++step)
    {
        TestBoxRenderer* renderer = all[random() % all.size()];
        // About one step in four runs under the lock, and about one in three flushes. A flush may
        // fall inside the lock, where additions are refused, and without a flush queued renderers
        // carry over to later steps.
        const bool locked = random() % 4 == 0;
        if (locked)
            scene.SetLocked(true);
        renderer->SetEnabled(!renderer->GetEnabled());
        if (random() % 3 == 0)
            FlushPendingRendererUpdates();
        if (locked)
        {
            // Unlocking comes first, because removals are applied to an unlocked scene.
            scene.SetLocked(false);
            scene.ApplyPendingRemovals();
        }
        std::vector<TestBoxRenderer*> live;
        for (TestBoxRenderer* r : all)
        {
            if (r->IsInScene())
                live.push_back(r);
            else
                EXPECT_EQ(r->GetSceneHandle(), -1);
        }
        // Nodes waiting for removal still count in GetNodeCount, so the two numbers can be
        // compared only when none is waiting.
        if (scene.GetPendingRemovalCount() == 0)
        {
            ASSERT_EQ((size_t)scene.GetNodeCount(), live.size());
            ExpectConsistentHandles(live);
        }
    }
}

TEST_F(RendererSceneRegistrationTests, RemovalsWhileLockedApplyLater)
{
    std::vector<TestBoxRenderer*> renderers;
    for (int i = 0; i < 6; ++i)
        renderers.push_back(MakeRenderer(("r" + std::to_string(i)).c_str()));
    FlushPendingRendererUpdates();
    RendererScene& scene = GetRendererScene();
    scene.SetLocked(true);
    renderers[1]->SetEnabled(false);
    renderers[4]->SetEnabled(false);
    // The renderer loses its handle at once, yet its node stays: the count remains 6, so indices
    // held during the lock keep their meaning.
    EXPECT_EQ(renderers[1]->GetSceneHandle(), -1);
    EXPECT_EQ(scene.GetNodeCount(), 6);
    // Additions are refused while locked.
    EXPECT_EQ(scene.AddRenderer(renderers[1]), -1);
    scene.SetLocked(false);
    scene.ApplyPendingRemovals();
    EXPECT_EQ(scene.GetNodeCount(), 4);
    // Checks that survivors and nodes agree rather than naming exact handles, which depend on the
    // order in which the two holes are filled.
    ExpectConsistentHandles({renderers[0], renderers[2], renderers[3], renderers[5]});
}

// A removal after the lock ends but before the waiting removals are applied must not carry a
// waiting node away from its recorded handle.
TEST_F(RendererSceneRegistrationTests, RemovalBetweenUnlockAndApplyKeepsTheWaitingOnes)
{
    std::vector<TestBoxRenderer*> renderers;
    for (int i = 0; i < 5; ++i)
        renderers.push_back(MakeRenderer(("r" + std::to_string(i)).c_str()));
    FlushPendingRendererUpdates();
    RendererScene& scene = GetRendererScene();
    scene.SetLocked(true);
    // r4 holds the last node, index 4, which is now marked and waits under that index.
    renderers[4]->SetEnabled(false);
    scene.SetLocked(false);
    // A plain removal would move node 4 into hole 1 while the waiting list still says 4, and
    // applying that entry would then hit the wrong place. With both gone, 5 - 2 leaves 3 nodes.
    renderers[1]->SetEnabled(false);
    scene.ApplyPendingRemovals();
    EXPECT_EQ(scene.GetNodeCount(), 3);
    for (int32_t i = 0; i < scene.GetNodeCount(); ++i)
        EXPECT_EQ(scene.GetNode(i).removalPending, 0);
    ExpectConsistentHandles({renderers[0], renderers[2], renderers[3]});
}

// Destroyed while the scene is locked: its node stays until the removals apply and must not be used.
TEST_F(RendererSceneRegistrationTests, RendererDestroyedWhileLockedIsNeverTouched)
{
    TestBoxRenderer* a = MakeRenderer("a", true);
    TestBoxRenderer* b = MakeRenderer("b", true);
    FlushPendingRendererUpdates();
    RendererScene& scene = GetRendererScene();
    scene.SetLocked(true);
    // Moving it puts it in the dirty queue before it is destroyed, so the queue has an entry whose
    // renderer no longer exists.
    a->GetGameObject()->GetTransform()->SetWorldPosition(Vector3f(1.0f, 0.0f, 0.0f));
    DestroyObjectChecked(a->GetGameObject(), true);
    scene.SetLocked(false);
    int32_t bothIndices[2] = {0, 1};
    CullIndexList none, both{bothIndices, 2, 2};
    // Node 0 is removal-pending with a freed renderer: neither the dirty queue nor marking reads it.
    scene.ApplyDirtyRenderers();
    // Both indices are passed as seen, but only b may get a message, since a was destroyed
    // together with its listener.
    scene.MarkVisible(none, both);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "OnBecameVisible b");
    scene.ApplyPendingRemovals();
    EXPECT_EQ(scene.GetNodeCount(), 1);
    // Removing node 0 moves the last node, b at index 1, into its place.
    EXPECT_EQ(b->GetSceneHandle(), 0);
}

TEST_F(RendererSceneRegistrationTests, VisibilityMessagesOncePerChange)
{
    TestBoxRenderer* renderer = MakeRenderer("a", true);
    FlushPendingRendererUpdates();
    RendererScene& scene = GetRendererScene();
    int32_t seenIndex = 0;
    CullIndexList none, seen{&seenIndex, 1, 1};
    // Frame 1: two cameras see it.
    scene.MarkVisible(none, seen);
    scene.MarkVisible(none, seen);
    // Ends a frame: a renderer not marked since the previous call is told it became invisible.
    // Frames 1 and 2 both mark it and frame 3 does not, so the whole run gives just two messages.
    scene.NotifyInvisible();
    // Frame 2: seen again.
    scene.MarkVisible(none, seen);
    scene.NotifyInvisible();
    EXPECT_TRUE(renderer->IsVisibleInScene());
    // Frame 3: not seen.
    scene.NotifyInvisible();
    EXPECT_FALSE(renderer->IsVisibleInScene());
    EXPECT_EQ(Messages(), (std::vector<std::string>{"OnBecameVisible a", "OnBecameInvisible a"}));

    // A visible renderer that leaves the scene is told once.
    scene.MarkVisible(none, seen);
    // Drops the new OnBecameVisible, so the check below sees only what leaving the scene sends.
    Messages().clear();
    renderer->SetEnabled(false);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"OnBecameInvisible a"}));
    EXPECT_FALSE(renderer->IsVisibleInScene());
}

TEST_F(RendererSceneRegistrationTests, InvalidHandleIsReported)
{
    LogCapture log;
    // A bad handle gives null and a logged error instead of an index into the nodes.
    EXPECT_EQ(GetRendererScene().RemoveRenderer(-1), nullptr);
    EXPECT_TRUE(log.Contains("Invalid SceneHandle"));
}

TEST_F(RendererSceneRegistrationTests, QueuedDuringTheWalkWaitsInTheDeferredList)
{
    TestBoxRenderer* a = MakeRenderer("a");
    TestBoxRenderer* late = MakeRenderer("late");
    // MakeRenderer has queued it; taking it off the queue lets the flush below add only a.
    late->SetPendingUpdate(false);
    FlushPendingRendererUpdates();
    // Off and on again puts a back in the queue, so the next walk calls its
    // UpdateSceneRegistration, which queues late in mid-walk.
    a->SetEnabled(false);
    a->SetEnabled(true);
    a->queueOnRegistration = late;
    // False leaves the deferred list out. Renderers queued during a walk go to that list, so the
    // walk does not meet entries added behind its back.
    Renderer::ProcessPendingUpdates(false);
    EXPECT_TRUE(a->IsInScene());
    EXPECT_FALSE(late->IsInScene());
    EXPECT_TRUE(late->IsPendingUpdate());
    // A cull's own processing leaves it waiting; the flush that includes the deferred list adds it.
    Renderer::ProcessPendingUpdates(false);
    EXPECT_FALSE(late->IsInScene());
    FlushPendingRendererUpdates();
    EXPECT_TRUE(late->IsInScene());
}

using SortingCase = std::tuple<int16_t, int16_t, uint32_t>;
// Each case is a layer, an order and the expected key. The key depends on those two numbers alone,
// so no object system is set up.
class RendererSortingKeyTests : public ::testing::TestWithParam<SortingCase>
{
};

TEST_P(RendererSortingKeyTests, KeyOrdersByLayerThenOrder)
{
    const auto [layer, order, key] = GetParam();
    EXPECT_EQ(MakeRendererSortingKey(layer, order), key);
    // Adding 0x8000 to each half makes signed values sort correctly as unsigned ones, with the
    // layer in the upper 16 bits. For layer -1 and order 100: -0x10000 + 0x64 + 0x80008000 =
    // 0x7FFF8064. The sum is done in 64 bits so that large layers do not overflow.
    EXPECT_EQ(MakeRendererSortingKey(layer, order),
              (uint32_t)((int64_t)layer * 0x10000 + order + 0x80008000ll));
}

// The last two cases are the extremes of both inputs. They give 0 and 0xFFFFFFFF, so the whole
// range fits and the order never carries into the layer.
INSTANTIATE_TEST_SUITE_P(Keys, RendererSortingKeyTests,
                         ::testing::Values(SortingCase{0, 0, 0x80008000u}, SortingCase{-1, 100, 0x7FFF8064u},
                                           SortingCase{0, -100, 0x80007F9Cu}, SortingCase{-32768, -32768, 0u},
                                           SortingCase{32767, 32767, 0xFFFFFFFFu}));

TEST(RendererSortingKey, LowerLayerSortsFirstWhateverTheOrder)
{
    // 0x7FFF8064 is below 0x80007F9C. The lower halves alone, 0x8064 and 0x7F9C, would sort the
    // other way, so this fails if the layer stops dominating.
    EXPECT_LT(MakeRendererSortingKey(-1, 100), MakeRendererSortingKey(0, -100));
}

class RendererMaterialTests : public RendererFixture
{
};

TEST_F(RendererMaterialTests, MaterialCountAndSubsetIndices)
{
    TestBoxRenderer* renderer = MakeRenderer("a");
    renderer->SetMaterialCount(2);
    // The id comes first and the slot second, here id 77 in slot 1.
    renderer->SetMaterialID(77, 1);
    EXPECT_EQ(renderer->GetMaterialID(1), 77);
    // With no subset index stored, a slot answers with its own number.
    EXPECT_EQ(renderer->GetSubsetIndex(1), 1);
    renderer->SetSubsetIndex(0, 5);
    renderer->SetSubsetIndex(1, 7);
    // Outside the list: nothing stored.
    renderer->SetSubsetIndex(9, 1);
    // Growing the list keeps the stored 5 and 7, and the new slot 2 starts with its own number.
    renderer->SetMaterialCount(3);
    ASSERT_EQ(renderer->GetSubsetIndices().size(), 3u);
    EXPECT_EQ(renderer->GetSubsetIndex(0), 5);
    EXPECT_EQ(renderer->GetSubsetIndex(1), 7);
    EXPECT_EQ(renderer->GetSubsetIndex(2), 2);
    renderer->ClearSubsetIndices();
    EXPECT_EQ(renderer->GetSubsetIndex(2), 2);
    LogCapture log;
    // Slot 3 is one past the end of a list of three, so the id is refused and the error logged.
    renderer->SetMaterialID(1, 3);
    EXPECT_TRUE(log.Contains("material index out of range"));
}

TEST_F(RendererMaterialTests, PropertyBlockIsMadeOnceKeptAndFreed)
{
    TestBoxRenderer* renderer = MakeRenderer("a");
    // This getter only reports a block and gives null when there is none; GetPropertyBlock is the
    // one that creates it.
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    ShaderPropertyBlock& block = renderer->GetPropertyBlock();
    EXPECT_TRUE(block.GetEntries().empty());
    EXPECT_EQ(block.GetHash(), ShaderPropertyBlock::EmptyHash());
    block.AddFloat(FastPropertyName("_Glow"), 2.5f);
    // The same block on every later request, with what was put in it.
    EXPECT_EQ(&renderer->GetPropertyBlock(), &block);
    EXPECT_EQ(renderer->GetCustomProperties(), &block);
    const float* glow = renderer->GetPropertyBlock().FindFloat(FastPropertyName("_Glow"));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(*glow, 2.5f);

    // Frees the block, so the reference taken above must not be used after this call.
    renderer->ClearPropertyBlock();
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    // A second clear has nothing to free.
    renderer->ClearPropertyBlock();
    // The request makes a new block, and the _Glow value of the old one is not carried over.
    EXPECT_TRUE(renderer->GetPropertyBlock().GetEntries().empty());
    // Destroyed while it holds a block: the renderer frees it.
    renderer->GetPropertyBlock().AddFloat(FastPropertyName("_Glow"), 1.0f);
    DestroyObjectChecked(renderer->GetGameObject(), true);
}

TEST_F(RendererMaterialTests, StaticallyBatchedRendererUsesTheDefaultRootWhenItsOwnIsMissing)
{
    TestBoxRenderer* renderer = MakeRenderer("a");
    EXPECT_EQ(renderer->GetTransform(), renderer->GetGameObject()->GetTransform());
    renderer->SetMaterialCount(1);
    renderer->SetSubsetIndex(0, 0);
    // No object made here has this id, so the lookup of the root fails. GetTransform must then
    // give the default root and not fall back to the GameObject's own transform, as it did before
    // the root was set.
    renderer->SetStaticBatchRoot(123456);
    EXPECT_EQ(renderer->GetTransform(), Renderer::GetDefaultStaticBatchRoot());
}
} // namespace
