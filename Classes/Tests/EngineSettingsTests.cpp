// What the layer reads from and tells the engine's managers: the quality level's anti-aliasing and
// the cameras' aspect after a screen size change.
#include <gtest/gtest.h>

#include "Classes/PlatformLayer.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"

namespace
{
// Checks two exchanges between the platform layer and the engine: the anti-aliasing level read
// through the quality settings manager, and the camera aspect after the screen size is set. The
// fixture puts a one-slot manager context in place of the engine's, so a test decides whether
// quality settings exist by leaving this pointer null or storing an object in it. Slot and screen
// state are cleared both before and after a test, so neither test depends on the other having run.
GameManager* gQualitySlot = nullptr;

// A manager context of one slot, the quality settings'.
const ManagerContextAccess kQualityOnly{[](int32_t index) -> GameManager*
                                        { return index == kManagerQualitySettings ? gQualitySlot : nullptr; },
                                        [](int32_t index, GameManager* manager)
                                        {
                                            if (index == kManagerQualitySettings)
                                                gQualitySlot = manager;
                                        }};

class EngineSettingsTest : public CameraTests::CameraFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        CameraFixture::RegisterExtraClassCallbacks();
        // The manager base classes are registered before QualitySettings, which is itself stored
        // as a GameManager in the slot.
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        QualitySettings::RegisterClassCallbacks();
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        QualitySettings::UserDefaultQuery() = nullptr;
        ResetScreenState();
        gQualitySlot = nullptr;
        // Installed after the base SetUp, so the one-slot table is the context in force when the
        // test body starts.
        SetManagerContextAccess(&kQualityOnly);
    }
    void TearDown() override
    {
        ResetScreenState();
        // The base fixture is torn down while the one-slot context is still installed; the context
        // is removed after that.
        CameraFixture::TearDown();
        SetManagerContextAccess(nullptr);
        gQualitySlot = nullptr;
    }
};

TEST_F(EngineSettingsTest, AntiAliasingComesFromTheCurrentQualityLevel)
{
    // Without quality settings: the default, clamped to 0..4.
    ASSERT_EQ(GetQualitySettingsPtr(), nullptr);
    EXPECT_EQ(IOSPlayerGetQualityAntiAliasing(-1), 0);
    EXPECT_EQ(IOSPlayerGetQualityAntiAliasing(3), 3);
    EXPECT_EQ(IOSPlayerGetQualityAntiAliasing(8), 4);

    QualitySettings* quality = static_cast<QualitySettings*>(
        ProduceObject(QualitySettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_NE(quality, nullptr);
    quality->Reset();
    // The lookup goes through the context's getter, so this store alone makes the manager visible
    // to the layer.
    gQualitySlot = quality;
    ASSERT_EQ(GetQualitySettingsPtr(), quality);
    // The default current level ("Fantastic") asks for 2 samples, whatever the caller's default.
    ASSERT_EQ(quality->GetCurrent().antiAliasing, 2);
    // Neither 0 nor 4 equals the level's 2, so a result that merely echoed the caller's default
    // would fail here.
    EXPECT_EQ(IOSPlayerGetQualityAntiAliasing(0), 2);
    EXPECT_EQ(IOSPlayerGetQualityAntiAliasing(4), 2);
}

TEST_F(EngineSettingsTest, ANewScreenSizeRecomputesTheCamerasAspect)
{
    Camera* follows = MakeCamera("follows");
    Camera* fixed = MakeCamera("fixed");
    // An aspect set by hand must survive the resize: this camera stays at 3.0 while the other goes
    // from 64/48 to 100/50 = 2.0.
    fixed->SetAspect(3.0f);
    EXPECT_FLOAT_EQ(follows->GetAspect(), 64.0f / 48.0f);
    SetHostScreenSize(100, 50);
    SetCurrentScreenSize(100, 50);
    EXPECT_EQ(GetScreenState().currentWidth, 100);
    EXPECT_EQ(GetScreenState().currentHeight, 50);
    EXPECT_FLOAT_EQ(follows->GetAspect(), 2.0f);
    EXPECT_FLOAT_EQ(fixed->GetAspect(), 3.0f);
}
} // namespace
