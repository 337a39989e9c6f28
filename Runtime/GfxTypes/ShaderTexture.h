#pragma once
// What shader property handling reads of a texture, and the texture-side values it needs. Textures
// implement ShaderTexture; the per-dimension default texture ids are filled at start-up by the
// texture code.
#include <cstdint>

#include "Runtime/Core/Math/Vector4.h"

enum TextureDimension : int32_t
{
    kTexDimNone = 0,
    kTexDim1D = 1,
    kTexDim2D = 2,
    kTexDim3D = 3,
    kTexDimCube = 4,
    kTexDimAny = 5,
    kTexDimCount = 6,
};

// "NONE", "1D", "2D", "3D", "cubemap", "any"; an unknown code gives "unknown".
const char* GetTextureDimensionName(int32_t dimension);

class ShaderTexture
{
public:
    virtual ~ShaderTexture() = default;
    virtual int32_t GetTextureID() const = 0;
    virtual int32_t GetDimension() const = 0;
    // The reciprocals of width and height.
    virtual float GetTexelSizeX() const = 0;
    virtual float GetTexelSizeY() const = 0;
    virtual int32_t GetDataWidth() const = 0;
    virtual int32_t GetDataHeight() const = 0;
    virtual int32_t GetUsageMode() const = 0;
    // The texture's colour-space flag (1: stored in linear-space-aware form).
    virtual int32_t GetStoredColorSpace() const = 0;
};

// The decode vector shaders receive for a texture of that usage mode; (0, 0) is the vector for
// properties without a texture.
Vector4f GetTextureDecodeValues(int32_t usageMode, bool linearColorSpace);

// The default texture id per TextureDimension; 0 until set and for codes outside the table.
int32_t GetDefaultTextureIDForDimension(int32_t dimension);
void SetDefaultTextureIDForDimension(int32_t dimension, int32_t textureID);
