// The particle emitters the enemies call. Each draws its random values per record in a fixed
// order, so a seeded run repeats exactly.
#include <cmath>

#include "Game/Play/Particles.h"

namespace Game
{
namespace
{
constexpr float kTwoPi = 6.2831855f;

float R(float a, float b)
{
    return VexelEngine::Random::Range(a, b);
}
} // namespace

// Claims the record at the cursor and fills the fields the emitters set alike. Position,
// direction, speed, angle, growth, hues and fade rate still hold the previous particle's values,
// so each caller has to write them all. The colour stays old until the next update.
EffectParticle& ParticleBuffer::NextRecord(int32_t sprite, float drag, float halfWidth, float halfHeight,
                                           float saturation, float life)
{
    EffectParticle& particle = particles->At(writeCursor);
    // The cursor moves on without asking whether the next record is still live; with a capacity of
    // 1000, 999 is followed by 0.
    writeCursor = (writeCursor + 1) % capacity;
    particle.sprite = sprite;
    particle.drag = drag;
    particle.halfWidth = halfWidth;
    particle.halfHeight = halfHeight;
    particle.saturation = saturation;
    particle.life = life;
    // Cleared because records are reused; Emit sets its own spin afterwards.
    particle.spin = 0.0f;
    particle.active = true;
    return particle;
}

// Draws nothing at random and ignores slowFrame, so one call is one particle.
void ParticleBuffer::Emit(int32_t sprite, float x, float y, float dirX, float dirY, float speed, float drag,
                          float angle, float spin, float halfWidth, float halfHeight, float growX,
                          float growY, float hueMin, float hueMax, float saturation, float life,
                          float fadeRate)
{
    EffectParticle& p = NextRecord(sprite, drag, halfWidth, halfHeight, saturation, life);
    p.x = x;
    p.y = y;
    p.dirX = dirX;
    p.dirY = dirY;
    p.speed = speed;
    p.angle = angle;
    p.spin = spin;
    p.growX = growX;
    p.growY = growY;
    p.hueMin = hueMin;
    p.hueMax = hueMax;
    p.fadeRate = fadeRate;
}

// Sends particles from one point in random directions, each sprite turned to its own heading. The
// draw order is angle, speed, fade.
void ParticleBuffer::EmitSpray(int32_t sprite, int32_t count, Vector2 position, float speedMin,
                               float speedMax, float drag, Vector2 size, Vector2 grow, float hueMin,
                               float hueMax, float saturation, float life, float fadeMin, float fadeMax)
{
    // Integer halving: 5 becomes 2, and a count of 1 becomes 0, so nothing is emitted.
    if (game->slowFrame)
        count /= 2;
    for (int32_t i = 0; i < count; i++)
    {
        EffectParticle& p = NextRecord(sprite, drag, size.x, size.y, saturation, life);
        const float a = R(0.0f, kTwoPi);
        p.speed = R(speedMin, speedMax);
        p.fadeRate = R(fadeMin, fadeMax);
        p.x = position.x;
        p.y = position.y;
        p.dirX = std::sin(a);
        p.dirY = -std::cos(a);
        p.angle = a;
        p.growX = grow.x;
        p.growY = grow.y;
        p.hueMin = hueMin;
        p.hueMax = hueMax;
    }
}

void ParticleBuffer::EmitRainbowSpray(int32_t sprite, int32_t count, Vector2 position, float speedMin,
                                      float speedMax, float drag, Vector2 size, Vector2 grow, float hueOffset,
                                      float saturation, float life, float fadeMin, float fadeMax)
{
    if (game->slowFrame)
        count /= 2;
    for (int32_t i = 0; i < count; i++)
    {
        EffectParticle& p = NextRecord(sprite, drag, size.x, size.y, saturation, life);
        const float t = R(0.0f, 1.0f);
        p.speed = R(speedMin, speedMax);
        p.fadeRate = R(fadeMin, fadeMax);
        const float a = t * kTwoPi;
        p.x = position.x;
        p.y = position.y;
        p.dirX = std::sin(a);
        p.dirY = -std::cos(a);
        p.angle = a;
        p.growX = grow.x;
        p.growY = grow.y;
        p.hueMin = t + hueOffset;
        // The upper hue may exceed 1; it is stored without wrapping.
        p.hueMax = t + hueOffset + 0.2f;
    }
}

// Unlike the sprays, the sprites stay upright at angle 0 whatever way they fly, and each draws its
// own growth.
void ParticleBuffer::EmitRing(int32_t sprite, int32_t count, float px, float py, float speedMin,
                              float speedMax, float drag, float halfWidth, float halfHeight, float growMin,
                              float growMax, float hueMin, float hueMax, float saturation, float life,
                              float fadeMin, float fadeMax)
{
    if (game->slowFrame)
        count /= 2;
    for (int32_t i = 0; i < count; i++)
    {
        EffectParticle& p = NextRecord(sprite, drag, halfWidth, halfHeight, saturation, life);
        const float a = R(0.0f, kTwoPi);
        p.speed = R(speedMin, speedMax);
        // Drawn before the fade rate, whereas EmitRainbowRing draws it after; swapping either pair
        // would change a seeded run. One value serves both axes, so a square sprite stays square.
        const float g = R(growMin, growMax);
        p.fadeRate = R(fadeMin, fadeMax);
        p.x = px;
        p.y = py;
        p.dirX = std::sin(a);
        p.dirY = -std::cos(a);
        p.angle = 0.0f;
        p.growX = g;
        p.growY = g;
        p.hueMin = hueMin;
        p.hueMax = hueMax;
    }
}

void ParticleBuffer::EmitRainbowRing(int32_t sprite, int32_t count, float px, float py, float speedMin,
                                     float speedMax, float drag, float halfWidth, float halfHeight,
                                     float growMin, float growMax, float turnOffset, float saturation,
                                     float life, float fadeMin, float fadeMax)
{
    if (game->slowFrame)
        count /= 2;
    for (int32_t i = 0; i < count; i++)
    {
        EffectParticle& p = NextRecord(sprite, drag, halfWidth, halfHeight, saturation, life);
        const float u = R(0.0f, 1.0f) + turnOffset;
        p.speed = R(speedMin, speedMax);
        p.fadeRate = R(fadeMin, fadeMax);
        const float g = R(growMin, growMax);
        const float a = u * kTwoPi;
        p.x = px;
        p.y = py;
        p.dirX = std::sin(a);
        p.dirY = -std::cos(a);
        p.angle = 0.0f;
        p.growX = g;
        p.growY = g;
        p.hueMin = u;
        p.hueMax = u + 0.2f;
    }
}
} // namespace Game
