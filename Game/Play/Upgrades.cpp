// The ship's ten upgrades: levels 0..4 bought with points, the value at level L being both the price
// of L -> L + 1 and the refund of coming back down, and the ways play spends and trims them.
#include <algorithm>

#include "Game/Play/Ship.h"

namespace Game
{
namespace
{
bool ValidUpgrade(int32_t upgrade)
{
    return upgrade >= 0 && upgrade < PlayerShip::kUpgrades;
}
} // namespace

// Each level is a row of kUpgrades values, so upgrade 3 at level 2 reads entry 2 * kUpgrades + 3.
// An upgrade or level outside the table is worth 0.
int32_t PlayerShip::UpgradeValue(int32_t upgrade, int32_t level) const
{
    if (!ValidUpgrade(upgrade) || level < 0 || level >= kValuedLevels)
        return 0;
    return upgradeValues->At(level * kUpgrades + upgrade);
}

// Prices the step from the current level plus extra. The level is capped at kValuedLevels - 1, so
// a finished upgrade still answers with its last price, and a caller that must know whether a step
// remains has to test the level itself.
int32_t PlayerShip::UpgradeCost(int32_t upgrade, int32_t extra) const
{
    if (!ValidUpgrade(upgrade))
        return 0;
    return UpgradeValue(upgrade, std::min(upgradeLevels->At(upgrade) + extra, kValuedLevels - 1));
}

bool PlayerShip::BuyUpgrade(int32_t upgrade)
{
    if (!ValidUpgrade(upgrade))
        return false;
    const int32_t cost = UpgradeCost(upgrade, 0);
    int32_t& level = upgradeLevels->At(upgrade);
    // The level test is needed beside the price test because UpgradeCost gives a price at the top
    // level too.
    if (upgradePoints < cost || level > kValuedLevels - 1)
        return false;
    upgradePoints -= cost;
    level += 1;
    return true;
}

bool PlayerShip::SellUpgrade(int32_t upgrade)
{
    if (!ValidUpgrade(upgrade))
        return false;
    int32_t& level = upgradeLevels->At(upgrade);
    if (level < 1)
        return false;
    // Lowering the level first makes UpgradeCost read the price of the step being undone: going
    // from 3 to 2 refunds the value at level 2, which is what 2 to 3 cost.
    level -= 1;
    upgradePoints += UpgradeCost(upgrade, 0);
    return true;
}

bool PlayerShip::CanBuyUpgrade(int32_t upgrade) const
{
    return ValidUpgrade(upgrade) && upgradePoints >= UpgradeCost(upgrade, 0) &&
           upgradeLevels->At(upgrade) < kLevels - 1;
}

// Adds up points, not levels: an upgrade at level 3 contributes its values at levels 0, 1 and 2,
// the full price of getting there.
int32_t PlayerShip::UpgradeLevelSum() const
{
    int32_t sum = 0;
    for (int32_t u = 0; u < kUpgrades; u++)
        for (int32_t L = 0; L < upgradeLevels->At(u); L++)
            sum += UpgradeValue(u, L);
    return sum;
}

// Price of climbing from the current level through the step that starts at top. At level 1 with
// top 3 it adds the values at 1, 2 and 3; it is 0 when the level is already above top.
int32_t PlayerShip::UpgradeValueSum(int32_t upgrade, int32_t top) const
{
    if (!ValidUpgrade(upgrade))
        return 0;
    int32_t sum = 0;
    for (int32_t L = top; L >= upgradeLevels->At(upgrade); L--)
        sum += UpgradeValue(upgrade, L);
    return sum;
}

// ---------------------------------------------------------------- GameCore

void GameCore::AutoSpendPoints(Ref<PlayerShip> ship)
{
    if (ship.Get() == nullptr)
        return;
    PlayerShip& s = *ship;
    // Pass L raises only upgrades standing exactly at L, lowest index first, so one pass lifts an
    // upgrade by at most one level. A refused purchase does not end the pass, and a cheaper
    // upgrade later in the row may still be bought.
    for (int32_t L = 0; L < PlayerShip::kValuedLevels; L++)
    {
        if (s.upgradePoints >= 1)
            for (int32_t u = 0; u < PlayerShip::kUpgrades; u++)
                if (s.upgradeLevels->At(u) == L)
                    s.BuyUpgrade(u);
        // The next level is tried only once every upgrade has risen above L, which keeps the
        // levels even.
        int32_t above = 0;
        for (int32_t u = 0; u < PlayerShip::kUpgrades; u++)
            above += s.upgradeLevels->At(u) > L ? 1 : 0;
        if (above < PlayerShip::kUpgrades)
            return;
    }
}

// Moves the first ship's level through ordinary sales and purchases, so points are refunded and
// charged on the way. A refusal leaves the level where it got to.
void GameCore::SetUpgradeLevel(int32_t upgrade, int32_t level)
{
    if (!ValidUpgrade(upgrade))
        return;
    PlayerShip& ship = *ships->ships->At(0);
    // Each step either moves the level towards the target or refuses, so this ends.
    while (ship.upgradeLevels->At(upgrade) > level)
        if (!ship.SellUpgrade(upgrade))
            return;
    while (ship.upgradeLevels->At(upgrade) < level)
        if (!ship.BuyUpgrade(upgrade))
            return;
}

// Copies the extra levels onto the first ship without touching its points. The stats are refreshed
// once, after the whole row is in place.
void GameCore::ApplyUpgradesToShip()
{
    PlayerShip& ship = *ships->ships->At(0);
    for (int32_t u = 0; u < PlayerShip::kUpgrades; u++)
        ship.upgradeLevels->At(u) = std::clamp(extraUpgradeLevels->At(u), 0, PlayerShip::kLevels - 1);
    ships->RefreshStats();
}

void GameCore::KeepUpgradesWithinBudget()
{
    PlayerShip& ship = *ships->ships->At(0);
    pointPacksBought = 0;
    // Positive when the levels held are worth more than the wave's reward.
    int32_t excess = ship.UpgradeLevelSum() - ZoneReward(wave);
    // The highest levels go first, the last upgrades first within a level.
    for (int32_t t = PlayerShip::kLevels - 1; t >= 1; t--)
        for (int32_t u = upgradeCount - 1; u >= 0; u--)
        {
            int32_t& level = ship.upgradeLevels->At(u);
            if (excess > 0 && level == t)
            {
                level = t - 1;
                excess -= ship.UpgradeValue(u, t - 1);
            }
        }
    // What is left of the reward becomes the balance. With levels worth 50 and a reward of 40,
    // removing a step worth 12 takes the excess from 10 to -2 and leaves 2 points.
    ship.upgradePoints = -excess;
}

// The argument is the total number of packs wanted, not how many to add. With one pack bought,
// asking for 3 costs 200 + 300 = 500; packs already bought cost nothing.
int32_t GameCore::PointPackCost(int32_t packs)
{
    const int32_t b = pointPacksBought;
    int32_t cost = 0;
    if (b < 1 && packs > 0)
        cost += 100;
    if (b < 2 && packs > 1)
        cost += 200;
    if (b < 3 && packs > 2)
        cost += 300;
    return cost;
}

bool GameCore::BuyUpgradeFor(int32_t ship, int32_t upgrade)
{
    if (ship < 0 || ship >= ships->count)
        return false;
    return ships->ships->At(ship)->BuyUpgrade(upgrade);
}

bool GameCore::SellUpgradeFor(int32_t ship, int32_t upgrade)
{
    if (ship < 0 || ship >= ships->count)
        return false;
    return ships->ships->At(ship)->SellUpgrade(upgrade);
}
} // namespace Game
