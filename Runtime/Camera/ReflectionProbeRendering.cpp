/*
 * Carries out the jobs that the probe manager hands out. A probe's faces are drawn into the first
 * of two pooled textures, two filter passes work on the pair, and the result is copied to the
 * probe's render target or its own texture. These steps must run in that order, because publishing
 * releases the pooled pair. They pass the probe's ID rather than a pointer and look it up each
 * time, since scripts run during rendering may destroy objects.
 */
#include "Runtime/Camera/ReflectionProbeRendering.h"

#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CubemapFilters.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Objects/Transform/Transform.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
ReflectionProbe* ResolveProbe(int32_t id)
{
    // An ID that names nothing, or an object of another type, gives null, so callers test for both
    // at once.
    return dynamic_cast<ReflectionProbe*>(Object::IDToPointer(id));
}

RenderTexture* ResolveTexture(int32_t id)
{
    return id != 0 ? dynamic_cast<RenderTexture*>(Object::IDToPointer(id)) : nullptr;
}

// At least 1, also without render settings: a stored 0 gives 1 and 3 stays 3, so a render-now job
// makes at least one pass.
int32_t ReflectionBounces()
{
    RenderSettings* settings = GetRenderSettingsPtr();
    return settings != nullptr ? std::max(settings->m_ReflectionBounces, 1) : 1;
}

// Clamps to 0..1 and rounds to the nearest 8-bit step: 0.5 becomes 128/255, about 0.502. NaN and
// both infinities give 0, so positive infinity does not end up as 1.
float Quantised(float channel)
{
    const float clamped = std::isfinite(channel) ? std::fmin(std::fmax(channel, 0.0f), 1.0f) : 0.0f;
    return std::round(clamped * 255.0f) / 255.0f;
}

// The faces of the mask into the probe's first render-state texture. Scripts run while the faces
// render, so the probe is looked up again by the caller.
void RenderFaces(int32_t probeID, int32_t faceMask)
{
    ReflectionProbes& probes = GetReflectionProbes();
    ReflectionProbe* probe = ResolveProbe(probeID);
    if (probe == nullptr)
        return;
    ReflectionProbes::RenderState* state = probes.AcquireRenderState(*probe);
    RenderTexture* first = state != nullptr ? ResolveTexture(state->textures[0]) : nullptr;
    Camera* camera = GetProbeCamera();
    if (first == nullptr || camera == nullptr)
        return;
    // Card probes serve the deferred path only, which this build draws forward.
    if (probe->m_Type != ReflectionProbe::kTypeCube)
        return;
    // Kept in a local so that the reset after the render matches this choice even if a script
    // changes the bounce setting meanwhile.
    const bool oneBounce = ReflectionBounces() == 1;
    if (oneBounce)
        probes.SetProbesShowBlack(true);

    Transform* transform = camera->GetGameObject()->GetTransform();
    // The identity rotation keeps the cube faces aligned with the world axes, whatever the probe's
    // own rotation.
    transform->SetWorldPositionAndRotation(probe->GetWorldPosition(), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f));
    camera->SetOrthographic(false);
    camera->SetAspect(1.0f);
    camera->SetNear(probe->m_NearClip);
    camera->SetFar(probe->m_FarClip);
    camera->SetCullingMask(probe->m_CullingMask);
    camera->SetClearFlags((uint32_t)probe->m_ClearFlags);
    const ColorRGBA& background = probe->m_BackgroundColor;
    camera->SetBackgroundColor(
        ColorRGBA(Quantised(background.r), Quantised(background.g), Quantised(background.b), 1.0f));
    // The scene has no static part here, so every renderer is dynamic and the probe's
    // render-dynamic-objects choice has nothing to leave out.
    QualitySettings* quality = GetQualitySettingsPtr();
    // The shadow distance belongs to the shared quality settings, so it is saved here and put back
    // once the faces are drawn.
    const float shadowDistance = quality != nullptr ? quality->GetCurrentShadowDistance() : 0.0f;
    if (quality != nullptr)
        quality->SetShadowDistance(probe->m_ShadowDistance);
    // 63 has all six face bits set. With a smaller mask, such as 1, the other five faces are not
    // redrawn by this call, so the flag is false.
    RenderTexture::DiscardContents(first, faceMask == 63, true);

    // Taken before rendering, because the camera pointer may no longer be valid once scripts have
    // run.
    const int32_t cameraID = camera->GetInstanceID();
    {
        ReflectionProbeRenderScope probeRender;
        camera->RenderToCubemap(first, (uint32_t)faceMask);
    }
    if (Object::IDToPointer(cameraID) == nullptr)
        probes.SetProbeCameraID(0);
    // Restores only into the same settings object, which is looked up again in case it went away
    // during the render.
    if (quality != nullptr && GetQualitySettingsPtr() == quality)
        quality->SetShadowDistance(shadowDistance);
    if (oneBounce)
        probes.SetProbesShowBlack(false);
}

// One of the two filter passes. It uses the render state that RenderFaces acquired and never
// acquires one itself, so it does nothing for a probe without one. A texture with a single mip
// level stays as rendered.
void Filter(int32_t probeID, bool second)
{
    ReflectionProbe* probe = ResolveProbe(probeID);
    ReflectionProbes::RenderState* state =
        probe != nullptr ? GetReflectionProbes().GetRenderState(*probe) : nullptr;
    if (state == nullptr)
        return;
    RenderTexture* first = ResolveTexture(state->textures[0]);
    RenderTexture* other = ResolveTexture(state->textures[1]);
    if (first == nullptr || other == nullptr || first->CountMipmaps() <= 1)
        return;
    if (second)
        CubemapCopyAndBlur(first, other, 1, 63, 2, -1, true);
    else
        CubemapCopyAndBlur(first, other, 1, 63, 1, 1, false);
}

// Copies the first pooled texture to where the probe's result belongs, then gives the render state
// back. The release happens even when there was nothing to copy, so the probe does not stay marked
// as updating.
void Publish(int32_t probeID)
{
    ReflectionProbes& probes = GetReflectionProbes();
    ReflectionProbe* probe = ResolveProbe(probeID);
    if (probe == nullptr)
        return;
    ReflectionProbes::RenderState* state = probes.GetRenderState(*probe);
    RenderTexture* result = state != nullptr ? ResolveTexture(state->textures[0]) : nullptr;
    if (result != nullptr)
    {
        // A render target takes precedence over the probe's own texture, which is then deleted and
        // its ID cleared so that nothing refers to it.
        if (RenderTexture* destination = ResolveTexture(probe->m_RenderTarget))
        {
            // Both sources are the same texture, so the blend amounts to a plain copy.
            BlendCubemaps(result, result, destination, 1.0f);
            if (RenderTexture* own = ResolveTexture(probe->m_RealtimeTexture))
                DeleteObject(own);
            probe->m_RealtimeTexture = 0;
        }
        else if (RenderTexture* own = probes.GetOrCreateRealtimeTexture(*probe))
        {
            // A probe whose copy cannot draw keeps what it showed.
            if (BlendCubemaps(result, result, own, 1.0f))
            {
                probe->m_Rendered = true;
                probe->m_Queued = false;
                TimeManager* time = GetTimeManagerPtr();
                probe->m_LastRenderFrame = time != nullptr ? time->GetFrameCount() : 0;
            }
        }
    }
    probe->m_Updating = false;
    probes.ReleaseRenderState(*probe);
    probes.RebuildProbeData();
}

// True when the job published.
bool RunJob(const ReflectionProbes::Job& job)
{
    switch (job.kind)
    {
    case ReflectionProbes::kJobRenderFaces:
        RenderFaces(job.probeID, job.faceMask);
        return false;
    case ReflectionProbes::kJobFirstFilter:
        Filter(job.probeID, false);
        return false;
    case ReflectionProbes::kJobSecondFilterAndPublish:
        Filter(job.probeID, true);
        Publish(job.probeID);
        return true;
    case ReflectionProbes::kJobRenderNow:
        // Each pass publishes before the next one renders, so a later bounce can pick up the
        // earlier result. Publish released the render state, and RenderFaces acquires it anew.
        for (int32_t bounce = 0; bounce < ReflectionBounces(); ++bounce)
        {
            RenderFaces(job.probeID, 63);
            Filter(job.probeID, false);
            Filter(job.probeID, true);
            Publish(job.probeID);
        }
        return true;
    default:
        return false;
    }
}
} // namespace

Camera* GetProbeCamera()
{
    if (!IsGfxDevicePresent())
        return nullptr;
    ReflectionProbes& probes = GetReflectionProbes();
    // Only the ID is remembered, so a camera destroyed in between is noticed here and a new one is
    // made.
    if (Camera* existing = dynamic_cast<Camera*>(Object::IDToPointer(probes.GetProbeCameraID())))
        return existing;
    // Made inactive and disabled before it is activated, so it never joins the camera manager's lists.
    GameObject* go =
        CreateGameObjectWithComponentsEx("Reflection Probes Camera", false, 61, "Camera", nullptr);
    Camera* camera = go != nullptr ? go->QueryComponent<Camera>() : nullptr;
    if (camera == nullptr)
        return nullptr;
    camera->SetEnabled(false);
    go->Activate();
    probes.SetProbeCameraID(camera->GetInstanceID());
    return camera;
}

bool RunReflectionProbeJobs()
{
    // The jobs are moved to a local list first, so the loop does not walk the manager's own data
    // while rendering runs scripts.
    dynamic_array<ReflectionProbes::Job> jobs(kMemTempAlloc);
    GetReflectionProbes().TakeJobsToRun(jobs);
    bool published = false;
    for (const ReflectionProbes::Job& job : jobs)
        published = RunJob(job) || published;
    return published;
}

bool UpdateReflectionProbes()
{
    GetReflectionProbes().Update();
    return RunReflectionProbeJobs();
}
