// The ambient environment as the GI kit takes it: six cube faces of linear float colours.
#include <cstring>

#include "Runtime/GI/GISceneInputs.h"
#include "Runtime/GI/GIUpdateManager.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Shaders/Assets/Material.h"

bool DrawEnvironmentSkyboxFace(int32_t)
{
    // The skybox-mode capture renders the sky into six faces; that capture is not built here, so a
    // skybox environment is removed from the kit (the trilight and flat modes need no drawing).
    return false;
}

namespace
{
void FillFace(float* buffer, int32_t resolution, int32_t face, const float rgba[4])
{
    const size_t texels = (size_t)resolution * (size_t)resolution;
    float* out = buffer + (size_t)face * texels * 4;
    for (size_t t = 0; t < texels; ++t)
        std::memcpy(out + t * 4, rgba, 16);
}

// An 8-bit quantised colour through the gamma rule, times the intensity, alpha 1.
void ConvertQuantised(const ColorRGBA& color, float intensity, float out[4])
{
    const float c[3] = {color.r, color.g, color.b};
    const float linearIntensity = GIGammaToLinear(intensity);
    for (int k = 0; k < 3; ++k)
    {
        float v = c[k] < 0.0f ? 0.0f : (c[k] > 1.0f ? 1.0f : c[k]);
        const int32_t q = (int32_t)(v * 255.0f + 0.5f);
        out[k] = GIGammaToLinear((float)q * 0.003921569f) * linearIntensity;
    }
    out[3] = 1.0f;
}
} // namespace

bool CaptureEnvironment(int32_t resolution, float* buffer)
{
    const RenderSettings* settings = GetRenderSettingsPtr();
    if (buffer == nullptr || settings == nullptr || resolution <= 0)
        return false;
    Object* skybox = Object::IDToPointer(settings->m_SkyboxMaterial.GetInstanceID());
    if (settings->m_AmbientMode == 0 && dynamic_cast<Vexel::Material*>(skybox) != nullptr)
    {
        for (int32_t face = 0; face < 6; ++face)
            if (!DrawEnvironmentSkyboxFace(face))
                return false;
        return true;
    }
    if (settings->m_AmbientMode == 1)
    {
        float sky[4], equator[4], ground[4];
        ConvertQuantised(GetAmbientSkyColor(*settings), 1.0f, sky);
        ConvertQuantised(GetAmbientEquatorColor(*settings), 1.0f, equator);
        ConvertQuantised(GetAmbientGroundColor(*settings), 1.0f, ground);
        for (int32_t face = 0; face < 6; ++face)
            FillFace(buffer, resolution, face, face == 2 ? sky : (face == 3 ? ground : equator));
        return true;
    }
    const ColorRGBA c = GetAmbientSkyColor(*settings);
    const float flat[4] = {GIGammaToLinear(c.r), GIGammaToLinear(c.g), GIGammaToLinear(c.b), c.a};
    for (int32_t face = 0; face < 6; ++face)
        FillFace(buffer, resolution, face, flat);
    return true;
}
