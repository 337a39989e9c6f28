// Stand-ins of the menu screens until each exists: a screen only keeps its layers moving.
#include "Game/Flow/Flow.h"

namespace Game
{
void GameCore::UpdateZoneSelect()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateCheckpointSelect()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateZoneIntro()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateZoneResults()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateAchievementList()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateStore()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateLinksScreen()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateExtraStageSelect()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateExtraStageStart()
{
    UpdateWidgetLayers();
}
} // namespace Game
