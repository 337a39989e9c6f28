// What the play screen calls on the ship and the upgrades until those are built: records that
// start, stop and count, without flight or weapons.
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"

namespace Game
{
void PlayerShip::Start(int32_t, float atX, float atY)
{
    active = true;
    x = atX;
    y = atY;
    if (game->checkpointStart)
    {
        for (int32_t u = 0; u < 10; u++)
            upgradeLevels->At(u) = 0;
        upgradePoints = game->ZoneReward(game->wave);
    }
    lives = upgradeLevels->At(0) + 3;
}

void PlayerShip::Explode()
{
    active = false;
}

bool PlayerShip::BuyUpgrade(int32_t u)
{
    if (u < 0 || u >= 10 || upgradeLevels->At(u) > 3)
        return false;
    const int32_t cost = UpgradeValue(u, upgradeLevels->At(u));
    if (upgradePoints < cost)
        return false;
    upgradePoints -= cost;
    upgradeLevels->At(u) += 1;
    return true;
}

int32_t PlayerShip::UpgradeLevelSum()
{
    int32_t sum = 0;
    for (int32_t u = 0; u < 10; u++)
        for (int32_t level = 0; level < upgradeLevels->At(u); level++)
            sum += UpgradeValue(u, level);
    return sum;
}

void ShipList::Reset()
{
    ships->At(0)->active = false;
    count = 1;
}

void ShipList::RestartFirstShip(float atX, float atY)
{
    ships->At(0)->Start(0, atX, atY);
    game->checkpointStart = false;
}

void ShipList::StartFirstShip(float atX, float atY)
{
    if (!ships->At(0)->active)
        ships->At(0)->Start(0, atX, atY);
}

void ShipList::UpdateAll() {}

bool ShipList::AllShipsDown()
{
    int32_t down = 0;
    for (int32_t i = 0; i < count; i++)
        down += ships->At(i)->active ? 0 : 1;
    return down == count;
}

void ShipList::RefreshStats()
{
    for (int32_t i = 0; i < count; i++)
        if (ships->At(i)->active)
            ships->At(i)->lives = ships->At(i)->upgradeLevels->At(0) + 3;
}

void ShipList::SaveBombStock()
{
    savedBombCharge = ships->At(0)->bombCharge;
    savedBombs = ships->At(0)->bombs;
}

void ShipList::RestoreBombStock()
{
    ships->At(0)->bombCharge = savedBombCharge;
    ships->At(0)->bombs = savedBombs;
}

void ShipList::AddUpgradePoints(int32_t points)
{
    for (int32_t i = 0; i < count; i++)
        ships->At(i)->upgradePoints += points;
}

void ShipList::SaveLives()
{
    for (int32_t i = 0; i < count; i++)
        if (ships->At(i)->active)
            ships->At(i)->savedLives = ships->At(i)->lives;
}

void GameCore::ApplyUpgradesToShip()
{
    Ref<PlayerShip> ship = ships->ships->At(0);
    for (int32_t u = 0; u < 10; u++)
        ship->upgradeLevels->At(u) = extraUpgradeLevels->At(u);
    ships->RefreshStats();
}

void GameCore::KeepUpgradesWithinBudget()
{
    Ref<PlayerShip> ship = ships->ships->At(0);
    pointPacksBought = 0;
    int32_t excess = ship->UpgradeLevelSum() - ZoneReward(wave);
    for (int32_t tier = 4; tier >= 1; tier--)
        for (int32_t u = 9; u >= 0; u--)
            if (excess > 0 && ship->upgradeLevels->At(u) == tier)
            {
                ship->upgradeLevels->At(u) = tier - 1;
                excess -= ship->UpgradeValue(u, tier - 1);
            }
    ship->upgradePoints = -excess;
}

void GameCore::QuitToMainMenu()
{
    upgradeHintPending = false;
    widgetLayers->At(1)->CloseAll();
    CloseMenuLayers();
    overlayStep = 0;
    backdropFadeOut = true;
    playHalted = false;
    nextState = GameState::MainMenu;
    subState = 0;
    ResetPlayfield();
}

void GameCore::SetUpgradeLevel(int32_t u, int32_t level)
{
    Ref<PlayerShip> ship = ships->ships->At(0);
    if (u < 0 || u >= 10)
        return;
    while (ship->upgradeLevels->At(u) > level)
    {
        ship->upgradeLevels->At(u) -= 1;
        ship->upgradePoints += ship->UpgradeValue(u, ship->upgradeLevels->At(u));
    }
    while (ship->upgradeLevels->At(u) < level && ship->BuyUpgrade(u))
    {
    }
}

void GameCore::OpenPurchaseDialog(int32_t price, Ref<zeptoc::String> title, Ref<zeptoc::String> description)
{
    WidgetLayer& layer = *widgetLayers->At(2);
    layer.CloseAll();
    layer.AddWidgetText(8000, 14, title, 640.0f, 120.0f);
    layer.AddWidgetText(7000, 3, description, 640.0f, 240.0f);
    if (currency < price)
    {
        rowWidgets->At(0) = layer.AddWidgetText(8000, 6, upgradeScreenTexts->At(4), 640.0f, 520.0f);
        rowRects->At(0) = RowRect(640.0f, 520.0f);
        overlayStep = 7;
        return;
    }
    listRow = focusedRow2;
    rowWidgets->At(0) = layer.AddWidgetText(8000, 6, upgradeScreenTexts->At(2), 640.0f, 360.0f);
    rowRects->At(0) = RowRect(640.0f, 360.0f);
    rowWidgets->At(1) = layer.AddWidgetText(8000, 6, upgradeScreenTexts->At(4), 640.0f, 480.0f);
    rowRects->At(1) = RowRect(640.0f, 480.0f);
    overlayStep = 6;
}
void GameCore::AutoSpendPoints(Ref<PlayerShip> ship)
{
    if (ship.Get() == nullptr)
        return;
    for (int32_t level = 0; level < 4; level++)
    {
        if (ship->upgradePoints >= 1)
            for (int32_t u = 0; u < 10; u++)
                if (ship->upgradeLevels->At(u) == level)
                    ship->BuyUpgrade(u);
        int32_t above = 0;
        for (int32_t u = 0; u < 10; u++)
            above += ship->upgradeLevels->At(u) > level ? 1 : 0;
        if (above < 10)
            return;
    }
}

} // namespace Game
