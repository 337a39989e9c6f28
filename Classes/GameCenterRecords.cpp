/*
 * Turns the game service's results into the records and arrays that managed code reads. Texts pass
 * through ManagedText and dates through DateSeconds, so absent texts and out-of-range times are
 * treated alike in every record. Arrays come from NewRecordArray, which needs the managed record
 * class to be known, and are then filled in place. Achievements take an extra step: they are first
 * copied with CopyAchievementRecord, and the array is built from the copies.
 */
#include "Classes/GameCenterRecords.h"

#include <cmath>

#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

namespace
{
// The member pointer picks which well-known class the elements have, and Record must be the layout
// of that same class, since the cast is not checked. Gives null when the class table or the entry
// is missing, so callers test the result before writing.
template <class Record>
zeptoc::TypedArray<Record>* NewRecordArray(ScriptingClassPtr WellKnownManagedClasses::*entry, size_t count)
{
    const WellKnownManagedClasses* classes = GetCommonScriptingClasses();
    if (classes == nullptr || classes->*entry == nullptr)
        return nullptr;
    return static_cast<zeptoc::TypedArray<Record>*>(Scripting::NewArray(classes->*entry, 0, (int64_t)count));
}
} // namespace

zeptoc::Ref<zeptoc::String> ManagedText(const GameService::Text& text)
{
    return text ? zeptoc::NewStringFromUtf8(text->data(), text->size()) : nullptr;
}

// Not a number is handled first because it fails every comparison below and would reach the cast,
// which is undefined for it. The limits are tested before the cast for the same reason: -1.9 gives
// -1, and 4000000000 gives 2147483647.
int32_t DateSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    const double truncated = std::trunc(seconds);
    if (truncated <= (double)INT32_MIN)
        return INT32_MIN;
    if (truncated >= (double)INT32_MAX)
        return INT32_MAX;
    return (int32_t)truncated;
}

AchievementRecordCopy CopyAchievementRecord(const GameService::Achievement& achievement)
{
    return {achievement.identifier(), achievement.percentComplete(), achievement.isCompleted(),
            achievement.isHidden(), achievement.lastReportedDate()};
}

ScriptingArrayPtr MakeAchievementArray(const std::vector<AchievementRecordCopy>& achievements)
{
    auto* array = NewRecordArray<VexelEngine::GcAchievementData>(
        &WellKnownManagedClasses::m_GcAchievementData, achievements.size());
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < achievements.size(); ++i)
    {
        VexelEngine::GcAchievementData& record = array->Data()[i];
        record.identifier = ManagedText(achievements[i].identifier);
        record.percentCompleted = achievements[i].percentComplete;
        record.completed = achievements[i].completed ? 1 : 0;
        record.hidden = achievements[i].hidden ? 1 : 0;
        record.lastReportedDate = DateSeconds(achievements[i].lastReportedDate);
    }
    return array;
}

VexelEngine::GcAchievementDescriptionData
MakeDescriptionRecord(const GameService::AchievementDescription& description)
{
    VexelEngine::GcAchievementDescriptionData record{};
    record.identifier = ManagedText(description.identifier);
    record.title = ManagedText(description.title);
    // Images come on their own.
    record.image = nullptr;
    record.achievedDescription = ManagedText(description.achievedDescription);
    record.unachievedDescription = ManagedText(description.unachievedDescription);
    record.hidden = description.isHidden ? 1 : 0;
    record.points = description.maximumPoints;
    return record;
}

// The 64-bit score is split into two 32-bit halves, which the reader must join as unsigned bits. A
// score of 4294967298 gives low 2 and high 1; a score of -1 gives -1 in both.
void FillScoreData(const GameService::Score& score, VexelEngine::GcScoreData& out)
{
    out.category = ManagedText(score.category);
    out.valueLow = (int32_t)(uint32_t)((uint64_t)score.value & 0xFFFFFFFFu);
    out.valueHigh = (int32_t)(uint32_t)((uint64_t)score.value >> 32);
    out.date = DateSeconds(score.date);
    out.formattedValue = ManagedText(score.formattedValue);
    out.playerID = ManagedText(score.playerID);
    out.rank = score.rank;
}

// The array has count elements however many scores there are: with count 10 and three scores, the
// last seven stay as NewArray made them. A null list leaves all of them so.
ScriptingArrayPtr MakeScoreArray(const GameService::ScoreList& scores, size_t count)
{
    auto* array = NewRecordArray<VexelEngine::GcScoreData>(&WellKnownManagedClasses::m_GcScoreData, count);
    if (array == nullptr || scores == nullptr)
        return array;
    for (size_t i = 0; i < count && i < scores->size(); ++i)
        FillScoreData(*(*scores)[i], array->Data()[i]);
    return array;
}

// The image may be null when the photo is delivered later. Its type is not checked, so the caller
// must pass a SocialImage object or null.
VexelEngine::GcUserProfileData MakeProfileRecord(const GameService::Player& player, ScriptingObjectPtr image)
{
    VexelEngine::GcUserProfileData record{};
    record.userName = ManagedText(player.alias());
    record.userID = ManagedText(player.playerID());
    record.isFriend = player.isFriend() ? 1 : 0;
    record.image =
        zeptoc::Ref<VexelEngine::SocialImage>(static_cast<VexelEngine::SocialImage*>(ToManaged(image)));
    return record;
}
