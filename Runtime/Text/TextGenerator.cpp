/*
 * Turns a text and its settings into positioned vertices, carets, character widths and lines. A
 * populate checks its input, scales the box and the font sizes, then lays the text out in a loop.
 * With best fit on, the passes first search for the largest size that fits, each with a fresh
 * layout state writing into the shared vertex array, and a last pass at the chosen size fills the
 * results. That pass moves the block to its anchor and pivot and flips it from y-down to y-up.
 */
#include "Runtime/Text/TextGenerator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Text/Font.h"

using TextRenderingPrivate::Font;

namespace
{
// floor(value x scale) capped at the largest font size, without overflow.
int32_t ScaledSize(int32_t value, float scale)
{
    const double scaled = std::floor((double)value * (double)scale);
    return std::min(TruncateToInt(scaled), kMaxFontSize);
}

bool IsFinite(Vector2f v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}
} // namespace

TextGenerator::TextGenerator() {}

bool TextGenerator::Populate(const UTF16String& text, Font* font, const TextGenerationSettings& settings)
{
    // Cleared before the checks, so an early return makes the counts read 0 although the arrays
    // still hold the previous result.
    m_Valid = false;
    if (font == nullptr)
        return false;
    const float scaleFactor = settings.scaleFactor;
    if (!std::isfinite(scaleFactor) || scaleFactor <= 0.0f || !IsFinite(settings.extents) ||
        !IsFinite(settings.pivot) || !std::isfinite(settings.lineSpacing))
    {
        ErrorString("TextGenerator: the scale factor must be a finite number above 0, and the extents, pivot "
                    "and line "
                    "spacing finite numbers; the text is not generated.");
        return false;
    }

    int32_t anchor = settings.anchor;
    int32_t alignment = 0;
    if (anchor == 1 || anchor == 4 || anchor == 7)
        alignment = 1;
    else if (anchor == 2 || anchor == 5 || anchor == 8)
        alignment = 2;

    // The small surplus lets a line that exceeds the box by a rounding error still fit.
    Vector2f box(settings.extents.x * scaleFactor + 0.0001f, settings.extents.y * scaleFactor + 0.0001f);
    if (settings.verticalOverflow == 1)
        box.y = FLT_MAX;
    if (settings.horizontalOverflow == 1)
        box.x = FLT_MAX;

    const int32_t requested = ScaledSize(settings.fontSize, scaleFactor);
    const int32_t minimum = ScaledSize(settings.minSize, scaleFactor);
    const int32_t maximum = ScaledSize(std::max(settings.minSize, settings.maxSize), scaleFactor);
    const int32_t startSize = settings.bestFit ? std::max(minimum, std::min(requested, maximum)) : requested;

    PackedColorRGBA color;
    color.FromFloatColor(settings.color);
    const size_t vertexCount = TextVertexCountFor((size_t)std::max(0, text.GetLength()));

    // 64 bits because ScaledSize has no lower limit: size - 1 and high - low + 1 could overflow 32
    // bits. With minimum 10, maximum 40 and start 20, where 28 is the largest size that fits, the
    // trials run 20, 30, 25, 27, 28, 29, and 28 is used.
    int64_t low = minimum, high = maximum;
    int32_t best = startSize;
    int32_t size = startSize;
    bool finalPass = !settings.bestFit;
    for (;;)
    {
        m_Vertices.clear();
        m_Vertices.resize_initialized(vertexCount, UIVertex());
        // The layout gets startSize plus this ratio and rounds the product back to size: 28 / 20
        // gives 1.4, and 20 x 1.4 gives 28.
        const float scale =
            size == startSize ? 1.0f : (startSize != 0 ? (float)size / (float)startSize : 0.0f);
        TextLayoutState layout(m_Vertices, text, *font, color, startSize, box, settings.richText,
                               settings.style, scaleFactor, settings.lineSpacing, scale, alignment, 4, true,
                               settings.generateOutOfBounds);
        // The search alone reads this; the final pass keeps whatever was placed, even when the
        // text does not fit.
        const bool ok = layout.Prepare() ? layout.Layout() : false;
        if (!finalPass)
        {
            if (ok)
            {
                best = size;
                low = size;
            }
            else
            {
                high = (int64_t)size - 1;
            }
            // A failed trial at the minimum puts high one below low; making them equal ends the
            // search.
            if (high < low)
                low = high = minimum;
            if (high == low)
            {
                finalPass = true;
                size = best;
            }
            else
            {
                // Rounding up guarantees progress: with low 20 and high 21 it tries 21, where
                // rounding down would retry 20 forever.
                size = (int32_t)(low + (high - low + 1) / 2);
            }
            continue;
        }

        m_FontSizeUsedForBestFit = size;
        // Under a middle or bottom anchor a line taller than the box would start above it, so the
        // anchor moves to the top row of its column: 7 becomes 1.
        if (layout.GetLineHeight() > box.y && anchor >= 3 && anchor <= 8)
            anchor %= 3;
        const Rectf bounds = layout.GetBounds();
        m_Extents.x = settings.horizontalOverflow == 1 && settings.updateBounds ? bounds.width : box.x;
        m_Extents.y = settings.verticalOverflow == 1 && settings.updateBounds ? bounds.height : box.y;
        const Vector2f offset =
            TextLayout::AnchorOffset(m_Extents, anchor, settings.pivot, true, m_Extents.y - bounds.height);
        m_VertexCount = layout.GetVertexCount();
        m_Vertices.resize_uninitialized((size_t)m_VertexCount);
        for (UIVertex& vertex : m_Vertices)
        {
            vertex.position.x += offset.x;
            // The offset is still in y-down units, so it is added before the sign changes: 30 with
            // an offset of -10 becomes -20.
            vertex.position.y = -(vertex.position.y + offset.y);
        }
        const dynamic_array<Vector2f>& carets = layout.GetCaretPositions();
        const dynamic_array<float>& widths = layout.GetCharacterWidths();
        // One entry more than the characters laid out, for the caret after the last one.
        m_Characters.resize_uninitialized(carets.size());
        for (size_t i = 0; i < carets.size(); ++i)
        {
            m_Characters[i].cursorPos = Vector2f(carets[i].x + offset.x, -(carets[i].y + offset.y));
            m_Characters[i].charWidth = widths[i];
        }
        const dynamic_array<int32_t>& starts = layout.GetLineStarts();
        const dynamic_array<float>& heights = layout.GetLineHeights();
        m_Lines.resize_uninitialized(starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
        {
            m_Lines[i].startCharIdx = starts[i];
            m_Lines[i].height = TruncateToInt(heights[i]);
        }
        m_Valid = true;
        return true;
    }
}
