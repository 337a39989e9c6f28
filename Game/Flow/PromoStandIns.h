#pragma once
// Stand-in of the promotion overlay until it exists: it never covers the game.
#include <cstdint>

namespace Game
{
struct PromoState
{
    // Set while the promotion overlay covers the game; the game's input waits meanwhile.
    static inline bool visible = false;
};
} // namespace Game
