#pragma once
// Every pool of the game full, the most it takes: 75 enemies, 199 shots, 100 pickups, the whole
// particle buffer and the ship, in the play state. Shared by the render pass bench and the test that a
// frame of it allocates nothing.
#include "Game/Core/GameCore.h"
#include "Game/Play/Play.h"

inline void FillFullPlayfield(Game::GameCore& core)
{
    using Game::Color;
    Game::GameCore& g = core;
    g.state = 5;
    g.difficulty = 0;
    g.effectsLevel = 1;
    g.score = 123456;
    Game::PlayerShip& ship = *g.ships->ships->At(0);
    ship.active = true;
    ship.x = 640;
    ship.y = 600;
    ship.halfWidth = ship.halfHeight = 40;
    ship.appear = 1;
    ship.radius = 26;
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
    // The most the shot pool holds live: capacity - 1, both sides, through the pool's own spawns.
    Game::ShotPool& shots = *g.shots;
    for (int32_t i = 0; i < Game::ShotPool::kCapacity - 1; ++i)
    {
        const float x = 50.0f + (float)(i % 20) * 60.0f;
        const float y = 300.0f + (float)(i / 20) * 30.0f;
        if (i % 3 == 0)
            shots.SpawnShipShot(i % 2, 0, x, y, 0.0f);
        else
            shots.Spawn(i % 2 == 0, x, y, 3.1415927f, 4.0f, 0.1f * (float)(i % 10), 0.05f, 0.8f, 0.1f);
    }
    shots.BuildLists();
    for (int32_t i = 0; i < Game::PickupPool::kCapacity; ++i)
    {
        g.pickups->Spawn(i % 4, -1, -1, 60.0f + (float)(i % 20) * 58.0f, 500.0f + (float)(i / 20) * 20.0f);
        Game::Pickup& p = *g.pickups->pickups->At(i);
        p.alpha = 1;
        p.colour = Color(1, 1, 1, 1);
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

// A running wave with every pool of play at the most it takes, spawned through the pools: 74 enemies,
// 199 shots of both sides, 100 pickups and the whole particle buffer live. Called again each frame it
// tops the pools up, so frame after frame runs full; it allocates nothing.
inline void TopUpRunningWave(Game::GameCore& g, uint32_t& seed)
{
    auto next = [&seed](uint32_t n)
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    g.state = g.nextState = 5;
    g.subState = 3;
    // The formation still has slots to fill: an empty field is not a cleared wave.
    g.formationDone = false;
    Game::PlayerShip& ship = *g.ships->ships->At(0);
    ship.active = true;
    ship.appear = 1;
    ship.radius = 26;
    ship.magnet = 3;
    ship.y = 649;
    Game::EnemyPool& enemies = *g.enemies;
    while (enemies.count < Game::EnemyPool::kCapacity - 1)
        if (enemies.Spawn((int32_t)next(17), (int32_t)next(6), (int32_t)next(12), 0.0f, 200.0f) < 0)
            break;
    Game::ShotPool& shots = *g.shots;
    while (shots.count < Game::ShotPool::kCapacity - 1)
    {
        const float x = 60.0f + (float)next(1160);
        const float y = 120.0f + (float)next(420);
        const bool ok = next(3) == 0 ? shots.SpawnShipShot((int32_t)next(2), 0, x, y, 0.0f) >= 0
                                     : shots.Spawn(next(2) == 0, x, y, 0.1f * (float)next(63), 4.0f, 0.5f,
                                                   0.05f, 0.8f, 0.1f) >= 0;
        if (!ok)
            break;
    }
    Game::PickupPool& pickups = *g.pickups;
    while (pickups.count < Game::PickupPool::kCapacity)
        if (pickups.Spawn(next(8) == 0 ? 1 + (int32_t)next(3) : 0, -1, -1, 60.0f + (float)next(1160),
                          200.0f + (float)next(300)) < 0)
            break;
    Game::Array<Game::EffectParticle>& records = *g.particles->particles;
    for (int32_t i = 0; i < g.particles->capacity; ++i)
    {
        Game::EffectParticle& p = records.At(i);
        if (p.active)
            continue;
        p.Set(46, (float)(i % 100) * 12.8f, 60.0f + (float)(i / 100) * 21.0f, 0.0f, -1.0f, 0.5f, 1.0f, 0.01f,
              0.0f, 0.02f, 5.0f, 5.0f, 0.0f, 0.0f, 0.1f, 0.2f, 0.8f, 1.0f);
    }
}
