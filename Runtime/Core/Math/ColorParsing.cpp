#include "Runtime/Core/Math/ColorParsing.h"

#include <cstring>

#include "Runtime/Core/Utilities/HexUtility.h"
#include "Runtime/Core/Utilities/Word.h"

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
            // Compare lengths first: a text with an embedded NUL must not match a shorter name.
            if (std::strlen(named.name) == length && CompareStringsIgnoreCase(text, named.name) == 0)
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
