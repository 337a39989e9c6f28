#pragma once
// Stand-ins of the promotion list until it exists: the downloads do nothing and the overlay never
// covers the game.
#include <cstdint>

namespace Game
{
struct PromoState
{
    // Set while the promotion overlay covers the game; the game's input waits meanwhile.
    static inline bool visible = false;
};

struct PromoList
{
    static void StartDownload(int32_t count);
    static void PollListDownload(bool force);
    static void PollImageDownload();
};
} // namespace Game
