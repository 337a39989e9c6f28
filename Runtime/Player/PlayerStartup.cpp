#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Mesh/SkinnedMeshUpdate.h"
#include "Runtime/Player/ScreenCapture.h"
#include "Runtime/Player/WebRequest.h"
#include "Runtime/Serialize/Loading/LoadOperation.h"
#include "Runtime/Textures/Procedural/SubstanceSystem.h"

#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Misc/PluginInterfaceRegistry.h"
#include "Runtime/Core/Misc/StartupStatics.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/Skybox.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/InstanceIDMap.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/Director/DirectorManager.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Misc/DelayedCallManager.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/QueuedScriptMessages.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptTransferCommands.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SendMessageQueue.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Shaders/Assets/GrabPass.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/Assets/ShaderTimeParams.h"
#include "Runtime/Shaders/TerrainPropertyNames.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
const char kMainDataFile[] = "mainData";
const char kBuiltinExtraResources[] = "Resources/vexel_builtin_extra";
const char kEngineVersion[] = "0.1.0 (vexel-dev)";
constexpr int32_t kRuntimePlatform = 8;

bool gRuntimeInitialized = false;
// A shutdown ran in this process: its pause state and scene records must not reach the next run.
bool gEngineRunEnded = false;
bool gGraphicsInitialized = false;
// The start-up statistics report's web request; this build never sends one.
WWW* gHardwareStatisticsRequest = nullptr;

const PlayerPlatformHooks kNoPlatformHooks{};
const PlayerPlatformHooks* gPlatformHooks = &kNoPlatformHooks;
HookTableState gPlayerPlatformHooksTable("PlayerPlatformHooks");

const PlayerPlatformHooks& PlayerPlatform()
{
    gPlayerPlatformHooksTable.CheckInstalled();
    return *gPlatformHooks;
}

// Created empty by the start-up pass; nothing in this player registers a plug-in.
dynamic_array<NativePluginRecord>* gNativePlugins = nullptr;

void CreateNativePluginList(void*)
{
    if (gNativePlugins == nullptr)
        gNativePlugins = VexelNew<dynamic_array<NativePluginRecord>>(kMemDefault, kMemDefault);
}

void DestroyNativePluginList(void*)
{
    VexelDelete(gNativePlugins, kMemDefault);
    gNativePlugins = nullptr;
}

[[maybe_unused]] void* gNativePluginListRegistration = RegisterStaticInitCleanupFromInitializer(
    &gNativePluginListRegistration, &CreateNativePluginList, &DestroyNativePluginList, 0, nullptr);

// The platform layer builds and sends the report, when it has somewhere to send it.
void ReportHardwareStatistics(WWW** holder)
{
    if (PlayerPlatform().reportHardwareStatistics != nullptr)
        PlayerPlatform().reportHardwareStatistics(holder);
}

void ReleaseHardwareStatisticsRequest(WWW** holder)
{
    if (*holder != nullptr)
        (*holder)->Release();
    *holder = nullptr;
}

// The built-in resource files belong to the data folder the player runs on (the application's
// "Data" folder unless another one was given); the path table maps their stored names there.
void RegisterBuiltinResourceFiles(const core::string& dataFolder)
{
    PersistentManager& manager = GetPersistentManager();
    manager.SetPathRemap(PersistentManager::kDefaultResourcesPath,
                         JoinPath(dataFolder, "vexel default resources").c_str());
    manager.SetPathRemap(ToLower(kBuiltinExtraResources).c_str(), kBuiltinExtraResources);
}

// The scene loader calls back into start-up around every single-mode load.
const SceneLoadingHooks kSceneLoadingHooks = []
{
    SceneLoadingHooks hooks;
    hooks.unloadCurrentScene = &UnloadCurrentScene;
    hooks.finishSceneLoad = &FinishSceneLoad;
    hooks.applyQualitySettings = []
    {
        if (QualitySettings* quality = GetQualitySettingsPtr())
            quality->ApplySettings(-1, false);
    };
    hooks.flushPendingRendererUpdates = &FlushPendingRendererUpdates;
    return hooks;
}();

// Level 0 of "mainData" with "sharedassets0.assets", synchronously: the scene manager resets its
// scene list and the time, queues the load on the preload manager and waits until it is integrated.
void LoadFirstLevel()
{
    LoadFirstSceneSynchronously();
}

bool IsDestroyableSceneGameObject(const Object* object)
{
    return object != nullptr && object->IsDerivedFrom<GameObject>() && !object->IsPersistent() &&
           (object->GetHideFlags() & kHideFlagsMarkedBySceneLoad) == 0;
}

void CollectLiveObjectIDs(dynamic_array<int32_t>& ids)
{
    ids.clear();
    FindObjectIDsOfType(Object::kClassID, ids, false);
}

// The shader system's tables go with the start-up registry; the built-in resources go here.
void CleanupEngineGraphics()
{
    if (!gGraphicsInitialized)
        return;
    UnloadBuiltinResources();
    // The error form outlives the shaders; a later start parses its own.
    CleanupShaderRuntime();
    gGraphicsInitialized = false;
}

// Loads on the preload thread may touch managed objects, so the thread joins the managed runtime
// while it lives. Without a running runtime it stays outside, and no root domain is made for it.
void* GetPreloadThreadDomain()
{
    return zeptoc::IsInitialized() ? Scripting::GetRootDomain() : nullptr;
}

void AttachPreloadThread(void* domain)
{
    if (domain != nullptr)
        Scripting::AttachThread(static_cast<ScriptingDomainPtr>(domain));
}

void DetachPreloadThread()
{
    if (ScriptingThreadPtr thread = Scripting::GetCurrentThread())
        Scripting::DetachThread(thread);
}

// The instances a load made are held by their components' handles; the thread's own transient
// references to them would otherwise keep every one alive until the thread ends.
void DropPreloadThreadTransients()
{
    // Components a load's fields named that the load did not bring: those fields stay null.
    DropPendingScriptReferences();
    if (Scripting::GetCurrentThread() != nullptr)
        Scripting::CollectGarbage();
}

const PreloadThreadScriptingHooks kPreloadThreadHooks = []
{
    PreloadThreadScriptingHooks hooks;
    hooks.getRootDomain = &GetPreloadThreadDomain;
    hooks.attachThread = &AttachPreloadThread;
    hooks.detachCurrentThread = &DetachPreloadThread;
    hooks.operationPerformed = &DropPreloadThreadTransients;
    return hooks;
}();

// One managed liveness scan for unloading unused assets: what the runtime reaches is reported by
// the instance IDs of the engine objects behind the managed wrappers.
struct ManagedLivenessScan
{
    UnloadUnusedAssetsScriptHooks::ReportFunction report;
    void* userData;
    Scripting::LivenessState* state;
};

void ReportReachedWrappers(ScriptingObjectPtr* objects, int32_t count, void* userData)
{
    const ManagedLivenessScan* scan = static_cast<const ManagedLivenessScan*>(userData);
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t instanceID = Scripting::GetInstanceIDOfManagedObject(objects[i]);
        if (instanceID != 0)
            scan->report(instanceID, scan->userData);
    }
}

void* BeginManagedLiveness(int32_t maxObjectCount, UnloadUnusedAssetsScriptHooks::ReportFunction report,
                           void* userData)
{
    if (report == nullptr || !zeptoc::IsInitialized())
        return nullptr;
    // Wrappers of every engine class derive from the managed class of the object root; before the
    // scripting manager is loaded there is none, and nothing managed can hold an engine object.
    ScriptingClassPtr objectClass = Scripting::GetManagedClassForClassID(Object::kClassID);
    if (objectClass == nullptr)
        return nullptr;
    ManagedLivenessScan* scan = VexelNew<ManagedLivenessScan>(kMemManaged);
    scan->report = report;
    scan->userData = userData;
    // The memory manager's collector-pause hooks do nothing, so the runtime gets none.
    scan->state = Scripting::BeginLivenessCalculation(objectClass, maxObjectCount, &ReportReachedWrappers,
                                                      scan, nullptr, nullptr);
    return scan;
}

void ManagedLivenessFromStatics(void* scan)
{
    Scripting::CalculateLivenessFromStatics(static_cast<ManagedLivenessScan*>(scan)->state);
}

void EndManagedLiveness(void* scan)
{
    ManagedLivenessScan* liveness = static_cast<ManagedLivenessScan*>(scan);
    Scripting::EndLivenessCalculation(liveness->state);
    VexelDelete(liveness, kMemManaged);
}

// Script components (their managed instances, scripts and disable calls) are not part of this
// build yet, so those entries stay empty.
const UnloadUnusedAssetsScriptHooks kUnloadUnusedAssetsHooks = []
{
    UnloadUnusedAssetsScriptHooks hooks{};
    hooks.beginLiveness = &BeginManagedLiveness;
    hooks.livenessFromStatics = &ManagedLivenessFromStatics;
    hooks.endLiveness = &EndManagedLiveness;
    return hooks;
}();

void UpdatePreloadManagerOnMainThread()
{
    GetPreloadManager().UpdateOnMainThread();
}

// The managed mouse-event dispatch of the engine library; a library without it (or with another
// parameter list) is left alone.
void SendMouseEventsToScripts(int32_t argument)
{
    const WellKnownManagedClasses* classes = GetCommonScriptingClasses();
    if (classes == nullptr || !classes->m_SendMouseEvents_DoSendMouseEvents.IsValid())
        return;
    ScriptingInvocation invocation(classes->m_SendMouseEvents_DoSendMouseEvents);
    invocation.Arguments().AddInt(argument);
    invocation.InvokeChecked();
}

// The networking library's static per-frame update, when the game ships that library.
ScriptingMethodHandle gPlexoStaticUpdate;

void InvokePlexoStaticUpdate()
{
    ScriptingInvocation invocation(gPlexoStaticUpdate);
    invocation.InvokeChecked();
}

// Looked up once the scripting manager has loaded the game's assemblies.
void InstallNetworkingLoopService()
{
    ScriptingClassPtr identity =
        zeptoc::IsInitialized()
            ? Scripting::GetClass("VexelEngine.Networking.dll", "VexelEngine.Networking", "NetworkIdentity")
            : nullptr;
    gPlexoStaticUpdate = identity != nullptr ? Scripting::FindMethod(identity, "PlexoStaticUpdate", 0)
                                             : ScriptingMethodHandle();
    GetPlayerLoopServices().plexoStaticUpdate =
        gPlexoStaticUpdate.IsValid() ? &InvokePlexoStaticUpdate : nullptr;
}

void AgeTempBuffers(int32_t maxAge)
{
    if (TempBufferPool* pool = GetTempBufferPool())
        pool->AgeBuffers(maxAge);
}

bool ProceduralMaterialsBusy()
{
    SubstanceSystem* system = GetSubstanceSystem();
    return system != nullptr && system->IsBusy();
}

void UpdateProceduralMaterialsForLoad(bool waitForAll)
{
    if (SubstanceSystem* system = GetSubstanceSystem())
        system->Update(waitForAll);
}

// With the graphics device: the procedural-material system and its hooks into the frame and the
// loads. Headless runs on the virtual clock wait every frame until it is idle, so generated textures
// land on the same frame every run.
void StartProceduralMaterials()
{
    if (!CreateSubstanceSystem(IsTimeBaseTickSourceReplaced()))
    {
        // Without the system the loads have nothing to wait for: the table is empty on purpose.
        SetProceduralMaterialLoadHooks(nullptr);
        return;
    }
    GetPlayerLoopServices().updateSubstanceSystem = &UpdateSubstanceSystemFromPlayerLoop;
    static const ProceduralMaterialLoadHooks hooks{nullptr, &ProceduralMaterialsBusy,
                                                   &UpdateProceduralMaterialsForLoad};
    SetProceduralMaterialLoadHooks(&hooks);
}

// Before the objects and the device go: the worker is stopped and joined and its queues emptied.
void StopProceduralMaterials()
{
    GetPlayerLoopServices().updateSubstanceSystem = nullptr;
    SetProceduralMaterialLoadHooks(nullptr);
    DestroySubstanceSystem();
}

// The loop's calls into the preload manager and the managed runtime, which sit above it.
void InstallPlayerLoopServices()
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    services.preloadUpdateOnMainThread = &UpdatePreloadManagerOnMainThread;
    services.updateWebStreams = &WebStream::UpdateAll;
    services.doSendMouseEvents = &SendMouseEventsToScripts;
    services.collectManagedGarbage = &Scripting::CollectGarbage;
    services.ageTempBuffers = &AgeTempBuffers;
    services.dispatchQueuedSendMessages = static_cast<void (*)()>(&DispatchQueuedSendMessages);
    services.updateSkinnedMeshes = &UpdateSkinnedMeshes;
    InstallCameraPlayerLoopServices();
    services.setShaderTimeParams = &SetFrameShaderTimeParams;
    services.processPendingShaderCleanup = &ProcessPendingShaderCleanup;
}

void RemovePlayerLoopServices()
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    services.preloadUpdateOnMainThread = nullptr;
    services.updateWebStreams = nullptr;
    services.doSendMouseEvents = nullptr;
    services.plexoStaticUpdate = nullptr;
    services.collectManagedGarbage = nullptr;
    services.ageTempBuffers = nullptr;
    services.dispatchQueuedSendMessages = nullptr;
    services.updateSkinnedMeshes = nullptr;
    services.flushPendingRendererUpdates = nullptr;
    services.updateVisibilityHistory = nullptr;
    services.renderOffscreenCameras = nullptr;
    services.renderCameras = nullptr;
    services.clearSceneIntermediateRenderers = nullptr;
    services.setShaderTimeParams = nullptr;
    services.processPendingShaderCleanup = nullptr;
    gPlexoStaticUpdate = ScriptingMethodHandle();
}

// Deletes the object as CleanupAllObjects does: unregistered and freed here, with the instance-ID
// map's lock already held.
void DeleteObjectLocked(Object* object)
{
    Object::CleanupBeforeDelete(object);
    DeleteObjectMemory(object);
}
} // namespace

void PlayerRuntimeInit()
{
    if (gRuntimeInitialized)
        return;
    RecordMainThread();
    gRuntimeInitialized = true;
    SetManagedAssemblyListFunction(&RegisterAllManagedAssemblies);
    MemoryManager::Get().ThreadInitialize();
    CreateFileSystem();
    // Steps of units that no other code references are added here, before the pass runs them.
    RegisterPluginInterfaceRegistryStartup();
    RegisterStartupStatics();
    RegisterTerrainPropertyNames();
    RegisterDirectorManager();
    StaticInitCleanupRegistry::RunInitialize();
}

void PlayerRuntimeCleanup()
{
    if (!gRuntimeInitialized)
        return;
    gRuntimeInitialized = false;
    SetManagedAssemblyListFunction(nullptr);
    StaticInitCleanupRegistry::RunCleanup();
    DestroyFileSystem();
    FileSystem::SetCurrentDirectory("");
    // The log sink's buffers come from the allocators that go next.
    CleanupLogging();
    // The managed runtime's storage for this thread, before the allocators' own thread cleanup.
    zeptoc::ReleaseThreadStorage();
    MemoryManager::Get().FrameMaintenance(true);
    MemoryManager::Get().ThreadCleanup();
}

bool IsPlayerRuntimeInitialized()
{
    return gRuntimeInitialized;
}

bool PlayerInitEngineNoGraphics(const core::string& dataFolder, const core::string&)
{
    const core::string mainData = JoinPath(dataFolder, kMainDataFile);
    if (!FileExists(mainData.c_str()))
    {
        PrintToConsole("No mainData file was found, quitting player!\n");
        return false;
    }
    if (gEngineRunEnded)
    {
        // Shutdown leaves the player paused and the scene list of its run behind.
        ResetPlayerPause();
        DestroySceneManager();
        CreateSceneManager();
        gEngineRunEnded = false;
    }
    CreatePersistentManager();
    FileSystem::SetCurrentDirectory(dataFolder.c_str());
    RegisterBuiltinResourceFiles(dataFolder);

    if (!InitializeEngineNoGraphics())
    {
        PrintToConsole("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
        return false;
    }
    const core::string error = PreloadGlobalManagers(kMainDataFile);
    if (!error.empty())
    {
        // Why the file was refused (a damaged file, a version too new), when it was.
        const core::string reason = GetPersistentManager().GetLoadErrorMessage(kMainDataFile);
        if (!reason.empty())
            PrintToConsole("%s\n", reason.c_str());
        PrintToConsole("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    EngineCallbackRegistry::Get().m_GlobalManagersPreloaded.Invoke();
    return true;
}

bool InitializeEngineNoGraphics()
{
    RecordMainThread();
    StartBatchDeleteThread();

    RegisterAllClasses();
    InitializeClasses();
    InstallObjectModelTransferRoutines();

    CreateAsyncReadManager();
    CreateMessageHandlerRegistry();
    InitializeManagerContext();
    TempBufferPool::Create();

    ModuleInitCallbacks::SetModuleRegistrationList(&RegisterAllModules);
    ModuleInitCallbacks::RunInitializeCallbacks();

    CreateScreenManager();
    CallClassInitCallbacks();

    SetSceneLoadingHooks(&kSceneLoadingHooks);
    SetPluginRenderEventHandler(&InvokeRenderEventCallbacks);
    // No preload thread runs yet: it starts with the first queued operation.
    SetPreloadThreadScriptingHooks(&kPreloadThreadHooks);
    SetUnloadUnusedAssetsScriptHooks(&kUnloadUnusedAssetsHooks);
    InstallPlayerLoopServices();
    return true;
}

bool PlayerInitEngineGraphics()
{
    if (!InitializeEngineGraphics())
    {
        PrintToConsole("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
        return false;
    }
    StartProceduralMaterials();
    if (GfxDevice* device = GetGfxDevicePtr())
    {
        const core::string unsupported =
            GetRequiredGraphicsAPIMessage(GetGraphicsCaps(), device->GetRenderer());
        if (!unsupported.empty())
        {
            PrintToConsole("PlayerInitEngineGraphics: GPU not supported; %s\n", unsupported.c_str());
            return false;
        }
    }
    const core::string error = PlayerLoadGlobalManagers(kMainDataFile, 0xffffffffu);
    if (!error.empty())
    {
        PrintToConsole("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    // After the global managers: the report reads the player and build settings.
    ReportHardwareStatistics(&gHardwareStatisticsRequest);
    InstallNetworkingLoopService();
    SetShaderTimeParams();
    if (GraphicsSettings* settings = GetGraphicsSettings())
        WarmupPreloadedShaders(*settings);
    return true;
}

bool InitializeEngineGraphics()
{
    if (gGraphicsInitialized)
        return true;
    PrintToConsole("Initialize engine version: %s\n", kEngineVersion);
    CreateJobScheduler();
    CallClassGraphicsInitCallbacks();
    FinalizeMessageHandlers();
    RegisterBuiltinResources();
    // The shader system's global tables already exist: the start-up registry made them.
    GetErrorShader();
    if (GraphicsSettings* settings = GetGraphicsSettings())
        PreloadAlwaysIncludedShaders(*settings);
    gGraphicsInitialized = true;
    EngineCallbackRegistry::Get().m_GraphicsInitialized.Invoke();
    return true;
}

bool IsEngineGraphicsInitialized()
{
    return gGraphicsInitialized;
}

void LoadFirstScene()
{
    PostLoadQueue queue(kMemDefault);
    BindGameManagersAfterLoad(queue);
    RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(GetRuntimeInitializeOnLoadManager(), true);
    LoadFirstLevel();
    RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(GetRuntimeInitializeOnLoadManager(), false);
}

void PlayerRequestQuit()
{
    if (!IsManagerInContext(kManagerPlayerSettings))
        return;
    if (InputManager* input = GetInputManager())
        input->SetQuitRequested(true);
    MessageData noData;
    SendMessageToAllActiveGameObjects(kOnApplicationQuit, noData);
    if (IAudio* audio = GetIAudio())
        audio->ApplicationQuit();
    for (int32_t slot : {kManagerNetworkManager, kManagerMasterServerInterface})
    {
        if (GameManager* manager = GetManagerFromContext(slot))
            manager->NetworkOnApplicationQuit();
    }
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        screen->SetCursorVisible(true);
        screen->SetCursorInsideWindow(false);
        screen->SetCursorLocked(false);
        screen->SetAllowCursorLock(false);
    }
    StopPreloadManager();
}

void PlayerShutdown()
{
    SetPlayerPause(kPlayerPaused);
    PlayerRequestQuit();
    EngineCallbackRegistry::Get().m_Shutdown.Invoke();
    // The quit request already waited for the preload thread; this does not wait again.
    const bool preloadStopped = DestroyPreloadManager();
    if (preloadStopped)
    {
        // The preload thread is gone, and the managed runtime goes next.
        SetPreloadThreadScriptingHooks(nullptr);
        SetUnloadUnusedAssetsScriptHooks(nullptr);
    }
    if (PlayerPlatform().synchronizeUserDefaults != nullptr)
        PlayerPlatform().synchronizeUserDefaults();
    // A screenshot being written is finished first; one asked for and not yet taken goes with the
    // engine.
    WaitForScreenCaptureWriter();
    DropPendingScreenCapture();
    CleanupEngine();
    // A preload thread that never finished still reads through the persistent manager and runs in
    // the managed runtime: both stay, with its hooks, for the rest of the process.
    if (preloadStopped)
        CleanupScriptingRuntime();
    if (PlayerPlatform().platformCleanup != nullptr)
        PlayerPlatform().platformCleanup();
    if (preloadStopped)
    {
        // Also deletes the asynchronous read manager.
        CleanupPersistentManager();
    }
    else
    {
        PrintToConsole("PlayerShutdown: the VexelPreload thread is still running; the persistent manager and "
                       "the managed runtime are kept for it\n");
    }
    ReleaseHardwareStatisticsRequest(&gHardwareStatisticsRequest);
    gEngineRunEnded = true;
}

void CleanupEngine()
{
    if (IsGfxDevicePresent())
        GetGfxDevice().FinishRendering();
    StopProceduralMaterials();
    CleanupAllObjects();
    // The destroyed objects' destructors run on the delete thread and may still reach the kits
    // (colliders give their shapes back) that the class clean-up stops next. The thread itself is
    // stopped further down.
    FlushBatchDeleteThread();
    CleanupClasses();
    ModuleInitCallbacks::RunCleanupCallbacks();
    TempBufferPool::Shutdown();
    ShaderDesc::ForgetGrabTextures();
    // The sky's static buffers are the one shared geometry the renderers keep.
    ReleaseSkyboxBuffers();
    CleanupEngineGraphics();
    StopBatchDeleteThread();
    // Objects of main-thread classes handed back by the last batches.
    ProcessMainThreadDeletions();
    DestroyJobScheduler();
    ReleaseCursorDefaults();
    DeleteScreenManager();
    SetPluginRenderEventHandler(nullptr);
    SetSceneLoadingHooks(nullptr);
    RemovePlayerLoopServices();
    CleanupManagerContext();
    CleanupLogging();
}

void CleanupAllObjects()
{
    EngineCallbackRegistry::Get().m_EngineCleanup.Invoke();

    dynamic_array<int32_t> ids(kMemTempAlloc);
    CollectLiveObjectIDs(ids);
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (IsDestroyableSceneGameObject(object))
            DestroyObjectChecked(object, false);
    }
    CollectLiveObjectIDs(ids);
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object != nullptr && object->IsDerivedFrom<GameObject>() && !object->IsPersistent())
            DestroyObjectChecked(object, false);
    }

    // The managers are made non-persistent below while the map is locked; the persistent manager's
    // file lock comes first in the engine's lock order, so it is taken before the map's.
    PersistentManager* persistent = GetPersistentManagerIfExists();
    if (persistent != nullptr)
        persistent->Lock();
    Object::LockInstanceIDMap();
    if (ITextRendering* text = GetITextRendering())
        text->DestroyAllTextMeshGenerators();
    // The game objects are gone: no camera holds a temporary render texture any more. The shader
    // system keeps no record of an active pass between draws, so there is none to forget.
    if (TempBufferPool* pool = GetTempBufferPool())
        pool->DestroyAllBuffers();

    CollectLiveObjectIDs(ids);
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object != nullptr && !object->IsDerivedFrom<GameManager>() &&
            (object->GetHideFlags() & kHideFlagsMarkedBySceneLoad) == 0)
            DeleteObjectLocked(object);
    }
    CollectLiveObjectIDs(ids);
    for (int32_t id : ids)
    {
        Object* object = Object::IDToPointer(id);
        if (object != nullptr && !object->IsDerivedFrom<GameManager>())
            DeleteObjectLocked(object);
    }
    for (int32_t slot = kManagerContextSlotCount - 1; slot >= 1; --slot)
    {
        GameManager* manager = GetManagerFromContext(slot);
        if (manager == nullptr)
            continue;
        if (persistent != nullptr)
            persistent->MakeObjectUnpersistent(manager->GetInstanceID(),
                                               PersistentManagerInterface::kDontDestroyFromFile);
        DeleteObjectLocked(manager);
        SetManagerInContext(slot, nullptr);
    }
    CollectLiveObjectIDs(ids);
    for (int32_t id : ids)
    {
        if (Object* object = Object::IDToPointer(id))
            DeleteObjectLocked(object);
    }
    // Materials are objects: each one went with the loop above, its property sheet with it. No
    // screen capture is taken in this player, so no writer thread can still be running.
    Object::UnlockInstanceIDMap();
    if (persistent != nullptr)
        persistent->Unlock();
}

void UnloadCurrentScene()
{
    const uint64_t start = GetTimeBaseTicks();
    if (SceneManager* scenes = GetSceneManagerIfExists())
        scenes->RemoveLoadedScenes();

    dynamic_array<int32_t> ids(kMemTempAlloc);
    FindObjectIDsOfType(GameObject::kClassID, ids, false);
    dynamic_array<int32_t> sceneObjects(kMemTempAlloc);
    for (int32_t id : ids)
    {
        if (IsDestroyableSceneGameObject(Object::IDToPointer(id)))
            sceneObjects.push_back(id);
    }
    // Roots first: each takes its hierarchy with it.
    for (int32_t id : sceneObjects)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || !object->IsDerivedFrom<GameObject>())
            continue;
        Transform* transform = static_cast<GameObject*>(object)->GetTransform();
        if (transform != nullptr && transform->GetParent() == nullptr)
            DestroyObjectChecked(object, false);
    }
    for (int32_t id : sceneObjects)
    {
        if (Object* object = Object::IDToPointer(id))
            DestroyObjectChecked(object, false);
    }
    DestroyLevelManagers();
    EngineCallbackRegistry::Get().m_SceneUnloaded.Invoke();

    const uint64_t elapsed = TicksToNanoseconds(GetTimeBaseTicks() - start);
    PrintToConsole("UnloadTime: %f ms\n", (double)((float)((double)elapsed * 1e-9) * 1000.0f));
}

void FinishSceneLoad()
{
    EngineCallbackRegistry::Get().m_SceneLoaded.Invoke();
    const PlayerLoopServices& services = GetPlayerLoopServices();
    if (services.ageTempBuffers != nullptr)
        services.ageTempBuffers(0);
    if (IsGfxDevicePresent())
        GetGfxDevice().InvalidateState();
    ClearLogOnceSet();
    Scripting::CollectGarbage();
    if (services.flushPendingRendererUpdates != nullptr)
        services.flushPendingRendererUpdates();
    // The physics manager applies its settings again.
    if (GameManager* physics = GetManagerFromContext(kManagerPhysicsManager))
        physics->PostLoadAwake(kDefaultAwakeFromLoad);
    if (DelayedCallManager* delayed = GetDelayedCallManagerPtr())
        delayed->Update(16);
    if (QualitySettings* quality = GetQualitySettingsPtr())
        quality->ApplySettings(-1, false);
}

int32_t GetRuntimePlatform()
{
    return kRuntimePlatform;
}

void SetPlayerPlatformHooks(const PlayerPlatformHooks* hooks)
{
    gPlayerPlatformHooksTable.MarkInstalled();
    gPlatformHooks = hooks != nullptr ? hooks : &kNoPlatformHooks;
}

int32_t GetRenderEventCallbackCount()
{
    return gNativePlugins != nullptr ? (int32_t)gNativePlugins->size() : 0;
}

void InvokeRenderEventCallbacks(int32_t eventID)
{
    if (!IsGfxDevicePresent() || GetRenderEventCallbackCount() == 0)
        return;
    GfxDevice& device = GetGfxDevice();
    device.BeginPluginRendering();
    for (const NativePluginRecord& record : *gNativePlugins)
    {
        if (record.renderEvent != nullptr)
            record.renderEvent(eventID);
    }
    device.EndPluginRendering();
}

int32_t InvokeRenderEventCallback(int32_t index, int32_t eventID)
{
    if (index < 0 || index >= GetRenderEventCallbackCount())
        return 0;
    const NativePluginRecord& record = (*gNativePlugins)[(size_t)index];
    if (record.renderEvent == nullptr)
        return 0;
    record.renderEvent(eventID);
    return 1;
}
