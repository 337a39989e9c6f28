#pragma once
// The ambient the render loops hand each object: the scene's flat ambient SH with its light-probe
// flags for the forward light settings, and the probe SH around one visible renderer.
#include <cstdint>

#include "Runtime/Lighting/ActiveLights.h"

struct VisibleRenderer;

// The ambient SH, pixel light count and the scene's light-probe flags (SceneLightProbeFlags).
void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount);
// Adds the node's ambient from the light probes around it (GetObjectAmbientSH; the ambient when it
// has none). Main thread: it updates the renderer's probe hint.
void AddProbeSH(const VisibleRenderer& node, float sh[27]);
