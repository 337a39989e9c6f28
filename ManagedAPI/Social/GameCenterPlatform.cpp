// The platform over the game service: one callback slot per kind of request, the sign-in check, the
// requests through the platform layer's internal calls, and the methods the layer calls by name with
// its records and results. The facade forwards to the one active platform.
#include "ManagedAPI/Social/SocialPlatforms.h"
#include "Platform/Zeptoc/Collections.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace VexelEngine
{
namespace
{
using zeptoc::String;
using StringArray = ManagedArray<Ref<String>>;

// Each prefix is joined to the method text by the compiler's merging of adjacent literals. The
// full name includes the parameter types, so a changed parameter must be changed both here and in
// the matching CallInternal.
#define VEXEL_GAME_CENTER "VexelEngine.SocialPlatforms.GameCenter.GameCenterPlatform::"
#define VEXEL_GC_LEADERBOARD "VexelEngine.SocialPlatforms.GameCenter.GcLeaderboard::"
InternalCallStub sAuthenticate(VEXEL_GAME_CENTER "Internal_Authenticate()");
InternalCallStub sAuthenticated(VEXEL_GAME_CENTER "Internal_Authenticated()");
InternalCallStub sUserName(VEXEL_GAME_CENTER "Internal_UserName()");
InternalCallStub sUserID(VEXEL_GAME_CENTER "Internal_UserID()");
InternalCallStub sUnderage(VEXEL_GAME_CENTER "Internal_Underage()");
InternalCallStub sUserImage(VEXEL_GAME_CENTER "Internal_UserImage()");
InternalCallStub sLoadFriends(VEXEL_GAME_CENTER "Internal_LoadFriends()");
InternalCallStub sLoadDescriptions(VEXEL_GAME_CENTER "Internal_LoadAchievementDescriptions()");
InternalCallStub sLoadAchievements(VEXEL_GAME_CENTER "Internal_LoadAchievements()");
InternalCallStub sReportProgress(VEXEL_GAME_CENTER "Internal_ReportProgress(System.String,System.Double)");
InternalCallStub sReportScore(VEXEL_GAME_CENTER "Internal_ReportScore(System.Int64,System.String)");
InternalCallStub sLoadScores(VEXEL_GAME_CENTER "Internal_LoadScores(System.String)");
InternalCallStub sShowAchievements(VEXEL_GAME_CENTER "Internal_ShowAchievementsUI()");
InternalCallStub sShowLeaderboard(VEXEL_GAME_CENTER "Internal_ShowLeaderboardUI()");
InternalCallStub sLoadUsers(VEXEL_GAME_CENTER "Internal_LoadUsers(System.String[])");
InternalCallStub sResetAll(VEXEL_GAME_CENTER "Internal_ResetAllAchievements()");
InternalCallStub sShowBanner(VEXEL_GAME_CENTER "Internal_ShowDefaultAchievementBanner(System.Boolean)");
InternalCallStub sShowSpecific(VEXEL_GAME_CENTER
                               "Internal_ShowSpecificLeaderboardUI(System.String,System.Int32)");
// The text lists five parameters, but the call passes six values, because an instance method's
// object goes first. This differs from sLoadScores, which has the same method name under the other
// prefix and takes only a string.
InternalCallStub sBoardLoadScores(
    VEXEL_GC_LEADERBOARD
    "Internal_LoadScores(System.String,System.Int32,System.Int32,System.Int32,System.Int32)");
InternalCallStub
    sBoardLoadScoresWithUsers(VEXEL_GC_LEADERBOARD
                              "Internal_LoadScoresWithUsers(System.String,System.Int32,System.String[])");
InternalCallStub sBoardLoading(VEXEL_GC_LEADERBOARD "Loading()");
InternalCallStub sBoardDispose(VEXEL_GC_LEADERBOARD "Dispose()");
#undef VEXEL_GAME_CENTER
#undef VEXEL_GC_LEADERBOARD

// The platform's static slots; made once and never freed, set again by every runtime start's static
// constructor.
struct GameCenterStatics
{
    // Each slot holds one callback, so a second request of a kind replaces the first one's
    // callback and later answers go to the newer. Answering does not empty a slot.
    Ref<BoolCallback> authenticate;
    Ref<BoolCallback> friends;
    Ref<AchievementInfoCallback> descriptions;
    Ref<AchievementStateCallback> achievements;
    Ref<BoolCallback> progress;
    Ref<BoolCallback> score;
    Ref<ScoreCallback> scores;
    // Shared by all leaderboard queries, whichever board they ask about.
    Ref<BoolCallback> leaderboard;
    Ref<ProfileCallback> users;
    Ref<BoolCallback> reset;
    // These three arrays are filled entry by entry as the layer reports records, then handed over
    // whole by the matching Trigger method.
    Ref<AchievementInfoArray> descriptionCache;
    Ref<ProfileArray> friendList;
    Ref<ProfileArray> userList;
    Ref<LocalPlayer> localUser;
    // Holds the request objects themselves, so they stay referenced after LoadScoresByQuery
    // returns and can still receive their scores.
    Ref<zeptoc::List<Ref<GcLeaderboard>>> leaderboards;
};
GameCenterStatics& Statics()
{
    // Held through a pointer, so no destructor runs at program exit and the Refs inside are not
    // released at that late point.
    static GameCenterStatics* statics = new GameCenterStatics();
    return *statics;
}

struct FacadeStatics
{
    Ref<ISocialPlatform> active;
};
FacadeStatics& Facade()
{
    static FacadeStatics* statics = new FacadeStatics();
    return *statics;
}

GameCenterStatics& Slots()
{
    // Makes sure the static constructor has run before a slot is touched. Otherwise it could run
    // later and wipe a callback stored in the meantime.
    zeptoc::EnsureInitialized<GameCenterPlatform>();
    return Statics();
}

void Notice(const char* text)
{
    ReportLogMessage(text, 0, "", 0, kLogModeScriptLog, 0, 0, nullptr);
}

// The entries start empty; an array of length 0 is how this code answers "nothing" to callbacks
// that expect an array.
template <class T> Ref<zeptoc::TypedArray<Ref<T>>> NewReferenceArray(int64_t length)
{
    return zeptoc::StaticRefCast<zeptoc::TypedArray<Ref<T>>>(
        zeptoc::NewArray(zeptoc::ClassOf<T>::s_Class, length));
}

// The cast is unchecked, so T has to be the type that the internal call really returns.
template <class T> Ref<T> AdoptSocial(zeptoc::Object* object)
{
    return Ref<T>(static_cast<T*>(object));
}

// Kept when it already has that length, else a new array of count empty entries.
void ResizeExactly(Ref<ProfileArray>& array, int32_t count)
{
    // Both sides are widened to int64_t so that a negative count cannot match a large unsigned
    // length. With length 3 and count 3 the same array stays, old profiles included, until they
    // are overwritten; with count 5 a new one with five empty entries takes its place.
    if (!array || (int64_t)array->GetLength() != (int64_t)count)
        array = NewReferenceArray<PlayerProfile>(count);
}

// Needs the array sized beforehand by ClearFriends or ClearUsers. With length 3, indexes 0 to 2
// are stored, while 3 or -1 is logged and dropped.
void StoreProfile(const Ref<ProfileArray>& array, const GcUserProfileData& data, int32_t index)
{
    // The negative test comes before the cast, which would turn -1 into 4294967295.
    if (!array || index < 0 || (uint32_t)index >= array->GetLength())
    {
        Notice("Game service: a player's index is outside the loaded players; it is left out");
        return;
    }
    array->Data()[index] = data.ToPlayerProfile();
}

// Changes a profile already in the array, so the profile has to be stored before its image
// arrives; a freshly sized array has only empty entries.
void StoreProfileImage(const Ref<ProfileArray>& array, const Ref<SocialImage>& image, int32_t index)
{
    if (!array || index < 0 || (uint32_t)index >= array->GetLength())
    {
        Notice("Game service: an image came for no loaded player");
        Notice("Game service: a player's index is outside the loaded players; it is left out");
        return;
    }
    array->At(index)->SetImage(image);
}

// Looks the method up by its text on each call, so a renamed interface method is not noticed by
// the compiler here.
const zeptoc::Method* PlatformMethod(const char* name)
{
    return zeptoc::GetInterfaceMethod(zeptoc::ClassOf<ISocialPlatform>::s_Class, name);
}
} // namespace

// Leaves the arrays and the list empty but present, while the callbacks and the local user stay
// unset until first needed.
void GameCenterPlatform::StaticConstructor()
{
    // Goes to Statics() directly, since Slots() would ask for the very initialisation that is
    // running.
    GameCenterStatics& s = Statics();
    // Drops callbacks, caches and the user left from an earlier runtime start, so no object of
    // that runtime is used in the new one.
    s = GameCenterStatics();
    s.descriptionCache = NewReferenceArray<AchievementInfo>(0);
    s.friendList = NewReferenceArray<PlayerProfile>(0);
    s.userList = NewReferenceArray<PlayerProfile>(0);
    s.leaderboards = zeptoc::List<Ref<GcLeaderboard>>::New();
}

// Logs on each refusal, so repeated calls while signed out repeat the message.
bool GameCenterPlatform::RequireSignedIn()
{
    // Reads the flag stored by the last RefreshLocalUser, not a fresh answer from the service.
    if (GetLocalUser()->m_Authenticated)
        return true;
    Notice("Game service: the local player is not signed in; the request is refused");
    return false;
}

// Creates the user on first use and returns that same object afterwards, so earlier holders see
// later refreshes.
Ref<LocalPlayer> GameCenterPlatform::GetLocalUser()
{
    GameCenterStatics& s = Slots();
    if (!s.localUser)
        s.localUser = LocalPlayer::New();
    // Refreshes only while the stored ID is still the placeholder. Once a real ID is in place, a
    // call costs one internal query instead of the further five that a refresh makes.
    if (Internal_Authenticated() && zeptoc::View(s.localUser->m_ID.Get()) == u"no-player-id")
        RefreshLocalUser();
    return s.localUser;
}

// Updates the existing user in place. It reads the slot itself because GetLocalUser calls this
// method while the ID is the placeholder, and calling back would recurse.
void GameCenterPlatform::RefreshLocalUser()
{
    GameCenterStatics& s = Slots();
    if (!s.localUser)
        s.localUser = LocalPlayer::New();
    Ref<LocalPlayer> user = s.localUser;
    user->SetAuthenticated(Internal_Authenticated());
    user->SetUserName(Internal_UserName());
    user->SetUserID(Internal_UserID());
    user->SetUnderage(Internal_Underage());
    user->SetImage(Internal_UserImage());
}

Ref<LocalPlayer> GameCenterPlatform::get_localUser()
{
    return GetLocalUser();
}

// Has no sign-in check, as this is the request that leads to being signed in. The player argument
// is unused.
void GameCenterPlatform::Authenticate(Ref<LocalPlayer>, Ref<BoolCallback> callback)
{
    // Stored before the request goes out, so an answer that arrives during the internal call
    // already finds its callback. The other requests keep the same order.
    Slots().authenticate = std::move(callback);
    Internal_Authenticate();
}

// Goes out without a sign-in check. The answer comes either as a bare result through
// FriendsCallbackWrapper or, with the list, through TriggerFriendsCallbackWrapper.
void GameCenterPlatform::LoadFriends(Ref<LocalPlayer>, Ref<BoolCallback> callback)
{
    Slots().friends = std::move(callback);
    Internal_LoadFriends();
}

void GameCenterPlatform::LoadAchievementDescriptions(Ref<AchievementInfoCallback> callback)
{
    // A refusal is answered before this method returns and leaves the slot alone, so an earlier
    // request still waiting keeps its callback.
    if (!RequireSignedIn())
    {
        callback->Invoke(NewReferenceArray<AchievementInfo>(0));
        return;
    }
    Slots().descriptions = std::move(callback);
    Internal_LoadAchievementDescriptions();
}

// The percentage is passed on as given, with no clamping or scaling.
void GameCenterPlatform::ReportProgress(Ref<String> id, double percent, Ref<BoolCallback> callback)
{
    if (!RequireSignedIn())
    {
        callback->Invoke(false);
        return;
    }
    Slots().progress = std::move(callback);
    Internal_ReportProgress(std::move(id), percent);
}

void GameCenterPlatform::LoadAchievements(Ref<AchievementStateCallback> callback)
{
    if (!RequireSignedIn())
    {
        callback->Invoke(NewReferenceArray<AchievementState>(0));
        return;
    }
    Slots().achievements = std::move(callback);
    Internal_LoadAchievements();
}

void GameCenterPlatform::ReportScore(int64_t score, Ref<String> board, Ref<BoolCallback> callback)
{
    if (!RequireSignedIn())
    {
        callback->Invoke(false);
        return;
    }
    Slots().score = std::move(callback);
    Internal_ReportScore(score, std::move(board));
}

// The scores come back through ScoreLoaderCallbackWrapper as one array, unlike LoadScoresByQuery,
// which puts them into the board.
void GameCenterPlatform::LoadScoresById(Ref<String> board, Ref<ScoreCallback> callback)
{
    if (!RequireSignedIn())
    {
        callback->Invoke(NewReferenceArray<ScoreEntry>(0));
        return;
    }
    Slots().scores = std::move(callback);
    Internal_LoadScores(std::move(board));
}

// Starts a query whose outcome arrives in two ways: GcLeaderboard passes scores, title and range
// to the board it was built with, and LeaderboardCallbackWrapper tells the callback about success.
void GameCenterPlatform::LoadScoresByQuery(Ref<ILeaderboard> board, Ref<BoolCallback> callback)
{
    if (!RequireSignedIn())
    {
        callback->Invoke(false);
        return;
    }
    GameCenterStatics& s = Slots();
    s.leaderboard = std::move(callback);
    Ref<LeaderboardQuery> query = zeptoc::CastChecked<LeaderboardQuery>(board);
    Ref<GcLeaderboard> request = GcLeaderboard::New(query);
    // Keeps the request referenced beyond this method. Without it the request could be collected,
    // and its Finalize would dispose of it while the answer is still due.
    s.leaderboards->Add(request);
    // A filter with at least one player wins over the range: two IDs are sent with the board's ID
    // and time scope, and the range and player scope are not sent. A null or empty filter takes
    // the other branch, where from 1 and count 10 go out as 1 and 10, a start and a length.
    if (query->m_PlayerFilter && query->m_PlayerFilter->GetLength() > 0)
        request->Internal_LoadScoresWithUsers(query->m_ID, query->m_TimeScope, query->m_PlayerFilter);
    else
        request->Internal_LoadScores(query->m_ID, query->m_Range.from, query->m_Range.count,
                                     query->m_PlayerScope, query->m_TimeScope);
}

// Finds the request by the board it was made for. When signed out, or when no request contains the
// board, the answer is false.
bool GameCenterPlatform::IsLeaderboardLoading(Ref<ILeaderboard> board)
{
    if (!RequireSignedIn())
        return false;
    Ref<zeptoc::List<Ref<GcLeaderboard>>> requests = Slots().leaderboards;
    for (int32_t i = 0; i < requests->m_Size; ++i)
    {
        Ref<GcLeaderboard> request = requests->get_Item(i);
        // The first match in order of adding gives the answer and ends the search. The cast sits
        // inside the loop, so an empty list returns false without looking at the board's type.
        if (request->Contains(zeptoc::CastChecked<LeaderboardQuery>(board.Get())))
            return request->Loading();
    }
    return false;
}

// The answer is built up by ClearUsers, SetUser and SetUserImage, then delivered by
// TriggerUsersCallbackWrapper.
void GameCenterPlatform::LoadUsers(Ref<StringArray> userIDs, Ref<ProfileCallback> callback)
{
    if (!RequireSignedIn())
    {
        callback->Invoke(NewReferenceArray<PlayerProfile>(0));
        return;
    }
    Slots().users = std::move(callback);
    Internal_LoadUsers(std::move(userIDs));
}

// The UI calls go straight to the platform layer, with no sign-in check and no callback.
void GameCenterPlatform::ShowAchievementsUI()
{
    Internal_ShowAchievementsUI();
}

void GameCenterPlatform::ShowLeaderboardUI()
{
    Internal_ShowLeaderboardUI();
}

void GameCenterPlatform::ShowSpecificLeaderboardUI(Ref<String> board, int32_t timeScope)
{
    Internal_ShowSpecificLeaderboardUI(std::move(board), timeScope);
}

// Skips the sign-in check, so the callback hears only from TriggerResetAchievementCallback.
void GameCenterPlatform::ResetAllAchievements(Ref<BoolCallback> callback)
{
    Slots().reset = std::move(callback);
    Internal_ResetAllAchievements();
}

void GameCenterPlatform::ShowDefaultAchievementBanner(bool show)
{
    Internal_ShowDefaultAchievementBanner(show);
}

// Only makes the object; nothing is asked of the service until it is given to LoadScoresByQuery.
Ref<LeaderboardQuery> GameCenterPlatform::NewLeaderboard()
{
    return LeaderboardQuery::New();
}

Ref<AchievementState> GameCenterPlatform::NewAchievement()
{
    return AchievementState::New();
}

// Without a stored callback nothing is refreshed here; GetLocalUser then catches up by itself
// while the ID is still the placeholder.
void GameCenterPlatform::AuthenticateCallbackWrapper(int32_t result)
{
    GameCenterStatics& s = Slots();
    if (!s.authenticate)
        return;
    // Comes before the callback so that the callback already sees the new name, ID and sign-in
    // flag.
    RefreshLocalUser();
    // A reference of its own keeps the delegate held even if the callback calls Authenticate again
    // and replaces the slot.
    Ref<BoolCallback> callback = s.authenticate;
    // Only 1 counts as success here and in the friends callbacks, so 2 gives false. The progress,
    // score, reset and leaderboard wrappers take any nonzero value, so there 2 gives true.
    callback->Invoke(result == 1);
}

void GameCenterPlatform::FriendsCallbackWrapper(int32_t result)
{
    Ref<BoolCallback> callback = Slots().friends;
    if (callback)
        callback->Invoke(result == 1);
}

// Has to come before SetFriends, since it fixes which indexes will be accepted.
void GameCenterPlatform::ClearFriends(int32_t count)
{
    ResizeExactly(Slots().friendList, count);
}

void GameCenterPlatform::ClearUsers(int32_t count)
{
    ResizeExactly(Slots().userList, count);
}

void GameCenterPlatform::SetFriends(GcUserProfileData data, int32_t index)
{
    StoreProfile(Slots().friendList, data, index);
}

void GameCenterPlatform::SetUser(GcUserProfileData data, int32_t index)
{
    StoreProfile(Slots().userList, data, index);
}

void GameCenterPlatform::SetFriendImage(Ref<SocialImage> image, int32_t index)
{
    StoreProfileImage(Slots().friendList, image, index);
}

void GameCenterPlatform::SetUserImage(Ref<SocialImage> image, int32_t index)
{
    StoreProfileImage(Slots().userList, image, index);
}

// Ends a friends load: the list goes to the local user first, so the callback can read it there.
// This happens whatever the result, so a result of 0 also hands over the list as it stands.
void GameCenterPlatform::TriggerFriendsCallbackWrapper(int32_t result)
{
    GameCenterStatics& s = Slots();
    if (s.friendList)
        GetLocalUser()->SetFriends(s.friendList);
    Ref<BoolCallback> callback = s.friends;
    if (callback)
        callback->Invoke(result == 1);
}

// Passes no result. The receiver gets the stored array itself, not a copy, so a later load of the
// same length writes into that array.
void GameCenterPlatform::TriggerUsersCallbackWrapper()
{
    GameCenterStatics& s = Slots();
    Ref<ProfileCallback> callback = s.users;
    if (callback)
        callback->Invoke(s.userList);
}

// Follows the rule of ResizeExactly for another element type: an equal length keeps the old
// entries until they are replaced.
void GameCenterPlatform::ClearAchievementDescriptions(int32_t count)
{
    GameCenterStatics& s = Slots();
    if (!s.descriptionCache || (int64_t)s.descriptionCache->GetLength() != (int64_t)count)
        s.descriptionCache = NewReferenceArray<AchievementInfo>(count);
}

// Makes no range test of its own, so ClearAchievementDescriptions must first have set a length
// greater than index.
void GameCenterPlatform::SetAchievementDescription(GcAchievementDescriptionData data, int32_t index)
{
    Ref<AchievementInfoArray> cache = Slots().descriptionCache;
    cache->At(index) = data.ToAchievementInfo();
}

// An index out of range is logged and changes nothing. One in range needs its description stored
// already, as the image is set on that object.
void GameCenterPlatform::SetAchievementDescriptionImage(Ref<SocialImage> image, int32_t index)
{
    Ref<AchievementInfoArray> cache = Slots().descriptionCache;
    if (!cache || index < 0 || (uint32_t)index >= cache->GetLength())
    {
        Notice(
            "Game service: an achievement description's index is outside the loaded descriptions; its image "
            "is left out");
        return;
    }
    cache->At(index)->SetImage(image);
}

void GameCenterPlatform::TriggerAchievementDescriptionCallback()
{
    GameCenterStatics& s = Slots();
    Ref<AchievementInfoCallback> callback = s.descriptions;
    Ref<AchievementInfoArray> cache = s.descriptionCache;
    if (!callback || !cache)
        return;
    // An empty result is only logged; the callback still runs and gets the empty array, so its
    // caller is not left waiting.
    if (cache->GetLength() == 0)
        Notice("Game service: no achievement descriptions were returned");
    callback->Invoke(cache);
}

// Turns the layer's records into objects, keeping their order. With no callback stored it returns
// before any conversion or message.
void GameCenterPlatform::AchievementCallbackWrapper(Ref<ManagedArray<GcAchievementData>> records)
{
    Ref<AchievementStateCallback> callback = Slots().achievements;
    if (!callback)
        return;
    // A null array counts as zero records, so the callback receives an empty array and not null.
    const int64_t count = records ? records->GetLength() : 0;
    if (count == 0)
        Notice("Game service: no achievements were returned");
    Ref<AchievementStateArray> states = NewReferenceArray<AchievementState>(count);
    for (int64_t i = 0; i < count; ++i)
        states->Data()[i] = records->Data()[i].ToAchievementState();
    callback->Invoke(states);
}

void GameCenterPlatform::ProgressCallbackWrapper(int32_t result)
{
    Ref<BoolCallback> callback = Slots().progress;
    if (callback)
        callback->Invoke(result != 0);
}

void GameCenterPlatform::TriggerResetAchievementCallback(int32_t result)
{
    Ref<BoolCallback> callback = Slots().reset;
    if (callback)
        callback->Invoke(result != 0);
}

void GameCenterPlatform::ScoreCallbackWrapper(int32_t result)
{
    Ref<BoolCallback> callback = Slots().score;
    if (callback)
        callback->Invoke(result != 0);
}

// Converts as AchievementCallbackWrapper does, but an empty result is passed on without a log
// message.
void GameCenterPlatform::ScoreLoaderCallbackWrapper(Ref<ManagedArray<GcScoreData>> records)
{
    Ref<ScoreCallback> callback = Slots().scores;
    if (!callback)
        return;
    const int64_t count = records ? records->GetLength() : 0;
    Ref<ScoreArray> scores = NewReferenceArray<ScoreEntry>(count);
    for (int64_t i = 0; i < count; ++i)
        scores->Data()[i] = records->Data()[i].ToScoreEntry();
    callback->Invoke(scores);
}

// Tells only whether the query worked; the scores themselves travel through
// GcLeaderboard::SetScores.
void GameCenterPlatform::LeaderboardCallbackWrapper(int32_t result)
{
    Ref<BoolCallback> callback = Slots().leaderboard;
    if (callback)
        callback->Invoke(result != 0);
}

void GameCenterPlatform::Internal_Authenticate()
{
    CallInternal<void>(sAuthenticate);
}

bool GameCenterPlatform::Internal_Authenticated()
{
    return CallInternal<bool>(sAuthenticated);
}

Ref<String> GameCenterPlatform::Internal_UserName()
{
    // The result comes back as a plain object pointer and is put into a typed Ref at once. The
    // user ID and image take the same path.
    return AdoptSocial<String>(CallInternal<zeptoc::Object*>(sUserName));
}

Ref<String> GameCenterPlatform::Internal_UserID()
{
    return AdoptSocial<String>(CallInternal<zeptoc::Object*>(sUserID));
}

bool GameCenterPlatform::Internal_Underage()
{
    return CallInternal<bool>(sUnderage);
}

Ref<SocialImage> GameCenterPlatform::Internal_UserImage()
{
    return AdoptSocial<SocialImage>(CallInternal<zeptoc::Object*>(sUserImage));
}

void GameCenterPlatform::Internal_LoadFriends()
{
    CallInternal<void>(sLoadFriends);
}

void GameCenterPlatform::Internal_LoadAchievementDescriptions()
{
    CallInternal<void>(sLoadDescriptions);
}

void GameCenterPlatform::Internal_LoadAchievements()
{
    CallInternal<void>(sLoadAchievements);
}

void GameCenterPlatform::Internal_ReportProgress(Ref<String> id, double percent)
{
    // References cross as plain object pointers, the double as it is. The Ref parameter stays in
    // scope until the call has returned.
    CallInternal<void>(sReportProgress, static_cast<zeptoc::Object*>(id.Get()), percent);
}

void GameCenterPlatform::Internal_ReportScore(int64_t score, Ref<String> category)
{
    CallInternal<void>(sReportScore, score, static_cast<zeptoc::Object*>(category.Get()));
}

void GameCenterPlatform::Internal_LoadScores(Ref<String> category)
{
    CallInternal<void>(sLoadScores, static_cast<zeptoc::Object*>(category.Get()));
}

void GameCenterPlatform::Internal_ShowAchievementsUI()
{
    CallInternal<void>(sShowAchievements);
}

void GameCenterPlatform::Internal_ShowLeaderboardUI()
{
    CallInternal<void>(sShowLeaderboard);
}

void GameCenterPlatform::Internal_LoadUsers(Ref<StringArray> userIDs)
{
    CallInternal<void>(sLoadUsers, static_cast<zeptoc::Object*>(userIDs.Get()));
}

void GameCenterPlatform::Internal_ResetAllAchievements()
{
    CallInternal<void>(sResetAll);
}

void GameCenterPlatform::Internal_ShowDefaultAchievementBanner(bool show)
{
    CallInternal<void>(sShowBanner, show);
}

void GameCenterPlatform::Internal_ShowSpecificLeaderboardUI(Ref<String> category, int32_t timeScope)
{
    CallInternal<void>(sShowSpecific, static_cast<zeptoc::Object*>(category.Get()), timeScope);
}

// Allocation and construction are separate steps: the query is bound by Construct, and the setters
// below need it to have somewhere to put their data.
Ref<GcLeaderboard> GcLeaderboard::New(Ref<LeaderboardQuery> query)
{
    Ref<GcLeaderboard> request =
        zeptoc::StaticRefCast<GcLeaderboard>(zeptoc::NewObject(zeptoc::ClassOf<GcLeaderboard>::s_Class));
    request->Construct(std::move(query));
    return request;
}

// A request that is collected without an explicit Dispose releases its side of the platform layer
// here.
void GcLeaderboard::Finalize()
{
    Dispose();
}

// Called with the scores of this one request. With no board attached, the records are ignored
// before any conversion; null records become an empty array.
void GcLeaderboard::SetScores(Ref<ManagedArray<GcScoreData>> records)
{
    if (!m_GenericLeaderboard)
        return;
    const int64_t count = records ? records->GetLength() : 0;
    Ref<ScoreArray> scores = NewReferenceArray<ScoreEntry>(count);
    for (int64_t i = 0; i < count; ++i)
        scores->Data()[i] = records->Data()[i].ToScoreEntry();
    m_GenericLeaderboard->SetScores(scores);
}

// The local player's own score is kept apart from the list given to SetScores.
void GcLeaderboard::SetLocalScore(GcScoreData score)
{
    if (m_GenericLeaderboard)
        m_GenericLeaderboard->SetLocalPlayerScore(score.ToScoreEntry());
}

void GcLeaderboard::SetMaxRange(uint32_t maxRange)
{
    if (m_GenericLeaderboard)
        m_GenericLeaderboard->SetMaxRange(maxRange);
}

void GcLeaderboard::SetTitle(Ref<String> title)
{
    if (m_GenericLeaderboard)
        m_GenericLeaderboard->SetTitle(std::move(title));
}

void GcLeaderboard::Internal_LoadScores(Ref<String> category, int32_t from, int32_t count,
                                        int32_t playerScope, int32_t timeScope)
{
    // Passes this first, so the layer knows which request to fill in when the answer arrives.
    CallInternal<void>(sBoardLoadScores, static_cast<zeptoc::Object*>(this),
                       static_cast<zeptoc::Object*>(category.Get()), from, count, playerScope, timeScope);
}

void GcLeaderboard::Internal_LoadScoresWithUsers(Ref<String> category, int32_t timeScope,
                                                 Ref<StringArray> playerIDs)
{
    CallInternal<void>(sBoardLoadScoresWithUsers, static_cast<zeptoc::Object*>(this),
                       static_cast<zeptoc::Object*>(category.Get()), timeScope,
                       static_cast<zeptoc::Object*>(playerIDs.Get()));
}

// Asks the platform layer each time; no loading state is cached on this side.
bool GcLeaderboard::Loading()
{
    return CallInternal<bool>(sBoardLoading, static_cast<zeptoc::Object*>(this));
}

void GcLeaderboard::Dispose()
{
    CallInternal<void>(sBoardDispose, static_cast<zeptoc::Object*>(this));
}

// Forgets the platform of an earlier runtime start, so the next GetActivePlatform makes a new one.
void SocialFacade::StaticConstructor()
{
    Facade() = FacadeStatics();
}

// Creates the platform on first use, so the requests below need no set-up call.
Ref<ISocialPlatform> SocialFacade::GetActivePlatform()
{
    zeptoc::EnsureInitialized<SocialFacade>();
    if (!Facade().active)
        SelectPlatform();
    return Facade().active;
}

// Replaces the current platform each time it is called directly. Callbacks and caches survive
// that, because they sit in static slots and not in the instance.
void SocialFacade::SelectPlatform()
{
    zeptoc::EnsureInitialized<SocialFacade>();
    Facade().active = zeptoc::StaticRefCast<ISocialPlatform>(
        zeptoc::NewObject(zeptoc::ClassOf<GameCenterPlatform>::s_Class));
}

// Reaches the platform through the interface instead of naming GameCenterPlatform, so the class is
// chosen in SelectPlatform alone.
Ref<LocalPlayer> SocialFacade::GetLocalUser()
{
    return zeptoc::CallInterface<Ref<LocalPlayer>>(GetActivePlatform().Get(),
                                                   PlatformMethod("get_localUser"));
}

void SocialFacade::ReportProgress(Ref<String> id, double percent, Ref<BoolCallback> callback)
{
    // The types are spelled out because the method is found by name and the compiler cannot
    // compare them with its signature. They must keep the order of ReportProgress: ID, percentage,
    // callback.
    zeptoc::CallInterface<void, Ref<String>, double, Ref<BoolCallback>>(
        GetActivePlatform().Get(), PlatformMethod("ReportProgress"), std::move(id), percent,
        std::move(callback));
}

void SocialFacade::ReportScore(int64_t score, Ref<String> board, Ref<BoolCallback> callback)
{
    // Here the 64-bit score comes first and the board second, the same order as in
    // GameCenterPlatform::ReportScore.
    zeptoc::CallInterface<void, int64_t, Ref<String>, Ref<BoolCallback>>(
        GetActivePlatform().Get(), PlatformMethod("ReportScore"), score, std::move(board),
        std::move(callback));
}

void SocialFacade::ShowAchievementsUI()
{
    zeptoc::CallInterface<void>(GetActivePlatform().Get(), PlatformMethod("ShowAchievementsUI"));
}

void SocialFacade::ShowLeaderboardUI()
{
    zeptoc::CallInterface<void>(GetActivePlatform().Get(), PlatformMethod("ShowLeaderboardUI"));
}
} // namespace VexelEngine
