// Engine start-up and shutdown on data folders made by the data builder.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ManagedAPI/Events/SendMouseEvents.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/CodeScript.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SendMessageQueue.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using PlayerTests::ApplicationFolderOf;
using PlayerTests::BootCalls;
using PlayerTests::Folders;
using PlayerTests::LiveObjectCount;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;
using PlayerTests::StartScripting;
using PlayerTests::WriteText;

namespace
{
// Starts the player engine inside the test process, runs its frames and takes it down again,
// checking at each stage which services, managers, threads and objects exist. Tests build up in a
// fixed order: StartEngine brings up scripting and the managers that need no graphics,
// PlayerInitEngineGraphics adds the rest, LoadFirstScene loads content and ShutDown undoes it all.
// Probe operations and small managed classes report what the engine did through flags and
// file-level counters. Those variables outlive an engine run, so a test that reads one sets or
// resets it first. The two cases whose end state cannot be undone run in child processes.
int32_t gProbeInitCalls = 0;
int32_t gProbeCleanupCalls = 0;
// Registered only after the first PlayerRuntimeInit, so its count stays 0 as long as a second init
// does not run the registered initialisers.
void ProbeInit(void*)
{
    ++gProbeInitCalls;
}
// Expected to run once over two PlayerRuntimeCleanup calls: the second call finds the runtime
// already down.
void ProbeCleanup(void*)
{
    ++gProbeCleanupCalls;
}
// Records on which side it ran and whether the preload thread was part of the managed runtime then.
class ProbeOperation : public PreloadManagerOperation
{
public:
    // Runs on the preload thread. Scripting::GetCurrentThread returns null on a thread that is not
    // attached to the managed runtime, so the flag tells the two cases apart.
    void Perform() override { m_PerformedAttached.store(Scripting::GetCurrentThread() != nullptr); }
    void IntegrateMainThread() override { m_Integrated = true; }

    // Atomic because the preload thread writes it and the test reads it on the main thread.
    std::atomic<bool> m_PerformedAttached{false};
    // A plain bool is enough: it is set by the main-thread step and read by the test on the same
    // thread.
    bool m_Integrated = false;
};

// Frames until the operation is integrated; bounded, so a lost operation fails instead of hanging.
bool RunFramesUntilIntegrated(const ProbeOperation& operation)
{
    // With at least 1 ms of sleep in each round, 5000 frames give the preload thread at least five
    // seconds.
    for (int32_t frame = 0; frame < 5000 && !operation.IsDone(); ++frame)
    {
        PlayerLoop();
        Thread::SleepSeconds(0.001);
    }
    // Returns the integration flag and not IsDone, so an operation that ends without its
    // main-thread step counts as a failure.
    return operation.m_Integrated;
}

// The managed engine object root (its instance ID right after the 16-byte header, where the engine
// reads it) and a class whose static field holds a wrapper.
struct ManagedEngineObject : zeptoc::Object
{
    // Lies at offset 16. The scan test writes a native object's ID here to make the wrapper refer
    // to that object.
    int32_t m_InstanceID;
    // Fills offsets 20 to 23, so the pointer after it starts at 24, a multiple of 8.
    int32_t m_Padding;
    void* m_CachedPtr;
};
// Has no instance fields: the reference it holds is static and lives in gHeldWrapper.
struct ManagedHolder : zeptoc::Object
{
};
// Storage behind Holder's static field "held". It is a process-wide variable, so the test that
// sets it must clear it again before the managed runtime goes away.
zeptoc::Ref<zeptoc::Object> gHeldWrapper;

// Must be called while a managed runtime is up and before PlayerInitEngineGraphics, which opens
// the engine assembly. The image is returned so that a caller can add further classes to it.
zeptoc::Image* RegisterManagedEngineObject()
{
    zeptoc::Image* engine = zeptoc::CreateImage("VexelEngine.dll");
    zeptoc::ClassBuilder<ManagedEngineObject>(engine, "VexelEngine", "Object");
    zeptoc::ClassBuilder<ManagedHolder>(engine, "PlayerTests", "Holder").StaticField("held", &gHeldWrapper);
    return engine;
}

// The networking library's per-frame update.
int32_t gNetworkUpdateCalls = 0;
// Registered as VexelEngine.Networking.NetworkIdentity by the one test that wants the network
// update in the loop. Without that registration the service entry stays null.
struct ManagedNetworkIdentity : zeptoc::Object
{
    static void PlexoStaticUpdate() { ++gNetworkUpdateCalls; }
};
} // namespace

using PlayerStartupTest = PlayerEngineFixture;

TEST_F(PlayerStartupTest, LoopServicesArePresentFromStartUpToShutdown)
{
    // Held by reference, so the same variable shows the entries before the start, while running
    // and after shutdown.
    const PlayerLoopServices& services = GetPlayerLoopServices();
    EXPECT_EQ(services.preloadUpdateOnMainThread, nullptr);
    EXPECT_EQ(services.collectManagedGarbage, nullptr);

    ASSERT_TRUE(StartEngine(Folders().game));
    EXPECT_NE(services.preloadUpdateOnMainThread, nullptr);
    EXPECT_EQ(services.collectManagedGarbage, &Scripting::CollectGarbage);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();

    // Only the frames integrate it: nothing here waits for the preload manager.
    ProbeOperation* operation = new ProbeOperation();
    // The test keeps its own reference to the operation. It must read both flags before Release,
    // which may destroy the object.
    GetPreloadManager().AddToQueue(operation);
    EXPECT_TRUE(RunFramesUntilIntegrated(*operation));
    EXPECT_TRUE(operation->m_PerformedAttached.load());
    operation->Release();

    // A frame empties the queued message store.
    QueuedSendMessage message;
    // The second argument is the length without the terminator: "Main Camera" has 11 characters
    // and "Fire" has 4.
    message.objectName.Assign("Main Camera", 11);
    message.methodName.Assign("Fire", 4);
    GetSendMessageQueue()->Add(message);
    PlayerLoop();
    EXPECT_TRUE(GetSendMessageQueue()->entries.empty());

    ShutDown();
    EXPECT_EQ(services.preloadUpdateOnMainThread, nullptr);
    EXPECT_EQ(services.collectManagedGarbage, nullptr);
    EXPECT_EQ(services.dispatchQueuedSendMessages, nullptr);
}

TEST_F(PlayerStartupTest, PreloadThreadLeavesTheManagedRuntimeAndShutdownRemovesItsHooks)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    // Taken with the engine running, so the threads it has attached itself are part of the
    // baseline and only the local manager's thread can change the count.
    const int32_t attachedBefore = zeptoc::GetAttachedThreadCount();
    {
        // A second preload manager beside the engine's own. Its thread attaches to the managed
        // runtime and has to detach again by the time Stop returns.
        PreloadManager manager;
        ProbeOperation* operation = new ProbeOperation();
        manager.AddToQueue(operation);
        manager.WaitForAllOperations();
        EXPECT_TRUE(operation->m_PerformedAttached.load());
        operation->Release();
        ASSERT_TRUE(manager.Stop());
    }
    EXPECT_EQ(zeptoc::GetAttachedThreadCount(), attachedBefore);
    ShutDown();

    // A runtime of its own, without the engine: the thread now stays outside it.
    ASSERT_TRUE(StartScripting(Folders().game));
    // StartScripting is called directly here and not through StartEngine, so the flag that tells
    // the fixture a runtime is up has to be set by hand.
    m_RuntimeStarted = true;
    PreloadManager manager;
    ProbeOperation* operation = new ProbeOperation();
    manager.AddToQueue(operation);
    manager.WaitForAllOperations();
    // Both halves of the operation still run. Only the attachment is gone, because shutdown
    // removed the hooks that made a preload thread join the managed runtime.
    EXPECT_TRUE(operation->m_Integrated);
    EXPECT_FALSE(operation->m_PerformedAttached.load());
    operation->Release();
    EXPECT_TRUE(manager.Stop());
}

TEST_F(PlayerStartupTest, BuiltinResourcesAreRegisteredByTheGraphicsStartAndUnloadedAtShutdown)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    // The engine start without graphics leaves the table alone; registration belongs to the
    // graphics start.
    EXPECT_FALSE(AreBuiltinResourcesRegistered());
    ASSERT_TRUE(PlayerInitEngineGraphics());
    EXPECT_TRUE(AreBuiltinResourcesRegistered());
    EXPECT_FALSE(GetBuiltinResourceTable().GetEntries().empty());

    ShutDown();
    EXPECT_FALSE(AreBuiltinResourcesRegistered());
    // The flag and the table are checked separately: shutdown has to drop the entries too, or the
    // next start would add to old ones.
    EXPECT_TRUE(GetBuiltinResourceTable().GetEntries().empty());
}

TEST_F(PlayerStartupTest, AGpuBelowTheRequiredVersionStopsTheGraphicsStart)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    RecordingGfxDevice device;
    device.SetRenderer(kGfxRendererOpenGLES3x);
    SetGfxDevice(&device);
    GraphicsCaps& caps = GetGraphicsCaps();
    // A full copy, because the capabilities are global and later tests read the same object.
    const GraphicsCaps saved = caps;
    // Major 2 and minor 0 are below the required 3.0 and appear in the message as "OpenGL 2.0";
    // the renderer string appears there in brackets.
    caps.gles.apiLevel = 2;
    caps.gles.glMajorVersion = 2;
    caps.gles.glMinorVersion = 0;
    caps.rendererString = "Test GPU";

    LogCapture capture;
    // The checks from here to the restore are EXPECT and not ASSERT, so a failure cannot leave the
    // function before the global state is put back.
    EXPECT_FALSE(PlayerInitEngineGraphics());
    EXPECT_TRUE(
        capture.Contains("PlayerInitEngineGraphics: GPU not supported; OpenGL ES 3.0 is required. Your GPU "
                         "(Test GPU) or OpenGL ES drivers only supports OpenGL 2.0\n"));
    caps = saved;
    // The device is a local variable, so the global pointer has to be cleared before it goes out
    // of scope.
    SetGfxDevice(nullptr);
}

TEST_F(PlayerStartupTest, AnAssetHeldOnlyByManagedMemorySurvivesTheManagedScan)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    // The scripting manager opens the engine assembly when the graphics start loads it.
    RegisterManagedEngineObject();
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    // Class ID 0 is the engine's Object root. The lookup succeeds because the class was registered
    // before the graphics start.
    ScriptingClassPtr objectClass = Scripting::GetManagedClassForClassID(0);
    ASSERT_NE(objectClass, nullptr);

    Object* script = ProduceObject(CodeScript::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(script, nullptr);
    const int32_t scriptID = script->GetInstanceID();
    gHeldWrapper = zeptoc::NewObject(objectClass);
    // Links the wrapper to the script by ID alone, which makes managed memory the only thing that
    // refers to the script.
    static_cast<ManagedEngineObject*>(gHeldWrapper.Get())->m_InstanceID = scriptID;

    LogCapture capture;
    // With true the managed heap is scanned: the static field leads to the wrapper, the wrapper to
    // the instance ID, and the ID marks the script as used.
    UnloadUnusedAssets(true);
    EXPECT_EQ(Object::IDToPointer(scriptID), script);
    // Without the scan nothing else keeps it.
    UnloadUnusedAssets(false);
    // Looks the object up by its ID, since the script pointer must not be dereferenced once the
    // unload has destroyed it.
    EXPECT_EQ(Object::IDToPointer(scriptID), nullptr);
    gHeldWrapper = zeptoc::Ref<zeptoc::Object>();
}

TEST_F(PlayerStartupTest, FolderWithoutMainDataStopsBeforeAnyEngineObjectExists)
{
    // Compared as a difference, so objects that already existed before the test do not matter.
    const int32_t liveBefore = LiveObjectCount();
    LogCapture capture;
    // Calls the engine start directly, without StartScripting before it: the missing mainData is
    // noticed before a managed runtime is needed.
    EXPECT_FALSE(
        PlayerInitEngineNoGraphics(Folders().empty.c_str(), ApplicationFolderOf(Folders().empty).c_str()));
    EXPECT_TRUE(capture.Contains("No mainData file was found, quitting player!\n"));
    EXPECT_EQ(LiveObjectCount(), liveBefore);
    EXPECT_EQ(GetPersistentManagerIfExists(), nullptr);
    EXPECT_FALSE(IsBatchDeleteThreadRunning());
}

TEST_F(PlayerStartupTest, StartsWithoutGraphicsWithTheGlobalManagersPreloaded)
{
    ASSERT_TRUE(StartEngine(Folders().game));

    PlayerSettings* settings = GetPlayerSettingsPtr();
    ASSERT_NE(settings, nullptr);
    // The manager context and the global accessor must name the same object; otherwise code using
    // one would miss changes made through the other.
    EXPECT_EQ(GetManagerFromContext(kManagerPlayerSettings), settings);
    EXPECT_STREQ(settings->productName.c_str(), "Vexel Shooter");
    EXPECT_NE(GetManagerFromContext(kManagerInputManager), nullptr);
    EXPECT_EQ(GetManagerFromContext(kManagerBuildSettings), GetBuildSettings());
    EXPECT_NE(GetBuildSettings(), nullptr);
    EXPECT_NE(GetRuntimeInitializeOnLoadManager(), nullptr);
    // Loaded with the graphics, not before.
    EXPECT_EQ(GetManagerFromContext(kManagerTimeManager), nullptr);
    EXPECT_EQ(GetManagerFromContext(kManagerCodeManager), nullptr);

    EXPECT_TRUE(IsBatchDeleteThreadRunning());
    EXPECT_NE(GetAsyncReadManager(), nullptr);
    EXPECT_NE(GetScreenManagerPtr(), nullptr);
    // The job scheduler belongs to the graphics start, so it must still be absent here.
    EXPECT_FALSE(JobSchedulerExists());
    EXPECT_FALSE(IsEngineGraphicsInitialized());
}

TEST_F(PlayerStartupTest, ShutdownLeavesNoObjectAndNoThread)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    // Shows that these things existed while running. Without this the null checks after shutdown
    // would also pass for an engine that never created them.
    EXPECT_NE(GetTimeManagerPtr(), nullptr);
    EXPECT_NE(GetCodeManager(), nullptr);
    EXPECT_TRUE(JobSchedulerExists());
    EXPECT_GT(LiveObjectCount(), 0);

    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
    // Goes through the whole context, so a manager added later is covered without changing the
    // test.
    for (int32_t slot = 0; slot < kManagerContextSlotCount; ++slot)
        EXPECT_EQ(GetManagerFromContext(slot), nullptr) << "slot " << slot;
    EXPECT_FALSE(IsBatchDeleteThreadRunning());
    EXPECT_FALSE(JobSchedulerExists());
    EXPECT_EQ(GetAsyncReadManager(), nullptr);
    EXPECT_EQ(GetPersistentManagerIfExists(), nullptr);
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
    EXPECT_FALSE(zeptoc::IsInitialized());
    EXPECT_FALSE(IsEngineGraphicsInitialized());
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
}

TEST_F(PlayerStartupTest, RunOnLoadMethodsRunBeforeAndAfterTheFirstScene)
{
    ASSERT_TRUE(StartEngine(Folders().withRunOnLoad));
    const RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->m_ClassMethodInfos.size(), 2u);
    // The two methods are already known from the data but have not run: reading the list and
    // calling its entries are separate steps.
    EXPECT_TRUE(BootCalls().empty());

    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    // Each line carries the number of loaded scenes at the time of the call: 0 before the first
    // scene and 1 after it. The vector comparison also fixes the order and rules out a second
    // call.
    EXPECT_EQ(BootCalls(), (std::vector<std::string>{"Before scenes=0", "After scenes=1"}));
}

TEST_F(PlayerStartupTest, GraphicsStartPrintsTheVersionLineOnce)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    LogCapture capture;
    EXPECT_TRUE(InitializeEngineGraphics());
    // The second call must report success as well, but without doing the work again.
    EXPECT_TRUE(InitializeEngineGraphics());
    int32_t versionLines = 0;
    // rfind with position 0 can match only at the start of the line, so a line counts when it
    // begins with the text and not when it merely contains it.
    for (const CapturedConsoleLine& line : capture.Lines())
        versionLines += line.text.rfind("Initialize engine version: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(versionLines, 1);
    EXPECT_TRUE(IsEngineGraphicsInitialized());
}

TEST_F(PlayerStartupTest, QuitRequestReachesInputAndScreen)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    ScreenManager& screen = GetScreenManager();
    // Both flags are set to true first, so that reading false after the request proves that the
    // request changed them.
    screen.SetCursorInsideWindow(true);
    screen.SetAllowCursorLock(true);
    PlayerRequestQuit();
    EXPECT_TRUE(GetInputManager()->GetQuitRequested());
    EXPECT_FALSE(screen.GetCursorInsideWindow());
    EXPECT_FALSE(screen.GetAllowCursorLock());
}

TEST_F(PlayerStartupTest, WithoutPlayerSettingsQuitChangesNothingAndShutdownCompletes)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    // Deleting the object also empties its slot in the manager context, which the next line relies
    // on.
    DeleteObject(GetPlayerSettingsPtr());
    ASSERT_EQ(GetManagerFromContext(kManagerPlayerSettings), nullptr);
    ScreenManager& screen = GetScreenManager();
    screen.SetCursorInsideWindow(true);
    screen.SetAllowCursorLock(true);

    // The request depends on the player settings. Without them it must leave both the input
    // manager and the cursor state as they were.
    PlayerRequestQuit();
    EXPECT_FALSE(GetInputManager()->GetQuitRequested());
    EXPECT_TRUE(screen.GetCursorInsideWindow());
    EXPECT_TRUE(screen.GetAllowCursorLock());

    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
    EXPECT_FALSE(IsBatchDeleteThreadRunning());
}

TEST_F(PlayerStartupTest, UnloadingTheSceneKeepsTheGlobalManagers)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    LogCapture capture;
    // Takes down the scene's own objects; the global managers must outlast every scene, as the
    // next one uses them again.
    UnloadCurrentScene();
    EXPECT_TRUE(capture.Contains("UnloadTime: "));
    EXPECT_NE(GetPlayerSettingsPtr(), nullptr);
    EXPECT_NE(GetTimeManagerPtr(), nullptr);
}

TEST_F(PlayerStartupTest, ASingleSceneLoadAppliesTheQualitySettingsAgain)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    QualitySettings* quality = GetQualitySettingsPtr();
    ASSERT_NE(quality, nullptr);
    const int32_t limit = quality->GetCurrent().textureQuality;
    const int32_t aniso = quality->GetCurrent().anisotropicTextures;
    // Something changed the global texture settings since the quality level was applied.
    Texture::SetMasterTextureLimit(limit + 2, false);
    Texture::SetGlobalAnisoFilteringMode(aniso + 1, false);
    // Loads the first scene again in single mode, which replaces what is loaded. The checks follow
    // directly, so the load has to be finished when the call returns.
    ASSERT_NE(GetSceneManager().LoadScene(SceneManager::kFirstScenePath, SceneManager::kFirstSceneAssetsPath,
                                          0, kSceneLoadSingle),
              nullptr);
    // The load's finish step ran QualitySettings::ApplySettings(-1, false).
    EXPECT_EQ(Texture::GetMasterTextureLimit(), limit);
    EXPECT_EQ(Texture::GetGlobalAnisoFilteringMode(), aniso);
}

// Uses no fixture, because the child calls init and cleanup itself. The child's counters are
// invisible to the parent, so the result travels through the exit code and the stderr text, and
// both must match. std::_Exit skips static destructors, which would otherwise run after the
// allocators are gone.
TEST(PlayerRuntime, InitAndCleanupTwiceDoTheirWorkOnce)
{
    // The clean-up tears the allocators down, so it runs in a child process of its own.
    EXPECT_EXIT(
        {
            PlayerRuntimeInit();
            RegisterStaticInitCleanup(&ProbeInit, &ProbeCleanup, 0, nullptr);
            PlayerRuntimeInit();
            const bool initOnce = gProbeInitCalls == 0 && IsPlayerRuntimeInitialized();
            PlayerRuntimeCleanup();
            PlayerRuntimeCleanup();
            const bool cleanupOnce = gProbeCleanupCalls == 1 && !IsPlayerRuntimeInitialized();
            std::fprintf(stderr, "init %d cleanup %d\n", gProbeInitCalls, gProbeCleanupCalls);
            std::_Exit(initOnce && cleanupOnce ? 0 : 1);
        },
        testing::ExitedWithCode(0), "init 0 cleanup 1");
}

TEST(PlayerStartup, RuntimePlatformAndEmptyPluginList)
{
    EXPECT_EQ(GetRuntimePlatform(), 8);
    EXPECT_EQ(GetRenderEventCallbackCount(), 0);
    // With an empty list even index 0 is out of range, and the call answers 0 instead of reading
    // an entry.
    EXPECT_EQ(InvokeRenderEventCallback(0, 1), 0);
    // With no plug-in the device is not even asked to enter plug-in rendering.
    RecordingGfxDevice device;
    SetGfxDevice(&device);
    InvokeRenderEventCallbacks(1);
    SetGfxDevice(nullptr);
    EXPECT_EQ(device.CountCalls("BeginPluginRendering"), 0);
    EXPECT_EQ(device.CountCalls("EndPluginRendering"), 0);
}

TEST_F(PlayerStartupTest, ManagedFrameEntriesReachTheScripts)
{
    // The game without the networking library: its per-frame update stays out of the loop.
    ASSERT_TRUE(StartEngine(Folders().game));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    EXPECT_EQ(GetPlayerLoopServices().plexoStaticUpdate, nullptr);
    ShutDown();

    // A new start is needed, because the entry is looked up during the graphics start and the
    // class has to be registered before that.
    ASSERT_TRUE(StartEngine(Folders().game));
    zeptoc::Image* engine = RegisterManagedEngineObject();
    zeptoc::ClassBuilder<ManagedNetworkIdentity>(engine, "VexelEngine.Networking", "NetworkIdentity")
        .Method<&ManagedNetworkIdentity::PlexoStaticUpdate>("PlexoStaticUpdate");
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();

    BuildSettings* buildSettings = static_cast<BuildSettings*>(GetManagerFromContext(kManagerBuildSettings));
    ASSERT_NE(buildSettings, nullptr);
    std::vector<bool> mouseEventFrames;
    std::vector<int32_t> mouseEventArguments;
    // Cleared right before the counted frames, so updates from earlier frames do not add to the
    // total.
    gNetworkUpdateCalls = 0;
    // Mouse events only in frames of content that uses them (the engine library's dispatch fills its
    // camera list on every run); the network update in every frame.
    for (bool usesMouseEvents : {false, true, false})
    {
        buildSettings->usesOnMouseEvents = usesMouseEvents;
        // Reset before each frame, so a camera list found afterwards was filled by this frame and
        // not by an earlier one.
        VexelEngine::SendMouseEvents::s_Cameras = nullptr;
        // The value -1 is never a flag passed by the dispatch, so it marks a frame in which the
        // dispatch did not run; 1 means it ran and was told to skip those cameras.
        VexelEngine::SendMouseEvents::s_LastSkipRenderTextureCameras = -1;
        PlayerLoop();
        mouseEventFrames.push_back((bool)VexelEngine::SendMouseEvents::s_Cameras);
        mouseEventArguments.push_back(VexelEngine::SendMouseEvents::s_LastSkipRenderTextureCameras);
    }
    EXPECT_EQ(mouseEventFrames, (std::vector<bool>{false, true, false}));
    // The player's dispatch skips cameras that draw into render textures.
    EXPECT_EQ(mouseEventArguments, (std::vector<int32_t>{-1, 1, -1}));
    // One call in each of the three frames, whatever usesOnMouseEvents says.
    EXPECT_EQ(gNetworkUpdateCalls, 3);

    ShutDown();
    EXPECT_EQ(GetPlayerLoopServices().doSendMouseEvents, nullptr);
    EXPECT_EQ(GetPlayerLoopServices().plexoStaticUpdate, nullptr);
}

TEST_F(PlayerStartupTest, TheBuiltinScriptsLoadFromTheApplicationFolder)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    // Starts before the graphics start, so load failures reported during registration are captured
    // as well.
    LogCapture capture;
    ASSERT_TRUE(PlayerInitEngineGraphics());
    int32_t scripts = 0;
    for (const BuiltinResourceTable::Entry& entry : GetBuiltinResourceTable().GetEntries())
    {
        if (entry.classID != CodeScript::kClassID)
            continue;
        // Adds the entry's name to a failure message, since the same checks run for every script
        // in the table.
        SCOPED_TRACE(entry.name);
        Object* script = ResourceManager::GetBuiltinResource(entry.classID, entry.name);
        ASSERT_NE(script, nullptr);
        EXPECT_STREQ(script->GetName(), entry.name);
        ++scripts;
    }
    // Without this an empty table, or one without scripts, would let the loop pass without
    // checking anything.
    EXPECT_GT(scripts, 0);
    EXPECT_FALSE(capture.Contains("could not be loaded")) << capture.Text();
}

// A data folder given on the command line lies anywhere: its own built-in resources are the ones
// read, never a folder beside the application.
TEST_F(PlayerStartupTest, TheBuiltinResourcesComeFromTheDataFolderGiven)
{
    // The two steps of a start are done by hand, because the second one needs an application
    // folder other than the one belonging to the data folder. The fixture's flags are set along
    // the way so that its teardown knows what to take down.
    m_RuntimeStarted = StartScripting(Folders().game);
    ASSERT_TRUE(m_RuntimeStarted);
    m_EngineStarted =
        PlayerInitEngineNoGraphics(Folders().game.c_str(), Folders().root.Join("NoApplication").c_str());
    ASSERT_TRUE(m_EngineStarted);
    LogCapture capture;
    ASSERT_TRUE(PlayerInitEngineGraphics());
    int32_t scripts = 0;
    for (const BuiltinResourceTable::Entry& entry : GetBuiltinResourceTable().GetEntries())
    {
        if (entry.classID != CodeScript::kClassID)
            continue;
        SCOPED_TRACE(entry.name);
        EXPECT_NE(ResourceManager::GetBuiltinResource(entry.classID, entry.name), nullptr);
        ++scripts;
    }
    EXPECT_GT(scripts, 0);
    // Checks a shader too, so that the result does not rest on scripts alone.
    EXPECT_NE(ResourceManager::GetBuiltinResource(Shader::kClassID, "Internal-Clear.shader"), nullptr);
    EXPECT_FALSE(capture.Contains("could not be loaded")) << capture.Text();
}

TEST_F(PlayerStartupTest, AnUnreadableMainDataIsNamedWithItsReason)
{
    struct Case
    {
        const char* name;
        // Bytes 8-11 of the header (the format version) or, with 0, the file cut after its header.
        uint32_t version;
        const char* reason;
    };
    const Case cases[] = {
        {"version too new", 16,
         "Failed to load 'mainData' because its serialized file version is higher than what this version of "
         "Vexel supports.\n"},
        {"damaged", 0, "Unknown error occurred while loading 'mainData'.\n"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new folder for each case, so the changed mainData of one cannot reach the next.
        TempFolder app;
        const std::string data = app.Join("Data");
        mkdir(data.c_str(), 0755);
        mkdir((data + "/Managed").c_str(), 0755);
        std::string bytes = ReadText(Folders().game + "/mainData");
        // Makes sure that bytes 8 to 11 exist before they are overwritten.
        ASSERT_GT(bytes.size(), 20u);
        if (test.version != 0)
        {
            // Writes the version with its highest byte first: for 16 the shifts 24, 16, 8 and 0
            // give the bytes 0, 0, 0 and 16.
            for (int i = 0; i < 4; ++i)
                bytes[8 + (size_t)i] = (char)(test.version >> (24 - 8 * i));
        }
        else
        {
            // Keeps the first 24 bytes, so the header can still be read but the data it describes
            // is missing.
            bytes.resize(24);
        }
        WriteText(data + "/mainData", bytes);

        LogCapture capture;
        EXPECT_FALSE(StartEngine(data));
        const std::string text = capture.Text();
        const std::string refused =
            "PlayerInitEngineNoGraphics settings: Could..... not preload global game manager #0   i=0\n";
        const size_t reasonAt = text.find(test.reason);
        ASSERT_NE(reasonAt, std::string::npos) << text;
        // The search starts at the reason, so the test also demands the order: first why the file
        // failed, then that the manager could not be preloaded.
        EXPECT_NE(text.find(refused, reasonAt), std::string::npos) << text;
        // What the player then does: take down what the start made.
        PlayerShutdown();
        // The shutdown has just taken the runtime down, so the fixture must not do it a second
        // time.
        m_RuntimeStarted = false;
    }
}

TEST_F(PlayerStartupTest, ASecondStartBeginsWithNothingOfTheFirstRun)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    // Makes sure the first run really had a scene, so that the empty list after the second start
    // means something.
    EXPECT_FALSE(GetSceneManager().GetScenes().empty());
    ShutDown();
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);

    ASSERT_TRUE(StartEngine(Folders().game));
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_TRUE(GetSceneManager().GetScenes().empty());
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    // Exactly one: a scene left over from the first run would make it two.
    EXPECT_EQ(GetSceneManager().GetScenes().size(), 1u);
}

namespace
{
// Never finishes on its own: stands for a load that hangs on the preload thread.
class StuckOperation : public PreloadManagerOperation
{
public:
    // Signals that it has begun, then polls every 5 ms and keeps the preload thread occupied while
    // m_Release is false.
    void Perform() override
    {
        m_Started.store(true);
        while (!m_Release.load())
            Thread::SleepSeconds(0.005);
    }
    // Shutdown puts this name into its message about the operation still running, which is what
    // the test looks for.
    core::string GetDebugName() const override { return core::string("the stuck test operation"); }

    // Lets the main thread wait until Perform is really under way; shutdown before that would not
    // meet a busy thread.
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_Release{false};
};

// In a process of its own: what shutdown leaves behind for the live thread stays for good.
void ShutDownWithAStuckOperation()
{
    PlayerRuntimeInit();
    // Shortens the time shutdown waits for the preload thread, so the test takes a fraction of a
    // second.
    SetPreloadStopTimeoutSeconds(0.2);
    if (!StartScripting(Folders().game) ||
        !PlayerInitEngineNoGraphics(Folders().game.c_str(), ApplicationFolderOf(Folders().game).c_str()))
        std::_Exit(2);
    // Not released here, because the preload thread is still inside Perform when the process ends.
    StuckOperation* operation = new StuckOperation();
    GetPreloadManager().AddToQueue(operation);
    // Runs the manager's main-thread update by hand, without whole frames, for at most 2000 rounds
    // of at least 1 ms.
    for (int i = 0; i < 2000 && !operation->m_Started.load(); ++i)
    {
        GetPreloadManager().UpdateOnMainThread();
        Thread::SleepSeconds(0.001);
    }
    // Each early exit has its own code, 2 for a failed start and 3 for an operation that never
    // began, so a failure shows how far the child came.
    if (!operation->m_Started.load())
        std::_Exit(3);
    // Created right before shutdown, so only messages from the shutdown itself are counted.
    LogCapture capture;
    PlayerShutdown();
    const std::string text = capture.Text();
    // One timeout message gives waits=1, so a second wait for the same thread would show as 2. The
    // value kept=1 means the persistent manager was left alive for the thread that may still use
    // it.
    std::fprintf(stderr, "waits=%d named=%d kept=%d\n",
                 (int)CountOccurrences(text, "did not finish its operations within"),
                 text.find("still running: the stuck test operation") != std::string::npos ? 1 : 0,
                 GetPersistentManagerIfExists() != nullptr ? 1 : 0);
    std::fflush(stderr);
    // Ends the process without static destructors or exit handlers, which would otherwise run
    // while the stuck thread is still alive.
    std::_Exit(0);
}
} // namespace

TEST(PlayerShutdownDeathTest, AStuckOperationIsWaitedForOnceAndWhatItUsesIsKept)
{
    // The "threadsafe" style starts the test program anew for the child instead of continuing from
    // a plain fork, which would carry over only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShutDownWithAStuckOperation(), testing::ExitedWithCode(0), "waits=1 named=1 kept=1");
}
