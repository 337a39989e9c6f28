/*
 * Checks strict UTF-8 to UTF-16 conversion, first through the raw converter and then through the
 * string class built from the same kind of input. The converter cases run from one table through a
 * helper that captures the success flag and the units written. The string tests follow ownership:
 * a string either owns its characters or merely points at a caller's array, and copying always
 * ends in separate storage or in the null, unowned empty state.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Core/Utilities/UTF16String.h"
#include "Runtime/Core/Utilities/UTF8.h"

namespace
{
std::vector<UTF16Char> Units(const UTF16String& text)
{
    return std::vector<UTF16Char>(text.GetData(), text.GetData() + text.GetLength());
}

struct Conversion
{
    bool ok;
    std::vector<UTF16Char> units;
};

Conversion Convert(const char* bytes, size_t count)
{
    // No UTF-8 byte yields more than one unit, so count units suffice; the extra one keeps the
    // buffer non-empty when count is 0. A unit counted but never written shows up as 0xAAAA.
    std::vector<UTF16Char> out(count + 1, 0xAAAA);
    int32_t written = -1;
    bool ok = ConvertUTF8ToUTF16(bytes, count, out.data(), written);
    out.resize(written < 0 ? 0 : (size_t)written);
    return {ok, out};
}
} // namespace

TEST(UTF8, ConvertToUTF16)
{
    struct Case
    {
        const char* bytes;
        size_t count;
        bool ok;
        std::vector<UTF16Char> units;
    };
    // Three bytes E2 82 AC give (2 << 12) + (2 << 6) + 0x2C = 0x20AC. Rejected input must report
    // no units, even after a valid prefix such as the "a" in "a\x80".
    const Case cases[] = {
        {"Ab", 2, true, {0x41, 0x62}},
        {"\xC3\xA4\xE2\x82\xAC", 5, true, {0xE4, 0x20AC}},
        {"\xF0\x9F\x98\x80x", 5, true, {0xFFFD, 0x78}}, // beyond 16 bits
        {"\xED\xA0\x80", 3, false, {}},                 // a surrogate code point is not legal UTF-8
        {"a\x80", 2, false, {}},                        // a lone continuation byte
        {"\xC0\xAF", 2, false, {}},                     // overlong
        {"\xF5\x80\x80\x80", 4, false, {}},             // past U+10FFFF
        {"ab\xE2\x82", 4, true, {0x61, 0x62}},          // cut off: what came before counts
        {"", 0, true, {}},
    };
    for (const Case& c : cases)
    {
        Conversion result = Convert(c.bytes, c.count);
        EXPECT_EQ(result.ok, c.ok) << c.count << " bytes";
        EXPECT_EQ(result.units, c.units) << c.count << " bytes";
    }
}

TEST(UTF16String, FromUTF8)
{
    UTF16String empty("");
    EXPECT_EQ(empty.GetData(), nullptr);
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_FALSE(empty.IsOwned());

    UTF16String text("x\xF0\x9F\x98\x80y");
    EXPECT_TRUE(text.IsOwned());
    EXPECT_EQ(Units(text), (std::vector<UTF16Char>{0x78, 0xFFFD, 0x79}));

    // Unlike empty input, rejected input leaves an owned string of length 0, and the leading "a"
    // is dropped.
    UTF16String malformed("a\x80z");
    EXPECT_EQ(malformed.GetLength(), 0);
    EXPECT_TRUE(malformed.IsOwned());
}

TEST(UTF16String, CopyAndScriptingStrings)
{
    UTF16String source("hello");
    UTF16String copy;
    copy.CopyFrom(source);
    EXPECT_TRUE(copy.IsOwned());
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_EQ(Units(copy), Units(source));

    UTF16String empty;
    copy.CopyFrom(empty);
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_FALSE(copy.IsOwned());

    const UTF16Char managed[] = {0x48, 0x69};
    // Starting from owned text makes the assignment below switch ownership modes.
    UTF16String referenced("owned first");
    referenced.AssignFromScriptingString(managed, 2);
    // The same pointer means no copy, so the array must outlive its use through this string.
    EXPECT_EQ(referenced.GetData(), managed);
    EXPECT_EQ(referenced.GetLength(), 2);
    EXPECT_FALSE(referenced.IsOwned());

    // A copy of a referenced text owns its characters.
    copy.CopyFrom(referenced);
    EXPECT_TRUE(copy.IsOwned());
    EXPECT_EQ(Units(copy), (std::vector<UTF16Char>{0x48, 0x69}));

    // A null pointer overrides the length of 5; below, a zero length likewise overrides a valid
    // pointer.
    referenced.AssignFromScriptingString(nullptr, 5);
    EXPECT_EQ(referenced.GetData(), nullptr);
    EXPECT_EQ(referenced.GetLength(), 0);
    referenced.AssignFromScriptingString(managed, 0);
    EXPECT_EQ(referenced.GetData(), nullptr);
}
