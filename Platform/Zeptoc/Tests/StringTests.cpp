// UTF-8 and UTF-16 conversion of managed strings, and null versus empty.
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

using zeptoc::NewString;
using zeptoc::NewStringFromUtf8;
using zeptoc::Ref;
using zeptoc::String;
using zeptoc::StringEquals;
using zeptoc::StringToUtf8;

class StringTests : public ZeptocFixture
{
};

TEST_F(StringTests, TextRoundTripsThroughUtf16)
{
    struct Case
    {
        const char* utf8;
        std::u16string units;
    };
    // The rows cover UTF-8 sequences of one to four bytes. The four-byte one becomes a surrogate
    // pair, so its length is 2 units.
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const Case& c : cases)
    {
        Ref<String> string = NewStringFromUtf8(c.utf8);
        ASSERT_TRUE(string);
        EXPECT_EQ(std::u16string(string->GetChars(), (size_t)string->GetLength()), c.units) << c.utf8;
        // The buffer holds a terminating zero that the length does not count.
        EXPECT_EQ(string->GetChars()[string->GetLength()], 0) << c.utf8;
        EXPECT_EQ(StringToUtf8(string.Get()), c.utf8);
    }
}

TEST_F(StringTests, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case
    {
        const char* utf8;
        std::u16string units;
    };
    // The first literal is split because the hex escape would otherwise swallow the b. Each
    // undecodable byte here gives its own U+FFFD: the cut-off sequence has two bytes left and
    // yields two.
    const Case cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"cut\xE2\x82", u"cut\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"}, // overlong
    };
    for (const Case& c : cases)
    {
        Ref<String> string = NewStringFromUtf8(c.utf8);
        EXPECT_EQ(std::u16string(string->GetChars(), (size_t)string->GetLength()), c.units) << c.utf8;
    }
}

TEST_F(StringTests, UnpairedSurrogatesConvertToThreeBytes)
{
    // The array has no terminator, so the length is passed. 0xD83D is encoded like any other
    // three-byte value.
    const char16_t high[] = {0xD83D};
    EXPECT_EQ(StringToUtf8(NewString(high, 1).Get()), "\xED\xA0\xBD");
    const char16_t lowThenText[] = {0xDE00, u'x'};
    EXPECT_EQ(StringToUtf8(NewString(lowThenText, 2).Get()), "\xED\xB8\x80x");
}

TEST_F(StringTests, NullIsDistinctFromEmpty)
{
    // A null C string still yields a real, empty String, whereas a null String converts to empty
    // text but does not equal an empty one.
    Ref<String> empty = NewStringFromUtf8(nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetLength(), 0);
    EXPECT_EQ(StringToUtf8(nullptr), "");
    EXPECT_FALSE(StringEquals(nullptr, empty.Get()));
    EXPECT_TRUE(StringEquals(empty.Get(), NewStringFromUtf8("").Get()));
}
