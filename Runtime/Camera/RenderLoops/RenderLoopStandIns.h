#pragma once
// The shadow, probe, lightmap, command-buffer and sky services the render loops call. No probe,
// lightmap-settings, shadow-map or skybox class exists yet, so each one here is the small form those
// services take with nothing registered: no probe lighting, no shadows, no lightmaps, the default
// reflection and empty command-buffer lists.
#include <cstdint>

#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Lighting/ActiveLights.h"

class BaseRenderer;
class Camera;
class CameraCullResults;
class CameraRenderLoop;
struct AABB;
struct ActiveLight;
struct VisibleRenderer;
struct RenderObjectEntry;
struct ShaderKeywordSet;

// The ambient SH and pixel light count; no light probes exist, so the probe flags (bits 3 and 4)
// stay clear.
void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount);
// Whether a renderer of this light-probe usage takes probe lighting under the settings' probe flags:
// no probes exist, so never.
bool RendererUsesLightProbes(int32_t lightProbeUsage, uint32_t probeFlags);
// Adds the probes' interpolated SH for the node; no probes exist, so nothing.
void AddProbeSH(const VisibleRenderer& node, float sh[27]);
// Whether a light volume lies in the shadow receivers' volume; no shadow caster culling exists yet.
bool IsWithinShadowReceiverVolume(const AABB& bounds);
// Whether the lightmap record of a static lightmap index has a lightmap texture; no lightmaps exist.
bool LightmapRecordHasTexture(uint16_t lightmapIndex);

// The main shadowed light of the forward loop, or null.
const ActiveLight* PrepareShadowedLights(CameraRenderLoop& loop);

// Two probes of 15 floats each, then the blend factor.
struct PerObjectShaderParams
{
    struct Half
    {
        float boxCenter[3];
        float boxExtents[3];
        int32_t textureID;
        float decodeValues[4];
        float probePosition[3];
        float boxProjection;
    };
    Half probes[2];
    float blendFactor;

    void Reset();
    bool operator==(const PerObjectShaderParams& other) const;
    bool operator!=(const PerObjectShaderParams& other) const { return !(*this == other); }
};
void GetPerObjectShaderParams(const BaseRenderer& renderer, const AABB& bounds, PerObjectShaderParams& out);

// How many reflection-probe renders are under way; no probe renders yet.
int32_t GetReflectionProbeRenderCount();
// The forward objects added to a path's depth textures.
void AddForwardObjectsToDepthTextures(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& entries,
                                      bool leftoverStep);
// Rendering paths without a loop of their own yet (light pre-pass, deferred): drawn with the
// forward loop, which is said once per run.
void RenderWithForwardFallback(CameraRenderLoop& loop, int32_t renderingPath,
                               dynamic_array<RenderObjectEntry>& entries, bool opaque, bool clearFirst);
