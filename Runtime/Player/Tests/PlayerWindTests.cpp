// Wind zones built by the test data builder, in-process: the winds the manager advances each frame
// follow the directional zone, spherical zones reach only the local winds inside them, and two runs
// give the same shader blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Runtime/Lighting/TreeWind.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

using PlayerTests::PlayerEngineFixture;

namespace
{
// Steps a scene with two wind zones through the in-process player for 120 frames and checks the
// shader blocks the wind manager leaves behind. Run does the driving: it starts the engine on a
// built data folder, adds one global and two local winds, advances a hand-moved clock and copies
// the blocks out before shutting the engine down. The tests build the data first and assert only
// on the copies, so a second run can start a new engine on the same folder. The clock lives in
// this global because the time manager is given a plain function to read it with.
double gWindSeconds = 0.0;
double ReadWindSeconds()
{
    return gWindSeconds;
}

// Holds copies, not pointers: the winds themselves are gone by the time a test compares them.
struct WindBlocks
{
    Vector4f global[SpeedTreeWind::kBlockVectors];
    Vector4f inside[SpeedTreeWind::kBlockVectors];
    Vector4f outside[SpeedTreeWind::kBlockVectors];
    int32_t zones = 0;
};

// A directional zone blowing along +x at 0.5 and a spherical zone of radius 5 at (10, 0, 0).
std::string WindScene()
{
    // The breeze's rotation is a quarter turn about y, with sine and cosine of 45 degrees in y and
    // w, and it takes the +z axis to +x. The gust's sphere covers x from 5 to 15 on the axis, so a
    // box centred at x = 10 lies in it and one centred at x = -10 is 20 units from its centre.
    return SkyTestScenes::FlareCamera(false) +
           SceneText::Object(
               100, "Breeze",
               {SceneText::Transform(101, "m_LocalRotation.y = 0.70710678\nm_LocalRotation.w = 0.70710678\n"),
                {182, "WindZone", 102, "m_Mode = 0\nm_WindMain = 0.5\n"}}) +
           SceneText::Object(110, "Gust",
                             {SceneText::Transform(111, "m_LocalPosition.x = 10\n"),
                              {182, "WindZone", 112, "m_Mode = 1\nm_Radius = 5\nm_WindMain = 1\n"}});
}

class PlayerWindTest : public PlayerEngineFixture
{
protected:
    bool Run(const std::string& data, WindBlocks& out)
    {
        // Both runs must begin at the same clock value, since their blocks are compared byte for
        // byte.
        gWindSeconds = 100.0;
        SetTimeManagerClockSource(&ReadWindSeconds);
        QualitySettings::UserDefaultQuery() = nullptr;
        SetHostScreenSize(64, 64);
        bool ran = false;
        EXPECT_TRUE(StartEngine(data));
        RecordingGfxDevice device;
        SetGfxDevice(&device);
        // EXPECT_TRUE does not leave the function, so a failed start is tested again here and the
        // restoring steps at the end still run.
        if (m_EngineStarted && PlayerInitEngineGraphics())
        {
            LoadFirstScene();
            out.zones = CountWindZones();
            SpeedTreeWindManager* manager = GetSpeedTreeWindManager();
            if (manager != nullptr)
            {
                SpeedTreeWind global;
                global.strengthResponse = 0.5f;
                global.directionResponse = 0.5f;
                global.P[316] = 1.0f;
                // Fills the first hundred parameters with a repeating ramp from 0.0 to 0.9, so
                // that index 37 gets 0.7; the values are the same in each run.
                for (int i = 0; i < 100; ++i)
                    global.P[i] = (float)(i % 10) * 0.1f;
                manager->RegisterWind(&global, true);
                SpeedTreeLocalWind* inside =
                    manager->AddLocalWind(AABB(Vector3f(10.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)));
                SpeedTreeLocalWind* outside =
                    manager->AddLocalWind(AABB(Vector3f(-10.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 1.0f)));
                // Both local winds start as copies of the global one, so a difference between the
                // blocks can come only from the zones that reach them.
                for (SpeedTreeLocalWind* local : {inside, outside})
                {
                    local->wind = global;
                }
                for (int frame = 0; frame < 120; ++frame)
                {
                    manager->MarkUsed(&global);
                    manager->MarkUsed(&inside->wind);
                    manager->MarkUsed(&outside->wind);
                    // The clock moves before the loop step. 120 steps of a sixtieth take it from
                    // 100 to 102 seconds.
                    gWindSeconds += 1.0 / 60.0;
                    PlayerLoop();
                }
                std::memcpy(out.global, global.block, sizeof(out.global));
                std::memcpy(out.inside, inside->wind.block, sizeof(out.inside));
                std::memcpy(out.outside, outside->wind.block, sizeof(out.outside));
                // The global wind is a local of this block and has to leave the manager before the
                // block ends. The local winds are not touched after their removal, which is why
                // the blocks are copied first.
                manager->UnregisterWind(&global);
                manager->RemoveLocalWind(inside);
                manager->RemoveLocalWind(outside);
                ran = true;
            }
        }
        // The engine shuts down while the recording device is still installed; the device is a
        // local and is detached before it goes out of scope.
        if (m_EngineStarted)
            ShutDown();
        SetGfxDevice(nullptr);
        SetTimeManagerClockSource(nullptr);
        SetHostScreenSize(1280, 720);
        return ran;
    }
};
} // namespace

TEST_F(PlayerWindTest, WindsFollowTheBuiltZonesAndSphericalZonesReachOnlyLocalWindsInside)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = WindScene();
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
    WindBlocks first, second;
    ASSERT_TRUE(Run(temp.Join("Data"), first));
    EXPECT_EQ(first.zones, 2);
    // The global wind: along +x at 0.5 after two seconds.
    EXPECT_NEAR(first.global[0].x, 1.0f, 1e-4f);
    EXPECT_NEAR(first.global[0].w, 0.5f, 1e-4f);
    // Outside the sphere the local wind is the global one.
    EXPECT_EQ(std::memcmp(first.outside, first.global, sizeof(first.global)), 0);
    // Inside, the sphere pushes up from its centre to the bounds' top: (0.5, 1, 0), strength 1 at most.
    EXPECT_NEAR(first.inside[0].x, 0.4472136f, 1e-3f);
    // The sum (0.5, 1, 0) has length 1.118, and dividing by it gives 0.447 and 0.894. The strength
    // of 1.118 is held at 1.
    EXPECT_NEAR(first.inside[0].y, 0.8944272f, 1e-3f);
    EXPECT_NEAR(first.inside[0].w, 1.0f, 1e-4f);
    // The oscillators ran.
    EXPECT_GT(first.global[1].x, 0.0f);

    ASSERT_TRUE(Run(temp.Join("Data"), second));
    EXPECT_EQ(std::memcmp(first.global, second.global, sizeof(first.global)), 0);
    EXPECT_EQ(std::memcmp(first.inside, second.inside, sizeof(first.inside)), 0);
}

TEST_F(PlayerWindTest, ANonFiniteRadiusIsABuilderError)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    // The radius is text that parses as a float but is not a finite number; the build must refuse
    // it, and the message must name the scene's text file.
    scene.objects = SceneText::Object(
        120, "Bad", {SceneText::Transform(121), {182, "WindZone", 122, "m_Radius = nan\n"}});
    std::string failure;
    EXPECT_FALSE(TestSceneRun::Build(temp.Path(), scene, failure));
    EXPECT_NE(failure.find("mainData.txt:"), std::string::npos) << failure;
}
