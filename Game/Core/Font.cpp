/*
 * Fills the glyph table from the font layout and derives what text drawing needs: texture corners,
 * sizes, offsets and advances. BuildFont must run before BuildGlyphUvs, which also needs the atlas
 * filled, because glyph positions are relative to the font page's place in the sheet.
 */
#include "Game/Core/AtlasLayout.h"
#include "Game/Core/FontLayout.h"
#include "Game/Core/GameCore.h"

namespace Game
{
namespace
{
constexpr int32_t kCodeCount = 256;
}

void GameCore::BuildFont()
{
    // Clearing first leaves codes without a glyph at zero size and advance.
    for (int32_t code = 0; code < kCodeCount; ++code)
        font->At(code) = FontGlyph{0, 0, 0, 0, 0, 0, 0};
    // Codes must lie in 0 to 255; if one occurs twice, the later entry wins.
    for (const FontLayout::Glyph& g : FontLayout::kGlyphs)
        font->At(g.code) = FontGlyph{g.x, g.y, g.width, g.height, g.xOffset, g.yOffset, g.advance};
}

void GameCore::BuildGlyphUvs()
{
    const AtlasRect page = atlas->At(AtlasLayout::kFontPageSprite);
    const float w = (float)sheetWidth;
    const float h = (float)sheetHeight;
    // Sizes, offsets and advances become fractions of the font size: 16 pixels at size 32 give
    // 0.5.
    const float d = (float)fontSize;
    glyphUvTopLeft = NewArray<Vector2>(kCodeCount);
    glyphUvBottomRight = NewArray<Vector2>(kCodeCount);
    glyphSize = NewArray<Vector2>(kCodeCount);
    glyphOffset = NewArray<Vector2>(kCodeCount);
    glyphAdvance = NewArray<float>(kCodeCount);
    for (int32_t code = 0; code < kCodeCount; ++code)
    {
        const FontGlyph g = font->At(code);
        // Unlike the sprites', the far edges lie one pixel beyond the glyph.
        glyphUvTopLeft->Data()[code] = Vector2((float)(page.x + g.x) / w, 1.0f - (float)(page.y + g.y) / h);
        glyphUvBottomRight->Data()[code] =
            Vector2((float)(page.x + g.x + g.width) / w, 1.0f - (float)(page.y + g.y + g.height) / h);
        glyphSize->Data()[code] = Vector2((float)g.width / d, (float)g.height / d);
        glyphOffset->Data()[code] = Vector2((float)g.xOffset / d, (float)g.yOffset / d);
        glyphAdvance->Data()[code] = (float)g.advance / d;
    }
}
} // namespace Game
