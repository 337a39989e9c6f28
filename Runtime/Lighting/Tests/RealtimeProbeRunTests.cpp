// Realtime reflection probes end to end: the test data builder writes a probe among four coloured
// walls and a reflective sphere at its centre, the test player renders the probe's faces with its
// hidden camera and draws the sphere with them, headless at 64 x 64. Every run is made twice and must
// give the same pictures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/LightTestScenes.h"
#include "Runtime/Lighting/Tests/ProbeTestScenes.h"
#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace RealtimeProbeRunTesting
{
using ProbeTestScenes::RealtimeProbeAssets;
using ProbeTestScenes::RealtimeProbeScene;
namespace
{
constexpr int kSize = 64;

// Hard and soft shadows on at the first quality level as well.
bool RealtimeProbeShadowAssets(const std::string& assets)
{
    return RealtimeProbeAssets(assets) &&
           TestSceneRun::ReplaceInFile(assets + "/Data/mainData.txt", "m_QualitySettings[0].shadows = 0",
                                       "m_QualitySettings[0].shadows = 2");
}

// The captures of frames 1 to `frames` of one run, twice; the two runs must agree.
std::string RunTwice(int timeSlicing, int frames, std::vector<Picture>& pictures,
                     const std::string& more = "", bool shadows = false)
{
    for (int run = 0; run < 2; ++run)
    {
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = RealtimeProbeScene(timeSlicing) + more;
        scene.editAssets = shadows ? &RealtimeProbeShadowAssets : &RealtimeProbeAssets;
        std::string failure;
        if (!TestSceneRun::Build(temp.Path(), scene, failure))
            return failure;
        const std::string captures = temp.Join("captures");
        const TestSceneRun::Run played =
            TestSceneRun::Play(temp.Path(), {"-frames", std::to_string(frames), "-window", "64x64",
                                             "-capture", captures, "-capture-every", "1"});
        if (played.status != 0)
            return "the test player failed:\n" + TestSceneRun::Output(played);
        // For looking at the pictures: REALTIME_PROBE_CAPTURES=<folder> keeps a copy of the last.
        if (const char* keep = std::getenv("REALTIME_PROBE_CAPTURES"))
            if (std::system(("cp " + TestSceneRun::Quoted(TestSceneRun::CapturePath(captures, frames)) + " " +
                             TestSceneRun::Quoted(std::string(keep) + "/realtime" +
                                                  std::to_string(timeSlicing) + ".png"))
                                .c_str()) != 0)
                return "cannot keep the capture";
        std::vector<Picture> these;
        if (!TestSceneRun::ReadCaptures(captures, 1, frames, 1, kSize, kSize, these, failure))
            return failure;
        if (run == 1)
        {
            for (int f = 0; f < frames; ++f)
                if (these[(size_t)f].rgb != pictures[(size_t)f].rgb)
                    return "two runs gave different pictures at frame " + std::to_string(f + 1);
        }
        pictures = std::move(these);
    }
    return "";
}

struct Expected
{
    const char* side;
    int x, y;
    int r, g, b;
};

// The sphere's centre is at pixel (32, 32), its radius about 14.5 pixels; 12 pixels out its normals
// lean more towards a wall than towards the camera, so each side shows one wall. The middle faces the
// camera and shows the probe's grey clear colour.
const Expected kSides[] = {
    {"left (red wall)", 20, 32, 255, 0, 0},         {"right (green wall)", 44, 32, 0, 255, 0},
    {"top (blue wall)", 32, 20, 0, 0, 255},         {"bottom (yellow wall)", 32, 44, 255, 255, 0},
    {"middle (grey clear)", 32, 32, 128, 128, 128},
};

std::string Check(const Picture& picture, const Expected& expected)
{
    const uint8_t* p = picture.At(expected.x, expected.y);
    if (std::abs(p[0] - expected.r) > 3 || std::abs(p[1] - expected.g) > 3 || std::abs(p[2] - expected.b) > 3)
        return std::string(expected.side) + " shows " + std::to_string(p[0]) + " " + std::to_string(p[1]) +
               " " + std::to_string(p[2]);
    return "";
}

bool Black(const Picture& picture)
{
    for (const Expected& side : kSides)
    {
        const uint8_t* p = picture.At(side.x, side.y);
        if (p[0] > 2 || p[1] > 2 || p[2] > 2)
            return false;
    }
    return true;
}

TEST(RealtimeProbeRun, SphereShowsTheWallsRenderedIntoTheProbe)
{
    std::vector<Picture> pictures;
    ASSERT_EQ("", RunTwice(0, 4, pictures));
    for (const Expected& side : kSides)
        EXPECT_EQ("", Check(pictures.back(), side));
}

// The point light's cube shadow map is drawn inside each probe face's render, which draws with its
// front faces inverted: the shadow pass gives that inversion back, and the walls still show (with the
// shadow pass leaving it off, the faces after it were culled and the sphere turned black).
TEST(RealtimeProbeRun, SphereShowsTheWallsBesideAShadowedPointLight)
{
    std::vector<Picture> pictures;
    ASSERT_EQ("", RunTwice(0, 4, pictures,
                           LightTestScenes::LightObject(300, "m_LocalPosition.z = -1.2\n",
                                                        "m_Type = 2\nm_Range = 6\nm_Intensity = 1\n"
                                                        "m_HasShadows = 1\n"),
                           true));
    for (const Expected& side : kSides)
        EXPECT_EQ("", Check(pictures.back(), side));
}

TEST(RealtimeProbeRun, OneFaceAFrameShowsTheBlackCubeUntilTheEighthFrame)
{
    std::vector<Picture> pictures;
    ASSERT_EQ("", RunTwice(1, 9, pictures));
    // Queued in the first frame: six faces, two filter passes, published in the eighth.
    for (int f = 0; f < 7; ++f)
        EXPECT_TRUE(Black(pictures[(size_t)f])) << "frame " << f + 1;
    for (int f = 7; f < 9; ++f)
        for (const Expected& side : kSides)
            EXPECT_EQ("", Check(pictures[(size_t)f], side)) << "frame " << f + 1;
}
// The probe clears to a sky that shows the main light's colour around its direction, with a sun
// behind the camera: the sphere's middle reflects the sky straight back at the camera, towards the
// sun. A probe render must not see the sun (the probe would carry it twice), while the camera's own
// sky does.
TEST(RealtimeProbeRun, TheProbesSkyGetsNoSunColourWhileTheCamerasSkyDoes)
{
    // Shining towards +z: _WorldSpaceLightPos0 points at -z, behind the camera.
    const std::string sun = SceneText::Object(
        70, "Sun",
        {SceneText::Transform(71),
         {108, "Light", 72, "m_Type = 1\nm_Intensity = 1\nm_Color.r = 1\nm_Color.g = 0.5\nm_Color.b = 0.25\n"}});
    std::string objects = RealtimeProbeScene(0) + sun + SkyTestScenes::MaterialObject(90, "Test/SunSky");
    const std::string greyClear = "m_ClearFlags = 2\nm_BackgroundColor.r = 0.5";
    ASSERT_NE(objects.find(greyClear), std::string::npos);
    objects.replace(objects.find(greyClear), greyClear.size(), "m_ClearFlags = 1\nm_BackgroundColor.r = 0.5");
    for (const bool cameraSeesSky : {false, true})
    {
        SCOPED_TRACE(cameraSeesSky ? "camera looking at the sun" : "camera looking at the sphere");
        std::string scene = objects;
        if (cameraSeesSky)
        {
            // Turned round to face -z, over the sky.
            const std::string from = "m_LocalPosition.z = -10\n";
            scene.replace(scene.find(from), from.size(),
                          "m_LocalPosition.z = -10\nm_LocalRotation.y = 1\nm_LocalRotation.w = 0\n");
            const std::string clear = "m_ClearFlags = 2\nm_BackGroundColor.r = 0\n";
            scene.replace(scene.find(clear), clear.size(), "m_ClearFlags = 1\nm_BackGroundColor.r = 0\n");
        }
        TempFolder temp;
        TestSceneRun::Scene built;
        built.objects = scene;
        built.editAssets = [](const std::string& assets)
        {
            return RealtimeProbeAssets(assets) &&
                   SkyTestScenes::AddShader(assets, "TestSunSky.shader", SkyTestScenes::SunSky()) &&
                   SkyTestScenes::SetSkyboxMaterial(assets, 90);
        };
        std::string failure;
        ASSERT_TRUE(TestSceneRun::Build(temp.Path(), built, failure)) << failure;
        const std::string captures = temp.Join("captures");
        const TestSceneRun::Run played = TestSceneRun::Play(
            temp.Path(), {"-frames", "4", "-window", "64x64", "-capture", captures, "-capture-every", "1"});
        ASSERT_EQ(played.status, 0) << TestSceneRun::Output(played);
        std::vector<Picture> pictures;
        ASSERT_TRUE(TestSceneRun::ReadCaptures(captures, 4, 4, 1, kSize, kSize, pictures, failure)) << failure;
        const uint8_t* middle = pictures[0].At(32, 32);
        if (cameraSeesSky)
        {
            EXPECT_NEAR(middle[0], 255, 2);
            EXPECT_NEAR(middle[1], 128, 2);
            EXPECT_NEAR(middle[2], 64, 2);
            continue;
        }
        // The probe rendered: the sides show the walls; the middle shows its sky without the sun.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ("", Check(pictures[0], kSides[i]));
        EXPECT_LE(middle[0] + middle[1] + middle[2], 6)
            << (int)middle[0] << " " << (int)middle[1] << " " << (int)middle[2];
    }
}
// The test player on <root>/Data under an address-space limit, its output in <root>/output.txt; its
// exit status (-1 when it did not exit) and its peak resident size in KiB.
int PlayLimited(const std::string& root, const std::vector<std::string>& options, rlim_t addressSpace,
                long& peakKiB)
{
    std::vector<std::string> arguments = {BuildPaths::kTestPlayer, "-batchmode", "-data", root + "/Data",
                                          "-persistent", root + "/Persistent"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    mkdir((root + "/Persistent").c_str(), 0755);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string output = root + "/output.txt";
    const pid_t child = fork();
    if (child == 0)
    {
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        const rlimit limit = {addressSpace, addressSpace};
        setrlimit(RLIMIT_AS, &limit);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage = {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return -1;
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A realtime probe whose stored resolution asks for a cube of a million texels a side renders at the
// size its memory budget allows: under an 8 GB address-space limit the player stays below 200 MB,
// warns once with the probe's name and the size it uses, and the device reports no error.
TEST(RealtimeProbeRun, AHugeProbeResolutionIsHeldToTheTextureBudget)
{
    std::string objects = RealtimeProbeScene(0);
    const std::string resolution = "m_Resolution = 8\n";
    ASSERT_NE(objects.find(resolution), std::string::npos);
    objects.replace(objects.find(resolution), resolution.size(), "m_Resolution = 1000000\n");
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = objects;
    scene.editAssets = &RealtimeProbeAssets;
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
    long peakKiB = 0;
    const std::string captures = temp.Join("captures");
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory alone is larger than any address-space limit, and it adds to the
    // resident size: the player runs without the limit and its size is not measured.
    const rlim_t addressSpace = RLIM_INFINITY;
#else
    const rlim_t addressSpace = (rlim_t)8 << 30;
#endif
    const int status = PlayLimited(temp.Path(), {"-frames", "10", "-window", "64x64", "-capture", captures},
                                   addressSpace, peakKiB);
    const std::string output = TestSceneRun::ReadFile(temp.Join("output.txt"));
    ASSERT_EQ(0, status) << output;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peakKiB, 200 * 1024) << output;
#endif
    const std::string warning = "Reflection probe Probe: a texture of ";
    ASSERT_NE(std::string::npos, output.find(warning)) << output;
    EXPECT_EQ(output.find(warning), output.rfind(warning)) << "warned more than once:\n" << output;
    for (const char* fault : {"OpenGL ES error", "OpenGLES error", "incomplete"})
        EXPECT_EQ(std::string::npos, output.find(fault)) << fault << "\n" << output;
    // The probe still shows its walls, through the blurred levels a 256-texel cube has at this size:
    // each side leans towards its wall's colour.
    std::vector<Picture> pictures;
    ASSERT_TRUE(TestSceneRun::ReadCaptures(captures, 10, 10, 1, kSize, kSize, pictures, failure)) << failure;
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t* p = pictures[0].At(kSides[i].x, kSides[i].y);
        for (int c = 0; c < 3; ++c)
        {
            const int want = c == 0 ? kSides[i].r : c == 1 ? kSides[i].g : kSides[i].b;
            for (int other = 0; other < 3; ++other)
            {
                const int wantOther = other == 0 ? kSides[i].r : other == 1 ? kSides[i].g : kSides[i].b;
                if (want > wantOther)
                {
                    EXPECT_GT(p[c], p[other] + 50) << kSides[i].side << " channels " << c << ", " << other;
                }
            }
        }
    }
}
} // namespace
} // namespace RealtimeProbeRunTesting
