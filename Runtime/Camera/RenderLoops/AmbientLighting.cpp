/*
 * Supplies the ambient part of forward lighting, once per set of light settings and once per
 * visible renderer. Both functions read the scene's render settings and cope with their absence.
 */
#include "Runtime/Camera/RenderLoops/AmbientLighting.h"

#include <cstring>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Lighting/LightProbes.h"
#include "Runtime/Lighting/RenderSettings.h"

void FillForwardLightSettings(ForwardLightSettings& settings, int32_t pixelLightCount)
{
    // Only the two probe bits are replaced; other flags the caller has set survive.
    settings.flags = (settings.flags & ~(kSceneProbesHaveTetrahedra | kSceneProbesHavePositions)) |
                     SceneLightProbeFlags();
    settings.pixelLightCount = pixelLightCount;
    if (const RenderSettings* render = GetRenderSettingsPtr())
        std::memcpy(settings.ambientSH, render->GetAmbientProbe().sh, sizeof(settings.ambientSH));
    else
        std::memset(settings.ambientSH, 0, sizeof(settings.ambientSH));
}

// Adds to sh instead of overwriting it, so the caller must have initialised all 27 floats, and
// light already gathered there is kept.
void AddProbeSH(const VisibleRenderer& node, float sh[27])
{
    // Main thread: the forward loop builds its light blocks after dropping destroyed renderers.
    SphericalHarmonicsL2 ambient;
    if (const RenderSettings* render = GetRenderSettingsPtr())
        ambient = render->GetAmbientProbe();
    SphericalHarmonicsL2 object;
    GetObjectAmbientSH(node.renderer, node.worldBounds, ambient, true, object);
    for (int i = 0; i < SphericalHarmonicsL2::kFloatCount; ++i)
        sh[i] += object.sh[i];
}
