/*
 * Holds the price table and carries out purchases of the unlock items. Construct fills arrays that
 * share one index, the item number; Buy checks, charges and marks an item, then hands it to
 * ApplyItem for its effect. The upgrade screen charges and marks item 7 itself and calls ApplyItem
 * directly, so ApplyItem must not charge or mark anything.
 */
#include "Game/Flow/UnlockStore.h"

#include "Game/Core/GameData.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"

namespace Game
{
namespace
{
constexpr int32_t kPrices[UnlockStore::kCount] = {1000, 500, 250, 500, 500, 1000, 1000, 2000, 2000, 2000};
} // namespace

void UnlockStore::Construct(Ref<GameCore> owner)
{
    game = owner;
    owned = NewArray<bool>(kCount);
    presetOwned = NewArray<bool>(kCount);
    presetOwned->At(0) = true;
    prices = NewArray<int32_t>(kCount);
    for (int32_t i = 0; i < kCount; i++)
        prices->At(i) = kPrices[i];
    names = GameData::TextList("storeItemNames", kCount);
    descriptions = GameData::TextList("storeItemDescriptions", kCount);
}

void UnlockStore::ApplyItem(int32_t item)
{
    // Item 7 adds ten points on every call, so callers must apply it once per purchase.
    if (item == 0)
    {
        game->zoneRecords->At(0)->bestWaveHard = 1;
        game->progressFlag = true;
    }
    else if (item == 7)
    {
        game->ships->ships->At(0)->upgradePoints += 10;
    }
}

bool UnlockStore::Buy(int32_t item)
{
    // The range test comes first because the later tests index the arrays with item.
    if (item < 0 || item >= kCount || owned->At(item) || prices->At(item) > game->currency)
        return false;
    game->currency -= prices->At(item);
    owned->At(item) = true;
    ApplyItem(item);
    return true;
}

void RegisterUnlockStore(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<UnlockStore>(image, "Game", "UnlockStore")
        .Method<&UnlockStore::Construct>(".ctor")
        .Method<&UnlockStore::ApplyItem>("ApplyItem")
        .Method<&UnlockStore::Buy>("Buy");
}
} // namespace Game
