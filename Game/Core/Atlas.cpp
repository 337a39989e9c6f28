/*
 * Turns the sprite layout into the tables that drawing needs. BuildTables drives the work: it has
 * the rectangles copied into the atlas array, derives two texture corners from each, then has the
 * font built, whose coordinates depend on the same atlas. The atlas array and the sheet size must
 * be set beforehand.
 */
#include "Game/Core/AtlasLayout.h"
#include "Game/Core/GameCore.h"

namespace Game
{
void GameCore::BuildAtlas()
{
    // The atlas array must already hold at least kSpriteCount entries.
    for (int32_t i = 0; i < AtlasLayout::kSpriteCount; ++i)
    {
        const AtlasLayout::Rect& r = AtlasLayout::kSprites[i];
        atlas->At(i) = AtlasRect{r.x, r.y, r.width, r.height};
    }
}

void GameCore::BuildTables()
{
    BuildAtlas();
    const int32_t count = (int32_t)atlas->GetLength();
    spriteUvTopLeft = NewArray<Vector2>(count);
    spriteUvBottomRight = NewArray<Vector2>(count);
    // Pixel rows count downwards and v upwards, hence the 1 - y / h below. On a 1024 sheet, a 64
    // by 32 sprite at (256, 128) runs from (0.25, 0.875) to about (0.3115, 0.8447).
    const float w = (float)sheetWidth;
    const float h = (float)sheetHeight;
    for (int32_t i = 0; i < count; ++i)
    {
        const AtlasRect r = atlas->Data()[i];
        // The far edges sit on the last pixel, not one beyond it.
        Vector2 topLeft((float)r.x / w, 1.0f - (float)r.y / h);
        Vector2 bottomRight((float)(r.x + r.width - 1) / w, 1.0f - (float)(r.y + r.height - 1) / h);
        if (i == 51)
        {
            // This picture's side columns must never be sampled.
            topLeft.x = (float)(r.x + 2) / w;
            // Two pixels further in than the usual far edge, matching the two skipped on the left.
            bottomRight.x = (float)(r.x + r.width - 3) / w;
        }
        spriteUvTopLeft->Data()[i] = topLeft;
        spriteUvBottomRight->Data()[i] = bottomRight;
    }
    BuildFont();
    BuildGlyphUvs();
}
} // namespace Game

namespace Game
{
void RegisterSpriteRecords(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<AtlasRect>(image, "Game", "AtlasRect")
        .Field("x", &AtlasRect::x)
        .Field("y", &AtlasRect::y)
        .Field("width", &AtlasRect::width)
        .Field("height", &AtlasRect::height);
    zeptoc::ClassBuilder<FontGlyph>(image, "Game", "FontGlyph")
        .Field("x", &FontGlyph::x)
        .Field("y", &FontGlyph::y)
        .Field("width", &FontGlyph::width)
        .Field("height", &FontGlyph::height)
        .Field("xOffset", &FontGlyph::xOffset)
        .Field("yOffset", &FontGlyph::yOffset)
        .Field("advance", &FontGlyph::advance);
}
} // namespace Game
