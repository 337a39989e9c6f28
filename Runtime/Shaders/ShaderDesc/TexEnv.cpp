/*
 * Keeps the state of one texture property and works out which texture id reaches the device.
 * SetTexture records the requested id and resolves the bound one, going through the default
 * texture name when the request is 0; AssignTexture does the same from a texture object and also
 * publishes its size and decode vectors. If the bound id is still 0, GetTextureBinding fills in a
 * default for the declared dimension. Scale and offset are kept apart from a multiplier, and
 * SetScaleMultiplier writes the combined vector into the owner sheet.
 */
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

#include <cmath>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

namespace ShaderDesc
{
// A slot of -1 means that there is no place in a sheet to write the scale and offset to.
TexEnv::TexEnv()
    : m_TextureDimension(kTexDimAny), m_PropertyDimension(kTexDimAny), m_TextureID(0), m_BoundTextureID(0),
      m_OwnerSheet(nullptr), m_ScaleOffsetSlot(-1), m_ScaleMultiplier(1.0f, 1.0f), m_Scale(1.0f, 1.0f),
      m_Offset(0.0f, 0.0f)
{
}

TexEnv::TexEnv(const char* defaultTextureName, int32_t dimension) : TexEnv()
{
    m_PropertyDimension = m_TextureDimension = dimension;
    if (defaultTextureName != nullptr && defaultTextureName[0] != '\0')
        m_DefaultTextureName.Init(defaultTextureName);
}

// Owner and slot point into the sheet that holds the original. A copy starts without them, so its
// SetScaleMultiplier cannot write into that sheet.
TexEnv::TexEnv(const TexEnv& other)
    : m_TextureDimension(other.m_TextureDimension), m_PropertyDimension(other.m_PropertyDimension),
      m_TextureID(other.m_TextureID), m_BoundTextureID(other.m_BoundTextureID), m_OwnerSheet(nullptr),
      m_ScaleOffsetSlot(-1), m_ScaleMultiplier(other.m_ScaleMultiplier), m_Scale(other.m_Scale),
      m_Offset(other.m_Offset), m_DefaultTextureName(other.m_DefaultTextureName)
{
}

void TexEnv::SetScale(float x, float y)
{
    // Values within 1e-6 of the identity are stored as exactly 1, but only when both axes are:
    // (1.0000005, 1) becomes (1, 1), while (1.0000005, 2) is kept as given. The sheet's stored
    // vector is not written here.
    if (std::fabs(x - 1.0f) <= 1e-6f && std::fabs(y - 1.0f) <= 1e-6f)
        m_Scale = Vector2f(1.0f, 1.0f);
    else
        m_Scale = Vector2f(x, y);
}

void TexEnv::SetOffset(float x, float y)
{
    if (std::fabs(x) <= 1e-6f && std::fabs(y) <= 1e-6f)
        m_Offset = Vector2f(0.0f, 0.0f);
    else
        m_Offset = Vector2f(x, y);
}

void TexEnv::SetTexture(int32_t textureID, int32_t dimension, const ShaderTexture* texture, int32_t scaleOffsetSlot)
{
    m_ScaleOffsetSlot = scaleOffsetSlot;
    // The request is kept even when it is 0, so GetTextureID can differ from GetBoundTextureID
    // once a default is resolved.
    m_TextureID = textureID;
    if (textureID != 0)
        m_BoundTextureID = textureID;
    else if (!m_DefaultTextureName.IsValid())
        m_BoundTextureID = 0;
    else if (m_DefaultTextureName.IsBuiltin())
    {
        // Only the texture tag names an entry of the built-in texture table.
        TexEnv* builtin = m_DefaultTextureName.IsBuiltinTexEnv()
                              ? GetBuiltinShaderParamValues().GetTexEnv(m_DefaultTextureName.BuiltinIndex())
                              : nullptr;
        m_BoundTextureID = builtin != nullptr ? builtin->m_BoundTextureID : 0;
    }
    else
    {
        // The default name is looked up among the global properties now, and the id found is
        // copied. A later change of that global shows up here only after another SetTexture.
        GlobalShaderState* global = GetGlobalShaderStatePtr();
        TexEnv* env = global != nullptr && global->properties != nullptr
                          ? global->properties->GetTexEnv(m_DefaultTextureName)
                          : nullptr;
        m_BoundTextureID = env != nullptr ? env->m_BoundTextureID : 0;
    }
    m_TextureDimension = dimension;
    // The multiplier belongs to the previous binding, so a new texture starts again at 1.
    m_ScaleMultiplier = Vector2f(1.0f, 1.0f);

    if (texture != nullptr)
    {
        int32_t textureDimension = texture->GetDimension();
        // A mismatch is only reported: the binding made above stays. A property declared with any
        // dimension accepts all textures.
        if (m_PropertyDimension != kTexDimAny && m_PropertyDimension != textureDimension)
        {
            core::string message =
                FormatString("Error assigning %s texture to %s texture property: Dimensions must match",
                             GetTextureDimensionName(textureDimension), GetTextureDimensionName(m_PropertyDimension));
            ReportLogMessage(message.c_str(), 0, "", 88, kLogModeError, 0, 0, nullptr);
        }
    }
}

void TexEnv::AssignTexture(const ShaderTexture* texture, Vector4f* texelSizeOut, int32_t texelSizeBuiltin,
                           Vector4f* decodeOut, int32_t decodeBuiltin)
{
    if (texture == nullptr)
    {
        // Clearing falls back to the default texture, if one is named, and leaves the output
        // vectors and built-in parameters untouched.
        SetTexture(0, 0, nullptr, -1);
        return;
    }
    SetTexture(texture->GetTextureID(), texture->GetDimension(), texture, -1);

    BuiltinShaderParamValues& builtins = GetBuiltinShaderParamValues();
    Vector4f texelSize(texture->GetTexelSizeX(), texture->GetTexelSizeY(), (float)texture->GetDataWidth(),
                       (float)texture->GetDataHeight());
    if (texelSizeOut != nullptr)
        *texelSizeOut = texelSize;
    if (Vector4f* v = texelSizeBuiltin != -1 ? builtins.GetVector(texelSizeBuiltin) : nullptr)
        *v = texelSize;

    Vector4f decode = GetTextureDecodeValues(texture->GetUsageMode(),
                                             GetActiveColorSpace() == 1 && texture->GetStoredColorSpace() != 0);
    if (decodeOut != nullptr)
        *decodeOut = decode;
    if (Vector4f* v = decodeBuiltin != -1 ? builtins.GetVector(decodeBuiltin) : nullptr)
        *v = decode;
}

void TexEnv::SetScaleMultiplier(float x, float y)
{
    m_ScaleMultiplier = Vector2f(x, y);
    // Without an owner there is no buffer to update and nobody to notify; the multiplier is still
    // stored for GetScaleOffsetVector.
    if (m_OwnerSheet == nullptr)
        return;
    if (m_ScaleOffsetSlot >= 0)
    {
        if (uint8_t* bytes = m_OwnerSheet->GetValuePtr(m_ScaleOffsetSlot, (int32_t)sizeof(Vector4f)))
        {
            // Scale (2, 2), multiplier (0.5, 1) and offset (0.1, 0) give (1, 2, 0.1, 0).
            Vector4f st = GetScaleOffsetVector();
            // The slot was checked against the buffer's end for the whole vector.
            std::memcpy(bytes, &st, sizeof(st));
        }
    }
    // The owner is told even when no slot was written, since the multiplier itself has changed.
    if (PropertySheetOwner* owner = m_OwnerSheet->GetOwnerMaterial())
        owner->OnPropertiesChanged();
}

void TexEnv::OverrideBoundTexture(int32_t boundTextureID, float multiplierX, float multiplierY)
{
    m_BoundTextureID = boundTextureID;
    m_ScaleMultiplier = Vector2f(multiplierX, multiplierY);
    // Dropping the slot keeps a later SetScaleMultiplier from writing this override's scale into
    // the sheet. The requested id and the dimensions stay as they were.
    m_ScaleOffsetSlot = -1;
}

void TexEnv::GetTextureBinding(int32_t nameID, int32_t unitWord, TextureBinding& out)
{
    if (m_BoundTextureID == 0)
    {
        // The result is stored, so a nonzero default is looked up once and then reused until the
        // binding is changed.
        m_BoundTextureID = GetDefaultTextureIDForDimension(m_PropertyDimension);
        if (m_TextureDimension == kTexDimNone || m_TextureDimension == kTexDimAny)
            m_TextureDimension = kTexDim2D;
    }
    out.nameID = nameID;
    out.unitWord = unitWord;
    out.textureID = m_BoundTextureID;
}
} // namespace ShaderDesc
