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

// The widget in `slot`, or null when the add that gave the slot found the layer full (-1).
inline Widget* LayerWidget(WidgetLayer& layer, int32_t slot)
{
    if (slot < 0 || slot >= (int32_t)layer.widgets->GetLength())
        return nullptr;
    return layer.widgets->At(slot).Get();
}
} // namespace Game
