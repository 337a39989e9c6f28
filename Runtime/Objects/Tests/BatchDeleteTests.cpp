/*
 * Checks how destroyed objects are grouped into batches, on which thread the batches are freed,
 * and what stopping or flushing the delete thread guarantees. An observer called for each batch
 * records its slot count, used count and thread in one shared list, and the tests compare that
 * list with exact shapes. The list has no lock, so a test reads it only after
 * StopBatchDeleteThread, or when no delete thread was started. Objects must vanish from the ID
 * lookup at once, even though their memory is freed later.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <pthread.h>
#include <utility>
#include <vector>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Tests/Support/Watchdog.h"

namespace GameObjectTests
{
namespace
{
// One batch as reported to the observer. The used count can be lower than the slot count when a
// batch is not filled or some entries were skipped.
struct ObservedBatch
{
    int32_t slots;
    int32_t used;
    pthread_t thread;
};

// The list is built on the first call. The language makes that construction thread-safe, but not
// later changes to the vector.
std::vector<ObservedBatch>& Observed()
{
    static std::vector<ObservedBatch> batches;
    return batches;
}

// Runs on whichever thread frees the batch, so the thread ID taken here tells the delete thread
// from the main thread.
void Observe(int32_t slots, int32_t used)
{
    Observed().push_back(ObservedBatch{slots, used, Thread::CurrentThreadId()});
}

class BatchDeleteTest : public GameObjectFixture
{
protected:
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        // Cleared before the observer is installed, so each test starts from an empty list and
        // cannot see batches of the one before.
        Observed().clear();
        SetDeletionBatchObserver(&Observe);
    }
    void TearDown() override
    {
        // The thread stops first, so no batch can still be calling the observer when it is
        // removed. Objects handed back to this thread are then deleted while the fixture's world
        // still exists. A test that already stopped the thread gets here too, so a second stop has
        // to be harmless.
        StopBatchDeleteThread();
        SetDeletionBatchObserver(nullptr);
        ProcessMainThreadDeletions();
        GameObjectFixture::TearDown();
    }

    // count GameObjects with a Transform each: root first, the rest its children.
    static GameObject* MakeHierarchy(int32_t count, std::vector<int32_t>& ids)
    {
        // Appends two IDs per GameObject, its own and its Transform's, so a count of 150 yields
        // 300. The root is made before the loop, which is why the loop starts at 1.
        GameObject* root = MakeGameObject("Root");
        ids.push_back(root->GetInstanceID());
        ids.push_back(root->GetTransform()->GetInstanceID());
        for (int32_t i = 1; i < count; ++i)
        {
            GameObject* child = MakeGameObject("Child");
            Attach(child, root);
            ids.push_back(child->GetInstanceID());
            ids.push_back(child->GetTransform()->GetInstanceID());
        }
        return root;
    }

    static std::vector<std::pair<int32_t, int32_t>> Shapes()
    {
        // Drops the thread ID, so the shapes can be compared with plain number pairs.
        std::vector<std::pair<int32_t, int32_t>> shapes;
        for (const ObservedBatch& batch : Observed())
            shapes.emplace_back(batch.slots, batch.used);
        return shapes;
    }
};

using Shape = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(BatchDeleteTest, HierarchyOf300ObjectsIsFreedIn256And44OnTheDeleteThread)
{
    Watchdog watchdog(20.0);
    std::vector<int32_t> ids;
    ids.reserve(300);
    const BaseAllocator* objectAllocator = MemoryManager::Get().GetAllocator(kMemBaseObject);
    ASSERT_NE(objectAllocator, nullptr);
    {
        // Warm-up: lets the instance-ID map and other tables reach their size first.
        std::vector<int32_t> warmUp;
        // Uses the same size as the measured hierarchy, so the tables need not grow again. The
        // delete thread is not running yet, so everything is freed inside this call.
        DestroyObjectChecked(MakeHierarchy(150, warmUp), false);
        Observed().clear();
    }
    const uint64_t usedBefore = objectAllocator->GetUsedBytes();
    ASSERT_TRUE(StartBatchDeleteThread());
    GameObject* root = MakeHierarchy(150, ids);
    ASSERT_EQ(ids.size(), 300u);

    DestroyObjectChecked(root, false);
    // Checked before the stop: the IDs must already be dead when destruction returns, whether or
    // not the thread has freed the memory.
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);

    // Both the byte count and the observed list are only settled once the thread has finished its
    // pending batches.
    StopBatchDeleteThread();
    EXPECT_EQ(objectAllocator->GetUsedBytes(), usedBefore);
    // 300 objects make one full batch of 256 and a second with 44 used. The second still has 256
    // slots.
    EXPECT_EQ(Shapes(), (Shape{{256, 256}, {256, 44}}));
    for (const ObservedBatch& batch : Observed())
        EXPECT_FALSE(pthread_equal(batch.thread, Thread::CurrentThreadId()));
}

TEST_F(BatchDeleteTest, DeletionByIDWritesBatchesOf256_256And88AndSkipsDeadIDs)
{
    Watchdog watchdog(20.0);
    ASSERT_TRUE(StartBatchDeleteThread());
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 600; ++i)
        ids.push_back(MakeBareGameObject("Bare")->GetInstanceID());
    // Index 300 falls in the second batch, which covers 256 to 511, so that batch is the one that
    // should come up one short.
    DeleteObject(Object::IDToPointer(ids[300]));

    BatchDeleteObjectsByID(ids.data(), (int32_t)ids.size());
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);

    StopBatchDeleteThread();
    // 600 IDs split into 256, 256 and 88. The dead ID leaves its slot unused in the second batch,
    // giving 255, and does not pull later IDs forward.
    EXPECT_EQ(Shapes(), (Shape{{256, 256}, {256, 255}, {88, 88}}));
}

// A repeated ID, in one batch or across batches, deletes its object once.
TEST_F(BatchDeleteTest, DeletionByIDSkipsRepeatedIDs)
{
    Watchdog watchdog(20.0);
    const BaseAllocator* objectAllocator = MemoryManager::Get().GetAllocator(kMemBaseObject);
    ASSERT_NE(objectAllocator, nullptr);
    {
        // Warm-up, as above: the tables reach their size first.
        DeleteObject(MakeBareGameObject("WarmUp"));
    }
    const uint64_t usedBefore = objectAllocator->GetUsedBytes();
    ASSERT_TRUE(StartBatchDeleteThread());
    const int32_t a = MakeBareGameObject("A")->GetInstanceID();
    const int32_t b = MakeBareGameObject("B")->GetInstanceID();
    const int32_t c = MakeBareGameObject("C")->GetInstanceID();
    std::vector<int32_t> ids = {a, b, a, c, b, a};
    // And the same IDs again past the first batch of 256.
    for (int32_t i = 0; i < 256; ++i)
        ids.push_back(0);
    // The list now holds 6 + 256 + 2 = 264 IDs. The first batch takes the six and 250 zeros, the
    // second takes six zeros and the repeated c and a.
    ids.insert(ids.end(), {c, a});

    BatchDeleteObjectsByID(ids.data(), (int32_t)ids.size());
    for (int32_t id : {a, b, c})
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    StopBatchDeleteThread();
    // Only a, b and c count as used in the first batch. In the second, 264 - 256 = 8 slots are
    // taken and none is used, as the zeros name no object and c and a are already gone.
    EXPECT_EQ(Shapes(), (Shape{{256, 3}, {8, 0}}));
    EXPECT_EQ(objectAllocator->GetUsedBytes(), usedBefore);
}

TEST_F(BatchDeleteTest, StoppingWithNothingPendingReturns)
{
    Watchdog watchdog(10.0);
    ASSERT_TRUE(StartBatchDeleteThread());
    EXPECT_TRUE(IsBatchDeleteThreadRunning());
    StopBatchDeleteThread();
    EXPECT_FALSE(IsBatchDeleteThreadRunning());
    EXPECT_TRUE(Observed().empty());
}

TEST_F(BatchDeleteTest, WithoutTheThreadBatchesAreFreedOnTheMainThread)
{
    Watchdog watchdog(10.0);
    ASSERT_FALSE(IsBatchDeleteThreadRunning());
    std::vector<int32_t> ids;
    GameObject* root = MakeHierarchy(150, ids);
    DestroyObjectChecked(root, false);
    for (int32_t id : ids)
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    // Same shapes as with the thread. No stop is needed before reading them, since the batches
    // were freed within the destroy call.
    EXPECT_EQ(Shapes(), (Shape{{256, 256}, {256, 44}}));
    for (const ObservedBatch& batch : Observed())
        EXPECT_TRUE(pthread_equal(batch.thread, Thread::CurrentThreadId()));
}

// Shutdown flushes the thread before the kits go: every submitted batch is freed when the flush
// returns, however slow the destructors, and the thread still takes later batches.
std::atomic<int32_t> gSlowBatches{0};

void ObserveSlowly(int32_t slots, int32_t used)
{
    // The delay comes before the recording and the count, so a flush that returned too early would
    // see too low a number.
    Thread::SleepSeconds(0.05);
    Observe(slots, used);
    gSlowBatches.fetch_add(1);
}

TEST_F(BatchDeleteTest, FlushReturnsOnceEverySubmittedBatchIsFreed)
{
    Watchdog watchdog(20.0);
    // The counter lives at namespace scope and would keep its value if the test were repeated in
    // one process.
    gSlowBatches = 0;
    SetDeletionBatchObserver(&ObserveSlowly);
    FlushBatchDeleteThread(); // no thread: returns at once
    ASSERT_TRUE(StartBatchDeleteThread());
    FlushBatchDeleteThread(); // nothing submitted
    std::vector<int32_t> ids;
    DestroyObjectChecked(MakeHierarchy(300, ids), false);
    FlushBatchDeleteThread();
    // 300 GameObjects with Transforms are 600 objects, hence three batches: 256, 256 and 88.
    EXPECT_EQ(gSlowBatches.load(), 3);
    EXPECT_TRUE(IsBatchDeleteThreadRunning());

    ids.clear();
    DestroyObjectChecked(MakeHierarchy(10, ids), false);
    FlushBatchDeleteThread();
    EXPECT_EQ(gSlowBatches.load(), 4);
    StopBatchDeleteThread();
    // The last batch has 20 slots rather than 256, because ten GameObjects with Transforms are
    // only 20 objects in total.
    EXPECT_EQ(Shapes(), (Shape{{256, 256}, {256, 256}, {256, 88}, {20, 20}}));
}

TEST_F(BatchDeleteTest, ThreadBoundClassesAreHandedBackToTheMainThread)
{
    Watchdog watchdog(10.0);
    ASSERT_TRUE(StartBatchDeleteThread());
    SetClassDeletesOnMainThread(ClassID::MeshFilter, true);
    GameObject* go = MakeGameObject("Ship");
    MeshFilter* filter = Add<MeshFilter>(go);
    EXPECT_TRUE(DeletesOnMainThread(filter));
    EXPECT_FALSE(DeletesOnMainThread(go));
    const int32_t filterID = filter->GetInstanceID();

    DestroyObjectChecked(go, false);
    // The ID is dead although the object itself still waits for the main thread.
    EXPECT_EQ(Object::IDToPointer(filterID), nullptr);
    EXPECT_EQ(GetPendingMainThreadDeletionCount(), 1);
    StopBatchDeleteThread();
    // Three slots for the GameObject, its Transform and the MeshFilter, with two used: the filter
    // went to the main thread queue instead.
    EXPECT_EQ(Shapes(), (Shape{{3, 2}}));

    ProcessMainThreadDeletions();
    EXPECT_EQ(GetPendingMainThreadDeletionCount(), 0);
    // The setting belongs to the class, not to one object, so it is undone for the tests that
    // follow.
    SetClassDeletesOnMainThread(ClassID::MeshFilter, false);
}
} // namespace
} // namespace GameObjectTests
