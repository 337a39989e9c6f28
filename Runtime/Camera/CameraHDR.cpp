// The camera's HDR choice, made again at every render set-up.
#include "Runtime/Camera/Camera.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Shaders/GraphicsCaps.h"

bool Camera::ResolveHDR() const
{
    if (!m_HDR)
        return false;
    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr || !build->hasRenderTexture)
        return false;
    GfxDevice* device = GetGfxDevicePtr();
    if (device == nullptr)
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t format = device->GetDefaultLinearRenderTextureFormat();
    if (!caps.hasRenderTextures || format < 0 || format >= kRenderTextureFormatCount ||
        !caps.renderTextureFormatSupported[format])
        return false;
    const int32_t path = ResolveRenderingPath();
    // Multisampling and HDR do not mix in forward rendering; the deferred paths resolve their own.
    const QualitySettings* quality = GetQualitySettingsPtr();
    const int32_t antiAliasing = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
    if (antiAliasing != 0 && path != 2 && path != 3)
        return false;
    // No device reports HDR together with deferred shading.
    return path != 3;
}
