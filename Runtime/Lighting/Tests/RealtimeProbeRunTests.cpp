// Realtime reflection probes end to end: the test data builder writes a probe among four coloured
// walls and a reflective sphere at its centre, the test player renders the probe's faces with its
// hidden camera and draws the sphere with them, headless at 64 x 64. Every run is made twice and must
// give the same pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace RealtimeProbeRunTesting
{
namespace
{
constexpr int kSize = 64;

// Realtime probes on at the first quality level, and a white flat ambient, so that the diffuse walls
// show their colours as they are.
bool EditAssets(const std::string& assets)
{
    const std::string main = assets + "/Data/mainData.txt";
    return TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.r = 0.2", "m_AmbientSkyColor.r = 1") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.g = 0.2", "m_AmbientSkyColor.g = 1") &&
           TestSceneRun::ReplaceInFile(main, "m_AmbientSkyColor.b = 0.25", "m_AmbientSkyColor.b = 1") &&
           TestSceneRun::ReplaceInFile(main, "m_QualitySettings[0].pixelLightCount = 1",
                                       "m_QualitySettings[0].pixelLightCount = 1\n"
                                       "m_QualitySettings[0].realtimeReflectionProbes = true");
}

// A 4 x 4 diffuse wall two units from the origin, turned to face it.
std::string Wall(int id, const std::string& name, const std::string& placement, const std::string& color)
{
    return TestSceneRun::QuadObject(id, name, placement + "m_LocalScale.x = 4\nm_LocalScale.y = 4\n",
                                    "shader = \"Legacy Shaders/Diffuse\"\nproperty _Color = " + color + "\n");
}

std::string Walls()
{
    const std::string half = "0.70710678";
    return Wall(200, "Red",
                "m_LocalPosition.x = -2\nm_LocalRotation.y = -" + half + "\nm_LocalRotation.w = " + half +
                    "\n",
                "(1, 0, 0, 1)") +
           Wall(210, "Green",
                "m_LocalPosition.x = 2\nm_LocalRotation.y = " + half + "\nm_LocalRotation.w = " + half + "\n",
                "(0, 1, 0, 1)") +
           Wall(220, "Blue",
                "m_LocalPosition.y = 2\nm_LocalRotation.x = -" + half + "\nm_LocalRotation.w = " + half +
                    "\n",
                "(0, 0, 1, 1)") +
           Wall(230, "Yellow",
                "m_LocalPosition.y = -2\nm_LocalRotation.x = " + half + "\nm_LocalRotation.w = " + half +
                    "\n",
                "(1, 1, 0, 1)");
}

// The reflective sphere of radius 0.8 at the origin, the realtime probe there (8 texels a face,
// clearing to grey, every frame, the time slicing given) and a narrow camera ten units before it, so
// that the sphere's normals turn towards the walls well inside its outline, over a dark blue.
std::string Scene(int timeSlicing)
{
    return R"(
object GameObject 100
m_Name = "Shiny"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &101
m_Component[1].first = 33
m_Component[1].second = &102
m_Component[2].first = 23
m_Component[2].second = &103

object Transform 101
m_GameObject = &100
m_LocalScale.x = 1.6
m_LocalScale.y = 1.6
m_LocalScale.z = 1.6

object MeshFilter 102
m_GameObject = &100
m_Mesh = &105

object MeshRenderer 103
m_GameObject = &100
m_Materials[0] = &106
m_UseLightProbes = false

object Mesh 105
m_Name = "Shiny"
generate = "sphere 32 16"

object Material 106
m_Name = "Shiny"
shader = "Legacy Shaders/Reflective/Probe"
property _Color = (1, 1, 1, 1)

object GameObject 150
m_Name = "Probe"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &151
m_Component[1].first = 215
m_Component[1].second = &152

object Transform 151
m_GameObject = &150

object ReflectionProbe 152
m_GameObject = &150
m_Enabled = 1
m_Mode = 1
m_RefreshMode = 1
m_TimeSlicing = )" +
           std::to_string(timeSlicing) +
           R"(
m_Resolution = 8
m_HDR = false
m_BoxSize.x = 6
m_BoxSize.y = 6
m_BoxSize.z = 6
m_ClearFlags = 2
m_BackgroundColor.r = 0.5
m_BackgroundColor.g = 0.5
m_BackgroundColor.b = 0.5
m_BackgroundColor.a = 1
m_CullingMask = 0xFFFFFFFF
m_NearClip = 0.3
m_FarClip = 100

)" +
           SceneText::Object(
               60, "Camera",
               {SceneText::Transform(61, "m_LocalPosition.z = -10\n"),
                SceneText::Camera(62, "m_ClearFlags = 2\nm_BackGroundColor.r = 0\nm_BackGroundColor.g = 0\n"
                                      "m_BackGroundColor.b = 0.5\nm_BackGroundColor.a = 1\n"
                                      "near clip plane = 0.1\nfar clip plane = 100\n"
                                      "field of view = 20\nm_CullingMask.m_Bits = 0xFFFFFFFF\n")}) +
           Walls();
}

// The captures of frames 1 to `frames` of one run, twice; the two runs must agree.
std::string RunTwice(int timeSlicing, int frames, std::vector<Picture>& pictures)
{
    for (int run = 0; run < 2; ++run)
    {
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = Scene(timeSlicing);
        scene.editAssets = &EditAssets;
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
} // namespace
} // namespace RealtimeProbeRunTesting
