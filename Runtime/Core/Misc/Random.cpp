#include "Runtime/Core/Misc/Random.h"

#include <ctime>

namespace
{
// Constant-initialised to zero, so units that run their static initialisers earlier see a defined state.
RandomState gGlobalRandom = {0, 0, 0, 0};

struct GlobalRandomSeeder
{
    GlobalRandomSeeder() { SeedRandomState(gGlobalRandom, (uint32_t)time(nullptr)); }
};
GlobalRandomSeeder gGlobalRandomSeeder;
} // namespace

void SeedRandomState(RandomState& state, uint32_t seed)
{
    state.x = seed;
    state.y = state.x * 1812433253u + 1u;
    state.z = state.y * 1812433253u + 1u;
    state.w = state.z * 1812433253u + 1u;
}

RandomState* GetGlobalRandom()
{
    return &gGlobalRandom;
}
