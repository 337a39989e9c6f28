#pragma once
// The deferred shading loop (rendering path 3) and what the light pre-pass loop shares with it: the
// layer-to-stencil map of the lights' excluded layers, the per-object state key, the parallel
// object sort, the per-light shadow preparation, the render-path materials of the graphics settings
// and the depth helpers. The loop fills a four-target G-buffer and the stencil, lays down the
// reflections, draws the lights into target 3 and, in LDR, composes into the camera's target.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Jobs/JobTypes.h"

class CameraRenderLoop;
class GfxDevice;
class RenderTexture;
class ShadowMapJobHeader;
struct ActiveLight;
struct ActiveLights;
struct DeviceStencilState;
struct BuiltinShaderSettings;
struct RenderObjectEntry;
struct RenderSurfaceBase;
struct ShadowCascadeParams;
class Shader;
struct GlobalShaderState;
namespace ShaderDesc
{
class SubShader;
struct VertexChannels;
} // namespace ShaderDesc
namespace Vexel
{
class Material;
}

// Stencil bits of the geometry passes.
constexpr int32_t kStencilGeometry = 128;
constexpr int32_t kStencilNoBakedLight = 64;
constexpr int32_t kStencilBeyondShadows = 32;
constexpr int32_t kStencilVolumeMark = 16;
constexpr int32_t kStencilGeometryWriteMask = 0xEF;

// The scene's scaled ambient colour, linear in linear colour space, as "vexel_Ambient".
void SetAmbientBuiltin();
// The geometry passes' stencil state: always passing, replacing the object's bits.
const DeviceStencilState* GeometryPassStencilState(GfxDevice& device);
// The entry's subshader for a path's passes (the parsed shader's per-path index 3 pre-pass, 4
// deferred, unless the entry names its own); null when there is none.
ShaderDesc::SubShader* RenderPathSubShader(const RenderObjectEntry& entry, int32_t path);

// The first four layers some light excludes, each with a stencil bit (3, 2, 1, 0 in ascending layer
// order); -1 for every other layer.
struct LightLayerStencilMap
{
    int32_t layerMask = 0;
    int32_t stencilBit[32];
    // Every excluded layer, also those past the fourth.
    int32_t mappedCount = 0;
    LightLayerStencilMap();
};
void BuildLightLayerStencilMap(LightLayerStencilMap& map, uint32_t excludedLayerMask);
// The complement of the AND of the culling masks of the scene's lights (0 counting as all layers);
// 0 without lights.
uint32_t GetLightExcludedLayerMask();
// The stencil bits of the mapped layers outside the light's culling mask; 0 for a mask of -1.
int32_t GetLightExcludedStencilBits(uint32_t cullingMask, const LightLayerStencilMap& map);

// What must not change between two draws of one run of batched objects.
struct ObjectStateKey
{
    const Vexel::Material* material = nullptr;
    const Shader* shader = nullptr;
    int32_t customPropertiesID = -1;
    int32_t subShaderWord = -1;
    uint32_t lightmapIndices = 0xFFFFFFFFu;
    float lodFade = -1.0f;

    ObjectStateKey() = default;
    explicit ObjectStateKey(const RenderObjectEntry& entry);
    static bool Changed(const ObjectStateKey& previous, const ObjectStateKey& next);
};

// The G-buffer order of entries (true: a before b).
bool CompareRenderObjectsForDeferred(const RenderObjectEntry& a, const RenderObjectEntry& b,
                                     bool coarseDistance);

// Up to four jobs sort large parts of an index array while the caller goes on.
constexpr int32_t kParallelSortSlots = 4;
struct ParallelSortContext;
struct ParallelSortSlot
{
    ParallelSortContext* owner = nullptr;
    int32_t* rangeStart = nullptr;
    int32_t* rangeEnd = nullptr;
    int32_t depthBudget = 0;
    bool sortFlag = false;
    JobHandle job;
};
using RenderObjectCompare = bool (*)(const RenderObjectEntry& a, const RenderObjectEntry& b, bool flag);
struct ParallelSortRecord;
struct ParallelSortContext
{
    ParallelSortSlot slots[kParallelSortSlots];
    std::atomic<int32_t> slotCounter{-1};
    int32_t slotLimit = 0;
    const RenderObjectEntry* entries = nullptr;
    RenderObjectCompare compare = nullptr;
    // The whole index array being sorted; slot ranges are positions in it.
    int32_t* indices = nullptr;
    int32_t count = 0;
    // For the G-buffer and pre-pass orders: the entries' keys with their indices, position by
    // position, sorted in place of the indices and handed back when the sort finishes.
    ParallelSortRecord* records = nullptr;
    int32_t recordOrder = 0;
};
// clamp(floor(log2(n)) - 5, 0, 4).
int32_t ParallelSortSlotLimit(int32_t count);
// Sorts the indices [first, last) by the comparator on entries[index]; parts of 32 and more may go
// to the context's jobs, which the caller waits for with FinishParallelSort.
void ParallelSort(ParallelSortContext& context, int32_t* first, int32_t* last, int32_t depthBudget,
                  bool flag);
// Allocates a context (TempJobAlloc), sorts, and hands back the job that waits for the slot jobs and
// frees the context; the indices may be read only after it completed.
void ScheduleParallelSort(JobHandle& outJob, const RenderObjectEntry* entries, int32_t* indices,
                          int32_t count, RenderObjectCompare compare, bool flag);

// What the geometry passes of both deferred paths share.
namespace DeferredGeometry
{
// The stencil reference of an object's geometry pass (without the device's user bits).
int32_t ObjectStencilReference(bool lightProbeLitOrLightmapped, bool inShadowRange, int32_t layerStencilBit);
// Whether the object lies within the shadow distance (its bounds reach it).
bool InShadowRange(const RenderObjectEntry& entry, const CameraRenderLoop& loop, float shadowDistance);
} // namespace DeferredGeometry

// The coarse-distance flag of the deferred sorts: the camera's opaque sort mode 1, or 0 on a device
// that does not remove hidden surfaces itself.
bool UseCoarseDistanceSort(const CameraRenderLoop& loop);

// The material of a graphics-settings render-path shader, kept by instance ID in `slotID`. Null
// without a shader or when the shader has too few passes ("This custom render path shader needs to
// have at least %i passes." once per shader), the slot then unchanged.
Vexel::Material* GetCustomRenderPathMaterial(const BuiltinShaderSettings& entry, int32_t& slotID,
                                             int32_t minimumPasses);

// A pass of the material's shader's active subshader; null when it cannot be applied.
const ShaderDesc::VertexChannels* ApplyMaterialPass(Vexel::Material& material, int32_t pass,
                                                    GlobalShaderState* passContext);

// One light's shadows before it is drawn.
struct LightShadowSetup
{
    const ActiveLight* light = nullptr;
    ShadowMapJobHeader* job = nullptr;
    ShadowCascadeParams* cached = nullptr;
};
struct LightShadowSetups
{
    // The additional lights in order; the main light apart.
    dynamic_array<LightShadowSetup> lights{kMemTempAlloc};
    LightShadowSetup mainLight;
    bool hasMainLight = false;
};
void PrepareLightShadows(LightShadowSetups& setups, CameraRenderLoop& loop, const ActiveLights& lights,
                         const MinMaxAABB& receiverBounds);
void ReleaseLightShadows(LightShadowSetups& setups);

// "Deferred Depth": the current depth buffer copied into a depth texture (OpenGL ES 3 and type 17).
// Null elsewhere or when the pool cannot make it.
RenderTexture* RenderDeferredDepthTexture(CameraRenderLoop& loop, int32_t depthFormat);
// "_CameraDepthTexture" for the lighting passes: the copied depth texture when there is one, else the
// camera target's own depth buffer where the device samples it as a texture (its depth surface then has
// a texture ID), with the target's size and a whole-texture placement. Nothing when neither exists.
void SetCameraDepthTextureGlobal(RenderTexture* depthTexture, const RenderTexture* cameraTarget);
// The shadow casters (or every object when a depth texture was asked for) into the depth surface;
// what their passes write as colour goes to a scratch target.
void RenderShadowCasterDepth(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& objects,
                             bool depthTextureRequested, RenderSurfaceBase* depth);
// "Camera DepthNormals" from the normals and depth textures; null without the shader or texture.
RenderTexture* CombineDeferredDepthNormals(CameraRenderLoop& loop);

// The deferred shading loop: outputs cleared first; see the file comment.
void RenderDeferredShading(CameraRenderLoop& loop, dynamic_array<RenderObjectEntry>& opaque,
                           dynamic_array<RenderObjectEntry>& leftover, RenderTexture*& depthTexture,
                           RenderTexture*& depthNormalsTexture, const ActiveLights* lights,
                           bool& depthTextureFlag);

// The process-wide render-path materials' slots (instance IDs), forgotten at shutdown.
struct RenderPathMaterialSlots
{
    int32_t deferredLights = 0;
    int32_t deferredReflections = 0;
    int32_t legacyDeferred = 0;
    int32_t combineDepthNormals = 0;
};
RenderPathMaterialSlots& GetRenderPathMaterialSlots();
