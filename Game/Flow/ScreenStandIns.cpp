// Stand-ins of the menu screens until each exists: a screen only keeps its layers moving. The main
// menu also shows the palette and its heading, so the game has a picture meanwhile.
#include "Game/Core/GameData.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"

namespace Game
{
void GameCore::UpdateMainMenu()
{
    stepTimer += deltaTime;
    if (subState == 0)
    {
        constexpr int32_t kPaletteValues = 21;
        float palette[kPaletteValues];
        GameData::ReadFloats("palette", palette, kPaletteValues);
        Color* const colours[7] = {&paletteColour0, &paletteColour1, &paletteColour2, &paletteColour3,
                                   &paletteColour4, &paletteColour5, &paletteColour6};
        for (int32_t i = 0; i < 7; i++)
            *colours[i] = Color(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 1.0f);
        framesHidden = false;
        widgetLayers->At(1)->AddWidget(8000, WidgetKind::MenuHeading, screenCentre.x, 120.0f);
        subState = 1;
        stepTimer = 0.0f;
    }
    UpdateWidgetLayers();
}

void GameCore::UpdateZoneSelect()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateCheckpointSelect()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateZoneIntro()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateZoneResults()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateOptionsMenu()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateEffectsSettings()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateMusicPlayer()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateControlSetup()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateExtraStageSelect()
{
    UpdateWidgetLayers();
}

void GameCore::UpdateExtraStageStart()
{
    UpdateWidgetLayers();
}
} // namespace Game
