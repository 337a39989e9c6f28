// The service's file: what is written reads back the same, a damaged entry is left out alone, a file
// damaged as a whole is refused and kept aside, and a write never leaves a half file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <sys/stat.h>

#include "Platform/GameService/GameServiceStore.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

using GameService::kMaxServiceFileSize;
using GameService::LoadResult;
using GameService::LoadServiceFile;
using GameService::ReadServiceText;
using GameService::SaveServiceFile;
using GameService::ServiceData;
using GameService::WriteServiceText;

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

// Binary, so the bytes are compared as they lie on disk. A file that cannot be opened gives an
// empty text, which no caller here expects.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream closes when the function returns, so the whole text is in the file before a test
// loads it.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// True for anything at the path, a folder as well as a file.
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
    // An assertion that stops the test, since the lines below index into the vectors just read.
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
    // 5000000000 is above 4294967295, so a value squeezed through 32 bits anywhere would show
    // here.
    EXPECT_EQ(read.scores[0].value, 5000000000LL);
    EXPECT_EQ(read.scores[1].value, -7);
    // Writing again compares every field at once, including the ids and dates not checked one by
    // one above.
    EXPECT_EQ(WriteServiceText(read), WriteServiceText(data));
}

// Every value the service accepts is written in a form that reads back as the same number.
TEST(GameServiceStore, ExtremeNumbersReadBackExactly)
{
    // The ends of the accepted range, both zeros, subnormal values and the neighbours of the
    // limits, plus fractions with no exact binary form, which show any digit lost in the text.
    const double percents[] = {0.0,
                               -0.0,
                               100.0,
                               1e-320,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::nextafter(std::numeric_limits<double>::min(), 0.0),
                               std::nextafter(100.0, 0.0),
                               0.1,
                               1.0 / 3.0};
    // 2147483647 and 2147483648 lie on either side of the signed 32-bit limit.
    const int64_t dates[] = {0, 1, 2147483647, 2147483648, 4102444800, std::numeric_limits<int64_t>::max()};
    const int64_t values[] = {std::numeric_limits<int64_t>::min(), -1, 0,
                              std::numeric_limits<int64_t>::max()};
    ServiceData data;
    data.leaderboards = {{"board", "Board"}};
    // There are ten percentages and six dates, so the dates start over: the entry with index 6
    // gets the first date again.
    for (size_t i = 0; i < std::size(percents); ++i)
        data.achievements.push_back({"a" + std::to_string(i), percents[i], dates[i % std::size(dates)]});
    // Six scores share four values, so the last two reuse the first two. Each has a player id of
    // its own, as a second score of one player on a board would be dropped.
    for (size_t i = 0; i < std::size(dates); ++i)
        data.scores.push_back({"board", "G:" + std::to_string(i), values[i % std::size(values)], dates[i]});
    ServiceData read;
    std::string error;
    std::vector<std::string> dropped;
    ASSERT_TRUE(ReadServiceText(WriteServiceText(data), read, error, &dropped)) << error;
    // The message is evaluated only when the check fails, and then the list has a first element.
    EXPECT_TRUE(dropped.empty()) << dropped.front();
    ASSERT_EQ(read.achievements.size(), std::size(percents));
    for (size_t i = 0; i < std::size(percents); ++i)
    {
        // Bit for bit: the sign of zero included.
        EXPECT_EQ(std::signbit(read.achievements[i].percent), std::signbit(percents[i])) << i;
        // This comparison alone takes 0.0 and -0.0 for equal, hence the separate check of the
        // sign.
        EXPECT_EQ(read.achievements[i].percent, percents[i]) << i;
        EXPECT_EQ(read.achievements[i].date, data.achievements[i].date) << i;
    }
    ASSERT_EQ(read.scores.size(), std::size(dates));
    for (size_t i = 0; i < std::size(dates); ++i)
    {
        EXPECT_EQ(read.scores[i].value, data.scores[i].value) << i;
        EXPECT_EQ(read.scores[i].date, dates[i]) << i;
    }
    // What older builds wrote ("%.17g") reads the same.
    const std::string head = "vexel-game-service 1\n";
    ASSERT_TRUE(ReadServiceText(head + "achievement\ta\t9.9998886718268301e-321\t1\nend\t1\n", read, error))
        << error;
    // One entry and no more: a successful read replaces the ten achievements left from the round
    // trip above.
    ASSERT_EQ(read.achievements.size(), 1u);
    EXPECT_EQ(read.achievements[0].percent, 1e-320);
}

TEST(GameServiceStore, DamageOfTheFileAsAWholeRefusesTheWholeText)
{
    const std::string good = WriteServiceText(Sample());
    const std::string head = "vexel-game-service 1\n";
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Each text breaks a rule of the whole file. In "end counts a dropped entry too" the unknown
    // trophy line still counts, so the true number is 2 and an end line saying 1 is refused. In
    // "end counts otherwise" one entry stands against a count of 2.
    const Case cases[] = {
        {"empty", ""},
        {"another header", "vexel-game-service 2\nend\t0\n"},
        {"the header cut short", std::string("vexel-game-ser")},
        {"a cut entry after the end", head + "end\t0\nleaderboard\tb"},
        {"end counts otherwise", head + "leaderboard\tb\tB\nend\t2\n"},
        {"end counts a dropped entry too", head + "trophy\tx\nleaderboard\tb\tB\nend\t1\n"},
        {"an entry after the end", head + "end\t0\nleaderboard\tb\tB\n"},
    };
    for (const Case& c : cases)
    {
        // Starts filled, so that the check of its two scores below can tell untouched data from
        // cleared data.
        ServiceData data = Sample();
        std::string error;
        EXPECT_FALSE(ReadServiceText(c.text, data, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // A refused text leaves the data as it was.
        EXPECT_EQ(data.scores.size(), 2u) << c.name;
    }
}

// A file cut short keeps every whole entry; only the cut one is left out, with one line.
TEST(GameServiceStore, ACutFileKeepsItsWholeEntries)
{
    const ServiceData sample = Sample();
    const std::string good = WriteServiceText(sample);
    // The search finds the line break before the last score; adding 1 moves to the first character
    // of that line.
    const size_t lastScore = good.rfind("\nscore\t") + 1;
    struct Case
    {
        const char* name;
        std::string text;
        size_t scores; // whole score entries before the cut
    };
    // The first cut keeps nine characters of the last score, "score", a tab and "boa", so one of
    // the two scores is lost. The second ends cleanly at a line break but has no end line. The
    // third lacks only the final line break, which is enough to make the end line count as cut,
    // though no entry is lost.
    const Case cases[] = {
        {"inside the last entry", good.substr(0, lastScore + 9), sample.scores.size() - 1},
        {"after the last entry", good.substr(0, good.rfind("end\t")), sample.scores.size()},
        {"inside the end line", good.substr(0, good.size() - 1), sample.scores.size()},
    };
    for (const Case& c : cases)
    {
        ServiceData data;
        std::string error;
        std::vector<std::string> dropped;
        ASSERT_TRUE(ReadServiceText(c.text, data, error, &dropped)) << c.name << ": " << error;
        // Exactly one line: a cut inside a line must not also be reported as a missing end line.
        ASSERT_EQ(dropped.size(), 1u) << c.name;
        EXPECT_NE(dropped[0].find("cut short"), std::string::npos) << c.name << ": " << dropped[0];
        EXPECT_EQ(data.players.size(), sample.players.size()) << c.name;
        EXPECT_EQ(data.descriptions.size(), sample.descriptions.size()) << c.name;
        EXPECT_EQ(data.achievements.size(), sample.achievements.size()) << c.name;
        EXPECT_EQ(data.scores.size(), c.scores) << c.name;
    }
}

// One bad entry costs only itself: everything else in the file is read, and the entry is named.
TEST(GameServiceStore, ADamagedEntryIsLeftOutAloneAndNamed)
{
    const std::string head = "vexel-game-service 1\n";
    const std::string kept = "leaderboard\tkept\tKept\nscore\tkept\tG:1\t5\t0\n";
    struct Case
    {
        const char* name;
        std::string entry;
        const char* why;
    };
    // A wrong field count is named as an unknown entry, since kind and count are matched together.
    // 9223372036854775808 is one more than the largest 64-bit integer. 1e-400 is too small for a
    // double and must be refused, not stored as 0. In the last case the backslash stands right
    // before the line break, which ends the line before escapes are looked at.
    const Case cases[] = {
        {"unknown kind", "trophy\tx\n", "an unknown entry 'trophy'"},
        {"too few fields", "score\tb\tG:1\t5\n", "an unknown entry 'score'"},
        {"too many fields", "leaderboard\tb\tB\textra\n", "an unknown entry 'leaderboard'"},
        {"bad score value", "score\tb\tG:1\t5x\t0\n", "a bad score 'b'"},
        {"score value with a plus", "score\tb\tG:1\t+5\t0\n", "a bad score 'b'"},
        {"score value with a blank", "score\tb\tG:1\t 5\t0\n", "a bad score 'b'"},
        {"score value out of range", "score\tb\tG:1\t9223372036854775808\t0\n", "a bad score 'b'"},
        {"NaN percent", "achievement\ta\tnan\t0\n", "a bad achievement 'a'"},
        {"infinite percent", "achievement\ta\tinf\t0\n", "a bad achievement 'a'"},
        {"percent above 100", "achievement\ta\t100.5\t0\n", "a bad achievement 'a'"},
        {"percent that reads as 0", "achievement\ta\t1e-400\t0\n", "a bad achievement 'a'"},
        {"negative date", "achievement\ta\t5\t-1\n", "a bad achievement 'a'"},
        {"hidden flag 2", "description\ta\tt\tx\ty\t2\t5\n", "a bad description 'a'"},
        {"negative points", "description\ta\tt\tx\ty\t0\t-5\n", "a bad description 'a'"},
        {"duplicate leaderboard", "leaderboard\tkept\tAgain\n", "a second leaderboard 'kept'"},
        {"duplicate score", "score\tkept\tG:1\t6\t0\n", "a second score of 'G:1' on 'kept'"},
        {"bad escape", "leaderboard\tb\tB\\x\n", "a bad escape"},
        {"escape at the end", "leaderboard\tb\tB\\\n", "a bad escape"},
    };
    for (const Case& c : cases)
    {
        ServiceData data;
        std::string error;
        std::vector<std::string> dropped;
        // The end line says 3, two good entries and the damaged one, because a dropped entry still
        // counts.
        ASSERT_TRUE(ReadServiceText(head + kept + c.entry + "end\t3\n", data, error, &dropped))
            << c.name << ": " << error;
        ASSERT_EQ(dropped.size(), 1u) << c.name;
        // A search allowed to match only at position 0, so this tests how the line begins and
        // leaves its tail open, such as the field count after an unknown kind.
        EXPECT_EQ(dropped[0].rfind(std::string("line 4: ") + c.why, 0), 0u) << c.name << ": " << dropped[0];
        ASSERT_EQ(data.leaderboards.size(), 1u) << c.name;
        // With duplicates the first entry wins: the title stays "Kept", not "Again", and the score
        // below stays 5, not 6.
        EXPECT_EQ(data.leaderboards[0].title, "Kept") << c.name;
        ASSERT_EQ(data.scores.size(), 1u) << c.name;
        EXPECT_EQ(data.scores[0].value, 5) << c.name;
        EXPECT_TRUE(data.achievements.empty()) << c.name;
    }
}

TEST(GameServiceStore, AFileWithADamagedEntryLoadsTheRestWithALineNamingIt)
{
    TempFolder folder;
    const std::string path = folder.Join("GameService.txt");
    std::string text = WriteServiceText(Sample());
    // The store's own form of a tiny value, and one entry that reads as nothing.
    text.insert(text.rfind("end\t"), "achievement\ttiny\t1e-320\t4102444800\nachievement\tbroken\tlots\t0\n");
    // Nine entries of the sample and the two inserted make 11. The broken one must be included, or
    // the whole file would be refused.
    text.replace(text.rfind("end\t"), std::string::npos, "end\t11\n");
    WriteFile(path, text);
    LogCapture log;
    ServiceData data;
    EXPECT_EQ(LoadServiceFile(path, data), LoadResult::kLoaded);
    // The sample's two achievements and the tiny one, in file order, which is why it has index 2.
    ASSERT_EQ(data.achievements.size(), 3u);
    EXPECT_EQ(data.achievements[2].id, "tiny");
    EXPECT_EQ(data.achievements[2].percent, 1e-320);
    EXPECT_EQ(data.achievements[2].date, 4102444800);
    EXPECT_EQ(data.scores.size(), 2u);
    EXPECT_EQ(data.descriptions.size(), 2u);
    ASSERT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("line 12: a bad achievement 'broken'")) << log.Text();
    // Losing one entry does not make the file damaged, so it is not renamed.
    EXPECT_FALSE(Exists(path + ".damaged"));
}

TEST(GameServiceStore, DamagedFileIsKeptAsideAndTheServiceStartsEmpty)
{
    TempFolder folder;
    const std::string path = folder.Join("GameService.txt");
    // Its end line counts otherwise: entries went missing in the middle.
    std::string damaged = WriteServiceText(Sample());
    // The sample has nine entries, so a count of 99 refuses the file although each entry reads
    // well.
    damaged.replace(damaged.rfind("end\t"), std::string::npos, "end\t99\n");
    // The second round finds the first copy still in the folder and has to move on to the next
    // name.
    for (const char* copy : {"GameService.txt.damaged", "GameService.txt.damaged.2"})
    {
        // Written anew each round, since the load before it renamed the file away.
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
    // Filled beforehand, so the empty descriptions below show that the load cleared it.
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
        // The condition includes the limit itself: blocks of 1 MiB against 16 MiB make 17 blocks,
        // one more than allowed. The braces around the stream close it, so all of it is on disk
        // before the load.
        for (uint64_t written = 0; written <= kMaxServiceFileSize; written += block.size())
            out << block;
    }
    LogCapture log;
    ServiceData data;
    EXPECT_EQ(LoadServiceFile(path, data), LoadResult::kDamaged);
    // A text of nothing but x would be refused for its missing header too, with the same result
    // code; the reason in the log shows that it was the size that stopped it.
    EXPECT_TRUE(log.Contains("larger than")) << log.Text();
    EXPECT_TRUE(Exists(path + ".damaged"));
}

TEST(GameServiceStore, SaveReplacesTheFileWholeAndLeavesNoTemporary)
{
    TempFolder folder;
    const std::string path = folder.Join("GameService.txt");
    WriteFile(path, "old");
    ASSERT_TRUE(SaveServiceFile(path, Sample()));
    // Equal to the full text, so nothing of the old content remains before or after it.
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
    // The save must fail before it touches the real file, which the next check confirms by its old
    // content.
    EXPECT_FALSE(SaveServiceFile(path, Sample()));
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_TRUE(log.Contains("cannot write")) << log.Text();
    rmdir((path + ".tmp").c_str());
}
