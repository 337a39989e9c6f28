// Cameras, renderers and the rendering settings through the whole player: a data folder built from
// the game's descriptions plus a described camera, loaded, then frames that flush the pending
// renderers, cull and keep the visibility history.
#include <string>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/LODGroupManager.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using namespace PlayerTests;

namespace
{
// The described camera: depth -1, orthographic, ten units behind the origin.
const char* const kCameraObjects = R"(
object GameObject 20
m_Name = "Main Camera"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &21
m_Component[1].first = 20
m_Component[1].second = &22

object Transform 21
m_GameObject = &20
m_LocalPosition.z = -10

object Camera 22
m_GameObject = &20
m_Depth = -1
orthographic = true
orthographic size = 4
m_CullingMask.m_Bits = 0xFFFFFFFF
)";

const std::string& CameraDataFolder()
{
    static const std::string folder =
        BuildVariantDataFolder(Folders().root, "CameraAssets", "CameraApp",
                               ReadText(std::string(VEXEL_SOURCE_DIR) + "/Assets/Data/mainData.txt") + kCameraObjects);
    return folder;
}

double gSeconds = 0.0;
double ReadSeconds()
{
    return gSeconds;
}

class PlayerRenderingTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        // Built first: the data builder's own start-up and shutdown reset the class callbacks.
        CameraDataFolder();
        gSeconds = 500.0;
        SetTimeManagerClockSource(&ReadSeconds);
        // The machine's stored quality level stays out of the test.
        QualitySettings::UserDefaultQuery() = nullptr;
        RegisterClassCallbacks(RendererTests::TestBoxRenderer::kClassID,
                               &RendererTests::TestBoxRenderer::RegisterClass, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
    }
    RecordingGfxDevice m_Device;
};

TEST_F(PlayerRenderingTest, DescribedCameraAndSettingsLoadAndFramesCull)
{
    ASSERT_TRUE(StartEngine(CameraDataFolder()));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    {
        LogCapture log;
        LoadFirstScene();
        // The built-in spot cookie exists: no resource error.
        EXPECT_FALSE(log.Contains("could not be loaded")) << log.Text();
    }

    // Quality: the described level, picked and applied.
    QualitySettings* quality = GetQualitySettingsPtr();
    ASSERT_NE(quality, nullptr);
    ASSERT_EQ(quality->GetLevelCount(), 1);
    EXPECT_STREQ(quality->GetCurrent().name.c_str(), "Simple");
    EXPECT_EQ(quality->GetCurrent().pixelLightCount, 1);
    // Not described: the default of a new level.
    EXPECT_EQ(quality->GetCurrent().shadowDistance, 15.0f);
    EXPECT_FLOAT_EQ(GetLODGroupManager().GetLODBias(), 0.7f);

    // Render settings of the scene: the described ambient, the rest by default.
    RenderSettings* settings = GetRenderSettingsPtr();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->m_AmbientMode, 3);
    EXPECT_FLOAT_EQ(settings->m_AmbientSkyColor.b, 0.25f);
    EXPECT_EQ(settings->m_FogMode, 3);
    EXPECT_NE(settings->GetSpotCookieID(), 0);
    EXPECT_EQ(RenderSettings::GetCurrentFogMode(), 0);

    // The described camera is registered, with its stored values.
    CameraManager& cameras = GetCameraManager();
    ASSERT_EQ(cameras.GetOnscreenCameras().size(), 1u);
    Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(cameras.GetOnscreenCameras()[0]));
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->GetOrthographic());
    EXPECT_EQ(camera->GetOrthographicSize(), 4.0f);
    EXPECT_EQ(camera->GetDepth(), -1.0f);

    // A renderer in front of it and one far to the side: the frames flush, cull and remember.
    GameObject* seen = CreateGameObjectWithComponents("Seen", "Transform", "TestBoxRenderer", nullptr);
    GameObject* aside = CreateGameObjectWithComponents("Aside", "Transform", "TestBoxRenderer", nullptr);
    aside->GetTransform()->SetWorldPosition(Vector3f(500.0f, 0.0f, 0.0f));
    auto* seenRenderer = seen->QueryComponent<RendererTests::TestBoxRenderer>();
    auto* asideRenderer = aside->QueryComponent<RendererTests::TestBoxRenderer>();
    EXPECT_FALSE(seenRenderer->IsInScene());
    for (int frame = 0; frame < 3; ++frame)
    {
        gSeconds += 1.0 / 60.0;
        PlayerLoop();
    }
    EXPECT_TRUE(seenRenderer->IsInScene());
    EXPECT_TRUE(asideRenderer->IsInScene());
    EXPECT_TRUE(seenRenderer->IsVisibleInScene());
    EXPECT_FALSE(asideRenderer->IsVisibleInScene());

    // Moved out of view: invisible after the next frame's visibility step.
    seen->GetTransform()->SetWorldPosition(Vector3f(-500.0f, 0.0f, 0.0f));
    gSeconds += 1.0 / 60.0;
    PlayerLoop();
    gSeconds += 1.0 / 60.0;
    PlayerLoop();
    EXPECT_FALSE(seenRenderer->IsVisibleInScene());
    ShutDown();
    EXPECT_EQ(LiveObjectCount(), 0);
}
} // namespace
