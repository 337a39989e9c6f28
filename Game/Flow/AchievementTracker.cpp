/*
 * Keeps a progress count for each achievement and unlocks it when the count reaches its target.
 * The public operations change progress by adding, raising or recounting, then pass through
 * CheckUnlock, which sets the unlocked flag, has the game core show the popup and saves. The popup
 * pays the reward into currency and feeds it back as progress on achievement 18, so one unlock can
 * set off another inside it. Construct must run first, as every other method indexes the arrays it
 * makes.
 */
#include "Game/Flow/AchievementTracker.h"

#include "Game/Core/GameData.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetGeometry.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
namespace
{
// Rewards and targets are matched by position, as are the names, so the order must stay the same
// in all three. Index 2, for example, pays 100 at a target of 3.
constexpr int32_t kRewards[AchievementTracker::kCount] = {
    100, 500, 100, 300, 300, 500, 300, 300, 1000, 2000, 2500, 1000, 2000, 2500, 1500, 2500, 5000, 3000, 500};
constexpr int64_t kTargets[AchievementTracker::kCount] = {
    100, 10000, 3, 19, 1000, 1000, 50, 10, 20, 160, 1000, 6, 6, 12, 5000000, 10000000, 100000000, 3, 5000};
constexpr int64_t kMillion = 1000000;

bool InRange(int32_t index)
{
    return index >= 0 && index < AchievementTracker::kCount;
}
} // namespace

void AchievementTracker::Construct(Ref<GameCore> owner)
{
    game = owner;
    names = GameData::TextList("achievementNames", kCount);
    rewards = NewArray<int32_t>(kCount);
    targets = NewArray<int64_t>(kCount);
    for (int32_t i = 0; i < kCount; i++)
    {
        rewards->At(i) = kRewards[i];
        targets->At(i) = kTargets[i];
    }
    progress = NewArray<int64_t>(kCount);
    unlocked = NewArray<bool>(kCount);
    // The first four sets are as long as the targets of indices 2, 3, 11 and 12 (3, 19, 6 and 6),
    // so those unlock exactly when their set is full. Changing a length without its target breaks
    // this.
    kind2Seen = NewArray<bool>(3);
    kind3Seen = NewArray<bool>(19);
    kind11Seen = NewArray<bool>(6);
    kind12Seen = NewArray<bool>(6);
    setOf12 = NewArray<bool>(12);
}

int32_t AchievementTracker::CountUnlocked()
{
    int32_t count = 0;
    for (int32_t i = 0; i < kCount; i++)
        count += unlocked->At(i) ? 1 : 0;
    return count;
}

// Does not look at the unlocked flag itself. A caller must test it first, as AfterProgress,
// MarkFlag and CountMillionZones do, or the reward is paid again.
bool AchievementTracker::CheckUnlock(int32_t index)
{
    if (!InRange(index) || progress->At(index) < targets->At(index))
        return false;
    // Set before the popup, so the popup's own progress on 18 can unlock 18 at most once.
    unlocked->At(index) = true;
    // With progress 18 at 4900, a reward of 300 brings it to 5200 and unlocks 18 inside this call.
    // The 500 paid for 18 then makes 5700, but its flag is already set, so the chain ends. The
    // save comes after the popup so that it includes the currency paid there.
    game->ShowAchievementPopup(names->At(index), rewards->At(index), index);
    game->SaveProgress();
    return true;
}

// Progress goes on counting after the unlock; only the check is skipped.
bool AchievementTracker::AfterProgress(int32_t index)
{
    return !unlocked->At(index) && CheckUnlock(index);
}

bool AchievementTracker::IncrementProgress(int32_t index)
{
    return AddProgress(index, 1);
}

bool AchievementTracker::AddProgress(int32_t index, int64_t amount)
{
    if (!InRange(index))
        return false;
    // The limit is tested by subtraction because value + amount could itself overflow. The amount
    // > 0 test comes first, since INT64_MAX - amount would overflow for a negative amount.
    int64_t& value = progress->At(index);
    // Saturate: a long run of rewards must not wrap progress negative.
    value = amount > 0 && value > INT64_MAX - amount ? INT64_MAX : value + amount;
    return AfterProgress(index);
}

// Keeps the best value instead of a sum: 40 reported after 50 leaves 50. The unlock check runs
// even when nothing was raised.
bool AchievementTracker::RaiseProgress(int32_t index, int64_t value)
{
    if (!InRange(index))
        return false;
    if (value > progress->At(index))
        progress->At(index) = value;
    return AfterProgress(index);
}

// For the kinds handled here the kind is also the achievement index. Kind 13 ignores flagIndex and
// recounts the zone records; an unlisted kind changes nothing.
bool AchievementTracker::ReportEvent(int32_t kind, int32_t flagIndex)
{
    switch (kind)
    {
    case 2:
        return MarkKind2(2, flagIndex);
    case 3:
        return MarkKind3(3, flagIndex);
    case 11:
        return MarkKind11(11, flagIndex);
    case 12:
        return MarkKind12(12, flagIndex);
    case 13:
        return CountMillionZones(13);
    default:
        return false;
    }
}

// Progress is recounted from the whole set, so marking a flag twice does not count twice. For
// index 2, flags 0 and 2 give progress 2, flag 0 again still gives 2, and flag 1 gives 3 and
// unlocks.
bool AchievementTracker::MarkFlag(ArrayRef<bool>& flags, int32_t index, int32_t flagIndex)
{
    const int32_t size = (int32_t)flags->GetLength();
    if (!InRange(index) || flagIndex < 0 || flagIndex >= size)
        return false;
    flags->At(flagIndex) = true;
    // The flag is recorded even after the unlock, while progress keeps the count it had then.
    if (unlocked->At(index))
        return false;
    int32_t count = 0;
    for (int32_t i = 0; i < size; i++)
        count += flags->At(i) ? 1 : 0;
    progress->At(index) = count;
    return CheckUnlock(index);
}

bool AchievementTracker::MarkKind2(int32_t index, int32_t flagIndex)
{
    return MarkFlag(kind2Seen, index, flagIndex);
}

bool AchievementTracker::MarkKind3(int32_t index, int32_t flagIndex)
{
    return MarkFlag(kind3Seen, index, flagIndex);
}

bool AchievementTracker::MarkKind11(int32_t index, int32_t flagIndex)
{
    return MarkFlag(kind11Seen, index, flagIndex);
}

bool AchievementTracker::MarkKind12(int32_t index, int32_t flagIndex)
{
    return MarkFlag(kind12Seen, index, flagIndex);
}

bool AchievementTracker::MarkSetOf12(int32_t index, int32_t flagIndex)
{
    return MarkFlag(setOf12, index, flagIndex);
}

// Recounts from the zone records, so it can be called at any time without counting a zone twice.
// Each record adds up to 2, one per difficulty, and a score of exactly 1000000 does not count.
// Index 13 has a target of 12, which six zones beaten in both modes would reach.
bool AchievementTracker::CountMillionZones(int32_t index)
{
    if (!InRange(index) || unlocked->At(index))
        return false;
    int32_t count = 0;
    for (int32_t i = 0; i < (int32_t)game->zoneRecords->GetLength(); i++)
    {
        const ZoneRecord& record = *game->zoneRecords->At(i);
        count += record.bestScoreNormal > kMillion ? 1 : 0;
        count += record.bestScoreHard > kMillion ? 1 : 0;
    }
    progress->At(index) = count;
    return CheckUnlock(index);
}

// Pays the reward, opens the popup and reports the unlock. Returns the popup's slot, or -1 when
// none was opened.
int32_t GameCore::ShowAchievementPopup(Ref<zeptoc::String> title, int32_t reward, int32_t index)
{
    currency += reward;
    // This can unlock 18 and run this whole method again before the outer call goes on, so the
    // popup and report for 18 come before those of the achievement that caused it.
    achievements->AddProgress(18, reward);
    currencyShowTime += 4.0f;
    // A full layer shows no popup; the reward, the report and the save still happen. So does an
    // unlock while the core is still being built (saved progress can unlock before the layers exist).
    const bool layersBuilt = widgetLayers.Get() != nullptr;
    const int32_t slot =
        layersBuilt
            ? widgetLayers->At(2)->AddWidgetText(8100, WidgetKind::AchievementPopup, title, screenCentre.x,
                                                 screenCentre.y - WidgetGeometry::kPopupRise)
            : -1;
    if (slot >= 0)
    {
        Widget& popup = *widgetLayers->At(2)->widgets->At(slot);
        popup.text2 = FormatNumber(reward);
        popup.autoCloseTimer = 3.5f;
        popup.flag = true;
        // The popup takes the delay gathered so far and then raises it by its own 3.5 close time.
        // Of two popups opened in a row, the second therefore gets a delay 3.5 longer than the
        // first.
        popup.anim2 = popupDelay;
        popupDelay += 3.5f;
    }
    GameServices::ReportAchievement(index);
    return slot;
}

// Nothing here remembers what was sent, so every call reports all unlocked indices again.
void GameCore::ReportUnlockedAchievements()
{
    for (int32_t i = 0; i < AchievementTracker::kCount; i++)
        if (achievements->unlocked->At(i))
            GameServices::ReportAchievement(i);
}

void GameCore::StartGameServices()
{
    if (GameServices::platformKind != 1)
        return;
    // The ids are built and handed over before sign-in starts, so they are in place for whatever
    // follows it.
    GameServices::BuildAchievementIds();
    GameServices::SetLeaderboardIds(leaderboardIds);
    GameServices::Authenticate();
}

void RegisterAchievementTracker(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<AchievementTracker>(image, "Game", "AchievementTracker")
        .Method<&AchievementTracker::Construct>(".ctor")
        .Method<&AchievementTracker::CountUnlocked>("CountUnlocked")
        .Method<&AchievementTracker::CheckUnlock>("CheckUnlock")
        .Method<&AchievementTracker::IncrementProgress>("IncrementProgress")
        .Method<&AchievementTracker::AddProgress>("AddProgress")
        .Method<&AchievementTracker::RaiseProgress>("RaiseProgress")
        .Method<&AchievementTracker::ReportEvent>("ReportEvent")
        .Method<&AchievementTracker::MarkKind2>("MarkKind2")
        .Method<&AchievementTracker::MarkKind3>("MarkKind3")
        .Method<&AchievementTracker::MarkKind11>("MarkKind11")
        .Method<&AchievementTracker::MarkKind12>("MarkKind12")
        .Method<&AchievementTracker::MarkSetOf12>("MarkSetOf12")
        .Method<&AchievementTracker::CountMillionZones>("CountMillionZones");
}
} // namespace Game
