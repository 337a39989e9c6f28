#pragma once
// The platform queries the graphics device reads. The platform layer supplies the real answers; until
// it does, these plain bodies stand in: no rendering API chosen, the online processor count and the
// engine clock.
#include <cstdint>

// Rendering API value: 0 none, 2 OpenGL ES 2, 3 OpenGL ES 3, 4 Metal.
int32_t GetSelectedRenderingAPI();
// What GetSelectedRenderingAPI answers from now on (start-up's API choice, tests).
void SetSelectedRenderingAPI(int32_t api);
int32_t GetProcessorCount();
// Seconds of the engine's monotonic clock since its first reading.
double GetMonotonicTimeSeconds();
