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

#include <png.h>
#include <sys/stat.h>

#include "Platform/Host/Host.h"
#include "Runtime/Core/Misc/Random.h"
#include "Runtime/Scripting/InputTimeScreenBindings.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
bool Replace(std::string& text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

// The Board object carries the Interface script, an empty mesh filter and a renderer with vertex
// colours; the camera looks at it orthographically, 10 units high, over a dark blue.
const char* const kScene = R"(
object CodeScript 40
m_Name = "Interface"
m_ClassName = "Interface"
m_Namespace = "Tests"
m_AssemblyName = "TestScripts.dll"

object TextAsset 43
m_Name = "Notes"
m_Script = "notes of the test scene"

object GameObject 50
m_Name = "Camera"
m_Tag = 5
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &51
m_Component[1].first = 20
m_Component[1].second = &52

object Transform 51
m_GameObject = &50
m_LocalPosition.z = -10

object Camera 52
m_GameObject = &50
m_ClearFlags = 2
m_BackGroundColor.r = 0
m_BackGroundColor.g = 0
m_BackGroundColor.b = 0.4
m_BackGroundColor.a = 1
orthographic = true
orthographic size = 5
m_CullingMask.m_Bits = 0xFFFFFFFF

object GameObject 60
m_Name = "Board"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &61
m_Component[1].first = 33
m_Component[1].second = &62
m_Component[2].first = 23
m_Component[2].second = &63
m_Component[3].first = 114
m_Component[3].second = &64

object Transform 61
m_GameObject = &60

object MeshFilter 62
m_GameObject = &60

object MeshRenderer 63
m_GameObject = &60
m_Materials[0] = &2@sharedassets0.assets

object CodeBehaviour 64
m_GameObject = &60
m_Script = &40
)";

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
    int status = -1;
    std::string out;
    std::string err;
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
            const std::string path = assets + "/Data/mainData.txt";
            std::string mainData = TestSceneRun::ReadFile(path);
            if (!Replace(mainData, "object ResourceManager 9\n",
                         "object ResourceManager 9\nm_Container[0].first = \"texts/notes\"\n"
                         "m_Container[0].second = &43\n"))
                return false;
            std::ofstream(path, std::ios::binary | std::ios::trunc) << mainData;
            std::ofstream(assets + "/Data/sharedassets0.txt", std::ios::binary | std::ios::app) << kMaterial;
            return true;
        }};
    std::ofstream(root.Join("input.txt"), std::ios::binary) << kInput;
    std::string log;
    if (!TestSceneRun::Build(root.Path(), scene, log))
    {
        run.err = log;
        return run;
    }
    const TestSceneRun::Run played = TestSceneRun::Play(
        root.Path(), {"-frames", std::to_string(kFrames), "-input", root.Join("input.txt"), "-capture",
                      run.captures, "-capture-every", std::to_string(kFrames)});
    run.status = played.status;
    run.out = played.out;
    run.err = played.err;
    return run;
}

// The script's lines ("script: [f<frame>] Board <what>"), frame tags kept.
std::vector<std::string> ScriptLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);)
        if (line.rfind("script: ", 0) == 0)
            lines.push_back(line.substr(8));
    return lines;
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
        const SceneRun& run = RunInterfaceScene();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        m_Lines = ScriptLines(run.out);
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

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

bool ReadPNG(const std::string& path, Picture& picture)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.width = (int)image.width;
    picture.height = (int)image.height;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// Every quad of the filled mesh shows orange at its centre and the background lies between them; the
// grid is raised by 0.4 units, so a picture upside down fails.
TEST_F(ScriptingInterfaceRunTest, TheCapturedFrameShowsTheHundredQuadsWhereTheScriptPutThem)
{
    Picture picture;
    char name[32];
    snprintf(name, sizeof(name), "/frame_%05d.png", kFrames);
    ASSERT_TRUE(ReadPNG(RunInterfaceScene().captures + name, picture)) << name;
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
