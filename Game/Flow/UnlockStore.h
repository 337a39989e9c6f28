#pragma once
// The ten permanent items bought with the in-game currency: titles, descriptions, prices and which
// are owned. Item 0 counts as owned from the start (presetOwned) for the outstanding total only.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
struct UnlockStore : zeptoc::Object
{
    static constexpr int32_t kCount = 10;

    ArrayRef<bool> owned;
    ArrayRef<bool> presetOwned;
    ArrayRef<int32_t> prices;
    ArrayRef<Ref<zeptoc::String>> names;
    ArrayRef<Ref<zeptoc::String>> descriptions;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner);
    // The once-only effect of a purchase; items read elsewhere have none.
    void ApplyItem(int32_t item);
    // The selling screens' purchase: refused for an unknown or owned item or one dearer than the
    // currency. Returns whether it was bought.
    bool Buy(int32_t item);
};

void RegisterUnlockStore(zeptoc::Image* image);
} // namespace Game
