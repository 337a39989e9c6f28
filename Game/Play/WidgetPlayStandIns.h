#pragma once
// Stand-ins of the gameplay helpers the widgets call, until gameplay replaces them: a 10 x 4
// upgrade table from the data, the marker's mark count and the two geometry helpers.
#include "Game/Play/Play.h"

namespace Game
{
struct UpgradeTable
{
    static constexpr int32_t kUpgrades = 10;
    static constexpr int32_t kLevels = 4;
    static inline ArrayRef<int32_t> values;
    static inline ArrayRef<int32_t> markBase;
};

void ForgetWidgetPlayStatics();
} // namespace Game
