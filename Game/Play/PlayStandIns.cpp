// What the enemies, shots and pickups need of the ship before it flies: records that are filled and
// counted but do not move.
#include <algorithm>

#include "Game/Play/Ship.h"

namespace Game
{
void PlayerShip::TakeHit()
{
    hitsTaken += 1;
}

void PlayerShip::Gain(float amount)
{
    bombCharge = std::min(1.0f, bombCharge + amount);
}

void PlayerShip::StartShield()
{
    shieldTime = 11.0f;
}
} // namespace Game
