#include "Game/Play/Enemies.h"

#include "Game/Play/Ship.h"

namespace Game
{
void EnemyPool::Construct(Ref<GameCore> owner)
{
    game = owner;
    liveList = NewArray<int32_t>(kCapacity);
    enemies = NewArray<Ref<Enemy>>(kCapacity);
    for (int32_t i = 0; i < kCapacity; i++)
        enemies->At(i) = NewInstance<Enemy>();
}

int32_t EnemyPool::Spawn(int32_t, int32_t, int32_t, float, float)
{
    return -1;
}

int32_t EnemyPool::SpawnFlipped(int32_t, int32_t, int32_t, float, float)
{
    return -1;
}

void EnemyPool::NotifyFormationTurn() {}

// The nearest active ship; ship 0 when none is active.
Ref<PlayerShip> GameCore::FindNearestActiveShip(float x, float y)
{
    ShipList& list = *ships;
    Ref<PlayerShip> choice = list.ships->At(0);
    float best = 0.0f;
    bool found = false;
    for (int32_t i = 0; i < list.count; i++)
    {
        Ref<PlayerShip> ship = list.ships->At(i);
        if (!ship->active)
            continue;
        const float dx = ship->x - x;
        const float dy = ship->y - y;
        const float d = dx * dx + dy * dy;
        if (!found || d < best)
        {
            choice = ship;
            best = d;
            found = true;
        }
    }
    return choice;
}

void RegisterEnemies(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<Enemy, GameEntity>(image, "Game", "Enemy");
    ClassBuilder<EnemyPool>(image, "Game", "EnemyPool")
        .Method<&EnemyPool::Construct>(".ctor")
        .Method<&EnemyPool::Spawn>("Spawn")
        .Method<&EnemyPool::SpawnFlipped>("SpawnFlipped")
        .Method<&EnemyPool::NotifyFormationTurn>("NotifyFormationTurn");
}
} // namespace Game
