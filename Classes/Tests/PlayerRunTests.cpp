// The player as a process on the data builder's folder: headless, and in a window on Xvfb.
#include <algorithm>
#include <array>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/PictureScene.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"
#include "Tests/Support/XvfbServer.h"

extern char** environ;

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace PlayerRunTesting
{
namespace
{
struct RunResult
{
    int status = -1;
    std::string out;
    std::string err;
};

using GamePlayerRun::ReadFile;

// Starts a program with its standard output and error in files; extra environment entries first.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& outPath, const std::string& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& mine : environment)
            replaced = replaced || entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1);
        if (!replaced)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

RunResult RunPlayer(const TempFolder& temp, const std::vector<std::string>& options,
                    const std::vector<std::string>& environment)
{
    std::vector<std::string> arguments = {BuildPaths::kPlayer};
    arguments.insert(arguments.end(), options.begin(), options.end());
    RunResult result;
    const pid_t pid = Spawn(arguments, environment, temp.Join("out.txt"), temp.Join("err.txt"));
    if (pid < 0)
        return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(temp.Join("out.txt"));
    result.err = ReadFile(temp.Join("err.txt"));
    return result;
}

// Every line appears, in this order, in the text.
void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& lines, const char* stream)
{
    size_t at = 0;
    for (const std::string& line : lines)
    {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos)
            << stream << " lacks \"" << line << "\" after position " << at << ":\n"
            << text;
        at = found + line.size();
    }
}

const char* const kCaptures[] = {"frame_00060.png", "frame_00120.png"};

std::vector<std::string> HeadlessOptions(const std::string& captureFolder,
                                         const std::string& data = BuildPaths::kDataDir)
{
    // The game saves its progress on quit: into a folder of the run's own, never the user's.
    return {"-batchmode",
            "-data",
            data,
            "-frames",
            "120",
            "-capture",
            captureFolder,
            "-capture-every",
            "60",
            "-persistent",
            captureFolder + ".persistent"};
}

// The game's data plus a picture: a camera clearing to a blue grey and a quad in four vertex colours
// in the middle of the screen. Built once per test program by the data builder.
const std::string& ContentDataFolder()
{
    static TempFolder root;
    static std::string folder;
    if (!folder.empty())
        return folder;
    const std::string assets = root.Join("Assets");
    if (system((std::string("cp -r '") + BuildPaths::kAssetsDir + "' '" + assets + "'").c_str()) != 0)
        return folder;
    // The picture replaces the game's scene.
    const std::string managers = WithoutGameScene(ReadFile(assets + "/Data/mainData.txt"));
    std::ofstream(assets + "/Data/mainData.txt", std::ios::binary | std::ios::trunc) << managers;
    std::ofstream(assets + "/Data/mainData.txt", std::ios::binary | std::ios::app)
        << SceneText::OrthographicCamera(40, "0.2", "0.4", "0.6", "1")
        << PictureScene::MeshRendererObject(50, "Quad", "&3@sharedassets0.assets", "&2@sharedassets0.assets");
    std::ofstream(assets + "/Data/sharedassets0.txt", std::ios::binary | std::ios::app) << R"(
object Material 2
m_Name = "Colours"
shader = "Sprites/Default"

object Mesh 3
m_Name = "Quad"
vertices = -0.5 -0.5 0, 0.5 -0.5 0, 0.5 0.5 0, -0.5 0.5 0
uv = 0 0, 1 0, 1 1, 0 1
colors = 1 0 0 1, 0 1 0 1, 0 0 1 1, 1 1 1 1
triangles = 0 1 2, 0 2 3
)";
    const std::string data = root.Join("Data");
    if (system((std::string("'") + BuildPaths::kDataBuild + "' '" + assets + "' '" + data + "' > /dev/null")
                   .c_str()) == 0)
        folder = data;
    return folder;
}

// A capture that shows the picture of ContentDataFolder: the background in the corners, more colours
// in the middle.
void ExpectContentCapture(const std::string& path)
{
    Picture picture;
    ASSERT_TRUE(ReadPNG(path, picture)) << path;
    ASSERT_GT(picture.width, 2);
    ASSERT_GT(picture.height, 2);
    auto at = [&picture](int x, int y)
    {
        const uint8_t* p = &picture.rgb[((size_t)y * picture.width + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> corner = at(0, 0);
    EXPECT_NEAR(corner[0], 51, 1) << path;
    EXPECT_NEAR(corner[1], 102, 1) << path;
    EXPECT_NEAR(corner[2], 153, 1) << path;
    EXPECT_EQ(at(picture.width - 1, picture.height - 1), corner) << path;
    const std::vector<int> middle = at(picture.width / 2, picture.height / 2);
    EXPECT_NE(middle, corner) << path;
    // Vertex colours blend across the quad: its left and right halves differ.
    EXPECT_NE(at(picture.width / 2 - picture.height / 8, picture.height / 2),
              at(picture.width / 2 + picture.height / 8, picture.height / 2))
        << path;
}

// The start-up lines, in order within each stream.
void ExpectStartupLines(const RunResult& run)
{
    ExpectLinesInOrder(run.err, {"-> registered managed modules 0x"}, "standard error");
    ExpectLinesInOrder(run.out,
                       {"-> applicationDidFinishLaunching()", "-> applicationDidBecomeActive()",
                        "Requesting Native Resolution", "-> applicationWillTerminate()"},
                       "standard output");
}

// The two captures of a 120-frame run, 1280 x 720 RGB, show the game's picture. The menu camera sways
// around the playfield, so the parts are looked for in the regions they stay in over the sway: the
// blue side strips left and right, the bright bands at the top and the bottom, the gold currency
// notice with its white "1,000" at the top centre, and a dark playfield between the stars.
void ExpectGamePicture(const std::string& folder)
{
    for (const char* name : kCaptures)
    {
        SCOPED_TRACE(name);
        Picture picture;
        ASSERT_TRUE(ReadPNG(folder + "/" + name, picture));
        EXPECT_TRUE(picture.rgbFile) << "not an RGB file";
        ASSERT_EQ(picture.width, 1280);
        ASSERT_EQ(picture.height, 720);
        // Pixels of the rectangle [x0, x1) x [y0, y1) that pass the test.
        auto count = [&picture](int x0, int y0, int x1, int y1, auto&& test)
        {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                {
                    const uint8_t* p = &picture.rgb[(size_t)(y * picture.width + x) * 3];
                    n += test((int)p[0], (int)p[1], (int)p[2]) ? 1 : 0;
                }
            return n;
        };
        auto blue = [](int r, int, int b) { return b > 60 && b > r + 20; };
        auto bright = [](int r, int g, int b) { return r > 120 && g > 120 && b > 120; };
        auto gold = [](int r, int g, int b) { return r > 180 && g > 120 && b < 120; };
        auto white = [](int r, int g, int b) { return r > 220 && g > 220 && b > 200; };
        auto dark = [](int r, int g, int b) { return r < 40 && g < 40 && b < 60; };
        EXPECT_GT(count(0, 250, 200, 450, blue), 2000) << "no side strip on the left";
        EXPECT_GT(count(1080, 250, 1280, 450, blue), 2000) << "no side strip on the right";
        EXPECT_GT(count(0, 0, 1280, 200, bright), 5000) << "no band at the top";
        EXPECT_GT(count(0, 560, 1280, 720, bright), 5000) << "no band at the bottom";
        EXPECT_GT(count(400, 0, 880, 140, gold), 500) << "no currency notice panel";
        EXPECT_GT(count(400, 0, 880, 140, white), 50) << "no notice text";
        EXPECT_GT(count(440, 260, 840, 320, blue), 15000) << "no play row on the main menu";
        EXPECT_GT(count(440, 330, 840, 350, dark), 6000) << "the playfield between the rows is not dark";
    }
}

// Only the captures land in the capture folder.
void ExpectOnlyCaptures(const std::string& folder)
{
    for (const char* name : kCaptures)
        EXPECT_EQ(access((folder + "/" + name).c_str(), R_OK), 0) << name;
    int entries = 0;
    if (FILE* list = popen(("ls -A '" + folder + "'").c_str(), "r"))
    {
        char line[512];
        while (fgets(line, sizeof(line), list) != nullptr)
            ++entries;
        pclose(list);
    }
    EXPECT_EQ(entries, 2);
}
} // namespace

TEST(PlayerRunTests, HeadlessRunCapturesTheSameFramesEveryTime)
{
    TempFolder temp;
    const std::string first = temp.Join("first");
    const RunResult run = RunPlayer(temp, HeadlessOptions(first), {});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ExpectStartupLines(run);
    ExpectGamePicture(first);
    ExpectOnlyCaptures(first);
    // The game's static references go while the runtime stands, not into a stopped one at exit.
    EXPECT_EQ((run.out + run.err).find("could not grow"), std::string::npos) << run.out << run.err;

    const std::string second = temp.Join("second");
    const RunResult again = RunPlayer(temp, HeadlessOptions(second), {});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    for (const char* name : kCaptures)
        EXPECT_EQ(ReadFile(first + "/" + name), ReadFile(second + "/" + name))
            << name << " differs between runs";

    // The same for frames that show something.
    const std::string content = ContentDataFolder();
    ASSERT_FALSE(content.empty()) << "the content data folder could not be built";
    const std::string pictures[2] = {temp.Join("pictures1"), temp.Join("pictures2")};
    for (const std::string& folder : pictures)
    {
        const RunResult pictureRun = RunPlayer(temp, HeadlessOptions(folder, content), {});
        ASSERT_EQ(pictureRun.status, 0) << pictureRun.out << pictureRun.err;
    }
    for (const char* name : kCaptures)
    {
        ExpectContentCapture(pictures[0] + "/" + name);
        EXPECT_EQ(ReadFile(pictures[0] + "/" + name), ReadFile(pictures[1] + "/" + name))
            << name << " differs between runs";
    }
}

// Input for the game as a player gives it: taps, drags, Tab, Escape and the arrows, from a fixed seed
// so every run gets the same file; its events start at frame `first`.
std::string RandomGameInput(uint32_t seed, int32_t frames, int32_t width, int32_t height, int32_t first = 1)
{
    std::mt19937 random(seed);
    auto below = [&random](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
    const char* const keys[] = {"Tab", "Escape", "Up", "Down", "Left", "Right"};
    std::ostringstream text;
    int32_t frame = first;
    while (frame < frames - 10)
    {
        const int32_t x = below(width), y = below(height);
        switch (below(3))
        {
        case 0: // a tap
            text << frame << " mouse-down " << x << " " << y << "\n"
                 << frame + 1 << " mouse-up " << x << " " << y << "\n";
            frame += 2;
            break;
        case 1: // a drag over a few frames
        {
            text << frame << " mouse-down " << x << " " << y << "\n";
            const int32_t steps = 2 + below(6);
            int32_t px = x, py = y;
            for (int32_t i = 1; i <= steps; ++i)
            {
                px = below(width), py = below(height);
                text << frame + i << " mouse-move " << px << " " << py << "\n";
            }
            text << frame + steps + 1 << " mouse-up " << px << " " << py << "\n";
            frame += steps + 2;
            break;
        }
        default: // a key press
        {
            const char* key = keys[below(6)];
            text << frame << " key-down " << key << "\n" << frame + 1 << " key-up " << key << "\n";
            frame += 2;
            break;
        }
        }
        frame += below(20);
    }
    return text.str();
}

// One input file played twice gives the same pictures.
TEST(GameRunTests, TwoRunsWithOneInputCaptureTheSame)
{
    TempFolder temp;
    const std::string input = temp.Join("input.txt");
    std::ofstream(input) << RandomGameInput(7, 120, 1280, 720);
    const std::string folders[2] = {temp.Join("first"), temp.Join("second")};
    for (const std::string& folder : folders)
    {
        std::vector<std::string> options = HeadlessOptions(folder);
        options.insert(options.end(), {"-input", input});
        const RunResult run = RunPlayer(temp, options, {});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    for (const char* name : kCaptures)
    {
        const std::string first = ReadFile(folders[0] + "/" + name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_EQ(first, ReadFile(folders[1] + "/" + name)) << name << " differs between runs";
    }
}

// The events of a -input text after frame `from`, moved back by `from` frames (a run continued there).
std::string InputAfterFrame(const std::string& input, int32_t from)
{
    std::istringstream lines(input);
    std::ostringstream rest;
    std::string line;
    while (std::getline(lines, line))
    {
        const size_t space = line.find(' ');
        const int32_t frame = std::atoi(line.substr(0, space).c_str());
        if (frame > from)
            rest << frame - from << line.substr(space) << "\n";
    }
    return rest.str();
}

// The frame of the only capture in a folder written with one capture per run (0: none or several).
long OnlyCaptureFrame(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
        {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    if (names.size() != 1 || names[0].rfind("frame_", 0) != 0)
        return 0;
    return std::atol(names[0].c_str() + 6);
}

namespace
{
// Records of a save file by key: value and tag ("~~" between records, "||" between fields).
std::map<std::string, std::string> SaveRecords(const std::string& text)
{
    std::map<std::string, std::string> records;
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find("~~", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string record = text.substr(at, end - at);
        const size_t split = record.find("||");
        if (split != std::string::npos)
            records[record.substr(0, split)] = record.substr(split + 2);
        at = end + 2;
    }
    return records;
}

// The player on `input` for `frames` frames at `window` without a managed exception. Escape on the
// main menu quits the game itself (status 0, no system termination, its last frame captured); the
// run then goes on from the next frame's input with the save it left, which loads without a
// correction. At the end the save loads once more, whole, without a correction.
void PlayWithRestarts(const TempFolder& temp, const std::string& input, int32_t frames,
                      const std::string& window, const std::string& persistent)
{
    int32_t done = 0, quits = 0;
    while (done < frames)
    {
        const std::string part = temp.Join("input" + std::to_string(quits) + ".txt");
        std::ofstream(part) << InputAfterFrame(input, done);
        const std::string captures = temp.Join("captures" + std::to_string(quits));
        const std::string left = std::to_string(frames - done);
        const RunResult run = RunPlayer(temp,
                                        {"-batchmode", "-data", BuildPaths::kDataDir, "-frames", left,
                                         "-window", window, "-input", part, "-persistent", persistent,
                                         "-capture", captures, "-capture-every", left},
                                        {});
        ASSERT_EQ(run.status, 0) << "from frame " << done << ": " << run.out.substr(0, 4000)
                                 << run.err.substr(0, 4000);
        const std::string all = run.out + run.err;
        ASSERT_EQ(all.find("Exception"), std::string::npos)
            << "from frame " << done << ": "
            << all.substr(all.find("Exception") > 200 ? all.find("Exception") - 200 : 0, 800);
        if (done > 0)
        {
            EXPECT_EQ(all.find("Save file:"), std::string::npos) << all.substr(0, 4000);
            EXPECT_EQ(all.find("Saved progress:"), std::string::npos) << all.substr(0, 4000);
        }
        const long shown = OnlyCaptureFrame(captures);
        ASSERT_GE(shown, 1) << "from frame " << done << ": no single last capture";
        ASSERT_LE(shown, frames - done);
        const bool counted = shown == frames - done;
        // Only the count's end terminates the application; the game's own quit ends the process at once.
        EXPECT_EQ(run.out.find("-> applicationWillTerminate()") != std::string::npos, counted)
            << "from frame " << done << ", " << shown << " frames";
        EXPECT_FALSE(ReadFile(persistent + "/progress.sav").empty());
        done += (int32_t)shown;
        if (!counted)
            ++quits;
    }
    EXPECT_EQ(done, frames);
    std::printf("random run: %d frames, %d quits by the game\n", done, quits);

    const std::string saved = ReadFile(persistent + "/progress.sav");
    const RunResult load = RunPlayer(temp,
                                     {"-batchmode", "-data", BuildPaths::kDataDir, "-frames", "2", "-window",
                                      window, "-persistent", persistent},
                                     {});
    ASSERT_EQ(load.status, 0) << load.out << load.err;
    const std::string all = load.out + load.err;
    EXPECT_EQ(all.find("Save file:"), std::string::npos) << all.substr(0, 4000);
    EXPECT_EQ(all.find("Saved progress:"), std::string::npos) << all.substr(0, 4000);
    EXPECT_EQ(all.find("Exception"), std::string::npos) << all.substr(0, 4000);
    EXPECT_EQ(SaveRecords(saved).size(), 144u);
}

} // namespace

// A long stretch of random input on a small window: 20,000 frames over the game.
TEST(GameRunTests, RandomInputOnASmallWindowRaisesNoManagedException)
{
    TempFolder temp;
    constexpr int32_t kFrames = 20000;
    PlayWithRestarts(temp, RandomGameInput(20260, kFrames, 320, 180), kFrames, "320x180",
                     temp.Join("persistent"));
}

namespace
{
// The whole game's input file up to its marker: the taps from the main menu into play, moved from the
// file's window (a "# window WxH" line, else 640 x 360) onto a window of `width` x `height`. `last`
// is the frame of its last event.
struct IntoPlay
{
    std::string events;
    int32_t last = 0;
    bool marked = false;
};

IntoPlay ReadIntoPlay(int32_t width, int32_t height)
{
    IntoPlay into;
    int32_t fileWidth = 640, fileHeight = 360;
    std::istringstream lines(ReadFile(std::string(BuildPaths::kAssetsDir) + "/../Tests/Game/FullGame.input"));
    for (std::string line; std::getline(lines, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "# -- in play --")
        {
            into.marked = true;
            break;
        }
        int32_t w = 0, h = 0;
        if (std::sscanf(line.c_str(), "# window %dx%d", &w, &h) == 2 && w > 0 && h > 0)
        {
            fileWidth = w;
            fileHeight = h;
        }
        if (line.empty() || line[0] == '#')
            continue;
        // "<frame> mouse-... X Y", "<frame> finger-... <id> X Y" or "<frame> key-... <key>".
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.size() < 2)
            continue;
        const size_t x = words[1].rfind("mouse-", 0) == 0 ? 2 : words[1].rfind("finger-", 0) == 0 ? 3 : 0;
        if (x != 0 && words.size() > x + 1)
        {
            words[x] = std::to_string(std::atoi(words[x].c_str()) * width / fileWidth);
            words[x + 1] = std::to_string(std::atoi(words[x + 1].c_str()) * height / fileHeight);
        }
        std::string moved;
        for (const std::string& word : words)
            moved += (moved.empty() ? "" : " ") + word;
        into.last = std::max(into.last, std::atoi(words[0].c_str()));
        into.events += moved + "\n";
    }
    return into;
}
} // namespace

// From the whole game's taps into play on, 20,000 frames of random input on a small window. The
// taps are first checked to lead into a running wave: with the hint boxes tapped away, play time
// reaches the save.
TEST(GameRunTests, RandomInputFromInsidePlayRaisesNoManagedExceptionAndItsSaveLoads)
{
    constexpr int32_t kWidth = 320, kHeight = 180;
    const std::string window = "320x180";
    const IntoPlay into = ReadIntoPlay(kWidth, kHeight);
    ASSERT_TRUE(into.marked) << "no \"# -- in play --\" line in FullGame.input";
    ASSERT_GT(into.last, 0);
    TempFolder temp;
    {
        std::ostringstream taps;
        taps << into.events;
        const int32_t x = kWidth / 2, y = kHeight * 660 / 720;
        for (int32_t frame = into.last + 60; frame < into.last + 900; frame += 45)
            taps << frame << " mouse-down " << x << " " << y << "\n"
                 << frame + 1 << " mouse-up " << x << " " << y << "\n";
        const std::string input = temp.Join("into-play.txt");
        std::ofstream(input) << taps.str();
        const std::string persistent = temp.Join("into-play");
        const RunResult run = RunPlayer(temp,
                                        {"-batchmode", "-data", BuildPaths::kDataDir, "-frames",
                                         std::to_string(into.last + 1200), "-window", window, "-input", input,
                                         "-persistent", persistent},
                                        {});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::map<std::string, std::string> records =
            SaveRecords(ReadFile(persistent + "/progress.sav"));
        const auto playTime = records.find("playTime");
        ASSERT_NE(playTime, records.end());
        EXPECT_GT(std::atoi(playTime->second.c_str()), 0)
            << "the taps into play did not reach a running wave";
    }
    constexpr int32_t kFrames = 20000;
    PlayWithRestarts(temp, into.events + RandomGameInput(56, kFrames, kWidth, kHeight, into.last + 30),
                     kFrames, window, temp.Join("persistent"));
}

// Refused before any frame runs, with a message and status 1.
TEST(PlayerRunTests, RefusesBadHostOptions)
{
    TempFolder temp;
    const std::string file = temp.Join("a-file");
    std::ofstream(file) << "x";
    const struct
    {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"-capture", file + "/sub"}, "cannot create the capture folder"},
        {{"-capture", file}, "is not a folder"},
        {{"-window", "0x720"}, "-window needs WxH"},
        {{"-window", "16385x720"}, "-window needs WxH"},
        {{"-window", "1280x"}, "-window needs WxH"},
        {{"-window", "1280"}, "-window needs WxH"},
        // With a frame count, so that a wrongly accepted size ends the run instead of keeping it going.
        {{"-frames", "1", "-window", " 10x10"}, "-window needs WxH"},
        {{"-frames", "1", "-window", "+10x10"}, "-window needs WxH"},
        {{"-frames", "1", "-window", "10x 10"}, "-window needs WxH"},
        {{"-frames", "1", "-window", "10x+10"}, "-window needs WxH"},
        {{"-frames", " 1"}, "-frames needs a whole number of frames"},
        {{"-frames", "2", "stray-word"}, "unexpected argument 'stray-word'"},
        {{"stray-word", "-frames", "2"}, "unexpected argument 'stray-word'"},
        {{"-capture-every", "0"}, "-capture-every needs a whole number of frames of at least 1"},
        {{"-capture-every", "x"}, "-capture-every needs a whole number"},
        {{"-capture-every", "-5"},
         "-capture-every needs a whole number of frames of at least 1: '-5' is not a whole number >= 1"},
        {{"-frames", "-1"}, "-frames needs a whole number of frames: '-1' is not a whole number >= 0"},
        {{"-capture", ""}, "-capture needs a value <folder>, not an empty one"},
        {{"-data", ""}, "-data needs a value <folder>, not an empty one"},
        {{"-persistent", ""}, "-persistent needs a value <folder>, not an empty one"},
        {{"-input", ""}, "-input needs a value <file>, not an empty one"},
        {{"-input", temp.Path()}, ":0: the input file is not a regular file"},
        // A later bad value is not hidden by an earlier good one.
        {{"-frames", "30", "-frames", "-2"}, "'-2' is not a whole number >= 0"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> options = {"-batchmode", "-data", BuildPaths::kDataDir};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult run = RunPlayer(temp, options, {});
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("-> applicationDidFinishLaunching()"), std::string::npos) << c.message;
    }
}

// A bad -input line is refused with "<file>:<line>: <what>" and status 1 before any frame runs.
TEST(PlayerRunTests, RefusesABadInputFileBeforeTheFirstFrame)
{
    TempFolder temp;
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 mouse-down 10 10\n1 mouse-up 10\n", ":2: mouse-up takes 2 values"},
        {"# start\n3 mouse-down 10 10\n2 mouse-up 10 10\n", ":3: frame 2 goes back before frame 3"},
        {"1 wave 1 2\n", ":1: unknown event kind 'wave'"},
        {"1 finger-down 0 nan 5\n", ":1: the coordinates 'nan 5' are not finite numbers"},
        {"1 finger-down 0 1281 5\n", ":1: the point (1281, 5) is outside the 1280 x 720 view"},
        // A binary file: its bytes are shown escaped, never raw on the terminal.
        {"\x01\x1b[2J\x7f junk\n",
         ":1: the frame must be a whole number of at least 1, not '\\x01\\x1B[2J\\x7F'"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const std::string file = temp.Join("input" + std::to_string(index++) + ".txt");
        std::ofstream(file) << c.text;
        const RunResult run =
            RunPlayer(temp, {"-batchmode", "-data", BuildPaths::kDataDir, "-input", file}, {});
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(file + c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("-> applicationDidFinishLaunching()"), std::string::npos) << c.message;
    }
    const RunResult missing =
        RunPlayer(temp, {"-batchmode", "-data", BuildPaths::kDataDir, "-input", temp.Join("none.txt")}, {});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.txt:0: cannot read the input file"), std::string::npos) << missing.err;
}

// A scripted run plays its file through the frames and ends as a plain run does. What each frame's
// scripts see of the events is checked through the same frame drive by
// InputSourcesTest.ScriptedEventsReachEachFrameThroughTheFrameDrive.
TEST(PlayerRunTests, ScriptedInputRunsThroughTheFrames)
{
    TempFolder temp;
    const std::string file = temp.Join("input.txt");
    std::ofstream(file)
        << "1 mouse-down 100 100\n2 mouse-move 140 120\n3 mouse-up 140 120\n"
           "3 finger-down 7 10 10\n4 finger-up 7 12 10\n5 key-down Space\n6 key-up Space\n"
           "6 controller-add\n7 axis 0 lefty -32768\n7 button-down 0 start\n8 controller-remove 0\n";
    const RunResult run =
        RunPlayer(temp, {"-batchmode", "-data", BuildPaths::kDataDir, "-frames", "10", "-input", file}, {});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("-> applicationWillTerminate()"), std::string::npos) << run.out;
}

// Rendering below the screen size goes through the off-screen target, which the engine's blit copies
// onto the screen buffer: the captures keep the screen's size and show what the native run shows.
TEST(PlayerRunTests, OffscreenTargetIsCopiedOntoTheScreenBuffer)
{
    TempFolder temp;
    const std::string assets = temp.Join("Assets");
    const std::string data = temp.Join("Data");
    ASSERT_EQ(system((std::string("cp -r '") + BuildPaths::kAssetsDir + "' '" + assets + "'").c_str()), 0);
    // Target resolution 3 renders at three quarters of the screen.
    // The managers only: the copy is compared byte for byte, which the game's moving picture is not.
    std::string mainData = WithoutGameScene(ReadFile(assets + "/Data/mainData.txt"));
    std::ofstream(assets + "/Data/mainData.txt", std::ios::binary | std::ios::trunc) << mainData;
    const std::string nativeData = temp.Join("NativeData");
    ASSERT_EQ(system((std::string("'") + BuildPaths::kDataBuild + "' '" + assets + "' '" + nativeData +
                      "' > /dev/null")
                         .c_str()),
              0);
    const size_t at = mainData.find("runInBackground = false\n");
    ASSERT_NE(at, std::string::npos);
    mainData.insert(at, "targetResolution = 3\n");
    std::ofstream(assets + "/Data/mainData.txt", std::ios::binary | std::ios::trunc) << mainData;
    ASSERT_EQ(
        system((std::string("'") + BuildPaths::kDataBuild + "' '" + assets + "' '" + data + "' > /dev/null")
                   .c_str()),
        0);

    auto run30 = [&temp](const std::string& dataFolder, const std::string& captures)
    {
        return RunPlayer(temp,
                         {"-batchmode", "-data", dataFolder, "-frames", "30", "-capture", captures,
                          "-capture-every", "30", "-gl-debug"},
                         {});
    };
    const std::string scaled = temp.Join("scaled");
    const RunResult run = run30(data, scaled);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Requesting Resolution: 960x540"), std::string::npos) << run.out;
    for (const char* fault : {"OpenGLES error", "OpenGL ES error", "Assertion failed"})
    {
        EXPECT_EQ(run.out.find(fault), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find(fault), std::string::npos) << run.err;
    }
    Picture picture;
    ASSERT_TRUE(ReadPNG(scaled + "/frame_00030.png", picture));
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 720);
    const std::string native = temp.Join("native");
    ASSERT_EQ(run30(nativeData, native).status, 0);
    EXPECT_EQ(ReadFile(native + "/frame_00030.png"), ReadFile(scaled + "/frame_00030.png"));
}

// SIGTERM ends the run like the close button: the termination callback, the capture of the last
// frame, shutdown, status 0.
// With and without the graphics device client in front of the device.
class TerminationSignalTest : public ::testing::TestWithParam<const char*>
{
};
INSTANTIATE_TEST_SUITE_P(PlayerRunTests, TerminationSignalTest, ::testing::Values("", "direct", "threaded"));

TEST_P(TerminationSignalTest, TerminationSignalShutsDownCleanly)
{
    TempFolder temp;
    const std::string captures = temp.Join("captures");
    std::vector<std::string> arguments = {BuildPaths::kPlayer,  "-batchmode", "-data",
                                          BuildPaths::kDataDir, "-capture",   captures,
                                          "-capture-every",     "100000"};
    if (GetParam()[0] != '\0')
        arguments.insert(arguments.end(), {"-gfx-client", GetParam()});
    const pid_t pid = Spawn(arguments, {}, temp.Join("out.txt"), temp.Join("err.txt"));
    ASSERT_GT(pid, 0);
    // Wait until the start has begun (a sanitizer build on a busy machine takes many seconds to get
    // there), then ask the process to end: the start draws two frames before it can stop, so the
    // run has a last frame to capture whenever the signal comes.
    for (int i = 0; i < 3000 && ReadFile(temp.Join("out.txt")).find("Requesting") == std::string::npos; ++i)
        usleep(20000);
    const bool started = ReadFile(temp.Join("out.txt")).find("Requesting") != std::string::npos;
    usleep(100000);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(started) << "the player rendered nothing within 60 s";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    const std::string out = ReadFile(temp.Join("out.txt"));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << ReadFile(temp.Join("err.txt"));
    size_t terminate = 0, at = 0;
    while ((at = out.find("-> applicationWillTerminate()", at)) != std::string::npos)
    {
        ++terminate;
        ++at;
    }
    EXPECT_EQ(terminate, 1u) << out;
    // No frame reached the capture interval, so the one capture is the last frame's.
    std::vector<std::string> files;
    if (FILE* list = popen(("ls -A '" + captures + "'").c_str(), "r"))
    {
        char line[512];
        while (fgets(line, sizeof(line), list) != nullptr)
            files.push_back(std::string(line, strcspn(line, "\n")));
        pclose(list);
    }
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("frame_", 0), 0u) << files[0];
    EXPECT_NE(files[0], "frame_00000.png");
    Picture picture;
    EXPECT_TRUE(ReadPNG(captures + "/" + files[0], picture)) << files[0];
    EXPECT_EQ(picture.width, 1280);
}

// The start-up draws two frames before the display link runs; a run of one frame still draws and
// captures one.
TEST(PlayerRunTests, ACountedRunDrawsExactlyItsFrames)
{
    TempFolder temp;
    const std::string captures = temp.Join("captures");
    const RunResult run = RunPlayer(temp,
                                    {"-batchmode", "-data", BuildPaths::kDataDir, "-frames", "1", "-capture",
                                     captures, "-capture-every", "1"},
                                    {});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    Picture picture;
    EXPECT_TRUE(ReadPNG(captures + "/frame_00001.png", picture));
    EXPECT_NE(access((captures + "/frame_00002.png").c_str(), F_OK), 0) << "a second frame was drawn";
}

// A capture that cannot be written is reported and the run ends with status 1; the other captures
// are still written.
TEST(PlayerRunTests, ACaptureThatCannotBeWrittenEndsTheRunWithStatusOne)
{
    TempFolder temp;
    const std::string captures = temp.Join("captures");
    ASSERT_EQ(mkdir(captures.c_str(), 0777), 0);
    // A folder where the first capture's file should go.
    ASSERT_EQ(mkdir((captures + "/frame_00001.png").c_str(), 0777), 0);
    const RunResult run = RunPlayer(temp,
                                    {"-batchmode", "-data", BuildPaths::kDataDir, "-frames", "2", "-capture",
                                     captures, "-capture-every", "1"},
                                    {});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("Capture of frame 1 could not be written"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(run.out.find("-> applicationWillTerminate()"), std::string::npos) << run.out;
    Picture picture;
    EXPECT_TRUE(ReadPNG(captures + "/frame_00002.png", picture));
}

// The windowed path for real: a window on Xvfb gives the same captures as the headless run.
TEST(PlayerRunTests, WindowOnXvfbCapturesWhatHeadlessCaptures)
{
    XvfbServer server;
    if (!server.Running())
        GTEST_SKIP() << "windowed run skipped: " << server.Error();
    TempFolder temp;
    // The managers only: a window steps its frames by the clock, so the game's picture moves on apart.
    const std::string assets = temp.Join("Assets");
    const std::string managers = temp.Join("Data");
    ASSERT_EQ(system((std::string("cp -r '") + BuildPaths::kAssetsDir + "' '" + assets + "'").c_str()), 0);
    const std::string mainData = WithoutGameScene(ReadFile(assets + "/Data/mainData.txt"));
    std::ofstream(assets + "/Data/mainData.txt", std::ios::binary | std::ios::trunc) << mainData;
    ASSERT_EQ(system((std::string("'") + BuildPaths::kDataBuild + "' '" + assets + "' '" + managers +
                      "' > /dev/null")
                         .c_str()),
              0);
    const std::string windowed = temp.Join("windowed");
    const RunResult run =
        RunPlayer(temp, {"-data", managers, "-frames", "120", "-capture", windowed, "-capture-every", "60"},
                  {"DISPLAY=" + server.Display(), "WAYLAND_DISPLAY="});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ExpectStartupLines(run);
    const std::string headless = temp.Join("headless");
    const RunResult reference = RunPlayer(temp, HeadlessOptions(headless, managers), {});
    ASSERT_EQ(reference.status, 0) << reference.out << reference.err;
    for (const char* name : kCaptures)
        EXPECT_EQ(ReadFile(windowed + "/" + name), ReadFile(headless + "/" + name)) << name;

    // Frames with a picture in them, which a black frame cannot stand for.
    const std::string content = ContentDataFolder();
    ASSERT_FALSE(content.empty()) << "the content data folder could not be built";
    const std::string windowedPictures = temp.Join("windowed-pictures");
    const RunResult pictures = RunPlayer(
        temp, {"-data", content, "-frames", "120", "-capture", windowedPictures, "-capture-every", "60"},
        {"DISPLAY=" + server.Display(), "WAYLAND_DISPLAY="});
    ASSERT_EQ(pictures.status, 0) << pictures.out << pictures.err;
    const std::string headlessPictures = temp.Join("headless-pictures");
    const RunResult headlessRun = RunPlayer(temp, HeadlessOptions(headlessPictures, content), {});
    ASSERT_EQ(headlessRun.status, 0) << headlessRun.out << headlessRun.err;
    for (const char* name : kCaptures)
    {
        ExpectContentCapture(windowedPictures + "/" + name);
        EXPECT_EQ(ReadFile(windowedPictures + "/" + name), ReadFile(headlessPictures + "/" + name)) << name;
    }
}
// The device client in a window on Xvfb, forwarding to the device and writing to the render thread: it
// presents without GL errors and its pictures are the headless device's.
TEST(PlayerRunTests, DeviceClientsInAWindowPresentWhatTheDeviceDraws)
{
    XvfbServer server;
    if (!server.Running())
        GTEST_SKIP() << "windowed run skipped: " << server.Error();
    TempFolder temp;
    const std::string content = ContentDataFolder();
    ASSERT_FALSE(content.empty()) << "the content data folder could not be built";
    const std::string headless = temp.Join("headless");
    const RunResult reference = RunPlayer(temp, HeadlessOptions(headless, content), {});
    ASSERT_EQ(reference.status, 0) << reference.out << reference.err;
    for (const char* mode : {"direct", "threaded"})
    {
        const std::string windowed = temp.Join(std::string("windowed-") + mode);
        const RunResult run = RunPlayer(temp,
                                        {"-data", content, "-frames", "120", "-capture", windowed,
                                         "-capture-every", "60", "-gfx-client", mode},
                                        {"DISPLAY=" + server.Display(), "WAYLAND_DISPLAY="});
        ASSERT_EQ(run.status, 0) << mode << run.out << run.err;
        const std::string made =
            std::string("GfxDevice: creating device client; threaded=") + (mode[0] == 't' ? "1" : "0");
        EXPECT_NE((run.out + run.err).find(made), std::string::npos) << mode;
        for (const char* fault :
             {"OpenGLES error", "OpenGL ES error", "OPENGL ERROR", "Gfx command", "not the graphics thread"})
            EXPECT_EQ((run.out + run.err).find(fault), std::string::npos)
                << mode << fault << run.out << run.err;
        for (const char* name : kCaptures)
        {
            ExpectContentCapture(windowed + "/" + name);
            EXPECT_EQ(ReadFile(windowed + "/" + name), ReadFile(headless + "/" + name)) << mode << name;
        }
    }
}
} // namespace PlayerRunTesting
