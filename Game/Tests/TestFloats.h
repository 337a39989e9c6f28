#pragma once
// The angles the game turns by, as the same floats, and the floats a bad input arrives as.
#include <limits>

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
