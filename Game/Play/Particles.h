#pragma once
// The effect particles: one fixed buffer of value records, written round-robin.
#include <cmath>
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
// One effect particle, stored by value in the buffer's array.
struct EffectParticle
{
    float x;
    float y;
    float dirX;
    float dirY;
    float speed;
    float drag;
    float fadeRate;
    float growX;
    float growY;
    float life;
    Color colour;
    float halfWidth;
    float halfHeight;
    float angle;
    float spin;
    float hueMin;
    float hueMax;
    float saturation;
    int32_t sprite;
    bool active;
    Ref<GameCore> game;
};

struct ParticleBuffer : zeptoc::Object
{
    int32_t capacity;
    int32_t writeCursor;
    ArrayRef<EffectParticle> particles;
    Ref<GameCore> game;

    static int32_t CapacityFor(int32_t deviceClass)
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

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        capacity = CapacityFor(owner->host->deviceClass);
        particles = NewArray<EffectParticle>(capacity);
        for (int32_t i = 0; i < capacity; i++)
        {
            EffectParticle& particle = particles->At(i);
            particle.game = owner;
            particle.active = false;
            particle.colour = Color(1, 1, 1, 1);
        }
        writeCursor = 0;
    }

    // One record, even while frames are slow (Game/Play/ParticleEmitters.cpp).
    void Emit(int32_t sprite, float x, float y, float dirX, float dirY, float speed, float drag, float angle,
              float spin, float halfWidth, float halfHeight, float growX, float growY, float hueMin,
              float hueMax, float saturation, float life, float fadeRate);
    void EmitSpray(int32_t sprite, int32_t count, Vector2 position, float speedMin, float speedMax,
                   float drag, Vector2 size, Vector2 grow, float hueMin, float hueMax, float saturation,
                   float life, float fadeMin, float fadeMax);
    void EmitRainbowSpray(int32_t sprite, int32_t count, Vector2 position, float speedMin, float speedMax,
                          float drag, Vector2 size, Vector2 grow, float hueOffset, float saturation,
                          float life, float fadeMin, float fadeMax);
    void EmitRing(int32_t sprite, int32_t count, float px, float py, float speedMin, float speedMax,
                  float drag, float halfWidth, float halfHeight, float growMin, float growMax, float hueMin,
                  float hueMax, float saturation, float life, float fadeMin, float fadeMax);
    void EmitRainbowRing(int32_t sprite, int32_t count, float px, float py, float speedMin, float speedMax,
                         float drag, float halfWidth, float halfHeight, float growMin, float growMax,
                         float turnOffset, float saturation, float life, float fadeMin, float fadeMax);
    // The record at the cursor, written with what every emitter sets the same way.
    EffectParticle& NextRecord(int32_t sprite, float drag, float halfWidth, float halfHeight,
                               float saturation, float life);

    // `count` sparks around the position, all along one direction; halved while frames are slow.
    // A count larger than the buffer wraps over the records written first.
    void EmitBurst(int32_t sprite, int32_t count, Vector2 position, Vector2 spread, float angle, Vector2 size,
                   Vector2 grow, float speedMin, float speedMax, float drag, float hueMin, float hueMax,
                   float saturation, float life, float fadeMin, float fadeMax)
    {
        if (game->slowFrame)
            count /= 2;
        const float dirX = std::sin(angle);
        const float dirY = -std::cos(angle);
        for (int32_t i = 0; i < count; i++)
        {
            EffectParticle& particle = particles->At(writeCursor);
            particle.sprite = sprite;
            particle.x = position.x + VexelEngine::Random::Range(-spread.x, spread.x);
            particle.y = position.y + VexelEngine::Random::Range(-spread.y, spread.y);
            particle.dirX = dirX;
            particle.dirY = dirY;
            particle.angle = angle;
            particle.speed = VexelEngine::Random::Range(speedMin, speedMax);
            const float k = VexelEngine::Random::Range(0.8f, 1.2f);
            particle.growX = grow.x * k;
            particle.growY = grow.y * k;
            particle.halfWidth = size.x;
            particle.halfHeight = size.y;
            particle.drag = drag;
            particle.spin = 0.0f;
            particle.hueMin = hueMin;
            particle.hueMax = hueMax;
            particle.saturation = saturation;
            particle.life = life;
            particle.fadeRate = VexelEngine::Random::Range(fadeMin, fadeMax);
            particle.active = true;
            writeCursor = (writeCursor + 1) % capacity;
        }
    }
};

inline void RegisterParticles(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<EffectParticle>(image, "Game", "EffectParticle");
    ClassBuilder<ParticleBuffer>(image, "Game", "ParticleBuffer")
        .Method<&ParticleBuffer::Construct>(".ctor")
        .Method<&ParticleBuffer::EmitBurst>("EmitBurst");
}
} // namespace Game
