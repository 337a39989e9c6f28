#pragma once
// What the main menu, the option screens and the music player share: their texts, read once, and
// the widget of a slot, which is null when the layer was full and the add gave -1.
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/Widget.h"
#include "Game/Core/WidgetLayer.h"

namespace Game
{
// Indices into GameCore::menuTexts (the text table's "menuScreenTexts").
enum MenuText : int32_t
{
    kMenuPlay = 0,
    kMenuExtraStages,
    kMenuStore,
    kMenuAchievements,
    kMenuOptions,
    kMenuLinks,
    kMenuMusicPlayer,
    kPromptQuestion,
    kPromptAccept,
    kPromptPutOff,
    kPromptDecline,
    kOptionsTitle,
    kOptionZoom,
    kOptionAutoUpgrade,
    kOptionSound,
    kOptionMusic,
    kOptionScheme,
    kOptionControls,
    kOptionDone,
    kOptionEffects,
    kValueOn,
    kValueOff,
    kLevelLow,
    kLevelMedium,
    kLevelHigh,
    kEffectsTitle,
    kEffectsLevel,
    kEffectsSuggested,
    kEffectsExplanation1,
    kEffectsExplanation2,
    kSetupTitleSuffix,
    kSetupPlace,
    kSetupDragSpeed,
    kSetupButtonResponse,
    kSetupTiltResponse,
    kSetupButtonGap,
    kSetupSwitch,
    kSetupSize,
    kSetupSizePrefix,
    kSetupSize1,
    kSetupSize2,
    kSetupSize3,
    kPlayerTitle,
    kPlayerPrevious,
    kPlayerPlay,
    kPlayerPause,
    kPlayerNext,
    kPlayerFilter,
    kPlayerPitch,
    kPlayerReset,
    kPlayerExit,
    kPlayerCaption,
    kMenuTextCount
};

// Effects of the menus.
constexpr int32_t kEffectChoose = 35;
constexpr int32_t kEffectValue = 31;
constexpr int32_t kEffectToggle = 22;
constexpr float kMenuSettleTime = 0.5f;

// The widget in `slot` of layer `layer`, or null for a slot below 0 or past the layer.
inline Widget* SlotWidget(GameCore& game, int32_t layer, int32_t slot)
{
    return game.LayerWidget(layer, slot);
}

inline Widget* RowWidgetOf(GameCore& game, int32_t layer, int32_t row)
{
    return SlotWidget(game, layer, game.rowWidgets->At(row));
}
} // namespace Game
