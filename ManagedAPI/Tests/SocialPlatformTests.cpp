// The social platform and its data objects, against stand-in natives of the platform layer: the sign-in
// check, the callback slots, the record conversions, the profile and description arrays, the
// leaderboard requests, and the data objects' defaults and text forms.
#include <cstdint>
#include <string>
#include <vector>

#include "ManagedAPI/Social/SocialPlatforms.h"
#include "ManagedAPI/Tests/ValueTypeFixture.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace SocialPlatformTesting
{
using VexelEngine::AchievementInfoArray;
using VexelEngine::AchievementInfoCallback;
using VexelEngine::AchievementState;
using VexelEngine::AchievementStateArray;
using VexelEngine::AchievementStateCallback;
using VexelEngine::BoolCallback;
using VexelEngine::GameCenterPlatform;
using VexelEngine::GcAchievementData;
using VexelEngine::GcAchievementDescriptionData;
using VexelEngine::GcLeaderboard;
using VexelEngine::GcScoreData;
using VexelEngine::GcUserProfileData;
using VexelEngine::ILeaderboard;
using VexelEngine::LeaderboardQuery;
using VexelEngine::LocalPlayer;
using VexelEngine::ManagedArray;
using VexelEngine::Object;
using VexelEngine::PlayerProfile;
using VexelEngine::ProfileArray;
using VexelEngine::ProfileCallback;
using VexelEngine::RegisterCoreClasses;
using VexelEngine::RegisterSocialClasses;
using VexelEngine::ScoreArray;
using VexelEngine::ScoreCallback;
using VexelEngine::ScoreEntry;
using VexelEngine::ScoreRange;
using VexelEngine::SocialFacade;
namespace SocialPlatforms = VexelEngine::SocialPlatforms;
using zeptoc::Ref;
using zeptoc::String;

namespace
{
// What the stand-in natives answer and saw.
struct FakeService
{
    // Read by Internal_Authenticated at each call. Flipping it does not by itself change the local
    // player: that waits for the next GetLocalUser or for an authentication answer.
    bool authenticated = false;
    // Name and ID differ from the platform's defaults, so a test can tell a refreshed player from
    // a fresh one.
    std::string userName = "Service Name";
    std::string userID = "G:42";
    std::vector<std::string> calls;
    // The request objects, in the order their loads came; the one whose Loading answers true; those
    // asked.
    std::vector<zeptoc::Object*> requests;
    // While this is null, Loading answers false for every request object.
    zeptoc::Object* loadingRequest = nullptr;
    // Holds one entry per question, repeats included, so a test can see which request was asked
    // and how often. The raw pointers serve for identity only and keep nothing alive.
    std::vector<zeptoc::Object*> loadingAsked;
    int32_t disposals = 0;
};
// Global because the natives below are captureless lambdas turned into plain function pointers,
// which have nowhere else to find their state. SetUp replaces it for each test.
FakeService gService;

void Record(std::string call)
{
    gService.calls.push_back(std::move(call));
}

// The cast is unchecked, so the argument has to be a managed string. The returned std::string
// copies the characters before the temporary UTF-8 buffer ends with the statement.
std::string NativeText(const zeptoc::Object* text)
{
    return zeptoc::StringToUtf8(static_cast<const String*>(text)).c_str();
}

void RegisterFakeNatives()
{
// Macros rather than constants, because adjacent string literals are joined at compile time. Both
// are undefined again at the end of the function.
#define GAME_CENTER "VexelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::"
#define GC_LEADERBOARD "VexelEngine.SocialPlatforms.GameCenter.GcLeaderboard::"
    RegisterInternalCall(
        GAME_CENTER "Internal_Authenticate", +[] { Record("Authenticate"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_Authenticated", +[] { return gService.authenticated; });
    // The native answers with a raw pointer, while the Ref that holds the new string ends with the
    // return statement. KeepTransient has to carry the string over to the caller.
    RegisterInternalCall(
        GAME_CENTER "Internal_UserName",
        +[]() -> zeptoc::Object*
        { return zeptoc::KeepTransient(zeptoc::NewStringFromUtf8(gService.userName.c_str())); });
    RegisterInternalCall(
        GAME_CENTER "Internal_UserID",
        +[]() -> zeptoc::Object*
        { return zeptoc::KeepTransient(zeptoc::NewStringFromUtf8(gService.userID.c_str())); });
    RegisterInternalCall(
        GAME_CENTER "Internal_Underage", +[] { return false; });
    RegisterInternalCall(
        GAME_CENTER "Internal_UserImage", +[]() -> zeptoc::Object* { return nullptr; });
    RegisterInternalCall(
        GAME_CENTER "Internal_LoadFriends", +[] { Record("LoadFriends"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_LoadAchievementDescriptions", +[] { Record("LoadDescriptions"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_LoadAchievements", +[] { Record("LoadAchievements"); });
    // The percentage is cut to an integer to keep the text short: 100.0 is recorded as "100" where
    // to_string on the double would give "100.000000". A fraction is lost, so 12.5 would read
    // "12".
    RegisterInternalCall(
        GAME_CENTER "Internal_ReportProgress",
        +[](zeptoc::Object* id, double percent)
        { Record("ReportProgress " + NativeText(id) + " " + std::to_string((int)percent)); });
    // The score stays 64 bits wide all the way, so a value beyond 32 bits shows up unshortened in
    // the record.
    RegisterInternalCall(
        GAME_CENTER "Internal_ReportScore",
        +[](int64_t score, zeptoc::Object* board)
        { Record("ReportScore " + std::to_string(score) + " " + NativeText(board)); });
    RegisterInternalCall(
        GAME_CENTER "Internal_LoadScores",
        +[](zeptoc::Object* board) { Record("LoadScores " + NativeText(board)); });
    RegisterInternalCall(
        GAME_CENTER "Internal_ShowAchievementsUI", +[] { Record("ShowAchievementsUI"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_ShowLeaderboardUI", +[] { Record("ShowLeaderboardUI"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_LoadUsers", +[](zeptoc::Object*) { Record("LoadUsers"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_ResetAllAchievements", +[] { Record("ResetAll"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_ShowDefaultAchievementBanner",
        +[](bool show) { Record(show ? "Banner on" : "Banner off"); });
    RegisterInternalCall(
        GAME_CENTER "Internal_ShowSpecificLeaderboardUI",
        +[](zeptoc::Object* board, int32_t scope)
        { Record("ShowLeaderboardUI " + NativeText(board) + " " + std::to_string(scope)); });
    RegisterInternalCall(
        GC_LEADERBOARD "Internal_LoadScores",
        +[](zeptoc::Object* self, zeptoc::Object* board, int32_t from, int32_t count, int32_t player,
            int32_t time)
        {
            // Kept in order of arrival, so requests[n] is the object behind the n-th plain board
            // load. Loads with a user list are not added here.
            gService.requests.push_back(self);
            Record("Board.LoadScores " + NativeText(board) + " " + std::to_string(from) + " " +
                   std::to_string(count) + " " + std::to_string(player) + " " + std::to_string(time));
        });
    // The variant for a query that names players. It receives neither range nor player scope, and
    // only the length of the ID list is recorded.
    RegisterInternalCall(
        GC_LEADERBOARD "Internal_LoadScoresWithUsers",
        +[](zeptoc::Object*, zeptoc::Object* board, int32_t time, zeptoc::Object* ids)
        {
            Record("Board.LoadScoresWithUsers " + NativeText(board) + " " + std::to_string(time) + " " +
                   std::to_string(static_cast<zeptoc::Array*>(ids)->GetLength()));
        });
    // Notes the question before answering it, then compares by identity: at most one request at a
    // time can be reported as loading.
    RegisterInternalCall(
        GC_LEADERBOARD "Loading",
        +[](zeptoc::Object* self)
        {
            gService.loadingAsked.push_back(self);
            return self == gService.loadingRequest;
        });
    // Counts calls without noting which object made them; tests compare totals.
    RegisterInternalCall(
        GC_LEADERBOARD "Dispose", +[](zeptoc::Object*) { ++gService.disposals; });
#undef GAME_CENTER
#undef GC_LEADERBOARD
}

// The script side: what the callbacks received.
struct Received
{
    // Shared by OnBool and OnInfos, so the relative order of their answers is visible. The other
    // receivers leave no text.
    std::vector<std::string> answers;
    // In this and the following fields null means that the callback has not run, while an empty
    // array means that it ran without results. The references also keep the arrays alive after the
    // callback returns.
    Ref<ProfileArray> profiles;
    Ref<AchievementInfoArray> infos;
    Ref<AchievementStateArray> states;
    Ref<ScoreArray> scores;
};
// Global because the receiving methods are static. It holds managed references, so TearDown has to
// empty it.
Received gReceived;

// Registered in SetUp as a managed class so that delegates can be made from its methods. They are
// static, so the delegates need no target object.
struct Receiver : zeptoc::Object
{
    static void OnBool(bool value) { gReceived.answers.push_back(value ? "true" : "false"); }
    static void OnProfiles(Ref<ProfileArray> profiles) { gReceived.profiles = std::move(profiles); }
    static void OnInfos(Ref<AchievementInfoArray> infos)
    {
        gReceived.infos = std::move(infos);
        // Descriptions are delivered more than once with the same array, so the array alone could
        // not show a second call; the text does.
        gReceived.answers.push_back("infos");
    }
    static void OnStates(Ref<AchievementStateArray> states) { gReceived.states = std::move(states); }
    static void OnScores(Ref<ScoreArray> scores) { gReceived.scores = std::move(scores); }
};

// A leaderboard of another implementation.
struct ForeignLeaderboard : zeptoc::Object
{
};

Ref<String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

std::string Plain(const Ref<String>& text)
{
    return zeptoc::StringToUtf8(text.Get()).c_str();
}

// Goes through the base type, so what is tested is the ToString chosen by the object's own class.
std::string TextOf(zeptoc::Object* object)
{
    return Plain(object->ToString());
}
} // namespace

class SocialPlatformTests : public ValueTypeFixture
{
protected:
    void SetUp() override
    {
        // Comes first because the registrations below use m_Engine.
        ValueTypeFixture::SetUp();
        RegisterCoreClasses(m_Engine);
        RegisterSocialClasses(m_Engine);
        zeptoc::Image* tests = zeptoc::CreateImage("SocialTests.dll");
        zeptoc::ClassBuilder<Receiver>(tests, "SocialTests", "Receiver")
            .Method<&Receiver::OnBool>("OnBool")
            .Method<&Receiver::OnProfiles>("OnProfiles")
            .Method<&Receiver::OnInfos>("OnInfos")
            .Method<&Receiver::OnStates>("OnStates")
            .Method<&Receiver::OnScores>("OnScores");
        // Declares the interface so that an instance is a genuine ILeaderboard and yet no
        // LeaderboardQuery. ILeaderboard's class record is read here, so the social classes have
        // to be registered before this line.
        zeptoc::ClassBuilder<ForeignLeaderboard>(tests, "SocialTests", "ForeignLeaderboard")
            .Interface(zeptoc::ClassOf<ILeaderboard>::s_Class);
        RegisterFakeNatives();
        // Replaces everything the previous test left behind, including its counts and recorded
        // calls.
        gService = FakeService();
        gReceived = Received();
    }
    void TearDown() override
    {
        // The global outlives the test, so its managed references are dropped before the base
        // class tears down.
        gReceived = Received();
        ValueTypeFixture::TearDown();
    }
    static Ref<BoolCallback> BoolReceiver() { return zeptoc::NewDelegate<BoolCallback, &Receiver::OnBool>(); }
    static Ref<GameCenterPlatform> Platform()
    {
        // An unchecked cast, by way of Object. It relies on the active platform being the
        // GameCenterPlatform.
        return zeptoc::StaticRefCast<GameCenterPlatform>(
            Ref<zeptoc::Object>(SocialFacade::GetActivePlatform()));
    }
    void SignIn()
    {
        gService.authenticated = true;
        // Setting the flag is not enough: the request checks look at the local player, and this
        // call is what copies the service's state into it. Without it the requests would be
        // refused.
        SocialFacade::GetLocalUser();
    }
};

TEST_F(SocialPlatformTests, LocalUserIsRefreshedOnceTheServiceReportsASignIn)
{
    Ref<LocalPlayer> before = SocialFacade::GetLocalUser();
    EXPECT_FALSE(before->get_authenticated());
    EXPECT_EQ(Plain(before->get_id()), SocialPlatforms::kDefaultUserID);
    EXPECT_EQ(Plain(before->get_userName()), SocialPlatforms::kDefaultUserName);
    gService.authenticated = true;
    Ref<LocalPlayer> after = SocialFacade::GetLocalUser();
    // The player is updated in place, so code that kept the earlier reference sees the sign-in
    // too.
    EXPECT_EQ(after.Get(), before.Get());
    EXPECT_TRUE(after->get_authenticated());
    EXPECT_EQ(Plain(after->get_id()), "G:42");
    EXPECT_EQ(Plain(after->get_userName()), "Service Name");
}

TEST_F(SocialPlatformTests, RequestsWhileNotSignedInAnswerAtOnceWithoutAnInternalCall)
{
    // Has to exist before the first refused request, since the number of messages is checked
    // below.
    LogCapture log;
    Ref<GameCenterPlatform> platform = Platform();
    SocialFacade::ReportProgress(Text("first"), 100.0, BoolReceiver());
    SocialFacade::ReportScore(5, Text("board"), BoolReceiver());
    platform->LoadScoresByQuery(
        zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(LeaderboardQuery::New())), BoolReceiver());
    platform->LoadAchievements(zeptoc::NewDelegate<AchievementStateCallback, &Receiver::OnStates>());
    platform->LoadScoresById(Text("board"), zeptoc::NewDelegate<ScoreCallback, &Receiver::OnScores>());
    platform->LoadUsers(nullptr, zeptoc::NewDelegate<ProfileCallback, &Receiver::OnProfiles>());
    platform->LoadAchievementDescriptions(zeptoc::NewDelegate<AchievementInfoCallback, &Receiver::OnInfos>());
    // The three false answers come from the progress report, the score report and the query load,
    // and "infos" from the descriptions. The other callbacks are checked through their arrays.
    EXPECT_EQ(gReceived.answers, (std::vector<std::string>{"false", "false", "false", "infos"}));
    // Refused loads deliver empty arrays rather than null. ASSERT stops the test here, because the
    // next statement dereferences all four.
    ASSERT_TRUE(gReceived.states && gReceived.scores && gReceived.profiles && gReceived.infos);
    EXPECT_EQ(gReceived.states->GetLength() + gReceived.scores->GetLength() +
                  gReceived.profiles->GetLength() + gReceived.infos->GetLength(),
              0u);
    // The sign-in check answers before the query matters, so even a null query gives false.
    EXPECT_FALSE(platform->IsLeaderboardLoading(nullptr));
    EXPECT_TRUE(gService.calls.empty());
    // Seven refused requests and the loading question make eight. The count is taken before the
    // next refused call, which could add to it.
    EXPECT_EQ(CountOccurrences(log.Text(), "not signed in"), 8u) << log.Text();
    // A refused request calls its callback directly, so a null one raises.
    EXPECT_THROW(SocialFacade::ReportScore(5, Text("board"), nullptr), zeptoc::ManagedException);
}

TEST_F(SocialPlatformTests, GrantedRequestsKeepTheirCallbackUntilTheAnswer)
{
    SignIn();
    Ref<GameCenterPlatform> platform = Platform();
    // The null ID reaches the record as empty text, hence the two spaces in "ReportProgress  100".
    SocialFacade::ReportProgress(nullptr, 100.0, BoolReceiver());
    // 1 << 40 is 1099511627776. Cut to 32 bits it would be 0, so any narrowing on the way to the
    // native would show.
    SocialFacade::ReportScore(int64_t(1) << 40, Text("board"), BoolReceiver());
    SocialFacade::ShowAchievementsUI();
    SocialFacade::ShowLeaderboardUI();
    platform->ShowSpecificLeaderboardUI(Text("board"), 1);
    platform->ShowDefaultAchievementBanner(true);
    EXPECT_EQ(gService.calls,
              (std::vector<std::string>{"ReportProgress  100", "ReportScore 1099511627776 board",
                                        "ShowAchievementsUI", "ShowLeaderboardUI",
                                        "ShowLeaderboardUI board 1", "Banner on"}));
    // Reaching the native does not answer a request; the callbacks wait for the wrapper calls
    // below.
    EXPECT_TRUE(gReceived.answers.empty());
    // The second report of a kind replaced the first one's callback: one answer each.
    GameCenterPlatform::ProgressCallbackWrapper(1);
    // The service answers with an integer, which the script callback receives as a bool: 1 as
    // true, 0 as false.
    GameCenterPlatform::ScoreCallbackWrapper(0);
    EXPECT_EQ(gReceived.answers, (std::vector<std::string>{"true", "false"}));
    // A granted request with a null callback drops its answer.
    SocialFacade::ReportProgress(Text("x"), 1.0, nullptr);
    GameCenterPlatform::ProgressCallbackWrapper(1);
    // Still the two earlier answers: the null callback took the place of the one used before,
    // which is not called again.
    EXPECT_EQ(gReceived.answers.size(), 2u);
}

TEST_F(SocialPlatformTests, AuthenticationRefreshesTheLocalUserBeforeTheCallback)
{
    // Fetched once while signed out and then reused. Asking again after the flag changes would
    // refresh the player by itself and hide whether the wrapper did it.
    Ref<LocalPlayer> user = SocialFacade::GetLocalUser();
    // No callback kept yet: nothing happens.
    gService.authenticated = true;
    GameCenterPlatform::AuthenticateCallbackWrapper(1);
    // Without a kept callback the wrapper does not refresh the player either, although the service
    // already reports a sign-in.
    EXPECT_FALSE(user->get_authenticated());
    user->Authenticate(BoolReceiver());
    EXPECT_EQ(gService.calls, std::vector<std::string>{"Authenticate"});
    GameCenterPlatform::AuthenticateCallbackWrapper(1);
    EXPECT_TRUE(user->get_authenticated());
    EXPECT_EQ(Plain(user->get_id()), "G:42");
    gService.authenticated = false;
    // The callback survives its first answer, so the service can report a later change through it.
    // Here a sign-out reaches both the player and the script.
    GameCenterPlatform::AuthenticateCallbackWrapper(0);
    EXPECT_FALSE(user->get_authenticated());
    EXPECT_EQ(gReceived.answers, (std::vector<std::string>{"true", "false"}));
}

TEST_F(SocialPlatformTests, ScoreRecordsConvertBackToTheServicesValue)
{
    struct Case
    {
        int64_t value;
    };
    // The values aim at the joining of two signed 32-bit halves. In (3 << 32) + 0xFFFFFFFF the low
    // half is -1 as a signed number; adding it without treating it as unsigned would give
    // 12884901887 instead of 17179869183.
    for (const Case& c : {Case{0}, Case{5}, Case{0x80000001LL}, Case{(int64_t(3) << 32) + 0xFFFFFFFFLL},
                          Case{-1}, Case{INT64_MIN}, Case{INT64_MAX}})
    {
        GcScoreData record{};
        // Split through unsigned types, so the shift brings in zeros and each half keeps its exact
        // bits. For -1 both halves become -1.
        record.valueLow = (int32_t)(uint32_t)(uint64_t)c.value;
        record.valueHigh = (int32_t)(uint32_t)((uint64_t)c.value >> 32);
        // Seconds since the Unix epoch; 86400 is one day, and the expected tick count below adds
        // just that.
        record.date = 86400;
        record.rank = 4;
        record.category = Text("board");
        EXPECT_EQ(record.Value(), c.value);
        Ref<ScoreEntry> entry = record.ToScoreEntry();
        EXPECT_EQ(entry->get_value(), c.value);
        EXPECT_EQ(entry->m_Rank, 4);
        EXPECT_EQ(entry->m_Date.Ticks(),
                  zeptoc::DateTime::kUnixEpochTicks + 86400 * zeptoc::DateTime::kTicksPerSecond);
    }
    // The load has to be granted, because a refused one would answer at once with an empty array
    // and never wait for the records.
    SignIn();
    Platform()->LoadScoresById(Text("board"), zeptoc::NewDelegate<ScoreCallback, &Receiver::OnScores>());
    Ref<zeptoc::TypedArray<GcScoreData>> records = zeptoc::StaticRefCast<zeptoc::TypedArray<GcScoreData>>(
        zeptoc::NewArray(zeptoc::ClassOf<GcScoreData>::s_Class, 2));
    // Only the second record is filled. Its halves join to 4294967296 + 2147483648 = 6442450944,
    // again with the top bit of the low half set.
    records->Data()[1].valueLow = (int32_t)0x80000000u;
    records->Data()[1].valueHigh = 1;
    GameCenterPlatform::ScoreLoaderCallbackWrapper(records);
    ASSERT_EQ(gReceived.scores->GetLength(), 2u);
    EXPECT_EQ(gReceived.scores->Data()[1]->get_value(), (int64_t(1) << 32) + 0x80000000LL);
}

TEST_F(SocialPlatformTests, ProfileArraysKeepTheirEntriesOnlyForTheSameLength)
{
    LogCapture log;
    GcUserProfileData record{Text("Alias"), Text("G:9"), 1, nullptr};
    for (bool friends : {true, false})
    {
        // Friends and users follow the same rules through separate functions, so one body runs
        // twice with the pointers swapped. Both functions of a pair need the same signature for
        // this to compile.
        auto clear = friends ? &GameCenterPlatform::ClearFriends : &GameCenterPlatform::ClearUsers;
        auto set = friends ? &GameCenterPlatform::SetFriends : &GameCenterPlatform::SetUser;
        auto image = friends ? &GameCenterPlatform::SetFriendImage : &GameCenterPlatform::SetUserImage;
        clear(2);
        set(record, 1);
        // Clearing to the length already in place keeps the entry set at index 1, as the callbacks
        // below confirm; only a different length makes a new array.
        clear(2);
        // Limits the count below to the two bad indices: 2 is one past the end and -1 lies before
        // the start.
        log.Clear();
        set(record, 2);
        set(record, -1);
        EXPECT_EQ(CountOccurrences(log.Text(), "outside the loaded players"), 2u) << log.Text();
        log.Clear();
        // An image for a missing player is not an error either: it leaves two log lines and
        // changes no entry.
        image(nullptr, 5);
        EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
        EXPECT_TRUE(log.Contains("image came for no loaded player")) << log.Text();
        // Seen by the callbacks: the kept entry, then the new array's empty ones.
        if (friends)
        {
            Ref<LocalPlayer> user = SocialFacade::GetLocalUser();
            // The friends pass runs first, with nobody signed in. LoadFriends is still granted: a
            // refusal would have put a "false" in front of the two "true" answers expected below.
            Platform()->LoadFriends(user, BoolReceiver());
            GameCenterPlatform::TriggerFriendsCallbackWrapper(1);
            ASSERT_EQ(user->m_Friends->GetLength(), 2u);
            ASSERT_TRUE(user->m_Friends->Data()[1]);
            EXPECT_EQ(Plain(user->m_Friends->Data()[1]->get_userName()), "Alias");
            EXPECT_TRUE(user->m_Friends->Data()[1]->get_isFriend());
            // The record carries no state, so this value is supplied by the conversion.
            EXPECT_EQ(user->m_Friends->Data()[1]->get_state(), 3);
            EXPECT_FALSE(user->m_Friends->Data()[0]);
            // Three differs from two, so a new array replaces the old one and "Alias" is gone at
            // the next trigger.
            clear(3);
            GameCenterPlatform::TriggerFriendsCallbackWrapper(1);
            EXPECT_FALSE(user->m_Friends->Data()[1]);
            EXPECT_EQ(gReceived.answers, (std::vector<std::string>{"true", "true"}));
        }
        else
        {
            // Unlike LoadFriends, LoadUsers is refused without a sign-in; its callback would then
            // get an empty array at once and not be kept.
            SignIn();
            Platform()->LoadUsers(nullptr, zeptoc::NewDelegate<ProfileCallback, &Receiver::OnProfiles>());
            GameCenterPlatform::TriggerUsersCallbackWrapper();
            ASSERT_EQ(gReceived.profiles->GetLength(), 2u);
            EXPECT_TRUE(gReceived.profiles->Data()[1]);
            // One differs from two, so the kept entry disappears here as well.
            clear(1);
            GameCenterPlatform::TriggerUsersCallbackWrapper();
            ASSERT_EQ(gReceived.profiles->GetLength(), 1u);
            EXPECT_FALSE(gReceived.profiles->Data()[0]);
        }
    }
}

TEST_F(SocialPlatformTests, DescriptionLoadTriggersTwiceWithTheSameArray)
{
    SignIn();
    LogCapture log;
    // Hands over the callback first; the service then sizes the array, fills it by index and
    // triggers, in that order.
    Platform()->LoadAchievementDescriptions(
        zeptoc::NewDelegate<AchievementInfoCallback, &Receiver::OnInfos>());
    GameCenterPlatform::ClearAchievementDescriptions(2);
    GcAchievementDescriptionData record{
        Text("first"), Text("First"), nullptr, Text("done"), Text("not yet"), 1, 10};
    GameCenterPlatform::SetAchievementDescription(record, 0);
    record.identifier = Text("second");
    GameCenterPlatform::SetAchievementDescription(record, 1);
    // A description outside the array raises, while an image outside it, further down, is only
    // logged.
    EXPECT_THROW(GameCenterPlatform::SetAchievementDescription(record, 2), zeptoc::ManagedException);
    GameCenterPlatform::TriggerAchievementDescriptionCallback();
    // Keeps the array from the first delivery, so the second one can be compared with it by
    // identity.
    Ref<AchievementInfoArray> first = gReceived.infos;
    ASSERT_EQ(first->GetLength(), 2u);
    EXPECT_EQ(Plain(first->Data()[1]->get_id()), "second");
    EXPECT_TRUE(first->Data()[0]->get_hidden());
    EXPECT_EQ(first->Data()[0]->get_points(), 10);
    EXPECT_EQ(first->Data()[0]->m_Image.Get(), nullptr);

    // A bare engine object stands for the image, since only its identity is compared.
    Ref<VexelEngine::Object> picture = zeptoc::StaticRefCast<VexelEngine::Object>(
        zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::Object>::s_Class));
    GameCenterPlatform::SetAchievementDescriptionImage(picture, 1);
    // Index 2 is one past the end and -1 is before the start. Each leaves a message and no
    // exception.
    GameCenterPlatform::SetAchievementDescriptionImage(picture, 2);
    GameCenterPlatform::SetAchievementDescriptionImage(picture, -1);
    EXPECT_EQ(CountOccurrences(log.Text(), "outside the loaded descriptions"), 2u) << log.Text();
    GameCenterPlatform::TriggerAchievementDescriptionCallback();
    // The image was stored in the existing entry and the same array was sent again, so a script
    // that kept the first delivery finds its entry completed.
    EXPECT_EQ(gReceived.infos.Get(), first.Get());
    EXPECT_EQ(first->Data()[1]->m_Image.Get(), picture.Get());
    EXPECT_EQ(gReceived.answers, (std::vector<std::string>{"infos", "infos"}));

    // An empty list is said so before its callback.
    GameCenterPlatform::ClearAchievementDescriptions(0);
    // The callback is still kept after two deliveries and now receives an array of length zero.
    GameCenterPlatform::TriggerAchievementDescriptionCallback();
    EXPECT_TRUE(log.Contains("no achievement descriptions")) << log.Text();
    EXPECT_EQ(gReceived.infos->GetLength(), 0u);
}

TEST_F(SocialPlatformTests, AchievementRecordsConvertInOrder)
{
    SignIn();
    LogCapture log;
    Platform()->LoadAchievements(zeptoc::NewDelegate<AchievementStateCallback, &Receiver::OnStates>());
    Ref<zeptoc::TypedArray<GcAchievementData>> records =
        zeptoc::StaticRefCast<zeptoc::TypedArray<GcAchievementData>>(
            zeptoc::NewArray(zeptoc::ClassOf<GcAchievementData>::s_Class, 2));
    // The fields are ID, percentage, completed, hidden and date in seconds. The two records swap
    // their flags, so mixing up completed and hidden would show.
    records->Data()[0] = GcAchievementData{Text("a"), 100.0, 1, 0, 60};
    records->Data()[1] = GcAchievementData{Text("b"), 12.5, 0, 1, 0};
    GameCenterPlatform::AchievementCallbackWrapper(records);
    ASSERT_EQ(gReceived.states->GetLength(), 2u);
    Ref<AchievementState> a = gReceived.states->Data()[0];
    EXPECT_EQ(Plain(a->get_id()), "a");
    EXPECT_TRUE(a->get_completed());
    EXPECT_FALSE(a->get_hidden());
    // The record's 60 seconds are counted from the Unix epoch.
    EXPECT_EQ(a->get_lastReportedDate().Ticks(),
              zeptoc::DateTime::kUnixEpochTicks + 60 * zeptoc::DateTime::kTicksPerSecond);
    EXPECT_TRUE(gReceived.states->Data()[1]->get_hidden());
    EXPECT_EQ(gReceived.states->Data()[1]->get_percentCompleted(), 12.5);
    // Looked at before the empty answer below, which is the one that should log this message.
    EXPECT_FALSE(log.Contains("no achievements"));
    // An empty answer is logged and still delivered, through the callback kept from the same
    // LoadAchievements call.
    GameCenterPlatform::AchievementCallbackWrapper(
        zeptoc::StaticRefCast<zeptoc::TypedArray<GcAchievementData>>(
            zeptoc::NewArray(zeptoc::ClassOf<GcAchievementData>::s_Class, 0)));
    EXPECT_TRUE(log.Contains("no achievements")) << log.Text();
    EXPECT_EQ(gReceived.states->GetLength(), 0u);
}

TEST_F(SocialPlatformTests, LeaderboardRequestsPerQuery)
{
    SignIn();
    Ref<GameCenterPlatform> platform = Platform();
    Ref<LeaderboardQuery> query = platform->NewLeaderboard();
    query->set_id(Text("board"));
    // From 3 with a count of 7. Both numbers reach the native as they are, not turned into a first
    // and last rank.
    query->set_range(ScoreRange{3, 7});
    query->set_playerScope(1);
    query->set_timeScope(0);
    Ref<ILeaderboard> asInterface = zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(query));
    platform->LoadScoresByQuery(asInterface, BoolReceiver());
    // The same query again makes a second native load; nothing merges it with the one under way.
    platform->LoadScoresByQuery(asInterface, BoolReceiver());
    // A filter that is not empty switches the load to the variant with users. Its strings are left
    // unfilled because only the length, 2, is recorded.
    query->m_PlayerFilter = zeptoc::StaticRefCast<ManagedArray<Ref<String>>>(
        zeptoc::NewArray(zeptoc::GetCoreClasses().string, 2));
    platform->LoadScoresByQuery(asInterface, BoolReceiver());
    EXPECT_EQ(gService.calls,
              (std::vector<std::string>{"Board.LoadScores board 3 7 1 0", "Board.LoadScores board 3 7 1 0",
                                        "Board.LoadScoresWithUsers board 0 2"}));
    Ref<LeaderboardQuery> other = LeaderboardQuery::New();
    EXPECT_FALSE(
        platform->IsLeaderboardLoading(zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(other))));
    // No request was made for this query, so the answer is false without asking any native.
    EXPECT_TRUE(gService.loadingAsked.empty());

    // A foreign implementation raises an invalid cast that names both types.
    Ref<zeptoc::Object> foreign = zeptoc::NewObject(zeptoc::ClassOf<ForeignLeaderboard>::s_Class);
    try
    {
        // StaticRefCast does not check the type, so the foreign object gets as far as the
        // platform, and the exception has to come from there.
        platform->LoadScoresByQuery(zeptoc::StaticRefCast<ILeaderboard>(foreign), BoolReceiver());
        // Reached only if the call returns normally, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    }
    catch (zeptoc::ManagedException& managed)
    {
        EXPECT_TRUE(managed.Is(zeptoc::GetCoreClasses().invalidCastException));
        const std::string message = Plain(managed.Get()->GetMessage());
        EXPECT_NE(message.find("ForeignLeaderboard"), std::string::npos) << message;
        EXPECT_NE(message.find("LeaderboardQuery"), std::string::npos) << message;
    }
}

TEST_F(SocialPlatformTests, LoadingAnswersFromTheFirstRequestOfTheQuery)
{
    SignIn();
    // A new runtime's platform let go of the requests an earlier one kept.
    const int32_t disposals = gService.disposals;
    Ref<GameCenterPlatform> platform = Platform();
    Ref<ILeaderboard> query =
        zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(LeaderboardQuery::New()));
    Ref<ILeaderboard> other =
        zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(LeaderboardQuery::New()));
    platform->LoadScoresByQuery(query, BoolReceiver());
    platform->LoadScoresByQuery(query, BoolReceiver());
    platform->LoadScoresByQuery(other, BoolReceiver());
    // Each load makes its own request object: 0 and 1 belong to the first query, 2 to the other.
    ASSERT_EQ(gService.requests.size(), 3u);
    gService.loadingRequest = gService.requests[0];
    EXPECT_TRUE(platform->IsLeaderboardLoading(query));
    gService.loadingRequest = gService.requests[1];
    // The query's second request is the one loading now, yet the answer is false, because only the
    // first request found for a query is asked.
    EXPECT_FALSE(platform->IsLeaderboardLoading(query));
    EXPECT_FALSE(platform->IsLeaderboardLoading(other));
    // Two questions about the first query both went to request 0, and the one about the other
    // query went to request 2. Request 1 was never asked.
    EXPECT_EQ(gService.loadingAsked, (std::vector<zeptoc::Object*>{gService.requests[0], gService.requests[0],
                                                                   gService.requests[2]}));
    // The requests stay in the list: none was disposed.
    EXPECT_EQ(gService.disposals, disposals);
}

TEST_F(SocialPlatformTests, RequestObjectFillsItsQueryAndDisposesWhenReleased)
{
    Ref<LeaderboardQuery> query = LeaderboardQuery::New();
    {
        // Lives in an inner scope, so that closing the brace drops the last references and the
        // finalisers run before the checks that follow.
        Ref<GcLeaderboard> request = GcLeaderboard::New(query);
        Ref<zeptoc::TypedArray<GcScoreData>> records = zeptoc::StaticRefCast<zeptoc::TypedArray<GcScoreData>>(
            zeptoc::NewArray(zeptoc::ClassOf<GcScoreData>::s_Class, 3));
        // Marks the last of three records, so the check on entry 2 proves that order and length
        // are kept.
        records->Data()[2].rank = 3;
        request->SetScores(records);
        GcScoreData local{};
        local.rank = 2;
        local.valueLow = 77;
        request->SetLocalScore(local);
        // Larger than 2147483647, the int32 maximum; stored as a signed number it would read
        // -294967296.
        request->SetMaxRange(4000000000u);
        request->SetTitle(Text("Best"));
        // Handing over results does not release the native side; that waits for the request object
        // itself to go.
        EXPECT_EQ(gService.disposals, 0);
        // Without a query nothing is stored and nothing fails.
        Ref<GcLeaderboard> empty = GcLeaderboard::New(nullptr);
        empty->SetScores(records);
        empty->SetLocalScore(local);
        empty->SetMaxRange(1);
        empty->SetTitle(Text("x"));
    }
    // Both requests were finalised: each disposed its native leaderboard.
    EXPECT_EQ(gService.disposals, 2);
    // The query outlives its request and keeps the results written into it.
    ASSERT_EQ(query->m_Scores->GetLength(), 3u);
    EXPECT_EQ(query->m_Scores->Data()[2]->m_Rank, 3);
    EXPECT_EQ(query->m_LocalPlayerScore->get_value(), 77);
    EXPECT_EQ(query->m_MaxRange, 4000000000u);
    EXPECT_EQ(Plain(query->m_Title), "Best");
}

TEST_F(SocialPlatformTests, DataObjectDefaults)
{
    Ref<LeaderboardQuery> query = LeaderboardQuery::New();
    EXPECT_EQ(query->get_range().from, 1);
    EXPECT_EQ(query->get_range().count, 10);
    EXPECT_EQ(query->get_playerScope(), 0);
    EXPECT_EQ(query->get_timeScope(), 2);
    EXPECT_FALSE(query->m_Loading);
    EXPECT_EQ(query->m_Scores->GetLength(), 0u);
    EXPECT_EQ(query->get_playerFilter()->GetLength(), 0u);
    // A rank of -1 marks a score that has not been ranked.
    EXPECT_EQ(query->m_LocalPlayerScore->m_Rank, -1);
    EXPECT_EQ(Plain(query->m_LocalPlayerScore->m_FormattedValue), "");
    EXPECT_EQ(Plain(query->get_id()), SocialPlatforms::kDefaultLeaderboardID);
    EXPECT_EQ(Plain(query->m_Title), SocialPlatforms::kDefaultLeaderboardID);
    EXPECT_EQ(query->m_MaxRange, 0u);

    Ref<AchievementState> state = Platform()->NewAchievement();
    EXPECT_EQ(state->get_percentCompleted(), 0.0);
    EXPECT_FALSE(state->get_completed());
    EXPECT_FALSE(state->get_hidden());
    // Compares the raw stored field rather than Ticks(), so no other bits may be set in it either.
    EXPECT_EQ(state->get_lastReportedDate().m_DateData, 0u);
    EXPECT_EQ(Plain(state->get_id()), SocialPlatforms::kDefaultAchievementID);

    // Made from an ID and value, a score carries the local time of now.
    const int64_t before = zeptoc::DateTime::Now().Ticks();
    // Created between two clock readings, because its own time cannot be known exactly; the date
    // has to fall within them, both ends included.
    Ref<ScoreEntry> score = ScoreEntry::New(Text("board"), 9);
    const int64_t after = zeptoc::DateTime::Now().Ticks();
    EXPECT_EQ(score->m_Date.Kind(), zeptoc::DateTimeKind::kLocal);
    EXPECT_GE(score->m_Date.Ticks(), before);
    EXPECT_LE(score->m_Date.Ticks(), after);
    EXPECT_EQ(Plain(score->m_UserID), SocialPlatforms::kDefaultUserID);
    EXPECT_EQ(score->m_Rank, -1);

    Ref<LocalPlayer> user = LocalPlayer::New();
    EXPECT_EQ(user->m_Friends->GetLength(), 0u);
    EXPECT_FALSE(user->get_authenticated());
    EXPECT_FALSE(user->m_Underage);
    EXPECT_EQ(user->get_state(), 3);
}

TEST_F(SocialPlatformTests, TextForms)
{
    Ref<PlayerProfile> profile = PlayerProfile::New(Text("Ann"), Text("G:1"), true, 3, nullptr);
    EXPECT_EQ(TextOf(profile.Get()), "G:1 - Ann - True - 3");
    Ref<AchievementState> state = AchievementState::New();
    // The 61 seconds give 00:01:01, so minutes and seconds each show a value that is not zero.
    state->ConstructWith(Text("a"), 12.5, true, false,
                         zeptoc::DateTime::FromTicks(zeptoc::DateTime::kUnixEpochTicks +
                                                     61 * zeptoc::DateTime::kTicksPerSecond));
    EXPECT_EQ(TextOf(state.Get()), "a - 12.5 - True - False - 01/01/1970 00:01:01");
    // The two description texts appear in record order, "yes" before "no", while the hidden flag
    // comes after the points in the text although it precedes them in the record.
    GcAchievementDescriptionData record{Text("i"), Text("T"), nullptr, Text("yes"), Text("no"), 0, 5};
    EXPECT_EQ(TextOf(record.ToAchievementInfo().Get()), "i - T - yes - no - 5 - False");
    // The rank is the record's last field but opens the text. A date of 0 is the epoch itself.
    GcScoreData scoreRecord{Text("board"), 7, 0, 0, Text("7"), Text("G:2"), 1};
    EXPECT_EQ(TextOf(scoreRecord.ToScoreEntry().Get()),
              "Rank: 1 Value: 7 Leaderboard: board Player: G:2 Date: 01/01/1970 00:00:00");
    Ref<LeaderboardQuery> query = LeaderboardQuery::New();
    // An untouched query prints its defaults. The range shows from and count, and for the scores
    // and the player filter the text gives the array lengths, both 0.
    EXPECT_EQ(TextOf(query.Get()),
              "ID: 'no-leaderboard' Title: 'no-leaderboard' Loading: 'False' Range: [1,10] "
              "MaxRange: '0' Scores: '0' PlayerScope: '0' TimeScope: '2' PlayerFilter: '0'");
}
} // namespace SocialPlatformTesting
