// The director manager in the player's frames: graphs queued from any thread join at the next
// stage, their clocks advance with the frame, work items notify their consumer when the graph's
// shape changed, and removals and scene unloads leave nothing that reaches a freed graph.
#include <atomic>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Director/DirectorManager.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"

using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;

namespace
{
class TestPlayable : public Playable
{
public:
    uint32_t GetState() const override { return 1; }
    void Visit(void*, Playable*) override { ++visits; }
    bool IsPassThrough() const override { return false; }
    int32_t GetInputCount() const override { return (int32_t)inputs.size(); }
    PlayableInput GetInput(int32_t index) const override { return inputs[(size_t)index]; }

    std::vector<PlayableInput> inputs;
    std::atomic<int> visits{0};
};

class CountingConsumer : public PlayableConsumer
{
public:
    void Notify(void*, uintptr_t, uintptr_t) override { notifications.fetch_add(1); }
    std::atomic<int> notifications{0};
};

std::atomic<int> gGraphsDestroyed{0};

// A graph of stage 2 (after Update) with one job item and one main-thread item over its root.
class TestGraph : public PlayableGraph
{
public:
    TestGraph(CountingConsumer* consumer, bool owned)
    {
        m_Stage = 2;
        m_Owned = owned;
        m_Clock = &clock;
        m_OutputIdentifiers.push_back(7);
        root.inputs.push_back(PlayableInput{1.0f, &leaf});
        m_JobItems.push_back(StageWorkItem{&jobBlock, consumer, 0, (uintptr_t)&root, 0});
        m_MainThreadItems.push_back(StageWorkItem{&mainBlock, consumer, 0, (uintptr_t)&root, 0});
    }
    ~TestGraph() override { gGraphsDestroyed.fetch_add(1); }

    GraphClock clock;
    TestPlayable root;
    TestPlayable leaf;
    uint32_t jobBlock = 0;
    uint32_t mainBlock = 0;
};

class PlayerDirectorTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        gGraphsDestroyed = 0;
        ASSERT_TRUE(StartEngine(Folders().game));
        ASSERT_TRUE(PlayerInitEngineGraphics());
        m_Director = GetDirectorManager();
        ASSERT_NE(m_Director, nullptr);
    }
    void TearDown() override
    {
        if (m_Director != nullptr)
            m_Director->Reset();
        PlayerEngineFixture::TearDown();
    }

    DirectorManager* m_Director = nullptr;
};
} // namespace

TEST_F(PlayerDirectorTest, WithNoGraphsNoHookSubmitsAJob)
{
    const PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    for (PlayerLoopHooks::Hook hook :
         {hooks.FrameStartHook, hooks.FixedStepStartHook, hooks.AfterFixedBehavioursHook,
          hooks.AfterFixedPhysicsHook, hooks.AfterUpdateHook, hooks.BeforeNetworkUpdateHook,
          hooks.BeforeNetworkUpdateSecondHook, hooks.AfterLateUpdateHook, hooks.PreRenderHook})
        EXPECT_NE(hook, nullptr);
    const uint64_t before = m_Director->GetSubmittedJobCount();
    for (int frame = 0; frame < 5; ++frame)
        PlayerLoop();
    EXPECT_EQ(m_Director->GetSubmittedJobCount(), before);
    EXPECT_EQ(m_Director->GetGraphCount(), 0u);
}

TEST_F(PlayerDirectorTest, GraphsQueuedFromFourThreadsJoinAtTheNextStageAndNotifyOnlyOnChange)
{
    CountingConsumer consumer;
    std::vector<TestGraph*> graphs;
    for (int i = 0; i < 4; ++i)
        graphs.push_back(VexelNew<TestGraph>(kMemDirector, &consumer, false));
    // The four requests are pushed at once: every thread waits for the start signal.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (TestGraph* graph : graphs)
        threads.emplace_back(
            [this, graph, &ready, &go]
            {
                ready.fetch_add(1);
                while (!go.load())
                    std::this_thread::yield();
                m_Director->QueueAddGraph(graph);
            });
    while (ready.load() != 4)
        std::this_thread::yield();
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(m_Director->GetGraphCount(), 0u);

    const uint64_t jobsBefore = m_Director->GetSubmittedJobCount();
    PlayerLoop();
    ASSERT_EQ(m_Director->GetGraphCount(), 4u);
    EXPECT_EQ(m_Director->GetStageJobItemCount(2), 4u);
    EXPECT_EQ(m_Director->GetStageMainThreadItemCount(2), 4u);
    EXPECT_EQ(m_Director->GetFrameClockCount(), 4u);
    EXPECT_EQ(m_Director->GetOutputIdentifierCount(), 4u);
    // First walk: every item's signature differs from its initial 0.
    EXPECT_EQ(consumer.notifications.load(), 8);
    EXPECT_EQ(graphs[0]->jobBlock & 1u, 1u);
    EXPECT_EQ(graphs[0]->root.visits.load(), 2);
    EXPECT_GT(m_Director->GetSubmittedJobCount(), jobsBefore);
    // The clocks joined at stage 2, after this frame's clock advance: the next frame moves them.
    const int32_t updates = graphs[0]->clock.m_UpdateCount;
    PlayerLoop();
    EXPECT_EQ(consumer.notifications.load(), 8);
    EXPECT_EQ(graphs[0]->clock.m_UpdateCount, updates + 1);

    // A changed shape notifies again, once per item of that graph.
    TestPlayable extra;
    graphs[1]->root.inputs.push_back(PlayableInput{0.5f, &extra});
    PlayerLoop();
    EXPECT_EQ(consumer.notifications.load(), 10);
    EXPECT_EQ(extra.visits.load(), 2);

    m_Director->Reset();
    EXPECT_EQ(m_Director->GetGraphCount(), 0u);
    EXPECT_EQ(gGraphsDestroyed.load(), 4);
}

TEST_F(PlayerDirectorTest, ARemovedOwnedGraphLeavesEveryListAndIsFreedOnce)
{
    CountingConsumer consumer;
    TestGraph* owned = VexelNew<TestGraph>(kMemDirector, &consumer, true);
    TestGraph* kept = VexelNew<TestGraph>(kMemDirector, &consumer, false);
    m_Director->QueueAddGraph(owned);
    m_Director->QueueAddGraph(kept);
    // The manager keeps its callbacks until it is destroyed by the process's clean-up, and every later
    // stage reads the callback's data: that data lives as long as the process.
    static int32_t seen = 0;
    static dynamic_array<StageWorkItem>* const callbackItemsStorage =
        new dynamic_array<StageWorkItem>(kMemDefault);
    dynamic_array<StageWorkItem>& callbackItems = *callbackItemsStorage;
    seen = 0;
    StageCallback callback{[](StageCallbackData* data) { ++*static_cast<int32_t*>(data->m_UserData); },
                           {&seen, nullptr, {nullptr, nullptr}}};
    callback.m_Data.m_Items = &callbackItems;
    m_Director->AddStageCallback(2, callback);
    PlayerLoop();
    ASSERT_EQ(m_Director->GetGraphCount(), 2u);
    EXPECT_EQ(seen, 1);
    callbackItems.push_back(StageWorkItem{nullptr, nullptr, (uintptr_t)owned, 0, 0});
    callbackItems.push_back(StageWorkItem{nullptr, nullptr, (uintptr_t)kept, 0, 0});

    // Asked twice: the second request finds the graph gone and touches nothing.
    m_Director->QueueRemoveGraph(owned);
    m_Director->QueueRemoveGraph(owned);
    PlayerLoop();
    EXPECT_EQ(gGraphsDestroyed.load(), 1);
    ASSERT_EQ(m_Director->GetGraphCount(), 1u);
    EXPECT_EQ(m_Director->GetGraph(0), kept);
    EXPECT_EQ(m_Director->GetStageJobItemCount(2), 1u);
    EXPECT_EQ(m_Director->GetStageMainThreadItemCount(2), 1u);
    EXPECT_EQ(m_Director->GetFrameClockCount(), 1u);
    EXPECT_EQ(m_Director->GetOutputIdentifierCount(), 1u);
    ASSERT_EQ(callbackItems.size(), 1u);
    EXPECT_EQ(callbackItems[0].m_FirstArgument, (uintptr_t)kept);
    PlayerLoop();
    m_Director->Reset();
    EXPECT_EQ(gGraphsDestroyed.load(), 2);
    EXPECT_TRUE(callbackItems.empty());
}

TEST_F(PlayerDirectorTest, ASceneUnloadThroughTheLoaderDestroysEveryGraph)
{
    LoadFirstScene();
    CountingConsumer consumer;
    PlayableGraphHandle handles[3] = {};
    for (PlayableGraphHandle& handle : handles)
    {
        TestGraph* graph = VexelNew<TestGraph>(kMemDirector, &consumer, false);
        graph->m_Handle = &handle;
        handle.m_Graph = graph;
        m_Director->QueueAddGraph(graph);
    }
    PlayerLoop();
    ASSERT_EQ(m_Director->GetGraphCount(), 3u);
    ASSERT_NE(GetSceneManager().LoadScene(SceneManager::kFirstScenePath, SceneManager::kFirstSceneAssetsPath,
                                          0, kSceneLoadSingle),
              nullptr);
    EXPECT_EQ(m_Director->GetGraphCount(), 0u);
    EXPECT_EQ(m_Director->GetStageJobItemCount(2), 0u);
    EXPECT_EQ(m_Director->GetFrameClockCount(), 0u);
    EXPECT_EQ(gGraphsDestroyed.load(), 3);
    for (const PlayableGraphHandle& handle : handles)
        EXPECT_EQ(handle.m_Graph, nullptr);
    PlayerLoop();
}

static double gDirectorSeconds = 0.0;
static double ReadDirectorSeconds()
{
    return gDirectorSeconds;
}

// The Part's example in the player's frames: a rate-30 clock of a registered graph, frames 0.05 s
// apart, reaches tick 1 at 1/30 s and then tick 2 (the whole part of 2.5) at 2/30 s.
TEST_F(PlayerDirectorTest, ARateThirtyClockAdvancesInWholeTicksWithTheFrames)
{
    gDirectorSeconds = 100.0;
    SetTimeManagerClockSource(&ReadDirectorSeconds);
    struct ClockScope
    {
        ~ClockScope() { SetTimeManagerClockSource(nullptr); }
    } clockScope;
    // Frames 0.05 s apart from here on.
    for (int frame = 0; frame < 3; ++frame)
    {
        gDirectorSeconds += 0.05;
        PlayerLoop();
    }
    CountingConsumer consumer;
    TestGraph* graph = VexelNew<TestGraph>(kMemDirector, &consumer, false);
    graph->clock.m_TickRate = 30;
    m_Director->QueueAddGraph(graph);
    gDirectorSeconds += 0.05;
    PlayerLoop();
    ASSERT_EQ(m_Director->GetFrameClockCount(), 1u);
    // It joined after this frame's clock advance.
    EXPECT_EQ(graph->clock.m_UpdateCount, 0);

    gDirectorSeconds += 0.05;
    PlayerLoop();
    ASSERT_NEAR(GetTimeManager().GetDeltaTime(), 0.05f, 1e-6f);
    EXPECT_EQ(graph->clock.m_UpdateCount, 1);
    EXPECT_EQ(graph->clock.m_TickCount, 1u);
    EXPECT_EQ(graph->clock.m_Time, 1.0 / 30.0);

    gDirectorSeconds += 0.05;
    PlayerLoop();
    EXPECT_EQ(graph->clock.m_UpdateCount, 2);
    EXPECT_EQ(graph->clock.m_TickCount, 2u);
    EXPECT_EQ(graph->clock.m_Time, 2.0 / 30.0);
    EXPECT_EQ(graph->clock.m_PreviousTickCount, 1u);
    m_Director->Reset();
    EXPECT_EQ(gGraphsDestroyed.load(), 1);
}

TEST(DirectorClock, RateThirtyAdvancesInWholeTicks)
{
    GraphClock clock;
    clock.m_TickRate = 30;
    clock.Advance(0.05, 1.0f);
    EXPECT_EQ(clock.m_TickCount, 1u);
    EXPECT_EQ(clock.m_Time, 1.0 / 30.0);
    clock.Advance(0.05, 0.5f);
    EXPECT_EQ(clock.m_TickCount, 2u);
    EXPECT_EQ(clock.m_Time, 2.0 / 30.0);
    EXPECT_EQ(clock.m_PreviousTickCount, 1u);
    EXPECT_EQ(clock.m_UpdateCount, 2);
    EXPECT_EQ(clock.m_TimeScale, 0.5f);

    GraphClock continuous;
    continuous.Advance(0.25, 1.0f);
    continuous.Advance(0.5, 1.0f);
    EXPECT_EQ(continuous.m_Time, 0.75);
    EXPECT_EQ(continuous.m_TickCount, 0u);
}

TEST(DirectorWalk, SignatureFollowsTheInputsAndWeights)
{
    TestPlayable root, a, b;
    EXPECT_EQ(DirectorManager::PlayableGraphWalk(nullptr, nullptr), 0u);
    EXPECT_EQ(DirectorManager::PlayableGraphWalk(&root, nullptr), 0u);
    EXPECT_EQ(root.visits.load(), 1);
    root.inputs.push_back(PlayableInput{1.0f, &a});
    root.inputs.push_back(PlayableInput{0.0f, &b});
    const uint64_t k = 0x106689D45497FDB5ull;
    auto rotl = [](uint64_t v, int n) { return (v << n) | (v >> (64 - n)); };
    const uint64_t expected = rotl((uint64_t)(uintptr_t)&a * k, 1) ^ rotl((uint64_t)(uintptr_t)&b * k, 2);
    EXPECT_EQ(DirectorManager::PlayableGraphWalk(&root, nullptr), expected);
    // The input of weight 0 is not visited; the other is.
    EXPECT_EQ(a.visits.load(), 1);
    EXPECT_EQ(b.visits.load(), 0);
    // A null input still counts for the signature.
    root.inputs.push_back(PlayableInput{1.0f, nullptr});
    EXPECT_EQ(DirectorManager::PlayableGraphWalk(&root, nullptr), expected ^ rotl(0, 3));
}
