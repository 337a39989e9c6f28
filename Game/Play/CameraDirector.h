#pragma once
// Decides each frame what the camera rig looks at: in live play the ship plus the summed shake of up
// to ten running effects, elsewhere a slow sway beside the centre. Nothing is allocated after
// construction.
#include <cstdint>

#include "Game/Core/GameCore.h"

namespace Game
{
struct CameraDirector : zeptoc::Object
{
    static constexpr int32_t kModes = 5;
    static constexpr int32_t kRowLength = 9;
    static constexpr int32_t kSlots = 10;

    // Row m: up to four (time, value) points of mode m from time 0, ended by a negative time.
    ArrayRef<float> envelopes;
    int32_t nextSlot;
    ArrayRef<int32_t> slotMode;
    ArrayRef<float> slotTime;
    ArrayRef<float> slotStrength;
    ArrayRef<bool> slotActive;
    // Kept from the new game's reset; nothing reads it.
    Vector2 windowPointA;
    Vector2 windowPointB;
    Vector2 windowCornerA;
    Vector2 windowCornerB;
    float windowScale;
    Vector2 offset;
    Vector2 followed;
    Ref<GameCore> game;
    float swayAngle;

    void Construct(Ref<GameCore> owner);
    void StartEffect(int32_t mode, bool restart, float strength);
    float EnvelopeValue(int32_t mode, float t);
    // A mode outside the table shakes nothing.
    Vector2 EffectOffset(int32_t mode, float s);
    void UpdateEffects();
    void Update();
    void Reset(Vector2 pointA, Vector2 pointB, Vector2 cornerA, Vector2 cornerB, float scale);
    // Live play: the play screen runs its wave, not halted and not in a step without the ship's view.
    bool InLivePlay();
};

void RegisterCameraDirector(zeptoc::Image* image);
} // namespace Game
