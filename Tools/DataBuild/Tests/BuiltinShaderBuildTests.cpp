// The built-in shaders through the data builder: each one parses for both OpenGL ES renderers, is
// written into the built-in resource file and named in mainData's shader map; a broken one stops
// the build with its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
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
    WriteText(
        assets / "Shaders" / "BadMetal.shader",
        "Shader \"T/BadMetal\" {\nSubShader {\n Pass {\n  Program \"fp\" {\n   SubProgram \"metal \" {\n"
        "    \"metal_fs\n#include <metal_stdlib>\nusing namespace metal;\nstruct O { half4 c [[color(0)]]; "
        "};\n"
        "fragment O xlatMtlMain() { O o = { half4(atan2(1.0, 2.0)) }; return o; }\n\"\n   }\n  }\n "
        "}\n}\n}\n");
    const DataBuildResult result =
        BuildDataFolder(assets.string(), (fs::path(m_Temp.Path()) / "Out").string());
    EXPECT_FALSE(result.succeeded);
    ASSERT_FALSE(result.errors.empty());
    EXPECT_NE(std::string::npos, result.errors.front().find("BadMetal.shader:10: ")) << result.errors.front();
    EXPECT_NE(std::string::npos, result.errors.front().find("atan2")) << result.errors.front();
    EXPECT_FALSE(fs::exists(fs::path(m_Temp.Path()) / "Out" / "a.assets"));
}

// The device writes and binds by a Metal SubProgram's lines and the shader reads by its source: a line
// that disagrees with the source stops the build at the program's line, naming the member.
TEST_F(BuiltinShaderBuild, AMetalProgramWhoseLinesDisagreeWithItsSourceStopsTheBuild)
{
    const std::string good =
        "Shader \"T/Layout\" {\nSubShader {\n Pass {\n  Program \"vp\" {\n   SubProgram \"metal \" {\n"
        "    Bind \"vertex\" ATTR0\n    ConstBuffer \"VGlobals\" 96\n    Matrix 0 [glstate_matrix_mvp]\n"
        "    Vector 64 [_Tint]\n    Vector 80 [_Scale] 1\n    BindCB \"VGlobals\" 0\n"
        "    \"metal_vs\n#include <metal_stdlib>\nusing namespace metal;\n"
        "struct VGlobals { float4x4 glstate_matrix_mvp; float4 _Tint; float _Scale; };\n"
        "struct I { float4 v [[attribute(0)]]; };\nstruct O { float4 p [[position]]; };\n"
        "vertex O xlatMtlMain(I i [[stage_in]], constant VGlobals& g [[buffer(0)]])\n"
        "{ O o = { g.glstate_matrix_mvp * i.v * g._Scale + g._Tint }; return o; }\n\"\n   }\n  }\n"
        "  Program \"fp\" {\n   SubProgram \"metal \" {\n    SetTexture 0 [_MainTex] 2D 0\n"
        "    \"metal_fs\n#include <metal_stdlib>\nusing namespace metal;\n"
        "struct O { half4 c [[color(0)]]; };\nstruct I { float4 p [[position]]; };\n"
        "fragment O xlatMtlMain(I i [[stage_in]], texture2d<half> t [[texture(0)]], sampler s "
        "[[sampler(0)]])\n"
        "{ O o = { t.sample(s, i.p.xy) }; return o; }\n\"\n   }\n  }\n }\n}\n}\n";
    struct Case
    {
        const char* line;
        const char* replacement;
        const char* message;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Vector 64 [_Tint]", "Vector 68 [_Tint]",
         "Vector 68 [_Tint] is no member of VGlobals at that offset"},
        {"Vector 80 [_Scale] 1", "Vector 80 [_Scale]",
         "Vector 80 [_Scale] writes 4 components into _Scale of 1"},
        {"    Vector 64 [_Tint]\n", "", "member _Tint of VGlobals is written by no Vector or Matrix line"},
        {"ConstBuffer \"VGlobals\" 96", "ConstBuffer \"VGlobals\" 80",
         "reserves 80 bytes; the struct takes 96"},
        {"BindCB \"VGlobals\" 0", "BindCB \"VGlobals\" 1",
         "buffer(0) of VGlobals has no ConstBuffer bound there"},
        {"    Bind \"vertex\" ATTR0\n", "", "attribute(0) is bound to no channel"},
        {"SetTexture 0 [_MainTex] 2D 0", "SetTexture 0 [_MainTex] CUBE 0", "is of dimension 4; t takes 2"},
        {"SetTexture 0 [_MainTex] 2D 0", "SetTexture 1 [_MainTex] 2D 0",
         "texture(0) t is set by no SetTexture"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::string text = good;
        if (*c.line != '\0')
        {
            const size_t at = text.find(c.line);
            ASSERT_NE(std::string::npos, at);
            text.replace(at, std::strlen(c.line), c.replacement);
        }
        const fs::path root = fs::path(m_Temp.Path()) / ("case" + std::to_string(&c - cases));
        const fs::path assets = root / "Assets";
        WriteText(assets / "Data" / "a.txt", "file a.assets\nobject PreloadData 1\n");
        WriteText(assets / "Shaders" / "Layout.shader", text);
        const DataBuildResult result = BuildDataFolder(assets.string(), (root / "Out").string());
        if (*c.message == '\0')
        {
            EXPECT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
            continue;
        }
        EXPECT_FALSE(result.succeeded);
        ASSERT_FALSE(result.errors.empty());
        // At the line of the program the line belongs to.
        const bool fragment = std::string(c.line).find("SetTexture") != std::string::npos;
        const size_t marker = text.find(fragment ? "\"metal_fs" : "\"metal_vs");
        const std::string where =
            "Layout.shader:" +
            std::to_string(1 + std::count(text.begin(), text.begin() + (long)marker, '\n')) + ": ";
        EXPECT_NE(std::string::npos, result.errors.front().find(where)) << result.errors.front();
        EXPECT_NE(std::string::npos, result.errors.front().find(c.message)) << result.errors.front();
    }
}

// A .shadergen is expanded and built as the .shader it names; an error in its expanded text is
// reported at the source line the text came from; two sources of one shader are refused.
TEST_F(BuiltinShaderBuild, AShaderGeneratorSourceBuildsAsTheShaderItNames)
{
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    const std::string good =
        "Shader \"T/Gen\" {\nSubShader {\n Pass {\n@program vp\n@variant gles gles3 :\n@glsl\n"
        "@vertex\nattribute vec4 v;\nvoid main() { gl_Position = v; }\n@fragment\n"
        "void main() { gl_FragColor = vec4(1.0); }\n@endprogram\n }\n}\n}\n";
    WriteText(assets / "Shaders" / "Gen.shadergen", good);
    std::vector<BuiltinShaderSource> shaders;
    DescriptionErrors errors;
    ASSERT_TRUE(LoadBuiltinShaders(assets.string(), shaders, errors))
        << (errors.empty() ? "" : errors.front());
    ASSERT_EQ(1u, shaders.size());
    EXPECT_EQ("Gen.shader", shaders[0].fileName);
    EXPECT_EQ("T/Gen", shaders[0].declaredName);
    EXPECT_NE(std::string::npos,
              shaders[0].text.find("     SubProgram \"gles3 \" {\n      \"!!GLES3\n#ifdef VERTEX\n"));

    // Line 3 of the source holds the bad state; in the expanded text it is line 3 as well, but the
    // Metal program's error sits at the source line of its text.
    std::string broken = good;
    broken.replace(broken.find(" Pass {\n"), 8, " Pass { ZTest Sideways\n");
    WriteText(assets / "Shaders" / "Gen.shadergen", broken);
    shaders.clear();
    errors.clear();
    EXPECT_FALSE(LoadBuiltinShaders(assets.string(), shaders, errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(std::string::npos, errors.front().find("Gen.shadergen:3: ")) << errors.front();

    const std::string badMetal =
        "Shader \"T/Gen\" {\nSubShader {\n Pass {\n@program fp\n@variant metal :\n@metal\n"
        "@text\n#include <metal_stdlib>\nusing namespace metal;\nstruct O { half4 c "
        "[[color(0)]]; };\nfragment O xlatMtlMain() { O o = { half4(atan2(1.0, 2.0)) }; "
        "return o; }\n@endprogram\n }\n}\n}\n";
    WriteText(assets / "Shaders" / "Gen.shadergen", badMetal);
    shaders.clear();
    errors.clear();
    EXPECT_FALSE(LoadBuiltinShaders(assets.string(), shaders, errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(std::string::npos, errors.front().find("Gen.shadergen:11: ")) << errors.front();

    const std::string badSource =
        "Shader \"T/Gen\" {\n@program vp\n@variant gles :\n@glsl\n@vertex\n@if NOPE\n@endif\n"
        "@endprogram\n}\n";
    WriteText(assets / "Shaders" / "Gen.shadergen", badSource);
    shaders.clear();
    errors.clear();
    EXPECT_FALSE(LoadBuiltinShaders(assets.string(), shaders, errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(std::string::npos, errors.front().find("Gen.shadergen:6: 'NOPE'")) << errors.front();

    WriteText(assets / "Shaders" / "Gen.shadergen", good);
    WriteText(assets / "Shaders" / "Gen.shader", "Shader \"T/Gen\" {\nSubShader {\n Pass {\n }\n}\n}\n");
    shaders.clear();
    errors.clear();
    EXPECT_FALSE(LoadBuiltinShaders(assets.string(), shaders, errors));
    EXPECT_TRUE(shaders.empty());
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors.front().find("Gen.shadergen gives Gen.shader too")) << errors.front();
}
