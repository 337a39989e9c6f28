// The game service's catalogue as the data builder writes it from the game's texts: every achievement
// the game reports and every leaderboard, readable by the local service.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Game/Core/AchievementIds.h"
#include "Platform/GameService/GameServiceStore.h"
#include "Tests/Support/BuildPaths.h"
#include "Tools/DataBuild/GameServiceCatalogue.h"

namespace
{
// Reads the game's real text table unchanged. A file that cannot be opened gives an empty string,
// which the tests notice as a failed build or a list that is not found.
std::string GameTexts()
{
    std::ifstream file(std::string(BuildPaths::kSourceDir) + "/Assets/Tables/GameTexts.txt",
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A round trip: the builder writes the catalogue as text and the service's own reader parses it,
// so the two have to agree on the format.
TEST(GameServiceCatalogueTests, HoldsTheGamesAchievementsAndLeaderboards)
{
    std::string catalogue;
    DescriptionErrors errors;
    ASSERT_TRUE(BuildGameServiceCatalogue(GameTexts(), "GameTexts.txt", catalogue, errors))
        << (errors.empty() ? "" : errors.front());
    GameService::ServiceData data;
    std::string error;
    ASSERT_TRUE(GameService::ReadServiceText(catalogue, data, error)) << error;
    // The macro list expands to one string per achievement name, in the list's order, which the
    // loop below compares position by position.
    const char* const ids[] = {
#define VEXEL_TEST_ID(name) #name,
        VEXEL_GAME_ACHIEVEMENTS(VEXEL_TEST_ID)
#undef VEXEL_TEST_ID
    };
    // Has to be fatal, since the loop and the index 18 below rely on it. The loop reads 19 entries
    // of ids too, so this number changes together with the macro list.
    ASSERT_EQ(data.descriptions.size(), 19u);
    for (size_t i = 0; i < 19; i++)
        EXPECT_EQ(data.descriptions[i].id, ids[i]);
    EXPECT_EQ(data.descriptions[0].title, "FIRST STEPS");
    EXPECT_EQ(data.descriptions[18].title, "BIG EARNER");
    ASSERT_EQ(data.leaderboards.size(), 7u);
    // In the order the game reports to them, each with a title of its own.
    EXPECT_EQ(data.leaderboards[0].category, "vexel.best.normal");
    EXPECT_EQ(data.leaderboards[0].title, "BEST NORMAL RUN");
    EXPECT_EQ(data.leaderboards[1].category, "vexel.zonesum.normal");
    EXPECT_EQ(data.leaderboards[3].category, "vexel.zonesum.hard");
    EXPECT_EQ(data.leaderboards[6].category, "vexel.extra.stage3");
    EXPECT_EQ(data.leaderboards[6].title, "EXTRA STAGE 3");
    // Covers the boards whose titles are not spelled out above: a title that merely repeats the
    // category fails.
    for (const GameService::StoredLeaderboard& board : data.leaderboards)
        EXPECT_NE(board.title, board.category);
    // The game's catalogue only: no player, no progress.
    EXPECT_TRUE(data.players.empty());
    EXPECT_TRUE(data.achievements.empty());
    EXPECT_TRUE(data.scores.empty());
}

// Each case damages one line of the otherwise good table and expects the build to stop with a
// single error.
TEST(GameServiceCatalogueTests, MissingOrShortListsStopTheBuild)
{
    const std::string good = GameTexts();
    struct Case
    {
        const char* list;
        // An empty text leaves a blank line, so the list is missing while the other lines keep
        // their numbers.
        std::string replacement; // the list's whole line
        const char* error;
    };
    // The number of titles asked for follows the IDs: two IDs ask for 2 titles, while one title
    // beside the seven real IDs is told 7. The repeated "a" passes the count with seven IDs and
    // fails only when the catalogue is read back.
    const Case cases[] = {
        {"achievementNames", "achievementNames = \"ONE\", \"TWO\"", "\"achievementNames\" of 19 texts"},
        {"achievementNames", "", "\"achievementNames\" of 19 texts"},
        {"leaderboardIds", "leaderboardIds = ", "\"leaderboardIds\" of texts"},
        {"leaderboardIds", "leaderboardIds = \"a\", \"a\", \"b\", \"c\", \"d\", \"e\", \"f\"",
         "does not read back"},
        {"leaderboardIds", "leaderboardIds = \"a\", \"b\"", "\"leaderboardTitles\" of 2 texts"},
        {"leaderboardTitles", "leaderboardTitles = \"ONE\"", "\"leaderboardTitles\" of 7 texts"},
        {"leaderboardIds", "leaderboardIds = \"open", "\"leaderboardIds\" of texts"},
        {"serviceCatalogueTexts", "", "\"serviceCatalogueTexts\" of 2 texts"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.replacement);
        std::string texts = good;
        // The leading newline ties the name to the start of a line, so the same word elsewhere
        // does not match; a list on the table's very first line would not be found.
        const size_t at = texts.find(std::string("\n") + c.list + " = ");
        ASSERT_NE(at, std::string::npos);
        const size_t end = texts.find('\n', at + 1);
        // Both newlines stay. For "\nab = 1\n", at is 0 and end is 7, so the 6 characters from
        // index 1 are replaced.
        texts.replace(at + 1, end - at - 1, c.replacement);
        std::string catalogue;
        DescriptionErrors errors;
        EXPECT_FALSE(BuildGameServiceCatalogue(texts, "GameTexts.txt", catalogue, errors));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
}
} // namespace
