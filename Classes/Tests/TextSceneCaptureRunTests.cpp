// The text scene's picture: TextProbe lays out text with the managed TextGenerator on an installed
// font and draws the quads as its object's mesh; the test player captures the frame. Every glyph quad
// the script printed holds ink in the capture, and nothing is drawn outside the text's rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
// World units to capture pixels: one unit is one pixel of the 256 x 128 view, the camera at the
// origin, y up in the world and down in the picture.
constexpr int kWidth = 256;
constexpr int kHeight = 128;
constexpr int kFrame = 60;

struct Quad
{
    float x0, y0, x1, y1;
};

// The quads of the last layout the run printed before it ended.
std::vector<Quad> LastLayout(const std::string& out, std::string& text)
{
    std::vector<Quad> quads;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("glyph layout: ", 0) == 0)
        {
            quads.clear();
            text = line.substr(14);
        }
        Quad q{};
        if (std::sscanf(line.c_str(), "glyph quad: %f %f %f %f", &q.x0, &q.y0, &q.x1, &q.y1) == 4)
            quads.push_back(q);
    }
    return quads;
}

int Brightest(const Picture& picture, int left, int top, int right, int bottom)
{
    int brightest = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (const uint8_t* p = picture.At(x, y))
                brightest = std::max({brightest, (int)p[0], (int)p[1], (int)p[2]});
    return brightest;
}
} // namespace

TEST(TextSceneCaptureRun, GlyphPixelsLieInsideTheTextRectangle)
{
    TempFolder root;
    const std::string scene =
        TestSceneRun::ReadFile(std::string(BuildPaths::kSourceDir) + "/Tests/Fixtures/TextScene/scene.txt");
    ASSERT_FALSE(scene.empty());
    std::string log;
    ASSERT_TRUE(TestSceneRun::Build(
        root.Path(), TestSceneRun::Scene{"\n" + scene, "m_Scripts[0] = &40\n", false, {}}, log))
        << log;
    const std::string captures = root.Join("Captures");
    mkdir(captures.c_str(), 0755);
    const TestSceneRun::Run run =
        TestSceneRun::Play(root.Path(), {"-window", "256x128", "-frames", std::to_string(kFrame), "-capture",
                                         captures, "-capture-every", std::to_string(kFrame)});
    ASSERT_EQ(run.status, 0) << TestSceneRun::Output(run);
    Picture picture;
    ASSERT_TRUE(ReadPNG(TestSceneRun::CapturePath(captures, kFrame), picture)) << TestSceneRun::Output(run);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);

    std::string text;
    const std::vector<Quad> quads = LastLayout(run.out, text);
    ASSERT_EQ(text, "Wave 2");
    ASSERT_FALSE(quads.empty());
    // The text's rectangle in pixels, and each drawn glyph's own.
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    int inked = 0, drawn = 0;
    for (const Quad& q : quads)
    {
        const int x0 = (int)std::floor(kWidth / 2 + q.x0), x1 = (int)std::ceil(kWidth / 2 + q.x1) - 1;
        const int y0 = (int)std::floor(kHeight / 2 - q.y1), y1 = (int)std::ceil(kHeight / 2 - q.y0) - 1;
        if (x1 < x0 || y1 < y0)
            continue;
        ++drawn;
        left = std::min(left, x0);
        top = std::min(top, y0);
        right = std::max(right, x1);
        bottom = std::max(bottom, y1);
        SCOPED_TRACE(std::to_string(x0) + "," + std::to_string(y0) + " .. " + std::to_string(x1) + "," +
                     std::to_string(y1));
        if (Brightest(picture, x0, y0, x1, y1) > 96)
            ++inked;
    }
    // "Wave 2": five glyphs with ink (the space draws nothing).
    EXPECT_GE(drawn, 5);
    EXPECT_EQ(inked, drawn);
    ASSERT_GE(right, left);
    // The rectangle lies on the picture, and outside it (one pixel of filtering aside) all is black.
    EXPECT_GE(left, 0);
    EXPECT_GE(top, 0);
    EXPECT_LT(right, kWidth);
    EXPECT_LT(bottom, kHeight);
    int stray = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            if (x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1)
                continue;
            const uint8_t* p = picture.At(x, y);
            if (std::max({p[0], p[1], p[2]}) > 16)
                ++stray;
        }
    EXPECT_EQ(stray, 0);
}
