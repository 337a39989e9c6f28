#include "Game/Play/Score.h"

namespace Game
{
bool ZoneRecord::KeepBest(int64_t value, bool hard)
{
    int64_t& best = hard ? bestScoreHard : bestScoreNormal;
    if (value <= best)
        return false;
    best = value;
    return true;
}

void RegisterScore(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<ZoneRecord>(image, "Game", "ZoneRecord").Method<&ZoneRecord::KeepBest>("KeepBest");
}
} // namespace Game
