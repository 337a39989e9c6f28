/*
 * Holds cameras by instance ID rather than by pointer, so one destroyed by a script resolves to
 * null and is passed over. The player loop enters through the two PlayerRender functions;
 * RenderListed then walks one list in depth order, culls and renders the cameras and updates
 * m_CurrentCamera as it goes. While m_Rendering is set, AddCamera and RemoveCamera write to the
 * pending lists instead, and ApplyDeferredChanges replays those once the flag is cleared.
 * CreateCameraManager also installs the callbacks through which render textures, mesh drawing and
 * grab passes ask about the current camera.
 */
#include "Runtime/Camera/CameraManager.h"

#include <algorithm>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/CameraGrabPass.h"
#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Camera/ReflectionProbeRendering.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Lighting/RendererScene.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Shaders/Assets/GrabPass.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
CameraManager* s_CameraManager = nullptr;

// Zero means no camera and skips the lookup. Callers must expect null for an ID whose object is
// gone.
Camera* Resolve(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_pptr_cast<Camera>(Object::IDToPointer(instanceID)) : nullptr;
}

// Compacts in place: kept entries slide down over the dropped ones in their old order, so the
// depth order survives. With 5, 7, 5, 9 and id 5 the list becomes 7, 9.
void RemoveAll(dynamic_array<int32_t>& list, int32_t id)
{
    size_t out = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] != id)
            list[out++] = list[i];
    list.resize_initialized(out, 0);
}

bool Contains(const dynamic_array<int32_t>& list, int32_t id)
{
    for (int32_t entry : list)
        if (entry == id)
            return true;
    return false;
}
} // namespace

CameraManager::CameraManager() : m_CurrentCamera(0), m_Rendering(false) {}

// Also re-files a camera: it leaves both lists first and is then inserted by its present target
// and depth, so a second add leaves no duplicate.
void CameraManager::AddCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const int32_t id = camera->GetInstanceID();
    // A render is walking the lists, so the request is queued. It cancels a pending removal, so
    // the later call wins; a repeated ID in the queue does no harm, since the replay removes
    // before it inserts.
    if (m_Rendering)
    {
        RemoveAll(m_PendingRemovals, id);
        m_PendingAdditions.push_back(id);
        return;
    }
    RemoveAll(m_PendingAdditions, id);
    RemoveAll(m_PendingRemovals, id);
    RemoveAll(m_OnscreenCameras, id);
    RemoveAll(m_OffscreenCameras, id);
    dynamic_array<int32_t>& list = camera->HasTargetTexture() ? m_OffscreenCameras : m_OnscreenCameras;
    // Goes before the first strictly deeper camera: with depths 0, 1, 1, 5 a new camera of depth 1
    // lands at index 3. Without a deeper one it goes to the end.
    size_t at = list.size();
    for (size_t i = 0; i < list.size(); ++i)
    {
        Camera* other = Resolve(list[i]);
        if (other != nullptr && other->GetDepth() > camera->GetDepth())
        {
            at = i;
            break;
        }
    }
    list.insert(list.begin() + at, id);
}

void CameraManager::RemoveCamera(Camera* camera)
{
    if (camera == nullptr)
        return;
    const int32_t id = camera->GetInstanceID();
    // Queued requests go too, or an add made earlier in the same render would bring the camera
    // back.
    RemoveAll(m_PendingAdditions, id);
    RemoveAll(m_PendingRemovals, id);
    if (m_Rendering)
        m_PendingRemovals.push_back(id);
    else
    {
        RemoveAll(m_OnscreenCameras, id);
        RemoveAll(m_OffscreenCameras, id);
    }
    if (m_CurrentCamera == id)
        m_CurrentCamera = m_OnscreenCameras.empty() ? 0 : m_OnscreenCameras[0];
}

// Looks at the live lists alone: a camera added during a render is not reported until the deferred
// changes are applied. The camera must not be null.
bool CameraManager::ContainsCamera(const Camera* camera) const
{
    const int32_t id = camera->GetInstanceID();
    return Contains(m_OnscreenCameras, id) || Contains(m_OffscreenCameras, id);
}

bool CameraManager::GetAllCameras(Camera** out, int32_t capacity) const
{
    // A null array passes only when capacity is 0 and there are no cameras to write.
    if (capacity < GetAllCamerasCount() || (capacity > 0 && out == nullptr))
    {
        ErrorString("Passed in array to fill with cameras is to small to hold the number of cameras. Use "
                    "Camera.allCamerasCount to get the needed size.");
        return false;
    }
    int32_t next = 0;
    for (int32_t id : m_OnscreenCameras)
        out[next++] = Resolve(id);
    for (int32_t id : m_OffscreenCameras)
        out[next++] = Resolve(id);
    for (; next < capacity; ++next)
        out[next] = nullptr;
    return true;
}

Camera* CameraManager::GetCurrentCamera() const
{
    return m_CurrentCamera != 0 ? Resolve(m_CurrentCamera) : nullptr;
}

void CameraManager::SetCurrentCamera(Camera* camera)
{
    m_CurrentCamera = camera != nullptr ? camera->GetInstanceID() : 0;
}

// Must run with m_Rendering false, otherwise AddCamera would queue the additions again.
void CameraManager::ApplyDeferredChanges()
{
    dynamic_array<int32_t> removals(kMemTempAlloc), additions(kMemTempAlloc);
    // Swapping empties the members before the replay. AddCamera edits both pending lists, which
    // would disturb a loop running over them directly.
    removals.swap(m_PendingRemovals);
    additions.swap(m_PendingAdditions);
    for (int32_t id : removals)
    {
        RemoveAll(m_OnscreenCameras, id);
        RemoveAll(m_OffscreenCameras, id);
    }
    for (int32_t id : additions)
    {
        if (Camera* camera = Resolve(id))
            AddCamera(camera);
    }
}

void CameraManager::RenderListed(const dynamic_array<int32_t>& cameras, bool onscreen)
{
    // A copy: the lists change only through the deferred changes, but a camera destroyed by a
    // script is simply skipped. A few cameras are copied on the stack.
    constexpr size_t kInlineCameras = 8;
    int32_t inlineOrder[kInlineCameras];
    dynamic_array<int32_t> heapOrder(kMemTempAlloc);
    const int32_t* order = inlineOrder;
    const size_t count = cameras.size();
    if (count <= kInlineCameras)
        std::copy(cameras.begin(), cameras.end(), inlineOrder);
    else
    {
        heapOrder.assign(cameras.begin(), cameras.end());
        order = heapOrder.data();
    }
    for (size_t c = 0; c < count; ++c)
    {
        const int32_t id = order[c];
        Camera* camera = Resolve(id);
        // Only display 0 exists, and it is always active.
        if (onscreen && camera != nullptr && camera->GetTargetDisplay() != 0)
            continue;
        // Repeated for each camera, because the removals applied after the one before may have
        // touched the scene.
        if (onscreen)
            GetRendererScene().RebuildStaticOrderIfDirty();
        if (camera == nullptr)
        {
            // Without this, GetCurrentCamera would still answer with the camera rendered before
            // this one.
            m_CurrentCamera = 0;
            if (onscreen)
                GetRendererScene().ApplyPendingRemovals();
            continue;
        }
        m_CurrentCamera = id;
        {
            // Lives for one camera. The jobs that use the results are waited for before they are
            // destroyed, whether or not the camera rendered.
            CameraCullResults results;
            if (camera->GetEnabled())
            {
                camera->Cull(results);
                // "OnPreCull" may have disabled or destroyed it.
                camera = Resolve(id);
                if (camera != nullptr && camera->GetEnabled())
                    camera->Render(results, GetGlobalShaderStatePtr(), kRenderFlagSetTargetAndViewport);
            }
            WaitForCullResultsJobs(results);
        }
        // The camera is done with its scene: what its grab passes took goes back to the pool.
        ShaderDesc::ReleaseGrabTextures();
        if (onscreen)
            GetRendererScene().ApplyPendingRemovals();
    }
}

void CameraManager::RenderOffscreenCameras()
{
    // The flag spans the reflection probes as well, so cameras added or removed during their
    // update are deferred too.
    m_Rendering = true;
    RenderListed(m_OffscreenCameras, false);
    UpdateReflectionProbes();
    m_Rendering = false;
    ApplyDeferredChanges();
}

void CameraManager::RenderCameras()
{
    m_Rendering = true;
    RenderListed(m_OnscreenCameras, true);
    m_Rendering = false;
    ApplyDeferredChanges();
}

// The object is held as a bare pointer and not owned, so it must be removed before it is deleted.
void CameraManager::AddCustomRenderObject(int32_t queue, CustomRenderObject* object)
{
    if (object == nullptr)
        return;
    // After the entries of the same queue.
    size_t at = m_CustomRenderObjects.size();
    for (size_t i = 0; i < m_CustomRenderObjects.size(); ++i)
        if (m_CustomRenderObjects[i].queue > queue)
        {
            at = i;
            break;
        }
    m_CustomRenderObjects.insert(m_CustomRenderObjects.begin() + at, CustomRenderObjectEntry{queue, object});
}

void CameraManager::RemoveCustomRenderObject(CustomRenderObject* object)
{
    size_t out = 0;
    for (size_t i = 0; i < m_CustomRenderObjects.size(); ++i)
        if (m_CustomRenderObjects[i].object != object)
            m_CustomRenderObjects[out++] = m_CustomRenderObjects[i];
    // out cannot exceed the old size, so this only shrinks the table and exposes no uninitialized
    // entry.
    m_CustomRenderObjects.resize_uninitialized(out);
}

// For a frame that draws nothing. Camera::RenderScene normally clears the intermediate renderers
// at its end; here they would otherwise remain for the next drawn frame.
void CameraManager::SkipRenderingFrame()
{
    GetRendererScene().ApplyDirtyRenderers();
    for (const dynamic_array<int32_t>* list : {&m_OffscreenCameras, &m_OnscreenCameras})
        for (int32_t id : *list)
            if (Camera* camera = Resolve(id))
                camera->ClearIntermediateRenderers();
}

void CameraManager::ResetAspectOfAllCameras()
{
    // Off-screen cameras are left alone, as are cameras whose aspect was set explicitly.
    for (int32_t id : m_OnscreenCameras)
    {
        Camera* camera = Resolve(id);
        if (camera != nullptr && camera->IsAspectImplicit())
            camera->ResetAspect();
    }
}

// Creates the manager on first use, so the reference can always be used. GetCameraManagerPtr asks
// without creating and may give null.
CameraManager& GetCameraManager()
{
    if (s_CameraManager == nullptr)
        CreateCameraManager();
    return *s_CameraManager;
}

CameraManager* GetCameraManagerPtr()
{
    return s_CameraManager;
}

void CameraManager::OnRenderTextureReleased(RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return;
    // Losing its target moves a camera to the on-screen list, so walk a copy.
    const dynamic_array<int32_t> offscreen = m_OffscreenCameras;
    for (int32_t id : offscreen)
    {
        Camera* camera = dynamic_cast<Camera*>(Object::IDToPointer(id));
        RenderTexture* target =
            camera != nullptr ? dynamic_cast<RenderTexture*>(Object::IDToPointer(camera->GetTargetTextureID())) : nullptr;
        // Either surface is enough to match. A target that no longer resolves is skipped.
        if (target == nullptr || (target->GetColorSurface() != surface && target->GetDepthSurface() != surface))
            continue;
        ErrorStringObject("Releasing render texture that is set as Camera.targetTexture!", id);
        camera->SetTargetTexture(0);
    }
}

namespace
{
void RenderSurfaceReleased(RenderSurfaceBase* surface)
{
    // Tests the pointer instead of calling GetCameraManager, which would create a manager just to
    // hear of a release.
    if (s_CameraManager != nullptr)
        s_CameraManager->OnRenderTextureReleased(surface);
}

// What render textures ask of the cameras: camera-sized temporaries and the back-buffer viewport.
bool CurrentCameraRect(bool renderingOnly, RectInt* rect)
{
    Camera* camera = s_CameraManager != nullptr ? s_CameraManager->GetCurrentCamera() : nullptr;
    // On false the rectangle is left untouched, so the caller must test the result first.
    if (camera == nullptr || (renderingOnly && !camera->IsRendering()))
        return false;
    *rect = RoundRectToPixels(camera->GetPixelRect());
    return true;
}

// The view a single mesh drawn with its own matrix is seen through.
bool CurrentCameraViewMatrix(Matrix4x4f& worldToCamera)
{
    Camera* camera = s_CameraManager != nullptr ? s_CameraManager->GetCurrentCamera() : nullptr;
    if (camera == nullptr)
        return false;
    worldToCamera = camera->GetWorldToCameraMatrix();
    return true;
}
} // namespace

void CreateCameraManager()
{
    // A second call keeps the existing manager and merely installs the same callbacks again.
    if (s_CameraManager == nullptr)
        s_CameraManager = new CameraManager();
    SetCurrentCameraRectFunction(&CurrentCameraRect);
    SetCurrentCameraViewMatrixFunction(&CurrentCameraViewMatrix);
    SetRenderSurfaceReleasedFunction(&RenderSurfaceReleased);
    ShaderDesc::SetGrabPassCameraFunction(&CurrentCameraForGrabPass);
}

void DestroyCameraManager()
{
    // The callbacks go first, so none of them can reach the manager while it is being deleted.
    SetCurrentCameraRectFunction(nullptr);
    SetCurrentCameraViewMatrixFunction(nullptr);
    SetRenderSurfaceReleasedFunction(nullptr);
    ShaderDesc::SetGrabPassCameraFunction(nullptr);
    delete s_CameraManager;
    s_CameraManager = nullptr;
}

void PlayerRenderOffscreenCameras()
{
    GetCameraManager().RenderOffscreenCameras();
}

void PlayerRenderCameras(bool)
{
    GetCameraManager().RenderCameras();
}

// The manager is looked up, and created if need be, when a render step runs, so this may be called
// before CreateCameraManager.
void InstallCameraPlayerLoopServices()
{
    PlayerLoopServices& services = GetPlayerLoopServices();
    services.flushPendingRendererUpdates = &FlushPendingRendererUpdates;
    services.updateVisibilityHistory = [] { GetRendererScene().NotifyInvisible(); };
    services.renderOffscreenCameras = &PlayerRenderOffscreenCameras;
    services.renderCameras = &PlayerRenderCameras;
    services.clearSceneIntermediateRenderers = [] { GetRendererScene().ClearIntermediateRenderers(); };
}
