#pragma once
// Every projectile of play, the ship's and the enemies', in one fixed pool made at construction.
// Hostile shots can hit only the ship, the ship's shots only enemies. At most capacity - 1 shots
// are live, so a spawn always finds a free slot.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
struct Shot : GameEntity
{
    static constexpr int32_t kTableLength = 5;

    Ref<GameCore> game;
    int32_t slot;
    int32_t sprite;
    Color colour;
    // Second colour of enemy shots, at full saturation.
    Color glowColour;
    // Half width and half length of the drawn sprite.
    float drawWidth;
    float drawLength;
    // Radians added to angle per frame (enemy shots).
    float spin;
    float saturation;
    float hueMin;
    float hueMax;
    float damage;
    float life;
    // Moving downward at set-up: fired from the top line.
    bool fromTop;
    // 0 normal gun, 1 bomb, 2 and 3 the enemies' two variants.
    int32_t kind;
    int32_t hostile;
    bool bombShot;
    // By upgrade level 0..4; every shot holds its own copy.
    ArrayRef<float> shotSpeedTable;
    ArrayRef<float> lengthTable;
    ArrayRef<float> damageTable;
    ArrayRef<float> bombDamageTable;

    void Construct(Ref<GameCore> owner, const float* speeds, const float* lengths, const float* damages,
                   const float* bombDamages);
    void Setup(int32_t slotIndex, int32_t shotKind, int32_t ship, float atX, float atY, float shotAngle);
    void InitHostile(int32_t slotIndex, bool variant, float atX, float atY, float shotAngle, float shotSpeed,
                     float hue, float hueSpread, float shotSaturation, float shotSpin);
    void Explode(bool quiet);
    void CheckPlayfield();
    // The collision step.
    void Update();
};

struct ShotPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 200;

    int32_t count;
    int32_t hostileCount;
    int32_t shipShotCount;
    // Slot the next spawn uses; -1 when none.
    int32_t cursor;
    ArrayRef<Ref<Shot>> shotArray;
    // Valid until the next BuildLists.
    ArrayRef<int32_t> hostileList;
    ArrayRef<int32_t> shipShotList;
    ArrayRef<int32_t> liveList;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner);
    // Slot index of the new shot, or -1 when 199 are live or a value is not finite.
    int32_t SpawnShipShot(int32_t kind, int32_t ship, float x, float y, float angle);
    int32_t Spawn(bool variant, float x, float y, float angle, float speed, float hue, float hueSpread,
                  float saturation, float spin);
    void FindFreeSlot();
    void UpdateAll();
    void BuildLists();
    void Clear();
    void ExplodeHostile();
    void ExplodeBetween(float left, float right);
    void ClearHostileNear(bool sound, float x, float y, float radius);
    void ClearHostileColumn(float x, float halfWidth);

private:
    // The slot a spawn may use, or -1 when the pool refuses.
    int32_t TakeSlot();
};

void RegisterShots(zeptoc::Image* image);
} // namespace Game
