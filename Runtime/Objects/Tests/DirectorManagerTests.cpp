// The director manager on its own (no player): removal and destruction requests, asked twice, free an
// owned graph once and leave nothing that reaches it. Run under the address sanitizer too.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Objects/Director/DirectorManager.h"

namespace
{
int gDirectorGraphsFreed = 0;

class LeafPlayable : public Playable
{
public:
    uint32_t GetState() const override { return 1; }
    void Visit(void*, Playable*) override {}
    bool IsPassThrough() const override { return false; }
    int32_t GetInputCount() const override { return (int32_t)inputs.size(); }
    PlayableInput GetInput(int32_t index) const override { return inputs[(size_t)index]; }
    std::vector<PlayableInput> inputs;
};

class OwnedGraph : public PlayableGraph
{
public:
    explicit OwnedGraph(bool owned)
    {
        m_Owned = owned;
        m_Stage = 3;
        m_Clock = &clock;
        m_FixedStepClock = true;
        m_OutputIdentifiers.push_back(11);
        root.inputs.push_back(PlayableInput{1.0f, &leaf});
        m_JobItems.push_back(StageWorkItem{&block, nullptr, 0, (uintptr_t)&root, 0});
        m_MainThreadItems.push_back(StageWorkItem{&block, nullptr, 0, (uintptr_t)&root, 0});
    }
    ~OwnedGraph() override { ++gDirectorGraphsFreed; }
    GraphClock clock;
    LeafPlayable root, leaf;
    uint32_t block = 0;
};
} // namespace

TEST(DirectorManager, RemovalsAndDestructionsAskedTwiceFreeAGraphOnce)
{
    gDirectorGraphsFreed = 0;
    DirectorManager manager;
    OwnedGraph* removed = VexelNew<OwnedGraph>(kMemDirector, true);
    OwnedGraph* destroyed = VexelNew<OwnedGraph>(kMemDirector, false);
    OwnedGraph* kept = VexelNew<OwnedGraph>(kMemDirector, false);
    for (OwnedGraph* graph : {removed, destroyed, kept, kept})
        manager.QueueAddGraph(graph);
    manager.RunStage(3);
    ASSERT_EQ(manager.GetGraphCount(), 3u);
    EXPECT_EQ(manager.GetFixedStepClockCount(), 3u);
    EXPECT_EQ(removed->block & 1u, 1u);

    manager.QueueRemoveGraph(removed);
    manager.QueueRemoveGraph(removed);
    manager.QueueDestroyGraph(destroyed);
    manager.QueueDestroyGraph(destroyed);
    manager.RunStage(3);
    EXPECT_EQ(gDirectorGraphsFreed, 2);
    ASSERT_EQ(manager.GetGraphCount(), 1u);
    EXPECT_EQ(manager.GetGraph(0), kept);
    EXPECT_EQ(manager.GetStageJobItemCount(3), 1u);
    EXPECT_EQ(manager.GetStageMainThreadItemCount(3), 1u);
    EXPECT_EQ(manager.GetFixedStepClockCount(), 1u);
    EXPECT_EQ(manager.GetOutputIdentifierCount(), 1u);
    manager.AdvanceFixedStepClocks();
    EXPECT_EQ(kept->clock.m_UpdateCount, 1);
    // The manager's destructor destroys what is left, once.
}

TEST(DirectorManager, TheDestructorDestroysGraphsStillQueuedForAddition)
{
    gDirectorGraphsFreed = 0;
    {
        DirectorManager manager;
        manager.QueueAddGraph(VexelNew<OwnedGraph>(kMemDirector, false));
        manager.RunStage(0);
        manager.QueueAddGraph(VexelNew<OwnedGraph>(kMemDirector, false));
    }
    EXPECT_EQ(gDirectorGraphsFreed, 2);
}

namespace DirectorManagerTesting
{
int gCleanups = 0;

class CountedGraph : public OwnedGraph
{
public:
    explicit CountedGraph(bool owned) : OwnedGraph(owned) {}
    void Cleanup() override { ++gCleanups; }
};

// Reads its count as it is called and adds one; the first call also adds many callbacks to its own
// stage (the list moves) before it writes.
std::vector<intptr_t> gCountsSeen;
DirectorManager* gDirector = nullptr;
void CountingCallback(StageCallbackData* data)
{
    const intptr_t count = reinterpret_cast<intptr_t>(data->m_Reserved[0]);
    gCountsSeen.push_back(count);
    if (count == 0 && data->m_UserData != nullptr)
    {
        for (int i = 0; i < 64; ++i)
            gDirector->AddStageCallback(4, StageCallback{[](StageCallbackData*) {}, {}});
    }
    data->m_Reserved[0] = reinterpret_cast<void*>(count + 1);
}
} // namespace DirectorManagerTesting

TEST(DirectorManager, ADestroyRequestDestroysTheGraphOnceWhetherOrNotItIsListed)
{
    using DirectorManagerTesting::CountedGraph;
    gDirectorGraphsFreed = 0;
    DirectorManagerTesting::gCleanups = 0;
    DirectorManager manager;
    // Never added; removed (not owned) a stage before; asked twice; owned and removed in the same
    // pass, which frees it first.
    CountedGraph* neverAdded = VexelNew<CountedGraph>(kMemDirector, false);
    CountedGraph* removedBefore = VexelNew<CountedGraph>(kMemDirector, false);
    CountedGraph* askedTwice = VexelNew<CountedGraph>(kMemDirector, false);
    CountedGraph* removedAndDestroyed = VexelNew<CountedGraph>(kMemDirector, true);
    for (CountedGraph* graph : {removedBefore, askedTwice, removedAndDestroyed})
        manager.QueueAddGraph(graph);
    manager.RunStage(3);
    manager.QueueRemoveGraph(removedBefore);
    manager.RunStage(3);
    ASSERT_EQ(manager.GetGraphCount(), 2u);
    EXPECT_EQ(gDirectorGraphsFreed, 0);

    manager.QueueDestroyGraph(neverAdded);
    manager.QueueDestroyGraph(removedBefore);
    manager.QueueDestroyGraph(askedTwice);
    manager.QueueDestroyGraph(askedTwice);
    manager.QueueRemoveGraph(removedAndDestroyed);
    manager.QueueDestroyGraph(removedAndDestroyed);
    manager.RunStage(3);
    EXPECT_EQ(gDirectorGraphsFreed, 4);
    // The owned graph a removal freed gets no clean-up; the three destroyed ones one each.
    EXPECT_EQ(DirectorManagerTesting::gCleanups, 3);
    EXPECT_EQ(manager.GetGraphCount(), 0u);
    EXPECT_EQ(manager.GetStageJobItemCount(3), 0u);
    EXPECT_EQ(manager.GetFixedStepClockCount(), 0u);
}

TEST(DirectorManager, ACallbackThatAddsToItsOwnStageKeepsTheDataItWrites)
{
    DirectorManager manager;
    DirectorManagerTesting::gDirector = &manager;
    DirectorManagerTesting::gCountsSeen.clear();
    StageCallback callback{&DirectorManagerTesting::CountingCallback, {}};
    callback.m_Data.m_UserData = &manager;
    manager.AddStageCallback(4, callback);
    manager.RunStage(4);
    manager.RunStage(4);
    manager.RunStage(4);
    // Its own count, written after the list moved, is the one it reads at the next stage.
    EXPECT_EQ(DirectorManagerTesting::gCountsSeen, (std::vector<intptr_t>{0, 1, 2}));
    DirectorManagerTesting::gDirector = nullptr;
}
