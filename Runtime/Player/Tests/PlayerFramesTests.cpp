// The whole player on the game's data with a recording graphics device and a virtual 60 Hz clock:
// start, first scene, frames with a test behaviour, a pause and a resume, shutdown.
#include <filesystem>
#include <string>

#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Messages/MessageHandler.h"
#include "Runtime/Objects/Misc/BatchDelete.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Objects/Tests/UpdatingBehaviour.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/RecordingGfxDevice.h"

using PlayerTests::Folders;
using PlayerTests::LiveObjectCount;
using PlayerTests::PlayerEngineFixture;

namespace
{
// Counts its calls.
class FrameBehaviour : public GameObjectTests::UpdatingBehaviour
{
public:
    static constexpr int32_t kClassID = 293;

    explicit FrameBehaviour(MemoryLabel label) : UpdatingBehaviour(label) {}
    int32_t GetClassID() const override { return kClassID; }
    void Update() override { ++updates; }
    void FixedUpdate() override { ++fixedUpdates; }
    void LateUpdate() override { ++lateUpdates; }

    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<FrameBehaviour>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "FrameBehaviour", (int32_t)sizeof(FrameBehaviour),
                          &Produce, false);
    }
    static void OnFocus(Object* receiver, int32_t, MessageData& data)
    {
        static_cast<FrameBehaviour*>(receiver)->focus += data.GetData<bool>() ? "T" : "F";
    }
    static void OnQuit(Object* receiver, int32_t, MessageData&)
    {
        ++static_cast<FrameBehaviour*>(receiver)->quits;
    }
    static void InitializeClass()
    {
        RegisterMessageHandler(kClassID, kOnApplicationFocus, &OnFocus, 0);
        RegisterMessageHandler(kClassID, kOnApplicationQuit, &OnQuit, 0);
    }

    int32_t updates = 0;
    int32_t fixedUpdates = 0;
    int32_t lateUpdates = 0;
    int32_t quits = 0;
    // One letter per focus message received: T gained, F lost.
    std::string focus;
};

double gVirtualSeconds = 0.0;
double ReadVirtualSeconds()
{
    return gVirtualSeconds;
}

class PlayerFramesTest : public PlayerEngineFixture
{
protected:
    static constexpr double kFrame60Hz = 1.0 / 60.0;

    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        gVirtualSeconds = 1000.0;
        SetTimeManagerClockSource(&ReadVirtualSeconds);
        RegisterClassCallbacks(FrameBehaviour::kClassID, &FrameBehaviour::RegisterClass,
                               &FrameBehaviour::InitializeClass, nullptr, nullptr);
    }

    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
    }

    // One display refresh: the clock moves on, then the platform runs a frame unless paused.
    void Refresh(double seconds = kFrame60Hz)
    {
        gVirtualSeconds += seconds;
        if (GetPlayerPause() != kPlayerPaused)
            PlayerLoop();
    }

    // The engine with graphics on the game's data, the first scene loaded and one test behaviour.
    FrameBehaviour* StartWithBehaviour()
    {
        EXPECT_TRUE(StartEngine(Folders().game));
        SetGfxDevice(&m_Device);
        EXPECT_TRUE(PlayerInitEngineGraphics());
        LoadFirstScene();
        GameObject* ship = CreateGameObjectWithComponents("Ship", "Transform", nullptr);
        EXPECT_NE(ship, nullptr);
        core::string error;
        Component* behaviour = AddComponentWithRequirements(ship, FrameBehaviour::kClassID, nullptr, &error);
        EXPECT_NE(behaviour, nullptr) << error.c_str();
        return static_cast<FrameBehaviour*>(behaviour);
    }

    RecordingGfxDevice m_Device;
};

namespace
{
// Sockets this process holds, by its descriptors' links.
int CountOpenSockets()
{
    int sockets = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        std::error_code linkError;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        sockets += target.rfind("socket:", 0) == 0 ? 1 : 0;
    }
    return sockets;
}
} // namespace

TEST_F(PlayerFramesTest, TheGameHoldsBothNetworkManagersAndOpensNoSocket)
{
    const int socketsBefore = CountOpenSockets();
    ASSERT_NE(StartWithBehaviour(), nullptr);
    for (int frame = 0; frame < 120; ++frame)
        Refresh();
    NetworkManager* network = GetNetworkManagerPtr();
    MasterServerInterface* master = GetMasterServerInterfacePtr();
    ASSERT_NE(network, nullptr);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(network->GetPeerType(), kDisconnected);
    EXPECT_FALSE(network->GetPeer().IsActive());
    EXPECT_FALSE(master->GetQueryPeer().IsActive());
    EXPECT_EQ(CountOpenSockets(), socketsBefore);
    ShutDown();
}

TEST_F(PlayerFramesTest, ThreeHundredFramesPauseResumeAndCleanShutdown)
{
    FrameBehaviour* behaviour = StartWithBehaviour();
    ASSERT_NE(behaviour, nullptr);
    // Content built by a version that receives the focus messages.
    GetBuildSettings()->m_Version = "5.0.0f1";

    for (int frame = 0; frame < 300; ++frame)
        Refresh();
    EXPECT_EQ(behaviour->updates, 300);
    EXPECT_EQ(behaviour->lateUpdates, 300);
    // The game steps at 60 Hz (the data's fixed timestep of 0.016666668 s). The first frame after the
    // load only counts, the second advances a nominal 0.02 s and the other 298 follow the clock:
    // 0.02 + 298 / 60 = 4.9867 s, so fixed steps at 0, 1/60, ..., 299/60.
    EXPECT_EQ(behaviour->fixedUpdates, 300);
    EXPECT_EQ(m_Device.CountCalls("PresentFrame"), 300);
    TimeManager& time = GetTimeManager();
    EXPECT_EQ(time.GetFrameCount(), 300);

    // Resigning active: the focus goes, then the pause; the platform runs no frames meanwhile.
    const double timeBefore = time.GetCurTime();
    SendApplicationFocusToScripts(false);
    SetPlayerPause(kPlayerPaused);
    for (int refresh = 0; refresh < 120; ++refresh)
        Refresh(0.5);
    EXPECT_EQ(behaviour->updates, 300);
    EXPECT_EQ(time.GetCurTime(), timeBefore);

    // Becoming active: the resume, then the focus; the first frame after it is a nominal one.
    SetPlayerPause(kPlayerRunning);
    SendApplicationFocusToScripts(true);
    EXPECT_EQ(behaviour->focus, "FT");
    Refresh();
    EXPECT_EQ(behaviour->updates, 301);
    EXPECT_LT(time.GetCurTime() - timeBefore, 0.1);

    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
    EXPECT_FALSE(IsBatchDeleteThreadRunning());
    EXPECT_GE(m_Device.CountCalls("FinishRendering"), 1);
}

TEST_F(PlayerFramesTest, FramesAgeTheTemporaryRenderTexturesAndGraphicsStartMakesTheBuiltinTextures)
{
    EXPECT_EQ(GetTempBufferPool(), nullptr);
    ASSERT_NE(StartWithBehaviour(), nullptr);
    TempBufferPool* pool = GetTempBufferPool();
    ASSERT_NE(pool, nullptr);
    Texture2D* white = GetBuiltinWhiteTexture();
    ASSERT_NE(white, nullptr);
    int32_t whiteProperty = -1;
    ASSERT_TRUE(FindBuiltinTexEnvParam("white", &whiteProperty));
    EXPECT_EQ(white->GetTextureID(), GetBuiltinShaderParamValues().GetTexEnv(whiteProperty)->GetTextureID());

    Refresh();
    RenderTexture* buffer = pool->GetTempBuffer(64, 64, 0, 0, 0, 1, 1);
    ASSERT_NE(buffer, nullptr);
    const int32_t id = buffer->GetInstanceID();
    pool->ReleaseTempBuffer(buffer);
    for (int frame = 0; frame < 15; ++frame)
        Refresh();
    EXPECT_EQ(Object::IDToPointer(id), buffer);
    Refresh();
    EXPECT_EQ(Object::IDToPointer(id), nullptr);

    // one in use at shutdown goes with the engine, and the pool with it
    ASSERT_NE(pool->GetTempBuffer(32, 32, 0, 0, 0, 1, 1), nullptr);
    ShutDown();
    EXPECT_EQ(GetTempBufferPool(), nullptr);
    EXPECT_EQ(LiveObjectCount(), 0);
    EXPECT_EQ(GetBuiltinWhiteTexture(), nullptr);
}

TEST_F(PlayerFramesTest, QuitMessageReachesTheGameOnlyWithPlayerSettings)
{
    FrameBehaviour* behaviour = StartWithBehaviour();
    ASSERT_NE(behaviour, nullptr);
    PlayerRequestQuit();
    EXPECT_EQ(behaviour->quits, 1);

    DeleteObject(GetPlayerSettingsPtr());
    PlayerRequestQuit();
    EXPECT_EQ(behaviour->quits, 1);
    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
}
} // namespace

TEST_F(PlayerFramesTest, SceneUnloadKeepsPersistentAndMarkedGameObjects)
{
    ASSERT_NE(StartWithBehaviour(), nullptr);
    GameObject* root = CreateGameObjectWithComponents("Root", "Transform", nullptr);
    GameObject* marked = CreateGameObjectWithComponents("Marked", "Transform", nullptr);
    GameObject* alsoMarked = CreateGameObjectWithComponents("AlsoMarked", "Transform", nullptr);
    GameObject* persistent = CreateGameObjectWithComponents("Persistent", "Transform", nullptr);
    ASSERT_TRUE(root != nullptr && marked != nullptr && alsoMarked != nullptr && persistent != nullptr);
    marked->SetHideFlags(kHideFlagsMarkedBySceneLoad);
    // The mark is one bit of the hide flags; other bits beside it do not hide it.
    alsoMarked->SetHideFlags(kHideFlagsMarkedBySceneLoad | 1);
    persistent->SetIsPersistent(true);
    const int32_t rootID = root->GetInstanceID();
    const int32_t markedID = marked->GetInstanceID();
    const int32_t alsoMarkedID = alsoMarked->GetInstanceID();
    const int32_t persistentID = persistent->GetInstanceID();

    // No LevelGameManager is needed for the scene's objects to go.
    UnloadCurrentScene();
    EXPECT_EQ(Object::IDToPointer(rootID), nullptr);
    EXPECT_EQ(Object::IDToPointer(markedID), marked);
    EXPECT_EQ(Object::IDToPointer(alsoMarkedID), alsoMarked);
    EXPECT_EQ(Object::IDToPointer(persistentID), persistent);
    EXPECT_NE(GetPlayerSettingsPtr(), nullptr);

    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
}
