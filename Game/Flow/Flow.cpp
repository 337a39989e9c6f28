// Stand-ins of the game flow's GameCore operations: the new game.
#include <cstdio>

#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/Flow.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"

namespace Game
{
void GameCore::NewGame()
{
    for (int32_t i = 0; i < (int32_t)starPositions->GetLength(); i++)
        starPositions->At(i) = Vector2(640.0f + VexelEngine::Random::Range(-1000.0f, 1000.0f),
                                       VexelEngine::Random::Range(110.0f, 610.0f));
    PlayMusicForState(6);
    GameServices::SelectPlatform();
    StartGameServices();
}

void GameCore::ApplyPlatformKeyDefaults() {}

// Every flow class registers itself now; the call stays for the assembly's order.
void RegisterFlow(zeptoc::Image*) {}
} // namespace Game
