// Baked lighting end to end: the test data builder writes scenes with light probes, lightmaps and
// lightmap settings, the test player draws them headless at 64 x 64 and the capture is read back.
// Every scene runs twice and must give the same picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Lighting/Tests/ProbeTestScenes.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/PictureScene.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace BakedLightingSceneRunTesting
{
namespace
{
constexpr int kSize = 64;

using Result = PictureScene::Result;

// Runs twice; the pictures must be the same.
Result RunTwice(const std::string& objects)
{
    PictureScene::Options run;
    run.scene.objects = objects;
    run.scene.editAssets = [](const std::string& assets) { return LightTestScenes::EditAssets(assets, 1); };
    run.keepVariable = "BAKED_SCENE_CAPTURES";
    return PictureScene::RunTwice(run);
}

float Block(const Picture& picture, int x, int y, int channel)
{
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += picture.At(x + dx, y + dy)[channel];
    return sum / (9.0f * 255.0f);
}

// A sphere of radius 0.4 at (x, 0, 0) drawn with the diffuse shader; ids id to id + 6.
std::string Sphere(int id, const std::string& name, float x, bool useProbes)
{
    const std::string go = std::to_string(id);
    auto at = [id](int offset) { return std::to_string(id + offset); };
    return "\nobject GameObject " + go + "\nm_Name = \"" + name +
           "\"\nm_IsActive = true\nm_Component[0].first = 4\nm_Component[0].second = &" + at(1) +
           "\nm_Component[1].first = 33\nm_Component[1].second = &" + at(2) +
           "\nm_Component[2].first = 23\nm_Component[2].second = &" + at(3) + "\n\nobject Transform " +
           at(1) + "\nm_GameObject = &" + go + "\nm_LocalPosition.x = " + std::to_string(x) +
           "\nm_LocalScale.x = 0.8\nm_LocalScale.y = 0.8\nm_LocalScale.z = 0.8\n\nobject MeshFilter " +
           at(2) + "\nm_GameObject = &" + go + "\nm_Mesh = &" + at(5) + "\n\nobject MeshRenderer " + at(3) +
           "\nm_GameObject = &" + go + "\nm_Materials[0] = &" + at(6) +
           (useProbes ? "\nm_UseLightProbes = true\n" : "\nm_UseLightProbes = false\n") + "\nobject Mesh " +
           at(5) + "\nm_Name = \"" + name + "\"\ngenerate = \"sphere 32 16\"\n\nobject Material " + at(6) +
           "\nm_Name = \"" + name +
           "\"\nshader = \"Legacy Shaders/Diffuse\"\nproperty _Color = (1, 1, 1, 1)\n";
}

// Lightmap settings 90 with the probe grid 91: red corners on the left (x = -1), blue on the right.
std::string ProbeGrid(const std::string& probeLines = "")
{
    return "\nobject LightmapSettings 90\nm_LightProbes = &91\n\nobject LightProbes 91\nm_Name = \"Grid\"\n"
           "generate = \"probegrid 3 3 3 1\"\n"
           "probeColors = \"ff0000ff 0000ffff ff0000ff 0000ffff ff0000ff 0000ffff ff0000ff 0000ffff\"\n" +
           probeLines;
}

std::string ThreeSpheres()
{
    return Sphere(100, "Left", -0.9f, true) + Sphere(110, "Middle", 0.0f, false) +
           Sphere(120, "Right", 0.9f, true) + LightTestScenes::Camera();
}

TEST(BakedLightingSceneRun, ProbeLitSpheresTakeTheProbesAroundThem)
{
    const Result result = RunTwice(ThreeSpheres() + ProbeGrid());
    ASSERT_EQ("", result.failure);
    // The spheres' centres lie at pixels 17.6, 32 and 46.4 of row 32.
    const float leftRed = Block(result.picture, 18, 32, 0), leftBlue = Block(result.picture, 18, 32, 2);
    const float rightRed = Block(result.picture, 46, 32, 0), rightBlue = Block(result.picture, 46, 32, 2);
    EXPECT_GE(leftRed - leftBlue, 0.3f) << leftRed << " " << leftBlue;
    EXPECT_GE(rightBlue - rightRed, 0.3f) << rightRed << " " << rightBlue;
    EXPECT_LE(Block(result.picture, 18, 32, 1), 0.05f);
    // The sphere that does not use probes keeps the flat ambient 0.2.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Block(result.picture, 32, 32, c), 0.2f, 2.0f / 255.0f) << "channel " << c;
}

TEST(BakedLightingSceneRun, ProbeDataNamingAMissingProbeIsRefusedAndObjectsKeepTheAmbient)
{
    // The first tetrahedron's corner 2 names probe 27 of 27.
    const Result result = RunTwice(ThreeSpheres() + ProbeGrid("m_Tetrahedra[0].indices[2] = 27\n"));
    ASSERT_EQ("", result.failure);
    EXPECT_NE(std::string::npos,
              result.output.find("Light probes Grid are refused: tetrahedron 0 names probe 27 of 27"))
        << result.output;
    for (int x : {18, 32, 46})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Block(result.picture, x, 32, c), 0.2f, 2.0f / 255.0f) << x << " channel " << c;
}
} // namespace
} // namespace BakedLightingSceneRunTesting

namespace BakedLightingSceneRunTesting
{
namespace
{
TEST(BakedLightingSceneRun, LightmappedQuadShowsAlbedoTimesItsLightmap)
{
    const std::string lightmap = "\nobject Texture2D 140\nm_Name = \"Lightmap-0\"\n"
                                 "generate = \"frame 4 4 80ff40ff 80ff40ff 0\"\n";
    const Result lit = RunTwice(LightTestScenes::LightmappedQuad("(0.5, 1, 1, 1)") + lightmap +
                                "\nobject LightmapSettings 90\nm_Lightmaps[0].m_Lightmap = &140\n");
    ASSERT_EQ("", lit.failure);
    // (0.5, 1, 1) x (0.5, 1, 0.25).
    EXPECT_NEAR(Block(lit.picture, 32, 32, 0), 0.25f, 2.0f / 255.0f);
    EXPECT_NEAR(Block(lit.picture, 32, 32, 1), 1.0f, 2.0f / 255.0f);
    EXPECT_NEAR(Block(lit.picture, 32, 32, 2), 0.25f, 2.0f / 255.0f);
}
} // namespace
} // namespace BakedLightingSceneRunTesting

namespace BakedLightingSceneRunTesting
{
namespace
{
// A sphere of radius 0.4 at (x, 0, 0) drawn with the probe-reflecting shader; ids id to id + 6.
std::string ReflectiveSphere(int id, float x)
{
    std::string sphere = Sphere(id, "Shiny" + std::to_string(id), x, false);
    const std::string shader = "shader = \"Legacy Shaders/Diffuse\"";
    sphere.replace(sphere.find(shader), shader.size(), "shader = \"Legacy Shaders/Reflective/Probe\"");
    return sphere;
}

// The default reflection: a grey cube map as the render settings' custom reflection.
bool UseGreyDefaultReflection(const std::string& assets)
{
    return LightTestScenes::EditAssets(assets, 1) && ProbeTestScenes::GreyDefaultReflection(assets);
}

TEST(BakedLightingSceneRun, BakedProbeLendsItsFacesInsideItsBoxOnly)
{
    const std::string probe = ProbeTestScenes::BakedProbe();
    PictureScene::Options options;
    options.scene.objects =
        ReflectiveSphere(100, -0.6f) + ReflectiveSphere(110, 1.4f) + LightTestScenes::Camera() + probe;
    options.scene.editAssets = &UseGreyDefaultReflection;
    options.keepVariable = "BAKED_SCENE_CAPTURES";
    options.keepName = "probe";
    Result result;
    for (int run = 0; run < 2; ++run)
    {
        const Result once = PictureScene::RunOnce(options);
        ASSERT_TRUE(once.failure.empty()) << once.failure;
        if (run == 1)
        {
            EXPECT_EQ(result.picture.rgb, once.picture.rgb) << "two runs gave different pictures";
        }
        result = once;
    }
    const Picture& p = result.picture;
    // The inside sphere's centre is at pixel 22.4, its rows 25 to 38. It shows the view ray reflected
    // about its normal: 4 or 5 rows above its middle that ray turns up (+y, blue), as far below it
    // down (-y, yellow), and its middle sends it straight back (-z, cyan).
    const auto near = [&](int x, int y, int r, int g, int b)
    {
        return std::abs(p.At(x, y)[0] - r) <= 3 && std::abs(p.At(x, y)[1] - g) <= 3 &&
               std::abs(p.At(x, y)[2] - b) <= 3;
    };
    EXPECT_TRUE(near(22, 27, 0, 0, 255));
    EXPECT_TRUE(near(22, 36, 255, 255, 0));
    EXPECT_TRUE(near(22, 32, 0, 255, 255));
    // The outside sphere (centre 54.4) shows the grey default reflection.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Block(p, 54, 32, c), 128.0f / 255.0f, 3.0f / 255.0f) << "channel " << c;
}
} // namespace
} // namespace BakedLightingSceneRunTesting

namespace BakedLightingSceneRunTesting
{
namespace
{
// Replaces the one stored float `from` in the built data folder (either byte order) with `to`: the
// text data builder refuses non-finite numbers, the player must still cope with them in a file.
std::string ReplaceOneStoredFloat(const std::string& data, float from, float to)
{
    std::string pattern(4, '\0'), replacement(4, '\0');
    std::memcpy(pattern.data(), &from, 4);
    std::memcpy(replacement.data(), &to, 4);
    const std::string swapped(pattern.rbegin(), pattern.rend()),
        swappedTo(replacement.rbegin(), replacement.rend());
    int found = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
    {
        if (!entry.is_regular_file())
            continue;
        std::string bytes = TestSceneRun::ReadFile(entry.path().string());
        bool changed = false;
        for (const auto& [what, with] : {std::pair(pattern, replacement), std::pair(swapped, swappedTo)})
            for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 4))
            {
                bytes.replace(at, 4, with);
                changed = true;
                ++found;
            }
        if (changed)
            std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << bytes;
    }
    return found == 1 ? "" : "the stored value occurs " + std::to_string(found) + " times in the built data";
}

// A mapping renderer naming a system that does not exist, probe data naming a probe past its
// positions, and a reflection probe of resolution 1,000,000 with a NaN box: the scene loads, one
// clear message each, and the player exits 0.
TEST(BakedLightingSceneRun, BadBakedLightingDataLoadsWithAMessageEach)
{
    const std::string objects =
        ThreeSpheres() +
        "\nobject LightmapSettings 90\nm_LightProbes = &91\nm_EnlightenSceneMapping.m_Renderers[0].systemId "
        "= 4\n"
        "\nobject LightProbes 91\nm_Name = \"Grid\"\ngenerate = \"probegrid 3 3 3 1\"\n"
        "m_Tetrahedra[5].indices[0] = 40\n"
        "\nobject GameObject 150\nm_Name = \"Probe\"\nm_IsActive = true\n"
        "m_Component[0].first = 4\nm_Component[0].second = &151\n"
        "m_Component[1].first = 215\nm_Component[1].second = &152\n"
        "\nobject Transform 151\nm_GameObject = &150\n"
        "\nobject ReflectionProbe 152\nm_GameObject = &150\nm_Enabled = 1\nm_Resolution = 1000000\n"
        "m_BoxSize.x = 4321.5\n";
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects;
    scene.editAssets = [](const std::string& assets) { return LightTestScenes::EditAssets(assets, 1); };
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
    ASSERT_EQ("", ReplaceOneStoredFloat(temp.Join("Data"), 4321.5f, std::nanf("")));
    const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64"});
    const std::string output = TestSceneRun::Output(run);
    ASSERT_EQ(0, run.status) << output;
    for (const char* message : {"The realtime GI scene mapping of LightmapSettings is refused and left "
                                "empty: renderer 0 names system 4 of 0",
                                "Light probes Grid are refused: tetrahedron 5 names probe 40 of 27",
                                "Reflection probe Probe: its box size is not finite and takes its default",
                                "Reflection probe Probe: its resolution 1000000 is outside 1 to"})
    {
        EXPECT_NE(std::string::npos, output.find(message)) << message << "\n" << output;
    }
}
} // namespace
} // namespace BakedLightingSceneRunTesting

namespace BakedLightingSceneRunTesting
{
namespace
{
// The lightmapped quad's scene over a mid blue, so that a black quad is told from no quad.
std::string OverBlue(std::string objects)
{
    const std::string black = "m_BackGroundColor.b = 0\n";
    objects.replace(objects.find(black), black.size(), "m_BackGroundColor.b = 0.5\n");
    return objects;
}

// A lightmap entry whose texture is missing binds the built-in black texture: an entry without one,
// and one naming a texture in a data file that is gone when the player runs.
TEST(BakedLightingSceneRun, ALightmapEntryWithoutItsTextureGivesBlack)
{
    struct Case
    {
        const char* name;
        std::string objects;
        std::string removedFile;
    };
    const Case cases[] = {
        {"no texture in the entry",
         "\nobject LightmapSettings 90\nm_Lightmaps[1].m_Lightmap = &140\n"
         "\nobject Texture2D 140\nm_Name = \"Lightmap-1\"\ngenerate = \"frame 4 4 ffffffff ffffffff 0\"\n",
         ""},
        {"its data file gone",
         "\nobject LightmapSettings 90\nm_Lightmaps[0].m_Lightmap = &1@lightmaps.assets\n",
         "lightmaps.assets"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = OverBlue(LightTestScenes::LightmappedQuad("(1, 1, 1, 1)")) + c.objects;
        scene.editAssets = [](const std::string& assets)
        {
            std::ofstream(assets + "/Data/lightmaps.txt", std::ios::binary | std::ios::trunc)
                << "file lightmaps.assets\n\nobject Texture2D 1\nm_Name = \"Lightmap-0\"\n"
                   "generate = \"frame 4 4 ffffffff ffffffff 0\"\n";
            return LightTestScenes::EditAssets(assets, 1);
        };
        std::string failure;
        ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
        if (!c.removedFile.empty())
        {
            ASSERT_EQ(0, std::remove(temp.Join("Data/" + c.removedFile).c_str()));
        }
        const std::string captures = temp.Join("captures");
        const TestSceneRun::Run run =
            TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64", "-capture", captures});
        ASSERT_EQ(0, run.status) << TestSceneRun::Output(run);
        Picture picture;
        ASSERT_TRUE(ReadPNG(TestSceneRun::CapturePath(captures, 3), picture));
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(Block(picture, 32, 32, ch), 0.0f, 2.0f / 255.0f) << "channel " << ch;
        // The quad was drawn: the background around it is blue.
        EXPECT_NEAR(Block(picture, 3, 3, 2), 0.5f, 2.0f / 255.0f);
    }
}

// Shortens the stored size of the object with path ID `pathID` and class `classID` in the object table
// of a built data file to half; false when the table holds no such entry.
bool HalveStoredObjectSize(const std::string& path, int64_t pathID, uint16_t classID)
{
    std::string bytes = TestSceneRun::ReadFile(path);
    int found = 0;
    for (size_t at = 0; at + 22 <= bytes.size(); ++at)
    {
        int64_t id;
        uint16_t cls;
        std::memcpy(&id, bytes.data() + at, 8);
        std::memcpy(&cls, bytes.data() + at + 20, 2);
        if (id != pathID || cls != classID)
            continue;
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 12, 4);
        size /= 2;
        std::memcpy(bytes.data() + at + 12, &size, 4);
        ++found;
    }
    if (found != 1)
        return false;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

// A LightmapSettings whose stored data ends halfway: the scene loads, one clear message, exit 0.
TEST(BakedLightingSceneRun, ATruncatedLightmapSettingsLoadsTheSceneWithOneMessage)
{
    const std::string lightmap = "\nobject Texture2D 140\nm_Name = \"Lightmap-0\"\n"
                                 "generate = \"frame 4 4 80ff40ff 80ff40ff 0\"\n";
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = OverBlue(LightTestScenes::LightmappedQuad("(0.5, 1, 1, 1)")) + lightmap +
                    "\nobject LightmapSettings 90\nm_Lightmaps[0].m_Lightmap = &140\n";
    scene.editAssets = [](const std::string& assets) { return LightTestScenes::EditAssets(assets, 1); };
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
    ASSERT_TRUE(HalveStoredObjectSize(temp.Join("Data/mainData"), 90, 157));
    const std::string captures = temp.Join("captures");
    const TestSceneRun::Run run =
        TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64", "-capture", captures});
    const std::string output = TestSceneRun::Output(run);
    ASSERT_EQ(0, run.status) << output;
    const std::string message = "mainData' is corrupted!";
    const size_t at = output.find(message);
    EXPECT_NE(std::string::npos, at) << output;
    EXPECT_EQ(std::string::npos, output.find(message, at + 1)) << output;
    // The rest of the scene loaded: the camera clears to blue and the quad is drawn over it.
    Picture picture;
    ASSERT_TRUE(ReadPNG(TestSceneRun::CapturePath(captures, 3), picture));
    EXPECT_NEAR(Block(picture, 3, 3, 2), 0.5f, 2.0f / 255.0f);
    EXPECT_LE(Block(picture, 32, 32, 2), 0.25f)
        << Block(picture, 32, 32, 0) << " " << Block(picture, 32, 32, 1);
}
} // namespace
} // namespace BakedLightingSceneRunTesting
