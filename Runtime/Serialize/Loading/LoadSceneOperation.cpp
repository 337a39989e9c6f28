#include "Runtime/Serialize/Loading/LoadSceneOperation.h"

#include <algorithm>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageData.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Serialize/LoadProgress.h"
#include "Runtime/Serialize/Loading/PreloadData.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
// Per-scene managers that additive loads still read; neither class exists in this engine but 157.
const int32_t kAdditiveKeptManagerClass196 = 196;
const int32_t kRootTransformBucket = 7;
// The header bit 16 that keeps an object through the unload of a single-mode load.
const int32_t kKeepDuringUnloadHideFlag = 4;

// The file lock for a scope, so that a throwing read does not leave the persistent manager locked.
class PersistentManagerLock
{
public:
    explicit PersistentManagerLock(PersistentManager& manager) : m_Manager(manager) { m_Manager.Lock(); }
    ~PersistentManagerLock() { m_Manager.Unlock(); }
    PersistentManagerLock(const PersistentManagerLock&) = delete;
    PersistentManagerLock& operator=(const PersistentManagerLock&) = delete;

private:
    PersistentManager& m_Manager;
};

// Adapts the persistent manager to the ordering of the preload assets.
class PersistentManagerLoadOrderSource : public ObjectLoadOrderSource
{
public:
    explicit PersistentManagerLoadOrderSource(PersistentManager& manager) : m_Manager(manager) {}
    bool InstanceIDToSerializedObjectIdentifier(int32_t instanceID, int32_t& fileIndex,
                                                int64_t& pathID) override
    {
        SerializedObjectIdentifier identifier;
        if (!m_Manager.InstanceIDToSerializedObjectIdentifier(instanceID, identifier))
            return false;
        fileIndex = identifier.fileIndex;
        pathID = identifier.pathID;
        return true;
    }
    int32_t GetSerializedClassID(int32_t instanceID) override
    {
        return m_Manager.GetSerializedClassID(instanceID);
    }

private:
    PersistentManager& m_Manager;
};
} // namespace

LoadSceneOperation::LoadSceneOperation()
    : m_Scene(nullptr), m_PreloadAssets(kMemDynamicArray), m_PostLoadQueue(kMemSerialization),
      m_Mode(kSceneLoadFirstScene), m_AllowSceneActivation(true), m_IntegrationDeferred(false),
      m_MustCompleteNextFrame(false)
{
}

LoadSceneOperation::~LoadSceneOperation()
{
    DiscardPostLoadQueue();
}

void LoadSceneOperation::SetScene(SceneRecord* record, const char* path, const char* assetsPath, int32_t mode,
                                  bool mustCompleteNextFrame)
{
    m_Scene = record;
    m_Path = path != nullptr ? path : "";
    m_AssetsPath = assetsPath != nullptr ? assetsPath : "";
    m_Mode = mode;
    m_MustCompleteNextFrame = mustCompleteNextFrame;
}

bool LoadSceneOperation::ShouldLoadSceneObject(int32_t classID, int32_t mode)
{
    if (IsDerivedFromClassID(classID, ClassID::GlobalGameManager))
        return false;
    const bool additive = mode == kSceneLoadAdditive || mode == kSceneLoadAdditiveAsync;
    if (additive && IsDerivedFromClassID(classID, ClassID::LevelGameManager) &&
        classID != ClassID::LightmapSettings && classID != kAdditiveKeptManagerClass196)
        return false;
    return true;
}

void LoadSceneOperation::DiscardPostLoadQueue()
{
    // Taken out of the activation queue but never registered: nobody else can reach these objects.
    for (int32_t bucket = 0; bucket < PostLoadQueue::kBucketCount; ++bucket)
    {
        for (const PostLoadQueue::Entry& entry : m_PostLoadQueue.GetBucket(bucket))
            DeleteObject(entry.object);
    }
    m_PostLoadQueue.Clear();
}

void LoadSceneOperation::LoadPreloadData()
{
    if (m_AssetsPath.empty())
        return;
    PersistentManager& manager = GetPersistentManager();
    const int32_t instanceID = manager.GetInstanceIDFromPathAndFileID(m_AssetsPath.c_str(), 1);
    if (instanceID == 0)
        return;
    Object::LockInstanceIDMap();
    Object* object = Object::IDToPointer(instanceID);
    Object::UnlockInstanceIDMap();
    if (object == nullptr)
        object = manager.GetCompletedThreadedObject(instanceID);
    if (object == nullptr)
    {
        // Read now, not integrated: it waits in the activation queue like the rest of the assets.
        LoadProgress unreported;
        manager.LoadObjectsThreaded(&instanceID, 1, unreported);
        object = manager.GetCompletedThreadedObject(instanceID);
    }
    PreloadData* preload = dynamic_pptr_cast<PreloadData>(object);
    if (preload == nullptr)
        return;
    m_PreloadAssets.reserve(preload->m_Assets.size());
    for (const PPtr<Object>& asset : preload->m_Assets)
        m_PreloadAssets.push_back(asset.GetInstanceID());
    dynamic_array<core::string> dependencies(kMemTempAlloc);
    for (const SharedString& name : preload->m_Dependencies)
        dependencies.push_back(core::string(name.c_str()));
    PersistentManagerLoadOrderSource source(manager);
    CollectAndSortObjectsToLoad(source, dependencies, false, m_PreloadAssets);
}

void LoadSceneOperation::ReadScene()
{
    PersistentManager& manager = GetPersistentManager();
    const char* path = m_Path.c_str();

    const core::string loadError = manager.GetLoadErrorMessage(path);
    if (!loadError.empty())
        ErrorString(loadError.c_str());

    dynamic_array<int64_t> loadPathIDs(kMemTempAlloc);
    dynamic_array<int32_t> awakePositions(kMemTempAlloc);
    bool opened = false;
    {
        PersistentManagerLock lock(manager);
        dynamic_array<int64_t> pathIDs(kMemTempAlloc);
        dynamic_array<int32_t> classIDs(kMemTempAlloc);
        // The load goes on without a file that cannot be opened.
        opened = manager.GetPersistentObjectsOfFile(path, pathIDs, &classIDs);
        for (size_t i = 0; i < pathIDs.size(); ++i)
        {
            if (!ShouldLoadSceneObject(classIDs[i], m_Mode))
                continue;
            // Assets are integrated early, one by one; the rest is awoken with the scene.
            if (!IsAssetClass(classIDs[i]))
                awakePositions.push_back((int32_t)loadPathIDs.size());
            loadPathIDs.push_back(pathIDs[i]);
        }
    }
    // The persistent manager has no text for a file that is simply not there.
    if (!opened && loadError.empty())
        ErrorString(FormatString("The scene file '%s' could not be opened; the scene loads without it", path)
                        .c_str());

    LoadProgress progress;
    BeginProgress(progress, (int32_t)(m_PreloadAssets.size() + loadPathIDs.size()));
    // The operation must not keep pointing at the record once it is gone, even when a read throws.
    struct ProgressScope
    {
        LoadSceneOperation* operation;
        ~ProgressScope() { operation->EndProgress(); }
    } progressScope{this};
    manager.LoadObjectsThreaded(m_PreloadAssets.data(), (int32_t)m_PreloadAssets.size(), progress);
    PublishProgress();
    if (!m_AssetsPath.empty())
        manager.LoadFileCompletelyThreaded(m_AssetsPath.c_str(), nullptr, nullptr, -1, false, progress);
    PublishProgress();
    PushAllThreadedObjects();

    {
        PersistentManagerLock lock(manager);
        if (!loadPathIDs.empty())
        {
            dynamic_array<int32_t> instanceIDs(kMemTempAlloc);
            const int32_t result = manager.LoadFileCompletelyThreaded(
                path, &loadPathIDs, &instanceIDs, (int32_t)loadPathIDs.size(), true, progress);
            if (result != 0)
            {
                // The file was listed a moment ago: the scene cannot get its instance IDs.
                EndProgress();
                SetFailed(FormatString("Failed to load the objects of scene '%s'", path));
                return;
            }
            dynamic_array<int32_t> awakeIDs(kMemTempAlloc);
            awakeIDs.reserve(awakePositions.size());
            for (int32_t position : awakePositions)
                awakeIDs.push_back(instanceIDs[(size_t)position]);
            manager.IntegrateThreadedObjects(awakeIDs.data(), (int32_t)awakeIDs.size(), m_PostLoadQueue);
        }
        EndProgress();
        PushAllThreadedObjects();

        if (!manager.IsStreamLoaded(path))
            manager.UnloadStream(path, false);
        if (!m_AssetsPath.empty() && !manager.IsStreamLoaded(m_AssetsPath.c_str()))
            manager.UnloadStream(m_AssetsPath.c_str(), false);
    }
    SetProgress(kLoadingWeight);
}

void LoadSceneOperation::Perform()
{
    const ProceduralMaterialLoadHooks& hooks = GetProceduralMaterialLoadHooks();
    if (hooks.incrementLoadCount != nullptr)
        hooks.incrementLoadCount();
    if (GetPersistentManagerIfExists() == nullptr)
    {
        SetFailed(FormatString("Cannot load scene '%s': there is no persistent manager", m_Path.c_str()));
        return;
    }
    // What waits in the activation queue before this load: everything added later is this load's.
    PersistentManager& manager = GetPersistentManager();
    dynamic_array<int32_t> queuedBefore(kMemTempAlloc);
    manager.CopyThreadedObjectIDs(queuedBefore);
    std::sort(queuedBefore.begin(), queuedBefore.end());
    try
    {
        LoadPreloadData();
        ReadScene();
    }
    catch (...)
    {
        // The preload manager reports the failure; nothing of this scene may stay half-built.
        DiscardPostLoadQueue();
        DiscardReadObjects(queuedBefore);
        throw;
    }
    if (HasFailed())
    {
        DiscardPostLoadQueue();
        DiscardReadObjects(queuedBefore);
    }
}

void LoadSceneOperation::DiscardReadObjects(const dynamic_array<int32_t>& queuedBefore)
{
    // Read by this load and not yet integrated: a later, unrelated load must not register them.
    PersistentManager& manager = GetPersistentManager();
    dynamic_array<int32_t> queued(kMemTempAlloc);
    manager.CopyThreadedObjectIDs(queued);
    dynamic_array<int32_t> read(kMemTempAlloc);
    for (int32_t instanceID : queued)
    {
        if (!std::binary_search(queuedBefore.begin(), queuedBefore.end(), instanceID))
            read.push_back(instanceID);
    }
    manager.DestroyThreadedObjects(read.data(), (int32_t)read.size());
}

bool LoadSceneOperation::IntegrateTimeSliced(int32_t timeSliceMs)
{
    if (!LoadOperation::IntegrateTimeSliced(timeSliceMs))
        return false;
    if (m_IntegrationDeferred || GetStatus() != kPreloadOperationPerformed)
        return true;
    // One more frame after the last early integration.
    m_IntegrationDeferred = true;
    return false;
}

void LoadSceneOperation::AwakeLoadedObjects()
{
    const int32_t handle = m_Scene != nullptr ? m_Scene->m_Handle : 0;
    EngineCallbackRegistry::Get().m_BeforeSceneAwake.Invoke(handle, &m_PostLoadQueue, m_Mode);
    m_PostLoadQueue.AwakeAllInIDOrder();
    EngineCallbackRegistry::Get().m_AfterSceneAwake.Invoke(handle, &m_PostLoadQueue, m_Mode);
}

void LoadSceneOperation::IntegrateFirstScene()
{
    DestroyLevelManagers();
    m_PostLoadQueue.RegisterObjects();
    m_PostLoadQueue.CheckConsistency();
    BindGameManagersAfterLoad(m_PostLoadQueue);
    AwakeLoadedObjects();
    if (GameManager* physics = GetManagerPtrFromContext(kManagerPhysicsManager))
        physics->PostLoadAwake(0);
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(DelayedCallAfterSceneLoad);
    const SceneLoadingHooks& hooks = GetSceneLoadingHooks();
    if (hooks.applyQualitySettings != nullptr)
        hooks.applyQualitySettings();
    if (hooks.flushPendingRendererUpdates != nullptr)
        hooks.flushPendingRendererUpdates();
}

void LoadSceneOperation::IntegrateSingle()
{
    SceneManager& scenes = GetSceneManager();
    core::set<int32_t> kept;
    scenes.CollectKeptObjects(kept);
    dynamic_array<int32_t> marked(kMemTempAlloc);
    for (int32_t instanceID : kept)
    {
        Object* object = Object::IDToPointer(instanceID);
        if (object == nullptr || (object->GetHideFlags() & kKeepDuringUnloadHideFlag) != 0)
            continue;
        object->SetHideFlags(object->GetHideFlags() | kKeepDuringUnloadHideFlag);
        marked.push_back(instanceID);
    }
    const SceneLoadingHooks& hooks = GetSceneLoadingHooks();
    if (hooks.unloadCurrentScene != nullptr)
        hooks.unloadCurrentScene();
    // Looked up again: the unload decides what survives, not this list.
    for (int32_t instanceID : marked)
    {
        if (Object* object = Object::IDToPointer(instanceID))
            object->SetHideFlags(object->GetHideFlags() & ~kKeepDuringUnloadHideFlag);
    }

    const int32_t buildIndex = m_Scene != nullptr ? m_Scene->m_BuildIndex : -1;
    scenes.SetLoadedLevel(buildIndex);
    m_PostLoadQueue.RegisterObjects();
    m_PostLoadQueue.CheckConsistency();
    BindGameManagersAfterLoad(m_PostLoadQueue);
    AwakeLoadedObjects();
    if (hooks.finishSceneLoad != nullptr)
        hooks.finishSceneLoad();

    MessageData data;
    data.SetData(buildIndex, kMessageParameterInt);
    SendMessageToAllActiveGameObjects(kOnLevelWasLoaded, data);
    // "Scene loaded" is start-up's, from its finish hook above.
    EngineCallbackRegistry::Get().m_SceneIntegrated.Invoke();
    if (TimeManager* time = GetTimeManagerPtr())
        time->OnLevelLoaded();
}

void LoadSceneOperation::IntegrateAdditive()
{
    m_PostLoadQueue.RegisterObjects();
    m_PostLoadQueue.CheckConsistency();
    AwakeLoadedObjects();
}

void LoadSceneOperation::IntegrateMainThread()
{
    SceneManager& scenes = GetSceneManager();
    scenes.PushLoadingScene(m_Scene);
    LoadOperation::IntegrateMainThread();
    switch (m_Mode)
    {
    case kSceneLoadSingle:
        IntegrateSingle();
        break;
    case kSceneLoadAdditive:
    case kSceneLoadAdditiveAsync:
        IntegrateAdditive();
        break;
    case kSceneLoadFirstScene:
        IntegrateFirstScene();
        break;
    default:
        // Nothing builds a scene of this mode: its objects were never registered, and clearing the
        // queue below would leave them unreachable.
        DiscardPostLoadQueue();
        break;
    }
    if (m_Scene != nullptr)
    {
        for (const PostLoadQueue::Entry& entry : m_PostLoadQueue.GetBucket(kRootTransformBucket))
            m_Scene->m_Roots.push_back(entry.instanceID);
    }
    scenes.PopLoadingScene();
    m_PreloadAssets.clear_dealloc();
    // Registered now: the objects belong to the scene, not to this operation.
    m_PostLoadQueue.Clear();
    m_IntegrationQueue.FreeBlocks();
    SetProgress(1.0f);
}
