// The engine library's interface as a game script uses it, end to end: a scene made by the test data
// builder, run by the test player headless with scripted input, read back from the script's lines,
// the engine log and a captured frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Platform/Host/Host.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Scripting/InputTimeScreenBindings.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ScriptingInterfaceRunTesting
{
namespace
{
// The Board object carries the Interface script, an empty mesh filter and a renderer with vertex
// colours; the camera looks at it orthographically, 10 units high, over a dark blue.
const std::string kScene =
    SceneText::Script(40, "Interface") + R"(
object TextAsset 43
m_Name = "Notes"
m_Script = "notes of the test scene"
)" + SceneText::TestCamera() +
    SceneText::Object(60, "Board",
                      {SceneText::Transform(61),
                       {33, "MeshFilter", 62, ""},
                       {23, "MeshRenderer", 63, "m_Materials[0] = &2@sharedassets0.assets\n"},
                       SceneText::Behaviour(64, 40)});

const char* const kMaterial = R"(
object Material 2
m_Name = "Colours"
shader = "Sprites/Default"
)";

// A mouse tap (which is also the first touch) and a press of Space.
const char* const kInput = "4 mouse-down 400 300\n5 mouse-up 400 300\n6 key-down Space\n7 key-up Space\n";

constexpr int kFrames = 20;

struct SceneRun
{
    TestSceneRun::Run played;
    std::string captures;
};

// Builds the scene and runs it once for the whole program.
const SceneRun& RunInterfaceScene()
{
    static TempFolder root;
    static SceneRun run;
    static bool done = false;
    if (done)
        return run;
    done = true;
    run.captures = root.Join("Captures");
    mkdir(run.captures.c_str(), 0755);
    TestSceneRun::Scene scene{
        kScene, "m_Scripts[0] = &40\n", false,
        [](const std::string& assets)
        {
            if (!TestSceneRun::ReplaceInFile(
                    assets + "/Data/mainData.txt", "object ResourceManager 9\n",
                    "object ResourceManager 9\nm_Container[0].first = \"texts/notes\"\n"
                    "m_Container[0].second = &43\n"))
                return false;
            std::ofstream(assets + "/Data/sharedassets0.txt", std::ios::binary | std::ios::app) << kMaterial;
            return true;
        }};
    std::ofstream(root.Join("input.txt"), std::ios::binary) << kInput;
    std::string log;
    if (!TestSceneRun::Build(root.Path(), scene, log))
    {
        run.played.err = log;
        return run;
    }
    run.played = TestSceneRun::Play(root.Path(),
                                    {"-frames", std::to_string(kFrames), "-input", root.Join("input.txt"),
                                     "-capture", run.captures, "-capture-every", std::to_string(kFrames)});
    return run;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

class ScriptingInterfaceRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TestSceneRun::Run& run = RunInterfaceScene().played;
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // The script's lines ("[f<frame>] Board <what>"), frame tags kept.
        m_Lines = run.scriptLines;
    }
    std::vector<std::string> m_Lines;
};

TEST_F(ScriptingInterfaceRunTest, TheTapIsATouchAndTheMouseAndTheKeyIsDownForItsFrame)
{
    const std::vector<std::string> expected = {
        "[f4] Board touch 0 phase 0 at 400.0 420.0",
        "[f4] Board mouse down at 400.0 420.0",
        "[f5] Board touch 0 phase 3 at 400.0 420.0",
        "[f5] Board mouse up",
        "[f6] Board key Space down",
    };
    for (const std::string& line : expected)
        EXPECT_TRUE(HasLine(m_Lines, line)) << line << "\nin:\n" << Joined(m_Lines);
    size_t keyLines = 0;
    for (const std::string& line : m_Lines)
        keyLines += line.find("key Space down") != std::string::npos ? 1 : 0;
    EXPECT_EQ(keyLines, 1u) << Joined(m_Lines);
}

TEST_F(ScriptingInterfaceRunTest, TimeStepsAtOneSixtiethAndDrawsFollowTheFixedSeed)
{
    // From the third frame, after the script asked for 60 frames a second; the clock counts whole
    // nanoseconds, so a step may land one float step below 1/60.
    const float sixtieth = 1.0f / 60.0f;
    const float below = std::nextafter(sixtieth, 0.0f);
    int steps = 0;
    for (const std::string& line : m_Lines)
    {
        int frame = 0;
        float delta = 0.0f;
        if (sscanf(line.c_str(), "[f%d] Board deltaTime %f", &frame, &delta) != 2)
            continue;
        ++steps;
        EXPECT_TRUE(delta == sixtieth || delta == below) << line;
    }
    EXPECT_EQ(steps, kFrames - 2) << Joined(m_Lines);

    char text[64];
    RandomState state;
    SeedRandomState(state, kHostVirtualClockStartSeconds);
    const float first = RandomRangeFloat(state, 0.0f, 100.0f);
    const float second = RandomRangeFloat(state, 0.0f, 100.0f);
    ASSERT_NE(first, second);
    snprintf(text, sizeof(text), "random draws %.9g %.9g", first, second);
    bool found = false;
    for (const std::string& line : m_Lines)
        found = found || line.find(std::string("Board ") + text) != std::string::npos;
    EXPECT_TRUE(found) << text << "\nin:\n" << Joined(m_Lines);
}

TEST_F(ScriptingInterfaceRunTest, AResourceLoadsByNameAndTheRayMeetsTheQuadUnderIt)
{
    bool resource = false;
    for (const std::string& line : m_Lines)
        resource =
            resource || line.find("Board resource text 'notes of the test scene'") != std::string::npos;
    EXPECT_TRUE(resource) << Joined(m_Lines);
    // Quad (7, 2) has its centre at (2.0, -1.6): 72 pixels a unit from the middle of 1280 x 720.
    EXPECT_TRUE(HasLine(m_Lines, "[f10] Board ray at 784.0 244.8 meets quad (7, 2): yes, quad (8, 2): no"))
        << Joined(m_Lines);
}

TEST_F(ScriptingInterfaceRunTest, TheThreeLogLevelsReachTheEngineLogWithTheirModesAndTheManagedStack)
{
    const char* const expected[] = {
        "[f12] engine log mode 0x4400 'managed log 100%' stack 'Tests.Interface:Update()|'",
        "[f12] engine log mode 0x4200 'managed warning' stack 'Tests.Interface:Update()|'",
        "[f12] engine log mode 0x4100 'managed error' stack 'Tests.Interface:Update()|'",
    };
    for (const char* line : expected)
        EXPECT_TRUE(HasLine(m_Lines, line)) << line << "\nin:\n" << Joined(m_Lines);
}

// Every quad of the filled mesh shows orange at its centre and the background lies between them; the
// grid is raised by 0.4 units, so a picture upside down fails.
TEST_F(ScriptingInterfaceRunTest, TheCapturedFrameShowsTheHundredQuadsWhereTheScriptPutThem)
{
    Picture picture;
    const std::string path = TestSceneRun::CapturePath(RunInterfaceScene().captures, kFrames);
    ASSERT_TRUE(ReadPNG(path, picture)) << path;
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);
    auto at = [&picture](float worldX, float worldY)
    {
        const int x = (int)(640.0f + worldX * 72.0f);
        const int y = (int)(360.0f - worldY * 72.0f);
        const uint8_t* p = &picture.rgb[((size_t)y * picture.width + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    auto near = [](const std::vector<int>& got, const std::vector<int>& want)
    {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 2)
                return false;
        return true;
    };
    const std::vector<int> orange = {255, 128, 0};
    const std::vector<int> background = {0, 0, 102};
    int lit = 0;
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column)
        {
            const float x = (column - 4.5f) * 0.8f;
            const float y = (row - 4.5f) * 0.8f + 0.4f;
            lit += near(at(x, y), orange) ? 1 : 0;
            EXPECT_TRUE(near(at(x + 0.4f, y), background)) << column << ", " << row;
            EXPECT_TRUE(near(at(x, y + 0.4f), background)) << column << ", " << row;
        }
    EXPECT_EQ(lit, 100);
    EXPECT_TRUE(near(at(0.0f, -4.5f), background));
}
} // namespace
} // namespace ScriptingInterfaceRunTesting
