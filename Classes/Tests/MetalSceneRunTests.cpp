// The lit, vertex-lit, Standard, depth-normals and flare paths through the Metal device (-metal) against the
// OpenGL ES device: the same built scene, one test-player process each, captures compared by their
// pixels off triangle edges.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/PictureDifference.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace MetalSceneRunTesting
{
namespace
{
using namespace LightTestScenes;

constexpr int kSize = 64;

// The camera's depth-normals texture at each pixel: _Mode 0 its xyz, 1 its zw.
const char* const kShowDepthNormalsShader = R"(Shader "Tests/ShowDepthNormals" {
Properties {
  _Mode ("Mode", Float) = 0
}
SubShader {
  Tags { "Queue"="Overlay" }
  Pass {
    ZWrite Off ZTest Always Cull Off
    Program "vp" {
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      SetTexture 0 [_CameraDepthNormalsTexture] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
uniform highp mat4 glstate_matrix_mvp;
void main() {
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision highp float;
uniform highp sampler2D _CameraDepthNormalsTexture;
uniform highp vec4 _ScreenParams;
uniform highp float _Mode;
out mediump vec4 _glesFragData;
void main() {
  highp vec4 v = texture(_CameraDepthNormalsTexture, gl_FragCoord.xy / _ScreenParams.xy);
  _glesFragData = _Mode < 0.5 ? vec4(v.xyz, 1.0) : vec4(v.zw, 0.0, 1.0);
}
#endif
"
     }
     SubProgram "metal " {
      Bind "vertex" ATTR0
      ConstBuffer "VGlobals" 64
      Matrix 0 [glstate_matrix_mvp]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
};
struct Input
{
    float4 vertex [[attribute(0)]];
};
struct Output
{
    float4 position [[position]];
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex };
    return out;
}
"
     }
    }
    Program "fp" {
     SubProgram "gles3 " {
      "!!GLES3"
     }
     SubProgram "metal " {
      ConstBuffer "FGlobals" 32
      Vector 0 [_ScreenParams]
      Vector 16 [_Mode] 1
      BindCB "FGlobals" 0
      SetTexture 0 [_CameraDepthNormalsTexture] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct FGlobals
{
    float4 _ScreenParams;
    float _Mode;
};
struct Input
{
    float4 position [[position]];
};
struct Output
{
    float4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], constant FGlobals& globals [[buffer(0)]],
                            texture2d<float> _CameraDepthNormalsTexture [[texture(0)]],
                            sampler _CameraDepthNormalsTextureSampler [[sampler(0)]])
{
    float4 v = _CameraDepthNormalsTexture.sample(_CameraDepthNormalsTextureSampler,
                                                 input.position.xy / globals._ScreenParams.xy);
    Output out = { float4(v.xyz, 1.0) };
    if (globals._Mode >= 0.5)
        out.color = float4(v.zw, 0.0, 1.0);
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
)";

struct SceneCase
{
    const char* name;
    std::string objects;
    int pixelLightCount = 1;
    std::string codeManagerLines;
    // Frames drawn (the capture is of the last) and how many pixels must show more than the clear
    // colour.
    int frames = 3;
    int minLit = kSize * kSize / 8;
};

struct Capture
{
    std::string failure;
    std::string output;
    Picture picture;
};

Capture RunOnce(const SceneCase& scene, bool metal)
{
    Capture result;
    TempFolder temp;
    TestSceneRun::Scene s;
    s.objects = scene.objects;
    s.codeManagerLines = scene.codeManagerLines;
    const int count = scene.pixelLightCount;
    s.editAssets = [count](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-ShowDepthNormals.shader", std::ios::binary)
            << kShowDepthNormalsShader;
        return EditAssets(assets, count);
    };
    if (!TestSceneRun::Build(temp.Path(), s, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    std::vector<std::string> options = {
        "-frames", std::to_string(scene.frames), "-window", "64x64", "-capture", captures};
    if (metal)
        options.push_back("-metal");
    const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), options);
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
        result.failure = "the test player failed:\n" + result.output;
    else if (!ReadPNG(TestSceneRun::CapturePath(captures, scene.frames), result.picture) ||
             result.picture.width != kSize || result.picture.height != kSize)
        result.failure = "no 64 x 64 capture:\n" + result.output;
    if (const char* keep = std::getenv("METAL_SCENE_CAPTURES"))
        std::system(("cp " + TestSceneRun::Quoted(TestSceneRun::CapturePath(captures, scene.frames)) + " " +
                     TestSceneRun::Quoted(std::string(keep) + "/" + scene.name +
                                          (metal ? "-metal" : "-gles") + ".png"))
                        .c_str());
    return result;
}

std::string DepthNormalsScene(int mode)
{
    auto place = [](float x, float z, float scale)
    {
        char text[200];
        std::snprintf(
            text, sizeof(text),
            "m_LocalPosition.x = %g\nm_LocalPosition.z = %g\nm_LocalScale.x = %g\nm_LocalScale.y = %g\n"
            "m_LocalRotation.y = 0.25881905\nm_LocalRotation.w = 0.96592583\n",
            x, z, scale, scale);
        return std::string(text);
    };
    const std::string diffuse = "shader = \"Legacy Shaders/Diffuse\"\nproperty _Color = (1, 1, 1, 1)\n";
    return Camera("", {SceneText::Behaviour(63, 45, "m_Mode = 2\n")}) +
           SceneText::Script(45, "DepthTextureMode") +
           TestSceneRun::QuadObject(100, "Near", place(-0.8f, 1.0f, 1.2f), diffuse) +
           TestSceneRun::QuadObject(110, "Far", place(1.5f, 3.0f, 3.0f), diffuse) +
           TestSceneRun::QuadObject(
               140, "Overlay",
               "m_LocalPosition.z = -1.5\nm_LocalScale.x = 2\n"
               "m_LocalScale.y = 2\n",
               "shader = \"Tests/ShowDepthNormals\"\nproperty _Mode = " + std::to_string(mode) + "\n");
}

std::vector<SceneCase> Cases()
{
    std::vector<SceneCase> cases;
    cases.push_back({"directional",
                     MeshObject("sphere 32 16", "Legacy Shaders/Diffuse", kSphereTransform) + Camera() +
                         LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n"),
                     1, ""});
    cases.push_back({"point-lights", TwoPointLightPlane(), 2, ""});
    cases.push_back({"vertex-lights", TwoPointLightPlane(), 0, ""});
    cases.push_back({"spot",
                     MeshObject("plane 8", "Legacy Shaders/Diffuse", kPlaneTransform) + Camera() +
                         LightObject(70, "m_LocalPosition.z = -1\n",
                                     "m_Type = 0\nm_Range = 3\nm_SpotAngle = 60\nm_Intensity = 2\n"),
                     1, ""});
    cases.push_back({"vertex-lit",
                     MeshObject("sphere 32 16", "Legacy Shaders/VertexLit", kSphereTransform) +
                         Camera("m_RenderingPath = 0\n") +
                         LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n"),
                     1, ""});
    cases.push_back({"standard",
                     MeshObject("sphere 32 16", "Standard", kSphereTransform) + Camera() +
                         LightObject(70, kFromTheLeft, "m_Type = 1\nm_Intensity = 1\n"),
                     1, ""});
    cases.push_back({"depth-normals-xyz", DepthNormalsScene(0), 1, "m_Scripts[0] = &45\n"});
    cases.push_back({"depth-normals-zw", DepthNormalsScene(1), 1, "m_Scripts[0] = &45\n"});
    // The flare's three elements fade in over the first frames.
    cases.push_back({"flare", SkyTestScenes::FlareCamera(true) + SkyTestScenes::FlareLight(), 1, "", 25, 20});
    return cases;
}

TEST(MetalSceneRun, EveryBuiltInLightingPathMatchesOpenGLES)
{
    for (const SceneCase& scene : Cases())
    {
        SCOPED_TRACE(scene.name);
        const Capture gles = RunOnce(scene, false);
        ASSERT_EQ("", gles.failure);
        const Capture metal = RunOnce(scene, true);
        ASSERT_EQ("", metal.failure);
        EXPECT_NE(std::string::npos, metal.output.find("Initializing Metal device caps")) << metal.output;
        EXPECT_EQ(std::string::npos, metal.output.find("Metal validation")) << metal.output;
        // A pass without its Metal program would fall back to the error shader. Only the passes of
        // the other rendering paths and of the GI module have none yet.
        for (const char* shader :
             {"'Legacy Shaders/Diffuse'", "'Legacy Shaders/VertexLit'", "'Standard'",
              "'Hidden/Camera-DepthNormalTexture'", "'Tests/ShowDepthNormals'", "'Hidden/Internal-Flare'"})
        {
            const std::string unsupported = std::string("Shader Unsupported: ") + shader + " - ";
            for (size_t at = metal.output.find(unsupported); at != std::string::npos;
                 at = metal.output.find(unsupported, at + 1))
            {
                const std::string line = metal.output.substr(
                    at + unsupported.size(), metal.output.find('\n', at) - at - unsupported.size());
                const bool otherPath = line.rfind("Pass 'META'", 0) == 0 ||
                                       line.rfind("Pass 'PREPASS'", 0) == 0 ||
                                       line.rfind("Pass 'DEFERRED'", 0) == 0;
                EXPECT_TRUE(otherPath) << shader << ": " << line;
            }
        }
        EXPECT_EQ(std::string::npos, metal.output.find("Metal program")) << metal.output;
        // The scene is not the clear colour alone.
        int lit = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                lit += gles.picture.At(x, y)[0] > 8 || gles.picture.At(x, y)[2] > 8 ? 1 : 0;
        EXPECT_GT(lit, scene.minLit);
        const PictureDifference::Difference d = PictureDifference::Compare(gles.picture, metal.picture, 2);
        EXPECT_GT(d.flatPixels, kSize * kSize / 2);
        EXPECT_EQ(0, d.over) << "worst difference " << d.worst;
        std::printf("%s: %d flat pixels, worst difference %d\n", scene.name, d.flatPixels, d.worst);
    }
}
} // namespace
} // namespace MetalSceneRunTesting
