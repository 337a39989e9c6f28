/*
 * Puts per-renderer state where the draws pick it up: the world matrix and lightmap textures on
 * the device, the lightmap keywords and decode vectors in the shader state the caller passes in.
 * It also chooses the subshader to draw when a replacement shader is in force. Both lightmap
 * functions fall back to the current settings when given null. In ApplyRendererLightmaps the
 * keywords and the textures are independent, so a null render state or a missing device drops one
 * half and keeps the other.
 */
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"

#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

namespace
{
// Static indices 0xFFFE and 0xFFFF both mean no lightmap, while for the dynamic index only 0xFFFF
// does.
constexpr uint32_t kNoStaticLightmapAbove = 0xFFFD;
constexpr uint32_t kNoDynamicLightmap = 0xFFFF;
constexpr int32_t kTextureDimension2D = 2;

// A lightmap table entry that does not exist binds as texture 0.
void BindBuiltinTexture(BuiltinShaderParamValues& values, const FastPropertyName& name, int32_t textureID)
{
    // Names without a built-in slot are ignored, and so is a slot for which the device values
    // return null.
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

// Decides in order: no replacement keeps the shader's active subshader, no tag name takes
// subshader 0, and otherwise the tag value, given or read from the shader, is searched for in the
// replacement.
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
        // A shader without the tag is not drawn, and the search below never receives a negative
        // value.
        if (tagValue < 0)
            return -1;
    }
    return replacement->FindSubShaderWithTag(tagName, tagValue);
}

void ApplyRendererLightmaps(const LightmapSettings* settings, uint32_t lightmapIndices, GlobalShaderState* renderState)
{
    // Null: the current lightmap settings. Without any the tables are empty and the mode is 0.
    if (settings == nullptr)
        settings = GetLightmapSettingsPtr();
    const int32_t lightmapsMode = settings != nullptr ? settings->GetLightmapsMode() : 0;
    // Indices of 0xFFFF0003 give static lightmap 3 and no dynamic lightmap.
    const uint32_t staticIndex = lightmapIndices & 0xFFFFu;
    const uint32_t dynamicIndex = lightmapIndices >> 16;
    const bool hasStatic = staticIndex <= kNoStaticLightmapAbove;
    const bool hasDynamic = dynamicIndex != kNoDynamicLightmap;

    if (renderState != nullptr)
    {
        // Keywords persist from one renderer to the next, so each group is cleared before one
        // member is enabled. Afterwards exactly one keyword of each of the three groups is on.
        ShaderKeywordSet& keywords = renderState->keywords;
        keywords.Disable(kKeywordDirLightmapOff);
        keywords.Disable(kKeywordDirLightmapCombined);
        keywords.Disable(kKeywordDirLightmapSeparate);
        int32_t dirKeyword = kKeywordDirLightmapOff;
        // The mode counts only when the renderer has a lightmap: mode 2 with indices 0xFFFFFFFF
        // still ends at the Off keyword.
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
    // The keywords are already set at this point; without a device only the texture binding is
    // dropped.
    if (device == nullptr)
        return;
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    // A renderer without a static lightmap leaves these slots as they were, so the keywords alone
    // tell whether their contents apply.
    if (hasStatic)
    {
        // Function-local statics build each name once, on the first renderer that needs it, rather
        // than per draw.
        static const FastPropertyName kLightmap("vexel_Lightmap");
        static const FastPropertyName kLightmapInd("vexel_LightmapInd");
        const LightmapTexturePair pair =
            settings != nullptr ? settings->GetLightmapTextures(staticIndex) : LightmapTexturePair();
        BindBuiltinTexture(values, kLightmap, pair.lightmap);
        BindBuiltinTexture(values, kLightmapInd, pair.indirect);
    }
    if (hasDynamic)
    {
        static const FastPropertyName kDynamicLightmap("vexel_DynamicLightmap");
        static const FastPropertyName kDynamicDirectionality("vexel_DynamicDirectionality");
        static const FastPropertyName kDynamicNormal("vexel_DynamicNormal");
        const DynamicLightmapTextures triple =
            settings != nullptr ? settings->GetDynamicLightmapTextures(dynamicIndex) : DynamicLightmapTextures();
        BindBuiltinTexture(values, kDynamicLightmap, triple.lightmap);
        // Mode 1 adds the directionality texture and mode 2 the normal texture as well; slots a
        // mode does not use keep their earlier contents.
        if (lightmapsMode != 0)
            BindBuiltinTexture(values, kDynamicDirectionality, triple.directionality);
        if (lightmapsMode == 2)
            BindBuiltinTexture(values, kDynamicNormal, triple.normal);
    }
}

void SetLightmapDecodeParameters(const LightmapSettings* settings, GlobalShaderState* renderState)
{
    if (settings == nullptr)
        settings = GetLightmapSettingsPtr();
    if (renderState == nullptr || renderState->properties == nullptr)
        return;
    static const FastPropertyName kLightmapHDR("vexel_Lightmap_HDR");
    static const FastPropertyName kDynamicLightmapHDR("vexel_DynamicLightmap_HDR");
    // Without lightmaps: the decode values of "no texture".
    renderState->properties->SetVector(kLightmapHDR, settings != nullptr ? settings->GetLightmapDecodeValues()
                                                                         : GetTextureDecodeValues(0, false));
    // This comes from a static function and so needs no settings object, unlike the vector above.
    renderState->properties->SetVector(kDynamicLightmapHDR, LightmapSettings::GetDynamicLightmapDecodeValues());
}
