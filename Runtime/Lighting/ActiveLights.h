#pragma once
// The lights one camera cull found (ActiveLights), the per-renderer candidates picked from them, and
// the per-object light block the forward loop hands the light set-up.
//
// An active light names its light by instance ID: scripts run between the cull and the draw
// ("OnWillRenderObject", the pre-render callbacks) and may destroy it, so readers resolve it with
// GetLight() and skip a light that is gone. Everything the culling jobs read is copied in here.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Lighting/ShadowCullingData.h"

class Light;


struct ActiveLight
{
    int32_t lightInstanceID = 0;
    // Index of its ShadowedLightCullInfo in the cull results, or -1.
    int32_t shadowedLight = -1;
    bool hasShadowsInView = false;
    bool isOnScreen = false;
    int32_t bakeKind = 0;
    uint32_t cullingMask = 0;
    bool intersectsNear = false;
    bool intersectsFar = false;
    AABB bounds;
    float screenRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool hasCookie = false;
    int32_t renderMode = 0;
    int32_t type = 0;
    int32_t lightIndex = -1;
    Vector3f position{0.0f, 0.0f, 0.0f};
    float range = 0.0f;
    float luminance = 0.0f;
    bool isOffscreen = false;
    float fade = 1.0f;
    // Copies for the jobs.
    int32_t shadows = 0;
    float spotCotangent = 1.0f;
    Matrix4x4f worldToLocal;

    // The light, or null when it was destroyed since the cull.
    Light* GetLight() const;
};

struct ActiveLights
{
    dynamic_array<ActiveLight> lights;
    bool hasMainLight = false;
    int64_t numDirectionalLights = 0;
    int64_t numOnScreenSpotLights = 0;
    int64_t numOnScreenPointLights = 0;
    int64_t numOffScreenSpotLights = 0;
    int64_t numOffScreenPointLights = 0;
    bool hasShadowedDirectionalLight = false;

    explicit ActiveLights(MemoryLabel label) : lights(label) {}
    bool empty() const { return lights.empty(); }
    size_t size() const { return lights.size(); }
    void Clear();
};

struct LightCandidate
{
    int32_t activeLightIndex;
    float importance;
};

// What the forward loop hands every object's light block.
struct ForwardLightSettings
{
    // Bit 0 lightmapped; 1 per-vertex pass; 2 no additional-light pass; 3 the light probes have
    // tetrahedra; 4 light-probe positions.
    uint32_t flags = 0;
    int32_t pixelLightCount = 0;
    float ambientSH[27] = {};
};

constexpr uint32_t kLightBlockLightmapped = 1u << 0;
constexpr uint32_t kLightBlockPerVertex = 1u << 1;
constexpr uint32_t kLightBlockNoAdditional = 1u << 2;
constexpr uint32_t kLightBlockProbeTetrahedra = 1u << 3;
constexpr uint32_t kLightBlockProbePositions = 1u << 4;

// One object's lights; followed in its buffer by pixelLightCount then vertexLightCount pointers.
struct ForwardLightsBlock
{
    float sh[27];
    const ActiveLight* mainLight;
    int32_t pixelLightCount;
    int32_t vertexLightCount;
    float lastPixelLightFade;
    float lastVertexLightFade;

    const ActiveLight* const* GetLights() const
    {
        return reinterpret_cast<const ActiveLight* const*>(this + 1);
    }
    const ActiveLight* GetPixelLight(int32_t i) const { return GetLights()[i]; }
    const ActiveLight* GetVertexLight(int32_t i) const { return GetLights()[pixelLightCount + i]; }
    size_t GetSize() const
    {
        return sizeof(ForwardLightsBlock) +
               sizeof(const ActiveLight*) * (size_t)(pixelLightCount + vertexLightCount);
    }
};
static_assert(sizeof(ForwardLightsBlock) % alignof(const void*) == 0, "light pointers follow the block");
