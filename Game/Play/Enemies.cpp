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
