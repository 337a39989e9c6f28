// The game's saved progress through the player: written on quit into the -persistent folder, read
// back by the next run, and a damaged or edited file loaded without harm.
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Tests/Support/GamePlayerRun.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GameSaveRunTesting
{
namespace
{
using GamePlayerRun::ReadFile;
using GamePlayerRun::SaveRecords;

GamePlayerRun::Run RunGame(const TempFolder& temp, const std::string& persistent, const char* frames = "30",
                           std::vector<std::string> extra = {})
{
    std::vector<std::string> options = {"-frames", frames, "-persistent", persistent};
    options.insert(options.end(), extra.begin(), extra.end());
    return GamePlayerRun::Play(temp.Join("run-out.txt"), options);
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
    GamePlayerRun::Run first = RunGame(temp, persistent);
    ASSERT_EQ(first.status, 0) << first.log;
    SaveRecords records(ReadFile(file));
    EXPECT_EQ(records.count, 144u);
    EXPECT_EQ(records.byKey.size(), 144u);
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
    GamePlayerRun::Run second = RunGame(temp, persistent);
    ASSERT_EQ(second.status, 0) << second.log;
    records = SaveRecords(ReadFile(file));
    EXPECT_EQ(records.count, 144u);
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
    GamePlayerRun::Run run = RunGame(temp, persistent);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(Count(run.log, "Save file: dropped 3 "), 1) << run.log;
    EXPECT_EQ(Count(run.log, "Saved progress: 2 "), 1) << run.log;
    const SaveRecords records(ReadFile(file));
    EXPECT_EQ(records.count, 145u);
    EXPECT_EQ(records["controlScheme"], "0||I");
    EXPECT_EQ(records["currency"], "0||L");
    EXPECT_EQ(records["zoneWave0"], "9||I");
    EXPECT_EQ(records["cameraZoom"], "2||I");
    EXPECT_EQ(records["laterVersionKey"], "1||I");
}

// A relative -persistent folder lies in the working folder, whichever that is, and the next run started
// there finds the save file the first one kept (the preferences: HardwareReportRunTest).
TEST(GameSaveRunTests, ARelativePersistentFolderIsTheWorkingFoldersAndKeepsItsFiles)
{
    TempFolder temp;
    const std::string working = temp.Join("work");
    ASSERT_EQ(mkdir(working.c_str(), 0755), 0);
    const std::vector<std::string> options = {"-frames", "30", "-persistent", "rel/deeper"};
    GamePlayerRun::Run first = GamePlayerRun::Play(temp.Join("first.txt"), options, working);
    ASSERT_EQ(first.status, 0) << first.log;
    EXPECT_EQ(Count(first.log, "Save file:"), 0) << first.log;
    EXPECT_EQ(Count(first.log, "Preferences could not be written"), 0) << first.log;
    const std::string file = working + "/rel/deeper/progress.sav";
    SaveRecords records(ReadFile(file));
    EXPECT_EQ(records.count, 144u);

    std::string text = ReadFile(file);
    const size_t at = text.find("cameraZoom||2||I");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 16, "cameraZoom||0||I");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    GamePlayerRun::Run second = GamePlayerRun::Play(temp.Join("second.txt"), options, working);
    ASSERT_EQ(second.status, 0) << second.log;
    EXPECT_EQ(SaveRecords(ReadFile(file))["cameraZoom"], "0||I");
}

// Values a hand edit leaves in the file: a record of another kind, an effects level below what the
// device offers (the headless device's lowest is 1) and a play time at the top of the int range.
TEST(GameSaveRunTests, EditedKindsAndRangesAreRepairedWithOneLineEachAndSavedBack)
{
    TempFolder temp;
    const std::string persistent = temp.Join("persistent");
    const std::string file = persistent + "/progress.sav";
    ASSERT_EQ(RunGame(temp, persistent).status, 0);
    std::string text = ReadFile(file);
    const auto edit = [&text](const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    edit("currency||1000||L", "currency||T||B");
    edit("effectsLevel||2||I", "effectsLevel||0||I");
    edit("playTime||0||I", "playTime||2147483600||I");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    for (int32_t run = 0; run < 2; run++)
    {
        SCOPED_TRACE(run);
        GamePlayerRun::Run second = RunGame(temp, persistent);
        ASSERT_EQ(second.status, 0) << second.log;
        const SaveRecords records(ReadFile(file));
        EXPECT_EQ(records.count, 144u);
        EXPECT_EQ(records["currency"], "1000||L");
        EXPECT_EQ(records["effectsLevel"], "1||I");
        EXPECT_EQ(records["playTime"], "2147483647||I");
        // The first load names what it replaced and counts what it clamped; the repaired file loads
        // quietly.
        EXPECT_EQ(Count(second.log, "Saved progress: currency held a value of another kind"),
                  run == 0 ? 1 : 0)
            << second.log;
        EXPECT_EQ(Count(second.log, "Saved progress: 1 values were out of range"), run == 0 ? 1 : 0)
            << second.log;
        EXPECT_EQ(Count(second.log, "Saved progress:"), run == 0 ? 2 : 0) << second.log;
    }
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
        GamePlayerRun::Run run =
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
} // namespace GameSaveRunTesting
