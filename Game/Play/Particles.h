#pragma once
// The effect particles: one fixed ring of value records, written round-robin by the emitters and
// advanced once a frame by the Play screen. When more are emitted than it holds, the oldest records
// are overwritten, live or not. Nothing is allocated after construction.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
// One effect particle, stored by value in the buffer's array.
struct EffectParticle
{
    float x;
    float y;
    float dirX;
    float dirY;
    // Playfield units per reference frame; never below 0 after an update.
    float speed;
    float drag;
    // Life lost per second.
    float fadeRate;
    float growX;
    float growY;
    float life;
    // Recomputed on every update, so a fresh record shows the colour it last had.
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

    void Init(Ref<GameCore> owner);
    void Set(int32_t sprite, float x, float y, float dirX, float dirY, float speed, float fadeRate,
             float drag, float angle, float spin, float halfWidth, float halfHeight, float growX, float growY,
             float hueMin, float hueMax, float saturation, float life);
    void Deactivate() { active = false; }
    // One frame; the steps run in this order, each using the values the one before left.
    void Update();
};

struct ParticleBuffer : zeptoc::Object
{
    int32_t capacity;
    int32_t writeCursor;
    ArrayRef<EffectParticle> particles;
    Ref<GameCore> game;

    static int32_t CapacityFor(int32_t deviceClass);

    void Construct(Ref<GameCore> owner);
    // Exactly one record, also while frames are slow.
    void Emit(int32_t sprite, float x, float y, float dirX, float dirY, float speed, float drag, float angle,
              float spin, float halfWidth, float halfHeight, float growX, float growY, float hueMin,
              float hueMax, float saturation, float life, float fadeRate);
    // The pattern emitters halve their count while frames are slow. Each record's random values are
    // drawn in a fixed order, which replays depend on.
    void EmitBurst(int32_t sprite, int32_t count, Vector2 position, Vector2 spread, float angle, Vector2 size,
                   Vector2 grow, float speedMin, float speedMax, float drag, float hueMin, float hueMax,
                   float saturation, float life, float fadeMin, float fadeMax);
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
    void EmitHalo(int32_t sprite, int32_t count, float px, float py, float radiusMin, float radiusMax,
                  float speedMin, float speedMax, float drag, Vector2 size, Vector2 grow, float growFactorMax,
                  float hueMin, float hueMax, float saturation, float life, float fadeRate);
    void Update();
    void Clear();

private:
    int32_t PatternCount(int32_t count) const;
    // The record at the cursor, the cursor moved past it.
    EffectParticle& Next();
};

void RegisterParticles(zeptoc::Image* image);

// A particle that starts at rest where it is emitted.
inline void EmitStill(ParticleBuffer& p, int32_t sprite, float x, float y, float hw, float hh, float gx,
                      float gy, float hueMin, float hueMax, float saturation, float life, float fade)
{
    p.Emit(sprite, x, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, hw, hh, gx, gy, hueMin, hueMax, saturation, life,
           fade);
}
} // namespace Game
