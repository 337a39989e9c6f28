/*
 * Turns one camera's cull results into two lists of entries, opaque and transparent, and runs the
 * loops of the chosen rendering path over them with the skybox and image effects in between.
 * Render drives it: PrepareRender copies the camera's values, BuildRenderObjectLists makes one
 * entry per usable material slot, and the path loops draw them. Callbacks inside these steps can
 * destroy the camera, which frees the loop, so the camera is looked up by instance ID before the
 * loop is touched again. What dies without the camera is handled by DropDestroyedEntries, which
 * blanks entries in place. The rest is state the path loops share: the queue range, the built-in
 * texture slots, the pre-pass order and the lightmap scale-offset.
 */
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"

#include <climits>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Camera/RenderLoops/DepthPass.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/RenderLoops/LightPrePass.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Camera/RenderLoops/VertexLitRenderLoop.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

// Reads the field before writing it, so the winding bit must be in place before the first call.
// With 0x8000 stored, index 3 gives 0x8003 and index -1 gives 0xFFFF.
void RenderObjectEntry::SetSubShaderIndex(int32_t index)
{
    // 0x7FFF itself is refused as an index because it is the marker for -1; 0x7FFE is the highest
    // index that can be stored.
    const uint16_t stored = index < 0 || index >= (int32_t)kEntryOwnSubShader ? kEntryOwnSubShader : (uint16_t)index;
    subShaderIndex = (uint16_t)((subShaderIndex & kEntryOddNegativeScaleBit) | stored);
}

// A queue of 40000 becomes 32767, which is still above the opaque limit; a plain cast would wrap
// it to -25536 and it would compare as opaque.
int16_t ClampRenderQueueToEntry(int32_t queue)
{
    return (int16_t)(queue < SHRT_MIN ? SHRT_MIN : queue > SHRT_MAX ? SHRT_MAX : queue);
}

uint16_t ClampIndexToEntry(int32_t index)
{
    // An index of 70000 becomes 65535 where a plain cast would give 4464, the number of some other
    // valid slot. Negative input becomes 0.
    return (uint16_t)(index < 0 ? 0 : index > 0xFFFF ? 0xFFFF : index);
}

// The loop keeps a plain pointer to its camera. The cull results, shadow data and cache stay null
// outside a render, and the queue range is empty (0 to 0) until Render sets it.
CameraRenderLoop::CameraRenderLoop(Camera& camera)
    : m_BuiltinRenderTextures{}, m_Camera(&camera), m_CullResults(nullptr), m_ShadowCullingData(nullptr),
      m_ShadowMapCache(nullptr), m_RenderTargetRect(0.0f, 0.0f, 0.0f, 0.0f),
      m_CameraPosition(0.0f, 0.0f, 0.0f), m_SortTransparentByViewDepth(false),
      m_SkipRenderQueueCallbacks(false), m_HasReplacementShader(false), m_FirstQueue(0), m_EndQueue(0),
      m_OpaqueObjects(kMemDynamicArray), m_TransparentObjects(kMemDynamicArray), m_LeftoverObjects(nullptr)
{
}

// A camera destroyed in the middle of its render (by a callback) gives back what the render had taken
// from the temporary pool.
CameraRenderLoop::~CameraRenderLoop()
{
    ReleaseBuiltinRenderTextures(*this);
}

bool CameraStillThere(int32_t cameraID)
{
    return Object::IDToPointer(cameraID) != nullptr;
}

// Wraps one batch of camera callbacks so that callers have a single result to test. The checks run
// in a fixed order: did anything run, is the camera left, and then which entries died.
bool RunCameraEvent(CameraRenderLoop& loop, int32_t cameraEvent)
{
    // Read before the buffers run, because afterwards the camera reference may dangle.
    const int32_t cameraID = loop.GetCamera().GetInstanceID();
    if (!ExecuteCameraCommandBuffers(loop.GetCamera(), cameraEvent))
        return true;
    // Must come before the loop is used: the loop goes with its camera, so DropDestroyedEntries
    // would run on freed memory.
    if (!CameraStillThere(cameraID))
        return false;
    loop.DropDestroyedEntries();
    return true;
}

namespace
{
// The entry's renderer, material and shader are still the ones it was made with.
bool EntryStillThere(const RenderObjectEntry& entry, Shader* replacement)
{
    // An entry marked by an earlier call has a null material and ends here, so it stays marked.
    if (entry.material == nullptr || entry.visibleNode == nullptr)
        return false;
    const VisibleRenderer& node = *entry.visibleNode;
    // The node's renderer pointer is not cleared when the renderer dies, so the ID is tested
    // before the pointer is followed. An ID of 0 skips this lookup.
    if (node.instanceID != 0 && Object::IDToPointer(node.instanceID) == nullptr)
        return false;
    if (node.renderer == nullptr)
        return false;
    // Resolves the slot just as BuildRenderObjectLists did, scratch material included, so an entry
    // built on the fallback still matches. A slot that now holds another material fails the
    // comparison as well.
    Vexel::Material* material = PPtr<Vexel::Material>(node.renderer->GetMaterialID(entry.materialSlot)).Get();
    if (material == nullptr)
        material = GetSharedScratchMaterial();
    // The entry's own material pointer is compared, not followed, since it may point to a
    // destroyed object.
    if (material != entry.material)
        return false;
    // An entry holds the replacement shader when there was one and its material's shader
    // otherwise, so the comparison makes the same choice.
    return (replacement != nullptr ? replacement : material->GetShader()) == entry.shader;
}
} // namespace

// Checks the lists against the live objects after callbacks have run. Entries are blanked, not
// removed, so the size of a list does not change under a loop that is walking it.
void CameraRenderLoop::DropDestroyedEntries()
{
    Shader* replacement = nullptr;
    if (m_HasReplacementShader && m_CullResults != nullptr)
    {
        replacement = PPtr<Shader>(m_CullResults->replacementShaderID).Get();
        // Every entry drew with it.
        if (replacement == nullptr)
            m_HasReplacementShader = false;
    }
    // Tests the ID in the cull results, not the flag. Once the flag has been cleared the lookup
    // above is skipped and the replacement stays null, so later calls in the same render still
    // come out true here.
    const bool replacementGone =
        m_CullResults != nullptr && m_CullResults->replacementShaderID != 0 && replacement == nullptr;
    // The leftover pointer is null outside Render, hence the null test in the loop.
    for (dynamic_array<RenderObjectEntry>* list :
         {&m_OpaqueObjects, &m_TransparentObjects, m_LeftoverObjects})
        if (list != nullptr)
            for (RenderObjectEntry& entry : *list)
                if (replacementGone || !EntryStillThere(entry, replacement))
                {
                    entry.material = nullptr;
                    entry.shader = nullptr;
                }
}

namespace
{
// Restores the device's wireframe setting however the render ends.
struct WireframeRestore
{
    // The setting is read when the object is made, so it has to be constructed before anything in
    // the render changes wireframe.
    GfxDevice& device;
    bool wireframe;
    explicit WireframeRestore(GfxDevice& d) : device(d), wireframe(d.GetWireframe()) {}
    ~WireframeRestore() { device.SetWireframe(wireframe); }
};

// Forgets the per-render pointers however the render ends, unless the camera (and the loop with it)
// is gone.
struct RenderPointersReset
{
    CameraRenderLoop& loop;
    int32_t cameraID;
    ~RenderPointersReset()
    {
        // The loop reference is usable only while the camera exists, so the ID is tested before
        // either call.
        if (CameraStillThere(cameraID))
        {
            // The leftover list is a local of Render, declared after this object and so destroyed
            // before it. The loop must not keep its address.
            loop.SetLeftoverObjects(nullptr);
            loop.EndRender();
        }
    }
};

} // namespace

// Path 1 is forward, 2 the light pre-pass, 3 deferred shading, and other values draw the opaque
// list vertex lit. The order is opaque objects, leftovers, skybox, after-opaque effects,
// transparent objects, and last their addition to the depth textures.
void CameraRenderLoop::Render(int32_t renderingPath, CameraCullResults& cullResults, void* shadowMapCache,
                              bool skipRenderQueueCallbacks)
{
    GfxDevice& device = GetGfxDevice();
    m_CullResults = &cullResults;
    m_ShadowCullingData = cullResults.shadowCullInfo;
    m_ShadowMapCache = shadowMapCache;
    // The camera's callbacks may destroy it, and this loop with it: after each step that runs them the
    // camera is looked up by instance ID, and the render stops when it is gone.
    const int32_t cameraID = m_Camera->GetInstanceID();
    // Declared before the first step that can return early, so each exit from here on clears the
    // pointers stored above.
    RenderPointersReset resetPointers{*this, cameraID};
    WireframeRestore restoreWireframe(device);

    // Has to run before the lists are built: they read the view matrix, camera position, sort mode
    // and replacement flag it stores.
    PrepareRender(cullResults, skipRenderQueueCallbacks);
    BuildRenderObjectLists(cullResults);
    device.SetSRGBWrite(GetActiveColorSpace() == 1);

    // The end of the range is exclusive: 0 to 2501 takes in queue 2500, and the transparent range
    // further down starts at 2501.
    SetRenderLoopQueueRange(*this, 0, kOpaqueQueueLimit + 1);
    PathTextures path;
    // Registered before the path loops run, so that a callback in the middle of one also gets the
    // leftover entries checked.
    SetLeftoverObjects(&path.leftover);
    if (renderingPath == 1)
        RenderForward(*this, m_OpaqueObjects, true, false, &cullResults.activeLights, true);
    else if (renderingPath == 2 || renderingPath == 3)
    {
        if (renderingPath == 3)
            RenderDeferredShading(*this, m_OpaqueObjects, path.leftover, path.depth, path.depthNormals,
                                  &cullResults.activeLights, path.depthAlone);
        else
            RenderLightPrePass(*this, m_OpaqueObjects, path.leftover, path.depth, path.depthNormals,
                               &cullResults.activeLights, path.depthAlone);
        // path is a local and survives the camera, but the member lists and the loop do not, so
        // the leftovers are skipped.
        if (!CameraStillThere(cameraID))
            return;
        RenderLeftoverForward(*this, renderingPath, path, &cullResults.activeLights);
    }
    else
        RenderVertexLit(*this, m_OpaqueObjects, true, &cullResults.activeLights, true);
    if (!CameraStillThere(cameraID))
        return;

    // The hook gets the camera and may run callbacks, so it is followed by the same two steps as a
    // camera event: look up the camera, then mark dead entries.
    if (CameraRenderHooks& hooks = GetCameraRenderHooks(); hooks.clearWithSkybox != nullptr)
    {
        hooks.clearWithSkybox(*m_Camera);
        if (!CameraStillThere(cameraID))
            return;
        DropDestroyedEntries();
    }

    // The target is looked up from its ID at this point, not kept from the start of the render,
    // because earlier callbacks may have destroyed it.
    if (!RunImageEffects(PPtr<RenderTexture>(m_Camera->GetTargetTextureID()).Get(), true))
        return;

    SetRenderLoopQueueRange(*this, kOpaqueQueueLimit + 1, kTransparentQueueEnd);
    if (renderingPath == 0)
        RenderVertexLit(*this, m_TransparentObjects, false, &cullResults.activeLights, false);
    else
        RenderForward(*this, m_TransparentObjects, false, false, &cullResults.activeLights, false);
    if (!CameraStillThere(cameraID))
        return;

    // Only the deferred and light pre-pass loops make depth textures to add the transparent objects to.
    if (renderingPath == 2 || renderingPath == 3)
        AddForwardObjectsToDepthTextures(*this, m_TransparentObjects, path.depth, path.depthNormals,
                                         path.depthAlone, false);
}

// Draws what the path's own loop handed back. On path 3 fog is switched off for the draw and the
// old setting is put back before the camera is tested, so it is restored even when the render
// stops here.
void RenderLeftoverForward(CameraRenderLoop& loop, int32_t renderingPath, PathTextures& path,
                           const ActiveLights* lights)
{
    if (path.leftover.empty())
        return;
    // Fog is applied by the deferred composite, never twice.
    RenderSettings* render = renderingPath == 3 ? GetRenderSettingsPtr() : nullptr;
    const bool fog = render != nullptr && render->GetUseFog();
    if (render != nullptr)
        render->SetUseFog(false);
    const int32_t cameraID = loop.GetCamera().GetInstanceID();
    RenderForward(loop, path.leftover, true, true, lights, false);
    if (render != nullptr)
        render->SetUseFog(fog);
    if (!CameraStillThere(cameraID))
        return;
    // Passing true leaves the depth texture alone and adds the objects to the depth-normals
    // texture only.
    AddForwardObjectsToDepthTextures(loop, path.leftover, path.depth, path.depthNormals, path.depthAlone, true);
}

// Draws the entries again into the textures the path made earlier, sharing the depth surface of
// the camera's current target unless the depth texture is bound by itself. Bit 1 of the
// depth-texture mode asks for depth and bit 2 for depth-normals, so mode 3 runs both passes
// outside the leftover step.
void AddForwardObjectsToDepthTextures(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& entries,
                                      RenderTexture* depth, RenderTexture* depthNormals, bool depthAlone,
                                      bool leftoverStep)
{
    // Without a depth texture nothing is added, not even to an existing depth-normals texture.
    if (depth == nullptr || entries.empty())
        return;
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    GlobalShaderState* passContext = GetGlobalShaderStatePtr();
    CameraRenderHooks& hooks = GetCameraRenderHooks();
    RenderTexture* target = dynamic_cast<RenderTexture*>(Object::IDToPointer(camera.GetCurrentTargetTextureID()));
    RenderSurfaceBase* targetDepth = target != nullptr ? target->GetDepthSurface() : device.GetBackBufferDepthSurface();
    // Three conditions must hold: not the leftover step, format 1 supported by the device, and
    // depth asked for by the camera.
    if (!leftoverStep && GetGraphicsCaps().renderTextureFormatSupported[1] && (camera.GetDepthTextureMode() & 1) != 0)
    {
        if (depthAlone)
            RenderTexture::SetActive(depth, 0, -1, 0);
        else
        {
            RenderSurfaceBase* color = depth->GetColorSurface();
            RenderTexture::SetActiveTargets(1, &color, targetDepth, &depth, 0, -1, 0);
        }
        RenderDepthPassForEntries(entries, DepthPassReplacement(), false, passContext);
        // The pass above changed the active render target, so the camera's rendering is given the
        // chance to set itself up again before more is drawn.
        if (hooks.prepareForRenderingDefault != nullptr)
            hooks.prepareForRenderingDefault(camera, 18);
    }
    Shader* shader = (camera.GetDepthTextureMode() & 2) != 0 ? GetDepthNormalsShader() : nullptr;
    if (depthNormals != nullptr && shader != nullptr)
    {
        RenderSurfaceBase* color = depthNormals->GetColorSurface();
        RenderTexture::SetActiveTargets(1, &color, targetDepth, &depthNormals, 0, -1, 0);
        RenderDepthNormalsPassForEntries(entries, shader, "RenderType", passContext);
        if (hooks.prepareForRenderingDefault != nullptr)
            hooks.prepareForRenderingDefault(camera, leftoverStep ? 2 : 18);
    }
}

// The entry lists are not emptied here, and their visibleNode pointers lead into the cull results.
// They must not be read again until the next PrepareRender has reset them.
void CameraRenderLoop::EndRender()
{
    m_CullResults = nullptr;
    m_ShadowCullingData = nullptr;
    m_ShadowMapCache = nullptr;
}

// Surrounds the image filters with two camera events, 12 and 13 after opaque geometry or 18 and 19
// at the end. Both events run even when no filter hook is installed.
bool CameraRenderLoop::RunImageEffects(RenderTexture* target, bool afterOpaque)
{
    const int32_t cameraID = m_Camera->GetInstanceID();
    // The ID outlives the callbacks of the first event, while the pointer may not. An ID of 0
    // stands for no target and skips the second lookup.
    const int32_t targetID = target != nullptr ? target->GetInstanceID() : 0;
    if (!RunCameraEvent(*this, afterOpaque ? 12 : 18))
        return false;
    // The target may have gone with the callbacks too.
    if (targetID != 0)
        target = dynamic_cast<RenderTexture*>(Object::IDToPointer(targetID));
    if (CameraRenderHooks& hooks = GetCameraRenderHooks(); hooks.runImageFilters != nullptr)
    {
        hooks.runImageFilters(*m_Camera, target, afterOpaque);
        if (!CameraStillThere(cameraID))
            return false;
        DropDestroyedEntries();
    }
    return RunCameraEvent(*this, afterOpaque ? 13 : 19);
}

// Copies the camera's values once, so the steps that follow work from the same matrix and position
// throughout the render.
void CameraRenderLoop::PrepareRender(CameraCullResults& cullResults, bool skipRenderQueueCallbacks)
{
    m_WorldToCamera = m_Camera->GetWorldToCameraMatrix();
    m_CameraPosition = m_Camera->GetPosition();
    m_RenderTargetRect = m_Camera->GetRenderTargetRect();
    const int32_t mode = m_Camera->GetTransparencySortMode();
    // Mode 2 forces view depth and mode 1 forces distance from the camera; other modes use view
    // depth for an orthographic camera and distance for a perspective one.
    m_SortTransparentByViewDepth = mode == 2 ? true : mode == 1 ? false : m_Camera->GetOrthographic();
    m_SkipRenderQueueCallbacks = skipRenderQueueCallbacks;
    m_HasReplacementShader = cullResults.replacementShaderID != 0;
    m_OpaqueObjects.resize_uninitialized(0);
    m_TransparentObjects.resize_uninitialized(0);
    // The slots are emptied without giving anything back to the pool. Textures still owed to it
    // must have gone through ReleaseBuiltinRenderTextures first.
    for (RenderTexture*& slot : m_BuiltinRenderTextures)
        slot = nullptr;
}

// Makes one entry for each material slot of each visible renderer, so a renderer with three usable
// materials gives three entries with the same distance. PrepareRender must have run, and the cull
// results must outlive the lists because entries point into them.
void CameraRenderLoop::BuildRenderObjectLists(CameraCullResults& cullResults)
{
    Shader* replacement = m_HasReplacementShader ? PPtr<Shader>(cullResults.replacementShaderID).Get() : nullptr;
    const int32_t replacementTag = cullResults.replacementTag;
    const Matrix4x4f& view = m_WorldToCamera;
    for (const VisibleRenderer& node : cullResults.visibleRenderers)
    {
        BaseRenderer* renderer = node.renderer;
        // A cast-shadows value of 3 keeps the renderer out of both lists.
        if (renderer == nullptr || renderer->GetCastShadows() == 3)
            continue;
        const Vector3f c = node.worldBounds.GetCenter();
        // Third row of the view matrix times the centre of the bounds. Points ahead of the camera
        // have negative z: at 10 units z is -10 and the entry's viewDepth is 10.
        const float z = view.Get(2, 0) * c.x + view.Get(2, 1) * c.y + view.Get(2, 2) * c.z + view.Get(2, 3);
        float distance;
        if (m_SortTransparentByViewDepth)
            distance = z;
        else
        {
            const Vector3f d = c - m_CameraPosition;
            // Negated so that both modes agree that farther is smaller. An object 10 units away
            // gets -100, one 4 units away gets -16; no square root is needed for an ordering.
            distance = -(d.x * d.x + d.y * d.y + d.z * d.z);
        }
        // A positive bias makes the object sort as if it were farther away. In distance mode it
        // acts on the squared value: at 10 units a bias of 5 gives -105, about 10.25 units.
        const float sortDistance = distance - renderer->GetSortingBias();
        const uint16_t winding = (node.transformType & 4) != 0 ? kEntryOddNegativeScaleBit : 0;

        const int32_t materialCount = renderer->GetMaterialCount();
        for (int32_t slot = 0; slot < materialCount; ++slot)
        {
            Vexel::Material* material = PPtr<Vexel::Material>(renderer->GetMaterialID(slot)).Get();
            if (material == nullptr)
                material = GetSharedScratchMaterial();
            if (material == nullptr)
                continue;
            Shader* materialShader = material->GetShader();
            int32_t subShader = -1;
            if (replacement != nullptr)
            {
                // A negative result means the replacement has no subshader for this material, and
                // the slot is not drawn at all.
                subShader = GetReplacementSubShaderIndex(materialShader, replacement, replacementTag,
                                                         replacementTag >= 0 ? material->GetTag(replacementTag) : -1);
                if (subShader < 0)
                    continue;
            }
            // A queue set on the material itself (0 or more) wins over the shader's queue, with or
            // without a replacement.
            int32_t queue = material->GetCustomRenderQueue();
            if (queue < 0)
            {
                if (replacement != nullptr)
                {
                    ShaderDesc::ParsedShader* parsed = replacement->GetParsedForm();
                    // The queue of the replacement's chosen subshader counts, not that of the
                    // material's own shader. 2000 lies in the opaque range and stands in when
                    // there is no parsed form.
                    queue = parsed != nullptr ? parsed->GetSubShaderRenderQueue(subShader) : 2000;
                }
                else
                    queue = material->GetRenderQueue();
            }

            // The list is chosen from the unclamped queue: 2500 goes to the opaque list and 2501
            // to the transparent one. Clamping afterwards cannot move a value across that limit.
            RenderObjectEntry& entry =
                (queue <= kOpaqueQueueLimit ? m_OpaqueObjects : m_TransparentObjects).emplace_back();
            entry.material = material;
            entry.queue = ClampRenderQueueToEntry(queue);
            entry.subsetIndex = ClampIndexToEntry(renderer->GetSubsetIndex(slot));
            // Written before SetSubShaderIndex, which keeps bit 15 of whatever the field holds.
            entry.subShaderIndex = winding;
            entry.SetSubShaderIndex(subShader);
            entry.materialSlot = ClampIndexToEntry(slot);
            entry.lightmapIndices = renderer->GetLightmapIndexInt();
            entry.staticBatchID = renderer->GetStaticBatchID();
            entry.sortDistance = sortDistance;
            entry.viewDepth = -z;
            entry.visibleNode = &node;
            entry.shader = replacement != nullptr ? replacement : materialShader;
            entry.secondarySortValue = renderer->GetSecondarySortValue();
            entry.sortingKey = renderer->GetSortingKey();
        }
    }
}

void SetRenderLoopQueueRange(CameraRenderLoop& loop, int32_t first, int32_t end)
{
    loop.m_FirstQueue = first;
    loop.m_EndQueue = end;
}

void SetBuiltinRenderTexture(CameraRenderLoop& loop, int32_t type, RenderTexture* texture)
{
    // Type 1 is the device's active texture and is never stored.
    if (type < 0 || type >= kBuiltinRenderTextureCount || type == 1)
        return;
    // An earlier texture in the slot is overwritten, not released; a caller that replaces one must
    // give it back itself.
    loop.m_BuiltinRenderTextures[type] = texture;
}

RenderTexture* GetBuiltinRenderTexture(CameraRenderLoop& loop, int32_t type)
{
    // Answered before the table is read, since SetBuiltinRenderTexture refuses to fill slot 1.
    if (type == 1)
        return RenderTexture::GetActive();
    if (type < 0 || type >= kBuiltinRenderTextureCount)
        return nullptr;
    return loop.m_BuiltinRenderTextures[type];
}

void ReleaseBuiltinRenderTextures(CameraRenderLoop& loop)
{
    for (RenderTexture*& slot : loop.m_BuiltinRenderTextures)
    {
        if (slot != nullptr)
            {
            if (TempBufferPool* pool = GetTempBufferPool())
                pool->ReleaseTempBuffer(slot);
        }
        // Cleared even when there is no pool, so a second call cannot give the same slot back
        // twice.
        slot = nullptr;
    }
}

// A chain of keys in which a later one counts only when all earlier ones tie. The early keys fix
// the required order, the middle ones bring equal lightmap, batch and material state together, and
// the last ones order by distance.
bool CompareRenderObjectsForPrePass(const RenderObjectEntry& a, const RenderObjectEntry& b, bool coarseDistance)
{
    if (a.sortingKey != b.sortingKey)
        return a.sortingKey < b.sortingKey;
    if (a.queue != b.queue)
        return a.queue < b.queue;
    if (coarseDistance)
    {
        // The top byte of a float is its sign and seven exponent bits, so distances fall into
        // coarse buckets. -4 gives 0xC0 and -100 gives 0xC2, so the nearer goes first; -40 and
        // -100 share 0xC2 and are left to the state keys below.
        const uint32_t ca = FloatToBits(a.sortDistance) >> 24, cb = FloatToBits(b.sortDistance) >> 24;
        if (ca != cb)
            return ca < cb;
    }
    if (a.lightmapIndices != b.lightmapIndices)
        return a.lightmapIndices < b.lightmapIndices;
    // Descending, so entries of batch 0 come after those with a positive batch ID.
    if (a.staticBatchID != b.staticBatchID)
        return a.staticBatchID > b.staticBatchID;
    // The pointers are tested for equality only; the order comes from instance IDs and so does not
    // depend on memory addresses.
    if (a.material != b.material)
        return InstanceIDOf(a.material) < InstanceIDOf(b.material);
    // Distances are stored so that greater is nearer, which makes this front to back.
    if (a.sortDistance != b.sortDistance)
        return a.sortDistance > b.sortDistance;
    // Compared as unsigned, largest first: -1 counts as 65535 and goes ahead of 5.
    if (a.secondarySortValue != b.secondarySortValue)
        return (uint16_t)a.secondarySortValue > (uint16_t)b.secondarySortValue;
    // A full tie must answer false both ways round, as a sort's strict ordering requires.
    return false;
}

LightmapSTState::LightmapSTState(DrawBatchQueue& queue) : m_Queue(queue), m_DefaultsApplied(false) {}

void LightmapSTState::Reset()
{
    // Draws already queued must go out under the old values before the shared ones change.
    if (!m_Queue.IsEmpty())
        m_Queue.Flush();
    static const FastPropertyName kLightmapST("vexel_LightmapST");
    static const FastPropertyName kDynamicLightmapST("vexel_DynamicLightmapST");
    // Scale 1 and offset 0, which leaves lightmap coordinates as they are.
    const float defaults[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    m_Queue.AddVector(kLightmapST, defaults);
    m_Queue.AddVector(kDynamicLightmapST, defaults);
    m_DefaultsApplied = true;
}

namespace
{
// True outside a static batch when either index, static or dynamic, is below 0xFFFE and so names a
// real lightmap.
bool UsesOwnLightmapST(const BaseRenderer& renderer, int32_t staticBatchID)
{
    return staticBatchID == 0 && (renderer.GetLightmapIndex() < 0xFFFE || renderer.GetLightmapIndexDynamic() < 0xFFFE);
}
} // namespace

// A renderer with its own lightmap flushes and writes its values each time. For others the
// defaults are written once and then left, so a run of them causes no further flush: own, plain,
// plain changes the values twice, not three times.
void LightmapSTState::Apply(const BaseRenderer& renderer, int32_t staticBatchID)
{
    if (UsesOwnLightmapST(renderer, staticBatchID))
    {
        if (!m_Queue.IsEmpty())
            m_Queue.Flush();
        static const FastPropertyName kLightmapST("vexel_LightmapST");
        static const FastPropertyName kDynamicLightmapST("vexel_DynamicLightmapST");
        const Vector4f& st = renderer.GetLightmapTilingOffset();
        const Vector4f& dynamicST = renderer.GetLightmapTilingOffsetDynamic();
        const float a[4] = {st.x, st.y, st.z, st.w};
        const float b[4] = {dynamicST.x, dynamicST.y, dynamicST.z, dynamicST.w};
        m_Queue.AddVector(kLightmapST, a);
        m_Queue.AddVector(kDynamicLightmapST, b);
        m_DefaultsApplied = false;
    }
    else if (!m_DefaultsApplied)
        Reset();
}

// Writes straight into the queue's built-in matrices and, unlike Apply, does not flush.
void LightmapSTState::ApplyLightmapMatrix(const BaseRenderer& renderer, int32_t staticBatchID)
{
    Matrix4x4f matrix;
    if (UsesOwnLightmapST(renderer, staticBatchID))
    {
        // Scale goes on the diagonal and offset in the last column, so u becomes st.x * u + st.z:
        // with 0.5 and 0.25, u = 1 maps to 0.75. The other cells keep their default values.
        const Vector4f& st = renderer.GetLightmapTilingOffset();
        matrix.Get(0, 0) = st.x;
        matrix.Get(1, 1) = st.y;
        matrix.Get(0, 3) = st.z;
        matrix.Get(1, 3) = st.w;
    }
    int32_t index = -1;
    if (FindBuiltinMatrixParam("vexel_LightmapMatrix", &index))
        m_Queue.builtinValues->matrices[index] = matrix;
}

CameraRenderHooks& GetCameraRenderHooks()
{
    static CameraRenderHooks hooks;
    return hooks;
}

void InvokeRenderQueueCallbacks(CameraRenderLoop& loop, int32_t minQueue, int32_t maxQueue)
{
    CameraRenderHooks& hooks = GetCameraRenderHooks();
    if (hooks.renderQueueCallbacks != nullptr && minQueue <= maxQueue)
        hooks.renderQueueCallbacks(loop.GetCamera(), loop.GetCullResults(), minQueue, maxQueue);
}
