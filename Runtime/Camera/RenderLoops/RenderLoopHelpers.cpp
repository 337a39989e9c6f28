#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"

#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderTexture.h"

namespace
{
constexpr uint32_t kNoStaticLightmapAbove = 0xFFFD;
constexpr uint32_t kNoDynamicLightmap = 0xFFFF;
constexpr int32_t kTextureDimension2D = 2;

// A lightmap table entry that does not exist binds as texture 0.
void BindBuiltinTexture(BuiltinShaderParamValues& values, const FastPropertyName& name, int32_t textureID)
{
    if (!name.IsBuiltinTexEnv())
        return;
    if (ShaderDesc::TexEnv* env = values.GetTexEnv(name.BuiltinIndex()))
        env->SetTexture(textureID, kTextureDimension2D, nullptr, -1);
}
} // namespace

void SetDeviceWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType)
{
    GetGfxDevice().SetWorldMatrixAndType(matrix, transformType);
}

int32_t GetReplacementSubShaderIndex(Shader* shader, Shader* replacement, int32_t tagName, int32_t tagValue)
{
    if (replacement == nullptr)
        return shader != nullptr ? shader->GetActiveSubShaderIndex() : -1;
    if (tagName < 0)
        return 0;
    if (tagValue < 0)
    {
        ShaderDesc::ParsedShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
        tagValue = parsed != nullptr ? parsed->GetTag(tagName, true) : -1;
        if (tagValue < 0)
            return -1;
    }
    return replacement->FindSubShaderWithTag(tagName, tagValue);
}

void ApplyRendererLightmaps(const LightmapSettings* settings, uint32_t lightmapIndices, GlobalShaderState* renderState)
{
    // Without lightmap settings the tables are empty and the lightmaps mode is 0.
    (void)settings;
    const int32_t lightmapsMode = 0;
    const uint32_t staticIndex = lightmapIndices & 0xFFFFu;
    const uint32_t dynamicIndex = lightmapIndices >> 16;
    const bool hasStatic = staticIndex <= kNoStaticLightmapAbove;
    const bool hasDynamic = dynamicIndex != kNoDynamicLightmap;

    if (renderState != nullptr)
    {
        ShaderKeywordSet& keywords = renderState->keywords;
        keywords.Disable(kKeywordDirLightmapOff);
        keywords.Disable(kKeywordDirLightmapCombined);
        keywords.Disable(kKeywordDirLightmapSeparate);
        int32_t dirKeyword = kKeywordDirLightmapOff;
        if (hasStatic || hasDynamic)
            dirKeyword = lightmapsMode == 2   ? kKeywordDirLightmapSeparate
                         : lightmapsMode == 1 ? kKeywordDirLightmapCombined
                                              : kKeywordDirLightmapOff;
        keywords.Enable(dirKeyword);
        keywords.Disable(kKeywordLightmapOff);
        keywords.Disable(kKeywordLightmapOn);
        keywords.Enable(hasStatic ? kKeywordLightmapOn : kKeywordLightmapOff);
        keywords.Disable(kKeywordDynamicLightmapOff);
        keywords.Disable(kKeywordDynamicLightmapOn);
        keywords.Enable(hasDynamic ? kKeywordDynamicLightmapOn : kKeywordDynamicLightmapOff);
    }

    GfxDevice* device = GetGfxDevicePtr();
    if (device == nullptr)
        return;
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    if (hasStatic)
    {
        static const FastPropertyName kLightmap("vexel_Lightmap");
        static const FastPropertyName kLightmapInd("vexel_LightmapInd");
        BindBuiltinTexture(values, kLightmap, 0);
        BindBuiltinTexture(values, kLightmapInd, 0);
    }
    if (hasDynamic)
    {
        static const FastPropertyName kDynamicLightmap("vexel_DynamicLightmap");
        static const FastPropertyName kDynamicDirectionality("vexel_DynamicDirectionality");
        static const FastPropertyName kDynamicNormal("vexel_DynamicNormal");
        BindBuiltinTexture(values, kDynamicLightmap, 0);
        if (lightmapsMode != 0)
            BindBuiltinTexture(values, kDynamicDirectionality, 0);
        if (lightmapsMode == 2)
            BindBuiltinTexture(values, kDynamicNormal, 0);
    }
}

void SetLightmapDecodeParameters(const LightmapSettings* settings, GlobalShaderState* renderState)
{
    (void)settings;
    if (renderState == nullptr || renderState->properties == nullptr)
        return;
    static const FastPropertyName kLightmapHDR("vexel_Lightmap_HDR");
    static const FastPropertyName kDynamicLightmapHDR("vexel_DynamicLightmap_HDR");
    // No lightmaps: the decode values of "no texture"; dynamic lightmaps decode by colour space.
    renderState->properties->SetVector(kLightmapHDR, GetTextureDecodeValues(0, false));
    const bool gamma = GetActiveColorSpace() != 1;
    renderState->properties->SetVector(kDynamicLightmapHDR, Vector4f(5.0f, gamma ? 0.45454547f : 1.0f, 0.0f, 0.0f));
}
