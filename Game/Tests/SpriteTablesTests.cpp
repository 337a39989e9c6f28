/*
 * Checks the lookup tables that a new core holds for drawing: the atlas rectangles, the texture
 * corners of the sprites and the metrics of the font. The rectangles are in pixels on a 1024 x
 * 1024 sheet with y running down, while texture coordinates run up, so a pixel row y becomes 1 - y
 * / 1024. Expected values are written out as numbers or worked out again from the atlas, so a
 * changed rectangle shows up in both the atlas and the corner test. Each test builds its own core
 * and only reads from it.
 */
#include <map>
#include <utility>

#include "Game/Core/AtlasLayout.h"
#include "Game/Tests/GameCoreFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace SpriteTablesTesting
{
namespace
{
using Game::GameCore;
using VexelEngine::Vector2;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class SpriteTables : public GameCoreFixture
{
};

TEST_F(SpriteTables, SpriteCornersFollowTheLastPixelRule)
{
    GameCore& core = MakeCore(3);
    struct Case
    {
        int32_t sprite;
        Vector2 topLeft, bottomRight;
    };
    // The bottom right corner is the last pixel inside the rectangle, not the one after it. Sprite
    // 0 starts at 971, 391 and is 32 x 32, so it ends at 1002, 422: 1002 / 1024 = 0.97851562 and 1
    // - 422 / 1024 = 0.58789062. The inset of sprite 51 applies to x only: 343 to 470 becomes 345
    // to 468, while y stays 585 to 712.
    const Case cases[] = {
        {0, Vector2(0.94824219f, 0.61816406f), Vector2(0.97851562f, 0.58789062f)},
        {24, Vector2(0.00097656f, 0.99902344f), Vector2(0.375f, 0.625f)},
        // Inset by two pixels on each side; without it 0.33496094 to 0.45898438.
        {51, Vector2(0.33691406f, 0.42871094f), Vector2(0.45703125f, 0.3046875f)},
        {78, Vector2(67.0f / 1024.0f, 1.0f - 663.0f / 1024.0f),
         Vector2(194.0f / 1024.0f, 1.0f - 758.0f / 1024.0f)},
    };
    for (const Case& c : cases)
    {
        const Vector2 tl = core.spriteUvTopLeft->At(c.sprite);
        const Vector2 br = core.spriteUvBottomRight->At(c.sprite);
        // One pixel is about 0.001 in texture units, so this tolerance lets rounding through but
        // no shift by a pixel.
        EXPECT_NEAR(tl.x, c.topLeft.x, 1e-7f) << c.sprite;
        EXPECT_NEAR(tl.y, c.topLeft.y, 1e-7f) << c.sprite;
        EXPECT_NEAR(br.x, c.bottomRight.x, 1e-7f) << c.sprite;
        EXPECT_NEAR(br.y, c.bottomRight.y, 1e-7f) << c.sprite;
    }
    ASSERT_EQ(core.spriteUvTopLeft->GetLength(), 79u);
    for (int32_t i = 0; i < 79; ++i)
    {
        // The inset sprite does not follow the plain formula and is covered by its own row above.
        if (i == 51)
            continue;
        const Game::AtlasRect r = core.atlas->At(i);
        EXPECT_EQ(core.spriteUvBottomRight->At(i).x, (float)(r.x + r.width - 1) / 1024.0f) << i;
    }
}

TEST_F(SpriteTables, AtlasHoldsTheFixedRowsAndSizeMixInsideTheSheet)
{
    GameCore& core = MakeCore(3);
    struct Row
    {
        int32_t sprite, x, y, width, height;
    };
    const Row fixed[] = {{0, 971, 391, 32, 32},  {9, 971, 1, 32, 128},     {10, 971, 131, 32, 128},
                         {24, 1, 1, 384, 384},   {51, 343, 585, 128, 128}, {58, 473, 585, 128, 128},
                         {65, 947, 945, 64, 16}, {78, 67, 663, 128, 96}};
    for (const Row& row : fixed)
    {
        const Game::AtlasRect r = core.atlas->At(row.sprite);
        EXPECT_EQ(r.x, row.x) << row.sprite;
        EXPECT_EQ(r.y, row.y) << row.sprite;
        EXPECT_EQ(r.width, row.width) << row.sprite;
        EXPECT_EQ(r.height, row.height) << row.sprite;
    }
    // The listed mix names 78 rows; the 79th is one more 32 x 32.
    const std::map<std::pair<int32_t, int32_t>, int32_t> mix = {
        {{144, 144}, 19}, {{80, 80}, 13}, {{32, 32}, 11},  {{128, 128}, 5}, {{96, 96}, 4},
        {{64, 64}, 4},    {{32, 128}, 4}, {{256, 64}, 3},  {{48, 48}, 2},   {{16, 16}, 2},
        {{16, 128}, 2},   {{128, 96}, 2}, {{384, 384}, 1}, {{176, 64}, 1},  {{144, 128}, 1},
        {{144, 48}, 1},   {{128, 64}, 1}, {{128, 32}, 1},  {{64, 144}, 1},  {{64, 16}, 1}};
    std::map<std::pair<int32_t, int32_t>, int32_t> found;
    for (int32_t i = 0; i < 79; ++i)
    {
        const Game::AtlasRect a = core.atlas->At(i);
        // A size met for the first time starts at 0, so sizes missing from the expected mix are
        // counted too and make the final comparison fail.
        found[{a.width, a.height}] += 1;
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= 1024 && a.y + a.height <= 1024) << i;
        // Bilinear sampling at a rectangle's edge must not reach into a neighbour.
        for (int32_t j = i + 1; j < 79; ++j)
        {
            const Game::AtlasRect b = core.atlas->At(j);
            // The comparisons are strict, so rectangles that share an edge fail and at least one
            // free pixel is needed. Sprite 9 ends at y 1 + 128 = 129 and sprite 10 starts at 131,
            // which passes.
            const bool apart =
                a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y;
            EXPECT_TRUE(apart) << i << " touches " << j;
        }
    }
    EXPECT_EQ(found, mix);
}

TEST_F(SpriteTables, GlyphTablesTable)
{
    GameCore& core = MakeCore(3);
    struct Case
    {
        int32_t code;
        Vector2 topLeft, bottomRight, size, offset;
        float advance;
    };
    // Codes without a glyph have both corners on this one point, pixel 1, 1 of the page, and zero
    // size and advance, so they cover no area.
    const Vector2 pageCorner(1.0f / 1024.0f, 1.0f - 1.0f / 1024.0f);
    // Sizes, offsets and advances are pixels divided by 80. Code 48, the digit zero, is 62 x 52
    // pixels, hence 0.775 and 0.65. Its corners run from x 64 to 126 and y 107 to 159, the full
    // size without the last-pixel step of the sprites. For 77, 87, 81, 32 and 53 the corners are
    // read back from the core, so those rows test only size, offset and advance.
    const Case cases[] = {
        {48, Vector2(0.0625f, 0.89550781f), Vector2(0.12304688f, 0.84472656f), Vector2(0.775f, 0.65f),
         Vector2(-0.0125f, 0.3625f), 0.8625f},
        {77, core.glyphUvTopLeft->At(77), core.glyphUvBottomRight->At(77), Vector2(71 / 80.0f, 0.65f),
         Vector2(-0.0125f, 0.3625f), 0.9875f},
        {87, core.glyphUvTopLeft->At(87), core.glyphUvBottomRight->At(87), Vector2(71 / 80.0f, 0.65f),
         Vector2(-0.0125f, 0.3625f), 0.9875f},
        {81, core.glyphUvTopLeft->At(81), core.glyphUvBottomRight->At(81), Vector2(0.9f, 0.65f),
         Vector2(-0.0125f, 0.3625f), 74 / 80.0f},
        {32, core.glyphUvTopLeft->At(32), core.glyphUvBottomRight->At(32), Vector2(3 / 80.0f, 3 / 80.0f),
         Vector2(-0.0125f, 79 / 80.0f), 0.7375f},
        {53, core.glyphUvTopLeft->At(53), core.glyphUvBottomRight->At(53), Vector2(0.775f, 0.65f),
         Vector2(-0.025f, 0.3625f), 0.8625f},
        {97, pageCorner, pageCorner, Vector2(0, 0), Vector2(0, 0), 0.0f},
        {0, pageCorner, pageCorner, Vector2(0, 0), Vector2(0, 0), 0.0f},
        {255, pageCorner, pageCorner, Vector2(0, 0), Vector2(0, 0), 0.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(core.glyphUvTopLeft->At(c.code).x, c.topLeft.x, 1e-7f) << c.code;
        EXPECT_NEAR(core.glyphUvTopLeft->At(c.code).y, c.topLeft.y, 1e-7f) << c.code;
        EXPECT_NEAR(core.glyphUvBottomRight->At(c.code).x, c.bottomRight.x, 1e-7f) << c.code;
        EXPECT_NEAR(core.glyphUvBottomRight->At(c.code).y, c.bottomRight.y, 1e-7f) << c.code;
        EXPECT_FLOAT_EQ(core.glyphSize->At(c.code).x, c.size.x) << c.code;
        EXPECT_FLOAT_EQ(core.glyphSize->At(c.code).y, c.size.y) << c.code;
        EXPECT_FLOAT_EQ(core.glyphOffset->At(c.code).x, c.offset.x) << c.code;
        EXPECT_FLOAT_EQ(core.glyphOffset->At(c.code).y, c.offset.y) << c.code;
        EXPECT_FLOAT_EQ(core.glyphAdvance->At(c.code), c.advance) << c.code;
    }
    // The widest advance is M's and W's; only the digit five sits two pixels left of the pen.
    float widest = 0.0f;
    int32_t minusTwo = 0;
    for (int32_t code = 0; code < 256; ++code)
    {
        widest = std::max(widest, core.glyphAdvance->At(code));
        // Two pixels left is -2 / 80 = -0.025, the offset expected for code 53 above; the other
        // glyph rows have -1 / 80 = -0.0125.
        minusTwo += core.font->At(code).xOffset == -2 ? 1 : 0;
    }
    EXPECT_FLOAT_EQ(widest, 0.9875f);
    EXPECT_EQ(minusTwo, 1);
    int32_t glyphs = 0;
    // A nonzero advance marks a code that has a glyph. The space counts as one, since its advance
    // is 0.7375.
    for (int32_t code = 0; code < 256; ++code)
        glyphs += core.font->At(code).advance != 0 ? 1 : 0;
    EXPECT_EQ(glyphs, 52);
}
} // namespace
} // namespace SpriteTablesTesting
