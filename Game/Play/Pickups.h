#pragma once
// The collectibles of play: gems that drift away from the ship, land on the far edge, rest and fade,
// and the three power-ups that stay where they appear. One fixed pool made at construction.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
namespace PickupKind
{
constexpr int32_t Gem = 0;
constexpr int32_t SlowMotion = 1;
constexpr int32_t BombPack = 2;
constexpr int32_t Shield = 3;
} // namespace PickupKind

struct Pickup : GameEntity
{
    Ref<GameCore> game;
    int32_t slot;
    int32_t sprite;
    // Draw alpha; the colour's own alpha is not drawn.
    float alpha;
    Color colour;
    float halfWidth;
    float halfHeight;
    // Alpha gained per second while fading in.
    float fadeInRate;
    float landedTime;
    float pulsePhase;
    int32_t kind;
    // Progress of a gem's pull toward the ship.
    float attraction;
    bool driftUp;
    bool landed;
    bool expiring;
    float hueMin;
    float hueMax;
    // -1 until the ship's magnet range first reaches the pickup, then 0: pulled every frame.
    int32_t magnetState;

    void Construct(Ref<GameCore> owner);
    void Init(int32_t slotIndex, int32_t pickupKind, int32_t anchorRow, int32_t anchorColumn, float atX,
              float atY);
    void Update();
    void Move();
    // Collection by the ship at shipIndex, or removal without reward when shipIndex is negative.
    void Collect(int32_t shipIndex);
    void DriftAwayFromShip();
};

struct PickupPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 100;

    int32_t count;
    // Slot the next spawn uses; -1 when the pool is full.
    int32_t freeSlot;
    ArrayRef<Ref<Pickup>> pickups;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner);
    // Slot index of the new pickup, or -1 when 100 are live or the position is not finite. The
    // anchor pair has no effect.
    int32_t Spawn(int32_t kind, int32_t anchorRow, int32_t anchorColumn, float x, float y);
    void FindFreeSlot();
    void UpdateAll();
    void Clear();
    void RemoveInBand(float left, float right);
    // A live pickup of kind 1, 2 or 3.
    bool HasPowerUp();
};

void RegisterPickups(zeptoc::Image* image);
} // namespace Game
