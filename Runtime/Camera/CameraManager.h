#pragma once
// CameraManager: the registry of enabled cameras and the entry of every frame's rendering. Cameras
// sit in two lists ordered by ascending depth (ties keep the order of adding): off-screen cameras
// (with a target texture) render before on-screen ones. Changes made while cameras render take
// effect when that render operation ends, removals first. Main thread only.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class Camera;
class CameraCullResults;
struct ShaderKeywordSet;
struct RenderSurfaceBase;

// Something the forward and vertex-lit loops draw at its render queue, after the renderers of that
// queue (the halo manager, once it exists).
class CustomRenderObject
{
public:
    virtual ~CustomRenderObject() = default;
    virtual void RenderObject(Camera& camera) = 0;
    // What the loops call: with the camera's cull results (null outside a loop) and the pass keywords.
    virtual void RenderAfterQueue(Camera& camera, CameraCullResults*, const ShaderKeywordSet&) { RenderObject(camera); }
};

struct CustomRenderObjectEntry
{
    int32_t queue;
    CustomRenderObject* object;
};

class CameraManager
{
public:
    CameraManager();

    void AddCamera(Camera* camera);
    void RemoveCamera(Camera* camera);
    void ApplyDeferredChanges();
    // Each camera is culled and, when still enabled, rendered.
    void RenderOffscreenCameras();
    void RenderCameras();
    void SkipRenderingFrame();
    void ResetAspectOfAllCameras();

    // An off-screen camera whose target is being destroyed logs an error and loses the target.
    void OnRenderTextureReleased(RenderSurfaceBase* surface);

    bool ContainsCamera(const Camera* camera) const;
    Camera* GetCurrentCamera() const;
    int32_t GetCurrentCameraID() const { return m_CurrentCamera; }
    void SetCurrentCamera(Camera* camera);
    bool IsRendering() const { return m_Rendering; }

    // Instance IDs in render order.
    const dynamic_array<int32_t>& GetOnscreenCameras() const { return m_OnscreenCameras; }
    const dynamic_array<int32_t>& GetOffscreenCameras() const { return m_OffscreenCameras; }
    int32_t GetAllCamerasCount() const
    {
        return (int32_t)(m_OnscreenCameras.size() + m_OffscreenCameras.size());
    }
    // Fills out[0, capacity) with the on-screen then the off-screen cameras (null for a camera that no
    // longer exists and for the entries past them). Refused with an error, out untouched, when
    // capacity is below GetAllCamerasCount.
    bool GetAllCameras(Camera** out, int32_t capacity) const;

    // Ordered by queue; entries of one queue in the order of adding. Null is ignored; removal drops
    // every entry of the object.
    void AddCustomRenderObject(int32_t queue, CustomRenderObject* object);
    void RemoveCustomRenderObject(CustomRenderObject* object);
    const dynamic_array<CustomRenderObjectEntry>& GetCustomRenderObjects() const { return m_CustomRenderObjects; }

private:
    void RenderListed(const dynamic_array<int32_t>& cameras, bool onscreen);

    int32_t m_CurrentCamera;
    dynamic_array<int32_t> m_OnscreenCameras;
    dynamic_array<int32_t> m_OffscreenCameras;
    dynamic_array<int32_t> m_PendingAdditions;
    dynamic_array<int32_t> m_PendingRemovals;
    dynamic_array<CustomRenderObjectEntry> m_CustomRenderObjects;
    bool m_Rendering;
};

CameraManager& GetCameraManager();
CameraManager* GetCameraManagerPtr();
void CreateCameraManager();
void DestroyCameraManager();

// The player-loop steps: the pending renderers enter or leave the scene; the off-screen, then the
// on-screen cameras are culled and rendered.
void PlayerRenderOffscreenCameras();
void PlayerRenderCameras(bool stereo);
// Installs the camera and renderer player-loop services.
void InstallCameraPlayerLoopServices();
