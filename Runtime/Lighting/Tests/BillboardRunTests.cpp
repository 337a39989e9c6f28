// Tree billboards end to end: the test data builder writes billboard assets from number lists, a test
// script on the camera registers them as a billboard renderer would and draws one billboard of each
// through the batch manager, and the test player's capture is read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace BillboardRunTesting
{
namespace
{
constexpr int kSize = 64;
constexpr int kFrames = 3;

// A selection among the numbered uniforms a billboard reads: name0 .. name<count-1>.
std::string Select(const std::string& name, int count)
{
    std::string text = "highp vec4 pick" + name + "(highp float i) {\n";
    for (int k = 0; k < count; ++k)
        text += "  if (i < " + std::to_string(k) + ".5) return " + name + std::to_string(k) + ";\n";
    return text + "  return vec4(0.0);\n}\n";
}

std::string Uniforms(const std::string& name, int count)
{
    std::string text;
    for (int k = 0; k < count; ++k)
        text += "uniform highp vec4 " + name + std::to_string(k) + ";\n";
    return text;
}

// Camera-facing quads: the instance position, the asset vertex (x across along _BillboardTangent, y
// up, scaled by the slot's _TreeSize: width, bottom, height), the slot in the word's top byte (the
// colour's alpha), the image (within its asset) in the first value, its rectangle from the batch's
// numbering.
std::string BillboardShader()
{
    const std::string uniforms = Uniforms("_TreeInfo", 4) + Uniforms("_TreeSize", 4) +
                                 Uniforms("_ImageTexCoords", 32) + "uniform highp vec4 _BillboardTangent;\n";
    return std::string(R"(Shader "Tests/Billboard" {
Properties {
  _MainTex ("Image", 2D) = "white" {}
}
SubShader {
  Tags { "Queue"="Geometry" }
  Pass {
    Cull Off
    Program "vp" {
     SubProgram "gles3 " {
      Bind "vertex" Vertex
      Bind "color" Color
      Bind "texcoord" TexCoord0
      Bind "texcoord1" TexCoord1
      SetTexture 0 [_MainTex] 2D 0
      "!!GLES3
#ifdef VERTEX
#version 300 es
in vec4 _glesVertex;
in vec4 _glesColor;
in vec4 _glesMultiTexCoord0;
in vec4 _glesMultiTexCoord1;
uniform highp mat4 glstate_matrix_mvp;
)") + uniforms +
           Select("_TreeInfo", 4) + Select("_TreeSize", 4) + Select("_ImageTexCoords", 32) +
           R"(out highp vec2 xlv_UV;
void main() {
  highp float slot = floor(_glesColor.a * 255.0 + 0.5);
  highp vec4 size = pick_TreeSize(slot);
  highp vec4 rect = pick_ImageTexCoords(pick_TreeInfo(slot).x + _glesMultiTexCoord1.x);
  highp vec3 p = _glesVertex.xyz + _BillboardTangent.xyz * (_glesMultiTexCoord0.x * size.x) +
                 vec3(0.0, _glesMultiTexCoord0.y * size.z + size.y, 0.0);
  gl_Position = glstate_matrix_mvp * vec4(p, 1.0);
  xlv_UV = rect.xy + vec2(_glesMultiTexCoord0.x + 0.5, _glesMultiTexCoord0.y) * rect.zw;
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
uniform lowp sampler2D _MainTex;
in highp vec2 xlv_UV;
out mediump vec4 _glesFragData;
void main() {
  _glesFragData = texture(_MainTex, xlv_UV);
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
}

// A texture red inside, green at its edge (8 x 8, border 2), and the image rectangles into it.
const char* const kRed = "0.375 0.375 0.25 0.25";
const char* const kGreen = "0 0 0.125 0.125";

// `count` images, all `fill` but image `odd`, which is `mark`.
std::string Images(int count, int odd, const char* fill, const char* mark)
{
    std::string text;
    for (int k = 0; k < count; ++k)
        text += std::string(k > 0 ? ", " : "") + (k == odd ? mark : fill);
    return text;
}

// A billboard asset of the material 90: a quad half a unit wide and high, standing `bottom` from its
// place.
std::string Billboard(int id, const char* name, const std::string& images, const std::string& bottom,
                      const std::string& extra = "")
{
    return "\nobject BillboardAsset " + std::to_string(id) + "\nm_Name = \"" + name +
           "\"\nm_Width = 0.5\nm_Height = 0.5\nm_Bottom = " + bottom + "\nimages = " + images +
           "\nvertices = -0.5 0, 0.5 0, 0.5 1, -0.5 1\nindices = 0 1 2, 0 2 3\nm_Material = &90\n" + extra;
}

struct Result
{
    std::string failure;
    std::string output;
    std::vector<std::string> scriptLines;
    Picture picture;
};

Result Play(const std::string& billboards)
{
    Result result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    // An ortho camera 2 units high looking along +z, with the billboard script.
    scene.objects =
        SceneText::OrthographicCamera(60, "0", "0", "0", "1", 0, {SceneText::Behaviour(63, 45)}) +
        SceneText::Script(45, "BillboardStand") +
        "\nobject Texture2D 85\nm_Name = \"Bark\"\ngenerate = \"frame 8 8 ff0000ff 00ff00ff 2\"\n" +
        "\nobject Material 90\nm_Name = \"Trees\"\nshader = \"Tests/Billboard\"\n"
        "property _MainTex = &85\n" +
        billboards;
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    scene.editAssets = [](const std::string& assets)
    { return SkyTestScenes::AddShader(assets, "Tests-Billboard.shader", BillboardShader()); };
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    const TestSceneRun::Run run =
        TestSceneRun::Play(temp.Path(), {"-frames", std::to_string(kFrames), "-window", "64x64", "-capture",
                                         captures, "-gl-debug"});
    result.output = TestSceneRun::Output(run);
    result.scriptLines = run.scriptLines;
    if (run.status != 0)
    {
        result.failure = "the test player failed:\n" + result.output;
        return result;
    }
    if (!ReadPNG(TestSceneRun::CapturePath(captures, kFrames), result.picture) ||
        result.picture.width != kSize)
        result.failure = "no 64 x 64 capture";
    for (const char* fault : {"OpenGLES error", "OpenGL ES error", "Assertion failed", "did not draw"})
        if (result.output.find(fault) != std::string::npos)
            result.failure = std::string("the run reported \"") + fault + "\":\n" + result.output;
    return result;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

::testing::AssertionResult Is(const Picture& picture, int x, int y, int r, int g, int b)
{
    const uint8_t* p = picture.At(x, y);
    if (std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << x << ", " << y << " is " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2]
           << ", not " << r << " " << g << " " << b;
}
} // namespace

// Assets of 20 and 12 images share a batch and draw in one call, each billboard with its own image
// (image 5 of the first, 11 of the second: 31 in the batch); a third asset starts a second batch; one
// of 33 images joins none and says so at every attempt, once per camera render.
TEST(BillboardRun, BatchedBillboardsDrawTheirImagesFacingTheCamera)
{
    const Result result =
        Play(Billboard(100, "First", Images(20, 5, kGreen, kRed), "-0.25") +
             Billboard(101, "Second", Images(12, 11, kRed, kGreen), "-0.25") +
             Billboard(102, "Third", kRed, "0") + Billboard(103, "TooMany", Images(33, -1, kRed, kRed), "0"));
    ASSERT_EQ("", result.failure);
    EXPECT_EQ(result.scriptLines, (std::vector<std::string>{"billboard batches 0 0 1 -1"})) << result.output;
    EXPECT_EQ(Count(result.output, "Tree has too many billboard images (max 32)."), (size_t)kFrames)
        << result.output;
    // The picture's first row is its top; x and y from -1 to 1 over 64 pixels.
    EXPECT_TRUE(Is(result.picture, 16, 32, 255, 0, 0)) << "the first billboard's image 5";
    EXPECT_TRUE(Is(result.picture, 48, 32, 0, 255, 0)) << "the second billboard's image 11";
    // The third stands on its place (bottom 0) half a unit up: y from 0.5 to 1.
    EXPECT_TRUE(Is(result.picture, 32, 8, 255, 0, 0)) << "the second batch";
    EXPECT_TRUE(Is(result.picture, 32, 20, 0, 0, 0)) << "below the third billboard";
    // Half a unit wide: the first ends a quarter unit from the middle.
    EXPECT_TRUE(Is(result.picture, 32, 32, 0, 0, 0));
    EXPECT_TRUE(Is(result.picture, 16, 44, 0, 0, 0)) << "below the first billboard's bottom";
}

// Number lists that do not fit a billboard are builder errors at their line.
TEST(BillboardRun, BadListsAreBuilderErrorsAtTheirLine)
{
    struct Case
    {
        const char* lists;
        const char* message;
    };
    const Case cases[] = {
        {"images = 0 0 1\n", "images is a list of numbers, four per image"},
        {"images = 0 0 1 1, 0 0 1 1\nrotated = 1\n", "rotated lists 1 images, images lists 2"},
        {"images = 0 0 1 1\nrotated = 2\n", "rotated takes 0 or 1 per image"},
        {"vertices = 0 0, 1 0, 1 1\nindices = 0 1 2\n", "indices pair up"},
        {"vertices = 0 0, 1 0, 1 1\nindices = 0 1 2, 0 2 3\n", "indices index 3 is not a vertex index"},
        {"vertices = 0 0, 1 x\n", "vertices is a list of numbers"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.lists);
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = std::string("\nobject Material 90\nm_Name = \"Trees\"\n\nobject BillboardAsset 100\n"
                                    "m_Name = \"Bad\"\nm_Material = &90\n") +
                        c.lists;
        std::string failure;
        EXPECT_FALSE(TestSceneRun::Build(temp.Path(), scene, failure));
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
        EXPECT_NE(failure.find(".txt:"), std::string::npos) << failure;
    }
}
} // namespace BillboardRunTesting
