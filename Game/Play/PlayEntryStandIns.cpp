// What the play screen calls on the menus until those are built.
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"

namespace Game
{
// Takes the player out of play and into menus. One method closes play's overlays and queues the
// main menu as the next state; the other fills widget layer 2 with a purchase dialog. Neither
// waits for an answer: what follows is left in GameCore fields such as nextState and overlayStep.
void GameCore::QuitToMainMenu()
{
    upgradeHintPending = false;
    widgetLayers->At(1)->CloseAll();
    CloseMenuLayers();
    overlayStep = 0;
    backdropFadeOut = true;
    playHalted = false;
    nextState = GameState::MainMenu;
    subState = 0;
    ResetPlayfield();
}

void GameCore::OpenPurchaseDialog(int32_t price, Ref<zeptoc::String> title, Ref<zeptoc::String> description)
{
    WidgetLayer& layer = *widgetLayers->At(2);
    layer.CloseAll();
    layer.AddWidgetText(8000, 14, title, 640.0f, 120.0f);
    layer.AddWidgetText(7000, 3, description, 640.0f, 240.0f);
    // Too little currency leaves a single row and step 7. A price equal to currency is still
    // affordable.
    if (currency < price)
    {
        rowWidgets->At(0) = layer.AddWidgetText(8000, 6, upgradeScreenTexts->At(4), 640.0f, 520.0f);
        rowRects->At(0) = RowRect(640.0f, 520.0f);
        overlayStep = 7;
        return;
    }
    listRow = focusedRow2;
    rowWidgets->At(0) = layer.AddWidgetText(8000, 6, upgradeScreenTexts->At(2), 640.0f, 360.0f);
    rowRects->At(0) = RowRect(640.0f, 360.0f);
    rowWidgets->At(1) = layer.AddWidgetText(8000, 6, upgradeScreenTexts->At(4), 640.0f, 480.0f);
    rowRects->At(1) = RowRect(640.0f, 480.0f);
    overlayStep = 6;
}
} // namespace Game
