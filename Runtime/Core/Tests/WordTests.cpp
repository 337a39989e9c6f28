/*
 * Checks the string helpers: case folding, comparison, joining, number conversion, trimming,
 * splitting and the packing of version strings. Larger sets of cases sit in tables, and their
 * loops add the input to the assertion message so that a failure names its row. Split results pass
 * through Pieces, which turns engine strings into standard ones that compare directly with a
 * literal vector. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/Utilities/Word.h"

namespace
{
std::vector<std::string> Pieces(const dynamic_array<core::string>& pieces)
{
    std::vector<std::string> result;
    for (const core::string& piece : pieces)
        result.emplace_back(piece.c_str());
    return result;
}

int Sign(int value)
{
    // Reduces a comparison result to -1, 0 or 1, because the tables fix only its sign: 37 gives 1
    // - 0 = 1, and -5 gives 0 - 1 = -1.
    return (value > 0) - (value < 0);
}
} // namespace

TEST(Word, CaseAndComparison)
{
    EXPECT_EQ(ToLower("AbC-Z\xC3\x84"), "abc-z\xC3\x84"); // bytes outside A-Z are left alone
    EXPECT_TRUE(StartsWith("prefix.rest", "prefix"));
    EXPECT_TRUE(StartsWith("x", ""));
    EXPECT_FALSE(StartsWith("pre", "prefix"));

    struct Case
    {
        const char* a;
        const char* b;
        int bytewise;
        int ignoringCase;
    };
    // 'Z' is 0x5A and 'a' is 0x61, so "Zeta" sorts before "alpha" bytewise but after it once case
    // is folded. "\xFF" must sort after "a", which fails if bytes are compared as signed chars.
    const Case cases[] = {
        {"abc", "abc", 0, 0}, {"abc", "abd", -1, -1}, {"ABC", "abc", -1, 0},    {"ab", "abc", -1, -1},
        {"", "", 0, 0},       {"\xFF", "a", 1, 1},    {"Zeta", "alpha", -1, 1}, // unsigned bytes; folding
                                                                                // reorders
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Sign(CompareStrings(c.a, c.b)), c.bytewise) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(CompareStringsIgnoreCase(c.a, c.b)), c.ignoringCase) << c.a << " vs " << c.b;
    }
}

TEST(Word, JoiningAndConcatenation)
{
    EXPECT_EQ(JoinWithSeparator("a", ", ", "b"), "a, b");
    EXPECT_EQ(JoinWithSeparator("", ", ", "b"), "b");
    EXPECT_EQ(JoinWithSeparator("a", ", ", ""), "a");
    EXPECT_EQ(ConcatCStrings("ab", "cd"), "abcd");
    EXPECT_EQ(ConcatCStrings(nullptr, "cd"), "cd");
    EXPECT_EQ(ConcatStringAndCString(core::string("ab"), "cd"), "abcd");
}

TEST(Word, IntegerConversions)
{
    EXPECT_EQ(StringToLong("-42abc"), -42);
    EXPECT_EQ(StringToLong("  17"), 17);
    EXPECT_EQ(StringToLong("x"), 0);
    // Written as a subtraction because 2147483648 does not fit in a 32-bit int and so cannot be
    // negated as an int literal.
    EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(IntToString(0), "0");
}

TEST(Word, StringToFloatSimple)
{
    struct Case
    {
        const char* text;
        float value;
        int32_t consumed;
    };
    // Parsing stops at the first unusable character: "1e5" gives 1 after one character because
    // exponents are not read, and " 1" consumes nothing because spaces are not skipped, unlike in
    // StringToLong. The "-" row does not check the sign of zero, since -0.0f == 0.0f.
    const Case cases[] = {
        {"-1.25x", -1.25f, 5}, {"+3", 3.0f, 2},  {"12.", 12.0f, 3},        {".5", 0.5f, 2},
        {"", 0.0f, 0},         {"abc", 0.0f, 0}, {"1e5", 1.0f, 1},         {" 1", 0.0f, 0},
        {"-", -0.0f, 1},       {"0.1", 0.1f, 3}, {"123.456", 123.456f, 7},
    };
    for (const Case& c : cases)
    {
        // No row expects -1, so a call that leaves the count unwritten fails.
        int32_t consumed = -1;
        EXPECT_EQ(StringToFloatSimple(c.text, &consumed), c.value) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    EXPECT_EQ(StringToFloatSimple("2.5", nullptr), 2.5f);
}

TEST(Word, Trim)
{
    EXPECT_EQ(Trim("  x y  ", " "), "x y");
    EXPECT_EQ(Trim("     ", " "), "");
    EXPECT_EQ(Trim("", " "), "");
    EXPECT_EQ(Trim("\t\nx\r\n", "\r\n\t"), "x");
    EXPECT_EQ(Trim("xx", ""), "xx");
}

TEST(Word, Split)
{
    const char* text = ",a,,b,c,";
    EXPECT_EQ(Pieces(SplitString(text, 8, ',')), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Pieces(SplitString(text, 3, ',')), (std::vector<std::string>{"a"})); // only the given length
    EXPECT_TRUE(SplitString("", 0, ',').empty());

    struct Case
    {
        const char* text;
        int32_t maximum;
        std::vector<std::string> expected;
    };
    // The last permitted piece takes the rest of the text unsplit, separators included: "a,,b,c"
    // with maximum 2 gives "a" and ",b,c". A maximum of 0 or -1 sets no limit.
    const Case cases[] = {
        {"a,b,c", 2, {"a", "b,c"}},
        {"a,,b,c", 2, {"a", ",b,c"}},
        {"a,,b,c", 0, {"a", "b", "c"}},
        {"a,,b,c", -1, {"a", "b", "c"}},
        {",a,b", 1, {",a,b"}},
        {",a,b", 2, {"a", "b"}},
        {"a,", 2, {"a"}},
        {"a,b", 5, {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        dynamic_array<core::string> pieces(kMemString);
        // An element already in the array shows that pieces are appended and nothing is cleared.
        pieces.emplace_back("kept");
        SplitStringMax(c.text, ',', pieces, c.maximum);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(Pieces(pieces), expected) << c.text << " max " << c.maximum;
    }
}

TEST(Word, VersionStringToNumber)
{
    struct Case
    {
        const char* text;
        uint32_t expected;
    };
    // Each digit takes four bits: two for the major number, one each for minor and patch, then a
    // release-type nibble and three build digits. "3.1.4f2" becomes 03, 1, 4, 8, 002. A missing
    // type counts as 8, and build 1234 keeps only 123.
    const Case cases[] = {
        {"3.1.4f2", 0x03148002u},
        {"10.1.0p2", 0x1010A002u},
        {"5", 0x05008000u},
        {"19.0", 0x19008000u},
        {"", 0u},
        {"2.6.1f3", 0x02618003u},
        {"4.0.0b12", 0x04006012u},
        {"4.0.0a1", 0x04004001u},
        {"4.0.0d3", 0x04002003u},
        {"4.0.0r1", 0x04008001u},
        {"4.0.0F1", 0x04008001u},
        {"4.0.0x1", 0x04000001u},
        {"5.2.1f1234", 0x05218123u},
        {"19.", 0x19008000u},
        {"3.1.", 0x03108000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionStringToNumber(c.text), c.expected) << c.text;
    EXPECT_EQ(VersionStringToNumber(nullptr), 0u);
    // Packed versions compare as numbers.
    EXPECT_LT(VersionStringToNumber("2.6.1f3"), VersionStringToNumber("2.6.1p1"));
    EXPECT_LT(VersionStringToNumber("2.6.1b9"), VersionStringToNumber("2.6.1f1"));
    // The two-digit major number keeps the order here: 0x09998009 is below 0x10004001.
    EXPECT_LT(VersionStringToNumber("9.9.9f9"), VersionStringToNumber("10.0.0a1"));
}
