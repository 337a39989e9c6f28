// The shot pool: spawning on both sides, the frame's motion, the collision step and the shots' ends.
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/Colours.h"
#include "Game/Core/GameData.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Play/Enemies.h"
#include "Game/Play/Particles.h"
#include "Game/Play/PlayRandom.h"
#include "Game/Play/Ship.h"
#include "Game/Play/Shots.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Upgrade levels and difficulties index fixed tables; a stray value reads the nearest entry.
int32_t Clamped(int32_t value, int32_t last)
{
    // With last = 2, a value of -1 gives 0, 5 gives 2, and 1 passes unchanged.
    return value < 0 ? 0 : (value > last ? last : value);
}

// Copies by value, so the source may be a local array of the caller. It must hold at least
// kTableLength floats.
ArrayRef<float> CopyTable(const float* values)
{
    ArrayRef<float> table = NewArray<float>(Shot::kTableLength);
    for (int32_t i = 0; i < Shot::kTableLength; i++)
        table->At(i) = values[i];
    return table;
}

// Circle test with a cheap box test in front. With a reach of 25 and offsets of 20 and 20 the box
// test passes, but 800 is not below 625, so there is no overlap. Circles that only touch do not
// count.
bool Overlaps(const GameEntity& e, float x, float y, float r)
{
    const float reach = r + e.radius;
    const float dx = e.x - x;
    const float dy = e.y - y;
    return std::fabs(dx) < reach && std::fabs(dy) < reach && dx * dx + dy * dy < reach * reach;
}
} // namespace

// Runs once per pooled shot. Each shot gets its own four tables and starts inactive; Setup fills
// the rest every time the slot is reused.
void Shot::Construct(Ref<GameCore> owner, const float* speeds, const float* lengths, const float* damages,
                     const float* bombDamages)
{
    shotSpeedTable = CopyTable(speeds);
    lengthTable = CopyTable(lengths);
    damageTable = CopyTable(damages);
    bombDamageTable = CopyTable(bombDamages);
    maxSpeed = -1.0f;
    active = false;
    game = owner;
}

// Rewrites a pooled slot for a new flight. A ship shot (kind 0 or 1) takes its look, speed and
// damage from the ship's upgrade levels at this moment, so later purchases do not change shots in
// the air. For other kinds the caller must have set hueMin, hueMax and saturation first, because
// the colour is drawn from them at the end.
void Shot::Setup(int32_t slotIndex, int32_t shotKind, int32_t ship, float atX, float atY, float shotAngle)
{
    GameCore& g = *game;
    x = atX;
    y = atY;
    slot = id = slotIndex;
    const Vector2 dir = GameCore::DirectionFromAngle(shotAngle);
    dirX = dir.x;
    dirY = dir.y;
    kind = shotKind;
    active = true;
    spin = 0.0f;
    life = 0.0f;
    // y grows downwards, so a positive dirY means the shot left from the top line. The enemy's
    // TakeHit is told the side through this flag.
    fromTop = dirY > 0.0f;
    bombShot = false;

    if (kind == 0 || kind == 1)
    {
        const PlayerShip& owner = *g.ships->ships->At(ship);
        Array<int32_t>& levels = *owner.upgradeLevels;
        if (kind == 0)
        {
            // Upgrade 6 sets both speed and drawn length, while upgrade 3 sets damage and pales
            // the colour: at level 3 the saturation is 0.8 - 0.21 = 0.59.
            const int32_t l6 = Clamped(levels.At(6), kTableLength - 1);
            const int32_t l3 = Clamped(levels.At(3), kTableLength - 1);
            sprite = 20;
            speed = shotSpeedTable->At(l6);
            angle = shotAngle;
            radius = 20.0f;
            drawWidth = 13.0f;
            drawLength = lengthTable->At(l6) + 6.0f;
            if (g.rainbowShots)
                hueMin = hueMax = std::fmod(g.shotHue, 1.0f);
            else
            {
                hueMin = 0.6f;
                hueMax = 0.65f;
            }
            saturation = 0.8f - 0.07f * (float)l3;
            damage = damageTable->At(l3);
        }
        else
        {
            const int32_t l7 = Clamped(levels.At(7), kTableLength - 1);
            sprite = 19;
            speed = 25.5f;
            angle = shotAngle;
            radius = 25.0f;
            drawWidth = 14.0f;
            drawLength = 90.0f;
            // The hue runs on as the volley's energy drains. With rainbowHue 0.4 and bombPower 0.5
            // the sum is 0.4 + 0.75 = 1.15, which fmod wraps to 0.15.
            if (g.rainbowOn)
                hueMin = hueMax = std::fmod(g.rainbowHue + (1.0f - owner.bombPower) * 1.5f, 1.0f);
            else
            {
                hueMin = 0.75f;
                hueMax = 0.95f;
            }
            saturation = 0.8f - 0.08f * (float)l7;
            damage = bombDamageTable->At(l7);
            bombShot = true;
        }
        hostile = 0;
        // Must come before vx and vy are worked out below, or the factor would not reach the
        // flight. A kind 1 shot goes from 25.5 to 28.05.
        if (g.hardMode)
            speed *= 1.1f;
        damage *= g.shotDamageScale->At(Clamped(g.difficulty, 2));
    }
    else
    {
        sprite = 18;
        // Only the drawing turns; the direction stays that of the given angle.
        angle = R(0.0f, kTwoPi);
        radius = 5.0f;
        drawWidth = drawLength = 18.0f;
        damage = 20.0f;
        hostile = 1;
    }
    // For a hostile shot this velocity is provisional, since speed still holds the slot's earlier
    // value; InitHostile sets speed, vx and vy again after this call.
    vx = dirX * speed;
    vy = dirY * speed;
    colour = HsvColour::HsvToColour(R(hueMin, hueMax), saturation, 1.0f);
}

// The order matters here: the hue range and saturation go in before Setup, which draws the colour
// from them, and speed and spin go in after it, since Setup clears spin and knows no enemy speed.
// hueSpread is a half width: hue 0.5 with spread 0.1 gives the range 0.4 to 0.6.
void Shot::InitHostile(int32_t slotIndex, bool variant, float atX, float atY, float shotAngle,
                       float shotSpeed, float hue, float hueSpread, float shotSaturation, float shotSpin)
{
    hueMin = hue - hueSpread;
    hueMax = hue + hueSpread;
    saturation = shotSaturation * 0.9f;
    Setup(slotIndex, variant ? 3 : 2, 0, atX, atY, shotAngle);
    // A separate draw from the same hue range at full saturation, so the glow can differ slightly
    // in hue from the body.
    glowColour = HsvColour::HsvToColour(R(hueMin, hueMax), 1.0f, 1.0f);
    // No hard-mode factor: an enemy shot flies at the enemy's speed for the difficulty.
    GameCore& g = *game;
    speed = shotSpeed * g.enemyShotSpeedScale->At(Clamped(g.difficulty, 2));
    spin = shotSpin;
    vx = speed * dirX;
    vy = speed * dirY;
}

// The common end of a shot in flight: emits its particles, frees the slot and lowers the pool's
// count. Quiet drops the whole effect of kind 0 and the first burst of kind 2; the other kinds
// ignore it.
void Shot::Explode(bool quiet)
{
    // One frame can ask for the end twice, as when a shot leaves the playfield and then hits
    // something. Without this guard count would fall twice for one shot.
    if (!active)
        return;
    GameCore& g = *game;
    ParticleBuffer& p = *g.particles;
    const bool slow = g.slowFrame;
    const int32_t level = g.effectsLevel;
    const float h0 = hueMin;
    const float h1 = hueMax;
    switch (kind)
    {
    case 0:
        if (!quiet)
        {
            EmitStill(p, 46, x, y, 7.2f, 10.8f, 0.48f, 0.96f, h0 - 0.1f, h1 + 0.1f, 0.9f, 0.8f, 1.2f);
            if (!slow)
                EmitStill(p, 48, x, y, 6.0f, 9.0f, 0.3f, 0.6f, h0 - 0.1f, h1 + 0.1f, 0.7f, 0.8f, 1.0f);
        }
        break;
    case 1:
        if (slow)
            EmitStill(p, 46, x, y, 6.4f, 6.4f, 0.49f, 0.49f, h0 - 0.08f, h1 + 0.08f, 0.7f, 0.9f, 1.6f);
        else
            EmitStill(p, 46, x, y, 8.0f, 8.0f, 0.7f, 0.7f, h0 - 0.08f, h1 + 0.08f, 0.7f, 0.9f, 1.4f);
        if (level >= 2)
            for (float a : {angle, angle + kPi})
                p.EmitBurst(21, 2, Vector2(x, y), Vector2(20.0f, 10.0f), a, Vector2(3.0f, 40.0f),
                            Vector2(-0.04f, -0.8f), 2.0f, 7.0f, 0.015f, h0 - 0.08f, h1 + 0.08f, 0.6f, 0.9f,
                            1.0f, 1.7f);
        break;
    case 2:
        if (!quiet && !slow)
            EmitStill(p, 6, x, y, 35.0f, 12.0f, 0.8f, 0.2f, h0 - 0.04f, h1 + 0.04f, 0.7f, 0.8f, 1.4f);
        EmitStill(p, 58, x, y, 20.0f, 20.0f, 1.0f, 1.0f, h0, h1, 0.5f, 0.8f, 2.0f);
        if (level >= 2)
            p.EmitRing(4, 8, x, y, 1.0f, 1.5f, 0.008f, 7.0f, 7.0f, -0.07f, -0.1f, h0, h1, 0.8f, 1.0f, 0.7f,
                       1.0f);
        break;
    default:
        EmitStill(p, 58, x, y, 20.0f, 20.0f, 1.0f, 1.0f, h0, h1, 0.5f, 0.8f, 2.0f);
        if (level >= 2)
            p.EmitRing(4, 5, x, y, 1.0f, 1.5f, 0.008f, 7.0f, 7.0f, -0.08f, -0.1f, h0, h1, 0.8f, 1.0f, 0.7f,
                       1.0f);
        break;
    }
    // The pool's cursor is left alone; TakeSlot checks it before use and searches again if needed.
    active = false;
    g.shots->count -= 1;
}

// Ends a shot once its centre is within half its radius of an edge, but only while it moves
// outwards, so one spawned close to an edge can still fly inwards. For radius 20 the limits are x
// 10 and 1270, y 55 and 665.
void Shot::CheckPlayfield()
{
    const float h = radius * 0.5f;
    if ((x < h && vx < 0.0f) || (x > 1280.0f - h && vx > 0.0f))
        Explode(false);
    else if (y < h + 45.0f)
    {
        if (vy < 0.0f)
            Explode(false);
    }
    else if (y > 675.0f - h && vy > 0.0f)
        Explode(false);
}

// The collision step, run after the move. A hostile shot is tested against the first ship only, a
// ship shot against the enemies.
void Shot::Update()
{
    GameCore& g = *game;
    if (hostile == 1)
    {
        Ref<PlayerShip> shipRef = g.ships->ships->At(0);
        PlayerShip& ship = *shipRef;
        // Hostile shots pass through a ship that is down, still warping in or switching sides.
        if (!ship.active || ship.appear < 1.0f || ship.switching)
            return;
        // Only 65 percent of the ship's radius counts, so grazing shots miss: a ship of radius 20
        // and a shot of radius 5 give a reach of 18, not 25.
        const float reach = ship.radius * 0.65f + radius;
        const float dx = ship.x - x;
        const float dy = ship.y - y;
        if (std::fabs(dx) < reach && std::fabs(dy) < reach && dx * dx + dy * dy < reach * reach)
        {
            // The shot ends even when the hit did no harm (grace frames).
            ship.TakeHit();
            Explode(false);
        }
        return;
    }

    Array<Ref<Enemy>>& slots = *g.enemies->enemies;
    const int32_t capacity = (int32_t)slots.GetLength();
    // The first overlapping enemy in slot order, which need not be the one the shot met first; the
    // row search below settles that.
    int32_t hit = -1;
    for (int32_t j = 0; j < capacity && hit < 0; j++)
    {
        const Enemy& e = *slots.At(j);
        if (e.active && Overlaps(e, x, y, radius))
            hit = j;
    }
    if (hit < 0)
        return;

    const float ratio = GameCore::frameRatio;
    x -= vx * 0.5f * ratio;
    y -= vy * 0.5f * ratio;
    // The enemy nearest the shooter takes the hit: from the top line the row above, from the bottom
    // line the row below (two below a large enemy, which fills two rows).
    const Enemy& first = *slots.At(hit);
    // Rows count downwards from 0 to 5. A falling shot that overlaps row 3 looks in row 2; a
    // rising one looks in row 4, or in row 5 if the enemy is large. A row outside the range skips
    // the search, and the first enemy found takes the hit.
    const int32_t targetRow = vy > 0.0f ? first.row - 1 : (first.big ? first.row + 2 : first.row + 1);
    int32_t target = -1;
    if (targetRow >= 0 && targetRow <= 5)
        for (int32_t i = 0; i < capacity && target < 0; i++)
        {
            const Enemy& e = *slots.At(i);
            if (e.active && e.row == targetRow && Overlaps(e, x, y, radius))
                target = i;
        }
    if (target < 0)
    {
        target = hit;
        x += vx * 0.5f;
        y += vy * 0.5f;
    }
    // Hold the enemy by reference: its hit can run its kill.
    Ref<Enemy> enemy = slots.At(target);
    const int32_t dealt = enemy->TakeHit(fromTop ? 1 : 0, bombShot, damage, x, y);
    // A hit that dealt nothing ends the shot quietly.
    Explode(dealt == 0);
}

// Builds every shot up front, so spawning only reuses slots. The tables are read from the data
// once and copied into each shot.
void ShotPool::Construct(Ref<GameCore> owner)
{
    game = owner;
    float speeds[Shot::kTableLength];
    float lengths[Shot::kTableLength];
    float damages[Shot::kTableLength];
    float bombDamages[Shot::kTableLength];
    GameData::ReadFloats("shotSpeedTable", speeds, Shot::kTableLength);
    GameData::ReadFloats("lengthTable", lengths, Shot::kTableLength);
    GameData::ReadFloats("damageTable", damages, Shot::kTableLength);
    GameData::ReadFloats("bombDamageTable", bombDamages, Shot::kTableLength);
    shotArray = NewArray<Ref<Shot>>(kCapacity);
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Shot> shot = NewInstance<Shot>();
        shot->Construct(owner, speeds, lengths, damages, bombDamages);
        shotArray->At(i) = shot;
    }
    hostileList = NewArray<int32_t>(kCapacity);
    shipShotList = NewArray<int32_t>(kCapacity);
    liveList = NewArray<int32_t>(kCapacity);
    count = 0;
    cursor = 0;
}

// Returns a free slot without claiming it; the caller must set it up, raise count and move the
// cursor on. Refusing at kCapacity - 1 keeps one slot free, so the search after a spawn has
// something to find.
int32_t ShotPool::TakeSlot()
{
    if (count >= kCapacity - 1)
        return -1;
    if (cursor < 0 || shotArray->At(cursor)->active)
        FindFreeSlot();
    if (cursor < 0 || shotArray->At(cursor)->active)
        return -1;
    return cursor;
}

int32_t ShotPool::SpawnShipShot(int32_t kind, int32_t ship, float x, float y, float angle)
{
    // Checked before a slot is touched, so a refused call changes nothing. A NaN position would
    // fail every comparison in CheckPlayfield, and the shot would never leave the field.
    if ((kind != 0 && kind != 1) || ship < 0 || ship >= game->ships->count || !std::isfinite(x) ||
        !std::isfinite(y) || !std::isfinite(angle))
        return -1;
    const int32_t index = TakeSlot();
    if (index < 0)
        return -1;
    shotArray->At(index)->Setup(index, kind, ship, x, y, angle);
    count += 1;
    // Has to follow Setup, which marks the slot active; otherwise the search could return the slot
    // just filled.
    FindFreeSlot();
    return index;
}

// Fires an enemy shot and returns its slot, or -1 if a value is not finite or the pool is full.
// The variant flag selects kind 3 instead of kind 2.
int32_t ShotPool::Spawn(bool variant, float x, float y, float angle, float speed, float hue, float hueSpread,
                        float saturation, float spin)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || !std::isfinite(speed) ||
        !std::isfinite(hue) || !std::isfinite(hueSpread) || !std::isfinite(saturation) ||
        !std::isfinite(spin))
        return -1;
    const int32_t index = TakeSlot();
    if (index < 0)
        return -1;
    shotArray->At(index)->InitHostile(index, variant, x, y, angle, speed, hue, hueSpread, saturation, spin);
    count += 1;
    FindFreeSlot();
    return index;
}

void ShotPool::FindFreeSlot()
{
    if (count >= kCapacity)
    {
        cursor = -1;
        return;
    }
    for (int32_t i = 0; i < kCapacity; i++)
        if (!shotArray->At(i)->active)
        {
            cursor = i;
            return;
        }
}

// Moves each live shot, then tests edges and collisions. Slots never shift, so shots may end
// during the loop; one spawned meanwhile into a later slot is still moved in this pass.
void ShotPool::UpdateAll()
{
    const float ratio = GameCore::frameRatio;
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Shot& s = *shotArray->At(i);
        if (!s.active)
            continue;
        s.x += s.vx * ratio;
        s.y += s.vy * ratio;
        s.CheckPlayfield();
        if (s.kind >= 2)
            s.angle = std::fmod(s.angle + s.spin, kTwoPi);
        // A shot that has just left the playfield still takes this frame's collision step.
        s.Update();
    }
}

// Sorts the live slots by side, in slot order. The length of liveList is not stored, but equals
// hostileCount + shipShotCount. Entries past the counts are left over from earlier calls, and the
// lists go stale once a shot spawns or ends.
void ShotPool::BuildLists()
{
    int32_t live = 0;
    hostileCount = 0;
    shipShotCount = 0;
    for (int32_t i = 0; i < kCapacity; i++)
    {
        const Shot& s = *shotArray->At(i);
        if (!s.active)
            continue;
        liveList->At(live++) = i;
        if (s.hostile == 1)
            hostileList->At(hostileCount++) = i;
        else
            shipShotList->At(shipShotCount++) = i;
    }
}

// Drops all shots without particles. Because Explode is bypassed, count is reset by hand.
void ShotPool::Clear()
{
    for (int32_t i = 0; i < kCapacity; i++)
        shotArray->At(i)->active = false;
    count = 0;
}

void ShotPool::ExplodeHostile()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Shot& s = *shotArray->At(i);
        if (s.active && s.hostile == 1)
            s.Explode(false);
    }
}

// Takes shots of both sides whose centre lies strictly between the two bounds; if left is not
// below right, nothing ends.
void ShotPool::ExplodeBetween(float left, float right)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Shot& s = *shotArray->At(i);
        if (s.active && left < s.x && s.x < right)
            s.Explode(false);
    }
}

// Ends hostile shots quietly when their centre is inside the circle; their own radius does not
// count. The sound plays at most once per call, at the first ship's position rather than the
// circle's centre.
void ShotPool::ClearHostileNear(bool sound, float x, float y, float radius)
{
    bool cleared = false;
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Shot& s = *shotArray->At(i);
        if (!s.active || s.hostile != 1)
            continue;
        const float dx = s.x - x;
        const float dy = s.y - y;
        if (dx * dx + dy * dy < radius * radius)
        {
            s.Explode(true);
            cleared = true;
        }
    }
    if (sound && cleared)
    {
        const PlayerShip& ship = *game->ships->ships->At(0);
        game->audio->PlayEffectAt(25, ship.x, ship.y);
    }
}

// Covers the full height, since only the horizontal distance is tested, and plays no sound.
void ShotPool::ClearHostileColumn(float x, float halfWidth)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Shot& s = *shotArray->At(i);
        if (s.active && s.hostile == 1 && std::fabs(s.x - x) < halfWidth)
            s.Explode(true);
    }
}

void RegisterShots(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    // Made and constructed in C++ by the pool, so no managed constructor is described.
    ClassBuilder<Shot, GameEntity>(image, "Game", "Shot")
        .Method<&Shot::Explode>("Explode")
        .Method<&Shot::Update>("Update");
    // Construct is exposed as the constructor, so creating the pool from managed code also builds
    // all its shots.
    ClassBuilder<ShotPool>(image, "Game", "ShotPool")
        .Method<&ShotPool::Construct>(".ctor")
        .Method<&ShotPool::SpawnShipShot>("SpawnShipShot")
        .Method<&ShotPool::Spawn>("Spawn")
        .Method<&ShotPool::UpdateAll>("UpdateAll")
        .Method<&ShotPool::BuildLists>("BuildLists")
        .Method<&ShotPool::Clear>("Clear");
}
} // namespace Game
