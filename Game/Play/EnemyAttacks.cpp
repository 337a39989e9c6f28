// The attack of every enemy kind, the beam's contact with the ship and the reactions to the
// formation's turn and the ship's side switch.
#include <algorithm>
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Enemies.h"
#include "Game/Play/Particles.h"
#include "Game/Play/PlayRandom.h"
#include "Game/Play/Ship.h"
#include "Game/Play/Shots.h"
#include "Game/Waves/Waves.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
// Shots take the enemy's own hue, hue swing and saturation, so a caller that needs another colour
// has to call the shot pool itself, as kind 6 does in Behave.
void Enemy::Shoot(int32_t style, float fromX, float fromY, float shotAngle, float speedValue, float spin)
{
    game->shots->Spawn(style, fromX, fromY, shotAngle, speedValue, hue, hueSwing, saturation, spin);
}

bool Enemy::ShipIsBelow()
{
    return game->NearestShipPosition(x, y).y > y;
}

// The play field is split at y 360, and a flipped enemy faces the top. The switch starts only when
// the target lies on the side the enemy faces away from; a target at exactly 360 counts as top.
void Enemy::StartSideSwitchToward(float towardY)
{
    if (!((towardY > 360.0f && flipped) || (towardY <= 360.0f && !flipped)))
        return;
    fadingIn = false;
    switchPending = true;
    // Columns mirror about the middle, so the outer ones turn first: columns 0 and 11 wait 0,
    // columns 5 and 6 wait 5 * 0.05 = 0.25.
    const int32_t s = column < 6 ? column : 11 - column;
    switchDelay = static_cast<float>(s) * 0.05f;
}

void Enemy::FollowShipSide()
{
    StartSideSwitchToward(game->NearestShipPositionByX(x).y);
}

// Tests the beam at atX against the first ship and leaves the beam's end in beamEndY, which the
// draw mapping reads. A side of true means the top. A ship that is in mid switch, on the other
// side or out of reach lets the beam run on to 45 or 675.
void Enemy::CheckShipContact(bool side, float atX, float reach)
{
    Ref<PlayerShip> ship = game->ships->ships->At(0);
    if (!ship->switching && ship->onTop == side)
    {
        const bool shield = ship->shieldTime > 0.0f;
        // A shield widens the contact by 20, so a reach of 25 stops the beam from 45 away.
        const float c = shield ? reach + 20.0f : reach;
        const float d = std::fabs(ship->x - atX);
        if (d < c)
        {
            // The beam ends further from the edge the nearer the ship is to its centre. With no
            // shield, reach 25 and d 9, e is 25 + 4 * sqrt(16) = 41, so the beam ends at 86 on top
            // or 634 at the bottom.
            const float e = (shield ? 45.0f : 25.0f) + 4.0f * std::sqrt(c - d);
            beamEndY = side ? e + 45.0f : 675.0f - e;
            // A shielded ship still cuts the beam short but takes no hit from it.
            if (!shield)
                ship->TakeHit();
            return;
        }
    }
    beamEndY = side ? 45.0f : 675.0f;
}

// Runs the fire timer down and, once it is at zero, makes the kind's attack. A case that leaves
// the timer at zero is entered again on the next call, which kinds 8, 10 and an unhurt 15 rely on.
void Enemy::Behave()
{
    const float m = game->formationMover->timeScale;
    const float h = game->hardMode ? 1.2f : 1.0f;
    const float ratio = GameCore::frameRatio;
    // In formation the timer follows the formation's time scale and the hard mode factor. Outside
    // it the scale is capped at 1 and hard mode does not count: with m 1.5, hard mode and a frame
    // ratio of 1, the steps are 1.8 and 1.
    if (inFormation)
        fireTimer = std::max(0.0f, fireTimer - m * h * ratio);
    else
        fireTimer = std::max(0.0f, fireTimer - std::min(1.0f, m) * ratio);
    if (fireTimer > 0.0f)
        return;

    const float down = flipped ? -1.0f : 1.0f;
    switch (kind)
    {
    case 0:
        Shoot(0, x, y + 20.0f * down, angle, 4.5f, -0.1f);
        fireTimer = R(200.0f, 350.0f);
        break;
    case 2:
    case 13:
    {
        const bool wide = kind == 13;
        CheckShipContact(flipped, x, wide ? 32.0f : 25.0f);
        if (wide)
            toggle = !toggle;
        // The short timer brings the beam back almost at once while attackValue, the beam time
        // left, runs down. At zero both are redrawn, so the next beam's length is already set
        // during the long rest, when the early return keeps it from draining.
        fireTimer = 0.1f;
        attackValue = std::max(0.0f, attackValue - GameCore::deltaTime);
        if (attackValue == 0.0f)
        {
            attackValue = wide ? R(1.8f, 2.5f) : R(1.2f, 1.6f);
            fireTimer = wide ? R(150.0f, 250.0f) : R(210.0f, 240.0f);
        }
        break;
    }
    case 3:
    {
        const float t = flipped ? -0.04f : 0.04f;
        Shoot(0, x + 10.0f, y + 20.0f * down, angle - t, 4.0f, 0.05f);
        Shoot(0, x - 10.0f, y + 20.0f * down, angle + t, 4.0f, 0.05f);
        fireTimer = R(80.0f, 120.0f);
        break;
    }
    case 5:
    {
        const bool below = ShipIsBelow();
        const float a = below ? angle : angle + kPi;
        const float fromY = below ? y + 10.0f : y - 10.0f;
        // The four shots lie 0.12 apart and evenly about the aim, so none flies straight along it.
        const float offsets[4] = {0.18f, 0.06f, -0.06f, -0.18f};
        for (float o : offsets)
            Shoot(0, x, fromY, a + o, 4.75f, 0.1f);
        // The toggle is read before it flips, so volleys come in pairs: with it clear the next
        // wait is 20 to 30, with it set 325 to 450.
        fireTimer = toggle ? R(325.0f, 450.0f) : R(20.0f, 30.0f);
        toggle = !toggle;
        break;
    }
    case 6:
    {
        // Shoot would pass on the enemy's unshifted colour, so these two shots go to the pool
        // directly.
        const float shotHue = hue + 0.1f;
        const float shotSaturation = saturation - 0.1f;
        game->shots->Spawn(0, x, y + 15.0f, angle, 4.0f, shotHue, hueSwing, shotSaturation, 0.1f);
        game->shots->Spawn(0, x, y - 15.0f, angle + kPi, 4.0f, shotHue, hueSwing, shotSaturation, 0.1f);
        fireTimer = R(300.0f, 450.0f);
        break;
    }
    case 8:
        // Holding fireTimer at zero makes this case run on each call, and volleyTimer alone paces
        // the volleys.
        fireTimer = 0.0f;
        volleyTimer -= m * h;
        if (volleyTimer <= 0.0f)
        {
            if (ShipIsBelow())
            {
                Shoot(0, x, y + 50.0f, angle + 0.1f, 3.5f, 0.1f);
                Shoot(0, x, y + 50.0f, angle - 0.1f, 3.5f, 0.1f);
            }
            else
            {
                Shoot(0, x, y - 50.0f, angle + kPi + 0.1f, 3.5f, 0.1f);
                Shoot(0, x, y - 50.0f, angle + kPi - 0.1f, 3.5f, 0.1f);
            }
            volleyTimer = R(150.0f, 250.0f);
        }
        break;
    case 9:
        Shoot(0, x, y + 45.0f * down, angle, 4.75f, 0.1f);
        Shoot(0, x, y + 45.0f * down, angle + 0.22f, 4.75f, 0.1f);
        Shoot(0, x, y + 45.0f * down, angle - 0.22f, 4.75f, 0.1f);
        fireTimer = R(80.0f, 100.0f);
        break;
    case 10:
        // OnShipSwitch sets this to 1 when the enemy turns a ship back; here it only fades,
        // reaching zero once deltaTime adds up to 0.5.
        attackValue = std::max(0.0f, attackValue - 2.0f * GameCore::deltaTime);
        break;
    case 11:
    {
        const Vector2 d = GameCore::DirectionFromAngle(angle);
        if (toggle)
            Shoot(0, x + 50.0f * d.x, y + 50.0f * d.y, angle, 6.0f, 0.12f);
        else
            Shoot(0, x - 50.0f * d.x, y - 50.0f * d.y, angle + kPi, 6.0f, 0.12f);
        toggle = !toggle;
        fireTimer = R(15.0f, 20.0f);
        break;
    }
    case 12:
        Shoot(0, x, y + 15.0f * down, angle + R(-kQuarterPi, kQuarterPi), 3.5f, 0.1f);
        fireTimer = R(15.0f, 20.0f);
        // Here attackValue counts the shots left in the burst. The draw need not be whole: 17.3
        // gives 18 shots, the last one clamping it to zero and starting the long rest.
        attackValue = std::max(0.0f, attackValue - 1.0f);
        if (attackValue == 0.0f)
        {
            attackValue = R(15.0f, 20.0f);
            fireTimer = R(90.0f, 150.0f);
        }
        break;
    case 15:
        // TakeHit sets hurt when this kind survives a hit. Hits during the wait leave it set, so
        // however many land, one volley answers them.
        if (hurt)
        {
            const float v = R(4.0f, 6.5f);
            Shoot(0, x - 40.0f, y + 40.0f, angle + kQuarterPi, v, 0.1f);
            Shoot(0, x - 40.0f, y - 40.0f, angle + kPi - kQuarterPi, v, 0.1f);
            Shoot(0, x + 40.0f, y + 40.0f, angle - kQuarterPi, v, 0.1f);
            Shoot(0, x + 40.0f, y - 40.0f, angle + kPi + kQuarterPi, v, 0.1f);
            fireTimer = R(15.0f, 20.0f);
            hurt = false;
        }
        break;
    case 17:
        if (GameCore::InsideShipRange(x))
            Shoot(0, x, y, angle, 4.5f, 0.1f);
        // The timer is redrawn out of range too, so a shot there is skipped and not saved up.
        fireTimer = R(25.0f, 35.0f);
        break;
    case 18:
    {
        const float ox = flipped ? 30.0f : -30.0f;
        const float fromX = toggle ? x + ox : x - ox;
        Shoot(0, fromX, y, angle + kPi, 4.5f, 0.1f);
        toggle = !toggle;
        fireTimer = R(10.0f, 15.0f);
        break;
    }
    default:
        // Kinds 1, 4, 7, 14 and 16 have no timed attack.
        break;
    }
}

void Enemy::OnFormationTurn()
{
    // A switch already waiting must not have its delay started again by the next turn.
    if (switchPending)
        return;
    switch (kind)
    {
    case 0:
    case 9:
    case 14:
        FollowShipSide();
        break;
    case 3:
    case 13:
    {
        const float m = game->formationMover->timeScale;
        // A fast formation turns more often, so each turn counts for less. At a frame ratio of 1,
        // scale 1 adds 1 and switches on every turn, while scale 2 adds 0.5 and switches on every
        // second one. These kinds switch wherever the ship is.
        turnClock += GameCore::frameRatio / std::max(1.0f, m);
        if (turnClock >= 0.75f)
        {
            turnClock = 0.0f;
            switchPending = true;
            fadingIn = false;
            const int32_t s = column < 6 ? column : 11 - column;
            switchDelay = static_cast<float>(s) * 0.05f;
        }
        break;
    }
    case 16:
    {
        // Each shot's speed is drawn before its offset.
        const bool below = ShipIsBelow();
        const float base = below ? angle : angle + kPi;
        const float fromY = below ? y + 15.0f : y - 15.0f;
        const float v1 = R(2.8f, 3.0f);
        const float o1 = R(0.1f, 0.5f);
        Shoot(1, x, fromY, base + o1, v1, -0.07f);
        const float v2 = R(2.8f, 3.0f);
        const float o2 = R(-0.5f, -0.1f);
        Shoot(1, x, fromY, base + o2, v2, -0.07f);
        break;
    }
    default:
        break;
    }
}

// Kind 6 dodges to a random free column of its row, and kind 10 throws a nearby ship back to the
// side it came from. Other kinds ignore the switch.
void Enemy::OnShipSwitch(Ref<PlayerShip> ship)
{
    if (kind == 6)
    {
        int32_t n = 0;
        if (row >= 0 && row < kRows)
        {
            for (int32_t j = 0; j < kColumns; j++)
            {
                // A cell is free when it holds no valid slot or one whose enemy is no longer
                // active, so a stale index does not block it. A row outside the grid leaves n at
                // zero.
                const int32_t held = *CellAt(row, j);
                if (held < 0 || held >= EnemyPool::kCapacity || !game->enemies->enemies->At(held)->active)
                    columnList->At(n++) = j;
            }
        }
        int32_t k = VexelEngine::Random::RandomRangeInt(0, n);
        k = std::min(n, k);
        // With no free column the dodger stays where it is rather than land on a live enemy.
        if (n > 0 && k < n)
        {
            // The old cell is given up before the new one is claimed, so the grid never lists this
            // slot twice through the move. CellAt gives null for a cell outside the grid.
            if (int32_t* old = CellAt(row, column))
                *old = -1;
            column = columnList->At(k);
            if (int32_t* cell = CellAt(row, column))
                *cell = slot;
        }
        fireTimer *= 0.5f;
        // Only the column has changed so far, so x and y still mark the place being left, and the
        // particles appear there. This runs even when no free column was found.
        presence = 0.0f;
        ParticleBuffer& particles = *game->particles;
        particles.Emit(sprite, x, y, 0.0f, 0.0f, 0.0f, 0.0f, angle, 0.0f, 1.13f * halfWidth,
                       1.13f * halfHeight, 0.0f, 0.0f, hue - 0.1f, hue + 0.1f, 1.0f, 0.8f, 3.0f);
        particles.Emit(55, x, y, 0.0f, 0.0f, 0.0f, 0.0f, angle, 0.0f, halfWidth, halfHeight, 3.0f, 3.0f,
                       hue - 0.1f, hue + 0.1f, 0.8f, 1.0f, 4.5f);
        PlayGated(kGateDodge, 16);
        return;
    }
    if (kind == 10)
    {
        // Difficulty 0 reaches 45 to each side, difficulty 2 reaches 51.
        const float reach = static_cast<float>(game->difficulty) * 3.0f + 45.0f;
        if (std::fabs(ship->x - x) < reach)
        {
            // With several of this kind in reach, a second flip would undo the first, so the flag
            // lets only one act. The others still set their attackValue.
            if (!ship->switchReversed)
            {
                ship->onTop = !ship->onTop;
                ship->switchReversed = true;
                ship->switchCooldown = 20.0f;
                game->audio->PlayEffectAt(36, ship->x, ship->y);
                game->cameraDirector->StartEffect(3, false, 1.0f);
            }
            attackValue = 1.0f;
        }
    }
}
} // namespace Game
