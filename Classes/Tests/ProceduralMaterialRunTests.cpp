// Procedural materials through the player: the data builder compiles a graph into a package and
// writes a scene whose quad carries a procedural material; the player, headless, generates the
// texture through the texture kit at load and shows it in the first frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
// The side appears in three places that must agree: this constant, the "64x64" player window and
// the size input 6, as 2 to the power 6 is 64.
constexpr int kSide = 64;

// A 64 x 64 view exactly covered by a quad with the material: one texel a pixel.
std::string Mortar(float r, float g, float b)
{
    // These lines belong inside the material object, where input 0 is "mortar"; alpha is fixed at
    // 1. std::to_string writes six decimals, so 0.85f becomes "0.850000".
    return "m_Inputs[0].value.scalar[0] = " + std::to_string(r) +
           "\nm_Inputs[0].value.scalar[1] = " + std::to_string(g) +
           "\nm_Inputs[0].value.scalar[2] = " + std::to_string(b) + "\nm_Inputs[0].value.scalar[3] = 1\n";
}

// The position of the inserted text decides which object it changes: materialFields end material
// 71, textureFields end texture 72, and more follows texture 73, where it can extend that texture
// or begin new objects. Tests also cut or replace lines of the result by exact text, so rewording
// a line here can break them.
std::string QuadScene(const std::string& materialFields, const std::string& textureFields,
                      const std::string& more = "")
{
    // The quad spans -1 to 1 on both axes with UVs from 0 to 1, and its white vertex colours leave
    // the texture's colours unchanged. 17179869188 is 4 * 2^32 + 4 and 21474836485 is 5 * 2^32 +
    // 5, matching the UIDs 4 and 5 that the inputs list. Mortar lists 4 alone, while size and seed
    // list both.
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

// An empty failure means that the frame was read and has the right size. After a failed build,
// output stays empty and failure holds the builder's message.
struct Result
{
    std::string failure, output;
    Picture frame;
};

// Builds, plays and reads back one frame in a folder that is gone on return, so the other captures
// are lost. A test that needs several frames or several runs of one build uses BuiltScene.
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
    // The exit status is checked before the picture, so a player that failed after writing its
    // capture still counts as failed.
    if (run.status != 0)
    {
        result.failure = "the test player failed";
        return result;
    }
    // The size is looked at only after a successful read, and a wrong size counts as no capture
    // because the comparisons index by kSide.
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
    // EXPECT_TRUE records a failure without leaving the function, so this guard keeps
    // prototypes[0] from being read in an empty list.
    if (package.prototypes.empty())
        return rgba;
    TextureKit::Prototype graph = package.prototypes[0];
    // Input 0 is taken to be the mortar colour, so the graph file must keep it first, as the
    // scene's material does.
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
            // Four bytes a texel, bottom row first: x = 2, y = 1 starts at (64 + 2) * 4 = 264 and
            // is compared with picture row 62. The texture must hold the full 64 x 64 texels, as
            // nothing here checks its size.
            const uint8_t* texel = &rgba[((size_t)y * kSide + x) * 4];
            // Only red, green and blue count; alpha is left out.
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs((int)shown[c] - (int)texel[c]));
        }
    return largest;
}

// A quad with a one-output material of the graph: texture 72 is its output 4 (the graph's fourth
// UID), raw unless the texture lines say otherwise.
std::string OneOutputScene(const std::string& graph, const std::string& prototype, const std::string& inputs,
                           const std::string& materialFields, const std::string& textureFields,
                           const std::string& more = "", int format = 1)
{
    // inputs and materialFields go into material 71 in that order; textureFields and more both
    // follow texture 72, so more must open with an object line if it adds an object. The format is
    // 1 for raw pixels, and the compression test passes 0.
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
m_Name = ")" + prototype + R"("
graph = ")" + graph + R"("

object ProceduralMaterial 71
m_Name = ")" + prototype + R"("
shader = "Sprites/Default"
property _MainTex = &72
m_Textures[0] = &72
m_SubstancePackage = &70
m_PrototypeName = ")" + prototype + "\"\n" + inputs + materialFields + R"(
object ProceduralTexture 72
m_Name = ")" + prototype + R"(Diffuse"
m_SubstanceMaterial = &71
m_SubstanceTextureUID = 17179869188
Type = 0
Format = )" + std::to_string(format) + R"(
m_Mipmaps = 0
AlphaSourceIsGrayscale = false
m_TextureSettings.m_FilterMode = 0
m_TextureSettings.m_WrapMode = 1
)" + textureFields + more;
}

// "$time" stands first because the time test moves inputs[0] of the compiled graph. The expected
// pictures take the remaining inputs from the graph file, so the size and seed stored here have to
// give the same picture as the graph's own values.
const char* kScrollInputs = R"(m_Inputs[0].name = "$time"
m_Inputs[0].internalType = 0
m_Inputs[0].internalIdentifier = 1
m_Inputs[0].alteredTexturesUID[0] = 4
m_Inputs[1].name = "$outputsize"
m_Inputs[1].value.scalar[0] = 6
m_Inputs[1].value.scalar[1] = 6
m_Inputs[1].internalType = 8
m_Inputs[1].internalIdentifier = 2
m_Inputs[1].alteredTexturesUID[0] = 4
m_Inputs[2].name = "$randomseed"
m_Inputs[2].value.scalar[0] = 5
m_Inputs[2].internalType = 4
m_Inputs[2].internalIdentifier = 3
m_Inputs[2].alteredTexturesUID[0] = 4
)";

// The picture input refers to object 80, which is not part of OneOutputScene; the caller has to
// supply it through more. The tint keeps red, halves green and quarters blue, so swapped channels
// would show.
const char* kTintInputs = R"(m_Inputs[0].name = "picture"
m_Inputs[0].type = 8
m_Inputs[0].value.texture = &80
m_Inputs[0].internalType = 5
m_Inputs[0].internalIdentifier = 1
m_Inputs[0].alteredTexturesUID[0] = 4
m_Inputs[1].name = "tint"
m_Inputs[1].value.scalar[0] = 1
m_Inputs[1].value.scalar[1] = 0.5
m_Inputs[1].value.scalar[2] = 0.25
m_Inputs[1].value.scalar[3] = 1
m_Inputs[1].internalType = 3
m_Inputs[1].internalIdentifier = 2
m_Inputs[1].alteredTexturesUID[0] = 4
m_Inputs[2].name = "$outputsize"
m_Inputs[2].value.scalar[0] = 6
m_Inputs[2].value.scalar[1] = 6
m_Inputs[2].internalType = 8
m_Inputs[2].internalIdentifier = 3
m_Inputs[2].alteredTexturesUID[0] = 4
)";

// A compile error is recorded with its first message, and an empty prototype is returned when
// there is none, so the caller goes on without reading an empty list.
TextureKit::Prototype CompiledGraph(const std::string& file)
{
    TextureKit::Package package;
    std::vector<std::string> errors;
    const std::string text = TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) + "/Procedural/" + file);
    EXPECT_TRUE(TextureKit::CompileGraphText(text, file, package, errors)) << (errors.empty() ? "" : errors[0]);
    return package.prototypes.empty() ? TextureKit::Prototype() : package.prototypes[0];
}

// Computes the graph's first output at 64 x 64, given as the exponents 6 and 6. The image is
// needed just for a graph with an image input and is null otherwise.
std::vector<uint8_t> Evaluate(const TextureKit::Prototype& graph, const TextureKit::ImageDescription* image = nullptr)
{
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(TextureKit::EvaluateOutput(graph, 0, 6, 6, 1, image, rgba));
    return rgba;
}

// Mean channel difference (RGB) between the capture and the texture.
double MeanDifference(const Picture& picture, const std::vector<uint8_t>& rgba)
{
    // The sum runs over 64 * 64 * 3 = 12288 channel values. It is a double, so the division keeps
    // fractions and a single differing channel still gives a mean above 0.
    double sum = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const uint8_t* shown = picture.At(x, kSide - 1 - y);
            const uint8_t* texel = &rgba[((size_t)y * kSide + x) * 4];
            for (int c = 0; c < 3; ++c)
                sum += std::abs((int)shown[c] - (int)texel[c]);
        }
    return sum / (kSide * kSide * 3);
}

// A data build kept for several runs.
struct BuiltScene
{
    // The folder lives as long as this object, so the built data and whatever a run leaves beside
    // it remain for the next run.
    TempFolder temp;
    std::string failure;
    // A constructor has no result to return, so a build error stays in failure; tests must check
    // it before calling Play.
    explicit BuiltScene(const std::string& objects)
    {
        TestSceneRun::Scene scene;
        scene.objects = objects;
        TestSceneRun::Build(temp.Path(), scene, failure);
    }
    // Runs the player on the data already built and returns one frame. The environment pairs let a
    // test redirect where the player keeps its state.
    Result Play(int frames, int captureFrame, const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        Result result;
        const std::string folder = temp.Join("captures");
        // Captures of an earlier run are removed first, otherwise an old picture could pass for
        // one that this run failed to write.
        std::filesystem::remove_all(folder);
        const TestSceneRun::Run run =
            TestSceneRun::Play(temp.Path(), {"-frames", std::to_string(frames), "-window", "64x64", "-capture",
                                             folder, "-capture-every", "1"},
                               environment);
        result.output = TestSceneRun::Output(run);
        if (run.status != 0)
            result.failure = "the test player failed";
        else if (!ReadPNG(TestSceneRun::CapturePath(folder, captureFrame), result.frame) ||
                 result.frame.width != kSide || result.frame.height != kSide)
            result.failure = "no 64 x 64 capture of frame " + std::to_string(captureFrame);
        return result;
    }
    // Reads a further frame of the latest Play; the next Play deletes these pictures.
    bool Capture(int frame, Picture& picture)
    {
        return ReadPNG(TestSceneRun::CapturePath(temp.Join("captures"), frame), picture) && picture.width == kSide;
    }
};
} // namespace

TEST(ProceduralMaterialRunTests, TheGeneratedTextureShowsInTheFirstFrameTheSameEveryRun)
{
    const Result first = RunScene(QuadScene(Mortar(0.85f, 0.85f, 0.8f), ""), 1, 1);
    ASSERT_TRUE(first.failure.empty()) << first.failure << "\n" << first.output;
    const float mortar[4] = {0.85f, 0.85f, 0.8f, 1.0f};
    const std::vector<uint8_t> expected = ExpectedBricks(mortar);
    // LargestDifference indexes the texture without a bounds check, so its size is asserted first.
    ASSERT_EQ(expected.size(), (size_t)kSide * kSide * 4);
    EXPECT_LE(LargestDifference(first.frame, expected), 1) << first.output;
    // The picture holds both the bricks and the mortar.
    EXPECT_NE(LargestDifference(first.frame, std::vector<uint8_t>(expected.size(), 0)), 0);

    // This repeats the data build as well as the run, so the exact comparison below covers both
    // the builder and the generation.
    const Result second = RunScene(QuadScene(Mortar(0.85f, 0.85f, 0.8f), ""), 1, 1);
    ASSERT_TRUE(second.failure.empty()) << second.failure;
    EXPECT_EQ(first.frame.rgb, second.frame.rgb);
}

TEST(ProceduralMaterialRunTests, AStoredInputValueReachesTheKit)
{
    // Pure green is far from the light grey of the other tests, so a player that ignored the
    // stored colour would miss the tolerance of 1.
    const Result run = RunScene(QuadScene(Mortar(0, 1, 0), ""), 1, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    const float mortar[4] = {0, 1, 0, 1};
    EXPECT_LE(LargestDifference(run.frame, ExpectedBricks(mortar)), 1);
}

TEST(ProceduralMaterialRunTests, AMaterialWithoutItsPackageIsBrokenAndShowsThePlaceholder)
{
    std::string scene = QuadScene(Mortar(0.85f, 0.85f, 0.8f), "");
    const std::string package = "m_SubstancePackage = &70\n";
    // The text has to match the scene's line exactly: if find fails, replace throws
    // std::out_of_range instead of testing an unchanged scene.
    scene.replace(scene.find(package), package.size(), "");
    const Result run = RunScene(scene, 1, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    // The 1 x 1 placeholder: ARGB bytes 0xFF, 0x00, 0x00, 0xFF, opaque blue.
    const uint8_t* middle = run.frame.At(kSide / 2, kSide / 2);
    // The capture is read as RGB, so the placeholder's leading alpha byte does not appear. One
    // pixel is enough, since a 1 x 1 texture gives the whole quad one colour.
    EXPECT_EQ(middle[0], 0);
    EXPECT_EQ(middle[1], 0);
    EXPECT_EQ(middle[2], 255);
}
TEST(ProceduralMaterialRunTests, APVRTCOutputOfASmoothGraphComesCloseToItsRawOutput)
{
    const Result run =
        RunScene(OneOutputScene("Procedural/Scroll.graph", "Scroll", kScrollInputs, "", "", "", 0), 1, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    // The reference is the uncompressed result computed here, with the graph's own input values.
    const std::vector<uint8_t> raw = Evaluate(CompiledGraph("Scroll.graph"));
    ASSERT_EQ(raw.size(), (size_t)kSide * kSide * 4);
    // A block-compressed picture can be far off at single pixels, so the mean is limited rather
    // than the largest difference.
    const double mean = MeanDifference(run.frame, raw);
    EXPECT_LE(mean, 8.0) << run.output;
    // Compressed, so not the raw bytes themselves.
    EXPECT_GT(mean, 0.0);
}

TEST(ProceduralMaterialRunTests, ATimeDrivenMaterialRebuildsOnceItsRateHasPassed)
{
    BuiltScene scene(OneOutputScene("Procedural/Scroll.graph", "Scroll", kScrollInputs, "m_Flags = 4\n", ""));
    ASSERT_TRUE(scene.failure.empty()) << scene.failure;
    // One run captures the five frames; the returned Result holds frame 1, and the others are read
    // through Capture.
    const Result run = scene.Play(5, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    // The test scene runs at the default 30 frames a second: frames 1 to 5 run at 0, 0.02, 0.053,
    // 0.087 and 0.12 s. With a rate of 42 ms the material rebuilds at 0.053 (not at 0.02) and next at
    // 0.12 (0.087 is within 42 ms of 0.053).
    Picture frames[6];
    // Slot 0 stays unused so that the index equals the player's frame number.
    for (int k = 1; k <= 5; ++k)
        ASSERT_TRUE(scene.Capture(k, frames[k])) << k;
    const TextureKit::Prototype graph = CompiledGraph("Scroll.graph");
    // Works on a copy so that one call's time does not stay in the graph for the next. Input 0 is
    // "$time".
    auto at = [&](float time)
    {
        TextureKit::Prototype moved = graph;
        moved.inputs[0].value[0] = time;
        return Evaluate(moved);
    };
    EXPECT_LE(LargestDifference(frames[1], at(0.0f)), 1);
    // At 0.02 s less than 42 ms have passed since the start, so the picture must be the same byte
    // for byte.
    EXPECT_EQ(frames[1].rgb, frames[2].rgb);
    EXPECT_NE(frames[2].rgb, frames[3].rgb) << run.output;
    // Frame times are 0 and 0.02, then steps of 1/30 s, so frame 3 is at 0.02 + 1/30 = 0.0533 s.
    // The picture must be that of this exact time, not of a rounded multiple of the rate.
    EXPECT_LE(LargestDifference(frames[3], at(0.02f + 1.0f / 30.0f)), 1);
    EXPECT_EQ(frames[3].rgb, frames[4].rgb);
    EXPECT_NE(frames[4].rgb, frames[5].rgb);
    // Frame 5 is at 0.02 + 3/30 = 0.12 s, 67 ms after the rebuild in frame 3.
    EXPECT_LE(LargestDifference(frames[5], at(0.02f + 3.0f / 30.0f)), 1);
}

TEST(ProceduralMaterialRunTests, AnImageInputShowsTheDataBuiltCheckerTinted)
{
    const std::string checker = R"(
object Texture2D 80
m_Name = "Checker"
generate = "checker 16 16"
m_IsReadable = true
)";
    // The checker goes in as the trailing text, where its own object line ends texture 72.
    const Result run =
        RunScene(OneOutputScene("Procedural/Tint.graph", "Tint", kTintInputs, "", "", checker), 1, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    // The builder's checker (bottom row first), handed to the kit top row first as the engine does.
    std::vector<uint8_t> top(16 * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Row y lands at 15 - y: the bottom row y = 0 goes to row 15 and starts at byte 15 *
            // 16 * 4 = 960.
            uint8_t* p = &top[((size_t)(15 - y) * 16 + x) * 4];
            // Cells are 4 pixels wide. At x = 0, y = 0 the sum is 0 and gives 64; at x = 4, y = 0
            // it is 1 and gives 255.
            p[0] = p[1] = p[2] = ((x / 4 + y / 4) & 1) ? 255 : 64;
            p[3] = 255;
        }
    TextureKit::ImageDescription image;
    image.width = image.height = 16;
    // The description holds a pointer to the pixels, so top must stay alive and unresized until
    // Evaluate returns.
    image.rgba = top.data();
    const std::vector<uint8_t> expected = Evaluate(CompiledGraph("Tint.graph"), &image);
    EXPECT_LE(LargestDifference(run.frame, expected), 1) << run.output;
    // The checker arrived: no opaque-red stand-in for an unreadable input.
    EXPECT_EQ(run.output.find("Texture input"), std::string::npos) << run.output;
}

namespace
{
std::string CacheScene()
{
    std::string hash;
    // The cache folder's name is these bytes in decimal, joined without padding: 1, 0, 255, twelve
    // zeros and 7 give 102550000000000007. Changing a byte means changing the folder in the cache
    // test.
    const int bytes[16] = {1, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    for (int i = 0; i < 16; ++i)
        hash += "m_Hash.bytes[" + std::to_string(i) + "] = " + std::to_string(bytes[i]) + "\n";
    // The fields are appended after the mortar lines, so they land in the material and not in a
    // texture.
    return QuadScene(Mortar(0.85f, 0.85f, 0.8f) + "m_LoadingBehavior = 4\n" + hash, "");
}

// Returns the player's report line without its line break, or an empty string when there is none,
// which the bake test reads as nothing generated. If the line is the last and has no break, substr
// stops at the end of the output.
std::string ComputedLine(const std::string& output)
{
    const size_t at = output.find("Procedural materials: ");
    return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}
} // namespace

TEST(ProceduralMaterialRunTests, TheDiskCacheKeepsTheOutputsAndABadFileIsDeletedAndRegenerated)
{
    BuiltScene scene(CacheScene());
    ASSERT_TRUE(scene.failure.empty()) << scene.failure;
    // The state folder sits inside the scene's folder and Play clears just the captures, so the
    // cache survives from run to run while staying out of the user's own state folder.
    const std::string state = scene.temp.Join("state");
    const std::vector<std::pair<std::string, std::string>> environment = {{"XDG_STATE_HOME", state}};
    const std::string folder = state + "/vexel/VexelCache/Shared/102550000000000007";
    const std::string diffuse = folder + "/4.cache", normal = folder + "/5.cache";

    const Result first = scene.Play(1, 1, environment);
    ASSERT_TRUE(first.failure.empty()) << first.failure << "\n" << first.output;
    // The two outputs are diffuse, UID 4, and normal, UID 5, each with its own cache file.
    EXPECT_NE(ComputedLine(first.output).find("2 outputs computed"), std::string::npos) << first.output;
    ASSERT_TRUE(std::filesystem::exists(diffuse)) << first.output;
    ASSERT_TRUE(std::filesystem::exists(normal));
    ASSERT_TRUE(std::filesystem::exists(folder + "/__info"));
    // 64 x 64 RGBA32, one level (the texture has no mipmaps), behind the 12-byte header.
    const uint64_t chain = 4 * 4096;
    // That is 16384 bytes of pixels and 12 of header, 16396 in total.
    EXPECT_EQ(std::filesystem::file_size(diffuse), chain + 12);
    const std::string info = TestSceneRun::ReadFile(folder + "/__info");
    EXPECT_NE(info.find("4.cache"), std::string::npos) << info;
    EXPECT_NE(info.find("5.cache"), std::string::npos) << info;

    const Result second = scene.Play(1, 1, environment);
    ASSERT_TRUE(second.failure.empty()) << second.failure << "\n" << second.output;
    // Zero computed outputs show that the second run took both from the cache, and the equal
    // picture shows that they were read back correctly.
    EXPECT_NE(ComputedLine(second.output).find("0 outputs computed"), std::string::npos) << second.output;
    EXPECT_EQ(second.frame.rgb, first.frame.rgb);

    // This intact copy is the base for the damaged variants and the reference for the repaired
    // file.
    const std::string good = TestSceneRun::ReadFile(diffuse);
    struct Damage
    {
        const char* what;
        std::string bytes;
    };
    // Dropping 4 bytes leaves 16392, and the byte count at offset 8 becomes 16380 to match.
    // Checking the count against the file length would accept this file; only the size expected
    // for the output shows that it is wrong.
    std::string wrongN = good.substr(0, good.size() - 4);
    const int32_t shortN = (int32_t)(chain - 4);
    std::memcpy(&wrongN[8], &shortN, 4); // consistent with the length, not with the chain
    std::string zeroWidth = good;
    // The width is the 16-bit value in the first two bytes, so both are cleared.
    zeroWidth[0] = zeroWidth[1] = 0;
    // A header that agrees with itself and its bytes but not with the material's 64 x 64 output.
    std::string otherSize = good;
    // 128 * 32 is 4096 texels, the same as 64 * 64, so the byte count in the header still fits.
    // Width is at offset 0 and height at offset 2.
    const uint16_t wide = 128, low = 32;
    std::memcpy(&otherSize[0], &wide, 2);
    std::memcpy(&otherSize[2], &low, 2);
    // The full chain of levels (mip count 0) for an output without mipmaps, also consistent.
    std::string allLevels = good + std::string(4 * (1024 + 256 + 64 + 16 + 4 + 1), '\x40');
    // Byte 6 belongs to the mip count. The added levels hold 1365 texels, so the pixel bytes grow
    // from 16384 to (4096 + 1365) * 4 = 21844, which is written as the new count below.
    allLevels[6] = 0;
    const int32_t chainN = (int32_t)(allLevels.size() - 12);
    std::memcpy(&allLevels[8], &chainN, 4);
    const Damage damages[] = {{"truncated", good.substr(0, good.size() / 2)},
                              {"wrong N", wrongN},
                              {"zero width", zeroWidth},
                              {"self-consistent 128 x 32", otherSize},
                              {"self-consistent full chain", allLevels}};
    for (const Damage& damage : damages)
    {
        // The stream is a temporary and closes here, so the player finds the complete damaged
        // file. The normal map's file is left alone, which is why one computed output is expected
        // and not two. The previous round has already checked that the file was restored.
        std::ofstream(diffuse, std::ios::binary | std::ios::trunc) << damage.bytes;
        const Result run = scene.Play(1, 1, environment);
        ASSERT_TRUE(run.failure.empty()) << damage.what << ": " << run.failure << "\n" << run.output;
        // Only the bad output is generated again, and it is written back whole.
        EXPECT_NE(ComputedLine(run.output).find("1 outputs computed"), std::string::npos)
            << damage.what << "\n" << run.output;
        EXPECT_EQ(run.frame.rgb, first.frame.rgb) << damage.what;
        // Comparing the whole file also shows that generating the output again gives the same
        // bytes.
        EXPECT_EQ(TestSceneRun::ReadFile(diffuse), good) << damage.what;
    }
}

TEST(ProceduralMaterialRunTests, BakedPixelsShowWithoutAGenerationUnderLoadingBehaviour3)
{
    // bake makes the data builder store the pixels, and the picture must still match what the kit
    // computes here from the same mortar.
    const Result run =
        RunScene(QuadScene(Mortar(0.85f, 0.85f, 0.8f) + "m_LoadingBehavior = 3\nbake = true\n", ""), 1, 1);
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    const float mortar[4] = {0.85f, 0.85f, 0.8f, 1.0f};
    EXPECT_LE(LargestDifference(run.frame, ExpectedBricks(mortar)), 1) << run.output;
    // Nothing was generated: the kit never ran in the player.
    EXPECT_EQ(ComputedLine(run.output), "") << run.output;
}

// Without bake the same missing package builds and shows the placeholder; asking for baked pixels
// makes it an error, because there is no graph to compute them from.
TEST(ProceduralMaterialRunTests, ABakeWithoutAPackageIsADataBuildError)
{
    std::string objects = QuadScene(Mortar(0.85f, 0.85f, 0.8f) + "bake = true\n", "");
    const std::string package = "m_SubstancePackage = &70\n";
    objects.replace(objects.find(package), package.size(), "");
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects;
    std::string log;
    // For a failed build the last argument receives the builder's message, so it serves as the log
    // here.
    EXPECT_FALSE(TestSceneRun::Build(temp.Path(), scene, log));
    EXPECT_NE(log.find("bake: the material has no package"), std::string::npos) << log;
}
TEST(ProceduralMaterialRunTests, AGraphWithAnErrorStopsTheDataBuildAtItsFileAndLine)
{
    struct Case
    {
        const char* what;
        const char* graph;
        const char* message;
    };
    const Case cases[] = {
        {"an unknown node kind", "prototype P\nnode a colr 1 1 1 1\noutput o 0 a\n",
         "Procedural/Bad.graph:2: unknown node 'colr'"},
        {"an unknown input", "prototype P\nnode a color @tint\noutput o 0 a\n",
         "Procedural/Bad.graph:2: unknown input 'tint'"},
        {"a cycle", "prototype P\nnode a levels b 0 1 0 1\nnode b levels a 0 1 0 1\noutput o 0 a\n",
         "Procedural/Bad.graph:2: the graph has a cycle"},
        {"\"$outputsize\" 20", "prototype P\ninput $outputsize int2 20 20\nnode a color 1 1 1 1\noutput o 0 a\n",
         "Procedural/Bad.graph:2: bad size"},
    };
    for (const Case& c : cases)
    {
        std::string objects = QuadScene(Mortar(0.85f, 0.85f, 0.8f), "");
        const std::string graph = "graph = \"Procedural/Bricks.graph\"";
        // Only the path in the archive object changes; the rest of the scene stays valid, so the
        // build error has to come from the graph.
        objects.replace(objects.find(graph), graph.size(), "graph = \"Procedural/Bad.graph\"");
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = objects;
        // The callback is given the assets folder and writes the broken graph there under the name
        // the scene now uses. It captures c by reference, which holds because Build runs within
        // the same loop pass.
        scene.editAssets = [&](const std::string& assets)
        {
            std::ofstream(assets + "/Procedural/Bad.graph") << c.graph;
            return true;
        };
        std::string log;
        EXPECT_FALSE(TestSceneRun::Build(temp.Path(), scene, log)) << c.what;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.what << "\n" << log;
    }
}

} // namespace ProceduralRunTesting
