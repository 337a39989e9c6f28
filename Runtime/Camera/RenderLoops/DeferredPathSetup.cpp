#include "Runtime/Camera/RenderLoops/DeferredPathSetup.h"

#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredLights.h"
#include "Runtime/Camera/RenderLoops/DrawBatchQueue.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Lighting/ActiveLights.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Textures/RenderTexture.h"

namespace DeferredPathSetup
{
void ScheduleOpaqueSort(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                        dynamic_array<int32_t>& order, RenderObjectCompare compare, JobHandle& sortJob)
{
    const int32_t count = (int32_t)opaque.size();
    order.resize_uninitialized((size_t)count);
    for (int32_t i = 0; i < count; ++i)
        order[(size_t)i] = i;
    ScheduleParallelSort(sortJob, opaque.data(), order.data(), count, compare, UseCoarseDistanceSort(loop));
}

void SetShadowFade(Camera& camera, float fade[4])
{
    Vector4f sphere;
    float shadowDistance = 0.0f, fadeDistance = 0.0f;
    camera.CalculateShadowCullingSphere(sphere, shadowDistance, fadeDistance);
    SetBuiltinVector("vexel_ShadowFadeCenterAndType", sphere.x, sphere.y, sphere.z, sphere.w);
    const Vector4f fadeParams = ComputeShadowFadeParams(camera, 1.0f, shadowDistance, fadeDistance);
    fade[0] = fadeParams.x;
    fade[1] = fadeParams.y;
    fade[2] = fadeParams.z;
    fade[3] = fadeParams.w;
}

bool BeginPassState(DeferredPassState& state, LightLayerStencilMap& layers, CameraRenderLoop& loop,
                    dynamic_array<RenderObjectEntry>& opaque, const dynamic_array<int32_t>& order,
                    GlobalShaderState* passContext)
{
    state.loop = &loop;
    state.opaque = &opaque;
    state.order = order.data();
    state.count = (int32_t)order.size();
    state.passContext = passContext;
    Camera& camera = loop.GetCamera();
    RenderTexture::CreateIfNeeded(
        dynamic_cast<RenderTexture*>(Object::IDToPointer(camera.GetCurrentTargetTextureID())));
    GetCameraTargetSurfaces(loop, state.target, state.targetColor, state.targetDepth);
    BuildLightLayerStencilMap(layers, GetLightExcludedLayerMask());
    const bool ownedStencil = ShaderDesc::GetShadersOwnStencil();
    ShaderDesc::SetShadersOwnStencil(false);
    return ownedStencil;
}

bool ApplyObjectStateChange(DrawBatchQueue& queue, GfxDevice& device, GlobalShaderState* passContext,
                            const RenderObjectEntry& entry, ObjectStateKey& lastKey)
{
    const ObjectStateKey key(entry);
    if (!ObjectStateKey::Changed(lastKey, key))
        return false;
    queue.Flush();
    lastKey = key;
    SetLODFadeState(device, passContext, entry.visibleNode->lodFade);
    SetOddNegativeScaleSign(device, entry.IsOddNegativeScale());
    return true;
}

void ApplyObjectSH(DrawBatchQueue& queue, const VisibleRenderer& node, float lastSH[27])
{
    float sh[27] = {};
    AddProbeSH(node, sh);
    if (std::memcmp(sh, lastSH, sizeof(sh)) != 0)
    {
        ApplySHParams(queue, sh);
        std::memcpy(lastSH, sh, sizeof(sh));
    }
}

void DrawEveryObjectForward(CameraRenderLoop& loop, const dynamic_array<RenderObjectEntry>& opaque,
                            dynamic_array<RenderObjectEntry>& leftover)
{
    if (CameraCullResults* cull = loop.GetCullResults())
        BuildEveryRendererLightList(*cull);
    leftover.clear();
    for (const RenderObjectEntry& entry : opaque)
        leftover.push_back(entry);
    Camera& camera = loop.GetCamera();
    camera.ActivateTarget();
    camera.ClearTarget(false);
}

void PrepareShadowsForReceivers(LightShadowSetups& setups, CameraRenderLoop& loop, const ActiveLights* lights,
                                MinMaxAABB& receivers)
{
    if (receivers.IsValid())
    {
        receivers.m_Min -= Vector3f(0.01f, 0.01f, 0.01f);
        receivers.m_Max += Vector3f(0.01f, 0.01f, 0.01f);
    }
    static const ActiveLights kNoLights(kMemTempAlloc);
    PrepareLightShadows(setups, loop, lights != nullptr ? *lights : kNoLights, receivers);
}
} // namespace DeferredPathSetup
