/*
 * Answers the render loops' questions about light probes and lightmaps from the current lightmap
 * and render settings, looked up afresh on each call. SceneLightProbeFlags reports which probe
 * data exists, FillForwardLightSettings stores that in a loop's settings, and
 * RendererUsesLightProbes tests a renderer's usage against such flags. Missing settings give no
 * probe flags, no lightmap texture and a zero ambient in the filled settings.
 */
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
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"

uint32_t SceneLightProbeFlags()
{
    uint32_t flags = 0;
    if (const LightmapSettings* lightmaps = GetLightmapSettingsPtr())
    {
        if (lightmaps->HasLightProbeTetrahedra())
            flags |= 1u << 3;
        if (lightmaps->HasLightProbePositions())
            flags |= 1u << 4;
    }
    return flags;
}

void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount)
{
    // Only bits 3 and 4 are replaced: flags of 0x09 in a scene with probe positions but no
    // tetrahedra become 0x11.
    settings.flags = (settings.flags & ~((1u << 3) | (1u << 4))) | SceneLightProbeFlags();
    settings.pixelLightCount = pixelLightCount;
    if (const RenderSettings* render = GetRenderSettingsPtr())
        std::memcpy(settings.ambientSH, render->GetAmbientProbe().sh, sizeof(settings.ambientSH));
    else
        std::memset(settings.ambientSH, 0, sizeof(settings.ambientSH));
}

bool RendererUsesLightProbes(int32_t lightProbeUsage, uint32_t probeFlags)
{
    // Usage 1 needs the tetrahedra and usage 2 the positions, so usage 2 with flags 0x08 gives
    // false, as does any other usage value.
    return (lightProbeUsage == 1 && (probeFlags & (1u << 3)) != 0) ||
           (lightProbeUsage == 2 && (probeFlags & (1u << 4)) != 0);
}

void AddProbeSH(const VisibleRenderer& node, float sh[27])
{
    // Main thread: the forward loop builds its light blocks after dropping destroyed renderers.
    SphericalHarmonicsL2 ambient;
    if (const RenderSettings* render = GetRenderSettingsPtr())
        ambient = render->GetAmbientProbe();
    SphericalHarmonicsL2 object;
    GetObjectAmbientSH(node.renderer, node.worldBounds, ambient, true, object);
    // The sum goes on top of what sh already holds, so the caller must have initialised it.
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        sh[i] += object.sh[i];
}

bool LightmapRecordHasTexture(uint16_t lightmapIndex)
{
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    // An index past the table means no texture, as 0xFFFF does with a table of 10 records.
    if (settings == nullptr || lightmapIndex >= settings->GetLightmaps().size())
        return false;
    // A record counts only if its texture ID still resolves to an object.
    return Object::IDToPointer(settings->GetLightmaps()[lightmapIndex].m_Lightmap.GetInstanceID()) != nullptr;
}

int32_t GetReflectionProbeRenderCount()
{
    return 0;
}
