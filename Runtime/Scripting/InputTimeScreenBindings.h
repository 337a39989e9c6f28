#pragma once
// The natives of the managed Time, Random, Input (keys, mouse, axes) and Screen classes.
#include <cstdint>

struct RandomState;

// The two draws of the managed Random class on a state of the engine generator.
float RandomRangeFloat(RandomState& state, float min, float max);
int32_t RandomRangeInt(RandomState& state, int32_t min, int32_t max);

void RegisterInputTimeScreenBindings();
