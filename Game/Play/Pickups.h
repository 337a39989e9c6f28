#pragma once
// The pickups the enemies drop: one fixed pool made at construction.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
struct Pickup : GameEntity
{
    int32_t kind;
    int32_t row;
    int32_t column;
    // The bonus pickups of a wave tally alternate their drift.
    bool driftUp;
};

struct PickupPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 100;
    Ref<GameCore> game;
    ArrayRef<Ref<Pickup>> pickups;

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        pickups = NewArray<Ref<Pickup>>(kCapacity);
        for (int32_t i = 0; i < kCapacity; i++)
            pickups->At(i) = NewInstance<Pickup>();
    }
    // Game/Play/PlayStandIns.cpp until the pickups move: null when 100 are live.
    Ref<Pickup> Spawn(int32_t kind, int32_t row, int32_t column, float x, float y);
    // A live pickup of kind 1, 2 or 3.
    bool HasPowerUp();
    int32_t LivePickups();
    void Clear();
    // Game/Play/PlayEntryStandIns.cpp until the pickups move.
    void UpdateAll();
    void RemoveInBand(float left, float right);
};

inline void RegisterPickups(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<Pickup, GameEntity>(image, "Game", "Pickup");
    ClassBuilder<PickupPool>(image, "Game", "PickupPool")
        .Method<&PickupPool::Construct>(".ctor")
        .Method<&PickupPool::Spawn>("Spawn");
}
} // namespace Game
