// The lit plane of the picture runs, built once by the test data builder: the test player draws the
// folder, and the same folder then runs in-process on the recording device, whose draws are told apart
// by their blend state: the base pass replaces, each additive pass adds (One One).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

using PlayerTests::PlayerEngineFixture;

namespace
{
double gLitSeconds = 0.0;
double ReadLitSeconds()
{
    return gLitSeconds;
}

float Mean(const Picture& picture, int x, int y, int channel)
{
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += picture.At(x + dx, y + dy)[channel];
    return sum / (9.0f * 255.0f);
}

bool IsAdditive(const GfxBlendState& blend)
{
    return blend.srcColor == 1 && blend.dstColor == 1;
}

class PlayerLitSceneTest : public PlayerEngineFixture
{
protected:
    struct Counts
    {
        int base = 0;
        int additive = 0;
        int deviceDraws = 0;
    };

    // The scene built into <temp>/Data with the pixel light count, and the test player's last capture.
    void BuildAndPlay(const TempFolder& temp, int pixelLightCount, Picture& picture)
    {
        TestSceneRun::Scene scene;
        scene.objects = LightTestScenes::TwoPointLightPlane();
        scene.editAssets = [pixelLightCount](const std::string& assets)
        { return LightTestScenes::EditAssets(assets, pixelLightCount); };
        std::string failure;
        ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
        const std::string captures = temp.Join("captures");
        const TestSceneRun::Run run =
            TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64", "-capture", captures});
        ASSERT_EQ(run.status, 0) << TestSceneRun::Output(run);
        ASSERT_TRUE(ReadPNG(TestSceneRun::CapturePath(captures, 3), picture));
        ASSERT_EQ(picture.width, 64);
    }

    // Three frames of the folder in-process; the draws of the last one.
    Counts CountDraws(const std::string& data)
    {
        Counts counts;
        gLitSeconds = 100.0;
        SetTimeManagerClockSource(&ReadLitSeconds);
        QualitySettings::UserDefaultQuery() = nullptr;
        SetHostScreenSize(64, 64);
        EXPECT_TRUE(StartEngine(data));
        RecordingGfxDevice device;
        device.SetFrameStatsResetTiming(0);
        SetGfxDevice(&device);
        if (m_EngineStarted && PlayerInitEngineGraphics())
        {
            LoadFirstScene();
            for (int frame = 0; frame < 3; ++frame)
            {
                device.ClearDraws();
                gLitSeconds += 1.0 / 60.0;
                PlayerLoop();
            }
            for (const RecordedDraw& draw : device.Draws())
                ++(IsAdditive(draw.blend) ? counts.additive : counts.base);
            counts.deviceDraws = device.GetFrameStats().GetDrawStats().calls;
        }
        else
            ADD_FAILURE() << "the engine did not start on " << data;
        if (m_EngineStarted)
            ShutDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
        SetHostScreenSize(1280, 720);
        return counts;
    }
};
} // namespace

TEST_F(PlayerLitSceneTest, TheRedAndBluePlaneCountsOneBaseAndTwoAdditiveDrawsOnItsBuiltData)
{
    struct Case
    {
        int pixelLightCount;
        int additive;
    };
    for (const Case c : {Case{2, 2}, Case{0, 0}})
    {
        SCOPED_TRACE("pixel light count " + std::to_string(c.pixelLightCount));
        TempFolder temp;
        Picture picture;
        BuildAndPlay(temp, c.pixelLightCount, picture);
        if (HasFatalFailure())
            return;
        // The picture of this folder is the lit one: the left half redder, the right half bluer.
        EXPECT_GT(Mean(picture, 16, 32, 0), Mean(picture, 48, 32, 0) + 0.1f);
        EXPECT_GT(Mean(picture, 48, 32, 2), Mean(picture, 16, 32, 2) + 0.1f);
        if (c.pixelLightCount == 2)
        {
            EXPECT_GE(Mean(picture, 16, 32, 0) - std::max(Mean(picture, 16, 32, 1), Mean(picture, 16, 32, 2)),
                      0.3f);
        }

        const Counts counts = CountDraws(temp.Join("Data"));
        EXPECT_EQ(counts.base, 1);
        EXPECT_EQ(counts.additive, c.additive);
        EXPECT_EQ(counts.deviceDraws, 1 + c.additive);
    }
}
