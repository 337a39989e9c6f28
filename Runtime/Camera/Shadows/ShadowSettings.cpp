/*
 * Answers whether shadows may be drawn and fills in the keywords and shader parameters that
 * describe them. The availability checks combine build settings, device capabilities and the
 * current quality level, any of which can say no. The keyword functions clear what they manage
 * before enabling, so a set can be reused from light to light. The camera methods yield the shadow
 * distance and fade distance that ComputeShadowFadeParams takes, and SetCascadeShadowParams writes
 * cascade data into the global built-in tables, where it stays until the next write.
 */
#include "Runtime/Camera/Shadows/ShadowSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
const FastPropertyName kShadowMapTexture("_ShadowMapTexture");
const FastPropertyName kShadowProjectionParams("_ShadowProjectionParams");

// Null when there are no quality settings. The availability checks then answer no, while the
// camera's shadow distance falls back to its far plane.
const QualitySetting* CurrentQuality()
{
    const QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? &quality->GetCurrent() : nullptr;
}

bool BuildHasShadows()
{
    const BuildSettings* build = GetBuildSettingsPtr();
    return build != nullptr && build->hasShadows;
}

// A name that is not a built-in parameter is ignored without a report.
void SetVector(const char* name, const Vector4f& value)
{
    int32_t index = -1;
    if (!FindBuiltinVectorParam(name, &index))
        return;
    if (Vector4f* slot = GetBuiltinShaderParamValues().GetVector(index))
        *slot = value;
}

void SetMatrix(const char* name, const Matrix4x4f& value)
{
    int32_t index = -1;
    // The matrix array is indexed directly, so the index is range-checked here first.
    if (FindBuiltinMatrixParam(name, &index) && index >= 0 && index < kBuiltinMatrixParamCount)
        GetBuiltinShaderParamValues().matrices[index] = value;
}
} // namespace

const FastPropertyName& GetShadowMapTextureName()
{
    return kShadowMapTexture;
}

const FastPropertyName& GetShadowProjectionParamsName()
{
    return kShadowProjectionParams;
}

bool AreShadowsAvailable(bool checkDistance)
{
    if (!BuildHasShadows())
        return false;
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.hasRenderTextures || !caps.hasRenderToCubemap || !caps.hasShadowMaps || caps.npotSupport == 0)
        return false;
    const QualitySetting* level = CurrentQuality();
    if (level == nullptr || level->shadows == 0)
        return false;
    // Written so that a NaN distance counts as none.
    return !checkDistance || level->shadowDistance > 0.0f;
}

// Does not test the render-texture and shadow-map capabilities that AreShadowsAvailable does, so
// true alone does not mean a map can be drawn. The shadow distance is always required.
bool AreSoftShadowsAvailable()
{
    const BuildSettings* build = GetBuildSettingsPtr();
    if (build == nullptr || !build->hasShadows || !build->hasSoftShadows)
        return false;
    if (GetGraphicsCaps().softShadowsDisabled)
        return false;
    const QualitySetting* level = CurrentQuality();
    return level != nullptr && level->shadows > 1 && level->shadowDistance > 0.0f;
}

void SetShadowKeywords(ShaderKeywordSet& keywords, int32_t lightType, int32_t shadowType, bool screenSpace,
                       bool softAllowed)
{
    // Exactly one of the depth, screen and cube keywords is on at the end. A soft spot light on a
    // device with native shadow maps, not in screen space, ends with soft, depth and native.
    keywords.Disable(kKeywordShadowsOff);
    keywords.Disable(kKeywordShadowsSoft);
    keywords.Disable(kKeywordShadowsNative);
    if (shadowType == 2 && softAllowed)
        keywords.Enable(kKeywordShadowsSoft);

    const QualitySetting* level = CurrentQuality();
    // Split spheres apply only to a shadowed directional light under projection mode 1, the mode
    // in which CalculateShadowCullingSphere moves its sphere.
    if (lightType == 1 && shadowType != 0 && level != nullptr && level->shadowProjection == 1)
        keywords.Enable(kKeywordShadowsSplitSpheres);
    else
        keywords.Disable(kKeywordShadowsSplitSpheres);

    keywords.Disable(kKeywordShadowsDepth);
    keywords.Disable(kKeywordShadowsScreen);
    keywords.Disable(kKeywordShadowsCube);

    const GraphicsCaps& caps = GetGraphicsCaps();
    // Screen space is tested first, so it wins over the light type.
    if (screenSpace)
    {
        keywords.Enable(kKeywordShadowsScreen);
        // Without cascades the collection samples the native map directly.
        if (caps.hasNativeShadowMaps && !caps.hasShadowCascades)
            keywords.Enable(kKeywordShadowsNative);
    }
    else if (lightType == 2)
        keywords.Enable(kKeywordShadowsCube);
    else
    {
        keywords.Enable(kKeywordShadowsDepth);
        if (caps.hasNativeShadowMaps)
            keywords.Enable(kKeywordShadowsNative);
    }
}

void SetNoShadowKeywords(ShaderKeywordSet& keywords)
{
    // Relies on the shadow keyword constants being consecutive from the off keyword to the
    // single-cascade one; a shadow keyword placed outside that span would not be cleared.
    for (int32_t k = kKeywordShadowsOff; k <= kKeywordShadowsSingleCascade; ++k)
        keywords.Disable(k);
    keywords.Enable(kKeywordShadowsOff);
}

Vector4f ComputeShadowFadeParams(const Camera& camera, float shadowStrength, float shadowDistance,
                                 float fadeDistance)
{
    Vector4f out(1.0f - shadowStrength, std::numeric_limits<float>::infinity(), 0.0f, 1.0f);
    if (!(fadeDistance > 0.0f))
        return out;
    // The fade band is the last fifth of the shadow distance.
    const float f = fadeDistance - 0.2f * shadowDistance;
    // With both distances 100, a far plane of 1000 and strength 0.8, f is 80 and the band 20,
    // giving (0.2, 10, 0.05, -4). Distance times z plus w is then 0 at 80 and 1 at 100.
    const float band = fadeDistance - f;
    out.y = shadowDistance > 0.0f ? camera.GetFar() / shadowDistance : std::numeric_limits<float>::infinity();
    out.z = band > 0.0f ? 1.0f / band : 0.0f;
    out.w = band > 0.0f ? -f * out.z : 1.0f;
    return out;
}

float Camera::GetShadowDistance() const
{
    const QualitySetting* level = CurrentQuality();
    return level != nullptr ? std::min(m_FarClip, level->shadowDistance) : m_FarClip;
}

// The w written to the sphere is a flag, 1 for a moved centre and 0 for the camera position, not a
// radius; fadeDistance serves as the reach from that centre.
void Camera::CalculateShadowCullingSphere(Vector4f& sphere, float& shadowDistance, float& fadeDistance) const
{
    shadowDistance = fadeDistance = GetShadowDistance();
    const Vector3f position = GetPosition();
    sphere = Vector4f(position.x, position.y, position.z, 0.0f);
    const QualitySetting* level = CurrentQuality();
    if (level == nullptr || level->shadowProjection != 1)
        return;
    // Stable fit: the sphere moves forward by a part of the distance that shrinks as the view widens.
    const float factor = m_Orthographic ? 0.4f : 0.4f * std::clamp(1.0f - m_FieldOfView / 180.0f, 0.0f, 1.0f);
    // The view looks down -z, so world forward is minus row 2 of the world-to-camera matrix.
    const Matrix4x4f& view = GetWorldToCameraMatrix();
    const float step = factor * shadowDistance;
    sphere.x = position.x - view.Get(2, 0) * step;
    sphere.y = position.y - view.Get(2, 1) * step;
    sphere.z = position.z - view.Get(2, 2) * step;
    sphere.w = 1.0f;
    fadeDistance = (1.0f - factor) * shadowDistance;
}

void SetCascadeShadowParams(const Matrix4x4f worldToShadow[kMaxShadowCascades], int32_t cascadeCount,
                            const float splitDistances[kMaxShadowCascades + 1],
                            const Vector4f splitSpheres[kMaxShadowCascades], ShaderKeywordSet& keywords)
{
    SetMatrix("_World2Shadow1", worldToShadow[1]);
    SetMatrix("_World2Shadow2", worldToShadow[2]);
    SetMatrix("_World2Shadow3", worldToShadow[3]);
    // Near and far are the same array shifted by one, so cascade k ends exactly where cascade k +
    // 1 begins.
    SetVector("_LightSplitsNear",
              Vector4f(splitDistances[0], splitDistances[1], splitDistances[2], splitDistances[3]));
    SetVector("_LightSplitsFar",
              Vector4f(splitDistances[1], splitDistances[2], splitDistances[3], splitDistances[4]));
    SetVector("vexel_ShadowSplitSpheres0", splitSpheres[0]);
    SetVector("vexel_ShadowSplitSpheres1", splitSpheres[1]);
    SetVector("vexel_ShadowSplitSpheres2", splitSpheres[2]);
    SetVector("vexel_ShadowSplitSpheres3", splitSpheres[3]);
    SetVector("vexel_ShadowSplitSqRadii",
              Vector4f(splitSpheres[0].w, splitSpheres[1].w, splitSpheres[2].w, splitSpheres[3].w));
    float lengths[kMaxShadowCascades];
    for (int32_t k = 0; k < kMaxShadowCascades; ++k)
    {
        const Matrix4x4f& m = worldToShadow[k];
        // The length of the first column tells how strongly a matrix scales the world x axis. The
        // small addend keeps the divisions below finite for an all-zero matrix.
        lengths[k] =
            std::sqrt(m.Get(0, 0) * m.Get(0, 0) + m.Get(1, 0) * m.Get(1, 0) + m.Get(2, 0) * m.Get(2, 0)) +
            0.000001f;
    }
    // Scales are relative to cascade 0: lengths of 0.1 and 0.05 give cascade 1 a scale of about 2,
    // as its map covers twice the width.
    SetVector("vexel_ShadowCascadeScales",
              Vector4f(1.0f, lengths[0] / lengths[1], lengths[0] / lengths[2], lengths[0] / lengths[3]));
    if (cascadeCount < 2)
        keywords.Enable(kKeywordShadowsSingleCascade);
    else
        keywords.Disable(kKeywordShadowsSingleCascade);
}
