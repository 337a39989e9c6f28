#pragma once
// The turn fractions the game's drawing and motion share, each the float nearest its value, so every
// file that turns by them gets the same bits.
namespace Game
{
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
} // namespace Game
