#pragma once
// Every pool of the game full, the most it takes: 75 enemies, 200 enemy shots, 100 pickups, the whole
// particle buffer and the ship, in the play state. Shared by the render pass bench and the test that a
// frame of it allocates nothing.
#include "Game/Core/GameCore.h"
#include "Game/Play/Play.h"

inline void FillFullPlayfield(Game::GameCore& core)
{
    using Game::Color;
    Game::GameCore& g = core;
    g.state = 5;
    g.effectsLevel = 1;
    g.score = 123456;
    Game::PlayerShip& ship = *g.ships->ships->At(0);
    ship.active = true;
    ship.x = 640;
    ship.y = 600;
    ship.halfWidth = ship.halfHeight = 40;
    ship.opacity = 1;
    ship.appear = 1;
    for (int32_t i = 0; i < Game::EnemyPool::kCapacity; ++i)
    {
        Game::Enemy& e = *g.enemies->enemies->At(i);
        e.active = true;
        e.kind = i % 4;
        e.sprite = 27 + i % 19;
        e.x = 100.0f + (float)(i % 15) * 70.0f;
        e.y = 100.0f + (float)(i / 15) * 60.0f;
        e.halfWidth = e.halfHeight = 30;
        e.presence = 1;
        e.hue = 0.1f * (float)(i % 10);
        e.saturation = 0.8f;
        e.brightness = 0.9f;
        e.fireTimer = 100;
    }
    Game::ShotPool& shots = *g.enemyShots;
    shots.liveCount = Game::ShotPool::kCapacity;
    for (int32_t i = 0; i < Game::ShotPool::kCapacity; ++i)
    {
        shots.liveIndices->At(i) = i;
        Game::EnemyShot& s = *shots.shots->At(i);
        s.active = true;
        s.sprite = 50;
        s.kind = i % 6;
        s.x = 50.0f + (float)(i % 20) * 60.0f;
        s.y = 300.0f + (float)(i / 20) * 30.0f;
        s.halfWidth = s.halfHeight = 8;
        s.red = s.green = s.blue = s.opacity = 1;
        s.red2 = s.green2 = s.blue2 = s.opacity2 = 0.5f;
    }
    for (int32_t i = 0; i < Game::PickupPool::kCapacity; ++i)
    {
        Game::Pickup& p = *g.pickups->pickups->At(i);
        p.active = true;
        p.sprite = 49;
        p.x = 60.0f + (float)(i % 20) * 58.0f;
        p.y = 500.0f + (float)(i / 20) * 20.0f;
        p.halfWidth = p.halfHeight = 12;
        p.colourA = p.colourB = p.colourC = p.opacity = 1;
    }
    Game::Array<Game::EffectParticle>& records = *g.particles->particles;
    for (int32_t i = 0; i < g.particles->capacity; ++i)
    {
        Game::EffectParticle& p = records.At(i);
        p.active = true;
        p.sprite = 46;
        p.x = (float)(i % 100) * 12.8f;
        p.y = 40.0f + (float)(i / 100) * 21.0f;
        p.halfWidth = p.halfHeight = 5;
        p.angle = 0.01f * (float)i;
        p.colour = Color(1, 0.8f, 0.3f, 0.7f);
    }
}
