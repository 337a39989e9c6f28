#pragma once
// The enemies of play and the one fixed pool that holds them.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
struct Enemy : GameEntity
{
    float hueOffset;
    float hitFlash;
    int32_t kind;
    float shotTimer;
    float charge;
    float beamEndY;
    bool flipped;
    bool firing;
    bool large;
    float appearGlow;
    float fireGlow;
    float pulse;
};

struct EnemyPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 75;
    int32_t count;
    int32_t cursor;
    ArrayRef<Ref<Enemy>> enemies;
    ArrayRef<int32_t> liveList;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner);
    // Slot index of the new enemy, or -1 when 74 are live (the last slot stays free).
    int32_t Spawn(int32_t kind, int32_t row, int32_t column, float x, float y);
    // As Spawn, facing the top side.
    int32_t SpawnFlipped(int32_t kind, int32_t row, int32_t column, float x, float y);
    // The formation's sway turned: every live enemy reacts, in slot order.
    void NotifyFormationTurn();
};

void RegisterEnemies(zeptoc::Image* image);
} // namespace Game
