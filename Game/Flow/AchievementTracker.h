#pragma once
// The game's 19 achievements: titles, rewards, targets, progress and the flag sets behind the ones
// that count distinct kinds. Progress operations return true exactly when that call unlocked.
// Indices and flag indices come from the game's own code; out-of-range ones are ignored.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
struct AchievementTracker : zeptoc::Object
{
    static constexpr int32_t kCount = 19;

    ArrayRef<Ref<zeptoc::String>> names;
    ArrayRef<int32_t> rewards;
    ArrayRef<int64_t> targets;
    ArrayRef<int64_t> progress;
    ArrayRef<bool> unlocked;
    ArrayRef<bool> kind2Seen;
    ArrayRef<bool> kind3Seen;
    ArrayRef<bool> kind11Seen;
    ArrayRef<bool> kind12Seen;
    ArrayRef<bool> setOf12;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner);
    int32_t CountUnlocked();
    bool CheckUnlock(int32_t index);
    bool IncrementProgress(int32_t index);
    bool AddProgress(int32_t index, int64_t amount);
    bool RaiseProgress(int32_t index, int64_t value);
    bool ReportEvent(int32_t kind, int32_t flagIndex);
    bool MarkKind2(int32_t index, int32_t flagIndex);
    bool MarkKind3(int32_t index, int32_t flagIndex);
    bool MarkKind11(int32_t index, int32_t flagIndex);
    bool MarkKind12(int32_t index, int32_t flagIndex);
    bool MarkSetOf12(int32_t index, int32_t flagIndex);
    bool CountMillionZones(int32_t index);

private:
    bool MarkFlag(ArrayRef<bool>& flags, int32_t index, int32_t flagIndex);
    bool AfterProgress(int32_t index);
};

void RegisterAchievementTracker(zeptoc::Image* image);
} // namespace Game
