#include "Game/Flow/WidgetFlowStandIns.h"

#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
namespace
{
void ReadStatics()
{
    if (AchievementTexts::names.Get() != nullptr)
        return;
    AchievementTexts::names = GameData::TextList("achievementNames", AchievementTracker::kCount);
    ArrayRef<int32_t> points = GameData::IntTable("achievementPoints", AchievementTracker::kCount);
    AchievementTexts::points = NewArray<int64_t>(AchievementTracker::kCount);
    for (int32_t i = 0; i < AchievementTracker::kCount; i++)
        AchievementTexts::points->At(i) = points->At(i);
}
} // namespace

void ForgetWidgetFlowStatics()
{
    // The objects belonged to a runtime that has gone: drop them without touching them.
    AchievementTexts::names.Detach();
    AchievementTexts::points.Detach();
}

void GameCore::InitWidgetFields()
{
    extraUpgradeLevels = NewArray<int32_t>(10);
    ReadStatics();
}

int32_t GameCore::ScoreMultiplier()
{
    return 1;
}

int32_t GameCore::ShowAchievementPopup(Ref<zeptoc::String> name, Ref<zeptoc::String> points, int32_t index)
{
    (void)index;
    const int32_t slot =
        widgetLayers->At(2)->AddWidgetText(8100, WidgetKind::AchievementPopup, name, screenCentre.x, 600.0f);
    if (slot < 0)
        return -1;
    Widget& popup = *widgetLayers->At(2)->widgets->At(slot);
    popup.text2 = points;
    popup.autoCloseTimer = 3.5f;
    popup.flag = true;
    popup.anim2 = popupDelay;
    popupDelay += 3.5f;
    return slot;
}
void GameCore::StartGameServices()
{
    const int32_t kind = GameServices::platformKind;
    if (kind != 1 && kind != 3)
        return;
    if (kind == 3)
        host->DebugLog(GameData::Text("serviceStartLine"));
    GameServices::BuildAchievementIds();
    GameServices::SetLeaderboardIds(leaderboardIds);
    GameServices::Authenticate();
}
} // namespace Game
