// What the enemies need of the ship, the shots and the pickups before those fly: records that
// are filled and counted but do not move.
#include "Game/Play/Pickups.h"
#include "Game/Play/Ship.h"
#include "Game/Play/Shots.h"

namespace Game
{
// Fills, counts and clears the fixed pools of enemy shots and pickups. A record's active flag
// alone says whether it is in use: Spawn claims the first inactive one, Clear lowers the flags,
// and the counts come from a fresh scan, so no separate counter has to be kept in step. Both Spawn
// methods return an empty reference when they have no record to give, which the caller must check.
Ref<EnemyShot> ShotPool::Spawn(int32_t style, float x, float y, float angle, float speed, float hue,
                               float hueSpread, float saturation, float spin)
{
    // One record stays free, as in the enemy pool.
    if (LiveShots() >= kCapacity - 1)
        return Ref<EnemyShot>();
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<EnemyShot> shot = shots->At(i);
        if (shot->active)
            continue;
        shot->active = true;
        // Style 0 becomes kind 2 and any other style kind 3, so these shots stay apart from kinds
        // 0 and 1, which the draw mapping treats as the ship's.
        shot->kind = style == 0 ? 2 : 3;
        shot->x = x;
        shot->y = y;
        shot->angle = angle;
        shot->speedValue = speed;
        shot->hue = hue;
        shot->hueSpread = hueSpread;
        shot->saturation = saturation;
        shot->spin = spin;
        shot->sprite = 10;
        shot->halfWidth = 8.0f;
        shot->halfHeight = 8.0f;
        shot->opacity = 1.0f;
        return shot;
    }
    return Ref<EnemyShot>();
}

int32_t ShotPool::LiveShots()
{
    int32_t n = 0;
    for (int32_t i = 0; i < kCapacity; i++)
        n += shots->At(i)->active ? 1 : 0;
    return n;
}

void ShotPool::Clear()
{
    for (int32_t i = 0; i < kCapacity; i++)
        shots->At(i)->active = false;
}

void PickupPool::Clear()
{
    for (int32_t i = 0; i < kCapacity; i++)
        pickups->At(i)->active = false;
}

Ref<Pickup> PickupPool::Spawn(int32_t kind, int32_t row, int32_t column, float x, float y)
{
    // No record is held back here, unlike the shot pool: all kCapacity pickups can be live.
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Pickup> pickup = pickups->At(i);
        if (pickup->active)
            continue;
        pickup->active = true;
        pickup->kind = kind;
        pickup->row = row;
        pickup->column = column;
        pickup->x = x;
        pickup->y = y;
        return pickup;
    }
    return Ref<Pickup>();
}

bool PickupPool::HasPowerUp()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        const Pickup& p = *pickups->At(i);
        // Kind 0, the gem, does not count.
        if (p.active && p.kind >= 1 && p.kind <= 3)
            return true;
    }
    return false;
}

int32_t PickupPool::LivePickups()
{
    int32_t n = 0;
    for (int32_t i = 0; i < kCapacity; i++)
        n += pickups->At(i)->active ? 1 : 0;
    return n;
}
} // namespace Game

namespace Game
{
} // namespace Game
