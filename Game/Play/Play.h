#pragma once
// Everything of play, for the code that wants all of it.
#include "Game/Play/Enemies.h"
#include "Game/Play/Entity.h"
#include "Game/Play/Particles.h"
#include "Game/Play/Pickups.h"
#include "Game/Play/Ship.h"
#include "Game/Play/Shots.h"

namespace Game
{
inline void RegisterPlay(zeptoc::Image* image)
{
    RegisterEntity(image);
    RegisterShips(image);
    RegisterParticles(image);
    RegisterEnemies(image);
    RegisterShots(image);
    RegisterPickups(image);
}
} // namespace Game
