#pragma once
// The native record behind the managed TextGenerator: one populate lays a text out (with best-fit
// sizing), anchors the block to a pivot in y-up coordinates and keeps the vertices, the character
// carets and widths and the lines until the next populate.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Utilities/UTF16String.h"
#include "Runtime/Text/TextLayout.h"

namespace TextRenderingPrivate
{
class Font;
}

// The arguments of a populate, in the managed call's order after the text and the font.
struct TextGenerationSettings
{
    ColorRGBA color{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t fontSize = 0;
    float scaleFactor = 1.0f;
    float lineSpacing = 1.0f;
    int32_t style = 0;
    bool richText = false;
    bool bestFit = false;
    int32_t minSize = 0;
    int32_t maxSize = 0;
    // 1: overflow (the box does not limit this direction).
    int32_t verticalOverflow = 0;
    int32_t horizontalOverflow = 0;
    bool updateBounds = false;
    int32_t anchor = 0;
    Vector2f extents{0.0f, 0.0f};
    Vector2f pivot{0.0f, 0.0f};
    bool generateOutOfBounds = false;
};

class TextGenerator
{
public:
    TextGenerator();

    // Replaces the previous result; valid only when it succeeds. A missing font gives no result;
    // a scale factor that is not finite and above 0, or extents, pivot or line spacing that are not
    // finite, give no result and one log line.
    bool Populate(const UTF16String& text, TextRenderingPrivate::Font* font,
                  const TextGenerationSettings& settings);

    bool IsValid() const { return m_Valid; }
    Vector2f GetExtents() const { return m_Extents; }
    int32_t GetVertexCount() const { return m_Valid ? m_VertexCount : 0; }
    int32_t GetCharacterCount() const { return m_Valid ? (int32_t)m_Characters.size() : 0; }
    int32_t GetLineCount() const { return m_Valid ? (int32_t)m_Lines.size() : 0; }
    int32_t GetFontSizeUsedForBestFit() const { return m_FontSizeUsedForBestFit; }
    const dynamic_array<UIVertex>& GetVertices() const { return m_Vertices; }
    const dynamic_array<UICharInfo>& GetCharacters() const { return m_Characters; }
    const dynamic_array<UILineInfo>& GetLines() const { return m_Lines; }

private:
    dynamic_array<UIVertex> m_Vertices{kMemDynamicArray};
    dynamic_array<UICharInfo> m_Characters{kMemDynamicArray};
    dynamic_array<UILineInfo> m_Lines{kMemDynamicArray};
    bool m_Valid = false;
    Vector2f m_Extents{0.0f, 0.0f};
    int32_t m_VertexCount = 0;
    int32_t m_FontSizeUsedForBestFit = 0;
};
