// The calls the engine makes into the managed engine library, on a started player.
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Transform/RectTransform.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;

namespace
{
int32_t gReapplyCalls = 0;

// Stands in for the managed RectTransform's static event raiser.
struct ManagedRectTransform : zeptoc::Object
{
    static void SendReapplyDrivenProperties(zeptoc::Ref<zeptoc::Object>) { ++gReapplyCalls; }
};

class PlayerManagedHooksTest : public PlayerEngineFixture
{
protected:
    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    RecordingGfxDevice m_Device;
};

TEST_F(PlayerManagedHooksTest, RectTransformChangesCallTheManagedReapply)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    // The engine library is there before the scripting manager opens it with the graphics.
    zeptoc::Image* engine = zeptoc::FindImage("VexelEngine.dll");
    if (engine == nullptr)
        engine = zeptoc::CreateImage("VexelEngine.dll");
    zeptoc::ClassBuilder<ManagedRectTransform>(engine, "VexelEngine", "RectTransform")
        .Method<&ManagedRectTransform::SendReapplyDrivenProperties>("SendReapplyDrivenProperties");
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    gReapplyCalls = 0;

    // Made from code, it wakes; destroyed, it is deactivated: both re-apply driven properties.
    GameObject* panel = CreateGameObjectWithComponents("Panel", "RectTransform", nullptr);
    ASSERT_NE(panel, nullptr);
    const int32_t afterCreation = gReapplyCalls;
    EXPECT_GE(afterCreation, 1);
    DestroyObjectChecked(panel, false);
    EXPECT_GT(gReapplyCalls, afterCreation);

    ShutDown();
}
} // namespace
