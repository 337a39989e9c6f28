// Stand-in of the play screen until play exists: it hands straight back to the main menu.
#include "Game/Core/GameCore.h"

namespace Game
{
void GameCore::UpdatePlay()
{
    nextState = GameState::MainMenu;
    subState = 0;
    stepTimer = 0.0f;
    UpdateWidgetLayers();
}
} // namespace Game
