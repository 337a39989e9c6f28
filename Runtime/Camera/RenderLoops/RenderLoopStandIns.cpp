#include "Runtime/Camera/RenderLoops/RenderLoopStandIns.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/ForwardRenderLoop.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"

void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount)
{
    // No light probes exist: neither tetrahedra (bit 3) nor positions (bit 4).
    settings.flags &= ~((1u << 3) | (1u << 4));
    settings.pixelLightCount = pixelLightCount;
    if (const RenderSettings* render = GetRenderSettingsPtr())
        std::memcpy(settings.ambientSH, render->GetAmbientProbe().sh, sizeof(settings.ambientSH));
    else
        std::memset(settings.ambientSH, 0, sizeof(settings.ambientSH));
}

bool RendererUsesLightProbes(int32_t, uint32_t)
{
    return false;
}

void AddProbeSH(const VisibleRenderer&, float*) {}

bool IsWithinShadowReceiverVolume(const AABB&)
{
    return true;
}

bool LightmapRecordHasTexture(uint16_t)
{
    return false;
}

const ActiveLight* PrepareShadowedLights(CameraRenderLoop&)
{
    return nullptr;
}

void PerObjectShaderParams::Reset()
{
    std::memset(this, 0, sizeof(*this));
}

bool PerObjectShaderParams::operator==(const PerObjectShaderParams& other) const
{
    return std::memcmp(this, &other, sizeof(*this)) == 0;
}

void GetPerObjectShaderParams(const BaseRenderer&, const AABB&, PerObjectShaderParams& out)
{
    // No reflection-probe manager: the default data, which is all zero.
    out.Reset();
}

int32_t GetReflectionProbeRenderCount()
{
    return 0;
}

void AddForwardObjectsToDepthTextures(CameraRenderLoop&, dynamic_array<RenderObjectEntry>&, bool)
{
    // No path makes depth textures yet.
}

void RenderWithForwardFallback(CameraRenderLoop& loop, int32_t renderingPath,
                               dynamic_array<RenderObjectEntry>& entries, bool opaque, bool clearFirst)
{
    // Said once per path, through the log's own once-only set.
    char message[128];
    std::snprintf(message, sizeof(message),
                  "Rendering path %d has no render loop in this build: drawing with the forward loop",
                  (int)renderingPath);
    ReportLogMessageOnce(message, kLogModeLog, 0);
    CameraCullResults* cull = loop.GetCullResults();
    RenderForward(loop, entries, opaque, false, cull != nullptr ? &cull->activeLights : nullptr, clearFirst);
}
