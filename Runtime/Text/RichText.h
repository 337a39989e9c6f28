#pragma once
// Rich-text tags: <b>, <i>, <color=...>, <size=...>, <material=...> and <quad ...> with their closing
// forms, found in UTF-16 text, and the format stack the layout and the font requests apply them to.
// Unbalanced tags are all dropped: the text is then laid out with its tags as plain characters.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Utilities/UTF8.h"

enum RichTextTagKind : int32_t
{
    kTagBold = 1,
    kTagItalic = 2,
    kTagColor = 4,
    kTagSize = 8,
    kTagMaterial = 16,
    kTagQuad = 32,
    kTagClosing = 0x8000,
};

struct RichTextTag
{
    int32_t start = 0;
    // '<' to '>' inclusive; 0 for the closing record that follows a quad.
    int32_t length = 0;
    int32_t reserved = 0;
    PackedColorRGBA color{255, 255, 255, 255};
    int32_t size = 0;
    int32_t material = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
    int32_t kind = 0;
};

struct TextFormat
{
    int32_t style = 0;
    PackedColorRGBA color{255, 255, 255, 255};
    int32_t size = 0;
    int32_t material = 0;
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

namespace RichText
{
// Appends the tags of the text in text order; leaves none when they do not balance.
void ScanTags(const UTF16Char* text, int32_t length, dynamic_array<RichTextTag>& tags);
bool TagsBalanced(const dynamic_array<RichTextTag>& tags);
} // namespace RichText

// Closing records pop (never the bottom entry); opening ones push a copy of the top with the
// record's values.
void ApplyTagToFormatStack(const RichTextTag& tag, dynamic_array<TextFormat>& stack);
