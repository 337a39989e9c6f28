#pragma once
// Stand-ins of the wave formation and its mover: owned by the core, empty until the waves exist.
#include "Game/Core/GameCore.h"

namespace Game
{
struct WaveFormation : zeptoc::Object
{
    Ref<GameCore> game;
    void Construct(Ref<GameCore> owner) { game = owner; }
};

struct FormationMover : zeptoc::Object
{
    Ref<GameCore> game;
    void Construct(Ref<GameCore> owner) { game = owner; }
};

inline void RegisterWaves(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<WaveFormation>(image, "Game", "WaveFormation")
        .Method<&WaveFormation::Construct>(".ctor");
    zeptoc::ClassBuilder<FormationMover>(image, "Game", "FormationMover")
        .Method<&FormationMover::Construct>(".ctor");
}
} // namespace Game
