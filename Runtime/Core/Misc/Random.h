#pragma once
// The engine-wide xorshift-128 state. Callers step it in place on the main thread, without a lock.
#include <cstdint>

struct RandomState
{
    uint32_t x;
    uint32_t y;
    uint32_t z;
    uint32_t w;
};

// The process-wide state, seeded from the calendar time by a static initialiser at process start.
RandomState* GetGlobalRandom();

// The seeding rule: x = seed, then each next word = previous * 1812433253 + 1 (mod 2^32).
// Processes started within the same second therefore draw the same sequence.
void SeedRandomState(RandomState& state, uint32_t seed);

// One xorshift-128 step; the new w is the value.
inline uint32_t RandomNext(RandomState& state)
{
    const uint32_t t = state.x ^ (state.x << 11);
    state.x = state.y;
    state.y = state.z;
    state.z = state.w;
    state.w = state.w ^ (state.w >> 19) ^ t ^ (t >> 8);
    return state.w;
}
