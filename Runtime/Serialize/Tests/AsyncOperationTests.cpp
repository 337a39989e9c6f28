// AsyncOperation: reference counting, the one completion callback pair, the defaults of a preload
// operation, and the order in which the objects of a load are read.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Serialize/Loading/ArchiveFileNames.h"
#include "Runtime/Serialize/Loading/AsyncOperation.h"
#include "Runtime/Serialize/Loading/PreloadManagerOperation.h"

namespace
{
// Reports its own deletion through a flag of the test, since the operation can't be asked once it
// is gone. The flag has to outlive the operation.
class CountedOperation : public PreloadManagerOperation
{
public:
    explicit CountedOperation(bool* destroyed) : m_Destroyed(destroyed) {}
    ~CountedOperation() override { *m_Destroyed = true; }
    void Perform() override {}

private:
    bool* m_Destroyed;
};

// Passed as the user data of both callbacks, so each test counts its own calls without globals.
struct CallbackCounts
{
    int completions = 0;
    int cleanups = 0;
    // Stays null unless the completion runs, so it also tells whether a behaviour was passed at
    // all.
    Object* behaviour = nullptr;
};

// Matches the completion signature; the clean-up below gets the user data only, as the behaviour
// may be gone by then.
void CountCompletion(Object* behaviour, void* userData)
{
    CallbackCounts* counts = static_cast<CallbackCounts*>(userData);
    ++counts->completions;
    counts->behaviour = behaviour;
}

void CountCleanup(void* userData)
{
    ++static_cast<CallbackCounts*>(userData)->cleanups;
}

// The object system is needed because a completion callback is tied to a behaviour, which these
// tests produce and destroy.
class AsyncOperationTest : public ObjectTests::ObjectSystemFixture
{
};

TEST_F(AsyncOperationTest, OnlyTheLastReleaseDeletesTheOperation)
{
    bool destroyed = false;
    CountedOperation* operation = new CountedOperation(&destroyed);
    // A new operation already counts one reference, its creator's. Two more make 3, so the third
    // Release is the one that deletes.
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Retain();
    operation->Retain();
    EXPECT_EQ(operation->GetRetainCount(), 3);
    operation->Release();
    operation->Release();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Release();
    EXPECT_TRUE(destroyed);
}

// The clean-up runs in both cases, so user data is released even when the behaviour is gone and
// the completion is skipped.
TEST_F(AsyncOperationTest, CompletionPairRunsOnceAndSkipsADestroyedBehaviour)
{
    struct Case
    {
        const char* name;
        bool destroyBehaviour;
        int completions;
    };
    const Case cases[] = {{"live behaviour", false, 1}, {"destroyed behaviour", true, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        CountedOperation* operation = new CountedOperation(&destroyed);
        ObjectTests::CodeBehaviour* behaviour = Produce<ObjectTests::CodeBehaviour>();
        ASSERT_NE(behaviour, nullptr);
        CallbackCounts counts;
        operation->SetCompletionCallback(&CountCompletion, behaviour, &counts, &CountCleanup);
        // The operation answers with the behaviour's instance ID, which can still be looked up,
        // and found missing, after the object is destroyed.
        EXPECT_EQ(operation->GetBehaviourInstanceID(), behaviour->GetInstanceID());
        if (c.destroyBehaviour)
        {
            DeleteObject(behaviour);
            // Cleared so that the comparison below expects null, the value left when the
            // completion does not run.
            behaviour = nullptr;
        }

        operation->InvokeCompletionCallback();
        // The first call uses up the pair: neither a second completion nor a later cancel may run
        // anything again, so the clean-up count stays at 1.
        operation->InvokeCompletionCallback();
        operation->CancelCompletionCallback();
        EXPECT_EQ(counts.completions, c.completions);
        EXPECT_EQ(counts.behaviour, behaviour);
        EXPECT_EQ(counts.cleanups, 1);
        EXPECT_FALSE(operation->HasCompletionCallback());
        operation->Release();
    }
}

TEST_F(AsyncOperationTest, CancelRunsOnlyTheCleanUpAndClearingRunsNothing)
{
    bool destroyed = false;
    CountedOperation* operation = new CountedOperation(&destroyed);
    ObjectTests::CodeBehaviour* behaviour = Produce<ObjectTests::CodeBehaviour>();
    CallbackCounts counts;
    operation->SetCompletionCallback(&CountCompletion, behaviour, &counts, &CountCleanup);
    operation->CancelCompletionCallback();
    // The cancel above has already dropped the pair, so this call finds nothing to run.
    operation->InvokeCompletionCallback();
    EXPECT_EQ(counts.completions, 0);
    EXPECT_EQ(counts.cleanups, 1);

    // A coroutine that is cleaned up clears its pair: nothing runs afterwards.
    CallbackCounts cleared;
    operation->SetCompletionCallback(&CountCompletion, behaviour, &cleared, &CountCleanup);
    // Replacing a pair does not run the old clean-up, unlike a cancel; whoever clears it this way
    // has to release the user data itself.
    operation->SetCompletionCallback(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(operation->GetBehaviourInstanceID(), 0);
    operation->InvokeCompletionCallback();
    operation->CancelCompletionCallback();
    EXPECT_EQ(cleared.completions, 0);
    EXPECT_EQ(cleared.cleanups, 0);
    operation->Release();
}

TEST(PreloadManagerOperationTest, DefaultsOfANewOperation)
{
    bool destroyed = false;
    CountedOperation* operation = new CountedOperation(&destroyed);
    EXPECT_EQ(operation->GetStatus(), kPreloadOperationQueued);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 0.0f);
    EXPECT_EQ(operation->GetPriority(), 0);
    EXPECT_TRUE(operation->GetAllowSceneActivation());
    // True at the first call: the default has no integration work to spread over several frames.
    EXPECT_TRUE(operation->IntegrateTimeSliced(4));
    EXPECT_FALSE(operation->MustCompleteNextFrame());
    EXPECT_TRUE(operation->CanContinueBeforeIntegration());
    EXPECT_FALSE(operation->HasFailed());
    operation->SetPriority(7);
    EXPECT_EQ(operation->GetPriority(), 7);
    operation->SetAllowSceneActivation(false);
    // The default ignores the setter and still allows activation, unlike the priority above, which
    // is stored.
    EXPECT_TRUE(operation->GetAllowSceneActivation());
    operation->Release();
}

// The persistent manager's answers for a handful of objects.
class FakeLoadOrderSource : public ObjectLoadOrderSource
{
public:
    struct Entry
    {
        int32_t classID;
        int32_t fileIndex;
        int64_t pathID;
    };
    std::map<int32_t, Entry> entries;

    // For an unknown ID it returns false and leaves both outputs untouched, so the caller has to
    // supply their defaults.
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, int32_t& fileIndex,
                                                int64_t& pathID) override
    {
        auto found = entries.find(instanceID);
        if (found == entries.end())
            return false;
        fileIndex = found->second.fileIndex;
        pathID = found->second.pathID;
        return true;
    }
    int32_t GetSerializedClassID(int32_t instanceID) override
    {
        auto found = entries.find(instanceID);
        // -1 equals neither class used here, so an unknown object is not taken for a script.
        return found != entries.end() ? found->second.classID : -1;
    }
};

// Three keys decide the order: scripts before other objects, then the file index, then the path ID
// within the file. Instance IDs play no part.
TEST(CollectAndSortObjectsToLoadTest, ScriptsFirstThenEachFileFrontToBack)
{
    FakeLoadOrderSource source;
    const int32_t kTexture = ClassID::Texture2D;
    const int32_t kScript = ClassID::CodeScript;
    // The instance IDs deliberately disagree with the file order: 80 comes before 60 in file 1, at
    // path IDs 3 and 7, and script 90 lies in an earlier file than script 40.
    source.entries = {{20, {kTexture, 2, 10}},
                      {40, {kScript, 5, 1}},
                      {60, {kTexture, 1, 7}},
                      {80, {kTexture, 1, 3}},
                      {90, {kScript, 1, 9}}};

    dynamic_array<core::string> noBundles(kMemTempAlloc);
    dynamic_array<core::string> bundles(kMemTempAlloc);
    bundles.push_back(core::string("shared"));

    struct Case
    {
        const char* name;
        std::vector<int32_t> input;
        bool withDependencyNames;
        bool scriptsOnly;
        std::vector<int32_t> expected;
    };
    // In the first case script 40 leads although its file 5 is the last; then come 80 and 60 from
    // file 1 and 20 from file 2. Without dependency names a repeated ID stays in the list; with
    // them the IDs are gathered as a set, so 60 and 20 appear once.
    const Case cases[] = {
        {"mixed files", {20, 40, 60, 80}, false, false, {40, 80, 60, 20}},
        {"scripts by file", {20, 40, 90, 60}, false, false, {90, 40, 60, 20}},
        {"duplicates kept", {60, 80, 60}, false, false, {80, 60, 60}},
        {"scripts only", {20, 40, 60, 90}, false, true, {90, 40}},
        // Unknown to the persistent manager: no class, file 0.
        {"unknown object", {20, 7}, false, false, {7, 20}},
        {"set of IDs with dependency names", {60, 20, 60, 80, 20}, true, false, {80, 60, 20}},
        {"empty list", {}, false, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<int32_t> ids(kMemTempAlloc);
        ids.assign(c.input.begin(), c.input.end());
        // The list is rewritten in place, and gets shorter when only scripts are wanted or
        // duplicates drop out.
        CollectAndSortObjectsToLoad(source, c.withDependencyNames ? bundles : noBundles, c.scriptsOnly, ids);
        EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), c.expected);
    }
}
TEST(IsSerializedFileNameTest, OnlyFilesWithoutExtensionOrWithTheAssetExtensions)
{
    struct Case
    {
        const char* name;
        bool serialized;
    };
    // The comparison is case-sensitive: "sharedAssets" passes and "sharedassets" does not. Only
    // the last path component counts, so the dot in "folder.v2" starts no extension.
    const Case cases[] = {{"CAB-0123", true},           {"sharedassets0.assets", true},
                          {"level.sharedAssets", true}, {"CAB-0123.resS", false},
                          {"level.Assets", false},      {"level.sharedassets", false},
                          {"folder.v2/CAB-0123", true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsSerializedFileName(c.name), c.serialized) << c.name;
}
} // namespace
