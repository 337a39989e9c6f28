// The built-in shaders through the data builder: each one parses for both OpenGL ES renderers, is
// written into the built-in resource file and named in mainData's shader map; a broken one stops
// the build with its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/DataBuild/BuiltinShaders.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace fs = std::filesystem;

namespace
{
class BuiltinShaderBuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitializeDataBuildClasses();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
    }
    void TearDown() override
    {
        CleanupShaderRuntime();
        DeleteAllLiveObjects();
        CleanupPersistentManager();
        DestroyFileSystem();
        CleanupDataBuildClasses();
    }

    static void WriteText(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    TempFolder m_Temp;
};
} // namespace

TEST_F(BuiltinShaderBuild, EveryShaderOfTheAssetsParsesForBothRenderers)
{
    std::vector<BuiltinShaderSource> shaders;
    DescriptionErrors errors;
    ASSERT_TRUE(LoadBuiltinShaders((fs::path(BuildPaths::kSourceDir) / "Assets").string(), shaders, errors))
        << (errors.empty() ? "" : errors.front());
    std::map<std::string, int64_t> ids;
    for (const BuiltinShaderSource& shader : shaders)
        ids[shader.declaredName] = shader.localID;
    EXPECT_EQ(17, ids["Hidden/InternalErrorShader"]);
    EXPECT_EQ(68, ids["Hidden/Internal-Clear"]);
    EXPECT_EQ(66, ids["Hidden/BlitCopy"]);
    EXPECT_EQ(62, ids["Hidden/Camera-DepthNormalTexture"]);
    EXPECT_EQ(65, ids["Hidden/Internal-CombineDepthNormals"]);
    EXPECT_EQ(9002, ids["Hidden/Internal-GUITexture"]);
    EXPECT_EQ(10753, ids["Sprites/Default"]);
    EXPECT_GE(ids["Standard"], 20000);

    // The clear shader's one subshader has eight passes; the sprite shader draws both faces.
    for (int32_t renderer : {kGfxRendererOpenGLES20, kGfxRendererOpenGLES3x})
    {
        GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
        gles.shaderRequirementTags[0] = renderer == kGfxRendererOpenGLES20 ? "gles " : "gles3 ";
        gles.shaderRequirementTagCount = 1;
        for (const BuiltinShaderSource& source : shaders)
        {
            ShaderDesc::ShaderErrors parseErrors;
            ShaderDesc::ParserShader* tree = nullptr;
            ShaderDesc::ParsedShader* parsed =
                ShaderDesc::CreateShaderFromSource(source.text.data(), source.text.size(), nullptr, false,
                                                   &tree, parseErrors, renderer, nullptr);
            ASSERT_NE(nullptr, parsed) << source.fileName << " for renderer " << renderer;
            EXPECT_FALSE(parseErrors.HasErrors()) << source.fileName;
            const ShaderDesc::Pass& first = *parsed->GetSubShader(0).GetPass(0);
            // One program variant per stage and keyword set survives the API filter: the diffuse base
            // pass has two, with and without the four vertex lights, and on OpenGL ES 3 five shadow
            // receivers of each; the lightmapped one three, with and without its lightmap and with
            // the realtime GI output; the screen-space shadow pass two on OpenGL ES 3 (split spheres
            // or not); the pre-pass lights one per light keyword and one per shadowed light kind
            // (directional mask, spot map hard and soft, point cube hard and soft), the deferred
            // lights the same with and without HDR.
            ASSERT_NE(nullptr, first.state.programs[1]) << source.fileName;
            const bool es3 = renderer == kGfxRendererOpenGLES3x;
            const uint32_t expected = source.fileName == "Normal-Diffuse.shader"                 ? (es3 ? 12u : 2u)
                                      : source.fileName == "Lightmap-Diffuse.shader"               ? 3u
                                      : source.fileName == "Internal-PrePassCollectShadows.shader" ? (es3 ? 2u : 1u)
                                      : source.fileName == "Internal-PrePassLighting.shader"       ? 10u
                                      : source.fileName == "Internal-DeferredShading.shader"       ? 20u
                                                                                                  : 1u;
            EXPECT_EQ(expected, first.state.programs[1]->GetSubProgramCount()) << source.fileName;
            if (source.fileName == "Internal-Clear.shader")
            {
                EXPECT_EQ(8, parsed->GetSubShader(0).GetPassCount());
            }
            if (source.fileName == "Sprites-Default.shader")
            {
                EXPECT_EQ(0.0f, first.state.cullMode.value);
                EXPECT_EQ(5.0f, first.state.srcBlend.value);
            }
            VexelDelete(parsed, kMemShader);
            VexelDelete(tree, kMemShader);
        }
        gles.shaderRequirementTags[0].clear();
        gles.shaderRequirementTagCount = 0;
    }
}

TEST_F(BuiltinShaderBuild, ShadersReachTheResourceFileAndTheShaderMap)
{
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    GameScriptRuntime runtime(m_Temp.Join("Managed"));
    const DataBuildResult result =
        BuildDataFolder((fs::path(BuildPaths::kSourceDir) / "Assets").string(), out.string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    struct CurrentDirectoryScope
    {
        core::string previous;
        ~CurrentDirectoryScope() { FileSystem::SetCurrentDirectory(previous.c_str()); }
    } scope{FileSystem::SetCurrentDirectory(out.c_str())};
    // References into the built-in resources name the path the player maps onto the data file.
    GetPersistentManager().SetPathRemap(PersistentManager::kDefaultResourcesPath,
                                        (out / "vexel default resources").c_str());
    InitializeManagerContext();
    // The builder appends the shader map after the described objects (the last local ID is 74).
    const int32_t mapperID = GetPersistentManager().GetInstanceIDFromPathAndFileID("mainData", 75);
    ASSERT_NE(0, mapperID);
    ScriptMapper* mapper = dynamic_cast<ScriptMapper*>(GetPersistentManager().LoadObject(mapperID));
    ASSERT_NE(nullptr, mapper);
    SetManagerInContext(kManagerScriptMapper, mapper);
    Shader* sprite = mapper->FindShader("Sprites/Default");
    ASSERT_NE(nullptr, sprite);
    EXPECT_TRUE(sprite->IsSupported());
    EXPECT_STREQ("Sprites/Default", sprite->GetName());
    EXPECT_EQ(3000, sprite->GetParsedForm()->renderQueue);
    EXPECT_EQ(sprite, FindShaderAndRecordDependency("Sprites/Default", nullptr, false));
    SetManagerInContext(kManagerScriptMapper, nullptr);
    CleanupManagerContext();
}

TEST_F(BuiltinShaderBuild, ABrokenShaderStopsTheBuildWithItsLine)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    WriteText(assets / "Data" / "a.txt", "file a.assets\nobject PreloadData 1\n");
    WriteText(assets / "Shaders" / "Broken.shader",
              "Shader \"T/Broken\" {\nSubShader {\n Pass { ZTest Sideways }\n}\n}\n");
    const DataBuildResult result =
        BuildDataFolder(assets.string(), (fs::path(m_Temp.Path()) / "Out").string());
    EXPECT_FALSE(result.succeeded);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_NE(std::string::npos, result.errors.front().find("Broken.shader:3: ")) << result.errors.front();
    EXPECT_FALSE(fs::exists(fs::path(m_Temp.Path()) / "Out" / "a.assets"));
}

TEST_F(BuiltinShaderBuild, AMetalProgramThatDoesNotCompileStopsTheBuildWithItsLine)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    WriteText(assets / "Data" / "a.txt", "file a.assets\nobject PreloadData 1\n");
    // The program's fifth line (line 9 of the file) calls a function outside the Metal subset.
    WriteText(assets / "Shaders" / "BadMetal.shader",
              "Shader \"T/BadMetal\" {\nSubShader {\n Pass {\n  Program \"fp\" {\n   SubProgram \"metal \" {\n"
              "    \"metal_fs\n#include <metal_stdlib>\nusing namespace metal;\nstruct O { half4 c [[color(0)]]; };\n"
              "fragment O xlatMtlMain() { O o = { half4(atan2(1.0, 2.0)) }; return o; }\n\"\n   }\n  }\n }\n}\n}\n");
    const DataBuildResult result = BuildDataFolder(assets.string(), (fs::path(m_Temp.Path()) / "Out").string());
    EXPECT_FALSE(result.succeeded);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_NE(std::string::npos, result.errors.front().find("BadMetal.shader:10: ")) << result.errors.front();
    EXPECT_NE(std::string::npos, result.errors.front().find("atan2")) << result.errors.front();
    EXPECT_FALSE(fs::exists(fs::path(m_Temp.Path()) / "Out" / "a.assets"));
}
