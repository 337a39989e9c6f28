// Scene loading over files written by our own writer: the first scene read on the "VexelPreload"
// thread with its PreloadData, registration, manager binding and the awake order, scene records and
// handles, the choice of scene objects per mode, files that cannot be opened, and failed loads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/Loading/AssetBundleManager.h"
#include "Runtime/Serialize/Loading/LoadSceneOperation.h"
#include "Runtime/Serialize/Loading/PreloadData.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/Watchdog.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace GameObjectTests
{

namespace
{
// The zeroed 16-byte buffer matches the longest thread name Linux keeps, terminator included, so
// "VexelPreload" with its 12 characters fits whole. If the call fails, the buffer is still a
// terminated string and the result is empty rather than garbage.
std::string SceneThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// "<texture name>@<thread name>" for every texture read, in read order.
std::vector<std::string>& ReadThreads()
{
    // No lock guards this list: the loading thread appends to it, and the tests read or clear it
    // only in SetUp or after WaitForAllOperations has returned. Keep to that when adding a test.
    // It is static, so entries outlive the test that caused them.
    static std::vector<std::string> names;
    return names;
}

class SceneTexture : public NamedObject
{
public:
    static constexpr int32_t kClassID = ClassID::Texture2D;
    explicit SceneTexture(MemoryLabel label) : NamedObject(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<SceneTexture>(label, label);
    }
    // The name comes from the object's own data, so this relies on the data having been read
    // before the call. A typical entry is "listedTexture@VexelPreload".
    void PostLoadOnLoadingThread() override
    {
        ReadThreads().push_back(std::string(GetName()) + "@" + SceneThreadName());
    }
    // The base class goes first, then the event is logged with the awake mode at its end, for
    // example "Awake listedTexture.Texture2D 3". The tests match these strings exactly, so a
    // change of format has to be made in both places.
    void PostLoadAwake(int32_t mode) override
    {
        NamedObject::PostLoadAwake(mode);
        Events().push_back(std::string("Awake ") + GetName() + ".Texture2D " + std::to_string(mode));
    }
    // Only the NamedObject part is transferred. The name has to survive the trip through the file,
    // because it is all that tells one texture from another after loading.
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
    }
};
IMPLEMENT_OBJECT_TRANSFERS(SceneTexture)

using AbstractTexture = StandIn<ClassID::Texture, NamedObject, true>;

// Running total that nothing resets, so a caller takes the value beforehand and compares the
// difference.
int& SceneSettingsDestroyed()
{
    static int count = 0;
    return count;
}

class SceneSettings : public LevelGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::RenderSettings;
    explicit SceneSettings(MemoryLabel label) : LevelGameManager(label) {}
    // Counts every destruction, including that of the object WriteFile deletes after writing it. A
    // baseline therefore has to be taken after WriteScene, not before.
    ~SceneSettings() override { ++SceneSettingsDestroyed(); }
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<SceneSettings>(label, label);
    }
    void PostLoadAwake(int32_t mode) override
    {
        LevelGameManager::PostLoadAwake(mode);
        Events().push_back("Awake RenderSettings " + std::to_string(mode));
    }
};

// A global manager that a scene file should never carry; loading one would be a fault.
constexpr int32_t kSceneGlobalClassID = 90; // no engine class has this ID
// WriteScene stores one of these in each scene file, so a loader that stopped filtering out global
// managers would show up as a non-zero count of this class ID.
class SceneGlobal : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = kSceneGlobalClassID;
    explicit SceneGlobal(MemoryLabel label) : GlobalGameManager(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<SceneGlobal>(label, label);
    }
};

void RegisterSceneTestClasses()
{
    if (GetClassRTTI(ClassID::GameManager) == nullptr)
        GameManager::RegisterClass();
    if (GetClassRTTI(ClassID::GlobalGameManager) == nullptr)
        GlobalGameManager::RegisterClass();
    if (GetClassRTTI(ClassID::LevelGameManager) == nullptr)
        LevelGameManager::RegisterClass();
    if (GetClassRTTI(ClassID::NamedObject) == nullptr)
        NamedObject::RegisterClass();
    // Puts Texture between NamedObject and Texture2D, so that derivation checks on a SceneTexture
    // walk a chain of the same shape as the one declared here: Texture2D, Texture, NamedObject.
    RegisterClassRTTI(ClassID::Texture, ClassID::NamedObject, "Texture", (int32_t)sizeof(AbstractTexture),
                      &AbstractTexture::Produce, true);
    RegisterClassRTTI(SceneTexture::kClassID, ClassID::Texture, "Texture2D", (int32_t)sizeof(SceneTexture),
                      &SceneTexture::Produce, false);
    RegisterClassRTTI(SceneSettings::kClassID, ClassID::LevelGameManager, "RenderSettings",
                      (int32_t)sizeof(SceneSettings), &SceneSettings::Produce, false);
    RegisterClassRTTI(SceneGlobal::kClassID, ClassID::GlobalGameManager, "SceneGlobal",
                      (int32_t)sizeof(SceneGlobal), &SceneGlobal::Produce, false);
}

// The entry holds the scene handle and then the mode passed to the callback: "BeforeAwake 100 2"
// for a first-scene load, "BeforeAwake 101 1" for an additive one. This is not the awake mode that
// ends the "Awake" entries.
void RecordBeforeAwake(int32_t handle, PostLoadQueue*, int32_t mode)
{
    Events().push_back("BeforeAwake " + std::to_string(handle) + " " + std::to_string(mode));
}
void RecordAfterAwake(int32_t handle, PostLoadQueue*, int32_t mode)
{
    Events().push_back("AfterAwake " + std::to_string(handle) + " " + std::to_string(mode));
}

// Passed as user data to both callbacks and owned by the test, so it has to outlive them.
// Completions and cleanups are counted apart to show that each callback ran exactly once.
struct SceneCompletion
{
    // Must be set before the callback can run, since OnSceneComplete dereferences it without a
    // check.
    AsyncOperation* operation = nullptr;
    int completions = 0;
    int cleanups = 0;
    bool sawFailure = false;
    std::string failure;
};
void OnSceneComplete(Object*, void* userData)
{
    SceneCompletion* completion = static_cast<SceneCompletion*>(userData);
    ++completion->completions;
    // The state is sampled inside the callback on purpose: it proves that the failure and its
    // message are already in place when the callback runs, not merely some time later. The message
    // is copied, so it stays readable after the operation is released.
    completion->sawFailure = completion->operation->HasFailed();
    completion->failure = completion->operation->GetFailureMessage().c_str();
}
void OnSceneCleanup(void* userData)
{
    ++static_cast<SceneCompletion*>(userData)->cleanups;
}

// Performed at once; holds every operation behind it until activation is allowed.
class GateOperation : public PreloadManagerOperation
{
public:
    void Perform() override {}
    // Closed at first. The test opens the gate with a store from its own thread, and the flag is
    // atomic so that a reader on another thread sees the change without a lock.
    bool GetAllowSceneActivation() const override { return open.load(); }
    std::atomic<bool> open{false};
};

// Nothing here changes the value, so any two readings are equal and the time between them is zero.
// It is atomic because the tick source may be asked from more than one thread.
std::atomic<uint64_t> gFrozenTicks{1000000000ull};
uint64_t FrozenTicks()
{
    return gFrozenTicks.load();
}

// Builds a fresh set of managers around the game object fixture and records the scene awake
// callbacks into Events(). Its helpers write real files with the engine's writer, so each load
// goes through the same reading path as any other file.
class SceneLoadingTest : public GameObjectFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::Texture, &RegisterSceneTestClasses, nullptr, nullptr, nullptr);
        PreloadData::RegisterClassCallbacks();
    }

    void SetUp() override
    {
        GameObjectFixture::SetUp();
        InstallObjectModelTransferRoutines();
        InitializeManagerContext();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        // A scene manager left from earlier is dropped first, so that numbering starts over: many
        // expectations rely on the first record of a test having handle 100.
        DestroySceneManager();
        CreateSceneManager();
        ReadThreads().clear();
        // These registries are global. TearDown has to unregister the same function pointers,
        // otherwise later tests would log scene events they did not ask for.
        EngineCallbackRegistry::Get().m_BeforeSceneAwake.Register(&RecordBeforeAwake);
        EngineCallbackRegistry::Get().m_AfterSceneAwake.Register(&RecordAfterAwake);
    }

    // The preload manager goes first, so that no queued or running operation is left to use the
    // scene, persistent or file system managers destroyed after it.
    void TearDown() override
    {
        DestroyPreloadManager();
        EngineCallbackRegistry::Get().m_BeforeSceneAwake.Unregister(&RecordBeforeAwake);
        EngineCallbackRegistry::Get().m_AfterSceneAwake.Unregister(&RecordAfterAwake);
        DestroySceneManager();
        GameObjectFixture::TearDown();
        CleanupManagerContext();
        CleanupPersistentManager();
        DestroyFileSystem();
    }

    // Writes the objects to a file of the temporary folder; the runtime objects are deleted again.
    std::string WriteFile(const std::string& name, const std::vector<std::pair<Object*, int64_t>>& objects)
    {
        // The pairs give each object its path ID, which becomes its local ID in the file. The
        // writer has produced all the bytes before anything is deleted, and the caller's pointers
        // are dangling once this returns.
        SerializedFileWriter writer(true);
        for (const auto& [object, pathID] : objects)
            EXPECT_TRUE(writer.AddObject(*object, pathID));
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        EXPECT_TRUE(writer.WriteToMemory(bytes));
        // Deletion takes two passes. Game objects are first deactivated while their components
        // still exist; only then is each object deleted. Merging the loops would let a game object
        // deactivate components that the same loop had already freed.
        for (const auto& entry : objects)
        {
            if (GameObject* go = dynamic_pptr_cast<GameObject>(entry.first))
                go->Deactivate(Component::kDeactivateDestroyGameObject);
        }
        for (const auto& entry : objects)
            DeleteObject(entry.first);
        // Binary mode keeps the bytes as they are, and truncation means that writing the same name
        // again replaces the file. The stream closes on return, so the data is flushed before a
        // test opens the path.
        const std::string path = m_Temp.Join(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        return path;
    }

    SceneTexture* MakeTexture(const char* name)
    {
        SceneTexture* texture = Produce<SceneTexture>();
        texture->SetName(name);
        return texture;
    }

    // Root (Transform, MeshFilter) with Child (Transform, CodeBehaviour); a per-scene manager, a
    // global manager and a texture beside them.
    std::string WriteScene(const std::string& name)
    {
        // The MeshFilter and the CodeBehaviour each log one awake event, so the order in which the
        // hierarchy is awoken can be read off. Every scene uses the names Root and Child, so with
        // two scenes live a lookup by name finds whichever comes first.
        GameObject* root = MakeGameObject("Root");
        MeshFilter* filter = Add<MeshFilter>(root);
        GameObject* child = MakeGameObject("Child");
        CodeBehaviour* behaviour = Add<CodeBehaviour>(child);
        Attach(child, root);
        // Both transforms are listed in their own right, because the parent link between Root and
        // Child is only restored if both ends are in the file. With the managers at 1 and 2, the
        // game objects start at local ID 3.
        return WriteFile(name, {{Produce<SceneSettings>(), 1},
                                {Produce<SceneGlobal>(), 2},
                                {root, 3},
                                {root->GetTransform(), 4},
                                {filter, 5},
                                {child, 6},
                                {child->GetTransform(), 7},
                                {behaviour, 8},
                                {MakeTexture("sceneTexture"), 9}});
    }

    // PreloadData (local ID 1) naming a texture stored after another one, so that reading it first shows.
    std::string WriteAssets(const std::string& name, bool withPreloadData = true)
    {
        // With PreloadData the file order is other (2), listed (3), so reading listed first can
        // only come from the list. Without it the order is other (1), listed (2), and local ID 1
        // is then a texture, which checks that the loader does not take whatever sits there for a
        // PreloadData.
        SceneTexture* listed = MakeTexture("listedTexture");
        SceneTexture* other = MakeTexture("otherTexture");
        if (!withPreloadData)
            return WriteFile(name, {{other, 1}, {listed, 2}});
        PreloadData* preload = Produce<PreloadData>();
        preload->m_Assets.push_back(PPtr<Object>(listed));
        return WriteFile(name, {{preload, 1}, {other, 2}, {listed, 3}});
    }

    // The result is a copy, so callers can destroy game objects while walking it. The static cast
    // holds because the search is limited to the GameObject class.
    static std::vector<GameObject*> LiveGameObjects()
    {
        dynamic_array<Object*> found(kMemTempAlloc);
        FindObjectsOfType(ClassID::GameObject, found, true);
        std::vector<GameObject*> out;
        for (Object* object : found)
            out.push_back(static_cast<GameObject*>(object));
        return out;
    }
    // Returns the first match in search order, or null when no live game object has the name.
    static GameObject* FindGameObject(const char* name)
    {
        for (GameObject* go : LiveGameObjects())
        {
            if (std::string(go->GetName()) == name)
                return go;
        }
        return nullptr;
    }
    static size_t CountOfType(int32_t classID)
    {
        dynamic_array<Object*> found(kMemTempAlloc);
        FindObjectsOfType(classID, found, true);
        return found.size();
    }

    Watchdog m_Watchdog{60.0};
    TempFolder m_Temp;
};
} // namespace

// One full first-scene load followed from queueing to the bound managers. The order of events is
// checked in two halves split at "BeforeAwake": what is integrated before the scene is built, and
// the build itself.
TEST_F(SceneLoadingTest, FirstSceneLoadsOnThePreloadThreadAndIsBuiltInOrder)
{
    const std::string scene = WriteScene("scene");
    const std::string assets = WriteAssets("assets");
    // A per-scene manager of the previous scene: the first scene replaces it.
    GameManager* previous = CreateGameManagerFromCode(ClassID::RenderSettings);
    ASSERT_NE(previous, nullptr);
    SetManagerInContext(kManagerRenderSettings, previous);
    const int32_t previousID = previous->GetInstanceID();
    // Drops whatever creating the source objects and the previous manager logged. The checks below
    // expect exactly one awakening each, so an older entry would spoil the count.
    Events().clear();

    SceneManager& scenes = GetSceneManager();
    SceneRecord* record = nullptr;
    LoadSceneOperation* operation =
        scenes.LoadSceneAsync(scene.c_str(), assets.c_str(), 0, kSceneLoadFirstScene, true, &record);
    ASSERT_NE(operation, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_Handle, 100);
    EXPECT_EQ(scenes.GetNextHandle(), 101);
    // The record and its handle exist as soon as the load is queued, but it counts as loaded only
    // after integration, which needs the wait below.
    EXPECT_FALSE(record->m_IsLoaded);
    EXPECT_TRUE(operation->MustCompleteNextFrame());
    // Drives both the reading on the other thread and the integration on this one to the end, so
    // everything after it looks at a settled state.
    GetPreloadManager().WaitForAllOperations();

    EXPECT_TRUE(operation->IsDone());
    EXPECT_FALSE(operation->HasFailed());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_TRUE(record->m_IsLoaded);
    EXPECT_TRUE(scenes.GetLoadingScenes().empty());
    EXPECT_EQ(scenes.FindScene(100), record);
    EXPECT_EQ(scenes.FindScene(101), nullptr);
    // Gives back the caller's reference, so the operation must not be used from here on. The
    // record belongs to the scene manager and is still read below.
    operation->Release();

    // Read on the loading thread only.
    ASSERT_FALSE(ReadThreads().empty());
    for (const std::string& read : ReadThreads())
        EXPECT_NE(read.find("@VexelPreload"), std::string::npos) << read;

    // Assets are integrated one by one first; the scene's managers wake when the slots are bound,
    // before the scene's awake callbacks; then the rest of the scene, bucket by bucket.
    const std::vector<std::string> expected = {
        "BeforeAwake 100 2",
        "Awake Root.MeshFilter 3",
        "Awake Child.CodeBehaviour 3",
        "AfterAwake 100 2",
    };
    // Splits the log at the first scene callback. The search result is asserted before it is used
    // as a range end, since otherwise the whole log would pass as the early half.
    const auto before = std::find(Events().begin(), Events().end(), "BeforeAwake 100 2");
    ASSERT_NE(before, Events().end());
    const std::vector<std::string> early(Events().begin(), before);
    // The scene half must match exactly, so an additional or reordered awakening fails. The early
    // half is only counted, one entry per object, which leaves the order among assets and managers
    // open.
    const std::vector<std::string> scenePart(before, Events().end());
    EXPECT_EQ(scenePart, expected);
    for (const char* texture : {"Awake listedTexture.Texture2D 3", "Awake otherTexture.Texture2D 3",
                                "Awake sceneTexture.Texture2D 3", "Awake RenderSettings 3"})
        EXPECT_EQ(std::count(early.begin(), early.end(), texture), 1) << texture;

    // Registered, with the hierarchy and the roots.
    GameObject* root = FindGameObject("Root");
    GameObject* child = FindGameObject("Child");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(LiveGameObjects().size(), 2u);
    EXPECT_EQ(child->GetTransform()->GetParent(), root->GetTransform());
    EXPECT_EQ(record->m_Roots.size(), 1u);
    // Roots are stored as instance IDs of transforms, not of game objects. Child has a parent and
    // so is not among them, which leaves one entry for the two game objects.
    EXPECT_EQ(record->m_Roots[0], root->GetTransform()->GetInstanceID());
    // Objects from a scene file get positive, even instance IDs, yet are not persistent: having
    // been read from a file does not make them assets.
    EXPECT_GT(root->GetInstanceID(), 0);
    EXPECT_EQ(root->GetInstanceID() % 2, 0);
    EXPECT_FALSE(root->IsPersistent());
    // The two textures of the assets file and the one in the scene file.
    EXPECT_EQ(CountOfType(SceneTexture::kClassID), 3u);

    // Per-scene managers bound, the old one destroyed; global managers never come from a scene.
    EXPECT_EQ(Object::IDToPointer(previousID), nullptr);
    GameManager* bound = GetManagerPtrFromContext(kManagerRenderSettings);
    ASSERT_NE(bound, nullptr);
    EXPECT_TRUE(bound->IsDerivedFromClassID(ClassID::RenderSettings));
    EXPECT_EQ(CountOfType(ClassID::RenderSettings), 1u);
    EXPECT_EQ(CountOfType(kSceneGlobalClassID), 0u);
}

// Three first-scene loads in a row that differ only in the assets file, with the order of texture
// reads as the evidence. The last case shows that an empty assets path is valid and simply reads
// the scene alone.
TEST_F(SceneLoadingTest, PreloadAssetsComeFromThePreloadDataAtLocalIDOne)
{
    struct Case
    {
        const char* name;
        bool assetsFile;
        bool preloadData;
    };
    const Case cases[] = {
        {"with PreloadData", true, true},
        {"assets file without PreloadData", true, false},
        {"no assets path", false, false},
    };
    // Numbers the files, so that each case loads paths that no earlier case has opened.
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string suffix = std::to_string(index++);
        const std::string scene = WriteScene("scene" + suffix);
        const std::string assets =
            c.assetsFile ? WriteAssets("assets" + suffix, c.preloadData) : std::string();
        SceneRecord* record = nullptr;
        LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(scene.c_str(), assets.c_str(), 0,
                                                                         kSceneLoadFirstScene, true, &record);
        GetPreloadManager().WaitForAllOperations();
        EXPECT_TRUE(record->m_IsLoaded);
        EXPECT_FALSE(operation->HasFailed());
        EXPECT_NE(FindGameObject("Root"), nullptr);
        // Read before the rest of the assets file when the PreloadData lists it; freed at integration.
        std::vector<std::string> order;
        // Cuts the thread name off, so "listedTexture@VexelPreload" becomes "listedTexture" and
        // only the order is compared.
        for (const std::string& read : ReadThreads())
            order.push_back(read.substr(0, read.find('@')));
        // In the first case listed has local ID 3 and other has 2, so listed coming first is the
        // work of the PreloadData. In the second there is no list and the file order stands: other
        // (1), then listed (2). The scene file always follows the assets file.
        const std::vector<std::string> expected =
            !c.assetsFile   ? std::vector<std::string>{"sceneTexture"}
            : c.preloadData ? std::vector<std::string>{"listedTexture", "otherTexture", "sceneTexture"}
                            : std::vector<std::string>{"otherTexture", "listedTexture", "sceneTexture"};
        EXPECT_EQ(order, expected);
        EXPECT_TRUE(operation->GetPreloadAssets().empty());
        ReadThreads().clear();
        // The scene texture, plus both textures of an assets file.
        EXPECT_EQ(CountOfType(SceneTexture::kClassID), c.assetsFile ? 3u : 1u);
        operation->Release();

        // Clean slate for the next case.
        for (GameObject* go : LiveGameObjects())
            go->Deactivate(Component::kDeactivateDestroyGameObject);
        // Pointers are gathered first and deleted afterwards, because deleting an object changes
        // the instance ID map being walked. The bound RenderSettings is left out on purpose: the
        // next first-scene load replaces it.
        dynamic_array<Object*> live(kMemTempAlloc);
        for (auto it = Object::GetInstanceIDMap()->begin(); it != Object::GetInstanceIDMap()->end(); ++it)
        {
            if (it->second->IsDerivedFromClassID(ClassID::GameObject) ||
                it->second->IsDerivedFromClassID(ClassID::Component) ||
                it->second->IsDerivedFromClassID(SceneTexture::kClassID))
                live.push_back(it->second);
        }
        for (Object* object : live)
            DeleteObject(object);
    }
    // Loading another first scene does not drop the earlier records, so three loads leave three
    // records with handles 100, 101 and 102.
    EXPECT_EQ(GetSceneManager().GetScenes().size(), 3u);
    EXPECT_EQ(GetSceneManager().GetScenes().back()->m_Handle, 102);
}

// The PreloadData names bundles; the load asks each named bundle for the listed asset's preload
// data, takes the first that answers and walks that bundle's dependencies for what it brought. The
// objects to read first then go in file order.
TEST_F(SceneLoadingTest, PreloadDataNamingBundlesReadsWhatTheFirstAnsweringBundleBrings)
{
    // The fixture does not create this manager, so the test creates and destroys it itself.
    CreateAssetBundleManager();
    // decoy 2, third 3, other 4, listed 5.
    SceneTexture* decoy = MakeTexture("decoyTexture");
    SceneTexture* third = MakeTexture("thirdTexture");
    SceneTexture* other = MakeTexture("otherTexture");
    SceneTexture* listed = MakeTexture("listedTexture");
    PreloadData* preload = Produce<PreloadData>();
    // Only listed is named here. Any other texture read early must therefore have been brought in
    // by a bundle.
    preload->m_Assets.push_back(PPtr<Object>(listed));
    // The order matters: broken comes first but is refused at registration, alpha is the first to
    // answer for listed, and beta, which has an entry for listed too, must not be asked for it
    // directly.
    for (const char* name : {"broken", "alpha", "beta"})
        preload->m_Dependencies.push_back(SharedString(name, kMemTempAlloc));
    const std::string assets =
        WriteFile("bundled.assets", {{preload, 1}, {decoy, 2}, {third, 3}, {other, 4}, {listed, 5}});
    const std::string scene = WriteScene("bundledScene");
    PersistentManager& manager = GetPersistentManager();
    // Turns a path ID of the assets file into the instance ID the object will have once loaded, so
    // the bundles can name objects that have not been read yet.
    auto id = [&](int64_t pathID) { return manager.GetInstanceIDFromPathAndFileID(assets.c_str(), pathID); };

    // alpha answers for listed (bringing other) and depends on beta, which answers for other
    // (bringing third); beta would bring decoy for listed, but alpha answered first.
    AssetBundleInfo alpha, beta, broken;
    // An entry holds an index into the preload table, a size, and the asset. Here listed owns the
    // run from index 0 with size 1, which is other (path ID 4).
    alpha.m_PreloadTable.assign({id(4)});
    alpha.m_Container.emplace(core::string("listed"), AssetBundleInfo::AssetInfo{0, 1, id(5)});
    alpha.m_Dependencies.push_back(core::string("beta"));
    // The two runs share one table: listed has index 0, size 1, giving decoy (2), and other has
    // index 1, size 1, giving third (3). A loader that mixed up the runs would bring the wrong
    // texture.
    beta.m_PreloadTable.assign({id(2), id(3)});
    beta.m_Container.emplace(core::string("listed"), AssetBundleInfo::AssetInfo{0, 1, id(5)});
    beta.m_Container.emplace(core::string("other"), AssetBundleInfo::AssetInfo{1, 1, id(4)});
    // Would bring decoy for listed, but its run leaves its table: refused.
    broken.m_PreloadTable.assign({id(2)});
    // The run covers indices 0 and 1, but the table has a single entry, so 0 + 2 passes its size
    // of 1 and the whole bundle is turned away.
    broken.m_Container.emplace(core::string("listed"), AssetBundleInfo::AssetInfo{0, 2, id(5)});
    {
        LogCapture log;
        EXPECT_FALSE(GetAssetBundleManager()->AddBundle("broken", &broken));
        EXPECT_TRUE(
            log.Contains("Cannot register the asset bundle 'broken': its entry 'listed' names preload index "
                         "0 and size 2"))
            << log.Text();
    }
    ASSERT_TRUE(GetAssetBundleManager()->AddBundle("alpha", &alpha));
    ASSERT_TRUE(GetAssetBundleManager()->AddBundle("beta", &beta));

    SceneRecord* record = nullptr;
    LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(scene.c_str(), assets.c_str(), 0,
                                                                     kSceneLoadFirstScene, true, &record);
    GetPreloadManager().WaitForAllOperations();
    EXPECT_TRUE(record->m_IsLoaded);
    EXPECT_FALSE(operation->HasFailed());
    std::vector<std::string> order;
    for (const std::string& read : ReadThreads())
        order.push_back(read.substr(0, read.find('@')));
    // Read first: listed and what the bundles brought (third, other), in file order; then the rest.
    const std::vector<std::string> expected{"thirdTexture", "otherTexture", "listedTexture", "decoyTexture",
                                            "sceneTexture"};
    // Listed (5) brings other (4) through alpha, and other brings third (3) through beta, so the
    // early set in file order is 3, 4, 5. Decoy (2) comes after them as part of the rest. Had beta
    // been asked for listed, decoy would have led the list with the lowest path ID.
    EXPECT_EQ(order, expected);
    operation->Release();
    // The bundles were registered by pointer and are locals of this test, so the manager is
    // destroyed while they still exist.
    DestroyAssetBundleManager();
}

// A scene file that cannot be read is logged but is not a failed load: the assets are integrated
// and the record ends up loaded with no roots. A damaged file and an absent one differ only in the
// message.
TEST_F(SceneLoadingTest, ASceneFileThatCannotBeOpenedIsReportedAndTheLoadGoesOn)
{
    const std::string damaged = m_Temp.Join("damaged scene");
    {
        // The stream lives in its own block so that it is closed, and its bytes are on disk,
        // before the load opens the file.
        std::ofstream out(damaged, std::ios::binary | std::ios::trunc);
        // A header of zeros: no metadata, no version.
        const std::string zeros(48, '\0');
        out.write(zeros.data(), (std::streamsize)zeros.size());
    }
    const std::string missing = m_Temp.Join("no such scene");
    struct Case
    {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"damaged", damaged, "Unknown error occurred while loading '" + damaged + "'."},
        {"missing", missing, "The scene file '" + missing + "' could not be opened"},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string assets = WriteAssets("assets" + std::to_string(index++));
        // The assets of the first case also logged awakenings under the same names, so without
        // clearing, the second case would count two of each.
        Events().clear();
        LogCapture log;
        SceneRecord* record =
            GetSceneManager().LoadScene(c.path.c_str(), assets.c_str(), 0, kSceneLoadFirstScene);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        EXPECT_TRUE(record->m_IsLoaded);
        EXPECT_TRUE(record->m_Roots.empty());
        EXPECT_TRUE(LiveGameObjects().empty());
        // The assets still load and integrate, and the scene is built (empty).
        EXPECT_EQ(std::count(Events().begin(), Events().end(), "Awake listedTexture.Texture2D 3"), 1);
        EXPECT_EQ(std::count(Events().begin(), Events().end(), "Awake otherTexture.Texture2D 3"), 1);
        // Handles keep rising over the cases, so the first looks for "BeforeAwake 100 2" and the
        // second for "BeforeAwake 101 2".
        EXPECT_EQ(std::count(Events().begin(), Events().end(),
                             "BeforeAwake " + std::to_string(record->m_Handle) + " 2"),
                  1);
    }
}

// Unlike an unreadable file, these are real failures: the operation is done and failed, the
// completion callback is told, and neither objects nor events of the scene remain.
TEST_F(SceneLoadingTest, AFailedLoadReportsToItsCallbackAndLeavesNothingHalfBuilt)
{
    // Path IDs beyond what a block of instance IDs can hold: the scene's objects cannot be numbered.
    GameObject* huge = MakeBareGameObject("Huge");
    // The cast comes before the shift because shifting a plain int by 40 is undefined. The
    // resulting path ID, 1099511627776, fits the 64-bit field of the file but is far beyond a
    // 32-bit instance ID.
    const std::string unnumberable = WriteFile("unnumberable", {{huge, (int64_t)1 << 40}});
    const std::string scene = WriteScene("scene");

    const std::string assets = WriteAssets("assets");

    struct Case
    {
        const char* name;
        std::string path;
        std::string assetsPath;
        bool withoutPersistentManager;
        const char* message;
    };
    // The second case fails only after the assets have been read, so it covers discarding objects
    // that were already waiting for integration. The third removes the persistent manager
    // altogether, so the load cannot even begin reading.
    const Case cases[] = {
        {"objects cannot be numbered", unnumberable, "", false, "Failed to load the objects of scene"},
        {"objects cannot be numbered, after the assets were read", unnumberable, assets, false,
         "Failed to load the objects of scene"},
        {"no persistent manager", scene, "", true, "there is no persistent manager"},
    };
    // Belongs to no game object, so it does not disturb the check that no game objects are live.
    // It is shared by all cases and has to stay alive until the last callback.
    CodeBehaviour* waiter = Produce<CodeBehaviour>();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.withoutPersistentManager)
            CleanupPersistentManager();
        Events().clear();
        LogCapture log;
        SceneRecord* record = nullptr;
        LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(
            c.path.c_str(), c.assetsPath.c_str(), 0, kSceneLoadFirstScene, false, &record);
        // Local to one pass of the loop while the operation holds its address. Both callbacks must
        // have run before the pass ends, which the wait for all operations below takes care of.
        SceneCompletion completion;
        completion.operation = operation;
        operation->SetCompletionCallback(&OnSceneComplete, waiter, &completion, &OnSceneCleanup);
        // Performed without any integration step meanwhile: what the failed load read is gone from the
        // activation queue before anything could integrate it.
        GetPreloadManager().UpdateOnMainThread();
        // Sleeps without updating the preload manager, so nothing can be integrated meanwhile. The
        // loop gives up after 5000 sleeps of a millisecond, about five seconds, and lets the
        // checks below report the stuck load.
        for (int i = 0; i < 5000 && operation->GetStatus() == kPreloadOperationQueued; ++i)
            Thread::SleepSeconds(0.001);
        if (!c.withoutPersistentManager)
        {
            // Both counts are taken before any further main-thread step: the objects the load had
            // read are neither waiting for integration nor live. The manager can only be asked
            // when the case has not removed it.
            EXPECT_EQ(GetPersistentManager().GetThreadedObjectCount(), 0u);
            EXPECT_EQ(CountOfType(SceneTexture::kClassID), 0u);
        }
        GetPreloadManager().WaitForAllOperations();

        EXPECT_TRUE(operation->IsDone());
        EXPECT_TRUE(operation->HasFailed());
        // A failed load owes its caller the same callbacks as a successful one: one completion,
        // then one cleanup of the user data.
        EXPECT_EQ(completion.completions, 1);
        EXPECT_EQ(completion.cleanups, 1);
        EXPECT_TRUE(completion.sawFailure);
        EXPECT_NE(completion.failure.find(c.message), std::string::npos) << completion.failure;
        EXPECT_TRUE(log.Contains(c.message)) << log.Text();
        // Nothing of the scene was registered or awoken, and the record is not marked loaded.
        EXPECT_FALSE(record->m_IsLoaded);
        EXPECT_TRUE(LiveGameObjects().empty());
        // Not even the "BeforeAwake" callback may run for a failed scene.
        EXPECT_TRUE(Events().empty());
        EXPECT_TRUE(GetSceneManager().GetLoadingScenes().empty());
        operation->Release();
        // Puts the manager back, since later cases and TearDown expect one to exist.
        if (c.withoutPersistentManager)
            CreatePersistentManager();
    }
}

// Integration is stepped by hand, one update per frame: the first starts the loading, the second
// integrates the assets, and the third builds the scene. The gate keeps the load from being
// integrated before the test has seen it fully read.
TEST_F(SceneLoadingTest, FinalIntegrationComesOneFrameAfterTheEarlyIntegration)
{
    const std::string scene = WriteScene("scene");
    const std::string assets = WriteAssets("assets");
    // A frozen clock: each frame's budget is never used up, so only the deferral holds the scene back.
    SetTimeBaseTickSource(&FrozenTicks);
    PreloadManager& manager = GetPreloadManager();
    GateOperation* gate = new GateOperation();
    // The gate has to be queued ahead of the scene, as it only holds back what comes behind it.
    manager.AddToQueue(gate);
    SceneRecord* record = nullptr;
    LoadSceneOperation* operation = GetSceneManager().LoadSceneAsync(scene.c_str(), assets.c_str(), 0,
                                                                     kSceneLoadFirstScene, false, &record);
    Events().clear();

    manager.UpdateOnMainThread();
    // The scene counts as performed, meaning read, although the closed gate keeps it from being
    // integrated.
    EXPECT_TRUE(WaitUntil([&] { return operation->GetStatus() == kPreloadOperationPerformed; }));
    // Loading alone reports the loading weight, never more.
    EXPECT_EQ(operation->GetProgress(), LoadOperation::kLoadingWeight);

    gate->open.store(true);
    // The frame that opens the gate completes it and awakens the early objects, sceneTexture among
    // them, but must stop short of the scene callbacks. With no time passing, an exhausted budget
    // cannot be the reason.
    manager.UpdateOnMainThread();
    EXPECT_TRUE(gate->IsDone());
    EXPECT_FALSE(operation->IsDone());
    EXPECT_EQ(std::count(Events().begin(), Events().end(), "Awake sceneTexture.Texture2D 3"), 1);
    EXPECT_EQ(std::find(Events().begin(), Events().end(), "BeforeAwake 100 2"), Events().end());
    EXPECT_FALSE(record->m_IsLoaded);

    // The next frame does the deferred part, and only now do the callbacks run and the record
    // become loaded.
    manager.UpdateOnMainThread();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_TRUE(record->m_IsLoaded);
    EXPECT_NE(std::find(Events().begin(), Events().end(), "BeforeAwake 100 2"), Events().end());
    // The tick source is global, so the frozen clock is taken out again before other tests measure
    // time with it.
    SetTimeBaseTickSource(nullptr);
    operation->Release();
    gate->Release();
}

// Asks the class filter directly, without loading a file. One expectation covers first-scene and
// single loads, another both additive modes, so the two members of each pair have to agree.
TEST_F(SceneLoadingTest, SceneObjectsAreChosenByClassAndMode)
{
    struct Case
    {
        int32_t classID;
        bool firstScene;
        bool additive;
    };
    const Case cases[] = {
        {kSceneGlobalClassID, false, false},    // global managers never
        {ClassID::RenderSettings, true, false}, // per-scene managers only outside additive loads
        {ClassID::GameObject, true, true},      {ClassID::Transform, true, true},
        {SceneTexture::kClassID, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.classID);
        EXPECT_EQ(LoadSceneOperation::ShouldLoadSceneObject(c.classID, kSceneLoadFirstScene), c.firstScene);
        EXPECT_EQ(LoadSceneOperation::ShouldLoadSceneObject(c.classID, kSceneLoadSingle), c.firstScene);
        EXPECT_EQ(LoadSceneOperation::ShouldLoadSceneObject(c.classID, kSceneLoadAdditive), c.additive);
        EXPECT_EQ(LoadSceneOperation::ShouldLoadSceneObject(c.classID, kSceneLoadAdditiveAsync), c.additive);
    }
    // Textures are both assets and integrated early, which is why the loading tests find their
    // awakenings ahead of "BeforeAwake".
    EXPECT_TRUE(IsAssetClass(SceneTexture::kClassID));
    EXPECT_TRUE(IsEarlyIntegratedClass(SceneTexture::kClassID));
    EXPECT_FALSE(IsAssetClass(ClassID::GameObject));
}

// Covers the state the scene manager keeps between loads: level name and index, the list of kept
// objects, and the records, of which only those already loaded are removed.
TEST_F(SceneLoadingTest, RecordsAreRemovedOnceLoadedWithTheirCallbacksAndFirstSceneResetsLevelState)
{
    SceneManager& scenes = GetSceneManager();
    // Level -1 stands for a scene loaded by path rather than by build index, and the pending name
    // then becomes the loaded level's name. The reset to level 0 below clears both names and the
    // kept list.
    scenes.SetPendingLevelName("pending");
    scenes.SetLoadedLevel(-1);
    EXPECT_TRUE(scenes.IsLoadedFromPath());
    EXPECT_EQ(std::string(scenes.GetLoadedLevelName().c_str()), "pending");
    scenes.GetKeepAcrossLoads().push_back(12345);
    scenes.ResetForFirstScene(0);
    EXPECT_EQ(scenes.GetLoadedLevelIndex(), 0);
    EXPECT_FALSE(scenes.IsLoadedFromPath());
    EXPECT_TRUE(scenes.GetLoadedLevelName().empty());
    EXPECT_TRUE(scenes.GetPendingLevelName().empty());
    EXPECT_TRUE(scenes.GetKeepAcrossLoads().empty());

    // Kept objects that are gone leave the list.
    CodeBehaviour* kept = Produce<CodeBehaviour>();
    // No live object has this ID. Collecting both fills the set with the survivors and prunes the
    // list itself, so two entries become one.
    scenes.GetKeepAcrossLoads().push_back(777777);
    scenes.GetKeepAcrossLoads().push_back(kept->GetInstanceID());
    core::set<int32_t> collected;
    scenes.CollectKeptObjects(collected);
    EXPECT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected.count(kept->GetInstanceID()), 1u);
    EXPECT_EQ(scenes.GetKeepAcrossLoads().size(), 1u);

    const std::string scene = WriteScene("scene");
    SceneRecord* loaded = scenes.LoadScene(scene.c_str(), "", 0, kSceneLoadFirstScene);
    ASSERT_TRUE(loaded->m_IsLoaded);
    // The handle is copied out because the record does not outlast the removal it is compared
    // with.
    const int32_t loadedHandle = loaded->m_Handle;
    SceneRecord* pending = nullptr;
    // Never performed: the preload manager is destroyed with it still queued.
    LoadSceneOperation* queued =
        scenes.LoadSceneAsync(scene.c_str(), "", 1, kSceneLoadFirstScene, false, &pending);
    // Static so that the lambda can use it without a capture: only a lambda without captures
    // converts to the plain function pointer the registry takes. It is cleared at once, since it
    // would keep its contents if the test ran again in the same process.
    static std::vector<int32_t> removed;
    removed.clear();
    auto recordRemoved = [](int32_t handle) { removed.push_back(handle); };
    EngineCallbackRegistry::Get().m_SceneRecordRemoved.Register(recordRemoved);
    // Handle 100 is loaded and goes, with its callback. Handle 101 is still queued, and its
    // operation needs the record, so it has to stay.
    scenes.RemoveLoadedScenes();
    EngineCallbackRegistry::Get().m_SceneRecordRemoved.Unregister(recordRemoved);
    EXPECT_EQ(removed, std::vector<int32_t>{loadedHandle});
    ASSERT_EQ(scenes.GetScenes().size(), 1u);
    EXPECT_EQ(scenes.GetScenes()[0], pending);
    EXPECT_EQ(pending->m_Handle, 101);
    // The manager lets go of the queued operation without performing it. The test's own reference
    // is still valid and is released separately.
    DestroyPreloadManager();
    queued->Release();
}

// Start-up asks for its first scene under fixed names. The remaps lead those names to files in the
// temporary folder.
TEST_F(SceneLoadingTest, TheFirstSceneIsMainDataWithSharedAssetsZero)
{
    const std::string scene = WriteScene("built scene");
    const std::string assets = WriteAssets("built assets");
    GetPersistentManager().SetPathRemap(SceneManager::kFirstScenePath, scene.c_str());
    GetPersistentManager().SetPathRemap(SceneManager::kFirstSceneAssetsPath, assets.c_str());
    GetSceneManager().SetPendingLevelName("left over");
    GetSceneManager().GetKeepAcrossLoads().push_back(4242);

    SceneRecord* record = LoadFirstSceneSynchronously();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_Handle, 100);
    // The record keeps the name that was asked for, not the remapped path, so code comparing paths
    // sees "mainData" wherever the file really lies.
    EXPECT_EQ(std::string(record->m_Path.c_str()), "mainData");
    EXPECT_EQ(std::string(record->m_AssetsPath.c_str()), "sharedassets0.assets");
    EXPECT_EQ(record->m_BuildIndex, 0);
    EXPECT_TRUE(record->m_IsLoaded);
    EXPECT_TRUE(GetSceneManager().GetPendingLevelName().empty());
    EXPECT_TRUE(GetSceneManager().GetKeepAcrossLoads().empty());
    EXPECT_FALSE(GetPreloadManager().HasPendingOperations());
    EXPECT_EQ(CountOfType(SceneTexture::kClassID), 3u);

    // The roots take their hierarchies with them.
    ASSERT_NE(FindGameObject("Child"), nullptr);
    // The roots list holds only Root, so Child can disappear only by being destroyed along with
    // its parent.
    record->DestroyRoots();
    EXPECT_TRUE(record->m_Roots.empty());
    EXPECT_EQ(FindGameObject("Root"), nullptr);
    EXPECT_EQ(FindGameObject("Child"), nullptr);
}

// The asynchronous variant: the same reset and load, integrated by the frames instead of waited for.
TEST_F(SceneLoadingTest, TheAsynchronousFirstSceneIsIntegratedByTheFrames)
{
    // Only the scene is remapped here. The record still names the shared assets file, and the test
    // does not count textures.
    GetPersistentManager().SetPathRemap(SceneManager::kFirstScenePath, WriteScene("built scene").c_str());
    GetSceneManager().SetPendingLevelName("left over");
    SceneRecord* record = nullptr;
    LoadSceneOperation* operation = LoadFirstSceneAsynchronously(&record);
    ASSERT_NE(operation, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(operation->GetScene(), record);
    EXPECT_EQ(std::string(record->m_Path.c_str()), "mainData");
    EXPECT_EQ(std::string(record->m_AssetsPath.c_str()), "sharedassets0.assets");
    EXPECT_EQ(operation->GetMode(), kSceneLoadFirstScene);
    EXPECT_FALSE(operation->MustCompleteNextFrame());
    EXPECT_TRUE(GetSceneManager().GetPendingLevelName().empty());
    EXPECT_FALSE(record->m_IsLoaded);

    // The condition itself runs the main-thread update. A wait that only looked at the operation
    // would never end in success, since integration happens nowhere else.
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            GetPreloadManager().UpdateOnMainThread();
            return operation->IsDone();
        }));
    EXPECT_TRUE(record->m_IsLoaded);
    EXPECT_NE(FindGameObject("Root"), nullptr);
    operation->Release();
}

namespace
{
// The hooks and registries take plain functions without user data, so the recorders share these
// globals. The test has to set the kept ID and clear the list before loading.
std::vector<std::string> gHookCalls;
int32_t gKeptID = 0;
// Looks at the kept object at the very moment of unloading, because the mark is there only for the
// duration of the load. An object that is already gone is reported as unmarked, so it fails the
// expectation as well.
void RecordUnload()
{
    Object* kept = Object::IDToPointer(gKeptID);
    gHookCalls.push_back(std::string("unload kept=") +
                         (kept != nullptr && (kept->GetHideFlags() & 4) != 0 ? "marked" : "unmarked"));
}
void RecordFinish()
{
    gHookCalls.push_back("finish");
}
void RecordLevelLoaded()
{
    gHookCalls.push_back("level loaded");
}
void RecordSceneIntegrated()
{
    gHookCalls.push_back("scene integrated");
}
} // namespace

// An additive load puts a second scene beside the first: two game objects each give four, and the
// manager bound by the first scene is the same pointer afterwards.
TEST_F(SceneLoadingTest, AdditiveLoadsSkipPerSceneManagersAndBindNothing)
{
    const std::string first = WriteScene("first");
    SceneRecord* firstRecord = GetSceneManager().LoadScene(first.c_str(), "", 0, kSceneLoadFirstScene);
    ASSERT_TRUE(firstRecord->m_IsLoaded);
    GameManager* bound = GetManagerPtrFromContext(kManagerRenderSettings);
    ASSERT_NE(bound, nullptr);

    const std::string second = WriteScene("second");
    Events().clear();
    SceneRecord* added = GetSceneManager().LoadScene(second.c_str(), "", 3, kSceneLoadAdditive);
    EXPECT_EQ(added->m_Handle, 101);
    EXPECT_TRUE(added->m_IsLoaded);
    EXPECT_TRUE(firstRecord->m_IsLoaded);
    EXPECT_EQ(LiveGameObjects().size(), 4u);
    EXPECT_EQ(added->m_Roots.size(), 1u);
    // The scene's own RenderSettings is not read; the bound one stays.
    EXPECT_EQ(CountOfType(ClassID::RenderSettings), 1u);
    EXPECT_EQ(GetManagerPtrFromContext(kManagerRenderSettings), bound);
    const std::vector<std::string> expected = {"BeforeAwake 101 1", "Awake Root.MeshFilter 3",
                                               "Awake Child.CodeBehaviour 3", "AfterAwake 101 1"};
    // If the callback never ran, the range is empty and the comparison fails, so no separate check
    // is needed. The exact match also shows that no RenderSettings awoke after the callback.
    const auto before = std::find(Events().begin(), Events().end(), "BeforeAwake 101 1");
    EXPECT_EQ(std::vector<std::string>(before, Events().end()), expected);
}

// Follows a single-mode load through the hooks. The expected order is unload, finish, then the
// "scene integrated" callbacks, with the kept object marked before the unload hook runs and
// unmarked afterwards.
TEST_F(SceneLoadingTest, SingleLoadUnloadsThePreviousSceneThroughStartUpAndKeepsMarkedObjects)
{
    const std::string first = WriteScene("first");
    GetSceneManager().LoadScene(first.c_str(), "", 0, kSceneLoadFirstScene);
    gKeptID = Produce<CodeBehaviour>()->GetInstanceID();
    GetSceneManager().GetKeepAcrossLoads().push_back(gKeptID);
    gHookCalls.clear();
    // The struct is a local passed by pointer, so it is taken out again with a null pointer before
    // the test returns.
    SceneLoadingHooks hooks;
    hooks.unloadCurrentScene = &RecordUnload;
    hooks.finishSceneLoad = &RecordFinish;
    SetSceneLoadingHooks(&hooks);
    EngineCallbackRegistry::Get().m_SceneLoaded.Register(&RecordLevelLoaded);
    EngineCallbackRegistry::Get().m_SceneIntegrated.Register(&RecordSceneIntegrated);

    const std::string second = WriteScene("second");
    SceneRecord* record = GetSceneManager().LoadScene(second.c_str(), "", 4, kSceneLoadSingle);

    EngineCallbackRegistry::Get().m_SceneLoaded.Unregister(&RecordLevelLoaded);
    EngineCallbackRegistry::Get().m_SceneIntegrated.Unregister(&RecordSceneIntegrated);
    SetSceneLoadingHooks(nullptr);
    EXPECT_TRUE(record->m_IsLoaded);
    // The integration runs the "scene integrated" callbacks; "scene loaded" belongs to start-up's
    // finish hook (here the test's, which runs none).
    EXPECT_EQ(gHookCalls, (std::vector<std::string>{"unload kept=marked", "finish", "scene integrated"}));
    // The unloading of unused assets queued behind the load may have deleted the kept object since.
    if (Object* keptNow = Object::IDToPointer(gKeptID))
    {
        // The mark must not survive the load, or the object would go on being spared from later
        // unloads without being asked for.
        EXPECT_EQ(keptNow->GetHideFlags() & 4, 0);
    }
    EXPECT_EQ(GetSceneManager().GetLoadedLevelIndex(), 4);
    EXPECT_FALSE(GetSceneManager().IsLoadedFromPath());
    EXPECT_FALSE(GetPreloadManager().HasPendingOperations());
}

namespace
{
// Counts how often an unloading of unused assets begins its liveness scan, which stands for one
// run of that unloading.
int gUnloadScans = 0;
void* CountUnloadScan(int32_t, UnloadUnusedAssetsScriptHooks::ReportFunction, void*)
{
    ++gUnloadScans;
    return nullptr;
}
} // namespace

// Single-mode loads (0 and 3) are followed by an unloading of unused assets. A mode that no
// integration builds (3 and unknown ones) still completes, but frees the objects it read instead of
// leaving them unregistered and unreachable.
TEST_F(SceneLoadingTest, SingleModesUnloadAfterwardsAndUnbuiltModesLeaveNothingBehind)
{
    // The braces leave the remaining hooks null, so only the start of a scan is observed. The
    // struct is a local and has to be taken out before the test ends.
    UnloadUnusedAssetsScriptHooks hooks{};
    hooks.beginLiveness = &CountUnloadScan;
    SetUnloadUnusedAssetsScriptHooks(&hooks);
    struct Case
    {
        int32_t mode;
        int unloads;
        bool built;
    };
    // The unbuilt modes first, while no earlier scene is live for the unloading to free.
    const Case cases[] = {{kSceneLoadSingleAsync, 1, false}, {7, 0, false},
                          {kSceneLoadFirstScene, 0, true},   {kSceneLoadSingle, 1, true},
                          {kSceneLoadAdditive, 0, true},     {kSceneLoadAdditiveAsync, 0, true}};
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        const std::string scene = WriteScene("scene" + std::to_string(index++));
        // Scenes of earlier cases stay live here, so the counts are compared as differences. With
        // 2 game objects live, a built load must end at 4 and an unbuilt one at 2.
        const size_t liveBefore = LiveGameObjects().size();
        // Read after WriteScene, whose own SceneSettings has by then been deleted and counted.
        // What the difference shows afterwards is due to the load alone.
        const int destroyedBefore = SceneSettingsDestroyed();
        gUnloadScans = 0;
        SceneRecord* record = GetSceneManager().LoadScene(scene.c_str(), "", 0, c.mode);
        EXPECT_TRUE(record->m_IsLoaded);
        EXPECT_EQ(gUnloadScans, c.unloads);
        EXPECT_EQ(LiveGameObjects().size(), liveBefore + (c.built ? 2u : 0u));
        EXPECT_EQ(record->m_Roots.size(), c.built ? 1u : 0u);
        if (!c.built)
        {
            // The one SceneSettings read from the file has to be destroyed again, even though the
            // record is marked loaded. A difference of 0 would mean it was read and then left
            // behind.
            EXPECT_EQ(SceneSettingsDestroyed() - destroyedBefore, 1);
        }
    }
    SetUnloadUnusedAssetsScriptHooks(nullptr);
}
} // namespace GameObjectTests
