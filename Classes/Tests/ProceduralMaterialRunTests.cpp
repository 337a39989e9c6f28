// Procedural materials through the player: the data builder compiles a graph into a package and
// writes a scene whose quad carries a procedural material; the player, headless, generates the
// texture through the texture kit at load and shows it in the first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/TextureKit/TextureKit.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace ProceduralRunTesting
{
namespace
{
constexpr int kSide = 64;

// A 64 x 64 view exactly covered by a quad with the material: one texel a pixel.
std::string Mortar(float r, float g, float b)
{
    return "m_Inputs[0].value.scalar[0] = " + std::to_string(r) +
           "\nm_Inputs[0].value.scalar[1] = " + std::to_string(g) +
           "\nm_Inputs[0].value.scalar[2] = " + std::to_string(b) + "\nm_Inputs[0].value.scalar[3] = 1\n";
}

std::string QuadScene(const std::string& materialFields, const std::string& textureFields,
                      const std::string& more = "")
{
    return SceneText::OrthographicCamera(40, "0", "0", "0", "1") +
           SceneText::Object(60, "Quad",
                             {SceneText::Transform(61),
                              {33, "MeshFilter", 62, "m_Mesh = &64\n"},
                              {23, "MeshRenderer", 63, "m_Materials[0] = &71\n"}}) +
           R"(
object Mesh 64
m_Name = "Quad"
vertices = -1 -1 0, 1 -1 0, 1 1 0, -1 1 0
uv = 0 0, 1 0, 1 1, 0 1
colors = 1 1 1 1, 1 1 1 1, 1 1 1 1, 1 1 1 1
triangles = 0 1 2, 0 2 3

object SubstanceArchive 70
m_Name = "Bricks"
graph = "Procedural/Bricks.graph"

object ProceduralMaterial 71
m_Name = "Bricks"
shader = "Sprites/Default"
property _MainTex = &72
m_Textures[0] = &72
m_Textures[1] = &73
m_SubstancePackage = &70
m_PrototypeName = "Bricks"
m_Inputs[0].name = "mortar"
m_Inputs[0].internalType = 3
m_Inputs[0].internalIdentifier = 1
m_Inputs[0].alteredTexturesUID[0] = 4
m_Inputs[1].name = "$outputsize"
m_Inputs[1].value.scalar[0] = 6
m_Inputs[1].value.scalar[1] = 6
m_Inputs[1].internalType = 8
m_Inputs[1].internalIdentifier = 2
m_Inputs[1].alteredTexturesUID[0] = 4
m_Inputs[1].alteredTexturesUID[1] = 5
m_Inputs[2].name = "$randomseed"
m_Inputs[2].internalType = 4
m_Inputs[2].internalIdentifier = 3
m_Inputs[2].value.scalar[0] = 3
m_Inputs[2].alteredTexturesUID[0] = 4
m_Inputs[2].alteredTexturesUID[1] = 5
)" + materialFields +
           R"(
object ProceduralTexture 72
m_Name = "BricksDiffuse"
m_SubstanceMaterial = &71
m_SubstanceTextureUID = 17179869188
Type = 0
Format = 1
AlphaSourceIsGrayscale = false
m_TextureSettings.m_FilterMode = 0
m_TextureSettings.m_WrapMode = 1
)" + textureFields +
           R"(
object ProceduralTexture 73
m_Name = "BricksNormal"
m_SubstanceMaterial = &71
m_SubstanceTextureUID = 21474836485
Type = 1
Format = 1
)" + more;
}

struct Result
{
    std::string failure, output;
    Picture frame;
};

Result RunScene(const std::string& objects, int frames, int captureFrame)
{
    Result result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects;
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string folder = temp.Join("captures");
    const TestSceneRun::Run run =
        TestSceneRun::Play(temp.Path(), {"-frames", std::to_string(frames), "-window", "64x64", "-capture",
                                         folder, "-capture-every", "1"});
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
    {
        result.failure = "the test player failed";
        return result;
    }
    if (!ReadPNG(TestSceneRun::CapturePath(folder, captureFrame), result.frame) ||
        result.frame.width != kSide || result.frame.height != kSide)
        result.failure = "no 64 x 64 capture of frame " + std::to_string(captureFrame);
    return result;
}

// The graph's diffuse output computed by the kit here, bottom row first.
std::vector<uint8_t> ExpectedBricks(const float mortar[4])
{
    TextureKit::Package package;
    std::vector<std::string> errors;
    const std::string text =
        TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) + "/Procedural/Bricks.graph");
    EXPECT_TRUE(TextureKit::CompileGraphText(text, "Bricks.graph", package, errors));
    std::vector<uint8_t> rgba;
    if (package.prototypes.empty())
        return rgba;
    TextureKit::Prototype graph = package.prototypes[0];
    for (int c = 0; c < 4; ++c)
        graph.inputs[0].value[c] = mortar[c];
    EXPECT_TRUE(TextureKit::EvaluateOutput(graph, 0, 6, 6, 1, nullptr, rgba));
    return rgba;
}

// Largest channel difference between the capture and the texture (rows flipped: the PNG starts at the top).
int LargestDifference(const Picture& picture, const std::vector<uint8_t>& rgba)
{
    int largest = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const uint8_t* shown = picture.At(x, kSide - 1 - y);
            const uint8_t* texel = &rgba[((size_t)y * kSide + x) * 4];
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs((int)shown[c] - (int)texel[c]));
        }
    return largest;
}
} // namespace

TEST(ProceduralMaterialRunTests, TheGeneratedTextureShowsInTheFirstFrameTheSameEveryRun)
{
    const Result first = RunScene(QuadScene(Mortar(0.85f, 0.85f, 0.8f), ""), 1, 1);
    ASSERT_TRUE(first.failure.empty()) << first.failure << "\n" << first.output;
    const float mortar[4] = {0.85f, 0.85f, 0.8f, 1.0f};
    const std::vector<uint8_t> expected = ExpectedBricks(mortar);
    ASSERT_EQ(expected.size(), (size_t)kSide * kSide * 4);
    EXPECT_LE(LargestDifference(first.frame, expected), 1) << first.output;
    // The picture holds both the bricks and the mortar.
    EXPECT_NE(LargestDifference(first.frame, std::vector<uint8_t>(expected.size(), 0)), 0);

    const Result second = RunScene(QuadScene(Mortar(0.85f, 0.85f, 0.8f), ""), 1, 1);
    ASSERT_TRUE(second.failure.empty()) << second.failure;
    EXPECT_EQ(first.frame.rgb, second.frame.rgb);
}

TEST(ProceduralMaterialRunTests, AStoredInputValueReachesTheKit)
{
    const Result run = RunScene(QuadScene(Mortar(0, 1, 0), ""), 1, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    const float mortar[4] = {0, 1, 0, 1};
    EXPECT_LE(LargestDifference(run.frame, ExpectedBricks(mortar)), 1);
}

TEST(ProceduralMaterialRunTests, AMaterialWithoutItsPackageIsBrokenAndShowsThePlaceholder)
{
    std::string scene = QuadScene(Mortar(0.85f, 0.85f, 0.8f), "");
    const std::string package = "m_SubstancePackage = &70\n";
    scene.replace(scene.find(package), package.size(), "");
    const Result run = RunScene(scene, 1, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    // The 1 x 1 placeholder: ARGB bytes 0xFF, 0x00, 0x00, 0xFF, opaque blue.
    const uint8_t* middle = run.frame.At(kSide / 2, kSide / 2);
    EXPECT_EQ(middle[0], 0);
    EXPECT_EQ(middle[1], 0);
    EXPECT_EQ(middle[2], 255);
}
} // namespace ProceduralRunTesting
