/*
 * Keeps the starting values of the enemy kinds in one constant table and hands out references to
 * its rows. The kind number is the row index, so rows must stay in kind order and a new kind goes
 * at the end. A number outside the table gets a shared row of defaults instead of an error.
 * Nothing here changes at run time, so the references stay valid for the whole program.
 */
#include "Game/Play/EnemyKinds.h"

namespace Game
{
namespace
{
// Rows 1 and 14 carry both flags. For an enemy without a shield, TakeHit reaches its deflecting
// branch only when frontArmour is set as well.
constexpr uint32_t kArmour = kKindDeflects | kKindFrontArmour;

// clang-format off
constexpr EnemyKind kKinds[19] = {
    // sprite half radius hue sat val swing hp hp/pt score glow drops fire(draw,min,max) attack(draw,min,max) flags speed hard
    {29, 25, 27, 0.925f, 0.8f, 0.8f, 0.06f, 40, 0, 150, 1.0f, 1, kDrawRange, 50, 250, kDrawFixed, 0, 0, 0, 0, 0},
    {39, 26, 27, 0.125f, 0.75f, 0.85f, 0.04f, 100, 0, 200, 1.75f, 1, kDrawFixed, 1, 1, kDrawFixed, 0, 0, kArmour, 0, 0},
    {28, 26, 27, 0.075f, 0.75f, 0.85f, 0.06f, 60, 0, 300, 1.75f, 1, kDrawRange, 50, 100, kDrawFixed, 1, 1, 0, 0, 0},
    {27, 26, 27, 0.05f, 0.75f, 0.8f, 0.06f, 75, 0, 200, 1.5f, 1, kDrawRange, 50, 200, kDrawFixed, 0, 0, 0, 0, 0},
    {38, 26, 27, 0.135f, 0.7f, 0.85f, 0.04f, 75, 0, 250, 2.0f, 1, kDrawKeep, 0, 0, kDrawFixed, 0, 0, 0, 0, 0},
    {41, 26, 27, 0.8f, 0.75f, 0.8f, 0.04f, 80, 0, 500, 1.75f, 1, kDrawRange, 50, 300, kDrawFixed, 0, 0, kKindToggleClear, 0, 0},
    {45, 25, 27, 0.85f, 0.65f, 1.0f, 0.07f, 70, 0, 300, 1.25f, 1, kDrawRange, 50, 350, kDrawFixed, 0, 0, 0, 0, 0},
    {42, 25, 27, 0.275f, 0.75f, 0.8f, 0.07f, 70, 0, 300, 2.0f, 1, kDrawFixed, 1, 1, kDrawFixed, 0, 0, 0, 0, 0},
    {35, 50, 54, 0.275f, 0.75f, 0.75f, 0.05f, 850, 0, 2000, 1.25f, 4, kDrawFixed, 1, 1, kDrawFixed, 0, 0, kKindBig, 0, 0},
    {33, 50, 54, 0.05f, 0.75f, 0.85f, 0.04f, 750, 0, 1200, 1.5f, 3, kDrawRange, 50, 100, kDrawFixed, 0, 0, kKindBig, 0, 0},
    {30, 50, 54, 0.9f, 0.7f, 0.85f, 0.04f, 800, 0, 1200, 1.5f, 3, kDrawFixed, 1, 1, kDrawFixed, 0, 0, kKindBig, 0, 0},
    {36, 50, 54, 0.7f, 0.65f, 1.0f, 0.04f, 700, 0, 2500, 1.5f, 4, kDrawRange, 20, 40, kDrawFixed, 0, 0, kKindBig, 0, 0},
    {31, 50, 54, 0.0f, 0.8f, 0.9f, 0.06f, 900, 0, 1500, 1.5f, 3, kDrawRange, 25, 50, kDrawRange, 6, 12, kKindBig, 0, 0},
    {32, 50, 54, 0.975f, 0.75f, 0.85f, 0.04f, 800, 0, 1500, 1.5f, 4, kDrawRange, 50, 150, kDrawFixed, 1, 1, kKindBig, 0, 0},
    {34, 50, 54, 0.1f, 0.7f, 0.8f, 0.04f, 550, 0, 2000, 1.75f, 4, kDrawFixed, 1, 1, kDrawFixed, 0, 0, kKindBig | kArmour, 0, 0},
    {37, 50, 54, 0.1f, 0.75f, 0.8f, 0.04f, 900, 0, 1500, 1.5f, 3, kDrawRange, 20, 40, kDrawFixed, 0, 0, kKindBig, 0, 0},
    {40, 26, 27, 0.035f, 0.7f, 0.85f, 0.06f, 110, 0, 200, 1.5f, 1, kDrawFixed, 100, 100, kDrawFixed, 0, 0, kKindToggleClear, 0, 0},
    {43, 40, 30, 0.05f, 0.7f, 0.85f, 0.05f, 50, 5, 500, 2.5f, 0, kDrawRange, 10, 20, kDrawFixed, 0, 0, kKindFreeFlight, 7.0f, 9.8f},
    {44, 40, 30, 0.125f, 0.8f, 0.85f, 0.04f, 75, 5, 500, 2.5f, 0, kDrawRange, 10, 20, kDrawFixed, 0, 0, kKindFreeFlight, 6.0f, 8.4f},
};
// clang-format on

// Sprite -1 keeps the slot's sprite; the hit points of a kind without a row stay as the slot had them.
constexpr EnemyKind kDefaults = {-1, 0.3f,      27, 0.0f, 0.8f,       0.8f, 0.05f, -1, 0, 100, 1.0f,
                                 1,  kDrawKeep, 0,  0,    kDrawFixed, 0,    0,     0,  0, 0};
} // namespace

// Kind 8 gives the row with 850 hit points and a score of 2000; kinds -1 and 19 give the defaults.
const EnemyKind& EnemyKindOf(int32_t kind)
{
    // This bound must match the table's length, or the index below could run past its end.
    if (kind < 0 || kind >= 19)
        return kDefaults;
    return kKinds[kind];
}

const EnemyKind& EnemyKindDefaults()
{
    // The same object that EnemyKindOf returns for an unknown kind, so the two references share
    // one address.
    return kDefaults;
}
} // namespace Game
