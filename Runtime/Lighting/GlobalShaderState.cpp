/*
 * Keeps one process-wide keyword set and a fixed table of global texture IDs, and passes reads and
 * writes of built-in vectors on to the shader parameter values. A vector name is resolved to an
 * index first; a name or index that resolves to nothing makes the call return false with no value
 * changed.
 */
#include "Runtime/Lighting/GlobalShaderState.h"

#include <cstring>

#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"

namespace
{
struct GlobalTexture
{
    const char* name;
    int32_t textureID;
};
GlobalTexture s_Textures[] = {{"_LightTextureB0", 0}, {"_HaloFalloff", 0}};
} // namespace

ShaderKeywordSet& GetGlobalShaderKeywords()
{
    static ShaderKeywordSet keywords;
    return keywords;
}

void SetGlobalShaderTexture(const char* name, int32_t textureID)
{
    // A name that is not in the table is ignored without a report, so a further global texture
    // needs its own row in s_Textures first.
    for (GlobalTexture& texture : s_Textures)
        if (std::strcmp(texture.name, name) == 0)
            texture.textureID = textureID;
}

int32_t GetGlobalShaderTexture(const char* name)
{
    for (const GlobalTexture& texture : s_Textures)
        if (std::strcmp(texture.name, name) == 0)
            return texture.textureID;
    return 0;
}

int32_t FindBuiltinVectorIndex(const char* name)
{
    int32_t index = -1;
    return FindBuiltinVectorParam(name, &index) ? index : -1;
}

bool SetBuiltinVector(const char* name, float x, float y, float z, float w)
{
    return SetBuiltinVector(FindBuiltinVectorIndex(name), x, y, z, w);
}

bool SetBuiltinVector(int32_t index, float x, float y, float z, float w)
{
    if (index < 0)
        return false;
    Vector4f* vector = GetBuiltinShaderParamValues().GetVector(index);
    if (vector == nullptr)
        return false;
    *vector = Vector4f(x, y, z, w);
    return true;
}

bool GetBuiltinVector(const char* name, float out[4])
{
    int32_t index = -1;
    // Both failure paths leave out untouched, so the caller must test the result before it reads
    // the array.
    if (!FindBuiltinVectorParam(name, &index))
        return false;
    const Vector4f* vector = GetBuiltinShaderParamValues().GetVector(index);
    if (vector == nullptr)
        return false;
    out[0] = vector->x;
    out[1] = vector->y;
    out[2] = vector->z;
    out[3] = vector->w;
    return true;
}
