// The text emitters against the generated sheet: a line drawn with each emitter, painted on the CPU
// from the emitted quads and the sheet's own pixels, must show ink inside every glyph box at the pen
// positions the font table's advances give, and nothing outside those boxes. This crosses the
// emitters' texture corners with where the generator really put each glyph.
#include <string>
#include <vector>

#include "Assets/Generators/SpriteSheet.h"
#include "Game/Core/FontLayout.h"
#include "Game/Tests/GameCoreFixture.h"
#include "Tests/Support/GlyphBoxes.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace TextPixelsTesting
{
namespace
{
using Game::GameCore;
using VexelEngine::Color;
using VexelEngine::Vector2;
using VexelEngine::Vector3;

// Playfield pixels; the font page's texels come out two pixels wide at size 80.
constexpr int32_t kCanvasLeft = -400;
constexpr int32_t kCanvasWidth = 2100;
constexpr int32_t kCanvasTop = 100;
constexpr int32_t kCanvasHeight = 200;

struct Canvas
{
    std::vector<uint8_t> alpha = std::vector<uint8_t>(kCanvasWidth * kCanvasHeight, 0);

    // Nearest texel at every pixel centre inside the quad (text quads are axis-aligned).
    void Paint(const std::vector<uint8_t>& sheet, const Vector3* v, const Vector2* uv)
    {
        const float left = v[0].x, right = v[2].x, top = -v[1].y, bottom = -v[0].y;
        if (right <= left || bottom <= top)
            return;
        for (int32_t py = 0; py < kCanvasHeight; ++py)
        {
            const float y = (float)(kCanvasTop + py) + 0.5f;
            if (y < top || y >= bottom)
                continue;
            for (int32_t px = 0; px < kCanvasWidth; ++px)
            {
                const float x = (float)(kCanvasLeft + px) + 0.5f;
                if (x < left || x >= right)
                    continue;
                const float fx = (x - left) / (right - left), fy = (y - top) / (bottom - top);
                const float u = uv[1].x + (uv[2].x - uv[1].x) * fx;
                const float tv = uv[1].y + (uv[0].y - uv[1].y) * fy;
                const int32_t tx = (int32_t)(u * 1024.0f), ty = (int32_t)((1.0f - tv) * 1024.0f);
                if (tx < 0 || tx >= 1024 || ty < 0 || ty >= 1024)
                    continue;
                uint8_t& a = alpha[py * kCanvasWidth + px];
                a = std::max(a, sheet[(ty * 1024 + tx) * 4 + 3]);
            }
        }
    }
};

class TextPixels : public GameCoreFixture
{
};

TEST_F(TextPixels, GlyphBoxesHoldInkAndTheGapsNone)
{
    std::vector<uint8_t> sheet;
    std::string error;
    ASSERT_TRUE(SpriteSheet::Generate(sheet, error)) << error;
    GameCore& core = MakeCore(3);
    const std::string text = "VEX 1,2!";
    const float size = 80.0f, y = 200.0f, x = 640.0f;
    const float span = GlyphBoxes::Span(text, size);
    struct Case
    {
        const char* emitter;
        float penStart;
    };
    const Case cases[] = {{"left", x}, {"centred", x - span / 2.0f}, {"right", x - span}};
    for (const Case& c : cases)
    {
        core.BeginHud();
        const Game::Ref<zeptoc::String> managed = Game::NewText(text.c_str());
        const std::string emitter = c.emitter;
        if (emitter == "left")
            core.DrawTextLeft(managed, x, y, size, Color(1, 1, 1, 1));
        else if (emitter == "centred")
            core.DrawTextCentred(managed, x, y, size, Color(1, 1, 1, 1));
        else
            core.DrawTextRight(managed, x, y, size, Color(1, 1, 1, 1));
        Canvas canvas;
        for (int32_t q = 0; q < core.quadCount; ++q)
            canvas.Paint(sheet, core.hudVertices->Data() + 4 * q, core.hudUvs->Data() + 4 * q);

        // The boxes from the font table alone.
        const std::vector<GlyphBoxes::Box> boxes = GlyphBoxes::For(text, c.penStart, y, size, sheet);
        for (size_t b = 0; b < boxes.size(); ++b)
        {
            int32_t ink = 0;
            float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
            for (int32_t py = 0; py < kCanvasHeight; ++py)
                for (int32_t px = 0; px < kCanvasWidth; ++px)
                {
                    const float cx = (float)(kCanvasLeft + px) + 0.5f, cy = (float)(kCanvasTop + py) + 0.5f;
                    if (cx < boxes[b].left || cx >= boxes[b].right || cy < boxes[b].top ||
                        cy >= boxes[b].bottom || canvas.alpha[py * kCanvasWidth + px] <= 128)
                        continue;
                    ++ink;
                    left = std::min(left, cx - 0.5f), right = std::max(right, cx + 0.5f);
                    top = std::min(top, cy - 0.5f), bottom = std::max(bottom, cy + 0.5f);
                }
            EXPECT_GT(ink, 10) << c.emitter << " glyph box " << b;
            // Within a pixel of where the page puts the ink.
            EXPECT_NEAR(left, boxes[b].inkLeft, 1.01f) << c.emitter << " glyph " << b;
            EXPECT_NEAR(right, boxes[b].inkRight, 1.01f) << c.emitter << " glyph " << b;
            EXPECT_NEAR(top, boxes[b].inkTop, 1.01f) << c.emitter << " glyph " << b;
            EXPECT_NEAR(bottom, boxes[b].inkBottom, 1.01f) << c.emitter << " glyph " << b;
        }
        int32_t stray = 0;
        for (int32_t py = 0; py < kCanvasHeight; ++py)
            for (int32_t px = 0; px < kCanvasWidth; ++px)
            {
                if (canvas.alpha[py * kCanvasWidth + px] == 0)
                    continue;
                const float cx = (float)(kCanvasLeft + px) + 0.5f, cy = (float)(kCanvasTop + py) + 0.5f;
                bool inside = false;
                for (const GlyphBoxes::Box& box : boxes)
                    inside = inside || (cx >= box.left && cx < box.right && cy >= box.top && cy < box.bottom);
                stray += inside ? 0 : 1;
            }
        EXPECT_EQ(stray, 0) << c.emitter;
    }
}
} // namespace
} // namespace TextPixelsTesting
