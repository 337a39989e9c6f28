// The platform layer's game service over the local service and the managed social platform: the result
// queue's pace and order, the main-thread rule, the progress filter and its cache, scores above 32 bits,
// leaderboard queries and their checked holders, and the description images counted per batch.
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/GameCenter.h"
#include "Classes/GameCenterRecords.h"
#include "ManagedAPI/Social/SocialPlatforms.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/GameService/GameServiceStore.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace GameCenterTesting
{
using VexelEngine::AchievementInfoArray;
using VexelEngine::AchievementInfoCallback;
using VexelEngine::AchievementStateArray;
using VexelEngine::AchievementStateCallback;
using VexelEngine::BoolCallback;
using VexelEngine::GameCenterPlatform;
using VexelEngine::GcAchievementDescriptionData;
using VexelEngine::GcLeaderboard;
using VexelEngine::GcScoreData;
using VexelEngine::GcUserProfileData;
using VexelEngine::ILeaderboard;
using VexelEngine::LeaderboardQuery;
using VexelEngine::ManagedArray;
using VexelEngine::Object;
using VexelEngine::ProfileArray;
using VexelEngine::ProfileCallback;
using VexelEngine::RegisterCoreClasses;
using VexelEngine::RegisterSocialClasses;
using VexelEngine::RegisterValueTypeClasses;
using VexelEngine::ScoreArray;
using VexelEngine::ScoreCallback;
using VexelEngine::ScoreRange;
using VexelEngine::SocialFacade;
using zeptoc::Ref;
using zeptoc::String;

namespace
{
// What the scripts' callbacks and the stand-in platform class heard, and on which threads.
struct Heard
{
    // Entry i here and entry i of the threads list belong to the same callback, because Hear
    // appends to both together.
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    Ref<AchievementStateArray> states;
    Ref<ScoreArray> scores;
};
// A global, since the registered callbacks are static functions with no test object to write to.
// Tests start a new count by assigning a fresh Heard.
Heard gHeard;

// Takes no lock: the tests expect callbacks on the main thread, and the one test that starts
// another thread joins it before reading what was heard.
void Hear(std::string call)
{
    gHeard.calls.push_back(std::move(call));
    gHeard.threads.push_back(std::this_thread::get_id());
}

struct Receiver : zeptoc::Object
{
    // The argument goes into the recorded word, so a test checks the number of calls, their order
    // and their answers with one comparison of string lists.
    static void OnBool(bool value) { Hear(value ? "true" : "false"); }
    static void OnStates(Ref<AchievementStateArray> states)
    {
        // Stored before the word is recorded, so whoever sees "states" in the list finds the array
        // already here.
        gHeard.states = std::move(states);
        Hear("states");
    }
    static void OnScores(Ref<ScoreArray> scores)
    {
        gHeard.scores = std::move(scores);
        Hear("scores");
    }
    // The length is part of the word: one loaded user reads as "profiles 1".
    static void OnProfiles(Ref<ProfileArray> profiles)
    {
        Hear("profiles " + std::to_string(profiles->GetLength()));
    }
    static void OnInfos(Ref<AchievementInfoArray> infos)
    {
        Hear("infos " + std::to_string(infos->GetLength()));
    }
};

// Stands in for the platform class where a test looks at the queue's own calls.
struct StandInPlatform : zeptoc::Object
{
    static void AuthenticateCallbackWrapper(int32_t value) { Hear("Authenticate " + std::to_string(value)); }
    static void TriggerUsersCallbackWrapper() { Hear("Trigger"); }
    static void ClearAchievementDescriptions(int32_t count) { Hear("Clear " + std::to_string(count)); }
    // The record itself is ignored; the index is enough to follow which slot of a batch was
    // filled.
    static void SetAchievementDescription(GcAchievementDescriptionData, int32_t index)
    {
        Hear("Set " + std::to_string(index));
    }
    static void SetAchievementDescriptionImage(Ref<Object>, int32_t index)
    {
        Hear("Image " + std::to_string(index));
    }
    static void TriggerAchievementDescriptionCallback() { Hear("Trigger"); }
    // Uses the same words as the description methods, so one loop can check both kinds of load in
    // ImagesAreCountedPerBatch.
    static void ClearUsers(int32_t count) { Hear("Clear " + std::to_string(count)); }
    static void SetUser(GcUserProfileData, int32_t index) { Hear("Set " + std::to_string(index)); }
    static void SetUserImage(Ref<Object>, int32_t index) { Hear("Image " + std::to_string(index)); }
};

Ref<String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

// The std::string copies the characters while the temporary that StringToUtf8 returns is still
// alive.
std::string Plain(const Ref<String>& text)
{
    return zeptoc::StringToUtf8(text.Get()).c_str();
}

// Compares the whole word, so "Image 1" would not count "Image 10".
size_t Count(const std::string& call)
{
    size_t n = 0;
    for (const std::string& heard : gHeard.calls)
        n += heard == call ? 1 : 0;
    return n;
}
} // namespace

// Gives each test a fresh scripting runtime, a service file in a temporary folder and an empty
// record of calls. The managed platform is in place at first; a test that wants the raw queue
// calls puts m_StandIn into m_Common instead.
class GameCenterTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        SetScriptExceptionsFatal(false);
        m_Managed = m_Folder.Join("Managed");
        // The folder stays empty: the assemblies the tests need are built in memory below, by
        // CreateImage and the class registrations.
        mkdir(m_Managed.c_str(), 0755);
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        zeptoc::Image* engine = zeptoc::CreateImage("VexelEngine.dll");
        RegisterValueTypeClasses(engine);
        RegisterCoreClasses(engine);
        RegisterSocialClasses(engine);
        zeptoc::Image* tests = zeptoc::CreateImage("GameCenterTests.dll");
        zeptoc::ClassBuilder<Receiver>(tests, "GameCenterTests", "Receiver")
            .Method<&Receiver::OnBool>("OnBool")
            .Method<&Receiver::OnStates>("OnStates")
            .Method<&Receiver::OnScores>("OnScores")
            .Method<&Receiver::OnInfos>("OnInfos")
            .Method<&Receiver::OnProfiles>("OnProfiles");
        // The queue finds its target by method name, as in
        // QueueGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 1), so these strings
        // must match the names the platform layer sends.
        zeptoc::ClassBuilder<StandInPlatform>(tests, "GameCenterTests", "StandInPlatform")
            .Method<&StandInPlatform::AuthenticateCallbackWrapper>("AuthenticateCallbackWrapper")
            .Method<&StandInPlatform::TriggerUsersCallbackWrapper>("TriggerUsersCallbackWrapper")
            .Method<&StandInPlatform::ClearAchievementDescriptions>("ClearAchievementDescriptions")
            .Method<&StandInPlatform::SetAchievementDescription>("SetAchievementDescription")
            .Method<&StandInPlatform::SetAchievementDescriptionImage>("SetAchievementDescriptionImage")
            .Method<&StandInPlatform::TriggerAchievementDescriptionCallback>(
                "TriggerAchievementDescriptionCallback")
            .Method<&StandInPlatform::ClearUsers>("ClearUsers")
            .Method<&StandInPlatform::SetUser>("SetUser")
            .Method<&StandInPlatform::SetUserImage>("SetUserImage");
        // Looked up after the registration above, which is what makes the class findable by name.
        m_StandIn = zeptoc::ClassFromName(tests, "GameCenterTests", "StandInPlatform");
        {
            // Holds the log while the class table is filled; the braces end the capture before the
            // rest of the set-up.
            LogCapture quiet;
            FillWellKnownManagedClasses(m_Common);
        }
        // The table is handed over by address, so a later write to m_Common.m_GameCenterPlatform
        // changes where callbacks go. For the same reason TearDown must withdraw it before the
        // fixture is destroyed.
        SetCommonScriptingClasses(&m_Common);
        RegisterGameCenterBindings();
        GameService::SetServiceFolder(m_Folder.Path());
        // Answers come without an added wait, though still through the queue, so tests have to run
        // frames to hear them.
        GameService::SetAnswerDelay(0);
        GameService::ServiceData data;
        // Two descriptions: the tests rely on this number for "infos 2", "Clear 2" and the images
        // 0 and 1.
        data.descriptions = {{"first", "First", "got it", "not yet", false, 10},
                             {"second", "Second", "found", "seek", false, 20}};
        data.leaderboards = {{"board", "The Board"}};
        // Two scores by other players. The range table counts on exactly these two, and a score
        // reported by a test becomes the third on the board.
        data.scores = {{"board", "G:7", 900, 1000}, {"board", "G:8", 100, 1000}};
        ASSERT_TRUE(GameService::SaveServiceFile(ServiceFile(), data));
        // Last step, so nothing heard during the set-up counts towards a test.
        gHeard = Heard();
    }
    void TearDown() override
    {
        // As the player ends: the runtime first (the requests' finalisers dispose of live holders).
        Scripting::StopRuntime();
        CleanupGameCenter();
        // The folder, delay and mode are process-wide settings and would otherwise carry over into
        // the tests that run next.
        GameService::SetServiceFolder("");
        GameService::SetAnswerDelay(1000000);
        GameService::SetServiceMode(GameService::ServiceMode::kAvailable);
        gHeard = Heard();
        // m_Common dies with the fixture, so the global pointer to it has to go first.
        SetCommonScriptingClasses(nullptr);
        TextureFixture::TearDown();
    }

    std::string ServiceFile() const { return m_Folder.Join(GameService::kServiceFileName); }
    // Each call makes a new delegate, but they lead to the same static method; answers are told
    // apart by their place in the list of calls.
    static Ref<BoolCallback> Bool() { return zeptoc::NewDelegate<BoolCallback, &Receiver::OnBool>(); }
    static Ref<GameCenterPlatform> Platform()
    {
        // The cast goes through the base object and is unchecked, so it relies on the active
        // platform being a GameCenterPlatform.
        return zeptoc::StaticRefCast<GameCenterPlatform>(
            Ref<zeptoc::Object>(SocialFacade::GetActivePlatform()));
    }
    // Frames until the scripts have heard that many calls (or five seconds went by); the frames run.
    int32_t FramesUntil(size_t calls)
    {
        int32_t frames = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The target is the total since gHeard was last reset, not a number of new calls, which is
        // why tests pass 1, 2, 3 and so on. If the total is already reached, no frame runs and the
        // result is 0.
        while (gHeard.calls.size() < calls && std::chrono::steady_clock::now() < end)
        {
            DeliverGameCenterCallbacks();
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Does not stop the caller on a timeout, so code that then indexes the list has to check
        // its size, as Report does.
        EXPECT_GE(gHeard.calls.size(), calls);
        return frames;
    }
    // Frames until the queue stays empty a while: the service has nothing more to say.
    void Settle()
    {
        // One empty frame may just mean that the next answer is not queued yet, so 50 in a row are
        // required and a non-empty queue starts the count again. The limit of 5000 frames ends the
        // loop if the queue keeps filling.
        for (int32_t quiet = 0, i = 0; quiet < 50 && i < 5000; ++i)
        {
            DeliverGameCenterCallbacks();
            quiet = GetGameCenterQueueLength() == 0 ? quiet + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void SignIn()
    {
        Platform()->Authenticate(SocialFacade::GetLocalUser(), Bool());
        FramesUntil(1);
        // A failure here leaves SignIn but not the test that called it.
        ASSERT_EQ(gHeard.calls, std::vector<std::string>{"true"});
        // Drops the sign-in's own answer, so tests count from zero afterwards.
        gHeard = Heard();
    }
    bool Report(const char* id, double percent)
    {
        const size_t before = gHeard.calls.size();
        Platform()->ReportProgress(Text(id), percent, Bool());
        FramesUntil(before + 1);
        // The size check guards the index when no answer came in time; that case also returns
        // false, after FramesUntil has recorded a failure.
        return gHeard.calls.size() > before && gHeard.calls[before] == "true";
    }
    // Gives an empty string if the file cannot be opened, so a search for stored text then finds
    // nothing.
    std::string StoredText() const
    {
        std::ifstream in(ServiceFile());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder m_Folder;
    std::string m_Managed;
    WellKnownManagedClasses m_Common;
    ScriptingClassPtr m_StandIn = nullptr;
};

TEST_F(GameCenterTest, QueuedResultsReachTheScriptsOneAFrameInOrderWithMainThreadCallsBetween)
{
    // Takes effect at once, because the scripting layer holds the address of m_Common.
    m_Common.m_GameCenterPlatform = m_StandIn;
    QueueGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 1);
    PostGameCenterMainThreadCall([] { Hear("call after the first"); });
    QueueGameCenterCallback("TriggerUsersCallbackWrapper");
    QueueGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 0);
    PostGameCenterMainThreadCall([] { Hear("call after the last"); });
    // A frame delivers one callback, then runs the main-thread calls queued behind it up to the
    // next callback. So the first frame hears two entries, the second stops after "Trigger"
    // because another callback follows, and the fourth finds nothing left.
    const std::vector<std::vector<std::string>> frames = {{"Authenticate 1", "call after the first"},
                                                          {"Trigger"},
                                                          {"Authenticate 0", "call after the last"},
                                                          {}};
    for (const std::vector<std::string>& expected : frames)
    {
        gHeard.calls.clear();
        DeliverGameCenterCallbacks();
        EXPECT_EQ(gHeard.calls, expected);
    }
    EXPECT_EQ(GetGameCenterQueueLength(), 0u);
}

TEST_F(GameCenterTest, ManagedCallsOffTheMainThreadAreRefused)
{
    m_Common.m_GameCenterPlatform = m_StandIn;
    LogCapture log;
    // Two entry points are tried, a direct invocation and a delivery of the queue. Each is refused
    // with one log line, hence the count of 2 below.
    std::thread other(
        []
        {
            InvokeGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 1);
            DeliverGameCenterCallbacks();
        });
    // The join comes before the checks, as the record of calls has no lock.
    other.join();
    EXPECT_TRUE(gHeard.calls.empty());
    EXPECT_EQ(CountOccurrences(log.Text(), "off the main thread"), 2u) << log.Text();
}

// Sign-in, progress, scores, loads of every kind and users: every callback a script hears comes on the
// main thread, on a later frame than its request, and nothing refuses a call off the main thread.
TEST_F(GameCenterTest, EveryManagedCallOfTheServicePathRunsOnTheMainThread)
{
    // Captures the log for the whole test, so a refusal at any step shows in the final count.
    LogCapture log;
    Platform()->Authenticate(SocialFacade::GetLocalUser(), Bool());
    EXPECT_TRUE(gHeard.calls.empty()) << "the answer came inside the call";
    // At least one frame must have run, which shows the answer went through the queue.
    EXPECT_GE(FramesUntil(1), 1);
    Platform()->ReportProgress(Text("first"), 100.0, Bool());
    FramesUntil(2);
    Platform()->ReportScore(int64_t(5000000123), Text("board"), Bool());
    FramesUntil(3);
    Platform()->LoadAchievements(zeptoc::NewDelegate<AchievementStateCallback, &Receiver::OnStates>());
    FramesUntil(4);
    Platform()->LoadAchievementDescriptions(
        zeptoc::NewDelegate<AchievementInfoCallback, &Receiver::OnInfos>());
    // The total rises by two, from 4 to 6, because the descriptions callback is heard twice for
    // one load.
    FramesUntil(6);
    Platform()->LoadScoresById(Text("board"), zeptoc::NewDelegate<ScoreCallback, &Receiver::OnScores>());
    FramesUntil(7);
    Ref<LeaderboardQuery> query = Platform()->NewLeaderboard();
    query->set_id(Text("board"));
    Platform()->LoadScoresByQuery(zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(query)), Bool());
    FramesUntil(8);
    Ref<ManagedArray<Ref<String>>> ids = zeptoc::StaticRefCast<ManagedArray<Ref<String>>>(
        zeptoc::NewArray(zeptoc::ClassOf<String>::s_Class, 1));
    zeptoc::SetArrayReference(ids.Get(), 0, Text("G:7").Get());
    Platform()->LoadUsers(ids, zeptoc::NewDelegate<ProfileCallback, &Receiver::OnProfiles>());
    // Waits for quiet instead of a ninth call, so that a surplus callback would also land in the
    // list and break the exact comparison.
    Settle();

    EXPECT_EQ(gHeard.calls, (std::vector<std::string>{"true", "true", "true", "states", "infos 2", "infos 2",
                                                      "scores", "true", "profiles 1"}));
    for (std::thread::id thread : gHeard.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_TRUE(CurrentThreadIsMainThread());
    EXPECT_EQ(CountOccurrences(log.Text(), "off the main thread"), 0u) << log.Text();
    ASSERT_TRUE(query->m_Scores);
    // The two scores from the service file and the one reported above.
    EXPECT_EQ(query->m_Scores->GetLength(), 3u);
    // The test set just the id on the query; the title was filled in by the load.
    EXPECT_EQ(Plain(query->m_Title), "The Board");
}

TEST_F(GameCenterTest, ProgressFilterAndItsCache)
{
    SignIn();
    Platform()->LoadAchievements(zeptoc::NewDelegate<AchievementStateCallback, &Receiver::OnStates>());
    FramesUntil(1);
    struct Step
    {
        const char* id;
        double percent;
        bool sent;
    };
    // The order matters, since each step is judged against the highest value sent so far. After
    // 50, a repeat and 40 are held back while 60 passes; after 100 nothing more goes out, not even
    // 120.
    const Step steps[] = {
        {"first", 50.0, true},  {"first", 50.0, false},  {"first", 40.0, false},  {"first", 60.0, true},
        {"first", 100.0, true}, {"first", 100.0, false}, {"first", 120.0, false},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Report(step.id, step.percent), step.sent) << step.id << " " << step.percent;
    EXPECT_NE(StoredText().find("achievement\tfirst\t100"), std::string::npos) << StoredText();
}

TEST_F(GameCenterTest, PercentagesThatAreNoNumberAreRefusedAndNotStored)
{
    SignIn();
    // A NaN fails every ordered comparison, so a check written as "below 0 or above 100" would let
    // it through; the infinities cover both ends.
    for (double percent : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()})
    {
        // A new capture for each value, so the expected count is 1 each time.
        LogCapture log;
        EXPECT_FALSE(Report("second", percent)) << percent;
        EXPECT_EQ(CountOccurrences(log.Text(), "not a finite percentage"), 1u) << log.Text();
    }
    // Lets a late write reach the file before the file is searched.
    Settle();
    EXPECT_EQ(StoredText().find("achievement\tsecond"), std::string::npos) << StoredText();
}

TEST_F(GameCenterTest, ScoreRecordsSplitAboveThirtyTwoBitsAndConvertBack)
{
    // 5000000123 is 1 * 2^32 + 705032827, so high is 1 and low 705032827. 0xFFFFFFFF gives low -1
    // and high 0, and comes back as -1 if the low half is joined with its sign. -7 gives low -7
    // and high -1.
    for (int64_t value : {int64_t(0), int64_t(5000000123), int64_t(0xFFFFFFFF), int64_t(-7),
                          std::numeric_limits<int64_t>::max()})
    {
        GameService::Score score(std::string("board"));
        score.value = value;
        GcScoreData record{};
        FillScoreData(score, record);
        // Goes through unsigned types to keep the low 32 bits, then reads the same bits as signed,
        // as the record stores them.
        EXPECT_EQ(record.valueLow, (int32_t)(uint32_t)(uint64_t)value);
        EXPECT_EQ(record.valueHigh, (int32_t)(value >> 32));
        EXPECT_EQ(record.Value(), value);
    }
    SignIn();
    Platform()->ReportScore(int64_t(5000000123), Text("board"), Bool());
    FramesUntil(1);
    Platform()->LoadScoresById(Text("board"), zeptoc::NewDelegate<ScoreCallback, &Receiver::OnScores>());
    FramesUntil(2);
    ASSERT_TRUE(gHeard.scores);
    // One score although the board now holds three: the load by id brings back the score just
    // reported.
    ASSERT_EQ(gHeard.scores->GetLength(), 1u);
    EXPECT_EQ(gHeard.scores->At(0)->get_value(), int64_t(5000000123));
}

TEST_F(GameCenterTest, LeaderboardQueriesOutsideTheirBoundsFailTheLoad)
{
    SignIn();
    struct Query
    {
        int32_t from, count, playerScope, timeScope;
        bool loads;
        uint32_t scores;
    };
    // The board has two scores, so starting at 1 gives 2, at 2 gives 1, and at 50 an empty but
    // successful load. A start or count below 1, or a scope outside its range, fails. In the last
    // row start plus count exceeds 32 bits, yet it must load as an empty range.
    const Query queries[] = {
        {1, 10, 0, 2, true, 2},  {2, 10, 0, 2, true, 1},   {50, 10, 0, 2, true, 0},
        {0, 10, 0, 2, false, 0}, {-5, 10, 0, 2, false, 0}, {1, 0, 0, 2, false, 0},
        {1, -1, 0, 2, false, 0}, {1, 10, 2, 2, false, 0},  {1, 10, -1, 2, false, 0},
        {1, 10, 0, 3, false, 0}, {1, 10, 0, -1, false, 0}, {2147483647, 100, 0, 2, true, 0},
    };
    for (const Query& q : queries)
    {
        // Reset per query, so waiting for one call means this query's answer.
        gHeard = Heard();
        LogCapture log;
        Ref<LeaderboardQuery> query = Platform()->NewLeaderboard();
        query->set_id(Text("board"));
        ScoreRange range;
        range.Construct(q.from, q.count);
        query->set_range(range);
        query->set_playerScope(q.playerScope);
        query->set_timeScope(q.timeScope);
        Platform()->LoadScoresByQuery(zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(query)),
                                      Bool());
        FramesUntil(1);
        const std::string label = std::to_string(q.from) + " " + std::to_string(q.count) + " " +
                                  std::to_string(q.playerScope) + " " + std::to_string(q.timeScope);
        EXPECT_EQ(gHeard.calls, std::vector<std::string>{q.loads ? "true" : "false"}) << label;
        EXPECT_EQ(CountOccurrences(log.Text(), "out of bounds"), q.loads ? 0u : 1u) << label << log.Text();
        // A refused query has no scores to look at; its answer and its log line are the whole
        // check.
        if (q.loads)
        {
            Settle();
            ASSERT_TRUE(query->m_Scores) << label;
            EXPECT_EQ(query->m_Scores->GetLength(), q.scores) << label;
        }
    }
}

TEST_F(GameCenterTest, TwoLoadsOnOneRequestKeepOneHolderAndDisposalFreesIt)
{
    SignIn();
    // Later counts are compared with this one, so the test does not depend on the number being
    // zero here.
    const int32_t before = GetNativeLeaderboardCount();
    Ref<LeaderboardQuery> query = Platform()->NewLeaderboard();
    query->set_id(Text("board"));
    Ref<GcLeaderboard> request = GcLeaderboard::New(query);
    request->Internal_LoadScores(Text("board"), 1, 10, 0, 2);
    const intptr_t first = request->m_InternalLeaderboard;
    // Starts before any frame has run for the first load, so the request has to give up a holder
    // whose answer has not been delivered.
    request->Internal_LoadScores(Text("board"), 1, 1, 0, 2);
    const intptr_t second = request->m_InternalLeaderboard;
    EXPECT_NE(first, 0);
    EXPECT_NE(second, first);
    // Handles are looked up among the live holders, so the replaced one yields null instead of a
    // pointer to freed memory.
    EXPECT_EQ(FindNativeLeaderboard(first), nullptr);
    EXPECT_NE(FindNativeLeaderboard(second), nullptr);
    EXPECT_EQ(GetNativeLeaderboardCount(), before + 1);
    Settle();
    EXPECT_FALSE(request->Loading());
    ASSERT_TRUE(request->m_GenericLeaderboard->m_Scores);

    request->Dispose();
    EXPECT_EQ(request->m_InternalLeaderboard, 0);
    EXPECT_EQ(GetNativeLeaderboardCount(), before);
    // A second disposal finds the handle at 0 and must not lower the count again.
    request->Dispose();
    EXPECT_EQ(GetNativeLeaderboardCount(), before);
    // A stale handle written back is refused, not followed.
    request->m_InternalLeaderboard = second;
    EXPECT_EQ(FindNativeLeaderboard(second), nullptr);
    EXPECT_FALSE(request->Loading());
    request->Dispose();
    EXPECT_EQ(GetNativeLeaderboardCount(), before);
    EXPECT_EQ(FindNativeLeaderboard(0), nullptr);
    // A number that was not handed out as a handle in this test is refused just like 0.
    EXPECT_EQ(FindNativeLeaderboard(12345), nullptr);
}

// Two loads at once, of descriptions or of users: each gets its closing trigger after its own two
// images; a count shared by the batches would fire one batch's early and the other's never.
TEST_F(GameCenterTest, ImagesAreCountedPerBatch)
{
    // Signs in while the managed platform is still in place, because the sign-in answer reaches
    // Receiver through it; the swap has to come after.
    SignIn();
    m_Common.m_GameCenterPlatform = m_StandIn;
    const std::vector<std::pair<const char*, std::function<void()>>> loads = {
        {"descriptions", [] { GameCenterLoadAchievementDescriptions(); }},
        {"users", []
         {
             Ref<ManagedArray<Ref<String>>> ids = zeptoc::StaticRefCast<ManagedArray<Ref<String>>>(
                 zeptoc::NewArray(zeptoc::ClassOf<String>::s_Class, 2));
             zeptoc::SetArrayReference(ids.Get(), 0, Text("G:7").Get());
             // The second id is the local player, so the batch has two users and thus two images,
             // like the descriptions.
             zeptoc::SetArrayReference(ids.Get(), 1, Text(GameService::kLocalPlayerID).Get());
             GameCenterLoadUsers(reinterpret_cast<ScriptingArrayPtr>(ids.Get()));
         }}};
    for (const auto& [name, load] : loads)
    {
        gHeard = Heard();
        // Both loads start before a frame is delivered, so their images can arrive interleaved.
        load();
        load();
        Settle();
        EXPECT_EQ(Count("Clear 2"), 2u) << name;
        EXPECT_EQ(Count("Image 0"), 2u) << name;
        EXPECT_EQ(Count("Image 1"), 2u) << name;
        // A closing trigger (one after an image) comes once its batch's two images are in: the k-th has
        // heard each index at least k times.
        size_t closing = 0, first = 0, second = 0;
        // For Image 0, Image 1, Trigger, Image 0, Image 1, Trigger, the counts are 1 and 1 at the
        // first closing and 2 and 2 at the second. A trigger after Image 0, Image 0 would find no
        // Image 1 and fail.
        for (size_t i = 0; i < gHeard.calls.size(); ++i)
        {
            first += gHeard.calls[i] == "Image 0" ? 1 : 0;
            second += gHeard.calls[i] == "Image 1" ? 1 : 0;
            // A trigger that follows something other than an image announces the list of
            // descriptions and is not a closing one.
            if (gHeard.calls[i] == "Trigger" && i > 0 && gHeard.calls[i - 1].rfind("Image", 0) == 0)
            {
                ++closing;
                EXPECT_GE(first, closing) << name;
                EXPECT_GE(second, closing) << name;
            }
        }
        EXPECT_EQ(closing, 2u) << name;
    }
    // The record was reset for each load, so it now holds the users' calls alone: their two
    // triggers are the two closing ones counted above.
    EXPECT_EQ(Count("Trigger"), 2u) << "users have no list trigger";
}

TEST_F(GameCenterTest, ASecondSignInAnswersInsideTheCall)
{
    SignIn();
    Platform()->Authenticate(SocialFacade::GetLocalUser(), Bool());
    // No frame is run before this check, so the answer must have come during Authenticate itself,
    // unlike the first sign-in.
    EXPECT_EQ(gHeard.calls, std::vector<std::string>{"true"});
}

// The desktop has no views: a request logs one line and the view closes at once, its wrapper gone.
TEST_F(GameCenterTest, ViewsCloseAtOnce)
{
    SignIn();
    // Each entry pairs a way to open a view with the question whether it is open; the two
    // leaderboard requests share one question.
    const std::vector<std::pair<std::function<void()>, std::function<bool()>>> views = {
        {[] { GameCenterShowAchievementsUI(); }, [] { return GameCenterAchievementsViewIsOpen(); }},
        {[] { GameCenterShowLeaderboardUI(); }, [] { return GameCenterLeaderboardViewIsOpen(); }},
        {[] { GameCenterShowSpecificLeaderboardUI("board", 1); },
         [] { return GameCenterLeaderboardViewIsOpen(); }},
    };
    for (const auto& [show, isOpen] : views)
    {
        LogCapture log;
        show();
        EXPECT_EQ(CountOccurrences(log.Text(), "is not available on the desktop"), 1u) << log.Text();
        // Asked directly after the request, with no frame delivered between.
        EXPECT_FALSE(isOpen());
    }
}
} // namespace GameCenterTesting
