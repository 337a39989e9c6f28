#pragma once
// Where the game's bitmap text must show ink: a box per glyph at the pen positions the font table's
// advances give, and the part of it the generated sheet really inks. Shared by the check on painted
// quads and the check on the player's captured frames.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Game/Core/FontLayout.h"

namespace GlyphBoxes
{
// Playfield units; y grows downward.
struct Box
{
    float left, right, top, bottom;
    float inkLeft, inkRight, inkTop, inkBottom;
};

inline const FontLayout::Glyph* GlyphOf(char c)
{
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
        if (g.code == (unsigned char)c)
            return &g;
    return nullptr;
}

// The pen's travel over the text at this size (characters the font lacks count nothing).
inline float Span(const std::string& text, float size)
{
    float span = 0.0f;
    for (char c : text)
        if (const FontLayout::Glyph* g = GlyphOf(c))
            span += 2.0f * (float)g->advance / (float)FontLayout::kFontSize * size;
    return span;
}

// The boxes of every drawn glyph (spaces draw none) of text whose pen starts at penStart on line y;
// sheet is the generated 1024 x 1024 RGBA sheet.
inline std::vector<Box> For(const std::string& text, float penStart, float y, float size,
                            const std::vector<uint8_t>& sheet)
{
    const float unit = size / (float)FontLayout::kFontSize;
    std::vector<Box> boxes;
    float pen = penStart;
    for (char ch : text)
    {
        const FontLayout::Glyph* found = GlyphOf(ch);
        if (found == nullptr)
            continue;
        const FontLayout::Glyph& g = *found;
        if (ch != ' ')
        {
            const float left = pen + (float)g.xOffset * unit;
            const float centre = y - 0.41f * size + (float)g.yOffset * unit;
            const float half = (float)g.height * unit;
            int32_t x0 = g.width, x1 = -1, y0 = g.height, y1 = -1;
            for (int32_t ty = 0; ty < g.height; ++ty)
                for (int32_t tx = 0; tx < g.width; ++tx)
                {
                    const int32_t sx = 1 + g.x + tx, sy = 1 + g.y + ty;
                    if (sheet[((size_t)sy * 1024 + (size_t)sx) * 4 + 3] > 128)
                        x0 = std::min(x0, tx), x1 = std::max(x1, tx), y0 = std::min(y0, ty),
                        y1 = std::max(y1, ty);
                }
            const float texel = 2.0f * unit;
            const float top = centre - half;
            boxes.push_back(Box{left, left + 2.0f * (float)g.width * unit, top, centre + half,
                                left + (float)x0 * texel, left + (float)(x1 + 1) * texel,
                                top + (float)y0 * texel, top + (float)(y1 + 1) * texel});
        }
        pen += 2.0f * (float)g.advance * unit;
    }
    return boxes;
}
} // namespace GlyphBoxes
