#pragma once
// Score, currency and the per-zone records. The GameCore operations are in Score.cpp.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
// One zone's bests; waves are absolute wave numbers. Saved by the progress store.
struct ZoneRecord : zeptoc::Object
{
    int32_t bestWaveNormal;
    int32_t bestWaveHard;
    int64_t bestScoreNormal;
    int64_t bestScoreHard;

    // Keeps value as the mode's best score when it is larger; true when it was.
    bool KeepBest(int64_t value, bool hard);
};

void RegisterScore(zeptoc::Image* image);
} // namespace Game
