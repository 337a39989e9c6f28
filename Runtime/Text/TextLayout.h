#pragma once
// One layout pass: a UTF-16 text in a font, with sizes, colours, rich-text tags, a box and an
// alignment, becomes four vertices per character (glyphs get textured quads, every other character
// four vertices at the cursor), up to eight triangle lists, a caret and a width per character, one
// record per line and the text's bounds. The space is y-down: the first line's top is at y = 0.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector3.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Core/Utilities/UTF16String.h"
#include "Runtime/Text/RichText.h"

namespace TextRenderingPrivate
{
class Font;
}

// The managed value types of the same names.
struct UIVertex
{
    Vector3f position{0.0f, 0.0f, 0.0f};
    Vector3f normal{0.0f, 0.0f, -1.0f};
    PackedColorRGBA color{255, 255, 255, 255};
    Vector2f uv0{0.0f, 0.0f};
    Vector2f uv1{0.0f, 0.0f};
    Vector4f tangent{1.0f, 0.0f, 0.0f, -1.0f};
};
static_assert(sizeof(UIVertex) == 60, "UIVertex is the managed record's 60 bytes");

struct UICharInfo
{
    Vector2f cursorPos{0.0f, 0.0f};
    float charWidth = 0.0f;
};
static_assert(sizeof(UICharInfo) == 12, "UICharInfo is the managed record's 12 bytes");

struct UILineInfo
{
    int32_t startCharIdx = 0;
    int32_t height = 0;
};
static_assert(sizeof(UILineInfo) == 8, "UILineInfo is the managed record's 8 bytes");

constexpr int32_t kTextMaxMaterials = 8;
// 4 x 16383 vertices stay below the 16-bit index range.
constexpr int32_t kTextMaxCharacters = 16382;

// Vertices a text of that many UTF-16 units needs: four per laid-out character plus four, counted
// from the capped length so that a huge text costs bounded memory.
size_t TextVertexCountFor(size_t length);
// The float as an int32, truncated; NaN gives 0 and values outside the range saturate.
int32_t TruncateToInt(double value);

class TextLayoutState
{
public:
    // alignment 0 left, 1 centre, 2 right; extents.x <= 0 does not wrap; tabSize in spaces.
    TextLayoutState(dynamic_array<UIVertex>& vertices, const UTF16String& text,
                    TextRenderingPrivate::Font& font, PackedColorRGBA color, int32_t size, Vector2f extents,
                    bool richText, int32_t style, float sizeTagFactor, float lineSpacing, float scale,
                    int32_t alignment, int32_t tabSize, bool pixelCorrect, bool generateOutOfBounds);

    // False when not even one line fits; Layout runs only after a true Prepare.
    bool Prepare();
    // False when the text did not fit completely.
    bool Layout();
    Rectf GetBounds() const;

    int32_t GetCharacterCap() const { return m_CharacterCap; }
    int32_t GetMaterialCount() const { return m_MaterialCount; }
    // Vertices written by Layout.
    int32_t GetVertexCount() const { return m_Write; }
    const dynamic_array<uint16_t>& GetIndices(int32_t material) const { return m_Indices[material]; }
    dynamic_array<uint16_t>& GetIndicesForWrite(int32_t material) { return m_Indices[material]; }
    const dynamic_array<Vector2f>& GetCaretPositions() const { return m_CaretPositions; }
    const dynamic_array<float>& GetCharacterWidths() const { return m_CharacterWidths; }
    const dynamic_array<int32_t>& GetLineStarts() const { return m_LineStarts; }
    const dynamic_array<float>& GetLineHeights() const { return m_LineHeights; }
    float GetLineHeight() const { return m_LineHeight; }
    float GetCursorY() const { return m_Cursor.y; }
    int32_t GetBaseSize() const { return m_BaseSize; }
    const dynamic_array<RichTextTag>& GetTags() const { return m_Tags; }

private:
    float Round(float value) const;
    float CharacterLineHeightFor(int32_t formatSize) const;
    float BaselineOffset(float height) const;
    float MaxCharacterLineHeight(int32_t first, int32_t last) const;
    void EmitCursorVertices();
    void RecordCaret(int32_t character);
    void RecordWidth(int32_t character, float width);
    void AlignLine(float width, int32_t first, int32_t last);
    void ShiftVertices(int32_t first, int32_t last, float dx, float dy);
    void ShiftCarets(int32_t first, int32_t last, float dx, float dy);
    void ResetLine(int32_t character);
    void AppendQuadIndices(int32_t material, int32_t firstVertex);
    float FindKerning(int32_t previous, int32_t current) const;

    void ApplyTags();
    bool PlaceTab();
    void PlaceSpace();
    bool NewLine();
    bool PlaceCharacter();

    dynamic_array<RichTextTag> m_Tags{kMemTempAlloc};
    dynamic_array<uint16_t> m_Indices[kTextMaxMaterials];
    dynamic_array<UIVertex>& m_Vertices;
    TextRenderingPrivate::Font& m_Font;
    int32_t m_BaseSize;
    float m_SizeTagFactor;
    UTF16String m_Text;
    int32_t m_Alignment;
    Vector2f m_Extents;
    bool m_RichText;
    bool m_PixelCorrect;
    int32_t m_Style;
    int32_t m_TabSize;
    float m_LineSpacing;
    float m_Scale;
    bool m_GenerateOutOfBounds;
    size_t m_NextTag = 0;
    int32_t m_Character = 0;
    int32_t m_PreviousGlyph = -1;
    int32_t m_WordStart = 0;
    int32_t m_LineStart = 0;
    int32_t m_CharacterCap = 0;
    int32_t m_MaterialCount = 1;
    float m_LineHeight = 0.0f;
    float m_LineWidth = 0.0f;
    float m_WordWidth = 0.0f;
    float m_SpaceRunX = 0.0f;
    float m_WordStartX = 0.0f;
    int32_t m_SpaceCount = 0;
    float m_SpaceRunWidth = 0.0f;
    float m_WidestLine = 0.0f;
    Vector3f m_Cursor{0.0f, 0.0f, 0.0f};
    dynamic_array<TextFormat> m_FormatStack{kMemTempAlloc};
    float m_DefaultLineHeight = 0.0f;
    dynamic_array<float> m_CharacterLineHeights{kMemTempAlloc};
    bool m_Fits = true;
    dynamic_array<Vector2f> m_CaretPositions{kMemTempAlloc};
    dynamic_array<int32_t> m_LineStarts{kMemTempAlloc};
    dynamic_array<float> m_LineHeights{kMemTempAlloc};
    dynamic_array<float> m_CharacterWidths{kMemTempAlloc};
    int32_t m_Write = 0;
};

namespace TextLayout
{
// anchor 0..8: upper left ... lower right. The offset that puts a rectangle of that size at the pivot.
Vector2f AnchorOffset(Vector2f size, int32_t anchor, Vector2f pivot, bool pixelCorrect, float freeHeight);
} // namespace TextLayout
