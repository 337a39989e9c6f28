/*
 * Carries a script's social request from a static facade to the one Game Center platform and
 * brings the answers back as managed objects. Requests leave through the Internal_ calls, and
 * leaderboard queries through a GcLeaderboard of their own. Answers return through static methods
 * as Gc records, whose To methods turn them into profiles, achievements and scores. The static
 * internal calls take no callback, so a script's action has to wait in platform state until the
 * matching wrapper runs. The data objects are plain holders whose inline setters replace one field
 * and check nothing.
 */
#pragma once
// The social platform of "VexelEngine.dll": the facade scripts call (SocialFacade), the one platform
// (GameCenter.GameCenterPlatform) with its callback slots and the records the platform layer fills
// (GcUserProfileData, GcAchievementDescriptionData, GcAchievementData, GcScoreData), the per-request
// leaderboard object (GcLeaderboard), and the social data objects handed to scripts.
//
// Images: the platform layer makes its textures natively and hands over the engine object's wrapper;
// until the managed Texture2D wrapper exists they are typed as its base, VexelEngine.Object.
#include <cstddef>
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/List.h"
#include "Platform/Zeptoc/SystemLibrary.h"

namespace VexelEngine
{
using SocialImage = Object;
template <class T> using ManagedArray = zeptoc::TypedArray<T>;

// The social data objects.
struct PlayerProfile : zeptoc::Object
{
    Ref<zeptoc::String> m_UserName;
    Ref<zeptoc::String> m_ID;
    bool m_IsFriend;
    // Kept as a plain number, and the getter returns it unchecked. GcUserProfileData has no such
    // field, so a profile made from a record needs a value chosen during the conversion.
    int32_t m_State;
    Ref<SocialImage> m_Image;

    void Construct();
    void ConstructWith(Ref<zeptoc::String> name, Ref<zeptoc::String> id, bool isFriend, int32_t state,
                       Ref<SocialImage> image);
    Ref<zeptoc::String> get_userName() { return m_UserName; }
    Ref<zeptoc::String> get_id() { return m_ID; }
    bool get_isFriend() { return m_IsFriend; }
    int32_t get_state() { return m_State; }
    // The argument is taken by value and moved in, so the profile shares the caller's string
    // object and drops its hold on the former one. A null reference is stored as it is.
    void SetUserName(Ref<zeptoc::String> name) { m_UserName = std::move(name); }
    void SetUserID(Ref<zeptoc::String> id) { m_ID = std::move(id); }
    void SetImage(Ref<SocialImage> image) { m_Image = std::move(image); }
    Ref<zeptoc::String> ToStringImpl();

    static Ref<PlayerProfile> New(Ref<zeptoc::String> name, Ref<zeptoc::String> id, bool isFriend,
                                  int32_t state, Ref<SocialImage> image);
};
using ProfileArray = ManagedArray<Ref<PlayerProfile>>;

// Has the profile's fields first, so a local player can be used wherever a PlayerProfile is
// expected. New takes no values: name, ID and image arrive later through the inherited setters.
struct LocalPlayer : PlayerProfile
{
    // SetFriends stores the array reference and copies no elements. Writing to a slot of that
    // array afterwards therefore changes this player's friends too.
    Ref<ProfileArray> m_Friends;
    bool m_Authenticated;
    bool m_Underage;

    void Construct();
    bool get_authenticated() { return m_Authenticated; }
    void SetFriends(Ref<ProfileArray> friends) { m_Friends = std::move(friends); }
    // Changes the flag alone. Name, ID, friends and the underage flag stay as they were, so a
    // caller that changes the signed-in state must update those itself.
    void SetAuthenticated(bool value) { m_Authenticated = value; }
    void SetUnderage(bool value) { m_Underage = value; }
    // Through the active platform, with this player and the callback.
    void Authenticate(Ref<zeptoc::Action<bool>> callback);

    static Ref<LocalPlayer> New();
};

struct AchievementState : zeptoc::Object
{
    bool m_Completed;
    bool m_Hidden;
    zeptoc::DateTime m_LastReportedDate;
    Ref<zeptoc::String> m_ID;
    // Independent of m_Completed and the report date. Calling set_percentCompleted(100.0) on an
    // open achievement stores 100 and still leaves get_completed() false.
    double m_PercentCompleted;

    void Construct();
    void ConstructWithProgress(Ref<zeptoc::String> id, double percent);
    void ConstructWith(Ref<zeptoc::String> id, double percent, bool completed, bool hidden,
                       zeptoc::DateTime lastReportedDate);
    Ref<zeptoc::String> get_id() { return m_ID; }
    void set_id(Ref<zeptoc::String> id) { m_ID = std::move(id); }
    double get_percentCompleted() { return m_PercentCompleted; }
    void set_percentCompleted(double percent) { m_PercentCompleted = percent; }
    bool get_completed() { return m_Completed; }
    bool get_hidden() { return m_Hidden; }
    zeptoc::DateTime get_lastReportedDate() { return m_LastReportedDate; }
    Ref<zeptoc::String> ToStringImpl();

    static Ref<AchievementState> New();
};
using AchievementStateArray = ManagedArray<Ref<AchievementState>>;

// Describes an achievement, while AchievementState holds a player's progress on one; the two are
// related only by equal ID texts. The image can be replaced after construction through SetImage,
// which lets a picture arrive later than the texts.
struct AchievementInfo : zeptoc::Object
{
    Ref<zeptoc::String> m_Title;
    Ref<SocialImage> m_Image;
    Ref<zeptoc::String> m_AchievedDescription;
    Ref<zeptoc::String> m_UnachievedDescription;
    bool m_Hidden;
    int32_t m_Points;
    Ref<zeptoc::String> m_ID;

    void ConstructWith(Ref<zeptoc::String> id, Ref<zeptoc::String> title, Ref<SocialImage> image,
                       Ref<zeptoc::String> achievedDescription, Ref<zeptoc::String> unachievedDescription,
                       bool hidden, int32_t points);
    Ref<zeptoc::String> get_id() { return m_ID; }
    void set_id(Ref<zeptoc::String> id) { m_ID = std::move(id); }
    Ref<zeptoc::String> get_title() { return m_Title; }
    Ref<zeptoc::String> get_achievedDescription() { return m_AchievedDescription; }
    Ref<zeptoc::String> get_unachievedDescription() { return m_UnachievedDescription; }
    bool get_hidden() { return m_Hidden; }
    int32_t get_points() { return m_Points; }
    void SetImage(Ref<SocialImage> image) { m_Image = std::move(image); }
    Ref<zeptoc::String> ToStringImpl();
};
using AchievementInfoArray = ManagedArray<Ref<AchievementInfo>>;

struct ScoreEntry : zeptoc::Object
{
    zeptoc::DateTime m_Date;
    // Separate from m_Value: set_value does not rebuild this text. An entry with value 500 and
    // text "500" still shows "500" after set_value(900).
    Ref<zeptoc::String> m_FormattedValue;
    Ref<zeptoc::String> m_UserID;
    int32_t m_Rank;
    Ref<zeptoc::String> m_LeaderboardID;
    int64_t m_Value;

    // User ID the profile's default, the date now, no formatted value, rank -1.
    void Construct(Ref<zeptoc::String> leaderboardID, int64_t value);
    void ConstructWith(Ref<zeptoc::String> leaderboardID, int64_t value, Ref<zeptoc::String> userID,
                       zeptoc::DateTime date, Ref<zeptoc::String> formattedValue, int32_t rank);
    Ref<zeptoc::String> get_leaderboardID() { return m_LeaderboardID; }
    void set_leaderboardID(Ref<zeptoc::String> id) { m_LeaderboardID = std::move(id); }
    int64_t get_value() { return m_Value; }
    void set_value(int64_t value) { m_Value = value; }
    Ref<zeptoc::String> ToStringImpl();

    static Ref<ScoreEntry> New(Ref<zeptoc::String> leaderboardID, int64_t value);
};
using ScoreArray = ManagedArray<Ref<ScoreEntry>>;

// A start and a length, not a start and an end: from 11 with count 10 covers positions 11 to 20.
// Passing an end position as the second number would ask for too many entries.
struct ScoreRange
{
    int32_t from;
    int32_t count;

    // An ordinary method instead of a C++ constructor, so the struct stays a simple value that is
    // copied field by field. Both numbers are stored unchecked, including zero and negative ones.
    void Construct(int32_t rangeFrom, int32_t rangeCount)
    {
        from = rangeFrom;
        count = rangeCount;
    }
};

// The interfaces: the platform the facade calls, and a leaderboard query.
struct ISocialPlatform : zeptoc::Object
{
};
// Empty, and LeaderboardQuery does not derive from it in C++. The two are siblings under
// zeptoc::Object, so a static_cast between their pointers does not compile; a conversion has to go
// through the common base.
struct ILeaderboard : zeptoc::Object
{
};

// Holds both sides of a query: ID, scopes, range and player filter say what to ask for, while
// scores, local score, title and maximum range receive the answer. The setters are independent, so
// a partly delivered answer is visible as such.
struct LeaderboardQuery : zeptoc::Object
{
    bool m_Loading;
    Ref<ScoreEntry> m_LocalPlayerScore;
    uint32_t m_MaxRange;
    Ref<ScoreArray> m_Scores;
    Ref<zeptoc::String> m_Title;
    Ref<ManagedArray<Ref<zeptoc::String>>> m_PlayerFilter;
    Ref<zeptoc::String> m_ID;
    int32_t m_PlayerScope;
    ScoreRange m_Range;
    int32_t m_TimeScope;

    void Construct();
    Ref<zeptoc::String> get_id() { return m_ID; }
    void set_id(Ref<zeptoc::String> id) { m_ID = std::move(id); }
    int32_t get_playerScope() { return m_PlayerScope; }
    void set_playerScope(int32_t scope) { m_PlayerScope = scope; }
    // Returns a copy. Changing from or count on the result leaves the query as it was; the changed
    // range must go back through set_range.
    ScoreRange get_range() { return m_Range; }
    void set_range(ScoreRange range) { m_Range = range; }
    int32_t get_timeScope() { return m_TimeScope; }
    void set_timeScope(int32_t scope) { m_TimeScope = scope; }
    // Hands out the array itself and not a copy, unlike get_range, so a write to one of its
    // elements is seen by the query.
    Ref<ManagedArray<Ref<zeptoc::String>>> get_playerFilter() { return m_PlayerFilter; }
    void SetLocalPlayerScore(Ref<ScoreEntry> score) { m_LocalPlayerScore = std::move(score); }
    void SetMaxRange(uint32_t maxRange) { m_MaxRange = maxRange; }
    void SetScores(Ref<ScoreArray> scores) { m_Scores = std::move(scores); }
    void SetTitle(Ref<zeptoc::String> title) { m_Title = std::move(title); }
    Ref<zeptoc::String> ToStringImpl();

    static Ref<LeaderboardQuery> New();
};

namespace SocialPlatforms
{
// The fixed texts of the defaults.
extern const char* const kDefaultUserName;
// Plain C text, as are its neighbours. A managed string has to be made from it before it can be
// stored in a Ref<zeptoc::String> field.
extern const char* const kDefaultUserID;
extern const char* const kDefaultAchievementID;
extern const char* const kDefaultLeaderboardID;
} // namespace SocialPlatforms

// The records the platform layer fills, fields in this order (natural alignment).
struct GcUserProfileData
{
    Ref<zeptoc::String> userName;
    Ref<zeptoc::String> userID;
    // A 32-bit number and not a bool, because the platform layer writes four bytes here. With
    // 8-byte references it lies at offset 16, and four bytes of padding put image at 24. Narrowing
    // it to bool would break the agreed layout.
    int32_t isFriend;
    Ref<SocialImage> image;

    Ref<PlayerProfile> ToPlayerProfile() const;
};
struct GcAchievementDescriptionData
{
    Ref<zeptoc::String> identifier;
    Ref<zeptoc::String> title;
    Ref<SocialImage> image;
    Ref<zeptoc::String> achievedDescription;
    Ref<zeptoc::String> unachievedDescription;
    int32_t hidden;
    int32_t points;

    Ref<AchievementInfo> ToAchievementInfo() const;
};
struct GcAchievementData
{
    Ref<zeptoc::String> identifier;
    double percentCompleted;
    int32_t completed;
    int32_t hidden;
    // A 32-bit number, while AchievementState keeps a DateTime, so ToAchievementState has to
    // convert it and cannot copy it across.
    int32_t lastReportedDate;

    Ref<AchievementState> ToAchievementState() const;
};
struct GcScoreData
{
    Ref<zeptoc::String> category;
    // The halves are declared signed, but only the high one carries the sign. Low -1 with high 0
    // gives 4294967295, and low -1 with high -1 gives -1. Sign-extending the low half would turn
    // the first result into -1.
    int32_t valueLow;
    int32_t valueHigh;
    int32_t date;
    Ref<zeptoc::String> formattedValue;
    Ref<zeptoc::String> playerID;
    int32_t rank;

    // High half times 2^32 plus the low half read unsigned.
    int64_t Value() const;
    Ref<ScoreEntry> ToScoreEntry() const;
};

// One leaderboard score request; its first field is the native leaderboard handle (0 for none).
struct GcLeaderboard : zeptoc::Object
{
    // Must stay the first field, since kGcLeaderboardHandleOffset states its place as a number.
    // Construct sets only the query and does not touch this handle.
    intptr_t m_InternalLeaderboard;
    Ref<LeaderboardQuery> m_GenericLeaderboard;

    void Construct(Ref<LeaderboardQuery> query) { m_GenericLeaderboard = std::move(query); }
    void Finalize();
    // Compares identity, not content: a second query with the same ID and range does not match. A
    // null argument matches only a request that holds no query.
    bool Contains(LeaderboardQuery* query) { return m_GenericLeaderboard.Get() == query; }
    // Called by the platform layer on this request.
    void SetScores(Ref<ManagedArray<GcScoreData>> scores);
    void SetLocalScore(GcScoreData score);
    void SetMaxRange(uint32_t maxRange);
    void SetTitle(Ref<zeptoc::String> title);
    // The internal calls.
    void Internal_LoadScores(Ref<zeptoc::String> category, int32_t from, int32_t count, int32_t playerScope,
                             int32_t timeScope);
    // Takes a list of players in place of a range and a player scope, so those two settings of the
    // query have no way to reach this call.
    void Internal_LoadScoresWithUsers(Ref<zeptoc::String> category, int32_t timeScope,
                                      Ref<ManagedArray<Ref<zeptoc::String>>> playerIDs);
    bool Loading();
    void Dispose();

    static Ref<GcLeaderboard> New(Ref<LeaderboardQuery> query);
};
// Distance in bytes from the start of the object to m_InternalLeaderboard, past the zeptoc::Object
// header. A field added before the handle, or a header of another size, makes this number wrong.
constexpr int32_t kGcLeaderboardHandleOffset = 16;

using BoolCallback = zeptoc::Action<bool>;
using AchievementInfoCallback = zeptoc::Action<Ref<AchievementInfoArray>>;
using AchievementStateCallback = zeptoc::Action<Ref<AchievementStateArray>>;
using ScoreCallback = zeptoc::Action<Ref<ScoreArray>>;
using ProfileCallback = zeptoc::Action<Ref<ProfileArray>>;

struct GameCenterPlatform : zeptoc::Object
{
    // The platform interface, in its order.
    Ref<LocalPlayer> get_localUser();
    void ReportProgress(Ref<zeptoc::String> id, double percent, Ref<BoolCallback> callback);
    void ReportScore(int64_t score, Ref<zeptoc::String> board, Ref<BoolCallback> callback);
    void ShowAchievementsUI();
    void ShowLeaderboardUI();
    void Authenticate(Ref<LocalPlayer> user, Ref<BoolCallback> callback);

    void LoadFriends(Ref<LocalPlayer> user, Ref<BoolCallback> callback);
    void LoadAchievementDescriptions(Ref<AchievementInfoCallback> callback);
    void LoadAchievements(Ref<AchievementStateCallback> callback);
    void LoadScoresById(Ref<zeptoc::String> board, Ref<ScoreCallback> callback);
    // The callback carries only a bool here, while LoadScoresById passes the score array itself.
    // The scores of this request belong to the query object that was handed in.
    void LoadScoresByQuery(Ref<ILeaderboard> board, Ref<BoolCallback> callback);
    bool IsLeaderboardLoading(Ref<ILeaderboard> board);
    void LoadUsers(Ref<ManagedArray<Ref<zeptoc::String>>> userIDs, Ref<ProfileCallback> callback);
    void ShowSpecificLeaderboardUI(Ref<zeptoc::String> board, int32_t timeScope);
    void ResetAllAchievements(Ref<BoolCallback> callback);
    void ShowDefaultAchievementBanner(bool show);
    Ref<LeaderboardQuery> NewLeaderboard();
    Ref<AchievementState> NewAchievement();

    static bool RequireSignedIn();
    static Ref<LocalPlayer> GetLocalUser();
    static void RefreshLocalUser();

    // Called by name by the platform layer.
    static void AuthenticateCallbackWrapper(int32_t result);
    static void FriendsCallbackWrapper(int32_t result);
    // Friends and users arrive in pieces: a clear with the count, one set for each index, then a
    // trigger. Achievement descriptions follow the same pattern, and the image setters use the
    // same indices, so the count has to come before them.
    static void ClearFriends(int32_t count);
    static void ClearUsers(int32_t count);
    static void SetFriends(GcUserProfileData data, int32_t index);
    static void SetUser(GcUserProfileData data, int32_t index);
    static void SetFriendImage(Ref<SocialImage> image, int32_t index);
    static void SetUserImage(Ref<SocialImage> image, int32_t index);
    static void TriggerFriendsCallbackWrapper(int32_t result);
    // Takes no result, unlike the friends trigger, so a failed user load cannot be told apart here
    // by a status value.
    static void TriggerUsersCallbackWrapper();
    static void ClearAchievementDescriptions(int32_t count);
    static void SetAchievementDescription(GcAchievementDescriptionData data, int32_t index);
    static void SetAchievementDescriptionImage(Ref<SocialImage> image, int32_t index);
    static void TriggerAchievementDescriptionCallback();
    // Achievements come as one finished array instead of the clear, set and trigger steps, so
    // there is no half-filled state between calls.
    static void AchievementCallbackWrapper(Ref<ManagedArray<GcAchievementData>> records);
    static void ProgressCallbackWrapper(int32_t result);
    static void TriggerResetAchievementCallback(int32_t result);
    static void ScoreCallbackWrapper(int32_t result);
    static void ScoreLoaderCallbackWrapper(Ref<ManagedArray<GcScoreData>> records);
    static void LeaderboardCallbackWrapper(int32_t result);

    // The internal calls.
    static void Internal_Authenticate();
    static bool Internal_Authenticated();
    static Ref<zeptoc::String> Internal_UserName();
    static Ref<zeptoc::String> Internal_UserID();
    static bool Internal_Underage();
    static Ref<SocialImage> Internal_UserImage();
    static void Internal_LoadFriends();
    static void Internal_LoadAchievementDescriptions();
    static void Internal_LoadAchievements();
    static void Internal_ReportProgress(Ref<zeptoc::String> id, double percent);
    // The score crosses whole as 64 bits on the way out, whereas GcScoreData brings it back in two
    // halves. The argument order also differs from ReportProgress, where the ID comes first.
    static void Internal_ReportScore(int64_t score, Ref<zeptoc::String> category);
    static void Internal_LoadScores(Ref<zeptoc::String> category);
    static void Internal_ShowAchievementsUI();
    static void Internal_ShowLeaderboardUI();
    static void Internal_LoadUsers(Ref<ManagedArray<Ref<zeptoc::String>>> userIDs);
    static void Internal_ResetAllAchievements();
    static void Internal_ShowDefaultAchievementBanner(bool show);
    static void Internal_ShowSpecificLeaderboardUI(Ref<zeptoc::String> category, int32_t timeScope);

    static void StaticConstructor();
};

struct SocialFacade : zeptoc::Object
{
    static Ref<ISocialPlatform> GetActivePlatform();
    static void SelectPlatform();
    static Ref<LocalPlayer> GetLocalUser();
    static void ReportProgress(Ref<zeptoc::String> id, double percent, Ref<BoolCallback> callback);
    static void ReportScore(int64_t score, Ref<zeptoc::String> board, Ref<BoolCallback> callback);
    static void ShowAchievementsUI();
    static void ShowLeaderboardUI();

    static void StaticConstructor();
};

// The records alone (the platform layer's tests register them with stand-in receivers).
void RegisterGameCenterRecordClasses(zeptoc::Image* image);
} // namespace VexelEngine
