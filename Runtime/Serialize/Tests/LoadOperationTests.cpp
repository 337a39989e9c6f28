// Load operations: the early-integration queue (block growth, rings, the activation-queue lock),
// the classes integrated early, and a threaded load through the preload manager with its progress,
// its completion callback and its failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Loading/LoadOperation.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/Watchdog.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace LoadOperationTesting
{
namespace
{
// No test stores a new value here, so two readings are equal and the measured time is always zero.
std::atomic<uint64_t> gTicks{1000000000ull};
// SetUp sets this back to zero, so a test can prove that a call returned before it looked at the
// clock.
std::atomic<int> gTickReads{0};
// A frozen clock that counts its readings: a time slice is then never used up.
uint64_t CountedFrozenTicks()
{
    gTickReads.fetch_add(1);
    return gTicks.load();
}

// Null switches the progress recording off. The pointer owns nothing, so a test sets it before
// queueing the operation and clears it before giving the operation up.
LoadOperation* gWatchedOperation = nullptr;
// A plain vector without a lock: it is filled while objects are read, and the test looks at it
// only after WaitForAllOperations has returned.
std::vector<float> gProgressWhileLoading;

// Records its awake calls and the operation's progress at each read.
class RecordingAsset : public NamedObject
{
public:
    explicit RecordingAsset(MemoryLabel label) : NamedObject(label) {}
    void PostLoadOnLoadingThread() override
    {
        if (gWatchedOperation != nullptr)
            gProgressWhileLoading.push_back(gWatchedOperation->GetProgress());
    }
    void PostLoadAwake(int32_t mode) override
    {
        NamedObject::PostLoadAwake(mode);
        // Appending the mode instead of setting a flag makes a second awake visible: an object
        // integrated twice would hold two entries.
        awakes.push_back(mode);
    }
    std::vector<int32_t> awakes;
};

// Carries a class ID that IsEarlyIntegratedClass accepts, so its instances go through the
// integration queue. LoadedText is the counterpart that the queue must refuse.
class LoadedTexture : public RecordingAsset
{
public:
    static constexpr int32_t kClassID = ClassID::Texture3D;
    explicit LoadedTexture(MemoryLabel label) : RecordingAsset(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        // The first label says where the memory comes from, the second is the constructor's
        // argument.
        return VexelNew<LoadedTexture>(label, label);
    }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // Only the base's data is transferred. The awakes list is not written, so an object read
        // from a file starts with an empty one.
        NamedObject::Transfer(transfer);
    }
};
IMPLEMENT_OBJECT_TRANSFERS(LoadedTexture)

class LoadedText : public RecordingAsset
{
public:
    // This class ID is neither integrated early nor counted as an asset, so a push for early
    // integration leaves the queue as it was.
    static constexpr int32_t kClassID = ClassID::TextAsset;
    explicit LoadedText(MemoryLabel label) : RecordingAsset(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<LoadedText>(label, label);
    }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
    }
};
IMPLEMENT_OBJECT_TRANSFERS(LoadedText)

struct Completion
{
    // Must be set before the callback can run, since OnComplete dereferences it without a null
    // check.
    AsyncOperation* operation = nullptr;
    // A count rather than a flag, so that a callback called twice fails the test.
    int completions = 0;
    bool sawFailure = false;
    float progress = 0.0f;
};
// Copies the operation's state from inside the callback. The tests thereby check what a waiting
// caller sees at that moment, not what the operation settles to afterwards.
void OnComplete(Object*, void* userData)
{
    Completion* completion = static_cast<Completion*>(userData);
    ++completion->completions;
    completion->sawFailure = completion->operation->HasFailed();
    completion->progress = completion->operation->GetProgress();
}

// The hooks are plain function pointers without user data, so what they count and report has to
// live in globals.
int gLoadCount = 0;
bool gBusy = false;
void IncrementLoadCount()
{
    ++gLoadCount;
}
bool IsBusy()
{
    return gBusy;
}
// One entry for each update call, in call order, holding the waitForAll argument it was given.
std::vector<bool> gProceduralUpdates;
// Finishes its work only when asked to wait for all of it.
void UpdateProcedural(bool waitForAll)
{
    gProceduralUpdates.push_back(waitForAll);
    if (waitForAll)
        gBusy = false;
}

// Registers the two recording classes for each test and takes the loading system down afterwards.
// CreateLoading is left to the tests, because some of them depend on there being no persistent
// manager.
class LoadOperationTest : public ObjectTests::ObjectSystemFixture
{
protected:
    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        RegisterClassRTTI(LoadedTexture::kClassID, ClassID::Texture, "Texture3D",
                          (int32_t)sizeof(LoadedTexture), &LoadedTexture::Produce, false);
        RegisterClassRTTI(LoadedText::kClassID, ClassID::NamedObject, "TextAsset",
                          (int32_t)sizeof(LoadedText), &LoadedText::Produce, false);
        // Comes after both registrations, so that the new classes are part of the hierarchy it
        // sets up.
        InitializeClasses();
        gTickReads.store(0);
        // The globals outlive a test, so they are reset here and not left to the test before.
        gWatchedOperation = nullptr;
        gProgressWhileLoading.clear();
    }
    void TearDown() override
    {
        // Null removes the frozen clock and, on the next line, the hooks, so neither reaches into
        // the next test.
        SetTimeBaseTickSource(nullptr);
        SetProceduralMaterialLoadHooks(nullptr);
        DestroyPreloadManager();
        ObjectSystemFixture::TearDown();
        // True only for tests that called CreateLoading. The persistent manager goes before the
        // file system, the reverse of their creation.
        if (GetPersistentManagerIfExists() != nullptr)
        {
            CleanupPersistentManager();
            DestroyFileSystem();
        }
    }
    static void CreateLoading()
    {
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
    }

    // Writes texture, text, texture at path IDs 1, 2, 3; returns their instance IDs.
    std::vector<int32_t> WriteAssets()
    {
        SerializedFileWriter writer(true);
        std::vector<Object*> made = {Produce<LoadedTexture>(), Produce<LoadedText>(),
                                     Produce<LoadedTexture>()};
        // Path IDs start at 1, so index 0 is written as 1 and index 2 as 3, matching the loop that
        // asks for the instance IDs.
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_TRUE(writer.AddObject(*made[i], (int64_t)i + 1));
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        EXPECT_TRUE(writer.WriteToMemory(bytes));
        // The originals go away before the load, so an object found later by its ID was read from
        // the file.
        for (Object* object : made)
            DeleteObject(object);
        const std::string path = m_Temp.Join("assets");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        // Closing writes out the stream's buffer; the load must find the complete file.
        out.close();
        std::vector<int32_t> ids;
        // Needs the persistent manager, so CreateLoading has to run before WriteAssets.
        for (int64_t pathID = 1; pathID <= 3; ++pathID)
            ids.push_back(GetPersistentManager().GetInstanceIDFromPathAndFileID(path.c_str(), pathID));
        return ids;
    }

    // Several tests wait for another thread and would hang instead of failing if it never
    // answered.
    Watchdog m_Watchdog{60.0};
    TempFolder m_Temp;
};
} // namespace

// Traces growth with 4-byte IDs. A 4096-byte block has 1024 slots, but a ring keeps one free to
// tell full from empty, so 1023 IDs fit.
TEST_F(LoadOperationTest, QueueBlocksDoubleTheTotalWhenFull)
{
    SetTimeBaseTickSource(&CountedFrozenTicks);
    IntegrationQueue queue;
    EXPECT_EQ(queue.GetBlockCount(), 1);
    EXPECT_EQ(queue.GetCapacity(), 4096);
    for (int32_t i = 0; i < 1023; ++i)
        ASSERT_TRUE(queue.Push(2 * i + 2));
    EXPECT_EQ(queue.GetBlockCount(), 1);
    // The 1024th ID finds the block full. The new block is as large as all blocks so far, 4096
    // bytes, which doubles the total to 8192.
    ASSERT_TRUE(queue.Push(5000));
    EXPECT_EQ(queue.GetBlockCount(), 2);
    EXPECT_EQ(queue.GetCapacity(), 8192);
    EXPECT_EQ(queue.GetBlockSize(1), 4096);
    // The second block already holds one ID and takes 1022 more. The last two need a third block
    // of 8192 bytes, for 16384 in total and 1023 + 1 + 1024 = 2048 IDs queued.
    for (int32_t i = 0; i < 1024; ++i)
        ASSERT_TRUE(queue.Push(2 * i + 2));
    EXPECT_EQ(queue.GetBlockCount(), 3);
    EXPECT_EQ(queue.GetBlockSize(2), 8192);
    EXPECT_EQ(queue.GetCapacity(), 16384);
    EXPECT_EQ(queue.GetBytesQueued(), 2048 * 4);

    // Without a persistent manager the IDs are only consumed; emptied blocks are freed.
    EXPECT_TRUE(queue.IntegrateWithinTimeSlice(1));
    EXPECT_EQ(queue.GetBytesQueued(), 0);
    // The block that stays is the last and largest one, hence a capacity of 8192 and not the
    // initial 4096.
    EXPECT_EQ(queue.GetBlockCount(), 1);
    EXPECT_EQ(queue.GetCapacity(), 8192);
    queue.FreeBlocks();
    EXPECT_EQ(queue.GetBlockCount(), 0);
    // After FreeBlocks a push is refused instead of allocating again, and integrating counts as
    // finished because nothing is queued.
    EXPECT_FALSE(queue.Push(2));
    EXPECT_TRUE(queue.IntegrateWithinTimeSlice(1));
}

// Pushes 9000 IDs through 1023 usable slots. If consumed slots were not reused, the block would be
// full after 341 rounds and a second one would appear. As 1024 is not a multiple of 3, the wrap
// also falls at different places within a round.
TEST_F(LoadOperationTest, ABlockIsARingWhileTheConsumerKeepsUp)
{
    SetTimeBaseTickSource(&CountedFrozenTicks);
    IntegrationQueue queue;
    for (int32_t round = 0; round < 3000; ++round)
    {
        for (int32_t i = 0; i < 3; ++i)
            ASSERT_TRUE(queue.Push(2 * i + 2));
        ASSERT_TRUE(queue.IntegrateWithinTimeSlice(1));
    }
    EXPECT_EQ(queue.GetBlockCount(), 1);
    EXPECT_EQ(queue.GetCapacity(), 4096);
}

TEST_F(LoadOperationTest, IntegrationNeverWaitsForTheLoader)
{
    CreateLoading();
    SetTimeBaseTickSource(&CountedFrozenTicks);
    IntegrationQueue queue;

    // Empty: done at once, without the clock or the lock.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread loader(
        [&]
        {
            // The lock is taken and released on the same thread; the two flags only tell that
            // thread and the test when to go on.
            GetPersistentManager().LockActivationQueue();
            held.store(true);
            WaitUntil([&] { return release.load(); });
            GetPersistentManager().UnlockActivationQueue();
        });
    // Without this wait the calls below could run before the lock is taken and would prove
    // nothing.
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    // Returning true while another thread holds the lock shows that an empty queue is recognised
    // before the lock is tried.
    EXPECT_TRUE(queue.IntegrateWithinTimeSlice(4));
    EXPECT_EQ(gTickReads.load(), 0);

    // Busy lock: nothing is consumed and the caller comes back next frame.
    ASSERT_TRUE(queue.Push(424242));
    EXPECT_FALSE(queue.IntegrateWithinTimeSlice(4));
    EXPECT_EQ(queue.GetBytesQueued(), 4);
    // Has to come before the join, because the loader keeps waiting for this flag.
    release.store(true);
    loader.join();

    // An ID that is not waiting for integration (integrated elsewhere) is consumed without effect.
    EXPECT_TRUE(queue.IntegrateWithinTimeSlice(4));
    EXPECT_EQ(queue.GetBytesQueued(), 0);
    EXPECT_EQ(Object::IDToPointer(424242), nullptr);
}

TEST_F(LoadOperationTest, TexturesAndMeshesAreIntegratedEarlyMaterialsAreAssets)
{
    struct Case
    {
        int32_t classID;
        bool early;
        bool asset;
    };
    const Case cases[] = {
        {ClassID::Texture2D, true, true},
        {LoadedTexture::kClassID, true, true},
        {ClassID::RenderTexture, true, true},
        {LoadedText::kClassID, false, false},
        {ClassID::GameObject, false, false},
        {74, false, false},
        {213, false, false},
    };
    for (const Case& c : cases)
    {
        // Names the class ID in a failure message, since the expectations are the same for each
        // row.
        SCOPED_TRACE(c.classID);
        EXPECT_EQ(IsEarlyIntegratedClass(c.classID), c.early);
        EXPECT_EQ(IsAssetClass(c.classID), c.asset);
    }

    LoadOperation* operation = new LoadOperation();
    LoadedTexture* texture = Produce<LoadedTexture>();
    LoadedText* text = Produce<LoadedText>();
    // The push itself filters by class: the text adds nothing, while the texture adds one 4-byte
    // ID.
    LoadOperation::PushForEarlyIntegration(*text, operation);
    EXPECT_EQ(operation->GetIntegrationQueue().GetBytesQueued(), 0);
    LoadOperation::PushForEarlyIntegration(*texture, operation);
    EXPECT_EQ(operation->GetIntegrationQueue().GetBytesQueued(), 4);
    operation->Release();
}

// Loads three objects, of which the two textures qualify for early integration and the text does
// not. Both kinds must end up awake exactly once.
TEST_F(LoadOperationTest, ThreadedLoadReportsWeightedProgressThenOneAndCompletesOnce)
{
    CreateLoading();
    const std::vector<int32_t> ids = WriteAssets();
    LoadOperation* operation = new LoadOperation();
    operation->GetInstanceIDs().assign(ids.begin(), ids.end());
    // Set before the operation is queued, since reading may start on another thread right after
    // that.
    gWatchedOperation = operation;
    Completion completion;
    completion.operation = operation;
    ObjectTests::CodeBehaviour* waiter = Produce<ObjectTests::CodeBehaviour>();
    operation->SetCompletionCallback(&OnComplete, waiter, &completion, nullptr);
    EXPECT_EQ(operation->GetProgress(), 0.0f);

    GetPreloadManager().AddToQueue(operation);
    GetPreloadManager().WaitForAllOperations();

    EXPECT_TRUE(operation->IsDone());
    EXPECT_FALSE(operation->HasFailed());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_EQ(completion.completions, 1);
    // The value was taken inside the callback, so progress is already complete when the caller is
    // told.
    EXPECT_EQ(completion.progress, 1.0f);
    EXPECT_TRUE(operation->GetInstanceIDs().empty());
    // Every object read reported a share of the loading weight, never more.
    ASSERT_EQ(gProgressWhileLoading.size(), 3u);
    for (float progress : gProgressWhileLoading)
        EXPECT_LE(progress, LoadOperation::kLoadingWeight);
    // Each object integrated once, with the loading awake mode.
    for (int32_t id : ids)
    {
        // The assertion ends the test on a missing object, before the cast below would dereference
        // null.
        Object* object = Object::IDToPointer(id);
        ASSERT_NE(object, nullptr) << id;
        EXPECT_EQ(static_cast<RecordingAsset*>(object)->awakes, std::vector<int32_t>{3}) << id;
    }
    EXPECT_EQ(GetPersistentManager().GetThreadedObjectCount(), 0u);
    gWatchedOperation = nullptr;
    // The checks above read the operation after the manager has finished with it, so the test
    // gives up its own hold last.
    operation->Release();
}

TEST_F(LoadOperationTest, ABusyProceduralMaterialSystemHoldsTheFinalIntegration)
{
    CreateLoading();
    // The third hook is left out and therefore null: this part checks waiting alone, with nothing
    // that drives the busy system.
    const ProceduralMaterialLoadHooks hooks{&IncrementLoadCount, &IsBusy};
    SetProceduralMaterialLoadHooks(&hooks);
    gLoadCount = 0;
    gBusy = true;
    LoadOperation* operation = new LoadOperation();
    operation->Perform();
    EXPECT_EQ(gLoadCount, 1);
    // Progress already reads 1 although the integration below is refused, so full progress does
    // not mean that the operation is done.
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_FALSE(operation->IntegrateTimeSliced(4));
    gBusy = false;
    EXPECT_TRUE(operation->IntegrateTimeSliced(4));
    operation->Release();

    // The frames drive the busy system without waiting; stopping makes it finish.
    const ProceduralMaterialLoadHooks driven{&IncrementLoadCount, &IsBusy, &UpdateProcedural};
    SetProceduralMaterialLoadHooks(&driven);
    gBusy = true;
    gProceduralUpdates.clear();
    operation = new LoadOperation();
    PreloadManager& manager = GetPreloadManager();
    manager.AddToQueue(operation);
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            manager.UpdateOnMainThread();
            return operation->GetStatus() == kPreloadOperationPerformed;
        }));
    // One more frame after the operation was performed: it could be integrated now, but the busy
    // hook still holds it back.
    manager.UpdateOnMainThread();
    EXPECT_FALSE(operation->IsDone());
    ASSERT_FALSE(gProceduralUpdates.empty());
    EXPECT_EQ(std::count(gProceduralUpdates.begin(), gProceduralUpdates.end(), true), 0);
    // Stop passes true to the update hook, which clears gBusy, so the held operation can finish
    // instead of blocking the shutdown.
    EXPECT_TRUE(manager.Stop());
    EXPECT_TRUE(operation->IsDone());
    EXPECT_TRUE(gProceduralUpdates.back());
    operation->Release();
}

TEST_F(LoadOperationTest, ALoadThatCannotRunReportsFailureToItsCallback)
{
    // No persistent manager: nothing can be read.
    LoadOperation* operation = new LoadOperation();
    // One ID gives the operation something to read.
    operation->GetInstanceIDs().push_back(2);
    Completion completion;
    completion.operation = operation;
    ObjectTests::CodeBehaviour* waiter = Produce<ObjectTests::CodeBehaviour>();
    operation->SetCompletionCallback(&OnComplete, waiter, &completion, nullptr);
    GetPreloadManager().AddToQueue(operation);
    GetPreloadManager().WaitForAllOperations();
    // A failed operation still counts as done; otherwise WaitForAllOperations would have nothing
    // to end on.
    EXPECT_TRUE(operation->IsDone());
    EXPECT_TRUE(operation->HasFailed());
    EXPECT_EQ(completion.completions, 1);
    // Shows that the failure is recorded before the callback runs, so a callback can tell the two
    // outcomes apart.
    EXPECT_TRUE(completion.sawFailure);
    EXPECT_NE(std::string(operation->GetFailureMessage().c_str()).find("no persistent manager"),
              std::string::npos);
    operation->Release();
}
} // namespace LoadOperationTesting
