// The managed text classes end to end: the test player runs the text scene headless, the script's
// generator fills a mesh drawn with the font's material, and the capture is checked against the glyph
// quads the script printed: light inside each glyph's quad, the clear colour everywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace TextScriptRunTesting
{
namespace
{
struct Quad
{
    float x0, y0, x1, y1;
};

// The brightest channel of a pixel.
int Brightest(const Picture& picture, int column, int row)
{
    const uint8_t* p = picture.At(column, row);
    return p != nullptr ? std::max({p[0], p[1], p[2]}) : 0;
}

// The scene's camera shows one world unit per pixel around the origin of a 256 x 128 view; the text's
// rectangle is 200 x 100 centred there.
constexpr int kWidth = 256;
constexpr int kHeight = 128;
constexpr float kRectHalfWidth = 100.0f;
constexpr float kRectHalfHeight = 50.0f;
// Above the clear colour (black) by more than any rounding.
constexpr int kLit = 24;

struct TextRun
{
    std::string failure, output;
    std::string lastText;
    std::vector<Quad> quads;
    Picture picture;

    void Execute()
    {
        TempFolder temp;
        if (!TestSceneRun::Build(
                temp.Path(),
                TestSceneRun::Scene{TestSceneRun::ReadFile(std::string(BuildPaths::kSourceDir) +
                                                           "/Tests/Fixtures/TextScene/scene.txt"),
                                    "m_Scripts[0] = &40\n",
                                    false,
                                    {}},
                failure))
            return;
        // Two layouts (frames 1 and 31), then only the capture after the last frame.
        const std::string captures = temp.Join("captures");
        const TestSceneRun::Run run = TestSceneRun::Play(
            temp.Path(), {"-frames", "60", "-window", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                          "-capture", captures, "-capture-every", "1000"});
        output = run.out + run.err;
        if (run.status != 0)
        {
            failure = "the test player failed";
            return;
        }
        if (!ReadPNG(captures + "/frame_00060.png", picture))
        {
            failure = "no capture";
            return;
        }
        // The last layout's quads are what the capture shows.
        std::istringstream lines(output);
        const std::regex layout(R"(glyph layout: (.*))");
        const std::regex quad(R"(glyph quad: (\S+) (\S+) (\S+) (\S+))");
        std::smatch match;
        for (std::string line; std::getline(lines, line);)
        {
            if (std::regex_match(line, match, layout))
            {
                lastText = match[1];
                quads.clear();
            }
            else if (std::regex_match(line, match, quad))
                quads.push_back(
                    {std::stof(match[1]), std::stof(match[2]), std::stof(match[3]), std::stof(match[4])});
        }
    }
};

// A pixel's centre inside the quad, grown by `margin` pixels; rows count down from the top.
bool Covers(const Quad& quad, int column, int row, float margin)
{
    const float x = (float)column + 0.5f - kWidth / 2.0f;
    const float y = kHeight / 2.0f - ((float)row + 0.5f);
    return x >= quad.x0 - margin && x <= quad.x1 + margin && y >= quad.y0 - margin && y <= quad.y1 + margin;
}

TEST(TextScriptRun, TheCaptureShowsGlyphsWhereTheGeneratorPlacedThemAndNothingBetween)
{
    TextRun run;
    run.Execute();
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    ASSERT_EQ(run.picture.width, kWidth);
    ASSERT_EQ(run.picture.height, kHeight);
    EXPECT_EQ(run.lastText, "Wave 2");

    // Every character of "Wave 2" has a quad; the space's is empty. All lie in the text's rectangle.
    std::vector<Quad> glyphs;
    for (const Quad& quad : run.quads)
    {
        EXPECT_GE(quad.x0, -kRectHalfWidth - 0.01f);
        EXPECT_LE(quad.x1, kRectHalfWidth);
        EXPECT_GE(quad.y0, -kRectHalfHeight);
        EXPECT_LE(quad.y1, kRectHalfHeight + 0.01f);
        if (quad.x1 - quad.x0 >= 1.0f && quad.y1 - quad.y0 >= 1.0f)
            glyphs.push_back(quad);
    }
    ASSERT_EQ(glyphs.size(), 5u) << run.output;
    for (size_t i = 1; i < glyphs.size(); ++i)
        EXPECT_GE(glyphs[i].x0, glyphs[i - 1].x0) << "glyphs run left to right";

    // Each glyph's quad holds lit pixels.
    for (size_t g = 0; g < glyphs.size(); ++g)
    {
        int lit = 0;
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
                if (Covers(glyphs[g], column, row, 0.0f) && Brightest(run.picture, column, row) > kLit)
                    ++lit;
        EXPECT_GE(lit, 4) << "glyph " << g;
    }
    // Outside the quads (a pixel's margin for the edges' rounding), between the glyphs as elsewhere,
    // only the clear colour.
    int strays = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column)
        {
            const bool inside =
                std::any_of(glyphs.begin(), glyphs.end(),
                            [&](const Quad& quad) { return Covers(quad, column, row, 1.0f); });
            if (!inside && Brightest(run.picture, column, row) > kLit)
            {
                if (strays < 5)
                    ADD_FAILURE() << "light at column " << column << ", row " << row;
                ++strays;
            }
        }
    EXPECT_EQ(strays, 0);
}
} // namespace
} // namespace TextScriptRunTesting
