/*
 * Runs enemies from spawn to death out of a fixed pool whose objects are made once and reused.
 * Spawn initialises the enemy at the cursor, UpdateAll renews the shield marks and then updates
 * the active ones, and the kill and clear methods empty the pool. Enemies in formation take their
 * position from the game's formation mover each frame, while free fliers move by their own
 * velocity. Init reads the ship's upgrade points, the wave and the zone factor, so these must be
 * set before a spawn. Sounds go through gates shared by all enemies.
 */
#include "Game/Play/Enemies.h"

#include <algorithm>
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/GameData.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Play/EnemyKinds.h"
#include "Game/Play/Ship.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Shift on both axes from a big enemy's own cell towards the middle of the two-by-two block it
// claims.
constexpr float kBigOffset = 29.0f;

float Draw(EnemyKindDraw draw, float low, float high, float kept)
{
    switch (draw)
    {
    case kDrawFixed:
        return low;
    case kDrawRange:
        return VexelEngine::Random::Range(low, high);
    // The field stays as it was: for fireTimer that is the value the slot held before this spawn.
    default:
        return kept;
    }
}

// These are the last waves of the zones as ZoneIndex divides them, up to wave 160; Init gives
// their enemies 1.2 times the hit points.
bool IsHitPointWave(int32_t wave)
{
    return wave == 30 || wave == 60 || wave == 90 || wave == 100 || wave == 130 || wave == 160;
}
} // namespace

// ---------------------------------------------------------------- Enemy

void Enemy::Construct(Ref<GameCore> owner)
{
    game = owner;
    hueSwing = 0.05f;
    // Starts as column i at place i; the pool then overwrites the entries for which the data has a
    // valid column.
    columnList = NewArray<int32_t>(kColumns);
    for (int32_t i = 0; i < kColumns; i++)
        columnList->At(i) = i;
    toggle = true;
    damageFactor = 0.5f;
    maxSpeed = -1.0f;
    active = false;
}

// Gives null outside the grid or while there is no mover, so callers must test the result before
// writing.
int32_t* Enemy::CellAt(int32_t r, int32_t c)
{
    if (r < 0 || r >= kRows || c < 0 || c >= kColumns)
        return nullptr;
    Ref<FormationMover> mover = game->formationMover;
    if (mover.Get() == nullptr || mover->cells.Get() == nullptr)
        return nullptr;
    return &mover->cells->At(r * kColumns + c);
}

// The first caller plays the effect and closes the gate; later callers stay silent until the gate
// is set back to 0. This keeps a whole row spawning together from playing the same sound many
// times over.
void Enemy::PlayGated(int32_t gate, int32_t effect)
{
    int32_t& g = game->frameEvents->At(gate);
    if (g != 0)
        return;
    g = 1;
    game->audio->PlayEffectAt(effect, x, y);
}

// Objects are reused, so the state of the previous life is reset here before the kind's values are
// applied.
void Enemy::Init(int32_t slotIndex, int32_t kindIndex, int32_t rowIndex, int32_t columnIndex, float atX,
                 float atY)
{
    slot = slotIndex;
    id = slotIndex;
    x = atX;
    y = atY;
    kind = kindIndex;
    row = rowIndex;
    column = columnIndex;

    dirX = 0.0f;
    dirY = 0.0f;
    vx = 0.0f;
    vy = 0.0f;
    speed = 0.0f;
    angle = kPi;
    maxSpeed = 9.0f;
    radius = 27.0f;
    // Starts invisible; Update fades it in and holds back Behave until that is nearly done.
    presence = 0.0f;
    fadingIn = true;
    flash = 0.0f;
    switchDelay = 0.0f;
    turnClock = 0.0f;
    flipped = false;
    switchPending = false;
    shielded = false;
    big = false;
    deflects = false;
    frontArmour = false;
    inFormation = true;
    showSpawn = true;
    spareFlag0 = false;
    spareFlag1 = false;
    spareCount = 0;
    active = true;
    shieldGlow = 0.0f;
    hueClock = 0.0f;

    const float c = static_cast<float>(column);
    // Spreads the pulse over the columns, a twelfth of a turn each, so neighbours are out of step:
    // column 3 starts a quarter turn in.
    pulseSeed = (c / 12.0f) * kTwoPi;
    hueSeed = (c / 12.0f - 0.45f) * kTwoPi;

    // Defaults first, then the kind's row; random values are drawn in the table's column order.
    const EnemyKind& defaults = EnemyKindDefaults();
    halfWidth = halfHeight = defaults.half;
    radius = defaults.radius;
    maxSpeed = 9.0f;
    hue = defaults.hue;
    saturation = defaults.saturation;
    brightness = defaults.brightness;
    score = defaults.score;
    glowScale = defaults.glowScale;
    drops = defaults.drops;
    attackValue = 0.0f;
    if (kind >= 0 && kind < kKinds)
    {
        const EnemyKind& k = EnemyKindOf(kind);
        sprite = k.sprite;
        halfWidth = halfHeight = k.half;
        radius = k.radius;
        hue = k.hue;
        saturation = k.saturation;
        brightness = k.brightness;
        hueSwing = k.hueSwing;
        hitPoints = k.hitPoints;
        // Some kinds grow with the first ship's upgrades: 2 per point on a base of 10 gives 20 at
        // 5 points.
        if (k.hitPointsPerPoint != 0.0f)
        {
            const float points = static_cast<float>(game->ships->ships->At(0)->upgradePoints);
            hitPoints = k.hitPointsPerPoint * points + k.hitPoints;
        }
        score = k.score;
        glowScale = k.glowScale;
        drops = k.drops;
        fireTimer = Draw(k.fireDraw, k.fireMin, k.fireMax, fireTimer);
        attackValue = Draw(k.attackDraw, k.attackMin, k.attackMax, attackValue);
        deflects = (k.flags & kKindDeflects) != 0;
        frontArmour = (k.flags & kKindFrontArmour) != 0;
        big = (k.flags & kKindBig) != 0;
        if (k.flags & kKindToggleClear)
            toggle = false;
        if (kind == 15)
            hurt = false;
        if (k.flags & kKindFreeFlight)
        {
            const float s = game->hardMode ? k.hardSpeed : k.speed;
            const float centreX = GameCore::screenCentre.x;
            // Flies towards the far side: right from the left half of the screen, left from the
            // right half. Kind 17 uses the opposite flip from the other free fliers.
            vx = x < centreX ? s : -s;
            flipped = kind == 17 ? x >= centreX : x < centreX;
            inFormation = false;
        }
    }

    // Sets hueOffset now, so the first frame does not show the one from the slot's previous use.
    StepHueWobble();

    // Kinds 17 and 18 hold no place in the formation, so they claim no cell.
    if (kind != 17 && kind != 18)
    {
        // Only cells inside the grid are claimed: a big enemy at the last row or column keeps the rest.
        if (int32_t* cell = CellAt(row, column))
            *cell = slot;
        if (big)
        {
            const int32_t claims[3][2] = {{row + 1, column}, {row + 1, column + 1}, {row, column + 1}};
            for (const auto& rc : claims)
                if (int32_t* cell = CellAt(rc[0], rc[1]))
                    *cell = slot;
        }
    }

    // Both factors apply after the upgrade share, so they scale it too: 20 hit points on wave 30
    // become 24, and a zone factor of 1.5 makes that 36.
    if (IsHitPointWave(game->wave))
        hitPoints *= 1.2f;
    hitPoints *= game->ZoneFactor();

    if (big)
    {
        // Update adds the same shift to the slot position, so a big enemy does not jump on its
        // first frame.
        x += kBigOffset;
        y += kBigOffset;
        PlayGated(kGateBigSpawn, 14);
    }
    else if (kind == 17 || kind == 18)
    {
        // Not gated: each of these fliers plays its own spawn sound.
        game->audio->PlayEffectAt(15, x, y);
    }
    else
    {
        PlayGated(kGateSpawn, 14);
    }
}

void Enemy::StepHueWobble()
{
    // The clock turns at 2 radians a second, so one full swing of the hue takes about 3.1 seconds.
    hueClock = std::fmod(hueClock + 2.0f * GameCore::deltaTime, kTwoPi);
    hueOffset = std::sin(hueClock + hueSeed) * hueSwing;
}

void Enemy::MoveFree()
{
    if (kind != 17 && kind != 18)
        return;
    const float timeScale = game->formationMover->timeScale;
    // The time scale can slow a flier down but not speed it up, since it is capped at 1.
    x += vx * std::min(1.0f, timeScale) * GameCore::frameRatio;
    if (x < 0.0f || x > 1280.0f)
        Kill(true);
}

// Goes through fade, position, behaviour and looks in that order, and stops early if a step has
// made the enemy inactive.
void Enemy::Update()
{
    const float ratio = GameCore::frameRatio;
    // A side switch fades twice as fast: about 9 frames instead of 17 at a frame ratio of 1.
    const float rate = switchPending ? 0.12f : 0.06f;
    if (fadingIn)
    {
        if (presence < 1.0f)
            presence = std::min(1.0f, presence + rate * ratio);
    }
    else if (presence > 0.0f)
    {
        if (switchDelay > 0.0f)
        {
            // The fade-out waits for the delay. The update that brings it to zero plays the sound,
            // and presence starts to fall on the next one.
            switchDelay = std::max(0.0f, switchDelay - GameCore::deltaTime);
            if (switchDelay == 0.0f)
                PlayGated(kGateFadeOut, 11);
        }
        else
        {
            presence = std::max(0.0f, presence - rate * ratio);
            if (presence == 0.0f)
            {
                // Presence has just reached zero, so the flip happens while the enemy cannot be
                // seen, and it then fades back in.
                fadingIn = true;
                if (switchPending)
                {
                    flipped = !flipped;
                    switchPending = false;
                    // Leaves at least 30 on the timer after a switch; a longer wait is kept.
                    if (kind == 13)
                        fireTimer = std::max(30.0f, fireTimer);
                }
            }
        }
    }

    if (inFormation)
    {
        // The position is worked out afresh each frame, so a value written to x or y elsewhere
        // does not last while in formation.
        const Vector2 p = game->formationMover->SlotPosition(row, column);
        x = p.x + (big ? kBigOffset : 0.0f);
        y = p.y + (big ? kBigOffset : 0.0f);
    }
    else
    {
        MoveFree();
        if (!active)
            return;
    }

    // No behaviour runs during a fade in either direction.
    if (presence > 0.99f)
    {
        Behave();
        if (!active)
            return;
    }

    pulse = std::sin(game->pulsePhase + pulseSeed) * 0.5f + 0.5f;
    flash = std::max(0.0f, flash - 1.5f * GameCore::deltaTime);
    StepHueWobble();
    // Kind 11 turns steadily and keeps its own angle; the others take theirs from flipped each
    // frame, so changing angle alone has no lasting effect on them.
    if (kind == 11)
        angle = std::fmod(angle + game->formationMover->timeScale * 0.002f * ratio, kTwoPi);
    else
        angle = flipped ? 0.0f : kPi;
    // UpdateAll renews the mark before this runs. The glow takes about 13 updates to fill and 17
    // to fade, so it does not flicker if a mark is lost for a frame.
    if (shielded && kind != 7)
        shieldGlow = std::min(1.0f, shieldGlow + 0.08f);
    else
        shieldGlow = std::max(0.0f, shieldGlow - 0.06f);
}

// ---------------------------------------------------------------- EnemyPool

void EnemyPool::Construct(Ref<GameCore> owner)
{
    game = owner;
    // The gates belong to the game and are shared, so an array that already exists is kept.
    if (owner->frameEvents.Get() == nullptr)
        owner->frameEvents = NewArray<int32_t>(kEnemySoundGates);
    // Reads the level through game, so that must be set first.
    ApplyEffectsLevel();
    liveList = NewArray<int32_t>(kCapacity);
    enemies = NewArray<Ref<Enemy>>(kCapacity);
    // The columns a dodger falls back on, from the data; a bad entry keeps its own column.
    ArrayRef<int32_t> columns = GameData::IntTable("enemyColumnList", Enemy::kColumns);
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Enemy> enemy = NewInstance<Enemy>();
        enemy->Construct(owner);
        for (int32_t c = 0; c < Enemy::kColumns; c++)
        {
            const int32_t column = columns->At(c);
            if (column >= 0 && column < Enemy::kColumns)
                enemy->columnList->At(c) = column;
        }
        enemies->At(i) = enemy;
    }
    count = 0;
    cursor = 0;
}

// Has to be called again when the level changes, as the counts are stored. Level 1 raises the
// burst counts by 5; level 2 doubles the ring counts.
void EnemyPool::ApplyEffectsLevel()
{
    const int32_t level = game->effectsLevel;
    burstCount1 = level < 1 ? 15 : 20;
    burstCount2 = level < 1 ? 25 : 30;
    burstCount3 = level < 1 ? 35 : 40;
    ringCount1 = level < 2 ? 10 : 20;
    ringCount2 = level < 2 ? 15 : 30;
    ringCount3 = level < 2 ? 20 : 40;
}

// Returns the slot used, or -1 when the pool is full. It refuses at one below capacity, which
// leaves a free slot for the cursor to move to.
int32_t EnemyPool::Spawn(int32_t kind, int32_t row, int32_t column, float x, float y)
{
    if (count >= kCapacity - 1 || cursor < 0 || cursor >= kCapacity)
        return -1;
    const int32_t index = cursor;
    enemies->At(index)->Init(index, kind, row, column, x, y);
    count += 1;
    // Must follow Init, which marks the slot active; before that the search could return the same
    // slot again.
    FindFreeSlot();
    return index;
}

int32_t EnemyPool::SpawnFlipped(int32_t kind, int32_t row, int32_t column, float x, float y)
{
    const int32_t index = Spawn(kind, row, column, x, y);
    if (index < 0)
        return -1;
    Enemy& enemy = *enemies->At(index);
    // Set after Spawn because Init clears it. Kind 11 does not take its angle from the flip in
    // Update, so it gets a quarter turn here.
    enemy.flipped = true;
    if (kind == 11)
        enemy.angle += 1.5707964f;
    return index;
}

// Takes the lowest free slot. A cursor of -1 makes Spawn refuse.
void EnemyPool::FindFreeSlot()
{
    if (count >= kCapacity)
    {
        cursor = -1;
        return;
    }
    for (int32_t i = 0; i < kCapacity; i++)
    {
        if (!enemies->At(i)->active)
        {
            cursor = i;
            return;
        }
    }
}

// Three separate passes: all marks are cleared, then set, then used, so the result does not depend
// on which slot a shielding enemy sits in.
void EnemyPool::UpdateAll()
{
    for (int32_t i = 0; i < kCapacity; i++)
        enemies->At(i)->shielded = false;
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Enemy& e = *enemies->At(i);
        // Kind 8 reaches further than kind 7: 2 * 58 + 15 = 131 across and 127 vertically, against
        // 102 and 99.
        if (e.active && (e.kind == 7 || e.kind == 8))
            MarkShielded(e.row, e.column, e.x, e.y, e.kind == 8 ? 2.0f : 1.5f);
    }
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Enemy> e = enemies->At(i);
        if (e->active)
            e->Update();
    }
}

void EnemyPool::MarkShielded(int32_t row, int32_t column, float atX, float atY, float reach)
{
    const float rx = reach * 58.0f + 15.0f;
    const float ry = reach * 56.0f + 15.0f;
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Enemy& e = *enemies->At(i);
        if (!e.active)
            continue;
        // Only enemies three or more cells away on both axes are dropped here; the distance test
        // below decides the rest.
        if (std::abs(e.column - column) >= 3 && std::abs(e.row - row) >= 3)
            continue;
        if (std::fabs(e.x - atX) >= rx || std::fabs(e.y - atY) >= ry)
            continue;
        // Shielding kinds and free fliers are never shielded, not even by another shielding enemy.
        if (e.kind == 7 || e.kind == 8 || e.kind == 17 || e.kind == 18)
            continue;
        e.shielded = true;
    }
}

// Switches enemies off without calling Kill. With every slot free, 0 is a valid cursor again.
void EnemyPool::Clear()
{
    for (int32_t i = 0; i < kCapacity; i++)
        enemies->At(i)->active = false;
    count = 0;
    cursor = 0;
}

void EnemyPool::KillInBand(float left, float right)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Enemy> e = enemies->At(i);
        // Both edges are exclusive: an enemy exactly at left or right is spared.
        if (e->active && e->x > left && e->x < right)
            e->Kill(true);
    }
}

// Does not reset count or cursor itself; KillAll does that after the same kills.
void EnemyPool::KillAllKeepCount()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Enemy> e = enemies->At(i);
        if (e->active)
            e->Kill(true);
    }
}

void EnemyPool::KillAll()
{
    KillAllKeepCount();
    count = 0;
    cursor = 0;
}

void EnemyPool::StunColumn(float atX, float reach)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Enemy& e = *enemies->At(i);
        // A floor, not an addition: a timer of 12 becomes 30, one of 45 stays.
        if (e.active && (e.kind == 2 || e.kind == 13) && std::fabs(e.x - atX) < reach)
            e.fireTimer = std::max(30.0f, e.fireTimer);
    }
}

void EnemyPool::NotifySideSwitch(Ref<PlayerShip> ship)
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Enemy> e = enemies->At(i);
        if (e->active)
            e->OnShipSwitch(ship);
    }
}

void EnemyPool::NotifyFormationTurn()
{
    for (int32_t i = 0; i < kCapacity; i++)
    {
        Ref<Enemy> e = enemies->At(i);
        if (e->active)
            e->OnFormationTurn();
    }
}

// Packs the active slots in rising order at the front of liveList; entries behind them keep their
// older values.
void EnemyPool::BuildLiveList()
{
    int32_t n = 0;
    for (int32_t i = 0; i < kCapacity; i++)
        if (enemies->At(i)->active)
            liveList->At(n++) = i;
}

void RegisterEnemies(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<Enemy, GameEntity>(image, "Game", "Enemy")
        .Method<&Enemy::Construct>(".ctor")
        .Method<&Enemy::Init>("Init")
        .Method<&Enemy::Update>("Update")
        .Method<&Enemy::TakeHit>("TakeHit")
        .Method<&Enemy::Kill>("Kill");
    ClassBuilder<EnemyPool>(image, "Game", "EnemyPool")
        .Method<&EnemyPool::Construct>(".ctor")
        .Method<&EnemyPool::ApplyEffectsLevel>("ApplyEffectsLevel")
        .Method<&EnemyPool::Spawn>("Spawn")
        .Method<&EnemyPool::SpawnFlipped>("SpawnFlipped")
        .Method<&EnemyPool::UpdateAll>("UpdateAll")
        .Method<&EnemyPool::Clear>("Clear")
        .Method<&EnemyPool::KillInBand>("KillInBand")
        .Method<&EnemyPool::KillAll>("KillAll")
        .Method<&EnemyPool::KillAllKeepCount>("KillAllKeepCount")
        .Method<&EnemyPool::StunColumn>("StunColumn")
        .Method<&EnemyPool::NotifySideSwitch>("NotifySideSwitch")
        .Method<&EnemyPool::NotifyFormationTurn>("NotifyFormationTurn")
        .Method<&EnemyPool::BuildLiveList>("BuildLiveList");
}
} // namespace Game
