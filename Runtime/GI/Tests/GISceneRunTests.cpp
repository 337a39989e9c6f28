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
#include "Tests/Support/PictureScene.h"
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
// The pixel positions in the tests hold for this size only, and the "64x64" window arguments below
// must change along with it.
constexpr int kSize = 64;
// Also the number of the frame that RunBuilt reads back, so the solution has this many frames to
// settle.
constexpr int kFrames = 8;

using Result = PictureScene::Result;

// The percentage of this machine's processors that gives the wanted worker count (or all of them).
int UsageForWorkers(int workers)
{
    // hardware_concurrency may return 0 when the count is unknown, which would divide by zero
    // below.
    const int processors = (int)std::max(1u, std::thread::hardware_concurrency());
    // Rounds up because ComputeWorkerThreadCount truncates. With 3 processors and 2 workers
    // wanted, 66 percent would give 1.98 and so 1 worker, while 67 gives 2.01 and so 2. Four
    // workers on 2 processors come out as 200 percent, which is clamped to both processors.
    return (workers * 100 + processors - 1) / processors;
}

// A trilight ambient: blue sky, black equator and ground.
bool BlueSkyAmbient(const std::string& assets)
{
    const std::string main = assets + "/Data/mainData.txt";
    // The replacements look for the exact text of the built settings, so a changed default there
    // breaks them. The chain stops at the first one that fails and the function returns false.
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
    // This only adds the shader and points the scene at material 150; the scene's own objects must
    // include that material.
    return SkyTestScenes::AddShader(assets, "Test-SixFlatSky.shader", SkyTestScenes::SixFlatSky()) &&
           SkyTestScenes::SetSkyboxMaterial(assets, 150) &&
           TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "m_AmbientMode = 3",
                                       "m_AmbientMode = 0");
}

// The usage line is appended to the end of the object text and so lands in the last object.
// Callers therefore have to put the lightmap settings last.
Result RunOnce(const std::string& objects, int workers, bool (*edit)(const std::string&) = &BlackAmbient)
{
    PictureScene::Options run;
    run.scene.objects = objects + "m_RuntimeCPUUsage = " + std::to_string(UsageForWorkers(workers)) + "\n";
    run.scene.editAssets = edit;
    run.frames = kFrames;
    run.keepVariable = "GI_SCENE_CAPTURES";
    run.keepName = "gi";
    return PictureScene::RunOnce(run);
}

// Makes three runs: one worker as the reference, one worker again to show that a run repeats
// itself, then four to show that the split of the work does not matter. The first failure ends it
// and is returned in the result.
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
        // Compares the pixels exactly, with no tolerance: even a last-bit difference between
        // worker counts counts as a failure.
        if (first.picture.rgb != other.picture.rgb)
        {
            first.failure = "runs with " + std::to_string(workers) + " workers gave a different picture";
            return first;
        }
    }
    return first;
}

// The mean of the 3 x 3 pixels around (x, y), scaled to 0 to 1, so that a single odd pixel does
// not decide a test. Nine pixels of 51 add up to 459, and 459 / 2295 is 0.2. The centre must lie
// at least one pixel inside the picture.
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
    // The quaternion is a turn of -90 degrees about y. The ids start at 110, which makes the
    // panel's renderer 113, the same one the wall has, so Settings can list "&103 &113" for
    // either.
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
    // The renderer, 133, is not meant for the list of a GI system: the sphere adds no bounce of
    // its own and only receives light through the probes.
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
    // Script 45 is the one that RunScripted registers with the code manager, so a scene that
    // contains this object has to be run through RunScripted.
    return SceneText::Script(45, "GIScheduledChanges") +
           SceneText::Object(140, "Schedule",
                             {SceneText::Transform(141), SceneText::Behaviour(142, 45, fields)});
}

// One run with the scheduling script, a capture every frame; the pictures of the given frames.
struct ScriptedResult
{
    std::string failure;
    std::string output;
    // In the order of the wanted frames, not by frame number. Complete only when failure is empty,
    // so tests check failure before they index it.
    std::vector<Picture> pictures;
};
// As in RunOnce, the usage line is appended to the last object, so the settings come last in the
// object text. Each wanted frame must lie within the frames played.
ScriptedResult RunScripted(const std::string& objects, int frames, const std::vector<int>& wanted,
                           int workers, bool (*edit)(const std::string&) = &BlackAmbient)
{
    ScriptedResult result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects + "m_RuntimeCPUUsage = " + std::to_string(UsageForWorkers(workers)) + "\n";
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    scene.editAssets = edit;
    // Build writes its own message into the failure text, so returning here loses nothing.
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    // Captures every frame, since the tests compare frames just before and some time after a
    // scheduled change.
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
        // A capture of the wrong width is treated like a missing one, because the fixed pixel
        // positions would then point elsewhere.
        if (!ReadPNG(TestSceneRun::CapturePath(captures, frame), picture) || picture.width != kSize)
        {
            result.failure = "no capture of frame " + std::to_string(frame);
            return result;
        }
        // The pictures are decoded into memory here because the temporary folder, captures
        // included, goes away on return.
        result.pictures.push_back(std::move(picture));
    }
    return result;
}
} // namespace

TEST(GISceneRun, ALitRedWallColoursTheFloorBesideIt)
{
    // Floor (103) and wall (113) share one system, which the bounce needs: light stays within its
    // system.
    const Result result = RunAll(Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() +
                                 LightTestScenes::Camera() + Settings("&103 &113"));
    ASSERT_EQ("", result.failure);
    // Floor points (-0.8, -0.5, 0.5) and (0.8, -0.5, 0.5) project to pixels (22, 38) and (42, 38).
    const float nearR = Block(result.picture, 22, 39, 0), nearG = Block(result.picture, 22, 39, 1),
                nearB = Block(result.picture, 22, 39, 2);
    // The wall reflects 0.9 of red and 0.1 of green and blue, so bounced light must show clearly
    // more red. The margin of 0.1 is about 25 steps of an 8-bit channel.
    EXPECT_GE(nearR - nearG, 0.1f) << nearR << " " << nearG << " " << nearB << "\n" << result.output;
    EXPECT_GE(nearR - nearB, 0.1f) << nearR << " " << nearG << " " << nearB;
    // The far side of the floor must get less red, which rules out an even red tint over the whole
    // picture.
    EXPECT_LT(Block(result.picture, 42, 39, 0), nearR);
    // A run can draw a plausible picture and still log a fault, so the output is searched for
    // these words as well.
    for (const char* fault : {"Failed", "Error", "does not fit", "is missing"})
        EXPECT_EQ(std::string::npos, result.output.find(fault)) << fault << "\n" << result.output;
    EXPECT_NE(std::string::npos, result.output.find("worker threads for Enlighten.")) << result.output;
}
TEST(GISceneRun, ARealtimeEmissivePanelLightsTheFloorAndOtherFlagsDoNot)
{
    // Ambient is black and there is no lamp in this scene, so green on the floor can come only
    // from the panel's emission.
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
        // Two steps of an 8-bit channel are allowed for rounding; anything above that counts as
        // light.
        EXPECT_LE(Block(dark.picture, 22, 39, 1), 2.0f / 255.0f) << "flags " << flags;
    }
}

TEST(GISceneRun, ATrilightBlueSkyTintsTheOpenFloorBlue)
{
    // The wall is white and the equator and ground are black, so a blue tint can come only from
    // the sky colour.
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
    // Material 150 is the one SixFlatSkyAmbient selects. It stands before Settings, which has to
    // stay the last object.
    const Result result =
        RunAll(Floor() + Wall("(1, 1, 1, 1)") + LightTestScenes::Camera() +
                   SkyTestScenes::MaterialObject(150, "Test/SixFlatSky") + Settings("&103 &113"),
               &SixFlatSkyAmbient);
    ASSERT_EQ("", result.failure);
    // The open floor sees mostly the sky above: magenta, green the weakest.
    const float r = Block(result.picture, 42, 39, 0), g = Block(result.picture, 42, 39, 1),
                b = Block(result.picture, 42, 39, 2);
    // Magenta is red plus blue, so both must stand out from green. A capture that mixed up the
    // faces would show another colour pair here.
    EXPECT_GE(r - g, 0.1f) << r << " " << g << " " << b << "\n" << result.output;
    EXPECT_GE(b - g, 0.1f) << r << " " << g << " " << b;
}

TEST(GISceneRun, AmbientIntensityZeroRemovesTheEnvironmentAndItsCubemap)
{
    // The intensity drops to zero in update 20. Frame 19 is the last one before it, and frame 28
    // leaves the solver eight more to let the stored light fade.
    const std::string scene = Floor() + Wall("(1, 1, 1, 1)") + LightTestScenes::Camera() +
                              Schedule("m_ZeroAmbientAt = 20\n") + Settings("&103 &113");
    const ScriptedResult result = RunScripted(scene, 30, {19, 28}, 1, &BlueSkyAmbient);
    ASSERT_EQ("", result.failure);
    EXPECT_NE(std::string::npos, result.output.find("script: GI cubemap found")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("script: GI cubemap gone")) << result.output;
    // The first picture proves that the sky did light the floor; without it, the black floor in
    // the second would prove nothing.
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
    // Pixel (25, 29) is on the same sphere, turned further from the wall. Less red there shows
    // that the probe light has a direction and is not one flat colour.
    EXPECT_LT(Block(result.picture, 25, 29, 0), r);
}
TEST(GISceneRun, TheBounceFollowsTheLightOffAndOnAgain)
{
    // The light goes off in update 30 and on again in update 40.
    const std::string scene =
        Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() + LightTestScenes::Camera() +
        Schedule("m_Light = &70\nm_DisableAt = 30\nm_EnableAt = 40\n") + Settings("&103 &113");
    // Frame 29 is the last one with the light on, 35 comes five frames after it went off and 50
    // ten frames after it came back.
    const std::vector<int> frames = {29, 35, 50};
    const ScriptedResult one = RunScripted(scene, 52, frames, 1);
    ASSERT_EQ("", one.failure);
    const ScriptedResult four = RunScripted(scene, 52, frames, 4);
    ASSERT_EQ("", four.failure);
    // Compares the changing frames too, so the worker count may not alter how fast the bounce
    // fades or returns, only how the work is shared.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(one.pictures[i].rgb, four.pictures[i].rgb) << "frame " << frames[i];
    const float before = Block(one.pictures[0], 22, 39, 0), after = Block(one.pictures[2], 22, 39, 0);
    EXPECT_GE(before - Block(one.pictures[0], 22, 39, 1), 0.1f) << before;
    // The spot light was the only source, so all three channels must fall to black and not just
    // the red one.
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(Block(one.pictures[1], 22, 39, c), 2.0f / 255.0f)
            << "channel " << c << " five frames after";
    EXPECT_GE(after - Block(one.pictures[2], 22, 39, 1), 0.1f) << after;
}

// A roof over the far half of the floor, 0.8 above it and facing it; ids 120 to 126, renderer 123.
std::string Roof()
{
    // The turn of -90 degrees about x makes the panel face down. At a height of 0.3 it hangs 0.8
    // above the floor at -0.5.
    return Panel(120, "Roof",
                 "m_LocalPosition.y = 0.3\nm_LocalPosition.z = 1\nm_LocalRotation.x = -0.70710678\n"
                 "m_LocalRotation.w = 0.70710678\nm_LocalScale.x = 2\n",
                 "property _Color = (1, 1, 1, 1)\n");
}

TEST(GISceneRun, ARoofInASystemOfItsOwnShadesTheFloorUnderIt)
{
    // Floor point (0.5, -0.5, 1), under the roof, projects to pixel (37, 37); the blue sky lights it.
    const Result open = RunOnce(Floor() + LightTestScenes::Camera() + Settings("&103"), 1, &BlueSkyAmbient);
    const Result together =
        RunOnce(Floor() + Roof() + LightTestScenes::Camera() + Settings("&103 &123"), 1, &BlueSkyAmbient);
    // The extra line puts the roof's renderer, 123, into a second system of size 8, so the floor's
    // system no longer contains the roof.
    const Result apart = RunOnce(Floor() + Roof() + LightTestScenes::Camera() +
                                     Settings("&103", "giSystem[1] = \"Roof 8 &123\"\n"),
                                 1, &BlueSkyAmbient);
    ASSERT_EQ("", open.failure);
    ASSERT_EQ("", together.failure);
    ASSERT_EQ("", apart.failure);
    const float sky = Block(open.picture, 37, 37, 2), one = Block(together.picture, 37, 37, 2),
                two = Block(apart.picture, 37, 37, 2);
    // Under the roof at most four fifths of the open sky light may arrive, bounce from the white
    // roof included.
    EXPECT_LT(one, 0.8f * sky) << one << " " << sky;
    // Apart, the roof still keeps the sky off; only its bounce (light stays in its system) is missing.
    EXPECT_LE(two, one + 1.0f / 255.0f)
        << "roof apart " << two << ", together " << one << ", open " << sky << "\n"
        << apart.output;
    EXPECT_EQ(std::string::npos, apart.output.find("Error")) << apart.output;
}

TEST(GISceneRun, ASecondLoadOfTheSameSystemsOpensNoFile)
{
    // The folder of the second load does not exist: any file it tried to open would be reported.
    const std::string scene = Floor() + Wall("(0.9, 0.1, 0.1, 1)") + SpotOnTheWall() +
                              LightTestScenes::Camera() + Schedule("m_ReloadAt = 10\n") +
                              Settings("&103 &113");
    // The reload happens in update 10, and frame 19 is drawn well after it, so the picture shows
    // the systems as they are after the second load.
    const ScriptedResult result = RunScripted(scene, 20, {19}, 1);
    ASSERT_EQ("", result.failure);
    EXPECT_NE(std::string::npos, result.output.find("script: reloaded")) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("Failed")) << result.output;
    // The red bounce must still be there: a reload that dropped the systems would also open no
    // file, but would leave the floor black.
    EXPECT_GE(Block(result.pictures[0], 22, 39, 0) - Block(result.pictures[0], 22, 39, 1), 0.1f);
}

TEST(GISceneRun, BlackEmissionThroughTheModuleRemovesThePanelsLight)
{
    // Object 110 is the panel itself. Its emission is turned black in update 20, between the two
    // captured frames.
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
    // Only used to label the failures, so that a message tells which damage caused it.
    const char* name;
    const char* suffix;                           // the file changed
    // Works on the whole file in memory; the test writes the result back over the file in the
    // copy.
    std::function<void(std::string& bytes)> edit; // what is done to it
    // Each text must appear once in the output of a whole run, so an error repeated in each frame
    // fails the case too.
    std::vector<const char*> messages;            // each exactly once
};

// Returns the first match, and the order of a directory walk is not specified, so the suffix
// should fit one file only, as in a scene with a single system. Returns an empty string when
// nothing fits.
std::string FileWithSuffix(const std::string& folder, const std::string& suffix)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/GI"))
    {
        const std::string path = entry.path().string();
        // The length is compared first because the subtraction is unsigned and would wrap for a
        // path shorter than the suffix.
        if (entry.is_regular_file() && path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return path;
    }
    return "";
}

// Overwrites four bytes in place and keeps the file's length, so a changed header no longer
// matches the data behind it. A buffer that is too short is left as it is.
void PutInt(std::string& bytes, size_t at, int32_t value)
{
    if (bytes.size() >= at + 4)
        std::memcpy(&bytes[at], &value, 4);
}

// Plays data that was built before and does not build it again, so whatever a test changed on disk
// is what the player loads.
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

// The builder's hashes of a system of the main scene: SpookyHash of "mainData/<name>", from seeds
// (0, 0) for the input-system hash (the core's GUID) and (1, 0) for the radiosity hash (its files).
Hash128 SystemHash(const std::string& name, uint64_t seed)
{
    const std::string text = "mainData/" + name;
    // SpookyHash128 takes its seeds from a and b and writes the two halves of the hash back into
    // them.
    uint64_t a = seed, b = 0;
    SpookyHash128(text.data(), text.size(), &a, &b);
    return Hash128(a, b);
}
std::string CoreFile(const std::string& name)
{
    // Core files are named by the radiosity hash, hence seed 1; seed 0 would give the GUID that
    // stands inside the file.
    return GetGIFileName(SystemHash(name, 1), "rsc", -1).c_str();
}
// The GUID a system core file carries: 16 bytes after its magic and version.
bool PutCoreGuid(const std::string& root, const std::string& name, const Hash128& guid)
{
    const std::string path = root + "/Data/GI/mainData/" + CoreFile(name);
    std::string bytes = TestSceneRun::ReadFile(path);
    // The GUID fills bytes 8 to 23, so a shorter file cannot hold one. The caller then gets false
    // and the file is left alone.
    if (bytes.size() < 24)
        return false;
    std::memcpy(&bytes[8], &guid.m_U64[0], 8);
    std::memcpy(&bytes[16], &guid.m_U64[1], 8);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}
// A white tile to the right of the floor, facing the camera, which the sky lights from above: its
// centre is at pixel (51, 32); ids `id` to id + 6.
std::string SideTile(int id, const std::string& name)
{
    return Panel(id, name, "m_LocalPosition.x = 1.8\nm_LocalPosition.z = 1\n",
                 "property _Color = (1, 1, 1, 1)\n");
}

// Reads the block beside the wall, where the first test expects red. If the system was left out,
// no bounce arrives there and all channels stay within two 8-bit steps of black.
void ExpectBlackFloor(const Result& result, const std::string& name)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(Block(result.picture, 22, 39, c), 2.0f / 255.0f) << name << " channel " << c;
}
} // namespace

TEST(GISceneRunBadData, EachDamagedFileGivesItsMessagesAndASystemLeftBlack)
{
    // The build is the slow part, so it is done once; the cases change only their own copies and
    // cannot affect each other.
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
    const char* const kGuid = "carries the system GUID ";
    // All six file kinds are cut to half their length. Damage to the contents gives a read error
    // and a load error, whereas the GUID case reads well and fails only the comparison: byte 12
    // lies inside the GUID at 8 to 23, and an exclusive or with 0x5A always changes it.
    const std::vector<BadDataCase> cases = {
        {"rsc truncated", ".rsc.neo", half, {kRead, kLoad}},
        {"iws truncated", ".iws.neo", half, {kRead, kLoad}},
        {"taw truncated", ".taw", half, {kRead, kLoad}},
        {"vis truncated", ".vis", half, {kRead, kLoad}},
        {"rnt truncated", ".rnt", half, {kRead, kLoad}},
        {"ecm truncated", ".ecm", half, {kRead, kLoad}},
        {"rnt of width 2^31", ".rnt", [](std::string& b) { PutInt(b, 0, INT32_MIN); }, {kRead, kLoad}},
        {"vis of length -1", ".vis", [](std::string& b) { PutInt(b, 0, -1); }, {kRead, kLoad}},
        {"rsc GUID damaged", ".rsc.neo", [](std::string& b) { b[12] = (char)(b[12] ^ 0x5A); }, {kGuid}},
    };
    for (const BadDataCase& c : cases)
    {
        TempFolder copy;
        std::filesystem::copy(temp.Path(), copy.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        const std::string path = FileWithSuffix(copy.Join("Data"), c.suffix);
        // Stops when the suffix fits no file; otherwise the case would run on undamaged data.
        ASSERT_NE("", path) << c.name;
        std::string bytes = TestSceneRun::ReadFile(path);
        c.edit(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const Result result = RunBuilt(copy.Path());
        // Damaged GI data must not stop the player: it still has to exit with status 0 and deliver
        // its picture.
        ASSERT_EQ("", result.failure) << c.name;
        for (const char* message : c.messages)
            EXPECT_EQ(1u, CountOccurrences(result.output, message)) << c.name << ": " << message << "\n"
                                                                    << result.output;
        ExpectBlackFloor(result, c.name);
    }
}

TEST(GISceneRunBadData, ASystemOutsideItsAtlasGetsNoOutputAndOneError)
{
    // The files on disk stay whole in both cases. Only the scene's mapping is changed, once in the
    // place of the system and once in the size of the atlas.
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
        // One error for the whole run of eight frames: the system is turned away once and not
        // tried again in each update.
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
    // remove returns false when there was no such file, so a wrongly computed name fails here and
    // not later in a confusing way.
    ASSERT_TRUE(std::filesystem::remove(core)) << core;
    const Result result = RunBuilt(temp.Path());
    ASSERT_EQ("", result.failure);
    // Only the core is missing, so exactly one open may fail, followed by one load error that
    // names the system by its radiosity hash.
    EXPECT_EQ(1u, CountOccurrences(result.output, "Failed opening GI file: '")) << result.output;
    EXPECT_EQ(1u, CountOccurrences(result.output, "Failed loading system data for hash: 0x" +
                                                      std::string(Hash128ToString(hash).c_str())))
        << result.output;
    const float r = Block(result.picture, 22, 39, 0), g = Block(result.picture, 22, 39, 1);
    EXPECT_GE(r - g, 0.1f) << "the room still runs: " << r << " " << g;
}
} // namespace GISceneRunTesting

namespace GISceneRunTesting
{
TEST(GISceneRunBadData, ACoreCarryingAnotherSystemsGUIDIsRefusedAndThatSystemStaysLit)
{
    // An atlas of 24: Room (16) at (0, 0), Pad (8) at (16, 0), Side (8) at (0, 16) on its lower edge.
    // Room's 16 x 16 core is given Side's GUID: solved into Side's place, it would write 8 rows past
    // the atlas image. The atlas is published through Side, its first system here.
    TempFolder temp;
    TestSceneRun::Scene scene;
    // Panel renderers are the first id plus 3, which is where &123 for Side and &163 for Pad in
    // the settings come from.
    scene.objects = Floor() + Wall("(1, 1, 1, 1)") + SideTile(120, "Side") +
                    Panel(160, "Pad", "m_LocalPosition.z = -5\n", "property _Color = (1, 1, 1, 1)\n") +
                    LightTestScenes::Camera() +
                    "\nobject LightmapSettings 90\ngiAtlasSize = 24\ngiSystem = \"Room 16 &103 &113\"\n"
                    "giSystem[1] = \"Pad 8 &163\"\ngiSystem[2] = \"Side 8 &123\"\n"
                    "m_EnlightenSceneMapping.m_SystemAtlases[0].firstSystemId = 2\n";
    scene.editAssets = &BlueSkyAmbient;
    std::string log;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, log)) << log;
    // Seed 0 gives Side's GUID. The file keeps its name and its 16 x 16 contents, so it reads
    // without error and only the GUID gives it away.
    ASSERT_TRUE(PutCoreGuid(temp.Path(), "Room", SystemHash("Side", 0)));
    const Result result = RunBuilt(temp.Path());
    ASSERT_EQ("", result.failure);
    // The message names the system by its radiosity hash (seed 1), while the GUIDs quoted further
    // on are input-system hashes (seed 0).
    const std::string line =
        std::string("GI system ") + Hash128ToString(SystemHash("Room", 1)).c_str() + ": its core '";
    EXPECT_EQ(1u, CountOccurrences(result.output, line)) << result.output;
    // The order in the message matters: first the GUID found in the file, then the one the scene
    // expects.
    EXPECT_NE(std::string::npos,
              result.output.find(CoreFile("Room") + "' carries the system GUID " +
                                 Hash128ToString(SystemHash("Side", 0)).c_str() + ", not the " +
                                 Hash128ToString(SystemHash("Room", 0)).c_str()))
        << result.output;
    // The core must be turned away before it is handed on to be added, so the later error about
    // adding must not appear.
    EXPECT_EQ(std::string::npos, result.output.find("Failed to add system")) << result.output;
    EXPECT_GE(Block(result.picture, 51, 32, 2), 0.1f) << "Side keeps its light\n" << result.output;
    // The sky would tint this part of the floor blue if Room were solved, so a black block shows
    // that it was left out.
    EXPECT_LE(Block(result.picture, 42, 39, 2), 2.0f / 255.0f) << "Room is not solved";
}

TEST(GISceneRunBadData, ASecondCoreWithALoadedSystemsGUIDIsRefusedAndTheFirstStaysLit)
{
    // A second system whose key sorts after Room's, so Room is added first; the scene and its core
    // both give it Room's GUID.
    std::string side = "Side";
    // Tries "Side", "Side0", "Side1" and so on until the name's radiosity hash no longer sorts
    // before Room's. The name is then used for the tile, the settings and the file alike.
    for (int i = 0; Hash128Less(SystemHash(side, 1), SystemHash("Room", 1)); ++i)
        side = "Side" + std::to_string(i);
    const Hash128 room = SystemHash("Room", 0);
    std::string lines = "giSystem[1] = \"" + side + " 8 &123\"\n";
    // Writes Room's GUID into the scene's entry for the second system byte by byte. Scene and core
    // then agree, so the core passes that comparison and only the clash with the loaded system is
    // left to refuse it.
    for (int i = 0; i < 16; ++i)
        lines += "m_EnlightenSceneMapping.m_Systems[1].inputSystemHash.bytes[" + std::to_string(i) +
                 "] = " + std::to_string((int)room.m_Bytes[i]) + "\n";
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = Floor() + Wall("(1, 1, 1, 1)") + SideTile(120, side) + LightTestScenes::Camera() +
                    Settings("&103 &113", lines);
    scene.editAssets = &BlueSkyAmbient;
    std::string log;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, log)) << log;
    ASSERT_TRUE(PutCoreGuid(temp.Path(), side, room));
    const Result result = RunBuilt(temp.Path());
    ASSERT_EQ("", result.failure);
    const std::string line =
        std::string("GI system ") + Hash128ToString(SystemHash(side, 1)).c_str() + ": its core '";
    // An ASSERT, because the next line cuts the output at this text and substr would throw if it
    // were not found.
    ASSERT_EQ(1u, CountOccurrences(result.output, line)) << result.output;
    const std::string text = result.output.substr(result.output.find(line));
    // Cut down to the one line, so the checks below must all be met by the same message and not by
    // different parts of the log.
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(std::string::npos, first.find(CoreFile(side))) << first;
    EXPECT_NE(std::string::npos, first.find("which the system loaded from '")) << first;
    EXPECT_NE(std::string::npos, first.find(CoreFile("Room"))) << first;
    EXPECT_EQ(std::string::npos, result.output.find("Failed to add system")) << result.output;
    // Room was added first and keeps its place: the floor still shows the blue sky, while the tile
    // of the refused system stays black.
    EXPECT_GE(Block(result.picture, 42, 39, 2), 0.1f) << "Room keeps its light\n" << result.output;
    EXPECT_LE(Block(result.picture, 51, 32, 2), 2.0f / 255.0f) << "the second is not solved";
}
} // namespace GISceneRunTesting
