#include "Runtime/Camera/RenderLoops/RenderLoopStandIns.h"

#include <cstring>

void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount)
{
    settings.flags = 0;
    settings.pixelLightCount = pixelLightCount;
}

void BuildForwardLightsBlock(const ForwardLightSettings&, const void*, int32_t, dynamic_array<uint8_t>&) {}

const ActiveLight* PrepareShadowedLights(CameraRenderLoop&)
{
    return nullptr;
}

void SetNoShadowKeywords(ShaderKeywordSet&) {}

void CalculateShadowCullingSphere(const Camera&, float sphere[4], float& shadowDistance, float& fadeDistance)
{
    sphere[0] = sphere[1] = sphere[2] = sphere[3] = 0.0f;
    shadowDistance = fadeDistance = 0.0f;
}

void SetupMainLightForwardBase(const ForwardLightsBlock&, ShaderKeywordSet&) {}

void SetupVertexLights(int32_t, const ActiveLight*, ShaderKeywordSet&) {}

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
    out.Reset();
}

void ExecuteCameraCommandBuffers(Camera&, int32_t) {}

void RenderSkybox(Camera&) {}

void RenderCameraDepthTextures(Camera&, CameraCullResults&) {}

void AddForwardObjectsToDepthTextures(CameraRenderLoop&, dynamic_array<RenderObjectEntry>&, bool) {}

void RenderWithForwardFallback(CameraRenderLoop&, int32_t, dynamic_array<RenderObjectEntry>&, bool, bool) {}
