#pragma once
// Stand-ins of the game flow and front end: the camera director,
// the records and the stores, with the fields and calls the core relies on. The flow's GameCore
// operations are in Flow.cpp.
#include <cmath>
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Flow/CameraRig.h"
#include "Game/Flow/GameAudio.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{
struct CameraDirector : zeptoc::Object
{
    Ref<GameCore> game;
    void Construct(Ref<GameCore> owner) { game = owner; }
    // Moves nothing until the director exists.
    void Update() {}
};

struct ZoneRecord : zeptoc::Object
{
    int32_t wave;
    int32_t secondValue;
    int64_t bestNormal;
    int64_t bestHard;
};

struct AchievementTracker : zeptoc::Object
{
    static constexpr int32_t kCount = 19;
    Ref<GameCore> game;
    ArrayRef<int64_t> progress;
    ArrayRef<bool> unlocked;
    // The saved flag sets, at the sizes the save file holds.
    ArrayRef<bool> kind2Seen;
    ArrayRef<bool> kind3Seen;
    ArrayRef<bool> kind11Seen;
    ArrayRef<bool> kind12Seen;
    ArrayRef<bool> setOf12;

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        progress = NewArray<int64_t>(kCount);
        unlocked = NewArray<bool>(kCount);
        kind2Seen = NewArray<bool>(3);
        kind3Seen = NewArray<bool>(19);
        kind11Seen = NewArray<bool>(6);
        kind12Seen = NewArray<bool>(6);
        setOf12 = NewArray<bool>(12);
    }
    // Progress only ever rises; the unlock check comes with the front end.
    void RaiseProgress(int32_t index, int64_t value)
    {
        int64_t& current = progress->At(index);
        if (value > current)
            current = value;
    }
};

struct UnlockStore : zeptoc::Object
{
    static constexpr int32_t kItemCount = 10;
    Ref<GameCore> game;
    ArrayRef<bool> owned;
    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        owned = NewArray<bool>(kItemCount);
    }
    bool IsOwned(int32_t item) { return item >= 0 && item < kItemCount && owned->At(item); }
};

void RegisterFlow(zeptoc::Image* image);
} // namespace Game
