/*
 * Runs one camera's cull from request to draw-ready results. A cull request goes through
 * CullScene, which runs the pre-cull scripts, fills the parameters kept inside the results and
 * hands over to FinishCameraCull. That culls the renderer lists to indices, turns the indices into
 * visible records, runs the callbacks and then starts the light and shadow work. Script handlers
 * run between these stages and may destroy cameras or renderers, so liveness is tested again after
 * them. The remaining functions read or compact the finished results and wait for the light-list
 * job before they touch its arrays.
 */
#include "Runtime/Camera/CameraCulling.h"
#include "Runtime/Camera/CullingGroups.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Camera/Shadows/ShadowCasterCulling.h"
#include "Runtime/Core/Allocator/TempAllocCursor.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Lighting/LODGroupManager.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/RendererCulling.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"

namespace
{
// Does nothing while scripting is not up or the managed method was not found. The handlers it
// reaches can destroy the camera, so CullScene looks the camera up again afterwards.
void FireOnPreCull(Camera& camera)
{
    if (GetCodeManagerPtr() == nullptr)
        return;
    const WellKnownManagedClasses* classes = GetCommonScriptingClasses();
    if (classes == nullptr || !classes->m_Camera_FireOnPreCull.IsValid())
        return;
    InvokeStaticWithObjectArgument(classes->m_Camera_FireOnPreCull, &camera);
}

float FrameDeltaTime()
{
    // Without a time manager (tools, tests) no fade advances.
    return GetTimeManagerPtr() != nullptr ? GetTimeManager().GetDeltaTime() : 0.0f;
}

// Lives on the stack of FinishCameraCull, which waits for the job before it returns.
struct VisibleRenderersJobData
{
    CameraCullResults* results;
    // Taken once before the build; the same values later decide which type callbacks are invoked,
    // so a list is filled exactly when it will be handed out.
    bool typeHasCallbacks[kRendererTypeCount];
};

// Lists up to this many visible renderers are built on the calling thread.
constexpr int32_t kVisibleRenderersInlineLimit = 256;

// One job on a worker (on the calling thread for a short list). Started only after the became-visible
// callbacks have run, so no handler changes a renderer while it reads them; nodes whose removal became
// pending are dropped.
void BuildVisibleRenderersJob(void* userData)
{
    VisibleRenderersJobData& data = *static_cast<VisibleRenderersJobData*>(userData);
    CameraCullResults& results = *data.results;
    const CameraCullParameters& parameters = results.parameters;
    // The lists are walked in index order and appended to shared arrays, so the records come out
    // grouped by list, static and dynamic renderers alike. One job does all of it; the pushes have
    // no lock.
    for (int32_t l = 0; l < kRendererListCount; ++l)
    {
        const CullIndexList& list = results.visible.lists[l];
        const RendererCullList& source = parameters.rendererLists[l];
        for (int32_t i = 0; i < list.count; ++i)
        {
            // The visible entries are positions in the source list's node array, so the scene must
            // not move its nodes between the cull and this read.
            const SceneNode& node = source.nodes[list.indices[i]];
            BaseRenderer* renderer = node.renderer;
            if (renderer == nullptr || node.removalPending != 0)
                continue;
            // The two arrays run in parallel: entry i of one belongs to entry i of the other. The
            // node lets the message loop see that a renderer has gone without touching the
            // renderer.
            if (node.wantsWillRender != 0)
            {
                results.willRenderRenderers.push_back(renderer);
                results.willRenderNodes.push_back(&node);
            }
            const uint8_t type = renderer->GetRendererType();
            // The range test comes first because the type indexes two arrays of kRendererTypeCount
            // entries.
            if (type < kRendererTypeCount && data.typeHasCallbacks[type])
                results.rendererTypeLists[type].push_back(renderer);
            // Only identity and fade are set here. The matrix, bounds, layer and lightmap values
            // are copied in FinishCameraCull, after the handlers that may still change them.
            VisibleRenderer visible;
            visible.renderer = renderer;
            visible.node = &node;
            visible.instanceID = renderer->GetRendererInstanceID();
            // The fade stays 0 for a node with no LOD mask or with a system index outside the
            // table. CullScene passes one system, so there only index 0 gets a computed fade.
            if (node.lodMask != 0 && node.lodSystemIndex < parameters.lodSystemCount &&
                parameters.lodData != nullptr)
            {
                const LODDataEntry& lod = parameters.lodData[node.lodSystemIndex];
                visible.lodFade =
                    ComputeLODFade(node.lodGroupIndex, node.lodMask, lod.masks, lod.fades, lod.count);
            }
            results.visibleRenderers.push_back(visible);
        }
    }
}
} // namespace

// The side planes come from the view-projection matrix in both cases; only near and far can be
// replaced by planes built from the camera's position and axis.
void CalculateCameraFrustumPlanes(const Camera& camera, Plane out[6], float& farPlaneBase,
                                  bool rebuildNearFar)
{
    ExtractFrustumPlanes(camera.GetViewProjectionMatrix(), out);
    if (camera.IsWorldToCameraImplicit() || rebuildNearFar)
    {
        const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
        // The camera looks down its own negative Z axis, so the view direction is the negated
        // third column of camera-to-world.
        Vector3f forward(-cameraToWorld.Get(0, 2), -cameraToWorld.Get(1, 2), -cameraToWorld.Get(2, 2));
        const float length = Magnitude(forward);
        // A collapsed matrix gives a zero direction instead of a division by almost nothing.
        forward = length > 1e-5f ? forward / length : Vector3f(0.0f, 0.0f, 0.0f);
        const Vector3f position = camera.GetPosition();
        out[4].SetNormalAndPosition(forward, position + forward * camera.GetNear());
        // Points in front of the plane count as inside. With forward (0, 0, -1), position (0, 0,
        // 10) and far 100, the dot product is -10 and d is 90, so z + 90 >= 0 keeps everything
        // down to z = -90, which is 100 units ahead of the camera.
        out[5].SetABCD(-forward.x, -forward.y, -forward.z, Dot(position, forward) + camera.GetFar());
        // In the example above this is -10. The other branch recovers the base from the extracted
        // far plane by taking the far distance off its d.
        farPlaneBase = Dot(position, forward);
    }
    else
        farPlaneBase = out[5].d - camera.GetFar();
}

// Fills the part of the parameters that depends on the camera alone; CullScene adds the path,
// renderer lists and LOD data. The planes are computed before the layer distances because those
// need farPlaneBase.
void Camera::CalculateCullingParameters(CameraCullParameters& parameters) const
{
    parameters.worldToClip = GetViewProjectionMatrix();
    parameters.cameraPosition = GetPosition();
    Plane planes[6];
    float farPlaneBase = 0.0f;
    CalculateCameraFrustumPlanes(*this, planes, farPlaneBase, false);
    parameters.orthographic = m_Orthographic;
    parameters.lodPosition = parameters.cameraPosition;
    parameters.fieldOfView = m_FieldOfView;
    parameters.orthographicSize = m_OrthographicSize;
    // The cast drops the fraction, so a height of 719.5 counts as 719.
    parameters.pixelHeight = (int32_t)GetPixelRect().height;
    SetCullingPlanes(parameters, planes, 6);
    parameters.layerCullMode = kLayerCullNone;
    parameters.cullingMask = m_CullingMask.m_Bits;
    if (m_LayerCullSpherical)
    {
        // Spherical mode takes the layer distances as they are, zeros included, and does not use
        // farPlaneBase.
        for (int i = 0; i < kLayerCount32; ++i)
            parameters.layerFarDistances[i] = m_LayerCullDistances[i];
        parameters.layerCullMode = kLayerCullSpherical;
    }
    else
    {
        // Planar mode stores the d of a far plane per layer, not a plain distance. With a base of
        // -10 and a far clip of 100, a layer distance of 30 gives 20, while 0 means no distance of
        // its own and gives 90, the camera's far plane.
        for (int i = 0; i < kLayerCount32; ++i)
            parameters.layerFarDistances[i] =
                farPlaneBase + (m_LayerCullDistances[i] != 0.0f ? m_LayerCullDistances[i] : m_FarClip);
        parameters.layerCullMode = kLayerCullPlanar;
    }
}

// The explicit flag is left out, so a disabled camera or one on an inactive object ends up with
// unculled results.
void Camera::Cull(CameraCullResults& results)
{
    CameraCullRequest request;
    request.camera = this;
    request.flags =
        CameraCullRequest::kLightsAndShadows | (m_OcclusionCulling ? CameraCullRequest::kOcclusion : 0);
    CullScene(request, results);
}

// Culls even when the camera is disabled. With a shader ID of 0, CullScene falls back to the
// camera's own replacement shader and tag, and the tag given here is ignored.
void Camera::CullWithReplacement(int32_t replacementShaderID, const char* tag, CameraCullResults& results)
{
    CameraCullRequest request;
    request.camera = this;
    request.flags = CameraCullRequest::kExplicit | CameraCullRequest::kLightsAndShadows |
                    (m_OcclusionCulling ? CameraCullRequest::kOcclusion : 0);
    request.replacementShaderID = replacementShaderID;
    // Tag name ids come with the shader tags; any non-empty tag is kept as 0 until then.
    request.replacementTag = tag == nullptr || tag[0] == '\0' ? -1 : 0;
    CullScene(request, results);
}

// The early returns leave results.culled as it was, false for fresh results, so a caller can tell
// from it whether the cull was completed.
void Camera::CullScene(CameraCullRequest& request, CameraCullResults& results)
{
    if (m_IsCulling)
    {
        ErrorStringObject("Recursive culling with the same camera is not possible.", GetInstanceID());
        return;
    }
    if (!IsValidToRender())
        return;
    // The scripts may destroy this camera; then nothing is culled (the results stay unculled).
    const int32_t selfID = GetInstanceID();
    SendMessage(kOnPreCull);
    if (Object::IDToPointer(selfID) == nullptr)
        return;
    FireOnPreCull(*this);
    if (Object::IDToPointer(selfID) == nullptr)
        return;
    // Tested after the pre-cull handlers, so a camera they switch off is not culled. An explicit
    // request skips the test.
    if ((request.flags & CameraCullRequest::kExplicit) == 0)
    {
        GameObject* go = GetGameObject();
        if (go == nullptr || !go->IsActiveInHierarchy() || !GetEnabled())
            return;
    }
    m_IsCulling = true;

    // No occlusion data exists in this build, so the occlusion step and the extension stay idle.
    results.occlusionDataPresent = false;
    // A reference into the results, not a local copy: the jobs and later steps read the parameters
    // through the results after this function has returned.
    CameraCullParameters& parameters = results.parameters;
    CalculateCullingParameters(parameters);
    parameters.customCullingInput = request.customCullingInput;
    parameters.occlusionData = nullptr;
    parameters.occlusionRendererCount = 0;
    parameters.cullingOption = m_CullingOption;
    parameters.lightsAndShadows = (request.flags & CameraCullRequest::kLightsAndShadows) != 0;
    parameters.renderingPath = ResolveRenderingPath();
    parameters.forwardPath = parameters.renderingPath == 1;
    // The culling groups: their handlers run here, before the renderers are culled, and may destroy
    // this camera.
    if (GetCullingGroupManager().GetCount() != 0)
    {
        // The groups need the planes and distances, so this follows CalculateCullingParameters. If
        // a handler destroys the camera, the function leaves without touching another member.
        GetCullingGroupManager().CullAndSendEvents(parameters, selfID);
        if (Object::IDToPointer(selfID) == nullptr)
            return;
    }

    // Pending renderer changes go into the scene before the lists below are set up. Those hold raw
    // pointers and counts, which a later flush could make stale.
    Renderer::ProcessPendingUpdates(false);
    RendererScene& scene = GetRendererScene();
    scene.ApplyDirtyRenderers();

    parameters.rendererLists[kStaticRendererList] = {scene.GetCullingRecords(), scene.GetNodes(),
                                                     scene.GetStaticCount()};
    parameters.rendererLists[kDynamicRendererList] = {scene.GetDynamicCullingRecords(),
                                                      scene.GetDynamicNodes(), scene.GetDynamicCount()};
    IntermediateRenderers& sceneIntermediate = scene.GetIntermediateRenderers();
    parameters.rendererLists[kSceneIntermediateRendererList] = {
        sceneIntermediate.GetCullingRecords(), sceneIntermediate.GetNodes(), sceneIntermediate.GetCount()};
    parameters.rendererLists[kCameraIntermediateRendererList] = {m_IntermediateRenderers.GetCullingRecords(),
                                                                 m_IntermediateRenderers.GetNodes(),
                                                                 m_IntermediateRenderers.GetCount()};
    // An empty list has count 0, so it gets no index array and adds nothing to the visible total.
    parameters.rendererLists[kExtensionRendererList] = RendererCullList();
    // Sizes the arrays from the counts just stored, so it must come after the last list is set.
    results.AllocateVisibleIndexLists();

    // One LOD system: the manager.
    LODGroupManager& lod = GetLODGroupManager();
    LODCameraInput lodInput;
    lodInput.orthographic = m_Orthographic;
    lodInput.orthographicSize = m_OrthographicSize;
    lodInput.fieldOfView = m_FieldOfView;
    lodInput.position = parameters.lodPosition;
    LODDataEntry entry;
    lod.ComputeForCamera(lodInput, this, FrameDeltaTime(), entry.masks, entry.fades, entry.count);
    lod.ExpireCameraStates();
    results.lodData.clear();
    // The entry is copied into the results because parameters.lodData must outlive this function.
    // The pointer is taken after the push, since growing the array could move its data.
    results.lodData.push_back(entry);
    parameters.lodData = results.lodData.data();
    parameters.lodSystemCount = 1;

    // A shader named in the request wins over the one set on the camera, and shader and tag are
    // taken from the same source.
    if (request.replacementShaderID != 0)
    {
        results.replacementShaderID = request.replacementShaderID;
        results.replacementTag = request.replacementTag;
    }
    else
    {
        results.replacementShaderID = m_ReplacementShader.GetInstanceID();
        results.replacementTag = m_ReplacementTag.empty() ? -1 : 0;
    }

    if (parameters.lightsAndShadows)
    {
        // Without lights and shadows the pointer keeps its default of null, which FinishCameraCull
        // tests before it starts directional shadow culling.
        PrepareShadowCameraCullInfo(*this, parameters, results.replacementShaderID, results.replacementTag,
                                    results.ownShadowCullInfo);
        results.shadowCullInfo = &results.ownShadowCullInfo;
    }

    FinishCameraCull(parameters, *this, results);
    results.culled = true;
    m_IsCulling = false;
}

// Cull results.

CameraCullResults::CameraCullResults()
{
    // The lists form a plain array with no initialiser in the class, so their allocator is set
    // here, before anything is pushed.
    for (dynamic_array<BaseRenderer*>& list : rendererTypeLists)
        list.set_memory_label(kMemTempJobAlloc);
}

CameraCullResults::~CameraCullResults()
{
    // The wait comes first: jobs may still be writing into the index lists and arrays that are
    // about to be freed.
    WaitForCullResultsJobs(*this);
    FreeVisibleIndexLists();
    // The usual target is a member of this object and must not be deleted. Any other pointer is
    // owned here, and deleting null does nothing.
    if (shadowCullInfo != &ownShadowCullInfo)
        delete shadowCullInfo;
}

// The per-cull index arrays come from the main thread's temporary stack (the jobs only write into
// them), all through one cursor, and go back newest first.
void CameraCullResults::AllocateVisibleIndexLists()
{
    // Gives back the arrays of an earlier cull with the same results before their pointers are
    // overwritten.
    FreeVisibleIndexLists();
    TempAllocCursor temporary;
    for (int32_t l = 0; l < kRendererListCount; ++l)
    {
        const int32_t count = parameters.rendererLists[l].count;
        CullIndexList& list = visible.lists[l];
        list.count = 0;
        list.capacity = 0;
        list.indices = nullptr;
        if (count <= 0)
            continue;
        list.indices = static_cast<int32_t*>(temporary.Allocate((uint64_t)count * sizeof(int32_t)));
        // If the allocation fails, the capacity stays 0 next to the null pointer, so the two never
        // disagree.
        if (list.indices != nullptr)
            list.capacity = count;
    }
}

void CameraCullResults::FreeVisibleIndexLists()
{
    TempAllocCursor temporary;
    // Runs backwards over the allocation order, because the temporary stack takes blocks back
    // newest first. Each list is reset, so a second call finds nothing to release.
    for (int32_t l = kRendererListCount - 1; l >= 0; --l)
    {
        CullIndexList& list = visible.lists[l];
        if (list.indices != nullptr)
            temporary.Release(list.indices);
        list = CullIndexList();
    }
}

// Handles that were never started are skipped, so this can be called on results whose cull ended
// early.
void WaitForCullResultsJobs(CameraCullResults& results)
{
    if (results.occlusionJob.IsValid())
        WaitForJobCompletion(results.occlusionJob);
    if (results.rendererListCullJob.IsValid())
        WaitForJobCompletion(results.rendererListCullJob);
    if (results.visibleRendererJob.IsValid())
        WaitForJobCompletion(results.visibleRendererJob);
    if (results.lightListJob.IsValid())
        WaitForJobCompletion(results.lightListJob);
    for (ShadowedLightCullInfo& light : results.shadowedLights)
        if (light.cullJob.IsValid())
            WaitForJobCompletion(light.cullJob);
}

void FinishCameraCull(const CameraCullParameters& parameters, Camera& camera, CameraCullResults& results)
{
    ScheduleRendererListCulling(results.rendererListCullJob, parameters, results.visible,
                                results.occlusionJob);
    // The index lists must be complete before the callbacks and the record build read them.
    if (results.rendererListCullJob.IsValid())
        WaitForJobCompletion(results.rendererListCullJob);
    EngineCallbackRegistry& callbacks = EngineCallbackRegistry::Get();
    // The callbacks get the parameters held in the results. CullScene passes that same object as
    // this function's parameters argument, so a change made by a callback is seen by the steps
    // below.
    callbacks.m_AfterCulling.Invoke(results.parameters, results);

    // After the became-visible handlers: they may change or destroy renderers.
    VisibleRenderersJobData data;
    data.results = &results;
    int32_t visibleTotal = 0;
    for (const CullIndexList& list : results.visible.lists)
        visibleTotal += list.count;
    for (int32_t t = 0; t < kRendererTypeCount; ++t)
        data.typeHasCallbacks[t] = !callbacks.m_RendererTypeVisible[t].IsEmpty();
    // The caller waits at once, so a short list is built here instead of waking a worker for it;
    // the lists then grow only when something goes into them.
    results.visibleRenderers.reserve((size_t)visibleTotal);
    if (visibleTotal <= kVisibleRenderersInlineLimit)
        BuildVisibleRenderersJob(&data);
    else
    {
        // Room for every entry up front, so the job never grows an array.
        results.willRenderRenderers.reserve((size_t)visibleTotal);
        results.willRenderNodes.reserve((size_t)visibleTotal);
        for (int32_t t = 0; t < kRendererTypeCount; ++t)
            if (data.typeHasCallbacks[t])
                results.rendererTypeLists[t].reserve((size_t)visibleTotal);
        SubmitJob(results.visibleRendererJob, &BuildVisibleRenderersJob, &data);
        // The job writes arrays that the next lines read and uses data from this stack frame, so
        // the function may not go on before it ends.
        WaitForJobCompletion(results.visibleRendererJob);
    }

    for (int32_t t = 0; t < kRendererTypeCount; ++t)
    {
        // A type with callbacks is invoked even when its list is empty; size 0 then tells the
        // handler that none is visible.
        if (data.typeHasCallbacks[t])
            callbacks.m_RendererTypeVisible[t].Invoke(results.rendererTypeLists[t].data(),
                                                      results.rendererTypeLists[t].size(), camera);
    }

    RendererScene& scene = GetRendererScene();
    // The scene stays locked while the messages run, because the loop and the compaction after it
    // still follow node pointers into it.
    scene.SetLocked(true);
    for (size_t i = 0; i < results.willRenderRenderers.size(); ++i)
    {
        // A handler may have destroyed a later renderer: its node is then removal-pending.
        if (results.willRenderNodes[i]->removalPending != 0)
            continue;
        BaseRenderer* renderer = results.willRenderRenderers[i];
        // Only component renderers ask for the message.
        if (renderer->GetRendererType() != kRendererIntermediate)
            static_cast<Renderer*>(renderer)->SendMessage(kOnWillRenderObject);
    }
    scene.SetLocked(false);

    // A renderer destroyed by a handler above is gone while its node stays (removal pending):
    // drop its record before anything reads the renderer.
    size_t out = 0;
    for (size_t i = 0; i < results.visibleRenderers.size(); ++i)
    {
        // Worked on as a copy and written back at out, which never passes i, so the compaction
        // needs no second array and keeps the order.
        VisibleRenderer visible = results.visibleRenderers[i];
        if (visible.node != nullptr && visible.node->removalPending != 0)
            continue;
        BaseRenderer* renderer = visible.renderer;
        if (renderer->IsTransformDirty() || renderer->IsBoundsDirty())
        {
            // The record itself is thrown away. The call is made for dirty renderers before the
            // getters below read their matrix and bounds.
            CullingRecord record;
            renderer->GetCullingData(record);
        }
        visible.worldMatrix = renderer->GetWorldMatrix();
        visible.worldBounds = renderer->GetWorldBounds();
        visible.localBounds = renderer->GetLocalBounds();
        visible.transformType = renderer->GetTransformType();
        visible.layer = renderer->GetLayer();
        visible.lightmapIndex = renderer->GetLightmapIndex();
        visible.lightmapIndexDynamic = renderer->GetLightmapIndexDynamic();
        visible.lightProbeUsage = renderer->GetLightProbeUsage();
        visible.node = nullptr;
        results.visibleRenderers[out++] = visible;
    }
    results.visibleRenderers.resize_initialized(out, VisibleRenderer());

    // Lights, then the per-renderer light lists: their jobs read only the records copied above and
    // the active lights, so the scripts of the pre-render callbacks may run meanwhile.
    if (parameters.lightsAndShadows)
    {
        LightCullCamera lightCamera;
        std::copy(parameters.cullingPlanes, parameters.cullingPlanes + parameters.planeCount,
                  lightCamera.planes);
        lightCamera.planeCount = parameters.planeCount;
        lightCamera.cullingMask = parameters.cullingMask;
        lightCamera.worldToClip = parameters.worldToClip;
        lightCamera.position = camera.GetPosition();
        const Matrix4x4f& view = camera.GetWorldToCameraMatrix();
        // The third row of the view matrix is the camera's backward axis in world space, so it is
        // negated; an identity view gives (0, 0, -1).
        lightCamera.forward = Vector3f(-view.Get(2, 0), -view.Get(2, 1), -view.Get(2, 2));
        lightCamera.nearClip = camera.GetNear();
        lightCamera.farClip = camera.GetFar();
        const QualitySettings* quality = GetQualitySettingsPtr();
        // Shadows never reach past the far plane: a far clip of 1000 with a quality distance of
        // 150 gives 150, a far clip of 50 gives 50.
        lightCamera.shadowDistance = quality != nullptr
                                         ? std::min(camera.GetFar(), quality->GetCurrentShadowDistance())
                                         : camera.GetFar();
        lightCamera.shadows = quality != nullptr && quality->GetCurrent().shadows != 0;
        lightCamera.shadowInfo = results.shadowCullInfo;
        // The directional lights' casters are culled from inside the light culling, while the local
        // lights are; the spot and point lights' after it.
        struct EarlyShadows
        {
            CameraCullResults* results;
            int32_t count;
        } early{&results, 0};
        if (lightCamera.shadows && results.shadowCullInfo != nullptr)
        {
            // The lambda captures nothing so that it converts to a plain function pointer; its
            // state travels through startUserData. That state is a local, which is enough because
            // the light culling is called from this frame.
            lightCamera.startDirectionalShadows = [](void* user)
            {
                EarlyShadows& e = *static_cast<EarlyShadows*>(user);
                // The list length at the moment of the call marks where the directional lights
                // end. With one directional and three local lights, entries 0 to 1 are scheduled
                // here and 1 to 4 after CullLights. If the callback never ran, count is still 0
                // and the later call takes the whole list.
                e.count = (int32_t)e.results->shadowedLights.size();
                ScheduleShadowCasterCulling(*e.results, 0, e.count, JobHandle());
            };
            lightCamera.startUserData = &early;
        }
        CullLights(lightCamera, results.activeLights, results.shadowedLights);
        if (lightCamera.shadows && (size_t)early.count < results.shadowedLights.size())
            ScheduleShadowCasterCulling(results, early.count, (int32_t)results.shadowedLights.size(),
                                        results.rendererListCullJob);
        // The pre-pass and deferred paths light their opaque objects themselves: only what they leave
        // to the forward loop needs a list. A replacement shader decides per draw, so it keeps them all.
        const int32_t path = parameters.renderingPath;
        // Emptied first, so on the other paths a mask from an earlier cull is not used; an empty
        // mask is passed on as null.
        results.lightListMask.resize_uninitialized(0);
        results.lightListPath = path;
        results.lightListProbeFlags = SceneLightProbeFlags();
        if ((path == 2 || path == 3) && results.replacementShaderID == 0)
        {
            results.lightListMask.resize_uninitialized(results.visibleRenderers.size());
            for (size_t i = 0; i < results.visibleRenderers.size(); ++i)
            {
                const BaseRenderer* renderer = results.visibleRenderers[i].renderer;
                // A record without a renderer is given a list, as its materials cannot be asked.
                results.lightListMask[i] =
                    renderer == nullptr || PathLeavesRendererToForward(*renderer, path) ? 1 : 0;
            }
        }
        // From here the job works on the records, active lights, mask and output arrays, so they
        // may not be resized until it has been waited for.
        ScheduleRendererLightLists(results.lightListJob, path, results.lightListProbeFlags,
                                   results.visibleRenderers, results.activeLights,
                                   results.lightListMask.empty() ? nullptr : results.lightListMask.data(),
                                   results.lightCandidates, results.lightOffsets);
        // The caster lists index the scene as it is now: resolved before any script can change it.
        FinishShadowCasterCulling(results);
    }
}

// One material is enough to send the whole renderer to the forward loop. A renderer with no
// materials, or with none that resolves, returns false.
bool PathLeavesRendererToForward(const BaseRenderer& renderer, int32_t renderingPath)
{
    // The shader's render-path groups: 3 light pre-pass, 4 deferred.
    const int32_t group = renderingPath == 2 ? 3 : 4;
    const int32_t materialCount = renderer.GetMaterialCount();
    for (int32_t slot = 0; slot < materialCount; ++slot)
    {
        // A missing material draws as the default one, as the render loop draws it.
        const Vexel::Material* material = PPtr<Vexel::Material>(renderer.GetMaterialID(slot)).Get();
        if (material == nullptr)
            material = GetSharedScratchMaterial();
        if (material == nullptr)
            continue;
        if (material->GetRenderQueue() > kOpaqueQueueLimit)
            return true;
        const Shader* shader = material->GetShader();
        const ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
        // A shader without a parsed form counts as having no subshader for the path, so it goes to
        // the forward loop too.
        if (parsed == nullptr || parsed->renderPathSubShader[group] < 0)
            return true;
    }
    return false;
}

void BuildEveryRendererLightList(CameraCullResults& results)
{
    // An empty mask means no renderer was left out, so the existing lists already serve.
    if (results.lightListMask.empty())
        return;
    if (results.lightListJob.IsValid())
        WaitForJobCompletion(results.lightListJob);
    // Clearing the mask records that the lists are complete, and a second call returns at once.
    results.lightListMask.resize_uninitialized(0);
    if (results.visibleRenderers.empty() || results.activeLights.empty())
        return;
    BuildRendererLightListsSerial(results.lightListPath, results.lightListProbeFlags,
                                  results.visibleRenderers, results.activeLights, results.lightCandidates,
                                  results.lightOffsets);
}

const LightCandidate* GetRendererLightCandidates(CameraCullResults& results, size_t index, int32_t& count)
{
    count = 0;
    if (results.lightListJob.IsValid())
        WaitForJobCompletion(results.lightListJob);
    // There is one more offset than there are renderers. With three renderers and four offsets,
    // index 2 passes and index 3 does not; without lists the array is empty and any index fails.
    if (index + 1 >= results.lightOffsets.size())
        return nullptr;
    const int32_t first = results.lightOffsets[index];
    const int32_t end = results.lightOffsets[index + 1];
    if (first < 0 || end < first || (size_t)end > results.lightCandidates.size())
        return nullptr;
    // Offsets 4 and 7 give three candidates starting at entry 4. Equal offsets give count 0 with a
    // pointer that is not to be read.
    count = end - first;
    return results.lightCandidates.data() + first;
}

// Compacts records, offsets and candidates together in place. With offsets 0, 2, 5, 6 and the
// middle renderer gone, candidate 5 moves to place 2 and the offsets become 0, 2, 3.
void DropDestroyedVisibleRenderers(CameraCullResults& results)
{
    // The light lists run over the same records: wait, then keep their ranges in step.
    if (results.lightListJob.IsValid())
        WaitForJobCompletion(results.lightListJob);
    // Ranges are moved only when the offsets match the records, one more than their number;
    // otherwise the records alone are compacted.
    const bool lists = results.lightOffsets.size() == results.visibleRenderers.size() + 1;
    size_t out = 0;
    int32_t written = 0;
    for (size_t i = 0; i < results.visibleRenderers.size(); ++i)
    {
        const VisibleRenderer& visible = results.visibleRenderers[i];
        // An instance ID of 0 marks a renderer that its owner keeps alive, so it is kept without a
        // lookup.
        if (visible.instanceID != 0 && Object::IDToPointer(visible.instanceID) == nullptr)
            continue;
        if (lists)
        {
            // Offsets at or below out were rewritten already; i and i + 1 were not.
            const int32_t begin = results.lightOffsets[i], end = results.lightOffsets[i + 1];
            for (int32_t c = begin; c < end; ++c)
                results.lightCandidates[(size_t)(written + c - begin)] = results.lightCandidates[(size_t)c];
            results.lightOffsets[out] = written;
            written += end - begin;
        }
        results.visibleRenderers[out++] = visible;
    }
    results.visibleRenderers.resize_initialized(out, VisibleRenderer());
    if (lists)
    {
        results.lightOffsets.resize_uninitialized(out + 1);
        // The closing offset is written last, as the end of the final range; with no survivors it
        // is the only one and holds 0.
        results.lightOffsets[out] = written;
        results.lightCandidates.resize_uninitialized((size_t)written);
    }
}
