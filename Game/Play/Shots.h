#pragma once
// The enemy shots: one fixed pool made at construction.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
struct EnemyShot : GameEntity
{
    float red;
    float green;
    float blue;
    float red2;
    float green2;
    float blue2;
    float opacity2;
    int32_t kind;
    float speedValue;
    float hue;
    float hueSpread;
    float saturation;
    float spin;
};

struct ShotPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 200;
    Ref<GameCore> game;
    ArrayRef<Ref<EnemyShot>> shots;
    ArrayRef<int32_t> liveIndices;
    int32_t liveCount;
    // Game/Play/PlayStandIns.cpp until the shots move.
    Ref<EnemyShot> Spawn(int32_t style, float x, float y, float angle, float speed, float hue,
                         float hueSpread, float saturation, float spin);
    int32_t LiveShots();
    void Clear();
    // The ship's side (ShipShotStandIns.cpp until the shots fly).
    int32_t SpawnShipShot(int32_t kind, int32_t shipIndex, float x, float y, float angle);
    void ClearHostileNear(bool sound, float x, float y, float radius);
    void ClearHostileColumn(float x, float halfWidth);

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        shots = NewArray<Ref<EnemyShot>>(kCapacity);
        for (int32_t i = 0; i < kCapacity; i++)
            shots->At(i) = NewInstance<EnemyShot>();
        liveIndices = NewArray<int32_t>(kCapacity);
    }
};

inline void RegisterShots(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<EnemyShot, GameEntity>(image, "Game", "EnemyShot");
    ClassBuilder<ShotPool>(image, "Game", "ShotPool")
        .Method<&ShotPool::Construct>(".ctor")
        .Method<&ShotPool::Spawn>("Spawn");
}
} // namespace Game
