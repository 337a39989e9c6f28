/*
 * Checks the object system through its public calls: the packed header word, instance IDs and the
 * ID map, search by class, deletion with its event callbacks, the managed wrapper and field
 * transfer. Tests create objects, act on them, then read the result back through accessors,
 * Object::IDToPointer or a log filled by callbacks and fakes. Expected runtime IDs are literals
 * such as -12, so a test relies on the ID counter standing at its start and on the order in which
 * it produces objects. The persistent manager and the scripting hooks are replaced by recording
 * fakes only where a test installs them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/ObjectLock.h"
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Tests/Support/LogCapture.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace ObjectTests
{

namespace
{
class ObjectTest : public ObjectSystemFixture
{
};

// ---------------------------------------------------------------------------------------------
// Header word

TEST_F(ObjectTest, HeaderWordPacksLabelHideFlagsPersistentBitAndClassID)
{
    Object* object = ProduceObject(ClassID::Cubemap, 0, kMemTexture, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    object->SetHideFlags(kHideFlagsEngineInternal);
    object->SetIsPersistent(true);

    // Read once after both setters, so a setter that spilled into a neighbouring field shows up
    // below. From the low end the word holds 12 bits of label, 2 bits that stay zero, 6 of hide
    // flags, 1 persistent bit and 11 of class ID, 32 in total.
    const uint32_t header = object->GetHeaderWord();
    EXPECT_EQ(header & 0xfffu, (uint32_t)kMemTexture);
    EXPECT_EQ((header >> 12) & 0x3u, 0u);
    // 61 is 111101 in binary, so the field has both set and clear bits and a shift by one position
    // would change the value read.
    EXPECT_EQ((header >> 14) & 0x3fu, 61u);
    EXPECT_EQ((header >> 20) & 0x1u, 1u);
    EXPECT_EQ(header >> 21, (uint32_t)ClassID::Cubemap);

    EXPECT_EQ(object->GetMemoryLabel(), kMemTexture);
    EXPECT_EQ(object->GetHideFlags(), 61);
    EXPECT_TRUE(object->IsPersistent());
    EXPECT_EQ(object->GetCachedClassID(), ClassID::Cubemap);
    EXPECT_STREQ(object->GetClassName(), "Cubemap");

    object->SetIsPersistent(false);
    EXPECT_FALSE(object->IsPersistent());
    // Clearing the persistent bit has to leave the other 31 bits as they were.
    EXPECT_EQ(object->GetHeaderWord(), header & ~(1u << 20));
    object->SetIsPersistent(true); // DeleteObject with no persistent manager still frees it
    DeleteObject(object);
}

TEST_F(ObjectTest, SetHideFlagsStoresOnlyTheLowSixBits)
{
    struct Case
    {
        int32_t given;
        int32_t stored;
    };
    // Values wider than six bits are cut, not clamped: 0x7f loses bit 6 and becomes 0x3f, 64 has
    // only bit 6 and becomes 0. The -1 row has every bit set, so an unmasked store would also
    // overwrite the persistent bit and the class ID above the field.
    const Case cases[] = {{0x7f, 0x3f}, {61, 61}, {0, 0}, {64, 0}, {-1, 0x3f}, {4, 4}};
    Object* object = Produce<GameObject>();
    // Taken once before the loop because no store may change these bits. The same object serves
    // all rows, so a setter that only added bits would fail at the 0 that follows 61.
    const uint32_t otherBits = object->GetHeaderWord() & ~Object::kHideFlagsFieldMask;
    for (const Case& c : cases)
    {
        object->SetHideFlags(c.given);
        EXPECT_EQ(object->GetHideFlags(), c.stored) << "flags " << c.given;
        EXPECT_EQ(object->GetHeaderWord() & ~Object::kHideFlagsFieldMask, otherBits) << "flags " << c.given;
    }
}

TEST_F(ObjectTest, NewObjectHasNoIDNoCallbacksAndNoWrapper)
{
    // Built directly on the stack instead of through Produce, so no ID is drawn and no class ID is
    // written. That is why the whole header word equals the bare label.
    EditorExtension object(kMemBaseObject);
    EXPECT_EQ(object.GetInstanceID(), 0);
    EXPECT_EQ(object.GetHeaderWord(), (uint32_t)kMemBaseObject);
    EXPECT_EQ(object.GetCachedScriptingObject(), nullptr);
    EXPECT_EQ(object.GetScriptingGCHandle(), 0u);
    EXPECT_STREQ(object.GetName(), "");
    EXPECT_FALSE(object.HasClassProperty());
    EXPECT_FALSE(object.IsScriptBacked());
    EXPECT_EQ(object.GetMemoryFootprint(), 0);
}

// ---------------------------------------------------------------------------------------------
// Instance IDs and production

TEST_F(ObjectTest, RuntimeIDsStartAtMinus12AndStepBy2)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(Produce<GameObject>()->GetInstanceID());
    EXPECT_EQ(ids, (std::vector<int32_t>{-12, -14, -16}));
}

TEST_F(ObjectTest, ReservingLowIDsMovesTheCounterOnce)
{
    EXPECT_EQ(Produce<GameObject>()->GetInstanceID(), -12);
    // The next ID would have been -14; reserving makes it -10002. The second call finds the range
    // already reserved and moves nothing, so the following ID is one ordinary step further,
    // -10004.
    ReserveLowInstanceIDs();
    EXPECT_EQ(Produce<GameObject>()->GetInstanceID(), -10002);
    ReserveLowInstanceIDs();
    EXPECT_EQ(Produce<GameObject>()->GetInstanceID(), -10004);
}

TEST_F(ObjectTest, ProducingNothingChangesNoCounter)
{
    LogCapture capture;
    // Named base classes and bare numbers, one of them negative, are all turned down with nullptr.
    const int32_t refused[] = {ClassID::Object,
                               ClassID::GameManager,
                               ClassID::GlobalGameManager,
                               ClassID::NamedObject,
                               ClassID::Behaviour,
                               7,
                               -1,
                               400};
    for (int32_t classID : refused)
        EXPECT_EQ(ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault), nullptr) << classID;
    EXPECT_EQ(Object::GetInstanceIDMap()->size(), 0u);
    // Still the first runtime ID, so a refusal comes before an ID is drawn. Eight wasted draws
    // would have made this one -28.
    EXPECT_EQ(Produce<GameObject>()->GetInstanceID(), -12);
}

TEST_F(ObjectTest, ProduceWritesClassIDAndRegistersByMode)
{
    Object* locked = Produce<Transform>(2, kCreateObjectDefault);
    EXPECT_EQ(locked->GetInstanceID(), 2);
    EXPECT_EQ(Object::IDToPointer(2), locked);

    Object* unlocked = nullptr;
    {
        // The NoLock mode leaves locking to the caller, so the scope has to cover both
        // productions.
        ObjectLockScope lock;
        unlocked = Produce<Transform>(4, kCreateObjectDefaultNoLock);
        // Two objects exist already, yet this is the first runtime ID: the given IDs 2 and 4 do
        // not advance the counter.
        EXPECT_EQ(Produce<Transform>(0, kCreateObjectDefaultNoLock)->GetInstanceID(), -12);
    }
    EXPECT_EQ(Object::IDToPointer(4), unlocked);

    // Off the main thread with a preassigned ID: the caller registers it later.
    Object* deferred = Produce<Transform>(6, kCreateObjectFromNonMainThread);
    // The object carries its ID and class before it is in the map, so until the insert below it
    // can be reached only through this pointer.
    EXPECT_EQ(deferred->GetInstanceID(), 6);
    EXPECT_EQ(deferred->GetCachedClassID(), ClassID::Transform);
    EXPECT_EQ(Object::IDToPointer(6), nullptr);
    Object::LockAndInsertIntoIDMap(deferred);
    EXPECT_EQ(Object::IDToPointer(6), deferred);

    // Mode 1 without an ID still gets one and is registered.
    EXPECT_EQ(Produce<Transform>(0, kCreateObjectFromNonMainThread)->GetInstanceID(), -14);
}

TEST_F(ObjectTest, ProduceRefusesALabelThatDoesNotFitTheHeader)
{
    LogCapture capture;
    // 0x1000 is the first value past the 12-bit label field, whose largest value is 0xfff. Stored
    // unmasked it would set bit 12, and masked it would turn into label 0, so production is
    // refused instead.
    EXPECT_EQ(ProduceObject(ClassID::GameObject, 0, 0x1000, kCreateObjectDefault), nullptr);
    EXPECT_TRUE(capture.Contains("does not fit into the object header"));
}

TEST_F(ObjectTest, RegisterLoadedObjectWritesClassIDAndInserts)
{
    // This mode returns an object that has ID 10 but is not in the map, which is the state
    // RegisterLoadedObject starts from.
    Object* object = Produce<Camera>(10, kCreateObjectFromNonMainThread);
    {
        // RegisterLoadedObject is called with the object lock held, unlike LockAndInsertIntoIDMap,
        // which is called without it.
        ObjectLockScope lock;
        Object::RegisterLoadedObject(object);
    }
    EXPECT_EQ(Object::IDToPointer(10), object);
    EXPECT_EQ(object->GetCachedClassID(), ClassID::Camera);
}

TEST_F(ObjectTest, ASecondObjectWithTheSameIDIsRefusedAndCannotEvictTheFirst)
{
    LogCapture capture;
    Object* first = Produce<GameObject>(20);
    // The caller still gets an object back and has to delete it; only its entry in the map is
    // refused.
    Object* second = Produce<GameObject>(20);
    EXPECT_EQ(Object::IDToPointer(20), first);
    EXPECT_TRUE(capture.Contains("Instance ID 20 is already in use"));

    // Removal must not go by the ID alone, or deleting the refused object could erase the entry
    // that belongs to the first one.
    DeleteObject(second);
    EXPECT_EQ(Object::IDToPointer(20), first);
}

TEST_F(ObjectTest, LookupOfIDZeroFindsNothing)
{
    // One live object keeps the map from being empty, so the lookup of 0 has to miss among real
    // entries.
    Produce<GameObject>();
    EXPECT_EQ(Object::IDToPointer(0), nullptr);
    EXPECT_FALSE(IsObjectAvailable(0));
}

// ---------------------------------------------------------------------------------------------
// Enumeration and availability

TEST_F(ObjectTest, FindObjectsOfTypeSelectsDerivedClassesAndSortsByID)
{
    // The production order differs from the ID order on purpose. The IDs are 8, -12, 2 and -14, so
    // sorting gives -14, -12, 2, 8: runtime objects come first, the newest of them leading.
    Object* fileTexture = Produce<Texture2D>(8);
    Object* runtimeCubemap = Produce<Cubemap>();
    Object* fileGameObject = Produce<GameObject>(2);
    Object* runtimeRender = Produce<RenderTexture>();

    dynamic_array<Object*> all(kMemDynamicArray);
    FindObjectsOfType(ClassID::Object, all, true);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], runtimeRender);
    EXPECT_EQ(all[1], runtimeCubemap);
    EXPECT_EQ(all[2], fileGameObject);
    EXPECT_EQ(all[3], fileTexture);

    dynamic_array<int32_t> textureIDs(kMemDynamicArray);
    textureIDs.push_back(99); // appended after what the caller had
    FindObjectIDsOfType(ClassID::Texture2D, textureIDs, true);
    // The cubemap (-12) counts as a Texture2D and the render texture (-14) does not. 99 stays in
    // front although it is the largest, so only the appended part is sorted.
    EXPECT_EQ(std::vector<int32_t>(textureIDs.begin(), textureIDs.end()), (std::vector<int32_t>{99, -12, 8}));

    dynamic_array<Object*> managers(kMemDynamicArray);
    FindObjectsOfType(ClassID::GameManager, managers, false);
    EXPECT_TRUE(managers.empty());
}

TEST_F(ObjectTest, IsObjectAvailableAsksThePersistentManagerForUnknownIDs)
{
    Object* live = Produce<GameObject>();
    EXPECT_TRUE(IsObjectAvailable(live->GetInstanceID()));
    EXPECT_FALSE(IsObjectAvailable(30));

    FakePersistentManager manager;
    ScopedPersistentManager scope(&manager);
    // The key alone makes the ID available. The null value shows that the question is answered
    // without producing an object.
    manager.loadable[30] = nullptr;
    EXPECT_TRUE(IsObjectAvailable(30));
    EXPECT_FALSE(IsObjectAvailable(32));
}

TEST_F(ObjectTest, ClearInstanceIDsOfLiveObjectsZeroesOnlyLiveOnes)
{
    Object* a = Produce<GameObject>(2);
    Object* b = Produce<GameObject>();
    // The entries are a live given ID, an unused positive ID, a live runtime ID (-12), an unused
    // negative ID and zero. Only the first and third change, and the array keeps its length and
    // order.
    int32_t ids[] = {2, 4, b->GetInstanceID(), -100, 0};
    ClearInstanceIDsOfLiveObjects(ids, 5);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 5), (std::vector<int32_t>{0, 4, 0, -100, 0}));

    int32_t untouched[] = {2};
    // A count of zero or below does nothing. The array holds the live ID 2, so even one pass of
    // the loop would be noticed.
    ClearInstanceIDsOfLiveObjects(untouched, 0);
    ClearInstanceIDsOfLiveObjects(untouched, -3);
    EXPECT_EQ(untouched[0], 2);
    (void)a;
}

// ---------------------------------------------------------------------------------------------
// Deletion and event callbacks

struct CallbackLog
{
    // One list shared by several tags, so it shows the order between callbacks as well as their
    // number.
    std::vector<std::pair<int, int32_t>> calls; // (tag, event kind)
    // Compared with the sender, so while it is null no callback removes itself.
    Object* removeSelfFrom = nullptr;
};

struct CallbackTag
{
    // The address of the tag is the user data. All registrations use the same function, so this
    // address is what tells them apart on removal, and the tag must live as long as it is
    // registered.
    CallbackLog* log;
    int tag;
};

void RecordingCallback(void* userData, Object* sender, int32_t eventKind)
{
    CallbackTag* tag = static_cast<CallbackTag*>(userData);
    tag->log->calls.push_back({tag->tag, eventKind});
    if (tag->log->removeSelfFrom == sender)
        sender->RemoveEventCallback(&RecordingCallback, userData);
}

TEST_F(ObjectTest, EventCallbacksRunHeadFirstAndCanBeRemoved)
{
    Object* object = Produce<MeshRenderer>();
    CallbackLog log;
    CallbackTag one{&log, 1}, two{&log, 2}, three{&log, 3};
    object->AddEventCallback(&RecordingCallback, &one);
    object->AddEventCallback(&RecordingCallback, &two);
    object->AddEventCallback(&RecordingCallback, &three);

    object->InvokeEventCallbacks(kObjectBecameVisible);
    // Each new callback goes to the front of the list, so the last one added runs first. The
    // second number is the event kind, 0 for kObjectBecameVisible.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int32_t>>{{3, 0}, {2, 0}, {1, 0}}));

    object->RemoveEventCallback(&RecordingCallback, &two);
    object->RemoveEventCallback(&RecordingCallback, &log); // no match: nothing
    EXPECT_FALSE(object->HasEventCallback(&RecordingCallback, &two));
    log.calls.clear();
    object->InvokeEventCallbacks(kObjectBecameInvisible);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int32_t>>{{3, 1}, {1, 1}}));

    // Each callback removes its own node while the list runs.
    log.calls.clear();
    // After this walk no tag is registered any more. That matters because the tags are locals,
    // while the object is not deleted in this body.
    log.removeSelfFrom = object;
    object->InvokeEventCallbacks(kObjectBecameVisible);
    // Both ran although the first removed its own node, so the walk does not depend on the node
    // whose callback has just returned.
    EXPECT_EQ(log.calls.size(), 2u);
    EXPECT_FALSE(object->HasEventCallback(&RecordingCallback, &one));
    EXPECT_FALSE(object->HasEventCallback(&RecordingCallback, &three));
}

struct RemovingTag
{
    std::vector<int>* calls;
    int tag;
    std::vector<RemovingTag*> removes; // nodes this callback removes when it runs
    // Set after the removal, so a call that still arrives is logged with a negative tag and stands
    // out in the failure message.
    bool removed = false;
    bool nested = false; // runs the list once more from inside the callback
};

void RemovingCallback(void* userData, Object* sender, int32_t eventKind)
{
    RemovingTag* tag = static_cast<RemovingTag*>(userData);
    tag->calls->push_back(tag->removed ? -tag->tag : tag->tag);
    if (tag->nested)
    {
        // Cleared before the list runs again; otherwise the inner walk would reach this callback
        // with the flag still set and recurse without end.
        tag->nested = false;
        sender->InvokeEventCallbacks(eventKind);
    }
    // Runs after any nested walk, which may already have removed the same nodes. Removing a pair
    // that is no longer registered has to do nothing.
    for (RemovingTag* other : tag->removes)
    {
        sender->RemoveEventCallback(&RemovingCallback, other);
        other->removed = true;
    }
}

// The list runs 4, 3, 2, 1 (head first). A callback that removes a node that has not run yet must
// not see it called (a freed node), whichever node it is.
TEST_F(ObjectTest, EventCallbacksMayRemoveAnyNodeWhileTheListRuns)
{
    struct Case
    {
        const char* name;
        int remover;
        std::vector<int> removed;
        int nested; // tag whose callback runs the list again first, 0 for none
        std::vector<int> calls;
    };
    // In the row for every other node, 4 has already run when 3 removes it along with 2 and 1, so
    // the calls are 4, 3. In the nested row the outer walk calls 4 and 3, the inner walk calls 4,
    // 3 and 1, and the outer one then goes on to 1 and skips 2.
    const Case cases[] = {
        {"the next node", 4, {3}, 0, {4, 2, 1}},
        {"a later node", 4, {2}, 0, {4, 3, 1}},
        {"every other node", 3, {4, 2, 1}, 0, {4, 3}},
        {"itself and the next", 3, {3, 2}, 0, {4, 3, 1}},
        {"the last node", 2, {1}, 0, {4, 3, 2}},
        // 3 runs the list again first; there its second call removes 2, the next node of both walks.
        {"from a nested walk", 3, {2}, 3, {4, 3, 4, 3, 1, 1}},
    };
    for (const Case& c : cases)
    {
        Object* object = Produce<MeshRenderer>();
        std::vector<int> calls;
        // Tag n sits at index n - 1, which is why the table's tags are used with one subtracted.
        // The tags point at each other, so the array must stay in place while the object lives.
        RemovingTag tags[4] = {{&calls, 1, {}}, {&calls, 2, {}}, {&calls, 3, {}}, {&calls, 4, {}}};
        for (int victim : c.removed)
            tags[c.remover - 1].removes.push_back(&tags[victim - 1]);
        if (c.nested != 0)
            tags[c.nested - 1].nested = true;
        // Added in ascending order so that 4 ends up at the head.
        for (RemovingTag& tag : tags)
            object->AddEventCallback(&RemovingCallback, &tag);

        object->InvokeEventCallbacks(kObjectBecameVisible);
        EXPECT_EQ(calls, c.calls) << c.name;
        for (int victim : c.removed)
            EXPECT_FALSE(object->HasEventCallback(&RemovingCallback, &tags[victim - 1])) << c.name;
        // Deleting runs the remaining callbacks once more, and they write to calls through the
        // tags. So the list is compared before this line, and the object goes while both locals
        // still exist.
        DeleteObject(object);
    }
}

struct DeletingTag
{
    std::vector<int>* calls;
    int tag;
    bool deletes = false;
};

void DeletingCallback(void* userData, Object* sender, int32_t eventKind)
{
    DeletingTag* tag = static_cast<DeletingTag*>(userData);
    // A negative number marks the destroy event, so one list shows both which callback ran and
    // why.
    tag->calls->push_back(eventKind == kObjectWillBeDestroyed ? -tag->tag : tag->tag);
    // The check on the event kind stops the destroy event from starting a second deletion of an
    // object that is already going away.
    if (tag->deletes && eventKind != kObjectWillBeDestroyed)
        DeleteObject(sender);
}

// The list runs 3, 2, 1. A callback that deletes its own object: every callback hears of the
// deletion once, and no callback runs on the deleted object afterwards (its nodes are freed).
TEST_F(ObjectTest, ACallbackThatDeletesItsObjectEndsTheWalk)
{
    for (int deleter : {3, 2, 1})
    {
        SCOPED_TRACE(deleter);
        Object* object = Produce<MeshRenderer>();
        // Saved first, because the object no longer exists once InvokeEventCallbacks returns.
        const int32_t id = object->GetInstanceID();
        std::vector<int> calls;
        DeletingTag tags[3] = {{&calls, 1}, {&calls, 2}, {&calls, 3}};
        tags[deleter - 1].deletes = true;
        for (DeletingTag& tag : tags)
            object->AddEventCallback(&DeletingCallback, &tag);
        object->InvokeEventCallbacks(kObjectBecameVisible);
        std::vector<int> expected;
        // With deleter 2 the expected list is 3, 2, -3, -2, -1. Callback 1 hears of the
        // destruction but never of the visible event, because the walk ends with the deletion.
        for (int tag = 3; tag >= deleter; --tag)
            expected.push_back(tag);
        for (int tag = 3; tag >= 1; --tag)
            expected.push_back(-tag);
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(Object::IDToPointer(id), nullptr);
    }
}

TEST_F(ObjectTest, DeletionTellsTheCallbacksAndLeavesTheMap)
{
    Object* object = Produce<MeshRenderer>();
    const int32_t id = object->GetInstanceID();
    CallbackLog log;
    CallbackTag tag{&log, 7};
    object->AddEventCallback(&RecordingCallback, &tag);

    DeleteObject(object);
    // Deletion raises this one event, once, while the callback is still registered.
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, int32_t>>{{7, kObjectWillBeDestroyed}}));
    EXPECT_EQ(Object::IDToPointer(id), nullptr);

    DeleteObject(nullptr);
    DeleteObjectByInstanceID(id); // already gone: nothing
    DeleteObjectByInstanceID(0);
}

class CleanupRecorder : public GameObject
{
public:
    explicit CleanupRecorder(MemoryLabel label, std::vector<int32_t>* seen) : GameObject(label), m_Seen(seen)
    {
    }
    // The vector belongs to the test and outlives the object, so the mark can be read after the
    // memory is freed. Runtime IDs here are even, so -1 cannot be mistaken for one.
    ~CleanupRecorder() override { m_Seen->push_back(-1); }
    // What CleanupBeforeDestroy sees: still has its ID, no longer in the map.
    void CleanupBeforeDestroy() override
    {
        m_Seen->push_back(GetInstanceID());
        m_Seen->push_back(Object::IDToPointer(GetInstanceID()) == nullptr ? 1 : 0);
    }

private:
    std::vector<int32_t>* m_Seen;
};

TEST_F(ObjectTest, CleanupRunsAfterLeavingTheMapAndBeforeTheDestructor)
{
    std::vector<int32_t> seen;
    // The label is given twice, for the allocation and as the constructor's argument. An object
    // made this way has no ID and is not in the map until AllocateAndRegisterInstanceID runs.
    CleanupRecorder* object = VexelNew<CleanupRecorder>(kMemBaseObject, kMemBaseObject, &seen);
    Object::AllocateAndRegisterInstanceID(object);
    DeleteObjectByInstanceID(object->GetInstanceID());
    // The ID was still -12 in the cleanup, 1 says the map no longer knew it, and -1 comes from the
    // destructor.
    EXPECT_EQ(seen, (std::vector<int32_t>{-12, 1, -1}));
}

TEST_F(ObjectTest, DeleteObjectMemoryOnlyDestroysAndFrees)
{
    std::vector<int32_t> seen;
    CleanupRecorder* object = VexelNew<CleanupRecorder>(kMemBaseObject, kMemBaseObject, &seen);
    Object::AllocateAndRegisterInstanceID(object);
    {
        ObjectLockScope lock;
        // Deletion in two steps: the cleanup runs under the lock, and the memory is freed after
        // the lock is released.
        Object::CleanupBeforeDelete(object);
    }
    // The cleanup hook still saw -12, so the ID is cleared after the hook and before the memory
    // goes.
    EXPECT_EQ(object->GetInstanceID(), 0);
    DeleteObjectMemory(object);
    // The same three entries as for a one-step deletion, so DeleteObjectMemory does not run the
    // cleanup a second time.
    EXPECT_EQ(seen, (std::vector<int32_t>{-12, 1, -1}));
}

TEST_F(ObjectTest, DeletionTellsThePersistentManager)
{
    FakePersistentManager manager;
    ScopedPersistentManager scope(&manager);

    Object* persistent = Produce<GameObject>(2);
    persistent->SetIsPersistent(true);
    Object* runtime = Produce<GameObject>();
    DeleteObject(persistent);
    DeleteObject(runtime); // not persistent: not told
    // No object with ID 4 is live, yet the manager is told, with mode 0 instead of the 1 used for
    // the live persistent object.
    DeleteObjectByInstanceID(4);

    ASSERT_EQ(manager.calls.size(), 2u);
    EXPECT_STREQ(manager.calls[0].what, "MakeObjectUnpersistent");
    EXPECT_EQ(manager.calls[0].instanceID, 2);
    EXPECT_EQ(manager.calls[0].mode, 1);
    EXPECT_EQ(manager.calls[1].instanceID, 4);
    EXPECT_EQ(manager.calls[1].mode, 0);
}

// ---------------------------------------------------------------------------------------------
// Managed wrapper

struct FakeScripting
{
    // Static because the hooks are plain functions with no object of their own. All four write to
    // this one list, so the order between different hooks can be checked; SetUp empties it for
    // each test.
    static inline std::vector<std::string> calls;
    // Starts well away from 0, the value an object reports when it holds no handle.
    static inline ScriptingGCHandle nextHandle = 100;

    static ScriptingGCHandle NewHandle(ScriptingObjectPtr object)
    {
        calls.push_back("new " + Name(object));
        return nextHandle++;
    }
    static void FreeHandle(ScriptingGCHandle handle) { calls.push_back("free " + std::to_string(handle)); }
    static void SetNative(ScriptingObjectPtr object, Object* native)
    {
        calls.push_back("native " + Name(object) + (native == nullptr ? " null" : " set"));
    }
    static void SetID(ScriptingObjectPtr object, int32_t id)
    {
        calls.push_back("id " + Name(object) + " " + std::to_string(id));
    }
    static std::string Name(ScriptingObjectPtr object) { return object == First() ? "A" : "B"; }
    // The address of a static int serves as a wrapper. The fakes only compare it and never read
    // through it.
    static ScriptingObjectPtr First() { return reinterpret_cast<ScriptingObjectPtr>(&firstStorage); }
    static ScriptingObjectPtr Second() { return reinterpret_cast<ScriptingObjectPtr>(&secondStorage); }
    static inline int firstStorage = 0;
    static inline int secondStorage = 0;
};

class ManagedWrapperTest : public ObjectTest
{
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        FakeScripting::calls.clear();
        FakeScripting::nextHandle = 100;
        // Static because SetScriptingHooks receives its address, which has to stay valid until
        // TearDown takes the hooks out again.
        static const ScriptingHooks hooks{&FakeScripting::NewHandle, &FakeScripting::FreeHandle,
                                          &FakeScripting::SetNative, &FakeScripting::SetID};
        SetScriptingHooks(&hooks);
    }
    void TearDown() override
    {
        // Taken out first, so the base teardown runs without the fakes.
        SetScriptingHooks(nullptr);
        ObjectTest::TearDown();
    }
};

TEST_F(ManagedWrapperTest, WrapperIsHeldByAHandleAndLetGoOnNull)
{
    Object* object = Produce<GameObject>();
    object->SetCachedScriptingObject(FakeScripting::First());
    EXPECT_EQ(object->GetCachedScriptingObject(), FakeScripting::First());
    EXPECT_EQ(object->GetScriptingGCHandle(), 100u);

    object->SetCachedScriptingObject(nullptr);
    EXPECT_EQ(object->GetCachedScriptingObject(), nullptr);
    EXPECT_EQ(object->GetScriptingGCHandle(), 0u);
    // The wrapper loses its native pointer before its handle is freed. Attaching a wrapper only
    // makes a handle; the setter does not write the native pointer.
    EXPECT_EQ(FakeScripting::calls, (std::vector<std::string>{"new A", "native A null", "free 100"}));
}

TEST_F(ManagedWrapperTest, ReplacingTheWrapperReleasesTheOldHandle)
{
    Object* object = Produce<GameObject>();
    object->SetCachedScriptingObject(FakeScripting::First());
    object->SetCachedScriptingObject(FakeScripting::First()); // same wrapper: nothing new
    object->SetCachedScriptingObject(FakeScripting::Second());
    // 101 and not 102: setting the same wrapper again took no handle. The old wrapper is let go
    // completely before the new handle is made.
    EXPECT_EQ(object->GetScriptingGCHandle(), 101u);
    EXPECT_EQ(FakeScripting::calls,
              (std::vector<std::string>{"new A", "native A null", "free 100", "new B"}));
}

TEST_F(ManagedWrapperTest, DeletionClearsTheWrappersIDThenLetsItGo)
{
    Object* object = Produce<GameObject>();
    object->SetCachedScriptingObject(FakeScripting::First());
    // Drops the entry from attaching, so only the calls made by the deletion are compared.
    FakeScripting::calls.clear();
    DeleteObject(object);
    EXPECT_EQ(FakeScripting::calls, (std::vector<std::string>{"id A 0", "native A null", "free 100"}));
}

// Before the scripting runtime starts (and after it stops) an object may still be given a wrapper:
// it is kept without a handle, and deleting the object lets it go without a call to the runtime.
TEST_F(ObjectTest, WithoutABridgeAWrapperIsKeptWithoutAHandle)
{
    SetScriptingHooks(nullptr);
    int32_t fakeWrapper = 0;
    ScriptingObjectPtr wrapper = reinterpret_cast<ScriptingObjectPtr>(&fakeWrapper);
    Object* object = Produce<GameObject>();
    const int32_t id = object->GetInstanceID();
    object->SetCachedScriptingObject(wrapper);
    EXPECT_EQ(object->GetCachedScriptingObject(), wrapper);
    EXPECT_EQ(object->GetScriptingGCHandle(), 0u);
    object->SetCachedScriptingObject(nullptr);
    EXPECT_EQ(object->GetCachedScriptingObject(), nullptr);
    // Put back so that the deletion, too, has a wrapper without a handle to let go.
    object->SetCachedScriptingObject(wrapper);
    DeleteObject(object);
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
    // The wrapper is really this int, so a changed value would mean that something wrote through
    // the pointer.
    EXPECT_EQ(fakeWrapper, 0);
}

// ---------------------------------------------------------------------------------------------
// Transfer

struct ObjectFieldRecorder
{
    std::vector<std::string> fields;
    // Takes a field of any type and keeps only its name, so one recorder fits any class that
    // transfers its fields through a template.
    template <class T> void Transfer(T&, const char* name, int32_t) { fields.push_back(name); }
    void Align() { fields.push_back("(align)"); }
};

TEST_F(ObjectTest, ObjectAndManagerBasesTransferNothing)
{
    ObjectFieldRecorder recorder;
    EditorExtension extension(kMemBaseObject);
    extension.Transfer(recorder);
    FieldlessGlobalManager manager(kMemBaseObject);
    // The qualified name picks the base class version even if the derived class has its own
    // Transfer.
    manager.GlobalGameManager::Transfer(recorder);
    EXPECT_TRUE(recorder.fields.empty());
}
} // namespace
} // namespace ObjectTests
