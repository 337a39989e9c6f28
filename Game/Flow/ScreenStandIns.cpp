// Stand-ins of the menu screens until each exists: a screen only keeps its layers moving.
#include "Game/Flow/Flow.h"

namespace Game
{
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
} // namespace Game
