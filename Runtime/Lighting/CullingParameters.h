#pragma once
// What one cull reads (the parameters copied out of a camera, so the jobs never touch it) and the
// index lists it writes.
#include <cstdint>

#include "Runtime/Core/Geometry/CullingPlanes.h"
#include "Runtime/Core/Geometry/Plane.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Lighting/BaseRenderer.h"

struct SceneNode;

// Renderer lists of a cull, in this order.
enum RendererListIndex : int32_t
{
    kStaticRendererList = 0,
    kDynamicRendererList = 1,
    kSceneIntermediateRendererList = 2,
    kCameraIntermediateRendererList = 3,
    kExtensionRendererList = 4,
    kRendererListCount = 5,
};

enum LayerCullMode : int32_t
{
    kLayerCullNone = 0,
    kLayerCullPlanar = 1,
    kLayerCullSpherical = 2,
};

constexpr int32_t kMaxCullingPlanes = 10;

struct CullIndexList
{
    int32_t* indices = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

struct RendererCullList
{
    const CullingRecord* bounds = nullptr;
    const SceneNode* nodes = nullptr;
    int32_t count = 0;
};

// One LOD system's answer for a camera: the shown-level mask and the fade per group.
struct LODDataEntry
{
    const uint8_t* masks = nullptr;
    const float* fades = nullptr;
    int32_t count = 0;
};

// The engine callback registry names the base; culling fills the derived record.
struct SceneCullingParameters
{
};

struct CameraCullParameters : SceneCullingParameters
{
    bool orthographic = false;
    Vector3f lodPosition{0.0f, 0.0f, 0.0f};
    float fieldOfView = 60.0f;
    float orthographicSize = 5.0f;
    int32_t pixelHeight = 0;
    Plane cullingPlanes[kMaxCullingPlanes];
    int32_t planeCount = 0;
    uint32_t cullingMask = 0xFFFFFFFFu;
    float layerFarDistances[32] = {};
    int32_t layerCullMode = kLayerCullNone;
    PackedPlanes4 packedPlanes[(kMaxCullingPlanes + 3) / 4];
    int32_t packedPlaneCount = 0;
    Matrix4x4f worldToClip;
    Vector3f cameraPosition{0.0f, 0.0f, 0.0f};
    RendererCullList rendererLists[kRendererListCount];
    const LODDataEntry* lodData = nullptr;
    int32_t lodSystemCount = 0;
    bool forwardPath = false;
    bool lightsAndShadows = false;
    int32_t renderingPath = 1;
    int32_t cullingOption = 1;
    int32_t occlusionRendererCount = 0;
    const void* occlusionData = nullptr;
    void* customCullingInput = nullptr;
};

constexpr int32_t kMaxCullRangesPerList = 16;

// The results' visible-index lists, one per renderer list (capacity = the list's count), and the
// bookkeeping of the jobs that fill them.
struct RendererListCullOutput
{
    CullIndexList lists[kRendererListCount];

    struct Range
    {
        int32_t list;
        int32_t first;
        int32_t end;
        int32_t kept;
    };
    Range ranges[kRendererListCount * kMaxCullRangesPerList];
    int32_t rangeCount = 0;
    const CameraCullParameters* parameters = nullptr;
};

// What the after-culling callbacks receive: the visible indices of each renderer list.
struct CullingResults
{
    RendererListCullOutput visible;
};

// Copies the planes, stores the count and packs them for the SIMD tests. Counts outside
// 0..kMaxCullingPlanes are clamped.
void SetCullingPlanes(CameraCullParameters& parameters, const Plane* planes, int32_t count);
