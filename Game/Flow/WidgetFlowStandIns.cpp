#include "Game/Flow/WidgetFlowStandIns.h"

#include <string>

#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
void ForgetWidgetFlowStatics()
{
    // The objects belonged to a runtime that has gone: drop them without touching them.
}

void GameCore::InitWidgetFields()
{
    extraUpgradeLevels = NewArray<int32_t>(10);
}

} // namespace Game
