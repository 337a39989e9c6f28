// The social data objects: defaults, accessors and text forms; and the records' conversions into them.
#include <cstdio>

#include "ManagedAPI/Social/SocialPlatforms.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
namespace SocialPlatforms
{
// Placeholders used by the default constructors. The user ID also serves new scores, and the
// leaderboard ID doubles as the default leaderboard title.
const char* const kDefaultUserName = "Unknown player";
const char* const kDefaultUserID = "no-player-id";
const char* const kDefaultAchievementID = "no-achievement";
const char* const kDefaultLeaderboardID = "no-leaderboard";
} // namespace SocialPlatforms

namespace
{
using zeptoc::String;

Ref<String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

// Between the parts of the profile, achievement-state and achievement-info forms.
Ref<String> Separator()
{
    return Text(" - ");
}

Ref<String> BoolText(bool value)
{
    return Text(value ? "True" : "False");
}

// Takes 64 bits so that scores fit; the 32-bit ranks, states and counts widen without loss.
Ref<String> NumberText(int64_t value)
{
    return Text(std::to_string(value).c_str());
}

// The invariant culture's general date and time form.
Ref<String> DateText(zeptoc::DateTime date)
{
    // The form takes 19 characters and a terminator, so 32 bytes leave room. Zero padding keeps
    // the width fixed: year 1 prints as 0001.
    char text[32];
    snprintf(text, sizeof(text), "%02d/%02d/%04d %02d:%02d:%02d", date.Month(), date.Day(), date.Year(),
             date.Hour(), date.Minute(), date.Second());
    return Text(text);
}

// Collects the parts in one UTF-16 buffer and creates a single managed string at the end, instead
// of one for each step.
Ref<String> Join(std::initializer_list<Ref<String>> parts)
{
    std::u16string text;
    for (const Ref<String>& part : parts)
        text += zeptoc::View(part.Get());
    return zeptoc::NewString(text);
}

// Creates the object but sets no defaults; each caller here follows with Construct or
// ConstructWith. T must be registered first, or there is no class to create from.
template <class T> Ref<T> Make()
{
    return zeptoc::StaticRefCast<T>(zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class));
}

zeptoc::DateTime SecondsSince1970(int32_t seconds)
{
    // The cast makes the multiplication 64-bit, since ticks for present-day dates far exceed 32
    // bits. An input of 86400 gives 2 January 1970, and negative input gives dates before 1970.
    return zeptoc::DateTime::FromTicks(zeptoc::DateTime::kUnixEpochTicks +
                                       (int64_t)seconds * zeptoc::DateTime::kTicksPerSecond);
}
} // namespace

void PlayerProfile::Construct()
{
    // Each profile gets an image of its own once textures can be made from here; until then none.
    ConstructWith(Text(SocialPlatforms::kDefaultUserName), Text(SocialPlatforms::kDefaultUserID), false, 3,
                  nullptr);
}

void PlayerProfile::ConstructWith(Ref<String> name, Ref<String> id, bool isFriend, int32_t state,
                                  Ref<SocialImage> image)
{
    m_UserName = std::move(name);
    m_ID = std::move(id);
    m_IsFriend = isFriend;
    m_State = state;
    m_Image = std::move(image);
}

Ref<PlayerProfile> PlayerProfile::New(Ref<String> name, Ref<String> id, bool isFriend, int32_t state,
                                      Ref<SocialImage> image)
{
    Ref<PlayerProfile> profile = Make<PlayerProfile>();
    profile->ConstructWith(std::move(name), std::move(id), isFriend, state, std::move(image));
    return profile;
}

// A default profile reads "no-player-id - Unknown player - False - 3": the ID comes before the
// name, the reverse of the constructor's order.
Ref<String> PlayerProfile::ToStringImpl()
{
    const Ref<String> separator = Separator();
    return Join(
        {m_ID, separator, m_UserName, separator, BoolText(m_IsFriend), separator, NumberText(m_State)});
}

void LocalPlayer::Construct()
{
    // The base part is filled first by an explicit call, as Make runs no constructor that would do
    // it. The friends list then starts as an empty array, not null, so its length can be read at
    // once.
    PlayerProfile::Construct();
    m_Friends =
        zeptoc::StaticRefCast<ProfileArray>(zeptoc::NewArray(zeptoc::ClassOf<PlayerProfile>::s_Class, 0));
    m_Authenticated = false;
    m_Underage = false;
}

Ref<LocalPlayer> LocalPlayer::New()
{
    Ref<LocalPlayer> player = Make<LocalPlayer>();
    player->Construct();
    return player;
}

// Hands this player to whichever platform is active at the time of the call. The template
// arguments must match the parameters that RegisterPlatform declares for "Authenticate", because
// the method is found by name alone.
void LocalPlayer::Authenticate(Ref<zeptoc::Action<bool>> callback)
{
    Ref<ISocialPlatform> platform = SocialFacade::GetActivePlatform();
    static const char* const kName = "Authenticate";
    const zeptoc::Method* method =
        zeptoc::GetInterfaceMethod(zeptoc::ClassOf<ISocialPlatform>::s_Class, kName);
    zeptoc::CallInterface<void, Ref<LocalPlayer>, Ref<BoolCallback>>(
        platform.Get(), method, Ref<LocalPlayer>(this), std::move(callback));
}

void AchievementState::Construct()
{
    ConstructWithProgress(Text(SocialPlatforms::kDefaultAchievementID), 0.0);
}

void AchievementState::ConstructWithProgress(Ref<String> id, double percent)
{
    // An achievement known only by ID and progress starts as not completed, even at 100 percent.
    // MinValue stands for no report yet and prints as 01/01/0001 00:00:00.
    ConstructWith(std::move(id), percent, false, false, zeptoc::DateTime::MinValue());
}

void AchievementState::ConstructWith(Ref<String> id, double percent, bool completed, bool hidden,
                                     zeptoc::DateTime lastReportedDate)
{
    m_ID = std::move(id);
    m_PercentCompleted = percent;
    m_Completed = completed;
    m_Hidden = hidden;
    m_LastReportedDate = lastReportedDate;
}

Ref<AchievementState> AchievementState::New()
{
    Ref<AchievementState> state = Make<AchievementState>();
    state->Construct();
    return state;
}

Ref<String> AchievementState::ToStringImpl()
{
    const Ref<String> separator = Separator();
    return Join({m_ID, separator, Text(zeptoc::FormatFloatingPoint(m_PercentCompleted, u"", false).c_str()),
                 separator, BoolText(m_Completed), separator, BoolText(m_Hidden), separator,
                 DateText(m_LastReportedDate)});
}

void AchievementInfo::ConstructWith(Ref<String> id, Ref<String> title, Ref<SocialImage> image,
                                    Ref<String> achievedDescription, Ref<String> unachievedDescription,
                                    bool hidden, int32_t points)
{
    m_ID = std::move(id);
    m_Title = std::move(title);
    m_Image = std::move(image);
    m_AchievedDescription = std::move(achievedDescription);
    m_UnachievedDescription = std::move(unachievedDescription);
    m_Hidden = hidden;
    m_Points = points;
}

Ref<String> AchievementInfo::ToStringImpl()
{
    const Ref<String> separator = Separator();
    // Points are printed before the hidden flag, although the constructor takes them the other way
    // round.
    return Join({m_ID, separator, m_Title, separator, m_AchievedDescription, separator,
                 m_UnachievedDescription, separator, NumberText(m_Points), separator, BoolText(m_Hidden)});
}

void ScoreEntry::Construct(Ref<String> leaderboardID, int64_t value)
{
    // A score made from an ID and a value alone is dated now, belongs to the placeholder user and
    // has rank -1.
    ConstructWith(std::move(leaderboardID), value, Text(SocialPlatforms::kDefaultUserID),
                  zeptoc::DateTime::Now(), Text(""), -1);
}

void ScoreEntry::ConstructWith(Ref<String> leaderboardID, int64_t value, Ref<String> userID,
                               zeptoc::DateTime date, Ref<String> formattedValue, int32_t rank)
{
    m_LeaderboardID = std::move(leaderboardID);
    m_Value = value;
    m_UserID = std::move(userID);
    m_Date = date;
    m_FormattedValue = std::move(formattedValue);
    m_Rank = rank;
}

Ref<ScoreEntry> ScoreEntry::New(Ref<String> leaderboardID, int64_t value)
{
    Ref<ScoreEntry> score = Make<ScoreEntry>();
    score->Construct(std::move(leaderboardID), value);
    return score;
}

Ref<String> ScoreEntry::ToStringImpl()
{
    return Join({Text("Rank: "), NumberText(m_Rank), Text(" Value: "), NumberText(m_Value),
                 Text(" Leaderboard: "), m_LeaderboardID, Text(" Player: "), m_UserID, Text(" Date: "),
                 DateText(m_Date)});
}

void LeaderboardQuery::Construct()
{
    m_ID = Text(SocialPlatforms::kDefaultLeaderboardID);
    // The second number is a count, not an end: this asks for ten entries starting at 1, and
    // ToString shows it as [1,10].
    m_Range = ScoreRange{1, 10};
    m_PlayerScope = 0;
    m_TimeScope = 2;
    m_Loading = false;
    // Creates a ScoreEntry, so that class must be registered before a query can be built.
    m_LocalPlayerScore = ScoreEntry::New(Text(SocialPlatforms::kDefaultLeaderboardID), 0);
    m_MaxRange = 0;
    m_Scores = zeptoc::StaticRefCast<ScoreArray>(zeptoc::NewArray(zeptoc::ClassOf<ScoreEntry>::s_Class, 0));
    m_Title = Text(SocialPlatforms::kDefaultLeaderboardID);
    m_PlayerFilter = zeptoc::StaticRefCast<ManagedArray<Ref<String>>>(
        zeptoc::NewArray(zeptoc::GetCoreClasses().string, 0));
}

Ref<LeaderboardQuery> LeaderboardQuery::New()
{
    Ref<LeaderboardQuery> query = Make<LeaderboardQuery>();
    query->Construct();
    return query;
}

Ref<String> LeaderboardQuery::ToStringImpl()
{
    // Scores and filter are printed as lengths, and a null array counts as 0.
    const int64_t scores = m_Scores ? m_Scores->GetLength() : 0;
    const int64_t filter = m_PlayerFilter ? m_PlayerFilter->GetLength() : 0;
    return Join({Text("ID: '"),
                 m_ID,
                 Text("' Title: '"),
                 m_Title,
                 Text("' Loading: '"),
                 BoolText(m_Loading),
                 Text("' Range: ["),
                 NumberText(m_Range.from),
                 Text(","),
                 NumberText(m_Range.count),
                 Text("] MaxRange: '"),
                 NumberText(m_MaxRange),
                 Text("' Scores: '"),
                 NumberText(scores),
                 Text("' PlayerScope: '"),
                 NumberText(m_PlayerScope),
                 Text("' TimeScope: '"),
                 NumberText(m_TimeScope),
                 Text("' PlayerFilter: '"),
                 NumberText(filter),
                 Text("'")});
}

Ref<PlayerProfile> GcUserProfileData::ToPlayerProfile() const
{
    // Only exactly 1 makes a friend; the flags in the other records accept any nonzero value. The
    // record has no state of its own, so the profile gets 3, the same as a default profile.
    return PlayerProfile::New(userName, userID, isFriend == 1, 3, image);
}

Ref<AchievementInfo> GcAchievementDescriptionData::ToAchievementInfo() const
{
    Ref<AchievementInfo> info = Make<AchievementInfo>();
    // The record is const, so its references are copied and it stays usable after the conversion.
    info->ConstructWith(identifier, title, image, achievedDescription, unachievedDescription, hidden != 0,
                        points);
    return info;
}

Ref<AchievementState> GcAchievementData::ToAchievementState() const
{
    Ref<AchievementState> state = Make<AchievementState>();
    state->ConstructWith(identifier, percentCompleted, completed != 0, hidden != 0,
                         SecondsSince1970(lastReportedDate));
    return state;
}

int64_t GcScoreData::Value() const
{
    // Each half goes through uint32_t first, so that a negative low half does not fill the upper
    // 32 bits with ones. With valueHigh 1 and valueLow -1 the result is 4294967296 + 4294967295 =
    // 8589934591. Shifting as unsigned also avoids shifting a negative number.
    return (int64_t)(((uint64_t)(uint32_t)valueHigh << 32) | (uint64_t)(uint32_t)valueLow);
}

Ref<ScoreEntry> GcScoreData::ToScoreEntry() const
{
    Ref<ScoreEntry> score = Make<ScoreEntry>();
    // Uses ConstructWith directly, because ScoreEntry::New would stamp the current time and rank
    // -1 instead of the record's own values.
    score->ConstructWith(category, Value(), playerID, SecondsSince1970(date), formattedValue, rank);
    return score;
}
} // namespace VexelEngine
