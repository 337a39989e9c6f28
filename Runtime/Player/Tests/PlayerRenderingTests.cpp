// Cameras, renderers and the rendering settings through the whole player: a data folder built from
// the game's descriptions plus a described camera, loaded, then frames that flush the pending
// renderers, cull and keep the visibility history.
#include <filesystem>
#include <png.h>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/LODGroupManager.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/ScreenCapture.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/RecordingGfxDevice.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PlayerRenderingTesting
{
using PlayerTests::BuildVariantDataFolder;
using PlayerTests::Folders;
using PlayerTests::LiveObjectCount;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;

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
    static const std::string folder = BuildVariantDataFolder(
        Folders().root, "CameraAssets", "CameraApp",
        ReadText(std::string(BuildPaths::kSourceDir) + "/Assets/Data/mainData.txt") + kCameraObjects);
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

namespace
{
// Each read-back is filled with (read number, x, y, 255), so tiles can be told apart; one read can be
// made to fail.
class TileReadingDevice : public RecordingGfxDevice
{
public:
    bool ReadScreenPixelsRGBA32(int32_t, int32_t, int32_t width, int32_t height, uint8_t* pixels) override
    {
        const int32_t read = m_Reads++;
        if (read == m_FailingRead)
            return false;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
            {
                uint8_t* p = pixels + (size_t(y) * width + x) * 4;
                p[0] = uint8_t(read);
                p[1] = uint8_t(x);
                p[2] = uint8_t(y);
                p[3] = 255;
            }
        return true;
    }
    int32_t m_Reads = 0;
    int32_t m_FailingRead = -1;
};

// Top row first, as stored; channels 3 or 4.
bool ReadStoredPNG(const std::string& path, int& width, int& height, int& channels, std::vector<uint8_t>& rgb)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    channels = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? 4 : 3;
    image.format = PNG_FORMAT_RGB;
    width = int(image.width);
    height = int(image.height);
    rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}
} // namespace

// A request no present took is not left for the next engine of the process.
TEST_F(PlayerRenderingTest, AScreenshotAskedForAndNotTakenEndsWithTheEngine)
{
    ASSERT_TRUE(StartEngine(CameraDataFolder()));
    TempFolder documents;
    SetDocumentsDirectoryOverride(documents.Path());
    CaptureScreenshot("late.png", 1);
    ASSERT_TRUE(IsScreenCapturePending());
    ShutDown();
    EXPECT_FALSE(IsScreenCapturePending());
    SetDocumentsDirectoryOverride("");
}

TEST_F(PlayerRenderingTest, ScreenshotsAreTakenAtPresentAndWrittenOffTheMainThread)
{
    ASSERT_TRUE(StartEngine(CameraDataFolder()));
    TileReadingDevice device;
    SetGfxDevice(&device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    int32_t screenWidth = 0, screenHeight = 0;
    GetHostScreenSize(screenWidth, screenHeight);
    SetHostScreenSize(6, 4);
    TempFolder documents;
    SetDocumentsDirectoryOverride(documents.Path());
    namespace fs = std::filesystem;

    // Names that would leave the Documents folder are refused at once.
    for (const char* name : {"../out.png", "/tmp/out.png", "shots/../../out.png", ".."})
    {
        LogCapture log;
        CaptureScreenshot(name, 0);
        EXPECT_TRUE(log.Contains("Failed to store screen shot")) << name;
        EXPECT_FALSE(IsScreenCapturePending()) << name;
    }
    // The factor is clamped; the second request of a frame replaces the first.
    CaptureScreenshot("first.png", 20);
    EXPECT_EQ(GetPendingScreenCaptureSuperSize(), 16);
    CaptureScreenshot("first.png", -3);
    EXPECT_EQ(GetPendingScreenCaptureSuperSize(), 0);
    CaptureScreenshot("shots/a.png", 2);
    EXPECT_EQ(std::string(GetPendingScreenCapturePath().c_str()), documents.Path() + "/shots/a.png");

    CameraManager& cameras = GetCameraManager();
    ASSERT_EQ(cameras.GetOnscreenCameras().size(), 1u);
    Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(cameras.GetOnscreenCameras()[0]));
    ASSERT_NE(camera, nullptr);
    // The projection of the new screen size.
    camera->ResetAspect();
    camera->ResetProjectionMatrix();
    const Matrix4x4f projection = camera->GetProjectionMatrix();
    const Rectf viewport = camera->GetNormalizedViewportRect();
    dynamic_array<Object*> textures(kMemTempAlloc);
    FindObjectsOfType(ClassID::Texture, textures, true);
    std::vector<float> biases;
    for (Object* texture : textures)
        biases.push_back(static_cast<Texture*>(texture)->GetSettings().m_MipBias);
    GLTextureSettings::SetAnisoLimits(1, 9);

    PerformPendingScreenCapture();
    EXPECT_FALSE(IsScreenCapturePending());
    WaitForScreenCaptureWriter();
    EXPECT_EQ(device.m_Reads, 4) << "one read per tile";
    EXPECT_FALSE(fs::exists(documents.Path() + "/first.png"));
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadStoredPNG(documents.Path() + "/shots/a.png", width, height, channels, rgb));
    EXPECT_EQ(width, 12);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(channels, 3) << "stored without alpha";
    // Result pixel (px k + tx, py k + ty), counted from the bottom, comes from tile (tx, ty) of read ty k + tx.
    int wrong = 0;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
        {
            const int y = height - 1 - row;
            const uint8_t* p = &rgb[(size_t(row) * width + x) * 3];
            wrong += p[0] != (y % 2) * 2 + x % 2 || p[1] != x / 2 || p[2] != y / 2;
        }
    EXPECT_EQ(wrong, 0);
    // Everything the tiles changed is back.
    EXPECT_EQ(memcmp(&camera->GetProjectionMatrix(), &projection, sizeof(projection)), 0);
    EXPECT_TRUE(camera->IsProjectionImplicit());
    EXPECT_EQ(camera->GetNormalizedViewportRect(), viewport);
    for (size_t i = 0; i < textures.size(); ++i)
        EXPECT_EQ(static_cast<Texture*>(textures[i])->GetSettings().m_MipBias, biases[i]);
    int32_t minAniso = 0, maxAniso = 0;
    GLTextureSettings::GetAnisoLimits(minAniso, maxAniso);
    EXPECT_EQ(minAniso, 1);
    EXPECT_EQ(maxAniso, 9);

    // A read-back that fails, plain or in a tile, stores nothing.
    for (const int32_t superSize : {1, 3})
    {
        device.m_FailingRead = device.m_Reads + (superSize > 1 ? 4 : 0);
        LogCapture log;
        CaptureScreenshot("failed.png", superSize);
        PerformPendingScreenCapture();
        WaitForScreenCaptureWriter();
        EXPECT_TRUE(log.Contains("Failed to capture screen shot")) << superSize;
        EXPECT_FALSE(IsScreenCapturePending());
        EXPECT_FALSE(fs::exists(documents.Path() + "/failed.png")) << superSize;
    }
    // Nothing pending: nothing read.
    const int32_t reads = device.m_Reads;
    PerformPendingScreenCapture();
    EXPECT_EQ(device.m_Reads, reads);
    SetDocumentsDirectoryOverride("");
    SetHostScreenSize(screenWidth, screenHeight);
}
} // namespace PlayerRenderingTesting
