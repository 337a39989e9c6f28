#pragma once
// Deferred reflections: after the G-buffer pass the default reflection and then every reflection
// probe are drawn as screen-space shapes into "Deferred Reflections", reading the G-buffer; the
// composite adds (HDR) or multiplies (LDR) it into G-buffer target 3.
#include <cstdint>

#include "Runtime/Core/Math/Vector3.h"

class CameraRenderLoop;
class RenderTexture;

// One probe as the deferred pass orders and draws it.
struct DeferredProbe
{
    int32_t importance = 1;
    Vector3f center{0.0f, 0.0f, 0.0f};
    Vector3f extents{0.0f, 0.0f, 0.0f};
    Vector3f position{0.0f, 0.0f, 0.0f};
    float blendDistance = 0.0f;
    bool boxProjection = false;
    int32_t textureID = 0;
    float decode[4] = {1.0f, 1.0f, 0.0f, 0.0f};
};
// Ascending importance; for equal importance the larger box (squared extents) first.
bool CompareReflectionProbes(const DeferredProbe& a, const DeferredProbe& b);

// Where a probe's volume lies against the camera's clip planes.
struct ProbeVolumePlacement
{
    bool crossesNear = false;
    bool crossesFar = false;
};
ProbeVolumePlacement PlaceProbeVolume(const DeferredProbe& probe, const Vector3f& cameraPosition,
                                      const Vector3f& cameraForward, float nearPlane, float farPlane);

// The reflections texture (null when the material or the texture cannot be had).
RenderTexture* RenderDeferredReflections(CameraRenderLoop& loop);
// Nothing without the material's second pass or without a reflections texture.
void CompositeDeferredReflections(CameraRenderLoop& loop, RenderTexture* reflections, RenderTexture* target3);
