/*
 * Signs the player in, sends achievements and scores through the engine's social facade and opens
 * the service's screens. Authenticate starts the sign-in and OnAuthenticated stores its answer;
 * after that IsSignedIn is the gate in front of the reports and screens. The identifiers come from
 * BuildAchievementIds and SetLeaderboardIds, and until those have run the reports return without
 * sending. An achievement answered with failure is looked up among the service's stored
 * achievements before a warning is logged, while a failed score is logged directly. The state is
 * static, and registering the class resets it.
 */
#include "Game/Core/GameServices.h"

#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/ManagedText.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Social/SocialPlatforms.h"

namespace Game
{
namespace
{
// Made from the same list as the Achievement enum, so one index gives both the enum value and its
// identifier text. A list longer than kAchievementCount would not compile; a shorter one would
// leave null pointers at the end.
const char* const kAchievementNames[GameServices::kAchievementCount] = {
#define VEXEL_ACHIEVEMENT_NAME(name) #name,
    VEXEL_GAME_ACHIEVEMENTS(VEXEL_ACHIEVEMENT_NAME)
#undef VEXEL_ACHIEVEMENT_NAME
};

// Positions in the "serviceLogTexts" list, so the order here must follow the order of the texts
// there. LogTextCount comes out as 4 and is passed along with the list's name.
enum LogText : int32_t
{
    SigningIn = 0,
    SignInResult,
    PlayerName,
    AchievementReported,
    LogTextCount
};

void Log(const std::string& line)
{
    VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(NewText(line.c_str())));
}

void LogWarning(const std::string& line)
{
    VexelEngine::Debug::LogWarningObject(Ref<zeptoc::Object>(NewText(line.c_str())));
}

Ref<zeptoc::String> LogLabel(int32_t which)
{
    return GameData::TextList("serviceLogTexts", LogTextCount)->At(which);
}
} // namespace

void GameServices::ForgetStatics()
{
    achievementIds.Detach();
    leaderboardIds.Detach();
    platformKind = 0;
    signedIn = false;
    leaderboardCount = 0;
    reportCalls = 0;
    achievementRefusalLogged = false;
    scoreRefusalLogged = false;
    for (bool& reported : achievementReported)
        reported = false;
    refusalCheckPending = false;
}

void GameServices::SelectPlatform()
{
    // Until this runs the kind is 0, for which PlatformText gives an empty text and
    // OpenPlatformUrl takes the last link.
    platformKind = 1;
}

Ref<zeptoc::String> GameServices::PlatformText()
{
    // Kinds 1 to 3 map to entries 0 to 2. Kind 4 has a link of its own below but gets the empty
    // text here.
    if (platformKind >= 1 && platformKind <= 3)
        return GameData::TextList("servicePlatformTexts", 3)->At(platformKind - 1);
    return NewText("");
}

void GameServices::OpenPlatformUrl()
{
    // Kinds 1 to 4 take entries 0 to 3 and any other kind takes entry 4. An empty link opens
    // nothing.
    const int32_t index = platformKind >= 1 && platformKind <= 4 ? platformKind - 1 : 4;
    Ref<zeptoc::String> link = GameData::TextList("serviceLinks", 5)->At(index);
    if (link->GetLength() > 0)
        VexelEngine::Application::OpenURL(link);
}

void GameServices::Authenticate()
{
    // Raised before the answer is known. IsSignedIn also asks the local user, so this flag alone
    // lets no report through, and a failed answer lowers it again.
    signedIn = true;
    Log(Utf8(LogLabel(SigningIn)));
    VexelEngine::SocialFacade::GetLocalUser()->Authenticate(
        zeptoc::NewDelegate<VexelEngine::BoolCallback, &GameServices::OnAuthenticated>());
}

void GameServices::OnAuthenticated(bool success)
{
    Log(Utf8(LogLabel(SignInResult)) + (success ? "True" : "False"));
    signedIn = success;
    if (success)
        Log(Utf8(LogLabel(PlayerName)) + Utf8(VexelEngine::SocialFacade::GetLocalUser()->get_userName()));
}

bool GameServices::IsSignedIn()
{
    return signedIn && VexelEngine::SocialFacade::GetLocalUser()->get_authenticated();
}

void GameServices::BuildAchievementIds()
{
    // ReportAchievement returns while this array is null, so it has to be built before the first
    // report.
    achievementIds = NewArray<Ref<zeptoc::String>>(kAchievementCount);
    for (int32_t i = 0; i < kAchievementCount; i++)
        achievementIds->At(i) = NewText(kAchievementNames[i]);
}

void GameServices::SetLeaderboardIds(ArrayRef<Ref<zeptoc::String>> ids)
{
    // A null or empty list leaves the identifiers and count set earlier in force.
    if (ids.Get() == nullptr || ids->GetLength() == 0)
        return;
    const int32_t count = (int32_t)ids->GetLength();
    // A new array, so that later changes to the caller's array cannot alter the boards or make
    // leaderboardCount disagree with them.
    ArrayRef<Ref<zeptoc::String>> copy = NewArray<Ref<zeptoc::String>>(count);
    for (int32_t i = 0; i < count; i++)
        copy->At(i) = ids->At(i);
    leaderboardIds = copy;
    leaderboardCount = count;
}

void GameServices::ReportAchievement(int32_t index)
{
    // Below 0 is as far outside the identifiers as above 18.
    if (index < 0 || index >= kAchievementCount || achievementIds.Get() == nullptr || !IsSignedIn())
        return;
    Ref<zeptoc::String> id = achievementIds->At(index);
    // Marked before the report goes out, so the mark is there however soon the answer comes. It
    // stays after a failure too, because OnStoredAchievements checks the marked ones.
    achievementReported[index] = true;
    Log(Utf8(LogLabel(AchievementReported)) + Utf8(id));
    VexelEngine::SocialFacade::ReportProgress(
        id, 100.0, zeptoc::NewDelegate<VexelEngine::BoolCallback, &GameServices::OnAchievementReported>());
}

void GameServices::ReportScore(int64_t score, int32_t board)
{
    // Counted ahead of the tests, so skipped calls are included. A score of 0 is not sent, and
    // before SetLeaderboardIds the count of 0 rules out every board.
    reportCalls++;
    if (score == 0 || board < 0 || board >= leaderboardCount || !IsSignedIn())
        return;
    VexelEngine::SocialFacade::ReportScore(
        score, leaderboardIds->At(board),
        zeptoc::NewDelegate<VexelEngine::BoolCallback, &GameServices::OnScoreReported>());
}

void GameServices::OnAchievementReported(bool success)
{
    if (success || achievementRefusalLogged || refusalCheckPending)
        return;
    // The cast gives null when the active platform is of another class; the failure is then
    // dropped without a warning.
    auto* platform =
        zeptoc::CastAs<VexelEngine::GameCenterPlatform>(VexelEngine::SocialFacade::GetActivePlatform().Get());
    if (platform == nullptr)
        return;
    // Set before the call: if the answer came during it, setting the flag afterwards would leave
    // it raised and block every later look.
    refusalCheckPending = true;
    platform->LoadAchievements(
        zeptoc::NewDelegate<VexelEngine::AchievementStateCallback, &GameServices::OnStoredAchievements>());
}

void GameServices::OnStoredAchievements(Ref<VexelEngine::AchievementStateArray> stored)
{
    // Lowered before the early return, so the flag cannot stay raised after an answer.
    refusalCheckPending = false;
    if (achievementRefusalLogged || achievementIds.Get() == nullptr)
        return;
    // The service's answer does not say which achievement it was for, so all those marked in this
    // run are checked, and the first one not complete ends the search.
    for (int32_t i = 0; i < kAchievementCount; i++)
    {
        if (!achievementReported[i])
            continue;
        bool complete = false;
        // A null answer counts as an empty list, so any achievement reported in this run then
        // leads to the warning.
        const int64_t count = stored.Get() != nullptr ? stored->GetLength() : 0;
        for (int64_t k = 0; k < count && !complete; k++)
        {
            VexelEngine::AchievementState* state = stored->Data()[k].Get();
            complete = state != nullptr && state->get_percentCompleted() >= 100.0 &&
                       zeptoc::StringEquals(state->get_id().Get(), achievementIds->At(i).Get());
        }
        if (!complete)
        {
            achievementRefusalLogged = true;
            LogWarning(Utf8(GameData::TextList("serviceRefusalTexts", 2)->At(0)));
            return;
        }
    }
}

void GameServices::OnScoreReported(bool success)
{
    if (success || scoreRefusalLogged)
        return;
    scoreRefusalLogged = true;
    LogWarning(Utf8(GameData::TextList("serviceRefusalTexts", 2)->At(1)));
}

void GameServices::ShowAchievements()
{
    if (IsSignedIn())
        VexelEngine::SocialFacade::ShowAchievementsUI();
}

void GameServices::ShowLeaderboard(int32_t board)
{
    if (board >= 0 && board < leaderboardCount && IsSignedIn())
        VexelEngine::SocialFacade::ShowLeaderboardUI();
}

void RegisterGameServices(zeptoc::Image* image)
{
    // Runs before anything is registered, so a new runtime does not start with references or flags
    // from an earlier one.
    GameServices::ForgetStatics();
    zeptoc::ClassBuilder<Achievement> achievements(image, "Game", "Achievement");
    for (int32_t i = 0; i < GameServices::kAchievementCount; i++)
        achievements.EnumMember(kAchievementNames[i], (Achievement)i);
    zeptoc::ClassBuilder<GameServices>(image, "Game", "GameServices")
        .Method<&GameServices::SelectPlatform>("SelectPlatform")
        .Method<&GameServices::PlatformText>("PlatformText")
        .Method<&GameServices::OpenPlatformUrl>("OpenPlatformUrl")
        .Method<&GameServices::Authenticate>("Authenticate")
        .Method<&GameServices::OnAuthenticated>("OnAuthenticated")
        .Method<&GameServices::IsSignedIn>("IsSignedIn")
        .Method<&GameServices::BuildAchievementIds>("BuildAchievementIds")
        .Method<&GameServices::SetLeaderboardIds>("SetLeaderboardIds")
        .Method<&GameServices::ReportAchievement>("ReportAchievement")
        .Method<&GameServices::ReportScore>("ReportScore")
        .Method<&GameServices::OnAchievementReported>("OnAchievementReported")
        .Method<&GameServices::OnScoreReported>("OnScoreReported")
        .Method<&GameServices::OnStoredAchievements>("OnStoredAchievements")
        .Method<&GameServices::ShowAchievements>("ShowAchievements")
        .Method<&GameServices::ShowLeaderboard>("ShowLeaderboard");
}
} // namespace Game
