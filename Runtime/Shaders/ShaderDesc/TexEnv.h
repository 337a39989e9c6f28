#pragma once
// The value of one texture property: the texture requested and the one actually bound, the
// dimension the property declares, and the texture-coordinate scale and offset. Owned by the
// property sheet that holds it; a copy is never shared.
#include <cstdint>

#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Shaders/FastPropertyName.h"

namespace ShaderDesc
{
class PropertySheet;

// What a texture parameter hands to the device.
struct TextureBinding
{
    int32_t nameID;
    int32_t unitWord;
    int32_t textureID;
};

class TexEnv
{
public:
    // The defaults of a property the sheet did not declare: any dimension, no default texture.
    TexEnv();
    // From a declared texture property: its default texture name (may be null or empty) and dimension.
    TexEnv(const char* defaultTextureName, int32_t dimension);
    // Copies everything but the owner and the "_ST" slot.
    TexEnv(const TexEnv& other);
    TexEnv& operator=(const TexEnv&) = delete;

    void SetScale(float x, float y);
    void SetOffset(float x, float y);
    // Binds a texture id (0: the default texture), remembers the "_ST" slot of the owner sheet.
    void SetTexture(int32_t textureID, int32_t dimension, const ShaderTexture* texture, int32_t scaleOffsetSlot);
    // Binds a texture object or clears the binding; writes its texel-size and decode vectors to the
    // outputs given and to the built-in vector parameters whose index is not -1.
    void AssignTexture(const ShaderTexture* texture, Vector4f* texelSizeOut, int32_t texelSizeBuiltin,
                       Vector4f* decodeOut, int32_t decodeBuiltin);
    void SetScaleMultiplier(float x, float y);
    void OverrideBoundTexture(int32_t boundTextureID, float multiplierX, float multiplierY);
    // Resolves the bound texture on first use and fills the record.
    void GetTextureBinding(int32_t nameID, int32_t unitWord, TextureBinding& out);

    // The "_ST" vector: (scale x multiplier, offset).
    Vector4f GetScaleOffsetVector() const
    {
        return Vector4f(m_Scale.x * m_ScaleMultiplier.x, m_Scale.y * m_ScaleMultiplier.y, m_Offset.x, m_Offset.y);
    }

    int32_t GetTextureDimension() const { return m_TextureDimension; }
    int32_t GetPropertyDimension() const { return m_PropertyDimension; }
    int32_t GetTextureID() const { return m_TextureID; }
    int32_t GetBoundTextureID() const { return m_BoundTextureID; }
    PropertySheet* GetOwnerSheet() const { return m_OwnerSheet; }
    void SetOwnerSheet(PropertySheet* sheet) { m_OwnerSheet = sheet; }
    int32_t GetScaleOffsetSlot() const { return m_ScaleOffsetSlot; }
    const Vector2f& GetScaleMultiplier() const { return m_ScaleMultiplier; }
    const Vector2f& GetScale() const { return m_Scale; }
    const Vector2f& GetOffset() const { return m_Offset; }
    FastPropertyName GetDefaultTextureName() const { return m_DefaultTextureName; }

private:
    int32_t m_TextureDimension;
    int32_t m_PropertyDimension;
    int32_t m_TextureID;
    int32_t m_BoundTextureID;
    PropertySheet* m_OwnerSheet;
    int32_t m_ScaleOffsetSlot;
    Vector2f m_ScaleMultiplier;
    Vector2f m_Scale;
    Vector2f m_Offset;
    FastPropertyName m_DefaultTextureName;
};
} // namespace ShaderDesc
