#pragma once
// The record every moving thing of play shares: position, motion, facing, speed limits and size,
// with the steps that move it by the frame ratio and keep it inside the play area (y 45..675 of
// the 1280 x 720 playfield). Angle a points along (sin a, -cos a): 0 is up.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
struct GameEntity : zeptoc::Object
{
    float x;
    float y;
    // Slot of the entity in its pool, written by the subclass's init.
    int32_t id;
    float dirX;
    float dirY;
    float speed;
    // Units per reference frame of 1/60 s.
    float vx;
    float vy;
    float angle;
    // -1 (or 0): no cap.
    float maxSpeed;
    float minSpeed;
    float radius;
    bool active;
    // What the layers draw the entity with, until each kind carries its own.
    int32_t sprite;
    float opacity;
    float colourA;
    float colourB;
    float colourC;
    float halfWidth;
    float halfHeight;

    // Subclass constructors call this first.
    void ConstructEntity();
    void Init(float atX, float atY, float directionX, float directionY, float initialSpeed, float facing,
              float size);
    void Accelerate(float dx, float dy);
    void ClampSpeed();
    void Integrate();
    // True when an edge was touched; the entity ends just inside it.
    bool KeepInPlayfield();
};

void RegisterEntity(zeptoc::Image* image);
} // namespace Game
