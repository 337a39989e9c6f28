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
#include "Game/Play/Play.h"
#include "Game/Waves/Waves.h"

namespace Game
{
namespace
{
// Static references of a runtime that has shut down: dropped unreleased, set again on use.
void ForgetGameStatics()
{
    GameData::tableSource.Detach();
    GameData::textSource.Detach();
    GameServices::achievementIds.Detach();
    GameServices::leaderboardIds.Detach();
    PlayerShip::blinkTable.Detach();
}
} // namespace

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
    RegisterPlay(image);
    RegisterWaves(image);
    RegisterWidgetLayer(image);
    RegisterMeshLayer(image);
    RegisterGameHost(image);
}
} // namespace Game
