#pragma once
// The stored form of Font (version 4) and CharacterInfo (version 2), for every transfer kind and the
// data builder's field assigner. The converted read also takes the grid fonts of versions up to 3.
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Textures/Texture.h"

template <class TransferFunction> void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    uint32_t storedIndex = (uint32_t)index;
    transfer.Transfer(storedIndex, "index");
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
    transfer.Transfer(width, "width");
    transfer.Transfer(flipped, "flipped");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
        index = (int32_t)storedIndex;
    // Only a stored type tree can hold an older record.
    if constexpr (std::is_same_v<TransferFunction, TypeTreeMatchingReader>)
    {
        if (!transfer.IsCurrentVersion())
            width = vert.width;
    }
}

namespace TextRenderingPrivate
{
// A stored size that is not a number or does not fit an int32 reads as 0.
inline int32_t FontSizeFromStored(float stored)
{
    if (!std::isfinite(stored) || stored <= -2147483648.0f || stored >= 2147483648.0f)
        return 0;
    return (int32_t)stored;
}

// More cells than this are refused: a grid covers at most a 16-bit code range.
constexpr int64_t kMaxGridFontCells = 65536;

template <class TransferFunction> void Font::TransferOldGridFont(TransferFunction& transfer)
{
    bool gridFont = false;
    transfer.Transfer(gridFont, "m_GridFont");
    if (!gridFont)
        return;
    int32_t countX = 0, countY = 0;
    transfer.Transfer(countX, "m_FontCountX");
    transfer.Transfer(countY, "m_FontCountY");
    dynamic_array<std::pair<int32_t, float>> perCharacterKerning(kMemTempAlloc);
    transfer.Transfer(perCharacterKerning, "m_PerCharacterKerning");
    const int64_t cells = (int64_t)countX * (int64_t)countY;
    if (countX < 1 || countY < 1 || cells > kMaxGridFontCells)
    {
        ErrorStringObject(
            FormatString("Font grid of %d x %d cells cannot be used; the font keeps no characters.", countX,
                         countY)
                .c_str(),
            GetInstanceID());
        return;
    }
    m_PixelScale = -(float)countX;
    const float cellX = 1.0f / (float)countX;
    const float cellY = 1.0f / (float)countY;
    m_CharacterRects.reserve(m_CharacterRects.size() + (size_t)cells);
    for (int32_t i = 0; i < (int32_t)cells; ++i)
    {
        const int16_t column = (int16_t)(i % countX);
        const int16_t row = (int16_t)(i / countX);
        CharacterInfo record;
        record.index = i;
        record.uv.x = (float)column * cellX;
        record.uv.y = 1.0f - (float)row * cellY - cellY;
        record.uv.width = (cellX + record.uv.x) - record.uv.x;
        record.uv.height = (1.0f - (float)row * cellY) - record.uv.y;
        record.vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        record.width = 1.0f;
        for (const std::pair<int32_t, float>& pair : perCharacterKerning)
        {
            if ((int64_t)pair.first - m_AsciiStartOffset == i)
                record.width = pair.second;
        }
        m_CharacterRects.push_back(record);
    }
}

template <class TransferFunction> void Font::Transfer(TransferFunction& transfer)
{
    constexpr bool kReading = TransferFunction::IsReading();
    TextRendering::Font::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(m_Kerning, "m_Kerning");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    if constexpr (kReading)
    {
        if (transfer.IsStoredVersion(1))
            m_LineSpacing += 1.0f;
    }
    transfer.Transfer(m_CharacterSpacing, "m_CharacterSpacing");
    transfer.Transfer(m_CharacterPadding, "m_CharacterPadding");
    transfer.Transfer(m_ConvertCase, "m_ConvertCase");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    // Dynamic glyph records live until the next reset: none is stored, a stored one is dropped.
    dynamic_array<CharacterInfo> dropped(kMemTempAlloc);
    transfer.Transfer(IsDynamic() ? dropped : m_CharacterRects, "m_CharacterRects");
    transfer.Transfer(m_Texture, "m_Texture", 1);
    transfer.Transfer(m_KerningValues, "m_KerningValues", 1);
    transfer.Transfer(m_PixelScale, "m_PixelScale", 1);
    transfer.Align();
    if constexpr (kReading)
    {
        if (transfer.IsStoredVersionAtMost(3))
            TransferOldGridFont(transfer);
        // The faces read the font bytes in place.
        m_FaceCache.Clear();
    }
    transfer.Transfer(m_FontData, "m_FontData", 1);
    transfer.Align();
    float storedSize = (float)m_FontSize;
    transfer.Transfer(storedSize, "m_FontSize", 1);
    if constexpr (kReading)
    {
        m_FontSize = FontSizeFromStored(storedSize);
        // Size 0 stands for the own size and so passes the query cap: cap the stored one too.
        if (IsDynamic() && m_FontSize > kMaxFontSize)
            m_FontSize = kMaxFontSize;
    }
    transfer.Transfer(m_Ascent, "m_Ascent", 1);
    transfer.Transfer(m_DefaultStyle, "m_DefaultStyle", 1);
    transfer.Transfer(m_FontNames, "m_FontNames", 1);
    transfer.Transfer(m_FallbackFonts, "m_FallbackFonts", 1);
    transfer.Align();
    transfer.Transfer(m_FontRenderingMode, "m_FontRenderingMode");
}
} // namespace TextRenderingPrivate
