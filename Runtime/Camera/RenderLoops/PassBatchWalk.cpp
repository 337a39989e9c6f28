/*
 * Runs the steps common to walks over sorted pass entries: preparing the camera, deciding whether
 * an entry can join the current batch, and running custom render objects between queues. A loop
 * first calls BeginPassBatchWalk and stops if it returns false. For each entry it then calls
 * Enter, builds a key and hands the result of the key comparison to StepPassBatch. After the last
 * entry the loop flushes its own queue and then calls Finish, which does not flush.
 */
#include "Runtime/Camera/RenderLoops/PassBatchWalk.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

PassBatchKey MakePassBatchKey(const RenderObjectEntry& entry, const ShaderDesc::Pass* pass, uint32_t flags)
{
    const VisibleRenderer& node = *entry.visibleNode;
    PassBatchKey key;
    key.material = entry.material;
    key.shader = entry.shader;
    const ShaderPropertyBlock* custom = node.renderer->GetCustomProperties();
    key.customPropertiesKey = custom != nullptr ? custom->GetHash() : 0;
    key.flags = flags;
    key.lightmapIndices = entry.lightmapIndices;
    key.lodFade = node.lodFade;
    key.pass = pass;
    key.valid = true;
    return key;
}

bool SamePassBatch(const PassBatchKey& a, const PassBatchKey& b)
{
    // An invalid key matches nothing, itself included, so a default-constructed last key forces
    // the first entry to apply its pass.
    return a.valid && b.valid && a.material == b.material && a.shader == b.shader &&
           a.customPropertiesKey == b.customPropertiesKey && a.flags == b.flags &&
           a.lightmapIndices == b.lightmapIndices && SameLODFade(a.lodFade, b.lodFade) && a.pass == b.pass;
}

bool BeginPassBatchWalk(CameraRenderLoop& loop, bool clearFirst, int32_t cameraEvent)
{
    GetGfxDevice().SetViewMatrix(loop.GetWorldToCameraMatrix());
    if (clearFirst)
    {
        if (CameraRenderHooks& hooks = GetCameraRenderHooks(); hooks.clearTarget != nullptr)
            hooks.clearTarget(loop.GetCamera());
    }
    if (const RenderSettings* render = GetRenderSettingsPtr())
        render->SetupAmbient();
    // The callbacks may destroy the camera (the render stops) or what entries draw (they are skipped).
    return RunCameraEvent(loop, cameraEvent);
}

bool StepPassBatch(DrawBatchQueue& queue, GfxDevice& device, GlobalShaderState* passContext,
                   const RenderObjectEntry& entry, bool sameKey, bool mustFlush)
{
    const float lodFade = entry.visibleNode->lodFade;
    if (sameKey)
    {
        // The flush sends out the objects queued so far, before this one is added. The pass stays
        // applied, so the result is still false.
        if (mustFlush || entry.shader->IsBatchingDisabled(lodFade))
            queue.Flush();
        return false;
    }
    // The queued draws belong to the old state and must leave before the fade and mirror sign
    // change.
    queue.Flush();
    SetLODFadeState(device, passContext, lodFade);
    SetOddNegativeScaleSign(device, entry.IsOddNegativeScale());
    return true;
}

bool RenderQueueCallbackWalk::Enter(DrawBatchQueue& queue, const RenderObjectEntry& entry)
{
    if (entry.material == nullptr)
        return false;
    // From a first queue of 0, entries in queues 5, 5 and 9 run the callbacks of 0 to 5, none,
    // then 6 to 9; with an end queue of 20, Finish runs 10 to 19.
    if (entry.queue > m_HighestQueue)
    {
        queue.Flush();
        if (!m_Loop.GetSkipRenderQueueCallbacks())
            InvokeRenderQueueCallbacks(m_Loop, m_NextCallbackQueue, entry.queue);
        m_NextCallbackQueue = entry.queue + 1;
        m_HighestQueue = entry.queue;
    }
    return true;
}

void RenderQueueCallbackWalk::Finish()
{
    if (!m_Loop.GetSkipRenderQueueCallbacks())
        InvokeRenderQueueCallbacks(m_Loop, m_NextCallbackQueue, m_Loop.GetEndQueue() - 1);
}
