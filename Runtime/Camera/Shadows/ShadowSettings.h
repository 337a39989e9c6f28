#pragma once
// The shared vocabulary of realtime shadows: whether the build, device and quality level allow
// shadows and soft shadows, the shadow keywords of a light, the fade parameters, and the cascade
// data of a directional light's shadow map written into the device's built-in parameters. The
// quality level is read on every call, so a quality change takes effect on the next frame.
#include <cstdint>

#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector4.h"

class Camera;
struct ShaderKeywordSet;
struct FastPropertyName;

constexpr int32_t kMaxShadowCascades = 4;

// One light's shadow map with its cascades, as the shadow-map job leaves it and the camera's shadow
// cache keeps it.
struct ShadowCascadeParams
{
    // Instance ID of the shadow map's render texture (0: none); an ID, not a pointer, so a texture
    // destroyed while the record is cached is simply not found.
    int32_t renderTextureID = 0;
    // A slot past the cascade count, or a cascade without casters, holds the first valid cascade's matrix.
    Matrix4x4f worldToShadow[kMaxShadowCascades];
    // Split k runs from distance k to distance k + 1; entries past the last cascade hold 1.01 times
    // the previous one.
    float splitDistances[kMaxShadowCascades + 1] = {0, 0, 0, 0, 0};
    // Centre and squared radius; slots past the cascade count are (0, 0, 0, -infinity).
    Vector4f splitSpheres[kMaxShadowCascades];
    int32_t cascadeCount = 0;
};

// Build, device and quality allow shadows; with checkDistance the shadow distance must be above 0.
bool AreShadowsAvailable(bool checkDistance);
bool AreSoftShadowsAvailable();

// Light types: 0 spot, 1 directional, 2 point; shadow types: 0 none, 1 hard, 2 soft.
void SetShadowKeywords(ShaderKeywordSet& keywords, int32_t lightType, int32_t shadowType, bool screenSpace,
                       bool softAllowed);
// Clears every shadow keyword and sets "SHADOWS_OFF".
void SetNoShadowKeywords(ShaderKeywordSet& keywords);

// "_LightShadowData": (1 - strength, far / shadowDistance, fade scale, fade offset); a fadeDistance
// of 0 or less means no fading (y infinite, z 0, w 1).
Vector4f ComputeShadowFadeParams(const Camera& camera, float shadowStrength, float shadowDistance,
                                 float fadeDistance);

// Writes the cascade matrices 1-3, splits, spheres and scales; "_World2Shadow" (matrix 0) is the
// caller's. Sets "SHADOWS_SINGLE_CASCADE" below two cascades and clears it otherwise.
void SetCascadeShadowParams(const Matrix4x4f worldToShadow[kMaxShadowCascades], int32_t cascadeCount,
                            const float splitDistances[kMaxShadowCascades + 1],
                            const Vector4f splitSpheres[kMaxShadowCascades], ShaderKeywordSet& keywords);

// "_ShadowMapTexture" (the map the screen-space collection samples) and "_ShadowProjectionParams"
// (the near/far vector while casters draw), registered at static initialisation.
const FastPropertyName& GetShadowMapTextureName();
const FastPropertyName& GetShadowProjectionParamsName();
