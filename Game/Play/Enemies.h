#pragma once
// The enemies of play and the one fixed pool that holds them. Spawning re-initialises a free slot
// and a kill clears its flag: nothing is allocated after the pool is made.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Play/Entity.h"

namespace Game
{
// Per-frame sound gates in GameCore::frameEvents: a gated sound plays once per frame at most.
enum EnemySoundGate : int32_t
{
    kGateBigSpawn = 0,
    kGateSpawn,
    kGateFadeOut,
    kGateDodge,
    kGateDeflect,
    kGateBlocked,
    kGateHit,
    kGateRemoved,
    // The ship's gem sounds: the meter filled, a gem collected.
    kGateMeterFull,
    kGateGem,
    kEnemySoundGates,
};

struct Enemy : GameEntity
{
    static constexpr int32_t kKinds = 19;
    static constexpr int32_t kColumns = 12;
    static constexpr int32_t kRows = 6;

    Ref<GameCore> game;
    int32_t slot;
    int32_t sprite;
    float presence;
    float hue;
    float saturation;
    float brightness;
    float hueSeed;
    float halfWidth;
    float halfHeight;
    bool fadingIn;
    float switchDelay;
    float flash;
    float pulseSeed;
    float pulse;
    bool showSpawn;
    bool spareFlag0;
    float glowScale;
    int32_t kind;
    int32_t score;
    float hitPoints;
    float fireTimer;
    float attackValue;
    int32_t spareCount;
    bool flipped;
    bool switchPending;
    float turnClock;
    bool spareFlag1;
    bool inFormation;
    bool deflects;
    bool frontArmour;
    int32_t drops;
    bool shielded;
    bool big;
    float shieldGlow;
    int32_t row;
    int32_t column;
    float hueClock;
    float hueSwing;
    float hueOffset;
    float volleyTimer;
    ArrayRef<int32_t> columnList;
    float beamEndY;
    bool toggle;
    bool hurt;
    int32_t hitCycle;
    float damageFactor;

    void Construct(Ref<GameCore> owner);
    void Init(int32_t slotIndex, int32_t kindIndex, int32_t rowIndex, int32_t columnIndex, float atX,
              float atY);
    void Update();
    void StepHueWobble();
    void MoveFree();
    // Attacks and reactions (EnemyAttacks.cpp).
    void Behave();
    void CheckShipContact(bool side, float atX, float reach);
    bool ShipIsBelow();
    void StartSideSwitchToward(float towardY);
    void FollowShipSide();
    void OnFormationTurn();
    void OnShipSwitch(Ref<PlayerShip> ship);
    // Hits and kills (EnemyHits.cpp). Returns 1 when the hit took hit points, 0 when blocked.
    int32_t TakeHit(int32_t side, bool bomb, float damage, float hitX, float hitY);
    void Kill(bool removed);

    // A sound at the enemy, once per frame for its gate.
    void PlayGated(int32_t gate, int32_t effect);
    void Shoot(int32_t style, float fromX, float fromY, float shotAngle, float speed, float spin);
    // The formation cell (r, c) when it lies inside the 6 x 12 grid, else null.
    int32_t* CellAt(int32_t r, int32_t c);
};

struct EnemyPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 75;
    static inline int32_t burstCount1 = 15;
    static inline int32_t burstCount2 = 25;
    static inline int32_t burstCount3 = 35;
    static inline int32_t ringCount1 = 10;
    static inline int32_t ringCount2 = 15;
    static inline int32_t ringCount3 = 20;

    int32_t count;
    int32_t cursor;
    ArrayRef<Ref<Enemy>> enemies;
    ArrayRef<int32_t> liveList;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner);
    void ApplyEffectsLevel();
    // Slot index of the new enemy, or -1 when 74 are live (the last slot stays free).
    int32_t Spawn(int32_t kind, int32_t row, int32_t column, float x, float y);
    // As Spawn, facing the top side.
    int32_t SpawnFlipped(int32_t kind, int32_t row, int32_t column, float x, float y);
    void FindFreeSlot();
    void UpdateAll();
    void Clear();
    void KillInBand(float left, float right);
    void KillAll();
    void KillAllKeepCount();
    void StunColumn(float atX, float reach);
    void NotifySideSwitch(Ref<PlayerShip> ship);
    // The formation's sway turned: every live enemy reacts, in slot order.
    void NotifyFormationTurn();
    void MarkShielded(int32_t row, int32_t column, float atX, float atY, float reach);
    void BuildLiveList();
};

void RegisterEnemies(zeptoc::Image* image);
} // namespace Game
