// The game-service helpers over the facade with the natives answered in process: sign-in, the
// identifiers, which reports and screens reach the service and which are dropped.
#include <algorithm>
#include <string>
#include <vector>

#include "Game/Core/GameServices.h"
#include "Game/Tests/GameFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GameServicesTesting
{
namespace
{
using FakeGameService::gState;
using Game::GameServices;

// Starts each test with a core whose sign-in has been requested but not answered. A test then
// picks the outcome with FakeGameService::Answer and reads the calls that reached the service from
// gState.calls.
class GameServicesTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check a
        // core would be built on a runtime that did not start.
        if (HasFatalFailure())
            return;
        core = NewCore(NewHost(3));
        // Has to come before StartGameServices, which starts the service or not depending on the
        // platform kind.
        GameServices::SelectPlatform();
        core->StartGameServices();
    }
    void TearDown() override
    {
        // Released while the runtime is still up: the base TearDown stops it, and the member
        // itself would be destroyed only after that.
        core = Game::Ref<Game::GameCore>();
        GameFixture::TearDown();
    }

    Game::Ref<Game::GameCore> core;
};

TEST_F(GameServicesTest, StartingBuildsTheIdentifiersAndAsksForSignIn)
{
    // Compares the whole list, so a second sign-in request or any other early call fails here too.
    ASSERT_EQ(gState.calls, std::vector<std::string>{"Authenticate"});
    EXPECT_EQ(GameServices::leaderboardCount, 7);
    ASSERT_NE(GameServices::achievementIds.Get(), nullptr);
    EXPECT_EQ(GameServices::achievementIds->GetLength(), 19u);
    EXPECT_EQ(FakeGameService::Plain(GameServices::achievementIds->At(0).Get()), "SideSwitches");
    EXPECT_EQ(FakeGameService::Plain(GameServices::achievementIds->At(18).Get()), "CurrencyEarned");
    // The copy is the game's list, not the list itself.
    EXPECT_NE(GameServices::leaderboardIds.Get(), Game::GameCore::leaderboardIds.Get());
    EXPECT_EQ(FakeGameService::Plain(GameServices::leaderboardIds->At(6).Get()),
              FakeGameService::Plain(Game::GameCore::leaderboardIds->At(6).Get()));
    // Believed signed in from the start, but the facade has not said so yet.
    EXPECT_TRUE(GameServices::signedIn);
    EXPECT_FALSE(GameServices::IsSignedIn());
}

// Valid indices are 0 to 18 for achievements and 0 to 6 for boards; the rows try both ends and one
// step beyond. Among scores only 0 is dropped: -3 still goes out.
TEST_F(GameServicesTest, OnlyValidReportsReachTheServiceOnceSignedIn)
{
    FakeGameService::Answer(true);
    ASSERT_TRUE(GameServices::IsSignedIn());
    // Removes the Authenticate call recorded during SetUp.
    gState.calls.clear();
    const std::string board6 = FakeGameService::Plain(GameServices::leaderboardIds->At(6).Get());
    const std::string board0 = FakeGameService::Plain(GameServices::leaderboardIds->At(0).Get());
    struct Case
    {
        const char* what;
        // A plain function pointer, so the lambdas can capture nothing; they work because the
        // GameServices functions are static. The board names are therefore needed only in the
        // expected texts.
        void (*call)();
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"achievement 18",
         [] { GameServices::ReportAchievement(18); },
         {"ReportProgress CurrencyEarned 100"}},
        {"achievement 0", [] { GameServices::ReportAchievement(0); }, {"ReportProgress SideSwitches 100"}},
        {"achievement 19", [] { GameServices::ReportAchievement(19); }, {}},
        {"achievement -1", [] { GameServices::ReportAchievement(-1); }, {}},
        {"score 1 board 6", [] { GameServices::ReportScore(1, 6); }, {"ReportScore 1 " + board6}},
        {"score 0", [] { GameServices::ReportScore(0, 6); }, {}},
        {"board 7", [] { GameServices::ReportScore(5, 7); }, {}},
        {"board -1", [] { GameServices::ReportScore(5, -1); }, {}},
        {"negative score", [] { GameServices::ReportScore(-3, 0); }, {"ReportScore -3 " + board0}},
        {"leaderboard 6", [] { GameServices::ShowLeaderboard(6); }, {"ShowLeaderboard"}},
        {"leaderboard 7", [] { GameServices::ShowLeaderboard(7); }, {}},
        {"leaderboard -1", [] { GameServices::ShowLeaderboard(-1); }, {}},
        {"achievements screen", [] { GameServices::ShowAchievements(); }, {"ShowAchievements"}},
    };
    for (const Case& c : cases)
    {
        gState.calls.clear();
        c.call();
        EXPECT_EQ(gState.calls, c.expected) << c.what;
    }
}

// The service's answers come back through the facade: a report it did not take is logged, once for
// each kind, however many follow.
TEST_F(GameServicesTest, AReportTheServiceDidNotTakeIsLoggedOnceForEachKind)
{
    FakeGameService::Answer(true);
    s_Log.clear();
    const std::string achievementLine = "Game service: an achievement report was not taken";
    const std::string scoreLine = "Game service: a score report was not taken";
    auto loads = [] { return std::count(gState.calls.begin(), gState.calls.end(), "LoadAchievements"); };
    GameServices::ReportAchievement(3);
    // The callback wrappers play the service's answer to the report just made: 1 means taken, 0
    // not taken.
    VexelEngine::GameCenterPlatform::ProgressCallbackWrapper(1);
    GameServices::ReportScore(10, 0);
    VexelEngine::GameCenterPlatform::ScoreCallbackWrapper(1);
    EXPECT_EQ(LogLinesWith(achievementLine), 0);
    EXPECT_EQ(LogLinesWith(scoreLine), 0);
    EXPECT_EQ(loads(), 0);
    // A report answered false whose achievement the service holds complete was taken after all.
    GameServices::ReportAchievement(4);
    VexelEngine::GameCenterPlatform::ProgressCallbackWrapper(0);
    // A refused achievement is not logged at once: the helper first asks for the stored
    // achievements and decides when they arrive. Here the list contains number 4, so nothing is
    // logged.
    ASSERT_EQ(loads(), 1);
    FakeGameService::AnswerStoredAchievements(
        {GameServices::achievementIds->At(3), GameServices::achievementIds->At(4)});
    EXPECT_EQ(LogLinesWith(achievementLine), 0);
    // In the first round achievement 5 is refused and is not in the stored list, so it is logged
    // after a second load. Rounds two and three are refused as well but ask for no list, which
    // keeps the load count at 2. Scores have no such lookup.
    for (int32_t i = 0; i < 3; i++)
    {
        const auto before = loads();
        GameServices::ReportAchievement(5 + i);
        VexelEngine::GameCenterPlatform::ProgressCallbackWrapper(0);
        // Answers only if this round asked for a list, as the service has nothing to answer
        // otherwise.
        if (loads() > before)
            FakeGameService::AnswerStoredAchievements(
                {GameServices::achievementIds->At(3), GameServices::achievementIds->At(4)});
        GameServices::ReportScore(10 + i, 1);
        VexelEngine::GameCenterPlatform::ScoreCallbackWrapper(0);
    }
    // Once logged, no more lists are asked for.
    EXPECT_EQ(loads(), 2);
    EXPECT_EQ(LogLinesWith(achievementLine), 1);
    EXPECT_EQ(LogLinesWith(scoreLine), 1);
}

// Achievement 18 and score 1 on board 6 do reach the service after a good sign-in, so their
// absence here is due to the failed answer alone.
TEST_F(GameServicesTest, AFailedSignInStopsEveryReport)
{
    FakeGameService::Answer(false);
    EXPECT_FALSE(GameServices::signedIn);
    gState.calls.clear();
    GameServices::ReportAchievement(18);
    GameServices::ReportScore(1, 6);
    GameServices::ShowAchievements();
    GameServices::ShowLeaderboard(0);
    EXPECT_TRUE(gState.calls.empty());
}

// A null array and one of length 0 are both ignored, so the seven identifiers set at the start
// stay in place.
TEST_F(GameServicesTest, EmptyOrMissingLeaderboardListsChangeNothing)
{
    GameServices::SetLeaderboardIds(Game::ArrayRef<Game::Ref<zeptoc::String>>());
    GameServices::SetLeaderboardIds(Game::NewArray<Game::Ref<zeptoc::String>>(0));
    EXPECT_EQ(GameServices::leaderboardCount, 7);
    EXPECT_EQ(GameServices::leaderboardIds->GetLength(), 7u);
}

TEST_F(GameServicesTest, PlatformTextsByKind)
{
    struct Case
    {
        int32_t kind;
        bool empty;
    };
    const Case cases[] = {{1, false}, {2, false}, {3, false}, {4, true}, {0, true}, {-2, true}};
    for (const Case& c : cases)
    {
        GameServices::platformKind = c.kind;
        // The length is read straight from the result, so PlatformText has to return a string
        // object for unknown kinds too, not null.
        EXPECT_EQ(GameServices::PlatformText()->GetLength() == 0, c.empty) << "kind " << c.kind;
    }
}

// SetUp has already started the service once, so the list is cleared before each kind and only the
// new call counts. Kind 2 has a platform text, yet it must not start the service.
TEST_F(GameServicesTest, OtherPlatformKindsDoNotStartTheService)
{
    for (int32_t kind : {0, 2, 4})
    {
        gState.calls.clear();
        GameServices::platformKind = kind;
        core->StartGameServices();
        EXPECT_TRUE(gState.calls.empty()) << "kind " << kind;
    }
}
} // namespace
} // namespace GameServicesTesting
