// Command buffers end to end: a test script records a buffer at camera event 10 (before the opaque
// objects) or 20 (after everything) that takes a temporary texture, clears it, draws a quad with a
// property-block colour into it, blits it into the camera target and releases it; the scene's own quad is
// drawn after it. A second scene attaches faulty buffers, each of which must say so once over the three
// frames while the rest of the frame draws. The test player draws headless at 64 x 64; every scene runs
// twice.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace CommandBufferRunTesting
{
namespace
{
constexpr int kSize = 64;

const char* const kUnlitColorShader = R"(Shader "Tests/UnlitColor" {
Properties {
  _Color ("Color", Color) = (1,1,1,1)
}
SubShader {
  Tags { "Queue"="Geometry" }
  Pass {
    Cull Off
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
uniform lowp vec4 _Color;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = _Color;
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

std::string Quad(int id, const std::string& name, const std::string& transform, const std::string& color)
{
    return TestSceneRun::QuadObject(id, name, transform,
                                    "shader = \"Tests/UnlitColor\"\nproperty _Color = " + color + "\n");
}

std::string Scene(int variant, int event)
{
    return SceneText::Object(
               60, "Camera",
               {SceneText::Transform(61, "m_LocalPosition.z = -10\n"),
                SceneText::Camera(
                    62,
                    std::string(SceneText::kBlackClear) +
                        "orthographic = true\northographic size = 1\nm_CullingMask.m_Bits = 0xFFFFFFFF\n"),
                SceneText::Behaviour(63, 45,
                                     "m_Stamp = &100\nm_Variant = " + std::to_string(variant) +
                                         "\nm_Event = " + std::to_string(event) + "\n")}) +
           SceneText::Script(45, "EventBuffers") +
           // The stamp (drawn only by the buffer) and the scene's quad over the right half's middle.
           Quad(100, "Stamp", "", "(0, 0, 1, 1)") +
           Quad(110, "Cover", "m_LocalPosition.x = 0.5\n", "(0.8, 0.2, 0.2, 1)");
}

struct Result
{
    std::string failure;
    std::string output;
    Picture picture;
};

Result RunOnce(int variant, int event)
{
    Result result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = Scene(variant, event);
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    scene.editAssets = [](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-UnlitColor.shader", std::ios::binary) << kUnlitColorShader;
        return true;
    };
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    const TestSceneRun::Run run =
        TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64", "-capture", captures});
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
        result.failure = "the test player failed:\n" + result.output;
    else if (!run.scriptLines.empty())
        result.failure = "unexpected script output:\n" + result.output;
    else if (!ReadPNG(TestSceneRun::CapturePath(captures, 3), result.picture) ||
             result.picture.width != kSize)
        result.failure = "no 64 x 64 capture:\n" + result.output;
    return result;
}

Result RunTwice(int variant, int event = 10)
{
    Result first = RunOnce(variant, event);
    if (!first.failure.empty())
        return first;
    const Result second = RunOnce(variant, event);
    if (!second.failure.empty())
        return second;
    if (first.picture.rgb != second.picture.rgb)
        first.failure = "two runs of the same scene gave different pictures";
    return first;
}

void ExpectColor(const Picture& picture, int x, int y, int r, int g, int b, const std::string& output)
{
    const uint8_t* p = picture.At(x, y);
    EXPECT_NEAR(r, p[0], 2) << x << ", " << y << "\n" << output;
    EXPECT_NEAR(g, p[1], 2) << x << ", " << y;
    EXPECT_NEAR(b, p[2], 2) << x << ", " << y;
}

TEST(CommandBufferRun, EventTenBufferDrawsIntoATemporaryAndBlitsIntoTheTarget)
{
    const Result run = RunTwice(0);
    ASSERT_EQ("", run.failure);
    // The stamp in the upper left, in the property block's colour (not the material's blue).
    ExpectColor(run.picture, 16, 16, 255, 204, 0, run.output);
    // The temporary texture's clear colour where neither the stamp nor the scene is.
    ExpectColor(run.picture, 16, 48, 51, 102, 153, run.output);
    ExpectColor(run.picture, 48, 6, 51, 102, 153, run.output);
    // The scene's quad, drawn after the buffer, lands in the camera target.
    ExpectColor(run.picture, 48, 32, 204, 51, 51, run.output);
    EXPECT_EQ(std::string::npos, run.output.find("RenderingCommandBuffer")) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("CommandBuffer:")) << run.output;
}

// Event 20 comes after everything the camera draws: the blit of the temporary covers the scene's quad.
TEST(CommandBufferRun, EventTwentyBufferDrawsLast)
{
    const Result run = RunTwice(0, 20);
    ASSERT_EQ("", run.failure);
    ExpectColor(run.picture, 16, 16, 255, 204, 0, run.output);
    ExpectColor(run.picture, 48, 32, 51, 102, 153, run.output);
    ExpectColor(run.picture, 16, 48, 51, 102, 153, run.output);
}

TEST(CommandBufferRun, FaultyBuffersSayWhatIsWrongOnceAndTheFrameStillDraws)
{
    const Result run = RunTwice(1);
    ASSERT_EQ("", run.failure);
    const char* const messages[] = {
        "Unknown RenderingCommandBuffer command: 99 (previous command: 15) in bad unknown",
        "RenderingCommandBuffer: command 12 runs past the end (previous command: 15) in bad truncated",
        "RenderingCommandBuffer: invalid render target count 9 in SetRenderTarget",
        "RenderingCommandBuffer: invalid pass index 7 in DrawProcedural",
        "CommandBuffer: temporary render texture _NeverObtained not found while executing bad temporary "
        "(SetRenderTarget)",
        "CommandBuffer: built-in render texture type 12 not found while executing bad type (SetRenderTarget)",
        "RenderingCommandBuffer: SetRenderTarget target is not a RenderTexture in bad class",
        // The texture that cannot be created is not recorded: its target is refused.
        "RenderTexture.Create failed: requested size is too large.",
        "CommandBuffer: temporary render texture _Huge not found while executing bad size (SetRenderTarget)",
        // Refused by the buffer, once, before the property block sees it.
        "RenderingCommandBuffer: property values of command 1 lie outside its data (previous command: 15) in "
        "bad array",
    };
    for (const char* message : messages)
    {
        size_t count = 0;
        for (size_t at = run.output.find(message); at != std::string::npos;
             at = run.output.find(message, at + 1))
            ++count;
        // Once over the three frames.
        EXPECT_EQ(1u, count) << message << "\n" << run.output;
    }
    EXPECT_EQ(std::string::npos, run.output.find("Recorded property block entry")) << run.output;
    // The rest of the frame: the camera's clear and the scene's quad, the stamp nowhere, neither the
    // red clear meant for the huge texture nor the green cover.
    ExpectColor(run.picture, 16, 16, 0, 0, 0, run.output);
    ExpectColor(run.picture, 48, 32, 204, 51, 51, run.output);
}
} // namespace
} // namespace CommandBufferRunTesting
