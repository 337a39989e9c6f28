#pragma once
// The per-kind parameters of the 19 enemy kinds, in one table.
#include <cstdint>

namespace Game
{
enum EnemyKindFlags : uint32_t
{
    kKindDeflects = 1u << 0,
    kKindFrontArmour = 1u << 1,
    kKindBig = 1u << 2,
    kKindToggleClear = 1u << 3,
    kKindFreeFlight = 1u << 4,
};

// How a kind's first fire timer or attack value is set at the init.
enum EnemyKindDraw : int32_t
{
    kDrawFixed = 0, // the first value
    kDrawRange = 1, // a random value between the two
    kDrawKeep = 2,  // the value the slot had
};

struct EnemyKind
{
    int32_t sprite;
    float half;
    float radius;
    float hue;
    float saturation;
    float brightness;
    float hueSwing;
    float hitPoints;
    // Kinds 17 and 18 add this many hit points per unspent upgrade point of the first ship.
    float hitPointsPerPoint;
    int32_t score;
    float glowScale;
    int32_t drops;
    EnemyKindDraw fireDraw;
    float fireMin;
    float fireMax;
    EnemyKindDraw attackDraw;
    float attackMin;
    float attackMax;
    uint32_t flags;
    float speed;
    float hardSpeed;
};

const EnemyKind& EnemyKindOf(int32_t kind);
// The defaults every kind starts from; kinds outside 0..18 keep only these.
const EnemyKind& EnemyKindDefaults();
} // namespace Game
