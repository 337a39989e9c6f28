#pragma once
// The shadow-map job of one light for one camera render: size and format chosen on the main thread,
// then on a worker the caster passes and the light's views (six cube faces, one spot view, or a grid
// of cascade tiles with texel snapping) with their world-to-shadow matrices. The header is shared
// between the threads; the main thread touches it only before submission and after the wait.
#include <cstdint>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/Shaders/ShaderKeywords.h"

class Shader;
namespace Vexel
{
class Material;
}

struct ShadowCasterRange
{
    AABB bounds;
    float lodFade = 0.0f;
    int32_t casterIndex = 0;
    int32_t cascadeMask = 1;
    int64_t firstPass = 0;
    int64_t endPass = 0;
};

struct ShadowCasterPass
{
    int32_t subsetIndex;
    int32_t subShaderIndex;
    int32_t passIndex;
    Shader* shader;
    Vexel::Material* material;
    // The instance IDs of both, looked up again at draw time: a light's callback may destroy them.
    int32_t shaderID;
    int32_t materialID;
};

// A caster copied on the main thread: the draw record, its material slots, whether it is two-sided.
struct ShadowMapCaster
{
    VisibleRenderer node;
    int32_t list;
    int32_t index;
    int32_t materialCount;
    int32_t firstSlot;
    bool twoSided;
};

struct ShadowMaterialSlot
{
    Vexel::Material* material;
    Shader* shader;
    int32_t subsetIndex;
};

struct ShadowCascadeRecord
{
    bool valid = false;
    Matrix4x4f lightFrame;
    Matrix4x4f projection;
    Matrix4x4f view;
    Matrix4x4f worldToShadow;
    Vector3f sphereCenter{0.0f, 0.0f, 0.0f};
    float sphereRadius = -1e9f;
    float texelSizeX = 0.0f;
    float texelSizeY = 0.0f;
    float splitNear = 0.0f;
    float splitFar = 0.0f;
    float projectionNear = 0.0f;
    float projectionFar = 0.0f;
};

class ShadowMapJobHeader : public ThreadSharedObject
{
public:
    ShadowMapJobHeader();
    ~ShadowMapJobHeader() override;

    // Inputs.
    ShadowCameraCullInfo cameraInfo;
    MinMaxAABB receiverBounds;
    int32_t lightInstanceID = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool cube = false;
    int32_t resolutionShift = 0;
    int32_t format = 3;
    // Quality values read on the main thread.
    int32_t shadowProjection = 1;
    float nearPlaneOffset = 0.0f;
    const LODDataEntry* lodData = nullptr;
    // The camera's replacement shader, resolved on the main thread (null: none).
    Shader* replacementShader = nullptr;
    int32_t lodSystemCount = 0;

    MinMaxAABB casterUnionBounds;
    dynamic_array<ShadowCasterRange> ranges{kMemTempJobAlloc};
    dynamic_array<ShadowCasterPass> passes{kMemTempJobAlloc};
    dynamic_array<ShadowMapCaster> casters{kMemTempJobAlloc};
    dynamic_array<ShadowMaterialSlot> slots{kMemTempJobAlloc};

    // The light.
    int32_t lightType = 0;
    float range = 0.0f;
    int32_t shadowType = 0;
    float shadowBias = 0.0f;
    float shadowNormalBias = 0.0f;
    float shadowStrength = 1.0f;
    float spotCotangent = 1.0f;
    Vector3f position{0.0f, 0.0f, 0.0f};
    Vector3f forward{0.0f, 0.0f, 1.0f};
    Vector3f right{1.0f, 0.0f, 0.0f};
    Vector3f up{0.0f, 1.0f, 0.0f};
    // World to light space without scale.
    Matrix4x4f worldToLight;

    Matrix4x4f worldToShadow[kMaxShadowCascades];
    int32_t renderTextureID = 0;
    ShaderKeywordSet keywords;
    JobHandle job;

    // Cascades.
    ShadowCascadeRecord cascades[kMaxShadowCascades];
    float splitDistances[kMaxShadowCascades + 1] = {};
    float splitFractions[kMaxShadowCascades + 1] = {};
    Vector4f splitSpheres[kMaxShadowCascades];
    int32_t columns = 1;
    int32_t rows = 1;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t computedCascades = 0;
    int32_t cascadeCount = 1;

    // Point light faces and the spot view.
    Matrix4x4f faceViews[6];
    Matrix4x4f faceProjections[6];
    Vector3f faceDirections[6];
    Matrix4x4f spotView;
    Matrix4x4f spotProjection;
};

// Null (the light drawn without shadows) for empty receiver bounds, no caster left, no usable size or
// format. castersNotified: the caller already ran the after-culling callbacks for this light's casters
// (with every other light's, before any job started), so they are not run again here.
ShadowMapJobHeader* StartShadowMapJob(CameraCullResults& cull, const ActiveLight& light,
                                      const MinMaxAABB& receiverBounds, bool castersNotified);
// The after-culling callbacks (became-visible) over the light's casters that still exist.
void NotifyShadowCastersVisible(CameraCullResults& cull, const ShadowedLightCullInfo& light);
void ComputeShadowMapJob(void* header);

// The map size of a light: a power of two shifted right by the resolution shift (clamped to 0-3),
// within the device's limits. The screen rectangle's size and the camera's pixel size are taken as
// floats and clamped before rounding, so a huge or non-finite rectangle gives the largest size.
int32_t ComputeShadowMapSize(int32_t lightType, const float screenRect[4], float pixelWidth,
                             float pixelHeight, int32_t resolutionShift, float videoMemoryMB,
                             int32_t maxRenderTextureSize, int32_t maxCubeMapSize);
// The split distances and fractions of a light's map (entries past the count grow by 1.01).
void ComputeShadowSplits(int32_t cascadeCount, float nearClip, float shadowDistance, float split2,
                         const float split4[3], float distances[kMaxShadowCascades + 1],
                         float fractions[kMaxShadowCascades + 1]);
