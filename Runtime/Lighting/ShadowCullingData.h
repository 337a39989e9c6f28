#pragma once
// What one camera cull keeps for real-time shadows: the camera's shadow view (ShadowCameraCullInfo)
// and, per shadow-casting light, its caster volume, the lists its culling jobs fill and the casters
// resolved from them before any script runs (ShadowedLightCullInfo).
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Geometry/Plane.h"
#include "Runtime/Core/Jobs/JobRange.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Lighting/CullingParameters.h"

class BaseRenderer;

// The camera as the caster culling and the shadow-map jobs see it, copied once per cull.
struct ShadowCameraCullInfo
{
    int32_t cameraInstanceID = 0;
    int32_t replacementShaderID = 0;
    int32_t replacementTag = -1;
    bool orthographic = false;
    float fieldOfView = 60.0f;
    // A plain perspective (or orthographic) projection: rebuilt from near and far when the camera's
    // own is oblique or otherwise not a frustum through the camera position.
    Matrix4x4f projection;
    Matrix4x4f viewProjection;
    Matrix4x4f inverseViewProjection;
    Matrix4x4f cameraToWorld;
    Vector3f position{0.0f, 0.0f, 0.0f};
    // Unit, or zero for a degenerate camera.
    Vector3f forward{0.0f, 0.0f, 0.0f};
    float pixelWidth = 0.0f;
    float pixelHeight = 0.0f;
    // Left, right, bottom, top, near, far: with the far plane at the far clip, and at the shadow
    // distance (whose far plane is the receiver plane).
    Plane farPlanes[6];
    Plane shadowPlanes[6];
    float layerCullDistances[32] = {};
    bool layerCullSpherical = false;
    // The stable-fit sphere; radius 1e15 when it was not computed (close fit).
    Vector3f sphereCenter{0.0f, 0.0f, 0.0f};
    float sphereRadius = 1e15f;
    float sphereRadiusSq = 1e30f;
    int32_t sphereComputed = 0;
    float shadowDistance = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
    float shadowDistanceOverFar = 0.0f;
};

// What the per-light caster tests read besides the culling parameters.
struct ShadowCasterCullContext
{
    float layerCullDistances[32] = {};
    bool spherical = false;
    Vector3f cameraPosition{0.0f, 0.0f, 0.0f};
    Vector3f planarNormal{0.0f, 0.0f, 0.0f};
    float planarOffset = 0.0f;
    bool excludeLightmapped = false;
    uint32_t cullingMask = 0xFFFFFFFFu;
    // Point lights.
    Vector3f lightCenter{0.0f, 0.0f, 0.0f};
    float lightRange = 0.0f;
    // Spot lights: the world planes of the spot frustum, its projection and the light's world-to-local
    // matrix (no scale), both with the z flip.
    Plane spotPlanes[6];
    Matrix4x4f spotProjection;
    Matrix4x4f lightWorldToLocal;
};

// A caster as the cull found it: the renderer with its instance ID (0 for one the render owns), so
// that a renderer destroyed by a script after the cull is told apart and never read.
struct ShadowCasterRecord
{
    BaseRenderer* renderer = nullptr;
    int32_t instanceID = 0;
    int32_t list = 0;
    int32_t index = 0;
    AABB worldBounds;
};

constexpr int32_t kMaxCasterCullRanges = 16;

struct ShadowedLightCullInfo
{
    int32_t activeLightIndex = -1;
    // The culling jobs' output per renderer list: indices into that list.
    dynamic_array<int32_t> casterIndices[kRendererListCount];
    int32_t casterCounts[kRendererListCount] = {};
    // The camera's parameters with the light's caster planes in place of the camera's.
    CameraCullParameters cullParameters;
    // For a directional light, the world direction towards the light.
    Vector3f directionTowardsLight{0.0f, 0.0f, 0.0f};
    ShadowCasterCullContext context;
    int32_t lightType = 0;
    // The jobs' bookkeeping: one entry per range of a list.
    struct Range
    {
        int32_t list;
        int32_t first;
        int32_t end;
        int32_t kept;
    };
    Range ranges[kRendererListCount * kMaxCasterCullRanges];
    int32_t rangeCount = 0;
    JobHandle cullJob;
    // Filled on the main thread once the jobs are done and before any script runs.
    dynamic_array<ShadowCasterRecord> casters;
    bool castersResolved = false;
};
