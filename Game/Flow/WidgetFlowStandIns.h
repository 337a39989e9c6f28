#pragma once
// Stand-ins of the flow's achievement listing and popups that the widgets read, until
// the flow and front end replace them. GameCore's operations of this file are in the .cpp.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
// Names and points of the 19 achievements, read once from the tables.
struct AchievementTexts
{
    static inline ArrayRef<Ref<zeptoc::String>> names;
    static inline ArrayRef<int64_t> points;
};

void ForgetWidgetFlowStatics();
} // namespace Game
