/*
 * Turns markup in UTF-16 text into tag records and replays such records on a stack of formats.
 * ScanTags looks for a known name after each '<', reads its value or a quad's attributes, and
 * appends a record holding the range and the parsed values. TagsBalanced then judges the records
 * of that scan as a whole, and a failure removes them all. ApplyTagToFormatStack takes one record
 * at a time, in text order, and an opening record needs a stack that already holds a base format.
 */
#include "Runtime/Text/RichText.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Math/ColorParsing.h"
#include "Runtime/Core/Utilities/Word.h"

namespace
{
// A kind of 0 marks a name that is only a quad attribute. Names are stored in lower case, since
// only the text side is folded when comparing.
struct TagName
{
    const char* name;
    int32_t length;
    int32_t kind;
};

// In the order they are tried; the last four only appear inside a quad.
const TagName kTagNames[] = {{"b", 1, kTagBold},
                             {"i", 1, kTagItalic},
                             {"color", 5, kTagColor},
                             {"size", 4, kTagSize},
                             {"material", 8, kTagMaterial},
                             {"quad", 4, kTagQuad},
                             {"x", 1, 0},
                             {"y", 1, 0},
                             {"width", 5, 0},
                             {"height", 6, 0}};
// Index of "quad" in the table above; it has to follow any reordering there.
constexpr int32_t kQuadIndex = 5;

// A tag's integer value, saturated to the int32 range.
int32_t TagInteger(const core::temp_string& value)
{
    // The range is tested on the long, before narrowing: where long has 64 bits, a parsed
    // 3000000000 becomes 2147483647.
    const long parsed = StringToLong(value.c_str());
    return parsed > INT32_MAX ? INT32_MAX : parsed < INT32_MIN ? INT32_MIN : (int32_t)parsed;
}

char LowerLow8(UTF16Char c)
{
    const char narrow = (char)(c & 0xFF);
    return (narrow >= 'A' && narrow <= 'Z') ? (char)(narrow - 'A' + 'a') : narrow;
}

bool NameAt(const UTF16Char* text, int32_t length, int32_t position, const TagName& name)
{
    // The sum is widened so that a position near the int32 limit cannot overflow.
    if (position < 0 || (int64_t)position + name.length > length)
        return false;
    for (int32_t k = 0; k < name.length; ++k)
    {
        if (LowerLow8(text[position + k]) != name.name[k])
            return false;
    }
    return true;
}

// At '=' collects the value up to '>' (or a blank inside a quad); a quoted value of three or more
// characters loses its quotes. position ends where reading stopped.
core::temp_string ReadTagValue(const UTF16Char* text, int32_t length, int32_t& position, bool inQuad)
{
    core::temp_string value;
    // Without '=' the value is empty and position does not move, which is the normal path for tags
    // such as <b>.
    if (position >= length || text[position] != '=')
        return value;
    ++position;
    // The stopping character is not consumed, because the callers still need to see the '>' that
    // ends the tag.
    while (position < length && text[position] != '>' && !(inQuad && text[position] == ' '))
    {
        value.push_back((char)(text[position] & 0xFF));
        ++position;
    }
    // With its quotes "red" has five characters, and substr(1, 3) leaves red. A bare pair of
    // quotes is too short and stays as it is.
    if (value.size() >= 3 && value.front() == value.back() && (value.front() == '\'' || value.front() == '"'))
        value = value.substr(1, value.size() - 2);
    return value;
}

// A decimal number; NaN and infinities are not numbers here.
bool ReadFiniteFloat(const core::temp_string& value, float& out)
{
    // Parsed into a local so that a bad value leaves the caller's default, such as a quad width of
    // 1, in place.
    float parsed = 0.0f;
    if (std::sscanf(value.c_str(), "%f", &parsed) != 1 || !std::isfinite(parsed))
        return false;
    out = parsed;
    return true;
}

void ParseQuadAttributes(const UTF16Char* text, int32_t length, int32_t& position, RichTextTag& tag)
{
    while (position < length && text[position] != '>')
    {
        bool matched = false;
        for (const TagName& name : kTagNames)
        {
            // A name counts only with '=' right behind it. Names without a branch below, such as
            // b=, still have their value consumed and then dropped.
            if (!NameAt(text, length, position, name) || position + name.length >= length ||
                text[position + name.length] != '=')
                continue;
            position += name.length;
            const core::temp_string value = ReadTagValue(text, length, position, true);
            if (name.kind == kTagColor)
            {
                // Adding the bit makes ApplyTagToFormatStack take the colour from the quad's
                // record too.
                tag.kind |= kTagColor;
                if (!ParseColorString(value.c_str(), value.size(), tag.color))
                    tag.color = PackedColorRGBA(255, 255, 255, 255);
            }
            else if (name.kind == kTagSize)
            {
                tag.kind |= kTagSize;
                tag.size = TagInteger(value);
            }
            else if (name.kind == kTagMaterial)
            {
                tag.kind |= kTagMaterial;
                tag.material = TagInteger(value);
            }
            else if (name.name[0] == 'x')
                ReadFiniteFloat(value, tag.x);
            else if (name.name[0] == 'y')
                ReadFiniteFloat(value, tag.y);
            else if (name.name[0] == 'w')
                ReadFiniteFloat(value, tag.width);
            else if (name.name[0] == 'h')
                ReadFiniteFloat(value, tag.height);
            matched = true;
            break;
        }
        // Blanks and unknown characters are stepped over one at a time until a name matches or the
        // tag ends.
        if (!matched)
            ++position;
    }
}
} // namespace

namespace RichText
{
void ScanTags(const UTF16Char* text, int32_t length, dynamic_array<RichTextTag>& tags)
{
    // Records the caller already had lie below this index and survive a failed scan.
    const size_t first = tags.size();
    int32_t i = 0;
    while (i < length)
    {
        if (text[i] != '<' || i + 1 >= length)
        {
            ++i;
            continue;
        }
        int32_t position = i + 1;
        const bool closing = text[position] == '/';
        if (closing)
            ++position;
        int32_t found = -1;
        for (int32_t n = 0; n < (int32_t)(sizeof(kTagNames) / sizeof(kTagNames[0])); ++n)
        {
            const TagName& name = kTagNames[n];
            if (!NameAt(text, length, position, name) || position + name.length >= length)
                continue;
            // The character after the name decides: <color=red> passes with '=', <quad size=20>
            // with its blank, while </color=red> fails because a closing tag accepts only '>'.
            const UTF16Char next = text[position + name.length];
            const bool accepts =
                next == '>' || (!closing && next == '=') || (!closing && n == kQuadIndex && next == ' ');
            if (!accepts)
                continue;
            found = n;
            position += name.length;
            break;
        }
        if (found < 0)
        {
            ++i;
            continue;
        }
        RichTextTag tag;
        const TagName& name = kTagNames[found];
        tag.kind = closing ? (kTagClosing | name.kind) : name.kind;
        if (!closing)
        {
            if (found == kQuadIndex)
            {
                ParseQuadAttributes(text, length, position, tag);
            }
            else
            {
                const core::temp_string value = ReadTagValue(text, length, position, false);
                if (name.kind == kTagColor)
                {
                    if (!ParseColorString(value.c_str(), value.size(), tag.color))
                        tag.color = PackedColorRGBA(255, 255, 255, 255);
                }
                else if (name.kind == kTagSize)
                    tag.size = TagInteger(value);
                else if (name.kind == kTagMaterial)
                    tag.material = TagInteger(value);
            }
        }
        tag.start = i;
        // For <b> at index 0, position stands on the '>' at 2, giving length 3, and the scan
        // resumes at 3.
        tag.length = position - i + 1;
        tags.push_back(tag);
        if (!closing && found == kQuadIndex)
        {
            // A quad closes itself. The copy keeps the attribute bits, since TagsBalanced compares
            // the whole kind, and length 0 means it covers no text.
            RichTextTag end = tag;
            end.kind |= kTagClosing;
            end.length = 0;
            tags.push_back(end);
        }
        i = position + 1;
    }
    // Only this scan's records are checked, so they are copied out from behind the caller's
    // earlier ones.
    dynamic_array<RichTextTag> scanned(kMemTempAlloc);
    scanned.assign(tags.begin() + first, tags.end());
    if (!TagsBalanced(scanned))
        tags.resize_uninitialized(first);
}

bool TagsBalanced(const dynamic_array<RichTextTag>& tags)
{
    dynamic_array<int32_t> stack(kMemTempAlloc);
    for (const RichTextTag& tag : tags)
    {
        if ((tag.kind & kTagClosing) == 0)
        {
            stack.push_back(tag.kind);
            continue;
        }
        const int32_t opened = tag.kind & ~kTagClosing;
        // In <b><i></b></i> the first closing tag finds italic (2) on top instead of bold (1) and
        // fails. Kind 0 can never be closed, so an attribute name used as its own tag also
        // unbalances the text.
        if (opened == 0 || stack.empty() || stack.back() != opened)
            return false;
        stack.pop_back();
    }
    return stack.empty();
}
} // namespace RichText

void ApplyTagToFormatStack(const RichTextTag& tag, dynamic_array<TextFormat>& stack)
{
    if ((tag.kind & kTagClosing) != 0)
    {
        if (stack.size() > 1)
            stack.pop_back();
        return;
    }
    // Starting from the top entry makes nested tags add up: bold inside italic gives style 2 | 1 =
    // 3, with the outer colour and size kept.
    TextFormat format = stack.back();
    if (tag.kind & kTagBold)
        format.style |= 1;
    if (tag.kind & kTagItalic)
        format.style |= 2;
    if (tag.kind & kTagColor)
        format.color = tag.color;
    if (tag.kind & kTagSize)
        format.size = tag.size;
    if (tag.kind & kTagMaterial)
        format.material = tag.material;
    if (tag.kind & kTagQuad)
    {
        format.x = tag.x;
        format.y = tag.y;
        format.width = tag.width;
        format.height = tag.height;
    }
    stack.push_back(format);
}
