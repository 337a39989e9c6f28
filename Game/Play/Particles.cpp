/*
 * Simulates short-lived effect sprites in a pool whose size is chosen once, from the device class.
 * The emitters turn a pattern into values for each particle, and Set writes these over the record
 * that Next hands out. The frame update then ages, colours, slows, moves and resizes every active
 * record until it switches itself off. All emitters share one write cursor, so the order of their
 * calls decides which records are replaced. Construct has to run first, as it makes the array and
 * sets the capacity at which the cursor wraps.
 */
#include "Game/Play/Particles.h"

#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/Colours.h"
#include "Game/Core/GameHost.h"
#include "Game/Play/PlayRandom.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
// Leaves the record idle; motion and size fields get their values from Set, which has to run
// before the record is updated.
void EffectParticle::Init(Ref<GameCore> owner)
{
    game = owner;
    active = false;
    colour = Color(1.0f, 1.0f, 1.0f, 1.0f);
}

// Overwrites every field except the colour and the owner, so nothing but the old colour survives
// from the last use. The fade rate comes before the drag here, while ParticleBuffer::Emit takes it
// last; all are floats, so a mix-up would compile.
void EffectParticle::Set(int32_t inSprite, float inX, float inY, float inDirX, float inDirY, float inSpeed,
                         float inFadeRate, float inDrag, float inAngle, float inSpin, float inHalfWidth,
                         float inHalfHeight, float inGrowX, float inGrowY, float inHueMin, float inHueMax,
                         float inSaturation, float inLife)
{
    sprite = inSprite;
    x = inX;
    y = inY;
    dirX = inDirX;
    dirY = inDirY;
    speed = inSpeed;
    fadeRate = inFadeRate;
    drag = inDrag;
    angle = inAngle;
    spin = inSpin;
    halfWidth = inHalfWidth;
    halfHeight = inHalfHeight;
    growX = inGrowX;
    growY = inGrowY;
    hueMin = inHueMin;
    hueMax = inHueMax;
    saturation = inSaturation;
    life = inLife;
    active = true;
}

void EffectParticle::Update()
{
    const float ratio = GameCore::frameRatio;
    life = life - GameCore::deltaTime * fadeRate;
    // The hue is drawn anew on each update, so a particle whose hueMin and hueMax differ flickers
    // between them. This also resets alpha, which is why the fade comes after it.
    colour = HsvColour::HsvToColour(R(hueMin, hueMax), saturation, 1.0f);
    // Life above 1 is time at full opacity. With life 1.2 and a fade rate of 2, the particle stays
    // solid for 0.1 seconds and then fades for 0.5.
    if (life < 1.0f)
    {
        // The curve drops slowly at first and fast at the end: life 0.5 gives alpha 0.75, and 0.1
        // gives 0.19. Below 0 alpha turns negative, but the same update switches the record off.
        const float fade = 1.0f - (1.0f - life) * (1.0f - life);
        colour.a = fade < 1.0f ? fade : 1.0f;
    }
    // Drag has a constant part and a part that grows with speed. The constant part brings the
    // particle to a full stop, which the other alone would only approach. Speed 3 with drag 0.1 at
    // ratio 1 becomes 3 - (0.1 + 0.3) = 2.6.
    const float slowed = speed - (drag + drag * speed) * ratio;
    // Stops at 0, as a negative speed would send the particle backwards.
    speed = slowed > 0.0f ? slowed : 0.0f;
    x = x + dirX * speed * ratio;
    y = y + dirY * speed * ratio;
    halfWidth = halfWidth + growX * ratio;
    halfHeight = halfHeight + growY * ratio;
    if (spin != 0.0f)
        angle = std::fmod(angle + spin * ratio, kTwoPi);
    // Shrinking past zero ends a particle even with life left: a half width of 9 growing by -0.07
    // lasts about 129 reference frames.
    if (life < 0.0f || halfWidth < 0.0f || halfHeight < 0.0f)
        active = false;
}

// Any other class, negative ones included, gets the largest pool. The result is never 0, which the
// cursor's modulo relies on.
int32_t ParticleBuffer::CapacityFor(int32_t deviceClass)
{
    switch (deviceClass)
    {
    case 0:
        return 1000;
    case 1:
        return 1200;
    case 2:
        return 2000;
    default:
        return 3000;
    }
}

void ParticleBuffer::Construct(Ref<GameCore> owner)
{
    game = owner;
    // Fixed from here on and equal to the array's length; the loops and the cursor index the raw
    // data by it.
    capacity = CapacityFor(owner->host->deviceClass);
    particles = NewArray<EffectParticle>(capacity);
    EffectParticle* records = particles->Data();
    for (int32_t i = 0; i < capacity; i++)
        records[i].Init(owner);
    writeCursor = 0;
}

// Rounds down while frames are slow: 15 becomes 7 and 1 becomes 0. A particle that must appear
// therefore goes through Emit, which does not ask this.
int32_t ParticleBuffer::PatternCount(int32_t count) const
{
    return game->slowFrame ? count / 2 : count;
}

// The returned record still holds its last particle, possibly a live one, so the caller must
// follow with Set.
EffectParticle& ParticleBuffer::Next()
{
    EffectParticle& record = particles->Data()[writeCursor];
    writeCursor = (writeCursor + 1) % capacity;
    return record;
}

void ParticleBuffer::Emit(int32_t sprite, float x, float y, float dirX, float dirY, float speed, float drag,
                          float angle, float spin, float halfWidth, float halfHeight, float growX,
                          float growY, float hueMin, float hueMax, float saturation, float life,
                          float fadeRate)
{
    Next().Set(sprite, x, y, dirX, dirY, speed, fadeRate, drag, angle, spin, halfWidth, halfHeight, growX,
               growY, hueMin, hueMax, saturation, life);
}

// Sends all particles the same way, from random points in a box around the position; spread gives
// the box's half extents.
void ParticleBuffer::EmitBurst(int32_t sprite, int32_t count, Vector2 position, Vector2 spread, float angle,
                               Vector2 size, Vector2 grow, float speedMin, float speedMax, float drag,
                               float hueMin, float hueMax, float saturation, float life, float fadeMin,
                               float fadeMax)
{
    count = PatternCount(count);
    const Vector2 d = GameCore::DirectionFromAngle(angle);
    for (int32_t i = 0; i < count; i++)
    {
        const float x = position.x + R(-spread.x, spread.x);
        const float y = position.y + R(-spread.y, spread.y);
        const float speed = R(speedMin, speedMax);
        const float fade = R(fadeMin, fadeMax);
        // Varies growth by up to a fifth either way, with one factor for both axes so that their
        // proportion holds.
        const float k = R(0.8f, 1.2f);
        Next().Set(sprite, x, y, d.x, d.y, speed, fade, drag, angle, 0.0f, size.x, size.y, grow.x * k,
                   grow.y * k, hueMin, hueMax, saturation, life);
    }
}

void ParticleBuffer::EmitSpray(int32_t sprite, int32_t count, Vector2 position, float speedMin,
                               float speedMax, float drag, Vector2 size, Vector2 grow, float hueMin,
                               float hueMax, float saturation, float life, float fadeMin, float fadeMax)
{
    count = PatternCount(count);
    for (int32_t i = 0; i < count; i++)
    {
        // The values are drawn into locals first because C++ does not fix the order in which
        // function arguments are evaluated; drawing inside the Set call could reorder them.
        const float a = R(0.0f, kTwoPi);
        const float speed = R(speedMin, speedMax);
        const float fade = R(fadeMin, fadeMax);
        const Vector2 d = GameCore::DirectionFromAngle(a);
        Next().Set(sprite, position.x, position.y, d.x, d.y, speed, fade, drag, a, 0.0f, size.x, size.y,
                   grow.x, grow.y, hueMin, hueMax, saturation, life);
    }
}

void ParticleBuffer::EmitRainbowSpray(int32_t sprite, int32_t count, Vector2 position, float speedMin,
                                      float speedMax, float drag, Vector2 size, Vector2 grow, float hueOffset,
                                      float saturation, float life, float fadeMin, float fadeMax)
{
    count = PatternCount(count);
    for (int32_t i = 0; i < count; i++)
    {
        const float t = R(0.0f, 1.0f);
        const float speed = R(speedMin, speedMax);
        const float fade = R(fadeMin, fadeMax);
        // The same t gives the heading here and the hue below, so neighbouring directions get
        // neighbouring colours.
        const float a = t * kTwoPi;
        const Vector2 d = GameCore::DirectionFromAngle(a);
        Next().Set(sprite, position.x, position.y, d.x, d.y, speed, fade, drag, a, 0.0f, size.x, size.y,
                   grow.x, grow.y, t + hueOffset, t + hueOffset + 0.2f, saturation, life);
    }
}

void ParticleBuffer::EmitRing(int32_t sprite, int32_t count, float px, float py, float speedMin,
                              float speedMax, float drag, float halfWidth, float halfHeight, float growMin,
                              float growMax, float hueMin, float hueMax, float saturation, float life,
                              float fadeMin, float fadeMax)
{
    count = PatternCount(count);
    for (int32_t i = 0; i < count; i++)
    {
        const float a = R(0.0f, kTwoPi);
        const float speed = R(speedMin, speedMax);
        // Growth is drawn ahead of fade here and after it in EmitRainbowRing; keep each order as
        // it is.
        const float g = R(growMin, growMax);
        const float fade = R(fadeMin, fadeMax);
        const Vector2 d = GameCore::DirectionFromAngle(a);
        Next().Set(sprite, px, py, d.x, d.y, speed, fade, drag, 0.0f, 0.0f, halfWidth, halfHeight, g, g,
                   hueMin, hueMax, saturation, life);
    }
}

void ParticleBuffer::EmitRainbowRing(int32_t sprite, int32_t count, float px, float py, float speedMin,
                                     float speedMax, float drag, float halfWidth, float halfHeight,
                                     float growMin, float growMax, float turnOffset, float saturation,
                                     float life, float fadeMin, float fadeMax)
{
    count = PatternCount(count);
    for (int32_t i = 0; i < count; i++)
    {
        // The offset is added before both uses, so it turns the whole coloured ring instead of
        // sliding hues over it.
        const float u = R(0.0f, 1.0f) + turnOffset;
        const float speed = R(speedMin, speedMax);
        const float fade = R(fadeMin, fadeMax);
        const float g = R(growMin, growMax);
        const Vector2 d = GameCore::DirectionFromAngle(u * kTwoPi);
        Next().Set(sprite, px, py, d.x, d.y, speed, fade, drag, 0.0f, 0.0f, halfWidth, halfHeight, g, g, u,
                   u + 0.2f, saturation, life);
    }
}

// Starts particles on a band between two radii and sends them outward. The fade rate is the same
// for all; only place, speed and growth vary.
void ParticleBuffer::EmitHalo(int32_t sprite, int32_t count, float px, float py, float radiusMin,
                              float radiusMax, float speedMin, float speedMax, float drag, Vector2 size,
                              Vector2 grow, float growFactorMax, float hueMin, float hueMax, float saturation,
                              float life, float fadeRate)
{
    count = PatternCount(count);
    for (int32_t i = 0; i < count; i++)
    {
        const float a = R(0.0f, kTwoPi);
        const float r = R(radiusMin, radiusMax);
        const float speed = R(speedMin, speedMax);
        const float k = R(1.0f, growFactorMax);
        // The heading is a quarter turn ahead of the sprite's angle, so a tall sprite lies along
        // the circle. For a = 0 it stands upright to the right of the centre and flies right.
        const Vector2 d = GameCore::DirectionFromAngle(a + 1.5707964f);
        Next().Set(sprite, px + d.x * r, py + d.y * r, d.x, d.y, speed, fadeRate, drag, a, 0.0f, size.x,
                   size.y, grow.x * k, grow.y * k, hueMin, hueMax, saturation, life);
    }
}

void ParticleBuffer::Update()
{
    EffectParticle* records = particles->Data();
    for (int32_t i = 0; i < capacity; i++)
        if (records[i].active)
            records[i].Update();
}

// Only switches the records off; their contents stay until Set overwrites them. With the cursor
// back at 0, the next particle goes into the first record.
void ParticleBuffer::Clear()
{
    EffectParticle* records = particles->Data();
    for (int32_t i = 0; i < capacity; i++)
        records[i].active = false;
    writeCursor = 0;
}

void RegisterParticles(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<EffectParticle>(image, "Game", "EffectParticle");
    ClassBuilder<ParticleBuffer>(image, "Game", "ParticleBuffer")
        .Method<&ParticleBuffer::Construct>(".ctor")
        .Method<&ParticleBuffer::Emit>("Emit")
        .Method<&ParticleBuffer::EmitBurst>("EmitBurst")
        .Method<&ParticleBuffer::EmitSpray>("EmitSpray")
        .Method<&ParticleBuffer::EmitRainbowSpray>("EmitRainbowSpray")
        .Method<&ParticleBuffer::EmitRing>("EmitRing")
        .Method<&ParticleBuffer::EmitRainbowRing>("EmitRainbowRing")
        .Method<&ParticleBuffer::EmitHalo>("EmitHalo")
        .Method<&ParticleBuffer::Update>("Update")
        .Method<&ParticleBuffer::Clear>("Clear");
}
} // namespace Game
