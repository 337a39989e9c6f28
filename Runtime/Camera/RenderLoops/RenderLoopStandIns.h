#pragma once
// The lighting, shadow, probe, lightmap, command-buffer and sky services the render loops call. No
// light, probe, lightmap-settings or skybox class exists yet, so each one here is the small form
// those services take with nothing registered: ambient light only, no shadows, no lightmaps, the
// default reflection and empty command-buffer lists.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class BaseRenderer;
class Camera;
class CameraCullResults;
class CameraRenderLoop;
struct AABB;
struct ActiveLight;
struct RenderObjectEntry;
struct ShaderKeywordSet;

// What the forward loop hands every object's light block.
struct ForwardLightSettings
{
    // Bit 3: the lightmap settings have light-probe tetrahedra; bit 4: light-probe positions.
    uint32_t flags = 0;
    int32_t pixelLightCount = 0;
    float ambientSH[27] = {};
};

// One object's lights: the main light, then the per-pixel and per-vertex lights.
struct ForwardLightsBlock
{
    float sh[27];
    const ActiveLight* mainLight;
    int32_t pixelLightCount;
    int32_t vertexLightCount;
    float lastPixelLightFade;
    float lastVertexLightFade;
};

void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount);
// Appends one block for the node's light candidates to buffer (a byte buffer of blocks).
void BuildForwardLightsBlock(const ForwardLightSettings& settings, const void* candidates, int32_t candidateCount,
                             dynamic_array<uint8_t>& buffer);
// The main shadowed light of the forward loop, or null.
const ActiveLight* PrepareShadowedLights(CameraRenderLoop& loop);

// Clears the shadow keywords and sets "SHADOWS_OFF".
void SetNoShadowKeywords(ShaderKeywordSet& keywords);
// The camera's shadow culling sphere (centre, w = fade by distance) and the two distances.
void CalculateShadowCullingSphere(const Camera& camera, float sphere[4], float& shadowDistance, float& fadeDistance);

void SetupMainLightForwardBase(const ForwardLightsBlock& block, ShaderKeywordSet& keywords);
// At most 8 lights.
void SetupVertexLights(int32_t count, const ActiveLight* lights, ShaderKeywordSet& keywords);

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

// Runs the camera's command buffers of one camera event.
void ExecuteCameraCommandBuffers(Camera& camera, int32_t cameraEvent);
// The sky of a skybox clear.
void RenderSkybox(Camera& camera);
// The camera's depth textures, and the forward objects added to a path's depth textures.
void RenderCameraDepthTextures(Camera& camera, CameraCullResults& cullResults);
void AddForwardObjectsToDepthTextures(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& entries,
                                      bool leftoverStep);
// Rendering paths without a loop of their own yet (per-vertex lit, light pre-pass, deferred): drawn
// with the forward loop, which is said once per run.
void RenderWithForwardFallback(CameraRenderLoop& loop, int32_t renderingPath, dynamic_array<RenderObjectEntry>& entries,
                               bool opaque, bool clearFirst);
