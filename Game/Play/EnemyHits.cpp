// Hits on an enemy, its kill or removal, and the explosions, score and drops that follow.
#include <algorithm>
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Flow/AchievementTracker.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Enemies.h"
#include "Game/Play/Particles.h"
#include "Game/Play/Pickups.h"
#include "Game/Play/PlayRandom.h"
#include "Game/Play/Shots.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// A particle that stays where it is made.
void EmitStill(ParticleBuffer& p, int32_t sprite, float x, float y, float angle, float hw, float hh, float gx,
               float gy, float hueMin, float hueMax, float saturation, float life, float fade)
{
    p.Emit(sprite, x, y, 0.0f, 0.0f, 0.0f, 0.0f, angle, 0.0f, hw, hh, gx, gy, hueMin, hueMax, saturation,
           life, fade);
}
} // namespace

// Bombs always do damage, at most scaled down, while a shot can be stopped outright by a shield or
// by armour on the side it hits. hitX and hitY serve only to place the effects of a stopped shot.
int32_t Enemy::TakeHit(int32_t side, bool bomb, float damage, float hitX, float hitY)
{
    // A NaN would turn hitPoints into NaN, which never tests as zero or less, and the enemy could
    // no longer be killed by hits.
    if (!active || !std::isfinite(damage))
        return 0;
    // True when the hit comes from the side the enemy faces: a nonzero side against a flipped
    // enemy, or side 0 against one that is not flipped.
    const bool faced = (side != 0) == flipped;
    float factor = 1.0f;
    if (bomb)
    {
        game->streakAlive = false;
        // A shield, or a deflecting front that faces the bomb, scales the damage by damageFactor.
        // Front armour without deflection does not weaken a bomb.
        if (shielded || (deflects && faced))
            factor = damageFactor;
    }
    else if (shielded || (frontArmour && faced))
    {
        ParticleBuffer& particles = *game->particles;
        if (deflects && faced)
        {
            // Deflected and plainly blocked hits share one counter, so the first of every three
            // stopped hits gets a response. Counting from zero, hits 1, 4 and 7 do.
            if (hitCycle == 0)
            {
                // Angle 0 is used for a flipped enemy and pi for the other facing, with up to 0.2
                // of scatter either way.
                const float back = R(-0.2f, 0.2f) + (flipped ? 0.0f : kPi);
                game->shots->Spawn(1, hitX, hitY, back, 3.0f, hue, hueSwing, saturation, 0.025f);
                EmitStill(particles, 46, hitX, hitY, 0.0f, 8.0f, 8.0f, 0.5f, 0.5f, 0.1f, 0.2f, 0.8f, 0.9f,
                          1.2f);
                PlayGated(kGateDeflect, 2);
            }
        }
        else if (hitCycle == 0)
        {
            EmitStill(particles, 46, hitX, hitY, 0.0f, 8.0f, 8.0f, 0.5f, 0.5f, 0.3f, 0.45f, 0.75f, 0.9f,
                      1.2f);
            PlayGated(kGateBlocked, 13);
        }
        hitCycle = (hitCycle + 1) % 3;
        return 0;
    }

    hitPoints -= factor * damage;
    // The flash grows with the raw damage, before damageFactor: a damage of 4 adds 0.4, and the
    // sum stops at 1.
    flash = std::min(1.0f, damage * 0.1f + flash);
    PlayGated(kGateHit, 12);
    if (hitPoints <= 0.0f)
    {
        // This has to be set before Kill, whose closing fan of shots reads toggle to pick the side
        // it flies to.
        if (kind == 4 || kind == 10)
            toggle = side != 0;
        if (bomb)
            game->achievements->IncrementProgress(5);
        Kill(false);
        return 1;
    }
    // Behave answers this with a volley and clears it; a killing hit has returned by now.
    if (kind == 15)
        hurt = true;
    return 1;
}

// With removed set the enemy leaves with only a sound and particles. Otherwise the kill also
// brings progress, score, drops and, for some kinds, a last attack. The slot's fields stay
// readable throughout, as only the active flag is cleared here.
void Enemy::Kill(bool removed)
{
    if (!active)
        return;
    // Clearing the flag first makes a repeated call return early, so count drops once per enemy.
    active = false;
    game->enemies->count -= 1;
    // Only a cell inside the grid is freed; a big enemy's other three cells read as free once it is gone.
    if (int32_t* cell = CellAt(row, column))
        *cell = -1;

    ParticleBuffer& p = *game->particles;
    const float w = halfWidth;
    const float h = halfHeight;
    const float hueMin = hue - 0.1f;
    const float hueMax = hue + 0.1f;
    const int32_t level = game->effectsLevel;
    const bool rainbow = game->rainbowMode;

    auto commonFlashes = [&]()
    {
        EmitStill(p, 6, x, y, 0.0f, 1.6f * w, 0.4f * h, 1.6f, 0.4f, hueMin, hueMax, 0.7f, 1.2f, 1.3f);
        const float k = big ? 1.13f : 1.26f;
        EmitStill(p, sprite, x, y, angle, k * w, k * h, 0.1f, 0.1f, hueMin, hueMax, 1.0f,
                  0.3f * presence + 0.3f, 1.5f);
    };
    auto bigRing = [&](int32_t i)
    {
        static constexpr float kSize[4] = {0.6f, 0.7f, 0.8f, 0.9f};
        static constexpr float kGrow[4] = {0.4f, 0.8f, 1.2f, 1.6f};
        static constexpr float kSaturation[4] = {0.85f, 0.85f, 0.8f, 0.75f};
        static constexpr float kLife[4] = {1.1f, 1.2f, 1.3f, 1.4f};
        static constexpr float kFade[4] = {1.15f, 1.2f, 1.25f, 1.3f};
        EmitStill(p, 50, x, y, 0.0f, kSize[i] * w, kSize[i] * h, kGrow[i], kGrow[i], hueMin, hueMax,
                  kSaturation[i], kLife[i], kFade[i]);
    };
    auto streak = [&](int32_t i)
    {
        if (i == 0)
            EmitStill(p, 49, x, y, 0.0f, 0.9f * 1.6f * w, 0.9f * 0.4f * h, 1.6f, 0.4f, hueMin, hueMax, 0.8f,
                      1.1f, 1.2f);
        else
            EmitStill(p, 49, x, y, 0.0f, 1.2f * 1.6f * w, 1.2f * 0.4f * h, 1.5f * 1.6f, 1.5f * 0.4f, hueMin,
                      hueMax, 0.85f, 1.0f, 1.0f);
    };
    auto spray = [&](int32_t sprite, int32_t n, float speedMin, float speedMax, float drag, Vector2 size,
                     Vector2 grow, float saturation, float life)
    {
        // Rainbow mode takes its colour from the game's stepping hue phase; otherwise the spray
        // stays within 0.1 of the enemy's hue.
        if (rainbow)
            p.EmitRainbowSpray(sprite, n, Vector2(x, y), speedMin, speedMax, drag, size, grow,
                               game->StepHuePhase(), saturation, life, 0.2f, 0.25f);
        else
            p.EmitSpray(sprite, n, Vector2(x, y), speedMin, speedMax, drag, size, grow, hueMin, hueMax,
                        saturation, life, 0.2f, 0.25f);
    };
    auto sideJets = [&](int32_t n, Vector2 spread, Vector2 size, Vector2 grow, float speedMax)
    {
        const float angles[2] = {kHalfPi, 3.0f * kHalfPi};
        for (float a : angles)
            p.EmitBurst(21, n, Vector2(x, y), spread, a, size, grow, 3.0f, speedMax, 0.015f, hueMin, hueMax,
                        0.8f, 0.9f, 0.2f, 0.25f);
        EmitStill(p, 48, x, y, 0.0f, 1.2f * w, 1.2f * h, 0.5f, 0.5f, hueMin, hueMax, 0.8f, 0.45f, 0.35f);
    };

    if (removed)
    {
        PlayGated(kGateRemoved, 9);
        commonFlashes();
        if (big)
        {
            for (int32_t i = 0; i < 4; i++)
                bigRing(i);
            game->cameraDirector->StartEffect(1, false, 1.0f);
        }
        else
        {
            streak(0);
            streak(1);
        }
        // Leaving here keeps a removal from earning score, pickups or achievement progress and
        // from firing the shots of kinds 4 and 10.
        return;
    }

    AchievementTracker& tracker = *game->achievements;
    tracker.IncrementProgress(4);
    tracker.ReportEvent(3, kind);
    if (game->slowTime > 0.0f)
    {
        // The running total is reported, not a step of one, so progress 6 follows the kills
        // counted in slowKills.
        game->slowKills += 1;
        tracker.RaiseProgress(6, game->slowKills);
    }

    // Size picks the sound unless the kind has its own: kind 10 is marked big in the kind table
    // but plays 4, not 6.
    int32_t effect = big ? 6 : 3;
    switch (kind)
    {
    case 4:
        effect = 5;
        break;
    case 7:
        effect = 7;
        break;
    case 8:
        effect = 8;
        break;
    case 10:
        effect = 4;
        break;
    case 17:
    case 18:
        effect = 10;
        break;
    default:
        break;
    }
    // Unlike the removal sound this one passes no frame gate, so two kills in one frame both ask
    // for theirs.
    game->audio->PlayEffectAt(effect, x, y);

    const bool doubled = game->unlockStore->owned->At(4);
    // The doubling comes before the game's multiplier: a score of 200 goes in as 400.
    game->AddScoreMultiplied(doubled ? score * 2 : score);

    if (drops == 1)
    {
        game->pickups->Spawn(0, -1, -1, x, y);
    }
    else if (drops >= 2)
    {
        const float t = R(0.0f, kTwoPi);
        for (int32_t i = 0; i < drops; i++)
        {
            // The pickups are spread evenly on a circle of radius 10 from a random start, so they
            // do not lie on one another. Four drops sit a quarter turn apart.
            const Vector2 d = GameCore::DirectionFromAngle(t + static_cast<float>(i) * kTwoPi / drops);
            game->pickups->Spawn(0, -1, -1, x + 10.0f * d.x, y + 10.0f * d.y);
        }
    }

    commonFlashes();
    if (big)
    {
        spray(21, EnemyPool::burstCount3, 7.5f, 8.5f, 0.009f, Vector2(3.5f, 50.0f), Vector2(-0.04f, -0.8f),
              0.8f, 1.0f);
        spray(23, EnemyPool::burstCount2, 3.0f, 4.5f, 0.0065f, Vector2(3.5f, 50.0f),
              Vector2(0.6f * -0.04f, 0.6f * -0.8f), 0.9f, 1.0f);
        // The effects level adds to the explosion in steps: the ring needs 1, the side jets 2.
        if (level > 0)
        {
            if (rainbow)
                p.EmitRainbowRing(4, EnemyPool::ringCount2, x, y, 0.1f, 2.5f, 0.002f, 7.0f, 7.0f, -0.035f,
                                  -0.05f, game->StepHuePhase(), 0.8f, 1.0f, 0.2f, 0.25f);
            else
                p.EmitRing(4, EnemyPool::ringCount2, x, y, 0.1f, 2.5f, 0.002f, 7.0f, 7.0f, -0.035f, -0.05f,
                           hueMin, hueMax, 0.8f, 1.0f, 0.2f, 0.25f);
        }
        for (int32_t i = 0; i < 3; i++)
            bigRing(i);
        if (!game->slowFrame)
            bigRing(3);
        if (level > 1)
            sideJets(EnemyPool::burstCount1, Vector2(20.0f, 20.0f), Vector2(3.5f, 50.0f),
                     Vector2(0.8f * -0.04f, 0.8f * -0.8f), 15.0f);
        game->cameraDirector->StartEffect(1, false, 1.0f);
    }
    else
    {
        spray(23, EnemyPool::burstCount1, 2.5f, 5.0f, 0.006f, Vector2(3.0f, 50.0f),
              Vector2(0.6f * -0.04f, 0.6f * -1.0f), 0.9f, 0.8f);
        streak(0);
        // On a slow frame a small enemy's explosion loses its second spray, its ring and its wide
        // streak; a big one loses only its last ring.
        if (!game->slowFrame)
        {
            spray(23, EnemyPool::burstCount2, 6.0f, 6.5f, 0.007f, Vector2(3.0f, 50.0f),
                  Vector2(-0.04f, -1.0f), 0.8f, 0.8f);
            if (level > 0)
            {
                if (rainbow)
                    p.EmitRainbowRing(4, EnemyPool::ringCount1, x, y, 0.5f, 2.0f, 0.005f, 7.0f, 7.0f, -0.04f,
                                      -0.06f, game->StepHuePhase(), 0.9f, 0.8f, 0.25f, 0.35f);
                else
                    p.EmitRing(4, EnemyPool::ringCount1, x, y, 0.5f, 2.0f, 0.005f, 7.0f, 7.0f, -0.04f, -0.06f,
                               hueMin, hueMax, 0.7f, 1.0f, 0.2f, 0.3f);
            }
            streak(1);
        }
        if (level >= 2)
            sideJets(EnemyPool::burstCount1 / 2, Vector2(20.0f, 10.0f), Vector2(3.0f, 50.0f),
                     Vector2(-0.04f, -1.0f), 10.0f);
    }

    if (kind == 4 || kind == 10)
    {
        // The clamp bounds the fan: the loop below includes its end, so d of 0, 1 or 2 gives 4, 5
        // or 6 directions.
        const int32_t d = std::clamp(game->difficulty, 0, 2);
        // Directions are pi / 8 apart, and c makes up for the narrower fan of a lower difficulty.
        // With d 0 the fan spans 3 pi / 8 and c is 3 pi / 16; with d 2 they are 5 pi / 8 and pi /
        // 16. Together with the random start, which averages pi / 8, either fan centres on 0 when
        // toggle is set and on pi when it is not.
        const float c = static_cast<float>(3 - d) * 0.7853982f * 0.25f;
        const float b = R(0.0f, 0.7853982f) + (toggle ? c - kHalfPi : kHalfPi + c);
        for (int32_t j = 0; j <= d + 3; j++)
        {
            const float a = b + static_cast<float>(j) * 0.3926991f;
            if (kind == 4)
            {
                Shoot(1, x, y, a, 3.5f, -0.05f);
            }
            else
            {
                // Kind 10 sends a slow and a fast shot along each direction, scattered separately,
                // so it fires 8 to 12 in all.
                Shoot(1, x, y, a + R(-0.2f, 0.2f), 3.0f, -0.05f);
                Shoot(1, x, y, a + R(-0.2f, 0.2f), 5.0f, -0.1f);
            }
        }
    }

    if ((kind == 17 || kind == 18) && GameCore::InsideShipRange(x))
    {
        // The drift is held whether or not a pickup follows; the checkpoint pickup is dropped only
        // when no power-up is already out.
        game->formation->driftHeld = true;
        if (!game->pickups->HasPowerUp())
            game->DropCheckpointPickup(x, y);
    }
}
} // namespace Game
