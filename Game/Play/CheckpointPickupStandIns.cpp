// Until the score code drops it: the checkpoint pickup is a pickup of kind 1 where the flyer fell.
#include "Game/Play/Pickups.h"

namespace Game
{
void GameCore::DropCheckpointPickup(float x, float y)
{
    pickups->Spawn(1, -1, -1, x, y);
}
} // namespace Game
