/*
 * Makes a record for each scene load, queues the operation that works on it, and holds the record
 * until it is removed as loaded. LoadSceneAsync is the common path: it adds an unloaded record to
 * the list and hands its strings to a LoadSceneOperation on the preload manager. PopLoadingScene
 * later flags the record loaded, which is what makes RemoveLoadedScenes free it. One manager, held
 * in a file-level pointer, serves callers and is created at start-up or on first use. The
 * first-scene entry points reset that manager and the time before they queue their load.
 */
#include "Runtime/Serialize/Loading/SceneManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Serialize/CollectReferencedObjects.h"
#include "Runtime/Serialize/Loading/LoadSceneOperation.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"

namespace
{
SceneManager* gSceneManager = nullptr;
SceneLoadingHooks gSceneLoadingHooks;
HookTableState gSceneLoadingHooksTable("SceneLoadingHooks");

void InitializeSceneManagerFromRegistry(void*)
{
    CreateSceneManager();
}
void CleanupSceneManagerFromRegistry(void*)
{
    DestroySceneManager();
}
[[maybe_unused]] void* gSceneManagerRegistration =
    RegisterStaticInitCleanupFromInitializer(&gSceneManagerRegistration, &InitializeSceneManagerFromRegistry,
                                             &CleanupSceneManagerFromRegistry, 0, nullptr);

// The map is locked for the lookup alone, so the pointer is good only until something destroys the
// object. Use it at once and store the ID, not the pointer.
Object* FindLiveObject(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    Object::LockInstanceIDMap();
    Object* object = Object::IDToPointer(instanceID);
    Object::UnlockInstanceIDMap();
    return object;
}
} // namespace

void SetSceneLoadingHooks(const SceneLoadingHooks* hooks)
{
    gSceneLoadingHooksTable.MarkInstalled();
    // The table is copied, so the caller's struct may go away after this call.
    gSceneLoadingHooks = hooks != nullptr ? *hooks : SceneLoadingHooks();
}

const SceneLoadingHooks& GetSceneLoadingHooks()
{
    gSceneLoadingHooksTable.CheckInstalled();
    return gSceneLoadingHooks;
}

void SceneRecord::DestroyRoots()
{
    // Roots are held as IDs, so one that was destroyed earlier, or along with a previous root in
    // this loop, is looked up as null and skipped.
    for (int32_t instanceID : m_Roots)
    {
        Transform* transform = dynamic_pptr_cast<Transform>(FindLiveObject(instanceID));
        if (transform != nullptr && transform->GetGameObject() != nullptr)
            DestroyObjectChecked(transform->GetGameObject(), false);
    }
    m_Roots.clear_dealloc();
}

SceneManager::SceneManager()
    : m_Scenes(kMemSceneManager), m_NextHandle(kFirstHandle), m_LoadingScenes(kMemSceneManager),
      m_KeepAcrossLoads(kMemSceneManager), m_LoadedLevelIndex(0), m_LoadedFromPath(false)
{
}

SceneManager::~SceneManager()
{
    // The manager owns its records. This path frees them without the removal callbacks that
    // RemoveLoadedScenes runs.
    for (SceneRecord* record : m_Scenes)
        VexelDelete(record, kMemSceneManager);
}

SceneRecord* SceneManager::LoadScene(const char* path, const char* assetsPath, int32_t buildIndex,
                                     int32_t mode)
{
    SceneRecord* record = nullptr;
    LoadSceneOperation* operation = LoadSceneAsync(path, assetsPath, buildIndex, mode, true, &record);
    GetPreloadManager().WaitForAllOperations();
    // Drops only the caller's reference to the operation. The record belongs to m_Scenes, not to
    // the operation, so it can still be returned.
    if (operation != nullptr)
        operation->Release();
    return record;
}

LoadSceneOperation* SceneManager::LoadSceneAsync(const char* path, const char* assetsPath, int32_t buildIndex,
                                                 int32_t mode, bool mustCompleteNextFrame,
                                                 SceneRecord** outRecord)
{
    SceneRecord* record = VexelNew<SceneRecord>(kMemSceneManager);
    // Handles count up from 100 and are not given out again after a removal: the first load gets
    // 100, the second 101, even if the first scene is gone by then.
    record->m_Handle = m_NextHandle++;
    record->m_Path = path != nullptr ? path : "";
    record->m_AssetsPath = assetsPath != nullptr ? assetsPath : "";
    record->m_BuildIndex = buildIndex;
    // The record is listed while m_IsLoaded is still false. If RemoveLoadedScenes runs during this
    // load, it frees the earlier scenes and keeps this one.
    m_Scenes.push_back(record);
    if (outRecord != nullptr)
        *outRecord = record;

    LoadSceneOperation* operation = new LoadSceneOperation();
    operation->SetScene(record, record->m_Path.c_str(), record->m_AssetsPath.c_str(), mode,
                        mustCompleteNextFrame);
    GetPreloadManager().AddToQueue(operation);
    // A single-mode load drops what the old scene used.
    if (mode == kSceneLoadSingle || mode == kSceneLoadSingleAsync)
    {
        // The collection is queued after the load, and its reference is released at once because
        // nobody here waits for it. The load's own reference goes to the caller. Additive and
        // first-scene modes skip this step.
        if (UnloadUnusedAssetsOperation* unload = UnloadUnusedAssetsOperation::Queue(true))
            unload->Release();
    }
    return operation;
}

// Also finds scenes that are still loading; an unknown handle gives null.
SceneRecord* SceneManager::FindScene(int32_t handle)
{
    for (SceneRecord* record : m_Scenes)
    {
        if (record->m_Handle == handle)
            return record;
    }
    return nullptr;
}

void SceneManager::PushLoadingScene(SceneRecord* record)
{
    m_LoadingScenes.push_back(record);
}

// An empty stack is left alone. The stack only borrows its records, so popping one frees nothing,
// but from here on RemoveLoadedScenes may delete it.
void SceneManager::PopLoadingScene()
{
    if (m_LoadingScenes.empty())
        return;
    SceneRecord* record = m_LoadingScenes.back();
    m_LoadingScenes.pop_back();
    if (record != nullptr)
        record->m_IsLoaded = true;
}

// Compacts the list in place and keeps the order of the scenes still loading: with loaded,
// loading, loaded, the middle record moves to index 0 and the size becomes 1.
void SceneManager::RemoveLoadedScenes()
{
    size_t kept = 0;
    for (size_t i = 0; i < m_Scenes.size(); ++i)
    {
        SceneRecord* record = m_Scenes[i];
        if (!record->m_IsLoaded)
        {
            m_Scenes[kept++] = record;
            continue;
        }
        // Must come before the delete, since the handle is read from the record.
        EngineCallbackRegistry::Get().m_SceneRecordRemoved.Invoke(record->m_Handle);
        VexelDelete(record, kMemSceneManager);
    }
    m_Scenes.resize_uninitialized(kept);
}

// Gathers into the set what the kept objects reference, and prunes the keep list on the way.
void SceneManager::CollectKeptObjects(core::set<int32_t>& out)
{
    out.clear();
    for (size_t i = 0; i < m_KeepAcrossLoads.size();)
    {
        Object* object = FindLiveObject(m_KeepAcrossLoads[i]);
        if (object == nullptr)
        {
            // The last ID fills the gap and the index stays put so that it is checked too: 5, 7, 9
            // with 5 dead becomes 9, 7, and slot 0 is read again. The list's order is therefore
            // not stable.
            m_KeepAcrossLoads[i] = m_KeepAcrossLoads.back();
            m_KeepAcrossLoads.pop_back();
            continue;
        }
        CollectReferencedObjects(*object, out);
        ++i;
    }
}

// The scene list and the handle counter are left as they are, so existing records survive a reset.
void SceneManager::ResetForFirstScene(int32_t levelIndex)
{
    m_KeepAcrossLoads.clear();
    m_LoadedLevelIndex = levelIndex;
    m_LoadedFromPath = false;
    m_LoadedLevelName.clear();
    m_PendingLevelName.clear();
}

void SceneManager::SetLoadedLevel(int32_t buildIndex)
{
    m_LoadedLevelIndex = buildIndex;
    // A negative index means the scene was loaded by path, and the pending name is then used up.
    // With an index of 0 or more both names keep their old values, so check IsLoadedFromPath
    // before using the loaded name.
    if (buildIndex < 0)
    {
        m_LoadedFromPath = true;
        m_LoadedLevelName = m_PendingLevelName;
        m_PendingLevelName.clear();
    }
    else
        m_LoadedFromPath = false;
}

SceneManager& GetSceneManager()
{
    if (gSceneManager == nullptr)
        CreateSceneManager();
    return *gSceneManager;
}

SceneManager* GetSceneManagerIfExists()
{
    return gSceneManager;
}

// Does nothing when a manager exists, so creation on demand and by the registry can come in either
// order.
void CreateSceneManager()
{
    if (gSceneManager == nullptr)
        gSceneManager = VexelNew<SceneManager>(kMemSceneManager);
}

void DestroySceneManager()
{
    SceneManager* manager = gSceneManager;
    // Cleared before the delete, so GetSceneManagerIfExists answers null while the destructor
    // runs.
    gSceneManager = nullptr;
    if (manager != nullptr)
        VexelDelete(manager, kMemSceneManager);
}

namespace
{
// Shared by both first-scene loads. The reset has to precede the load, which goes through the
// manager returned here; without a time manager the time reset is skipped.
SceneManager& ResetForFirstScene()
{
    SceneManager& manager = GetSceneManager();
    manager.ResetForFirstScene(0);
    if (TimeManager* time = GetTimeManagerPtr())
        time->ResetTime(true);
    return manager;
}
} // namespace

SceneRecord* LoadFirstSceneSynchronously()
{
    return ResetForFirstScene().LoadScene(SceneManager::kFirstScenePath, SceneManager::kFirstSceneAssetsPath,
                                          0, kSceneLoadFirstScene);
}

LoadSceneOperation* LoadFirstSceneAsynchronously(SceneRecord** outRecord)
{
    return ResetForFirstScene().LoadSceneAsync(SceneManager::kFirstScenePath,
                                               SceneManager::kFirstSceneAssetsPath, 0, kSceneLoadFirstScene,
                                               false, outRecord);
}
