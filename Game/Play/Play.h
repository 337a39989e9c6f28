#pragma once
// Stand-ins of the gameplay records and pools: the fields the drawing reads and the fixed
// capacities, nothing that moves them yet. Every array is made at construction and never grows.
#include <cmath>
#include <cstdint>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
// Fields shared by ships, enemies, enemy shots and pickups.
struct GameEntity : zeptoc::Object
{
    float x;
    float y;
    float angle;
    bool active;
    int32_t sprite;
    float opacity;
    float colourA;
    float colourB;
    float colourC;
    float halfWidth;
    float halfHeight;
};

struct PlayerShip : GameEntity
{
    static inline ArrayRef<float> blinkTable;
    // Steering response: vx = vx * steerKeep + speed * steer * steerBlend; the control scheme sets both.
    static inline float steerBlend = 0.25f;
    static inline float steerKeep = 0.75f;

    Ref<GameCore> game;
    float charge;
    float steering;
    int32_t blinkCounter;
    bool formFlag;
    bool sideFlag;
    bool highlightFlag;
    float glow;
    float spark;
    Color colour0;
    Color colour1;
    Color colour2;
    float aimX;
    bool iconsBelow;
    bool marksAbove;
    float fadeFactor;
    int32_t iconCount;
    int32_t level;
    int32_t markCount;
    int32_t upgradePoints;
    ArrayRef<int32_t> upgradeLevels;
    ArrayRef<Ref<zeptoc::String>> upgradeNames;

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        if (blinkTable.Get() == nullptr)
            blinkTable = NewArray<float>(6);
        upgradeLevels = NewArray<int32_t>(10);
        upgradeNames = NewArray<Ref<zeptoc::String>>(10);
    }
    // Where the ship's echo quad is drawn; for now the ship's own position.
    Vector2 EchoPosition(float atX, float atY) { return Vector2(atX, atY); }
    // Game/Play/WidgetPlayStandIns.cpp.
    int32_t MarkCount() const;
    int32_t UpgradeValue(int32_t upgrade, int32_t level) const;
    int32_t UpgradeCostTo(int32_t upgrade, int32_t level) const;
};

struct ShipList : zeptoc::Object
{
    int32_t count;
    ArrayRef<Ref<PlayerShip>> ships;
    Ref<GameCore> game;

    void Construct(Ref<GameCore> owner)
    {
        count = 1;
        game = owner;
        ships = NewArray<Ref<PlayerShip>>(1);
        Ref<PlayerShip> ship = NewInstance<PlayerShip>();
        ship->Construct(owner);
        ships->At(0) = ship;
    }
};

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

struct Enemy : GameEntity
{
    float hueOffset;
    float hitFlash;
    int32_t kind;
    float shotTimer;
    float charge;
    float beamEndY;
    bool flipped;
    bool firing;
    bool large;
    float appearGlow;
    float fireGlow;
    float pulse;
};

struct EnemyPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 75;
    Ref<GameCore> game;
    ArrayRef<Ref<Enemy>> enemies;

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        enemies = NewArray<Ref<Enemy>>(kCapacity);
        for (int32_t i = 0; i < kCapacity; i++)
            enemies->At(i) = NewInstance<Enemy>();
    }
};

struct EnemyShot : GameEntity
{
    float red;
    float green;
    float blue;
    float red2;
    float green2;
    float blue2;
    float opacity2;
    int32_t kind;
};

struct EnemyShotPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 200;
    Ref<GameCore> game;
    ArrayRef<Ref<EnemyShot>> shots;
    ArrayRef<int32_t> liveIndices;
    int32_t liveCount;

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        shots = NewArray<Ref<EnemyShot>>(kCapacity);
        for (int32_t i = 0; i < kCapacity; i++)
            shots->At(i) = NewInstance<EnemyShot>();
        liveIndices = NewArray<int32_t>(kCapacity);
    }
};

struct Pickup : GameEntity
{
    int32_t kind;
};

struct PickupPool : zeptoc::Object
{
    static constexpr int32_t kCapacity = 100;
    Ref<GameCore> game;
    ArrayRef<Ref<Pickup>> pickups;

    void Construct(Ref<GameCore> owner)
    {
        game = owner;
        pickups = NewArray<Ref<Pickup>>(kCapacity);
        for (int32_t i = 0; i < kCapacity; i++)
            pickups->At(i) = NewInstance<Pickup>();
    }
};

inline void RegisterPlay(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<GameEntity>(image, "Game", "GameEntity");
    ClassBuilder<PlayerShip, GameEntity>(image, "Game", "PlayerShip")
        .Method<&PlayerShip::Construct>(".ctor")
        .Method<&PlayerShip::EchoPosition>("EchoPosition");
    ClassBuilder<ShipList>(image, "Game", "ShipList").Method<&ShipList::Construct>(".ctor");
    ClassBuilder<EffectParticle>(image, "Game", "EffectParticle");
    ClassBuilder<ParticleBuffer>(image, "Game", "ParticleBuffer")
        .Method<&ParticleBuffer::Construct>(".ctor")
        .Method<&ParticleBuffer::EmitBurst>("EmitBurst");
    ClassBuilder<Enemy, GameEntity>(image, "Game", "Enemy");
    ClassBuilder<EnemyPool>(image, "Game", "EnemyPool").Method<&EnemyPool::Construct>(".ctor");
    ClassBuilder<EnemyShot, GameEntity>(image, "Game", "EnemyShot");
    ClassBuilder<EnemyShotPool>(image, "Game", "EnemyShotPool").Method<&EnemyShotPool::Construct>(".ctor");
    ClassBuilder<Pickup, GameEntity>(image, "Game", "Pickup");
    ClassBuilder<PickupPool>(image, "Game", "PickupPool").Method<&PickupPool::Construct>(".ctor");
}
} // namespace Game
