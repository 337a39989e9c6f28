#pragma once
// The one place the ship, shot, pickup and HUD layers learn which field of the ship, a shot or a
// pickup stands for what they draw; what the records have no field for is fixed here.
#include "Game/Play/Pickups.h"
#include "Game/Play/Ship.h"
#include "Game/Play/Shots.h"

namespace Game::ShipDraw
{
// Blink factor while hit protection runs.
inline float Blink(const PlayerShip& s)
{
    return s.graceFrames >= 1 ? PlayerShip::drawAlpha->At(s.graceFrames % 6) : 1.0f;
}
inline bool HeadingTop(const PlayerShip& s)
{
    return s.headingTop;
}
inline float Opacity(const PlayerShip& s)
{
    return s.appear;
}
inline float Glow(const PlayerShip& s)
{
    return s.glow;
}
// Shield seconds left: a steady spark, flickering through the last two.
inline float Spark(const PlayerShip& s)
{
    return s.shieldTime;
}
// The echo quad is the ship mirrored onto the other line.
inline Vector2 EchoPosition(const PlayerShip& s)
{
    return GameCore::MirrorAcrossCentre(s.x, s.y, 1.0f);
}
// Echo and sparkle, body, and the bright detail.
inline Color FirstColour(const PlayerShip& s)
{
    return s.palette[1];
}
inline Color SecondColour(const PlayerShip& s)
{
    return s.palette[2];
}
inline Color ThirdColour(const PlayerShip& s)
{
    return s.palette[4];
}
inline float AimX(const PlayerShip& s)
{
    return s.x;
}
// The ship has one form and no highlight.
inline bool AltForm(const PlayerShip&)
{
    return false;
}
inline bool Highlighted(const PlayerShip&)
{
    return false;
}
// 0..1 place of the steering target on the touch band, for the HUD marker.
inline float Steering(const PlayerShip& s)
{
    return s.dragSlider;
}
// A bomb volley's energy: the fire button flashes while it lasts.
inline float Charge(const PlayerShip& s)
{
    return s.bombPower;
}
} // namespace Game::ShipDraw

namespace Game::ShotDraw
{
inline Color FirstColour(const Shot& s)
{
    return s.colour;
}
inline Color SecondColour(const Shot& s)
{
    return s.glowColour;
}
inline float HalfWidth(const Shot& s)
{
    return s.drawWidth;
}
inline float HalfLength(const Shot& s)
{
    return s.drawLength;
}
// The ship's shots carry no second-colour streak.
inline bool Streaked(const Shot& s)
{
    return s.kind != 0 && s.kind != 1;
}
// Entries of liveList written by the last BuildLists.
inline int32_t LiveCount(const ShotPool& pool)
{
    return pool.hostileCount + pool.shipShotCount;
}
} // namespace Game::ShotDraw

namespace Game::PickupDraw
{
// The colour's own alpha is not drawn: the pickup's alpha is.
inline Color DrawColour(const Pickup& p)
{
    return Color(p.colour.r, p.colour.g, p.colour.b, p.alpha);
}
} // namespace Game::PickupDraw
