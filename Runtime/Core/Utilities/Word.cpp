/*
 * Compares, joins, splits, trims and parses text byte by byte. Case folding and digit tests cover
 * ASCII alone, so results do not depend on the locale and UTF-8 sequences pass through unchanged.
 * The parsers report no errors: they read as far as the text fits and return what they have.
 * SplitString is a front for SplitStringMax without a limit, and the two-argument concatenations
 * treat a null C string as empty.
 */
#include "Runtime/Core/Utilities/Word.h"

#include <cstdlib>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
inline unsigned char FoldCase(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

// False for NUL, which is what ends the digit loops at the end of a C string.
inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

core::string ToLower(std::string_view text)
{
    core::string result(text.data(), text.size());
    for (char& c : result)
        c = (char)FoldCase((unsigned char)c);
    return result;
}

// The size test comes first so that memcmp does not read past the end of a shorter text. An empty
// prefix matches any text.
bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Neither pointer may be null. Testing x for NUL is enough: if y ends first, the bytes differ and
// the loop stops. "ab" against "abc" gives 0 - 99 = -99.
int CompareStrings(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x != 0 && *x == *y)
    {
        ++x;
        ++y;
    }
    return (int)*x - (int)*y;
}

// Folding to lower case decides where punctuation sorts: "_" (95) comes before "A", which counts
// as 97, although the raw byte 65 would put it after.
int CompareStringsIgnoreCase(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x != 0 && FoldCase(*x) == FoldCase(*y))
    {
        ++x;
        ++y;
    }
    return (int)FoldCase(*x) - (int)FoldCase(*y);
}

core::string JoinWithSeparator(std::string_view a, std::string_view separator, std::string_view b)
{
    core::string result(a.data(), a.size());
    if (!a.empty() && !b.empty())
        result.append(separator.data(), separator.size());
    result.append(b.data(), b.size());
    return result;
}

core::string ConcatCStrings(const char* a, const char* b)
{
    core::string result(a != nullptr ? a : "");
    if (b != nullptr)
        result += b;
    return result;
}

core::string ConcatStringAndCString(const core::string& a, const char* b)
{
    core::string result(a);
    if (b != nullptr)
        result += b;
    return result;
}

long StringToLong(const char* text)
{
    // strtol rather than atol: out-of-range text clamps instead of being undefined.
    return text != nullptr ? strtol(text, nullptr, 10) : 0;
}

core::string IntToString(int32_t value)
{
    return FormatString("%i", value);
}

// Sums up in double and rounds to float once at the end. "-12.5x" gives -12.5 with 5 characters
// consumed; null or text without a number gives 0, and a lone sign still counts as one consumed
// character.
float StringToFloatSimple(const char* text, int32_t* consumedLength)
{
    int32_t i = 0;
    double value = 0.0;
    bool negative = false;
    if (text != nullptr)
    {
        if (text[i] == '+' || text[i] == '-')
        {
            negative = text[i] == '-';
            ++i;
        }
        while (IsDigit(text[i]))
        {
            value = value * 10.0 + (double)(text[i] - '0');
            ++i;
        }
        // The point is consumed even when no digit follows, so "3." gives 3 with a length of 2.
        if (text[i] == '.')
        {
            ++i;
            double weight = 0.1;
            while (IsDigit(text[i]))
            {
                value += (double)(text[i] - '0') * weight;
                weight *= 0.1;
                ++i;
            }
        }
    }
    if (consumedLength != nullptr)
        *consumedLength = i;
    return (float)(negative ? -value : value);
}

core::string Trim(std::string_view text, std::string_view characters)
{
    const size_t first = text.find_first_not_of(characters);
    // Text made up solely of the given characters, or empty text, has no first character to keep;
    // past this test the search from the end must find one.
    if (first == std::string_view::npos)
        return core::string();
    const size_t last = text.find_last_not_of(characters);
    return core::string(text.data() + first, last - first + 1);
}

dynamic_array<core::string> SplitString(const char* text, size_t length, char separator)
{
    dynamic_array<core::string> pieces(kMemString);
    if (text != nullptr)
        SplitStringMax(std::string_view(text, length), separator, pieces, 0);
    return pieces;
}

void SplitStringMax(std::string_view text, char separator, dynamic_array<core::string>& pieces,
                    int32_t maximumPieces)
{
    int32_t count = 0;
    size_t start = 0;
    for (;;)
    {
        // The limit counts the pieces of this call, not those already in the array. With "a,,b,c",
        // a comma and a limit of 2, the first piece is "a" and the rest is ",b,c", since empty
        // pieces are no longer skipped here.
        if (maximumPieces > 0 && count == maximumPieces - 1)
        {
            if (start < text.size())
                pieces.emplace_back(text.data() + start, text.size() - start);
            return;
        }
        // After a trailing separator start equals the text size; the search then finds nothing,
        // and the empty tail is not added.
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
        {
            pieces.emplace_back(text.data() + start, end - start);
            ++count;
        }
        if (end >= text.size())
            return;
        start = end + 1;
    }
}

// Each field fills one or more hexadecimal digits, the most significant first. "3.1.4f2" becomes
// 0x03148002: major 03, minor 1, patch 4, letter code 8, build 002. Major takes up to two digits,
// minor and patch one each; null or empty text gives 0.
uint32_t VersionStringToNumber(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return 0;

    uint32_t majorTens = 0, majorUnits = 0, minor = 0, patch = 0;
    size_t next = 0; // the character after the last digit read
    if (IsDigit(text[0]))
    {
        if (IsDigit(text[1]))
        {
            majorTens = (uint32_t)(text[0] - '0');
            majorUnits = (uint32_t)(text[1] - '0');
            next = 2;
        }
        else
        {
            majorUnits = (uint32_t)(text[0] - '0');
            next = 1;
        }
        if (text[next] == '.' && IsDigit(text[next + 1]))
        {
            minor = (uint32_t)(text[next + 1] - '0');
            next += 2;
            if (text[next] == '.' && IsDigit(text[next + 1]))
            {
                patch = (uint32_t)(text[next + 1] - '0');
                next += 2;
            }
        }
    }

    // A single point at the very end counts as the end of the version, so "3.1." equals "3.1".
    char letter = text[next];
    if (letter == '.' && text[next + 1] == '\0')
        letter = '\0';

    // The codes rise in the order d, a, b, f, p, so "3.1b5" compares below "3.1f1". A version
    // without a letter ranks as f with build 0, and other characters rank lowest.
    uint32_t letterCode = 0;
    switch (letter)
    {
    case 'd':
    case 'D':
        letterCode = 2;
        break;
    case 'a':
    case 'A':
        letterCode = 4;
        break;
    case 'b':
    case 'B':
        letterCode = 6;
        break;
    case 'f':
    case 'F':
    case 'r':
    case 'R':
    case '\0':
        letterCode = 8;
        break;
    case 'p':
    case 'P':
        letterCode = 10;
        break;
    default:
        letterCode = 0;
        break;
    }

    uint32_t build = 0;
    // With no letter, text + next is already the terminator, and reading from the character after
    // it would leave the string.
    if (letter != '\0')
    {
        const char* digits = text + next + 1;
        // Three digits at most, since the build has three hexadecimal digits: 123 is stored as
        // 0x123.
        for (int i = 0; i < 3 && IsDigit(digits[i]); ++i)
            build = build * 10 + (uint32_t)(digits[i] - '0');
    }

    return (majorTens << 28) | (majorUnits << 24) | (minor << 20) | (patch << 16) | (letterCode << 12) |
           ((build / 100) << 8) | (((build / 10) % 10) << 4) | (build % 10);
}
