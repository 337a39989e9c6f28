// The pickup pool: spawning, the gems' drift, landing, rest and fade, the magnet's pull, and what
// collecting each kind does.
#include <algorithm>
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/Colours.h"
#include "Game/Flow/AchievementTracker.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/Particles.h"
#include "Game/Play/Pickups.h"
#include "Game/Play/PlayRandom.h"
#include "Game/Play/Ship.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// The play area's edges a gem lands on.
constexpr float kTopEdge = 55.0f;
constexpr float kBottomEdge = 665.0f;
// Time a landed gem rests at full opacity; after that it fades out over about one more second.
constexpr float kRestSeconds = 5.0f;

struct KindRow
{
    int32_t sprite;
    float half;
    float radius;
    // Alpha gained per second: 10 reaches full opacity in 0.1 seconds, 7 in about 0.14.
    float fadeInRate;
    float hueMin;
    float hueMax;
};

// Looked up by the kind's value, so the row order must match PickupKind.
constexpr KindRow kPickupKinds[4] = {
    {25, 13.0f, 6.0f, 10.0f, 0.6f, 0.95f},
    {14, 28.0f, 22.0f, 7.0f, 0.35f, 0.65f},
    {16, 28.0f, 22.0f, 7.0f, 0.6f, 0.95f},
    {17, 28.0f, 22.0f, 7.0f, 0.1f, 0.25f},
};

} // namespace

// Runs once per slot when the pool is built; Init resets the slot for each later use.
void Pickup::Construct(Ref<GameCore> owner)
{
    magnetState = -1;
    maxSpeed = -1.0f;
    active = false;
    game = owner;
}

// Resets everything the slot's last pickup could have left behind. The two anchor arguments are
// ignored.
void Pickup::Init(int32_t slotIndex, int32_t pickupKind, int32_t, int32_t, float atX, float atY)
{
    x = atX;
    y = atY;
    slot = id = slotIndex;
    alpha = 0.0f;
    landedTime = 0.0f;
    attraction = 0.0f;
    angle = 0.0f;
    landed = expiring = false;
    magnetState = -1;
    active = true;
    kind = pickupKind;

    const KindRow& row = kPickupKinds[kind];
    sprite = row.sprite;
    halfWidth = halfHeight = row.half;
    radius = row.radius;
    fadeInRate = row.fadeInRate;
    hueMin = row.hueMin;
    hueMax = row.hueMax;
    // Starts gems at different points of the pulse depending on their x, so a group does not throb
    // in step: x = 300 gives 0.3 and x = 700 gives 0.2.
    pulsePhase = kind == PickupKind::Gem ? std::fmod(x * 0.001f, 0.5f) : 0.0f;

    if (kind == PickupKind::Gem)
        DriftAwayFromShip();
    else
        EmitStill(*game->particles, 15, x, y, 28.0f, 28.0f, 0.4f, 0.4f, hueMin, hueMax, 0.9f, 1.0f, 1.2f);
}

// Decided once, at the spawn, and not revised when the ship crosses over. A ship lower on the
// screen has the larger y and sends the gem up; at equal height the gem goes down.
void Pickup::DriftAwayFromShip()
{
    driftUp = game->ships->ships->At(0)->y > y;
}

// Fades the pickup in and animates it. Only gems drift, land and expire; the other kinds stay
// where they are until something removes them.
void Pickup::Update()
{
    GameCore& g = *game;
    const float dt = GameCore::deltaTime;
    const float ratio = GameCore::frameRatio;
    // Skipped once the gem is expiring, or this would refill the alpha that the fade-out takes
    // away.
    if (!expiring && alpha < 1.0f)
        alpha = std::min(1.0f, alpha + dt * fadeInRate);

    if (kind == PickupKind::Gem)
    {
        if (!landed)
        {
            const float drift = (g.hardMode ? 2.2f : 1.8f) * ratio;
            y += driftUp ? -drift : drift;
            if (y < kTopEdge || y > kBottomEdge)
            {
                y = y < kTopEdge ? kTopEdge : kBottomEdge;
                landed = true;
                // Ends any unfinished fade-in, so that the later fade-out starts from full
                // opacity.
                alpha = 1.0f;
                landedTime = 0.0f;
            }
        }
        else
        {
            landedTime += dt;
            if (landedTime > kRestSeconds)
            {
                expiring = true;
                alpha = std::max(0.0f, alpha - dt);
                // Removal happens inside this update, and the colour and pulse below still run
                // once on the inactive gem; UpdateAll checks the flag before calling Move.
                if (alpha <= 0.0f)
                    Collect(-1);
            }
        }
        float h;
        if (g.rainbowOn)
        {
            // The hue follows x, so gems side by side form a rainbow that repeats every 500 units.
            // Both bounds get the same hue, which makes the trail and collection particles match
            // the gem.
            h = std::fmod(g.rainbowHue + x / 500.0f, 1.0f);
            hueMin = hueMax = h;
        }
        else
            h = R(hueMin, hueMax);
        colour = HsvColour::HsvToColour(h, 0.9f, 1.0f);
        pulsePhase = std::fmod(pulsePhase + ratio * 0.1f, kTwoPi);
        // Pulses around the table's half size. The radius is untouched, so the reach for
        // collecting does not change.
        halfWidth = halfHeight = 13.0f + 1.5f * std::sin(pulsePhase);
        return;
    }

    if (kind == PickupKind::BombPack && g.rainbowOn)
    {
        const float h = std::fmod(2.0f * g.rainbowHue + x / 500.0f, 1.0f);
        hueMin = hueMax = h;
        colour = HsvColour::HsvToColour(h, 0.9f, 1.0f);
    }
    else
        colour = HsvColour::HsvToColour(R(hueMin, hueMax), 0.75f, 1.0f);
    pulsePhase = std::fmod(pulsePhase + ratio * 0.08f, kTwoPi);
    halfWidth = halfHeight = 28.0f + 2.0f * std::sin(pulsePhase);
}

// Collects the pickup on contact, or pulls a gem towards the ship. Nothing happens while the ship
// is inactive or its appear value is not above 0.
void Pickup::Move()
{
    GameCore& g = *game;
    const PlayerShip& ship = *g.ships->ships->At(0);
    if (!ship.active || !(ship.appear > 0.0f))
        return;
    // Distances are compared squared, so magnet scales the squared reach: with radii 6 and 10
    // contact is at 16 units, and a magnet of 9 triples that to 48.
    const float touch = (radius + ship.radius) * (radius + ship.radius);
    const float dx = x - ship.x;
    const float dy = y - ship.y;
    const float d2 = dx * dx + dy * dy;
    // Once a gem is armed this test no longer releases it, even if the ship flies out of range.
    if (d2 >= touch * ship.magnet && magnetState != 0)
        return;
    if (d2 < touch)
    {
        Collect(0);
        return;
    }
    if (kind != PickupKind::Gem)
        return;
    if (magnetState == -1)
    {
        // The first frame in range only arms the pull.
        magnetState = 0;
        return;
    }
    // The pull is the square of a value that grows by 0.03 per reference frame, so it starts
    // gently: after 10 frames a step closes 9 % of the gap, after 20 frames 36 %. Near frame 33 it
    // closes all of it, and the contact test then collects the gem.
    attraction += GameCore::frameRatio * 0.03f;
    const float t = attraction;
    const float t2 = t * t;
    x = x * (1.0f - t2) + ship.x * t2;
    y = y * (1.0f - t2) + ship.y * t2;
    // Emit does not thin itself on slow frames, so the trail is dropped here. Its life is the pull
    // value, so it gets stronger as the gem nears.
    if (!g.slowFrame)
        g.particles->Emit(25, x, y, 0.0f, 0.0f, 0.0f, 0.005f, 0.0f, 0.0f, halfWidth, halfHeight, -0.3f, -0.3f,
                          hueMin, hueMax, 1.0f, t, 2.0f);
}

// A negative index removes the pickup without reward or effects. Each path lowers the pool's count
// by one, so this must only be called on an active pickup; a second call would make the count too
// low.
void Pickup::Collect(int32_t shipIndex)
{
    GameCore& g = *game;
    if (shipIndex < 0)
    {
        active = false;
        g.pickups->count -= 1;
        return;
    }
    Ref<PlayerShip> shipRef = g.ships->ships->At(shipIndex);
    PlayerShip& ship = *shipRef;
    ParticleBuffer& p = *g.particles;
    const int32_t level = g.effectsLevel;
    if (kind == PickupKind::Gem)
    {
        g.achievements->IncrementProgress(1);
        active = false;
        // Keeps the index within 0..2 for the gemCharge lookup below.
        const int32_t difficulty = std::clamp(g.difficulty, 0, 2);
        ship.Gain(g.gemCharge->At(difficulty));
        g.AddScoreMultiplied(g.unlockStore->IsOwned(4) ? 100 : 50);
        const Vector2 d = GameCore::DirectionFromAngle(R(0.0f, kTwoPi));
        const float speed = R(0.0f, 0.5f);
        p.Emit(8, x, y, d.x, d.y, speed, 0.005f, 0.0f, 0.0f, 9.0f, 9.0f, 0.7f, 0.7f, hueMin, hueMax, 0.8f,
               1.2f, R(1.8f, 2.5f));
        if (level >= 2)
            p.EmitRing(25, 4, x, y, 0.2f, 0.6f, 0.006f, 9.0f, 9.0f, -0.07f, -0.09f, hueMin, hueMax, 0.7f,
                       1.0f, 0.1f, 0.125f);
        g.pickups->count -= 1;
        return;
    }

    g.achievements->ReportEvent(2, kind - 1);
    active = false;
    EmitStill(p, sprite, x, y, 0.9f * halfWidth, 0.9f * halfHeight, 0.5f, 0.5f, hueMin, hueMax, 0.75f, 0.8f,
              1.0f);
    EmitStill(p, 15, x, y, halfWidth, halfHeight, 0.8f, 0.8f, hueMin, hueMax, 0.75f, 1.0f, 1.2f);
    if (kind == PickupKind::BombPack)
    {
        // Progress towards the next bomb is given up. The four bombs are capped at the capacity: 3
        // held with room for 5 ends at 5.
        ship.bombCharge = 0.0f;
        ship.bombs += 4;
        if (ship.bombs >= ship.bombCapacity)
        {
            ship.bombCharge = 0.0f;
            ship.bombs = ship.bombCapacity;
        }
        ship.glow = 1.0f;
        g.audio->PlayEffectAt(23, x, y);
        const Vector2 axes[4] = {Vector2(1.0f, 0.0f), Vector2(-1.0f, 0.0f), Vector2(0.0f, 1.0f),
                                 Vector2(0.0f, -1.0f)};
        for (const Vector2& d : axes)
            p.Emit(8, x + 8.0f * d.x, y + 8.0f * d.y, d.x, d.y, 0.2f, 0.003f, 0.0f, 0.0f, 12.0f, 12.0f, 0.2f,
                   0.2f, hueMin, hueMax, 0.7f, 1.1f, R(0.6f, 0.7f));
        // Level 0 shows only the effects above; level 2 asks for 30 and 10 ring particles, which
        // EmitRing halves on slow frames.
        if (level >= 1)
        {
            p.EmitRing(25, 15 * level, x, y, 0.5f, 3.0f, 0.002f, 10.0f, 10.0f, -0.06f, -0.08f, hueMin, hueMax,
                       0.7f, 1.0f, 0.1f, 0.125f);
            p.EmitRing(25, 5 * level, x, y, 0.25f, 1.0f, 0.002f, 12.0f, 12.0f, -0.06f, -0.08f, hueMin, hueMax,
                       0.7f, 1.0f, 0.1f, 0.125f);
        }
    }
    else if (kind == PickupKind::SlowMotion)
    {
        // Set, not added: a second pickup while time is slow restarts the 10 seconds and the kill
        // count.
        g.slowTime = 10.0f;
        g.slowKills = 0;
        g.audio->PlayEffectAt(22, x, y);
        const float offsets[4] = {4.0f, 12.0f, -4.0f, -12.0f};
        // The sign of the offset picks the heading, so two tall bars move off to each side.
        for (float o : offsets)
            p.Emit(9, x + o, y, o > 0.0f ? 1.0f : -1.0f, 0.0f, 0.1f, 0.003f, 0.0f, 0.0f, 4.0f, 14.0f, 0.05f,
                   0.8f, hueMin, hueMax, 0.7f, 0.8f, 0.4f);
        if (level >= 1)
        {
            p.EmitSpray(21, 10 * level, Vector2(x, y), 3.5f, 4.5f, 0.009f, Vector2(4.0f, 45.0f),
                        Vector2(-0.02f, -0.2f), hueMin, hueMax, 0.7f, 1.0f, 0.1f, 0.125f);
            p.EmitSpray(21, 10 * level, Vector2(x, y), 1.5f, 4.0f, 0.008f, Vector2(4.0f, 45.0f),
                        Vector2(-0.016f, -0.16f), hueMin, hueMax, 0.7f, 1.0f, 0.1f, 0.125f);
        }
    }
    else
    {
        ship.StartShield();
        g.audio->PlayEffectAt(27, x, y);
        EmitStill(p, 46, x, y, 0.4f * halfWidth, 0.4f * halfHeight, 0.5f, 0.5f, hueMin, hueMax, 0.7f, 1.0f,
                  1.0f);
        if (level >= 1)
            p.EmitHalo(9, 15 * level, x, y, 20.0f, 35.0f, 3.0f, 4.5f, 0.008f, Vector2(4.0f, 30.0f),
                       Vector2(-0.04f, -0.3f), 1.5f, hueMin, hueMax, 0.8f, 1.0f, 0.2f);
    }
    g.pickups->count -= 1;
}

// Makes every pickup up front; Spawn only reuses them.
void PickupPool::Construct(Ref<GameCore> owner)
{
    game = owner;
    pickups = NewArray<Ref<Pickup>>(kCapacity);
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Pickup> pickup = NewInstance<Pickup>();
        pickup->Construct(owner);
        pickups->At(i) = pickup;
    }
    count = 0;
    freeSlot = 0;
}

// Returns the slot used, or -1 if the pool is full or an argument is refused. The kind is checked
// because Init indexes the table with it. A NaN position would fail every edge and distance
// comparison, so such a pickup could never land or be collected.
int32_t PickupPool::Spawn(int32_t kind, int32_t anchorRow, int32_t anchorColumn, float x, float y)
{
    if (count >= kCapacity || kind < PickupKind::Gem || kind > PickupKind::Shield || !std::isfinite(x) ||
        !std::isfinite(y))
        return -1;
    // freeSlot is only a hint. It stays at -1 after the pool was full, as Collect does not update
    // it, so it is searched again here.
    if (freeSlot < 0 || pickups->At(freeSlot)->active)
        FindFreeSlot();
    if (freeSlot < 0)
        return -1;
    const int32_t index = freeSlot;
    pickups->At(index)->Init(index, kind, anchorRow, anchorColumn, x, y);
    count += 1;
    FindFreeSlot();
    return index;
}

// Picks the lowest inactive slot, or leaves -1 if there is none.
void PickupPool::FindFreeSlot()
{
    freeSlot = -1;
    if (count >= kCapacity)
        return;
    for (int32_t i = 0; i < kCapacity; i++)
        if (!pickups->At(i)->active)
        {
            freeSlot = i;
            return;
        }
}

void PickupPool::UpdateAll()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        // Held by reference: collecting runs the ship's and the score's code.
        Ref<Pickup> pickup = pickups->At(i);
        if (!pickup->active)
            continue;
        pickup->Update();
        // Update may have just removed an expired gem; moving it could collect it again and lower
        // the count twice.
        if (pickup->active)
            pickup->Move();
    }
}

// Removes everything without rewards; the next Spawn looks for a slot again if it needs one.
void PickupPool::Clear()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Pickup& p = *pickups->At(i);
        if (p.active)
            p.Collect(-1);
    }
    count = 0;
}

// Looks at x alone, whatever the height; a pickup exactly on either bound stays.
void PickupPool::RemoveInBand(float left, float right)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Pickup& p = *pickups->At(i);
        if (p.active && left < p.x && p.x < right)
            p.Collect(-1);
    }
}

bool PickupPool::HasPowerUp()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        const Pickup& p = *pickups->At(i);
        // Relies on the kinds from SlowMotion to Shield having adjoining values.
        if (p.active && p.kind >= PickupKind::SlowMotion && p.kind <= PickupKind::Shield)
            return true;
    }
    return false;
}

void RegisterPickups(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    // Made and constructed in C++ by the pool, so no managed constructor is described.
    ClassBuilder<Pickup, GameEntity>(image, "Game", "Pickup")
        .Method<&Pickup::Update>("Update")
        .Method<&Pickup::Collect>("Collect");
    ClassBuilder<PickupPool>(image, "Game", "PickupPool")
        .Method<&PickupPool::Construct>(".ctor")
        .Method<&PickupPool::Spawn>("Spawn")
        .Method<&PickupPool::UpdateAll>("UpdateAll")
        .Method<&PickupPool::Clear>("Clear")
        .Method<&PickupPool::HasPowerUp>("HasPowerUp");
}
} // namespace Game
