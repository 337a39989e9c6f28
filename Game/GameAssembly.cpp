#include "Game/GameAssembly.h"

#include "Game/Core/Colours.h"
#include "Game/Core/Easing.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/MeshLayer.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Flow/WidgetFlowStandIns.h"
#include "Game/Play/Play.h"
#include "Game/Play/WidgetPlayStandIns.h"
#include "Game/Waves/Waves.h"

namespace Game
{
// Static references of a runtime that has shut down: dropped unreleased, set again on use.
void ForgetGameStatics()
{
    GameData::tableSource.Detach();
    GameData::textSource.Detach();
    GameServices::achievementIds.Detach();
    GameServices::leaderboardIds.Detach();
    PlayerShip::blinkTable.Detach();
    GameCore::ForgetStatics();
    ForgetWidgetFlowStatics();
    ForgetWidgetPlayStatics();
}

void RegisterGameAssembly(zeptoc::Image* image)
{
    ForgetGameStatics();
    // Classes before the classes whose fields name them.
    RegisterSpriteRecords(image);
    RegisterHsvColour(image);
    RegisterEasing(image);
    RegisterGameServices(image);
    RegisterGameCore(image);
    RegisterFlow(image);
    RegisterGameAudio(image);
    RegisterPlay(image);
    RegisterWaves(image);
    RegisterWidget(image);
    RegisterWidgetLayer(image);
    RegisterMeshLayer(image);
    RegisterGameHost(image);
}
} // namespace Game
