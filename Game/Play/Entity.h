#pragma once
// The record every moving thing of play shares: position, sprite and colour.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
// Fields shared by ships, enemies, enemy shots and pickups.
struct GameEntity : zeptoc::Object
{
    float x;
    float y;
    int32_t id;
    float dirX;
    float dirY;
    float speed;
    float vx;
    float vy;
    float angle;
    float maxSpeed;
    float minSpeed;
    float radius;
    bool active;
    int32_t sprite;
    float opacity;
    float colourA;
    float colourB;
    float colourC;
    float halfWidth;
    float halfHeight;
};

inline void RegisterEntity(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<GameEntity>(image, "Game", "GameEntity");
}
} // namespace Game
