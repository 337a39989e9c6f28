#include "Runtime/Camera/RenderLoops/DeferredReflections.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"
#include "Runtime/Camera/RenderLoops/CameraRenderLoop.h"
#include "Runtime/Camera/RenderLoops/DeferredLights.h"
#include "Runtime/Camera/RenderLoops/DeferredShading.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/ReflectionProbes.h"
#include "Runtime/Shaders/Assets/GraphicsSettings.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

bool CompareReflectionProbes(const DeferredProbe& a, const DeferredProbe& b)
{
    if (a.importance != b.importance)
        return a.importance < b.importance;
    const float sa = a.extents.x * a.extents.x + a.extents.y * a.extents.y + a.extents.z * a.extents.z;
    const float sb = b.extents.x * b.extents.x + b.extents.y * b.extents.y + b.extents.z * b.extents.z;
    return sa > sb;
}

ProbeVolumePlacement PlaceProbeVolume(const DeferredProbe& probe, const Vector3f& cameraPosition,
                                      const Vector3f& cameraForward, float nearPlane, float farPlane)
{
    const Vector3f e =
        probe.extents + Vector3f(probe.blendDistance, probe.blendDistance, probe.blendDistance);
    const float r = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    const float d = Dot(probe.center, cameraForward) - Dot(cameraPosition, cameraForward);
    ProbeVolumePlacement placement;
    placement.crossesNear = d - r <= nearPlane;
    placement.crossesFar = d + r >= farPlane;
    return placement;
}

namespace
{
void SetVector(const char* name, float x, float y, float z, float w)
{
    SetBuiltinVector(name, x, y, z, w);
}

void WriteProbeParameters(const DeferredProbe& probe, bool defaultReflection, GlobalShaderState* passContext)
{
    static const FastPropertyName kSpecCube0("vexel_SpecCube0");
    if (passContext != nullptr && passContext->properties != nullptr)
        passContext->properties->SetTextureByID(kSpecCube0, probe.textureID, 1, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    SetVector("vexel_SpecCube0_HDR", probe.decode[0], probe.decode[1], probe.decode[2], probe.decode[3]);
    const float inf = std::numeric_limits<float>::infinity();
    if (defaultReflection)
    {
        SetVector("vexel_SpecCube0_BoxMax", inf, inf, inf, 1.0f);
        SetVector("vexel_SpecCube0_BoxMin", -inf, -inf, -inf, 1.0f);
        SetVector("vexel_SpecCube0_ProbePosition", 0.0f, 0.0f, 0.0f, 0.0f);
        SetVector("vexel_SpecCube1_ProbePosition", 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    const Vector3f& c = probe.center;
    const Vector3f& e = probe.extents;
    SetVector("vexel_SpecCube0_BoxMax", c.x + e.x, c.y + e.y, c.z + e.z, 1.0f);
    SetVector("vexel_SpecCube0_BoxMin", c.x - e.x, c.y - e.y, c.z - e.z, 1.0f);
    SetVector("vexel_SpecCube0_ProbePosition", probe.position.x, probe.position.y, probe.position.z,
              probe.boxProjection ? 1.0f : 0.0f);
    SetVector("vexel_SpecCube1_ProbePosition", 0.0f, 0.0f, 0.0f, std::max(probe.blendDistance, 0.001f));
}

void SetStencil(GfxDevice& device, bool enabled, int32_t readMask, int32_t writeMask, int32_t compare,
                int32_t operation, int32_t reference)
{
    GfxStencilState s;
    s.enabled = enabled ? 1 : 0;
    s.readMask = (uint8_t)readMask;
    s.writeMask = (uint8_t)writeMask;
    s.frontCompare = s.backCompare = (uint8_t)compare;
    s.frontPass = s.backPass = s.frontFail = s.backFail = s.frontDepthFail = s.backDepthFail =
        (uint8_t)operation;
    device.SetStencilState(device.CreateStencilState(s), reference);
}

void SetRasterDepth(GfxDevice& device, int32_t cull, int32_t compare)
{
    GfxRasterState raster;
    raster.cullMode = cull;
    device.SetRasterState(device.CreateRasterState(raster));
    GfxDepthState depth;
    depth.write = 0;
    depth.compare = (uint8_t)compare;
    device.SetDepthState(device.CreateDepthState(depth));
}

Vexel::Material* ReflectionsMaterial(int32_t minimumPasses)
{
    GraphicsSettings* settings = GetGraphicsSettings();
    return settings != nullptr
               ? GetCustomRenderPathMaterial(settings->m_DeferredReflections,
                                             GetRenderPathMaterialSlots().deferredReflections, minimumPasses)
               : nullptr;
}
} // namespace

RenderTexture* RenderDeferredReflections(CameraRenderLoop& loop)
{
    Vexel::Material* material = ReflectionsMaterial(1);
    if (material == nullptr)
    {
        ReportLogMessage("Failed to create deferred reflections materials", 0, __FILE__, __LINE__,
                         kLogModeWarning, 0, 0, nullptr);
        return nullptr;
    }
    Camera& camera = loop.GetCamera();
    GfxDevice& device = GetGfxDevice();
    const GraphicsCaps& caps = GetGraphicsCaps();
    int32_t format = 0;
    if (camera.GetUsingHDR() && caps.renderTextureFormatSupported[2])
        format = 2;
    else if (caps.renderTextureFormatSupported[8])
        format = 8;
    TempBufferPool* pool = GetTempBufferPool();
    RenderTexture* texture =
        pool != nullptr ? pool->GetTempBuffer(-1, -1, 0, format, 0, TempBufferPool::kReadWriteLinear, 1)
                        : nullptr;
    if (texture != nullptr && !texture->Create())
    {
        pool->ReleaseTempBuffer(texture);
        texture = nullptr;
    }
    if (texture == nullptr)
    {
        char message[64];
        std::snprintf(message, sizeof(message), "Failed to create RenderTexture with format %d", (int)format);
        ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeWarning, 0, 0, nullptr);
        return nullptr;
    }
    texture->SetName("Deferred Reflections");
    texture->SetFilterMode(0);
    SetBuiltinRenderTexture(loop, 14, texture);

    RenderTexture* target = nullptr;
    RenderSurfaceBase* targetColor = nullptr;
    RenderSurfaceBase* targetDepth = nullptr;
    GetCameraTargetSurfaces(loop, target, targetColor, targetDepth);
    RenderSurfaceBase* color = texture->GetColorSurface();
    RenderTexture::SetActiveTargets(1, &color, targetDepth, &texture, 0, -1, 0);
    static const float kClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    device.Clear(1, kClear, 1.0f, 0);
    ExecuteCameraCommandBuffers(camera, 21);
    // The commands may have destroyed the material.
    material = ReflectionsMaterial(1);
    if (material == nullptr)
        return texture;

    const float nearPlane = camera.GetProjectionNear() * 1.001f;

    GlobalShaderState* passContext = GetGlobalShaderStatePtr();
    GlobalShaderState fallback;
    if (passContext == nullptr)
        passContext = &fallback;
    SetStencil(device, false, 255, 255, 8, 0, 0);

    // The default reflection over the whole viewport.
    DeferredProbe defaultProbe;
    const ReflectionProbes& probes = GetReflectionProbes();
    defaultProbe.textureID = probes.GetDefaultTextureID();
    const Vector4f decode = probes.GetDefaultDecodeValues();
    defaultProbe.decode[0] = decode.x;
    defaultProbe.decode[1] = decode.y;
    defaultProbe.decode[2] = decode.z;
    defaultProbe.decode[3] = decode.w;
    WriteProbeParameters(defaultProbe, true, passContext);
    if (passContext->properties != nullptr)
        passContext->properties->SetFloat(FastPropertyName("_LightAsQuad"), 1.0f);
    static const FastPropertyName kSrcBlend("_SrcBlend"), kDstBlend("_DstBlend");
    material->SetFloat(kSrcBlend, 1.0f);
    material->SetFloat(kDstBlend, 0.0f);
    const ShaderDesc::VertexChannels* channels = ApplyMaterialPass(*material, 0, passContext);
    SetRasterDepth(device, 2, 8);
    DrawViewportQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, nearPlane);
    // The probe manager lists no probes to this pass yet: only the default reflection is laid down.

    SetStencil(device, false, 255, 255, 8, 0, 0);
    ExecuteCameraCommandBuffers(camera, 22);
    return texture;
}

void CompositeDeferredReflections(CameraRenderLoop& loop, RenderTexture* reflections, RenderTexture* target3)
{
    Vexel::Material* material = ReflectionsMaterial(2);
    // Without a reflections texture the composite would multiply target 3 by nothing.
    if (material == nullptr || reflections == nullptr || target3 == nullptr)
        return;
    Camera& camera = loop.GetCamera();
    const bool hdr = camera.GetUsingHDR();
    static const FastPropertyName kSrcBlend("_SrcBlend"), kDstBlend("_DstBlend");
    material->SetFloat(kSrcBlend, hdr ? 1.0f : 2.0f);
    material->SetFloat(kDstBlend, hdr ? 1.0f : 0.0f);
    static const FastPropertyName kReflections("_CameraReflectionsTexture");
    SetGlobalRenderTextureProperty(reflections, kReflections);
    GlobalShaderState* passContext = GetGlobalShaderStatePtr();
    GlobalShaderState fallback;
    if (passContext == nullptr)
        passContext = &fallback;
    if (passContext->properties != nullptr)
        passContext->properties->SetFloat(FastPropertyName("_LightAsQuad"), 1.0f);
    RenderTexture::SetActive(target3, 0, -1, 0);
    const ShaderDesc::VertexChannels* channels = ApplyMaterialPass(*material, 1, passContext);
    DrawViewportQuad(loop, channels, 0.0f, 1.0f, 0.0f, 1.0f, camera.GetProjectionNear() * 1.001f);
}
