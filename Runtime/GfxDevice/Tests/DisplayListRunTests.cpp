// A display list through the player: a test script on the camera draws a quad after the camera's
// render in a colour that changes every frame. Through the device client (direct and threaded) it
// records that draw once and calls the list every frame with the new colour; on the device itself it
// draws every frame. Every capture is the same in the three runs, and each frame shows its own colour.
// A second script records an immediate-mode triangle, a copy of the screen into a surface of its own,
// a texture registration and a surface hint, and calls that list every frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace DisplayListRunTesting
{
namespace
{
constexpr int kSize = 64;
constexpr int kFrames = 12;

// The colour is a uniform the material does not hold: the global sheet gives it, so a recording
// patches it on every call.
const char* const kListColorShader = R"(Shader "Tests/ListColor" {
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
uniform lowp vec4 _ListColor;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = _ListColor;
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

const std::string kScene = SceneText::Object(
    60, "Camera",
    {SceneText::Transform(61, "m_LocalPosition.z = -10\n"),
     SceneText::Camera(62,
                       std::string(SceneText::kBlackClear) +
                           "orthographic = true\northographic size = 1\nm_CullingMask.m_Bits = 0xFFFFFFFF\n"),
     SceneText::Behaviour(63, 45, "m_Stamp = &100\n")});

// The script's colour of its n-th draw, in 8 bits.
void ExpectedColour(int n, int rgb[3])
{
    rgb[0] = (n % 5) * 255 / 4;
    rgb[1] = (n % 3) * 255 / 2;
    rgb[2] = ((n / 5) % 2) * 255;
}

struct Mode
{
    const char* name;
    std::vector<std::string> options;
};

TEST(DisplayListRun, ACalledListShowsEachFramesColourAsTheDeviceDrawsIt)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = std::string(kScene) + SceneText::Script(45, "DisplayListStamp") +
                    TestSceneRun::QuadObject(100, "Stamp", "", "shader = \"Tests/ListColor\"\n");
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    scene.editAssets = [](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-ListColor.shader", std::ios::binary) << kListColorShader;
        return true;
    };
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;

    const Mode modes[] = {
        {"device", {}}, {"direct", {"-gfx-client", "direct"}}, {"threaded", {"-gfx-client", "threaded"}}};
    std::vector<std::vector<std::string>> pictures;
    for (const Mode& mode : modes)
    {
        SCOPED_TRACE(mode.name);
        const std::string captures = temp.Join(std::string("captures-") + mode.name);
        std::vector<std::string> options = {
            "-frames", std::to_string(kFrames), "-window", "64x64", "-capture",
            captures,  "-capture-every",        "1"};
        options.insert(options.end(), mode.options.begin(), mode.options.end());
        const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), options);
        const std::string output = TestSceneRun::Output(run);
        ASSERT_EQ(run.status, 0) << output;
        EXPECT_TRUE(run.scriptLines.empty()) << output;
        EXPECT_EQ(output.find("Gfx command"), std::string::npos) << output;
        for (const char* fault :
             {"display list can", "display list cannot", "Display list replay", "refused"})
            EXPECT_EQ(output.find(fault), std::string::npos) << fault << "\n" << output;
        // Through a client the list was made, with its colour as a patched value.
        EXPECT_EQ(output.find("recorded a display list of 1 patched values") != std::string::npos,
                  mode.options.size() > 0)
            << output;
        std::vector<std::string> files;
        for (int frame = 1; frame <= kFrames; ++frame)
        {
            const std::string path = TestSceneRun::CapturePath(captures, frame);
            files.push_back(TestSceneRun::ReadFile(path));
            Picture picture;
            ASSERT_TRUE(ReadPNG(path, picture)) << path << "\n" << output;
            ASSERT_EQ(picture.width, kSize);
            // The quad covers the middle of the view; the corner keeps the camera's black.
            int rgb[3];
            ExpectedColour(frame - 1, rgb);
            const uint8_t* middle = picture.At(kSize / 2, kSize / 2);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(middle[c], rgb[c], 1) << "frame " << frame << " channel " << c;
            EXPECT_EQ(picture.At(2, 2)[0] + picture.At(2, 2)[1] + picture.At(2, 2)[2], 0)
                << "frame " << frame;
        }
        pictures.push_back(files);
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        for (int frame = 0; frame < kFrames; ++frame)
            EXPECT_TRUE(pictures[i][frame] == pictures[0][frame])
                << modes[i].name << " differs from the device in frame " << frame + 1;
}

const std::string kImmediateScene = SceneText::Object(
    60, "Camera",
    {SceneText::Transform(61, "m_LocalPosition.z = -10\n"),
     SceneText::Camera(62,
                       std::string(SceneText::kBlackClear) +
                           "orthographic = true\northographic size = 1\nm_CullingMask.m_Bits = 0xFFFFFFFF\n"),
     SceneText::Behaviour(63, 46, "m_Stamp = &100\n")});

TEST(DisplayListRun, AListReplaysTheImmediateDrawTheScreenCopyAndTheTextureRegistration)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = std::string(kImmediateScene) + SceneText::Script(46, "DisplayListImmediate") +
                    TestSceneRun::QuadObject(100, "Stamp", "", "shader = \"Tests/ListColor\"\n");
    scene.codeManagerLines = "m_Scripts[0] = &46\n";
    scene.editAssets = [](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-ListColor.shader", std::ios::binary) << kListColorShader;
        return true;
    };
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;

    const Mode modes[] = {
        {"device", {}}, {"direct", {"-gfx-client", "direct"}}, {"threaded", {"-gfx-client", "threaded"}}};
    std::vector<std::vector<std::string>> pictures;
    for (const Mode& mode : modes)
    {
        SCOPED_TRACE(mode.name);
        const std::string captures = temp.Join(std::string("captures-") + mode.name);
        std::vector<std::string> options = {
            "-frames", std::to_string(kFrames), "-window", "64x64", "-capture",
            captures,  "-capture-every",        "1"};
        options.insert(options.end(), mode.options.begin(), mode.options.end());
        const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), options);
        const std::string output = TestSceneRun::Output(run);
        ASSERT_EQ(run.status, 0) << output;
        EXPECT_TRUE(run.scriptLines.empty()) << output;
        EXPECT_EQ(output.find("Gfx command"), std::string::npos) << output;
        for (const char* fault : {"Display list", "display list can", "refused"})
            EXPECT_EQ(output.find(fault), std::string::npos) << fault << "\n" << output;
        EXPECT_EQ(output.find("recorded a display list") != std::string::npos, mode.options.size() > 0)
            << output;
        // The copy was made by the list's replay on frame 6, and its registration was the list's too:
        // the script takes it back after every frame.
        const std::string report = "DisplayListImmediate frame 6: read 1, copy ";
        const size_t at = output.find(report);
        ASSERT_NE(at, std::string::npos) << output;
        int copied[3] = {-1, -1, -1}, expected[3];
        char names[32] = {};
        ASSERT_EQ(sscanf(output.c_str() + at + report.size(), "%d %d %d, second id %31[a-z ]", &copied[0],
                         &copied[1], &copied[2], names),
                  4)
            << output;
        ExpectedColour(6, expected);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(copied[c], expected[c], 1) << "channel " << c;
        EXPECT_STREQ(names, "names the copy");
        std::vector<std::string> files;
        for (int frame = 1; frame <= kFrames; ++frame)
        {
            const std::string path = TestSceneRun::CapturePath(captures, frame);
            files.push_back(TestSceneRun::ReadFile(path));
            Picture picture;
            ASSERT_TRUE(ReadPNG(path, picture)) << path << "\n" << output;
            ASSERT_EQ(picture.width, kSize);
            // The triangle sits in the lower left; the rest keeps the camera's black.
            int rgb[3];
            ExpectedColour(frame - 1, rgb);
            const uint8_t* inside = picture.At(8, kSize - 1 - 8);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(inside[c], rgb[c], 1) << "frame " << frame << " channel " << c;
            const uint8_t* outside = picture.At(kSize / 2, kSize / 2);
            EXPECT_EQ(outside[0] + outside[1] + outside[2], 0) << "frame " << frame;
        }
        pictures.push_back(files);
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        for (int frame = 0; frame < kFrames; ++frame)
            EXPECT_TRUE(pictures[i][frame] == pictures[0][frame])
                << modes[i].name << " differs from the device in frame " << frame + 1;
}
} // namespace
} // namespace DisplayListRunTesting
