/*
 * Answers small lookups on texture dimensions and usage modes, and keeps a table of default
 * texture IDs by dimension. Dimensions are range-checked before they index a table.
 */
#include "Runtime/GfxTypes/ShaderTexture.h"

namespace
{
int32_t gDefaultTextureIDs[kTexDimCount] = {};
}

const char* GetTextureDimensionName(int32_t dimension)
{
    // The order must follow the dimension values, since they index this table directly.
    static const char* const kNames[kTexDimCount] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
    return dimension >= 0 && dimension < kTexDimCount ? kNames[dimension] : "unknown";
}

Vector4f GetTextureDecodeValues(int32_t usageMode, bool linearColorSpace)
{
    switch (usageMode)
    {
        case 1:
        case 7:
            return Vector4f(2.0f, 0.01f, 0.0f, 0.0f);
        case 2:
        case 5:
            // 34.493244 is 5 raised to the power 2.2.
            return linearColorSpace ? Vector4f(34.493244f, 2.2f, 0.0f, 0.0f) : Vector4f(5.0f, 1.0f, 0.0f, 0.0f);
        case 4:
            return Vector4f(2.0f, 0.01f, -1.0f, 0.0f);
        default:
            return Vector4f(1.0f, 0.01f, 0.0f, 0.0f);
    }
}

// Gives 0 both for an unknown dimension and for one whose ID has not been set.
int32_t GetDefaultTextureIDForDimension(int32_t dimension)
{
    return dimension >= 0 && dimension < kTexDimCount ? gDefaultTextureIDs[dimension] : 0;
}

void SetDefaultTextureIDForDimension(int32_t dimension, int32_t textureID)
{
    // A dimension outside the table is ignored without an error.
    if (dimension >= 0 && dimension < kTexDimCount)
        gDefaultTextureIDs[dimension] = textureID;
}
