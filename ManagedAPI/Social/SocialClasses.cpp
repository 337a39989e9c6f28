// The class records of the social family.
#include "ManagedAPI/Social/SocialPlatforms.h"
#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
namespace
{
using zeptoc::ClassBuilder;
using zeptoc::detail::TypeOf;

// Managed namespace of the data objects, of both interfaces and of the facade. The C++ classes sit
// directly in VexelEngine, so the managed name cannot be read off the C++ one. It is plain text
// handed to registration, and the compiler will not notice if it stops matching the name used
// elsewhere.
constexpr const char* kSocial = "VexelEngine.SocialPlatforms";
// Managed namespace of the Game Center side: the four plain records, GcLeaderboard and
// GameCenterPlatform.
constexpr const char* kGameCenter = "VexelEngine.SocialPlatforms.GameCenter";

// Registers an interface from a written-out table, since an interface has no C++ member functions
// here from which signatures could be taken. Each entry is a method name, then a pair of return
// type and parameter types, so {"ReportProgress", {void, {String, double, BoolCallback}}} declares
// one method with three parameters. An empty table gives an interface without methods. The caller
// has to store the returned class in ClassOf itself.
zeptoc::Class* RegisterInterfaceWith(
    zeptoc::Image* image, const char* name,
    std::initializer_list<
        std::pair<const char*, std::pair<const zeptoc::Type*, std::initializer_list<const zeptoc::Type*>>>>
        methods)
{
    zeptoc::Class* klass = zeptoc::RegisterInterface(image, kSocial, name);
    // The entries and their inner lists refer to temporary arrays that live only until the
    // caller's full expression ends. They are read during this call and must not be kept for
    // later.
    for (const auto& [methodName, signature] : methods)
    {
        // A new array for each method. One shared by the whole loop would carry the three
        // parameters of ReportProgress over into ReportScore, which would then be declared with
        // six.
        dynamic_array<const zeptoc::Type*> parameters(kMemManaged);
        for (const zeptoc::Type* parameter : signature.second)
            parameters.push_back(parameter);
        // The first half of the pair is the return type. A method that returns nothing still
        // passes a type, TypeOf<void>(), so the table has no special case for it.
        zeptoc::AddInterfaceMethod(klass, methodName, signature.first, parameters);
    }
    return klass;
}

// Registers the objects that game code reads and fills. The order follows their dependencies:
// PlayerProfile comes before LocalPlayer, which derives from it, and ScoreRange and ILeaderboard
// come before LeaderboardQuery, which holds the one and implements the other.
void RegisterDataObjects(zeptoc::Image* image)
{
    ClassBuilder<PlayerProfile> profile(image, kSocial, "PlayerProfile");
    // Each entry ties a managed name to a C++ member. Renaming the member breaks the build, but a
    // changed string compiles and only the managed name moves. The two ".ctor" entries are
    // overloads that differ in their parameters: Construct takes none and ConstructWith takes
    // five. ToString goes through Override because it replaces a method every managed object
    // inherits, and the Impl suffix exists in C++ only.
    profile.Field("m_UserName", &PlayerProfile::m_UserName, zeptoc::kFieldPrivate)
        .Field("m_ID", &PlayerProfile::m_ID, zeptoc::kFieldPrivate)
        .Field("m_IsFriend", &PlayerProfile::m_IsFriend, zeptoc::kFieldPrivate)
        .Field("m_State", &PlayerProfile::m_State, zeptoc::kFieldPrivate)
        .Field("m_Image", &PlayerProfile::m_Image, zeptoc::kFieldPrivate)
        .Method<&PlayerProfile::Construct>(".ctor")
        .Method<&PlayerProfile::ConstructWith>(".ctor")
        .Method<&PlayerProfile::get_userName>("get_userName")
        .Method<&PlayerProfile::get_id>("get_id")
        .Method<&PlayerProfile::get_isFriend>("get_isFriend")
        .Method<&PlayerProfile::get_state>("get_state")
        .Method<&PlayerProfile::SetUserName>("SetUserName")
        .Method<&PlayerProfile::SetUserID>("SetUserID")
        .Method<&PlayerProfile::SetImage>("SetImage")
        .Override<&PlayerProfile::ToStringImpl>("ToString");

    // The second template argument names the base class. The profile fields and accessors are
    // therefore not listed again, only what LocalPlayer adds.
    ClassBuilder<LocalPlayer, PlayerProfile> local(image, kSocial, "LocalPlayer");
    // Authenticate calls through ISocialPlatform, which RegisterPlatform registers later. That
    // order works because the method is looked up when Authenticate runs and not while it is being
    // registered.
    local.Field("m_Friends", &LocalPlayer::m_Friends, zeptoc::kFieldPrivate)
        .Field("m_Authenticated", &LocalPlayer::m_Authenticated, zeptoc::kFieldPrivate)
        .Field("m_Underage", &LocalPlayer::m_Underage, zeptoc::kFieldPrivate)
        .Method<&LocalPlayer::Construct>(".ctor")
        .Method<&LocalPlayer::get_authenticated>("get_authenticated")
        .Method<&LocalPlayer::SetFriends>("SetFriends")
        .Method<&LocalPlayer::SetAuthenticated>("SetAuthenticated")
        .Method<&LocalPlayer::SetUnderage>("SetUnderage")
        .Method<&LocalPlayer::Authenticate>("Authenticate");

    ClassBuilder<AchievementState> state(image, kSocial, "AchievementState");
    // Three constructors share one name and feed each other: Construct calls
    // ConstructWithProgress, which calls ConstructWith. Only the ID and the percentage have
    // setters. The completed and hidden flags and the report date have getters alone, so of the
    // constructors listed here only the five-argument one lets the caller choose them.
    state.Field("m_Completed", &AchievementState::m_Completed, zeptoc::kFieldPrivate)
        .Field("m_Hidden", &AchievementState::m_Hidden, zeptoc::kFieldPrivate)
        .Field("m_LastReportedDate", &AchievementState::m_LastReportedDate, zeptoc::kFieldPrivate)
        .Field("m_ID", &AchievementState::m_ID, zeptoc::kFieldPrivate)
        .Field("m_PercentCompleted", &AchievementState::m_PercentCompleted, zeptoc::kFieldPrivate)
        .Method<&AchievementState::Construct>(".ctor")
        .Method<&AchievementState::ConstructWithProgress>(".ctor")
        .Method<&AchievementState::ConstructWith>(".ctor")
        .Method<&AchievementState::get_id>("get_id")
        .Method<&AchievementState::set_id>("set_id")
        .Method<&AchievementState::get_percentCompleted>("get_percentCompleted")
        .Method<&AchievementState::set_percentCompleted>("set_percentCompleted")
        .Method<&AchievementState::get_completed>("get_completed")
        .Method<&AchievementState::get_hidden>("get_hidden")
        .Method<&AchievementState::get_lastReportedDate>("get_lastReportedDate")
        .Override<&AchievementState::ToStringImpl>("ToString");

    ClassBuilder<AchievementInfo> info(image, kSocial, "AchievementInfo");
    // The one constructor listed takes all seven values, so there is no default form as there is
    // for the other data objects. The image is the exception among the accessors: it can be
    // replaced through SetImage but has no getter in this list, while the other six fields have
    // getters.
    info.Field("m_Title", &AchievementInfo::m_Title, zeptoc::kFieldPrivate)
        .Field("m_Image", &AchievementInfo::m_Image, zeptoc::kFieldPrivate)
        .Field("m_AchievedDescription", &AchievementInfo::m_AchievedDescription, zeptoc::kFieldPrivate)
        .Field("m_UnachievedDescription", &AchievementInfo::m_UnachievedDescription, zeptoc::kFieldPrivate)
        .Field("m_Hidden", &AchievementInfo::m_Hidden, zeptoc::kFieldPrivate)
        .Field("m_Points", &AchievementInfo::m_Points, zeptoc::kFieldPrivate)
        .Field("m_ID", &AchievementInfo::m_ID, zeptoc::kFieldPrivate)
        .Method<&AchievementInfo::ConstructWith>(".ctor")
        .Method<&AchievementInfo::get_id>("get_id")
        .Method<&AchievementInfo::set_id>("set_id")
        .Method<&AchievementInfo::get_title>("get_title")
        .Method<&AchievementInfo::get_achievedDescription>("get_achievedDescription")
        .Method<&AchievementInfo::get_unachievedDescription>("get_unachievedDescription")
        .Method<&AchievementInfo::get_hidden>("get_hidden")
        .Method<&AchievementInfo::get_points>("get_points")
        .Method<&AchievementInfo::SetImage>("SetImage")
        .Override<&AchievementInfo::ToStringImpl>("ToString");

    ClassBuilder<ScoreEntry> score(image, kSocial, "ScoreEntry");
    // Only the leaderboard ID and the value have accessors. Date, formatted value, user ID and
    // rank are filled in by the constructors: the short one picks defaults for these four and the
    // long one takes them from its caller.
    score.Field("m_Date", &ScoreEntry::m_Date, zeptoc::kFieldPrivate)
        .Field("m_FormattedValue", &ScoreEntry::m_FormattedValue, zeptoc::kFieldPrivate)
        .Field("m_UserID", &ScoreEntry::m_UserID, zeptoc::kFieldPrivate)
        .Field("m_Rank", &ScoreEntry::m_Rank, zeptoc::kFieldPrivate)
        .Field("m_LeaderboardID", &ScoreEntry::m_LeaderboardID, zeptoc::kFieldPrivate)
        .Field("m_Value", &ScoreEntry::m_Value, zeptoc::kFieldPrivate)
        .Method<&ScoreEntry::Construct>(".ctor")
        .Method<&ScoreEntry::ConstructWith>(".ctor")
        .Method<&ScoreEntry::get_leaderboardID>("get_leaderboardID")
        .Method<&ScoreEntry::set_leaderboardID>("set_leaderboardID")
        .Method<&ScoreEntry::get_value>("get_value")
        .Method<&ScoreEntry::set_value>("set_value")
        .Override<&ScoreEntry::ToStringImpl>("ToString");

    ClassBuilder<ScoreRange> range(image, kSocial, "ScoreRange");
    // These two fields are registered without kFieldPrivate, unlike the fields of the classes
    // around them. ScoreRange is held by value in LeaderboardQuery and its members are read
    // directly there, with no accessors between.
    range.Field("from", &ScoreRange::from)
        .Field("count", &ScoreRange::count)
        .Method<&ScoreRange::Construct>(".ctor");

    // The empty table gives ILeaderboard no methods. It lets a LeaderboardQuery be handed over
    // under the interface type, but offers nothing to call through it; callers need the class
    // itself for that.
    zeptoc::Class* leaderboardInterface = RegisterInterfaceWith(image, "ILeaderboard", {});
    // RegisterInterface receives a name and no C++ type, so it cannot know which ClassOf slot
    // belongs to the interface. The slot is filled by hand here, and again for ISocialPlatform.
    zeptoc::ClassOf<ILeaderboard>::s_Class = leaderboardInterface;

    ClassBuilder<LeaderboardQuery> query(image, kSocial, "LeaderboardQuery");
    // ID, range and both scopes can be read and written. Title, scores, local player score and
    // maximum range have only Set methods in this list, and the player filter only a getter.
    // m_Loading has no accessor at all; its value shows up in the ToString text.
    query.Interface(leaderboardInterface)
        .Field("m_Loading", &LeaderboardQuery::m_Loading, zeptoc::kFieldPrivate)
        .Field("m_LocalPlayerScore", &LeaderboardQuery::m_LocalPlayerScore, zeptoc::kFieldPrivate)
        .Field("m_MaxRange", &LeaderboardQuery::m_MaxRange, zeptoc::kFieldPrivate)
        .Field("m_Scores", &LeaderboardQuery::m_Scores, zeptoc::kFieldPrivate)
        .Field("m_Title", &LeaderboardQuery::m_Title, zeptoc::kFieldPrivate)
        .Field("m_PlayerFilter", &LeaderboardQuery::m_PlayerFilter, zeptoc::kFieldPrivate)
        .Field("m_ID", &LeaderboardQuery::m_ID, zeptoc::kFieldPrivate)
        .Field("m_PlayerScope", &LeaderboardQuery::m_PlayerScope, zeptoc::kFieldPrivate)
        .Field("m_Range", &LeaderboardQuery::m_Range, zeptoc::kFieldPrivate)
        .Field("m_TimeScope", &LeaderboardQuery::m_TimeScope, zeptoc::kFieldPrivate)
        .Method<&LeaderboardQuery::Construct>(".ctor")
        .Method<&LeaderboardQuery::get_id>("get_id")
        .Method<&LeaderboardQuery::set_id>("set_id")
        .Method<&LeaderboardQuery::get_playerScope>("get_playerScope")
        .Method<&LeaderboardQuery::set_playerScope>("set_playerScope")
        .Method<&LeaderboardQuery::get_range>("get_range")
        .Method<&LeaderboardQuery::set_range>("set_range")
        .Method<&LeaderboardQuery::get_timeScope>("get_timeScope")
        .Method<&LeaderboardQuery::set_timeScope>("set_timeScope")
        .Method<&LeaderboardQuery::get_playerFilter>("get_playerFilter")
        .Method<&LeaderboardQuery::SetLocalPlayerScore>("SetLocalPlayerScore")
        .Method<&LeaderboardQuery::SetMaxRange>("SetMaxRange")
        .Method<&LeaderboardQuery::SetScores>("SetScores")
        .Method<&LeaderboardQuery::SetTitle>("SetTitle")
        .Override<&LeaderboardQuery::ToStringImpl>("ToString");
}

// Registers the platform interface first, because GameCenterPlatform needs the class pointer to
// declare that it implements it. The interface signatures name LocalPlayer, so RegisterDataObjects
// has to run before this function.
void RegisterPlatform(zeptoc::Image* image)
{
    // This table is a contract with code that the compiler does not tie to it.
    // LocalPlayer::Authenticate looks up the string "Authenticate" and calls it with a LocalPlayer
    // and a BoolCallback, so a change to the name or the parameters must be made in both places.
    // Mind the argument order as well: ReportProgress takes its string first, while ReportScore
    // takes the int64_t before the string.
    zeptoc::Class* platformInterface = RegisterInterfaceWith(
        image, "ISocialPlatform",
        {{"get_localUser", {TypeOf<Ref<LocalPlayer>>(), {}}},
         {"ReportProgress",
          {TypeOf<void>(), {TypeOf<Ref<zeptoc::String>>(), TypeOf<double>(), TypeOf<Ref<BoolCallback>>()}}},
         {"ReportScore",
          {TypeOf<void>(), {TypeOf<int64_t>(), TypeOf<Ref<zeptoc::String>>(), TypeOf<Ref<BoolCallback>>()}}},
         {"ShowAchievementsUI", {TypeOf<void>(), {}}},
         {"ShowLeaderboardUI", {TypeOf<void>(), {}}},
         {"Authenticate", {TypeOf<void>(), {TypeOf<Ref<LocalPlayer>>(), TypeOf<Ref<BoolCallback>>()}}}});
    // LocalPlayer::Authenticate searches the class stored here for its method, so the slot must be
    // filled before any player authenticates.
    zeptoc::ClassOf<ISocialPlatform>::s_Class = platformInterface;

    ClassBuilder<GcLeaderboard> leaderboard(image, kGameCenter, "GcLeaderboard");
    // Dispose is an ordinary method that managed code calls when it is done with the object.
    // Finalize is registered through Finalizer instead, which makes it the one the garbage
    // collector runs, at a time no caller controls.
    leaderboard.Field("m_InternalLeaderboard", &GcLeaderboard::m_InternalLeaderboard, zeptoc::kFieldPrivate)
        .Field("m_GenericLeaderboard", &GcLeaderboard::m_GenericLeaderboard, zeptoc::kFieldPrivate)
        .Method<&GcLeaderboard::Construct>(".ctor")
        .Method<&GcLeaderboard::Contains>("Contains")
        .Method<&GcLeaderboard::SetScores>("SetScores")
        .Method<&GcLeaderboard::SetLocalScore>("SetLocalScore")
        .Method<&GcLeaderboard::SetMaxRange>("SetMaxRange")
        .Method<&GcLeaderboard::SetTitle>("SetTitle")
        .Method<&GcLeaderboard::Internal_LoadScores>("Internal_LoadScores")
        .Method<&GcLeaderboard::Internal_LoadScoresWithUsers>("Internal_LoadScoresWithUsers")
        .Method<&GcLeaderboard::Loading>("Loading")
        .Method<&GcLeaderboard::Dispose>("Dispose")
        .Finalizer<&GcLeaderboard::Finalize>();

    ClassBuilder<GameCenterPlatform> platform(image, kGameCenter, "GameCenterPlatform");
    // The first six methods carry the same names as the six of ISocialPlatform and must keep them.
    // Some managed names appear twice as overloads: LoadScoresById and LoadScoresByQuery both
    // become "LoadScores", and ShowSpecificLeaderboardUI becomes a second "ShowLeaderboardUI". In
    // C++ they need names of their own, because a pointer to an overloaded member could not be
    // deduced as a template argument. No ".ctor" is listed, only a static constructor.
    platform.Interface(platformInterface)
        .StaticConstructor<&GameCenterPlatform::StaticConstructor>()
        .Method<&GameCenterPlatform::get_localUser>("get_localUser")
        .Method<&GameCenterPlatform::ReportProgress>("ReportProgress")
        .Method<&GameCenterPlatform::ReportScore>("ReportScore")
        .Method<&GameCenterPlatform::ShowAchievementsUI>("ShowAchievementsUI")
        .Method<&GameCenterPlatform::ShowLeaderboardUI>("ShowLeaderboardUI")
        .Method<&GameCenterPlatform::Authenticate>("Authenticate")
        .Method<&GameCenterPlatform::LoadFriends>("LoadFriends")
        .Method<&GameCenterPlatform::LoadAchievementDescriptions>("LoadAchievementDescriptions")
        .Method<&GameCenterPlatform::LoadAchievements>("LoadAchievements")
        .Method<&GameCenterPlatform::LoadScoresById>("LoadScores")
        .Method<&GameCenterPlatform::LoadScoresByQuery>("LoadScores")
        .Method<&GameCenterPlatform::IsLeaderboardLoading>("IsLeaderboardLoading")
        .Method<&GameCenterPlatform::LoadUsers>("LoadUsers")
        .Method<&GameCenterPlatform::ShowSpecificLeaderboardUI>("ShowLeaderboardUI")
        .Method<&GameCenterPlatform::ResetAllAchievements>("ResetAllAchievements")
        .Method<&GameCenterPlatform::ShowDefaultAchievementBanner>("ShowDefaultAchievementBanner")
        .Method<&GameCenterPlatform::NewLeaderboard>("NewLeaderboard")
        .Method<&GameCenterPlatform::NewAchievement>("NewAchievement")
        .Method<&GameCenterPlatform::RequireSignedIn>("RequireSignedIn")
        .Method<&GameCenterPlatform::GetLocalUser>("GetLocalUser")
        .Method<&GameCenterPlatform::RefreshLocalUser>("RefreshLocalUser")
        .Method<&GameCenterPlatform::AuthenticateCallbackWrapper>("AuthenticateCallbackWrapper")
        .Method<&GameCenterPlatform::FriendsCallbackWrapper>("FriendsCallbackWrapper")
        .Method<&GameCenterPlatform::ClearFriends>("ClearFriends")
        .Method<&GameCenterPlatform::ClearUsers>("ClearUsers")
        .Method<&GameCenterPlatform::SetFriends>("SetFriends")
        .Method<&GameCenterPlatform::SetUser>("SetUser")
        .Method<&GameCenterPlatform::SetFriendImage>("SetFriendImage")
        .Method<&GameCenterPlatform::SetUserImage>("SetUserImage")
        .Method<&GameCenterPlatform::TriggerFriendsCallbackWrapper>("TriggerFriendsCallbackWrapper")
        .Method<&GameCenterPlatform::TriggerUsersCallbackWrapper>("TriggerUsersCallbackWrapper")
        .Method<&GameCenterPlatform::ClearAchievementDescriptions>("ClearAchievementDescriptions")
        .Method<&GameCenterPlatform::SetAchievementDescription>("SetAchievementDescription")
        .Method<&GameCenterPlatform::SetAchievementDescriptionImage>("SetAchievementDescriptionImage")
        .Method<&GameCenterPlatform::TriggerAchievementDescriptionCallback>(
            "TriggerAchievementDescriptionCallback")
        .Method<&GameCenterPlatform::AchievementCallbackWrapper>("AchievementCallbackWrapper")
        .Method<&GameCenterPlatform::ProgressCallbackWrapper>("ProgressCallbackWrapper")
        .Method<&GameCenterPlatform::TriggerResetAchievementCallback>("TriggerResetAchievementCallback")
        .Method<&GameCenterPlatform::ScoreCallbackWrapper>("ScoreCallbackWrapper")
        .Method<&GameCenterPlatform::ScoreLoaderCallbackWrapper>("ScoreLoaderCallbackWrapper")
        .Method<&GameCenterPlatform::LeaderboardCallbackWrapper>("LeaderboardCallbackWrapper")
        .Method<&GameCenterPlatform::Internal_Authenticate>("Internal_Authenticate")
        .Method<&GameCenterPlatform::Internal_Authenticated>("Internal_Authenticated")
        .Method<&GameCenterPlatform::Internal_UserName>("Internal_UserName")
        .Method<&GameCenterPlatform::Internal_UserID>("Internal_UserID")
        .Method<&GameCenterPlatform::Internal_Underage>("Internal_Underage")
        .Method<&GameCenterPlatform::Internal_UserImage>("Internal_UserImage")
        .Method<&GameCenterPlatform::Internal_LoadFriends>("Internal_LoadFriends")
        .Method<&GameCenterPlatform::Internal_LoadAchievementDescriptions>(
            "Internal_LoadAchievementDescriptions")
        .Method<&GameCenterPlatform::Internal_LoadAchievements>("Internal_LoadAchievements")
        .Method<&GameCenterPlatform::Internal_ReportProgress>("Internal_ReportProgress")
        .Method<&GameCenterPlatform::Internal_ReportScore>("Internal_ReportScore")
        .Method<&GameCenterPlatform::Internal_LoadScores>("Internal_LoadScores")
        .Method<&GameCenterPlatform::Internal_ShowAchievementsUI>("Internal_ShowAchievementsUI")
        .Method<&GameCenterPlatform::Internal_ShowLeaderboardUI>("Internal_ShowLeaderboardUI")
        .Method<&GameCenterPlatform::Internal_LoadUsers>("Internal_LoadUsers")
        .Method<&GameCenterPlatform::Internal_ResetAllAchievements>("Internal_ResetAllAchievements")
        .Method<&GameCenterPlatform::Internal_ShowDefaultAchievementBanner>(
            "Internal_ShowDefaultAchievementBanner")
        .Method<&GameCenterPlatform::Internal_ShowSpecificLeaderboardUI>(
            "Internal_ShowSpecificLeaderboardUI");

    ClassBuilder<SocialFacade> facade(image, kSocial, "SocialFacade");
    // Abstract together with sealed is how .NET marks a static class: it can be neither
    // instantiated nor derived from, which is why no ".ctor" is listed. The methods repeat the
    // operations of ISocialPlatform except Authenticate, which is reached through LocalPlayer;
    // that method in turn asks GetActivePlatform where to send the call.
    facade.Flags(zeptoc::kTypeAbstract | zeptoc::kTypeSealed)
        .StaticConstructor<&SocialFacade::StaticConstructor>()
        .Method<&SocialFacade::GetActivePlatform>("GetActivePlatform")
        .Method<&SocialFacade::SelectPlatform>("SelectPlatform")
        .Method<&SocialFacade::GetLocalUser>("GetLocalUser")
        .Method<&SocialFacade::ReportProgress>("ReportProgress")
        .Method<&SocialFacade::ReportScore>("ReportScore")
        .Method<&SocialFacade::ShowAchievementsUI>("ShowAchievementsUI")
        .Method<&SocialFacade::ShowLeaderboardUI>("ShowLeaderboardUI");
}
} // namespace

// Registers the records with fields only. Their conversions, such as ToPlayerProfile, are C++
// members and are not listed, so managed code sees no methods of theirs from here. Unlike the two
// helpers above, this function lies outside the unnamed namespace and can be called from other
// source files.
void RegisterGameCenterRecordClasses(zeptoc::Image* image)
{
    ClassBuilder<GcUserProfileData> profile(image, kGameCenter, "GcUserProfileData");
    profile.Field("userName", &GcUserProfileData::userName)
        .Field("userID", &GcUserProfileData::userID)
        .Field("isFriend", &GcUserProfileData::isFriend)
        .Field("image", &GcUserProfileData::image);
    ClassBuilder<GcAchievementDescriptionData> description(image, kGameCenter,
                                                           "GcAchievementDescriptionData");
    // The hidden field is a number read as a flag: ToAchievementInfo takes any nonzero value as
    // true.
    description.Field("identifier", &GcAchievementDescriptionData::identifier)
        .Field("title", &GcAchievementDescriptionData::title)
        .Field("image", &GcAchievementDescriptionData::image)
        .Field("achievedDescription", &GcAchievementDescriptionData::achievedDescription)
        .Field("unachievedDescription", &GcAchievementDescriptionData::unachievedDescription)
        .Field("hidden", &GcAchievementDescriptionData::hidden)
        .Field("points", &GcAchievementDescriptionData::points);
    ClassBuilder<GcAchievementData> achievement(image, kGameCenter, "GcAchievementData");
    // lastReportedDate counts seconds since the start of 1970, and ToAchievementState turns it
    // into a DateTime. percentCompleted is passed on without scaling.
    achievement.Field("identifier", &GcAchievementData::identifier)
        .Field("percentCompleted", &GcAchievementData::percentCompleted)
        .Field("completed", &GcAchievementData::completed)
        .Field("hidden", &GcAchievementData::hidden)
        .Field("lastReportedDate", &GcAchievementData::lastReportedDate);
    ClassBuilder<GcScoreData> score(image, kGameCenter, "GcScoreData");
    // The score is split into two 32-bit halves that GcScoreData::Value joins again: valueHigh 1
    // with valueLow 0 stands for 4294967296. ToScoreEntry uses category as the leaderboard ID and
    // playerID as the user ID.
    score.Field("category", &GcScoreData::category)
        .Field("valueLow", &GcScoreData::valueLow)
        .Field("valueHigh", &GcScoreData::valueHigh)
        .Field("date", &GcScoreData::date)
        .Field("formattedValue", &GcScoreData::formattedValue)
        .Field("playerID", &GcScoreData::playerID)
        .Field("rank", &GcScoreData::rank);
}

// Entry point for the whole family. It has to run before any of the social objects is created,
// since their New functions and the record conversions read the class from ClassOf<T>::s_Class.
void RegisterSocialClasses(zeptoc::Image* image)
{
    // The records first: the data objects' conversions and the platform's methods name them.
    RegisterGameCenterRecordClasses(image);
    // Comes before RegisterPlatform, whose interface table and methods use LocalPlayer and the
    // other types registered here.
    RegisterDataObjects(image);
    RegisterPlatform(image);
}
} // namespace VexelEngine
