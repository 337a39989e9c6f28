#pragma once
// The platform layer's game service: the service's bundle and classes, the state record, sign-in and
// the local player, textures from the service's pictures, achievements, scores and leaderboards,
// players and friends, the service's views, and the results' way back to the managed platform class
// (VexelEngine.SocialPlatforms.GameCenter.GameCenterPlatform) and its leaderboard requests.
//
// Threads: requests come from scripts on the main thread; the service completes them on its own
// thread. Managed code is only ever called on the main thread: a completion's calls into managed code
// (and the textures and managed records they need) wait in the result queue, in the order the service
// produced them, ahead of the queued results that follow them. DeliverGameCenterCallbacks runs them
// and delivers at most one queued result per frame.
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/GameService/GameService.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scripting/ScriptingTypes.h"

namespace GameService
{
struct KitClass;
}

// The service's bundle and its eight classes, fetched once per process (until CleanupGameCenter).
void LoadGameKit();
const GameService::KitClass* GetGKLeaderboardViewControllerClass();
const GameService::KitClass* GetGKScoreClass();
const GameService::KitClass* GetGKAchievementClass();
const GameService::KitClass* GetGKAchievementDescriptionClass();
const GameService::KitClass* GetGKLeaderboardClass();
const GameService::KitClass* GetGKPlayerClass();
const GameService::KitClass* GetGKAchievementViewControllerClass();
const GameService::KitClass* GetGKLocalPlayerClass();

// Numbers apart by dots compared one by one ("4.10" is above "4.9"); missing parts count as 0.
int32_t CompareVersionNumbers(const char* a, const char* b);
// Against the system version this layer reports, the newest one, so no path is closed by version.
bool IsSystemVersionAtLeast(const char* version);

struct GameCenterState
{
    bool supported = false;
    // The local player's photo or a blank image: the texture's instance ID, 0 for none.
    int32_t userImage = 0;
};
GameCenterState& GetGameCenterState();

// Sign-in and the local player. Main thread.
void GameCenterAuthenticate();
bool GameCenterIsAuthenticated();
core::string GameCenterGetUserName();
core::string GameCenterGetUserID();
bool GameCenterIsUnderage();
ScriptingObjectPtr GameCenterGetUserImage();

// Textures, returned as their managed objects. Main thread.
ScriptingObjectPtr CreateBlankUserImage();
ScriptingObjectPtr TextureFromUIImage(const GameService::ImagePtr& image);
ScriptingObjectPtr TextureFromPhotoResult(const GameService::ImagePtr& photo,
                                          const GameService::ErrorPtr& error);
// The PNG form of a picture (empty for none).
void UIImagePNGRepresentation(const GameService::Image& image, dynamic_array<uint8_t>& png);

// The result queue; any thread. The value -1000 calls the method without an argument.
constexpr int32_t kGameCenterCallbackNoValue = -1000;
void QueueGameCenterCallback(const char* methodName);
void QueueGameCenterCallbackWithValue(const char* methodName, int32_t value);
// A completion's calls into managed code, run by the main thread in the queue's order; any thread.
void PostGameCenterMainThreadCall(std::function<void()> call);
// Once per frame, main thread: the main-thread calls up to the first queued result, that result, and
// the main-thread calls up to the next one.
void DeliverGameCenterCallbacks();
// Queue entries waiting (main-thread calls and results).
size_t GetGameCenterQueueLength();

// Direct calls of the platform class's static methods by name. Main thread only: anywhere else they
// are refused with an error. WithData takes a managed record's address or a managed object.
void InvokeGameCenterCallback(const char* methodName);
void InvokeGameCenterCallbackWithValue(const char* methodName, int32_t value);
void InvokeGameCenterCallbackWithArray(const char* methodName, ScriptingArrayPtr array);
void InvokeGameCenterCallbackWithData(const char* methodName, void* recordOrObject, int32_t index);

// Printed at once on the main thread, else after the main-thread calls queued before it.
void GameCenterPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The service's views: the desktop has none, so a request logs one line and the view finishes at
// once, as when the player closes it. Main thread.
void PresentGameCenterView(const std::shared_ptr<GameService::ViewController>& controller);

// Achievements.
void GameCenterLoadAchievementDescriptions();
void GameCenterLoadAchievements();
void GameCenterReportProgress(const core::string& identifier, double percent);
void GameCenterResetAllAchievements();
void GameCenterSetShowDefaultAchievementBanner(bool show);
void GameCenterShowAchievementsUI();
bool GameCenterAchievementsViewIsOpen();

// Scores and leaderboards.
void GameCenterReportScore(int64_t score, const core::string& category);
void GameCenterLoadScores(const core::string& category);
void GameCenterShowLeaderboardUI();
void GameCenterShowSpecificLeaderboardUI(const core::string& category, int32_t timeScope);
bool GameCenterLeaderboardViewIsOpen();

// The native holder of one managed GcLeaderboard's load. The managed object's handle field holds a
// checked handle of it (generation and slot), never its address: a stale handle is refused.
struct NativeLeaderboard
{
    GameService::LeaderboardPtr leaderboard;
    // The object served, not owned: each load holds it by a handle of its own until it completes.
    ScriptingObjectPtr managed = nullptr;

    static void Create(NativeLeaderboard* holder);
    static void CreateWithPlayerIDs(NativeLeaderboard* holder, ScriptingArrayPtr playerIDs);
    static void SetManagedObject(NativeLeaderboard* holder, ScriptingObjectPtr managed);
    // A range starting below 1, a length below 1 or a scope outside the codes fails the load at once.
    static void Configure(NativeLeaderboard* holder, const core::string& category, int32_t rangeStart,
                          int32_t rangeLength, int32_t playerScope, int32_t timeScope);
    static bool IsLoading(NativeLeaderboard* holder);
    static void Release(NativeLeaderboard* holder);
};
// The holders by handle; main thread. Find answers null for 0, for a stale handle and for one that
// never was.
intptr_t AddNativeLeaderboard(NativeLeaderboard* holder);
NativeLeaderboard* FindNativeLeaderboard(intptr_t handle);
void RemoveNativeLeaderboard(intptr_t handle);
int32_t GetNativeLeaderboardCount();
// The managed object's handle field.
intptr_t GetLeaderboardHandleField(ScriptingObjectPtr leaderboard);
void SetLeaderboardHandleField(ScriptingObjectPtr leaderboard, intptr_t handle);
// The load of a managed GcLeaderboard: a new holder (the earlier one released), then the load.
void GcLeaderboardLoadScores(ScriptingObjectPtr leaderboard, const core::string& category, int32_t rangeStart,
                             int32_t rangeLength, int32_t playerScope, int32_t timeScope);
void GcLeaderboardLoadScoresWithUsers(ScriptingObjectPtr leaderboard, const core::string& category,
                                      int32_t timeScope, ScriptingArrayPtr playerIDs);
bool GcLeaderboardLoading(ScriptingObjectPtr leaderboard);
void GcLeaderboardDispose(ScriptingObjectPtr leaderboard);
// Loads the leaderboard's scores; with a managed object (held by the handle until the results are in)
// they go to it, else to the platform's score loader.
void LoadLeaderboardScores(const GameService::LeaderboardPtr& leaderboard, ScriptingGCHandle managed,
                           bool forLeaderboard);

// Players and friends.
void GameCenterLoadFriends();
void GameCenterLoadUsers(ScriptingArrayPtr identifiers);
GameService::IdentifierList NSArrayFromManagedStringArray(ScriptingArrayPtr array);

// The 22 internal calls; registered at every runtime start.
void RegisterGameCenterBindings();
void RegisterGameCenterInternalCalls();

// Back to the process-start state: the service stopped (its pending work done), the queue, the cache,
// the wrappers, the holders and the state dropped, the bundle unloaded. Main thread, at shutdown and
// between tests.
void CleanupGameCenter();
// The parts' own shares of it.
void CleanupGameCenterAchievements();
void CleanupGameCenterLeaderboards();
