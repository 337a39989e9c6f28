#pragma once
// The one place the enemy layers learn which enemy field stands for what they draw; what an
// enemy has no field for is fixed here.
#include "Game/Play/Enemies.h"

namespace Game::EnemyDraw
{
inline float Opacity(const Enemy& e)
{
    return e.presence;
}
inline float Hue(const Enemy& e)
{
    return e.hue;
}
inline float Saturation(const Enemy& e)
{
    return e.saturation;
}
inline float Brightness(const Enemy& e)
{
    return e.brightness;
}
inline float HueOffset(const Enemy& e)
{
    return e.hueOffset;
}
inline float Flash(const Enemy& e)
{
    return e.flash;
}
inline float ShotTimer(const Enemy& e)
{
    return e.fireTimer;
}
inline float Charge(const Enemy& e)
{
    return e.attackValue;
}
inline float& BeamEndY(Enemy& e)
{
    return e.beamEndY;
}
inline float BeamEndY(const Enemy& e)
{
    return e.beamEndY;
}
inline bool Flipped(const Enemy& e)
{
    return e.flipped;
}
inline bool Large(const Enemy& e)
{
    return e.big;
}
inline float AppearGlow(const Enemy& e)
{
    return e.shieldGlow;
}
inline float Pulse(const Enemy& e)
{
    return e.pulse;
}
// No enemy shows a muzzle flare of its own: the attacks draw through their shots and beams.
inline bool Firing(const Enemy&)
{
    return false;
}
} // namespace Game::EnemyDraw
