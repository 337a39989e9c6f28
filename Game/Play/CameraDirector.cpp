/*
 * Keeps a ring of shake slots and turns them into one camera offset per frame. StartEffect fills a
 * slot, UpdateEffects looks up its strength in the envelope table by age and adds a push in a
 * random direction, and Update passes the sum to the rig with the ship's position. Outside live
 * play the slots do not age and a sway angle moves the view instead. Construct has to run first,
 * since it loads the table and makes the slot arrays.
 */
#include "Game/Play/CameraDirector.h"

#include <cmath>

#include "Game/Core/Angles.h"
#include "Game/Core/GameData.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "Game/Play/Play.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
void CameraDirector::Construct(Ref<GameCore> owner)
{
    game = owner;
    envelopes = GameData::FloatTable("envelopes", kModes * kRowLength);
    slotMode = NewArray<int32_t>(kSlots);
    slotTime = NewArray<float>(kSlots);
    slotStrength = NewArray<float>(kSlots);
    slotActive = NewArray<bool>(kSlots);
    nextSlot = 0;
}

// With restart set, a slot already holding this mode is rewound in place; otherwise effects of one
// mode stack up. Slots stay active after their effect has run out, when EnvelopeValue simply gives
// 0.
void CameraDirector::StartEffect(int32_t mode, bool restart, float strength)
{
    if (restart)
        for (int32_t i = 0; i < kSlots; i++)
            if (slotActive->At(i) && slotMode->At(i) == mode)
            {
                slotTime->At(i) = 0.0f;
                slotStrength->At(i) = strength;
                return;
            }
    slotMode->At(nextSlot) = mode;
    slotTime->At(nextSlot) = 0.0f;
    slotStrength->At(nextSlot) = strength;
    slotActive->At(nextSlot) = true;
    // The cursor wraps, so once all slots are used a new effect overwrites the one at the cursor,
    // even if it is still running.
    nextSlot = (nextSlot + 1) % kSlots;
}

float CameraDirector::EnvelopeValue(int32_t mode, float t)
{
    if (mode < 0 || mode >= kModes)
        return 0.0f;
    const float* row = envelopes->Data() + mode * kRowLength;
    if (t == row[0])
        return row[1];
    // Point k has its time in column 2k; column 8 holds only a time, so the walk ends there.
    for (int32_t k = 0; 2 * k < kRowLength; k++)
    {
        const float time = row[2 * k];
        if (k > 0 && time == t)
            return row[2 * k + 1];
        if (time > t)
        {
            // Before the first point its value holds. The last column has no value beside it, so
            // reading one would run into the next row.
            if (k == 0 || 2 * k + 1 >= kRowLength)
                return k == 0 ? row[1] : 0.0f;
            const float value = row[2 * k + 1];
            const float before = row[2 * k - 1];
            return value + (before - value) * (t - time) / (row[2 * k - 2] - time);
        }
        // A negative time ends the row: t lies past the last point and the effect is over.
        if (time < 0.0f)
            return 0.0f;
    }
    return 0.0f;
}

Vector2 CameraDirector::EffectOffset(int32_t mode, float s)
{
    if (mode < 0 || mode >= kModes)
        return Vector2(0.0f, 0.0f);
    // A new direction is drawn on every call, so a running effect jitters from frame to frame. The
    // mode then weights the axes: at s = 1, mode 3 reaches 10 across but 100 vertically.
    const Vector2 d = GameCore::DirectionFromAngle(VexelEngine::Random::Range(0.0f, kTwoPi));
    switch (mode)
    {
    case 0:
        return Vector2(0.3f * 5.0f * s * d.x, 5.0f * s * d.y);
    case 1:
        return Vector2(8.0f * s * d.x, 0.5f * 8.0f * s * d.y);
    case 2:
        return Vector2(20.0f * s * d.x, 20.0f * s * d.y);
    case 3:
        return Vector2(0.1f * 100.0f * s * d.x, 100.0f * s * d.y);
    default:
        return Vector2(0.1f * s * d.x, s * d.y);
    }
}

void CameraDirector::UpdateEffects()
{
    offset = Vector2(0.0f, 0.0f);
    for (int32_t i = 0; i < kSlots; i++)
    {
        if (!slotActive->At(i))
            continue;
        const int32_t mode = slotMode->At(i);
        const Vector2 add = EffectOffset(mode, EnvelopeValue(mode, slotTime->At(i)) * slotStrength->At(i));
        offset = Vector2(offset.x + add.x, offset.y + add.y);
        // Time moves on after the lookup, so a new effect is first shown at age 0.
        slotTime->At(i) += GameCore::deltaTime;
    }
}

bool CameraDirector::InLivePlay()
{
    const GameCore& g = *game;
    const int32_t step = g.subState;
    // Both states must be Play, so a pending change of screen already ends the live view.
    return g.state == GameState::Play && g.nextState == GameState::Play && !g.playHalted && step != 0 &&
           step != 1 && step != 7 && step != 8;
}

void CameraDirector::Update()
{
    Ref<CameraRig> rig = game->host->cameraRig;
    if (InLivePlay())
    {
        UpdateEffects();
        const PlayerShip& ship = *game->ships->ships->At(0);
        followed = Vector2(ship.x, ship.y);
        // Without a rig only the hand-over is skipped; the effects still age and followed is still
        // kept up to date.
        if (rig.Get() != nullptr)
            rig->Update(followed.x, followed.y, offset.x, offset.y);
        return;
    }
    // Wrapping at a full turn keeps the angle small, so the float loses no precision over a long
    // wait.
    swayAngle = std::fmod(swayAngle + GameCore::deltaTime * 0.4f, kTwoPi);
    const float side = game->hardMode ? -1.0f : 1.0f;
    // The view swings between x = 750 and 910 in normal mode and, mirrored, between 370 and 530 in
    // hard mode.
    followed = Vector2(640.0f + side * (80.0f * std::sin(swayAngle) + 190.0f), GameCore::screenCentre.y);
    if (rig.Get() != nullptr)
        rig->UpdateMenuView(followed.x, followed.y);
}

// Recentres the followed point but leaves the effect slots and the sway angle as they are.
void CameraDirector::Reset(Vector2 pointA, Vector2 pointB, Vector2 cornerA, Vector2 cornerB, float scale)
{
    windowPointA = pointA;
    windowPointB = pointB;
    windowCornerA = cornerA;
    windowCornerB = cornerB;
    windowScale = scale;
    followed = GameCore::screenCentre;
}

void RegisterCameraDirector(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<CameraDirector>(image, "Game", "CameraDirector")
        .Method<&CameraDirector::Construct>(".ctor")
        .Method<&CameraDirector::StartEffect>("StartEffect")
        .Method<&CameraDirector::EnvelopeValue>("EnvelopeValue")
        .Method<&CameraDirector::EffectOffset>("EffectOffset")
        .Method<&CameraDirector::UpdateEffects>("UpdateEffects")
        .Method<&CameraDirector::Update>("Update")
        .Method<&CameraDirector::Reset>("Reset");
}
} // namespace Game
