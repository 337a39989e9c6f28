// The flare scene of the picture runs, built by the test data builder and run in-process on the
// recording device: the flare's fade follows a box collider moved onto and off its line of sight.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/Flares.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

using PlayerTests::PlayerEngineFixture;

namespace
{
// Virtual clock in seconds. It is a global because the time manager reads it through a plain
// function pointer, which can carry no state.
double gFlareSeconds = 0.0;
double ReadFlareSeconds()
{
    return gFlareSeconds;
}

class PlayerFlareTest : public PlayerEngineFixture
{
protected:
    // The clock moves before the loop runs, so each frame sees 1/60 s more than the last, however
    // long it really takes.
    void Frame()
    {
        gFlareSeconds += 1.0 / 60.0;
        PlayerLoop();
    }

    // Returns the camera's first flare fade, or -1 when the camera or its fades are missing. As -1
    // is below both 0 and 1, the fade-in loops keep waiting on it, while the fade-out loop stops
    // at once and the exact check for 0 then fails.
    float Brightness()
    {
        Transform* transform = FindGameObjectByPath("Camera");
        GameObject* go = transform != nullptr ? transform->GetGameObject() : nullptr;
        const Camera* camera = go != nullptr ? go->QueryComponent<Camera>() : nullptr;
        const dynamic_array<float>* fades =
            camera != nullptr ? GetFlareManager().FindBrightness(camera->GetInstanceID()) : nullptr;
        return fades != nullptr && !fades->empty() ? (*fades)[0] : -1.0f;
    }
};
} // namespace

TEST_F(PlayerFlareTest, ABoxMovedInFrontFadesTheFlareOutInFortyFramesAndBackInTwenty)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    // The blocker starts far to the side; moved to (2, 0, 2.5) it sits on the line to the light.
    scene.objects =
        SkyTestScenes::FlareCamera(true) + SkyTestScenes::FlareLight() +
        SceneText::Object(90, "Blocker",
                          {SceneText::Transform(91, "m_LocalPosition.x = -20\n"),
                           {65, "BoxCollider", 92, "m_Size.x = 1\nm_Size.y = 1\nm_Size.z = 1\n"}});
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;

    gFlareSeconds = 100.0;
    // Set before the engine starts, so that its time runs on the virtual clock from the outset.
    SetTimeManagerClockSource(&ReadFlareSeconds);
    QualitySettings::UserDefaultQuery() = nullptr;
    SetHostScreenSize(64, 64);
    EXPECT_TRUE(StartEngine(temp.Join("Data")));
    RecordingGfxDevice device;
    // The device must be in place before PlayerInitEngineGraphics runs.
    SetGfxDevice(&device);
    if (m_EngineStarted && PlayerInitEngineGraphics())
    {
        LoadFirstScene();
        Transform* blocker = FindGameObjectByPath("Blocker");
        ASSERT_NE(blocker, nullptr);
        // Fully in: at 3 per second it takes 20 frames from 0.
        int frames = 0;
        // This first frame is not counted in frames, so only an upper bound is checked below.
        Frame();
        // The cap of 100 ends the loop if the fade never arrives; the brightness check then fails
        // instead of the test hanging.
        while (Brightness() < 1.0f && frames < 100)
        {
            Frame();
            ++frames;
        }
        EXPECT_EQ(Brightness(), 1.0f);
        EXPECT_LE(frames, 21);

        // Fading out takes twice as long as fading in: 40 frames at 1/60 s is 1.5 per second, or
        // 0.025 a frame. The bounds allow one frame either way.
        blocker->SetLocalPosition(Vector3f(2.0f, 0.0f, 2.5f));
        frames = 0;
        while (Brightness() > 0.0f && frames < 100)
        {
            Frame();
            ++frames;
        }
        EXPECT_EQ(Brightness(), 0.0f);
        EXPECT_GE(frames, 39);
        EXPECT_LE(frames, 41);

        // Back at the starting place, off the line of sight. The fade now starts from exactly 0,
        // so 3 / 60 = 0.05 a frame gives 20 frames, and a lower bound can be checked too.
        blocker->SetLocalPosition(Vector3f(-20.0f, 0.0f, 0.0f));
        frames = 0;
        while (Brightness() < 1.0f && frames < 100)
        {
            Frame();
            ++frames;
        }
        EXPECT_EQ(Brightness(), 1.0f);
        EXPECT_GE(frames, 19);
        EXPECT_LE(frames, 21);
    }
    else
        ADD_FAILURE() << "the engine did not start";
    // Also runs when only the graphics start failed. It comes before the device is cleared, and
    // the device is a local that must not stay set past this function.
    if (m_EngineStarted)
        ShutDown();
    SetGfxDevice(nullptr);
    // The clock source and screen size are process-wide, so they are put back for the tests that
    // follow.
    SetTimeManagerClockSource(nullptr);
    SetHostScreenSize(1280, 720);
}
