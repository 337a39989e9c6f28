// The ship's calls into the shot pool: records placed but not moved, until the ship's shots fly.
#include "Game/Play/Shots.h"

namespace Game
{
int32_t ShotPool::SpawnShipShot(int32_t kind, int32_t shipIndex, float x, float y, float angle)
{
    if (LiveShots() >= kCapacity - 1)
        return -1;
    for (int32_t i = 0; i < kCapacity; i++)
    {
        EnemyShot& shot = *shots->At(i);
        if (shot.active)
            continue;
        shot.active = true;
        shot.kind = kind;
        shot.id = shipIndex;
        shot.x = x;
        shot.y = y;
        shot.angle = angle;
        return i;
    }
    return -1;
}

void ShotPool::ClearHostileNear(bool, float, float, float) {}

void ShotPool::ClearHostileColumn(float, float) {}
} // namespace Game
