#pragma once
// The probe, lightmap, command-buffer and sky services the render loops call. Light probes and
// lightmaps answer from the current lightmap settings; no skybox class exists yet, so the sky takes
// the small form it has with nothing registered: no sky.
#include <cstdint>

#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/ActiveLights.h"
// PerObjectShaderParams and GetPerObjectShaderParams, which the loops call per object.
#include "Runtime/Lighting/ReflectionProbes.h"

class BaseRenderer;
class Camera;
class CameraCullResults;
class CameraRenderLoop;
struct AABB;
struct ActiveLight;
struct VisibleRenderer;
struct RenderObjectEntry;
struct ShaderKeywordSet;

// The scene's light-probe flags: bit 3 when its probes have tetrahedra, bit 4 when they have positions.
uint32_t SceneLightProbeFlags();
// The ambient SH, pixel light count and the scene's light-probe flags.
void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount);
// Whether a renderer of this light-probe usage takes probe lighting under the settings' probe flags.
bool RendererUsesLightProbes(int32_t lightProbeUsage, uint32_t probeFlags);
// Adds the node's ambient from the light probes around it (GetObjectAmbientSH; the ambient when it
// has none). Main thread: it updates the renderer's probe hint.
void AddProbeSH(const VisibleRenderer& node, float sh[27]);
// Whether the lightmap record of a static lightmap index has a lightmap texture.
bool LightmapRecordHasTexture(uint16_t lightmapIndex);


// How many reflection-probe renders are under way; no probe renders yet.
int32_t GetReflectionProbeRenderCount();
