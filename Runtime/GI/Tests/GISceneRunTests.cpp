// Realtime GI end to end: the test data builder precomputes a scene's GI system, the test player
// draws it headless at 64 x 64 on llvmpipe and the captures are read back. Each scene runs twice, and
// with one and with four workers (as far as the machine has them): the pictures must be the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/GI/GIDataFiles.h"
#include "Runtime/GI/Tests/GITestScenes.h"
#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace GISceneRunTesting
{
using GITestScenes::BlackAmbient;
using GITestScenes::BlackProbes;
using GITestScenes::Floor;
using GITestScenes::Panel;
using GITestScenes::Settings;
using GITestScenes::SpotOnTheWall;
using GITestScenes::Wall;
namespace
{
constexpr int kSize = 64;
constexpr int kFrames = 8;

struct Result
{
    std::string failure;
    std::string output;
    Picture picture;
};

// The percentage of this machine's processors that gives the wanted worker count (or all of them).
int UsageForWorkers(int workers)
{
    const int processors = (int)std::max(1u, std::thread::hardware_concurrency());
    return (workers * 100 + processors - 1) / processors;
}

// A trilight ambient: blue sky, black equator and ground.
bool BlueSkyAmbient(const std::string& assets)
{
    const std::string main = assets + "/Data/mainData.txt";
    return TestSceneRun::ReplaceInFile(
               main, "m_AmbientMode = 3",
               "m_AmbientMode = 1\nm_AmbientEquatorColor.r = 0\nm_AmbientEquatorColor.g = 0\n"
               "m_AmbientEquatorColor.b = 0\nm_AmbientGroundColor.r = 0\n"
               "m_AmbientGroundColor.g = 0\nm_AmbientGroundColor.b = 0") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.r = 0.2", "m_AmbientSkyColor.r = 0") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.g = 0.2", "m_AmbientSkyColor.g = 0") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.b = 0.25", "m_AmbientSkyColor.b = 1");
}

// Skybox ambient with a six-faced flat sky (material 150): passes front, back, left, right, up, down
// are red, green, blue, yellow, magenta, cyan, so the sky above is magenta.
bool SixFlatSkyAmbient(const std::string& assets)
{
    return SkyTestScenes::AddShader(assets, "Test-SixFlatSky.shader", SkyTestScenes::SixFlatSky()) &&
           SkyTestScenes::SetSkyboxMaterial(assets, 150) &&
           TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "m_AmbientMode = 3",
                                       "m_AmbientMode = 0");
}

Result RunOnce(const std::string& objects, int workers, bool (*edit)(const std::string&) = &BlackAmbient)
{
    Result result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects + "m_RuntimeCPUUsage = " + std::to_string(UsageForWorkers(workers)) + "\n";
    scene.editAssets = edit;
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    const TestSceneRun::Run run = TestSceneRun::Play(
        temp.Path(), {"-frames", std::to_string(kFrames), "-window", "64x64", "-capture", captures});
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
    {
        result.failure = "the test player failed:\n" + result.output;
        return result;
    }
    if (const char* keep = std::getenv("GI_SCENE_CAPTURES"))
    {
        static int copies = 0;
        const std::string copy = std::string(keep) + "/gi" + std::to_string(copies++) + ".png";
        if (std::system(("cp " + TestSceneRun::Quoted(TestSceneRun::CapturePath(captures, kFrames)) + " " +
                         TestSceneRun::Quoted(copy))
                            .c_str()) != 0)
            result.failure = "cannot keep the capture";
    }
    if (!ReadPNG(TestSceneRun::CapturePath(captures, kFrames), result.picture) ||
        result.picture.width != kSize || result.picture.height != kSize)
        result.failure = "no 64 x 64 capture";
    return result;
}

Result RunAll(const std::string& objects, bool (*edit)(const std::string&) = &BlackAmbient)
{
    Result first = RunOnce(objects, 1, edit);
    if (!first.failure.empty())
        return first;
    for (int workers : {1, 4})
    {
        const Result other = RunOnce(objects, workers, edit);
        if (!other.failure.empty())
            return other;
        if (first.picture.rgb != other.picture.rgb)
        {
            first.failure = "runs with " + std::to_string(workers) + " workers gave a different picture";
            return first;
        }
    }
    return first;
}

float Block(const Picture& picture, int x, int y, int channel)
{
    float sum = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += picture.At(x + dx, y + dy)[channel];
    return sum / (9.0f * 255.0f);
}

// A green emissive panel where the wall stands, black itself, with the given lightmap flags.
std::string EmissivePanel(int flags)
{
    return Panel(
        110, "Panel",
        "m_LocalPosition.x = -1\nm_LocalPosition.y = 0.5\nm_LocalPosition.z = 0.5\n"
        "m_LocalRotation.y = -0.70710678\nm_LocalRotation.w = 0.70710678\nm_LocalScale.x = 2\n"
        "m_LocalScale.y = 2\n",
        "property _Color = (0, 0, 0, 1)\nproperty _EmissionColor = (0, 1, 0, 1)\nm_LightmapFlags = " +
            std::to_string(flags) + "\n");
}

// A probe-lit diffuse sphere of radius 0.25 at (-0.6, 0.2, 0.5); ids 130 to 136.
std::string ProbeSphere()
{
    return "\nobject GameObject 130\nm_Name = \"Ball\"\nm_IsActive = true\nm_Component[0].first = 4\n"
           "m_Component[0].second = &131\nm_Component[1].first = 33\nm_Component[1].second = &132\n"
           "m_Component[2].first = 23\nm_Component[2].second = &133\n\nobject Transform 131\nm_GameObject = "
           "&130\n"
           "m_LocalPosition.x = -0.6\nm_LocalPosition.y = 0.2\nm_LocalPosition.z = 0.5\nm_LocalScale.x = "
           "0.5\n"
           "m_LocalScale.y = 0.5\nm_LocalScale.z = 0.5\n\nobject MeshFilter 132\nm_GameObject = &130\n"
           "m_Mesh = &135\n\nobject MeshRenderer 133\nm_GameObject = &130\nm_Materials[0] = &136\n"
           "m_UseLightProbes = true\n\nobject Mesh 135\nm_Name = \"Ball\"\ngenerate = \"sphere 32 16\"\n\n"
           "object Material 136\nm_Name = \"Ball\"\nshader = \"Legacy Shaders/Diffuse\"\n"
           "property _Color = (1, 1, 1, 1)\n";
}

// The scheduling script (45) on game object 140.
std::string Schedule(const std::string& fields)
{
    return SceneText::Script(45, "GIScheduledChanges") +
           SceneText::Object(140, "Schedule",
                             {SceneText::Transform(141), SceneText::Behaviour(142, 45, fields)});
}

// One run with the scheduling script, a capture every frame; the pictures of the given frames.
struct ScriptedResult
{
    std::string failure;
    std::string output;
    std::vector<Picture> pictures;
};
ScriptedResult RunScripted(const std::string& objects, int frames, const std::vector<int>& wanted,
                           int workers, bool (*edit)(const std::string&) = &BlackAmbient)
{
    ScriptedResult result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects + "m_RuntimeCPUUsage = " + std::to_string(UsageForWorkers(workers)) + "\n";
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    scene.editAssets = edit;
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    const TestSceneRun::Run run =
        TestSceneRun::Play(temp.Path(), {"-frames", std::to_string(frames), "-window", "64x64", "-capture",
                                         captures, "-capture-every", "1"});
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
    {
        result.failure = "the test player failed:\n" + result.output;
        return result;
    }
    for (int frame : wanted)
    {
        Picture picture;
        if (!ReadPNG(TestSceneRun::CapturePath(captures, frame), picture) || picture.width != kSize)
        {
            result.failure = "no capture of frame " + std::to_string(frame);
            return result;
        }
        result.pictures.push_back(std::move(picture));
    }
    return result;
}
} // namespace

TEST(GISceneRun, ALitRedWallColoursTheFloorBesideIt)
{
    const Result result = RunAll(Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() +
                                 LightTestScenes::Camera() + Settings("&103 &113"));
    ASSERT_EQ("", result.failure);
    // Floor points (-0.8, -0.5, 0.5) and (0.8, -0.5, 0.5) project to pixels (22, 38) and (42, 38).
    const float nearR = Block(result.picture, 22, 39, 0), nearG = Block(result.picture, 22, 39, 1),
                nearB = Block(result.picture, 22, 39, 2);
    EXPECT_GE(nearR - nearG, 0.1f) << nearR << " " << nearG << " " << nearB << "\n" << result.output;
    EXPECT_GE(nearR - nearB, 0.1f) << nearR << " " << nearG << " " << nearB;
    EXPECT_LT(Block(result.picture, 42, 39, 0), nearR);
    for (const char* fault : {"Failed", "Error", "does not fit", "is missing"})
        EXPECT_EQ(std::string::npos, result.output.find(fault)) << fault << "\n" << result.output;
    EXPECT_NE(std::string::npos, result.output.find("worker threads for Enlighten.")) << result.output;
}
TEST(GISceneRun, ARealtimeEmissivePanelLightsTheFloorAndOtherFlagsDoNot)
{
    const Result lit = RunAll(Floor() + EmissivePanel(1) + LightTestScenes::Camera() + Settings("&103 &113"));
    ASSERT_EQ("", lit.failure);
    const float r = Block(lit.picture, 22, 39, 0), g = Block(lit.picture, 22, 39, 1),
                b = Block(lit.picture, 22, 39, 2);
    EXPECT_GE(g - r, 0.1f) << r << " " << g << " " << b;
    EXPECT_GE(g - b, 0.1f) << r << " " << g << " " << b;
    // Baked emissive (2) and emissive-is-black (5, 6) give the realtime solution nothing.
    for (int flags : {2, 5, 6})
    {
        const Result dark =
            RunOnce(Floor() + EmissivePanel(flags) + LightTestScenes::Camera() + Settings("&103 &113"), 1);
        ASSERT_EQ("", dark.failure) << flags;
        EXPECT_LE(Block(dark.picture, 22, 39, 1), 2.0f / 255.0f) << "flags " << flags;
    }
}

TEST(GISceneRun, ATrilightBlueSkyTintsTheOpenFloorBlue)
{
    const Result result = RunAll(
        Floor() + Wall("(1, 1, 1, 1)") + LightTestScenes::Camera() + Settings("&103 &113"), &BlueSkyAmbient);
    ASSERT_EQ("", result.failure);
    const float r = Block(result.picture, 42, 39, 0), g = Block(result.picture, 42, 39, 1),
                b = Block(result.picture, 42, 39, 2);
    EXPECT_GE(b - r, 0.1f) << r << " " << g << " " << b;
    EXPECT_GE(b - g, 0.1f) << r << " " << g << " " << b;
}

TEST(GISceneRun, ASkyboxAmbientIsCapturedFromTheSky)
{
    const Result result =
        RunAll(Floor() + Wall("(1, 1, 1, 1)") + LightTestScenes::Camera() +
                   SkyTestScenes::MaterialObject(150, "Test/SixFlatSky") + Settings("&103 &113"),
               &SixFlatSkyAmbient);
    ASSERT_EQ("", result.failure);
    // The open floor sees mostly the sky above: magenta, green the weakest.
    const float r = Block(result.picture, 42, 39, 0), g = Block(result.picture, 42, 39, 1),
                b = Block(result.picture, 42, 39, 2);
    EXPECT_GE(r - g, 0.1f) << r << " " << g << " " << b << "\n" << result.output;
    EXPECT_GE(b - g, 0.1f) << r << " " << g << " " << b;
}

TEST(GISceneRun, AmbientIntensityZeroRemovesTheEnvironmentAndItsCubemap)
{
    const std::string scene = Floor() + Wall("(1, 1, 1, 1)") + LightTestScenes::Camera() +
                              Schedule("m_ZeroAmbientAt = 20\n") + Settings("&103 &113");
    const ScriptedResult result = RunScripted(scene, 30, {19, 28}, 1, &BlueSkyAmbient);
    ASSERT_EQ("", result.failure);
    EXPECT_NE(std::string::npos, result.output.find("script: GI cubemap found")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("script: GI cubemap gone")) << result.output;
    EXPECT_GE(Block(result.pictures[0], 42, 39, 2), 0.1f);
    EXPECT_LE(Block(result.pictures[1], 42, 39, 2), 2.0f / 255.0f);
}

TEST(GISceneRun, AProbeLitSphereBesideTheLitWallTurnsRed)
{
    const Result result =
        RunAll(Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() + ProbeSphere() +
               LightTestScenes::Camera() + BlackProbes() + Settings("&103 &113", "m_LightProbes = &91\n"));
    ASSERT_EQ("", result.failure);
    // The sphere's centre projects to pixel (24, 29); its side that faces the wall, away from the spot
    // light, is lit by the probes alone at (22, 29); the side facing away from the wall gets less.
    const float r = Block(result.picture, 22, 29, 0), g = Block(result.picture, 22, 29, 1),
                b = Block(result.picture, 22, 29, 2);
    EXPECT_GE(r - g, 0.1f) << r << " " << g << " " << b << "\n" << result.output;
    EXPECT_GE(r - b, 0.1f) << r << " " << g << " " << b;
    EXPECT_LT(Block(result.picture, 25, 29, 0), r);
}
TEST(GISceneRun, TheBounceFollowsTheLightOffAndOnAgain)
{
    // The light goes off in update 30 and on again in update 40.
    const std::string scene =
        Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() + LightTestScenes::Camera() +
        Schedule("m_Light = &70\nm_DisableAt = 30\nm_EnableAt = 40\n") + Settings("&103 &113");
    const std::vector<int> frames = {29, 35, 50};
    const ScriptedResult one = RunScripted(scene, 52, frames, 1);
    ASSERT_EQ("", one.failure);
    const ScriptedResult four = RunScripted(scene, 52, frames, 4);
    ASSERT_EQ("", four.failure);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(one.pictures[i].rgb, four.pictures[i].rgb) << "frame " << frames[i];
    const float before = Block(one.pictures[0], 22, 39, 0), after = Block(one.pictures[2], 22, 39, 0);
    EXPECT_GE(before - Block(one.pictures[0], 22, 39, 1), 0.1f) << before;
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(Block(one.pictures[1], 22, 39, c), 2.0f / 255.0f)
            << "channel " << c << " five frames after";
    EXPECT_GE(after - Block(one.pictures[2], 22, 39, 1), 0.1f) << after;
}

TEST(GISceneRun, ASecondLoadOfTheSameSystemsOpensNoFile)
{
    // The folder of the second load does not exist: any file it tried to open would be reported.
    const std::string scene = Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() +
                              LightTestScenes::Camera() + Schedule("m_ReloadAt = 10\n") +
                              Settings("&103 &113");
    const ScriptedResult result = RunScripted(scene, 20, {19}, 1);
    ASSERT_EQ("", result.failure);
    EXPECT_NE(std::string::npos, result.output.find("script: reloaded")) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("Failed")) << result.output;
    EXPECT_GE(Block(result.pictures[0], 22, 39, 0) - Block(result.pictures[0], 22, 39, 1), 0.1f);
}

TEST(GISceneRun, BlackEmissionThroughTheModuleRemovesThePanelsLight)
{
    const std::string scene = Floor() + EmissivePanel(1) + LightTestScenes::Camera() +
                              Schedule("m_Emitter = &110\nm_BlackEmissionAt = 20\n") + Settings("&103 &113");
    const ScriptedResult result = RunScripted(scene, 30, {19, 28}, 1);
    ASSERT_EQ("", result.failure);
    EXPECT_NE(std::string::npos, result.output.find("black emission taken")) << result.output;
    EXPECT_GE(Block(result.pictures[0], 22, 39, 1), 0.1f);
    EXPECT_LE(Block(result.pictures[1], 22, 39, 1), 2.0f / 255.0f);
}
namespace
{
// The scene of the first run built once; each case runs a copy of its data with one file changed.
struct BadDataCase
{
    const char* name;
    const char* suffix;                           // the file changed
    std::function<void(std::string& bytes)> edit; // what is done to it
    std::vector<const char*> messages;            // each exactly once
};

std::string FileWithSuffix(const std::string& folder, const std::string& suffix)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/GI"))
    {
        const std::string path = entry.path().string();
        if (entry.is_regular_file() && path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return path;
    }
    return "";
}

void PutInt(std::string& bytes, size_t at, int32_t value)
{
    if (bytes.size() >= at + 4)
        std::memcpy(&bytes[at], &value, 4);
}

Result RunBuilt(const std::string& root)
{
    Result result;
    const std::string captures = root + "/captures";
    const TestSceneRun::Run run = TestSceneRun::Play(
        root, {"-frames", std::to_string(kFrames), "-window", "64x64", "-capture", captures});
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
        result.failure = "the test player failed:\n" + result.output;
    else if (!ReadPNG(TestSceneRun::CapturePath(captures, kFrames), result.picture))
        result.failure = "no capture";
    return result;
}

void ExpectBlackFloor(const Result& result, const std::string& name)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(Block(result.picture, 22, 39, c), 2.0f / 255.0f) << name << " channel " << c;
}
} // namespace

TEST(GISceneRunBadData, EachDamagedFileGivesItsMessagesAndASystemLeftBlack)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() + LightTestScenes::Camera() +
                    Settings("&103 &113");
    scene.editAssets = &BlackAmbient;
    std::string log;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, log)) << log;
    auto half = [](std::string& bytes) { bytes.resize(bytes.size() / 2); };
    const char* const kRead = "Failed reading from: '";
    const char* const kLoad = "Failed loading system data for hash: 0x";
    const std::vector<BadDataCase> cases = {
        {"rsc truncated", ".rsc.neo", half, {kRead, kLoad}},
        {"iws truncated", ".iws.neo", half, {kRead, kLoad}},
        {"taw truncated", ".taw", half, {kRead, kLoad}},
        {"vis truncated", ".vis", half, {kRead, kLoad}},
        {"rnt truncated", ".rnt", half, {kRead, kLoad}},
        {"ecm truncated", ".ecm", half, {kRead, kLoad}},
        {"rnt of width 2^31", ".rnt", [](std::string& b) { PutInt(b, 0, INT32_MIN); }, {kRead, kLoad}},
        {"vis of length -1", ".vis", [](std::string& b) { PutInt(b, 0, -1); }, {kRead, kLoad}},
    };
    for (const BadDataCase& c : cases)
    {
        TempFolder copy;
        std::filesystem::copy(temp.Path(), copy.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        const std::string path = FileWithSuffix(copy.Join("Data"), c.suffix);
        ASSERT_NE("", path) << c.name;
        std::string bytes = TestSceneRun::ReadFile(path);
        c.edit(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const Result result = RunBuilt(copy.Path());
        ASSERT_EQ("", result.failure) << c.name;
        for (const char* message : c.messages)
            EXPECT_EQ(1u, CountOccurrences(result.output, message)) << c.name << ": " << message << "\n"
                                                                    << result.output;
        ExpectBlackFloor(result, c.name);
    }
}

TEST(GISceneRunBadData, ASystemOutsideItsAtlasGetsNoOutputAndOneError)
{
    const struct
    {
        const char* name;
        const char* lines;
    } cases[] = {
        {"offset past the atlas", "m_EnlightenSceneMapping.m_Systems[0].atlasOffsetX = 40\n"},
        {"core larger than the atlas", "m_EnlightenSceneMapping.m_SystemAtlases[0].atlasSize = 8\n"}};
    for (const auto& c : cases)
    {
        const Result result = RunOnce(Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() +
                                          LightTestScenes::Camera() + Settings("&103 &113", c.lines),
                                      1);
        ASSERT_EQ("", result.failure) << c.name;
        EXPECT_EQ(1u, CountOccurrences(result.output, "does not fit its atlas")) << c.name << "\n"
                                                                                 << result.output;
        ExpectBlackFloor(result, c.name);
    }
}
TEST(GISceneRunBadData, AMissingSystemFileGivesOneErrorWithItsHashAndTheOtherSystemRuns)
{
    // A second system, "Side", of one panel far to the right; its core file is removed.
    const std::string side = Panel(120, "Side",
                                   "m_LocalPosition.x = 3\nm_LocalRotation.y = 0.70710678\n"
                                   "m_LocalRotation.w = 0.70710678\n",
                                   "property _Color = (1, 1, 1, 1)\n");
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() + side +
                    LightTestScenes::Camera() + Settings("&103 &113", "giSystem[1] = \"Side 8 &123\"\n");
    scene.editAssets = &BlackAmbient;
    std::string log;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, log)) << log;
    // The builder's radiosity hash of a system: SpookyHash of "<scene>/<name>" from seeds (1, 0).
    const std::string name = "mainData/Side";
    uint64_t a = 1, b = 0;
    SpookyHash128(name.data(), name.size(), &a, &b);
    const Hash128 hash(a, b);
    const std::string core = temp.Join("Data/GI/mainData/") + GetGIFileName(hash, "rsc", -1).c_str();
    ASSERT_TRUE(std::filesystem::remove(core)) << core;
    const Result result = RunBuilt(temp.Path());
    ASSERT_EQ("", result.failure);
    EXPECT_EQ(1u, CountOccurrences(result.output, "Failed opening GI file: '")) << result.output;
    EXPECT_EQ(1u, CountOccurrences(result.output, "Failed loading system data for hash: 0x" +
                                                      std::string(Hash128ToString(hash).c_str())))
        << result.output;
    const float r = Block(result.picture, 22, 39, 0), g = Block(result.picture, 22, 39, 1);
    EXPECT_GE(r - g, 0.1f) << "the room still runs: " << r << " " << g;
}
} // namespace GISceneRunTesting
