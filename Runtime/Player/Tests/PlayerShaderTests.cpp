// The shader runtime on a started player with the game's data: the graphics start warms up the
// preloaded variants, every frame sets the time vectors, and a material without a usable shader
// draws with the built-in error shader and says so once.
#include <string>

#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using namespace PlayerTests;

namespace
{
class PlayerShaderTest : public PlayerEngineFixture
{
protected:
    void TearDown() override
    {
        PlayerEngineFixture::TearDown();
        SetGfxDevice(nullptr);
    }
    RecordingGfxDevice m_Device;
};
} // namespace

TEST_F(PlayerShaderTest, GraphicsStartFramesAndTheErrorShader)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();

    // The builder's graphics settings carry every built-in shader and one warmed-up collection.
    GraphicsSettings* settings = GetGraphicsSettings();
    ASSERT_NE(nullptr, settings);
    EXPECT_GE(settings->m_AlwaysIncludedShaders.size(), 7u);
    ASSERT_EQ(1u, settings->m_PreloadedShaders.size());
    ShaderVariantCollection* collection = settings->m_PreloadedShaders[0].Get();
    ASSERT_NE(nullptr, collection);
    EXPECT_TRUE(collection->IsWarmedUp());

    // Each frame writes the time since the scene loaded.
    PlayerLoop();
    int32_t time = -1;
    ASSERT_TRUE(FindBuiltinVectorParam("_Time", &time));
    EXPECT_FLOAT_EQ((float)GetTimeManager().GetTimeSinceLevelLoad(), GetBuiltinShaderParamValues().vectors[time].y);

    // The game's sprite shader is found by name and draws.
    Shader* sprite = GetScriptMapperPtr()->FindShader("Sprites/Default");
    ASSERT_NE(nullptr, sprite);
    Vexel::Material* sprites = Vexel::Material::CreateMaterial(sprite, 0);
    EXPECT_EQ(3000, sprites->GetRenderQueue());
    m_Device.ClearCalls();
    EXPECT_NE(nullptr, sprites->SetPass(0, GetGlobalShaderStatePtr(), sprite->GetActiveSubShaderIndex()));
    EXPECT_EQ(1, m_Device.CountCalls("SetShadersThreadable"));

    // Without a shader the error shader stands in, with one message however often it draws.
    ASSERT_NE(nullptr, GetErrorShader());
    Vexel::Material* orphan = CreateMaterialFromCode(4, kMemBaseObject);
    EXPECT_EQ(GetErrorShader(), orphan->GetShader());
    LogCapture log;
    m_Device.ClearCalls();
    const int32_t sub = GetErrorShader()->GetActiveSubShaderIndex();
    orphan->SetPass(0, GetGlobalShaderStatePtr(), sub);
    orphan->SetPass(0, GetGlobalShaderStatePtr(), sub);
    EXPECT_EQ(1u, CountOccurrences(log.Text(), "drawing with the error shader"));
    EXPECT_EQ(2, m_Device.CountCalls("SetShadersThreadable"));
}
