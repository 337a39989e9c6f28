// The 22 internal calls of the managed game-service classes. Strings arrive as managed strings (null
// is the empty text), arrays are passed on, booleans are normalised to 0 or 1.
#include "Classes/GameCenter.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
using Managed = zeptoc::Object*;

// The cast only renames the pointer type and checks nothing: the argument has to be a managed
// string or null.
core::string Utf8(Managed text)
{
    return Scripting::ManagedStringToUtf8(reinterpret_cast<ScriptingStringPtr>(text));
}

// Passes the size explicitly, so a name containing a zero character reaches scripts whole.
Managed ManagedString(const core::string& text)
{
    return reinterpret_cast<Managed>(Scripting::NewStringFromUtf8WithLength(text.c_str(), text.size()));
}

// A static cast without a run-time check; the managed declaration has to guarantee that the
// argument really is an array.
ScriptingArrayPtr ArrayOf(Managed array)
{
    return static_cast<ScriptingArrayPtr>(array);
}

// This and the following functions exist to give each internal call a plain address with the
// parameter types the managed side passes. They convert arguments and results and leave decisions
// to the functions they call.
void Authenticate()
{
    GameCenterAuthenticate();
}
bool Authenticated()
{
    return GameCenterIsAuthenticated();
}
Managed UserName()
{
    return ManagedString(GameCenterGetUserName());
}
Managed UserID()
{
    return ManagedString(GameCenterGetUserID());
}
bool Underage()
{
    return GameCenterIsUnderage();
}
Managed UserImage()
{
    return ToManaged(GameCenterGetUserImage());
}
void LoadFriends()
{
    GameCenterLoadFriends();
}
// Returns before the data is there; scripts learn of it through
// TriggerAchievementDescriptionCallback.
void LoadAchievementDescriptions()
{
    GameCenterLoadAchievementDescriptions();
}
// The result comes back later as the array given to AchievementCallbackWrapper.
void LoadAchievements()
{
    GameCenterLoadAchievements();
}
// A percentage that is not finite is let through here and refused further on, where the script
// also gets its callback.
void ReportProgress(Managed identifier, double percent)
{
    GameCenterReportProgress(Utf8(identifier), percent);
}
void ReportScore(int64_t score, Managed category)
{
    GameCenterReportScore(score, Utf8(category));
}
// The platform's own load, which takes no request object; its scores arrive through
// ScoreLoaderCallbackWrapper.
void LoadScores(Managed category)
{
    GameCenterLoadScores(Utf8(category));
}
void ShowAchievementsUI()
{
    GameCenterShowAchievementsUI();
}
void ShowLeaderboardUI()
{
    GameCenterShowLeaderboardUI();
}
void LoadUsers(Managed identifiers)
{
    GameCenterLoadUsers(ArrayOf(identifiers));
}
void ResetAllAchievements()
{
    GameCenterResetAllAchievements();
}
void ShowDefaultAchievementBanner(bool show)
{
    GameCenterSetShowDefaultAchievementBanner(show ? true : false);
}
void ShowSpecificLeaderboardUI(Managed category, int32_t timeScope)
{
    GameCenterShowSpecificLeaderboardUI(Utf8(category), timeScope);
}
// The managed request object comes first, as for any instance method. Its handle field leads to
// the native holder, so it must be the same object that is later asked for Loading or Dispose.
// Range and scopes are checked when the query is configured, not here.
void LeaderboardLoadScores(Managed self, Managed category, int32_t rangeStart, int32_t rangeLength,
                           int32_t playerScope, int32_t timeScope)
{
    GcLeaderboardLoadScores(ToScripting(self), Utf8(category), rangeStart, rangeLength, playerScope,
                            timeScope);
}
// Takes no range or player scope, since the load behind it uses fixed ones: start 1, length 10,
// player scope 0.
void LeaderboardLoadScoresWithUsers(Managed self, Managed category, int32_t timeScope, Managed playerIDs)
{
    GcLeaderboardLoadScoresWithUsers(ToScripting(self), Utf8(category), timeScope, ArrayOf(playerIDs));
}
// Reads state through the handle stored in the object, so an object that has not loaded anything
// answers false.
bool LeaderboardLoading(Managed self)
{
    return GcLeaderboardLoading(ToScripting(self));
}
// Frees the native holder and clears the object's handle; a second call on the same object then
// does nothing.
void LeaderboardDispose(Managed self)
{
    GcLeaderboardDispose(ToScripting(self));
}

// Adjacent literals are joined by the compiler, so GAME_CENTER("Internal_UserID") becomes one
// string ending in "GameCenterPlatform::Internal_UserID". The argument must therefore be a
// literal, not a variable.
#define GAME_CENTER(name) "VexelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::" name
#define GC_LEADERBOARD(name) "VexelEngine.SocialPlatforms.GameCenter.GcLeaderboard::" name
// One function per call, so that the table below can hold them all as the same pointer type
// although the native signatures differ. The string must match the managed class and method
// exactly, and the native parameters must match its declaration.
void RegisterAuthenticate()
{
    RegisterInternalCall(GAME_CENTER("Internal_Authenticate"), &Authenticate);
}
void RegisterAuthenticated()
{
    RegisterInternalCall(GAME_CENTER("Internal_Authenticated"), &Authenticated);
}
void RegisterUserName()
{
    RegisterInternalCall(GAME_CENTER("Internal_UserName"), &UserName);
}
void RegisterUserID()
{
    RegisterInternalCall(GAME_CENTER("Internal_UserID"), &UserID);
}
void RegisterUnderage()
{
    RegisterInternalCall(GAME_CENTER("Internal_Underage"), &Underage);
}
void RegisterUserImage()
{
    RegisterInternalCall(GAME_CENTER("Internal_UserImage"), &UserImage);
}
void RegisterLoadFriends()
{
    RegisterInternalCall(GAME_CENTER("Internal_LoadFriends"), &LoadFriends);
}
void RegisterLoadAchievementDescriptions()
{
    RegisterInternalCall(GAME_CENTER("Internal_LoadAchievementDescriptions"), &LoadAchievementDescriptions);
}
void RegisterLoadAchievements()
{
    RegisterInternalCall(GAME_CENTER("Internal_LoadAchievements"), &LoadAchievements);
}
void RegisterReportProgress()
{
    RegisterInternalCall(GAME_CENTER("Internal_ReportProgress"), &ReportProgress);
}
void RegisterReportScore()
{
    RegisterInternalCall(GAME_CENTER("Internal_ReportScore"), &ReportScore);
}
void RegisterLoadScores()
{
    RegisterInternalCall(GAME_CENTER("Internal_LoadScores"), &LoadScores);
}
void RegisterShowAchievementsUI()
{
    RegisterInternalCall(GAME_CENTER("Internal_ShowAchievementsUI"), &ShowAchievementsUI);
}
void RegisterShowLeaderboardUI()
{
    RegisterInternalCall(GAME_CENTER("Internal_ShowLeaderboardUI"), &ShowLeaderboardUI);
}
void RegisterLoadUsers()
{
    RegisterInternalCall(GAME_CENTER("Internal_LoadUsers"), &LoadUsers);
}
void RegisterResetAllAchievements()
{
    RegisterInternalCall(GAME_CENTER("Internal_ResetAllAchievements"), &ResetAllAchievements);
}
void RegisterShowDefaultAchievementBanner()
{
    RegisterInternalCall(GAME_CENTER("Internal_ShowDefaultAchievementBanner"), &ShowDefaultAchievementBanner);
}
void RegisterShowSpecificLeaderboardUI()
{
    RegisterInternalCall(GAME_CENTER("Internal_ShowSpecificLeaderboardUI"), &ShowSpecificLeaderboardUI);
}
// GameCenterPlatform also has an Internal_LoadScores; only the class part of the name keeps the
// two registrations apart.
void RegisterLeaderboardLoadScores()
{
    RegisterInternalCall(GC_LEADERBOARD("Internal_LoadScores"), &LeaderboardLoadScores);
}
void RegisterLeaderboardLoadScoresWithUsers()
{
    RegisterInternalCall(GC_LEADERBOARD("Internal_LoadScoresWithUsers"), &LeaderboardLoadScoresWithUsers);
}
// This name and the next carry no Internal_ prefix, unlike the others; adding it for uniformity
// would change the name being registered.
void RegisterLeaderboardLoading()
{
    RegisterInternalCall(GC_LEADERBOARD("Loading"), &LeaderboardLoading);
}
void RegisterLeaderboardDispose()
{
    RegisterInternalCall(GC_LEADERBOARD("Dispose"), &LeaderboardDispose);
}
#undef GAME_CENTER
#undef GC_LEADERBOARD

// One registration function per native function, in the table's order.
constexpr InternalCallRegistration kRegistrations[] = {
    &RegisterAuthenticate,
    &RegisterAuthenticated,
    &RegisterUserName,
    &RegisterUserID,
    &RegisterUnderage,
    &RegisterUserImage,
    &RegisterLoadFriends,
    &RegisterLoadAchievementDescriptions,
    &RegisterLoadAchievements,
    &RegisterReportProgress,
    &RegisterReportScore,
    &RegisterLoadScores,
    &RegisterShowAchievementsUI,
    &RegisterShowLeaderboardUI,
    &RegisterLoadUsers,
    &RegisterResetAllAchievements,
    &RegisterShowDefaultAchievementBanner,
    &RegisterShowSpecificLeaderboardUI,
    &RegisterLeaderboardLoadScores,
    &RegisterLeaderboardLoadScoresWithUsers,
    &RegisterLeaderboardLoading,
    &RegisterLeaderboardDispose,
};
// Checks the number of entries, not which ones they are. A new call needs its native function, its
// registration function, a table entry and a higher number here; a function left out of the table
// would simply not be registered.
static_assert(sizeof(kRegistrations) / sizeof(kRegistrations[0]) == 22,
              "the game service has 22 internal calls");
} // namespace

// Walks the table from top to bottom, so each call's name is registered once per run.
void RegisterGameCenterBindings()
{
    for (InternalCallRegistration registration : kRegistrations)
        registration();
}

void RegisterGameCenterInternalCalls()
{
    // Hands over the address of the batch function instead of calling it, so the names are
    // registered when that function is run.
    AddInternalCallRegistration(&RegisterGameCenterBindings);
}
