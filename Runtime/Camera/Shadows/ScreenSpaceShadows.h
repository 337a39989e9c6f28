#pragma once
// Screen-space shadow collection: one full-screen pass that resolves a directional light's cascaded
// shadow map into a camera-sized mask from the camera's depth texture, which the lighting passes then
// read with "SHADOWS_SCREEN".
#include <cstdint>

class Camera;
class Light;
class RenderTexture;
class Shader;
struct ShaderKeywordSet;

// The mask (a temporary texture the caller releases) or null. The shadow map goes back to the pool
// either way. Without a pool texture nothing is drawn, so the camera's own picture is never the
// target: null is returned with the no-shadow keywords set.
RenderTexture* CollectScreenSpaceShadows(Camera& camera, Light& light, RenderTexture* shadowMap,
                                         int32_t shadowType, ShaderKeywordSet& keywords);
// The subshader the pass uses: the "PCF_5x5" one for soft shadows where soft shadows and shader level
// 30 are available and such a subshader exists at index 1 or above, else 0.
int32_t ChooseScreenSpaceShadowSubShader(const Shader& shader, int32_t shadowType, bool softAvailable,
                                         int32_t shaderLevel);
