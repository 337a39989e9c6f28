// The game's saved progress through the player: written on quit into the -persistent folder, read
// back by the next run, and a damaged or edited file loaded without harm.
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Tests/Support/TempFolder.h"

extern char** environ;

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct GameRun
{
    int status = -1;
    std::string log; // standard output and error
};

GameRun RunGame(const TempFolder& temp, const std::string& persistent, const char* frames = "30",
                std::vector<std::string> extra = {})
{
    std::vector<std::string> arguments = {VEXEL_PLAYER_PATH, "-batchmode", "-data",       VEXEL_DATA_DIR,
                                          "-frames",         frames,       "-persistent", persistent};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const std::string out = temp.Join("run-out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GameRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.log = ReadFile(out);
    return run;
}

// Records of the save file by key: value and tag ("~~" between records, "||" between fields).
std::map<std::string, std::string> Records(const std::string& text, size_t* count)
{
    std::map<std::string, std::string> records;
    *count = 0;
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find("~~", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string record = text.substr(at, end - at);
        const size_t split = record.find("||");
        records[record.substr(0, split)] = record.substr(split + 2);
        ++*count;
        at = end + 2;
    }
    return records;
}

int32_t Count(const std::string& text, const std::string& part)
{
    int32_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(GameSaveRunTests, AnEmptyFolderGetsEveryDefaultOnQuitAndEditsComeBack)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    const std::string file = persistent + "/progress.sav";
    GameRun first = RunGame(temp, persistent);
    ASSERT_EQ(first.status, 0) << first.log;
    size_t count = 0;
    std::map<std::string, std::string> records = Records(ReadFile(file), &count);
    EXPECT_EQ(count, 144u);
    EXPECT_EQ(records.size(), 144u);
    EXPECT_EQ(records["cameraZoom"], "2||I");
    EXPECT_EQ(records["soundOn"], "T||B");
    EXPECT_EQ(records["currency"], "1000||L");
    EXPECT_EQ(Count(first.log, "Save file:"), 0) << first.log;

    // Camera motion off and sound off, as the options screen would save them.
    std::string text = ReadFile(file);
    const auto edit = [&text](const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    edit("cameraZoom||2||I", "cameraZoom||0||I");
    edit("soundOn||T||B", "soundOn||F||B");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    GameRun second = RunGame(temp, persistent);
    ASSERT_EQ(second.status, 0) << second.log;
    records = Records(ReadFile(file), &count);
    EXPECT_EQ(count, 144u);
    EXPECT_EQ(records["cameraZoom"], "0||I");
    EXPECT_EQ(records["soundOn"], "F||B");
    EXPECT_EQ(Count(second.log, "Saved progress:"), 0) << second.log;
}

TEST(GameSaveRunTests, ADamagedFileLoadsWithOneLineEachAndIsRepairedOnQuit)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    ASSERT_EQ(RunGame(temp, persistent).status, 0);
    const std::string file = persistent + "/progress.sav";
    const std::string whole = ReadFile(file);
    // Garbage, an unknown tag, duplicates (the later wins), values out of range, a key of a later
    // version, and the last record cut in half.
    const std::string damaged = "garbage line~~" + whole +
                                "~~currency||77||Q~~controlScheme||5||I~~currency||-3||L~~currency||-4||L"
                                "~~laterVersionKey||1||I~~zoneWave0||9||I~~cameraZo";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    GameRun run = RunGame(temp, persistent);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(Count(run.log, "Save file: dropped 3 "), 1) << run.log;
    EXPECT_EQ(Count(run.log, "Saved progress: 2 "), 1) << run.log;
    size_t count = 0;
    std::map<std::string, std::string> records = Records(ReadFile(file), &count);
    EXPECT_EQ(count, 145u);
    EXPECT_EQ(records["controlScheme"], "0||I");
    EXPECT_EQ(records["currency"], "0||L");
    EXPECT_EQ(records["zoneWave0"], "9||I");
    EXPECT_EQ(records["cameraZoom"], "2||I");
    EXPECT_EQ(records["laterVersionKey"], "1||I");
}

// One input file and an empty folder each time: the same pictures and the same save file.
TEST(GameSaveRunTests, TwoRunsWithOneInputGiveTheSameCapturesAndSaves)
{
    TempFolder temp;
    const std::string input = temp.Join("input.txt");
    std::ofstream(input) << "5 mouse-down 640 360\n6 mouse-up 640 360\n10 key-down Escape\n11 key-up Escape\n"
                            "20 mouse-down 100 100\n22 mouse-move 400 300\n24 mouse-up 400 300\n"
                            "40 key-down Left\n50 key-up Left\n";
    std::string captures[2], saves[2];
    for (int32_t i = 0; i < 2; i++)
    {
        const std::string folder = temp.Join("capture" + std::to_string(i));
        const std::string persistent = temp.Join("persistent" + std::to_string(i));
        GameRun run =
            RunGame(temp, persistent, "60", {"-input", input, "-capture", folder, "-capture-every", "60"});
        ASSERT_EQ(run.status, 0) << run.log;
        captures[i] = ReadFile(folder + "/frame_00060.png");
        saves[i] = ReadFile(persistent + "/progress.sav");
    }
    EXPECT_FALSE(captures[0].empty());
    EXPECT_EQ(captures[0], captures[1]);
    EXPECT_FALSE(saves[0].empty());
    EXPECT_EQ(saves[0], saves[1]);
}
} // namespace
