// Stand-in of the menus' backdrop flash until the backdrop exists: nothing flashes.
#include "Game/Core/GameCore.h"

namespace Game
{
void GameCore::UpdateBackgroundFlash() {}
} // namespace Game
