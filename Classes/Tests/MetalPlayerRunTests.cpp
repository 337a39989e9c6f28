// The game through the Metal device (-metal) against the OpenGL ES device: the same data and input,
// one process each, captures compared by their pixels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/PictureDifference.h"
#include "Tests/Support/TempFolder.h"

namespace MetalPlayerRun
{
// The window is a quarter of the 1280 x 720 screen.
constexpr int32_t kScale = 4;
constexpr int32_t kFrames = 361;
constexpr int32_t kEvery = 60;

struct Captures
{
    GamePlayerRun::Run run;
    std::string folder;
};

Captures RunWith(const TempFolder& temp, const std::string& name, std::vector<std::string> extra)
{
    const std::string persistent = temp.Join(name + "-persistent");
    EXPECT_EQ(system(("mkdir -p '" + persistent + "'").c_str()), 0);
    std::ofstream(temp.Join("run.input"), std::ios::binary) << GamePlayerRun::MenuToPlayInput(kScale);
    Captures c;
    c.folder = temp.Join(name + "-captures");
    std::vector<std::string> options = {
        "-frames", std::to_string(kFrames), "-window",  "320x180", "-persistent",    persistent,
        "-input",  temp.Join("run.input"),  "-capture", c.folder,  "-capture-every", std::to_string(kEvery)};
    options.insert(options.end(), extra.begin(), extra.end());
    c.run = GamePlayerRun::Play(temp.Join(name + "-out.txt"), options);
    return c;
}

bool ReadCapture(const std::string& folder, int32_t frame, Picture& picture)
{
    char name[32];
    snprintf(name, sizeof(name), "/frame_%05d.png", frame);
    return ReadPNG(folder + name, picture);
}

using PictureDifference::Compare;
using PictureDifference::Difference;

void ExpectSameFrames(const Captures& gles, const Captures& metal)
{
    ASSERT_EQ(gles.run.status, 0) << gles.run.log.substr(0, 4000);
    ASSERT_EQ(metal.run.status, 0) << metal.run.log.substr(0, 4000);
    EXPECT_EQ(metal.run.log.find("Metal validation"), std::string::npos) << metal.run.log.substr(0, 4000);
    // The shader warm-up at start-up comes before the screen's surface: it must not draw into nothing,
    // and no frame is skipped for want of the surface.
    for (const char* message : {"without a render target", "Skipped rendering frame"})
        EXPECT_EQ(metal.run.log.find(message), std::string::npos) << metal.run.log.substr(0, 4000);
    EXPECT_NE(metal.run.log.find("Initializing Metal device caps"), std::string::npos)
        << "the Metal device was not used";
    EXPECT_EQ(gles.run.log.find("Initializing Metal device caps"), std::string::npos);
    for (int32_t frame = kEvery; frame <= kFrames; frame += kEvery)
    {
        Picture a, b;
        ASSERT_TRUE(ReadCapture(gles.folder, frame, a)) << frame;
        ASSERT_TRUE(ReadCapture(metal.folder, frame, b)) << frame;
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        const Difference d = Compare(a, b, 2);
        // A good part of the picture is flat: the comparison covers it.
        EXPECT_GT(d.flatPixels, a.width * a.height / 3) << frame;
        std::printf("frame %d: %d flat pixels, worst difference %d\n", frame, d.flatPixels, d.worst);
        EXPECT_EQ(d.over, 0) << "frame " << frame << ": worst difference " << d.worst;
    }
}

TEST(MetalPlayerRunTests, TheGameUnderMetalMatchesOpenGLES)
{
    TempFolder temp;
    const Captures gles = RunWith(temp, "gles", {});
    const Captures metal = RunWith(temp, "metal", {"-metal"});
    ExpectSameFrames(gles, metal);
}

// The Metal device behind the threaded client: the device's calls run on the render thread.
TEST(MetalPlayerRunTests, TheGameUnderMetalThroughTheThreadedClientMatchesOpenGLES)
{
    TempFolder temp;
    const Captures gles = RunWith(temp, "gles", {});
    const Captures metal = RunWith(temp, "metal", {"-metal", "-gfx-client", "threaded"});
    ExpectSameFrames(gles, metal);
    EXPECT_NE(metal.run.log.find("creating device client; threaded=1"), std::string::npos)
        << metal.run.log.substr(0, 4000);
}
} // namespace MetalPlayerRun
