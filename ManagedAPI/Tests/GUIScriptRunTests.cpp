// The GUI end to end: the test player runs a scene whose script draws, with the built-in skin, three
// automatically laid-out labels, a box and a repeat button, under scripted mouse and key input. The
// printed layout rectangles follow the column rules, and the captures show the box's frame, glyphs in
// the labels' rectangles and the button's normal, active and focused backgrounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GUIScriptRunTesting
{
namespace
{
// The brightest channel of a pixel.
int Brightest(const Picture& picture, int column, int row)
{
    const uint8_t* p = picture.At(column, row);
    return std::max({p[0], p[1], p[2]});
}

struct Box
{
    float x, y, w, h;
};

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kFrames = 16;

struct GUIRun
{
    std::string failure, output;
    std::vector<Box> layout;
    std::vector<Picture> frames; // frames[n - 1] is frame n

    void Execute()
    {
        TempFolder temp;
        const TestSceneRun::Scene scene{TestSceneRun::ReadFile(std::string(BuildPaths::kSourceDir) +
                                                               "/Tests/Fixtures/GUILayoutScene/scene.txt"),
                                        "m_Scripts[0] = &40\n",
                                        false,
                                        {}};
        if (!TestSceneRun::Build(temp.Path(), scene, failure))
            return;
        const std::string captures = temp.Join("captures");
        const TestSceneRun::Run run = TestSceneRun::Play(
            temp.Path(), {"-frames", std::to_string(kFrames), "-window",
                          std::to_string(kWidth) + "x" + std::to_string(kHeight), "-input",
                          std::string(BuildPaths::kSourceDir) + "/Tests/Fixtures/GUILayoutScene/input.txt",
                          "-capture", captures, "-capture-every", "1"});
        output = TestSceneRun::Output(run);
        if (run.status != 0)
        {
            failure = "the test player failed";
            return;
        }
        if (!TestSceneRun::ReadCaptures(captures, 1, kFrames, 1, kWidth, kHeight, frames, failure))
            return;
        std::smatch match;
        const std::regex line(R"(script: \[f2\] layout (.*))");
        if (std::regex_search(output, match, line))
        {
            std::istringstream rects(match[1].str());
            Box b;
            char separator;
            while (rects >> b.x >> b.y >> b.w >> b.h >> separator)
                layout.push_back(b);
        }
    }
};

GUIRun& TheRun()
{
    static GUIRun run;
    static bool done = false;
    if (!done)
    {
        done = true;
        run.Execute();
    }
    return run;
}

// The colour of a pixel, as "rrggbb".
std::string Hex(const Picture& picture, int column, int row)
{
    const uint8_t* p = picture.At(column, row);
    char text[8];
    snprintf(text, sizeof(text), "%02x%02x%02x", p[0], p[1], p[2]);
    return text;
}

int LitPixels(const Picture& picture, const Box& box)
{
    int lit = 0;
    for (int row = (int)box.y; row < (int)(box.y + box.h) && row < kHeight; ++row)
        for (int column = (int)box.x; column < (int)(box.x + box.w) && column < kWidth; ++column)
            if (Brightest(picture, column, row) > 96)
                ++lit;
    return lit;
}
} // namespace

TEST(GUIScriptRun, ThreeLabelsFollowTheColumnRules)
{
    GUIRun& run = TheRun();
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    ASSERT_EQ(run.layout.size(), 3u) << run.output;
    // The built-in label style has margins of 4: they pass out of the callback's style-less column,
    // so the first label sits at the origin, and collapse to 4 between neighbours.
    EXPECT_EQ(run.layout[0].x, 0.0f);
    EXPECT_EQ(run.layout[0].y, 0.0f);
    for (int i = 1; i < 3; ++i)
    {
        EXPECT_EQ(run.layout[i].x, 0.0f) << i;
        EXPECT_EQ(run.layout[i].y, run.layout[i - 1].y + run.layout[i - 1].h + 4.0f) << i;
    }
    EXPECT_EQ(run.layout[1].w, 150.0f) << "the fixed width holds";
    for (const Box& b : run.layout)
    {
        EXPECT_GT(b.h, 10.0f);
        EXPECT_GT(b.w, 20.0f);
    }
}

TEST(GUIScriptRun, PressAnswersAndTabFocusFollowTheScriptedInput)
{
    GUIRun& run = TheRun();
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    // The answers: true on the release over the button, false outside, no hot control left.
    EXPECT_NE(run.output.find("script: [f5] press answers false, hot control held: yes"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("script: [f7] release answers true, hot control held: no"), std::string::npos);
    EXPECT_NE(run.output.find("script: [f11] release answers false, hot control held: no"),
              std::string::npos);
    // The Tab key reaches the GUI as a key-down with the Tab character; the repeat button asks for
    // focus type 0, which the control-ID list does not count as keyboard-focusable, so Tab leaves
    // the keyboard control unset.
    EXPECT_NE(run.output.find("script: [f13] key down 9 char 9"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("script: [f12] keyboard focus on the button: no"), std::string::npos);
    EXPECT_NE(run.output.find("script: [f14] keyboard focus on the button: no"), std::string::npos);
    EXPECT_EQ(run.output.find("Exception"), std::string::npos) << run.output;
}

TEST(GUIScriptRun, TheCapturesShowTheBoxTheButtonStatesAndTheLabelGlyphs)
{
    GUIRun& run = TheRun();
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    // The box (200, 20, 100 x 60): its 2-pixel edge, then its fill. The backgrounds are filtered, so
    // the fill is sampled where no edge texel reaches.
    const Picture& rest = run.frames[2];
    EXPECT_EQ(Hex(rest, 200, 50), "8890a0");
    EXPECT_EQ(Hex(rest, 201, 50), "8890a0");
    EXPECT_EQ(Hex(rest, 210, 70), "2a2f3a");
    // The button (200, 120, 100 x 40), sampled left of its text: normal at rest, active on the
    // press frame and while held, normal after the release (a lifted finger leaves no pointer to
    // hover with), after one outside and after Tab.
    const struct
    {
        int frame;
        const char* fill;
        const char* state;
    } states[] = {{3, "3a4252", "normal"},
                  {5, "1e2838", "active"},
                  {6, "1e2838", "held"},
                  {8, "3a4252", "normal after the release over it"},
                  {12, "3a4252", "normal after a release outside"},
                  {15, "3a4252", "normal after Tab, which does not focus it"}};
    for (const auto& s : states)
        EXPECT_EQ(Hex(run.frames[s.frame - 1], 210, 140), s.fill) << s.state << " on frame " << s.frame;
    // Glyphs inside each label's rectangle, nothing lit just below the last one.
    ASSERT_EQ(run.layout.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(LitPixels(rest, run.layout[i]), 20) << "label " << i;
    const Box below{0, run.layout[2].y + run.layout[2].h + 1, 190, 10};
    EXPECT_EQ(LitPixels(rest, below), 0);
}
} // namespace GUIScriptRunTesting
