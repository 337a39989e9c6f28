// A described HDR camera on a started player: the HDR choice against the build settings, the
// device's formats, the quality level's anti-aliasing and the rendering path, and what grab passes
// read of the current camera.
#include <string>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraGrabPass.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Shaders/Assets/GrabPass.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/RecordingGfxDevice.h"

using PlayerTests::BuildVariantDataFolder;
using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;
using PlayerTests::ReadText;

namespace
{
// The camera is objects 20 to 22, tied together by references in both directions. In m_Component,
// first is the component's class number (4 Transform, 20 Camera), so the second 20 is not a
// reference to the GameObject.
const char* const kHDRCameraObjects = R"(
object GameObject 20
m_Name = "HDR Camera"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &21
m_Component[1].first = 20
m_Component[1].second = &22

object Transform 21
m_GameObject = &20

object Camera 22
m_GameObject = &20
m_HDR = true
m_RenderingPath = 1
m_NormalizedViewPortRect.width = 0.5
)";

const std::string& HDRCameraDataFolder()
{
    // The static is built on the first call and kept for the process, so later calls return the
    // same path without building again. The camera's text is appended to the shared main data.
    static const std::string folder = BuildVariantDataFolder(
        Folders().root, "HDRCameraAssets", "HDRCameraApp",
        ReadText(std::string(BuildPaths::kSourceDir) + "/Assets/Data/mainData.txt") + kHDRCameraObjects);
    return folder;
}

class PlayerCameraHDRTest : public PlayerEngineFixture
{
protected:
    void SetUp() override
    {
        PlayerEngineFixture::SetUp();
        // Called for its side effect: the folder is built here, so the call in the test body just
        // reads the path.
        HDRCameraDataFolder();
        QualitySettings::UserDefaultQuery() = nullptr;
        // The test overwrites the global caps in place, so the whole struct is copied before the
        // body runs.
        m_SavedCaps = GetGraphicsCaps();
    }
    void TearDown() override
    {
        // The engine goes down first, while m_Device is still installed. The global pointer is
        // cleared next, because the device is a member and dies with the fixture.
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
    }
    RecordingGfxDevice m_Device;
    GraphicsCaps m_SavedCaps;
};
} // namespace

TEST_F(PlayerCameraHDRTest, HDRNeedsRenderTexturesTheHDRFormatAndNoForwardMultisampling)
{
    ASSERT_TRUE(StartEngine(HDRCameraDataFolder()));
    // The recording device has to be installed before the graphics start-up below.
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    CameraManager& cameras = GetCameraManager();
    // The list holds object IDs, not pointers. Exactly one entry also makes the index 0 below
    // valid.
    ASSERT_EQ(cameras.GetOnscreenCameras().size(), 1u);
    Camera* camera = dynamic_pptr_cast<Camera>(Object::IDToPointer(cameras.GetOnscreenCameras()[0]));
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->GetHDR());
    BuildSettings* build = GetBuildSettingsPtr();
    ASSERT_NE(build, nullptr);
    QualitySettings* quality = GetQualitySettingsPtr();
    ASSERT_NE(quality, nullptr);
    // GetCurrent gives a const reference; the cast lets each case edit the live level that
    // ResolveHDR is judged against.
    QualitySetting& level = const_cast<QualitySetting&>(quality->GetCurrent());

    const int32_t hdrFormat = m_Device.GetDefaultLinearRenderTextureFormat();
    struct Case
    {
        bool hasRenderTexture, renderTextures, formatSupported;
        int32_t antiAliasing, path;
        bool expected;
    };
    // The first row meets every condition, and the next three each switch off one of them. The
    // last row pairs with the one before it: path 0 gives HDR at antiAliasing 0 and loses it at 4,
    // so the path alone does not rule it out.
    const Case cases[] = {
        {true, true, true, 0, 1, true},
        {false, true, true, 0, 1, false},
        {true, false, true, 0, 1, false},
        {true, true, false, 0, 1, false},
        // Multisampling rules HDR out in forward and vertex-lit rendering.
        {true, true, true, 4, 1, false},
        {true, true, true, 4, 0, false},
        {true, true, true, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        build->hasRenderTexture = c.hasRenderTexture;
        GetGraphicsCaps().hasRenderTextures = c.renderTextures;
        GetGraphicsCaps().renderTextureFormatSupported[hdrFormat] = c.formatSupported;
        level.antiAliasing = c.antiAliasing;
        camera->SetRenderingPath(c.path);
        EXPECT_EQ(camera->ResolveHDR(), c.expected)
            << c.hasRenderTexture << c.renderTextures << c.formatSupported << " " << c.antiAliasing << " " << c.path;
    }
    // A camera that does not ask for HDR never gets it.
    camera->SetRenderingPath(1);
    // The conditions return to the first row's values, so the true result here is the control for
    // the false one after Reset.
    level.antiAliasing = 0;
    build->hasRenderTexture = true;
    GetGraphicsCaps().hasRenderTextures = true;
    GetGraphicsCaps().renderTextureFormatSupported[hdrFormat] = true;
    EXPECT_TRUE(camera->ResolveHDR());
    camera->Reset();
    EXPECT_FALSE(camera->ResolveHDR());

    // Grab passes see the current camera through the hook the camera manager installed, and the
    // cameras' frame gives their textures back.
    ShaderDesc::GrabPassCamera info;
    // With no current camera the hook reports false, so info holds nothing to read yet.
    cameras.SetCurrentCamera(nullptr);
    EXPECT_FALSE(CurrentCameraForGrabPass(&info));
    GetGraphicsCaps().maxRenderTextureSize = 2048;
    GetGraphicsCaps().npotRenderTextureSupport = 2;
    for (bool& supported : GetGraphicsCaps().renderTextureFormatSupported)
        supported = true;
    cameras.SetCurrentCamera(camera);
    // Set again because Reset ran after the scene's own viewport was loaded.
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 0.5f, 1.0f));
    ASSERT_TRUE(CurrentCameraForGrabPass(&info));
    const Rectf pixels = camera->GetPixelRect();
    // Adding 0.5 before the cast rounds to the nearest pixel: 100.6 becomes 101, where a bare cast
    // gives 100.
    EXPECT_EQ(info.targetRect.width, (int32_t)(pixels.width + 0.5f));
    EXPECT_FALSE(info.hdr);
    // The same key, -1, finds the texture again below. It is sized to the camera's viewport, not
    // the window.
    ShaderDesc::ApplyGrabPass(-1);
    RenderTexture* grab = ShaderDesc::FindGrabTexture(-1);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->GetWidth(), (int32_t)(pixels.width + 0.5f));
    EXPECT_EQ(grab->GetHeight(), (int32_t)(pixels.height + 0.5f));
    EXPECT_EQ(m_Device.CountCallsNamed("CopyScreenIntoTexture"), 1);
    // One whole frame releases the grab texture, so grab must not be used after this call.
    PlayerLoop();
    EXPECT_EQ(ShaderDesc::GetGrabTextureCount(), 0);
}
