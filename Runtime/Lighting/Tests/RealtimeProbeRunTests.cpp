// Realtime reflection probes end to end: the test data builder writes a probe among four coloured
// walls and a reflective sphere at its centre, the test player renders the probe's faces with its
// hidden camera and draws the sphere with them, headless at 64 x 64. Every run is made twice and must
// give the same pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/ProbeTestScenes.h"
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

// The captures of frames 1 to `frames` of one run, twice; the two runs must agree.
std::string RunTwice(int timeSlicing, int frames, std::vector<Picture>& pictures)
{
    for (int run = 0; run < 2; ++run)
    {
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = RealtimeProbeScene(timeSlicing);
        scene.editAssets = &RealtimeProbeAssets;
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
