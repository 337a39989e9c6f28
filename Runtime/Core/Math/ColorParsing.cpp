#include "Runtime/Core/Math/ColorParsing.h"

#include "Runtime/Core/Utilities/HexUtility.h"

namespace
{
struct NamedColor
{
    const char* name;
    PackedColorRGBA color;
};

// Searched in this order; "aqua" and "magenta" repeat "cyan" and "fuchsia".
const NamedColor kNamedColors[] = {
    {"red", {255, 0, 0, 255}},       {"cyan", {0, 255, 255, 255}},        {"blue", {0, 0, 255, 255}},
    {"darkblue", {0, 0, 160, 255}},  {"lightblue", {173, 216, 230, 255}}, {"purple", {128, 0, 128, 255}},
    {"yellow", {255, 255, 0, 255}},  {"lime", {0, 255, 0, 255}},          {"fuchsia", {255, 0, 255, 255}},
    {"white", {255, 255, 255, 255}}, {"silver", {192, 192, 192, 255}},    {"grey", {128, 128, 128, 255}},
    {"black", {0, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},      {"brown", {165, 42, 42, 255}},
    {"maroon", {128, 0, 0, 255}},    {"green", {0, 128, 0, 255}},         {"olive", {128, 128, 0, 255}},
    {"navy", {0, 0, 128, 255}},      {"teal", {0, 128, 128, 255}},        {"aqua", {0, 255, 255, 255}},
    {"magenta", {255, 0, 255, 255}},
};

// Compares exactly `length` characters of `text` (which need not be terminated) with the
// terminated `name`, ignoring the case of A-Z only.
bool EqualsNameIgnoreCase(const char* text, size_t length, const char* name)
{
    for (size_t i = 0; i < length; ++i)
    {
        char a = text[i];
        char b = name[i];
        if (b == '\0')
            return false;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return name[length] == '\0';
}

} // namespace

bool ParseColorString(const char* text, size_t length, PackedColorRGBA& out)
{
    out = PackedColorRGBA(255, 255, 255, 255);
    if (length == 0)
        return false;

    if (text[0] != '#')
    {
        for (const NamedColor& named : kNamedColors)
        {
            // The text is bounded by its length, not by a terminator: it may be part of a longer
            // buffer, or hold an embedded NUL.
            if (EqualsNameIgnoreCase(text, length, named.name))
            {
                out = named.color;
                return true;
            }
        }
        return false;
    }

    if (length > 9)
        return false;
    for (size_t i = 1; i < length; ++i)
        if (HexDigitValue(text[i]) < 0)
            return false;

    // Short forms double every digit: #f80 reads as #ff8800.
    char digits[9];
    size_t digitCount = 0;
    if (length == 4 || length == 5)
    {
        for (size_t i = 1; i < length; ++i)
        {
            digits[digitCount++] = text[i];
            digits[digitCount++] = text[i];
        }
    }
    else if (length == 7 || length == 9)
    {
        for (size_t i = 1; i < length; ++i)
            digits[digitCount++] = text[i];
    }
    else
    {
        return false;
    }

    digits[digitCount] = '\0';

    // Three pairs leave alpha at 255.
    uint8_t channels[4] = {255, 255, 255, 255};
    if (!HexStringToBytes(digits, digitCount / 2, channels))
        return false;
    out = PackedColorRGBA(channels[0], channels[1], channels[2], channels[3]);
    return true;
}

bool ParseColorString(const core::string& text, PackedColorRGBA& out)
{
    return ParseColorString(text.data(), text.size(), out);
}
