#pragma once
// The engine in-process on the recording device over a first scene and a second one ("level1") that
// the test data builder writes from scene text, for tests of what loading the second on top of the
// first does through the scene loader.
#include <fstream>
#include <string>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace PlayerTests
{
class PlayerTwoSceneTest : public PlayerEngineFixture
{
protected:
    // Builds the first scene's objects into the main data and, when given, the second's ("level1") and
    // a third's ("level2") into description files of their own.
    void Build(const TempFolder& temp, const std::string& first, const std::string& second = "",
               const std::string& third = "")
    {
        TestSceneRun::Scene scene;
        scene.objects = first;
        scene.editAssets = [second, third](const std::string& assets)
        {
            if (!second.empty())
                std::ofstream(assets + "/Data/level1.txt", std::ios::binary | std::ios::trunc)
                    << "file level1\n" + second;
            if (!third.empty())
                std::ofstream(assets + "/Data/level2.txt", std::ios::binary | std::ios::trunc)
                    << "file level2\n" + third;
            return true;
        };
        std::string failure;
        ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
    }

    // The engine on the recording device with the first scene loaded.
    void Start(const std::string& data)
    {
        QualitySettings::UserDefaultQuery() = nullptr;
        SetHostScreenSize(64, 64);
        ASSERT_TRUE(StartEngine(data));
        SetGfxDevice(&m_Device);
        ASSERT_TRUE(PlayerInitEngineGraphics());
        LoadFirstScene();
        ASSERT_NE(GetLightmapSettingsPtr(), nullptr);
    }

    void TearDown() override
    {
        if (m_EngineStarted)
            ShutDown();
        SetGfxDevice(nullptr);
        SetHostScreenSize(1280, 720);
        PlayerEngineFixture::TearDown();
    }

    static BaseRenderer* FindRenderer(const std::string& name)
    {
        dynamic_array<Object*> renderers(kMemTempAlloc);
        FindObjectsOfType(ClassID::MeshRenderer, renderers, true);
        for (Object* object : renderers)
        {
            Renderer* renderer = static_cast<Renderer*>(object);
            if (renderer->GetGameObject() != nullptr && name == renderer->GetGameObject()->GetName())
                return renderer;
        }
        return nullptr;
    }

    RecordingGfxDevice m_Device;
};
} // namespace PlayerTests
