/*
 * Draws single lines of text as glyph quads in the current pass's target arrays. PenBack works out
 * where the pen starts for the alignment, then DrawLine walks the characters, writing quads and
 * moving the pen on. Both take the low 8 bits of a character as its glyph index, so measured and
 * drawn widths agree. The quads share quadCount and quadLimit with the sprites, so a pass must be
 * open first.
 */
#include "Game/Core/GameCore.h"
#include "Game/Core/QuadRun.h"

namespace Game
{
namespace
{
// Pen start of a line whose advance span is `scale` times the span of the text at `size`,
// subtracted from x one character at a time.
float PenBack(GameCore& core, const zeptoc::String& text, float x, float size, float scale)
{
    const float* advance = core.glyphAdvance->Data();
    zeptoc::CheckArrayIndex(core.glyphAdvance.operator->(), 255);
    const char16_t* chars = text.GetChars();
    float pen = x;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        pen = pen - scale * advance[chars[i] & 255] * size;
    return pen;
}

// Counts its quads straight in core.quadCount, so no QuadRun may be open: the run would store its
// own count over this one.
void DrawLine(GameCore& core, const zeptoc::String& text, float pen, float y, float size, Color colour)
{
    // Every table holds 256 entries: the low 8 bits of a character index all of them.
    zeptoc::CheckArrayIndex(core.glyphUvTopLeft.operator->(), 255);
    zeptoc::CheckArrayIndex(core.glyphUvBottomRight.operator->(), 255);
    zeptoc::CheckArrayIndex(core.glyphSize.operator->(), 255);
    zeptoc::CheckArrayIndex(core.glyphOffset.operator->(), 255);
    zeptoc::CheckArrayIndex(core.glyphAdvance.operator->(), 255);
    const Vector2* topLeft = core.glyphUvTopLeft->Data();
    const Vector2* bottomRight = core.glyphUvBottomRight->Data();
    const Vector2* glyphSize = core.glyphSize->Data();
    const Vector2* glyphOffset = core.glyphOffset->Data();
    const float* advance = core.glyphAdvance->Data();
    const char16_t* chars = text.GetChars();
    const float base = y - 0.41f * size;
    for (int32_t i = 0; i < text.GetLength(); ++i)
    {
        const char16_t code = chars[i];
        const int32_t index = code & 255;
        // Spaces and characters beyond the quad limit write no quad, but the pen still moves past
        // them below.
        if (code != u' ' && core.quadCount < core.quadLimit)
        {
            const int64_t last = 4 * (int64_t)core.quadCount + 3;
            if (!TargetHolds(core, last)) [[unlikely]]
            {
                MoveOverlayToWork(core);
                zeptoc::CheckArrayIndex(core.targetVertices.operator->(), last);
                zeptoc::CheckArrayIndex(core.targetUvs.operator->(), last);
                zeptoc::CheckArrayIndex(core.targetColours.operator->(), last);
            }
            const int32_t first = 4 * core.quadCount;
            // Fetched anew for each glyph because the move above can replace the target arrays;
            // pointers kept from before the loop would go on writing into the old ones.
            Vector3* v = core.targetVertices->Data() + first;
            Vector2* uv = core.targetUvs->Data() + first;
            Color* c = core.targetColours->Data() + first;

            const Vector2 offset = glyphOffset[index];
            const Vector2 extent = glyphSize[index];
            const float centre = base + offset.y * size;
            const float left = pen + offset.x * size;
            // extent is a half size, hence the 2: with size 20, offset 0.1 and extent 0.5 the quad
            // runs from pen + 2 to pen + 22.
            const float right = pen + offset.x * size + 2.0f * extent.x * size;
            const float bottom = centre + extent.y * size;
            const float top = centre - extent.y * size;
            const float z = core.depth;
            v[0] = Vector3(left, -bottom, z);
            v[1] = Vector3(left, -top, z);
            v[2] = Vector3(right, -top, z);
            v[3] = Vector3(right, -bottom, z);
            const Vector2 tl = topLeft[index];
            const Vector2 br = bottomRight[index];
            uv[0] = Vector2(tl.x, br.y);
            uv[1] = Vector2(tl.x, tl.y);
            uv[2] = Vector2(br.x, tl.y);
            uv[3] = Vector2(br.x, br.y);
            c[0] = colour;
            c[1] = colour;
            c[2] = colour;
            c[3] = colour;
            ++core.quadCount;
        }
        pen = pen + advance[index] * size * 2.0f;
    }
}
} // namespace

float GameCore::TextHalfWidth(Ref<zeptoc::String> text, float size)
{
    // PenBack starts from 0 and goes left, so its result is minus the half width.
    return text.Get() == nullptr ? 0.0f : -PenBack(*this, *text, 0.0f, size, 1.0f);
}

void GameCore::DrawTextLeft(Ref<zeptoc::String> text, float x, float y, float size, Color colour)
{
    DrawLine(*this, *text, x, y, size, colour);
}

void GameCore::DrawTextCentred(Ref<zeptoc::String> text, float x, float y, float size, Color colour)
{
    DrawLine(*this, *text, PenBack(*this, *text, x, size, 1.0f), y, size, colour);
}

void GameCore::DrawTextRight(Ref<zeptoc::String> text, float x, float y, float size, Color colour)
{
    DrawLine(*this, *text, PenBack(*this, *text, x, size, 2.0f), y, size, colour);
}
} // namespace Game
