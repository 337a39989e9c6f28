/*
 * Answers the widgets' questions about upgrade prices and mark counts from two integer tables held
 * in statics that all ships share. The queries that need a table call ReadTables first, which
 * loads both through GameData when values is empty. Because that one test stands for the pair,
 * ForgetWidgetPlayStatics drops both together, and the next query loads them again.
 */
#include "Game/Play/WidgetPlayStandIns.h"

#include "Game/Core/GameData.h"

namespace Game
{
namespace
{
void ReadTables()
{
    if (UpgradeTable::values.Get() != nullptr)
        return;
    UpgradeTable::values =
        GameData::IntTable("upgradeValues", UpgradeTable::kUpgrades * UpgradeTable::kLevels);
    UpgradeTable::markBase = GameData::IntTable("markBase", 6);
}
} // namespace

void ForgetWidgetPlayStatics()
{
    UpgradeTable::values.Detach();
    UpgradeTable::markBase.Detach();
}

int32_t PlayerShip::UpgradeValue(int32_t upgrade, int32_t level) const
{
    ReadTables();
    if (upgrade < 0 || upgrade >= UpgradeTable::kUpgrades || level < 0 || level >= UpgradeTable::kLevels)
        return 0;
    // Four levels per upgrade lie side by side: upgrade 2 at level 3 is entry 2 * 4 + 3 = 11.
    return UpgradeTable::values->At(upgrade * UpgradeTable::kLevels + level);
}

// The step starting at the given level is included: from level 1, asking for 3 adds the values at
// 1, 2 and 3. It is 0 when the ship is already past that level.
int32_t PlayerShip::UpgradeCostTo(int32_t upgrade, int32_t level) const
{
    if (upgrade < 0 || upgrade >= UpgradeTable::kUpgrades)
        return 0;
    int32_t cost = 0;
    for (int32_t k = upgradeLevels->At(upgrade); k <= level && k < UpgradeTable::kLevels; k++)
        cost += UpgradeValue(upgrade, k);
    return cost;
}

// Hard mode adds a fixed 2 to the level of upgrade 0; otherwise the base depends on the selected
// zone, with zone 0 standing in for one out of range.
int32_t PlayerShip::MarkCount() const
{
    ReadTables();
    const int32_t first = upgradeLevels->At(0);
    if (game->hardMode)
        return first + 2;
    // The start position is the zone of the current wave's record until gameplay keeps its own.
    const int32_t start = game->selectedZone >= 0 && game->selectedZone < 6 ? game->selectedZone : 0;
    return first + UpgradeTable::markBase->At(start);
}
} // namespace Game
