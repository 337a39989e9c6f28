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
    // The extra stage panel reads the chosen stage's table; the constructor points it at stage 0.
}

} // namespace Game
