// The local service as the platform layer relies on it: the bundle and its classes, sign-in, every
// request's answer on the service's own thread, what it keeps across a restart, and the leaderboard
// queries' ranks, ranges and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "Platform/GameService/GameService.h"
#include "Platform/GameService/GameServiceStore.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

namespace GameService::GameServiceTesting
{
namespace
{
// Waits for one completion; the answer's thread is kept with it.
template <class... A> class Answer
{
public:
    // The returned function holds a pointer to this object, so the Answer must outlive the request
    // it is handed to. It serves one completion, since a promise throws when it is given a second
    // value.
    std::function<void(A...)> Callback()
    {
        return [this](A... values)
        {
            // Stored before the promise is set, because setting it is what releases the waiting
            // test. That order lets Thread() be read without a lock once Get() has returned.
            m_Thread = std::this_thread::get_id();
            m_Promise.set_value(std::make_tuple(values...));
        };
    }
    // Can be called once per Answer, as a promise hands out its future only once. The arguments of
    // the completion come back as a tuple in their own order.
    std::tuple<A...> Get()
    {
        std::future<std::tuple<A...>> future = m_Promise.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return future.get();
    }
    std::thread::id Thread() const { return m_Thread; }

private:
    std::promise<std::tuple<A...>> m_Promise;
    std::thread::id m_Thread;
};

// Gives each test its own folder and no answer delay, and wraps the requests so that a test reads
// like plain calls. The helpers block until the completion has run and hand back its error, where
// null means the request was accepted.
class GameServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetServiceFolder(m_Folder.Path());
        SetAnswerDelay(0);
    }
    void TearDown() override
    {
        // The service stops before the folder and the clock are taken away, because a shutdown
        // still runs what is pending and that may write the service file. The settings after it
        // belong to the process, not the fixture, so they are put back for the next test.
        ShutdownService();
        SetServiceMode(ServiceMode::kAvailable);
        SetServiceFolder("");
        SetAnswerDelay(1000000);
        SetTimeBaseTickSource(nullptr);
    }
    // The mode is set before the bundle is looked up, since a missing service has no bundle to
    // find. A failed ASSERT here leaves only this helper; the test that called it carries on.
    void Start(ServiceMode mode = ServiceMode::kAvailable)
    {
        SetServiceMode(mode);
        ASSERT_TRUE(LoadBundle(BundleWithPath(kBundlePath)));
    }
    // The folder stays the same, so the new service reads what the old one wrote. The mode goes
    // back to kAvailable whatever it was before, and the caller has to sign in again.
    void Restart()
    {
        ShutdownService();
        Start();
    }
    // The catalogue: two achievements, one leaderboard, and scores of two other players.
    void WriteCatalogue(int64_t otherDate)
    {
        ServiceData data;
        // G:8 has a score below but no entry here, which makes it a player without an alias.
        data.players = {{"G:7", std::string("Seven")}};
        // The fields are identifier, title, text once achieved, text before that, hidden and
        // points. One entry is visible and one hidden, so that both values of the flag can be
        // checked.
        data.descriptions = {{"first", "First", "got it", "not yet", false, 10},
                             {"secret", "Secret", "found", "???", true, 20}};
        data.leaderboards = {{"board", "The Board"}};
        // The two values leave room between them: a local score of 500 ranks second, after 900 and
        // before 100.
        data.scores = {{"board", "G:7", 900, otherDate}, {"board", "G:8", 100, otherDate}};
        ASSERT_TRUE(SaveServiceFile(m_Folder.Join(kServiceFileName), data));
    }
    ErrorPtr SignIn()
    {
        Answer<ViewControllerPtr, ErrorPtr> answer;
        LocalPlayer::localPlayer()->setAuthenticateHandler(answer.Callback());
        auto [view, error] = answer.Get();
        EXPECT_EQ(view, nullptr);
        // The handler must run on another thread than the caller's. The comparison comes after
        // Get(), when the thread has been recorded.
        EXPECT_NE(answer.Thread(), std::this_thread::get_id());
        return error;
    }
    ErrorPtr ReportProgress(const std::string& id, double percent)
    {
        // A local object is enough, because the function does not return before the completion has
        // run.
        Achievement achievement(id);
        achievement.setPercentComplete(percent);
        Answer<ErrorPtr> answer;
        achievement.reportAchievementWithCompletionHandler(answer.Callback());
        return std::get<0>(answer.Get());
    }
    ErrorPtr ReportScore(const std::string& board, int64_t value)
    {
        Score score(board);
        score.value = value;
        Answer<ErrorPtr> answer;
        score.reportScoreWithCompletionHandler(answer.Callback());
        return std::get<0>(answer.Get());
    }
    // A null list turns into an empty one, so the error is checked here as well; otherwise a
    // refused load would look like a player without achievements.
    std::vector<AchievementPtr> LoadAchievements()
    {
        Answer<AchievementList, ErrorPtr> answer;
        Achievement::loadAchievementsWithCompletionHandler(answer.Callback());
        auto [list, error] = answer.Get();
        EXPECT_EQ(error, nullptr);
        return list ? *list : std::vector<AchievementPtr>();
    }
    // The error is returned and not checked, as some tests expect the load to fail. By the time
    // the completion has been seen, the board must no longer count as loading.
    std::tuple<ScoreList, ErrorPtr> LoadScores(const LeaderboardPtr& board)
    {
        Answer<ScoreList, ErrorPtr> answer;
        board->loadScoresWithCompletionHandler(answer.Callback());
        auto result = answer.Get();
        EXPECT_FALSE(board->isLoading());
        return result;
    }

    // As a member it is destroyed after TearDown, so the folder still exists while the service
    // shuts down.
    TempFolder m_Folder;
};

// Atomic because the test moves the clock while the service's thread may be reading it. The value
// carries over from test to test, so each test that installs FakeTicks sets its own start.
std::atomic<uint64_t> gFakeTicks{0};
uint64_t FakeTicks()
{
    return gFakeTicks.load();
}
} // namespace

TEST_F(GameServiceTest, BundleAndClassesExistUnlessTheServiceIsMissing)
{
    // Nothing has loaded the bundle yet, so even a class the service does have is not found.
    EXPECT_EQ(ClassFromString("GKLocalPlayer"), nullptr);
    EXPECT_EQ(BundleWithPath("/elsewhere"), nullptr);
    Start();
    for (const char* name :
         {"GKLeaderboardViewController", "GKScore", "GKAchievement", "GKAchievementDescription",
          "GKLeaderboard", "GKPlayer", "GKAchievementViewController", "GKLocalPlayer"})
        EXPECT_NE(ClassFromString(name), nullptr) << name;
    // A class the service does not offer stays null after loading, which shows that the lookup
    // does not answer to just any name.
    EXPECT_EQ(ClassFromString("GKMatch"), nullptr);
    ShutdownService();
    SetServiceMode(ServiceMode::kMissing);
    EXPECT_EQ(BundleWithPath(kBundlePath), nullptr);
    // Loading a null bundle fails quietly, so the result of BundleWithPath can be passed straight
    // on, as Start does.
    EXPECT_FALSE(LoadBundle(nullptr));
    EXPECT_EQ(ClassFromString("GKLocalPlayer"), nullptr);
}

TEST_F(GameServiceTest, SignInOnTheServiceThread)
{
    Start();
    // Fetched before the sign-in and asked again after it: the same object has to show the change.
    // Its ID and alias are there before anyone has signed in.
    auto local = LocalPlayer::localPlayer();
    EXPECT_FALSE(local->isAuthenticated());
    EXPECT_EQ(local->playerID(), kLocalPlayerID);
    EXPECT_EQ(*local->alias(), kLocalPlayerAlias);
    EXPECT_FALSE(local->isUnderage());
    EXPECT_EQ(SignIn(), nullptr);
    EXPECT_TRUE(local->isAuthenticated());
    // A new service knows no sign-in.
    Restart();
    EXPECT_FALSE(LocalPlayer::localPlayer()->isAuthenticated());
}

TEST_F(GameServiceTest, FailingSignInAnswersAnErrorAndRefusesTheRest)
{
    Start(ServiceMode::kSignInFails);
    ErrorPtr error = SignIn();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, kErrorNotAuthenticated);
    EXPECT_FALSE(LocalPlayer::localPlayer()->isAuthenticated());
    EXPECT_NE(ReportProgress("first", 10), nullptr);
    EXPECT_NE(ReportScore("board", 10), nullptr);
}

TEST_F(GameServiceTest, RequestsBeforeSignInAreRefused)
{
    // With the catalogue in place, "first" and "board" are known identifiers, so the missing
    // sign-in is the reason for each refusal.
    WriteCatalogue(1);
    Start();
    // The requests are all sent before the waits for them begin, each with an Answer of its own. A
    // refusal arrives through the completion like any other answer, not from the call itself.
    Answer<AchievementDescriptionList, ErrorPtr> descriptions;
    AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(descriptions.Callback());
    Answer<AchievementList, ErrorPtr> achievements;
    Achievement::loadAchievementsWithCompletionHandler(achievements.Callback());
    Answer<IdentifierList, ErrorPtr> friends;
    LocalPlayer::localPlayer()->loadFriendsWithCompletionHandler(friends.Callback());
    Answer<PlayerList, ErrorPtr> players;
    Player::loadPlayersForIdentifiers(std::make_shared<const std::vector<std::string>>(1, "G:7"),
                                      players.Callback());
    Answer<ErrorPtr> reset;
    Achievement::resetAchievementsWithCompletionHandler(reset.Callback());
    auto board = std::make_shared<Leaderboard>();
    board->setCategory(std::string("board"));
    auto [scores, scoreError] = LoadScores(board);
    EXPECT_EQ(std::get<1>(descriptions.Get())->code, kErrorNotAuthenticated);
    EXPECT_EQ(std::get<1>(achievements.Get())->code, kErrorNotAuthenticated);
    EXPECT_EQ(std::get<1>(friends.Get())->code, kErrorNotAuthenticated);
    EXPECT_EQ(std::get<1>(players.Get())->code, kErrorNotAuthenticated);
    EXPECT_EQ(std::get<0>(reset.Get())->code, kErrorNotAuthenticated);
    EXPECT_EQ(scores, nullptr);
    EXPECT_EQ(scoreError->code, kErrorNotAuthenticated);
    EXPECT_EQ(ReportProgress("first", 10)->code, kErrorNotAuthenticated);
}

TEST_F(GameServiceTest, AchievementProgressIsKeptAtItsHighestAndSurvivesARestart)
{
    WriteCatalogue(1);
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    EXPECT_EQ(ReportProgress("first", 50), nullptr);
    // A lower report is no error. It is accepted and changes nothing, so 50 is what the restart
    // finds.
    EXPECT_EQ(ReportProgress("first", 40), nullptr);
    // Values above 100 are cut to 100, which also completes the achievement, as the checks after
    // the restart show.
    EXPECT_EQ(ReportProgress("secret", 250), nullptr);
    EXPECT_EQ(ReportProgress("nowhere", 10)->code, kErrorUnknownIdentifier);
    // NaN and infinity are refused outright, unlike a finite number that is too large. The 50
    // reported earlier must survive both.
    EXPECT_EQ(ReportProgress("first", std::nan(""))->code, kErrorInvalidParameter);
    EXPECT_EQ(ReportProgress("first", std::numeric_limits<double>::infinity())->code, kErrorInvalidParameter);
    Restart();
    ASSERT_EQ(SignIn(), nullptr);
    std::vector<AchievementPtr> list = LoadAchievements();
    // Two entries only: the report for "nowhere" left no trace in the file.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->identifier(), "first");
    EXPECT_EQ(list[0]->percentComplete(), 50.0);
    EXPECT_FALSE(list[0]->isCompleted());
    EXPECT_FALSE(list[0]->isHidden());
    // Dates count seconds from 1970, and 1.6e9 falls in 2020. The check thus tells a real time of
    // day from a zero or a small tick count.
    EXPECT_GT(list[0]->lastReportedDate(), 1.6e9);
    EXPECT_EQ(list[1]->percentComplete(), 100.0);
    EXPECT_TRUE(list[1]->isCompleted());
    EXPECT_TRUE(list[1]->isHidden());

    Answer<ErrorPtr> reset;
    // A reset removes the entries themselves, so the next load gives an empty list and not two
    // achievements at zero.
    Achievement::resetAchievementsWithCompletionHandler(reset.Callback());
    EXPECT_EQ(std::get<0>(reset.Get()), nullptr);
    EXPECT_TRUE(LoadAchievements().empty());
}

// A tiny progress passes the report's checks, so the file must carry it to the next start, and with it
// everything else it holds.
TEST_F(GameServiceTest, ATinyProgressAndEverythingElseSurviveARestart)
{
    // The largest signed 32-bit number is 2147483647, so this date comes back changed if any step
    // on the way to the file and back narrows it.
    WriteCatalogue(4102444800); // a date past 2038
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    // This lies below the smallest normal double, about 2.2e-308. Text parsers may report such a
    // number as out of range even though they return it, and a reader that took this for bad input
    // would reject the file.
    EXPECT_EQ(ReportProgress("first", 1e-320), nullptr);
    EXPECT_EQ(ReportProgress("secret", 100), nullptr);
    EXPECT_EQ(ReportScore("board", 500), nullptr);
    // Capturing starts before the restart, because the message about a damaged file would come
    // while the new service loads it.
    LogCapture log;
    Restart();
    ASSERT_EQ(SignIn(), nullptr);
    std::vector<AchievementPtr> list = LoadAchievements();
    ASSERT_EQ(list.size(), 2u);
    // Compared exactly: the text in the file has to give back the same double, not one close to
    // it.
    EXPECT_EQ(list[0]->percentComplete(), 1e-320);
    EXPECT_EQ(list[1]->percentComplete(), 100.0);
    auto board = std::make_shared<Leaderboard>();
    board->setCategory(std::string("board"));
    board->setRange({1, 10});
    auto [scores, error] = LoadScores(board);
    EXPECT_EQ(error, nullptr);
    ASSERT_NE(scores, nullptr);
    ASSERT_EQ(scores->size(), 3u);
    EXPECT_EQ((*scores)[0]->date, 4102444800.0);
    EXPECT_FALSE(log.Contains("damaged")) << log.Text();
}

TEST_F(GameServiceTest, DescriptionsImagesPhotosAndPlayers)
{
    WriteCatalogue(1);
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    Answer<AchievementDescriptionList, ErrorPtr> descriptions;
    AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(descriptions.Callback());
    AchievementDescriptionList list = std::get<0>(descriptions.Get());
    ASSERT_EQ(list->size(), 2u);
    const AchievementDescription& secret = *(*list)[1];
    EXPECT_EQ(*secret.identifier, "secret");
    EXPECT_EQ(*secret.title, "Secret");
    EXPECT_EQ(*secret.achievedDescription, "found");
    EXPECT_EQ(*secret.unachievedDescription, "???");
    EXPECT_TRUE(secret.isHidden);
    EXPECT_EQ(secret.maximumPoints, 20);

    // All three images are requested before the first wait, so their answers may be pending
    // together.
    Answer<ImagePtr, ErrorPtr> first, second, photo;
    (*list)[0]->loadImageWithCompletionHandler(first.Callback());
    secret.loadImageWithCompletionHandler(second.Callback());
    LocalPlayer::localPlayer()->loadPhotoForSize(0, photo.Callback());
    ImagePtr a = std::get<0>(first.Get());
    ImagePtr b = std::get<0>(second.Get());
    ImagePtr p = std::get<0>(photo.Get());
    ASSERT_TRUE(a && b && p);
    EXPECT_EQ(a->width, 32);
    EXPECT_EQ(a->rgba.size(), 32u * 32u * 4u);
    // The two descriptions must get different pictures. Equal sizes alone would not show that.
    EXPECT_NE(a->rgba, b->rgba);
    EXPECT_EQ(p->height, 32);

    Answer<IdentifierList, ErrorPtr> friends;
    LocalPlayer::localPlayer()->loadFriendsWithCompletionHandler(friends.Callback());
    auto [friendIDs, friendError] = friends.Get();
    ASSERT_NE(friendIDs, nullptr);
    // Having no friends is a success with an empty list, while a refused request gives an error.
    EXPECT_TRUE(friendIDs->empty());
    EXPECT_EQ(friendError, nullptr);

    Answer<PlayerList, ErrorPtr> players;
    // The answer follows the order of the request and leaves out identifiers nobody knows: four
    // are asked for and three come back. G:8 counts as known through its score alone, but has no
    // alias.
    Player::loadPlayersForIdentifiers(
        std::make_shared<const std::vector<std::string>>(
            std::vector<std::string>{"G:8", "G:unknown", "G:7", kLocalPlayerID}),
        players.Callback());
    PlayerList found = std::get<0>(players.Get());
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0]->playerID(), "G:8");
    EXPECT_FALSE((*found)[0]->alias().has_value());
    EXPECT_EQ(*(*found)[1]->alias(), "Seven");
    EXPECT_EQ(*(*found)[2]->alias(), kLocalPlayerAlias);
}

TEST_F(GameServiceTest, ScoresRankAndLoadByRangeScopeAndPlayers)
{
    WriteCatalogue(1);
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    EXPECT_EQ(ReportScore("nowhere", 5)->code, kErrorUnknownIdentifier);
    // This is 15032385537. It needs more than 32 bits, and the top bit of its lower half is set,
    // so both cutting it to 32 bits and joining the halves with a signed lower one would change
    // the value.
    const int64_t big = (int64_t(3) << 32) + 0x80000001LL;
    EXPECT_EQ(ReportScore("board", 500), nullptr);
    EXPECT_EQ(ReportScore("board", 400), nullptr); // the best stays
    Restart();
    ASSERT_EQ(SignIn(), nullptr);

    auto board = std::make_shared<Leaderboard>();
    board->setCategory(std::string("board"));
    // A range starts at 1, not 0, and gives a first rank and a length.
    board->setRange({1, 10});
    auto [all, error] = LoadScores(board);
    ASSERT_EQ(error, nullptr);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ(*(*all)[0]->playerID, "G:7");
    EXPECT_EQ((*all)[0]->rank, 1);
    EXPECT_EQ((*all)[1]->value, 500);
    EXPECT_EQ(*(*all)[1]->formattedValue, "500");
    EXPECT_EQ((*all)[1]->rank, 2);
    EXPECT_EQ(*(*all)[1]->category, "board");
    EXPECT_EQ(board->maxRange(), 3u);
    EXPECT_EQ(*board->title(), "The Board");
    // The load also fills in the local player's own score, with the rank it has on the board.
    ASSERT_NE(board->localPlayerScore(), nullptr);
    EXPECT_EQ(board->localPlayerScore()->rank, 2);

    // Ranges past the end, or reaching beyond every number, read only what there is.
    struct RangeCase
    {
        Range range;
        size_t count;
        int32_t firstRank;
    };
    // With three scores, {2, 1} gives rank 2, {3, 100} gives only rank 3, and {4, 5} gives
    // nothing. In the last case start plus length exceeds int64_t, so the end must not be found by
    // plain addition. An empty result is still a success.
    for (const RangeCase& c : {RangeCase{{2, 1}, 1, 2}, RangeCase{{3, 100}, 1, 3}, RangeCase{{4, 5}, 0, 0},
                               RangeCase{{std::numeric_limits<int64_t>::max(), 100}, 0, 0}})
    {
        board->setRange(c.range);
        auto [part, partError] = LoadScores(board);
        ASSERT_EQ(partError, nullptr);
        ASSERT_EQ(part->size(), c.count) << c.range.location;
        if (c.count > 0)
        {
            EXPECT_EQ((*part)[0]->rank, c.firstRank);
        }
    }

    // Friends only: the local player alone.
    board->setRange({1, 10});
    board->setPlayerScope(1);
    EXPECT_EQ(std::get<0>(LoadScores(board))->size(), 1u);
    // Today: the other players' scores are old.
    board->setPlayerScope(0);
    // The other scores are dated one second into 1970, while the local one was reported during
    // this test.
    board->setTimeScope(0);
    EXPECT_EQ(std::get<0>(LoadScores(board))->size(), 1u);

    // A board made for chosen players keeps the ranks of the whole board, here 2 and 3 and not 1
    // and 2. The result is ordered by score, so the local player comes first although G:8 was
    // named first.
    auto some = std::make_shared<Leaderboard>(
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"G:8", kLocalPlayerID}));
    some->setCategory(std::string("board"));
    auto [chosen, chosenError] = LoadScores(some);
    ASSERT_EQ(chosen->size(), 2u);
    EXPECT_EQ((*chosen)[0]->rank, 2);
    EXPECT_EQ(*(*chosen)[1]->playerID, "G:8");
    EXPECT_EQ((*chosen)[1]->rank, 3);

    EXPECT_EQ(ReportScore("board", big), nullptr);
    // Time scope 2 brings the old scores back, so the new value has to beat the 900 of G:7 to come
    // first.
    board->setTimeScope(2);
    EXPECT_EQ((*std::get<0>(LoadScores(board)))[0]->value, big);
}

TEST_F(GameServiceTest, BadQueriesFailTheLoad)
{
    WriteCatalogue(1);
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    struct Case
    {
        const char* name;
        Text category;
        Range range;
        int64_t timeScope, playerScope;
    };
    // Each case changes one thing in a query that would otherwise load: category "board", range
    // {1, 10}, time scope 2, player scope 0. A new case should do the same, so that its failure
    // has one cause. The limit on the length lies between 100, which the range test loads, and
    // 101.
    const Case cases[] = {
        {"range start 0", std::string("board"), {0, 10}, 2, 0},
        {"range start -5", std::string("board"), {-5, 10}, 2, 0},
        {"length 0", std::string("board"), {1, 0}, 2, 0},
        {"length above 100", std::string("board"), {1, 101}, 2, 0},
        {"time scope 3", std::string("board"), {1, 10}, 3, 0},
        {"time scope -1", std::string("board"), {1, 10}, -1, 0},
        {"player scope 2", std::string("board"), {1, 10}, 2, 2},
        {"no category", std::nullopt, {1, 10}, 2, 0},
        {"unknown category", std::string("other"), {1, 10}, 2, 0},
    };
    for (const Case& c : cases)
    {
        auto board = std::make_shared<Leaderboard>();
        board->setCategory(c.category);
        board->setRange(c.range);
        board->setTimeScope(c.timeScope);
        board->setPlayerScope(c.playerScope);
        auto [scores, error] = LoadScores(board);
        EXPECT_EQ(scores, nullptr) << c.name;
        EXPECT_NE(error, nullptr) << c.name;
    }
}

TEST_F(GameServiceTest, AnswersWaitForTheClockToMoveOn)
{
    // The clock and the delay are in place before the service starts, so no request is timed by
    // the real clock or by the zero delay from SetUp.
    SetTimeBaseTickSource(&FakeTicks);
    gFakeTicks = 1000000000;
    SetAnswerDelay(1000000);
    Start();
    std::atomic<bool> answered{false};
    LocalPlayer::localPlayer()->setAuthenticateHandler([&](ViewControllerPtr, ErrorPtr) { answered = true; });
    // Real time passes here while the fake clock stands still. An answer now would mean that the
    // service does not go by the tick source.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(answered);
    // Moves the clock by exactly the delay: reaching the due time is enough, it need not be
    // exceeded.
    gFakeTicks += 1000000;
    // The service's thread has to notice the new time by itself, so the test polls. The limit uses
    // the steady clock, which the fake ticks do not affect.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!answered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(answered);
}

// The frame's wait: nothing before the answer is due (it returns at once, unanswered), the answer
// itself as soon as the clock has passed its time, and a later request only once its own time comes.
TEST_F(GameServiceTest, WaitingForDueAnswersRunsExactlyThoseTheClockHasReached)
{
    SetTimeBaseTickSource(&FakeTicks);
    gFakeTicks = 1000000000;
    SetAnswerDelay(1000000);
    // Without a running service the wait simply returns.
    WaitForDueAnswers();
    Start();
    std::atomic<int> answers{0};
    LocalPlayer::localPlayer()->setAuthenticateHandler([&](ViewControllerPtr, ErrorPtr) { ++answers; });
    const auto start = std::chrono::steady_clock::now();
    WaitForDueAnswers();
    EXPECT_EQ(answers, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    gFakeTicks += 1000000;
    // No polling is needed here: when the wait returns, the handler of a due answer has already
    // run.
    WaitForDueAnswers();
    EXPECT_EQ(answers, 1);
    Achievement achievement("first");
    achievement.setPercentComplete(10);
    std::atomic<int> reported{0};
    // Counts the answer whatever its error, as only the time matters. The request is made at
    // 1001000000 and falls due at 1002000000, so the wait before the next step of the clock must
    // leave it alone.
    achievement.reportAchievementWithCompletionHandler([&](ErrorPtr) { ++reported; });
    WaitForDueAnswers();
    EXPECT_EQ(reported, 0);
    gFakeTicks += 1000000;
    WaitForDueAnswers();
    EXPECT_EQ(reported, 1);
}

TEST_F(GameServiceTest, ShutdownFinishesWhatIsPending)
{
    WriteCatalogue(1);
    // Held by a clock that does not move: only the shutdown lets them run.
    SetTimeBaseTickSource(&FakeTicks);
    gFakeTicks = 0;
    SetAnswerDelay(1000000000);
    Start();
    std::atomic<int> answers{0};
    LocalPlayer::localPlayer()->setAuthenticateHandler([&](ViewControllerPtr, ErrorPtr) { ++answers; });
    Achievement achievement("first");
    achievement.setPercentComplete(75);
    // Success adds 1 and an error 100, so the total of 2 proves that both handlers ran and the
    // report was accepted. The sign-in was still pending when the report was made, so the requests
    // must run in order and the sign-in be judged when the report runs.
    achievement.reportAchievementWithCompletionHandler([&](ErrorPtr error)
                                                       { answers += error == nullptr ? 1 : 100; });
    ShutdownService();
    EXPECT_EQ(answers, 2);
    ServiceData data;
    // The file is read straight after the shutdown, which therefore must not return before the
    // progress is written.
    ASSERT_EQ(LoadServiceFile(m_Folder.Join(kServiceFileName), data), LoadResult::kLoaded);
    ASSERT_EQ(data.achievements.size(), 1u);
    EXPECT_EQ(data.achievements[0].percent, 75.0);
}

TEST_F(GameServiceTest, ADamagedFileLeavesTheServiceEmptyAndKeepsTheFile)
{
    {
        // The inner block closes the stream, so the text is on disk before the service starts.
        std::ofstream out(m_Folder.Join(kServiceFileName));
        out << "vexel-game-service 1\nleaderboard\tboard\tBoard\nend\t2\n";
    }
    LogCapture log;
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    // The damaged file names "board", yet the board is unknown: nothing is taken over from the
    // part that could be read. Sign-in works all the same.
    EXPECT_EQ(ReportScore("board", 5)->code, kErrorUnknownIdentifier);
    EXPECT_EQ(CountOccurrences(log.Text(), "is damaged"), 1u) << log.Text();
    std::ifstream kept(m_Folder.Join(std::string(kServiceFileName) + ".damaged"));
    EXPECT_TRUE(kept.good());
}

// The game's catalogue in the data folder: a fresh folder takes reports of what it lists and gets its
// file on the first one; a file's own entries of the same identifiers are kept; a damaged catalogue
// is said once and left out.
TEST_F(GameServiceTest, TheDataFoldersCatalogueJoinsTheFile)
{
    TempFolder data;
    SetDataFolder(data.Path());
    // Puts the data folder back even when an ASSERT leaves the test early, which TearDown does not
    // do. It is declared after the temporary folder and so runs before that folder is destroyed.
    struct ResetData
    {
        ~ResetData() { SetDataFolder(""); }
    } resetData;
    ServiceData catalogue;
    catalogue.descriptions = {{"first", "First", "got it", "not yet", false, 10},
                              {"second", "Second", "got it", "not yet", false, 0}};
    catalogue.leaderboards = {{"board", "The Board"}};
    ASSERT_TRUE(SaveServiceFile(data.Join(kCatalogueFileName), catalogue));
    const std::string file = m_Folder.Join(kServiceFileName);

    Start();
    ASSERT_EQ(SignIn(), nullptr);
    EXPECT_FALSE(std::ifstream(file).good()); // nothing reported yet, nothing written
    EXPECT_EQ(ReportProgress("first", 100), nullptr);
    EXPECT_EQ(ReportScore("board", 42), nullptr);
    EXPECT_EQ(ReportProgress("nowhere", 100)->code, kErrorUnknownIdentifier);
    ShutdownService();
    ServiceData stored;
    ASSERT_EQ(LoadServiceFile(file, stored), LoadResult::kLoaded);
    // Both descriptions are in the file although only one achievement was reported, so the
    // catalogue's entries are stored along with the player's progress.
    ASSERT_EQ(stored.descriptions.size(), 2u);
    ASSERT_EQ(stored.achievements.size(), 1u);
    EXPECT_EQ(stored.achievements[0].id, "first");
    EXPECT_EQ(stored.achievements[0].percent, 100.0);
    ASSERT_EQ(stored.scores.size(), 1u);
    EXPECT_EQ(stored.scores[0].category, "board");
    EXPECT_EQ(stored.scores[0].value, 42);

    // The file's own title stays; what the catalogue adds later joins it.
    stored.descriptions[0].title = "Renamed";
    // The file is changed while no service runs, and the next Start picks it up.
    ASSERT_TRUE(SaveServiceFile(file, stored));
    catalogue.descriptions.push_back({"third", "Third", "got it", "not yet", false, 0});
    ASSERT_TRUE(SaveServiceFile(data.Join(kCatalogueFileName), catalogue));
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    EXPECT_EQ(ReportProgress("third", 50), nullptr);
    ShutdownService();
    ASSERT_EQ(LoadServiceFile(file, stored), LoadResult::kLoaded);
    // Two entries from the file and the new one from the catalogue. An identifier found in both
    // must not appear twice.
    ASSERT_EQ(stored.descriptions.size(), 3u);
    EXPECT_EQ(stored.descriptions[0].title, "Renamed");
    EXPECT_EQ(stored.achievements.size(), 2u);

    // A damaged catalogue: one line, and only the file's own entries.
    {
        std::ofstream out(data.Join(kCatalogueFileName), std::ios::trunc);
        // The entry breaks off after its identifier, and no end line follows.
        out << "vexel-game-service 1\ndescription\tfourth\n";
    }
    LogCapture log;
    Start();
    ASSERT_EQ(SignIn(), nullptr);
    // "first" is still accepted, because the earlier run stored it in the service's own file.
    EXPECT_EQ(ReportProgress("first", 100), nullptr);
    EXPECT_EQ(CountOccurrences(log.Text(), "is not used"), 1u) << log.Text();
    ShutdownService();
    ASSERT_EQ(LoadServiceFile(file, stored), LoadResult::kLoaded);
    EXPECT_EQ(stored.descriptions.size(), 3u);
}

TEST(GameServiceModes, ModeTexts)
{
    struct Case
    {
        const char* text;
        bool known;
        ServiceMode mode;
    };
    // The texts must match exactly: "Missing" with a capital letter is refused, and so is an empty
    // text.
    for (const Case& c :
         {Case{"local", true, ServiceMode::kAvailable}, Case{"missing", true, ServiceMode::kMissing},
          Case{"signin-fails", true, ServiceMode::kSignInFails}, Case{"Missing", false, {}},
          Case{"", false, {}}})
    {
        ServiceMode mode = ServiceMode::kAvailable;
        EXPECT_EQ(ParseServiceMode(c.text, mode), c.known) << c.text;
        if (c.known)
        {
            EXPECT_EQ(mode, c.mode) << c.text;
        }
    }
    ServiceMode mode = ServiceMode::kMissing;
    // A null text is refused like an unknown one, so a caller may pass on a setting that is
    // absent.
    EXPECT_FALSE(ParseServiceMode(nullptr, mode));
}
} // namespace GameService::GameServiceTesting
