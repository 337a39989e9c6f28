#pragma once
// The game's talk with the platform's game service, all static: sign-in, the achievement and
// leaderboard identifiers, reports and the service's screens, through the engine's social facade.
// Every report and screen does nothing while the player is not signed in.
#include <cstdint>

#include "Game/Core/AchievementIds.h"
#include "Game/Core/ManagedHelpers.h"
#include "ManagedAPI/Social/SocialPlatforms.h"

namespace Game
{
enum class Achievement : int32_t
{
#define VEXEL_ACHIEVEMENT_MEMBER(name) name,
    VEXEL_GAME_ACHIEVEMENTS(VEXEL_ACHIEVEMENT_MEMBER)
#undef VEXEL_ACHIEVEMENT_MEMBER
};

struct GameServices : zeptoc::Object
{
    static constexpr int32_t kAchievementCount = 19;

    static inline int32_t platformKind;
    static inline bool signedIn;
    static inline ArrayRef<Ref<zeptoc::String>> achievementIds;
    static inline ArrayRef<Ref<zeptoc::String>> leaderboardIds;
    static inline int32_t leaderboardCount;
    // ReportScore calls, reported or skipped (a count for diagnostics and tests).
    static inline int32_t reportCalls;
    // The service's first refusal of each kind is logged; later ones would only repeat it.
    static inline bool achievementRefusalLogged;
    static inline bool scoreRefusalLogged;
    // The achievements reported in this run. The service answers "not taken" both for a refusal and
    // for a report it skips because it holds the achievement complete already; a "not taken" is
    // looked into through the service's stored achievements (one look at a time).
    static inline bool achievementReported[kAchievementCount];
    static inline bool refusalCheckPending;

    static void SelectPlatform();
    static Ref<zeptoc::String> PlatformText();
    static void OpenPlatformUrl();
    static void Authenticate();
    static void OnAuthenticated(bool success);
    static bool IsSignedIn();
    static void BuildAchievementIds();
    static void SetLeaderboardIds(ArrayRef<Ref<zeptoc::String>> ids);
    static void ReportAchievement(int32_t index);
    static void ReportScore(int64_t score, int32_t board);
    // The service's answers to the two reports.
    static void OnAchievementReported(bool success);
    static void OnScoreReported(bool success);
    // The stored achievements after a "not taken": a refusal when one reported is not complete there.
    static void OnStoredAchievements(Ref<VexelEngine::AchievementStateArray> stored);
    static void ShowAchievements();
    static void ShowLeaderboard(int32_t board);
    // Back to the start values; a runtime that has gone leaves its objects unreleased.
    static void ForgetStatics();
};

void RegisterGameServices(zeptoc::Image* image);
} // namespace Game
