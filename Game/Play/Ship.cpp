// The player's ship: warp-in, steering along its line, side switches, the shield, hits and the
// effects of each, and the list that owns it.
#include "Game/Play/Ship.h"

#include <algorithm>
#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/Colours.h"
#include "Game/Core/GameData.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Flow/AchievementTracker.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Flow/UnlockStore.h"
#include "Game/Play/CameraDirector.h"
#include "Game/Play/Enemies.h"
#include "Game/Play/Particles.h"
#include "Game/Play/Shots.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
namespace
{
// Runs the player's ship frame by frame. ShipList owns the one ship and forwards calls to it.
// Start places it on a line; Update then advances the warp-in, timers and shield, reads input,
// moves the ship and holds it to its line. HandleInput begins a side switch, and KeepOnSide ends
// it through Land when the far line is crossed. Speeds, magnet and bomb drain come from tables
// indexed by upgrade level, so Construct must have loaded them before Start.
constexpr float kTopLine = 45.0f;
constexpr float kBottomLine = 675.0f;

float ScreenWidth()
{
    // A window not yet sized reports 0: the playfield width keeps the drag maths finite.
    const int32_t w = VexelEngine::Screen::get_width();
    return w > 0 ? (float)w : 1280.0f;
}

bool Owned(GameCore& g, int32_t item)
{
    // Before the store exists, everything reads as not owned.
    return g.unlockStore.Get() != nullptr && g.unlockStore->IsOwned(item);
}
} // namespace

void ReadShipStatics()
{
    // speedTable stands for the whole set: if it is there, all five are taken as loaded. They must
    // therefore be filled and dropped together.
    if (PlayerShip::speedTable.Get() != nullptr)
        return;
    PlayerShip::speedTable = GameData::FloatTable("speedTable", PlayerShip::kLevels);
    PlayerShip::dragSpeedTable = GameData::FloatTable("dragSpeedTable", PlayerShip::kLevels);
    PlayerShip::switchSpeedTable = GameData::FloatTable("switchSpeedTable", PlayerShip::kLevels);
    PlayerShip::dragBoostTable = GameData::FloatTable("dragBoostTable", PlayerShip::kLevels);
    PlayerShip::drawAlpha = NewArray<float>(6);
    // Indexed by graceFrames % 6. As the count falls, remainders 1, 0 and 5 draw the ship and 4, 3
    // and 2 hide it: three frames on, three off.
    static constexpr float kBlink[6] = {0.8f, 0.8f, 0.0f, 0.0f, 0.0f, 0.8f};
    for (int32_t i = 0; i < 6; i++)
        PlayerShip::drawAlpha->At(i) = kBlink[i];
}

void ForgetShipStatics()
{
    PlayerShip::speedTable.Detach();
    PlayerShip::dragSpeedTable.Detach();
    PlayerShip::switchSpeedTable.Detach();
    PlayerShip::dragBoostTable.Detach();
    PlayerShip::drawAlpha.Detach();
}

// ---------------------------------------------------------------- PlayerShip

void PlayerShip::Construct(Ref<GameCore> owner)
{
    ReadShipStatics();
    upgradeLevels = NewArray<int32_t>(kUpgrades);
    upgradeValues = GameData::IntTable("upgradeValues", kUpgrades * kValuedLevels);
    landingMagnetTable = GameData::FloatTable("landingMagnetTable", kLevels);
    magnetTable = GameData::FloatTable("magnetTable", kLevels);
    bombDrainTable = GameData::FloatTable("bombDrainTable", kLevels);
    // A drain of 0 or less would keep a volley running for ever and the gun silent with it.
    for (int32_t i = 0; i < kLevels; i++)
        if (!(bombDrainTable->At(i) > 0.0f))
        {
            // The negated comparison also catches NaN, which a test for 0 or less would let
            // through.
            VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(
                NewText("bombDrainTable: an entry is not above 0; that level's volley is one shot")));
            bombDrainTable->At(i) = 1.0f;
        }
    upgradeNames = GameData::TextList("upgradeTitles", kUpgrades);
    shieldCountdown = 3;
    dragTargetX = ScreenWidth() * 0.5f;
    dragScale = 1280.0f / ScreenWidth();
    steer = 0.0f;
    widgetSlot = -1;
    ConstructEntity();
    game = owner;
}

// Upgrade level 0 adds directly to the base: 2 in extra mode, otherwise the entry for the
// difficulty, clamped so that an odd value cannot read outside the array.
int32_t PlayerShip::MaxLives() const
{
    const int32_t first = upgradeLevels->At(0);
    if (game->extraMode)
        return first + 2;
    const int32_t d = std::clamp(game->difficulty, 0, 2);
    return first + GameCore::startLives[d];
}

void PlayerShip::RestoreLives()
{
    // The maximum may have dropped since the lives were saved, so it caps them.
    lives = std::min(MaxLives(), savedLives);
}

void PlayerShip::ReplayAppear()
{
    // Replays at most the last quarter second of the warp-in, along with the hit protection Update
    // grants during it. A ship still at 0.3 is left as it is.
    appear = std::min(0.75f, appear);
}

void PlayerShip::Start(int32_t shipIndex, float atX, float atY)
{
    ResetStats(shipIndex);
    if (game->checkpointStart)
    {
        // A checkpoint start trades all upgrade levels for points to spend again.
        upgradePoints = game->ZoneReward(game->wave);
        for (int32_t u = 0; u < kUpgrades; u++)
            upgradeLevels->At(u) = 0;
    }
    // Comes after the levels may have been cleared, because MaxLives reads level 0.
    lives = MaxLives();
    if (shipIndex == 0)
    {
        x = atX;
        y = atY;
        onTop = false;
        angle = 0.0f;
    }
    else
    {
        x = atX;
        // Mirrors the height about the centre line at 360: a start at 649 becomes 71.
        y = 2.0f * 360.0f - atY;
        onTop = true;
        angle = kPi;
    }
}

void PlayerShip::ResetStats(int32_t shipIndex)
{
    index = shipIndex;
    // Zero makes the next Update begin the warp-in with its sound.
    appear = 0.0f;
    id = shipIndex;
    UpdatePalette();
    radius = 26.0f;
    halfWidth = halfHeight = 29.0f;
    dirX = dirY = 0.0f;
    vx = vy = 0.0f;
    speed = 0.0f;
    switchCooldown = 5.0f;
    switchSpeed = 35.0f;
    moveSpeed = maxSpeed = speedTable->At(0);
    switchAccel = switchSpeedTable->At(0) * 0.2f;
    switchStarted = headingTop = switching = false;
    fireCooldown = 10.0f;
    shieldTime = 0.0f;
    magnet = 5.0f;
    bombing = false;
    bombCharge = 0.0f;
    pulsePhase = 0.0f;
    pulse = 0.5f;
    glow = 0.0f;
    active = true;
    KeepOnSide();
    bombCapacity = 2;
    // The stock starts empty, so RestoreBombStock has to run after a start, not before it.
    bombs = 0;
    bombPower = 0.0f;
    widgetSlot = game->widgetLayers->At(1)->AddWidget(1000, 1, x, y);
}

void PlayerShip::Update()
{
    GameCore& g = *game;
    ParticleBuffer& fx = *g.particles;
    const float dt = GameCore::deltaTime;
    const int32_t L = g.effectsLevel;

    // 1. Warp-in.
    if (appear < 1.0f)
    {
        // Exactly 0 holds only on the first frame of a warp-in, so the sound plays once.
        if (appear == 0.0f)
            g.audio->PlayEffectAt(21, x, y);
        if (appear > 0.0f)
        {
            // The outline closes in on the ship: its half size falls from 116 towards 58 as appear
            // nears 1.
            const float half = 58.0f * (2.0f - appear);
            fx.Emit(13, x, y, 0, 0, 0, 0, angle, 0, half, half, -2.32f, -2.32f, 0.6f, 0.66f, 0.8f, 0.0f,
                    VexelEngine::Random::Range(-0.6f, -0.7f));
        }
        appear = std::min(1.0f, appear + dt);
        // Set again on every warp-in frame, so the ship stays protected throughout and for about
        // 120 updates afterwards.
        graceFrames = 121;
        // The min above lands on exactly 1, which makes this equality reliable; the closing flash
        // appears once.
        if (appear == 1.0f)
            fx.Emit(13, x, y, 0, 0, 0, 0, angle, 0, 29, 29, 0.58f, 0.58f, 0.5f, 0.76f, 0.8f, 0.8f, 1.4f);
    }

    // 2.-3.
    pulsePhase = std::fmod(pulsePhase + 0.05f, kTwoPi);
    pulse = std::sin(pulsePhase) * 0.5f + 0.5f;
    // Three kinds of clock run here: the cooldown counts in scaled frames, the glow in seconds,
    // and graceFrames drops by one per update whatever the frame time.
    fireCooldown = std::max(0.0f, fireCooldown - GameCore::frameRatio);
    glow = std::max(0.0f, glow - dt * 0.75f);
    graceFrames = std::max(graceFrames - 1, 0);

    // 4. Shield.
    if (shieldTime > 0.0f)
    {
        shieldTime = std::max(0.0f, shieldTime - dt);
        if (shieldTime > 0.0f)
        {
            g.shots->ClearHostileNear(true, x, y, 50.0f);
            if (shieldTime < (float)shieldCountdown)
            {
                // The countdown starts at 3, so a warning comes once each as the time falls below
                // 3, 2 and 1 seconds. At 0 the test can no longer pass.
                shieldCountdown -= 1;
                g.audio->PlayEffectAt(40, x, y);
                fx.EmitHalo(9, 8 * L, x, y, 40, 43, 1, 1.5f, 0.007f, Vector2(4, 25), Vector2(-0.08f, -0.5f),
                            1.5f, 0.15f, 0.2f, 0.8f, 1, 0.4f);
            }
        }
        else
        {
            // Reached only on the frame the shield runs out, since the outer test fails from then
            // on. The ending clears hostile shots within 550 instead of the 50 used while it ran.
            fx.Emit(48, x, y, 0, 0, 0, 0, 0, 0, 40, 40, 5, 5, 0.05f, 0.3f, 0.7f, 0.6f, 1.2f);
            fx.Emit(46, x, y, 0, 0, 0, 0, angle, 1.5f, 44, 44, 1.5f, 1.5f, 0.05f, 0.3f, 0.8f, 0.5f, 1.0f);
            fx.EmitHalo(9, 8 * L, x, y, 40, 43, 1, 1.5f, 0.007f, Vector2(4, 25), Vector2(-0.08f, -0.5f), 1.5f,
                        0.15f, 0.2f, 0.8f, 1, 0.4f);
            fx.EmitHalo(9, 15 * L, x, y, 40, 45, 2, 6, 0.005f, Vector2(6, 30), Vector2(-0.08f, -0.5f), 1.5f,
                        0.15f, 0.2f, 0.8f, 1, 0.25f);
            g.cameraDirector->StartEffect(3, false, 0.1f);
            g.shots->ClearHostileNear(false, x, y, 550.0f);
            g.audio->PlayEffectAt(26, x, y);
        }
    }

    // 5.-6.
    HandleInput();
    SwitchEffects();
    UpdatePalette();
    Move();
    KeepOnSide();
    // onTop already names the destination during a switch, so this holds the side being left until
    // the ship lands. Going from bottom to top it stays false for the whole crossing.
    headingTop = onTop != switching;
    // 7. The meter widget keeps its own shown count in its value field and reads the charge from the
    // ship, so the ship does not write it.
}

void PlayerShip::HandleInput()
{
    GameCore& g = *game;

    // 1. Steering input.
    if (!g.touchSteering || g.keyAxis != 0.0f)
        steer = g.SteerAxis();
    else if (g.pointer.pointerDown)
    {
        const float width = ScreenWidth();
        // Playfield units per screen pixel. With a 2560 pixel screen and sensitivity 1 the scale
        // is 0.5, so a ship at x 640 sits at pixel 1280.
        dragScale = g.dragSensitivity * 1280.0f / width;
        const float s = x / dragScale;
        const float px = g.pointer.pointerScreen.x;
        if (g.relativeDrag)
        {
            if (!dragAnchored)
            {
                // Taken once per touch, so the ship does not jump to the finger but keeps its
                // distance from it.
                dragOffset = s - px;
                dragAnchored = true;
                // Stores the offset as a share of the screen width for the absolute mode below. At
                // sensitivity 1, a ship at 640 and a finger a quarter of the way across give
                // -0.25, which that mode turns back into the same offset.
                g.dragOffsetFraction = px / width - 0.5f + (x / -1280.0f + 0.5f) / g.dragSensitivity;
                g.ControlRect();
            }
        }
        else
            dragOffset = -(g.dragOffsetFraction * width);
        // Pixels that the whole playfield spans at this sensitivity; dividing by it makes
        // dragSlider 0 at the left edge and 1 at the right.
        const float band = width / g.dragSensitivity;
        auto aim = [&](float pointerX)
        {
            dragTargetX = pointerX + dragOffset;
            dragSlider = dragTargetX / band;
            return dragSlider <= 1.25f && dragSlider >= -0.25f;
        };
        // aim also writes dragTargetX and dragSlider, even when it returns false. Trying the
        // second pointer therefore replaces the first one's values, which is wanted, as the first
        // lies outside the band.
        bool inBand = aim(px);
        if (!inBand && g.pointer.secondPointerDown)
            inBand = aim(g.pointer.secondPointerScreen.x);
        if (inBand)
        {
            dragDistance = dragTargetX - s;
            // Steering grows with the distance: 100 pixels to the right give 3.
            steer = dragDistance * 0.03f;
            // Stretches the middle of the band for the marker: 0.08 becomes 0 and about 0.927
            // becomes 1. This comes after the band test, which needs the raw value.
            dragSlider = VexelEngine::ScalarMath::Clamp01((dragSlider - 0.08f) * 1.18f);
            g.dragIndicator = true;
        }
        else
        {
            g.dragIndicator = false;
            steer = 0.0f;
        }
    }
    else
    {
        // Lifting the finger frees the anchor, so the next touch measures a new offset.
        dragAnchored = false;
        steer = 0.0f;
        g.dragIndicator = false;
    }
    // A broken axis or pointer must not poison the ship's position.
    if (!std::isfinite(steer))
        steer = 0.0f;
    if (!std::isfinite(dragDistance))
        dragDistance = 0.0f;

    // 2.-3.
    UpdateSpeeds();
    if (switching)
        Accelerate(0.0f, onTop ? -switchAccel : switchAccel);
    else
        Steer(steer);

    // 4.-5.
    magnet = magnetTable->At(std::clamp(upgradeLevels->At(9), 0, kLevels - 1));
    UpdateBombStock();
    if (g.BombPressed() && bombPower <= 0.0f)
    {
        // The button flashes on each accepted press, even with no bomb in stock. A press during a
        // running volley is ignored.
        g.bombFlash = 1.0f;
        if (bombs >= 1)
        {
            StartBomb();
            g.hintWave13Done += 1;
        }
        else
            BombEndEffect();
    }
    if (bombPower > 0.0f)
    {
        BombVolley();
        bombing = true;
    }
    else
        bombing = false;
    if (!switching && !bombing)
        AutoFire();

    // 6. Side switch.
    if (g.SwitchPressed() && switchCooldown <= 0.0f && !switching)
    {
        g.switchFlash = 1.0f;
        switchReversed = false;
        // The crossing goes straight up or down: sideways speed is dropped here and steering is
        // skipped while switching is set.
        vx = 0.0f;
        switching = true;
        g.hintEarlyShown = true;
        g.hintWave4Level += 1;
        // Set before onTop flips, so the ship keeps the angle of the side it leaves; KeepOnSide
        // turns it on landing.
        angle = onTop ? kPi : 0.0f;
        onTop = !onTop;
        switchStarted = true;
        // Told after the flip, so an enemy that reads onTop sees the destination.
        g.enemies->NotifySideSwitch(Ref<PlayerShip>(this));
        g.audio->PlayEffectAt(38, x, y);
        g.achievements->IncrementProgress(0);
    }

    // 7.
    switchCooldown = std::max(0.0f, switchCooldown - GameCore::frameRatio);

    // 8. Pause; the tally of a zone's last wave cannot be paused.
    if (g.pauseFrames == 1)
    {
        const int32_t w = g.wave;
        // Wave 30 in subState 4 refuses the pause, wave 31 allows it. In subState 3 every wave can
        // be paused.
        const bool zoneEnd = w == 30 || w == 60 || w == 90 || w == 100 || w == 130 || w == 160;
        if (g.subState == 3 || (g.subState == 4 && !zoneEnd))
        {
            g.pauseFlash = 1.0f;
            g.audio->PlayEffect(35);
            g.playHalted = true;
            g.pausedBy = index;
        }
    }
}

void PlayerShip::UpdateSpeeds()
{
    const int32_t L1 = std::clamp(upgradeLevels->At(1), 0, kLevels - 1);
    // A long drag raises the speed but a short one never lowers it below the table's. With a boost
    // entry of 0.01, a distance of 200 doubles it and 50 leaves it alone. The absolute value
    // treats left and right alike.
    moveSpeed = dragSpeedTable->At(L1) * std::max(1.0f, std::fabs(dragDistance * dragBoostTable->At(L1)));
    switchSpeed = switchSpeedTable->At(L1);
}

void PlayerShip::Steer(float input)
{
    // Blends the old speed with the wanted one, so the ship eases into a change instead of jumping
    // to it.
    vx = vx * steerKeep + moveSpeed * input * steerBlend;
}

void PlayerShip::Move()
{
    // Chosen before ClampSpeed because a crossing has its own speed limit, separate from the one
    // for steering.
    maxSpeed = switching ? switchSpeed : moveSpeed;
    ClampSpeed();
}

void PlayerShip::KeepOnSide()
{
    // With a radius of 26 the ship's centre rests at 71 on the top line and at 649 on the bottom
    // one.
    const float top = radius + kTopLine;
    const float bottom = kBottomLine - radius;
    if (switching)
    {
        // The 0.1 of slack, with the onTop test inside, keeps a ship that is just leaving a line
        // from counting as landed on it.
        if (y < top - 0.1f)
        {
            y = top;
            if (onTop)
            {
                switching = false;
                angle = kPi;
                // Last, because its effects use the final position and angle.
                Land();
            }
        }
        else if (y > bottom + 0.1f)
        {
            y = bottom;
            if (!onTop)
            {
                switching = false;
                angle = 0.0f;
                Land();
            }
        }
    }
    else
    {
        // Between switches the height is set outright, so no vertical drift can build up.
        vy = 0.0f;
        y = onTop ? top : bottom;
    }
    if (x < radius + shipMargin)
    {
        // Dropping the speed at the edge lets the ship turn back at once instead of first using up
        // speed into the wall.
        vx = 0.0f;
        x = radius + shipMargin;
    }
    else if (x > 1280.0f - radius - shipMargin)
    {
        vx = 0.0f;
        x = 1280.0f - radius - shipMargin;
    }
}

void PlayerShip::Land()
{
    GameCore& g = *game;
    ParticleBuffer& fx = *g.particles;
    const int32_t L = g.effectsLevel;
    const Vector2 at(x, y);
    fx.Emit(48, x, y, 0, 0, 0, 0, 0, 0, 29, 29, 1.7f, 1.7f, 0.55f, 0.75f, 0.7f, 0.7f, 1.2f);
    if (L > 1)
    {
        // The two bursts differ only in direction, half a turn apart, so sparks fly to both sides.
        fx.EmitBurst(21, 20, at, Vector2(30, 20), kPi, Vector2(3, 45), Vector2(-0.04f, -1), 2.5f, 6.5f,
                     0.005f, 0.55f, 0.7f, 0.8f, 1.5f, 1.5f, 2.5f);
        fx.EmitBurst(21, 20, at, Vector2(30, 20), 0.0f, Vector2(3, 45), Vector2(-0.04f, -1), 2.5f, 6.5f,
                     0.005f, 0.55f, 0.7f, 0.8f, 1.5f, 1.5f, 2.5f);
        fx.EmitBurst(9, 8, at, Vector2(30, 30), 0.0f, Vector2(3, 55), Vector2(-0.04f, -1), 0, 0, 0.005f,
                     0.55f, 0.7f, 0.8f, 1.5f, 1.5f, 2);
    }
    static constexpr float kGrow[3] = {0.2f, 0.4f, 0.6f};
    static constexpr float kLife[3] = {0.9f, 0.85f, 0.8f};
    for (int32_t i = 0; i < 3; i++)
        fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 29, 29, kGrow[i], kGrow[i], 0.58f, 0.68f, 0.8f, kLife[i],
                1.1f);
    g.audio->PlayEffectAt(37, x, y);
    g.cameraDirector->StartEffect(0, false, 1.0f);
    // Ten times the landing table's entry, for a brief strong pull at touchdown.
    magnet = landingMagnetTable->At(std::clamp(upgradeLevels->At(9), 0, kLevels - 1)) * 10.0f;
    // For 12 scaled frames after landing both cooldowns hold, so neither a shot nor another switch
    // follows at once.
    fireCooldown = 12.0f;
    switchCooldown = 12.0f;
    // Owning item 6 widens the landing: it clears shots along the column at x and stuns the
    // enemies there, in place of clearing only shots within 45.
    if (Owned(g, 6))
    {
        fx.Emit(59, x, 216, 0, 0, 0, 0, angle, 0, 6, 630, 2.5f, 0, 0.58f, 0.68f, 0.9f, 0.8f, 2.5f);
        fx.Emit(59, x, 216, 0, 0, 0, 0, angle, 0, 6, 630, 1, 0, 0.58f, 0.68f, 0.8f, 0.8f, 1.9f);
        g.shots->ClearHostileColumn(x, 70.0f);
        g.enemies->StunColumn(x, 70.0f);
    }
    else
        g.shots->ClearHostileNear(false, x, y, 45.0f);
}

void PlayerShip::SwitchEffects()
{
    GameCore& g = *game;
    ParticleBuffer& fx = *g.particles;
    const int32_t L = g.effectsLevel;
    const Vector2 at(x, y);
    if (switching)
    {
        fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 29, 29, -0.01f, -0.01f, 0.58f, 0.67f, 0.9f, 0.55f, 3);
        // Integer division adds a particle for every second level: levels 0 and 1 emit 2, level 4
        // emits 4.
        const int32_t n = std::clamp(upgradeLevels->At(1), 0, kLevels - 1) / 2 + 2;
        fx.EmitBurst(23, n, at, Vector2(25, 20), angle, Vector2(3.5f, 50), Vector2(-0.02f, -0.5f), 1, 10,
                     0.015f, 0.55f, 0.7f, 0.8f, 1, 1.5f, 3);
        if (L >= 1)
            fx.EmitBurst(21, L + 1, at, Vector2(25, 20), angle, Vector2(3.5f, 50), Vector2(-0.02f, -0.5f), 2,
                         10, 0.015f, 0.55f, 0.7f, 0.8f, 1, 1.5f, 2);
    }
    if (switchStarted)
    {
        // Lowered at once, so the launch rings appear on one frame of each switch while the trail
        // above runs throughout.
        switchStarted = false;
        static constexpr float kGrow[3] = {0.5f, 1.0f, 1.5f};
        static constexpr float kFade[3] = {1.02f, 1.01f, 1.0f};
        for (int32_t i = 0; i < 3; i++)
            fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 29, 29, kGrow[i], kGrow[i], 0.6f, 0.66f, 0.8f, 0.55f,
                    kFade[i]);
    }
}

void PlayerShip::UpdatePalette()
{
    const float p = pulse;
    // The pulse moves the hue, here from 0.6 to 0.66. Entries 2 and 3 share a hue and differ only
    // in saturation.
    palette[0] = HsvColour::HsvToColour(0.6f + 0.06f * p, 1.0f, 0.3f);
    palette[1] = HsvColour::HsvToColour(0.6f + 0.04f * p, 0.9f, 0.5f);
    palette[2] = HsvColour::HsvToColour(0.65f - 0.06f * p, 0.8f, 1.0f);
    palette[3] = HsvColour::HsvToColour(0.65f - 0.06f * p, 0.6f, 1.0f);
    palette[4] = HsvColour::HsvToColour(0.6f + 0.1f * p, 0.2f, 1.0f);
}

void PlayerShip::TakeHit()
{
    GameCore& g = *game;
    if (g.subState != 3 || shieldTime > 0.0f)
        return;
    // A hit during hit protection still counts towards the wave, though it costs no life. One
    // taken under the shield or outside subState 3 does not count.
    g.waveHits += 1;
    if (graceFrames != 0)
        return;
    lives -= 1;
    if (lives > 0)
        HitEffect();
    else
        Destroy();
}

void PlayerShip::HitEffect()
{
    GameCore& g = *game;
    ParticleBuffer& fx = *g.particles;
    const Vector2 at(x, y);
    if (g.effectsLevel > 1)
        fx.EmitRing(4, 50, x, y, 3.5f, 5, 0.005f, 7, 7, -0.035f, -0.05f, 0.55f, 0.7f, 0.8f, 1, 0.2f, 0.25f);
    fx.Emit(54, x, y, 0, 0, 0, 0, angle, 0, 29, 29, 0.58f, 0.58f, 0.5f, 0.76f, 0.8f, 1, 0.9f);
    fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 29, 29, 1.16f, 1.16f, 0.5f, 0.76f, 0.8f, 1, 0.9f);
    fx.EmitSpray(21, 50, at, 6, 8, 0.005f, Vector2(3.5f, 50), Vector2(-0.02f, -0.5f), 0.55f, 0.7f, 0.8f, 0.9f,
                 0.18f, 0.2f);
    fx.EmitSpray(23, 35, at, 4, 5, 0.0065f, Vector2(3.5f, 50), Vector2(-0.01f, -0.25f), 0.55f, 0.7f, 0.8f, 1,
                 0.2f, 0.25f);
    g.cameraDirector->StartEffect(2, true, 0.75f);
    g.audio->PlayEffectAt(19, x, y);
    // Without this protection, contact that lasts several frames would take a life on each of
    // them.
    graceFrames = GameCore::hitGraceFrames[std::clamp(g.difficulty, 0, 2)];
}

void PlayerShip::Destroy()
{
    GameCore& g = *game;
    ParticleBuffer& fx = *g.particles;
    const Vector2 at(x, y);
    // Stops ShipList from updating the ship and makes AllShipsDown count it as lost.
    active = false;
    if (g.effectsLevel > 1)
    {
        fx.EmitRing(4, 90, x, y, 0.5f, 4, 0.007f, 7.5f, 7.5f, -0.03f, -0.045f, 0.55f, 0.7f, 0.8f, 1, 0.2f,
                    0.25f);
        fx.EmitRing(4, 90, x, y, 5, 5.5f, 0.006f, 7.5f, 7.5f, -0.03f, -0.045f, 0.55f, 0.7f, 0.8f, 1, 0.2f,
                    0.25f);
    }
    static constexpr float kGrow[3] = {0.87f, 1.45f, 2.03f};
    static constexpr float kSat[3] = {0.85f, 0.8f, 0.75f};
    static constexpr float kFade[3] = {0.8f, 0.775f, 0.75f};
    for (int32_t i = 0; i < 3; i++)
        fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 29, 29, kGrow[i], kGrow[i], 0.5f, 0.76f, kSat[i], 1,
                kFade[i]);
    fx.EmitSpray(22, 75, at, 6.5f, 8.5f, 0.005f, Vector2(3.5f, 60), Vector2(-0.02f, -0.5f), 0.55f, 0.7f, 0.8f,
                 0.9f, 0.18f, 0.2f);
    fx.EmitSpray(21, 80, at, 3, 6, 0.0065f, Vector2(3.5f, 60), Vector2(-0.01f, -0.25f), 0.55f, 0.7f, 0.8f, 1,
                 0.175f, 0.25f);
    g.cameraDirector->StartEffect(2, true, 1.25f);
    g.audio->PlayEffectAt(20, x, y);
    if (widgetSlot >= 0)
    {
        g.widgetLayers->At(1)->CloseWidget(widgetSlot);
        // Forgetting the slot keeps a later call from closing a widget that has since taken the
        // same place.
        widgetSlot = -1;
    }
    appear = 0.0f;
}

void PlayerShip::Explode()
{
    GameCore& g = *game;
    ParticleBuffer& fx = *g.particles;
    fx.Emit(48, x, y, 0, 0, 0, 0, 0, 0, 29, 29, 1.7f, 1.7f, 0.55f, 0.75f, 0.7f, 0.7f, 1.2f);
    fx.Emit(48, x, y, 0, 0, 0, 0, 0, 0, 14.5f, 14.5f, 3, 3, 0.55f, 0.75f, 0.7f, 0.7f, 1.2f);
    static constexpr float kGrow[3] = {0.2f, 0.4f, 0.6f};
    static constexpr float kLife[3] = {0.9f, 0.85f, 0.8f};
    for (int32_t i = 0; i < 3; i++)
        fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 29, 29, kGrow[i], kGrow[i], 0.58f, 0.68f, 0.8f, kLife[i],
                1.1f);
    fx.Emit(53, x, y, 0, 0, 0, 0, angle, 0, 31.9f, 31.9f, 1, 1, 0.58f, 0.68f, 0.8f, 1, 1.1f);
    g.cameraDirector->StartEffect(2, true, 0.6f);
    g.audio->PlayEffectAt(38, x, y);
    appear = 0.0f;
    // Recentred only after the effects and sound, which belong where the ship was.
    x = GameCore::viewCentre.x;
    active = false;
}

void PlayerShip::Gain(float amount)
{
    GameCore& g = *game;
    // With a full stock the meter stays put, but the glow and gem sound below still follow.
    if (bombs < bombCapacity)
    {
        bombCharge = std::min(1.0f, bombCharge + amount);
        // A reference into the shared event gates: once set, the meter sound stays silent until
        // the gate is cleared, even if several gems arrive together.
        int32_t& full = g.frameEvents->At(kGateMeterFull);
        if (bombCharge >= 1.0f && full == 0)
        {
            full = 1;
            g.audio->PlayEffectAt(28, x, y);
        }
    }
    // A gain of 0.02 adds 0.5 to the glow, up to 1.
    glow = std::min(1.0f, glow + amount * 25.0f);
    int32_t& gem = g.frameEvents->At(kGateGem);
    if (gem == 0)
    {
        gem = 1;
        g.audio->PlayEffectPitched(30, x, y, bombCharge);
    }
}

void PlayerShip::StartShield()
{
    // A new shield sets the time to 11 seconds rather than adding to what is left, and the
    // warnings start over.
    shieldTime = 11.0f;
    shieldCountdown = 3;
    game->audio->PlayEffectAt(27, x, y);
}

void PlayerShip::AddBombs()
{
    bombCharge = 0.0f;
    // Four more bombs, but no more than fit: with the starting capacity of 2 an empty stock goes
    // to 2. Progress on the meter is given up.
    bombs += 4;
    if (bombs >= bombCapacity)
        bombs = bombCapacity;
}

// ---------------------------------------------------------------- ShipList

void ShipList::Construct(Ref<GameCore> owner)
{
    count = 1;
    game = owner;
    ships = NewArray<Ref<PlayerShip>>(1);
    Ref<PlayerShip> ship = NewInstance<PlayerShip>();
    ship->Construct(owner);
    ships->At(0) = ship;
}

void ShipList::Reset()
{
    ships->At(0)->active = false;
    count = 1;
}

void ShipList::RestartFirstShip(float atX, float atY)
{
    ships->At(0)->Start(0, atX, atY);
    // Cleared only after Start, which reads it to decide whether upgrades become points.
    game->checkpointStart = false;
}

void ShipList::StartFirstShip(float atX, float atY)
{
    Ref<PlayerShip> ship = ships->At(0);
    // A ship already flying keeps its position and stats, unlike in RestartFirstShip, which always
    // starts afresh.
    if (!ship->active)
        ship->Start(0, atX, atY);
}

void ShipList::UpdateAll()
{
    for (int32_t i = 0; i < count; i++)
    {
        Ref<PlayerShip> ship = ships->At(i);
        if (ship->active)
            ship->Update();
    }
}

bool ShipList::AllShipsDown()
{
    int32_t down = 0;
    for (int32_t i = 0; i < count; i++)
        down += ships->At(i)->active ? 0 : 1;
    return down == count;
}

void ShipList::RefreshStats()
{
    for (int32_t i = 0; i < count; i++)
    {
        PlayerShip& ship = *ships->At(i);
        if (!ship.active)
            continue;
        // Refills the lives to the current maximum, so a raised upgrade level takes effect at
        // once.
        ship.lives = ship.MaxLives();
        ship.ReplayAppear();
    }
}

void ShipList::SaveBombStock()
{
    // Charge and count are saved as a pair, since ResetStats clears both.
    savedBombCharge = ships->At(0)->bombCharge;
    savedBombs = ships->At(0)->bombs;
}

void ShipList::RestoreBombStock()
{
    ships->At(0)->bombCharge = savedBombCharge;
    ships->At(0)->bombs = savedBombs;
}

void ShipList::AddUpgradePoints(int32_t n)
{
    // Ships that are down get the points too.
    for (int32_t i = 0; i < count; i++)
        ships->At(i)->upgradePoints += n;
}

void ShipList::SaveLives()
{
    for (int32_t i = 0; i < count; i++)
        if (ships->At(i)->active)
            ships->At(i)->SaveLives();
}

Vector2 ShipList::FirstShipPosition()
{
    return Vector2(ships->At(0)->x, ships->At(0)->y);
}

void ShipList::DestroyAll()
{
    for (int32_t i = 0; i < count; i++)
        if (ships->At(i)->active)
            ships->At(i)->Destroy();
}

void ShipList::RestoreLives()
{
    for (int32_t i = 0; i < count; i++)
        if (ships->At(i)->active)
            ships->At(i)->RestoreLives();
}

void ShipList::AddLife()
{
    for (int32_t i = 0; i < count; i++)
    {
        PlayerShip& ship = *ships->At(i);
        // Does not ask whether the ship is active, and a ship already at its maximum gains
        // nothing.
        ship.lives = std::min(ship.lives + 1, ship.MaxLives());
    }
}

void RegisterShips(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    ClassBuilder<PlayerShip, GameEntity>(image, "Game", "PlayerShip")
        .Method<&PlayerShip::Construct>(".ctor")
        .Method<&PlayerShip::Start>("Start")
        .Method<&PlayerShip::Update>("Update")
        .Method<&PlayerShip::TakeHit>("TakeHit")
        .Method<&PlayerShip::Explode>("Explode")
        .Method<&PlayerShip::Gain>("Gain")
        .Method<&PlayerShip::StartShield>("StartShield")
        .Method<&PlayerShip::EchoPosition>("EchoPosition");
    ClassBuilder<ShipList>(image, "Game", "ShipList")
        .Method<&ShipList::Construct>(".ctor")
        .Method<&ShipList::UpdateAll>("UpdateAll")
        .Method<&ShipList::AllShipsDown>("AllShipsDown");
}
} // namespace Game
