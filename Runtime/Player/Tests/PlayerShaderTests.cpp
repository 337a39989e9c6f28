// The shader runtime on a started player with the game's data: the graphics start warms up the
// preloaded variants, every frame sets the time vectors, and a material without a usable shader
// draws with the built-in error shader and says so once.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using PlayerTests::Folders;
using PlayerTests::PlayerEngineFixture;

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

// The built-in resource file is one file whether a scene's reference or the resource manager's lookup
// reaches it: one object per built-in shader, and the error shader found by name is the error shader.
TEST_F(PlayerShaderTest, BuiltinShadersLoadOnce)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    ASSERT_NE(nullptr, GetErrorShader());
    ASSERT_NE(nullptr, GetClearShader());
    GraphicsSettings* settings = GetGraphicsSettings();
    ASSERT_NE(nullptr, settings);
    for (const PPtr<Shader>& included : settings->m_AlwaysIncludedShaders)
        ASSERT_NE(nullptr, included.Get());

    dynamic_array<Object*> shaders(kMemTempAlloc);
    FindObjectsOfType(ClassID::Shader, shaders, false);
    std::map<std::string, std::vector<Shader*>> byName;
    for (Object* object : shaders)
        byName[static_cast<Shader*>(object)->GetName()].push_back(static_cast<Shader*>(object));
    for (const auto& [name, objects] : byName)
        EXPECT_EQ(1u, objects.size()) << name;
    ASSERT_EQ(1u, byName["Hidden/InternalErrorShader"].size());
    Shader* errorByName = byName["Hidden/InternalErrorShader"][0];
    EXPECT_EQ(GetErrorShader(), errorByName);
    EXPECT_FALSE(errorByName->IsSupported());
    ASSERT_EQ(1u, byName["Hidden/Internal-Clear"].size());
    EXPECT_EQ(GetClearShader(), byName["Hidden/Internal-Clear"][0]);
}

// A device that recreates its resources (a lost context) gets new programs for every shader: the
// start-up installs the shaders' re-creation, and materials draw with the new passes.
TEST_F(PlayerShaderTest, ADeviceRecreationBuildsTheShadersAgain)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    LoadFirstScene();
    Shader* sprite = GetScriptMapperPtr()->FindShader("Sprites/Default");
    ASSERT_NE(nullptr, sprite);
    Vexel::Material* material = Vexel::Material::CreateMaterial(sprite, 0);
    ASSERT_NE(nullptr, material->SetPass(0, GetGlobalShaderStatePtr(), sprite->GetActiveSubShaderIndex()));
    const ShaderDesc::ParsedShader* before = sprite->GetParsedForm();

    m_Device.ClearCalls();
    // What the OpenGL ES device's resource reload runs.
    RecreateGraphicsResources(kRecreateRenderTextures | kRecreateShaders | kRecreateTextures);
    EXPECT_NE(before, sprite->GetParsedForm());
    EXPECT_TRUE(sprite->IsSupported());
    EXPECT_GT(m_Device.CountCalls("CreateGpuProgram"), 0);
    m_Device.ClearCalls();
    EXPECT_NE(nullptr, material->SetPass(0, GetGlobalShaderStatePtr(), sprite->GetActiveSubShaderIndex()));
    EXPECT_EQ(1, m_Device.CountCalls("SetShadersThreadable"));
    ShutDown();
    EXPECT_EQ(nullptr, GetGraphicsResourceRecreators().reloadAllShaderPrograms);
}

TEST_F(PlayerShaderTest, PartialClearsDrawWithTheClearShaderAndRenderTexturesBindGlobally)
{
    ASSERT_TRUE(StartEngine(Folders().game));
    SetGfxDevice(&m_Device);
    ASSERT_TRUE(PlayerInitEngineGraphics());
    ASSERT_NE(nullptr, GetClearShader());

    // A viewport that is not the whole target is cleared by a quad drawn with the clear shader's
    // pass of the flags: the pass binds programs and the device clear is not called.
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    m_Device.SetViewport(RectInt{1, 1, 4, 4});
    m_Device.ClearCalls();
    ClearRenderTarget(3, color, 1.0f, 0, GetGlobalShaderStatePtr());
    EXPECT_EQ(0, m_Device.CountCallsNamed("Clear"));
    EXPECT_EQ(1, m_Device.CountCalls("SetShadersThreadable"));
    EXPECT_EQ(4, m_Device.CountCallsNamed("ImmediateVertex"));

    // The render texture goes onto the global sheet whole, replacing an earlier placement.
    const FastPropertyName name("_GrabbedTexture");
    GetGlobalShaderStatePtr()->properties->SetTextureScale(name, 3.0f, 3.0f);
    GetGlobalShaderStatePtr()->properties->SetTextureOffset(name, 0.5f, 0.5f);
    RenderTexture* texture = static_cast<RenderTexture*>(
        ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
    ASSERT_NE(nullptr, texture);
    texture->PostLoadAwake(4);
    const ShaderDesc::TextureProperty* entry = SetGlobalRenderTextureProperty(texture, name);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(nullptr, entry->texEnv);
    const ShaderDesc::PropertySheet& sheet = *GetGlobalShaderStatePtr()->properties;
    const uint8_t* placement = sheet.GetValuePtr(entry->scaleOffsetOffset, (int32_t)sizeof(Vector4f));
    ASSERT_NE(nullptr, placement);
    Vector4f scaleOffset;
    std::memcpy(&scaleOffset, placement, sizeof(scaleOffset));
    const Vector2f& multiplier = entry->texEnv->GetScaleMultiplier();
    EXPECT_FLOAT_EQ(multiplier.x, scaleOffset.x);
    EXPECT_FLOAT_EQ(multiplier.y, scaleOffset.y);
    EXPECT_FLOAT_EQ(0.0f, scaleOffset.z);
    EXPECT_FLOAT_EQ(0.0f, scaleOffset.w);
}
