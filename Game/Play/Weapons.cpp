// The ship's two weapons: the automatic volley and the stocked bomb that streams heavy shots from
// alternating sides while its energy lasts.
#include <algorithm>
#include <cmath>

#include "Game/Flow/GameAudio.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Particles.h"
#include "Game/Play/Ship.h"
#include "Game/Play/Shots.h"

namespace Game
{
namespace
{
// The clamp keeps the result usable as an index into tables with one entry per level.
int32_t LevelOf(const PlayerShip& ship, int32_t upgrade)
{
    return std::clamp(ship.upgradeLevels->At(upgrade), 0, PlayerShip::kLevels - 1);
}

// Without a store, nothing counts as owned.
bool Owned(GameCore& g, int32_t item)
{
    return g.unlockStore.Get() != nullptr && g.unlockStore->IsOwned(item);
}
} // namespace

// Capacity runs from 2 to 6. The stock is trimmed before the comparison, so a lowered capacity
// leaves it exactly full and clears the charge. A charge of 1 becomes one bomb and any surplus is
// dropped.
void PlayerShip::UpdateBombStock()
{
    bombCapacity = LevelOf(*this, 8) + 2;
    bombs = std::min(bombCapacity, bombs);
    // A full stock holds no charge.
    if (bombs == bombCapacity)
        bombCharge = 0.0f;
    else if (bombCharge >= 1.0f)
    {
        bombs += 1;
        bombCharge = 0.0f;
    }
}

// Takes a bomb without looking at the stock, so the caller must have made sure there is one.
void PlayerShip::StartBomb()
{
    GameCore& g = *game;
    bombs -= 1;
    g.cameraDirector->StartEffect(0, false, 0.5f);
    if (Owned(g, 9))
    {
        const float sy = onTop ? y + 10.0f : y - 10.0f;
        for (int32_t i = 0; i < 21; i++)
        {
            // The fan's colours follow the energy, which the shot reads at spawn.
            if (g.rainbowOn)
                bombPower = 0.5f + 0.05f * (float)i;
            // Twenty-one shots, 6 degrees apart, cover 60 degrees to either side of the ship's
            // angle.
            g.shots->SpawnShipShot(1, index, x, sy, angle - 1.0471976f + (float)i * 0.10471976f);
        }
    }
    // Must come after the fan, whose rainbow colours leave the energy at 1.5; BombVolley drains it
    // from 1.
    bombPower = 1.0f;
}

// Fires at most one shot per call and drains the energy after the spawn. Calls must stop once
// bombPower reaches 0, since a further one would fire again and repeat the end effect.
void PlayerShip::BombVolley()
{
    GameCore& g = *game;
    bombShotTimer -= GameCore::deltaTime;
    if (bombShotTimer > 0.0f)
        return;
    const float drain = bombDrainTable->At(LevelOf(*this, 7));
    if (bombSide)
    {
        g.shots->SpawnShipShot(1, index, x + 35.0f, y, angle);
        // Sounds on this side only, so every second shot is heard.
        g.audio->PlayEffectAt(18, x, y);
    }
    else
        g.shots->SpawnShipShot(1, index, x - 35.0f, y, angle);
    bombSide = !bombSide;
    g.cameraDirector->StartEffect(4, true, 0.1f);
    bombPower = std::max(0.0f, bombPower - drain);
    if (bombPower <= 0.0f)
        BombEndEffect();
    bombShotTimer = 0.015833333f;
}

void PlayerShip::BombEndEffect()
{
    // Written as a negation so that a NaN also skips the effect.
    if (!(appear > 0.99f))
        return;
    GameCore& g = *game;
    ParticleBuffer& fx = *g.particles;
    fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 29, 29, 1.2f, 1.2f, 0.7f, 0.95f, 0.8f, 0.6f, 1.6f);
    fx.Emit(48, x, y, 0, 0, 0, 0, angle, 0, 29, 29, 2.4f, 2.4f, 0.7f, 0.95f, 0.8f, 0.7f, 1.8f);
    g.cameraDirector->StartEffect(0, false, 0.25f);
    g.audio->PlayEffectAt(29, x, y);
}

void PlayerShip::AutoFire()
{
    if (fireCooldown > 0.0f)
        return;
    GameCore& g = *game;
    // Two to seven shots.
    const int32_t count = LevelOf(*this, 2) + 2 + (Owned(g, 8) ? 1 : 0);
    const float step = (float)(LevelOf(*this, 5) * 6) / (float)count;
    const float yOffset = onTop ? 20.0f : -20.0f;
    const float xSign = onTop ? -1.0f : 1.0f;
    for (int32_t i = 0; i < count; i++)
    {
        if (g.rainbowShots)
            g.shotHue = std::fmod(g.shotHue + 0.012f, 1.0f);
        // Centres the row on the ship: three shots get -1, 0 and 1, four get -1.5 to 1.5. The same
        // factor sets the sideways offset and the turn, so outer shots fan out most.
        const float k = 0.5f - (float)count * 0.5f + (float)i;
        g.shots->SpawnShipShot(0, index, x + k * 11.0f * xSign, y + yOffset, angle + step * (k * 0.02f));
    }
    // From 9 at level 0 down to 5 at level 4.
    fireCooldown = (float)(9 - LevelOf(*this, 4));
    g.audio->PlayEffectAt(17, x, y);
}
} // namespace Game
