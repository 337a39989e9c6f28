#pragma once
// Light culling (the scene light list into a camera's active lights), the per-renderer light lists
// (candidates sorted by importance, built in jobs) and the per-object choice of main, per-pixel,
// per-vertex and SH lights.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Lighting/ActiveLights.h"
#include "Runtime/Lighting/CullingParameters.h"

class Light;
struct VisibleRenderer;

// What light culling reads of the camera, copied once.
struct LightCullCamera
{
    Plane planes[kMaxCullingPlanes];
    int32_t planeCount = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
    Matrix4x4f worldToClip;
    Vector3f position{0.0f, 0.0f, 0.0f};
    // World-space view direction.
    Vector3f forward{0.0f, 0.0f, 1.0f};
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    float shadowDistance = 0.0f;
    // Shadows may be cast in this view (quality and camera allow them).
    bool shadows = false;
    // The camera's shadow view, for the receiver test of local lights (null: every light passes).
    const ShadowCameraCullInfo* shadowInfo = nullptr;
    // Called once the directional lights' records are appended, while the local lights are culled.
    void (*startDirectionalShadows)(void* userData) = nullptr;
    void* startUserData = nullptr;
};

// Fills active (cleared first) and appends the shadowed-light records.
void CullLights(const LightCullCamera& camera, ActiveLights& active,
                dynamic_array<ShadowedLightCullInfo>& shadowedLights);
// The directional light of greatest luminance (x16 with shadows), skipping not-important ones; ties
// keep the earlier one. -1 when none.
int32_t FindMainLight(const ActiveLight* lights, int32_t count);
// The light volume's normalised viewport rectangle; false when it is empty.
bool ComputeLightScreenRect(const LightCullCamera& camera, const ActiveLight& light, float outRect[4]);

// The per-renderer lists: candidates renderer after renderer, offsets[i] .. offsets[i + 1] - 1. needsList
// holds one flag per visible renderer (null: every renderer); probeFlags are the scene's light-probe
// flags (SceneLightProbeFlags), read on the calling thread. Does nothing without renderers or lights.
void ScheduleRendererLightLists(JobHandle& fence, int32_t renderingPath, uint32_t probeFlags,
                                dynamic_array<VisibleRenderer>& visible, const ActiveLights& lights,
                                const uint8_t* needsList, dynamic_array<LightCandidate>& candidates,
                                dynamic_array<int32_t>& offsets);
// The same lists on the calling thread, each light tested on its own: the reference that the jobs,
// which test four lights at a time, must agree with.
void BuildRendererLightListsSerial(int32_t renderingPath, uint32_t probeFlags,
                                   dynamic_array<VisibleRenderer>& visible, const ActiveLights& lights,
                                   dynamic_array<LightCandidate>& candidates,
                                   dynamic_array<int32_t>& offsets);

// Appends one block for the node's candidates to buffer.
void BuildForwardLightsBlock(dynamic_array<uint8_t>& buffer, const LightCandidate* candidates, int32_t count,
                             const ActiveLights* lights, const VisibleRenderer& node,
                             const ForwardLightSettings& settings);
// Adds a light to the block's SH as seen from the node's bounds.
void AddLightToSH(const VisibleRenderer& node, const ActiveLight& light, float sh[27], float weight);
// A 32-bit count (at most 8) then that many pointers, for the per-vertex loop.
void AppendVertexLitLights(dynamic_array<uint8_t>& buffer, const LightCandidate* candidates, int32_t count,
                           const ActiveLights* lights);
