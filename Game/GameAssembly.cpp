#include "Game/GameAssembly.h"

#include "Game/Core/Colours.h"
#include "Game/Core/Easing.h"
#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/MeshLayer.h"
#include "Game/Core/PromoOverlay.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/CameraRig.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Flow/PromoList.h"
#include "Game/Flow/SaveStore.h"
#include "Game/Flow/WidgetFlowStandIns.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Play.h"
#include "Game/Play/Score.h"
#include "Game/Waves/Waves.h"
#include "Platform/Zeptoc/ClassBuilder.h"

namespace Game
{
// Static references of a runtime that has shut down: dropped unreleased, set again on use.
void ForgetGameStatics()
{
    GameData::tableSource.Detach();
    GameData::textSource.Detach();
    GameServices::achievementIds.Detach();
    GameServices::leaderboardIds.Detach();
    GameCore::ForgetStatics();
    ForgetWidgetFlowStatics();
    SaveStore::ForgetStatics();
    PromoList::ForgetStatics();
    ForgetShipStatics();
    PromoOverlay::ForgetStatics();
}

namespace
{
// Holds the game's static references as static fields, so the runtime lets them go while it still
// stands instead of the process's exit releasing them into a runtime that has gone.
struct GameStatics
{
};

void RegisterGameStatics(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GameStatics>(image, "Game", "GameStatics")
        .StaticField("tableSource", &GameData::tableSource)
        .StaticField("textSource", &GameData::textSource)
        .StaticField("achievementIds", &GameServices::achievementIds)
        .StaticField("serviceLeaderboardIds", &GameServices::leaderboardIds)
        .StaticField("shipDrawAlpha", &PlayerShip::drawAlpha)
        .StaticField("shipSpeedTable", &PlayerShip::speedTable)
        .StaticField("shipDragSpeedTable", &PlayerShip::dragSpeedTable)
        .StaticField("shipSwitchSpeedTable", &PlayerShip::switchSpeedTable)
        .StaticField("shipDragBoostTable", &PlayerShip::dragBoostTable)
        .StaticField("laneShades", &GameCore::laneShades)
        .StaticField("leaderboardIds", &GameCore::leaderboardIds)
        .StaticField("widgetTexts", &Widget::fixedTexts)
        .StaticField("widgetEmptyText", &Widget::emptyText);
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
    RegisterCameraRig(image);
    RegisterAchievementTracker(image);
    RegisterUnlockStore(image);
    RegisterPromoList(image);
    RegisterGameAudio(image);
    RegisterPlay(image);
    RegisterScore(image);
    RegisterCameraDirector(image);
    RegisterWaves(image);
    RegisterWidget(image);
    RegisterWidgetLayer(image);
    RegisterMeshLayer(image);
    RegisterPromoOverlay(image);
    RegisterGameHost(image);
    RegisterGameStatics(image);
}
} // namespace Game
