// Unloading unused assets over the real game objects and transforms: what a scene, the managers,
// the never-unload flag and managed memory keep alive, what leaf classes stop, which objects the
// collection never touches, the disable notification of deleted script components, and the count
// it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace UnloadUnusedAssetsTesting
{
namespace
{
// An asset with one reference.
class RefAssetBase : public NamedObject
{
public:
    explicit RefAssetBase(MemoryLabel label) : NamedObject(label) {}

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Ref, "m_Ref");
    }

    PPtr<Object> m_Ref;
};
IMPLEMENT_OBJECT_TRANSFERS(RefAssetBase)

// ... under any class ID.
template <int32_t ID> class RefAsset : public RefAssetBase
{
public:
    static constexpr int32_t kClassID = ID;
    explicit RefAsset(MemoryLabel label) : RefAssetBase(label) {}
    int32_t GetClassID() const override { return ID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode) { return VexelNew<RefAsset>(label, label); }
};

// Textures are leaf classes: their reference is never followed.
using Texture2D = RefAsset<ClassID::Texture2D>;
using Material = RefAsset<ClassID::Material>;

// A scene component that uses a material, as a renderer does.
class MaterialUser : public Component
{
public:
    static constexpr int32_t kClassID = 296;
    explicit MaterialUser(MemoryLabel label) : Component(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<MaterialUser>(label, label);
    }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Component::Transfer(transfer);
        transfer.Transfer(m_Material, "m_Material");
    }

    PPtr<Object> m_Material;
};
IMPLEMENT_OBJECT_TRANSFERS(MaterialUser)

// A global manager that holds an asset.
class HoldingManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = 319;
    explicit HoldingManager(MemoryLabel label) : GlobalGameManager(label) {}
    int32_t GetClassID() const override { return kClassID; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<HoldingManager>(label, label);
    }

    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        GlobalGameManager::Transfer(transfer);
        transfer.Transfer(m_Held, "m_Held");
    }

    PPtr<Object> m_Held;
};
IMPLEMENT_OBJECT_TRANSFERS(HoldingManager)

void RegisterCollectorTestClasses()
{
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
    {
        GameManager::RegisterClass();
        GlobalGameManager::RegisterClass();
    }
    RegisterClassRTTI(Texture2D::kClassID, NamedObject::kClassID, "Texture2D", (int32_t)sizeof(Texture2D),
                      &Texture2D::Produce, false);
    RegisterClassRTTI(Material::kClassID, NamedObject::kClassID, "Material", (int32_t)sizeof(Material),
                      &Material::Produce, false);
    RegisterClassRTTI(MaterialUser::kClassID, Component::kClassID, "MaterialUser",
                      (int32_t)sizeof(MaterialUser), &MaterialUser::Produce, false);
    RegisterClassRTTI(HoldingManager::kClassID, GlobalGameManager::kClassID, "HoldingManager",
                      (int32_t)sizeof(HoldingManager), &HoldingManager::Produce, false);
}

// The managed side as a test sets it up: objects the statics hold, and per script component the
// objects its managed instance holds and its script.
struct FakeManagedMemory
{
    std::vector<int32_t> fromStatics;
    std::map<int32_t, std::vector<int32_t>> fromBehaviour;
    std::map<int32_t, int32_t> scripts;
    // Script components told they are about to go, and whether they still existed then.
    std::vector<std::pair<int32_t, bool>> disabled;
    bool loadDuringScan = false;

    UnloadUnusedAssetsScriptHooks::ReportFunction report = nullptr;
    void* reportData = nullptr;
    int32_t scans = 0;
    int32_t ended = 0;
};
FakeManagedMemory* gManaged = nullptr;

const UnloadUnusedAssetsScriptHooks kFakeHooks = {
    [](int32_t, UnloadUnusedAssetsScriptHooks::ReportFunction report, void* userData) -> void*
    {
        gManaged->report = report;
        gManaged->reportData = userData;
        ++gManaged->scans;
        return gManaged;
    },
    [](void* scan)
    {
        FakeManagedMemory& managed = *static_cast<FakeManagedMemory*>(scan);
        for (int32_t id : managed.fromStatics)
            managed.report(id, managed.reportData);
        if (managed.loadDuringScan)
            ProduceObject(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault)
                ->SetName("loaded late");
    },
    [](Object& behaviour, void* scan)
    {
        FakeManagedMemory& managed = *static_cast<FakeManagedMemory*>(scan);
        for (int32_t id : managed.fromBehaviour[behaviour.GetInstanceID()])
            managed.report(id, managed.reportData);
    },
    [](void* scan) { ++static_cast<FakeManagedMemory*>(scan)->ended; },
    [](Object& behaviour) -> int32_t { return gManaged->scripts[behaviour.GetInstanceID()]; },
    [](Object& behaviour)
    {
        const int32_t id = behaviour.GetInstanceID();
        gManaged->disabled.emplace_back(id, Object::IDToPointer(id) == &behaviour);
    },
};

class UnloadUnusedAssetsTest : public GameObjectTests::GameObjectFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(MaterialUser::kClassID, &RegisterCollectorTestClasses, nullptr, nullptr,
                               nullptr);
    }

    void SetUp() override
    {
        GameObjectFixture::SetUp();
        InstallObjectModelTransferRoutines();
        gManaged = &m_Managed;
        SetUnloadUnusedAssetsScriptHooks(&kFakeHooks);
    }

    void TearDown() override
    {
        SetUnloadUnusedAssetsScriptHooks(nullptr);
        gManaged = nullptr;
        for (int32_t slot = 0; slot < kManagerContextSlotCount; ++slot)
            SetManagerInContext(slot, nullptr);
        GameObjectFixture::TearDown();
    }

    template <class T> T* Asset(const char* name, bool persistent = true)
    {
        T* asset = Produce<T>();
        asset->SetName(name);
        asset->SetIsPersistent(persistent);
        return asset;
    }

    static std::string NameOf(Object* object)
    {
        if (auto* component = dynamic_pptr_cast<Component>(object))
            return std::string(component->GetGameObject() != nullptr ? component->GetGameObject()->GetName()
                                                                     : "?") +
                   "." + component->GetClassName();
        return object->GetName();
    }

    // The names of the objects that exist, among those given.
    std::vector<std::string> Alive(const std::vector<int32_t>& ids)
    {
        std::vector<std::string> names;
        for (int32_t id : ids)
        {
            if (Object* object = Object::IDToPointer(id))
                names.push_back(NameOf(object));
        }
        return names;
    }

    // A scene with a renderer-like component, a script component, managers, and assets of every kind
    // of reachability. Returns the IDs of everything made, in a fixed order.
    std::vector<int32_t> BuildWorld()
    {
        std::vector<int32_t> ids;
        auto keep = [&](Object* object) { ids.push_back(object->GetInstanceID()); };

        GameObject* scene = MakeGameObject("scene");
        keep(scene);
        keep(scene->GetTransform());
        MaterialUser* user = Add<MaterialUser>(scene);
        keep(user);
        Material* material = Asset<Material>("material");
        Texture2D* texture = Asset<Texture2D>("texture");
        Texture2D* behindLeaf = Asset<Texture2D>("behind leaf");
        user->m_Material = material;
        material->m_Ref = texture;
        texture->m_Ref = behindLeaf;
        keep(material);
        keep(texture);
        keep(behindLeaf);

        keep(Asset<Texture2D>("orphan texture"));
        Texture2D* flagged = Asset<Texture2D>("never unloaded");
        flagged->SetHideFlags(kHideFlagsDontUnloadUnusedAsset);
        keep(flagged);
        keep(Asset<Material>("runtime material", false));

        HoldingManager* manager = Produce<HoldingManager>();
        manager->SetName("manager");
        SetManagerInContext(3, manager);
        manager->m_Held = Asset<Texture2D>("held by manager");
        keep(manager);
        ids.push_back(manager->m_Held.GetInstanceID());

        // Runtime game objects and transforms stay, referenced or not.
        GameObject* lonely = MakeGameObject("lonely");
        keep(lonely);
        keep(lonely->GetTransform());

        // A loaded prefab nobody uses, and one the scene uses.
        GameObject* prefab = MakeGameObject("unused prefab");
        prefab->SetIsPersistent(true);
        prefab->GetTransform()->SetIsPersistent(true);
        keep(prefab);
        keep(prefab->GetTransform());
        GameObject* used = MakeGameObject("used prefab");
        used->SetIsPersistent(true);
        used->GetTransform()->SetIsPersistent(true);
        MaterialUser* usedUser = Add<MaterialUser>(used);
        usedUser->SetIsPersistent(true);
        usedUser->m_Material = Asset<Material>("prefab material");
        Material* second = Asset<Material>("second user");
        second->m_Ref = used;
        keep(used);
        keep(used->GetTransform());
        keep(usedUser);
        ids.push_back(usedUser->m_Material.GetInstanceID());
        keep(second);
        // The scene reaches the prefab through a second material on another game object's component.
        Add<MaterialUser>(MakeGameObject("scene 2"))->m_Material = second;

        // Script components: one in the scene, one on its own.
        GameObjectTests::CodeBehaviour* script = Add<GameObjectTests::CodeBehaviour>(scene);
        keep(script);
        Texture2D* scriptAsset = Asset<Texture2D>("script asset");
        m_Managed.scripts[script->GetInstanceID()] = scriptAsset->GetInstanceID();
        keep(scriptAsset);
        Texture2D* heldByInstance = Asset<Texture2D>("held by instance");
        m_Managed.fromBehaviour[script->GetInstanceID()] = {heldByInstance->GetInstanceID()};
        keep(heldByInstance);
        Texture2D* heldByStatics = Asset<Texture2D>("held by statics");
        m_Managed.fromStatics = {heldByStatics->GetInstanceID()};
        keep(heldByStatics);
        m_Detached = Produce<GameObjectTests::CodeBehaviour>();
        keep(m_Detached);
        return ids;
    }

    FakeManagedMemory m_Managed;
    Object* m_Detached = nullptr;
};
} // namespace

TEST_F(UnloadUnusedAssetsTest, DeletesExactlyWhatNothingReaches)
{
    struct Case
    {
        bool scanManagedMemory;
        std::vector<std::string> deleted;
    };
    const std::vector<std::string> alwaysDeleted = {
        "behind leaf",   "orphan texture",          "runtime material",
        "unused prefab", "unused prefab.Transform", "?.CodeBehaviour"};
    std::vector<std::string> withoutScan = alwaysDeleted;
    for (const char* name : {"script asset", "held by instance", "held by statics"})
        withoutScan.push_back(name);
    const Case cases[] = {{true, alwaysDeleted}, {false, withoutScan}};

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scanManagedMemory ? "scanning managed memory" : "not scanning managed memory");
        m_Managed = FakeManagedMemory();
        const std::vector<int32_t> ids = BuildWorld();
        const std::vector<std::string> before = Alive(ids);
        const uint32_t objectsBefore = Object::GetInstanceIDMap()->size();

        LogCapture log;
        const int32_t unloaded = UnloadUnusedAssets(c.scanManagedMemory);

        std::vector<std::string> expectedAlive;
        for (const std::string& name : before)
        {
            if (std::find(c.deleted.begin(), c.deleted.end(), name) == c.deleted.end())
                expectedAlive.push_back(name);
        }
        EXPECT_EQ(Alive(ids), expectedAlive);
        EXPECT_EQ(unloaded, (int32_t)c.deleted.size());
        const uint32_t objectsNow = Object::GetInstanceIDMap()->size();
        EXPECT_EQ(objectsBefore - objectsNow, c.deleted.size());
        EXPECT_TRUE(log.Contains(
            "Unloading " + std::to_string(c.deleted.size()) +
            " unused Assets to reduce memory usage. Loaded Objects now: " + std::to_string(objectsNow) + "."))
            << log.Text();
        EXPECT_TRUE(log.Contains("Total: ")) << log.Text();
        EXPECT_FALSE(log.Contains("incorrect caused some assets to load"));
        EXPECT_EQ(m_Managed.scans, c.scanManagedMemory ? 1 : 0);
        EXPECT_EQ(m_Managed.ended, m_Managed.scans);

        // The detached script component was told before it went.
        ASSERT_EQ(m_Managed.disabled.size(), 1u);
        EXPECT_TRUE(m_Managed.disabled[0].second);

        // A second run finds nothing more to unload.
        LogCapture again;
        EXPECT_EQ(UnloadUnusedAssets(c.scanManagedMemory), 0);
        EXPECT_EQ(Alive(ids), expectedAlive);

        // Clear the world for the next case.
        SetManagerInContext(3, nullptr);
        GameObjectFixture::TearDown();
        GameObjectFixture::SetUp();
        InstallObjectModelTransferRoutines();
    }
}

// Without the scripting layer's hooks nothing is found through managed memory, and the scan of a
// script component falls back to its fields.
TEST_F(UnloadUnusedAssetsTest, WithoutScriptingHooksManagedRootsAreEmpty)
{
    SetUnloadUnusedAssetsScriptHooks(nullptr);
    const std::vector<int32_t> ids = BuildWorld();
    LogCapture log;
    UnloadUnusedAssets(true);
    const std::vector<std::string> alive = Alive(ids);
    for (const char* gone : {"held by statics", "held by instance", "script asset", "orphan texture"})
        EXPECT_EQ(std::find(alive.begin(), alive.end(), gone), alive.end()) << gone;
    for (const char* kept : {"texture", "material", "held by manager", "never unloaded", "lonely"})
        EXPECT_NE(std::find(alive.begin(), alive.end(), kept), alive.end()) << kept;
}

// An object that appears while marking is reported; the collection still finishes.
TEST_F(UnloadUnusedAssetsTest, ObjectsLoadedWhileMarkingAreReported)
{
    m_Managed.loadDuringScan = true;
    Texture2D* orphan = Asset<Texture2D>("orphan");
    const int32_t orphanID = orphan->GetInstanceID();
    LogCapture log;
    UnloadUnusedAssets(true);
    EXPECT_TRUE(log.Contains("UnloadUnusedAssets incorrect caused some assets to load. This can easily cause "
                             "deadlocks or crashes."));
    EXPECT_EQ(Object::IDToPointer(orphanID), nullptr);
}

// Many objects: the mapping finds every one of them.
TEST_F(UnloadUnusedAssetsTest, ManyUnreferencedAssets)
{
    std::vector<int32_t> kept;
    Material* chain = nullptr;
    for (int32_t i = 0; i < 3000; ++i)
    {
        Texture2D* orphan = Asset<Texture2D>("orphan");
        (void)orphan;
        // Every third material is reachable through a chain from the manager.
        Material* material = Asset<Material>("link");
        if (i % 3 == 0)
        {
            material->m_Ref = chain;
            chain = material;
            kept.push_back(material->GetInstanceID());
        }
    }
    HoldingManager* manager = Produce<HoldingManager>();
    manager->m_Held = chain;
    SetManagerInContext(0, manager);
    const uint32_t before = Object::GetInstanceIDMap()->size();
    LogCapture log;
    EXPECT_EQ(UnloadUnusedAssets(false), 3000 + 2000);
    EXPECT_EQ(Object::GetInstanceIDMap()->size(), before - 5000);
    for (int32_t id : kept)
        EXPECT_NE(Object::IDToPointer(id), nullptr);
}

// Queued behind other loads, the collection runs as the operation's main-thread half.
TEST_F(UnloadUnusedAssetsTest, OperationRunsTheCollectionWhenIntegrated)
{
    const int32_t orphan = Asset<Texture2D>("orphan")->GetInstanceID();
    Texture2D* flagged = Asset<Texture2D>("flagged");
    flagged->SetHideFlags(kHideFlagsDontUnloadUnusedAsset);

    UnloadUnusedAssetsOperation* operation = UnloadUnusedAssetsOperation::Queue(false);
    ASSERT_NE(operation, nullptr);
    EXPECT_FALSE(operation->CanContinueBeforeIntegration());
    EXPECT_NE(Object::IDToPointer(orphan), nullptr);
    {
        LogCapture log;
        GetPreloadManager().WaitForAllOperations();
        EXPECT_TRUE(log.Contains("Unloading 1 unused Assets")) << log.Text();
    }
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_EQ(Object::IDToPointer(orphan), nullptr);
    EXPECT_EQ(Object::IDToPointer(flagged->GetInstanceID()), flagged);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Release();
    DestroyPreloadManager();
}
} // namespace UnloadUnusedAssetsTesting
