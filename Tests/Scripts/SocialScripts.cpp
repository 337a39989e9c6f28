// The test player's game-service script (SocialProbe): signs in, reads what the service kept, reports
// two achievements and a score, and reads everything back, one step after another's answer. Its lines
// ("script: social <what>") carry no frame numbers or dates, so a run's log is the same every time.
#include <cstdio>
#include <string>

#include "ManagedAPI/Social/SocialPlatforms.h"
#include "Platform/GameService/GameService.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
// Its own namespace keeps the using-directive below out of the other script files batched with it.
namespace SocialScripts
{
using VexelEngine::AchievementInfo;
using VexelEngine::AchievementInfoArray;
using VexelEngine::AchievementInfoCallback;
using VexelEngine::AchievementState;
using VexelEngine::AchievementStateArray;
using VexelEngine::AchievementStateCallback;
using VexelEngine::BoolCallback;
using VexelEngine::CodeBehaviour;
using VexelEngine::GameCenterPlatform;
using VexelEngine::ILeaderboard;
using VexelEngine::LeaderboardQuery;
using VexelEngine::LocalPlayer;
using VexelEngine::ManagedArray;
using VexelEngine::Object;
using VexelEngine::PlayerProfile;
using VexelEngine::ProfileArray;
using VexelEngine::ProfileCallback;
using VexelEngine::Ref;
using VexelEngine::ScoreArray;
using VexelEngine::ScoreEntry;
using VexelEngine::ScoreRange;
using VexelEngine::SocialFacade;
using zeptoc::String;

namespace
{
// Used both for the score report and for the board query, so the second board reading asks for the
// board the score was sent to.
constexpr const char* kBoard = "vexel.board";
constexpr int64_t kScore = 5000000123; // above 2^32: travels split in two halves

// Gives -1 when there is no time manager; two such readings compare equal, so OnAuthenticated then
// prints "no" for a later frame.
int32_t Frame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : -1;
}

// Flushes after each line, so the log keeps what was printed even if the player stops abruptly in
// the middle of the chain.
void Say(const std::string& text)
{
    printf("script: social %s\n", text.c_str());
    fflush(stdout);
}

// A null reference becomes the word "null" in the log, so callers can pass names, titles and IDs
// without testing them first.
std::string Plain(const Ref<String>& text)
{
    return text ? std::string(zeptoc::StringToUtf8(text.Get()).c_str()) : std::string("null");
}

Ref<String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}
} // namespace

// A chain of callbacks in which each answer starts the next request, with m_Step telling shared
// callbacks which pass they are in. The first pass runs OnAchievements, then OnBoard, at step 0;
// OnBool handles the three reports at steps 1 to 3; the second pass runs at step 4 through
// OnAchievements, OnDescriptions, OnBoard and OnUsers. A request that never answers ends the chain
// there, without the "done" line.
struct SocialProbe : CodeBehaviour
{
    int32_t m_AskedFrame;
    // Set to 0 on a successful sign-in and not read before that. It must be updated before a
    // report is sent, because OnBool picks its label and the next request from it.
    int32_t m_Step;
    int32_t m_DescriptionCalls;
    // Tells Start whether OnAuthenticated ran before Authenticate returned.
    bool m_Answered;
    // The query has to outlive LoadBoard: its callback receives only a bool, and OnBoard reads the
    // scores, title and range from this object.
    Ref<LeaderboardQuery> m_Query;

    // The static cast relies on the active platform being a GameCenterPlatform.
    static Ref<GameCenterPlatform> Platform()
    {
        return zeptoc::StaticRefCast<GameCenterPlatform>(
            Ref<zeptoc::Object>(SocialFacade::GetActivePlatform()));
    }
    Ref<BoolCallback> Next() { return zeptoc::NewDelegate<BoolCallback, &SocialProbe::OnBool>(this); }

    void Start()
    {
        // Both fields are set before Authenticate, since the callback may run inside that call and
        // uses them; clearing m_Answered afterwards would lose such an answer.
        m_AskedFrame = Frame();
        m_Answered = false;
        Say("authenticating");
        SocialFacade::GetLocalUser()->Authenticate(
            zeptoc::NewDelegate<BoolCallback, &SocialProbe::OnAuthenticated>(this));
        if (m_Answered)
            Say("answered inside the call");
    }

    void OnAuthenticated(bool success)
    {
        m_Answered = true;
        Ref<LocalPlayer> user = SocialFacade::GetLocalUser();
        // Asked on frame 40 and answered on frame 43 prints "yes"; answered on frame 40 prints
        // "no".
        Say(std::string("authenticated ") + (success ? "true" : "false") +
            " on a later frame: " + YesNo(Frame() > m_AskedFrame));
        if (!success)
        {
            // Everything asked while signed out answers false at once and stores nothing.
            SocialFacade::ReportScore(kScore, Text(kBoard),
                                      zeptoc::NewDelegate<BoolCallback, &SocialProbe::OnRefused>(this));
            SocialFacade::ReportProgress(Text("vexel.first"), 100.0,
                                         zeptoc::NewDelegate<BoolCallback, &SocialProbe::OnRefused>(this));
            return;
        }
        Say("user " + Plain(user->get_userName()) + " " + Plain(user->get_id()) + " authenticated: " +
            YesNo(user->get_authenticated()) + " image: " + YesNo(user->m_Image != nullptr));
        m_Step = 0;
        Platform()->LoadAchievements(
            zeptoc::NewDelegate<AchievementStateCallback, &SocialProbe::OnAchievements>(this));
    }

    // Kept apart from OnBool so that a refused report neither advances m_Step nor starts another
    // request.
    void OnRefused(bool success) { Say(std::string("signed out, answered ") + (success ? "true" : "false")); }

    void OnAchievements(Ref<AchievementStateArray> states)
    {
        Say("achievements: " + std::to_string(states->GetLength()));
        for (uint32_t i = 0; i < states->GetLength(); ++i)
        {
            AchievementState* state = states->At(i).Get();
            // The cast drops the fraction, so 99.9 percent prints as 99; the completed flag is
            // printed separately.
            Say("  " + Plain(state->get_id()) + " " + std::to_string((int)state->get_percentCompleted()) +
                " completed: " + YesNo(state->get_completed()));
        }
        // Step 0 is the reading before any report; at step 4, after the reports, the descriptions
        // come next instead.
        if (m_Step == 0)
        {
            LoadBoard();
            return;
        }
        // Reset before the request, because OnDescriptions counts its calls from here.
        m_DescriptionCalls = 0;
        Platform()->LoadAchievementDescriptions(
            zeptoc::NewDelegate<AchievementInfoCallback, &SocialProbe::OnDescriptions>(this));
    }

    // Runs once in each pass and builds a new query each time, so the second reading cannot show
    // scores left over from the first.
    void LoadBoard()
    {
        m_Query = Platform()->NewLeaderboard();
        m_Query->set_id(Text(kBoard));
        ScoreRange range;
        range.Construct(1, 10);
        m_Query->set_range(range);
        Platform()->LoadScoresByQuery(zeptoc::StaticRefCast<ILeaderboard>(Ref<zeptoc::Object>(m_Query)),
                                      zeptoc::NewDelegate<BoolCallback, &SocialProbe::OnBoard>(this));
    }

    void OnBoard(bool success)
    {
        Ref<ScoreArray> scores = m_Query->m_Scores;
        // A query without a score array counts as zero scores, which also keeps the loop below
        // from touching a null array.
        uint32_t count = scores ? scores->GetLength() : 0;
        Say(std::string("scores loaded ") + (success ? "true" : "false") + ": " + std::to_string(count) +
            " title " + Plain(m_Query->m_Title) + " max " + std::to_string(m_Query->m_MaxRange));
        for (uint32_t i = 0; i < count; ++i)
        {
            ScoreEntry* score = scores->At(i).Get();
            Say("  " + Plain(score->get_leaderboardID()) + " " + std::to_string(score->get_value()) +
                " rank " + std::to_string(score->m_Rank) + " by " + Plain(score->m_UserID) + " shown " +
                Plain(score->m_FormattedValue));
        }
        if (m_Step == 0)
        {
            // Moves to 1 before the report goes out, so that OnBool finds the right label even if
            // the answer comes inside the call.
            m_Step = 1;
            Platform()->ReportProgress(Text("vexel.first"), 100.0, Next());
            return;
        }
        // Two IDs go in one request, so the count OnUsers prints shows how many of them came back
        // as profiles.
        Ref<ManagedArray<Ref<String>>> ids = zeptoc::StaticRefCast<ManagedArray<Ref<String>>>(
            zeptoc::NewArray(zeptoc::ClassOf<String>::s_Class, 2));
        zeptoc::SetArrayReference(ids.Get(), 0, Text(GameService::kLocalPlayerID).Get());
        zeptoc::SetArrayReference(ids.Get(), 1, Text("G:nobody").Get());
        Platform()->LoadUsers(ids, zeptoc::NewDelegate<ProfileCallback, &SocialProbe::OnUsers>(this));
    }

    // The reports, in turn.
    void OnBool(bool success)
    {
        // Indexed by the step being answered, 1 to 3; entry 0 is only padding. The answer at step
        // 1 prints "progress vexel.first", then the step becomes 2 and "vexel.second" is sent; the
        // score's answer at step 3 makes it 4, which starts the second pass.
        static const char* const kWhat[] = {"", "progress vexel.first", "progress vexel.second", "score"};
        Say(std::string(kWhat[m_Step]) + " reported " + (success ? "true" : "false"));
        ++m_Step;
        if (m_Step == 2)
            Platform()->ReportProgress(Text("vexel.second"), 100.0, Next());
        else if (m_Step == 3)
            Platform()->ReportScore(kScore, Text(kBoard), Next());
        else
            Platform()->LoadAchievements(
                zeptoc::NewDelegate<AchievementStateCallback, &SocialProbe::OnAchievements>(this));
    }

    // May be called more than once for a single request, and prints the whole list each time,
    // including whether the images are there yet.
    void OnDescriptions(Ref<AchievementInfoArray> infos)
    {
        ++m_DescriptionCalls;
        Say("descriptions, call " + std::to_string(m_DescriptionCalls) + ": " +
            std::to_string(infos->GetLength()));
        for (uint32_t i = 0; i < infos->GetLength(); ++i)
        {
            AchievementInfo* info = infos->At(i).Get();
            Say("  " + Plain(info->get_id()) + " \"" + Plain(info->get_title()) + "\" points " +
                std::to_string(info->get_points()) + " image: " + YesNo(info->m_Image != nullptr));
        }
        // Testing for exactly 2 starts the board reading once: the first call only prints, and a
        // third would not start it again.
        if (m_DescriptionCalls == 2)
            LoadBoard();
    }

    void OnUsers(Ref<ProfileArray> profiles)
    {
        Say("users: " + std::to_string(profiles->GetLength()));
        for (uint32_t i = 0; i < profiles->GetLength(); ++i)
        {
            PlayerProfile* profile = profiles->At(i).Get();
            Say("  " + Plain(profile->get_id()) + " " + Plain(profile->get_userName()) +
                " image: " + YesNo(profile->m_Image != nullptr));
        }
        Say("done");
    }
};
} // namespace SocialScripts

void RegisterSocialTestScripts(zeptoc::Image* image)
{
    using namespace SocialScripts;
    // Start and the methods handed to NewDelegate are registered here; Platform, Next and
    // LoadBoard are only called directly. A new callback in the chain belongs in this list too.
    zeptoc::ClassBuilder<SocialProbe, CodeBehaviour>(image, "Tests", "SocialProbe")
        .Field("m_Query", &SocialProbe::m_Query, zeptoc::kFieldPrivate)
        .Method<&SocialProbe::Start>("Start")
        .Method<&SocialProbe::OnAuthenticated>("OnAuthenticated")
        .Method<&SocialProbe::OnRefused>("OnRefused")
        .Method<&SocialProbe::OnAchievements>("OnAchievements")
        .Method<&SocialProbe::OnBoard>("OnBoard")
        .Method<&SocialProbe::OnBool>("OnBool")
        .Method<&SocialProbe::OnDescriptions>("OnDescriptions")
        .Method<&SocialProbe::OnUsers>("OnUsers");
}
} // namespace TestScripts
