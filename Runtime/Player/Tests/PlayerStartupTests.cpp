// Engine start-up and shutdown on data folders made by the data builder.
#include <cstdio>
#include <cstdlib>

#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/PersistentManager.h"

using namespace PlayerTests;

namespace
{
int32_t gProbeInitCalls = 0;
int32_t gProbeCleanupCalls = 0;
void ProbeInit(void*)
{
    ++gProbeInitCalls;
}
void ProbeCleanup(void*)
{
    ++gProbeCleanupCalls;
}
} // namespace

using PlayerStartupTest = PlayerEngineFixture;

TEST_F(PlayerStartupTest, FolderWithoutMainDataStopsBeforeAnyEngineObjectExists)
{
    const int32_t liveBefore = LiveObjectCount();
    LogCapture capture;
    EXPECT_FALSE(PlayerInitEngineNoGraphics(Folders().empty.c_str(), Folders().empty.c_str()));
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
    EXPECT_FALSE(JobSchedulerExists());
    EXPECT_FALSE(IsEngineGraphicsInitialized());
}

TEST_F(PlayerStartupTest, ShutdownLeavesNoObjectAndNoThread)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    EXPECT_NE(GetTimeManagerPtr(), nullptr);
    EXPECT_NE(GetCodeManager(), nullptr);
    EXPECT_TRUE(JobSchedulerExists());
    EXPECT_GT(LiveObjectCount(), 0);

    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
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
    EXPECT_TRUE(BootCalls().empty());

    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    EXPECT_EQ(BootCalls(), (std::vector<std::string>{"Before scenes=0", "After scenes=1"}));
}

TEST_F(PlayerStartupTest, GraphicsStartPrintsTheVersionLineOnce)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    LogCapture capture;
    EXPECT_TRUE(InitializeEngineGraphics());
    EXPECT_TRUE(InitializeEngineGraphics());
    int32_t versionLines = 0;
    for (const CapturedConsoleLine& line : capture.Lines())
        versionLines += line.text.rfind("Initialize engine version: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(versionLines, 1);
    EXPECT_TRUE(IsEngineGraphicsInitialized());
}

TEST_F(PlayerStartupTest, QuitRequestReachesInputAndScreen)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    ScreenManager& screen = GetScreenManager();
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
    DeleteObject(GetPlayerSettingsPtr());
    ASSERT_EQ(GetManagerFromContext(kManagerPlayerSettings), nullptr);
    ScreenManager& screen = GetScreenManager();
    screen.SetCursorInsideWindow(true);
    screen.SetAllowCursorLock(true);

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
    UnloadCurrentScene();
    EXPECT_TRUE(capture.Contains("UnloadTime: "));
    EXPECT_NE(GetPlayerSettingsPtr(), nullptr);
    EXPECT_NE(GetTimeManagerPtr(), nullptr);
}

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
    EXPECT_EQ(InvokeRenderEventCallback(0, 1), 0);
    InvokeRenderEventCallbacks(1);
}
