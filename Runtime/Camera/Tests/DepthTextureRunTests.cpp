// Depth and depth-normals textures end to end: the test data builder writes a perspective camera
// over two opaque quads at depths 3 and 6, a transparent quad and an opaque quad whose shader has no
// shadow-caster pass; a script asks for the camera's depth textures; a full-screen overlay quad shows
// what the texture holds. The test player draws three frames headless at 64 x 64 and the capture is
// read back. Every scene runs twice and must give the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace DepthTextureRunTesting
{
namespace
{
constexpr int kSize = 64;
constexpr float kFar = 10.0f;

// _Mode 0: the linearised depth texture as grey; 1: the depth-normals texture's xyz; 2: its zw.
// The OpenGL ES device gives every depth texture its comparison mode, so the depth is found by
// comparing against 24 halvings of the range.
const char* const kShowDepthShader = R"(Shader "Tests/ShowDepth" {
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
      SetTexture 0 [_CameraDepthTexture] 2D 0
      SetTexture 1 [_CameraDepthNormalsTexture] 2D 1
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
uniform highp sampler2DShadow _CameraDepthTexture;
uniform highp sampler2D _CameraDepthNormalsTexture;
uniform highp vec4 _ZBufferParams;
uniform highp vec4 _ScreenParams;
uniform highp float _Mode;
out mediump vec4 _glesFragData;
void main() {
  highp vec2 uv = gl_FragCoord.xy / _ScreenParams.xy;
  if (_Mode < 0.5) {
    highp float lo = 0.0, hi = 1.0;
    for (int i = 0; i < 24; i++) {
      highp float mid = 0.5 * (lo + hi);
      if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
    }
    highp float d = hi;
    _glesFragData = vec4(vec3(1.0 / (_ZBufferParams.x * d + _ZBufferParams.y)), 1.0);
  } else if (_Mode < 1.5) {
    _glesFragData = vec4(texture(_CameraDepthNormalsTexture, uv).xyz, 1.0);
  } else {
    _glesFragData = vec4(texture(_CameraDepthNormalsTexture, uv).zw, 0.0, 1.0);
  }
}
#endif
"
     }
    }
    Program "fp" {
     SubProgram "gles3 " {
      "!!GLES3"
     }
    }
  }
}
  Fallback Off
}
)";

// Opaque and unlit, without a shadow-caster pass or a render type.
const char* const kNoCasterShader = R"(Shader "Tests/NoCaster" {
SubShader {
  Tags { "Queue"="Geometry" }
  Pass {
    Program "vp" {
     SubProgram "gles3 " {
      Bind "vertex" Vertex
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
precision mediump float;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = vec4(0.2, 0.8, 0.2, 1.0);
}
#endif
"
     }
    }
    Program "fp" {
     SubProgram "gles3 " {
      "!!GLES3"
     }
    }
  }
}
  Fallback Off
}
)";

// ShowDepth reading the depth texture through a plain 2D sampler: the device gives it the sampler
// without comparison, so mode 0 reads the depth itself.
std::string ShowDepthPlainShader()
{
    std::string text = kShowDepthShader;
    const std::pair<std::string, std::string> edits[] = {
        {"Shader \"Tests/ShowDepth\"", "Shader \"Tests/ShowDepthPlain\""},
        {"sampler2DShadow _CameraDepthTexture", "sampler2D _CameraDepthTexture"},
        {R"(    highp float lo = 0.0, hi = 1.0;
    for (int i = 0; i < 24; i++) {
      highp float mid = 0.5 * (lo + hi);
      if (texture(_CameraDepthTexture, vec3(uv, mid)) > 0.5) lo = mid; else hi = mid;
    }
    highp float d = hi;
)",
         "    highp float d = texture(_CameraDepthTexture, uv).r;\n"}};
    for (const auto& [from, to] : edits)
    {
        // A missing piece leaves no shader, so the run fails rather than compare twice.
        const size_t at = text.find(from);
        if (at == std::string::npos)
            return "";
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string Place(float x, float y, float z, float scale)
{
    char text[256];
    std::snprintf(text, sizeof(text),
                  "m_LocalPosition.x = %g\nm_LocalPosition.y = %g\nm_LocalPosition.z = %g\n"
                  "m_LocalScale.x = %g\nm_LocalScale.y = %g\n",
                  x, y, z, scale, scale);
    return text;
}

// The scene with the camera's depth texture mode and the overlay's _Mode; overlays, when given,
// replace the one overlay filling the view.
std::string Scene(int depthTextureMode, int showMode, const std::string& overlays = "")
{
    char clip[128];
    std::snprintf(
        clip, sizeof(clip),
        "near clip plane = 0.3\nfar clip plane = %g\nfield of view = 90\nm_CullingMask.m_Bits = 0xFFFFFFFF\n",
        kFar);
    const std::string camera = SceneText::Object(
        60, "Camera",
        {SceneText::Transform(61), SceneText::Camera(62, SceneText::kBlackClear + std::string(clip)),
         SceneText::Behaviour(63, 45, "m_Mode = " + std::to_string(depthTextureMode) + "\n")});
    const std::string diffuse = "shader = \"Legacy Shaders/Diffuse\"\nproperty _Color = (1, 1, 1, 1)\n";
    char show[128];
    std::snprintf(show, sizeof(show), "shader = \"Tests/ShowDepth\"\nproperty _Mode = %d\n", showMode);
    // Near quad on the left at depth 3, far quad on the right at depth 6 (both 1/3 of the view high),
    // the transparent quad over the top middle, the caster-less one at the bottom middle, and the
    // overlay filling the view at depth 1.
    return std::string(camera) + SceneText::Script(45, "DepthTextureMode") +
           TestSceneRun::QuadObject(100, "Near", Place(-1.5f, 0.0f, 3.0f, 2.0f), diffuse) +
           TestSceneRun::QuadObject(110, "Far", Place(3.0f, 0.0f, 6.0f, 4.0f), diffuse) +
           TestSceneRun::QuadObject(120, "Glass", Place(0.0f, 2.25f, 3.0f, 1.0f),
                                    diffuse + "m_CustomRenderQueue = 3000\n") +
           TestSceneRun::QuadObject(130, "NoCaster", Place(0.0f, -2.25f, 3.0f, 1.0f),
                                    "shader = \"Tests/NoCaster\"\n") +
           (overlays.empty() ? TestSceneRun::QuadObject(140, "Overlay", Place(0.0f, 0.0f, 1.0f, 4.0f), show)
                             : overlays);
}

// Screen positions (x from the left, y from the top): the quads' centres and an empty corner.
constexpr int kNearX = 16, kFarX = 48, kMidY = 32, kGlassY = 8, kNoCasterY = 56, kCenterX = 32;
constexpr int kBackgroundX = 4, kBackgroundY = 4;

// The last run's output, shown when a check of its picture fails.
std::string g_LastOutput;

std::string RunOnce(const std::string& objects, Picture& picture)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects;
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    scene.editAssets = [](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-ShowDepth.shader", std::ios::binary) << kShowDepthShader;
        std::ofstream(assets + "/Shaders/Tests-NoCaster.shader", std::ios::binary) << kNoCasterShader;
        std::ofstream(assets + "/Shaders/Tests-ShowDepthPlain.shader", std::ios::binary)
            << ShowDepthPlainShader();
        return true;
    };
    std::string failure;
    if (!TestSceneRun::Build(temp.Path(), scene, failure))
        return failure;
    const std::string captures = temp.Join("captures");
    const TestSceneRun::Run run =
        TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64", "-capture", captures});
    g_LastOutput = TestSceneRun::Output(run);
    if (run.status != 0)
        return "the test player failed:\n" + TestSceneRun::Output(run);
    if (!run.scriptLines.empty())
        return "unexpected script output:\n" + TestSceneRun::Output(run);
    if (!ReadPNG(TestSceneRun::CapturePath(captures, 3), picture) || picture.width != kSize ||
        picture.height != kSize)
        return "no 64 x 64 capture:\n" + TestSceneRun::Output(run);
    return "";
}

std::string RunTwice(const std::string& objects, Picture& picture)
{
    std::string failure = RunOnce(objects, picture);
    if (!failure.empty())
        return failure;
    Picture second;
    failure = RunOnce(objects, second);
    if (!failure.empty())
        return failure;
    return picture.rgb == second.rgb ? "" : "two runs of the same scene gave different pictures";
}

// A channel at (x, y from the top), 0 to 1.
float At(const Picture& picture, int x, int y, int channel)
{
    return picture.At(x, y)[channel] / 255.0f;
}

TEST(DepthTextureRun, DepthTextureHoldsTheOpaqueCastersOnly)
{
    Picture picture;
    ASSERT_EQ("", RunTwice(Scene(1, 0), picture));
    const float nearDepth = At(picture, kNearX, kMidY, 0);
    const float farDepth = At(picture, kFarX, kMidY, 0);
    // Linear depth from the camera to the far plane.
    EXPECT_NEAR(3.0f / kFar, nearDepth, 2.0f / 255.0f) << g_LastOutput;
    EXPECT_NEAR(6.0f / kFar, farDepth, 2.0f / 255.0f);
    EXPECT_LT(nearDepth, farDepth);
    EXPECT_NEAR(1.0f, At(picture, kBackgroundX, kBackgroundY, 0), 1.0f / 255.0f);
    // Neither the transparent quad nor the caster-less one is in the texture.
    EXPECT_NEAR(1.0f, At(picture, kCenterX, kGlassY, 0), 1.0f / 255.0f);
    EXPECT_NEAR(1.0f, At(picture, kCenterX, kNoCasterY, 0), 1.0f / 255.0f);
}

// The left half of the view reads the depth texture through a plain sampler, the right half
// through the comparing one, in the same frame on the same texture: both show the same depths.
TEST(DepthTextureRun, APlainSamplerReadsTheDepthThatTheComparingSamplerFinds)
{
    const std::string overlays =
        TestSceneRun::QuadObject(140, "PlainHalf", Place(-1.5f, 0.0f, 1.0f, 3.0f),
                                 "shader = \"Tests/ShowDepthPlain\"\nproperty _Mode = 0\n") +
        TestSceneRun::QuadObject(150, "ComparingHalf", Place(1.5f, 0.0f, 1.0f, 3.0f),
                                 "shader = \"Tests/ShowDepth\"\nproperty _Mode = 0\n");
    Picture split, compared;
    ASSERT_EQ("", RunTwice(Scene(1, 0, overlays), split));
    ASSERT_EQ("", RunTwice(Scene(1, 0), compared));
    EXPECT_NEAR(3.0f / kFar, At(split, kNearX, kMidY, 0), 2.0f / 255.0f) << g_LastOutput;
    EXPECT_NEAR(6.0f / kFar, At(split, kFarX, kMidY, 0), 2.0f / 255.0f);
    EXPECT_NEAR(1.0f, At(split, kBackgroundX, kBackgroundY, 0), 1.0f / 255.0f);
    // Pixel for pixel against the comparing read of the whole view, 1 px clear of the seam.
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (std::abs(x - kSize / 2) > 1 &&
                std::abs(At(split, x, y, 0) - At(compared, x, y, 0)) > 1.0f / 255.0f)
                ++differing;
    EXPECT_EQ(differing, 0);
}

// Normal in xy, depth / far in zw (8 bits each): decoded the way the shaders decode it.
TEST(DepthTextureRun, DepthNormalsTextureEncodesViewNormalAndDepth)
{
    Picture normals, depths;
    ASSERT_EQ("", RunTwice(Scene(2, 1), normals));
    ASSERT_EQ("", RunTwice(Scene(2, 2), depths));
    struct Point
    {
        int x, y;
        float depth;
    };
    for (const Point& p : {Point{kNearX, kMidY, 3.0f}, Point{kFarX, kMidY, 6.0f}})
    {
        SCOPED_TRACE(p.depth);
        const float nx = At(normals, p.x, p.y, 0) * 2.0f - 1.0f;
        const float ny = At(normals, p.x, p.y, 1) * 2.0f - 1.0f;
        // Facing the camera: (0, 0, 1).
        EXPECT_NEAR(0.0f, nx, 2.0f / 255.0f);
        EXPECT_NEAR(0.0f, ny, 2.0f / 255.0f);
        EXPECT_NEAR(1.0f, std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny)), 2.0f / 255.0f);
        const float depth = At(depths, p.x, p.y, 0) + At(depths, p.x, p.y, 1) / 255.0f;
        EXPECT_NEAR(p.depth / kFar, depth, 0.01f * p.depth / kFar);
    }
    // The background keeps the clear colour (0.5, 0.5, 1, 1).
    EXPECT_NEAR(0.5f, At(normals, kBackgroundX, kBackgroundY, 0), 1.0f / 255.0f);
    EXPECT_NEAR(0.5f, At(normals, kBackgroundX, kBackgroundY, 1), 1.0f / 255.0f);
    EXPECT_NEAR(1.0f, At(normals, kBackgroundX, kBackgroundY, 2), 1.0f / 255.0f);
    EXPECT_NEAR(1.0f, At(depths, kBackgroundX, kBackgroundY, 1), 1.0f / 255.0f);
}
} // namespace
} // namespace DepthTextureRunTesting
