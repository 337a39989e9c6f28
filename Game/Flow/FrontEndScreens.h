#pragma once
// What the store, the achievement list and the links screen share.
#include <cstdint>

#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"

namespace Game
{
// Texts of the achievement list and the links screen, by their place in "listScreenTexts".
enum ListScreenText : int32_t
{
    AchievementsBack = 0,
    LinksTitle,
    LinksBack,
    ListScreenTextCount
};

} // namespace Game
