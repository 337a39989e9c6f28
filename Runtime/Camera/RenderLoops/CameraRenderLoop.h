#pragma once
// CameraRenderLoop: the per-camera object that turns one camera's cull results into ordered draws.
// Render builds the opaque and transparent render-object lists from the visible renderers and runs
// the loops of the rendering path around the skybox and the after-opaque image effects. One per
// camera, created with it; main thread only.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"

class BaseRenderer;
class Camera;
class CameraCullResults;
class DrawBatchQueue;
struct ActiveLights;
class RenderTexture;
class Shader;
struct VisibleRenderer;
namespace Vexel
{
class Material;
}

// Queues up to this one are opaque.
constexpr int32_t kOpaqueQueueLimit = 2500;
constexpr int32_t kTransparentQueueEnd = 5000;
constexpr int32_t kBuiltinRenderTextureCount = 15;
// All ones in the 15 subshader bits: the shader's own choice.
constexpr uint16_t kEntryOwnSubShader = 0x7FFF;
constexpr uint16_t kEntryOddNegativeScaleBit = 0x8000;

// One visible renderer and material slot. Every sort key is held by value so the sorts chase only
// the shader and material pointers.
struct RenderObjectEntry
{
    Vexel::Material* material;
    int16_t queue;
    uint16_t subsetIndex;
    // Bits 0-14 the subshader index (all ones: -1), bit 15 the odd-negative-scale bit.
    uint16_t subShaderIndex;
    uint16_t materialSlot;
    // Static index low, dynamic index high; 0xFFFE and 0xFFFF mean no lightmap.
    uint32_t lightmapIndices;
    int32_t staticBatchID;
    float sortDistance;
    float viewDepth;
    const VisibleRenderer* visibleNode;
    Shader* shader;
    int16_t secondarySortValue;
    uint32_t sortingKey;

    int32_t GetSubShaderIndex() const
    {
        uint16_t index = subShaderIndex & kEntryOwnSubShader;
        return index == kEntryOwnSubShader ? -1 : (int32_t)index;
    }
    // Keeps the winding bit; an index outside 0..0x7FFE (or -1) is stored as -1.
    void SetSubShaderIndex(int32_t index);
    bool IsOddNegativeScale() const { return (subShaderIndex & kEntryOddNegativeScaleBit) != 0; }
};

// The narrow fields of an entry, clamped instead of wrapped: a queue of 40000 must stay transparent.
int16_t ClampRenderQueueToEntry(int32_t queue);
uint16_t ClampIndexToEntry(int32_t index);

class CameraShadowCache;

class CameraRenderLoop
{
public:
    explicit CameraRenderLoop(Camera& camera);
    ~CameraRenderLoop();
    CameraRenderLoop(const CameraRenderLoop&) = delete;
    CameraRenderLoop& operator=(const CameraRenderLoop&) = delete;

    // One camera render, after culling and after the camera bound its target and matrices.
    // shadowMapCache is the camera's light shadow-map cache (may be null). A callback that destroys the
    // camera stops the render (and frees this loop): the caller looks the camera up again.
    void Render(int32_t renderingPath, CameraCullResults& cullResults, void* shadowMapCache,
                bool skipRenderQueueCallbacks);
    // The camera's command buffers and image filters after opaque geometry or at the end; false when
    // they destroyed the camera (and this loop with it).
    bool RunImageEffects(RenderTexture* target, bool afterOpaque);

    Camera& GetCamera() const { return *m_Camera; }
    CameraCullResults* GetCullResults() const { return m_CullResults; }
    const Matrix4x4f& GetWorldToCameraMatrix() const { return m_WorldToCamera; }
    // The camera's shadow-map cache of this render, or null.
    CameraShadowCache* GetShadowMapCache() const { return static_cast<CameraShadowCache*>(m_ShadowMapCache); }
    const Rectf& GetRenderTargetRect() const { return m_RenderTargetRect; }
    const Vector3f& GetCameraPosition() const { return m_CameraPosition; }
    bool GetSortTransparentByViewDepth() const { return m_SortTransparentByViewDepth; }
    bool GetSkipRenderQueueCallbacks() const { return m_SkipRenderQueueCallbacks; }
    bool HasReplacementShader() const { return m_HasReplacementShader; }
    int32_t GetFirstQueue() const { return m_FirstQueue; }
    int32_t GetEndQueue() const { return m_EndQueue; }
    dynamic_array<RenderObjectEntry>& GetOpaqueObjects() { return m_OpaqueObjects; }
    dynamic_array<RenderObjectEntry>& GetTransparentObjects() { return m_TransparentObjects; }

    // Render's first steps (also run by the loops' tests): store the camera's matrices and build the
    // two lists from the cull results.
    void PrepareRender(CameraCullResults& cullResults, bool skipRenderQueueCallbacks);
    void BuildRenderObjectLists(CameraCullResults& cullResults);
    // Forgets the cull-results, shadow-data and cache pointers of the render.
    void EndRender();
    // Marks the entries of the opaque, transparent and leftover lists whose renderer, material or
    // shader is gone: their material becomes null, and the loops skip such entries.
    void DropDestroyedEntries();
    // The pre-pass or deferred path's leftover list while the render draws from it (or null).
    void SetLeftoverObjects(dynamic_array<RenderObjectEntry>* leftover) { m_LeftoverObjects = leftover; }

    RenderTexture* m_BuiltinRenderTextures[kBuiltinRenderTextureCount];

private:
    Camera* m_Camera;
    CameraCullResults* m_CullResults;
    const void* m_ShadowCullingData;
    void* m_ShadowMapCache;
    Matrix4x4f m_WorldToCamera;
    Rectf m_RenderTargetRect;
    Vector3f m_CameraPosition;
    bool m_SortTransparentByViewDepth;
    bool m_SkipRenderQueueCallbacks;
    bool m_HasReplacementShader;
    int32_t m_FirstQueue;
    int32_t m_EndQueue;
    dynamic_array<RenderObjectEntry> m_OpaqueObjects;
    dynamic_array<RenderObjectEntry> m_TransparentObjects;
    dynamic_array<RenderObjectEntry>* m_LeftoverObjects;

    friend void SetRenderLoopQueueRange(CameraRenderLoop& loop, int32_t first, int32_t end);
};

// Sets the queue range of the loop now running.
void SetRenderLoopQueueRange(CameraRenderLoop& loop, int32_t first, int32_t end);

// Runs the camera's buffers of one camera event. False when they destroyed the camera: the caller
// stops the render at once and touches neither the camera nor the loop (which went with it) again.
// When any buffer ran, the entries of destroyed renderers, materials and shaders are marked.
bool RunCameraEvent(CameraRenderLoop& loop, int32_t cameraEvent);
// Whether the camera of instance ID cameraID is still there (a loop holds the ID across callbacks).
bool CameraStillThere(int32_t cameraID);

// Built-in render textures by type 0-14; type 1 answers the device's active render texture, types
// outside the table answer null and are not stored.
void SetBuiltinRenderTexture(CameraRenderLoop& loop, int32_t type, RenderTexture* texture);
RenderTexture* GetBuiltinRenderTexture(CameraRenderLoop& loop, int32_t type);
// Returns every stored texture to the temporary pool and clears the slots.
void ReleaseBuiltinRenderTextures(CameraRenderLoop& loop);

// What the light pre-pass and deferred loops hand back: the opaque objects they cannot draw and the
// depth textures they made (depthAlone: the depth texture is bound by itself).
struct PathTextures
{
    dynamic_array<RenderObjectEntry> leftover{kMemDynamicArray};
    RenderTexture* depth = nullptr;
    RenderTexture* depthNormals = nullptr;
    bool depthAlone = false;
};
// The leftover objects drawn by the forward loop (fog off on path 3), then added to the depth textures.
void RenderLeftoverForward(CameraRenderLoop& loop, int32_t renderingPath, PathTextures& path,
                           const ActiveLights* lights);
// Forward-drawn objects added to the path's depth texture (not in the leftover step) and depth-normals
// texture, as the camera's depth-texture mode asks.
void AddForwardObjectsToDepthTextures(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& entries,
                                      RenderTexture* depth, RenderTexture* depthNormals, bool depthAlone,
                                      bool leftoverStep);

// The light pre-pass order of entries: true when a goes before b. coarseDistance follows the
// forward loop's opaque sort-mode rule.
bool CompareRenderObjectsForPrePass(const RenderObjectEntry& a, const RenderObjectEntry& b, bool coarseDistance);

// The per-object lightmap scale-offset of a pass, written through the queue's pending properties.
class LightmapSTState
{
public:
    explicit LightmapSTState(DrawBatchQueue& queue);
    // "vexel_LightmapST" and "vexel_DynamicLightmapST" = (1, 1, 0, 0).
    void Reset();
    void Apply(const BaseRenderer& renderer, int32_t staticBatchID);
    // The device's built-in lightmap texture matrix (per-vertex loop).
    void ApplyLightmapMatrix(const BaseRenderer& renderer, int32_t staticBatchID);

private:
    DrawBatchQueue& m_Queue;
    bool m_DefaultsApplied;
};

// What the loops ask of the camera's own rendering (clears, sky, re-binding its target). The camera
// rendering code installs them; a null entry does nothing.
struct CameraRenderHooks
{
    void (*clearTarget)(Camera& camera) = nullptr;
    void (*clearWithSkybox)(Camera& camera) = nullptr;
    void (*prepareForRenderingDefault)(Camera& camera, uint32_t flags) = nullptr;
    // The camera manager's custom render objects whose queue lies in [minQueue, maxQueue], in queue
    // order; the forward loop calls it between the renderers of two queues.
    void (*renderQueueCallbacks)(Camera& camera, CameraCullResults* cullResults, int32_t minQueue,
                                 int32_t maxQueue) = nullptr;
    // The camera's image-filter chain after opaque geometry or at the end (the copy from the back
    // buffer, the filter run and the target hand-over), between the two command-buffer events.
    void (*runImageFilters)(Camera& camera, RenderTexture* target, bool afterOpaque) = nullptr;
};
CameraRenderHooks& GetCameraRenderHooks();
// The custom render objects of queues minQueue to maxQueue, through the hook; nothing when the range
// is empty or no hook is installed.
void InvokeRenderQueueCallbacks(CameraRenderLoop& loop, int32_t minQueue, int32_t maxQueue);
