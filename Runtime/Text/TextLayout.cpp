/*
 * Lays out UTF-16 text with optional rich text tags into quads, four vertices per character, in
 * coordinates where y grows downward and each line starts at x = 0. Prepare must run first: it
 * resolves the tags, has the font cache the glyphs and sizes the arrays. Layout then walks the
 * characters once, moving a shared cursor. Each character is placed on the current line at first;
 * when it passes the right edge, its word is shifted down to the next line. Closing a line aligns
 * it, adjusts its baseline, and records its start and height. The finished block can then be
 * measured and anchored.
 */
#include "Runtime/Text/TextLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Text/Font.h"

using TextRenderingPrivate::Font;

size_t TextVertexCountFor(size_t length)
{
    // One character past the cap keeps the cut-off message of the layout.
    const size_t laidOut = std::min(length, (size_t)kTextMaxCharacters + 1);
    // One quad per character plus one for the end of the text: 10 characters need 44 vertices.
    // Prepare inverts this formula to find how many characters have room.
    return laidOut * 4 + 4;
}

int32_t TruncateToInt(double value)
{
    // The comparison fails for NaN alone. NaN and the limits are handled before the cast, because
    // converting a double outside the int range is undefined behaviour.
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)value;
}

namespace
{
int32_t ClampedSize(double value)
{
    // Sizes from tags and scales: 0 to the largest font size, before the conversion.
    if (!(value == value) || value <= 0.0)
        return 0;
    if (value >= (double)kMaxFontSize)
        return kMaxFontSize;
    return (int32_t)value;
}

// Keeps the low byte as a signed value: 0xE9 becomes -23 and sorts before 0x41, while 0x0141
// compares equal to 0x41.
int8_t Low8(int32_t code)
{
    return (int8_t)(uint8_t)(code & 0xFF);
}

// Orders kerning pairs by the first code, then by the second. The binary search in FindKerning
// relies on the table being sorted in this same order.
bool KerningKeyLess(int32_t firstA, int32_t secondA, int32_t firstB, int32_t secondB)
{
    if (Low8(firstA) != Low8(firstB))
        return Low8(firstA) < Low8(firstB);
    return Low8(secondA) < Low8(secondB);
}
} // namespace

TextLayoutState::TextLayoutState(dynamic_array<UIVertex>& vertices, const UTF16String& text, Font& font,
                                 PackedColorRGBA color, int32_t size, Vector2f extents, bool richText,
                                 int32_t style, float sizeTagFactor, float lineSpacing, float scale,
                                 int32_t alignment, int32_t tabSize, bool pixelCorrect,
                                 bool generateOutOfBounds)
    : m_Vertices(vertices), m_Font(font), m_SizeTagFactor(sizeTagFactor), m_Alignment(alignment),
      m_Extents(extents), m_RichText(richText), m_PixelCorrect(pixelCorrect), m_Style(style),
      m_TabSize(tabSize), m_LineSpacing(lineSpacing), m_Scale(scale),
      m_GenerateOutOfBounds(generateOutOfBounds)
{
    for (dynamic_array<uint16_t>& list : m_Indices)
        list.set_memory_label(kMemTempAlloc);
    const int32_t requested = size != 0 ? size : font.GetFontSize();
    // Rounds to the nearest whole size: 14 at scale 0.75 is 10.5 and becomes 11. A requested size
    // of 0 has already been replaced by the font's own size.
    m_BaseSize = ClampedSize(std::floor((double)requested * (double)scale + 0.5));
    m_Text.CopyFrom(text);
    // The plain format is the bottom of the stack, so back() has an entry to return before the
    // first tag is applied.
    TextFormat bottom;
    bottom.color = color;
    bottom.size = m_BaseSize;
    bottom.style = style;
    m_FormatStack.push_back(bottom);
}

float TextLayoutState::Round(float value) const
{
    // Halves go up for both signs: 2.5 becomes 3 and -2.5 becomes -2.
    return m_PixelCorrect ? std::floor(value + 0.5f) : value;
}

// Scales the font's line spacing from the font's size to the format's: a spacing of 18 at font
// size 16 gives 36 for a format of 32, before the line spacing factor. If either size is 0, the
// spacing is used unscaled.
float TextLayoutState::CharacterLineHeightFor(int32_t formatSize) const
{
    const int32_t fontSize = m_Font.GetFontSize();
    const float spacing = m_Font.GetLineSpacing();
    const float height = formatSize != 0 && fontSize != 0
                             ? (float)std::min(formatSize, kMaxFontSize) * spacing / (float)fontSize
                             : spacing;
    return Round(height * m_LineSpacing);
}

// Run this once per state, since it turns m_TabSize from a number of blanks into a width and a
// second run would multiply it again. False means that not even one line of the default height
// fits the box, and Populate then skips Layout.
bool TextLayoutState::Prepare()
{
    const UTF16Char* text = m_Text.GetData();
    const int32_t length = m_Text.GetLength();
    if (m_RichText && text != nullptr)
        RichText::ScanTags(text, length, m_Tags);
    m_MaterialCount = 1;
    int32_t smallestTagSize = INT32_MAX;
    for (RichTextTag& tag : m_Tags)
    {
        if (tag.kind & kTagSize)
        {
            // A size given in the tag still needs m_Scale, while m_BaseSize already contains it.
            // With factor 2 and scale 0.5, a tag size of 10 stays 10; a tag without a size at base
            // 14 becomes 28.
            tag.size = tag.size != 0 ? ClampedSize((double)tag.size * m_SizeTagFactor * m_Scale)
                                     : ClampedSize((double)m_BaseSize * m_SizeTagFactor);
            smallestTagSize = std::min(smallestTagSize, tag.size);
        }
        if (tag.kind & (kTagMaterial | kTagQuad))
        {
            // The material later selects an index list, so an out-of-range number falls back to
            // list 0 and the count stays within the limit.
            if (tag.material < 0 || tag.material >= kTextMaxMaterials)
            {
                WarningString(
                    FormatString("Only %d materials are allowed per TextMesh.", kTextMaxMaterials).c_str());
                tag.material = 0;
            }
            m_MaterialCount = std::max(m_MaterialCount, tag.material + 1);
        }
    }
    const int32_t smallestSize = std::min(m_BaseSize, smallestTagSize);

    // The earlier value is put back after the caching, so a caller that had already set the flag
    // keeps it set.
    const bool forbidden = IsDestroyImmediateForbidden();
    SetDestroyImmediateForbidden(true);
    const int32_t roundedScale = TruncateToInt(std::floor((double)m_Scale + 0.5));
    const dynamic_array<RichTextTag> noTags(kMemTempAlloc);
    const UTF16Char blank = ' ';
    // The blank is cached on its own because the tab width below is measured from it, even when
    // the text contains no space.
    m_Font.CacheFontForText(&blank, 1, m_BaseSize, roundedScale, m_Style, noTags);
    if (text != nullptr)
    {
        const dynamic_array<RichTextTag> tags(m_Tags);
        m_Font.CacheFontForText(text, length, m_BaseSize, roundedScale, m_Style, tags);
    }
    SetDestroyImmediateForbidden(forbidden);

    float blankAdvance = m_Font.GetCharacterWidth(' ', m_BaseSize, m_Style);
    if (blankAdvance == 0.0f)
        blankAdvance = 4.0f;
    // With a blank of 5 and 4 blanks per tab, tab stops lie 20 apart.
    m_TabSize = TruncateToInt((double)blankAdvance * (double)m_TabSize);

    // This height is the lower limit for the lines, so it comes from the smallest size in use;
    // taken from the base size, it would keep lines of smaller tagged text too tall.
    m_DefaultLineHeight = CharacterLineHeightFor(smallestSize);
    m_LineHeight = m_DefaultLineHeight;
    m_Cursor = Vector3f(0.0f, 0.0f, 0.0f);
    m_CharacterLineHeights.clear();

    const int64_t room = ((int64_t)m_Vertices.size() - 4) / 4;
    m_CharacterCap = (int32_t)std::max<int64_t>(0, std::min<int64_t>(room, length));
    // Indices are 16 bits wide, so vertex numbers must stay below 65536: 16382 characters need
    // 65532 vertices and pass, 16383 need 65536 and are cut.
    if (4 * (int64_t)m_CharacterCap + 4 >= 65536)
    {
        ErrorString("String too long for TextMeshGenerator. Cutting off characters.");
        m_CharacterCap = kTextMaxCharacters;
    }
    // Index m_CharacterCap is the caret at the end of the text. Entries that are not written
    // later, such as the widths of tag characters, stay zero.
    m_CaretPositions.resize_initialized((size_t)m_CharacterCap + 1, Vector2f());
    m_CharacterWidths.resize_initialized((size_t)m_CharacterCap + 1, 0.0f);
    m_Write = 0;
    m_Fits = m_DefaultLineHeight <= m_Extents.y;
    return m_Fits;
}

// Writes four vertices at one point for a character that shows nothing, and adds no indices. This
// keeps the vertices of character i at 4 x i, which ShiftVertices depends on.
void TextLayoutState::EmitCursorVertices()
{
    if ((size_t)m_Write + 4 > m_Vertices.size())
        return;
    const TextFormat& format = m_FormatStack.back();
    for (int32_t k = 0; k < 4; ++k)
    {
        UIVertex& vertex = m_Vertices[(size_t)m_Write + k];
        vertex.position = m_Cursor;
        vertex.color = format.color;
        vertex.uv0 = Vector2f(0.0f, 0.0f);
    }
    m_Write += 4;
}

void TextLayoutState::RecordCaret(int32_t character)
{
    if (character >= 0 && character <= m_CharacterCap)
        m_CaretPositions[(size_t)character] = Vector2f(m_Cursor.x, m_Cursor.y);
}

void TextLayoutState::RecordWidth(int32_t character, float width)
{
    if (character >= 0 && character <= m_CharacterCap)
        m_CharacterWidths[(size_t)character] = width;
}

float TextLayoutState::MaxCharacterLineHeight(int32_t first, int32_t last) const
{
    const int32_t count = (int32_t)m_CharacterLineHeights.size();
    if (count == 0)
        return m_DefaultLineHeight;
    // An inverted range comes from PlaceCharacter when the very first character of a line is
    // already too wide: the line closes empty and takes the height of that character.
    if (last < first)
        return m_CharacterLineHeights[(size_t)std::clamp(first, 0, count - 1)];
    float height = 0.0f;
    bool any = false;
    for (int32_t i = std::max(first, 0); i <= last && i < count; ++i)
    {
        // The first entry replaces the starting 0 instead of competing with it, so heights made
        // negative by a negative line spacing still give their own maximum.
        height =
            any ? std::max(height, m_CharacterLineHeights[(size_t)i]) : m_CharacterLineHeights[(size_t)i];
        any = true;
    }
    return any ? height : m_DefaultLineHeight;
}

// The range is in characters and includes both ends: 2 to 4 moves vertices 8 to 19. It is cut to
// what has been written, and a last of first - 1 moves nothing.
void TextLayoutState::ShiftVertices(int32_t first, int32_t last, float dx, float dy)
{
    const int64_t begin = std::max<int64_t>(0, (int64_t)first * 4);
    const int64_t end = std::min<int64_t>((int64_t)m_Write, ((int64_t)last + 1) * 4);
    for (int64_t v = begin; v < end; ++v)
    {
        m_Vertices[(size_t)v].position.x += dx;
        m_Vertices[(size_t)v].position.y += dy;
    }
}

void TextLayoutState::ShiftCarets(int32_t first, int32_t last, float dx, float dy)
{
    for (int32_t i = std::max(first, 0); i <= last && i <= m_CharacterCap; ++i)
    {
        m_CaretPositions[(size_t)i].x += dx;
        m_CaretPositions[(size_t)i].y += dy;
    }
}

void TextLayoutState::AlignLine(float width, int32_t first, int32_t last)
{
    float shift = 0.0f;
    if (m_Alignment == 1)
        shift = -Round(width * 0.5f);
    else if (m_Alignment == 2)
        shift = -width;
    if (shift == 0.0f)
        return;
    ShiftVertices(first, last, shift, 0.0f);
    ShiftCarets(first, last, shift, 0.0f);
}

// Gives the distance a line must move down because its height differs from the usual one. A font
// that is not dynamic uses the plain difference to the default line height.
float TextLayoutState::BaselineOffset(float height) const
{
    float offset;
    if (!m_Font.IsDynamic())
    {
        offset = height - m_DefaultLineHeight;
    }
    else
    {
        // A zero size or line spacing gives no offset rather than a division by zero.
        const float fontSize = (float)m_Font.GetFontSize();
        const float fontSpacing = m_Font.GetLineSpacing();
        if (fontSize == 0.0f || fontSpacing == 0.0f)
            return 0.0f;
        // Dividing by the line spacing factor leaves the height from text size alone. With a font
        // spacing of 18 and an ascent of 14, a height of 36 gives 36 / 18 - 1 = 1 and an offset of
        // 14; a height of 9 gives -7, which moves the line up.
        const float t = m_LineSpacing != 0.0f ? height / m_LineSpacing : 0.0f;
        offset = m_Font.GetAscent() * ((fontSize * t / fontSpacing) / fontSize - 1.0f);
    }
    return Round(offset);
}

// The character that ended the line still belongs to it, so the next line starts one later. The
// word's width and start position are left as they were: a space, a tab or the word break in
// PlaceCharacter sets them before they are used.
void TextLayoutState::ResetLine(int32_t character)
{
    m_Cursor.x = 0.0f;
    m_LineWidth = 0.0f;
    m_SpaceRunWidth = 0.0f;
    m_SpaceCount = 0;
    m_LineHeight = m_DefaultLineHeight;
    m_WordStart = m_LineStart = character + 1;
}

void TextLayoutState::AppendQuadIndices(int32_t material, int32_t firstVertex)
{
    if (material < 0 || material >= kTextMaxMaterials)
        material = 0;
    const uint16_t n = (uint16_t)firstVertex;
    dynamic_array<uint16_t>& list = m_Indices[material];
    // Two triangles that share the edge from corner 0 to corner 2. The quad's lowest vertex is
    // pushed last, and the truncation in PlaceCharacter tests that last index.
    const uint16_t quad[6] = {(uint16_t)(n + 1), (uint16_t)(n + 2), n,
                              (uint16_t)(n + 2), (uint16_t)(n + 3), n};
    for (uint16_t index : quad)
        list.push_back(index);
}

float TextLayoutState::FindKerning(int32_t previous, int32_t current) const
{
    const dynamic_array<KerningTable::Entry>& table = m_Font.GetKerningValues().entries;
    const KerningTable::Entry* found =
        std::lower_bound(table.begin(), table.end(), 0,
                         [previous, current](const KerningTable::Entry& entry, int) {
                             return KerningKeyLess(entry.first.first, entry.first.second, previous, current);
                         });
    // lower_bound returns the first entry not below the pair, which may be a later pair. Only when
    // neither key is less than the other is it a match; otherwise the kerning is 0.
    if (found == table.end() || KerningKeyLess(previous, current, found->first.first, found->first.second))
        return 0.0f;
    return found->second;
}

// Consumes the tags that start at the current character and moves m_Character past them. Adjacent
// tags are taken in one call, since each one ends where the next starts. The text of a tag still
// gets carets, empty quads and line heights, so the per-character arrays keep matching the text.
void TextLayoutState::ApplyTags()
{
    while (m_NextTag < m_Tags.size() && m_Tags[m_NextTag].start <= m_Character)
    {
        const RichTextTag& tag = m_Tags[m_NextTag++];
        const int32_t first = m_Character;
        m_Character += tag.length;
        // A tag that runs past the last character laid out is dropped, and the walk jumps to the
        // end of the text. The single height pushed here leaves that list shorter than the
        // character count.
        if (m_Character > m_CharacterCap)
        {
            m_Character = m_CharacterCap;
            m_CharacterLineHeights.push_back(m_LineHeight);
            return;
        }
        for (int32_t i = first; i < m_Character; ++i)
        {
            RecordCaret(i);
            EmitCursorVertices();
            m_CharacterLineHeights.push_back(m_LineHeight);
        }
        // Applied after the tag's own characters, so the new format first affects what follows the
        // tag.
        ApplyTagToFormatStack(tag, m_FormatStack);
        if ((tag.kind & kTagQuad) != 0 && (tag.kind & kTagClosing) == 0 && m_Write >= 4)
        {
            const TextFormat& format = m_FormatStack.back();
            const int32_t fontSize = m_Font.GetFontSize();
            const float ascent = m_Font.GetAscent();
            // Scales the ascent to the format's size: ascent 14 at font size 16 gives 28 for size
            // 32. The width below follows the proportions of the texture rectangle, so 0.5 by 0.25
            // makes it 56.
            const float h =
                fontSize != 0 ? (float)(format.size != 0 ? format.size : fontSize) / (float)fontSize * ascent
                              : ascent;
            // A quad rectangle of no height gives the quad no width.
            const float w = format.height != 0.0f ? h * format.width / format.height : 0.0f;
            const float x0 = m_Cursor.x, x1 = m_Cursor.x + w;
            const float y0 = m_Cursor.y + ascent - h, y1 = m_Cursor.y + ascent;
            // Reuses the empty vertices of the tag's last character, so the image needs no
            // vertices beyond those counted for the text.
            UIVertex* quad = &m_Vertices[(size_t)m_Write - 4];
            quad[0].position = Vector3f(x0, y0, 0.0f);
            quad[1].position = Vector3f(x1, y0, 0.0f);
            quad[2].position = Vector3f(x1, y1, 0.0f);
            quad[3].position = Vector3f(x0, y1, 0.0f);
            quad[0].uv0 = Vector2f(format.x, format.y + format.height);
            quad[1].uv0 = Vector2f(format.x + format.width, format.y + format.height);
            quad[2].uv0 = Vector2f(format.x + format.width, format.y);
            quad[3].uv0 = Vector2f(format.x, format.y);
            for (int32_t k = 0; k < 4; ++k)
                quad[k].color = format.color;
            AppendQuadIndices(format.material, m_Write - 4);
            // There is no width check here; an image that passes the right edge takes effect when
            // the next character or tab tests the cursor.
            m_Cursor.x += Round(w);
            m_LineWidth = m_Cursor.x;
            m_LineHeight = std::max(m_LineHeight, h);
        }
    }
    // The height for the character about to be placed, under the format the tags left. The placing
    // methods read it by character index, so it must be pushed before they run.
    m_CharacterLineHeights.push_back(CharacterLineHeightFor(m_FormatStack.back().size));
}

// A space does not wrap, even past the right edge. It records where the run of spaces began, which
// is where the line's visible width ends, and where the next word starts, so that PlaceCharacter
// can break the line between the two.
void TextLayoutState::PlaceSpace()
{
    EmitCursorVertices();
    const TextFormat& format = m_FormatStack.back();
    const float width = m_Font.GetCharacterWidth(' ', format.size, format.style);
    RecordWidth(m_Character, width);
    if (m_SpaceRunWidth == 0.0f)
        m_SpaceRunX = m_Cursor.x;
    m_SpaceRunWidth += width;
    m_SpaceCount += 1;
    m_LineWidth += width;
    m_WordStart = m_Character + 1;
    m_WordWidth = 0.0f;
    m_WordStartX = m_Cursor.x + width;
    m_Cursor.x += width;
}

bool TextLayoutState::PlaceTab()
{
    // A tab after spaces keeps the start of those spaces, so a break after the tab still measures
    // the line up to them.
    if (m_SpaceRunWidth == 0.0f)
        m_SpaceRunX = m_Cursor.x;
    m_SpaceCount = 0;
    m_SpaceRunWidth = 0.0f;
    // A tab size of 0 gives the tab no advance rather than a division by zero.
    const float stop =
        m_TabSize != 0 ? (float)m_TabSize * (std::floor(m_Cursor.x / (float)m_TabSize) + 1.0f) : m_Cursor.x;
    // A tab whose stop lies beyond the box ends the line as a line feed would, and the tab itself
    // gets no width.
    if (m_Extents.x > 0.0f && stop > m_Extents.x)
    {
        EmitCursorVertices();
        RecordWidth(m_Character, 0.0f);
        AlignLine(m_LineWidth, m_LineStart, m_Character);
        const float offset = BaselineOffset(m_LineHeight);
        if (offset != 0.0f)
        {
            ShiftVertices(m_LineStart, m_Character, 0.0f, offset);
            ShiftCarets(m_LineStart, m_Character, 0.0f, offset);
        }
        m_LineStarts.push_back(m_LineStart);
        m_LineHeights.push_back(m_LineHeight);
        m_WidestLine = std::max(m_WidestLine, m_LineWidth);
        m_Cursor.y += m_LineHeight;
        // The next line is judged by the height at the tab, as its own characters are not known
        // yet.
        if (m_Cursor.y + m_CharacterLineHeights[(size_t)m_Character] > m_Extents.y)
        {
            m_Fits = false;
            if (!m_GenerateOutOfBounds)
                return false;
        }
        ResetLine(m_Character);
        return true;
    }
    m_Cursor.x = m_LineWidth = stop;
    EmitCursorVertices();
    m_WordStart = m_Character + 1;
    m_WordWidth = 0.0f;
    m_WordStartX = m_Cursor.x;
    RecordWidth(m_Character, 0.0f);
    return true;
}

// Closes the current line for a line feed and for the end of the text. The result tells whether
// another line would still fit below; Layout decides whether that matters.
bool TextLayoutState::NewLine()
{
    EmitCursorVertices();
    RecordWidth(m_Character, 0.0f);
    AlignLine(m_LineWidth, m_LineStart, m_Character);
    const float offset = BaselineOffset(m_LineHeight);
    if (offset != 0.0f)
        ShiftVertices(m_LineStart, m_Character, 0.0f, offset);
    m_LineStarts.push_back(m_LineStart);
    m_LineHeights.push_back(m_LineHeight);
    m_WidestLine = std::max(m_WidestLine, m_LineWidth);
    m_Cursor.y += m_LineHeight;
    // A tag cut off at the character cap leaves fewer heights than characters, so the index is
    // limited to the last entry.
    const size_t index = std::min((size_t)m_Character, m_CharacterLineHeights.size() - 1);
    const bool fits = m_Cursor.y + m_CharacterLineHeights[index] <= m_Extents.y;
    if (!fits && !m_GenerateOutOfBounds)
        return false;
    ResetLine(m_Character);
    return fits;
}

// Writes the glyph on the current line first and tests the width afterwards. On overflow, the word
// moves to a new line or, when there is no room for one, this glyph is taken back and the layout
// stops with false.
bool TextLayoutState::PlaceCharacter()
{
    const TextFormat& format = m_FormatStack.back();
    const int32_t character = m_Character;
    const UTF16Char code = m_Text.GetData()[character];
    Rectf vert, uv;
    bool flipped = false;
    m_Font.GetCharacterRenderInfo(code, format.size, format.style, vert, uv, flipped);
    float advance = m_Font.GetCharacterWidth(code, format.size, format.style);
    if (m_PixelCorrect)
    {
        advance = Round(advance);
        vert = Rectf(Round(vert.x), Round(vert.y), Round(vert.width), Round(vert.height));
    }
    RecordWidth(character, advance);

    if (!m_Font.GetKerningValues().entries.empty() && m_PreviousGlyph != -1)
    {
        float kerning = FindKerning(m_PreviousGlyph, code);
        if (kerning != 0.0f)
        {
            const int32_t fontSize = m_Font.GetFontSize();
            // Kerning is stored for the font's own size: -2 at font size 16 becomes -4 at base
            // size 32.
            if (m_BaseSize != 0 && fontSize != 0)
                kerning = kerning * (float)m_BaseSize / (float)fontSize;
            kerning = Round(kerning);
            m_Cursor.x += kerning;
            m_LineWidth += kerning;
            m_WordWidth += kerning;
        }
    }

    if ((size_t)m_Write + 4 <= m_Vertices.size())
    {
        const float cx = m_Cursor.x, cy = m_Cursor.y;
        UIVertex* quad = &m_Vertices[(size_t)m_Write];
        // The glyph rectangle's y grows upward while the layout's grows downward, so it is
        // subtracted.
        quad[0].position = Vector3f(cx + vert.x, cy - vert.y, 0.0f);
        quad[1].position = Vector3f(cx + vert.x + vert.width, cy - vert.y, 0.0f);
        quad[2].position = Vector3f(cx + vert.x + vert.width, cy - vert.y - vert.height, 0.0f);
        quad[3].position = Vector3f(cx + vert.x, cy - vert.y - vert.height, 0.0f);
        if (!flipped)
        {
            quad[0].uv0 = Vector2f(uv.x, uv.y + uv.height);
            quad[1].uv0 = Vector2f(uv.x + uv.width, uv.y + uv.height);
            quad[2].uv0 = Vector2f(uv.x + uv.width, uv.y);
            quad[3].uv0 = Vector2f(uv.x, uv.y);
        }
        else
        {
            // A flipped glyph lies turned in the texture, so moving along its width changes v
            // instead of u.
            quad[0].uv0 = Vector2f(uv.x + uv.width, uv.y);
            quad[1].uv0 = Vector2f(uv.x + uv.width, uv.y + uv.height);
            quad[2].uv0 = Vector2f(uv.x, uv.y + uv.height);
            quad[3].uv0 = Vector2f(uv.x, uv.y);
        }
        for (int32_t k = 0; k < 4; ++k)
            quad[k].color = format.color;
        AppendQuadIndices(format.material, m_Write);
        m_Write += 4;
    }
    m_LineHeight = std::max(m_LineHeight, m_CharacterLineHeights[(size_t)character]);

    // A box width of 0 or less turns wrapping off.
    if (m_Extents.x > 0.0f && m_Cursor.x + advance > m_Extents.x)
    {
        // The line holds a single word with no break before it, so the word is split here and this
        // character starts the next line. Without this the whole word would move and leave an
        // empty line behind.
        if (m_WordStart == m_LineStart)
        {
            m_WordStart = character;
            m_WordWidth = 0.0f;
            m_WordStartX = m_SpaceRunX = m_Cursor.x;
        }
        float height = MaxCharacterLineHeight(m_LineStart, m_WordStart - 1);
        m_LineHeight = std::max(m_DefaultLineHeight, MaxCharacterLineHeight(m_WordStart, character));
        bool truncate = false;
        // Both the line being closed and the one that would follow must fit. If they do not, the
        // line keeps the part of the word before this character, so its height is measured again
        // up to there.
        if (m_Cursor.y + height + m_LineHeight > m_Extents.y)
        {
            m_Fits = false;
            if (!m_GenerateOutOfBounds)
            {
                truncate = true;
                height = MaxCharacterLineHeight(m_LineStart, character - 1);
            }
        }
        const int32_t shiftedLast = truncate ? character - 1 : m_WordStart - 1;
        const float offset = BaselineOffset(height);
        if (offset != 0.0f)
        {
            ShiftVertices(m_LineStart, shiftedLast, 0.0f, offset);
            ShiftCarets(m_LineStart, shiftedLast, 0.0f, offset);
        }
        m_LineStarts.push_back(m_LineStart);
        m_LineHeights.push_back(height);
        if (truncate)
        {
            // Drops this character's quad. Quads enter the lists in rising vertex order, so its
            // indices are at the end of one list, and popping stops at the first index that is
            // still in use.
            m_Write = std::max(0, m_Write - 4);
            for (dynamic_array<uint16_t>& list : m_Indices)
            {
                while (!list.empty() && list.back() >= m_Write)
                    list.pop_back();
            }
            // Trailing spaces count neither in the width nor in the range moved, so they do not
            // push centred or right-aligned text aside.
            AlignLine(m_Cursor.x - m_SpaceRunWidth, m_LineStart, character - m_SpaceCount - 1);
            m_WidestLine = std::max(m_WidestLine, m_Cursor.x);
            m_Cursor.y += height;
            return false;
        }
        AlignLine(m_SpaceRunX, m_LineStart, m_WordStart - 1);
        m_WidestLine = std::max(m_WidestLine, m_WordStartX);
        m_Cursor.y += height;
        // Moves the word from the end of the old line to the start of the new one. With letters 10
        // wide, a space of 5 and a box of 40, the d of "ab cd" would end at 45: the first line is
        // aligned with width 20, c and d move left by 25, and the cursor goes from 35 to 10.
        ShiftVertices(m_WordStart, character, -m_WordStartX, height);
        ShiftCarets(m_WordStart, character, -m_WordStartX, height);
        m_Cursor.x -= m_WordStartX;
        m_LineWidth = m_WordWidth;
        m_LineStart = m_WordStart;
        m_WordStartX = 0.0f;
    }
    m_Cursor.x += advance;
    m_WordWidth += advance;
    m_LineWidth += advance;
    // A printed character ends the run of spaces, so the next space starts a new one.
    m_SpaceRunWidth = 0.0f;
    m_SpaceCount = 0;
    m_PreviousGlyph = code;
    return true;
}

// Runs one step past the last character, and that step closes the last line, so an empty text
// still yields one line. ApplyTags can move m_Character within a step, which is why the cap is
// tested again below.
bool TextLayoutState::Layout()
{
    const UTF16Char* text = m_Text.GetData();
    for (m_Character = 0; m_Character <= m_CharacterCap; ++m_Character)
    {
        ApplyTags();
        RecordCaret(m_Character);
        bool lineResult = true;
        bool lineStep = false;
        if (m_Character < m_CharacterCap)
        {
            switch (text[m_Character])
            {
            case 9:
                if (!PlaceTab())
                    return false;
                break;
            case 32:
                PlaceSpace();
                break;
            case 10:
                lineStep = true;
                lineResult = NewLine();
                break;
            default:
                if (!PlaceCharacter())
                    return false;
                break;
            }
        }
        else
        {
            lineStep = true;
            lineResult = NewLine();
        }
        if (lineStep && !lineResult)
        {
            // At the end of the text no further line is needed, so a lack of room below it does
            // not count as a failure. After a line feed it does, and m_Fits stays false even if
            // the layout goes on outside the box.
            m_Fits = m_Fits && m_Character == m_CharacterCap;
            if (!m_GenerateOutOfBounds)
                return m_Fits;
        }
    }
    return m_Fits;
}

// The height is the cursor's y, which has grown by each closed line. The x range mirrors
// AlignLine: a widest line of 100 spans -50 to 50 when centred and -100 to 0 when right-aligned.
Rectf TextLayoutState::GetBounds() const
{
    const float height = m_Cursor.y;
    switch (m_Alignment)
    {
    case 1:
        return Rectf(Round(-m_WidestLine * 0.5f), 0.0f, Round(m_WidestLine), height);
    case 2:
        return Rectf(Round(-m_WidestLine), 0.0f, m_WidestLine, height);
    default:
        return Rectf(0.0f, 0.0f, Round(m_WidestLine), height);
    }
}

namespace TextLayout
{
// Places the block inside a box of the given size and makes the result relative to the pivot. For
// a box of 100 by 50, anchor 4, pivot (0.5, 0.5) and a free height of 30, x is 50 - 50 = 0 and y
// is 15 - 25 = -10; after the flip in Populate, the block of height 20 spans 10 to -10.
Vector2f AnchorOffset(Vector2f size, int32_t anchor, Vector2f pivot, bool pixelCorrect, float freeHeight)
{
    auto round = [pixelCorrect](float value) { return pixelCorrect ? std::floor(value + 0.5f) : value; };
    // The second modulo keeps a negative anchor within 0 to 2: -1 gives column 2.
    const int32_t column = ((anchor % 3) + 3) % 3;
    const int32_t row = anchor / 3;
    float baseX = 0.0f;
    if (column == 1)
        baseX = round(size.x * 0.5f);
    else if (column == 2)
        baseX = round(size.x);
    float baseY = 0.0f;
    if (row == 2)
        baseY = round(freeHeight);
    else if (row == 1)
        baseY = round(freeHeight * 0.5f);
    // The pivot's y counts from the bottom and the layout's from the top, hence 1 - pivot.y.
    return Vector2f(baseX - pivot.x * size.x, baseY - (1.0f - pivot.y) * size.y);
}
} // namespace TextLayout
