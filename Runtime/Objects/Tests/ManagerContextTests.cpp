/*
 * Tests how the manager context's slots are filled, read and emptied. Managers reach a slot from a
 * table of class and instance IDs, from a file index, or from objects already loaded with a level,
 * and some missing ones are created from code. The file route goes through a table of callbacks
 * that work on gFile, so a test must set gFile before loading and reset both afterwards. Log
 * captures and returned error strings show which path a load took.
 */
#include <gtest/gtest.h>

#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Tests/ManagerTestFixture.h"
#include "Tests/Support/LogCapture.h"

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

using ManagerTests::ManagerSystemFixture;

namespace
{
// A file index with one file, "mainData", whose objects map to instance IDs by local identifier.
struct FakeFile
{
    std::vector<FileObjectEntry> objects;
    std::map<int64_t, int32_t> ids;
    // Lock adds one and unlock takes one away, so zero after a load means the calls were balanced.
    int32_t locks = 0;
    bool loadedSignalled = false;
};
// The callbacks are plain functions with no context argument, so they find their file through this
// pointer. They use it unchecked; it must be set while they can be called.
FakeFile* gFile = nullptr;

void FakeLock()
{
    ++gFile->locks;
}
void FakeUnlock()
{
    --gFile->locks;
}
bool FakeList(const char* path, dynamic_array<FileObjectEntry>& out)
{
    if (std::string(path) != "mainData")
        return false;
    for (const FileObjectEntry& entry : gFile->objects)
        out.push_back(entry);
    return true;
}
int32_t FakeInstanceID(const char*, int64_t localIdentifier)
{
    // An identifier that is not in the map yields 0, and operator[] also adds it to the map.
    return gFile->ids[localIdentifier];
}
void FakeLoaded()
{
    gFile->loadedSignalled = true;
}
// The initializers are positional, so their order must match the members of
// GlobalManagerFileAccess.
const GlobalManagerFileAccess kFakeAccess = {&FakeLock, &FakeUnlock, &FakeList, &FakeInstanceID, &FakeLoaded};

class ManagerContextTest : public ManagerSystemFixture
{
protected:
    static LoadedManagerTable Table(std::initializer_list<LoadedManagerEntry> entries)
    {
        LoadedManagerTable table(kMemManager);
        for (const LoadedManagerEntry& entry : entries)
            table.push_back(entry);
        // Sorting here lets the tests list their entries in any order.
        SortLoadedManagerTable(table);
        return table;
    }
};

TEST_F(ManagerContextTest, ClassIDsAreResolvedByName)
{
    const ManagerContext& context = GetManagerContext();
    EXPECT_EQ(context.classIDs[kManagerTimeManager], ClassID::TimeManager);
    EXPECT_EQ(context.classIDs[kManagerDelayedCallManager], ClassID::DelayedCallManager);
    EXPECT_EQ(context.classIDs[kManagerRenderSettings], ClassID::RenderSettings);
    // A slot whose class was not resolved holds -1.
    const int32_t unresolved[] = {0, 1, 15, 16, 17, 19, 20, 21, 24};
    for (int32_t slot : unresolved)
        EXPECT_EQ(context.classIDs[slot], -1) << slot;
}

TEST_F(ManagerContextTest, SlotAccessorsAndBaseAccessShareTheSlots)
{
    TimeManager* time = MakeTimeManagerInContext();
    EXPECT_EQ(GetManagerFromContext(kManagerTimeManager), time);
    EXPECT_EQ(GetManagerPtrFromContext(kManagerTimeManager), time);
    EXPECT_EQ(GetGameManagerFromContext(kManagerTimeManager), time);
    EXPECT_TRUE(IsManagerInContext(kManagerTimeManager));
    EXPECT_EQ(&GetTimeManager(), time);
    // Indexes outside the slot range give null rather than a read past the array.
    EXPECT_EQ(GetManagerFromContext(-1), nullptr);
    EXPECT_EQ(GetManagerFromContext(25), nullptr);

    DeleteObject(time);
    // Deleting the object also clears its slot, so the accessors cannot return a dangling pointer.
    EXPECT_FALSE(IsManagerInContext(kManagerTimeManager));
}

TEST_F(ManagerContextTest, MissingTimeManagerIsCreatedFromCode)
{
    DelayedCallManager* delayed = Make<DelayedCallManager>();
    // TimeManager is left out of the table, so the load has to create it, while the listed
    // DelayedCallManager must be bound as the same object.
    const LoadedManagerTable table = Table({{ClassID::DelayedCallManager, delayed->GetInstanceID()}});
    LogCapture capture;
    const core::string error = PlayerLoadGlobalManagersFromTable(table, 0xffffffffu);
    EXPECT_TRUE(error.empty()) << error.c_str();
    EXPECT_TRUE(capture.Contains("Loading manager failed, creating from code 5\n"));
    EXPECT_FALSE(capture.Contains("creating from code 98"));
    TimeManager* time = GetTimeManagerPtr();
    ASSERT_NE(time, nullptr);
    EXPECT_STREQ(time->GetName(), "TimeManager");
    EXPECT_EQ(time->GetMemoryLabel(), kMemDefault);
    EXPECT_FLOAT_EQ(time->GetFixedDeltaTime(), 0.02f);
    EXPECT_EQ(GetDelayedCallManagerPtr(), delayed);
}

TEST_F(ManagerContextTest, FullLoadFromTheFileCreatesTheMissingTimeManager)
{
    FakeFile file;
    gFile = &file;
    SetGlobalManagerFileAccess(&kFakeAccess);
    DelayedCallManager* delayed = Make<DelayedCallManager>();
    GameManager* render = static_cast<GameManager*>(Make<ObjectTests::RenderSettings>());
    file.objects = {{1, ClassID::DelayedCallManager}, {2, ClassID::RenderSettings}};
    // Local identifiers 1 and 2 lead to the instance IDs of the two live objects, so the load
    // finds them in memory.
    file.ids = {{1, delayed->GetInstanceID()}, {2, render->GetInstanceID()}};

    LoadedManagerTable table(kMemManager);
    ASSERT_TRUE(LoadGlobalManagersFromFile("mainData", table));
    // The file lists two objects, but RenderSettings does not enter this table. The full load
    // below still binds it to its slot.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].classID, ClassID::DelayedCallManager);

    LogCapture capture;
    EXPECT_TRUE(PlayerLoadGlobalManagers("mainData", 0xffffffffu).empty());
    EXPECT_TRUE(capture.Contains("Loading manager failed, creating from code 5\n"));
    EXPECT_NE(GetTimeManagerPtr(), nullptr);
    EXPECT_EQ(GetDelayedCallManagerPtr(), delayed);
    EXPECT_EQ(GetManagerFromContext(kManagerRenderSettings), render);
    EXPECT_EQ(file.locks, 0);
    EXPECT_TRUE(file.loadedSignalled);

    // FakeList returns false for this path, and the load reports that as an error string.
    EXPECT_FALSE(PlayerLoadGlobalManagers("otherData", 0xffffffffu).empty());
    SetGlobalManagerFileAccess(nullptr);
    // file is a local variable, so the pointer must not outlive the test.
    gFile = nullptr;
    // With no file access installed, preloading returns an error.
    EXPECT_FALSE(PreloadGlobalManagers("mainData").empty());
}

TEST_F(ManagerContextTest, LoadedManagerIsTakenFromTheTable)
{
    TimeManager* time = Make<TimeManager>();
    DelayedCallManager* delayed = Make<DelayedCallManager>();
    const LoadedManagerTable table = Table({{ClassID::DelayedCallManager, delayed->GetInstanceID()},
                                            {ClassID::TimeManager, time->GetInstanceID()}});
    EXPECT_EQ(FindInLoadedManagerTable(table, ClassID::TimeManager), time->GetInstanceID());
    // Zero means that the class has no entry in the table.
    EXPECT_EQ(FindInLoadedManagerTable(table, ClassID::AudioManager), 0);
    LogCapture capture;
    EXPECT_TRUE(PlayerLoadGlobalManagersFromTable(table, 0xffffffffu).empty());
    EXPECT_FALSE(capture.Contains("creating from code"));
    EXPECT_EQ(GetTimeManagerPtr(), time);
}

TEST_F(ManagerContextTest, ManagerLoadedThroughThePersistentManager)
{
    ObjectTests::FakePersistentManager persistent;
    ObjectTests::ScopedPersistentManager scope(&persistent);
    TimeManager* time = Make<TimeManager>();
    // The table names ID 4242, which the fake persistent manager maps to this object, so binding
    // it shows that the load asked there.
    persistent.loadable[4242] = time;
    const LoadedManagerTable table = Table({{ClassID::TimeManager, 4242}});
    // The mask has one bit per slot; this one limits the load to the TimeManager slot.
    EXPECT_TRUE(PlayerLoadGlobalManagersFromTable(table, 1u << kManagerTimeManager).empty());
    EXPECT_EQ(GetTimeManagerPtr(), time);
}

TEST_F(ManagerContextTest, TooManyInstancesFailsTheLoad)
{
    TimeManager* time = Make<TimeManager>();
    // The table names only the first instance. This second one exists just in memory and is enough
    // to fail the load, which leaves the slot empty.
    Make<TimeManager>();
    const LoadedManagerTable table = Table({{ClassID::TimeManager, time->GetInstanceID()}});
    const core::string error = PlayerLoadGlobalManagersFromTable(table, 1u << kManagerTimeManager);
    EXPECT_STREQ(error.c_str(), "PlayerLoadGlobalManagers:  Too many instances of TimeManager\n");
    EXPECT_EQ(GetTimeManagerPtr(), nullptr);
}

TEST_F(ManagerContextTest, ValidationReportsMissingGlobalsButNeverSceneSlots)
{
    EXPECT_STREQ(ValidateGlobalManagers(1u << kManagerTimeManager).c_str(), " Missing TimeManager");
    // This slot is empty too, as the next check shows, yet validation gives no message for it.
    EXPECT_TRUE(ValidateGlobalManagers(1u << kManagerRenderSettings).empty());
    EXPECT_EQ(GetManagerFromContext(kManagerRenderSettings), nullptr);
}

TEST_F(ManagerContextTest, PreloadFailsWithSlotAndPosition)
{
    // Slots of classes the build lacks are skipped: let slot 0 stand for one it has.
    GetManagerContext().classIDs[kManagerPlayerSettings] = ClassID::TimeManager;
    // The empty table offers no instance for slot 0, so preloading stops there and the message
    // carries index 0 twice.
    const core::string error = PreloadGlobalManagersFromTable(Table({}));
    EXPECT_STREQ(error.c_str(), "Could..... not preload global game manager #0   i=0");
}

// Writes one float field the way a reader does, bypassing the setters.
struct FloatFieldWriter
{
    const char* name;
    float value;
    // The manager's own Transfer calls this for its fields, whatever their type. The unnamed third
    // parameter accepts an optional extra argument and ignores it.
    template <class T> void Transfer(T& field, const char* fieldName, int32_t = 0)
    {
        // The compile-time test drops the assignment for other types, where storing a float might
        // not compile.
        if constexpr (std::is_same_v<T, float>)
        {
            if (std::strcmp(fieldName, name) == 0)
                field = value;
        }
    }
};

TEST_F(ManagerContextTest, BindAfterLoadWakesTheLoadedManagersFirst)
{
    // A manager just read from a level: its stored fixed step is in, its awake has not run.
    TimeManager* time = Make<TimeManager>();
    FloatFieldWriter writer{"Fixed Timestep", 0.05f};
    time->Transfer(writer);
    // The block still has the default 0.02 although the field now holds 0.05, which proves that
    // awake has not run yet.
    ASSERT_EQ(time->GetFixedBlock().smoothDeltaTime, 0.02f);
    PostLoadQueue queue(kMemTempAlloc);
    queue.Add(*time);
    ASSERT_EQ(queue.GetBucket(0).size(), 1u);

    BindGameManagersAfterLoad(queue);
    // Its awake copied the step into the fixed block before the slot was bound.
    EXPECT_EQ(time->GetFixedBlock().smoothDeltaTime, 0.05f);
    EXPECT_EQ(time->GetFixedBlock().invDeltaTime, 1.0f / 0.05f);
    EXPECT_EQ(GetTimeManagerPtr(), time);
    // The bucket is emptied, so the scene's awake pass does not wake it a second time.
    EXPECT_EQ(queue.GetBucket(0).size(), 0u);
}

TEST_F(ManagerContextTest, BindAfterLoadCreatesMissingAndReportsDuplicates)
{
    TimeManager* a = Make<TimeManager>();
    TimeManager* b = Make<TimeManager>();
    // The group is ordered by instance ID.
    TimeManager* first = a->GetInstanceID() < b->GetInstanceID() ? a : b;
    LogCapture capture;
    PostLoadQueue queue(kMemTempAlloc);
    BindGameManagersAfterLoad(queue);
    EXPECT_TRUE(capture.Contains("Multiple managers are loaded of type: TimeManager"));
    EXPECT_EQ(GetTimeManagerPtr(), first);
    // The test made no RenderSettings, so an object in this slot must have been created by the
    // bind.
    GameManager* render = GetManagerFromContext(kManagerRenderSettings);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->GetClassID(), ClassID::RenderSettings);
    EXPECT_NE(GetDelayedCallManagerPtr(), nullptr);

    dynamic_array<int32_t> ids(kMemManager);
    CollectContextLevelManagerIDs(ids, true);
    // TimeManager and DelayedCallManager are bound as well, but only the level manager's ID is
    // collected.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], render->GetInstanceID());
}
} // namespace

namespace
{
TEST_F(ManagerContextTest, DestroyLevelManagersKeepsTheGlobalOnes)
{
    TimeManager* time = MakeTimeManagerInContext();
    Object* render = Make<ObjectTests::RenderSettings>();
    SetManagerInContext(kManagerRenderSettings, static_cast<GameManager*>(render));
    // The ID is saved first because DestroyLevelManagers deletes the object, after which render
    // must not be read.
    const int32_t renderID = render->GetInstanceID();
    DestroyLevelManagers();
    EXPECT_EQ(Object::IDToPointer(renderID), nullptr);
    EXPECT_EQ(GetManagerFromContext(kManagerRenderSettings), nullptr);
    EXPECT_EQ(GetTimeManagerPtr(), time);
}
} // namespace
