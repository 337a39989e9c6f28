// The service's file: what is written reads back the same, every kind of damage is refused as a whole,
// a damaged file is kept aside, and a write never leaves a half file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "Platform/GameService/GameServiceStore.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

using namespace GameService;

namespace
{
ServiceData Sample()
{
    ServiceData data;
    data.players = {{"G:2", std::string("Tab\there")}, {"G:3", std::nullopt}};
    data.descriptions = {{"first", "First\nline", "done \\ well", "", false, 10},
                         {"secret", "Secret", "found", "hidden", true, 2147483647}};
    data.leaderboards = {{"board", "The Board"}};
    data.achievements = {{"first", 33.333333333333336, 1700000000}, {"secret", 100.0, 0}};
    data.scores = {{"board", "G:2", 5000000000LL, 1700000001}, {"board", "G:3", -7, 1}};
    return data;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
} // namespace

TEST(GameServiceStore, WrittenTextReadsBackTheSame)
{
    const ServiceData data = Sample();
    ServiceData read;
    std::string error;
    ASSERT_TRUE(ReadServiceText(WriteServiceText(data), read, error)) << error;
    ASSERT_EQ(read.players.size(), 2u);
    EXPECT_EQ(*read.players[0].alias, "Tab\there");
    EXPECT_FALSE(read.players[1].alias.has_value());
    ASSERT_EQ(read.descriptions.size(), 2u);
    EXPECT_EQ(read.descriptions[0].title, "First\nline");
    EXPECT_EQ(read.descriptions[0].achievedDescription, "done \\ well");
    EXPECT_EQ(read.descriptions[0].unachievedDescription, "");
    EXPECT_TRUE(read.descriptions[1].hidden);
    EXPECT_EQ(read.descriptions[1].points, 2147483647);
    EXPECT_EQ(read.leaderboards[0].title, "The Board");
    EXPECT_EQ(read.achievements[0].percent, 33.333333333333336);
    EXPECT_EQ(read.achievements[0].date, 1700000000);
    EXPECT_EQ(read.scores[0].value, 5000000000LL);
    EXPECT_EQ(read.scores[1].value, -7);
    EXPECT_EQ(WriteServiceText(read), WriteServiceText(data));
}

TEST(GameServiceStore, DamageOfEveryKindRefusesTheWholeText)
{
    const std::string good = WriteServiceText(Sample());
    const std::string head = "vexel-game-service 1\n";
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"another header", "vexel-game-service 2\nend\t0\n"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"no end line", good.substr(0, good.rfind("end\t"))},
        {"last line without its end", good.substr(0, good.size() - 1)},
        {"end counts otherwise", head + "leaderboard\tb\tB\nend\t2\n"},
        {"an entry after the end", head + "end\t0\nleaderboard\tb\tB\n"},
        {"unknown kind", head + "trophy\tx\nend\t1\n"},
        {"too few fields", head + "score\tb\tG:1\t5\nend\t1\n"},
        {"too many fields", head + "leaderboard\tb\tB\textra\nend\t1\n"},
        {"bad score value", head + "score\tb\tG:1\t5x\t0\nend\t1\n"},
        {"score value out of range", head + "score\tb\tG:1\t9223372036854775808\t0\nend\t1\n"},
        {"NaN percent", head + "achievement\ta\tnan\t0\nend\t1\n"},
        {"infinite percent", head + "achievement\ta\tinf\t0\nend\t1\n"},
        {"percent above 100", head + "achievement\ta\t100.5\t0\nend\t1\n"},
        {"negative date", head + "achievement\ta\t5\t-1\nend\t1\n"},
        {"hidden flag 2", head + "description\ta\tt\tx\ty\t2\t5\nend\t1\n"},
        {"negative points", head + "description\ta\tt\tx\ty\t0\t-5\nend\t1\n"},
        {"duplicate description",
         head + "description\ta\tt\tx\ty\t0\t5\ndescription\ta\tu\tx\ty\t0\t5\nend\t2\n"},
        {"duplicate score", head + "score\tb\tG:1\t5\t0\nscore\tb\tG:1\t6\t0\nend\t2\n"},
        {"bad escape", head + "leaderboard\tb\tB\\x\nend\t1\n"},
        {"escape at the end", head + "leaderboard\tb\tB\\\nend\t1\n"},
    };
    for (const Case& c : cases)
    {
        ServiceData data = Sample();
        std::string error;
        EXPECT_FALSE(ReadServiceText(c.text, data, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // A refused text leaves the data as it was.
        EXPECT_EQ(data.scores.size(), 2u) << c.name;
    }
}

TEST(GameServiceStore, DamagedFileIsKeptAsideAndTheServiceStartsEmpty)
{
    TempFolder folder;
    const std::string path = folder.Join("GameService.txt");
    const std::string damaged = WriteServiceText(Sample()).substr(0, 40);
    for (const char* copy : {"GameService.txt.damaged", "GameService.txt.damaged.2"})
    {
        WriteFile(path, damaged);
        LogCapture log;
        ServiceData data = Sample();
        EXPECT_EQ(LoadServiceFile(path, data), LoadResult::kDamaged);
        EXPECT_TRUE(data.scores.empty());
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(ReadFile(folder.Join(copy)), damaged) << copy;
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Contains("is damaged")) << log.Text();
        EXPECT_TRUE(log.Contains(copy)) << log.Text();
    }
}

TEST(GameServiceStore, MissingFileStartsEmptyWithoutALogLine)
{
    TempFolder folder;
    LogCapture log;
    ServiceData data = Sample();
    EXPECT_EQ(LoadServiceFile(folder.Join("GameService.txt"), data), LoadResult::kMissing);
    EXPECT_TRUE(data.descriptions.empty());
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

TEST(GameServiceStore, OversizedFileIsDamaged)
{
    TempFolder folder;
    const std::string path = folder.Join("GameService.txt");
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (uint64_t written = 0; written <= kMaxServiceFileSize; written += block.size())
            out << block;
    }
    LogCapture log;
    ServiceData data;
    EXPECT_EQ(LoadServiceFile(path, data), LoadResult::kDamaged);
    EXPECT_TRUE(log.Contains("larger than")) << log.Text();
    EXPECT_TRUE(Exists(path + ".damaged"));
}

TEST(GameServiceStore, SaveReplacesTheFileWholeAndLeavesNoTemporary)
{
    TempFolder folder;
    const std::string path = folder.Join("GameService.txt");
    WriteFile(path, "old");
    ASSERT_TRUE(SaveServiceFile(path, Sample()));
    EXPECT_EQ(ReadFile(path), WriteServiceText(Sample()));
    EXPECT_FALSE(Exists(path + ".tmp"));
    ServiceData data;
    EXPECT_EQ(LoadServiceFile(path, data), LoadResult::kLoaded);
    EXPECT_EQ(data.achievements.size(), 2u);
}

TEST(GameServiceStore, FailedSaveKeepsTheOldFileAndSaysWhy)
{
    TempFolder folder;
    const std::string path = folder.Join("GameService.txt");
    WriteFile(path, "old");
    // A folder in the temporary file's place: it cannot be opened for writing.
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    LogCapture log;
    EXPECT_FALSE(SaveServiceFile(path, Sample()));
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_TRUE(log.Contains("cannot write")) << log.Text();
    rmdir((path + ".tmp").c_str());
}
