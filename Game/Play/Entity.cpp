// The playfield's geometry: angle conventions, distances, random points and the ship queries.
#include <cmath>
#include <cstdio>

#include "Game/Play/Entity.h"

#include "Game/Core/Angles.h"
#include "Game/Play/Play.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
// A negative maxSpeed means no limit, because ClampSpeed applies the cap only when it is above 0.
void GameEntity::ConstructEntity()
{
    maxSpeed = -1.0f;
    active = false;
}

// Velocity is stored beside its direction and speed, so the direction should have length 1;
// otherwise the given speed and the length of (vx, vy) disagree until the next ClampSpeed. The
// speed limits are left as they were.
void GameEntity::Init(float atX, float atY, float directionX, float directionY, float initialSpeed,
                      float facing, float size)
{
    x = atX;
    y = atY;
    dirX = directionX;
    dirY = directionY;
    speed = initialSpeed;
    vx = directionX * initialSpeed;
    vy = directionY * initialSpeed;
    angle = facing;
    radius = size;
    active = true;
}

// Adds to the velocity as given, with no frame scaling and no speed limit. At a standstill the old
// direction is kept, so the entity still has a heading.
void GameEntity::Accelerate(float dx, float dy)
{
    vx += dx;
    vy += dy;
    speed = std::sqrt(vx * vx + vy * vy);
    if (speed > 0.0f)
    {
        dirX = vx / speed;
        dirY = vy / speed;
    }
}

// Rebuilds speed and direction from the velocity, limits the speed, then also moves the entity, so
// calling Integrate in the same frame would move it twice. With velocity (3, 4) and maxSpeed 2.5,
// the speed 5 becomes 2.5 and the velocity (1.5, 2).
void GameEntity::ClampSpeed()
{
    speed = std::sqrt(vx * vx + vy * vy);
    // A NaN passes every comparison below as false, so without this branch it would reach the
    // position and stay there.
    if (std::isnan(speed))
    {
        vx = vy = 0.0f;
        speed = 0.0f;
        dirX = dirY = 0.0f;
    }
    else if (speed > 0.0f)
    {
        dirX = vx / speed;
        dirY = vy / speed;
    }
    else
        dirX = dirY = 0.0f;
    if (maxSpeed > 0.0f && speed > maxSpeed)
        speed = maxSpeed;
    // Tested after the cap, so the minimum wins if the two conflict. An entity without a direction
    // still stays put, as its velocity is (0, 0) times this speed.
    if (speed < minSpeed)
        speed = minSpeed;
    vx = dirX * speed;
    vy = dirY * speed;
    x += vx * GameCore::frameRatio;
    y += vy * GameCore::frameRatio;
}

void GameEntity::Integrate()
{
    x += vx * GameCore::frameRatio;
    y += vy * GameCore::frameRatio;
}

// Holds the whole circle inside x 0..1280 and y 45..675, and reports whether an edge was hit. Only
// the velocity component into that edge is stopped, so the entity slides along it; speed and
// direction stay stale until ClampSpeed. The extra 0.25 keeps a resting entity from counting as
// touching again: with radius 10, a y below 55 becomes 55.25.
bool GameEntity::KeepInPlayfield()
{
    const float r = radius;
    bool touched = false;
    if (x < r)
    {
        x = r + 0.25f;
        vx *= 0.0f;
        touched = true;
    }
    else if (x > 1280.0f - r)
    {
        x = 1280.0f - r - 0.25f;
        vx *= 0.0f;
        touched = true;
    }
    if (y < r + 45.0f)
    {
        y = r + 45.0f + 0.25f;
        vy *= 0.0f;
        touched = true;
    }
    else if (y > 675.0f - r)
    {
        y = 675.0f - r - 0.25f;
        vy *= 0.0f;
        touched = true;
    }
    return touched;
}

void RegisterEntity(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GameEntity>(image, "Game", "GameEntity")
        .Method<&GameEntity::ConstructEntity>(".ctor")
        .Method<&GameEntity::Init>("Init")
        .Method<&GameEntity::Accelerate>("Accelerate")
        .Method<&GameEntity::ClampSpeed>("ClampSpeed")
        .Method<&GameEntity::Integrate>("Integrate")
        .Method<&GameEntity::KeepInPlayfield>("KeepInPlayfield");
}

// Angle 0 points up the screen, since y grows downward, and angles turn clockwise: 0 gives (0, -1)
// and a quarter turn gives (1, 0).
Vector2 GameCore::DirectionFromAngle(float angle)
{
    return Vector2(std::sin(angle), -std::cos(angle));
}

Vector2 GameCore::RandomDirection()
{
    return DirectionFromAngle(VexelEngine::Random::Range(0.0f, kTwoPi));
}

// Takes the y part first and negates it, so 0 points right and up is positive. This differs from
// the convention of DirectionFromAngle, so the result can't be passed there directly.
float GameCore::AngleOf(float a, float b)
{
    return std::atan2(-a, b);
}

// Angle from the second point towards the first, in the convention of AngleOf: a first point
// straight above the second gives a positive quarter turn.
float GameCore::AngleBetween(float x1, float y1, float x2, float y2)
{
    return std::atan2(-(y1 - y2), x1 - x2);
}

float GameCore::WrapAngle(float a)
{
    // The remainder keeps the sign of a and lies within one full turn, so a single correction
    // brings it into -pi..pi: 4 becomes about -2.28.
    const float r = std::fmod(a, kTwoPi);
    if (r > kPi)
        return r - kTwoPi;
    if (r < -kPi)
        return r + kTwoPi;
    return r;
}

// Signed shortest turn from a to b. For a = 3 and b = -3 the plain difference is -6, so a is first
// moved down a full turn to about -3.28, which gives 0.28.
float GameCore::AngleDifference(float a, float b)
{
    const float c = WrapAngle(a);
    const float e = WrapAngle(b);
    if (std::fabs(e - c) < kPi)
        return e - c;
    return c > e ? e - (c - kTwoPi) : e - (c + kTwoPi);
}

float GameCore::Distance(float x1, float y1, float x2, float y2)
{
    const float dx = x1 - x2;
    const float dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

// Linear map that sends a to c and b to d, without clamping; a and b must differ. Remap(10, 0, 5,
// 1, 3) gives 2.
float GameCore::Remap(float a, float b, float v, float c, float d)
{
    return (v - b) / (a - b) * (c - d) + d;
}

Vector2 GameCore::ScreenCentre()
{
    return Vector2(640.0f, 360.0f);
}

// Reflects y only, with s scaling the distance from the centre line: for a centre of 360 and s =
// 0.5, y = 300 becomes 390.
Vector2 GameCore::MirrorAcrossCentre(float x, float y, float s)
{
    const float m = viewCentre.y;
    return Vector2(x, m + (m - y) * s);
}

Vector2 GameCore::ClampToPlayfield(float x, float y, float m)
{
    const float left = m, right = 1280.0f - m, top = m + 45.0f, bottom = 675.0f - m;
    x = x < left ? left : (x > right ? right : x);
    y = y < top ? top : (y > bottom ? bottom : y);
    return Vector2(x, y);
}

Vector2 GameCore::RandomPlayfieldPoint(float m)
{
    const float x = VexelEngine::Random::Range(m, 1280.0f - m);
    const float y = VexelEngine::Random::Range(m + 45.0f, 675.0f - m);
    return Vector2(x, y);
}

Vector2 GameCore::RandomScreenPoint(float m)
{
    const float x = VexelEngine::Random::Range(m, 1280.0f - m);
    // Works out to 675 - m, so the box is the same as in RandomPlayfieldPoint.
    const float y = VexelEngine::Random::Range(m + 45.0f, 720.0f - (m + 45.0f));
    return Vector2(x, y);
}

// The margins come as y first, then x. The returned point can be nearer than d, since the demand
// shrinks with each rejected point: from 200 it is about 97 after 14 rejections.
Vector2 GameCore::RandomPointAwayFromShips(float mY, float mX, float d)
{
    // Each retry asks 5 % less, so the search ends; a loop keeps the stack flat.
    for (;;)
    {
        const float x = VexelEngine::Random::Range(mX, 1280.0f - mX);
        const float y = VexelEngine::Random::Range(mY + 45.0f, 675.0f - mY);
        // Written as a negated test so that a NaN distance ends the search instead of looping
        // forever.
        if (!(DistanceToNearestShip(x, y) < d))
            return Vector2(x, y);
        d *= 0.95f;
    }
}

bool GameCore::InsideShipRange(float x)
{
    return x > 80.0f && x < 1200.0f;
}

// The list holds one ship; every query chooses it, active or not.
Ref<PlayerShip> GameCore::NearestShip(float, float)
{
    return ships->ships->At(0);
}

Ref<PlayerShip> GameCore::FindNearestActiveShip(float, float)
{
    return ships->ships->At(0);
}

Vector2 GameCore::NearestShipPosition(float, float)
{
    const PlayerShip& ship = *ships->ships->At(0);
    return Vector2(ship.x, ship.y);
}

Vector2 GameCore::NearestShipPositionByX(float)
{
    const PlayerShip& ship = *ships->ships->At(0);
    return Vector2(ship.x, ship.y);
}

// Measures to the ship's stored position even while it is inactive.
float GameCore::DistanceToNearestShip(float x, float y)
{
    const PlayerShip& ship = *ships->ships->At(0);
    return Distance(x, y, ship.x, ship.y);
}

// Advances by a fixed 0.05 per call, whatever the frame length, so 20 calls make one cycle.
float GameCore::StepHuePhase()
{
    huePhase = std::fmod(huePhase + 0.05f, 1.0f);
    return huePhase;
}

bool GameCore::ToggleFlag(int32_t index)
{
    bool& flag = randomFlags->At(index);
    flag = !flag;
    return flag;
}

Ref<zeptoc::String> GameCore::CountSetText(ArrayRef<bool> flags)
{
    int32_t count = 0;
    for (int64_t i = 0; i < flags->GetLength(); i++)
        count += flags->At(i) ? 1 : 0;
    // Room enough for any 32-bit count: at most 11 characters and the terminator.
    char text[16];
    snprintf(text, sizeof(text), "%d", count);
    return NewText(text);
}
} // namespace Game
